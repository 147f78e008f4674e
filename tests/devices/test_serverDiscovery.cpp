// Server discovery against servers answering on 127.0.0.1 (never the real network): the wanted
// name or address wins, answers without a NUL, and the time-out.
#include <gtest/gtest.h>

#include "devices/ServerDiscovery.h"
#include "tests/devices/simHelpers.h"
#include "core/timerT.h"
#include "ui/wincNS.h"
#include "platform/dispatch/qvDispatch.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// While set, every receive of this process is refused as the network refuses a request to a port
// nobody listens on. Linux reports such refusals on sockets that are connected or ask for the
// error queue, so the test says it in place of the network.
std::atomic<bool> gRefuseReceives{false};

} // namespace

extern "C" ssize_t recvfrom(int fd, void* buf, size_t n, int flags, sockaddr* from, socklen_t* fromLen)
{
    if (gRefuseReceives.load()) {
        errno = ECONNREFUSED;
        return -1;
    }
    using Receive = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);
    static const Receive next = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, "recvfrom"));
    return next ? next(fd, buf, n, flags, from, fromLen) : (errno = ENOSYS, -1);
}

namespace {

// Answers each "address?" request with the given datagrams.
class SimResponder {
public:
    explicit SimResponder(QByteArrayList answers) : answers_(std::move(answers))
    {
        fd_ = bindLoopback(SOCK_DGRAM, &port);
        setDiscoveryTarget("127.0.0.1", port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                char buf[64];
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n == 8 && QByteArray(buf, 8) == "address?")
                    ++requests;
                for (const QByteArray& a : answers_)
                    ::sendto(fd_, a.constData(), size_t(a.size()), 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        });
    }
    ~SimResponder()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        setDiscoveryTarget(nullptr, 10001);
    }
    uint16_t port = 0;
    std::atomic<int> requests{0};

private:
    QByteArrayList answers_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace

TEST(ServerDiscovery, WantedNameOrAddressIsFound)
{
    SimResponder sim({"camera-server", QByteArray(1024, 'x'), "spc-server"});
    cstring address("stale");
    EXPECT_EQ(findSlave("spc-server", address, 2.0f), 0);
    EXPECT_STREQ(address.text(), "127.0.0.1");
    EXPECT_EQ(sim.requests.load(), 1);
    EXPECT_EQ(findSlave("127.0.0.1", address, 2.0f), 0);
}

TEST(ServerDiscovery, AnswerFillingTheBufferIsReadAsText)
{
    // A 1024-byte answer has no room for a NUL of its own; it must still compare as a text.
    const QByteArray longName(1024, 'n');
    SimResponder sim({longName});
    cstring address;
    EXPECT_EQ(findSlave(longName.constData(), address, 2.0f), 0);
    EXPECT_EQ(findSlave(longName.left(1023).constData(), address, 0.1f), 268);
}

TEST(ServerDiscovery, NoMatchTimesOut)
{
    SimResponder sim({"other"});
    cstring address;
    const double t0 = secondsNow();
    EXPECT_EQ(findSlave("spc-server", address, 0.15f), 268);
    EXPECT_GE(secondsNow() - t0, 0.14);
    EXPECT_EQ(findSlave(nullptr, address, 0.05f), 268);  // no name wanted: listens to the end
}

TEST(ServerDiscovery, PickedServerIsNamedInTheLog)
{
    QStringList logged;
    setLogAppender([&](const QString& s) { logged << s; });
    SimResponder sim({"camera-server", "spc-server"});
    cstring address;
    EXPECT_EQ(findSlave("spc-server", address, 2.0f), 0);
    qvDrainMainQueue();
    setLogAppender(nullptr);
    ASSERT_EQ(logged.size(), 1);  // only the server the link goes to, not every answer
    EXPECT_EQ(logged[0], "slave found [spc-server] (127.0.0.1)\n");
}

// Regression: a refused request (nothing listens where the request went; the machine answers
// "port unreachable", which the socket reports as ECONNREFUSED) was taken as no answer yet, and
// the search waited out its whole time-out. The refusal ends the search at once with 256.
TEST(ServerDiscovery, RefusedRequestEndsTheSearchAtOnce)
{
    uint16_t port = 0;
    const int fd = bindLoopback(SOCK_DGRAM, &port);
    ::close(fd);   // the port is free again: nothing listens there
    setDiscoveryTarget("127.0.0.1", port);
    cstring address("kept");
    gRefuseReceives = true;
    const double t0 = secondsNow();
    const statusT st = findSlave("spc-server", address, 3.0f);
    const double took = secondsNow() - t0;
    gRefuseReceives = false;
    setDiscoveryTarget(nullptr, 10001);
    EXPECT_EQ(st, 256);
    EXPECT_LT(took, 1.5);
    EXPECT_STREQ(address.text(), "kept");
}
