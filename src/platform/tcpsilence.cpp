#include "platform/tcpsilence.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace Net {

namespace {

// Calls f(fd, inode) for each open socket of this process.
void ForEachSocket(const std::function<void(int, unsigned long)> &f)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = dirfd(dir);
    while (const dirent *e = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || fd == own)
            continue;
        char path[64];
        char link[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%ld", fd);
        const ssize_t n = readlink(path, link, sizeof link - 1);
        if (n <= 0)
            continue;
        link[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(link, "socket:[%lu]", &inode) == 1)
            f(int(fd), inode);
    }
    closedir(dir);
}

bool IsTcp(int fd)
{
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &value, &len) != 0 || value != IPPROTO_TCP)
        return false;
    len = sizeof value;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &len) == 0 && (value == AF_INET || value == AF_INET6);
}

// A socket closed meanwhile (a left attach that gave up) just refuses.
void SetInt(int fd, int level, int name, int value)
{
    (void)setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

std::set<unsigned long> SocketInodes()
{
    std::set<unsigned long> inodes;
    ForEachSocket([&](int, unsigned long inode) { inodes.insert(inode); });
    return inodes;
}

void BoundSilence(const std::set<unsigned long> &before, int seconds)
{
    if (seconds <= 0)
        return;
    // Probes start after half the bound of quiet and follow each other at a
    // quarter of it; the user time-out then ends the connection once nothing
    // has been acknowledged for the whole bound, probes included.
    const int idle = std::max(1, seconds / 2);
    const int interval = std::max(1, seconds / 4);
    const int count = std::max(1, (seconds - idle) / interval);
    ForEachSocket([&](int fd, unsigned long inode) {
        if (before.count(inode) || !IsTcp(fd))
            return;
        SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
        SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle);
        SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval);
        SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, count);
        SetInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, seconds * 1000);
    });
}

int OpenTcpSockets()
{
    int n = 0;
    ForEachSocket([&](int fd, unsigned long) { n += IsTcp(fd) ? 1 : 0; });
    return n;
}

} // namespace Net
