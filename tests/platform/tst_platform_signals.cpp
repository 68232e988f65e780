#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "platform/ibo.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

// As the system sends them: to the process, not to one of its threads.
void Send(int signal)
{
    ::kill(::getpid(), signal);
}

// The signals of the given kind that wait for nobody, blocked in this thread.
bool Waiting(int signal)
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

// Whether signal is blocked in the thread that asks.
bool Blocked(int signal)
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Every descriptor taken: the limit brought down to a little over what is
// open and the rest filled, spare ones left free. All back at the end.
class NoDescriptorsLeft
{
public:
    explicit NoDescriptorsLeft(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        int highest = 0;
        for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            highest = std::max(highest, fd.toInt());
        rlimit lowered = m_limit;
        lowered.rlim_cur = std::min<rlim_t>(m_limit.rlim_cur, rlim_t(highest) + 32);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_fds.push_back(fd);
        for (; spare > 0 && !m_fds.empty(); --spare) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
    }
    ~NoDescriptorsLeft()
    {
        for (const int fd : m_fds)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    NoDescriptorsLeft(const NoDescriptorsLeft &) = delete;
    NoDescriptorsLeft &operator=(const NoDescriptorsLeft &) = delete;

private:
    rlimit m_limit = {};
    std::vector<int> m_fds;
};

// The threads of this process.
QList<int> Threads()
{
    QList<int> ids;
    for (const QString &id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids << id.toInt();
    return ids;
}

// Whether the thread sleeps in poll.
bool InPoll(int thread)
{
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    const long number = call.readAll().split(' ').value(0).toLong();
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

const char kCannotRun[] = "--watcher-cannot-run";
const QByteArray kCannotRunSays = "Signals cannot be watched";

// This program started again as a child, with a watcher that cannot run:
//   signalfd, eventfd  that descriptor cannot be made;
//   poll               the watcher runs, takes a SIGHUP and its next poll fails;
//   pending            as signalfd, with a SIGTERM sent before;
//   attach             as signalfd, and then the database client attaches
//                      (it puts its own SIGINT and SIGTERM handlers in).
// It prints "ready" when set up and lives 10 s at most.
int WatcherCannotRun(int argc, char **argv)
{
    if (argc != 3 || qstrcmp(argv[1], kCannotRun) != 0)
        return -1;
    const QByteArray how = argv[2];
    TApplication app(argc, argv);
    std::optional<NoDescriptorsLeft> none;
    if (how != "poll")
        none.emplace(how == "eventfd" ? 1 : 0);
    if (how == "pending")
        ::kill(::getpid(), SIGTERM);
    const QList<int> before = Threads();
    int taken = 0;
    const TSignalWatcher watcher([&taken](int signal) {
        taken = signal;
        std::printf("taken %d\n", signal);
        std::fflush(stdout);
    });
    none.reset();
    if (how == "poll") {
        // Once the watcher sleeps in its poll: it wakes for the SIGHUP, takes
        // it, and its next poll, over two descriptors under a limit of one,
        // fails.
        QList<int> made = Threads();
        made.removeIf([&](int id) { return before.contains(id); });
        QElapsedTimer t;
        t.start();
        while (!(made.size() == 1 && InPoll(made.first())) && t.elapsed() < 10000)
            QThread::msleep(2);
        if (made.size() != 1 || !InPoll(made.first()))
            return 2;
        rlimit one;
        ::getrlimit(RLIMIT_NOFILE, &one);
        one.rlim_cur = 1;
        ::setrlimit(RLIMIT_NOFILE, &one);
        ::kill(::getpid(), SIGHUP);
        t.restart();
        while (taken == 0 && t.elapsed() < 10000) {
            QThread::msleep(2);
            QCoreApplication::processEvents();
        }
    }
    TIBODatabase db;
    if (how == "attach") {
        TestDatabase::FromEnvironment().Configure(db);
        db.Connect();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("lived on\n");
    return 0;
}

} // namespace

// The road of a termination signal inside the process: blocked in every
// thread, taken on the watcher's thread, handed to the user-interface thread
// once per batch, and broken off when that thread does not take it.
class TestPlatformSignals : public QObject
{
    Q_OBJECT

private slots:
    // The test's main blocks them before any thread exists, as the program's
    // does; threads made later inherit the mask, so no handler can run there.
    void blockedInEveryThread()
    {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(Blocked(signal));
        bool inThread = false;
        std::thread([&] { inThread = Blocked(SIGTERM) && Blocked(SIGINT) && Blocked(SIGHUP); }).join();
        QVERIFY(inThread);
    }

    void signalsInARow_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("apartMs");
        QTest::newRow("TERM, TERM at once") << SIGTERM << SIGTERM << 0;
        QTest::newRow("TERM, INT after 80 ms") << SIGTERM << SIGINT << 80;
        QTest::newRow("TERM, HUP after 250 ms") << SIGTERM << SIGHUP << 250;
        QTest::newRow("INT, TERM after 150 ms") << SIGINT << SIGTERM << 150;
    }
    // Each reaches the user-interface thread; none is lost, none kills.
    void signalsInARow()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, apartMs);
        QList<int> taken;
        const TSignalWatcher watcher([&](int signal) { taken << signal; });
        Send(first);
        QTRY_VERIFY(!taken.isEmpty());
        QCOMPARE(taken.first(), first);
        QTest::qWait(apartMs);
        Send(second);
        QTRY_COMPARE(taken.size(), 2);
        QCOMPARE(taken.last(), second);
        QVERIFY(!TerminationPending());
    }

