// Rendering a frame region into the display bitmap: every kernel against a per-pixel
// computation written here independently (doubles and floor instead of the kernels' integer
// tables), plus the worked cases and the faults found.
#include <gtest/gtest.h>

#include "core/listT.h"
#include "image/core/ColorLut.h"
#include "image/core/ImageBase.h"
#include "image/core/renderChannelComposite.h"
#include "image/core/renderKernels.h"
#include "image/filters/kernelSupport.h"
#include "tests/support/lanePath.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// ---- references -------------------------------------------------------------------------------

double truncBound(double v)  // display bound as an integer: truncated, saturated at int32, NaN 0
{
    if (std::isnan(v))
        return 0;
    return std::clamp(std::trunc(v), -2147483648.0, 2147483647.0);
}

int refIntIndex(double v, double lo, double hi)
{
    if (v <= lo)
        return 0;
    if (hi - lo + 1 == 0)
        return 0;
    if (v >= hi)
        return 255;
    return int(std::floor(256.0 * (v - lo) / (hi - lo + 1)));
}

int refFloatIndex(float v, float lo, float hi)
{
    if (std::isnan(v) || v <= lo)
        return 0;
    if (v >= hi)
        return 255;
    const float s = 256.0f / (hi - lo);
    return std::min(255, int(std::floor((v - lo) * s)));
}

template <class T>
int pixelTypeOf();
template <> int pixelTypeOf<uint8_t>() { return 1; }
template <> int pixelTypeOf<uint16_t>() { return 2; }
template <> int pixelTypeOf<int16_t>() { return 3; }
template <> int pixelTypeOf<float>() { return 6; }
template <> int pixelTypeOf<int8_t>() { return 7; }

// A window part of w x h pixels with its own record.
struct Part {
    ImageBase base;
    Part(int w, int h, int type)
    {
        base.imageRect = rectT<int>(0, 0, w, h);
        base.dtype = type;
        base.curDispRecord->lutID = 8000;
        base.curLutID = 8000;
    }
    DispLutRecord& rec() { return *base.curDispRecord; }
    uint8_t at(int64_t i) const { return base.dispBuffer.data()[i]; }
};

statusT renderPlane(Part& p, const void* px, int type, double lo, double hi, bool inverted = false,
                    const rectT<int>* region = nullptr, int64_t skipRows = 0, int64_t skipCols = 0)
{
    p.rec().inverted = inverted;
    p.rec().lutMin = std::min(lo, hi);
    p.rec().lutMax = std::max(lo, hi);
    ChannelComposite c;
    c.prepare = true;
    c.pixels = px;
    c.newMin = &lo;
    c.newMax = &hi;
    c.pixelType = type;
    c.region = region;
    c.skipRows = skipRows;
    c.skipCols = skipCols;
    return renderChannelComposite(&p.base, c);
}

template <class T>
std::vector<T> randomPlane(std::mt19937& rng, size_t n)
{
    std::vector<T> v(n);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<float> d(-5.0f, 5.0f);
        for (auto& x : v)
            x = d(rng);
    } else {
        std::uniform_int_distribution<int> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        for (auto& x : v)
            x = T(d(rng));
    }
    return v;
}

} // namespace

TEST(RenderIndex, WorkedCases)
{
    struct Case {
        int type;
        double lo, hi;
        bool inverted;
        double value;
        int index;
    } cases[] = {
        {2, 0, 255, false, 1, 1},      {2, 0, 255, false, 254, 254}, {2, 0, 255, false, 255, 255},
        {2, 0, 255, false, 300, 255},  {2, 0, 255, true, 1, 254},    {2, 100, 200, false, 100, 0},
        {2, 100, 200, false, 150, 126}, {2, 100, 200, false, 199, 250}, {2, 100, 200, false, 200, 255},
        {3, -100, 100, false, -100, 0}, {3, -100, 100, false, 0, 127}, {3, -100, 100, false, 99, 253},
        {7, -100, 100, false, 0, 127},  {1, 100, 200, false, 150, 126}, {6, -1, 1, false, 0, 128},
        {6, -1, 1, false, -1, 0},       {6, -1, 1, false, 1, 255},    {6, -1, 1, false, NAN, 0},
        {6, -1, 1, true, -1, 255},      {6, 0, 1, false, 0.999999f, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        Part p(1, 1, c.type);
        uint8_t u8 = uint8_t(c.value);
        int8_t s8 = int8_t(c.value);
        uint16_t u16 = uint16_t(c.value);
        int16_t s16 = int16_t(c.value);
        float f = float(c.value);
        const void* px = c.type == 1 ? (const void*)&u8 : c.type == 7 ? (const void*)&s8 : c.type == 2 ? (const void*)&u16
                       : c.type == 3 ? (const void*)&s16 : (const void*)&f;
        ASSERT_EQ(renderPlane(p, px, c.type, c.lo, c.hi, c.inverted), 0);
        EXPECT_EQ(p.at(0), c.index);
    }
}

template <class T>
void checkRandomFrames(std::mt19937& rng)
{
    const int type = pixelTypeOf<T>();
    const int W = 37, H = 23;
    std::uniform_real_distribution<double> bound(std::is_signed_v<T> ? -200.0 : 0.0, 300.0);
    for (int round = 0; round < 12; ++round) {
        // Regions inside, partly outside and with negative sizes.
        const rectT<int> regions[] = {{0, 0, W, H}, {-5, 3, 20, 30}, {30, -4, 15, 10}, {12, 20, -9, -7}};
        const rectT<int>& r = regions[round % 4];
        const int64_t rw = std::abs(r.s.x), rh = std::abs(r.s.y);
        const std::vector<T> plane = randomPlane<T>(rng, size_t(rw * rh));
        double lo = bound(rng), hi = bound(rng);
        const bool inverted = round % 3 == 1;
        const int64_t skipRows = round % 2, skipCols = round % 5 == 0 ? 2 : 0;
        Part p(W, H, type);
        ASSERT_EQ(renderPlane(p, plane.data(), type, lo, hi, inverted, &r, skipRows, skipCols), 0);
        // The record as the setters leave it: ordered, non-empty.
        const DispLutRecord& rec = p.rec();
        ASSERT_LT(rec.dispMin, rec.dispMax);
        const bool expectInverted = inverted != (lo > hi);
        EXPECT_EQ(rec.inverted, expectInverted);
        const int64_t rx = r.o.x + std::min(r.s.x, 0), ry = r.o.y + std::min(r.s.y, 0);
        double mn = INFINITY, mx = -INFINITY;
        bool any = false;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int64_t ix = x - rx, iy = y - ry;
                const bool drawn = ix >= 0 && ix < rw && iy >= 0 && iy < rh;
                int want = 0;
                if (drawn) {
                    const T v = plane[size_t(iy * rw + ix)];
                    if constexpr (std::is_floating_point_v<T>) {
                        want = refFloatIndex(v, float(rec.dispMin), float(rec.dispMax));
                    } else {
                        want = refIntIndex(v, truncBound(rec.dispMin), truncBound(rec.dispMax));
                    }
                    if (expectInverted)
                        want = 255 - want;
                    const int64_t top = std::max<int64_t>(ry, 0), left = std::max<int64_t>(rx, 0);
                    if (y - top >= skipRows && x - left >= skipCols) {
                        mn = std::min(mn, double(v));
                        mx = std::max(mx, double(v));
                        any = true;
                    }
                    if constexpr (std::is_floating_point_v<T>) {  // skipped float pixels show 0.0
                        if (!(y - top >= skipRows && x - left >= skipCols)) {
                            want = refFloatIndex(0.0f, float(rec.dispMin), float(rec.dispMax));
                            if (expectInverted)
                                want = 255 - want;
                        }
                    }
                }
                ASSERT_EQ(p.at(y * W + x), want) << "pixel " << x << "," << y << " round " << round;
            }
        }
        if (any) {
            EXPECT_EQ(rec.dataMin, mn);
            EXPECT_EQ(rec.dataMax, mx);
        }
    }
}

