#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <ibase.h>
#include <semaphore.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/application.h"

namespace {

const int Signals[3] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_writeEnd{-1};
// Signals written into the pipe, and read out of it by the user-interface
// thread. A count, not a flag: one that comes while the pipe is being read
// is still pending afterwards.
std::atomic<unsigned> g_seen{0};
std::atomic<unsigned> g_taken{0};
// Wakes the watcher's own thread; posting is safe in a signal handler.
sem_t g_wake;
std::atomic<bool> g_watching{false};
struct sigaction g_previous[3];

void onSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        // Counted before its byte is written, so the reader never counts more.
        g_seen.fetch_add(1);
        const unsigned char number = static_cast<unsigned char>(signal);
        if (::write(fd, &number, 1) != 1)
            g_seen.fetch_sub(1); // the pipe is full: those in it are pending
        else if (g_watching.load())
            sem_post(&g_wake);
    }
    errno = savedErrno;
}

// Asked by the client library, on a thread of its own, before it shuts its
// connections down; anything but 0 refuses. Only the shutdown that a signal
// asks for is refused, and only while a watcher takes signals over.
int refuseSignalShutdown(const int reason, const int, void *)
{
    return reason == fb_shutrsn_signal && g_writeEnd.load() >= 0 ? 1 : 0;
}

void registerShutdownCallback()
{
    static const bool registered = [] {
        ISC_STATUS_ARRAY status{};
        fb_shutdown_callback(status, refuseSignalShutdown, fb_shut_confirmation, nullptr);
        return status[1] == 0;
    }();
    if (!registered)
        qWarning("the database client did not take the shutdown callback: a signal will close its connections");
}

} // namespace

bool TerminationPending() noexcept
{
    return g_seen.load() != g_taken.load();
}

TSignalWatcher::TSignalWatcher(std::function<void(int)> onSignal, std::function<void()> onHeldBack, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal)), m_onHeldBack(std::move(onHeldBack))
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("no pipe for signals: %s", strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, Guarded([this] { readSignals(); }));
    g_writeEnd.store(m_pipe[1]);
    registerShutdownCallback();

    struct sigaction action = {};
    action.sa_handler = ::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    static const bool wakeReady = sem_init(&g_wake, 0, 0) == 0;
    if (m_onHeldBack && wakeReady) {
        while (sem_trywait(&g_wake) == 0) {
        }
        m_watch = std::thread([this] { watchHeldBack(); });
        g_watching.store(true);
    }
    for (int i = 0; i < 3; ++i)
        sigaction(Signals[i], &action, &g_previous[i]);
}

TSignalWatcher::~TSignalWatcher()
{
    if (m_pipe[0] < 0)
        return;
    if (m_watch.joinable()) {
        g_watching.store(false);
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_taken.notify_all();
        sem_post(&g_wake);
        m_watch.join();
    }
    // A handler that the client library has put in front of ours stays: it
    // goes on calling ours, which now writes nowhere.
    for (int i = 0; i < 3; ++i) {
        struct sigaction current = {};
        sigaction(Signals[i], nullptr, &current);
        if (current.sa_handler == ::onSignal)
            sigaction(Signals[i], &g_previous[i], nullptr);
    }
    g_writeEnd.store(-1);
    g_taken.store(g_seen.load()); // what it has not read goes with it
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TSignalWatcher::readSignals()
{
    // Several signals may wait: one call for the last of them.
    unsigned char numbers[16];
    int last = 0;
    ssize_t n;
    while ((n = ::read(m_pipe[0], numbers, sizeof numbers)) > 0) {
        g_taken.fetch_add(unsigned(n));
        last = numbers[n - 1];
    }
    {
        std::lock_guard lock(m_mutex);
    }
    m_taken.notify_all();
    if (last != 0 && m_onSignal)
        m_onSignal(last);
}

void TSignalWatcher::watchHeldBack()
{
    for (;;) {
        while (sem_wait(&g_wake) != 0 && errno == EINTR) {
        }
        std::unique_lock lock(m_mutex);
        const unsigned seen = g_seen.load();
        const bool taken = m_taken.wait_for(lock, std::chrono::milliseconds(HeldBackAfterMs), [&] {
            return m_ending || int(g_taken.load() - seen) >= 0;
        });
        if (m_ending)
            return;
        if (taken)
            continue;
        lock.unlock();
        try {
            m_onHeldBack();
        } catch (...) {
            // Nothing may leave the thread; the signal is taken when it can be.
        }
    }
}
