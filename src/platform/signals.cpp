#include "platform/signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/application.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t TerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

// Batches handed over, and taken by the user-interface thread.
std::atomic<unsigned> g_handed{0};
std::atomic<unsigned> g_taken{0};
// The watcher is taking a batch from the kernel and has not handed it over
// yet: it has left the kernel's pending set but is not lost.
std::atomic<bool> g_reading{false};

bool Handed()
{
    return g_handed.load() != g_taken.load();
}

// Ends the process by the signal's default action, whatever handler another
// library has put in since: made the default again, sent to this thread alone
// and unblocked here.
[[noreturn]] void EndBy(int signal)
{
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::pthread_kill(::pthread_self(), signal);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::_Exit(128 + signal); // not reached: the signal ended the process on the line before
}

} // namespace

void BlockTerminationSignals()
{
    // The system call itself, with the kernel's mask: this may run before the
    // C library and any sanitizer have initialised (see main.cpp).
    unsigned long mask = 0;
    for (const int signal : kSignals)
        mask |= 1UL << (signal - 1);
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, nullptr, sizeof mask);
}

bool TerminationPending() noexcept
{
    return g_reading.load() || Handed();
}

TSignalWatcher::TSignalWatcher(std::function<void(int)> onSignal, std::function<void()> onHeldBack, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal)), m_onHeldBack(std::move(onHeldBack))
{
    // For a caller that has not blocked them yet; threads made before keep
    // their own mask.
    BlockTerminationSignals();
    const sigset_t set = TerminationSignals();
    m_signals = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_taken.store(g_handed.load());
    if (m_signals < 0 || m_wake < 0) {
        const int error = errno;
        m_thread = std::thread([this, error] { endByDefault(m_signals < 0 ? "signalfd" : "eventfd", error); });
        return;
    }
    m_thread = std::thread([this] { watch(); });
}

TSignalWatcher::~TSignalWatcher()
{
    if (m_thread.joinable()) {
        m_ending = true;
        wake();
        m_thread.join();
    }
    // A call still queued goes with this object.
    g_taken.store(g_handed.load());
    if (m_signals >= 0)
        ::close(m_signals);
    if (m_wake >= 0)
        ::close(m_wake);
}

void TSignalWatcher::wake()
{
    if (m_wake < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void TSignalWatcher::endByDefault(const char *what, int error)
{
    qWarning("Signals cannot be watched (%s: %s): SIGTERM, SIGINT and SIGHUP end the program at once.", what,
             strerror(error));
    // Taken here, not unblocked: blocked in every thread, a handler that the
    // database client puts in at its first attach never runs and the signal
    // is not lost to it. The wait needs no descriptor, and its tick bounds
    // the destructor's.
    const sigset_t set = TerminationSignals();
    const timespec tick = {0, 100'000'000};
    while (!m_ending) {
        const int signal = ::sigtimedwait(&set, nullptr, &tick);
        if (signal <= 0)
            continue;
        if (m_ending) {
            // Put back for whoever comes next, as after a watcher's end.
            ::kill(::getpid(), signal);
            return;
        }
        EndBy(signal);
    }
}

void TSignalWatcher::watch()
{
    using namespace std::chrono;
    steady_clock::time_point heldBackAt;
    bool brokenOff = false;
    for (;;) {
        int timeout = -1;
        if (Handed() && !brokenOff)
            timeout = int(std::max<milliseconds::rep>(
                0, duration_cast<milliseconds>(heldBackAt - steady_clock::now()).count() + 1));
        pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno != EINTR) {
                endByDefault("poll", errno);
                return;
            }
            fds[0].revents = 0;
        }
        if (m_ending)
            return;
        uint64_t count;
        while (::read(m_wake, &count, sizeof count) > 0) {
        }
        if (fds[0].revents & POLLIN) {
            g_reading = true;
            // Several signals may wait: one call for the last of them.
            signalfd_siginfo infos[8];
            int last = 0;
            ssize_t n;
            while ((n = ::read(m_signals, infos, sizeof infos)) > 0)
                last = int(infos[size_t(n) / sizeof infos[0] - 1].ssi_signo);
            if (last != 0) {
                if (!Handed()) {
                    heldBackAt = steady_clock::now() + milliseconds(HeldBackAfterMs);
                    brokenOff = false;
                }
                ++g_handed;
                QMetaObject::invokeMethod(this, [this, last] { take(last); }, Qt::QueuedConnection);
            }
            g_reading = false;
        }
        if (Handed() && !brokenOff && steady_clock::now() >= heldBackAt) {
            brokenOff = true;
            try {
                if (m_onHeldBack)
                    m_onHeldBack();
            } catch (...) {
                // Nothing may leave the thread; the signal is taken when it can be.
            }
        }
    }
}

void TSignalWatcher::take(int signal)
{
    g_taken.store(g_handed.load());
    wake();
    RunHandler([&] {
        if (m_onSignal)
            m_onSignal(signal);
    });
}