TEST(RenderIndex, RandomFramesOfEveryTypeMatchThePerPixelRule)
{
    std::mt19937 rng(12345);
    checkRandomFrames<uint8_t>(rng);
    checkRandomFrames<int8_t>(rng);
    checkRandomFrames<uint16_t>(rng);
    checkRandomFrames<int16_t>(rng);
    checkRandomFrames<float>(rng);
}

TEST(RenderIndex, InvertingWithTheSameBoundsRedraws)
{
    const uint16_t px[3] = {10, 150, 190};
    Part p(3, 1, 2);
    ASSERT_EQ(renderPlane(p, px, 2, 100, 200), 0);
    EXPECT_EQ(p.at(1), 126);
    p.rec().inverted = true;
    ChannelComposite c;
    c.pixels = px;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    EXPECT_EQ(p.at(0), 255);
    EXPECT_EQ(p.at(1), 255 - 126);
}

TEST(RenderIndex, RawBytesAndSkippedPixels)
{
    const uint16_t raw[2] = {0x1234, 0xffee};
    Part p(2, 1, 2);
    ChannelComposite c;
    c.prepare = true;
    c.pixels = raw;
    c.rawBytes = true;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    EXPECT_EQ(p.at(0), 0x34);
    EXPECT_EQ(p.at(1), 0xee);
    EXPECT_EQ(p.rec().dataMin, 0);
    EXPECT_EQ(p.rec().dataMax, 255);

    // A very low value in a skipped row or column does not lower the data range.
    std::vector<uint16_t> frame(4 * 4, 500);
    frame[1] = 3;      // row 0
    frame[2 * 4] = 4;  // column 0
    frame[15] = 900;
    Part q(4, 4, 2);
    ASSERT_EQ(renderPlane(q, frame.data(), 2, 0, 1000, false, nullptr, 2, 1), 0);
    EXPECT_EQ(q.rec().dataMin, 500);
    EXPECT_EQ(q.rec().dataMax, 900);
    EXPECT_EQ(q.at(1), refIntIndex(3, 0, 1000));  // still drawn
}

TEST(RenderIndex, FloatZeroIndexFillsSkippedPixels)
{
    std::vector<float> frame(4 * 3, 0.5f);
    Part p(4, 3, 6);
    ASSERT_EQ(renderPlane(p, frame.data(), 6, -1, 1, false, nullptr, 2, 0), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p.at(i), 128);
    EXPECT_EQ(p.at(8), 192);

    Part q(4, 3, 6);
    ASSERT_EQ(renderPlane(q, frame.data(), 6, 2, 4, false, nullptr, 0, 2), 0);
    EXPECT_EQ(q.at(0), 0);
    EXPECT_EQ(q.at(1), 0);

    std::vector<float> nans(4, kNaNf);
    Part n(4, 1, 6);
    ASSERT_EQ(renderPlane(n, nans.data(), 6, 0, 1), 0);
    EXPECT_EQ(n.rec().dataMin, 0);
    EXPECT_EQ(n.rec().dataMax, 0);
}

TEST(RenderIndex, SparseImages)
{
    for (int type : {2, 6}) {
        SCOPED_TRACE(type);
        Part p(5, 4, type);
        p.base.sparsePixels.resize(3);
        *p.base.sparsePixels.elementAt(0) = {1, 1, 0};
        *p.base.sparsePixels.elementAt(1) = {4, 3, 0};
        *p.base.sparsePixels.elementAt(2) = {9, 9, 0};  // outside the image
        const uint16_t u[3] = {50, 100, 7};
        const float f[3] = {50, 100, 7};
        ASSERT_EQ(renderPlane(p, type == 2 ? (const void*)u : (const void*)f, type, 0, 100), 0);
        EXPECT_EQ(p.at(1 * 5 + 1), type == 2 ? refIntIndex(50, 0, 100) : refFloatIndex(50, 0, 100));
        EXPECT_EQ(p.at(3 * 5 + 4), 255);
        EXPECT_EQ(p.rec().dataMin, 50);
        EXPECT_EQ(p.rec().dataMax, 100);

        // Every entry outside the drawn area: all zero and range (0, 0).
        const rectT<int> corner(0, 0, 1, 1);
        ASSERT_EQ(renderPlane(p, type == 2 ? (const void*)u : (const void*)f, type, 0, 100, false, &corner), 0);
        EXPECT_EQ(p.at(0), 0);
        EXPECT_EQ(p.rec().dataMin, 0);
        EXPECT_EQ(p.rec().dataMax, 0);
    }
}

TEST(RenderIndex, NewBoundsAreKeptInOrder)
{
    const uint16_t px[1] = {0};
    Part p(1, 1, 2);
    ASSERT_EQ(renderPlane(p, px, 2, 300, 100), 0);
    EXPECT_EQ(p.rec().dispMin, 100);
    EXPECT_EQ(p.rec().dispMax, 300);
    EXPECT_TRUE(p.rec().inverted);

    Part q(1, 1, 2);
    q.rec().lutMin = 0;
    q.rec().lutMax = 255;
    double seven = 7;
    ChannelComposite c;
    c.pixels = px;
    c.prepare = true;
    c.newMin = c.newMax = &seven;
    ASSERT_EQ(renderChannelComposite(&q.base, c), 0);
    EXPECT_EQ(q.rec().dispMin, 7);
    EXPECT_EQ(q.rec().dispMax, 8);
    q.rec().lutMax = 7;
    ASSERT_EQ(renderChannelComposite(&q.base, c), 0);
    EXPECT_EQ(q.rec().dispMin, 6);
    EXPECT_EQ(q.rec().dispMax, 7);
}

// Display bounds beyond int32 or NaN used to be converted to integers directly (undefined); they
// now saturate (NaN becomes 0) before the integer rule, and stay in float range for floats.
TEST(RenderIndex, UnboundedAndNaNDisplayBoundsSaturate)
{
    const uint16_t px[4] = {0, 1, 40000, 65535};
    struct Case {
        double lo, hi;
    } cases[] = {{-1e300, 1e300}, {-INFINITY, INFINITY}, {5, 1e300}, {NAN, NAN}, {-1e10, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.lo << " " << k.hi);
        Part p(4, 1, 2);
        ASSERT_EQ(renderPlane(p, px, 2, k.lo, k.hi), 0);
        for (int i = 0; i < 4; ++i) {
            int want = refIntIndex(px[i], truncBound(p.rec().dispMin), truncBound(p.rec().dispMax));
            if (p.rec().inverted)
                want = 255 - want;
            EXPECT_EQ(p.at(i), want);
        }
        const float f[4] = {0, 1, 3e38f, -3e38f};
        Part q(4, 1, 6);
        ASSERT_EQ(renderPlane(q, f, 6, k.lo, k.hi), 0);  // no undefined conversion on the way
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(q.at(i), 255);
    }
    // Composite records with unbounded bounds.
    DispLutRecord recs[3];
    recs[0].dispMin = -1e300;
    recs[0].dispMax = 1e300;
    recs[1].dispMin = NAN;
    recs[1].dispMax = NAN;
    recs[2].dispMin = 0;
    recs[2].dispMax = 1e20;
    const float plane[2] = {1e30f, kNaNf};
    Part c(2, 1, 6);
    ChannelComposite cc;
    cc.prepare = true;
    cc.composite = true;
    cc.pixels = cc.green = cc.blue = plane;
    for (int k = 0; k < 3; ++k)
        cc.channelRecords[k] = &recs[k];
    ASSERT_EQ(renderChannelComposite(&c.base, cc), 0);
    EXPECT_EQ(c.at(0), 128);  // 1e30 in the middle of (-1e300, 1e300)
    EXPECT_EQ(c.at(1), 0);    // bounds that are no number
    EXPECT_EQ(c.at(2), 255);  // above 1e20
    EXPECT_EQ(c.at(4), 0);    // a pixel that is no number
}

