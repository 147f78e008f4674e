#include "devices/SocketCommander.h"

#include "devices/ServerDiscovery.h"
#include "core/timerT.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char* kInProgress = "EINPROGRESS in connect() - selecting";

void putLE32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(v >> (8 * k));
}

uint32_t getLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// ---- SocketClient -------------------------------------------------------------------------

SocketClient::~SocketClient() { closeConnection(); }

void SocketClient::closeConnection()
{
    if (descriptor >= 0) {
        ::shutdown(descriptor, SHUT_RDWR);
        ::close(descriptor);
    }
    descriptor = -1;
}

statusT SocketClient::connectTo(const char* host, int32_t port, double timeoutSeconds)
{
    closeConnection();
    const char* h = host ? host : "";
    std::vector<in_addr> candidates;
    in_addr numeric{};
    if (inet_pton(AF_INET, h, &numeric) == 1) {
        candidates.push_back(numeric);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(h, nullptr, &hints, &found);
        if (rc != 0)
            return resolverFailure(rc, h);
        for (addrinfo* a = found; a; a = a->ai_next)
            candidates.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        freeaddrinfo(found);
        if (candidates.empty())
            return errorMessage("connect failed");
    }
    statusT st = kErrGeneral;
    for (const in_addr& a : candidates) {
        descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return kErrGeneral;
        address = sockaddr_in{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr = a;
        stream = true;
        st = connectWithTimeout(timeoutSeconds);
        if (st == kNoErr)
            break;
        closeConnection();
    }
    if (st != kNoErr)
        return st;
    timeval tv{};
    tv.tv_sec = time_t(timeoutSeconds);
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return kNoErr;
}

statusT SocketClient::resolverFailure(int rc, const char* host)
{
    const char* h = host ? host : "";
    // Only a name the resolver does not know is not found; a known name without an IPv4
    // address (EAI_NODATA) is told in the resolver's words, as any other failure.
    if (rc == EAI_NONAME)
        return errorMessage("host not found : %s\n", h);
    return errorMessage("%s : %s\n", gai_strerror(rc), h);
}

statusT SocketClient::connectWithTimeout(double timeoutSeconds)
{
    const int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags < 0)
        return errorMessage("Error fcntl(..., F_GETFL) (%s)", std::strerror(errno));
    if (fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        return errorMessage("Error fcntl(..., F_SETFL) (%s)", std::strerror(errno));
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        if (errno != EINPROGRESS)
            return errorMessage("Error connecting %d - %s\n", errno, std::strerror(errno));
        pollfd p{descriptor, POLLOUT, 0};
        const int ms = int(std::ceil(std::clamp(timeoutSeconds, 0.0, 1.0e6) * 1000.0));
        const int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno != EINTR)
            return errorMessage("%@, Error connecting %d - %s", kInProgress, errno, std::strerror(errno));
        if (ready <= 0)
            return errorMessage("%@, Timeout in select() - Cancelling!", kInProgress);
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return errorMessage("%@, Error in getsockopt() %d - %s\n", kInProgress, errno, std::strerror(errno));
        if (err != 0)
            return errorMessage("%@, Error in delayed connection() %d - %s", kInProgress, err, std::strerror(err));
    }
    const int after = fcntl(descriptor, F_GETFL, 0);
    if (after < 0)
        return errorMessage("Error fcntl(..., F_GETFL) (%s)\n", std::strerror(errno));
    if (fcntl(descriptor, F_SETFL, after & ~O_NONBLOCK) < 0)
        return errorMessage("Error fcntl(..., F_SETFL) (%s)\n", std::strerror(errno));
    return kNoErr;
}

int64_t SocketClient::readWithTimeout(void* buf, int64_t n)
{
    if (descriptor < 0)
        return 0;
    auto* p = static_cast<uint8_t*>(buf);
    const double start = secondsNow();
    int64_t got = 0;
    while (got < n) {
        int waitMs = -1;
        if (receiveTimeoutMs > 0) {
            const double left = receiveTimeoutMs * 0.001 - (secondsNow() - start);
            if (left <= 0) {
                qWarning("timeout!");
                break;
            }
            waitMs = int(std::ceil(left * 1000.0));
        }
        pollfd pf{descriptor, POLLIN, 0};
        const int ready = ::poll(&pf, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;  // the time-out is checked at the top
        const ssize_t r = ::recv(descriptor, p + got, size_t(n - got), MSG_DONTWAIT);
        if (r == 0)
            return 0;  // the peer closed the connection
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            break;
        }
        got += r;
    }
    return got;
}

// ---- SocketCommander ----------------------------------------------------------------------

SocketCommander::SocketCommander() : semaphore(dispatch_semaphore_create(1)) {}

SocketCommander::~SocketCommander()
{
    while (dispatch_semaphore_waiters(semaphore) > 0)
        dispatch_semaphore_signal(semaphore);
    closeConnection();
}

statusT SocketCommander::sendAll(const void* bytes, int64_t n)
{
    if (descriptor < 0)
        return kErrGeneral;
    // A write to a peer that has gone away must fail, not end the program.
    const ssize_t w = ::send(descriptor, bytes, size_t(n), MSG_NOSIGNAL);
    return w == ssize_t(n) ? kNoErr : kErrGeneral;
}

