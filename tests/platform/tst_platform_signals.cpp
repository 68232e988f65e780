#include <atomic>
#include <csignal>
#include <thread>

#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "platform/process.h"
#include "platform/signals.h"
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
        QTRY_VERIFY(calls > 0 && !TerminationPending());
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

        Send(SIGINT);
        QThread::msleep(100);
        QVERIFY(Waiting(SIGINT));
        QVERIFY(!TerminationPending());
        int second = 0;
        const TSignalWatcher watcher([&](int signal) { second = signal; });
        QTRY_COMPARE(second, SIGINT);
        QVERIFY(!Waiting(SIGINT));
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

CASVENTO_TEST_MAIN(TestPlatformSignals)
#include "tst_platform_signals.moc"
