#pragma once
// A photon-counting server on 127.0.0.1 as the rig's computer runs it, for the journeys of the
// scan controller: it reads each command (its length, code, the module number and any data the
// command carries) and sends back the status and record its `answer` gives, until it is
// destroyed. `answer` runs on the server's own thread.

#include "tests/app/main/journey.h"

#include <QByteArray>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace journey {

class LoopbackScanServer {
public:
    struct Reply {
        uint32_t status = 0;
        QByteArray payload;
    };
    using Answer = std::function<Reply(uint32_t code, int module)>;

    uint16_t port = 0;

    explicit LoopbackScanServer(Answer answer) : answer_(std::move(answer))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        check(::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
                  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0 && ::listen(listener_, 4) == 0,
              QStringLiteral("the scan server listens"));
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackScanServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    LoopbackScanServer(const LoopbackScanServer&) = delete;
    LoopbackScanServer& operator=(const LoopbackScanServer&) = delete;

    // A record of `size` bytes whose first words are `w`, little-endian.
    static QByteArray words(std::initializer_list<uint16_t> w, int size)
    {
        QByteArray b(size, '\0');
        int at = 0;
        for (uint16_t v : w) {
            qToLittleEndian<uint16_t>(v, b.data() + at);
            at += 2;
        }
        return b;
    }

private:
    bool readAll(int fd, char* p, size_t n)
    {
        while (n > 0) {
            if (stop_)
                return false;
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    void serve(int fd)
    {
        for (;;) {
            char head[8];
            if (!readAll(fd, head, sizeof head))
                return;
            const uint32_t length = qFromLittleEndian<uint32_t>(head);
            const uint32_t code = qFromLittleEndian<uint32_t>(head + 4);
            if (length < 8 || length > 4096)
                return;
            QByteArray payload(int(length - 8), '\0');
            if (!payload.isEmpty() && !readAll(fd, payload.data(), size_t(payload.size())))
                return;
            // The records that carry data after them.
            const int data = code == 1004 ? 238 : code == 1044 ? 32 : code == 1060 ? 16 : code == 1066 ? 42 : 0;
            QByteArray after(data, '\0');
            if (data > 0 && !readAll(fd, after.data(), size_t(data)))
                return;
            const int module = payload.size() >= 2 ? qFromLittleEndian<int16_t>(payload.constData()) : 0;
            const Reply reply = answer_(code, module);
            QByteArray out(8, '\0');
            qToLittleEndian<uint32_t>(uint32_t(8 + reply.payload.size()), out.data());
            qToLittleEndian<uint32_t>(reply.status, out.data() + 4);
            out += reply.payload;
            if (::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL) != out.size())
                return;
        }
    }
    void run()
    {
        while (!stop_) {
            pollfd pf{listener_, POLLIN, 0};
            if (::poll(&pf, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            serve(fd);
            ::close(fd);
        }
    }
    Answer answer_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace journey
