#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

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
// the connections stay until the program closes them itself.
//
// One watcher at a time; its destructor puts the earlier handlers back.
//
// A wait on a peer that blocks the user-interface thread (the attach, the
// update check's requests) would hold such a signal back until its time is
// up: it asks TerminationPending and gives up at once with the silent abort.
// Whether a signal has come that the user-interface thread has not handled
// yet. Safe from any thread.
bool TerminationPending() noexcept;

class TSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TSignalWatcher(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TSignalWatcher() override;

private:
    void readSignals();
    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
