#include "tracking/QDotTrackerRecord.h"

#include "core/byteOrder.h"
#include "sequence/core/QDotTrajectories.h"
#include "tracking/QDotSynapseColours.h"
#include "view3d/BioImage3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr size_t kView3dAt = 94, kView3dSize = 232;
static_assert(kView3dSize == view3d::kRecordSize);

template <class T>
void put(TrackerRecord& r, size_t at, T v)
{
    storeField<T>(r.data() + at, v, !kHostLittle);
}

template <class T>
T get(const TrackerRecord& r, size_t at, bool native)
{
    // Native records are little-endian (this program's order); others big-endian.
    const bool storedLittle = native;
    return loadField<T>(r.data() + at, storedLittle != kHostLittle);
}

bool usablePositive(float v) { return std::isfinite(v) && v > 0; }

// Bounds of the integer settings a record may carry: beyond them a value is damage.
constexpr int32_t kMaxFrameGap = 1 << 20;

class Writer {
public:
    std::vector<uint8_t> bytes;
    void word(uint32_t v)
    {
        uint8_t b[4];
        storeField<uint32_t>(b, v, !kHostLittle);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void flt(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        word(u);
    }
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n, bool native) : p_(p), n_(n), swap_(native != kHostLittle) {}
    size_t left() const { return n_ - at_; }
    bool word(uint32_t* v)
    {
        if (left() < 4)
            return false;
        *v = loadField<uint32_t>(p_ + at_, swap_);
        at_ += 4;
        return true;
    }
    bool flt(float* v)
    {
        uint32_t u;
        if (!word(&u))
            return false;
        std::memcpy(v, &u, 4);
        return true;
    }
    bool skip(size_t n)
    {
        if (left() < n)
            return false;
        at_ += n;
        return true;
    }
    const uint8_t* here() const { return p_ + at_; }

private:
    const uint8_t* p_;
    size_t n_, at_ = 0;
    bool swap_;
};

} // namespace

TrackerRecord defaultTrackerRecord()
{
    TrackerRecord r{};
    put<uint16_t>(r, 94, 1);
    put<uint16_t>(r, 96, 1);
    put<uint16_t>(r, 98, 0);
    put<uint16_t>(r, 100, 49152);
    put<uint16_t>(r, 102, 49152);
    put<float>(r, 120, 3.0f);
    put<float>(r, 124, 1.0f);
    put<float>(r, 128, 0.0f);
    put<uint32_t>(r, 132, 65536);
    put<uint32_t>(r, 136, 20);
    put<uint32_t>(r, 140, 10);
    put<uint16_t>(r, 146, 20);
    put<uint16_t>(r, 148, 20);
    put<uint16_t>(r, 150, 120);
    put<uint16_t>(r, 152, 120);
    put<float>(r, 154, 100.0f);
    put<float>(r, 158, 100.0f);
    put<float>(r, 162, 100.0f);
    put<uint32_t>(r, 204, 100);
    put<float>(r, 210, 1.0f);
    return r;
}

void fillRecord(const QDotTrackerT& t, TrackerRecord& r)
{
    r.fill(0);
    const QdotTrackerParamT& p = t.params;
    const QDotTrackerDisplay& d = t.display;
    put<int32_t>(r, 0, p.msdFitPoints);
    put<int32_t>(r, 4, p.msdWindow);
    put<int32_t>(r, 8, p.msdMaxLag);
    put<float>(r, 12, p.initialD);
    put<float>(r, 16, p.priorWeight);
    put<float>(r, 20, p.pixelWidth);
    put<float>(r, 24, p.frameInterval);
    put<uint32_t>(r, 28, p.autoThreshold ? 1u : 0u);
    put<float>(r, 32, p.threshold);
    put<int32_t>(r, 36, p.maxFrameGap);
    put<float>(r, 40, p.numericalAperture);
    put<float>(r, 44, p.wavelength);
    put<int32_t>(r, 48, d.drawerLabels);
    put<int32_t>(r, 56, d.drawerSetting17);
    put<float>(r, 60, p.effectiveThreshold);
    for (int i = 0; i < 7; ++i)
        put<uint16_t>(r, 64 + 2 * size_t(i), d.synCol.words[i]);
    put<uint16_t>(r, 92, uint16_t(p.dMethod & 0xFFFF));
    // An open 3-D view writes its live settings (camera and all); else the block kept.
    if (t.view3dObject)
        t.view3dObject->writeSettings(r.data() + kView3dAt);
    else
        std::memcpy(r.data() + kView3dAt, d.view3d.data(), kView3dSize);
    // The block is in this machine's order; the record is little-endian: every field of the
    // view's layout is turned.
    if (!kHostLittle)
        view3d::swapRecordFields(r.data() + kView3dAt);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            put<uint16_t>(r, 326 + 6 * size_t(c) + 2 * size_t(k), d.synCol.colours[c][k]);
    std::memcpy(r.data() + 350, d.palette.data(), 100);
    put<uint16_t>(r, 450, uint16_t(d.codingMode & 0xFFFF));
    put<int64_t>(r, 452, int64_t(d.lutIndex));
    put<float>(r, 460, float(d.dMin));
    put<float>(r, 464, float(d.dMax));
    put<float>(r, 468, float(d.gamma));
}

