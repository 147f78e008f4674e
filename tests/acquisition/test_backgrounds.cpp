// Background images of a camera panel: the correction kernels against values worked out by hand,
// and taking, matching and using backgrounds through the simulated camera, pixel for pixel.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "tests/support/lanePath.h"
#include "acquisition/backgroundCorrection.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"

namespace {

int bytesOf(int type) { return BioImageOnline::bytesPerPixelOf(type); }

void putValue(std::vector<uint8_t>& b, int type, int64_t i, double v)
{
    const int n = bytesOf(type);
    uint8_t* p = b.data() + i * n;
    switch (type) {
    case 1: { uint8_t x = uint8_t(v); std::memcpy(p, &x, 1); break; }
    case 7: { int8_t x = int8_t(v); std::memcpy(p, &x, 1); break; }
    case 3: { int16_t x = int16_t(v); std::memcpy(p, &x, 2); break; }
    case 6: { float x = float(v); std::memcpy(p, &x, 4); break; }
    default: { uint16_t x = uint16_t(v); std::memcpy(p, &x, 2); break; }
    }
}

double getValue(const uint8_t* p, int type, int64_t i)
{
    p += i * bytesOf(type);
    switch (type) {
    case 1: return *p;
    case 7: { int8_t x; std::memcpy(&x, p, 1); return x; }
    case 3: { int16_t x; std::memcpy(&x, p, 2); return x; }
    case 6: { float x; std::memcpy(&x, p, 4); return x; }
    default: { uint16_t x; std::memcpy(&x, p, 2); return x; }
    }
}

std::vector<uint8_t> onePixel(int type, double v)
{
    std::vector<uint8_t> b(size_t(bytesOf(type)));
    putValue(b, type, 0, v);
    return b;
}

}  // namespace

// One pixel v over background g with mean M, per pixel type; the expected values are worked out
// by hand from v x trunc(M) / g, truncated toward zero and held within the type.
TEST(BackgroundKernels, FlatFieldPerPixelType)
{
    struct Case {
        int type;
        double v, g, mean, want;
    };
    const Case cases[] = {
        {1, 100, 50, 25.9, 50},          // the mean is truncated to 25
        {1, 7, 0, 10, 255},              // no background: the largest value
        {1, 200, 1, 100, 255},           // 20000 held at 255
        {2, 500, 2000, 1000.6, 250},     // factor 1000
        {2, 9, 0, 3, 65535},
        {2, 65535, 65535, 65535, 65535}, // the product does not fit in 32 bits
        {4, 4000, 8, 2, 1000},
        {5, 16000, 2, 1, 8000},
        {3, 300, 3, 7, 700},
        {3, 5, 0, 7, 32767},
        {3, -7, 2, 1, -3},               // truncated toward zero
        {7, 50, -2, 3, -75},
        {7, 1, 0, 2, 127},
        {6, 3, 2, 5, 7.5},
        {6, 3, 0, 5, 2147483648.0},
        {6, 1e30, 1, 1e10, 2147483648.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " v " << c.v << " g " << c.g);
        std::vector<uint8_t> img = onePixel(c.type, c.v), bg = onePixel(c.type, c.g);
        FlatFieldRange range;
        flatFieldRegion(c.type, img.data(), BackgroundPlane{bg.data(), 1, 1}, rectT<int>(0, 0, 1, 1), c.mean, &range);
        EXPECT_EQ(getValue(img.data(), c.type, 0), c.want);
        EXPECT_EQ(range.any, c.g != 0);
        if (range.any) {
            EXPECT_EQ(range.minimum, c.want);
            EXPECT_EQ(range.maximum, c.want);
        }
    }
}

// Quotients below a signed type's minimum used to wrap around (a dark pixel turned bright).
TEST(BackgroundKernels, SignedQuotientBelowTheMinimumSaturates)
{
    struct Case {
        int type;
        double v, g, mean, want;
    };
    for (const Case c : {Case{3, -30000, 1, 10, -32768}, Case{3, 30000, -1, 10, -32768}, Case{7, -100, 1, 5, -128},
                         Case{7, 100, -1, 100, -128}, Case{3, -30000, -1, 10, 32767}}) {
        std::vector<uint8_t> img = onePixel(c.type, c.v), bg = onePixel(c.type, c.g);
        flatFieldRegion(c.type, img.data(), BackgroundPlane{bg.data(), 1, 1}, rectT<int>(0, 0, 1, 1), c.mean, nullptr);
        EXPECT_EQ(getValue(img.data(), c.type, 0), c.want) << c.type << " " << c.v << " " << c.g;
    }
}

