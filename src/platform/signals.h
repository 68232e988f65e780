#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <QObject>

// SIGTERM, SIGINT and SIGHUP (a session's end, Ctrl+C, a lost terminal) end
// the program as a close of its window does, from the first line of main to
// the end of the process, however many come and whenever:
// - BlockTerminationSignals, before any thread exists (the program calls it
//   even before the shared libraries' initialisers, see main.cpp), blocks
//   them in every thread made later too (the database client's included),
//   so no handler ever runs and a signal that nobody takes yet just waits.
// - TSignalWatcher takes them on a thread of its own and hands each batch to
//   the user-interface thread as a queued call of onSignal.
//   TerminationPending is true from then until that call has run: a wait
//   that blocks the user-interface thread on a peer asks it and gives up.
// - A call that blocks the user-interface thread and cannot ask (a statement
//   on a database server that has fallen silent) is broken off by
//   onHeldBack, which the watcher's thread runs when the user-interface
//   thread has not taken a signal within HeldBackAfterMs.
// - A watcher that cannot run (no descriptor left for it, or its poll fails)
//   says so once on stderr, and from then until it ends a signal ends the
//   process by its default action, as it ends any program.
// - Once the watcher has ended the signals stay blocked: one that comes then
//   waits for nobody, and the process ends as it was going to.
// Programs started from here get an empty mask back (see process.h).
void BlockTerminationSignals();

// Whether a signal has been handed to the user-interface thread and its call
// has not run yet. Safe from any thread.
bool TerminationPending() noexcept;

// One watcher at a time.
class TSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TSignalWatcher(std::function<void(int signal)> onSignal, std::function<void()> onHeldBack = {},
                            QObject *parent = nullptr);
    ~TSignalWatcher() override;

    static constexpr int HeldBackAfterMs = 2000;

private:
    void watch();
    void endByDefault(const char *what, int error);
    void take(int signal);
    void wake();

    std::function<void(int)> m_onSignal;
    std::function<void()> m_onHeldBack;
    int m_signals = -1; // signalfd
    int m_wake = -1;    // eventfd: a call was taken, or the watcher ends
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};