// A composite of three planes through three records, prepared and drawn in RGB.
static ChannelComposite rgbCompositeOfPlanes(const void* red, const void* green, const void* blue, DispLutRecord recs[3])
{
    ChannelComposite c;
    c.prepare = true;
    c.composite = true;
    c.pixels = red;
    c.green = green;
    c.blue = blue;
    for (int k = 0; k < 3; ++k)
        c.channelRecords[k] = &recs[k];
    return c;
}

TEST(RenderComposite, WorkedCases)
{
    DispLutRecord recs[3];
    for (auto& r : recs) {
        r.dispMin = 0;
        r.dispMax = 255;
    }
    const uint8_t red[1] = {0}, green[1] = {128}, blue[1] = {255};
    Part p(1, 1, 1);
    ChannelComposite c = rgbCompositeOfPlanes(red, green, blue, recs);
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    ASSERT_EQ(p.base.dispBuffer.count(), 4);
    EXPECT_EQ(p.at(0), 0);
    EXPECT_EQ(p.at(1), 128);
    EXPECT_EQ(p.at(2), 255);
    EXPECT_EQ(p.at(3), 0);

    // Range 0 to 10 over signed values, float values, empty and reversed spans.
    const int16_t s[5] = {10, 9, 5, 0, -3};
    const float f[5] = {2.9f, 10, 11, 4.5f, -1};
    recs[0] = DispLutRecord{};
    recs[0].dispMin = 0;
    recs[0].dispMax = 10;
    recs[1].dispMin = 5;
    recs[1].dispMax = 4;
    recs[2].dispMin = 10;
    recs[2].dispMax = 5;
    Part q(5, 1, 3);
    c.pixels = s;
    c.green = s;
    c.blue = s;
    ASSERT_EQ(renderChannelComposite(&q.base, c), 0);
    const int wantRed[5] = {255, 209, 116, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(q.at(4 * i), wantRed[i]);
        EXPECT_EQ(q.at(4 * i + 1), 0);  // hi - lo + 1 = 0
        EXPECT_EQ(q.at(4 * i + 2), 0);  // nothing above 10
    }
    EXPECT_EQ(recs[0].dataMin, -3);
    EXPECT_EQ(recs[0].dataMax, 10);
    Part r(5, 1, 6);
    c.pixels = f;
    c.green = f;
    c.blue = f;
    ASSERT_EQ(renderChannelComposite(&r.base, c), 0);
    // Float values keep their fractions: 256 × 2.9 / 10 and 256 × 4.5 / 10.
    const int wantFloatRed[5] = {74, 255, 255, 115, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.at(4 * i), wantFloatRed[i]) << i;
    EXPECT_EQ(r.at(4 * 2 + 2), 255);  // 11 above 10 on the reversed span
    EXPECT_EQ(recs[0].dataMin, -1);
    EXPECT_EQ(recs[0].dataMax, 11);
}

// Regression: float colour pictures hold their values between 0 and 1, and truncated to whole
// numbers before the display range they all drew black in the RGB display.
TEST(RenderComposite, FloatPlanesBetweenZeroAndOneKeepTheirShades)
{
    DispLutRecord recs[3];
    for (auto& r : recs) {
        r.dispMin = 0;
        r.dispMax = 1;
    }
    const float red[3] = {0.25f, 0.5f, 0.999f}, green[3] = {0, 0.75f, 1}, blue[3] = {0.1f, kNaNf, 0.6f};
    Part p(3, 1, 6);
    ASSERT_EQ(renderChannelComposite(&p.base, rgbCompositeOfPlanes(red, green, blue, recs)), 0);
    const int want[3][3] = {{64, 0, 25}, {128, 192, 0}, {255, 255, 153}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.at(4 * i + k), want[i][k]) << i << " colour " << k;
    EXPECT_FLOAT_EQ(float(recs[0].dataMin), 0.25f);
    EXPECT_FLOAT_EQ(float(recs[0].dataMax), 0.999f);
    EXPECT_FLOAT_EQ(float(recs[2].dataMin), 0.1f);  // the value that is no number does not count
    EXPECT_FLOAT_EQ(float(recs[2].dataMax), 0.6f);
}

TEST(RenderComposite, RandomPlanesMatchThePerPixelRule)
{
    std::mt19937 rng(7);
    const int W = 29, H = 11;
    std::vector<uint16_t> planes[3];
    for (auto& p : planes)
        p = randomPlane<uint16_t>(rng, W * H);
    DispLutRecord recs[3];
    std::uniform_int_distribution<int> b(0, 65535);
    for (auto& r : recs) {
        r.dispMin = b(rng) + 0.7;
        r.dispMax = b(rng) + 0.2;
    }
    Part p(W, H, 2);
    ChannelComposite c;
    c.prepare = true;
    c.composite = true;
    c.pixels = planes[0].data();
    c.green = planes[1].data();
    c.blue = planes[2].data();
    for (int k = 0; k < 3; ++k)
        c.channelRecords[k] = &recs[k];
    const rectT<int> region(-3, 2, W, H);  // partly outside: stride stays W
    c.region = &region;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) {
                const int ix = x + 3, iy = y - 2;
                const bool drawn = ix < W && iy >= 0;
                const int want = drawn ? refIntIndex(planes[k][size_t(iy * W + ix)], std::trunc(recs[k].dispMin),
                                                     std::trunc(recs[k].dispMax))
                                       : 0;
                ASSERT_EQ(p.at(4 * (y * W + x) + k), want) << x << "," << y << " colour " << k;
            }
}

namespace {

// The colour table 9500, black but for red at entry 128 and green (with 1000 of blue) at entry 0,
// made the part's own and current; answered for other parts to share.
std::shared_ptr<ColorLut> useRedGreenLut(Part& p)
{
    auto lut = std::make_shared<ColorLut>(QStringLiteral("red"), 9500);
    std::vector<ColorLut::Entry> e(256, ColorLut::Entry(0, 0, 0));
    e[128] = ColorLut::Entry(65535, 0, 0);
    e[0] = ColorLut::Entry(0, 65535, 1000);
    lut->setRgbs(e.data(), 256);
    p.base.ownLuts = {lut};
    p.base.curLutID = 9500;
    return lut;
}

// The ratio-intensity composite of float ratios over `intensity` (of pixel type `intensityType`,
// drawn over `intensityRange`), the ratio's range asked for as 0 to 2 in `lo` and `hi`.
ChannelComposite ratioIntensityComposite(const float* ratio, const void* intensity, int intensityType,
                                         const double* intensityRange, double& lo, double& hi)
{
    lo = 0;
    hi = 2;
    ChannelComposite c;
    c.prepare = true;
    c.pixels = ratio;
    c.newMin = &lo;
    c.newMax = &hi;
    c.pixelType = 6;
    c.intensity = intensity;
    c.intensityRange = intensityRange;
    c.intensityType = intensityType;
    return c;
}

} // namespace