// Whole 16-bit planes against the integer quotient worked out pixel by pixel, for factors from 0
// to the largest 16-bit one, with values and backgrounds over the whole range (zeros, ones and
// the largest value among them) and region widths that leave a remainder after any run of pixels
// the kernel takes at once.
TEST(BackgroundKernels, FlatFieldOf16BitPlanesEqualsTheIntegerQuotient)
{
    constexpr int kW = 61, kH = 9;
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> any(0, 65535), pick(0, 9);
    auto value = [&] {
        switch (pick(rng)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 65535;
        case 3: return 1 + any(rng) % 16;
        default: return any(rng);
        }
    };
    std::vector<uint16_t> bg(size_t(kW) * kH);
    for (auto& g : bg)
        g = uint16_t(value());
    const BackgroundPlane plane{bg.data(), kW, kH};
    for (const double mean : {0.0, 1.0, 2.0, 1200.4, 32768.0, 65534.9, 65535.0})
        for (const rectT<int>& region : {rectT<int>(0, 0, kW, kH), rectT<int>(3, 1, 50, 7), rectT<int>(-5, 0, 23, 2),
                                         rectT<int>(kW - 1, kH - 1, -37, -4)}) {
            SCOPED_TRACE(testing::Message() << "mean " << mean << " region " << region.o.x << "," << region.o.y
                                            << " " << region.s.x << "x" << region.s.y);
            const int w = std::abs(region.s.x), h = std::abs(region.s.y);
            const int left = region.o.x + std::min(region.s.x, 0), top = region.o.y + std::min(region.s.y, 0);
            std::vector<uint16_t> img(size_t(w) * size_t(h));
            for (auto& v : img)
                v = uint16_t(value());
            std::vector<uint16_t> want = img;
            const uint64_t m = uint64_t(mean);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int bx = left + x, by = top + y;
                    if (bx < 0 || bx >= kW || by < 0 || by >= kH)
                        continue;
                    const uint64_t g = bg[size_t(by * kW + bx)];
                    uint16_t& o = want[size_t(y * w + x)];
                    o = g == 0 ? 65535 : uint16_t(std::min<uint64_t>(uint64_t(o) * m / g, 65535));
                }
            for (const lanetest::Lanes lanes : lanetest::kEachLanePath)
                for (const int type : {2, 4, 5}) {
                    const lanetest::LanePath path(lanes);
                    std::vector<uint16_t> got = img;
                    flatFieldRegion(type, got.data(), plane, region, mean, nullptr);
                    ASSERT_EQ(got, want) << "type " << type << lanetest::laneName(lanes);
                }
        }
}

