#include <csignal>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QLabel>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "frame/attendere.h"
#include "orders/fmain.h"
#include "platform/application.h"
#include "platform/currencyedit.h"
#include "platform/ibo.h"
#include "platform/registry.h"
#include "platform/signals.h"
#include "support/display.h"
#include "support/files.h"
#include "support/ftpserver.h"
#include "support/mainwindow.h"
#include "support/modal.h"
#include "support/nothrow.h"
#include "support/program.h"
#include "support/tcprelay.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

const QString kNewer = QStringLiteral("Casvento_Pelmora_5.30.exe");
const QString kMarker = QStringLiteral("handed-over.txt");

// The build the server offers: a script that notes, in the folder it starts
// in, that it was started; the padding makes the download take its time.
QByteArray installer(qint64 padding)
{
    return "#!/bin/sh\necho started > " + kMarker.toUtf8() + "\nexit 0\n" + TestFtpServer::patternBytes(padding);
}

// The program of these tests, and where its update lands.
struct Program : ProgramProcess
{
    using ProgramProcess::ProgramProcess;
    QString updateFile() const { return folder.ProgramDir() + QStringLiteral("Update/") + kNewer; }
    QString marker() const { return folder.ProgramDir() + kMarker; }
};

// xdotool on the display; the window named (a regular expression) is waited
// for, ten seconds at most, and its id returned (empty when it never came).
class Keys
{
public:
    explicit Keys(const QString &display) : m_display(display)
    {
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    }
    bool available() const { return !m_xdotool.isEmpty(); }

    QString run(const QStringList &args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(m_xdotool, args);
        if (!p.waitForFinished(10000))
            p.kill();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0);
    }
    QString waitForWindow(const QString &name) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            const QString id = run({QStringLiteral("search"), QStringLiteral("--name"), name});
            if (!id.isEmpty())
                return id;
            QTest::qWait(100);
        }
        return {};
    }
    void press(const QString &window, const QStringList &keys) const
    {
        run(QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"), window} << keys);
    }

private:
    QString m_display;
    QString m_xdotool;
};

// Whether the process blocks SIGTERM, as main does in its first line.
bool BlocksTermination(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

} // namespace

// A signal (the session's end, Ctrl+C, a lost terminal) ends the program as
// its close does: the close handler stores the layout and disconnects, the
// main block ends as usual, whatever the program was doing.
class TestOrdersSignals : public QObject
{
    Q_OBJECT

    VirtualDisplay m_display;
    QString m_displayError;

private slots:
    void initTestCase()
    {
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        m_display.start(m_displayError);
    }

    // The client library puts its own SIGTERM handler in at its first attach,
    // which would shut its connections down; blocked in every thread, the
    // signal reaches the watcher alone. A signal taken at once breaks
    // nothing off either.
    void clientLibraryKeepsItsConnections()
    {
        int taken = 0;
        const TSignalWatcher watcher([&taken](int) { ++taken; }, BreakOffConnections);
        TIBODatabase db;
        TestDatabase::FromEnvironment().Configure(db);
        db.Connect();
        ::kill(::getpid(), SIGTERM);
        QTRY_COMPARE(taken, 1);
        // The library's shutdown runs on a thread of its own.
        QTest::qWait(TSignalWatcher::HeldBackAfterMs + 500);
        TIBOQuery query;
        query.Database = &db;
        query.SQL.SetText(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
        QVERIFY_THROWS_NO_EXCEPTION(query.Open());
        QCOMPARE(query.RecordCount(), 1);
    }

    void idleProgramEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("second"); // 0: none
        QTest::addColumn<int>("afterMs");
        QTest::newRow("SIGTERM") << SIGTERM << 0 << 0;
        QTest::newRow("SIGINT") << SIGINT << 0 << 0;
        QTest::newRow("SIGHUP") << SIGHUP << 0 << 0;
        QTest::newRow("TERM, TERM at once") << SIGTERM << SIGTERM << 0;
        QTest::newRow("TERM, INT after 80 ms") << SIGTERM << SIGINT << 80;
        QTest::newRow("TERM, TERM after 120 ms") << SIGTERM << SIGTERM << 120;
        QTest::newRow("TERM, HUP after 150 ms") << SIGTERM << SIGHUP << 150;
        QTest::newRow("TERM, INT after 250 ms") << SIGTERM << SIGINT << 250;
    }
    // Connected (the database client has put its own handlers in by then) and
    // the update check over, nothing newer offered. A second signal while the
    // first one's close runs, or while the process ends and the database
    // client is being torn down, changes nothing: the program ends once,
    // cleanly, having stored its layout.
    void idleProgramEnds()
    {
        QFETCH(int, signal);
        QFETCH(int, second);
        QFETCH(int, afterMs);
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        Program program(ftp.port());
        QVERIFY2(program.start(), qPrintable(program.error));
        QTRY_VERIFY_WITH_TIMEOUT(!ftp.commands(QStringLiteral("NLST")).isEmpty(), 20000);
        QTest::qWait(300);

        const pid_t pid = pid_t(program.process.processId());
        ::kill(pid, signal);
        if (second != 0) {
            QThread::msleep(ulong(afterMs));
            ::kill(pid, second);
        }
        QVERIFY2(program.endsCleanly(5000), "the program did not end cleanly on the signal");
        QVERIFY(program.storedItsLayout());
        QVERIFY(!ftp.commands(QStringLiteral("QUIT")).isEmpty()); // the close handler's disconnect
    }