void applyRecord(QDotTrackerT& t, const TrackerRecord& r, bool native)
{
    QdotTrackerParamT& p = t.params;
    QDotTrackerDisplay& d = t.display;
    auto f = [&](size_t at) { return get<float>(r, at, native); };
    auto i32 = [&](size_t at) { return get<int32_t>(r, at, native); };
    auto u16 = [&](size_t at) { return get<uint16_t>(r, at, native); };
    auto setIf = [](float& field, float v, bool ok) {
        if (ok)
            field = v;
    };
    setIf(p.initialD, f(12), std::isfinite(f(12)) && f(12) >= 0);
    setIf(p.priorWeight, f(16), std::isfinite(f(16)) && f(16) >= 0);
    setIf(p.pixelWidth, f(20), usablePositive(f(20)));
    setIf(p.frameInterval, f(24), usablePositive(f(24)));
    setIf(p.numericalAperture, f(40), usablePositive(f(40)));
    setIf(p.wavelength, f(44), usablePositive(f(44)));
    setIf(p.threshold, f(32), std::isfinite(f(32)));
    setIf(p.effectiveThreshold, f(60), std::isfinite(f(60)));
    p.autoThreshold = get<uint32_t>(r, 28, native) != 0 ? 1 : 0;
    if (i32(36) >= 0 && i32(36) <= kMaxFrameGap)
        p.maxFrameGap = i32(36);
    // Bytes 0-11 (the MSD settings) are written but not read back: a restored tracker keeps
    // its own MSD settings, so diffusion values do not depend on which file the settings came
    // from. The first word only says whether the record holds settings.
    d.drawerLabels = i32(48);
    d.drawerSetting17 = i32(56);
    if (u16(64) != 0)
        for (int k = 0; k < 7; ++k)
            d.synCol.words[k] = u16(64 + 2 * size_t(k));
    p.dMethod = u16(92) == 0 ? 200 : int64_t(u16(92));
    bool coloursZero = true;
    for (size_t k = 326; k < 338; ++k)
        coloursZero = coloursZero && r[k] == 0;
    if (coloursZero) {
        // Only the colours: the table and indices just read stay.
        qdotSetDefaultSynColours(d.synCol);
    } else {
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                d.synCol.colours[c][k] = u16(326 + 6 * size_t(c) + 2 * size_t(k));
    }
    // Kept in this machine's order, every field of the view's layout turned when the record's
    // order is the other one (camera, region, analysis settings alike).
    std::memcpy(d.view3d.data(), r.data() + kView3dAt, kView3dSize);
    if (native != kHostLittle)
        view3d::swapRecordFields(d.view3d.data());
    d.codingMode = int32_t(u16(450));
    if (r[351] != 0)
        std::memcpy(d.palette.data(), r.data() + 350, 100);
    d.lutIndex = int16_t(get<int64_t>(r, 452, native) & 0xFFFF);
    const float dMin = f(460), dMax = f(464), gamma = f(468);
    if (std::isfinite(dMin))
        d.dMin = dMin;
    if (std::isfinite(dMax))
        d.dMax = dMax;
    if (std::isfinite(gamma))
        d.gamma = gamma;
}