// The 16-bit correction estimates each quotient in single precision and then makes it exact: the
// pixels whose v x m lies exactly on, just below and just above a multiple of g (where an
// estimate rounds across the integer), quotients next to the largest value, and every factor's
// extremes, each checked against the integer quotient, in runs long enough for the wide path.
TEST(BackgroundKernels, FlatFieldQuotientsBesideAnIntegerAreExact)
{
    for (const uint32_t m : {1u, 3u, 1200u, 4095u, 32767u, 65521u, 65535u}) {
        std::vector<uint16_t> v, g;
        for (uint32_t gv : {1u, 2u, 3u, 7u, 255u, 1000u, 1201u, 4093u, 32768u, 65521u, 65534u, 65535u})
            for (uint32_t q : {0u, 1u, 2u, 999u, 65533u, 65534u, 65535u, 65536u, 70000u}) {
                // v x m near q x g, for the v that fit.
                const uint64_t target = uint64_t(q) * gv;
                for (const int64_t d : {-int64_t(gv), int64_t(-1), int64_t(0), int64_t(1), int64_t(gv) - 1})
                    for (const int64_t dv : {-1, 0, 1}) {
                        const int64_t t = int64_t(target) + d;
                        if (t < 0)
                            continue;
                        const int64_t vv = t / int64_t(m) + dv;
                        if (vv < 0 || vv > 65535)
                            continue;
                        v.push_back(uint16_t(vv));
                        g.push_back(uint16_t(gv));
                    }
            }
        for (const uint16_t vv : {uint16_t(0), uint16_t(1), uint16_t(65535)}) {
            v.push_back(vv);
            g.push_back(0);
        }
        while (v.size() % 16 != 5) {
            v.push_back(65535);
            g.push_back(1);
        }
        std::vector<uint16_t> want = v;
        for (size_t i = 0; i < v.size(); ++i)
            want[i] = g[i] == 0 ? 65535 : uint16_t(std::min<uint64_t>(uint64_t(v[i]) * m / g[i], 65535));
        const int w = int(v.size());
        for (const lanetest::Lanes lanes : lanetest::kEachLanePath) {
            const lanetest::LanePath path(lanes);
            std::vector<uint16_t> got = v;
            flatFieldRegion(2, got.data(), BackgroundPlane{g.data(), w, 1}, rectT<int>(0, 0, w, 1), double(m), nullptr);
            for (size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << "m " << m << " pixel " << i << " g " << g[i] << lanetest::laneName(lanes);
        }
    }
}

// Values whose product with the factor stays below 2^24 take the single-precision estimate as it
// is: for every background 1 .. 65535 the values that put v x m on, just below and just above a
// multiple of g, up to the largest such value, and the values just past it (which are corrected),
// each in long runs of their own kind, checked against the integer quotient.
TEST(BackgroundKernels, FlatFieldEstimatesBelowTwoToTheTwentyFourAreExact)
{
    for (const uint32_t m : {1u, 255u, 256u, 257u, 1200u, 4095u, 40000u, 65535u}) {
        const uint32_t limit = std::min<uint32_t>(((1u << 24) - 1) / m, 65535u);
        std::vector<uint16_t> v, g;
        auto pad = [&] {
            while (v.size() % 64 != 0) {
                v.push_back(uint16_t(limit));
                g.push_back(uint16_t(1 + v.size() % 7));
            }
        };
        for (uint32_t gv = 1; gv <= 65535; ++gv) {
            // The largest quotient a value up to the limit reaches, and the values around it.
            const uint64_t q = uint64_t(limit) * m / gv;
            for (const uint64_t k : {q, q > 0 ? q - 1 : 0}) {
                const uint64_t up = (k * gv + m - 1) / m;   // v x m on or just above k x g
                for (const uint64_t vv : {up, up > 0 ? up - 1 : 0, up + 1})
                    if (vv <= limit) {
                        v.push_back(uint16_t(vv));
                        g.push_back(uint16_t(gv));
                    }
            }
        }
        v.push_back(uint16_t(limit));
        g.push_back(0);
        pad();
        if (limit < 65535)
            for (uint32_t gv = 1; gv <= 65535; gv += 3) {
                v.push_back(uint16_t(std::min<uint32_t>(limit + 1 + gv % 3, 65535)));
                g.push_back(uint16_t(gv));
            }
        pad();
        std::vector<uint16_t> want = v;
        for (size_t i = 0; i < v.size(); ++i)
            want[i] = g[i] == 0 ? 65535 : uint16_t(std::min<uint64_t>(uint64_t(v[i]) * m / g[i], 65535));
        const int w = int(v.size());
        for (const lanetest::Lanes lanes : lanetest::kEachLanePath) {
            const lanetest::LanePath path(lanes);
            std::vector<uint16_t> got = v;
            flatFieldRegion(2, got.data(), BackgroundPlane{g.data(), w, 1}, rectT<int>(0, 0, w, 1), double(m), nullptr);
            int64_t differ = 0;
            for (size_t i = 0; i < v.size(); ++i)
                differ += got[i] != want[i];
            EXPECT_EQ(differ, 0) << "m " << m << lanetest::laneName(lanes);
        }
    }
}

TEST(BackgroundKernels, ScaledCopyTruncatesAndHoldsWithinTheType)
{
    struct Case {
        int type;
        double g;
        float ratio;
        double want;
    };
    const Case cases[] = {
        {1, 200, 2.0f, 255}, {1, 100, 2.0f, 200}, {2, 3, 0.5f, 1}, {2, 40000, 2.0f, 65535},
        {3, -20000, 2.0f, -32768}, {3, -3, 0.5f, -1}, {7, -100, 2.0f, -128}, {6, 1.5, 2.0f, 3.0},
        {6, 1e6, 3000.0f, 3e9},   // float values are not held within an integer range
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bg = onePixel(c.type, c.g), dst = onePixel(c.type, 0);
        scaleBackgroundRegion(c.type, BackgroundPlane{bg.data(), 1, 1}, rectT<int>(0, 0, 1, 1), dst.data(), c.ratio,
                              false);
        EXPECT_EQ(getValue(dst.data(), c.type, 0), c.want) << c.type << " " << c.g;
    }
}

// Four tiles of a 2 x 2 layout each read the background at their own origin; a size given
// negative reads from the opposite corner.
TEST(BackgroundKernels, RegionsReadTheBackgroundAtTheirOwnPosition)
{
    constexpr int W = 8, H = 6;
    std::vector<uint8_t> bg(size_t(W * H * 2));
    for (int i = 0; i < W * H; ++i)
        putValue(bg, 2, i, 100 + i);
    const BackgroundPlane plane{bg.data(), W, H};
    const rectT<int> tiles[] = {{0, 0, 4, 3}, {4, 0, 4, 3}, {0, 3, 4, 3}, {8, 6, -4, -3}};
    const int origin[][2] = {{0, 0}, {4, 0}, {0, 3}, {4, 3}};
    for (int t = 0; t < 4; ++t) {
        std::vector<uint8_t> dst(size_t(4 * 3 * 2));
        scaleBackgroundRegion(2, plane, tiles[t], dst.data(), 1.0f, true);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(getValue(dst.data(), 2, i * 4 + j), 100 + (origin[t][1] + i) * W + origin[t][0] + j)
                    << "tile " << t << " (" << j << ", " << i << ")";
    }
}

// A region that reaches past the background plane reads nothing outside it (the address
// sanitizer of the headless tests watches): the pixels without background stay as they were.
TEST(BackgroundKernels, PixelsOutsideTheBackgroundStayUnchanged)
{
    std::vector<uint8_t> bg(4 * 4, 10);
    const BackgroundPlane plane{bg.data(), 4, 4};
    std::vector<uint8_t> img(6 * 3, 50), dst(6 * 3, 77);
    flatFieldRegion(1, img.data(), plane, rectT<int>(-1, 2, 6, 3), 20, nullptr);
    scaleBackgroundRegion(1, plane, rectT<int>(-1, 2, 6, 3), dst.data(), 2.0f, false);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j) {
            const bool inside = i < 2 && j >= 1 && j <= 4;
            EXPECT_EQ(img[size_t(i * 6 + j)], inside ? 100 : 50) << j << "," << i;
            EXPECT_EQ(dst[size_t(i * 6 + j)], inside ? 20 : 77) << j << "," << i;
        }
    // An empty region changes nothing.
    std::vector<uint8_t> one(1, 9);
    flatFieldRegion(1, one.data(), plane, rectT<int>(0, 0, 0, 5), 20, nullptr);
    EXPECT_EQ(one[0], 9);
}