    // Sent before the watcher exists (from the first line of main on): it
    // waits, blocked, and is taken as soon as the event loop runs. Until then
    // it is pending, so a wait that blocks the loop gives way to it.
    void signalBeforeTheLoopRuns()
    {
        Send(SIGHUP);
        QVERIFY(Waiting(SIGHUP));
        int taken = 0;
        const TSignalWatcher watcher([&](int signal) { taken = signal; });
        QElapsedTimer t;
        t.start();
        while (!TerminationPending() && t.elapsed() < 2000)
            QThread::msleep(5);
        QVERIFY(TerminationPending());
        QCOMPARE(taken, 0);
        QTRY_COMPARE(taken, SIGHUP);
        QVERIFY(!TerminationPending());
        QVERIFY(!Waiting(SIGHUP));
    }

    // A burst from several senders at once: signals of one kind merge while
    // they wait, so fewer calls than signals come, at least one, and then
    // nothing is left pending or waiting.
    void manySignalsAtOnce()
    {
        int calls = 0;
        const TSignalWatcher watcher([&](int) { ++calls; });
        std::vector<std::thread> senders;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            senders.emplace_back([signal] {
                for (int i = 0; i < 300; ++i)
                    Send(signal);
            });
        for (std::thread &t : senders)
            t.join();
        // Settled: nothing left in the kernel (asked first: the watcher counts
        // as pending from before it takes a batch out) and every batch taken.
        const auto nothingLeft = [&] {
            return !Waiting(SIGTERM) && !Waiting(SIGINT) && !Waiting(SIGHUP) && !TerminationPending() && calls > 0;
        };
        QTRY_VERIFY(nothingLeft());
        const int settled = calls;
        QTest::qWait(200);
        QCOMPARE(calls, settled);
        QVERIFY(calls <= 900);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(!Waiting(signal));
    }

    // A user-interface thread that does not come back to its loop (a call
    // into a library held by a silent peer) has the call broken off once,
    // after HeldBackAfterMs; the signal is taken when the loop runs again.
    void heldBackSignalBreaksOff()
    {
        std::atomic<int> brokenOff{0};
        QElapsedTimer sinceSignal;
        std::atomic<qint64> brokenOffAt{-1};
        int taken = 0;
        const TSignalWatcher watcher([&](int) { ++taken; },
                                     [&] {
                                         brokenOffAt = sinceSignal.elapsed();
                                         ++brokenOff;
                                     });
        sinceSignal.start();
        Send(SIGTERM);
        QThread::msleep(TSignalWatcher::HeldBackAfterMs + 700); // the loop is held
        QCOMPARE(brokenOff.load(), 1);
        QVERIFY2(brokenOffAt >= TSignalWatcher::HeldBackAfterMs - 50 && brokenOffAt < TSignalWatcher::HeldBackAfterMs + 500,
                 qPrintable(QString::number(brokenOffAt)));
        QCOMPARE(taken, 0);
        QTRY_COMPARE(taken, 1);
        // Taken in time: nothing is broken off.
        Send(SIGINT);
        QTRY_COMPARE(taken, 2);
        QTest::qWait(TSignalWatcher::HeldBackAfterMs + 300);
        QCOMPARE(brokenOff.load(), 1);
    }

    // Once the watcher has ended nothing of it is left: no call pending, and
    // a signal that comes then waits (the process lives on) for the next
    // watcher, which takes it.
    void endingPutsTheStateBack()
    {
        int first = 0;
        {
            const TSignalWatcher watcher([&](int) { ++first; });
            Send(SIGTERM);
            QThread::msleep(100); // handed over, not taken: the loop did not run
            QVERIFY(TerminationPending());
        }
        QVERIFY(!TerminationPending());
        QCoreApplication::processEvents();
        QCOMPARE(first, 0);
        // Nothing unblocked by the end, here or in a thread made after.
        bool inThread = false;
        std::thread([&] { inThread = Blocked(SIGTERM) && Blocked(SIGINT) && Blocked(SIGHUP); }).join();
        QVERIFY(inThread && Blocked(SIGTERM) && Blocked(SIGINT) && Blocked(SIGHUP));

        Send(SIGINT);
        QThread::msleep(100);
        QVERIFY(Waiting(SIGINT));
        QVERIFY(!TerminationPending());
        int second = 0;
        const TSignalWatcher watcher([&](int signal) { second = signal; });
        QTRY_COMPARE(second, SIGINT);
        QVERIFY(!Waiting(SIGINT));
    }

