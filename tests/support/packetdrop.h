#pragma once

#include <atomic>

#include <QString>
#include <QtGlobal>

// Drops every packet to and from a loopback port of the test's own (a
// TcpRelay's, say), as a pulled cable or a firewall that forgets a
// connection would: no reset, nothing acknowledged. A relay that merely
// stops forwarding is not that: its kernel still acknowledges what comes.
// Needs root and iptables; the rules carry this process's id, and rules left
// by a test process that died are removed by the next one.
class PacketDrop
{
public:
    explicit PacketDrop(quint16 port);
    ~PacketDrop(); // lets packets through again
    PacketDrop(const PacketDrop &) = delete;
    PacketDrop &operator=(const PacketDrop &) = delete;

    // Empty when the packets are being dropped; else why not.
    const QString &Error() const { return m_error; }
    // Lets packets through again now. Safe from any thread, once.
    void Lift();

private:
    quint16 m_port;
    std::atomic<bool> m_active{false};
    QString m_error;
};
