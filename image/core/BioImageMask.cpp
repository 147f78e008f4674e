#include "image/core/BioImageMask.h"

#include "core/byteOrder.h"

#include "image/core/BioImage.h"
#include "image/core/ParticleAnalysis.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

// The planes are read as bytes (stored form, editing) and as 64-bit words (drawing): the two
// agree on where bit i lives only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "mask planes are addressed as little-endian words");

uint16_t BioImageMask::colour[3] = {32768, 0, 32768};

std::function<bool()>& BioImageMask::shiftKeyHeld()
{
    static std::function<bool()> reader;
    return reader;
}

bool BioImageMask::eraserModePref() { return Pref(QStringLiteral("BioImageMask_isEraserMode")).getBool(false); }
int32_t BioImageMask::boxOrPenPref() { return Pref(QStringLiteral("BioImageMask_boxOrPen")).intValue(0); }
int32_t BioImageMask::pencilSize() { return Pref(QStringLiteral("BioImageMask_pencilSize")).intValue(1); }
int32_t BioImageMask::thresholdChannelPref() { return Pref(QStringLiteral("BioImageMask_thresChan")).intValue(0); }
void BioImageMask::setThresholdChannelPref(int32_t channel)
{
    Pref(QStringLiteral("BioImageMask_thresChan")).setValue(channel);
}

void BioImageMask::readEditPreferences()
{
    Pref(QStringLiteral("BioImageMask_excludingROIedge_isPix")).getBool(false);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_wPix")).doubleValue(10);
    Pref(QStringLiteral("BioImageMask_excludingROIedge_wUm")).floatValue(3.0f);
    Pref(QStringLiteral("BioImageMask_erodePix")).getBool(false);
    Pref(QStringLiteral("BioImageMask_erodeSizePix")).doubleValue(10);
    Pref(QStringLiteral("BioImageMask_erodeSizeUm")).floatValue(3.0f);
}

vec2<double> BioImageMask::micronsToPixels(double lengthUm, double pixelSizeUm, vec2<int> bin)
{
    const double s = pixelSizeUm > 0 ? pixelSizeUm : 1.0;
    // A damaged layout's binning of 0 counts as 1: the width stays finite.
    return vec2<double>(lengthUm / s / std::max(1, bin.x), lengthUm / s / std::max(1, bin.y));
}

namespace {

vec2<double> maskPrefLength(const char* isPixKey, const char* pixKey, const char* umKey, double pixelSizeUm,
                            vec2<int> bin)
{
    if (Pref(QString::fromLatin1(isPixKey)).getBool(false)) {
        const double w = Pref(QString::fromLatin1(pixKey)).floatValue(10.0f);
        return vec2<double>(w, w);
    }
    return BioImageMask::micronsToPixels(Pref(QString::fromLatin1(umKey)).floatValue(3.0f), pixelSizeUm, bin);
}

} // namespace

vec2<double> BioImageMask::roiEdgeWidthPixels(double pixelSizeUm, vec2<int> bin)
{
    return maskPrefLength("BioImageMask_excludingROIedge_isPix", "BioImageMask_excludingROIedge_wPix",
                          "BioImageMask_excludingROIedge_wUm", pixelSizeUm, bin);
}

vec2<double> BioImageMask::erodeSizePixels(double pixelSizeUm, vec2<int> bin)
{
    return maskPrefLength("BioImageMask_erodePix", "BioImageMask_erodeSizePix", "BioImageMask_erodeSizeUm",
                          pixelSizeUm, bin);
}