TEST(RenderRatioIntensity, ColourScaledByIntensity)
{
    Part p(3, 1, 6);
    auto lut = useRedGreenLut(p);
    const float ratio[3] = {1.0f, 1.0f, 1.0f};
    const uint16_t intensity[3] = {300, 200, 50};
    const double iRange[2] = {100, 300};
    double lo, hi;
    ChannelComposite c = ratioIntensityComposite(ratio, intensity, 2, iRange, lo, hi);
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    ASSERT_EQ(p.base.dispBuffer.count(), 12);
    const uint8_t want[12] = {255, 0, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(p.at(i), want[i]) << i;
    EXPECT_EQ(p.rec().dataMin, 1.0);

    // Skipped rows and columns draw ratio 0.0 and stay out of the range.
    Part q(3, 3, 6);
    q.base.ownLuts = {lut};
    q.base.curLutID = 9500;
    const float r9[9] = {-5, -5, -5, -5, 1, 1, -7, 1.5f, 1};
    const uint8_t i9[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
    c.pixels = r9;
    c.intensity = i9;
    c.intensityType = 1;
    const double full[2] = {0, 255};
    c.intensityRange = full;
    c.skipRows = 1;
    c.skipCols = 1;
    ASSERT_EQ(renderChannelComposite(&q.base, c), 0);
    EXPECT_EQ(q.at(1), 255);  // ratio 0.0 -> index 0 -> green entry at full brightness
    EXPECT_EQ(q.rec().dataMin, 1.0);
    EXPECT_EQ(q.rec().dataMax, 1.5);

    // No table: nothing drawn, range (0, 0).
    q.base.curLutID = 9999;
    ASSERT_EQ(renderChannelComposite(&q.base, c), 0);
    EXPECT_EQ(q.at(1), 0);
    EXPECT_EQ(q.rec().dataMin, 0);
    EXPECT_EQ(q.rec().dataMax, 0);
}

// Regression: a sparse image (a list of scanned points) in the ratio-intensity mode went through
// the one-byte index kernel into the four-byte colour output. Each listed pixel takes the colour
// of its own ratio at its own intensity, at its place; a listed point outside the image is left
// out of the drawing and of the range, and a NaN ratio takes the colour of index 0.
TEST(RenderRatioIntensity, SparseImagesColourEachListedPixelAtItsPlace)
{
    Part p(4, 2, 6);
    useRedGreenLut(p);
    const vec3<unsigned short> points[4] = {{3, 0, 0}, {0, 1, 0}, {1, 1, 0}, {9, 9, 0}};
    ASSERT_EQ(p.base.sparsePixels.resize(4), 0);
    for (int i = 0; i < 4; ++i)
        *p.base.sparsePixels.elementAt(i) = points[i];
    const float ratio[4] = {1.0f, kNaNf, 2.5f, 0.5f};
    const int16_t intensity[4] = {200, 300, 300, 300};
    const double iRange[2] = {100, 300};
    double lo, hi;
    ChannelComposite c = ratioIntensityComposite(ratio, intensity, 3, iRange, lo, hi);
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    ASSERT_EQ(p.base.dispBuffer.count(), 32);
    // (3, 0): ratio 1 is entry 128 at half brightness; (0, 1): NaN is entry 0 at full brightness
    // (1000 / 256 = 3); (1, 1): ratio 2.5 is entry 255, black; every other pixel is unlisted.
    std::vector<int> want(32, 0);
    want[4 * 3] = 127;
    want[4 * 4 + 1] = 255;
    want[4 * 4 + 2] = 3;
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p.at(i), want[size_t(i)]) << "byte " << i;
    EXPECT_EQ(p.rec().dataMin, 1.0);
    EXPECT_EQ(p.rec().dataMax, 2.5);
}

// Regression: the composite of a sparse image (a list of scanned points) read its planes, which
// hold one value per listed point, as rasters of the drawn area. Each listed point takes its
// three values' indices at its place (float values by their fractions); a point outside the
// image is left out of the drawing and of the ranges.
TEST(RenderComposite, SparseImagesComposeEachListedPixelAtItsPlace)
{
    const vec3<unsigned short> points[3] = {{3, 0, 0}, {0, 1, 0}, {9, 9, 0}};
    auto withPoints = [&](Part& p) {
        ASSERT_EQ(p.base.sparsePixels.resize(3), 0);
        for (int i = 0; i < 3; ++i)
            *p.base.sparsePixels.elementAt(i) = points[i];
    };
    DispLutRecord recs[3];
    for (int k = 0; k < 3; ++k) {
        recs[k].dispMin = 0;
        recs[k].dispMax = 10;
    }
    ChannelComposite c;
    c.prepare = true;
    c.composite = true;
    for (int k = 0; k < 3; ++k)
        c.channelRecords[k] = &recs[k];

    // Range 0 to 10: 10 is 255, 9 is 209, 5 is 116, -3 is 0.
    Part p(4, 2, 3);
    withPoints(p);
    const int16_t r[3] = {10, 5, 7}, g[3] = {9, -3, 7}, b[3] = {0, 10, 7};
    c.pixels = r;
    c.green = g;
    c.blue = b;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    ASSERT_EQ(p.base.dispBuffer.count(), 32);
    std::vector<int> want(32, 0);
    const int first[3] = {255, 209, 0}, second[3] = {116, 0, 255};
    for (int k = 0; k < 3; ++k) {
        want[size_t(4 * 3 + k)] = first[k];
        want[size_t(4 * 4 + k)] = second[k];
    }
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p.at(i), want[size_t(i)]) << "byte " << i;
    EXPECT_EQ(recs[0].dataMin, 5.0);
    EXPECT_EQ(recs[0].dataMax, 10.0);
    EXPECT_EQ(recs[1].dataMin, -3.0);
    EXPECT_EQ(recs[1].dataMax, 9.0);

    // Float values keep their fractions: 2.5 of 0 to 10 is 64, 0.04 is 1.
    Part f(4, 2, 6);
    withPoints(f);
    const float fr[3] = {2.5f, 0.04f, 1}, fg[3] = {10, 0, 1}, fb[3] = {kNaNf, 5, 1};
    c.pixels = fr;
    c.green = fg;
    c.blue = fb;
    ASSERT_EQ(renderChannelComposite(&f.base, c), 0);
    EXPECT_EQ(f.at(12), 64);
    EXPECT_EQ(f.at(13), 255);
    EXPECT_EQ(f.at(14), 0);
    EXPECT_EQ(f.at(16), 1);
    EXPECT_EQ(f.at(18), 128);
    EXPECT_EQ(recs[2].dataMin, 5.0);
    EXPECT_EQ(recs[2].dataMax, 5.0);
}

TEST(RenderComposite, MasksWhiteFillAndFailures)
{
    // Bit 0 of the second word belongs to pixel 64 of the drawn area, whatever the row width.
    std::vector<uint16_t> frame(10 * 8, 1000);
    Part p(10, 8, 2);
    uint64_t mask[2] = {1, 1};
    ChannelComposite c;
    c.prepare = true;
    c.pixels = frame.data();
    c.mask = mask;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    EXPECT_EQ(p.at(0), 0);
    EXPECT_NE(p.at(1), 0);
    EXPECT_EQ(p.at(64), 0);
    EXPECT_NE(p.at(65), 0);

    ChannelComposite w;
    w.prepare = true;
    w.white = true;
    w.mask = mask;
    ASSERT_EQ(renderChannelComposite(&p.base, w), 0);
    EXPECT_EQ(p.at(0), 0);
    EXPECT_EQ(p.at(1), 255);
    EXPECT_EQ(p.at(64), 0);

    ChannelComposite none;
    EXPECT_EQ(renderChannelComposite(&p.base, none), 256);
    // An output smaller than the image is refused unless it is prepared.
    heapT<unsigned char> small(10);
    ChannelComposite s;
    s.pixels = frame.data();
    s.output = &small;
    EXPECT_EQ(renderChannelComposite(&p.base, s), 256);
    s.prepare = true;
    EXPECT_EQ(renderChannelComposite(&p.base, s), 0);
    EXPECT_EQ(small.count(), 80);
    // An empty drawn area: prepared, nothing drawn, the record untouched.
    const rectT<int> outside(20, 20, 5, 5);
    p.rec().dataMin = 1234;
    s.region = &outside;
    EXPECT_EQ(renderChannelComposite(&p.base, s), 0);
    EXPECT_EQ(p.rec().dataMin, 1234);
}

