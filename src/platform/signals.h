#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QObject>

class QSocketNotifier;

// Whether a signal has come that the user-interface thread has not taken
// yet. Safe from any thread.
bool TerminationPending() noexcept;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the user-interface thread:
// the handlers only write the signal's number into a pipe, whose reading end
// a socket notifier watches. OnSignal then runs like any other event, with
// the signal's number.
//
// The Firebird client library installs its own SIGINT and SIGTERM handlers at
// its first attach: they shut every connection down and leave the process
// running. It keeps calling the handlers that were there before it (so make
// the watcher before the first attach), and while a watcher lives it is told
// through its shutdown callback that the program takes such a signal over:
// the connections stay until the program closes them itself (or breaks them
// off, see onHeldBack). It has no SIGHUP handler at all.
//
// One watcher at a time; its destructor puts the earlier handlers back.
//
// A wait on a peer that blocks the user-interface thread (the attach, the
// update check's requests) would hold such a signal back until its time is
// up: it asks TerminationPending and gives up at once with the silent abort.
class TSignalWatcher : public QObject
{
    Q_OBJECT
public:
    // A call into a library that blocks the user-interface thread cannot ask
    // TerminationPending (a statement on a database server that has fallen
    // silent). When the thread has not taken a signal within HeldBackAfterMs,
    // onHeldBack runs on a thread of the watcher's own to break such a call
    // off; the signal is then taken as soon as the call has returned.
    explicit TSignalWatcher(std::function<void(int signal)> onSignal, std::function<void()> onHeldBack = {},
                            QObject *parent = nullptr);
    ~TSignalWatcher() override;

    static constexpr int HeldBackAfterMs = 2000;

private:
    void readSignals();
    void watchHeldBack();
    std::function<void(int)> m_onSignal;
    std::function<void()> m_onHeldBack;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_taken; // readSignals took signals, or the watcher ends
    bool m_ending = false;
    std::thread m_watch;
};