    // Every box waits for nobody, also the ones that the close and the end
    // raise: here the store refuses the placement and the grid's layout.
    void refusingStoreHoldsNothingUp()
    {
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        const QString grid = QStringLiteral("\\Software\\Brenvola\\Casvento_Pelmora\\FMain\\DBGrid");
        Program program(ftp.port());
        QVERIFY(TRegistry().OpenKey(grid, true)); // the keys are there, their values can't be
        QVERIFY2(program.start(QString(), true), qPrintable(program.error));
        QTRY_VERIFY_WITH_TIMEOUT(!ftp.commands(QStringLiteral("NLST")).isEmpty(), 20000);
        QTest::qWait(300);

        QVERIFY2(program.endsOn(SIGTERM, 5000), "the program did not end cleanly on the signal");
        TRegistry reg;
        QVERIFY(reg.OpenKey(grid, false));
        QVERIFY(!reg.ValueExists(QStringLiteral("ColumnsCount")));
    }

    void updateStates_data()
    {
        QTest::addColumn<QString>("state"); // what the program is doing when the signal comes
        QTest::newRow("the update question open") << QStringLiteral("question");
        QTest::newRow("downloading") << QStringLiteral("downloading");
        QTest::newRow("the completion box open") << QStringLiteral("done");
    }
    // The question waits for nobody: answered as closed, it is not a yes. A
    // download is ended as a close ends it, and its partial file is not
    // handed over; a completed one is, as at a close.
    void updateStates()
    {
        QFETCH(QString, state);
        QVERIFY2(!m_display.display().isEmpty(), qPrintable(m_displayError));
        const bool downloading = state == QLatin1String("downloading");
        TestFtpServer::Options options;
        options.bytesPerSecond = downloading ? 100000 : 0;
        TestFtpServer ftp(options);
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        const QByteArray build = installer(downloading ? 2000000 : 100000);
        ftp.addFile(kNewer, build);
        Program program(ftp.port());
        QVERIFY2(program.start(m_display.display()), qPrintable(program.error));
        Keys keys(m_display.display());
        QVERIFY2(keys.available(), "xdotool is missing (bash scripts/install-deps.sh)");
        const QString question = keys.waitForWindow(QStringLiteral("^Conferma$"));
        QVERIFY2(!question.isEmpty(), "the update question did not show");
        if (state != QLatin1String("question"))
            keys.press(question, {QStringLiteral("key"), QStringLiteral("Return")}); // Yes
        if (downloading)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(program.updateFile()).size() > 0, 10000);
        if (state == QLatin1String("done"))
            QVERIFY2(!keys.waitForWindow(QStringLiteral("^Informazione$")).isEmpty(), "no box told of the download");

