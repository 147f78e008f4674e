#include "tests/devices/simHelpers.h"

#include <poll.h>

bool readExactly(int fd, char* p, int n, const std::atomic<bool>& stop)
{
    int got = 0;
    while (got < n && !stop) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 20) <= 0)
            continue;
        const ssize_t r = ::recv(fd, p + got, size_t(n - got), 0);
        if (r <= 0)
            return false;
        got += int(r);
    }
    return got == n;
}
