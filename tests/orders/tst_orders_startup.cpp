/*
 * Qt Test cases for how the orders main window starts: the settings file read from the program
 * folder picks the database connection and its password, with an optional fallback password, and a
 * successful start ends with the focus on the customer code field and an update check against a
 * local FTP server. Each failure is expected to produce a single message box while the window
 * stays open, with no retry and no update check. Helpers rewrite one key of the settings text or
 * show the window with its start timer stopped. ModalAnswerer answers the boxes that appear and
 * records their texts, so tests count boxes instead of hanging on them.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include "frame/unscramble.h"
#include "orders/fmain.h"
#include "orders/settings.h"
#include "platform/currencyedit.h"
#include "platform/dbcontrols.h"
#include "platform/ibo.h"
#include "platform/richedit.h"
#include "support/ftpserver.h"
#include "support/italian.h"
#include "support/mainwindow.h"
#include "support/modal.h"
#include "support/nothrow.h"
#include "support/scramble.h"
#include "support/tcprelay.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

// The only box text alreadyOpenWarnsAndCloses accepts when the start runs a second time on a
// connected window.
const QString AlreadyOpen = QStringLiteral("ATTENZIONE! Il database è già aperto a runtime!");

QString scrambled(const QString &password)
{
    // Uses the same start key, multiplier and addend that the program unscrambles with, so the hex
    // result written to the settings reads back as the given password.
    return ScrambleHex(password, UnscrambleStartKey, UnscrambleMultiplier, UnscrambleAddend);
}

// The settings text with key set in section DBLOC (added when missing).
QString withDbKey(const QString &ini, const QString &key, const QString &value)
{
    const QString head = QStringLiteral("[DBLOC]\n");
    // start is the first character after the section header; the header must be present in ini.
    const qsizetype start = ini.indexOf(head) + head.size();
    // end becomes the index just after the newline that precedes the next section header, or the
    // text's end. For "[DBLOC]\nServer=x\n[FTP]\n", start is 8, the newline is at 16, end is 17
    // and the section is "Server=x\n".
    qsizetype end = ini.indexOf(QStringLiteral("\n["), start);
    end = end < 0 ? ini.size() : end + 1;
    QString section = ini.mid(start, end - start);
    // With MultilineOption, ^ and $ match at each line, and the '=' right after the key keeps
    // "Password" from matching a "PasswordFallback=" line. The key goes into the pattern
    // unescaped, so it must be a plain word.
    const QRegularExpression line(QStringLiteral("^%1=.*$").arg(key), QRegularExpression::MultilineOption);
    // Every matching line is rewritten; a missing key is put first in the section so it stays
    // inside DBLOC.
    if (section.contains(line))
        section.replace(line, key + QLatin1Char('=') + value);
    else
        section.prepend(key + QLatin1Char('=') + value + QLatin1Char('\n'));
    // The text before and after the section is kept as it was, header included.
    return ini.left(start) + section + ini.mid(end);
}

// Shows the window as the main block does, with the start held back.
TFMain *showHeld(MainWindowFixture &f)
{
    // Create only builds the window; nothing is shown or connected yet.
    TFMain *w = f.Create();
    ShowMainWindow(w);
    // The timer is stopped right after showing, so no connection attempt, box or update check
    // follows and tests can inspect the bare window.
    w->TimerStart->stop();
    return w;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // The stored defaults: 18 hexadecimal digits each, unscrambling to the
    // installation's passwords.
    void defaultPasswords_data()
    {
        QTest::addColumn<QString>("scrambled");
        QTest::addColumn<QString>("password");
        // Each row pairs a stored default constant with the plain password it must unscramble to.
        QTest::newRow("database") << QString::fromLatin1(Settings::DefaultScrambledDbPassword) << "masterkey";
        QTest::newRow("fallback") << QString::fromLatin1(Settings::DefaultScrambledFallbackPassword) << "dravelonk";
    }
    void defaultPasswords()
    {
        QFETCH(QString, scrambled);
        QFETCH(QString, password);
        QCOMPARE(scrambled.size(), 18);
        // UnscrambledPassword is the same routine the window uses on the settings values.
        QCOMPARE(Settings::UnscrambledPassword(scrambled), password);
    }

    // The stored password, or the fallback when it unscrambles to nothing;
    // then the code field has the focus and the update check runs.
    void connects_data()
    {
        QTest::addColumn<bool>("emptyPassword");
        QTest::newRow("stored password, fallback unused") << false;
        QTest::newRow("empty password, fallback") << true;
    }
    void connects()
    {
        QFETCH(bool, emptyPassword);
        const TestDatabase db = TestDatabase::FromEnvironment();
        CASVENTO_REQUIRE_TEST_DATABASE(db);
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        // The running build's own update file is looked at and not offered.
        const QString ownBuild =
            QStringLiteral("Casvento_Pelmora_") + QLatin1String(BuildVersion::Text) + QStringLiteral(".exe");
        // An installer named after the running build; the check may ask for its size (SIZE) but
        // must not download it (RETR).
        ftp.addFile(ownBuild, QByteArray("installer"));
        MainWindowFixture f;
        QString ini = f.TestIni(ftp.port());
        if (emptyPassword) {
            // An empty Password value forces the fallback, which holds the real database password
            // here.
            ini = withDbKey(ini, QStringLiteral("Password"), QString());
            ini = withDbKey(ini, QStringLiteral("PasswordFallback"), scrambled(db.Password));
        } else {
            // The fallback gets a password that would fail, so a connection proves the stored
            // Password was used.
            ini = withDbKey(ini, QStringLiteral("PasswordFallback"), scrambled(QStringLiteral("not-this-one")));
        }
        f.WriteIni(ini);
        ModalAnswerer boxes;
        // One answer is armed in case a box appears; the test still expects none.
        boxes.Answer(QStringLiteral("OK"));
        f.Show();
        TFMain *w = f.Window();
        QTRY_VERIFY(w->DbLoc->Connected());
        QCOMPARE(w->DbLoc->Username, QStringLiteral("SYSDBA"));
        QCOMPARE(w->DbLoc->Server, db.Server);
        QCOMPARE(w->DbLoc->DatabaseName, db.Path);
        QCOMPARE(w->DbLoc->CharSet, QStringLiteral("ISO8859_1"));
        QVERIFY(w->DbLoc->Protocol == cpTCP_IP);
        QVERIFY(w->DbLoc->LockWait && w->DbLoc->AutoCommit && !w->DbLoc->LoginPrompt);
        // Exactly one SIZE command, for the build's own file, shows that the update check ran
        // after connecting.
        QTRY_COMPARE(ftp.commands(QStringLiteral("SIZE")), QStringList{QStringLiteral("SIZE ") + ownBuild});
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->EditIdCliente));
        QVERIFY(w->EditIdCliente->isEnabled());
        // Gives a late box or download time to appear before the counts are checked.
        QTest::qWait(100);
        QCOMPARE(boxes.Count(), 0);
        QVERIFY(ftp.commands(QStringLiteral("RETR")).isEmpty());
    }

    // A database whose path holds an accented letter, in a UTF-8 settings
    // file: the path reaches the client in the locale's encoding, where
    // Latin-1 made the client refuse it.
    void accentedPathConnectsAndLooksUp()
    {
        const TestDatabase db = TestDatabase::FromEnvironment();
        CASVENTO_REQUIRE_TEST_DATABASE(db);
        const QString path = QFileInfo(db.Path).absolutePath()
                             + QStringLiteral("/negozio_è_%1.fdb").arg(QCoreApplication::applicationPid());
        QString errors;
        QVERIFY2(db.CreateFixtureDatabase(path, &errors), qPrintable(errors));
        // The guard deletes the fixture file on every exit from the test, including a failed
        // QVERIFY that returns early.
        const auto remove = qScopeGuard([&] { QFile::remove(path); });
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        MainWindowFixture f;
        // Only Path is replaced; the settings file itself is written as UTF-8 by the fixture.
        f.WriteIni(withDbKey(f.TestIni(ftp.port()), QStringLiteral("Path"), path));
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        f.Show();
        TFMain *w = f.Window();
        QTRY_VERIFY(w->DbLoc->Connected());
        QCOMPARE(w->DbLoc->DatabaseName, path);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->EditIdCliente));
        QTest::keyClicks(w->EditIdCliente, QStringLiteral("42"));
        QTest::keyClick(w->EditIdCliente, Qt::Key_Return); // returns after the name display
        QCOMPARE(boxes.Count(), 0);
        QVERIFY(w->DBGrid->isVisible());
        // The fixture database is expected to hold seven order rows for customer 42.
        QCOMPARE(w->DBGrid->model()->rowCount(), 7);
        QCOMPARE(w->LabelNome->text(), QStringLiteral("Rossi Mario - Bologna"));
        w->close();
    }

    // Each failure: one box with the status code's Italian text, the window
    // stays open, nothing is tried again and no update check reaches the server.
    void failedStart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("textStart");
        // Text that must not appear in the box, such as the plain wrong password; empty means no
        // extra check.
        QTest::addColumn<QString>("secret");
        const QString wrong = QStringLiteral("wrong-Pw9");
        QTest::newRow("password not hex") << "Password" << "4AZZ31" << "'$ZZ' is not a valid integer value"
                                          << QString();
        QTest::newRow("wrong password") << "Password" << scrambled(wrong)
                                        << "Utente sconosciuto o password errata.\r==========\r" << wrong;
        QTest::newRow("missing database") << "Path" << "/var/tmp/casvento-no-such-folder/absent.fdb"
                                          << "Database non trovato!\r==========\r" << QString();
        // %1: a server that takes the connection and never answers; the
        // window's connection gives up after its limit, shortened here.
        QTest::newRow("server that never answers") << "Server" << "127.0.0.1/%1"
                                                   << "connection rejected by remote interface" << QString();
        // The settings reader drops the quotes; blanks name no host, and the
        // database file is never opened by the program itself instead.
        QTest::newRow("blanks in quotes") << "Server" << "\"   \""
                                          << "Unable to complete network request to host \"   \"." << QString();
    }
    void failedStart()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, textStart);
        QFETCH(QString, secret);
        const TestDatabase db = TestDatabase::FromEnvironment();
        CASVENTO_REQUIRE_TEST_DATABASE(db);
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        SilentServer silent;
        MainWindowFixture f;
        // Only rows containing %1 are sent to the silent server; the others use the value as
        // written.
        const bool toSilent = value.contains(QLatin1String("%1"));
        f.WriteIni(withDbKey(f.TestIni(ftp.port()), key, toSilent ? value.arg(silent.Port()) : value));
        ModalAnswerer boxes;
        // Two answers are armed so that a second box is answered and counted rather than blocking
        // the test.
        boxes.Answer({QStringLiteral("OK"), QStringLiteral("OK")});
        TFMain *w = f.Create();
        // The connection limit is shortened before Show so the silent server row fails within the
        // test's waiting time.
        w->DbLoc->ConnectTimeout = 2;
        f.Show();
        QTRY_COMPARE(boxes.Count(), 1);
        // Waiting and counting again proves that the failure was not retried with a second box.
        QTest::qWait(300);
        QCOMPARE(boxes.Count(), 1);
        QVERIFY2(boxes.Texts.at(0).startsWith(textStart), qPrintable(boxes.Texts.at(0)));
        // Whatever the failure, the box must never reveal the real database password.
        QVERIFY(!boxes.Texts.at(0).contains(db.Password));
        if (!secret.isEmpty())
            QVERIFY(!boxes.Texts.at(0).contains(secret));
        QVERIFY(!w->DbLoc->Connected());
        QVERIFY(!w->TimerStart->isActive());
        QVERIFY(w->isVisible());
        // An empty FTP log means the update check never reached the server.
        QVERIFY(ftp.log().isEmpty());
    }

    // No settings file: the defaults, tried once, and one box that names no password.
    void noSettingsFileTakesTheDefaults()
    {
        // No WriteIni call, so the window finds no settings file and falls back to its built-in
        // values.
        MainWindowFixture f;
        ModalAnswerer boxes;
        boxes.Answer({QStringLiteral("OK"), QStringLiteral("OK")});
        f.Show();
        TFMain *w = f.Window();
        QTRY_COMPARE(boxes.Count(), 1);
        QCOMPARE(w->DbLoc->DatabaseName, QStringLiteral("c:\\Casvento\\Casvento.fdb"));
        QCOMPARE(w->DbLoc->Server, QStringLiteral("localhost"));
        QCOMPARE(w->DbLoc->Username, QStringLiteral("SYSDBA"));
        const QString password =
            Settings::UnscrambledPassword(QString::fromLatin1(Settings::DefaultScrambledDbPassword));
        // A non-empty default password keeps the following check that the box omits it meaningful.
        QVERIFY(!password.isEmpty());
        QCOMPARE(w->DbLoc->Password, password);
        QVERIFY(!boxes.Texts.at(0).contains(password));
        QTest::qWait(200);
        QCOMPARE(boxes.Count(), 1);
        QVERIFY(!w->DbLoc->Connected());
    }

    // Settings that would raise if read prove they are not.
    void alreadyOpenWarnsAndCloses()
    {
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        MainWindowFixture f;
        // A Password value that is not hex, which would raise if the settings were read again.
        f.WriteIni(withDbKey(f.TestIni(), QStringLiteral("Password"), QStringLiteral("ZZ")));
        CASVENTO_NO_THROW(f.ShowConnected());
        TFMain *w = f.Window();
        // The answerer is created after the connection, so only boxes from the second start are
        // recorded.
        ModalAnswerer boxes;
        boxes.Answer({QStringLiteral("OK"), QStringLiteral("OK")});
        // Restarting the timer on a connected window must warn, close it and disconnect instead of
        // rereading the settings.
        w->TimerStart->start();
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(boxes.Texts, QStringList{AlreadyOpen});
        QVERIFY(!w->DbLoc->Connected());
    }

    void formCloseDisconnects()
    {
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        CASVENTO_NO_THROW(f.ShowConnected());
        TFMain *w = f.Window();
        QVERIFY(w->DbLoc->Connected());
        // close() returns true only when the window accepted the close; the close handler must
        // drop the connection.
        QVERIFY(w->close());
        QVERIFY(!w->DbLoc->Connected());
    }

    void captionHasAPointUnderItalianSettings()
    {
        // Under Italian formats the decimal separator is a comma; QString::number with 'f' ignores
        // the locale, so the title must still show a point.
        ItalianFormatSettings italian;
        MainWindowFixture f;
        TFMain *w = showHeld(f);
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("Casvento STATO ORDINI - Vers. ") + QString::number(BuildVersion::Number, 'f', 2));
        // The window changes the current directory to its program folder, which ProgramDir reports
        // with a trailing slash.
        QCOMPARE(QDir::currentPath() + QLatin1Char('/'), f.ProgramDir());
        // The background text is loaded into the rich edit while the window is shown, before any
        // connection.
        QVERIFY(!w->RichEditSfondo->toPlainText().isEmpty());
    }

    void missingBackgroundStopsTheStart()
    {
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        // Without the background file the start must stop before connecting, naming the file in
        // its one box.
        f.RemoveBackground();
        ModalAnswerer boxes;
        boxes.Answer({QStringLiteral("OK"), QStringLiteral("OK")});
        f.Show();
        TFMain *w = f.Window();
        QTRY_COMPARE(boxes.Count(), 1);
        QTest::qWait(200);
        QCOMPARE(boxes.Count(), 1);
        QVERIFY2(boxes.Texts.at(0).contains(BackgroundFileName), qPrintable(boxes.Texts.at(0)));
        QVERIFY(w->isVisible());
        QVERIFY(!w->TimerStart->isActive());
        QVERIFY(!w->DbLoc->Connected());
        QVERIFY(w->RichEditSfondo->toPlainText().isEmpty());
    }

    void updateFolder_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("no folder") << false;
        QTest::newRow("a file named Update") << true;
    }
    void updateFolder()
    {
        QFETCH(bool, fileThere);
        MainWindowFixture f;
        // The update path is the program folder plus "Update", with no trailing slash until the
        // window adds one.
        const QString path = f.ProgramDir() + QStringLiteral("Update");
        if (fileThere) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        showHeld(f);
        QTest::qWait(50);
        QCOMPARE(boxes.Count(), 0);
        // UpdateDir is set with a trailing slash even when a plain file occupies the name.
        QCOMPARE(UpdateDir, path + QLatin1Char('/'));
        if (fileThere) {
            QVERIFY(QFileInfo(path).isFile());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The existing file is kept unchanged rather than being replaced by a folder, and no
            // box is shown.
            QCOMPARE(file.readAll(), QByteArray("keep"));
        } else {
            // When nothing is there, the window creates the folder.
            QVERIFY(QFileInfo(path).isDir());
        }
    }

    // Only Shift+Esc closes; the base window's commands don't exist here.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Shift+Esc") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << true;
        // Extra modifiers with Shift+Esc still close, so Alt does not block it.
        QTest::newRow("Shift+Alt+Esc") << int(Qt::Key_Escape) << int(Qt::ShiftModifier | Qt::AltModifier) << true;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+F12") << int(Qt::Key_F12) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+F12") << int(Qt::Key_F12) << int(Qt::AltModifier) << false;
        QTest::newRow("Ctrl+Alt+F12") << int(Qt::Key_F12) << int(Qt::ControlModifier | Qt::AltModifier) << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        MainWindowFixture f;
        TFMain *w = showHeld(f);
        const QString marker = QStringLiteral("clipboard before");
        // An unchanged clipboard afterwards shows that no key copied anything.
        QApplication::clipboard()->setText(marker);
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        QTest::keyClick(w->EditIdCliente, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(50);
        QCOMPARE(boxes.Count(), 0);
        // Only rows marked closes may hide the window; every other key leaves it visible and shows
        // no box.
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(QApplication::clipboard()->text(), marker);
    }
};

CASVENTO_TEST_MAIN(TestStartup)
#include "tst_orders_startup.moc"