namespace {

bool waitMain(const std::function<bool()>& done, int seconds = 20)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds) * int64_t(NSEC_PER_SEC)));
}

class Backgrounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->fullImage.setBackEnd(&cam);
        p0->seqImage.setBackEnd(&cam);
        p0->seqImage.backupFolder = dir.path();
    }
    void TearDown() override
    {
        waitMain([&] { return p0->status == 0 && p1->status == 0; });
        p1.reset();
        p0.reset();
        PrefRecordRegistry::shared().reset();
    }
    // Background k in use: exposure count, binning and frames to average.
    void useBackground(size_t k, int32_t exposure, int32_t bin, int32_t average = 1)
    {
        p0->backgroundFlags[k] = true;
        p0->backgrounds[k].exposureCount = exposure;
        p0->backgrounds[k].binX = p0->backgrounds[k].binY = bin;
        p0->backgrounds[k].averageN = average;
    }

    QTemporaryDir dir;
    SimulatedCamera cam;
    std::unique_ptr<BioImageDialog> p0, p1;
};

}  // namespace

// Backgrounds are taken at the full frame's camera size divided by their binning; their data are
// the camera's frames and their means the means of those frames.
TEST_F(Backgrounds, TakeFillsEachBackgroundInUseWithTheCamerasFrame)
{
    ASSERT_EQ(p0->fullImage.setGeometry(24, 12, 2, 1, 1, 1), 0);
    useBackground(1, 2, 1);
    useBackground(4, 3, 2);
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    EXPECT_EQ(cam.exposureTimes(), (std::vector<double>{2.0, 3.0}));
    const BioImageOnline& b1 = p0->backgroundImages[1];
    BioImageOnline& b4 = p0->backgroundImages[4];
    EXPECT_EQ(b1.width, 24);
    EXPECT_EQ(b4.width, 12);
    EXPECT_EQ(b4.height, 6);
    EXPECT_FALSE(p0->backgroundImages[0].dataLoaded);
    ASSERT_TRUE(b4.dataLoaded);
    double sum = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const double want = SimulatedCamera::pixel(2, 1, 0, x, y);
            sum += want;
            ASSERT_EQ(getValue(b4.planeBytesAt(0, 0, 0), 2, y * 12 + x), want) << x << "," << y;
        }
    EXPECT_DOUBLE_EQ(p0->backgroundMeans[4][0], sum / 72.0);
}

// A take gives each background the display range of its first plane: the smallest and largest
// of the camera's values, worked out here from the simulated pattern.
TEST_F(Backgrounds, TakeSetsTheDisplayRangeOfEachBackgroundToItsFrame)
{
    ASSERT_EQ(p0->fullImage.setGeometry(20, 10, 2, 1, 1, 1), 0);
    useBackground(2, 4, 2);
    useBackground(5, 1, 1);
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    int shot = 0;
    for (size_t k : {size_t(2), size_t(5)}) {
        const BioImageOnline& b = p0->backgroundImages[k];
        double lo = 1e300, hi = -1e300;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const double v = SimulatedCamera::pixel(2, shot, 0, x, y);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        ASSERT_LT(lo, hi) << k;
        EXPECT_EQ(p0->backgroundRecords[k].dispMin, lo) << k;
        EXPECT_EQ(p0->backgroundRecords[k].dispMax, hi) << k;
        ++shot;
    }
    // A background not in use keeps the record it had.
    EXPECT_EQ(p0->backgroundRecords[0].dispMax, DispLutRecord().dispMax);
}

// With 3 frames to average a background runs passes until three frames are averaged; with 1 it
// runs exactly one.
TEST_F(Backgrounds, AveragedBackgroundHoldsTheMeanOfItsPasses)
{
    ASSERT_EQ(p0->fullImage.setGeometry(10, 4, 2, 1, 1, 1), 0);
    useBackground(0, 1, 1, 3);
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    EXPECT_EQ(cam.shots(), 3);
    const uint8_t* plane = p0->backgroundImages[0].planeBytesAt(0, 0, 0);
    for (int i = 0; i < 40; ++i) {
        double s = 0;
        for (int shot = 0; shot < 3; ++shot)
            s += SimulatedCamera::pixel(2, shot, 0, i % 10, i / 10);
        ASSERT_EQ(getValue(plane, 2, i), std::trunc(s / 3)) << i;
    }
}

