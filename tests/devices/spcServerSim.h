#pragma once
// The photon-counting server played on 127.0.0.1 for the link's tests: records follow each other
// on one connection, every record is kept for the test to look at, and a rig answers them as
// SPC and DCC modules would.
#include "devices/SpcSlave.h"
#include "core/byteOrder.h"
#include "core/pref.h"
#include "tests/devices/simHelpers.h"
#include "core/timerT.h"

#include <QByteArray>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace spcsim {

template <class T>
inline T get(const QByteArray& b, int at)
{
    return loadField<T>(reinterpret_cast<const uint8_t*>(b.constData()) + at, false);
}

template <class T>
inline void put(QByteArray& b, int at, T v)
{
    storeField<T>(reinterpret_cast<uint8_t*>(b.data()) + at, v);
}

inline QByteArray words(std::initializer_list<uint16_t> w, int size)
{
    QByteArray b(size, '\0');
    int at = 0;
    for (uint16_t v : w) {
        put<uint16_t>(b, at, v);
        at += 2;
    }
    return b;
}

struct Record {
    uint32_t code;
    QByteArray payload;
    QByteArray data;
};

struct Answer {
    uint32_t status = 0;
    QByteArray payload;
    int delayMs = 0;
};

// The server: records follow each other on one connection; the bytes sent after a record are as
// long as its code says.
class SpcServer {
public:
    using Handler = std::function<Answer(const Record&)>;
    explicit SpcServer(Handler h) : handler_(std::move(h))
    {
        listener_ = bindLoopback(SOCK_STREAM, &port);
        ::listen(listener_, 8);
        thread_ = std::thread([this] { run(); });
        spcCommander().closeConnection();
        spcCommander().receiveTimeoutMs = 1000;
        setSpcServerPort(port);
        UserDefault(QStringLiteral("AOD2P_SPCslave_IPADDRESS")).setValue(QVariant());
        setSpcAddressAsker(nullptr);
    }
    ~SpcServer()
    {
        spcCommander().closeConnection();
        stop_ = true;
        thread_.join();
        ::close(listener_);
        setSpcServerPort(12345);
    }
    std::vector<Record> records()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return records_;
    }
    std::vector<Record> withCode(uint32_t code)
    {
        std::vector<Record> out;
        for (const Record& r : records())
            if (r.code == code)
                out.push_back(r);
        return out;
    }
    uint16_t port = 0;

private:
    static int dataLength(uint32_t code)
    {
        static const std::map<uint32_t, int> sizes{{1004, 238}, {1044, 32}, {1060, 16}, {1066, 42}};
        auto it = sizes.find(code);
        return it == sizes.end() ? 0 : it->second;
    }
    void run()
    {
        while (!stop_) {
            pollfd pf{listener_, POLLIN, 0};
            if (::poll(&pf, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            for (;;) {
                QByteArray head(8, '\0');
                if (!readExactly(fd, head.data(), 8, stop_))
                    break;
                Record r;
                r.code = get<uint32_t>(head, 4);
                r.payload = QByteArray(int(get<uint32_t>(head, 0)) - 8, '\0');
                if (!r.payload.isEmpty() && !readExactly(fd, r.payload.data(), int(r.payload.size()), stop_))
                    break;
                r.data = QByteArray(dataLength(r.code), '\0');
                if (!r.data.isEmpty() && !readExactly(fd, r.data.data(), int(r.data.size()), stop_))
                    break;
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    records_.push_back(r);
                }
                const Answer a = handler_(r);
                if (a.delayMs > 0)
                    sleepMsec(a.delayMs);
                QByteArray out(8, '\0');
                put<uint32_t>(out, 0, uint32_t(8 + a.payload.size()));
                put<uint32_t>(out, 4, a.status);
                out += a.payload;
                ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }
    Handler handler_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Record> records_;
};

inline int moduleOf(const Record& r) { return get<int16_t>(r.payload, 0); }

// A rig: SPC modules described by (kind, ready word) and DCC modules by (kind, word 3, ready
// word, active answer of 1057, state word).
struct SpcRig {
    std::vector<std::pair<uint16_t, uint16_t>> spc;
    struct Dcc {
        uint16_t kind, word3, ready;
        uint32_t activeStatus;
        uint16_t state;
    };
    std::vector<Dcc> dcc;
    std::map<int, QByteArray> spcRecord;  // module → record the server holds
    bool readyAfter1044 = false;
    int64_t mem[5] = {1000, 2, 3, 10, 4};
    uint32_t failCode = 0;  // a code answered with status 5

    Answer operator()(const Record& r)
    {
        Answer a = answer(r);
        if (r.code == failCode)
            a.status = 5;
        return a;
    }
    Answer answer(const Record& r)
    {
        const int m = r.payload.size() >= 2 ? moduleOf(r) : 0;
        switch (r.code) {
        case 1042: {
            if (m >= int(spc.size()))
                return {0, words({0xFFFF, 0, 0, 0, 1, 0}, 12)};
            return {0, words({spc[m].first, 0, 0, 0, spc[m].second, 0}, 12)};
        }
        case 1044:
            if (readyAfter1044)
                for (auto& s : spc)
                    s.second = 0;
            return {};
        case 1003: {
            QByteArray rec(238, '\0');
            for (int k = 0; k < 238; ++k)
                rec[k] = char(0xA0 + (k % 7));
            return {0, spcRecord.count(m) ? spcRecord[m] : rec};
        }
        case 1004:
            spcRecord[m] = r.data;
            return {};
        case 1007: {
            QByteArray b(40, '\0');
            for (int k = 0; k < 5; ++k)
                put<int64_t>(b, 8 * k, mem[k]);
            return {0, b};
        }
        case 1061: {
            if (m >= int(dcc.size()))
                return {0, words({0xFFFF, 0, 0, 0, 1}, 24)};
            return {0, words({dcc[m].kind, 0, 0, dcc[m].word3, dcc[m].ready}, 24)};
        }
        case 1057:
            return {m < int(dcc.size()) ? dcc[m].activeStatus : 0, {}};
        case 1058:
            return {0, words({m < int(dcc.size()) ? dcc[m].state : uint16_t(0xFFFF)}, 2)};
        case 1067:
            return {0, QByteArray(24, char(m + 1))};
        case 1065:
            return {0, QByteArray(42, '\x55')};
        case 1073:
            return {0, words({uint16_t(0x0100 + m)}, 2)};
        default:
            return {};
        }
    }
};

inline std::vector<uint8_t> spcSettings()
{
    std::vector<uint8_t> s(238, 0);
    return s;
}

} // namespace spcsim