// Large frames are drawn in bands of rows on several threads; every band follows the same rule
// and the data range joins all of them.
TEST(RenderIndex, LargeFramesDrawnInBandsMatchThePerPixelRule)
{
    std::mt19937 rng(2024);
    const int W = 1100, H = 1000;
    const std::vector<uint16_t> u = randomPlane<uint16_t>(rng, size_t(W) * H);
    std::vector<float> f(size_t(W) * H);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (auto& v : f)
        v = d(rng);
    f[size_t(W) * 700 + 5] = kNaNf;
    Part p(W, H, 2);
    ASSERT_EQ(renderPlane(p, u.data(), 2, 1000, 50000, true, nullptr, 3, 2), 0);
    double mn = INFINITY, mx = -INFINITY;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint16_t v = u[size_t(y) * W + x];
            ASSERT_EQ(p.at(int64_t(y) * W + x), 255 - refIntIndex(v, 1000, 50000)) << x << "," << y;
            if (y >= 3 && x >= 2) {
                mn = std::min(mn, double(v));
                mx = std::max(mx, double(v));
            }
        }
    EXPECT_EQ(p.rec().dataMin, mn);
    EXPECT_EQ(p.rec().dataMax, mx);

    Part q(W, H, 6);
    ASSERT_EQ(renderPlane(q, f.data(), 6, -1.5, 1.5), 0);
    mn = INFINITY;
    mx = -INFINITY;
    for (size_t i = 0; i < f.size(); ++i) {
        ASSERT_EQ(q.at(int64_t(i)), refFloatIndex(f[i], -1.5f, 1.5f)) << i;
        if (!std::isnan(f[i])) {
            mn = std::min(mn, double(f[i]));
            mx = std::max(mx, double(f[i]));
        }
    }
    EXPECT_EQ(q.rec().dataMin, mn);
    EXPECT_EQ(q.rec().dataMax, mx);

    DispLutRecord recs[3];
    for (int k = 0; k < 3; ++k) {
        recs[k].dispMin = 100 * k;
        recs[k].dispMax = 20000 + 9000 * k;
    }
    Part c(W, H, 2);
    ChannelComposite cc;
    cc.prepare = true;
    cc.composite = true;
    cc.pixels = u.data();
    cc.green = u.data() + 1;  // the same values shifted by one pixel
    cc.blue = nullptr;        // a missing colour draws 0
    for (int k = 0; k < 3; ++k)
        cc.channelRecords[k] = &recs[k];
    const rectT<int> region(0, 0, W, H - 1);  // keeps the shifted plane inside its storage
    cc.region = &region;
    ASSERT_EQ(renderChannelComposite(&c.base, cc), 0);
    for (int64_t i = 0; i < int64_t(W) * (H - 1); ++i) {
        ASSERT_EQ(c.at(4 * i), refIntIndex(u[size_t(i)], 0, 20000)) << i;
        ASSERT_EQ(c.at(4 * i + 1), refIntIndex(u[size_t(i) + 1], 100, 29000)) << i;
        ASSERT_EQ(c.at(4 * i + 2), 0) << i;
    }
}

// Windows on different threads render with different display ranges at the same time; each
// must get its own indices, also while the tables of other ranges are made and dropped.
TEST(RenderIndex, ConcurrentRendersWithDifferentRanges)
{
    std::mt19937 rng(99);
    const int W = 64, H = 64;
    const std::vector<uint16_t> frame = randomPlane<uint16_t>(rng, W * H);
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Part p(W, H, 2);
            for (int round = 0; round < 50; ++round) {
                // Many more ranges than are kept at once: tables are dropped while others render.
                const double lo = 1000.0 * t + 37 * (round / 2), hi = 30000.0 + 5000 * t;
                renderPlane(p, frame.data(), 2, lo, hi, round % 2 == 1);
                for (int i = 0; i < W * H; ++i) {
                    int want = refIntIndex(frame[size_t(i)], lo, hi);
                    if (round % 2)
                        want = 255 - want;
                    failures[size_t(t)] += p.at(i) != want;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

// Regression: a clipped drawing (a tile drawn beyond the strips of the tiles before it) read the
// mask from bit 0 of its clipped area instead of its place in the region.
TEST(RenderComposite, MaskBitsOfAClippedAreaKeepTheirPlaceInTheRegion)
{
    std::vector<uint16_t> frame(4 * 2, 1000);
    Part p(4, 2, 2);
    uint64_t mask[1] = {uint64_t(1) << 2 | uint64_t(1) << 7};   // pixels (2, 0) and (3, 1)
    const rectT<int> region(0, 0, 4, 2), clip(2, 0, 2, 2);
    ChannelComposite c;
    c.prepare = true;
    c.pixels = frame.data();
    c.region = &region;
    c.clip = &clip;
    c.mask = mask;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    const int expectedZero[8] = {1, 1, 1, 0, 1, 1, 0, 1};   // columns 0-1 clipped away, then the masked pixels
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p.at(i) == 0, expectedZero[i] == 1) << "pixel " << i;
}

// Every value of each integer type through a table of display ranges chosen at the edges of the
// fast row form: empty and two-value spans, spans around 256 and powers of two, bounds below,
// above and far outside the type's values, both directions of the colour table. Rows of an odd
// width so the row tails are drawn as well.
template <class T>
void checkEveryValueAgainstTheRule()
{
    const int type = pixelTypeOf<T>();
    const int64_t count = int64_t(std::numeric_limits<T>::max()) - std::numeric_limits<T>::min() + 1;
    const int W = 253, H = int((count + W - 1) / W);
    std::vector<T> plane(size_t(W) * H);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = T(int64_t(std::numeric_limits<T>::min()) + int64_t(i % size_t(count)));
    const double ranges[][2] = {
        {0, 65535},  {0, 255},      {0, 256},        {0, 257},       {100, 12000},    {5.2, 5.7},
        {5, 6},      {-1000, 300},  {-32768, 32767}, {-128, 127},    {70000, 80000},  {-3e9, 3e9},
        {1, 65541},  {40000, 1e6},  {3, 4099},       {3, 4098},      {0, 16777216},   {0, 16778216},
        {-200, -100}, {126, 127},   {254, 255},      {65534, 65535}, {-32769, -32767}, {32766, 40000},
    };
    for (const auto& range : ranges)
        for (bool inverted : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " range " << range[0] << ".." << range[1]
                                            << (inverted ? " inverted" : ""));
            Part p(W, H, type);
            ASSERT_EQ(renderPlane(p, plane.data(), type, range[0], range[1], inverted), 0);
            const double lo = truncBound(p.rec().dispMin), hi = truncBound(p.rec().dispMax);
            for (size_t i = 0; i < plane.size(); ++i) {
                int want = refIntIndex(plane[i], lo, hi);
                if (inverted)
                    want = 255 - want;
                ASSERT_EQ(p.at(int64_t(i)), want) << "value " << int(plane[i]);
            }
            EXPECT_EQ(p.rec().dataMin, double(std::numeric_limits<T>::min()));
            EXPECT_EQ(p.rec().dataMax, double(std::numeric_limits<T>::max()));
        }
}

TEST(RenderIndex, EveryValueOfEveryIntegerTypeMatchesTheRuleAtTheRangeEdges)
{
    checkEveryValueAgainstTheRule<uint8_t>();
    checkEveryValueAgainstTheRule<int8_t>();
    checkEveryValueAgainstTheRule<uint16_t>();
    checkEveryValueAgainstTheRule<int16_t>();
}

// Three planes holding every value of the type (in different orders) through ranges at the edges
// of the fast row form, each colour with its own; the data ranges come back per colour.
template <class T>
void checkCompositeOfEveryValue()
{
    const int type = pixelTypeOf<T>();
    const int64_t count = int64_t(std::numeric_limits<T>::max()) - std::numeric_limits<T>::min() + 1;
    const int W = 253, H = int((count + W - 1) / W);
    const size_t n = size_t(W) * H;
    std::vector<T> planes[3];
    for (int k = 0; k < 3; ++k) {
        planes[k].resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int64_t j = k == 1 ? count - 1 - int64_t(i % size_t(count)) : int64_t((i * (k + 1)) % size_t(count));
            planes[k][i] = T(int64_t(std::numeric_limits<T>::min()) + j);
        }
    }
    const double ranges[][3][2] = {
        {{0, 255}, {5, 6}, {100, 12000}},
        {{-128, 127}, {126, 127}, {0, 65535}},
        {{-32768, 32767}, {3, 4098}, {40000, 1e6}},
        {{254, 255.9}, {0, 3e9}, {1, 65541}},
        {{7, 200}, {-3e9, 3e9}, {65534, 65535}},
    };
    for (const auto& set : ranges) {
        SCOPED_TRACE(testing::Message() << "type " << type << " red " << set[0][0] << ".." << set[0][1]);
        DispLutRecord recs[3];
        for (int k = 0; k < 3; ++k) {
            recs[k].dispMin = set[k][0];
            recs[k].dispMax = set[k][1];
        }
        Part p(W, H, type);
        ChannelComposite c;
        c.prepare = true;
        c.composite = true;
        c.pixels = planes[0].data();
        c.green = planes[1].data();
        c.blue = planes[2].data();
        for (int k = 0; k < 3; ++k)
            c.channelRecords[k] = &recs[k];
        ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(p.at(int64_t(4 * i) + k),
                          refIntIndex(planes[k][i], truncBound(set[k][0]), truncBound(set[k][1])))
                    << "pixel " << i << " colour " << k;
            ASSERT_EQ(p.at(int64_t(4 * i) + 3), 0);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(recs[k].dataMin, double(std::numeric_limits<T>::min()));
            EXPECT_EQ(recs[k].dataMax, double(std::numeric_limits<T>::max()));
        }
    }
}