namespace {

bool maskShiftHeld() { return BioImageMask::shiftKeyHeld() && BioImageMask::shiftKeyHeld()(); }

inline void maskSetBit(uint8_t* p, int64_t i, bool on)
{
    if (on)
        p[i >> 3] = uint8_t(p[i >> 3] | (1u << (i & 7)));
    else
        p[i >> 3] = uint8_t(p[i >> 3] & ~(1u << (i & 7)));
}

inline bool maskGetBit(const uint8_t* p, int64_t i) { return (p[i >> 3] >> (i & 7)) & 1u; }

// Rows y0 .. y1-1 and columns x0 .. x1-1 of a plane of row stride w, set or cleared.
void maskFillRect(uint8_t* p, int64_t w, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool on)
{
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            maskSetBit(p, y * w + x, on);
}

// Plane 0, made first when the mask has none that fits: the particle and outline operations
// write there. Null with the reason in `status`.
uint8_t* maskFirstPlane(BioImageMask& m, statusT* status)
{
    *status = 0;
    if (!m.bitPlane(0))
        if ((*status = m.allocatePlanes()) != 0)
            return nullptr;
    uint8_t* p = m.planeData(0);
    if (!p)
        *status = kErrGeneral;
    return p;
}

// Marks every pixel whose centre lies in the band a + t d + s n (0 <= t <= 1, -1 <= s <= 1),
// row by row. Stepping along a slanted edge samples the band more coarsely than the pixel grid
// (a 45-degree edge advances 1.4 pixels a step) and left every other pixel of it unmarked.
void maskBandRows(std::vector<uint8_t>& map, int64_t width, int64_t height, vec2<double> a, vec2<double> d,
                  vec2<double> n)
{
    const double det = d.x * n.y - d.y * n.x;
    if (!std::isfinite(det) || !std::isfinite(a.x) || !std::isfinite(a.y) || std::abs(det) < 1e-12)
        return;   // no length or no width: the sampled line and the vertex ellipses stand
    const double ys[4] = {a.y - n.y, a.y + n.y, a.y + d.y - n.y, a.y + d.y + n.y};
    const double top = std::max(0.0, std::ceil(*std::min_element(ys, ys + 4) - 1e-9));
    const double bottom = std::min(double(height - 1), std::floor(*std::max_element(ys, ys + 4) + 1e-9));
    for (double y = top; y <= bottom; y += 1) {
        // t and s are affine in x along the row: t = (x n.y - ct) / det, s = (cs - x d.y) / det.
        const double ry = y - a.y;
        const double ct = a.x * n.y + ry * n.x, cs = d.x * ry + d.y * a.x;
        double lo = 0, hi = double(width - 1);
        // Keeps the x where lo' <= (k x - c) / det <= hi'.
        auto within = [&](double k, double c, double from, double to) {
            const double kk = k / det, cc = c / det;
            if (std::abs(kk) < 1e-300) {
                if (-cc < from - 1e-9 || -cc > to + 1e-9)
                    hi = lo - 1;
                return;
            }
            double x0 = (from + cc) / kk, x1 = (to + cc) / kk;
            if (x0 > x1)
                std::swap(x0, x1);
            lo = std::max(lo, x0 - 1e-9);
            hi = std::min(hi, x1 + 1e-9);
        };
        within(n.y, ct, 0, 1);
        within(-d.y, -cs, -1, 1);
        if (!(hi >= lo))
            continue;
        const int64_t row = int64_t(y) * width;
        for (double x = std::ceil(lo); x <= hi; x += 1)
            map[size_t(row + int64_t(x))] = 1;
    }
}

} // namespace

void BioImageMask::copyPlanesFrom(const BioImageMask& other)
{
    if (&other == this)
        return;
    removePlanes();
    for (const Plane& src : other.planes_) {
        planes_.emplace_back();
        Plane& p = planes_.back();
        if (sizePlane(p, src.bytes) != 0) {
            removePlanes();
            return;
        }
        if (src.words.count() > 0)
            std::memcpy(p.words.data(), src.words.data(), size_t(src.words.count()) * 8);
    }
}

int64_t BioImageMask::pixelCount(int64_t r) const
{
    if (!owner || r < 0 || r >= owner->subregionCount())
        return 0;
    if (owner->stored.sparsePixN > 0)
        return r == 0 ? int64_t(owner->stored.sparsePixN) : 0;
    const rectT<int> rect = owner->subregionRect(r);
    return std::abs(int64_t(rect.s.x)) * std::abs(int64_t(rect.s.y));
}

int64_t BioImageMask::planeBytes(int64_t r) const
{
    return r >= 0 && r < planeCount() ? planes_[size_t(r)].bytes : 0;
}