// A background of two channels is taken through the filter drive's positions, never by asking for
// filters by hand: with no drive every pass exposes both channels without a prompt (it used to ask
// for F1, F2 and dark in every pass of the average).
TEST_F(Backgrounds, TwoChannelTakeAsksForNoFilterByHand)
{
    ASSERT_EQ(p0->fullImage.setGeometry(6, 2, 2, 1, 1, 1), 0);
    BioImageOnline& b = p0->backgroundImages[0];
    b.setChanN(2);
    useBackground(0, 1, 1, 2);
    AlertRecorder alerts;
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QStringLiteral(" | ")).toStdString();
    const std::vector<SimulatedCamera::Readout> reads = cam.readouts();
    ASSERT_EQ(reads.size(), 4u);
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].frame, 0) << i;
        EXPECT_EQ(reads[i].channel, int32_t(i % 2)) << i;
        EXPECT_EQ(reads[i].shot, int64_t(i)) << i;
    }
    // Each channel holds the mean of its two passes.
    ASSERT_TRUE(b.dataLoaded);
    for (int32_t c = 0; c < 2; ++c)
        for (int i = 0; i < 12; ++i) {
            const double s = SimulatedCamera::pixel(2, c, c, i % 6, i / 6) +
                             SimulatedCamera::pixel(2, 2 + c, c, i % 6, i / 6);
            ASSERT_EQ(getValue(b.planeBytesAt(0, c, 0), 2, i), std::trunc(s / 2)) << c << "," << i;
        }
}

TEST_F(Backgrounds, FailedExposureEndsTheTakeWithItsCode)
{
    ASSERT_EQ(p0->fullImage.setGeometry(10, 4, 2, 1, 1, 1), 0);
    useBackground(0, 1, 1);
    useBackground(1, 1, 1);
    cam.faults.push_back({SimulatedCamera::Hook::Read, 1, 260});
    EXPECT_EQ(p0->takeBackgrounds(), 260);
    EXPECT_TRUE(p0->backgroundImages[0].dataLoaded);
    EXPECT_FALSE(p0->backgroundImages[1].isExposing);
    EXPECT_EQ(cam.aborts(), 1);
    EXPECT_EQ(p0->matchingBackground(p0->fullImage), 0);
}

TEST_F(Backgrounds, MatchingTakesTheFirstInUseWithTheImagesTypeAndBinning)
{
    ASSERT_EQ(p0->fullImage.setGeometry(8, 8, 2, 1, 1, 1), 0);
    useBackground(2, 1, 1);
    useBackground(5, 1, 1);
    useBackground(6, 1, 2);
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    BioImageOnline image;
    ASSERT_EQ(image.setGeometry(4, 4, 2, 1, 1, 1), 0);   // the size is not compared
    EXPECT_EQ(p0->matchingBackground(image), 2);
    image.setBinningX(2);
    EXPECT_EQ(p0->matchingBackground(image), -1);
    image.setBinningY(2);
    EXPECT_EQ(p0->matchingBackground(image), 6);
    image.pixelType = 1;
    EXPECT_EQ(p0->matchingBackground(image), -1);
    image.pixelType = 2;
    image.setBinningX(1);
    image.setBinningY(1);
    // Out of use, or released: no longer chosen.
    p0->backgroundFlags[2] = false;
    EXPECT_EQ(p0->matchingBackground(image), 5);
    p0->backgroundImages[5].releaseData();
    EXPECT_EQ(p0->matchingBackground(image), -1);
}

// A sequence whose exposure is twice the background's gets the background doubled as its dark
// frame, held at 255 in 8 bits; the dark frame is not exposed.
TEST_F(Backgrounds, DarkFrameIsTheBackgroundScaledToTheSequencesExposure)
{
    ASSERT_EQ(p0->fullImage.setGeometry(20, 8, 1, 1, 1, 1), 0);
    useBackground(0, 2, 1);
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    const int64_t shotsBefore = cam.shots();
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(20, 8, 1, 2, 3, 1), 0);
    s.requestedFrameN = 3;
    s.darkFrame = true;
    s.setExposureCount(4);
    s.setFrameIntervalCount(5);
    p0->useBackAsFirstFrame = true;
    const int before = s.runsEnded;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitMain([&] { return s.runsEnded > before; }));
    // Two frames of two channels were exposed; the dark frame was not.
    EXPECT_EQ(cam.shots() - shotsBefore, 4);
    const uint8_t* bg = p0->backgroundImages[0].planeBytesAt(0, 0, 0);
    const uint8_t* dark = s.planeBytesAt(0, 0, 0);
    ASSERT_TRUE(dark);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(dark[i], std::min(255, 2 * bg[i])) << i;
    // The background has one channel: the dark frame's second channel is left as it was.
    const uint8_t* second = s.planeBytesAt(0, 1, 0);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(second[i], 0) << i;
}

TEST_F(Backgrounds, DarkFrameIsAnExactCopyAtEqualExposure)
{
    ASSERT_EQ(p0->fullImage.setGeometry(20, 8, 3, 1, 1, 1), 0);
    useBackground(3, 3, 1);
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(20, 8, 3, 1, 2, 1), 0);
    s.setExposureCount(3);
    ASSERT_EQ(s.clearData(), 0);
    p0->useBackAsFirstFrame = true;
    p0->fillSeqDarkFrame();
    EXPECT_EQ(std::memcmp(s.planeBytesAt(0, 0, 0), p0->backgroundImages[3].planeBytesAt(0, 0, 0), 320), 0);
    // Off: nothing is filled.
    ASSERT_EQ(s.clearData(), 0);
    p0->useBackAsFirstFrame = false;
    p0->fillSeqDarkFrame();
    EXPECT_EQ(getValue(s.planeBytesAt(0, 0, 0), 3, 5), 0);
}

