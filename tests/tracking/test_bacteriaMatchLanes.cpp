// The bacteria tracker's window matching in vector lanes against its former one-window loop
// (kept in formerBacteriaMatch.h): every map value bit for bit, on each vector path, every
// pixel type, both measures, oval and square windows, rows of windows that fill no whole group
// of lanes, and frames with flat areas, NaN and infinities.
#include <gtest/gtest.h>

#include "tracking/BacteriaTracker.h"
#include "tests/support/lanePath.h"
#include "tests/tracking/formerBacteriaMatch.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using lanetest::kEachLanePath;
using lanetest::LanePath;
using lanetest::Lanes;
using lanetest::laneName;

// A battery turned from a template of random values (so no two rotations agree).
BacteriaTracker::Template randomBattery(int64_t n, double step, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> v(0, 1000);
    std::vector<double> region(size_t(n * n));
    for (double& x : region)
        x = v(rng);
    BacteriaTracker::Template t;
    t.size = n;
    EXPECT_TRUE(t.addTemplateFromRegion(region.data(), {n, n}, {0, 0}, n));
    t.makeAveragedTemplate();
    EXPECT_EQ(t.makeRotatedTemplateBattery(step), 0);
    return t;
}

// A frame of random values of the type's range, with a flat patch (no variance) and, for floats,
// a few NaN and infinite pixels.
template <class T>
std::vector<T> randomFrame(int64_t w, int64_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<T> f(size_t(w * h));
    for (T& x : f) {
        if constexpr (std::is_floating_point_v<T>)
            x = T(std::uniform_real_distribution<double>(-50, 3000)(rng));
        else
            x = T(std::uniform_int_distribution<int64_t>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng));
    }
    for (int64_t y = 0; y < std::min<int64_t>(h, 12); ++y)
        for (int64_t x = 0; x < std::min<int64_t>(w, 14); ++x)
            f[size_t(y * w + x)] = T(7);
    if constexpr (std::is_floating_point_v<T>) {
        f[size_t(w * h / 2)] = std::numeric_limits<T>::quiet_NaN();
        f[size_t(w * h / 3)] = std::numeric_limits<T>::infinity();
        f[size_t(w * h - 1)] = -std::numeric_limits<T>::infinity();
    }
    return f;
}

::testing::AssertionResult sameMaps(const matT<double>& former, const matT<double>& now)
{
    if (former.w_ != now.w_ || former.h_ != now.h_ || former.count() != now.count())
        return ::testing::AssertionFailure() << "shapes differ";
    for (int64_t i = 0; i < former.count(); ++i)
        if (std::memcmp(former.data() + i, now.data() + i, sizeof(double)) != 0)
            return ::testing::AssertionFailure() << "first difference at " << i % former.w_ << "," << i / former.w_
                                                 << ": former " << former.data()[i] << ", now " << now.data()[i];
    return ::testing::AssertionSuccess();
}

template <class T>
void compareOnType(const char* type)
{
    struct Size {
        int64_t w, h, n;
    };
    // Windows per row (w - n) of 1, below, at and above the lane groups of every path.
    const Size sizes[] = {{9, 9, 8}, {20, 11, 7}, {24, 14, 8}, {41, 23, 9}, {50, 21, 17}, {77, 30, 12}, {75, 13, 10}, {110, 12, 9}};
    uint32_t seed = 1;
    for (const Size& s : sizes) {
        const BacteriaTracker::Template t = randomBattery(s.n, 40, seed);
        // A region inside a wider frame: the corner and the stride are honoured.
        const int64_t fw = s.w + 5, fh = s.h + 3;
        const std::vector<T> frame = randomFrame<T>(fw, fh, seed++);
        for (Lanes lanes : kEachLanePath)
            for (int64_t method : {BacteriaTracker::kCrossCorrelation, BacteriaTracker::kCorrelationCoefficient})
                for (bool oval : {false, true}) {
                    LanePath path(lanes);
                    matT<double> former, now;
                    formerbacteria::matchTemplates(t, oval, method, frame.data(), {s.w, s.h}, {3, 2}, fw, former);
                    BacteriaTracker::matchTemplates(t, oval, method, frame.data(), {s.w, s.h}, {3, 2}, fw, now);
                    EXPECT_TRUE(sameMaps(former, now)) << type << " " << s.w << "x" << s.h << " n " << s.n
                                                       << laneName(lanes) << " method "
                                                       << method << (oval ? " oval" : "");
                }
    }
}