TEST(RenderComposite, EveryValueOfEveryIntegerTypeMatchesTheRuleAtTheRangeEdges)
{
    checkCompositeOfEveryValue<uint8_t>();
    checkCompositeOfEveryValue<int8_t>();
    checkCompositeOfEveryValue<uint16_t>();
    checkCompositeOfEveryValue<int16_t>();
}

// Data ranges strictly inside the type's values, met only in the vector part of a row or only in
// its tail, for single planes and composites: the lane minima and maxima must come back exact.
template <class T>
void checkInnerDataRange()
{
    const int type = pixelTypeOf<T>();
    const int W = 45, H = 3;  // two 16-pixel steps and a 13-pixel tail per row
    const int64_t base = std::is_signed_v<T> ? -20 : 40, spread = sizeof(T) == 1 ? 50 : 3000;
    struct Case {
        int64_t minAt, maxAt;  // pixel numbers of the extremes
    } cases[] = {{5, 17}, {40, 44}, {0, 134}, {130, 66}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "type " << type << " extremes at " << cs.minAt << ", " << cs.maxAt);
        std::vector<T> plane(size_t(W) * H);
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = T(base + 1 + int64_t(i * 7) % (spread - 1));
        plane[size_t(cs.minAt)] = T(base);
        plane[size_t(cs.maxAt)] = T(base + spread);
        const double lo = double(base + 2), hi = double(base + spread / 2);
        Part p(W, H, type);
        ASSERT_EQ(renderPlane(p, plane.data(), type, lo, hi), 0);
        EXPECT_EQ(p.rec().dataMin, double(base));
        EXPECT_EQ(p.rec().dataMax, double(base + spread));

        DispLutRecord recs[3];
        for (auto& r : recs) {
            r.dispMin = lo;
            r.dispMax = hi;
        }
        Part q(W, H, type);
        ChannelComposite c;
        c.prepare = true;
        c.composite = true;
        c.pixels = c.green = c.blue = plane.data();
        for (int k = 0; k < 3; ++k)
            c.channelRecords[k] = &recs[k];
        ASSERT_EQ(renderChannelComposite(&q.base, c), 0);
        for (const auto& r : recs) {
            EXPECT_EQ(r.dataMin, double(base));
            EXPECT_EQ(r.dataMax, double(base + spread));
        }
    }
}

TEST(RenderIndex, DataRangeInsideTheTypeIsExactInRowsAndTails)
{
    checkInnerDataRange<uint8_t>();
    checkInnerDataRange<int8_t>();
    checkInnerDataRange<uint16_t>();
    checkInnerDataRange<int16_t>();
}

// The index rows have a 256-bit form chosen at run time where the processor has it; the checks
// above run on it there, and here again on the 128-bit baseline, which must agree with the same
// rule (random frames, every value at the range edges, the data range in rows and tails).
TEST(RenderIndex, TheBaselineRowsMatchTheRuleToo)
{
    struct Baseline {
        Baseline() { qvkernel::forceBaselineLanes(true); }
        ~Baseline() { qvkernel::forceBaselineLanes(false); }
    } baseline;
    std::mt19937 rng(54321);
    checkRandomFrames<uint8_t>(rng);
    checkRandomFrames<int8_t>(rng);
    checkRandomFrames<uint16_t>(rng);
    checkRandomFrames<int16_t>(rng);
    checkEveryValueAgainstTheRule<uint8_t>();
    checkEveryValueAgainstTheRule<int8_t>();
    checkEveryValueAgainstTheRule<uint16_t>();
    checkEveryValueAgainstTheRule<int16_t>();
    checkInnerDataRange<uint8_t>();
    checkInnerDataRange<int16_t>();
}

// Rows of several whole 32-byte steps and of lengths around their multiples: every path draws
// the indices and finds the data range of the 128-bit baseline checked above.
template <class T>
void checkWideRowsOnEveryPath(std::mt19937& rng)
{
    const int type = pixelTypeOf<T>();
    std::uniform_real_distribution<double> bound(std::is_signed_v<T> ? -30000.0 : 0.0, 60000.0);
    for (int W : {1, 31, 63, 64, 65, 97, 130, 229, 253}) {
        for (int round = 0; round < 6; ++round) {
            const int H = 5;
            const std::vector<T> plane = randomPlane<T>(rng, size_t(W) * H);
            // Wide and narrow display ranges (one and two multiplications in the lanes).
            double lo = sizeof(T) == 1 ? bound(rng) / 250 : bound(rng), hi = lo + (round % 2 ? 7 : 3001);
            if constexpr (sizeof(T) == 1)
                hi = lo + (round % 2 ? 7 : 101);
            const bool inverted = round % 3 == 1;
            const int64_t skipRows = round % 2, skipCols = round == 4 ? 3 : 0;
            std::vector<uint8_t> baseline;
            double baseMin = 0, baseMax = 0;
            for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
                const lanetest::LanePath path(lanes);
                Part p(W, H, type);
                ASSERT_EQ(renderPlane(p, plane.data(), type, lo, hi, inverted, nullptr, skipRows, skipCols), 0);
                const std::vector<uint8_t> got(p.base.dispBuffer.data(), p.base.dispBuffer.data() + int64_t(W) * H);
                if (lanes == lanetest::Lanes::sse2) {
                    baseline = got;
                    baseMin = p.rec().dataMin;
                    baseMax = p.rec().dataMax;
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "type " << type << " width " << W << " round " << round
                                                << lanetest::laneName(lanes));
                ASSERT_EQ(got, baseline);
                EXPECT_EQ(p.rec().dataMin, baseMin);
                EXPECT_EQ(p.rec().dataMax, baseMax);
            }
        }
    }
}