// A take with the correction on divides the camera's frame by the background and multiplies by
// the background's mean (truncated), pixel for pixel.
TEST_F(Backgrounds, TakeWithSubtractionIsFlatFieldCorrected)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 6, 2, 1, 1, 1), 0);
    useBackground(0, 1, 1);
    ASSERT_EQ(p0->takeBackgrounds(), 0);   // shot 0
    full.isSubBack = true;
    full.snapDurMsec = 1;
    bool completed = false;
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);   // shot 1
    ASSERT_TRUE(waitMain([&] { return completed; }));
    ASSERT_EQ(full.lastResult, 0);
    const int64_t mi = int64_t(float(p0->backgroundMeans[0][0]));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x) {
            const int64_t v = int64_t(SimulatedCamera::pixel(2, 1, 0, x, y));
            const int64_t g = int64_t(SimulatedCamera::pixel(2, 0, 0, x, y));
            const int64_t want = g == 0 ? 65535 : std::min<int64_t>(v * mi / g, 65535);
            ASSERT_EQ(getValue(full.planeBytesAt(0, 0, 0), 2, y * 16 + x), double(want)) << x << "," << y;
        }
}

// A stream with the correction on ends on a frame its display corrected already: the frame is
// corrected once (the stream's end corrected it a second time). The grab after the last shown
// one fails without touching the frame, so the last frame held is the last one shown.
TEST_F(Backgrounds, StreamEndsOnAFrameCorrectedOnce)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(16, 4, 2, 1, 1, 1), 0);
    useBackground(0, 1, 1);
    ASSERT_EQ(p0->takeBackgrounds(), 0);   // shot 0
    const int64_t bgShot = cam.shots() - 1;
    full.isSubBack = true;
    // Long exposures: a display is done before the next grab's first line arrives.
    full.focusDurMsec = 100;
    cam.streams = true;
    cam.faults = {{SimulatedCamera::Hook::StartExposure, cam.shots() + 3, 263}};
    AlertRecorder alerts;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitMain([&] { return full.runsEnded > 0; }));
    EXPECT_EQ(full.lastResult, 263);
    const int64_t last = cam.shots() - 1;
    ASSERT_EQ(last, bgShot + 3);
    const int64_t mi = int64_t(float(p0->backgroundMeans[0][0]));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            const int64_t v = int64_t(SimulatedCamera::pixel(2, last, 0, x, y));
            const int64_t g = int64_t(SimulatedCamera::pixel(2, bgShot, 0, x, y));
            const int64_t want = g == 0 ? 65535 : std::min<int64_t>(v * mi / g, 65535);
            ASSERT_EQ(getValue(full.planeBytesAt(0, 0, 0), 2, y * 16 + x), double(want)) << x << "," << y;
        }
}

// Only the planes of the first stored frame are corrected: one for an image that leads with an
// extra plane; and nothing without a matching background.
TEST_F(Backgrounds, CorrectionCoversThePlanesOfTheFirstStoredFrame)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(4, 2, 1, 2, 1, 1), 0);
    full.isSubBack = true;
    ASSERT_EQ(full.clearData(), 0);
    EXPECT_FALSE(p0->correctFullImageByBackground());
    p0->backgroundImages[0].setChanN(2);
    useBackground(0, 1, 1);
    ASSERT_EQ(p0->takeBackgrounds(), 0);
    for (int64_t c = 0; c < 2; ++c)
        std::memset(full.planeBytesAt(0, c, 0), 2, 8);
    full.planeFlags = 0x0004;
    EXPECT_TRUE(p0->correctFullImageByBackground());
    EXPECT_NE(full.planeBytesAt(0, 0, 0)[1], 2);
    EXPECT_EQ(full.planeBytesAt(0, 1, 0)[1], 2);
    full.planeFlags = 0;
    EXPECT_TRUE(p0->correctFullImageByBackground());
    EXPECT_NE(full.planeBytesAt(0, 1, 0)[1], 2);
    full.isSubBack = false;
    EXPECT_FALSE(p0->correctFullImageByBackground());
}

namespace {

// A 16-bit full frame of 20 x 10 pixels whose values run from `lo` in steps of `step`.
void fillRamp(BioImageDialog::FullImageT& full, int64_t channel, int64_t z, double lo, double step)
{
    uint8_t* p = full.planeBytesAt(0, channel, z);
    for (int i = 0; i < 200; ++i) {
        const uint16_t v = uint16_t(lo + step * i);
        std::memcpy(p + 2 * i, &v, 2);
    }
}

}  // namespace

