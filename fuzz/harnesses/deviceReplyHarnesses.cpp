// Harnesses of what the rig's devices send back: the serial devices' replies and the photon-counting
// server's replies on its command channel. The bytes stand for everything the device sends; they
// wait on one end of a local socket pair whose other end the device reads, as it reads its line.

#include "fuzz/harnesses/qvFuzz.h"

#include "core/pref.h"
#include "devices/AOMdriver.h"
#include "devices/ArduinoMouse.h"
#include "devices/OlympusIX71.h"
#include "devices/RigDevices.h"
#include "devices/ServerDiscovery.h"
#include "devices/SpcSlave.h"

#include <QVariant>

#include <algorithm>
#include <atomic>
#include <memory>
#include <poll.h>
#include <thread>
#include <iterator>
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What a socket pair takes without a reader on the other side.
constexpr size_t kMaxReply = 64 * 1024;
// How long a device that is answered as it asks waits for one answer: in a fuzzer, ample for the
// answering thread yet short enough that a run whose replies are used up ends quickly.
double answerWaitMs() { return qvfuzz::quickAnswers ? 3.0 : 50.0; }

// The device's end of a pair whose other end has sent `data` and then stopped sending; the
// other end in *peer (the device's own writes collect there). -1 when no pair can be made.
int pairWithReply(const uint8_t* data, size_t size, int* peer)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    const int big = int(2 * kMaxReply);
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t at = 0;
    const size_t n = std::min(size, kMaxReply);
    while (data && at < n) {
        const ssize_t w = ::send(fds[1], data + at, n - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w <= 0)
            break;
        at += size_t(w);
    }
    ::shutdown(fds[1], SHUT_WR);
    // The device never waits on a full line: its writes fail instead, as on a jammed port.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL, 0) | O_NONBLOCK);
    *peer = fds[1];
    return fds[0];
}

// A loopback port where nothing listens: a reconnect after a reply went wrong is refused at
// once instead of reaching out to the network.
uint16_t refusedPort()
{
    static const uint16_t port = [] {
        static const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return uint16_t(1);
        return ntohs(a.sin_port);
    }();
    return port;
}

// Plays a device that answers: nothing waits on the line at first (the device empties it before
// it asks); every time the device has written, the next line of the bytes (up to and with its
// line feed) comes back, and once they are used up the line ends.
class Answerer {
public:
    Answerer(const uint8_t* data, size_t size) : bytes_(data, data + std::min(size, kMaxReply))
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL, 0) | O_NONBLOCK);
        line = fds[0];
        peer_ = fds[1];
        thread_ = std::thread([this] { run(); });
    }
    ~Answerer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (peer_ >= 0)
            ::close(peer_);
    }
    int line = -1;  // the device's end, which the device closes

private:
    void run()
    {
        size_t at = 0;
        while (!stop_) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN))
                continue;
            uint8_t sink[4096];
            if (::recv(peer_, sink, sizeof sink, MSG_DONTWAIT) <= 0)
                return;  // the device closed its line
            if (at >= bytes_.size()) {
                ::shutdown(peer_, SHUT_WR);
                continue;
            }
            const auto end = std::find(bytes_.begin() + std::ptrdiff_t(at), bytes_.end(), uint8_t('\n'));
            const size_t n = size_t(end - bytes_.begin()) + (end == bytes_.end() ? 0 : 1) - at;
            (void)!::send(peer_, bytes_.data() + at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            at += n;
        }
    }
    std::vector<uint8_t> bytes_;
    int peer_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Quiet : public ArduinoMouseReceiver {
public:
    void arduinoMouseEvent(const ArduinoMouseEvent& e) override { sum += e.motion.x + e.motion.y + e.wheel; }
    int64_t sum = 0;
};

} // namespace