std::vector<uint8_t> trackerElementBody(const QDotTrackerT& t)
{
    Writer w;
    w.bytes.reserve(16 + kTrackerRecordSize + 8 + 32 * t.spots.size());
    w.word(2);
    w.word(1);
    w.word(uint32_t(kTrackerRecordSize));
    TrackerRecord r;
    fillRecord(t, r);
    const size_t at = w.bytes.size();
    w.bytes.resize(at + kTrackerRecordSize);
    std::memcpy(w.bytes.data() + at, r.data(), kTrackerRecordSize);
    w.word(2);
    w.word(uint32_t(t.spots.size()));
    for (size_t i = 0; i < t.spots.size(); ++i) {
        const spotT& s = t.spots[i];
        w.word(3);
        if (int64_t(i) == t.garbageSpot) {
            w.word(4);
            w.word(0xFFFFFFFFu);
        }
        if (s.verified)
            w.word(7);
        w.word(5);
        w.word(uint32_t(s.segments.size()));
        for (const segmentT& g : s.segments) {
            w.word(6);
            w.word(uint32_t(g.points.size()));
            for (const CoordT& c : g.points) {
                w.flt(float(c.x));
                w.flt(float(c.y));
                w.word(uint32_t(int32_t(c.frame)));
            }
        }
    }
    return std::move(w.bytes);
}

statusT readTrackerElement(SeqImageOnDisk* image, const uint8_t* body, size_t length, bool native,
                           std::unique_ptr<QDotTrackerT>* out)
{
    out->reset();
    Reader in(body, body ? length : 0, native);
    uint32_t version = 0;
    if (!in.word(&version))
        return 256;
    if (version < 2)
        return 0;
    if (version > 2)
        return 256;
    try {
        *out = std::make_unique<QDotTrackerT>(image);
        QDotTrackerT& t = **out;
        while (in.left() > 4) {
            uint32_t sub = 0;
            in.word(&sub);
            if (sub == 1) {
                uint32_t size = 0;
                if (!in.word(&size))
                    return 256;
                if (size == kTrackerRecordSize) {
                    if (in.left() < kTrackerRecordSize)
                        return 256;
                    TrackerRecord r = defaultTrackerRecord();
                    std::memcpy(r.data(), in.here(), kTrackerRecordSize);
                    in.skip(kTrackerRecordSize);
                    applyRecord(t, r, native);
                } else if (!in.skip(size)) {
                    // A record of another size is passed over whole, so the words after it
                    // are not taken from inside it.
                    return 256;
                }
            } else if (sub == 2) {
                uint32_t n = 0;
                if (!in.word(&n))
                    return 256;
                // Read one by one up to the end of the data, so an element cut short keeps the
                // trajectories before the cut; room is made only for what the bytes left can
                // hold (every trajectory takes at least three words: 3, 5, its chunk count).
                t.spots.reserve(std::min<size_t>(n, in.left() / 12));
                while (t.spots.size() < n) {
                    uint32_t w = 0;
                    if (!in.word(&w))
                        return 256;
                    if (w != 3)
                        continue;
                    t.spots.emplace_back();
                    spotT& s = t.spots.back();
                    for (;;) {
                        uint32_t st = 0;
                        if (!in.word(&st))
                            return 256;
                        if (st == 5)
                            break;
                        if (st == 4) {
                            uint32_t mark = 0;
                            if (!in.word(&mark))
                                return 256;
                            if (mark == 0xFFFFFFFFu)
                                t.garbageSpot = int64_t(t.spots.size()) - 1;
                        } else if (st == 7) {
                            s.verified = 1;
                        }
                    }
                    uint32_t m = 0;
                    if (!in.word(&m))
                        return 256;
                    s.segments.reserve(std::min<size_t>(m, in.left() / 8));
                    for (uint32_t k = 0; k < m; ++k) {
                        uint32_t six = 0, count = 0;
                        if (!in.word(&six) || six != 6 || !in.word(&count))
                            return 256;
                        s.segments.emplace_back();
                        std::vector<CoordT>& pts = s.segments.back().points;
                        pts.reserve(std::min<size_t>(count, in.left() / 12));
                        for (uint32_t q = 0; q < count; ++q) {
                            float x = 0, y = 0;
                            uint32_t frame = 0;
                            if (!in.flt(&x) || !in.flt(&y) || !in.word(&frame))
                                return 256;
                            pts.push_back(CoordT{x, y, int64_t(int32_t(frame)), 0});
                        }
                    }
                }
            }
            // Any other sub-tag word is passed over.
        }
    } catch (const std::bad_alloc&) {
        return -108;
    }
    return 0;
}