// The display range is the band of the value range between the cut-offs: spans below 10 count as
// 10, equal ends are separated by 1, crossed cut-offs show the plane inverted.
TEST_F(Backgrounds, AutoDisplayRangeIsTheBandBetweenTheCutOffs)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(20, 10, 2, 1, 1, 1), 0);
    ASSERT_EQ(full.clearData(), 0);
    full.isAutoGain = true;
    struct Case {
        double lo, step;
        int32_t minCut, maxCut;
        double dispMin, dispMax, lutMin, lutMax;
        bool inverted;
    };
    const Case cases[] = {
        {100, 0, 0, 100, 100, 110, 100, 110, false},    // uniform: spans 10
        {0, 1, 5, 50, 9, 99, 9, 99, false},              // span 199: 995 / 100 and 9950 / 100
        {1000, 2, 0, 100, 1000, 1398, 1000, 1398, false},
        {0, 1, 80, 20, 39, 159, 159, 39, true},
        {0, 1, 50, 50, 99, 100, 99, 99, false},          // equal ends, widened at the maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " " << c.minCut << "/" << c.maxCut);
        full.channelRecords.clear();
        fillRamp(full, 0, 0, c.lo, c.step);
        full.autoGainMinCut = c.minCut;
        full.autoGainMaxCut = c.maxCut;
        full.autoDisplayRange();
        const DispLutRecord& r = full.channelRecord(0);
        EXPECT_EQ(r.dataMin, c.lo);
        EXPECT_EQ(r.dataMax, c.lo + 199 * c.step);
        EXPECT_EQ(r.dispMin, c.dispMin);
        EXPECT_EQ(r.dispMax, c.dispMax);
        EXPECT_EQ(r.lutMin, c.lutMin);
        EXPECT_EQ(r.lutMax, c.lutMax);
        EXPECT_EQ(r.inverted, c.inverted);
        EXPECT_EQ(full.currentRecord.dispMin, r.dispMin);
        EXPECT_EQ(full.currentRecord.dataMax, r.dataMax);
    }
    // Equal ends again, now that the colour-table maximum is that value: widened at the minimum.
    full.autoDisplayRange();
    EXPECT_EQ(full.channelRecord(0).dispMin, 98);
    EXPECT_EQ(full.channelRecord(0).dispMax, 99);
}

// Crossed cut-offs (a stored record may hold them) show the plane inverted for as long as they
// stay crossed: the inverted bit used to flip with every displayed frame, so a focus run
// alternated between an inverted and an upright picture. Put in order again, the plane is upright.
TEST_F(Backgrounds, RegressionCrossedCutOffsKeepThePlaneInvertedFrameAfterFrame)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(20, 10, 2, 1, 1, 1), 0);
    ASSERT_EQ(full.clearData(), 0);
    full.isAutoGain = true;
    full.channelRecords.clear();
    fillRamp(full, 0, 0, 0, 1);   // 0 .. 199
    const struct {
        int32_t minCut, maxCut;
        double dispMin, dispMax;
        bool inverted;
    } frames[] = {
        {80, 20, 39, 159, true}, {80, 20, 39, 159, true}, {80, 20, 39, 159, true},
        {70, 30, 59, 139, true},                       // still crossed: still inverted
        {10, 90, 19, 179, false}, {10, 90, 19, 179, false},   // in order again: upright
        {90, 10, 19, 179, true},
    };
    int n = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "frame " << n++ << ", cut-offs " << f.minCut << "/" << f.maxCut);
        full.autoGainMinCut = f.minCut;
        full.autoGainMaxCut = f.maxCut;
        full.autoDisplayRange();
        const DispLutRecord& r = full.channelRecord(0);
        EXPECT_EQ(r.dispMin, f.dispMin);
        EXPECT_EQ(r.dispMax, f.dispMax);
        EXPECT_EQ(r.inverted, f.inverted);
    }
    // An inversion set by hand stays the user's: crossed cut-offs flip it once, not every frame.
    full.autoGainMinCut = 10;
    full.autoGainMaxCut = 90;
    full.autoDisplayRange();
    full.channelRecord(0).inverted = true;
    full.autoDisplayRange();
    EXPECT_TRUE(full.channelRecord(0).inverted);
    full.autoGainMinCut = 90;
    full.autoGainMaxCut = 10;
    full.autoDisplayRange();
    full.autoDisplayRange();
    EXPECT_FALSE(full.channelRecord(0).inverted);

    // From upright cut-offs to crossed ones, then the record kept and taken back (a settings
    // load): the next crossed frame knows the flip is there. A colour-table range the side panel
    // puts in order around the band is no new crossing either.
    full.autoGainMinCut = 10;
    full.autoGainMaxCut = 90;
    full.autoDisplayRange();
    full.channelRecord(0).inverted = false;
    full.autoGainMinCut = 80;
    full.autoGainMaxCut = 20;
    full.autoDisplayRange();
    ASSERT_TRUE(full.channelRecord(0).inverted);
    const std::vector<DispLutRecord> kept = full.paramDisplayRecords();
    full.channelRecords.clear();
    full.takeParamDisplayRecords(kept);
    full.autoDisplayRange();
    EXPECT_TRUE(full.channelRecord(0).inverted) << "after the record was taken back";
    full.channelRecord(0).lutMin = 39;
    full.channelRecord(0).lutMax = 159;
    full.autoDisplayRange();
    EXPECT_TRUE(full.channelRecord(0).inverted) << "after the side panel ordered the colour-table range";
}