TEST(RenderIndex, EveryLanePathDrawsWideRowsAsTheBaseline)
{
    std::mt19937 rng(97531);
    checkWideRowsOnEveryPath<uint8_t>(rng);
    checkWideRowsOnEveryPath<int8_t>(rng);
    checkWideRowsOnEveryPath<uint16_t>(rng);
    checkWideRowsOnEveryPath<int16_t>(rng);
}

// Float rows of lengths around the lane steps whose smallest or largest value is zero met with
// both signs (and NaN, infinities, values on the range's edges): every path draws the indices
// and reports the data range, down to the sign of a zero, as the 128-bit baseline does.
TEST(RenderIndex, EveryLanePathDrawsFloatRowsAndSignedZeroRangesAsTheBaseline)
{
    std::mt19937 rng(86420);
    const float values[] = {-0.0f, 0.0f, 0.0f, -0.0f, 0.5f, 1.0f, 2.0f, 3.75f, 4.0f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    std::uniform_int_distribution<int> pick(0, int(std::size(values)) - 1);
    for (int W : {15, 16, 17, 33, 47, 64, 100, 131}) {
        for (int round = 0; round < 8; ++round) {
            const int H = 3;
            std::vector<float> plane(size_t(W) * H);
            for (float& v : plane)
                v = values[pick(rng)];
            // Some frames never below zero, some never above it, so the zeros decide the range.
            if (round % 4 == 1)
                for (float& v : plane)
                    v = v < 0 ? -v : v;
            if (round % 4 == 2)
                for (float& v : plane)
                    v = v > 0 ? -v : v;
            const double lo = round % 2 ? -1.0 : 0.25, hi = round % 3 ? 3.5 : 255.0;
            const bool inverted = round % 3 == 1;
            std::vector<uint8_t> baseline;
            double baseMin = 0, baseMax = 0;
            for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
                const lanetest::LanePath path(lanes);
                Part p(W, H, 6);
                ASSERT_EQ(renderPlane(p, plane.data(), 6, lo, hi, inverted), 0);
                const std::vector<uint8_t> got(p.base.dispBuffer.data(), p.base.dispBuffer.data() + int64_t(W) * H);
                if (lanes == lanetest::Lanes::sse2) {
                    baseline = got;
                    baseMin = p.rec().dataMin;
                    baseMax = p.rec().dataMax;
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "width " << W << " round " << round << lanetest::laneName(lanes));
                ASSERT_EQ(got, baseline);
                EXPECT_EQ(std::bit_cast<uint64_t>(p.rec().dataMin), std::bit_cast<uint64_t>(baseMin));
                EXPECT_EQ(std::bit_cast<uint64_t>(p.rec().dataMax), std::bit_cast<uint64_t>(baseMax));
            }
        }
    }
}

// The expansion of display indices into colours, as the image's render did it pixel by pixel.
static void formerExpandThroughPalette(const uint8_t* in, uint32_t* out, int64_t n, const uint32_t palette[256])
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = palette[in[i]];
}

TEST(ExpandThroughPalette, EveryLengthAndIndexMatchesThePixelByPixelLookUpOnEveryPath)
{
    std::mt19937 rng(8080u);
    uint32_t palette[256];
    for (auto& c : palette)
        c = uint32_t(rng());
    std::vector<uint8_t> in(4099);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i < 256 ? i : rng());
    for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
        const lanetest::LanePath path(lanes);
        for (int64_t n : {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 63, 64, 100, 256, 4099})
            for (int64_t offset : {0, 1, 7}) {
                if (offset + n > int64_t(in.size()))
                    continue;
                std::vector<uint32_t> got(size_t(n) + 2, 0xdeadbeefu), want(size_t(n) + 2, 0xdeadbeefu);
                expandThroughPalette(in.data() + offset, got.data(), n, palette);
                formerExpandThroughPalette(in.data() + offset, want.data(), n, palette);
                ASSERT_EQ(got, want) << "length " << n << " offset " << offset << lanetest::laneName(lanes);
            }
    }
}

namespace {

// The colour table 9501 with every entry its own colour: red rises with the index, green falls
// and blue is the index's low bits spread, so every index and every brightness shows.
std::shared_ptr<ColorLut> useRampLut(Part& p)
{
    auto lut = std::make_shared<ColorLut>(QStringLiteral("ramp"), 9501);
    std::vector<ColorLut::Entry> e(256);
    for (int i = 0; i < 256; ++i)
        e[size_t(i)] = ColorLut::Entry(uint16_t(i * 257), uint16_t((255 - i) * 257), uint16_t((i % 16) * 4096 + 7));
    lut->setRgbs(e.data(), 256);
    p.base.ownLuts = {lut};
    p.base.curLutID = 9501;
    return lut;
}

template <class T>
std::vector<T> randomIntensities(std::mt19937& rng, size_t n)
{
    std::vector<T> v = randomPlane<T>(rng, n);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<float> d(-50.0f, 350.0f);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = i % 13 == 5 ? kNaNf : d(rng);
    }
    return v;
}

