/*
 * Runs a loopback TCP relay on a thread of its own, plus a server that never answers. The TcpRelay
 * constructor opens the listening socket and a wake pipe, then starts Run. Run polls the listener,
 * the pipe and every passing connection pair, copies bytes both ways and counts reads from the
 * server. Stall, Resume and Cut set atomic flags and write to the pipe, so the poll returns at
 * once. Cut joins the thread, which closes the listener and the pairs itself. SilentServer only
 * listens; for DropsRequests it fills its own backlog with non-blocking connects of its own.
 */
#include "support/tcprelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A listening socket on the loopback port given, or a free one for 0; -1
// when none could be made.
int Listen(int backlog, quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    socklen_t len = sizeof a;
    const int on = 1; // the port of a relay just cut still has connections in TIME_WAIT
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets bind pick a free port. getsockname then reads back which one, so the caller
    // learns it through port.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        port = 0;
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

struct Pair
{
    int client;
    int server;
    // Reads from the server that were passed to the client; passes compares this with
    // m_stallAfter.
    int replies = 0;
};

} // namespace

TcpRelay::TcpRelay(quint16 targetPort, int stallAfterReplies, quint16 listenPort)
    : m_target(targetPort), m_stallAfter(stallAfterReplies), m_port(listenPort)
{
    m_listen = Listen(8, m_port);
    // Without the pipe both ends stay -1. poll ignores a negative descriptor, so Run sees flag
    // changes only at its next timeout.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    // The thread starts last, after m_listen and m_wake are set, because Run reads them at once.
    m_thread = std::thread([this] { Run(); });
}

TcpRelay::~TcpRelay()
{
    Cut();
}

// One byte on the pipe makes Run's poll return, so Run reads the flags again.
void TcpRelay::Wake()
{
    (void)!::write(m_wake[1], "x", 1);
}

void TcpRelay::Stall()
{
    m_stalled = true;
    Wake();
}

void TcpRelay::Resume()
{
    m_stalled = false;
    // m_resumed is never cleared, so from here on passes is true for every connection, including
    // those held by their reply count.
    m_resumed = true;
    Wake();
}

void TcpRelay::Cut()
{
    // A second Cut, such as the destructor's after an explicit one, stops here: the thread is
    // already joined and the pipe closed.
    if (!m_thread.joinable())
        return;
    m_cut = true;
    Wake();
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void TcpRelay::Run()
{
    std::vector<Pair> pairs;
    char buf[65536];
    // Example with m_stallAfter 2: a pair passes while replies is 0 or 1, and is held once replies
    // reaches 2 unless Resume was called.
    auto passes = [&](const Pair &p) {
        return m_resumed || (!m_stalled && (m_stallAfter < 0 || p.replies < m_stallAfter));
    };
    while (!m_cut) {
        // Only the connections that still pass are watched; a held one
        // would wake the poll at once with what waits on it.
        std::vector<pollfd> polled{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // watched[w] is the index in pairs of the pair whose client and server sit at polled[2+2w]
        // and polled[2+2w+1].
        std::vector<size_t> watched;
        qint64 held = 0;
        int heldConnections = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (!passes(pairs[i])) {
                ++heldConnections;
                int waiting = 0;
                // FIONREAD gives the bytes waiting unread on the client socket; they are counted
                // here but not read.
                if (::ioctl(pairs[i].client, FIONREAD, &waiting) == 0)
                    held += waiting;
                continue;
            }
            watched.push_back(i);
            polled.push_back({pairs[i].client, POLLIN, 0});
            polled.push_back({pairs[i].server, POLLIN, 0});
        }
        m_held = held;
        m_heldConnections = heldConnections;
        // While any pair is held, the 50 ms timeout keeps m_held and m_heldConnections fresh. A
        // timeout or error skips the rest of the round and the lists are built again.
        if (::poll(polled.data(), polled.size(), watched.size() < pairs.size() ? 50 : 1000) <= 0)
            continue;
        // Draining the pipe keeps it from making every later poll return at once.
        if (polled[1].revents & POLLIN)
            (void)!::read(m_wake[0], buf, sizeof buf);

        std::vector<size_t> closed;
        for (size_t w = 0; w < watched.size(); ++w) {
            Pair &p = pairs[watched[w]];
            for (const bool fromServer : {false, true}) {
                // Hangup and error count too, so a closed peer gets a read of 0 or -1 and its pair
                // is closed.
                if (!(polled[2 + 2 * w + (fromServer ? 1 : 0)].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // Checked again because Stall may have come after the poll; a held pair leaves its
                // data unread.
                if (!passes(p))
                    break;
                const ssize_t got = ::read(fromServer ? p.server : p.client, buf, sizeof buf);
                const int to = fromServer ? p.client : p.server;
                // A read of 0, a read error, or a failed or short send closes the pair.
                // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
                if (got <= 0 || ::send(to, buf, size_t(got), MSG_NOSIGNAL) != got) {
                    closed.push_back(watched[w]);
                    break;
                }
                // Each successful read from the server counts as one reply, whatever its size.
                if (fromServer)
                    ++p.replies;
            }
        }
        // closed holds indices in ascending order, so erasing from the back keeps the earlier ones
        // valid.
        for (auto i = closed.rbegin(); i != closed.rend(); ++i) {
            ::close(pairs[*i].client);
            ::close(pairs[*i].server);
            pairs.erase(pairs.begin() + std::ptrdiff_t(*i));
        }

        // A new connection is accepted after the pairs are handled, so its pair is first polled in
        // the next round.
        if (polled[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = Loopback(m_target);
            // The server side must connect to the target before the pair is kept; if the target
            // refuses, the client is closed at once.
            if (client >= 0 && server >= 0
                && ::connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) {
                pairs.push_back({client, server});
            } else {
                if (client >= 0)
                    ::close(client);
                if (server >= 0)
                    ::close(server);
            }
        }
    }
    for (const Pair &p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
    ::close(m_listen);
}

SilentServer::SilentServer(Kind kind)
{
    // A backlog of 0 for DropsRequests keeps the accept queue as short as the system allows.
    m_listen = Listen(kind == DropsRequests ? 0 : 16, m_port);
    // The queue holds one pending connection or two, depending on the
    // system; a few requests of our own make sure it is full.
    for (int i = 0; kind == DropsRequests && m_listen >= 0 && i < 4; ++i) {
        // Non-blocking, so connect returns at once even when the queue is full. The sockets stay
        // open in m_queued to keep their places in the queue.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_in a = Loopback(m_port);
        if (fd >= 0) {
            (void)::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
            m_queued.push_back(fd);
        }
    }
}

SilentServer::~SilentServer()
{
    Close();
}

bool SilentServer::HasWaitingConnection() const
{
    pollfd fd{m_listen, POLLIN, 0};
    // A zero timeout only checks. POLLIN on a listener means a connection is waiting for accept.
    return m_listen >= 0 && ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

void SilentServer::Close()
{
    for (int fd : m_queued)
        ::close(fd);
    m_queued.clear();
    if (m_listen >= 0)
        ::close(m_listen);
    // Set to -1, so the destructor's Close after an explicit one closes nothing twice, and
    // HasWaitingConnection then answers false.
    m_listen = -1;
}
