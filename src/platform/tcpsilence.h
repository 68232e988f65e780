#pragma once

#include <set>

// A network that falls silent (a pulled cable, a firewall that forgets a
// connection) drops packets without a reset. Linux then retries unacknowledged
// data for about 15 minutes, and the keep-alive probes the database client
// asks for start only after two hours. These bound that silence on the
// client's sockets, which it opens and keeps out of our reach: the sockets
// that appeared in this process while it attached are found and tuned.
namespace Net {

// The inodes of this process's open sockets.
std::set<unsigned long> SocketInodes();

// Every TCP socket of this process that is not among before: data unacknowledged
// for seconds, or a peer that acknowledges nothing for about that long while
// the connection waits or idles, ends the connection with an error. A peer
// that is slow but reachable acknowledges both, so a long statement is not
// cut.
void BoundSilence(const std::set<unsigned long> &before, int seconds);

// Open TCP sockets of this process, for checks that nothing is left behind.
int OpenTcpSockets();

} // namespace Net