        QVERIFY2(program.endsOn(SIGTERM, 5000), "the program did not end cleanly on the signal");
        QVERIFY(program.storedItsLayout());
        if (state == QLatin1String("question")) {
            QVERIFY(ftp.commands(QStringLiteral("RETR")).isEmpty());
            QVERIFY(!QFileInfo::exists(program.updateFile()));
        } else if (downloading) {
            QVERIFY(QFileInfo(program.updateFile()).size() < build.size());
            QTest::qWait(500);
            QVERIFY(!QFileInfo::exists(program.marker()));
        } else {
            QTRY_VERIFY(QFileInfo::exists(program.marker()));
        }
    }

    void stalledStartEnds_data()
    {
        QTest::addColumn<bool>("databaseSilent"); // else the update server is
        QTest::newRow("database server never answers") << true;
        QTest::newRow("update server never greets") << false;
    }
    // The start's waits on a silent server are bounded (20 and 30 s), but a
    // signal does not wait for their end: the program closes within seconds.
    // A given-up attach still waits inside the database client then, which
    // holds nothing up either.
    void stalledStartEnds()
    {
        QFETCH(bool, databaseSilent);
        SilentServer silent;
        Program program(databaseSilent ? 0 : silent.Port());
        if (databaseSilent)
            program.setDbKey(QStringLiteral("Server"), QStringLiteral("127.0.0.1/%1").arg(silent.Port()));
        QVERIFY2(program.start(), qPrintable(program.error));
        QTRY_VERIFY2_WITH_TIMEOUT(silent.HasWaitingConnection(), "the program never reached the server", 15000);
        QTest::qWait(200); // inside the wait

        QElapsedTimer t;
        t.start();
        QVERIFY2(program.endsOn(SIGTERM, 5000), "the program did not end cleanly on the signal");
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(program.storedItsLayout());
    }

    // A database host that never answers: the attach gives up after its 20 s
    // with the usual box, and its call is left to end by itself inside the
    // client, which would hold the end of the process for minutes. The close
    // ends the process at once all the same.
    void givenUpAttachHoldsUpNoClose()
    {
        SilentServer deaf(SilentServer::DropsRequests);
        Program program(0);
        program.setDbKey(QStringLiteral("Server"), QStringLiteral("127.0.0.1/%1").arg(deaf.Port()));
        QVERIFY2(program.start(), qPrintable(program.error));
        QTest::qWait(21500); // the attach's limit, and its box

        QElapsedTimer t;
        t.start();
        QVERIFY2(program.endsOn(SIGTERM, 10000), "the program did not end cleanly on the signal");
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(program.storedItsLayout());
    }

    void signalAtStart_data()
    {
        QTest::addColumn<int>("afterMs"); // after main has blocked the signals
        QTest::newRow("at once") << 0;
        QTest::newRow("20 ms later") << 20;
        QTest::newRow("60 ms later") << 60;
    }
    // From the first line of main on, a signal waits until the program can
    // take it, while the window is made and shown, and then ends it cleanly.
    void signalAtStart()
    {
        QFETCH(int, afterMs);
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        Program program(ftp.port());
        QVERIFY2(program.start(), qPrintable(program.error));
        const pid_t pid = pid_t(program.process.processId());
        QElapsedTimer t;
        t.start();
        while (!BlocksTermination(pid) && t.elapsed() < 10000)
            QThread::usleep(200);
        QVERIFY2(BlocksTermination(pid), "the program never blocked the signals");
        QThread::msleep(ulong(afterMs));
        ::kill(pid, SIGTERM);
        QVERIFY2(program.endsCleanly(10000), "the program did not end cleanly");
    }

    void stalledDatabaseServer_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("lookup"); // a lookup waits on the server, else the window is idle
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("below");
        // The window takes the signal; the close's goodbye to the server is
        // given up after 5 s.
        QTest::newRow("idle, SIGTERM") << SIGTERM << false << 4500 << 7000;
        // The window cannot take it: after 2 s the connection is broken off,
        // the lookup fails (its box is answered as closed) and the close follows.
        QTest::newRow("lookup waiting, SIGTERM") << SIGTERM << true << 1500 << 4000;
        QTest::newRow("lookup waiting, SIGHUP") << SIGHUP << true << 1500 << 4000;
    }
    // A database server that falls silent mid-session, not closed: a signal
    // still ends the program within seconds, having stored its layout.
    void stalledDatabaseServer()
    {
        QFETCH(int, signal);
        QFETCH(bool, lookup);
        QFETCH(int, atLeast);
        QFETCH(int, below);
        if (lookup)
            QVERIFY2(!m_display.display().isEmpty(), qPrintable(m_displayError));
        TestFtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.errorString()));
        TcpRelay relay(3050);
        Program program(ftp.port());
        program.setDbKey(QStringLiteral("Server"), QStringLiteral("127.0.0.1/%1").arg(relay.Port()));
        QVERIFY2(program.start(lookup ? m_display.display() : QString()), qPrintable(program.error));
        QTRY_VERIFY_WITH_TIMEOUT(!ftp.commands(QStringLiteral("NLST")).isEmpty(), 20000);
        QTest::qWait(300);
        relay.Stall();
        if (lookup) {
            Keys keys(m_display.display());
            QVERIFY2(keys.available(), "xdotool is missing (bash scripts/install-deps.sh)");
            const QString window = keys.waitForWindow(QStringLiteral("^Casvento STATO ORDINI"));
            QVERIFY2(!window.isEmpty(), "the main window did not show");
            keys.press(window, {QStringLiteral("type"), QStringLiteral("42")});
            keys.press(window, {QStringLiteral("key"), QStringLiteral("Return")});
            QTRY_VERIFY2_WITH_TIMEOUT(relay.HeldFromClients() > 0, "the lookup sent no query", 10000);
        }

        QElapsedTimer t;
        t.start();
        QVERIFY2(program.endsOn(signal, below + 2000), "the program did not end cleanly on the signal");
        // Sooner, and the program never waited on the server.
        QVERIFY2(t.elapsed() >= atLeast && t.elapsed() < below, qPrintable(QString::number(t.elapsed())));
        QVERIFY(program.storedItsLayout());
    }

    void lookupWaitsNoLonger_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown"); // what the lookup shows while it waits
        QTest::newRow("name display, 5 s") << QStringLiteral("42") << QStringLiteral("name");
        QTest::newRow("notice, 3 s") << QStringLiteral("99") << QStringLiteral("notice");
    }
    // In the program's own process: the lookup's wait ends with the window's
    // close, which the signal brings, and the close stores the layout.
    void lookupWaitsNoLonger()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        CASVENTO_NO_THROW(f.ShowConnected());
        TFMain *w = f.Window();
        const TSignalWatcher watcher([](int) { Application()->CloseUnattended(); });
        // The signal comes as soon as the lookup shows what it waits over.
        QElapsedTimer sinceSignal;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool waiting =
                shown == QLatin1String("name") ? w->LabelNome->isVisible() : FAttendere && FAttendere->isVisible();
            if (!waiting)
                return;
            poll.stop();
            sinceSignal.start();
            ::kill(::getpid(), SIGTERM);
        });
        poll.start();
        w->EditIdCliente->setText(code);
        QTest::keyClick(w->EditIdCliente, Qt::Key_Return);

        QVERIFY2(sinceSignal.isValid(), "the lookup never showed what it waits over");
        QVERIFY2(sinceSignal.elapsed() < 1500, qPrintable(QString::number(sinceSignal.elapsed())));
        QVERIFY(!w->isVisible());
        QVERIFY(!w->DbLoc->Connected());
        QVERIFY(Application()->Terminated);
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Casvento_Pelmora\\FMain"), false));
        QVERIFY(reg.ValueExists(QStringLiteral("State")));
    }

    // A lookup after the server dropped the connection attaches again first,
    // and a server that answers that attach no more holds it up to its limit:
    // a signal meanwhile ends the program as during the start's attach.
    void signalDuringAReattach()
    {
        TcpRelay relay(3050);
        const quint16 port = relay.Port();
        QVERIFY(port != 0);
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        CASVENTO_NO_THROW(f.ShowConnected());
        TFMain *w = f.Window();
        w->TimerID->setInterval(100);
        w->DbLoc->Disconnect();
        w->DbLoc->Server = QStringLiteral("127.0.0.1/%1").arg(port);
        CASVENTO_NO_THROW(w->DbLoc->Connect());
        const TSignalWatcher watcher([](int) { Application()->CloseUnattended(); });
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        relay.Cut();
        w->EditIdCliente->setText(QStringLiteral("41"));
        QTest::keyClick(w->EditIdCliente, Qt::Key_Return);
        QCOMPARE(boxes.Count(), 1);
        QVERIFY(w->DbLoc->Lost());

        // Back, but silent after its first reply; the signal comes once the
        // attach waits on it.
        TcpRelay silent(3050, 1, port);
        QCOMPARE(silent.Port(), port);
        QTRY_VERIFY_WITH_TIMEOUT(w->EditIdCliente->isEnabled(), 5000);
        QElapsedTimer sinceSignal;
        std::thread signaller([&] {
            QElapsedTimer waited;
            waited.start();
            while (silent.HeldFromClients() == 0 && waited.elapsed() < 10000)
                QThread::msleep(10);
            sinceSignal.start();
            ::kill(::getpid(), SIGTERM);
        });
        w->EditIdCliente->setText(QStringLiteral("42"));
        QTest::keyClick(w->EditIdCliente, Qt::Key_Return);
        signaller.join();
        QVERIFY2(silent.HeldFromClients() > 0, "the lookup did not attach again");
        QTRY_VERIFY_WITH_TIMEOUT(Application()->Terminated, 5000);
        QVERIFY2(sinceSignal.elapsed() < 1500, qPrintable(QString::number(sinceSignal.elapsed())));
        QCOMPARE(boxes.Count(), 1); // the given-up attach shows nothing
        QVERIFY(!w->isVisible());
        QVERIFY(!w->DbLoc->Connected());
    }
};

CASVENTO_TEST_MAIN(TestOrdersSignals)
#include "tst_orders_signals.moc"
