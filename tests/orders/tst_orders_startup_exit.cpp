/*
 * Tests how the order-status program starts, ends and hands an update installer over. The
 * in-process cases build the main window through MainWindowFixture and share the globals
 * UpdateInstaller, UpdateDir, FMain and Application() with it. HandOverInstaller is exercised with
 * a shell script written into the update folder. The other cases launch the built program as its
 * own process, on a virtual X display or with its locale variables stripped. They learn how far it
 * got from the test FTP server's command log, such as USER, NLST and QUIT, and from how the
 * process exits.
 */
#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include "orders/fmain.h"
#include "platform/application.h"
#include "platform/ibo.h"
#include "support/display.h"
#include "support/ftpserver.h"
#include "support/mainwindow.h"
#include "support/modal.h"
#include "support/program.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

// Splits a UTF-8 file into its non-empty lines. A file that cannot be opened gives an empty list,
// so polling before the script has written anything just sees nothing yet.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// An installer that notes where and with what it started, then keeps running.
QString writeInstaller(const QString &path, const QString &record)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The script appends "start|folder|argument count|arguments", sleeps 2 s and then appends
    // "end", with any error from that last write discarded. Run in /tmp/p with no arguments, it
    // writes "start|/tmp/p|0|". A reader within those 2 s sees only the start line.
    f.write(QStringLiteral("#!/bin/sh\necho \"start|$(pwd)|$#|$*\" >> '%1'\nsleep 2\n{ echo end >> '%1'; } 2>/dev/null\n")
                .arg(record)
                .toUtf8());
    // Without the owner's execute bit the shebang script could not be started.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    // The path comes back so that the caller can assign UpdateInstaller directly. An empty result,
    // meaning the file could not be opened, is what the caller checks for.
    return path;
}

} // namespace

class TestStartupExit : public QObject
{
    Q_OBJECT
private slots:
    // Started once, in the program folder set at show time, without waiting;
    // a blank in the path doesn't cut the program short.
    void handOver_data()
    {
        // An empty template leaves the fixture's default program folder. The second row puts a
        // space in the folder name.
        QTest::addColumn<QString>("folderTemplate");
        QTest::newRow("plain folder") << QString();
        QTest::newRow("folder with a blank") << QDir::tempPath() + QStringLiteral("/casvento prog-XXXXXX");
    }
    void handOver()
    {
        QFETCH(QString, folderTemplate);
        MainWindowFixture f(folderTemplate);
        TFMain *w = f.Create();
        ShowMainWindow(w);
        // Stopping the start timer keeps it from connecting and running the update check while
        // this case runs.
        w->TimerStart->stop();
        const QString record = f.ProgramDir() + QStringLiteral("record.txt");
        UpdateInstaller = writeInstaller(UpdateDir + QStringLiteral("Casvento_Pelmora_5.30.exe"), record);
        QVERIFY(!UpdateInstaller.isEmpty());

        // Every box that shows is answered OK and counted, and the case expects none.
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        QElapsedTimer t;
        t.start();
        HandOverInstaller();
        // The script sleeps 2 s, so returning within 1.5 s shows HandOverInstaller did not wait
        // for it.
        QVERIFY(t.elapsed() < 1500);
        QTRY_VERIFY(!readLines(record).isEmpty());
        // The extra 200 ms gives a second start the time to show up as a second line.
        QTest::qWait(200);
        const QStringList lines = readLines(record);
        QCOMPARE(boxes.Count(), 0);
        // A single line means the script was started once and had not yet reached "end".
        QCOMPARE(lines.size(), 1);
        const QStringList parts = lines.first().split(QLatin1Char('|'));
        QCOMPARE(parts.value(0), QStringLiteral("start"));
        // Canonical paths are compared so that a symlinked temp folder still matches. The third
        // field, "0", is the argument count the script saw.
        QCOMPARE(QDir(parts.value(1)).canonicalPath(), QDir(f.ProgramDir()).canonicalPath());
        QCOMPARE(parts.value(2), QStringLiteral("0"));
    }

    // The main block's start: title and handler set, a stale installer dropped.
    void mainBlockStart()
    {
        MainWindowFixture f;
        // The installer path is preset to something non-empty so that Create can be seen to clear
        // it.
        UpdateInstaller = QStringLiteral("/bin/false");
        Application()->Title.clear();
        TFMain *w = f.Create();
        QCOMPARE(FMain, w);
        QCOMPARE(Application()->MainForm, static_cast<QWidget *>(w));
        QVERIFY(UpdateInstaller.isEmpty());
        QCOMPARE(Application()->Title, QStringLiteral("Casvento Stato Ordini"));
        QVERIFY(bool(Application()->OnException));
    }

    void noInstallerStartsNothing()
    {
        UpdateInstaller.clear();
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        HandOverInstaller();
        QTest::qWait(50);
        QCOMPARE(boxes.Count(), 0);
    }