TEST(BacteriaMatchLanes, MapsEqualTheFormerLoopOnEveryPixelType)
{
    compareOnType<uint8_t>("u8");
    compareOnType<int8_t>("s8");
    compareOnType<uint16_t>("u16");
    compareOnType<int16_t>("s16");
    compareOnType<float>("float");
    compareOnType<double>("double");
}

// Batteries of 1 to 13 templates (every remainder of the templates a pass leaves, up to two whole
// passes of the widest), each over rows of 1 to 70 windows (every count of windows the last,
// short group of a row can hold, on every path, after none, one and two whole groups).
TEST(BacteriaMatchLanes, EveryBatterySizeAndLastGroupOfWindowsEqualTheFormerLoop)
{
    const int64_t n = 5, h = n + 2;
    uint32_t seed = 200;
    for (int64_t k = 1; k <= 13; ++k) {
        // Angles 0, step, ... below half a turn: k of them.
        const BacteriaTracker::Template t = randomBattery(n, 180.5 / double(k), seed);
        ASSERT_EQ(t.rotatedTemplateBattery.count(), k);
        const int64_t fw = n + 70;
        const std::vector<float> frame = randomFrame<float>(fw, h, seed++);
        for (Lanes lanes : kEachLanePath) {
            LanePath path(lanes);
            for (int64_t cols = 1; cols <= 70; ++cols)
                for (int64_t method : {BacteriaTracker::kCrossCorrelation, BacteriaTracker::kCorrelationCoefficient})
                    for (bool oval : {false, true}) {
                        matT<double> former, now;
                        formerbacteria::matchTemplates(t, oval, method, frame.data(), {n + cols, h}, {0, 0}, fw,
                                                       former);
                        BacteriaTracker::matchTemplates(t, oval, method, frame.data(), {n + cols, h}, {0, 0}, fw,
                                                        now);
                        EXPECT_TRUE(sameMaps(former, now)) << k << " templates, " << cols << " windows a row"
                                                           << laneName(lanes) << " method " << method
                                                           << (oval ? " oval" : "");
                    }
        }
    }
}

// The benchmark's case: a 20 x 20 rod battery in 90 rotations over a frame of rods, whose
// scores come close to each other near every rod, so a rounding apart would show.
TEST(BacteriaMatchLanes, MapOfTheFullBatteryEqualsTheFormerLoop)
{
    const int64_t n = 20, side = 70;
    const BacteriaTracker::Template t = randomBattery(n, 2, 99);
    std::vector<float> frame(size_t(side * side));
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x)
            frame[size_t(y * side + x)] = float(100 + ((x * 7 + y * 13) % 17) + 900 * std::exp(-double((x - 30) * (x - 30) + (y - 35) * (y - 35)) / 40));
    for (Lanes lanes : kEachLanePath) {
        LanePath path(lanes);
        matT<double> former, now;
        formerbacteria::matchTemplates(t, false, BacteriaTracker::kCrossCorrelation, frame.data(), {side, side}, {0, 0},
                                       side, former);
        BacteriaTracker::matchTemplates(t, false, BacteriaTracker::kCrossCorrelation, frame.data(), {side, side},
                                        {0, 0}, side, now);
        EXPECT_TRUE(sameMaps(former, now)) << laneName(lanes);
    }
}

} // namespace