const uint64_t* BioImageMask::bitPlane(int64_t r) const
{
    if (r < 0 || r >= planeCount())
        return nullptr;
    const Plane& p = planes_[size_t(r)];
    if (p.bytes <= 0 || p.bytes != expectedBytes(r))
        return nullptr;
    return p.words.data();
}

uint8_t* BioImageMask::planeData(int64_t r)
{
    if (r < 0 || r >= planeCount() || planes_[size_t(r)].bytes <= 0)
        return nullptr;
    return reinterpret_cast<uint8_t*>(planes_[size_t(r)].words.data());
}

bool BioImageMask::bit(int64_t r, int64_t i) const
{
    const uint64_t* w = bitPlane(r);
    return w && i >= 0 && i < pixelCount(r) && ((w[i >> 6] >> (i & 63)) & 1u);
}

statusT BioImageMask::sizePlane(Plane& p, int64_t bytes)
{
    const int64_t words = (bytes + 7) / 8;
    if (p.words.resize(words, true) != 0)
        return kErrNoMemory;
    // Bytes past the plane's size stay zero: drawing reads whole words.
    if (words > 0 && bytes % 8 != 0)
        std::memset(reinterpret_cast<uint8_t*>(p.words.data()) + bytes, 0, size_t(words * 8 - bytes));
    p.bytes = bytes;
    return 0;
}

