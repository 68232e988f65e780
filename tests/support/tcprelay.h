#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include <QtGlobal>

// A loopback relay to a server (the shared database server, say) that can be
// stalled or cut, as a server or a network that fails mid-session would,
// without touching the server the other tests share.
class TcpRelay
{
public:
    // stallAfterReplies: each connection passes that many reads from the
    // server to the client and then nothing more, its sockets kept open (-1:
    // it never stalls by itself). listenPort: a given port, for a relay that
    // comes back where one was cut (0: a free one).
    explicit TcpRelay(quint16 targetPort, int stallAfterReplies = -1, quint16 listenPort = 0);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    quint16 Port() const { return m_port; }
    // From now on nothing passes either way; the connections stay open.
    void Stall();
    // From now on everything passes again, what was held first.
    void Resume();
    // Bytes that clients sent on held connections and that wait there (a
    // request the client now waits on); updated every 50 ms.
    qint64 HeldFromClients() const { return m_held; }
    // Connections held now, by Stall or their count of replies; updated
    // every 50 ms.
    int HeldConnections() const { return m_heldConnections; }
    // Closes every connection and the relay, as a server that went away.
    void Cut();

private:
    void Run();
    void Wake();

    quint16 m_target;
    int m_stallAfter;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_resumed{false};
    std::atomic<qint64> m_held{0};
    std::atomic<int> m_heldConnections{0};
    std::thread m_thread;
};

// A loopback server that never answers. One that takes connections lets the
// system complete the handshake and never reads. One that drops requests is
// as a host that is down: its queue of pending connections is kept full, so
// the system drops every further request and the caller retries for minutes.
class SilentServer
{
public:
    enum Kind { TakesConnections, DropsRequests };
    explicit SilentServer(Kind kind = TakesConnections);
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    quint16 Port() const { return m_port; }
    // Whether a connection has been made to one that takes connections: it
    // waits, unanswered, in its queue.
    bool HasWaitingConnection() const;
    // Refuses what waits and what comes from now on.
    void Close();

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::vector<int> m_queued;
};