int qvFuzzSerialReplies(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    const uint8_t device = data[0] % 5;
    // The body and the stage controller empty the line before they ask: they are answered as
    // they ask; the others find their replies waiting.
    std::unique_ptr<Answerer> answerer;
    int peer = -1;
    int line = -1;
    if (device == 0 || device == 3) {
        answerer = std::make_unique<Answerer>(data + 1, size - 1);
        line = answerer->line;
    } else {
        line = pairWithReply(data + 1, size - 1, &peer);
    }
    if (line < 0)
        return 256;
    statusT st = 0;
    switch (device) {
    case 0: {
        // The microscope body: its log-in questions, the focus position and a command's answer.
        OlympusIX71 body;
        body.port.ref = line;
        // The answerer replies within a fraction of a millisecond; only a wait that no reply
        // ends runs out the time-out, and every used-up reply ends that way.
        body.replyTimeoutMs = answerWaitMs();
        body.jogLimitSeconds = 0.05;
        st = body.logIn(1);
        if (st == 0)
            st = body.logIn(2);
        cstring reply;
        body.query("POS", reply, 2);
        body.command("MOV", "F,100", 2, &reply);
        body.focusPosition();
        body.handSwitchIdle();
        (void)body.receivedText();
        break;
    }
    case 1: {
        SigmaXYStage stage;
        stage.port.ref = line;
        stage.replyTimeoutMs = qvfuzz::quickAnswers ? 1.0 : 5.0;
        stage.quietAfterFailureMs = 0.0;
        stage.moveAbsolute(vec2<double>(1.5, -2.0));
        (void)stage.position();
        (void)stage.isMoving();
        break;
    }
    case 2: {
        AOMdriver aom;
        aom.ref = line;
        aom.silenceMs = qvfuzz::quickAnswers ? 1.0 : 2.0;
        aom.replyLimitMs = qvfuzz::quickAnswers ? 20.0 : 50.0;
        cstring reply;
        st = aom.command("s", nullptr, &reply);
        const AOMdriver::ReadBack back = aomReadBack(reply.text());
        st = back.changed ? st : 256;
        break;
    }
    case 3: {
        SigmaStageController stage;
        stage.ref = line;
        stage.silenceMs = qvfuzz::quickAnswers ? 3.0 : 20.0;
        stage.readyTimeoutMs = 5 * stage.silenceMs;
        stage.moveTo(1200);
        st = stage.position == 1200 ? 0 : 268;
        break;
    }
    default: {
        ArduinoMouse mouse;
        Quiet receiver;
        mouse.addReceiver(&receiver);
        mouse.serial.ref = line;
        mouse.periodic();
        mouse.periodic();
        mouse.removeReceiver(&receiver);
        break;
    }
    }
    if (peer >= 0)
        ::close(peer);
    return st;
}

int qvFuzzSocketReplies(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    const uint8_t pick = data[0];
    int peer = -1;
    const int channel = pairWithReply(data + 1, size - 1, &peer);
    if (channel < 0)
        return 256;
    // A reconnect finds no server anywhere and asks no one: the replies are all there is.
    const uint16_t nowhere = refusedPort();
    setDiscoveryTarget("127.0.0.1", nowhere);
    setSpcServerPort(nowhere);
    setSpcAddressAsker(nullptr);
    UserDefault(QStringLiteral("AOD2P_SPCslave_IPADDRESS")).setValue(QStringLiteral("127.0.0.1"));
    SocketCommander& c = spcCommander();
    c.closeConnection();
    c.host.set("127.0.0.1");
    c.port = nowhere;
    c.discoverySeconds = 0.0f;
    c.receiveTimeoutMs = 50;
    c.descriptor = channel;
    statusT st = 0;
    SpcLinkState link;
    uint8_t spc[kSpcParamSize] = {};
    uint8_t dcc[2 * kDccParamSize] = {};
    if ((pick & 1) == 0)
        st = SpcSlaveInit(link, spc, dcc, 2);
    else
        st = DccSlaveInit(link.dcc, dcc, 1);
    uint16_t state = 0;
    DccSlaveReadState(int32_t(pick >> 1 & 7), &state);
    for (DccModuleRecord& r : link.dcc.modules)
        DccSlaveSetParameter(r, 3, 1, 0.5f);
    SpcSlaveClose(link);
    UserDefault(QStringLiteral("AOD2P_SPCslave_IPADDRESS")).setValue(QVariant());
    ::close(peer);
    return st;
}

namespace {

// The largest datagram a server's answer is given as (beyond the 1024 bytes discovery reads).
constexpr size_t kMaxAnswerDatagram = 2048;
constexpr size_t kMaxAnswerDatagrams = 16;

// Plays the device servers of the network: a UDP socket on the loopback address that waits for
// discovery's request and answers it with the datagrams, one after the other, to the address the
// request came from.
class DiscoveryAnswerer {
public:
    explicit DiscoveryAnswerer(std::vector<std::vector<uint8_t>> answers) : answers_(std::move(answers))
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            return;
        }
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~DiscoveryAnswerer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    uint16_t port = 0;  // 0 when no socket could be made

private:
    void run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN))
                continue;
            char request[16];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(fd_, request, sizeof request, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n != 8 || std::memcmp(request, "address?", 8) != 0)
                continue;
            for (const std::vector<uint8_t>& answer : answers_)
                (void)!::sendto(fd_, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&from), fromLen);
        }
    }
    std::vector<std::vector<uint8_t>> answers_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// The servers' answers to discovery: a first byte picks the name asked for (bits 0-1: any name,
