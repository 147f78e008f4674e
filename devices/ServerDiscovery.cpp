#include "devices/ServerDiscovery.h"

#include "core/timerT.h"
#include "ui/wincNS.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::mutex gTargetLock;
in_addr gTarget{htonl(INADDR_BROADCAST)};
uint16_t gTargetPort = 10001;

constexpr int kMaxAnswer = 1024;

} // namespace

void setDiscoveryTarget(const char* address, uint16_t port)
{
    std::lock_guard<std::mutex> hold(gTargetLock);
    in_addr a{};
    if (!address || inet_pton(AF_INET, address, &a) != 1)
        a.s_addr = htonl(INADDR_BROADCAST);
    gTarget = a;
    gTargetPort = port;
}

statusT findSlave(const char* wanted, cstring& address, float timeoutSeconds)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return errorMessage("socket() failed");
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0) {
        ::close(fd);
        return errorMessage("setsockopt() failed");
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    {
        std::lock_guard<std::mutex> hold(gTargetLock);
        to.sin_addr = gTarget;
        to.sin_port = htons(gTargetPort);
    }
    const ssize_t sent = ::sendto(fd, "address?", 8, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != 8) {
        const int err = errno;
        ::close(fd);
        return errorMessage("sendto() sent a different number of bytes (%ld) than expected (errno:%d)", long(sent), err);
    }
    const double start = secondsNow();
    for (;;) {
        // One byte more than the longest answer, so that the text always ends in a NUL.
        char text[kMaxAnswer + 1];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(fd, text, kMaxAnswer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            // A refused request (nothing listens where it went) is an answer too: no server there.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd);
                return kErrGeneral;
            }
            const double left = double(timeoutSeconds) - (secondsNow() - start);
            if (left < 0) {
                ::close(fd);
                return kErrTimeout;
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(std::ceil(std::min(left, 1.0e6) * 1000.0)) + 1);
            continue;
        }
        text[n] = 0;
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        qInfo("%s", sprintfNS("slave found [%s] (%s)\n", text, ip).toUtf8().constData());
        if (!wanted)
            continue;
        if (std::strcmp(wanted, text) == 0 || std::strcmp(wanted, ip) == 0) {
            address.clear();
            address.set(ip);
            qInfo("%s", sprintfNS("slave ip [%s]\n", ip).toUtf8().constData());
            // The lab sees in the Log which machine the link went to.
            appendToLog(sprintfNS("slave found [%s] (%s)\n", text, ip));
            ::close(fd);
            return kNoErr;
        }
    }
}