statusT BioImageMask::allocatePlanes()
{
    const int64_t n = owner ? std::max<int64_t>(0, owner->subregionCount()) : 0;
    try {
        planes_.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (int64_t r = n - 1; r >= 0; --r) {
        Plane& p = planes_[size_t(r)];
        const int64_t bytes = expectedBytes(r);
        if (p.bytes == bytes && p.words.count() == (bytes + 7) / 8)
            continue;
        if (const statusT st = sizePlane(p, bytes); st != 0)
            return st;
    }
    return 0;
}

bool BioImageMask::isValid()
{
    bool ok = owner && planeCount() == owner->subregionCount();
    for (int64_t r = 0; ok && r < planeCount(); ++r)
        ok = planes_[size_t(r)].bytes == expectedBytes(r);
    if (!ok)
        removePlanes();
    return ok;
}

void BioImageMask::clear()
{
    for (Plane& p : planes_)
        if (p.words.count() > 0)
            std::memset(p.words.data(), 0, size_t(p.words.count()) * 8);
}

void BioImageMask::removePlanes() { planes_.clear(); }

void BioImageMask::setPlaneFromBytes(const uint8_t* bytes, int64_t r)
{
    if (!bytes || (owner && owner->stored.sparsePixN > 0 && r != 0))
        return;
    uint8_t* p = planeData(r);
    const int64_t n = pixelCount(r);
    if (!p || planeBytes(r) < (n + 7) / 8)
        return;
    for (int64_t k = 0; k < n / 8; ++k) {
        uint8_t b = 0;
        for (int j = 0; j < 8; ++j)
            b = uint8_t(b | ((bytes[8 * k + j] != 0) << j));
        p[k] = b;
    }
    if (n % 8 != 0) {
        uint8_t b = 0;
        for (int64_t j = 0; j < n % 8; ++j)
            b = uint8_t(b | ((bytes[(n / 8) * 8 + j] != 0) << j));
        p[n / 8] = b;
    }
}

void BioImageMask::paintSquare(int32_t x, int32_t y, int32_t size, const rectT<int>& rect, int64_t r, bool erase)
{
    uint8_t* p = planeData(r);
    if (!p || planeBytes(r) != expectedBytes(r))
        return;
    const int64_t width = std::abs(int64_t(rect.s.x)), height = std::abs(int64_t(rect.s.y));
    const int64_t left = int64_t(rect.o.x) + std::min(rect.s.x, 0), top = int64_t(rect.o.y) + std::min(rect.s.y, 0);
    int64_t x0 = int64_t(x) - size / 2 - left, y0 = int64_t(y) - size / 2 - top;
    const int64_t x1 = std::min(x0 + size, width), y1 = std::min(y0 + size, height);
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    // A rectangle larger than the sub-region's plane (a layout changed since) is not painted.
    if (width * height > pixelCount(r))
        return;
    if (y0 < y1 && x0 < x1)
        maskFillRect(p, width, x0, y0, x1, y1, !(maskShiftHeld() != erase));
}

void BioImageMask::paintBox(vec2<double> c, vec2<double> s, double zoom, double aspect, vec2<int> bin,
                            const rectT<double>& R, int64_t r)
{
    uint8_t* p = planeData(r);
    if (!p || planeBytes(r) != expectedBytes(r))
        return;
    const int64_t width = saturatingTrunc<int64_t>(R.s.x), height = saturatingTrunc<int64_t>(R.s.y);
    if (std::abs(width) * std::abs(height) > pixelCount(r))
        return;
    int64_t x0 = saturatingTrunc<int64_t>(c.x - (R.o.x + std::min(R.s.x, 0.0)));
    int64_t y0 = saturatingTrunc<int64_t>(c.y - (R.o.y + std::min(R.s.y, 0.0)));
    const double bx = std::max(1, bin.x), by = std::max(1, bin.y);
    const int64_t nx = zoom != 0 ? saturatingTrunc<int64_t>(std::abs(s.x) / (zoom * 0.01) / bx) : 0;
    const int64_t ny = zoom * aspect != 0 ? saturatingTrunc<int64_t>(std::abs(s.y) / (zoom * aspect * 0.0001) / by) : 0;
    const int64_t x1 = std::min(x0 + std::min<int64_t>(nx, INT32_MAX), width);
    const int64_t y1 = std::min(y0 + std::min<int64_t>(ny, INT32_MAX), height);
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    if (y1 > y0 && x1 > x0)
        maskFillRect(p, std::abs(width), x0, y0, x1, y1, !(maskShiftHeld() != eraser));
}

int64_t BioImageMask::paintStroke(vec2<int> a, vec2<int> b, int32_t pencil)
{
    if (!owner)
        return -1;
    int64_t region = -1;
    rectT<int> rect(0, 0, 0, 0);
    const int64_t n = std::min<int64_t>(owner->subregionCount(), 4096);
    for (int64_t k = 0; k < n && region < 0; ++k) {
        const rectT<int> q = owner->subregionRect(k);
        const int64_t qx = int64_t(q.o.x) + std::min(q.s.x, 0), qy = int64_t(q.o.y) + std::min(q.s.y, 0);
        if (b.x >= qx && b.y >= qy && b.x < qx + std::abs(q.s.x) && b.y < qy + std::abs(q.s.y)) {
            region = k;
            rect = q;
        }
    }
    if (region < 0)
        return -1;
    if (region == lastPenSubregion) {
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        if (std::abs(dx) > std::abs(dy)) {
            for (int64_t x = std::min<int64_t>(a.x, b.x) + 1; x < std::max<int64_t>(a.x, b.x); ++x)
                paintSquare(int32_t(x), int32_t(a.y + (x - a.x) * dy / dx), pencil, rect, region, eraser);
        } else if (dy != 0) {
            for (int64_t y = std::min<int64_t>(a.y, b.y) + 1; y < std::max<int64_t>(a.y, b.y); ++y)
                paintSquare(int32_t(a.x + (y - a.y) * dx / dy), int32_t(y), pencil, rect, region, eraser);
        }
    }
    paintSquare(b.x, b.y, pencil, rect, region, eraser);
    lastPenSubregion = int32_t(region);
    return region;
}

namespace {
template <class T>
void maskThresholdPlane(uint8_t* p, const void* data, int64_t n, double threshold)
{
    const T* v = static_cast<const T*>(data);
    auto set = [&](int64_t i, bool on) { maskSetBit(p, i, on); };
    if constexpr (std::is_floating_point_v<T>) {
        const float t = float(threshold);
        for (int64_t i = 0; i < n; ++i)
            set(i, t >= v[i]);
    } else {
        // The threshold is truncated toward zero and compared wide: one beyond the type's range
        // masks all or nothing instead of wrapping into the range.
        const int64_t t = saturatingTrunc<int64_t>(threshold);
        for (int64_t i = 0; i < n; ++i)
            set(i, int64_t(v[i]) <= t);
    }
}
} // namespace

statusT BioImageMask::makeByThreshold(int64_t frame, int32_t channel, int64_t z, double threshold)
{
    if (const statusT st = allocatePlanes(); st != 0)
        return st;
    for (int64_t r = 0; r < planeCount(); ++r) {
        uint8_t* p = planeData(r);
        const void* data = owner->frameData(frame, channel, r, z, 0, false, nullptr);
        const int64_t n = pixelCount(r);
        if (!p || !data || n <= 0)
            continue;
        switch (owner->pixelType) {
        case 1: maskThresholdPlane<uint8_t>(p, data, n, threshold); break;
        case 2: case 4: case 5: maskThresholdPlane<uint16_t>(p, data, n, threshold); break;
        case 3: maskThresholdPlane<int16_t>(p, data, n, threshold); break;
        case 6: maskThresholdPlane<float>(p, data, n, threshold); break;
        case 7: maskThresholdPlane<int8_t>(p, data, n, threshold); break;
        default: break;
        }
    }
    return 0;
}

void BioImageMask::erodeOrDilate(bool dilate, double sx, double sy)
{
    const int64_t dx0 = saturatingTrunc<int32_t>(-0.499 * sx), dx1 = saturatingTrunc<int32_t>(0.5 * sx);
    const int64_t dy0 = saturatingTrunc<int32_t>(-0.499 * sy), dy1 = saturatingTrunc<int32_t>(0.5 * sy);
    for (int64_t r = 0; r < planeCount(); ++r) {
        uint8_t* p = planeData(r);
        if (!p || planeBytes(r) != expectedBytes(r) || !owner)
            continue;
        const rectT<int> rect = owner->subregionRect(r);
        const int64_t W = std::abs(int64_t(rect.s.x)), H = std::abs(int64_t(rect.s.y));
        if (W * H <= 0 || W * H > pixelCount(r))
            continue;
        // A pixel of the result looks back over the box mirrored: dilating sets it when any masked
        // source pixel's box reaches it, eroding clears it when any unmasked one's does. Both are
        // separable: first along the rows, then along the columns, each a running count, and
        // every result is written by exactly one step (no two rows write the same bits).
        std::vector<uint8_t> src, rows;
        try {
            src.resize(size_t(W * H));
            rows.resize(size_t(W * H));
        } catch (const std::bad_alloc&) {
            continue;   // no room for the work copy: the plane stays as it is
        }
        for (int64_t i = 0; i < W * H; ++i)
            src[size_t(i)] = maskGetBit(p, i);
        // Counted value: masked pixels when dilating, unmasked ones when eroding.
        const uint8_t counted = dilate ? 1 : 0;
        if (dx0 > dx1 || dy0 > dy1) {
            if (dilate)
                for (int64_t i = 0; i < W * H; ++i)
                    maskSetBit(p, i, false);
            continue;
        }
        // Result x gathers source columns x - dx1 .. x - dx0 of its row.
        for (int64_t y = 0; y < H; ++y) {
            const uint8_t* s = src.data() + y * W;
            uint8_t* o = rows.data() + y * W;
            int64_t count = 0;
            int64_t lo = -dx1, hi = -dx0;   // window of x = 0
            for (int64_t k = std::max<int64_t>(lo, 0); k <= std::min<int64_t>(hi, W - 1); ++k)
                count += s[k] == counted;
            for (int64_t x = 0; x < W; ++x) {
                o[x] = count > 0;
                // Slide the window by one: drop column x - dx1, take column x + 1 - dx0.
                const int64_t out = x - dx1, in = x + 1 - dx0;
                if (out >= 0 && out < W)
                    count -= s[out] == counted;
                if (in >= 0 && in < W)
                    count += s[in] == counted;
            }
        }
        for (int64_t x = 0; x < W; ++x) {
            int64_t count = 0;
            for (int64_t k = std::max<int64_t>(-dy1, 0); k <= std::min<int64_t>(-dy0, H - 1); ++k)
                count += rows[size_t(k * W + x)];
            for (int64_t y = 0; y < H; ++y) {
                const int64_t i = y * W + x;
                if (dilate)
                    maskSetBit(p, i, count > 0);
                else if (count > 0)
                    maskSetBit(p, i, false);
                const int64_t out = y - dy1, in = y + 1 - dy0;
                if (out >= 0 && out < H)
                    count -= rows[size_t(out * W + x)];
                if (in >= 0 && in < H)
                    count += rows[size_t(in * W + x)];
            }
        }
    }
}

statusT BioImageMask::maskOutsideParticles(const uint8_t* overlay, int64_t width, int64_t height)
{
    if (!overlay || width < 1 || height < 1)
        return kErrGeneral;
    statusT st = 0;
    uint8_t* p = maskFirstPlane(*this, &st);
    if (!p)
        return st;
    const int64_t n = std::min(width * height, pixelCount(0));
    for (int64_t i = 0; i < n; ++i)
        if (overlay[i] == 0)
            maskSetBit(p, i, true);
    return 0;
}

statusT BioImageMask::maskLargestBackground(const uint8_t* overlay, int64_t width, int64_t height)
{
    if (!overlay || width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        return kErrGeneral;
    ParticleAnalysis pa;
    if (pa.volume.setShape(width, height, 1, false) != 0)
        return kErrNoMemory;
    for (int64_t i = 0; i < width * height; ++i)
        pa.volume.data()[i] = overlay[i] == 0 ? 1 : 0;
    if (const statusT st = pa.labelParticles(1, 2); st != 0)
        return st;
    if (pa.particles.empty())
        return kErrGeneral;
    pa.sortBySize();
    const ParticleAnalysis::Record seed = pa.particles.front();
    std::vector<ParticleAnalysis::Record> voxels;
    uint32_t count = 0;
    if (const statusT st = pa.floodFill(seed.x, seed.y, seed.z, &count, 2, 0, &voxels); st != 0)
        return st;
    statusT st = 0;
    uint8_t* p = maskFirstPlane(*this, &st);
    if (!p)
        return st;
    std::memset(p, 0, size_t(planeBytes(0)));
    const int64_t n = pixelCount(0);
    for (const ParticleAnalysis::Record& v : voxels) {
        const int64_t i = int64_t(v.y) * width + v.x;
        if (i < n)
            maskSetBit(p, i, true);
    }
    return 0;
}

statusT BioImageMask::maskByRoiEdges(const std::vector<std::vector<vec2<double>>>& outlines, int64_t width,
                                     int64_t height, double wx, double wy)
{
    if (outlines.empty() || width < 1 || height < 1 || !(wx >= 0) || !(wy >= 0))
        return kErrGeneral;
    std::vector<uint8_t> map;
    try {
        map.assign(size_t(width * height), 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    auto mark = [&](double x, double y) {
        const double fx = std::floor(x + 0.5), fy = std::floor(y + 0.5);
        if (fx >= 0 && fy >= 0 && fx < double(width) && fy < double(height))
            map[size_t(int64_t(fy) * width + int64_t(fx))] = 1;
    };
    const double hx = wx / 2, hy = wy / 2;
    for (const std::vector<vec2<double>>& poly : outlines) {
        const size_t n = poly.size();
        for (size_t k = 0; k < n; ++k) {
            const vec2<double> a = poly[(k + n - 1) % n], b = poly[k];
            const double dx = b.x - a.x, dy = b.y - a.y;
            double ux = 1, uy = 0;
            if (std::abs(dy) <= 1e-37) {
            } else if (std::abs(dx) <= 1e-37) {
                ux = 0, uy = 1;
            } else {
                const double len = std::hypot(dx, dy);
                ux = dx / len, uy = dy / len;
            }
            // The band across the edge: the perpendicular (-uy, ux) scaled by the half-widths.
            const double nx = -uy * hx, ny = ux * hy;
            maskBandRows(map, width, height, a, vec2<double>(dx, dy), vec2<double>(nx, ny));
            const double across = std::max(1.0, std::ceil(2 * std::hypot(nx, ny)));
            const double steps = std::max(std::abs(dx), std::abs(dy));
            const int64_t along = int64_t(std::min(std::ceil(steps), 1e7));
            for (int64_t s = 0; s <= along; ++s) {
                const double t = along > 0 ? double(s) / double(along) : 0;
                const double px = a.x + t * dx, py = a.y + t * dy;
                for (double q = 0; q <= across; q += 1)
                    mark(px - nx + 2 * nx * q / across, py - ny + 2 * ny * q / across);
            }
            // A filled ellipse on the vertex closes the corners.
            for (double t = -hy; t <= hy; t += 1) {
                const double f = wy > 0 ? 1 - (2 * t / wy) * (2 * t / wy) : 1;
                const double run = f > 0 ? hx * std::sqrt(f) : 0;
                for (double u = -std::floor(run); u <= run; u += 1)
                    mark(b.x + u, b.y + t);
            }
        }
    }
    statusT st = 0;
    uint8_t* p = maskFirstPlane(*this, &st);
    if (!p)
        return st;
    std::memset(p, 255, size_t(planeBytes(0)));
    const int64_t n = std::min(pixelCount(0), width * height);
    for (int64_t i = 0; i < n; ++i)
        if (map[size_t(i)])
            maskSetBit(p, i, false);
    return 0;
}

void BioImageMask::paramEntryBytes(std::vector<uint8_t>& out) const
{
    auto word = [&](uint32_t v) {
        const size_t at = out.size();
        out.resize(at + 4);
        std::memcpy(out.data() + at, &v, 4);
    };
    const size_t start = out.size();
    word(0);
    word(kParamEntryId);
    word(1);
    word(uint32_t(planes_.size()));
    for (const Plane& p : planes_) {
        word(uint32_t(p.bytes));
        const size_t at = out.size();
        out.resize(at + size_t(p.bytes));
        if (p.bytes > 0)
            std::memcpy(out.data() + at, p.words.data(), size_t(p.bytes));
    }
    const uint32_t length = uint32_t(out.size() - start - 8);
    std::memcpy(out.data() + start, &length, 4);
}

statusT BioImageMask::writeParamEntry(fileT& file)
{
    if (!isValid())
        return 0;
    std::vector<uint8_t> bytes;
    paramEntryBytes(bytes);
    return file.write(int64_t(bytes.size()), bytes.data());
}

statusT BioImageMask::readParamEntry(const uint8_t* data, int64_t length, bool sameOrder)
{
    if (length < 0 || (!data && length > 0))
        return kErrGeneral;
    int64_t at = 0;
    auto word = [&](uint32_t* v) {
        if (length - at < 4)
            return false;
        *v = loadField<uint32_t>(data + at, !sameOrder);
        at += 4;
        return true;
    };
    uint32_t version = 0, stored = 0;
    if (!word(&version))
        return kErrGeneral;
    if (version > 1)
        return 0;
    if (!word(&stored))
        return kErrGeneral;
    // The planes are checked whole before any replaces the image's mask.
    std::vector<std::pair<int64_t, int64_t>> spans;   // offset and size of each stored plane
    for (uint32_t k = 0; k < stored; ++k) {
        uint32_t size = 0;
        if (!word(&size) || int64_t(size) > length - at)
            return kErrGeneral;
        spans.emplace_back(at, int64_t(size));
        at += size;
    }
    const int64_t keep = std::min<int64_t>(owner ? owner->subregionCount() : 0, int64_t(stored));
    std::vector<Plane> planes;
    try {
        planes.resize(size_t(std::max<int64_t>(keep, 0)));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (int64_t k = 0; k < keep; ++k) {
        if (sizePlane(planes[size_t(k)], spans[size_t(k)].second) != 0)
            return kErrNoMemory;
        if (spans[size_t(k)].second > 0)
            std::memcpy(planes[size_t(k)].words.data(), data + spans[size_t(k)].first, size_t(spans[size_t(k)].second));
    }
    planes_ = std::move(planes);
    isValid();
    return 0;
}