    void watcherThatCannotRun_data()
    {
        QTest::addColumn<QString>("how"); // see WatcherCannotRun
        QTest::addColumn<int>("signal");  // sent when the child is ready; 0: it sent SIGTERM itself
        QTest::newRow("no signalfd, SIGTERM") << QStringLiteral("signalfd") << SIGTERM;
        QTest::newRow("no eventfd, SIGINT") << QStringLiteral("eventfd") << SIGINT;
        QTest::newRow("poll fails later, SIGHUP") << QStringLiteral("poll") << SIGHUP;
        QTest::newRow("poll fails later, SIGTERM") << QStringLiteral("poll") << SIGTERM;
        QTest::newRow("SIGTERM waiting as it fails") << QStringLiteral("pending") << 0;
        QTest::newRow("client attached after, SIGTERM") << QStringLiteral("attach") << SIGTERM;
        QTest::newRow("client attached after, SIGINT") << QStringLiteral("attach") << SIGINT;
    }
    // A watcher that cannot run says so once, and a signal then ends the
    // process by its default action: blocked everywhere as they are, nothing
    // else would ever take it, and the database client's handler would
    // leave the process running.
    void watcherThatCannotRun()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        if (how == QLatin1String("attach"))
            CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kCannotRun), how});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray out;
        QByteArray err;
        const auto read = [&] {
            out += child.readAllStandardOutput();
            err += child.readAllStandardError();
        };
        const auto ready = [&] { return out.contains("ready") && err.contains(kCannotRunSays); };
        QElapsedTimer t;
        t.start();
        while (signal != 0 && !ready() && child.state() == QProcess::Running && t.elapsed() < 30000) {
            child.waitForReadyRead(100);
            read();
        }
        if (signal != 0) {
            QVERIFY2(ready() && child.processId() > 0, out + err);
            ::kill(pid_t(child.processId()), signal);
        }
        QVERIFY2(child.waitForFinished(10000), "the child lived on");
        read();
        // Killed by the signal, not ended by a close.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit && child.exitCode() == (signal != 0 ? signal : SIGTERM),
                 out + err);
        QCOMPARE(err.count(kCannotRunSays), 1);
        QVERIFY(!out.contains("lived on"));
        if (how == QLatin1String("poll"))
            QVERIFY(out.contains("taken 1")); // the SIGHUP it took while it ran
    }

    // A watcher that could not run and has ended leaves the signals blocked,
    // as one that ran does: the next one comes and finds what waits.
    void watcherThatCouldNotRunEnds()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Signals cannot be watched \\(signalfd: ")));
        {
            const NoDescriptorsLeft none(0);
            const TSignalWatcher watcher([](int) {});
        }
        QVERIFY(!TerminationPending());
        bool inThread = false;
        std::thread([&] { inThread = Blocked(SIGTERM) && Blocked(SIGINT) && Blocked(SIGHUP); }).join();
        QVERIFY(inThread && Blocked(SIGTERM) && Blocked(SIGINT) && Blocked(SIGHUP));
        Send(SIGINT);
        QVERIFY(Waiting(SIGINT));
        int taken = 0;
        const TSignalWatcher watcher([&](int signal) { taken = signal; });
        QTRY_COMPARE(taken, SIGINT);
    }

    // A program started from here gets signals as a fresh process has them:
    // nothing blocked, so the installer can be ended as usual.
    void startedProgramsGetAnEmptyMask()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("mask"));
        const QString script = dir.filePath(QStringLiteral("mask.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ngrep SigBlk /proc/$$/status > \"$1\"\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        TProcessHandle process;
        uint32_t error = 0;
        QVERIFY(CreateProcess(QLatin1Char('"') + script + QStringLiteral("\" \"") + out + QLatin1Char('"'), SW_SHOW,
                              process, error));
        QCOMPARE(process.Wait(10000), WAIT_OBJECT_0);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll().simplified(), QByteArray("SigBlk: 0000000000000000"));
    }
};

CASVENTO_TEST_MAIN_WITH_CHILD(TestPlatformSignals, WatcherCannotRun)
#include "tst_platform_signals.moc"