statusT SocketCommander::sendMessage(uint32_t code, const void* payload, int64_t payloadLen)
{
    if (descriptor < 0 || payloadLen < 0 || payloadLen > int64_t(UINT32_MAX) - 8)
        return kErrGeneral;
    std::vector<uint8_t> rec(size_t(payloadLen) + 8, 0);
    putLE32(rec.data(), uint32_t(payloadLen + 8));
    putLE32(rec.data() + 4, code);
    if (payloadLen > 0 && payload)
        std::memcpy(rec.data() + 8, payload, size_t(payloadLen));
    return sendAll(rec.data(), int64_t(rec.size()));
}

statusT SocketCommander::receiveReply(uint32_t* statusWord, void* reply, int64_t* replyLen)
{
    const int64_t want = replyLen ? std::max<int64_t>(*replyLen, 0) : 0;
    if (descriptor < 0) {
        if (replyLen)
            *replyLen = 0;
        return kErrGeneral;
    }
    std::vector<uint8_t> buf(size_t(want) + 8);
    const int64_t got = readWithTimeout(buf.data(), int64_t(buf.size()));
    if (got < 8) {
        if (replyLen)
            *replyLen = 0;
        closeConnection();  // whatever arrives later belongs to this reply, not to the next
        return kErrGeneral;
    }
    *statusWord = getLE32(buf.data() + 4);
    const int64_t payload = std::min(got - 8, want);
    if (payload > 0 && reply)
        std::memcpy(reply, buf.data() + 8, size_t(payload));
    if (replyLen)
        *replyLen = payload;
    if (got != want + 8) {
        closeConnection();
        return kErrGeneral;
    }
    return kNoErr;
}

statusT SocketCommander::exchange(uint32_t code, const void* payload, int64_t payloadLen, const void* data,
                                  int64_t dataLen, void* reply, int64_t* replyLen)
{
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
    const statusT st = exchangeHeld(code, payload, payloadLen, data, dataLen, reply, replyLen);
    dispatch_semaphore_signal(semaphore);
    return st;
}

statusT SocketCommander::tryCommand(uint32_t code, const void* payload, int64_t payloadLen, void* reply,
                                    int64_t* replyLen)
{
    // The channel stays taken until the reply is in: giving it back before sending would let
    // another exchange start between the test and this one.
    if (dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW) != 0)
        return kErrChannelBusy;
    const statusT st = exchangeHeld(code, payload, payloadLen, nullptr, 0, reply, replyLen);
    dispatch_semaphore_signal(semaphore);
    return st;
}

statusT SocketCommander::exchangeHeld(uint32_t code, const void* payload, int64_t payloadLen, const void* data,
                                      int64_t dataLen, void* reply, int64_t* replyLen)
{
    status = 0;
    statusT st = kNoErr;
    if (descriptor < 0)
        st = connectTo(host.text(), int32_t(port), 2.0);
    if (st == kNoErr && sendMessage(code, payload, payloadLen) != kNoErr)
        st = kErrGeneral;
    if (st == kNoErr && dataLen > 0 && sendAll(data, dataLen) != kNoErr)
        st = kErrGeneral;
    if (st == kErrGeneral)
        closeConnection();  // a record that went out in part leaves the stream out of step
    if (st == kNoErr) {
        uint32_t word = 0;
        st = receiveReply(&word, reply, replyLen);
        if (st == kNoErr) {
            status = word;
            st = statusT(word);
        }
    }
    return st;
}

statusT SocketCommander::command(uint32_t code, const void* payload, int64_t payloadLen, void* reply, int64_t* replyLen)
{
    return exchange(code, payload, payloadLen, nullptr, 0, reply, replyLen);
}

statusT SocketCommander::commandWithData(uint32_t code, const void* payload, int64_t payloadLen, const void* data,
                                         int64_t dataLen, void* reply, int64_t* replyLen)
{
    return exchange(code, payload, payloadLen, data, dataLen, reply, replyLen);
}

// ---- finding the server -------------------------------------------------------------------

QString SocketCommander::connectDialog(uint32_t newPort, const QString& address, const std::function<QString()>& askAddress)
{
    auto connectHost = [&](const QByteArray& h) {
        host.set(h.constData());
        if (newPort != 0)
            port = newPort;
        return connectTo(host.text(), int32_t(port), 2.0) == kNoErr;
    };
    if (!address.isEmpty()) {
        const QByteArray a = address.toUtf8();
        in_addr numeric{};
        if (inet_pton(AF_INET, a.constData(), &numeric) == 1) {
            if (isConnected() || connectHost(a))
                return address;
        }
        cstring found;
        if (findSlave(a.constData(), found, discoverySeconds) == kNoErr) {
            if (isConnected() || connectHost(QByteArray(found.text())))
                return address;
        }
    }
    const QString local = QStringLiteral("127.0.0.1");
    if (isConnected() || connectHost(local.toUtf8()))
        return local;
    const QString typed = askAddress ? askAddress() : QString();
    if (typed.isEmpty())
        return QString();
    const QByteArray t = typed.toUtf8();
    cstring found;
    const bool wasFound = findSlave(t.constData(), found, discoverySeconds) == kNoErr;
    if (!isConnected() && !connectHost(wasFound ? QByteArray(found.text()) : t))
        return QString();
    return typed;
}
