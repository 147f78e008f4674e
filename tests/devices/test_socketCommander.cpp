// The command channel against a server played on 127.0.0.1: record layout, status words and
// payloads, short, late and missing replies, a peer that goes away, and concurrent commands.
#include <gtest/gtest.h>

#include "devices/ServerDiscovery.h"
#include "devices/SocketCommander.h"
#include "tests/devices/simHelpers.h"
#include "core/timerT.h"

#include <QByteArray>
#include <QByteArrayList>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int k = 0; k < 4; ++k)
        b[k] = char(v >> (8 * k));
    return b;
}

uint32_t readLE32(const QByteArray& b, int at)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= uint32_t(uint8_t(b[at + k])) << (8 * k);
    return v;
}

// Accepts connections one after the other and answers each record with the pieces `answer`
// returns, pausing between pieces; no pieces end the connection without a reply.
class SimServer {
public:
    using Answer = std::function<QByteArrayList(uint32_t code, const QByteArray& payload, int connection)>;
    explicit SimServer(Answer answer) : answer_(std::move(answer))
    {
        listener_ = bindLoopback(SOCK_STREAM, &port);
        ::listen(listener_, 8);
        thread_ = std::thread([this] { run(); });
    }
    ~SimServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    uint16_t port = 0;
    std::atomic<int> connections{0};
    std::mutex lock;
    std::vector<QByteArray> records;  // every record as received

private:
    void run()
    {
        while (!stop_) {
            pollfd pf{listener_, POLLIN, 0};
            if (::poll(&pf, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            const int conn = ++connections;
            for (;;) {
                char head[8];
                if (!readExactly(fd, head, 8, stop_))
                    break;
                const QByteArray h(head, 8);
                const uint32_t len = readLE32(h, 0);
                QByteArray payload(int(len) - 8, '\0');
                if (len > 8 && !readExactly(fd, payload.data(), int(len) - 8, stop_))
                    break;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    records.push_back(h + payload);
                }
                const QByteArrayList out = answer_(readLE32(h, 4), payload, conn);
                if (out.isEmpty())
                    break;
                for (qsizetype k = 0; k < out.size(); ++k) {
                    if (k > 0)
                        sleepMsec(150);
                    ::send(fd, out[k].constData(), size_t(out[k].size()), MSG_NOSIGNAL);
                }
            }
            ::close(fd);
        }
    }
    Answer answer_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

QByteArrayList reply(uint32_t status, const QByteArray& payload = {}) { return {le32(8 + uint32_t(payload.size())) + le32(status) + payload}; }

void pointAt(SocketCommander& c, uint16_t port)
{
    c.host.set("127.0.0.1");
    c.port = port;
    c.receiveTimeoutMs = 100;
}

} // namespace

TEST(SocketCommanderTest, RecordsAndRepliesKeepTheirLayout)
{
    SimServer server([](uint32_t code, const QByteArray& p, int) {
        if (code == 7)
            return reply(0, "abcd");
        return reply(code == 8 ? 0 : 42, p);
    });
    SocketCommander c;
    pointAt(c, server.port);
    // Every reply here comes: a busy machine (the sanitizer run) must not turn one into a time-out.
    c.receiveTimeoutMs = 5000;
    int64_t n = 0;
    EXPECT_EQ(c.command(9, nullptr, 0, nullptr, &n), 42);  // the server's status word passes through
    EXPECT_EQ(c.status, 42u);
    EXPECT_EQ(c.command(8, nullptr, 0, nullptr, &n), 0);
    char buf[4] = {};
    n = 4;
    EXPECT_EQ(c.command(7, "xy", 2, buf, &n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(QByteArray(buf, 4), "abcd");
    std::lock_guard<std::mutex> hold(server.lock);
    ASSERT_EQ(server.records.size(), 3u);
    EXPECT_EQ(server.records[0], le32(8) + le32(9));  // an empty payload: the 8-byte record
    EXPECT_EQ(server.records[2], le32(10) + le32(7) + "xy");
    EXPECT_EQ(server.connections.load(), 1);
}

TEST(SocketCommanderTest, LateReplyIsNeverTakenForTheNextOne)
{
    // The first reply comes in two pieces, the second one after the client's receive time-out.
    SimServer server([](uint32_t code, const QByteArray&, int conn) {
        if (conn == 1 && code == 1)
            return QByteArrayList{reply(0)[0].left(6), reply(0)[0].mid(6) + le32(0xBAD)};
        return reply(code == 2 ? 2 : 0, le32(0x600D));
    });
    SocketCommander c;
    pointAt(c, server.port);
    int64_t n = 0;
    EXPECT_EQ(c.command(1, nullptr, 0, nullptr, &n), 256);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(c.isConnected());
    sleepMsec(200);  // the late bytes have arrived on the old connection by now
    char buf[4] = {};
    n = 4;
    EXPECT_EQ(c.command(2, nullptr, 0, buf, &n), 2);
    EXPECT_EQ(QByteArray(buf, 4), le32(0x600D));
    EXPECT_EQ(server.connections.load(), 2);
}

TEST(SocketCommanderTest, ShortReplyGivesWhatCameAfterTheTimeOut)
{
    SimServer server([](uint32_t, const QByteArray&, int) { return reply(0, "ab"); });
    SocketCommander c;
    pointAt(c, server.port);
    char buf[8] = {};
    int64_t n = 8;
    const double t0 = secondsNow();
    EXPECT_EQ(c.command(3, nullptr, 0, buf, &n), 256);
    EXPECT_GE(secondsNow() - t0, 0.09);
    EXPECT_LT(secondsNow() - t0, 2.0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(QByteArray(buf, 2), "ab");
    EXPECT_FALSE(c.isConnected());
}

TEST(SocketCommanderTest, PeerThatClosesFailsAtOnceAndWritesDoNotKill)
{
    SimServer server([](uint32_t, const QByteArray&, int) { return QByteArrayList(); });
    SocketCommander c;
    pointAt(c, server.port);
    c.receiveTimeoutMs = 5000;
    int64_t n = 0;
    const double t0 = secondsNow();
    EXPECT_EQ(c.command(1, nullptr, 0, nullptr, &n), 256);
    EXPECT_LT(secondsNow() - t0, 1.0);

    // Writing to a connection the peer has closed fails instead of raising SIGPIPE.
    ASSERT_EQ(c.connectTo("127.0.0.1", server.port, 2.0), 0);
    c.command(1, nullptr, 0, nullptr, &n);
    ASSERT_EQ(c.connectTo("127.0.0.1", server.port, 2.0), 0);
    EXPECT_EQ(c.sendMessage(1, nullptr, 0), 0);
    sleepMsec(100);
    statusT st = 0;
    for (int k = 0; k < 20 && st == 0; ++k) {
        st = c.sendMessage(1, "x", 1);
        sleepMsec(10);
    }
    EXPECT_EQ(st, 256);
}

TEST(SocketCommanderTest, ConnectFailuresStoreTheirMessage)
{
    SocketCommander c;
    int64_t n = 0;
    // A port nobody listens on.
    uint16_t freePort = 0;
    ::close(bindLoopback(SOCK_STREAM, &freePort));
    pointAt(c, freePort);
    EXPECT_EQ(c.command(1, nullptr, 0, nullptr, &n), 266);
    EXPECT_TRUE(currentErrorText().contains("Error")) << currentErrorText().toStdString();
    EXPECT_FALSE(c.isConnected());
    EXPECT_EQ(c.sendMessage(1, nullptr, 0), 256);
    EXPECT_EQ(c.receiveReply(&c.status, nullptr, &n), 256);
}

// A server whose queue of waiting connections is full drops the handshake: the connect is still in
// progress when its 2 s run out.
TEST(SocketCommanderTest, ServerThatNeverAcceptsTimesOutTheConnect)
{
    uint16_t port = 0;
    const int listener = bindLoopback(SOCK_STREAM, &port);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (int k = 0; k < 4; ++k) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        waiting.push_back(fd);
    }
    SocketCommander c;
    pointAt(c, port);
    int64_t n = 0;
    EXPECT_EQ(c.command(1, nullptr, 0, nullptr, &n), 266);
    EXPECT_EQ(currentErrorText().toStdString(), "EINPROGRESS in connect() - selecting, Timeout in select() - Cancelling!");
    EXPECT_FALSE(c.isConnected());
    for (int fd : waiting)
        ::close(fd);
    ::close(listener);
}

// Only a name the resolver does not know is "not found"; a known name without an IPv4 address,
// or a resolver that could not answer, is told in the resolver's own words.
TEST(SocketCommanderTest, ResolverFailuresAreToldByWhatWentWrong)
{
    struct Case {
        int rc;
        QString expected;
    };
    const std::vector<Case> cases = {
        {EAI_NONAME, QStringLiteral("host not found : rig-pc\n")},
        {EAI_NODATA, QString::fromUtf8(gai_strerror(EAI_NODATA)) + QStringLiteral(" : rig-pc\n")},
        {EAI_AGAIN, QString::fromUtf8(gai_strerror(EAI_AGAIN)) + QStringLiteral(" : rig-pc\n")},
        {EAI_FAIL, QString::fromUtf8(gai_strerror(EAI_FAIL)) + QStringLiteral(" : rig-pc\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SocketClient::resolverFailure(c.rc, "rig-pc"), 266) << c.rc;
        EXPECT_EQ(currentErrorText().toStdString(), c.expected.toStdString()) << c.rc;
    }

    // A name no resolver knows, through a command: stored, and the commander stays unconnected.
    SocketCommander unknown;
    unknown.host.set("no-such-rig.invalid");
    unknown.port = 9;
    int64_t n = 0;
    EXPECT_EQ(unknown.command(1, nullptr, 0, nullptr, &n), 266);
    EXPECT_EQ(currentErrorText().toStdString(), "host not found : no-such-rig.invalid\n");
    EXPECT_FALSE(unknown.isConnected());
}

TEST(SocketCommanderTest, ConcurrentCommandsGetWholeExchanges)
{
    SimServer server([](uint32_t code, const QByteArray&, int) { return reply(0, le32(code * 3)); });
    SocketCommander c;
    pointAt(c, server.port);
    c.receiveTimeoutMs = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 25; ++k) {
                const uint32_t code = uint32_t(t * 100 + k);
                uint8_t buf[4] = {};
                int64_t n = 4;
                if (c.command(code, nullptr, 0, buf, &n) != 0 || n != 4 || readLE32(QByteArray((char*)buf, 4), 0) != code * 3)
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SocketCommanderTest, ConnectDialogTriesAddressThenThisMachineThenAsks)
{
    SimServer server([](uint32_t, const QByteArray&, int) { return reply(0); });
    // Nothing answers discovery: requests go to a closed port on this machine.
    uint16_t quiet = 0;
    ::close(bindLoopback(SOCK_DGRAM, &quiet));
    setDiscoveryTarget("127.0.0.1", quiet);

    int asked = 0;
    {
        SocketCommander c;
        c.discoverySeconds = 0.05f;
        EXPECT_EQ(c.connectDialog(server.port, "127.0.0.1", [&] { ++asked; return QString(); }), "127.0.0.1");
        EXPECT_EQ(c.port, server.port);
        // Connected already: any address comes back without a new connection.
        EXPECT_EQ(c.connectDialog(0, "10.1.2.3", [&] { ++asked; return QString(); }), "10.1.2.3");
        const double t0 = secondsNow();
        while (server.connections.load() == 0 && secondsNow() - t0 < 2.0)
            sleepMsec(2);
        sleepMsec(30);
        EXPECT_EQ(server.connections.load(), 1);
    }
    {
        SocketCommander c;
        c.discoverySeconds = 0.05f;
        // An unknown name and an empty address fall back to this machine.
        EXPECT_EQ(c.connectDialog(server.port, "spc-server", {}), "127.0.0.1");
        SocketCommander d;
        d.discoverySeconds = 0.05f;
        EXPECT_EQ(d.connectDialog(server.port, "", {}), "127.0.0.1");
    }
    {
        uint16_t closed = 0;
        ::close(bindLoopback(SOCK_STREAM, &closed));
        SocketCommander c;
        c.discoverySeconds = 0.05f;
        EXPECT_TRUE(c.connectDialog(closed, "", [&] { ++asked; return QString(); }).isNull());  // cancelled
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(c.connectDialog(closed, "", [&] { ++asked; return QString("127.0.0.1"); }).isNull());  // nothing listens
        EXPECT_EQ(asked, 2);
    }
    setDiscoveryTarget(nullptr, 10001);
}