    // The built program on a display of its own: it connects, runs the update
    // check, and Shift+Esc ends it cleanly after FormClose has run.
    void programRunsAndClosesOnShiftEsc()
    {
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        // The built program is looked for in ../bin next to the test executable.
        const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Casvento_Pelmora");
        QVERIFY2(QFileInfo::exists(built), qPrintable(QStringLiteral("build the program first: ") + built));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        QVERIFY2(!xdotool.isEmpty(), "xdotool is missing (bash scripts/install-deps.sh)");
        VirtualDisplay display;
        QString error;
        QVERIFY2(display.start(error), qPrintable(error));
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));

        MainWindowFixture f; // program folder, settings, background, registry store
        QVERIFY(QFile::copy(built, f.ProgramPath()));
        // The copy is given the built file's permissions so that it can be executed.
        QFile::setPermissions(f.ProgramPath(), QFile::permissions(built));
        // The settings point the program's update check at the local test FTP server.
        f.WriteIni(f.TestIni(ftp.port()));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.display());
        // The xcb platform makes the program draw on the virtual display named in DISPLAY.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(f.ProgramPath(), {});
        QVERIFY(program.waitForStarted());

        // A USER command at the server shows the program got as far as the update check. The wait
        // allows up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(!ftp.commands(QStringLiteral("USER")).isEmpty(), 20000);
        // Runs the X automation tool with the same DISPLAY, waits up to 10 s for it, and returns
        // its trimmed output.
        const auto xdo = [&](const QStringList &args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(xdotool, args);
            p.waitForFinished(10000);
            return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        };
        // With --sync the search waits until a window's caption matches the pattern. Only the
        // first id found is kept.
        const QString window = xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                    QStringLiteral("^Casvento STATO ORDINI - Vers\\. 5\\.25$")})
                                   .section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(!window.isEmpty(), "the main window with its caption did not show");
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // A plain Escape must not end the program, so the 500 ms wait has to time out.
        xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY(!program.waitForFinished(500));
        xdo({QStringLiteral("key"), QStringLiteral("shift+Escape")});
        // Shift+Esc must end the program within 10 s, with a normal exit and code 0.
        QVERIFY2(program.waitForFinished(10000), "Shift+Esc did not end the program");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // A QUIT at the server shows the FTP session was closed on the way out.
        QTRY_VERIFY(!ftp.commands(QStringLiteral("QUIT")).isEmpty());
    }

    void connectsWhateverTheLocaleAndSettings_data()
    {
        QTest::addColumn<QString>("fileName"); // of a database of its own; empty: the test database
        QTest::addColumn<bool>("windows");     // settings saved on Windows (its code page), else UTF-8
        QTest::addColumn<QString>("locale");   // LC_ALL; empty: no locale at all
        QTest::addColumn<bool>("noServer");    // Server= left empty
        // Each file name holds non-ASCII characters. %1 becomes the test's process id, so runs
        // side by side do not share a file.
        QTest::newRow("no locale, UTF-8 settings, è") << "negozio_è_%1.fdb" << false << "" << false;
        QTest::newRow("C, Windows settings, € ’ …") << "negozio_€’…_%1.fdb" << true << "C" << false;
        QTest::newRow("POSIX, Windows settings, è") << "negozio_è_%1.fdb" << true << "POSIX" << false;
        QTest::newRow("UTF-8 locale, Windows settings, €") << "negozio_€_%1.fdb" << true << "C.UTF-8" << false;
        QTest::newRow("server left empty") << "" << false << "C.UTF-8" << true;
    }
    // The program as services and autostart entries start it (no locale, or
    // C), with settings saved on Windows: the database is found and the
    // update check, which comes only after a connection, reaches the server.
    // With no server named it is the local one, over TCP/IP.
    void connectsWhateverTheLocaleAndSettings()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, windows);
        QFETCH(QString, locale);
        QFETCH(bool, noServer);
        const TestDatabase db = TestDatabase::FromEnvironment();
        CASVENTO_REQUIRE_TEST_DATABASE(db);
        QString path = db.Path;
        if (!fileName.isEmpty()) {
            // The fixture database is created next to the test database, under the row's name.
            path = QFileInfo(db.Path).absolutePath() + QLatin1Char('/')
                   + fileName.arg(QCoreApplication::applicationPid());
            QString errors;
            QVERIFY2(db.CreateFixtureDatabase(path, &errors), qPrintable(errors));
        }
        // The guard deletes a database this row created, even when a QVERIFY returns early.
        const auto remove = qScopeGuard([&] {
            if (!fileName.isEmpty())
                QFile::remove(path);
        });
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        ProgramProcess program(ftp.port());
        // Windows rows store the settings in Windows-1252, the others in UTF-8.
        const auto encoding = windows ? MainWindowFixture::Windows1252 : MainWindowFixture::Utf8;
        program.setDbKey(QStringLiteral("Path"), path, encoding);
        if (noServer)
            program.setDbKey(QStringLiteral("Server"), QString(), encoding);
        // Every LANG, LANGUAGE and LC_ variable is removed, so that the program starts with no
        // locale unless the row sets LC_ALL. keys() returns a copy, so removing entries inside the
        // loop is allowed.
        for (const QString &name : program.environment.keys())
            if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
                program.environment.remove(name);
        if (!locale.isEmpty())
            program.environment.insert(QStringLiteral("LC_ALL"), locale);
        QVERIFY2(program.start(), qPrintable(program.error));
        // An NLST at the server comes only after the database connection, so it shows the database
        // was found.
        QTRY_VERIFY2_WITH_TIMEOUT(!ftp.commands(QStringLiteral("NLST")).isEmpty(), "no connection was made", 20000);
        if (noServer) {
            // Opened through the server, which still opens it for others.
            TIBODatabase other;
            // A second connection configured like the test database must still open while the
            // program holds it.
            db.Configure(other);
            QVERIFY_THROWS_NO_EXCEPTION(other.Connect());
        }
        // SIGTERM has to end the program cleanly within 10 s.
        QVERIFY2(program.endsOn(SIGTERM, 10000), "the program did not end cleanly");
    }
};

CASVENTO_TEST_MAIN(TestStartupExit)
#include "tst_orders_startup_exit.moc"