// Every intensity type through random ratios (NaN among them), both directions of the table,
// skipped rows and columns and a region partly outside the image, against the per-pixel rule
// worked out here in doubles with floor.
template <class T>
void checkRatioIntensityAgainstTheRule(std::mt19937& rng, int intensityType)
{
    const int W = 19, H = 13;
    const rectT<int> regions[] = {{0, 0, W, H}, {-4, 2, 17, 15}, {6, -3, -10, 9}};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "intensity type " << intensityType << " round " << round);
        const rectT<int>& r = regions[round % 3];
        const int64_t rw = std::abs(r.s.x), rh = std::abs(r.s.y);
        std::uniform_real_distribution<float> rd(-1.0f, 3.0f);
        std::vector<float> ratio(size_t(rw * rh));
        for (size_t i = 0; i < ratio.size(); ++i)
            ratio[i] = i % 11 == 3 ? kNaNf : rd(rng);
        const std::vector<T> intensity = randomIntensities<T>(rng, ratio.size());
        const double iRange[2] = {round % 2 ? 250.0 : -20.0, round % 2 ? 10.0 : 300.0};
        const int64_t skipRows = round % 3, skipCols = round % 2 ? 2 : 0;
        Part p(W, H, 6);
        useRampLut(p);
        p.rec().inverted = round % 4 == 1;
        p.rec().lutMin = -1;
        p.rec().lutMax = 3;
        double lo, hi;
        ChannelComposite c = ratioIntensityComposite(ratio.data(), intensity.data(), intensityType, iRange, lo, hi);
        lo = 0.25;
        hi = 2.5;
        c.region = &r;
        c.skipRows = skipRows;
        c.skipCols = skipCols;
        ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
        ASSERT_EQ(p.base.dispBuffer.count(), 4 * W * H);
        const DispLutRecord& rec = p.rec();
        const int64_t rx = r.o.x + std::min(r.s.x, 0), ry = r.o.y + std::min(r.s.y, 0);
        const int64_t top = std::max<int64_t>(ry, 0), left = std::max<int64_t>(rx, 0);
        double mn = 0, mx = 0;
        bool any = false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int64_t ix = x - rx, iy = y - ry;
                int want[4] = {0, 0, 0, 0};
                if (ix >= 0 && ix < rw && iy >= 0 && iy < rh) {
                    const bool counted = y - top >= skipRows && x - left >= skipCols;
                    const float v = counted ? ratio[size_t(iy * rw + ix)] : 0.0f;
                    int t = refFloatIndex(v, float(rec.dispMin), float(rec.dispMax));
                    if (rec.inverted)
                        t = 255 - t;
                    const double I = double(float(intensity[size_t(iy * rw + ix)]));
                    double k = (I - iRange[0]) / (iRange[1] - iRange[0]);
                    k = std::isnan(k) ? 0.0 : std::clamp(k, 0.0, 1.0);
                    const double rgb[3] = {t * 257.0, (255 - t) * 257.0, (t % 16) * 4096.0 + 7};
                    for (int q = 0; q < 3; ++q)
                        want[q] = int(std::floor(rgb[q] * k)) / 256;
                    if (counted && !std::isnan(v)) {
                        mn = any ? std::min(mn, double(v)) : double(v);
                        mx = any ? std::max(mx, double(v)) : double(v);
                        any = true;
                    }
                }
                for (int q = 0; q < 4; ++q)
                    ASSERT_EQ(p.at(4 * (y * W + x) + q), want[q]) << "pixel " << x << "," << y << " byte " << q;
            }
        EXPECT_EQ(rec.dataMin, mn);
        EXPECT_EQ(rec.dataMax, mx);
    }
}

} // namespace

TEST(RenderRatioIntensity, EveryIntensityTypeMatchesThePerPixelRule)
{
    std::mt19937 rng(20270133u);
    checkRatioIntensityAgainstTheRule<uint8_t>(rng, 1);
    checkRatioIntensityAgainstTheRule<uint16_t>(rng, 2);
    checkRatioIntensityAgainstTheRule<int16_t>(rng, 3);
    checkRatioIntensityAgainstTheRule<uint16_t>(rng, 4);
    checkRatioIntensityAgainstTheRule<uint16_t>(rng, 5);
    checkRatioIntensityAgainstTheRule<float>(rng, 6);
    checkRatioIntensityAgainstTheRule<int8_t>(rng, 7);
}

// A mask is the region's own bit plane, laid out as its pixels: where the region reaches past
// the image's edge, the bits of its pixels outside the image are passed over and each drawn
// pixel keeps the bit of its place in the region.
TEST(RenderComposite, MaskBitsOfARegionPastTheImageEdgeKeepTheirPlaceInTheRegion)
{
    std::vector<uint16_t> frame(4 * 3, 1000);
    // Region 4 x 3 from (-2, -1): the image's 3 x 2 pixels show its columns 2-3 and rows 1-2.
    Part p(3, 2, 2);
    const rectT<int> region(-2, -1, 4, 3);
    // Region pixels (2, 1) and (3, 2), bits 6 and 11; bit 0 lies outside the image.
    const uint64_t mask[1] = {uint64_t(1) | uint64_t(1) << 6 | uint64_t(1) << 11};
    ChannelComposite c;
    c.prepare = true;
    c.pixels = frame.data();
    c.region = &region;
    c.mask = mask;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    // Image pixels row by row: (0, 0) is region (2, 1), (1, 1) is region (3, 2); column 2 is not
    // drawn.
    const bool zero[6] = {true, false, true, false, true, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.at(i) == 0, zero[i]) << "pixel " << i;
}

// An image too large for its bitmap is refused with -108 and leaves the bitmap empty, whatever
// it held before, rather than drawing into a bitmap of another size.
TEST(RenderComposite, ABitmapThatCannotBeHadIsRefusedAndLeftEmpty)
{
    const uint16_t px[1] = {1000};
    Part p(2, 2, 2);
    ChannelComposite c;
    c.prepare = true;
    c.pixels = px;
    const rectT<int> one(0, 0, 1, 1);
    c.region = &one;
    ASSERT_EQ(renderChannelComposite(&p.base, c), 0);
    ASSERT_EQ(p.base.dispBuffer.count(), 4);
    p.base.imageRect = rectT<int>(0, 0, 1 << 26, 1 << 26);  // 2^54 bytes: past any address space
    c.composite = true;
    c.green = c.blue = px;
    DispLutRecord recs[3];
    for (int k = 0; k < 3; ++k)
        c.channelRecords[k] = &recs[k];
    EXPECT_EQ(renderChannelComposite(&p.base, c), -108);
    EXPECT_EQ(p.base.dispBuffer.count(), 0);
}

// The kernels called as the renderer calls them, for cases the frame tests above do not reach.
TEST(RenderIndex, KernelsOnNegativeFloatRangesSignedBytesAndOffsetSparseAreas)
{
    double range[2] = {};
    uint8_t out[6] = {};
    // A float range wholly below 0: the index of 0.0, in the skipped row and column, is 255.
    const std::vector<float> f(6, -3.0f);
    RenderArea a;
    a.width = 3;
    a.height = 2;
    a.inStride = 3;
    a.outRowBytes = 3;
    for (bool inverted : {false, true}) {
        renderIndexDenseFloat(range, f.data(), out, a, inverted, 1, 1, -4.0f, -2.0f);
        const int z = inverted ? 0 : 255, v = refFloatIndex(-3.0f, -4.0f, -2.0f);
        const int want[6] = {z, z, z, z, inverted ? 255 - v : v, inverted ? 255 - v : v};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out[i], want[i]) << i << (inverted ? " inverted" : "");
        EXPECT_EQ(range[0], -3.0);
        EXPECT_EQ(range[1], -3.0);
    }
    // Signed bytes: raw, each byte as it is; else the rule, the range starting from the last pixel
    // (which is all it holds when every row is skipped).
    const int8_t s8[3] = {-1, 5, -128};
    a.height = 1;
    renderIndexDense<int8_t>(range, 7, s8, out, a, -10, 10, false, true, 0, 0);
    EXPECT_EQ(out[0], 0xff);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0x80);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 255.0);
    renderIndexDense<int8_t>(range, 7, s8, out, a, -10, 10, false, false, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], refIntIndex(s8[i], -10, 10)) << i;
    EXPECT_EQ(range[0], -128.0);
    EXPECT_EQ(range[1], 5.0);
    renderIndexDense<int8_t>(range, 7, s8, out, a, -10, 10, false, false, 5, 0);
    EXPECT_EQ(range[0], -128.0);
    EXPECT_EQ(range[1], -128.0);
    // A sparse area that starts at column 1 leaves the entry of column 0 out.
    SparsePixelList list(0, 1000);
    ASSERT_EQ(list.resize(3), 0);
    *list.elementAt(0) = {0, 0, 0};
    *list.elementAt(1) = {1, 0, 0};
    *list.elementAt(2) = {2, 0, 0};
    const int16_t s16[3] = {-5, 100, 0};
    a.col0 = 1;
    a.width = 2;
    renderIndexSparse<int16_t>(range, 3, s16, out, a, -100, 100, true, list);
    EXPECT_EQ(out[0], 255 - refIntIndex(100, -100, 100));
    EXPECT_EQ(out[1], 255 - refIntIndex(0, -100, 100));
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 100.0);
}
