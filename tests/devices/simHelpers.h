#pragma once
// Small helpers of the device simulators: a socket bound to 127.0.0.1 on a free port, and the
// processor time of the calling thread (to show that a wait sleeps).
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

// A socket of the type bound to 127.0.0.1 on a port the system picks; -1 on failure.
inline int bindLoopback(int type, uint16_t* port)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Reads exactly n bytes from a socket, looking at `stop` every 20 ms; false when the peer closed
// the connection or `stop` was set first.
bool readExactly(int fd, char* p, int n, const std::atomic<bool>& stop);

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}