TEST_F(Backgrounds, AutoDisplayRangeMeasuresEverySliceAndChannel)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(20, 10, 2, 2, 1, 2), 0);
    ASSERT_EQ(full.clearData(), 0);
    fillRamp(full, 0, 0, 50, 1);
    fillRamp(full, 0, 1, 10, 0);
    fillRamp(full, 1, 0, 500, 0);
    fillRamp(full, 1, 1, 600, 2);
    full.currentLutChannel = 1;
    // Off: the value ranges are measured, no display range changes.
    full.isAutoGain = false;
    full.autoDisplayRange();
    EXPECT_EQ(full.channelRecord(0).dataMin, 10);
    EXPECT_EQ(full.channelRecord(0).dataMax, 249);
    EXPECT_EQ(full.channelRecord(1).dataMin, 500);
    EXPECT_EQ(full.channelRecord(1).dataMax, 998);
    EXPECT_EQ(full.channelRecord(1).dispMax, 65535);
    EXPECT_EQ(full.currentRecord.dataMin, 500);
    EXPECT_EQ(full.currentRecord.dispMax, 65535);
    // Ratio display without the automatic range: nothing at all.
    full.displayMode = 3;
    full.channelRecords.clear();
    full.autoDisplayRange();
    EXPECT_EQ(full.channelRecord(0).dataMax, 65535);
}

// With the correction on, each corrected plane's value range is that of the corrected values
// (where the background is not 0), for every pixel type: an integer frame kept the range of an
// earlier frame, so the automatic display range never followed the corrected frames. A plane the
// background has no channel for is not corrected and is measured as without the correction.
TEST_F(Backgrounds, CorrectedPlanesGetTheRangeOfTheirCorrectedValues)
{
    BioImageDialog::FullImageT& full = p0->fullImage;
    for (const int type : {BioImage::kPixelU8, BioImage::kPixelU16, BioImage::kPixelS16, BioImage::kPixelFloat}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        ASSERT_EQ(full.setGeometry(20, 10, type, 1, 1, 1), 0);
        p0->backgroundImages[0].setChanN(1);
        useBackground(0, 1, 1);
        ASSERT_EQ(p0->takeBackgrounds(), 0);
        ASSERT_EQ(full.setGeometry(20, 10, type, 2, 1, 1), 0);
        ASSERT_EQ(full.clearData(), 0);
        full.channelRecords.clear();
        full.isSubBack = true;
        full.isAutoGain = true;
        full.autoGainMinCut = 0;
        full.autoGainMaxCut = 100;
        // Plane 0 a frame of the camera, plane 1 a ramp 40, 43, ...
        for (int64_t i = 0; i < 200; ++i) {
            const double v0 = SimulatedCamera::pixel(type, 5, 0, i % 20, i / 20);
            const double v1 = 40 + 3 * double(i % 30);
            for (const auto& [c, v] : {std::pair<int64_t, double>{0, v0}, {1, v1}}) {
                std::vector<uint8_t> one = onePixel(type, v);
                std::memcpy(full.planeBytesAt(0, c, 0) + i * bytesOf(type), one.data(), one.size());
            }
        }
        full.autoDisplayRange();
        // The range of what the correction left, read back from the frame.
        const uint8_t* bg = p0->backgroundImages[0].planeBytesAt(0, 0, 0);
        double lo = INFINITY, hi = -INFINITY;
        for (int64_t i = 0; i < 200; ++i)
            if (getValue(bg, type, i) != 0) {
                lo = std::min(lo, getValue(full.planeBytesAt(0, 0, 0), type, i));
                hi = std::max(hi, getValue(full.planeBytesAt(0, 0, 0), type, i));
            }
        ASSERT_LT(lo, hi);
        const DispLutRecord& r0 = full.channelRecord(0);
        EXPECT_EQ(r0.dataMin, lo);
        EXPECT_EQ(r0.dataMax, hi);
        EXPECT_EQ(r0.dispMin, std::trunc(lo));
        // Cut-offs 0 and 100 over a span of at least 10, in whole values.
        EXPECT_EQ(r0.dispMax, std::trunc(lo + std::trunc(std::trunc(std::max(hi - lo, 10.0) * 100) / 100)));
        const DispLutRecord& r1 = full.channelRecord(1);
        EXPECT_EQ(r1.dataMin, 40);
        EXPECT_EQ(r1.dataMax, 40 + 3 * 29);
        EXPECT_EQ(r1.dispMax, 40 + 3 * 29);
    }
}

// A failed take leaves one dated line with the stored error text in the Log window (it used to
// go to standard error), and its completion still runs.
TEST_F(Backgrounds, FailedTakeWritesADatedLineToTheLog)
{
    QStringList log;
    setLogAppender([&](const QString& text) { log << text; });
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.setGeometry(8, 4, 2, 1, 1, 1), 0);
    full.snapDurMsec = 1;
    cam.faults.push_back({SimulatedCamera::Hook::Read, 0, 266});
    errorMessage("Simulated readout failure.");
    bool completed = false;
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
    ASSERT_TRUE(waitMain([&] { return completed; }));
    setLogAppender(nullptr);
    EXPECT_EQ(full.lastResult, 266);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\n\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\] "
                                                  "Simulated readout failure\\.$"))
                    .match(log[0])
                    .hasMatch())
        << log[0].toStdString();
    // A stopped take writes nothing.
    cam.faults = {{SimulatedCamera::Hook::Read, 1, 257}};
    setLogAppender([&](const QString& text) { log << text; });
    completed = false;
    ASSERT_EQ(full.startExposure(false, [&] { completed = true; }), 0);
    ASSERT_TRUE(waitMain([&] { return completed; }));
    setLogAppender(nullptr);
    EXPECT_EQ(full.lastResult, 257);
    EXPECT_EQ(log.size(), 1);
}