// the dotted loopback address, the text of the last answer, a name nobody answers with), then
// the answers, each two length bytes (little-endian, at most 2048) and its bytes, at most 16.
// Discovery runs as the command channel runs it, its request going to the answering socket.
int qvFuzzDiscoveryAnswers(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    std::vector<std::vector<uint8_t>> answers;
    size_t at = 1;
    while (at + 2 <= size && answers.size() < kMaxAnswerDatagrams) {
        const size_t n = std::min<size_t>({size_t(data[at] | data[at + 1] << 8), kMaxAnswerDatagram, size - at - 2});
        answers.emplace_back(data + at + 2, data + at + 2 + n);
        at += 2 + n;
    }
    std::string wanted;
    const char* asked = nullptr;
    switch (data[0] & 3) {
    case 0: break;
    case 1: asked = "127.0.0.1"; break;
    case 2:
        // The answer as discovery reads it: its first 1024 bytes, up to a NUL.
        if (!answers.empty()) {
            const std::vector<uint8_t>& last = answers.back();
            const auto end = std::find(last.begin(), last.begin() + std::ptrdiff_t(std::min<size_t>(last.size(), 1024)), uint8_t(0));
            wanted.assign(last.begin(), end);
        }
        asked = wanted.c_str();
        break;
    default: asked = "no server of this name"; break;
    }
    DiscoveryAnswerer servers(std::move(answers));
    if (servers.port == 0)
        return 256;
    setDiscoveryTarget("127.0.0.1", servers.port);
    cstring address;
    // The answers arrive within a fraction of a millisecond: the time-out ends only a search
    // that no answer matches.
    const statusT st = findSlave(asked, address, qvfuzz::quickAnswers ? 0.01f : 2.0f);
    setDiscoveryTarget(nullptr, 10001);
    if (st == 0 && std::strcmp(address.text(), "127.0.0.1") != 0)
        __builtin_trap();  // a server found anywhere but where the answers came from
    return st;
}

// Two servers answering, one with a NUL inside its name, searched for by name, by address and
// by any name.
std::vector<std::vector<uint8_t>> qvFuzzDiscoveryAnswersSeeds()
{
    auto seed = [](uint8_t pick, std::initializer_list<std::string> names) {
        std::vector<uint8_t> s{pick};
        for (const std::string& n : names) {
            s.push_back(uint8_t(n.size()));
            s.push_back(uint8_t(n.size() >> 8));
            s.insert(s.end(), n.begin(), n.end());
        }
        return s;
    };
    return {seed(2, {"spc-rig-2", std::string("scope\0tail", 10)}), seed(1, {"spc-rig-2"}), seed(2, {"two-photon"})};
}

std::vector<std::vector<uint8_t>> qvFuzzSerialRepliesSeeds()
{
    auto seed = [](uint8_t device, const char* text) {
        std::vector<uint8_t> s{device};
        s.insert(s.end(), text, text + std::strlen(text));
        return s;
    };
    const uint8_t frame[] = {0xA5, 0x03, 0x04, 0xFC, 0x01, 0xA5, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> mouse{4};
    mouse.insert(mouse.end(), std::begin(frame), std::end(frame));
    return {seed(0, "1LOG IN\r\n2LOG IN\r\n2POS 12345\r\n2MOV +\r\n2POS 100\r\n1SW 0\r\n"),
            seed(1, "OK\r\nOK\r\n1000,-1000\r\nR\r\n"), seed(2, "l1 F=140.000 P=30.0\r\n"), seed(3, "R\r\n"), mouse};
}

// The replies of a server with one DCC module (module 0): its information, activation, state,
// configuration and parameters, each as the channel frames it (a word, the status word, the
// payload).
std::vector<std::vector<uint8_t>> qvFuzzSocketRepliesSeeds()
{
    std::vector<uint8_t> s{1};
    auto reply = [&s](uint32_t status, size_t bytes, uint8_t fill = 0) {
        const uint32_t words[2] = {uint32_t(bytes + 8), status};
        for (const uint32_t w : words)
            for (int k = 0; k < 4; ++k)
                s.push_back(uint8_t(w >> (8 * k)));
        s.insert(s.end(), bytes, fill);
    };
    auto information = [&](bool present) {
        if (!present) {
            reply(0, 24, 0xFF);
            return;
        }
        reply(0, 24, 0);
        s[s.size() - 24] = 100;   // word 0: the module's kind
        s[s.size() - 18] = 0xFF;  // word 3
        s[s.size() - 17] = 0xFF;
    };
    reply(0, 0);  // the ini file
    for (int m = 0; m < 8; ++m)
        information(m == 0);
    reply(0, 0);  // the check
    for (int m = 0; m < 8; ++m) {
        information(m == 0);
        if (m == 0)
            reply(1, 0);  // the module is active
    }
    reply(0, 0);
    reply(0, 2);   // its state
    reply(0, 24);  // configuration
    reply(0, 42);  // parameters
    reply(0, 0);
    reply(0, 42);
    return {s};
}
