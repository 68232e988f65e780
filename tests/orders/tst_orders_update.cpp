/*
 * Tests the main window's update check and download against a local FTP server. Each case starts
 * the server with a chosen listing, throttle or misbehaviour, and writes settings that point the
 * window at it. Box answers are queued in a ModalAnswerer, and the case calls CheckForUpdate or
 * lets the start timer call it. It then checks the recorded box texts, the server's command log,
 * the files in UpdateDir and the global UpdateInstaller. WhenDownloading acts from inside the
 * download's own event processing, to press stop or close windows mid-transfer. cleanup deletes
 * any progress window left in FAttendere_Stop, so that it cannot carry over to the next case.
 */
#include <functional>
#include <limits>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "frame/attendere_stop.h"
#include "orders/fmain.h"
#include "platform/currencyedit.h"
#include "platform/exceptions.h"
#include "platform/ibo.h"
#include "platform/idftp.h"
#include "platform/progressbar.h"
#include "support/ftpserver.h"
#include "support/tcprelay.h"
#include "support/mainwindow.h"
#include "support/modal.h"
#include "support/nothrow.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

const QString kNewer = QStringLiteral("Casvento_Pelmora_5.30.exe");
// Box texts are compared verbatim. Inside a box, lines are separated by \r.
const QString kDone = QStringLiteral("Download completato.\rPer installare l'aggiornamento è sufficiente chiudere "
                                     "il programma e seguire le indicazione proposte.");
const QString kStopped = QStringLiteral("Download Interrotto dall'utente!");
const QString kStopQuestion = QStringLiteral("Sei sicuro di voler interrompere questa procedura?");

// The exact update question, with %1 taken from the version part of the offered file's name.
QString question(const QString &versionText)
{
    return QStringLiteral("E' disponibile la nuova versione (%1) del programma Casvento Stato Ordini.\r"
                          "Vuoi scaricarla adesso?")
        .arg(versionText);
}

qint64 downloadedSize(const QString &name)
{
    // QFileInfo reports size 0 for a file that does not exist, so a missing download reads as zero
    // bytes.
    return QFileInfo(UpdateDir + name).size();
}

QStringList sizeRequests(const TestFtpServer &server)
{
    // Cutting the five characters of "SIZE " off each logged SIZE command leaves the names asked
    // about, in order. For example, "SIZE a.exe" gives "a.exe".
    QStringList names;
    for (const QString &line : server.commands(QStringLiteral("SIZE")))
        names << line.mid(5);
    return names;
}

// Runs the action once, inside the download's own message processing, as
// soon as the progress window shows at least minBytes, and no earlier than
// afterMs into the download.
class WhenDownloading
{
public:
    WhenDownloading(TFMain *window, qint64 minBytes, std::function<void()> action, int afterMs = 0)
    {
        // The timer ticks every 20 ms. During CheckForUpdate, a tick reaches the lambda only when
        // the download processes events, so the action runs inside the transfer.
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, window, minBytes, action, afterMs] {
            if (!window->Downloading() || !FAttendere_Stop)
                return;
            // The clock starts on the first tick that finds a download and a progress window, so
            // afterMs is counted from the transfer. With minBytes 100000 and afterMs 700, a tick
            // at 0.5 s with 150000 bytes still waits. A tick at 0.72 s fires.
            if (!m_since.isValid())
                m_since.start();
            if (FAttendere_Stop->ProgressBar->Position() < minBytes || m_since.elapsed() < afterMs)
                return;
            // The timer stops before the action runs, because the action may open a modal box
            // whose event loop would deliver further ticks.
            m_timer.stop();
            fired = true;
            action();
        });
        m_timer.start();
    }
    // Set once the action has run, so that a case can tell the hook fired at all.
    bool fired = false;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

// A test server offering one newer build, and the main window connected to
// the test database with its settings pointing there. No window (and the
// reason in error) when the server did not start or the window could not
// connect.
struct Scene
{
    explicit Scene(const QByteArray &build, TestFtpServer::Options options = {}) : server(std::move(options))
    {
        // When the server cannot start, the constructor returns with window left null and the
        // reason in error.
        if (!server.start()) {
            error = server.errorString();
            return;
        }
        server.addFile(kNewer, build);
        fixture.WriteIni(fixture.TestIni(server.port(), server.options().password));
        // ThrownBy turns an exception from ShowConnected into error text, and an empty text means
        // the window connected.
        error = ThrownBy([this] { fixture.ShowConnected(); });
        if (error.isEmpty())
            window = fixture.Window();
    }
    TestFtpServer server;
    MainWindowFixture fixture;
    TFMain *window = nullptr;
    QString error;
    // Cases queue their answers here after construction, then read the recorded texts.
    ModalAnswerer answers;
};

// XDG_DATA_HOME, where the recycle bin lives, pointed elsewhere for a while.
class DataHome
{
public:
    // A null saved value means the variable was unset, so the destructor unsets it again rather
    // than leaving it empty.
    explicit DataHome(const QByteArray &path) : m_saved(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", path); }
    ~DataHome()
    {
        if (m_saved.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_saved);
    }
    // A folder that cannot be made leaves the desktop without a recycle bin.
    static QByteArray None() { return QByteArrayLiteral("/proc/casvento-no-trash"); }

private:
    QByteArray m_saved;
};

TestFtpServer::Options throttled(qint64 bytesPerSecond)
{
    // Default options with only the transfer rate limited, in bytes per second.
    TestFtpServer::Options o;
    o.bytesPerSecond = bytesPerSecond;
    return o;
}

} // namespace

class TestOrdersUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every case in the class needs the test database from the environment.
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
    }

    void cleanup()
    {
        // Deleting a null pointer does nothing. This removes only a progress window that a failing
        // case left open.
        delete FAttendere_Stop;
    }

    void listingDecidesTheOffer_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("offered"); // the version text asked about; empty: no question
        QTest::addColumn<QString>("offeredName");
        // The names the program sent SIZE for, in order, whether offered or not.
        QTest::addColumn<QStringList>("sized");

        const auto name = [](const QString &v) { return QStringLiteral("Casvento_Pelmora_") + v + QStringLiteral(".exe"); };
        QTest::newRow("empty listing") << QStringList() << QString() << QString() << QStringList();
        QTest::newRow("other files only") << QStringList{QStringLiteral("leggimi.txt"), QStringLiteral("Casvento_Pelmora_6.zip")}
                                          << QString() << QString() << QStringList();
        // A name that fits the pattern is sized even when its version turns out not to be newer.
        QTest::newRow("5.25 not newer, yet sized") << QStringList{name(QStringLiteral("5.25"))} << QString() << QString()
                                                   << QStringList{name(QStringLiteral("5.25"))};
        QTest::newRow("5.2501 not newer") << QStringList{name(QStringLiteral("5.2501"))} << QString() << QString()
                                          << QStringList{name(QStringLiteral("5.2501"))};
        QTest::newRow("no version text") << QStringList{QStringLiteral("Casvento_Pelmora_.exe")} << QString() << QString()
                                         << QStringList{QStringLiteral("Casvento_Pelmora_.exe")};
        // Each of these version texts is offered, with the name exactly as listed, including the
        // comma form and the leading V.
        for (const char *v : {"5.2502", "5.26", "6", "5,3", "V5.30"})
            QTest::newRow(v) << QStringList{name(QLatin1String(v))} << QString::fromLatin1(v) << name(QLatin1String(v))
                             << QStringList{name(QLatin1String(v))};
        QTest::newRow("prefix in capitals") << QStringList{QStringLiteral("CASVENTO_PELMORA_5.26.exe")}
                                            << QStringLiteral("5.26") << QStringLiteral("CASVENTO_PELMORA_5.26.exe")
                                            << QStringList{QStringLiteral("CASVENTO_PELMORA_5.26.exe")};
        QTest::newRow("ending in capitals") << QStringList{QStringLiteral("casvento_pelmora_5.26.EXE")}
                                            << QStringLiteral("5.26") << QStringLiteral("casvento_pelmora_5.26.EXE")
                                            << QStringList{QStringLiteral("casvento_pelmora_5.26.EXE")};
        // The server lists by name: 5.25 and 5.27 come before 6.
        QTest::newRow("first newer wins") << QStringList{name(QStringLiteral("5.25")), name(QStringLiteral("5.27")),
                                                         name(QStringLiteral("6"))}
                                          << QStringLiteral("5.27") << name(QStringLiteral("5.27"))
                                          << QStringList{name(QStringLiteral("5.25")), name(QStringLiteral("5.27"))};
        // Listed before the harmless name, never asked about.
        QTest::newRow("hostile names skipped")
            << QStringList{QStringLiteral("Casvento_Pelmora_6\\..\\..\\x.exe"), QStringLiteral("Casvento_Pelmora_8\x01.exe"),
                           QStringLiteral("Casvento_Pelmora_8\".exe"), name(QStringLiteral("9"))}
            << QStringLiteral("9") << name(QStringLiteral("9")) << QStringList{name(QStringLiteral("9"))};
        // A right-to-left override or isolate would turn the question around
        // on screen. Listed before the plain name, never asked about.
        QTest::newRow("bidirectional controls skipped")
            << QStringList{QString::fromUtf16(u"Casvento_Pelmora_6\u2067.1\u2069.exe"),
                           QString::fromUtf16(u"Casvento_Pelmora_7\u202E1.0.exe"), name(QStringLiteral("9"))}
            << QStringLiteral("9") << name(QStringLiteral("9")) << QStringList{name(QStringLiteral("9"))};
        // Two points inside lead nowhere; read leniently, 5..30 is 5.3.
        QTest::newRow("two points inside") << QStringList{name(QStringLiteral("5..30"))} << QStringLiteral("5..30")
                                           << name(QStringLiteral("5..30")) << QStringList{name(QStringLiteral("5..30"))};
    }
    void listingDecidesTheOffer()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, offered);
        QFETCH(QString, offeredName);
        QFETCH(QStringList, sized);

        TestFtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Each listed name is served with the same two bytes. Only the names matter here.
        for (const QString &n : listed)
            server.addFile(n, QByteArray("MZ"));
        MainWindowFixture f;
        f.WriteIni(f.TestIni(server.port(), server.options().password));
        CASVENTO_NO_THROW(f.ShowConnected());
        TFMain *w = f.Window();
        ModalAnswerer answers;
        // Answering No keeps any offer from leading to a download.
        answers.Answer(QStringLiteral("No"));
        CASVENTO_NO_THROW(w->CheckForUpdate());

        QCOMPARE(sizeRequests(server), sized);
        QCOMPARE(answers.Texts, offered.isEmpty() ? QStringList() : QStringList{question(offered)});
        if (!offered.isEmpty())
            QCOMPARE(w->UpdateFile(), offeredName);
        // No disconnects; nothing to offer leaves the connection open.
        QCOMPARE(w->FTP->Connected(), offered.isEmpty());
        // Neither RETR at the server nor any file in the update folder is allowed.
        QVERIFY(server.commands(QStringLiteral("RETR")).isEmpty());
        QVERIFY(QDir(UpdateDir).entryList(QDir::Files).isEmpty());
    }

    void refusedLoginIsToldOnceAtStart()
    {
        TestFtpServer::Options o;
        o.refuseLogin = true;
        TestFtpServer server(o);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        server.addFile(kNewer, QByteArray("MZ"));
        MainWindowFixture f;
        // The server refuses the log-in, and the settings carry the same options' password.
        f.WriteIni(f.TestIni(server.port(), o.password));
        ModalAnswerer answers;
        answers.Answer(QStringList{QStringLiteral("OK"), QStringLiteral("OK")});
        f.Show(); // the start timer connects to the database, then checks
        QTRY_COMPARE(answers.Count(), 1);
        // The extra 300 ms would let a second report of the refusal show up.
        QTest::qWait(300);
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(answers.Texts.first().count(QStringLiteral("Authentication failed")), 1);
        // The refused log-in leaves the database connection standing.
        QVERIFY(f.Window()->DbLoc->Connected());
        QStringList verbs;
        for (const QString &line : server.log())
            verbs << line.section(QLatin1Char(' '), 0, 0);
        // The log holds only the log-in attempt. Nothing after the refusal was sent.
        QCOMPARE(verbs, (QStringList{QStringLiteral("USER"), QStringLiteral("PASS")}));
    }

    void unreachableServerIsToldOnce()
    {
        MainWindowFixture f;
        // Port 0 gives a connection that fails at once. The box must carry the "10061" text once,
        // and FTP stays disconnected.
        f.WriteIni(f.TestIni(0)); // nobody listens there
        CASVENTO_NO_THROW(f.ShowConnected());
        ModalAnswerer answers;
        answers.Answer(QStringList{QStringLiteral("OK"), QStringLiteral("OK")});
        CASVENTO_NO_THROW(f.Window()->CheckForUpdate());
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(answers.Texts.first().count(QStringLiteral("Socket Error # 10061")), 1);
        QVERIFY(!f.Window()->FTP->Connected());
    }

    void namesTheFileSystemCannotHoldAreNeverAskedAbout()
    {
        TestFtpServer::Options o;
        // As they come from the server: no UTF-8, longer than a file name may
        // be, the folder itself and its parent.
        o.listing = "Casvento_Pelmora_6\xff.exe\r\nCasvento_Pelmora_" + QByteArray(300, '7') + ".exe\r\n.\r\n..\r\n"
            + kNewer.toUtf8() + "\r\n";
        TestFtpServer server(o);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        server.addFile(kNewer, QByteArray("MZ"));
        MainWindowFixture f;
        f.WriteIni(f.TestIni(server.port(), server.options().password));
        CASVENTO_NO_THROW(f.ShowConnected());
        ModalAnswerer answers;
        answers.Answer(QStringLiteral("No"));
        CASVENTO_NO_THROW(f.Window()->CheckForUpdate());
        QCOMPARE(sizeRequests(server), QStringList{kNewer});
        QCOMPARE(answers.Texts, QStringList{question(QStringLiteral("5.30"))});
    }

    void deadServerAtStartIsToldOnceAndTheCounterWorksOn_data()
    {
        // A spec for TestFtpServer::Misbehaving, where a space separates the behaviour from its
        // argument.
        QTest::addColumn<QString>("server");
        // The text of the one box expected after the question, if any.
        QTest::addColumn<QString>("box");
        const QString timedOut = QStringLiteral("Read timed out.");
        QTest::newRow("connection never accepted") << "unanswered" << "Socket Error # 10060\r\nConnection timed out.";
        QTest::newRow("never greets") << "never-greet" << timedOut;
        QTest::newRow("silent after the log-in") << "silent-from CWD" << timedOut;
        QTest::newRow("listing stalls after 150") << "stall-listing" << timedOut;
        QTest::newRow("endless listing") << "endless-listing" << "Directory listing too long.";
        QTest::newRow("SIZE never answered") << "silent-from SIZE" << timedOut;
        QTest::newRow("FEAT never answered") << "silent-from FEAT" << timedOut;
        // After Yes the way to the download has a limit of its own.
        QTest::newRow("RETR never answered") << "silent-from RETR" << timedOut;
        // Something comes all the time, never the whole reply or listing.
        QTest::newRow("greeting a line at a time") << "trickle-greeting 200" << timedOut;
        QTest::newRow("listing a byte at a time") << "trickle-data 200" << timedOut;
        // A refusal for now is no "size unknown": the check ends there, with
        // nothing offered and nothing fetched.
        QTest::newRow("SIZE refused for now (450)") << "size-line 450 Requested file action not taken."
                                                    << "Requested file action not taken.";
        QTest::newRow("SIZE refused, the server closing (421)") << "size-line 421 Service not available."
                                                                << "Service not available.";
        // A server that goes away is named as such.
        const QString closed = QStringLiteral("Connection closed by the server.");
        QTest::newRow("closes at SIZE") << "close-on SIZE" << closed;
        QTest::newRow("closes at RETR") << "close-on RETR" << closed;
    }
    void deadServerAtStartIsToldOnceAndTheCounterWorksOn()
    {
        QFETCH(QString, server);
        QFETCH(QString, box);
        // "unanswered": no FTP server at all, a host that drops the request.
        const bool toNobody = server == QLatin1String("unanswered");
        TestFtpServer ftpServer(toNobody ? TestFtpServer::Options{} : TestFtpServer::Misbehaving(server));
        ftpServer.addFile(kNewer, QByteArray("MZ"));
        // The silent server's port serves only the "unanswered" row. Every other row uses the
        // misbehaving FTP server's port.
        SilentServer unanswered(SilentServer::DropsRequests);
        quint16 port = unanswered.Port();
        if (!toNobody) {
            QVERIFY2(ftpServer.start(), qPrintable(ftpServer.errorString()));
            port = ftpServer.port();
        }
        QVERIFY(port != 0);
        MainWindowFixture f;
        f.WriteIni(f.TestIni(port, ftpServer.options().password));
        TFMain *w = nullptr;
        // Create without Show leaves time to set the timeouts before the start timer runs.
        CASVENTO_NO_THROW(w = f.Create());
        // The listing's cap must come first however slowly a loaded machine
        // moves its 16 MiB.
        const bool capped = server == QLatin1String("endless-listing");
        w->FTP->ConnectTimeout = 1000;
        // With 1 s limits each row fails within the 8 s bound checked below. The endless listing
        // gets 60 s so that its size cap ends it first.
        w->FTP->ReadTimeout = capped ? 60000 : 1000;
        // Only the resume probe and the download come after the question.
        const bool offered = server.endsWith(QLatin1String(" FEAT")) || server.endsWith(QLatin1String(" RETR"));
        const QStringList expected = offered ? QStringList{question(QStringLiteral("5.30")), box} : QStringList{box};
        ModalAnswerer answers;
        answers.Answer(offered ? QStringList{QStringLiteral("Yes"), QStringLiteral("OK"), QStringLiteral("OK")}
                               : QStringList{QStringLiteral("OK"), QStringLiteral("OK")});
        QElapsedTimer timer;
        qint64 shownAfter = -1;
        // Each box overwrites the time, so shownAfter ends up as the time of the last box.
        answers.OnBox = [&](QWidget *) { shownAfter = timer.elapsed(); };
        timer.start();
        const int waitMs = capped ? 70000 : 20000;
        f.Show(); // the start timer connects to the database, then checks
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), int(expected.size()), waitMs);
        QTest::qWait(300);

        QCOMPARE(answers.Texts, expected);
        // The final box must show within 8 s, or 60 s for the capped listing.
        QVERIFY2(shownAfter < (capped ? 60000 : 8000), qPrintable(QString::number(shownAfter)));
        QVERIFY(!FAttendere_Stop);
        if (!offered)
            QVERIFY(ftpServer.commands(QStringLiteral("RETR")).isEmpty());
        // No downloaded file may be left behind on any row.
        QVERIFY(!QFileInfo::exists(UpdateDir + kNewer));
        // The counter works on.
        QVERIFY(w->DbLoc->Connected());
        QVERIFY(w->EditIdCliente->isEnabled());
        // Typing "12" into the customer field shows the window still takes input after the
        // failure.
        QTest::keyClicks(w->EditIdCliente, QStringLiteral("12"));
        QCOMPARE(w->EditIdCliente->text(), QStringLiteral("12"));
    }

    void yesDownloadsAndHandsOver()
    {
        // A small script, padded, that notes where it was started.
        const QByteArray content = "#!/bin/sh\npwd > started.txt\nexit 0\n" + TestFtpServer::patternBytes(300000);
        Scene s(content);
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK")});
        QString installerAtBox, counterAtBox;
        // Records the installer path and progress counter at the moment the completion box shows.
        answers.OnBox = [&](QWidget *) {
            installerAtBox = UpdateInstaller;
            if (FAttendere_Stop)
                counterAtBox = FAttendere_Stop->LabelPos->text();
        };
        CASVENTO_NO_THROW(w->CheckForUpdate());

        QCOMPARE(answers.Texts, (QStringList{question(QStringLiteral("5.30")), kDone}));
        QCOMPARE(installerAtBox, UpdateDir + kNewer); // set before the box shows
        // The full size shows as received over the total, 293/293 KB.
        QCOMPARE(counterAtBox, QStringLiteral("293/293 KB"));
        QCOMPARE(UpdateInstaller, UpdateDir + kNewer);
        QFile file(UpdateInstaller);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == content);
        // The finished download is made executable for the owner.
        QVERIFY(file.permissions().testFlag(QFile::ExeOwner));
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!w->Downloading());
        // The download ends by disconnecting and closing the progress window.
        QVERIFY(!w->FTP->Connected());

        CASVENTO_NO_THROW(HandOverInstaller());
        const QString started = s.fixture.ProgramDir() + QStringLiteral("started.txt");
        // The script runs in the program folder and writes its working folder to started.txt
        // there.
        QTRY_VERIFY(QFileInfo(started).size() > 0);
        QFile note(started);
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(QDir(QString::fromLocal8Bit(note.readAll().trimmed())).canonicalPath(),
                 QDir(s.fixture.ProgramDir()).canonicalPath());
    }

    void earlierCopyIsReplaced_data()
    {
        QTest::addColumn<bool>("recycleBin");
        QTest::newRow("goes to the recycle bin") << true;
        QTest::newRow("recycle bin unavailable") << false;
    }
    void earlierCopyIsReplaced()
    {
        QFETCH(bool, recycleBin);
        const QByteArray content = TestFtpServer::patternBytes(50000);
        Scene s(content);
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        // A partial file of an earlier, stopped download.
        const QByteArray earlier(20000, 'x');
        // A 20000-byte partial copy under the same name, as a stopped download would leave it.
        QFile old(UpdateDir + kNewer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(earlier);
        old.close();
        QTemporaryDir data;
        // One row points XDG_DATA_HOME at a temp folder, so the old copy can go to Trash/files
        // there. The other row leaves the desktop without a recycle bin.
        const DataHome dataHome(recycleBin ? data.path().toLocal8Bit() : DataHome::None());
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK"), QStringLiteral("OK")});
        CASVENTO_NO_THROW(w->CheckForUpdate());

        QCOMPARE(answers.Texts, (QStringList{question(QStringLiteral("5.30")), kDone}));
        QFile fresh(UpdateDir + kNewer);
        QVERIFY(fresh.open(QIODevice::ReadOnly));
        QVERIFY(fresh.readAll() == content);
        // Nothing strayed into the program's folder.
        QCOMPARE(QDir(s.fixture.ProgramDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Update")});
        if (recycleBin) {
            QFile trashed(data.filePath(QStringLiteral("Trash/files/") + kNewer));
            QVERIFY(trashed.open(QIODevice::ReadOnly));
            QVERIFY(trashed.readAll() == earlier);
        }
    }

    void aLongQuestionOrASlowServerStillDownloads_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("readTimeout");
        QTest::addColumn<int>("questionMs"); // how long the question stands open
        // The number of USER commands expected, 2 when the server closed the idle session and a
        // new log-in was needed.
        QTest::addColumn<int>("logIns");
        // The server lets the idle connection go while the question is open.
        QTest::newRow("421 after an idle second") << "idle-close 1000" << 30000 << 1500 << 2;
        // Eleven late replies use most of the check's time before the
        // question; the four after Yes would pass it.
        QTest::newRow("every reply late") << "reply-delay 430" << 6000 << 0 << 1;
        // Both: the new log-in has the time after Yes too.
        QTest::newRow("421 and every reply late") << "idle-close 1000,reply-delay 430" << 6000 << 1500 << 2;
    }
    void aLongQuestionOrASlowServerStillDownloads()
    {
        QFETCH(QString, server);
        QFETCH(int, readTimeout);
        QFETCH(int, questionMs);
        QFETCH(int, logIns);
        const QByteArray content = TestFtpServer::patternBytes(300000);
        Scene s(content, TestFtpServer::Misbehaving(server));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        w->FTP->ReadTimeout = readTimeout;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK"), QStringLiteral("OK")});
        // Only the first box, the question, is held open for questionMs, which lets the server's
        // idle limit pass.
        answers.OnBox = [&](QWidget *) {
            if (answers.Count() == 1) // the question
                QTest::qWait(questionMs);
        };
        CASVENTO_NO_THROW(w->CheckForUpdate());

        QCOMPARE(answers.Texts, (QStringList{question(QStringLiteral("5.30")), kDone}));
        QFile file(UpdateDir + kNewer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == content);
        QCOMPARE(UpdateInstaller, UpdateDir + kNewer);
        QCOMPARE(s.server.commands(QStringLiteral("USER")).size(), logIns);
        // Back in the update folder before the download.
        QCOMPARE(s.server.commands(QStringLiteral("CWD")).count(QStringLiteral("CWD \\Programma")), logIns);
        // The read timeout is back at the value the case set once the check ends.
        QCOMPARE(w->FTP->ReadTimeout, readTimeout);
    }

    void noDisconnectsAndDownloadsNothing()
    {
        Scene s(TestFtpServer::patternBytes(1000));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringLiteral("No"));
        CASVENTO_NO_THROW(w->CheckForUpdate());
        QCOMPARE(answers.Count(), 1);
        // No disconnects from FTP and leaves no file, no progress window and no installer path.
        QVERIFY(!w->FTP->Connected());
        QVERIFY(!QFileInfo::exists(UpdateDir + kNewer));
        QVERIFY(!FAttendere_Stop);
        QVERIFY(UpdateInstaller.isEmpty());
    }

    void stopConfirmedLeavesAPartialFile_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<qint64>("minBytes"); // the stop is pressed once so much has come
        QTest::addColumn<int>("afterMs");     // and no earlier than this into the download
        QTest::addColumn<int>("readTimeout");
        // Past the limit, which the data does not keep.
        QTest::newRow("while data flow") << "rate 100000" << qint64(1) << 0 << 300;
        // The way to the download keeps one, and the stop button serves it too.
        QTest::newRow("while RETR is unanswered") << "silent-from RETR" << qint64(0) << 1000 << 10000;
    }
    void stopConfirmedLeavesAPartialFile()
    {
        QFETCH(QString, server);
        QFETCH(qint64, minBytes);
        QFETCH(int, afterMs);
        QFETCH(int, readTimeout);
        Scene s(TestFtpServer::patternBytes(400000), TestFtpServer::Misbehaving(server));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        w->FTP->ReadTimeout = readTimeout;
        ModalAnswerer &answers = s.answers;
        // Answers: Yes to the offer, Yes to the stop question, then OK to the stopped box.
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("Yes"), QStringLiteral("OK")});
        // Runs only while the download processes messages.
        WhenDownloading stop(w, minBytes, [] { FAttendere_Stop->SpeedButtonStop->click(); }, afterMs);
        QElapsedTimer timer;
        timer.start();
        CASVENTO_NO_THROW(w->CheckForUpdate());

        QVERIFY(stop.fired);
        // The stop has to take effect within 3 s of the earliest moment the hook may press it.
        QVERIFY(timer.elapsed() < afterMs + 3000);
        QCOMPARE(answers.Texts, (QStringList{question(QStringLiteral("5.30")), kStopQuestion, kStopped}));
        QVERIFY(UpdateInstaller.isEmpty());
        const qint64 partial = downloadedSize(kNewer);
        // Something at least minBytes in size and short of the full 400000 bytes stays on disk.
        QVERIFY2(partial >= minBytes && partial < 400000, qPrintable(QString::number(partial)));
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!w->FTP->Connected());
        QCOMPARE(w->FTP->ReadTimeout, readTimeout);
    }

    void stopDeclinedGoesOn()
    {
        // The server sends a burst of 256 KB, then pauses for about 2 s.
        Scene s(TestFtpServer::patternBytes(300000), throttled(100000));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("OK")});
        QString caption, operation, counter, estimate;
        // Past the first half second, the window shows an estimate.
        WhenDownloading look(w, 100000, [&] {
            caption = FAttendere_Stop->windowTitle();
            operation = FAttendere_Stop->LabelOperazione->text();
            counter = FAttendere_Stop->LabelPos->text();
            estimate = FAttendere_Stop->LabelTempo->text();
            FAttendere_Stop->SpeedButtonStop->click();
        }, 700);
        CASVENTO_NO_THROW(w->CheckForUpdate());

        QVERIFY(look.fired);
        QCOMPARE(caption, QStringLiteral("Elaborazione in corso"));
        QCOMPARE(operation, kNewer);
        // The total shows as 293 KB for 300000 bytes, and the no-SIZE case expects 195 KB for
        // 200000. Both fit rounding to the nearest KB.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+/293 KB$")).match(counter).hasMatch(), qPrintable(counter));
        QVERIFY2(QRegularExpression(QStringLiteral("^(Tempo stimato \\d+ Sec\\.|Meno di 1 Sec\\.)$")).match(estimate).hasMatch(),
                 qPrintable(estimate));
        QCOMPARE(answers.Texts, (QStringList{question(QStringLiteral("5.30")), kStopQuestion, kDone}));
        // Declining the stop still leaves the whole 300000 bytes and sets the installer path.
        QCOMPARE(downloadedSize(kNewer), 300000);
        QCOMPARE(UpdateInstaller, UpdateDir + kNewer);
    }

    void incompleteDownloadHandsNothingOver_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<qint64>("written"); // -1: less than the file; -2: no file, nothing asked; -3: no file
        QTest::addColumn<QString>("reason"); // the failure box's second line, when it has one
        const QString sentMore = QStringLiteral("The server sent more than the %1 bytes expected.");
        const QString tooBig = QStringLiteral("Il server indica una dimensione di %1 byte, ma un aggiornamento è "
                                              "sempre più piccolo di 2 GB.");
        // The server drops the data connection after 100000 bytes. Exactly that much stays on
        // disk.
        QTest::newRow("data connection dropped") << "drop-after 100000" << qint64(100000)
                                                 << "Transfer aborted; 100000 bytes transmitted.";
        QTest::newRow("server gone mid-download") << "close-control-after 100000" << qint64(-1)
                                                  << "Connection closed by the server.";
        // Broken off once past the size, never read to the end.
        QTest::newRow("SIZE smaller than the file") << "size-offset -1000" << qint64(-1) << sentMore.arg(299000);
        QTest::newRow("download without end") << "endless-download" << qint64(-1) << sentMore.arg(300000);
        // The first piece already passes the size: nothing was taken.
        QTest::newRow("SIZE smaller than the first piece") << "size-reply 10" << qint64(-3) << sentMore.arg(10);
        const QString mismatch = QStringLiteral("Il server indica %1 byte, ne sono arrivati 300000.");
        // A SIZE 1000 above the real 300000 is reported as 301000 expected against 300000
        // received.
        QTest::newRow("SIZE larger than the file") << "size-offset 1000" << qint64(300000) << mismatch.arg(301000);
        // Just under 2 GiB is a size like any other: the file does not match it.
        QTest::newRow("SIZE 2^31 - 1") << "size-reply 2147483647" << qint64(300000) << mismatch.arg(2147483647);
        // From 2 GiB on, nothing is fetched, whatever the low 32 bits say.
        QTest::newRow("SIZE 2^31") << "size-reply 2147483648" << qint64(-2) << tooBig.arg(2147483648ll);
        QTest::newRow("SIZE 3,000,000,000") << "size-reply 3000000000" << qint64(-2) << tooBig.arg(3000000000ll);
        // 300000 plus 2^32 (4294967296) gives 4295267296, past the 2 GB limit, so nothing is
        // fetched.
        QTest::newRow("SIZE 2^32 more than the file") << "size-offset 4294967296" << qint64(-2)
                                                      << tooBig.arg(4295267296ll);
        QTest::newRow("SIZE past 64 bits") << "size-reply 99999999999999999999" << qint64(-2)
                                           << tooBig.arg(QStringLiteral("99999999999999999999"));
        // A 213 with no number is no size, unlike a server that knows no SIZE:
        // nothing is fetched, whatever would come.
        const QString noNumber = QStringLiteral("Il server indica come dimensione \"%1\", che non è un numero.");
        const QString noSize = QStringLiteral("Il server non indica la dimensione dell'aggiornamento.");
        // As a server would send the first 200,000 bytes and report the
        // transfer complete: nothing could tell the file is cut.
        QTest::newRow("SIZE 12abc, a file cut short") << "size-reply 12abc,short-send 200000" << qint64(-2)
                                                      << noNumber.arg(QStringLiteral("12abc"));
        // Each text begins or ends with something other than a digit, so none of them counts as a
        // size.
        for (const char *text : {"12abc", "+5", "-1", "300000x"})
            QTest::newRow(qPrintable(QStringLiteral("SIZE %1").arg(QLatin1String(text))))
                << QStringLiteral("size-reply %1").arg(QLatin1String(text)) << qint64(-2)
                << noNumber.arg(QLatin1String(text));
        // Both forms of a 213 reply with no value give the "no size" reason.
        QTest::newRow("SIZE 213, a blank, nothing") << "size-line 213 " << qint64(-2) << noSize;
        QTest::newRow("SIZE 213 alone") << "size-line 213" << qint64(-2) << noSize;
    }
    void incompleteDownloadHandsNothingOver()
    {
        QFETCH(QString, server);
        QFETCH(qint64, written);
        QFETCH(QString, reason);
        Scene s(TestFtpServer::patternBytes(300000), TestFtpServer::Misbehaving(server));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK"), QStringLiteral("OK")});
        QElapsedTimer timer;
        timer.start();
        CASVENTO_NO_THROW(w->CheckForUpdate());
        // A short wait lets anything the check deferred finish before the state is read.
        QTest::qWait(100);

        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(answers.Count(), 2);
        // The failure box has a fixed first line and, after \r, the reason.
        const QStringList lines = answers.Texts.at(1).split(QLatin1Char('\r'));
        QCOMPARE(lines.first(), QStringLiteral("Download non riuscito: l'aggiornamento non è stato scaricato completamente."));
        if (!reason.isEmpty())
            QCOMPARE(lines.value(1), reason);
        QVERIFY(UpdateInstaller.isEmpty());
        const QFileInfo file(UpdateDir + kNewer);
        // For -2 no RETR may have been sent, while for -3 RETR was sent. In both cases no file may
        // remain.
        if (written <= -2) {
            QVERIFY(!file.exists());
            QCOMPARE(s.server.commands(QStringLiteral("RETR")).isEmpty(), written == -2);
        } else if (written == -1) {
            QVERIFY2(file.size() < 300000, qPrintable(QString::number(file.size())));
            QVERIFY(file.size() > 0);
        } else {
            QCOMPARE(file.size(), written);
        }
        // A failed download is never made executable.
        QVERIFY(!file.permissions().testFlag(QFile::ExeOwner));
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!w->Downloading());
        QVERIFY(!w->FTP->Connected());
    }

    void aLinkInTheUpdateFolderIsNotFollowed()
    {
        Scene s(TestFtpServer::patternBytes(1000));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        // No recycle bin takes the link away.
        const DataHome dataHome(DataHome::None());
        QTemporaryDir elsewhere;
        QFile victim(elsewhere.filePath(QStringLiteral("victim")));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
        victim.close();
        // The downloaded name is made a symlink to a file outside the update folder.
        QVERIFY(QFile::link(victim.fileName(), UpdateDir + kNewer));
        s.answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK")});
        // Opening the download file fails with EFOpenError instead of writing through the link.
        // Only the question box shows.
        QVERIFY_THROWS_EXCEPTION(EFOpenError, w->CheckForUpdate());

        QCOMPARE(s.answers.Count(), 1);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("keep me"));
        // The target keeps its content and gains no execute bit.
        QVERIFY(!victim.permissions().testFlag(QFile::ExeOwner));
        QVERIFY(UpdateInstaller.isEmpty());
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!w->Downloading());
    }

    void serverGoneBeforeTheDownloadClosesTheProgressWindow()
    {
        Scene s(TestFtpServer::patternBytes(1000));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringLiteral("Yes"));
        // Gone while the question is up: the resume probe is the first to fail.
        answers.OnBox = [&](QWidget *) { s.server.stop(); };
        // Any Exception may leave CheckForUpdate here. The progress window must still be gone.
        QVERIFY_THROWS_EXCEPTION(Exception, w->CheckForUpdate());

        QCOMPARE(answers.Count(), 1);
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!w->Downloading());
        QVERIFY(UpdateInstaller.isEmpty());
    }

    void closingTheMainWindowEndsTheDownload()
    {
        Scene s(TestFtpServer::patternBytes(400000), throttled(100000));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK")});
        // The hook closes the main window as soon as one byte has come.
        WhenDownloading close(w, 1, [w] { w->close(); });
        QElapsedTimer timer;
        timer.start();
        CASVENTO_NO_THROW(w->CheckForUpdate());
        QTest::qWait(100);

        QVERIFY(close.fired);
        // Closing ends the download within 3 s, with no box after the question, and disconnects
        // both FTP and the database.
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(answers.Count(), 1); // the question only
        QVERIFY(UpdateInstaller.isEmpty());
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!w->Downloading());
        QVERIFY(!w->FTP->Connected());
        QVERIFY(!w->DbLoc->Connected());
    }

    void progressWindowClosedCountsAsStop()
    {
        Scene s(TestFtpServer::patternBytes(400000), throttled(100000));
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK"), QStringLiteral("OK")});
        // Closing the progress window must act like a confirmed stop. No stop question is asked,
        // and the stopped box follows.
        WhenDownloading close(w, 1, [] { FAttendere_Stop->close(); });
        CASVENTO_NO_THROW(w->CheckForUpdate());
        QTest::qWait(100);

        QVERIFY(close.fired);
        QCOMPARE(answers.Texts, (QStringList{question(QStringLiteral("5.30")), kStopped}));
        QVERIFY(UpdateInstaller.isEmpty());
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!w->FTP->Connected());
    }

    void serverWithoutSize()
    {
        TestFtpServer::Options o;
        // The server does not answer SIZE.
        o.noSize = true;
        Scene s(TestFtpServer::patternBytes(200000), o);
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK")});
        QString counter;
        answers.OnBox = [&](QWidget *) {
            if (FAttendere_Stop)
                counter = FAttendere_Stop->LabelPos->text();
        };
        CASVENTO_NO_THROW(w->CheckForUpdate());

        // Without a size, UpdateSize is -1 and the counter shows only what came, 200000 bytes as
        // 195 KB.
        QCOMPARE(w->UpdateSize(), -1);
        QCOMPARE(answers.Texts, (QStringList{question(QStringLiteral("5.30")), kDone}));
        QCOMPARE(counter, QStringLiteral("195 KB"));
        QCOMPARE(downloadedSize(kNewer), 200000);
        QCOMPARE(UpdateInstaller, UpdateDir + kNewer);
    }

    void fileTheServerWillNotSend()
    {
        TestFtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Listed, but neither sized nor sent.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/casvento"), server.programmaDir() + QLatin1Char('/') + kNewer));
        MainWindowFixture f;
        f.WriteIni(f.TestIni(server.port(), server.options().password));
        ModalAnswerer answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK"), QStringLiteral("OK")});
        f.Show(); // the error passes out of the start timer to the program's handler
        QTRY_COMPARE(answers.Count(), 2);
        QTest::qWait(200);

        QCOMPARE(answers.Count(), 2);
        // The size stays unknown, -1.
        QCOMPARE(f.Window()->UpdateSize(), -1);
        // The server's refusal, in the central error box, not a download outcome.
        const QString refusal = answers.Texts.at(1);
        QVERIFY2(!refusal.isEmpty() && !refusal.startsWith(QStringLiteral("Download")), qPrintable(refusal));
        QVERIFY(UpdateInstaller.isEmpty());
        QVERIFY(!FAttendere_Stop);
        QVERIFY(!f.Window()->Downloading());
        // Not even an empty file: the transfer never began.
        QVERIFY(!QFileInfo::exists(UpdateDir + kNewer));
    }

    void emptyFileIsNoInstaller()
    {
        // An empty file is offered. Its size is 0, and the download must fail with the "file
        // received is empty" reason.
        Scene s{QByteArray()};
        QVERIFY2(s.window, qPrintable(s.error));
        TFMain *w = s.window;
        ModalAnswerer &answers = s.answers;
        answers.Answer(QStringList{QStringLiteral("Yes"), QStringLiteral("OK"), QStringLiteral("OK")});
        CASVENTO_NO_THROW(w->CheckForUpdate());
        QTest::qWait(100);

        QCOMPARE(w->UpdateSize(), 0);
        QCOMPARE(answers.Count(), 2);
        QVERIFY2(answers.Texts.at(1).startsWith(QStringLiteral("Download non riuscito")), qPrintable(answers.Texts.at(1)));
        QCOMPARE(answers.Texts.at(1).section(QLatin1Char('\r'), 1), QStringLiteral("Il file ricevuto è vuoto."));
        QVERIFY(UpdateInstaller.isEmpty());
        QVERIFY(!FAttendere_Stop);
    }
};

CASVENTO_TEST_MAIN(TestOrdersUpdate)
#include "tst_orders_update.moc"
