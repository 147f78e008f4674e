#include "tests/ephys/windows/view/adFileFixture.h"

#include <algorithm>

namespace adfix {

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void putF64(std::vector<uint8_t>& b, size_t at, double v) { std::memcpy(b.data() + at, &v, 8); }

} // namespace

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

std::vector<uint8_t> packetBytes(const Packet& p)
{
    const size_t nch = p.channels.size();
    const size_t n = nch ? p.channels[0].size() : 0;
    const size_t data = nch * n * 2;
    const uint32_t size = uint32_t(692 + data + 4);
    std::vector<uint8_t> b(692, 0);
    put32(b, 0, size);
    put16(b, 4, 692);
    b[6] = 6;                                // version 6, little-endian
    b[7] = 0;
    put16(b, 10, 100);                       // mode
    // Seconds since 1904-01-01 in local time; the tests run in UTC.
    put32(b, 12, uint32_t(p.unixTime + 2082844800LL));
    put16(b, 16, 128);
    std::memcpy(b.data() + 18, p.id.data(), std::min<size_t>(p.id.size(), 10));
    std::memcpy(b.data() + 28, p.comment.data(), std::min<size_t>(p.comment.size(), 127));
    // Seconds: board 1 ticks 0.01 ms, board 0 (and the others here) 0.02 ms.
    const double interval = p.intervalUnits * (p.board == 1 ? 0.01e-3 : 0.02e-3);
    const double duration = double(n) * interval;
    putF64(b, 156, duration);
    putF64(b, 164, 0);
    putF64(b, 172, duration);
    put16(b, 180, uint16_t(p.intervalUnits));
    put32(b, 182, uint32_t(n));
    putF64(b, 186, 1.0 / interval);
    putF64(b, 194, interval * 1e6);
    put16(b, 202, uint16_t(p.board));
    put16(b, 204, uint16_t(nch));
    for (size_t c = 0; c < std::min<size_t>(nch, 2); ++c) {
        put16(b, 206 + 2 * c, uint16_t(-1000));
        put16(b, 210 + 2 * c, 1000);
        b[222 + c] = 1;
        putF64(b, 224 + 8 * c, p.scale);
        std::memcpy(b.data() + 244 + 6 * c, "mV", 2);
        put16(b, 256 + 2 * c, 1);
        put16(b, 260 + 2 * c, 65534);
        put16(b, 264 + 2 * c, uint16_t(-32767));
    }
    for (const auto& ch : p.channels)
        for (int16_t v : ch) {
            uint8_t x[2];
            std::memcpy(x, &v, 2);
            b.insert(b.end(), x, x + 2);
        }
    uint8_t t[4];
    std::memcpy(t, &size, 4);
    b.insert(b.end(), t, t + 4);
    return b;
}

void writeFile(const QString& path, const std::vector<Packet>& packets)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    for (const Packet& p : packets) {
        const std::vector<uint8_t> b = packetBytes(p);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
}

Packet rampPacket(const std::string& id, int base, int64_t time)
{
    Packet p;
    p.id = id;
    p.comment = "ramp " + id;
    p.unixTime = time;
    std::vector<int16_t> up(200), down(200);
    for (int i = 0; i < 200; ++i) {
        up[size_t(i)] = int16_t(base + i);
        down[size_t(i)] = int16_t(base - i);
    }
    p.channels = {up, down};
    return p;
}

} // namespace adfix
