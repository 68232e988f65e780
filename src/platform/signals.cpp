#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/application.h"

namespace {

const int Signals[3] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_writeEnd{-1};
std::atomic<bool> g_pending{false};
struct sigaction g_previous[3];

void onSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        g_pending.store(true);
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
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
    return g_pending.load();
}

TSignalWatcher::TSignalWatcher(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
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
    for (int i = 0; i < 3; ++i)
        sigaction(Signals[i], &action, &g_previous[i]);
}

TSignalWatcher::~TSignalWatcher()
{
    if (m_pipe[0] < 0)
        return;
    // A handler that the client library has put in front of ours stays: it
    // goes on calling ours, which now writes nowhere.
    for (int i = 0; i < 3; ++i) {
        struct sigaction current = {};
        sigaction(Signals[i], nullptr, &current);
        if (current.sa_handler == ::onSignal)
            sigaction(Signals[i], &g_previous[i], nullptr);
    }
    g_writeEnd.store(-1);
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
    while ((n = ::read(m_pipe[0], numbers, sizeof numbers)) > 0)
        last = numbers[n - 1];
    g_pending.store(false);
    if (last != 0 && m_onSignal)
        m_onSignal(last);
}
