// The minimum and maximum of a plane: the plain scan, the robust scan that leaves the brightest
// pixels out, the camera offset and the refusals.
#include <gtest/gtest.h>

#include "image/core/frameMinMax.h"
#include "tests/support/addressSpaceCap.h"
#include "tests/support/lanePath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <malloc.h>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace {

// The robust scan as defined: a sorted array of n + 1 copies of E, each value above its lowest
// entry inserted at its place, dropping the lowest; the maximum is the lowest entry.
template <class T>
void robustByDefinition(const std::vector<T>& v, int w, int rows, int skip, int n, T& lo, T& hi)
{
    const T e = v[size_t(skip)];
    std::vector<T> a(size_t(n) + 1, e);
    lo = e;
    for (int y = 0; y < rows; ++y)
        for (int x = skip; x < w; ++x) {
            const T p = v[size_t(y) * size_t(w) + size_t(x)];
            if (p < lo)
                lo = p;
            else if (p > a[0]) {
                a[0] = p;
                std::sort(a.begin(), a.end());
            }
        }
    hi = a[0];
}

template <class T>
void checkAgainstDefinition(int w, int rows, int skip, int n, T from, T to)
{
    std::mt19937 rng(uint32_t(w * 31 + rows + n));
    std::vector<T> v(size_t(w) * size_t(rows));
    for (T& x : v) {
        if constexpr (std::is_floating_point_v<T>)
            x = std::uniform_real_distribution<T>(from, to)(rng);
        else
            x = T(std::uniform_int_distribution<int>(from, to)(rng));
    }
    T lo{}, hi{}, elo{}, ehi{};
    ASSERT_EQ(minMaxScan<T>(w, rows, skip, v.data(), lo, hi, n), 0);
    if (n >= 1) {
        robustByDefinition(v, w, rows, skip, n, elo, ehi);
    } else {
        elo = ehi = v[size_t(skip)];
        for (int y = 0; y < rows; ++y)
            for (int x = skip; x < w; ++x) {
                elo = std::min(elo, v[size_t(y) * size_t(w) + size_t(x)]);
                ehi = std::max(ehi, v[size_t(y) * size_t(w) + size_t(x)]);
            }
    }
    EXPECT_EQ(lo, elo) << w << "x" << rows << " skip " << skip << " n " << n;
    EXPECT_EQ(hi, ehi) << w << "x" << rows << " skip " << skip << " n " << n;
}

} // namespace

TEST(MinMaxScan, EqualsTheDefinitionForEveryTypeAndCount)
{
    // Odd widths reach the scalar tail; skip 1 the camera column; n 0 the plain scan.
    for (const int n : {0, 1, 7, 100})
        for (const int w : {1, 17, 61})
            for (const int skip : {0, 1}) {
                if (skip >= w)
                    continue;
                checkAgainstDefinition<uint8_t>(w, 9, skip, n, 0, 255);
                checkAgainstDefinition<int8_t>(w, 9, skip, n, -128, 127);
                checkAgainstDefinition<uint16_t>(w, 9, skip, n, 0, 65535);
                checkAgainstDefinition<int16_t>(w, 9, skip, n, -32768, 32767);
                checkAgainstDefinition<float>(w, 9, skip, n, -1e6f, 1e6f);
            }
}

// The plain scan on each vector path: widths below, at and beyond a whole number of the widest
// lane groups (64 bytes) reach their tails; the extremes sit anywhere in the plane.
TEST(MinMaxScan, EveryLanePathGivesTheDefinition)
{
    for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
        lanetest::LanePath path(lanes);
        SCOPED_TRACE(lanetest::laneName(lanes));
        for (const int w : {1, 31, 32, 33, 63, 64, 65, 129, 1000})
            for (const int skip : {0, 1}) {
                if (skip >= w)
                    continue;
                checkAgainstDefinition<uint8_t>(w, 5, skip, 0, 0, 255);
                checkAgainstDefinition<int8_t>(w, 5, skip, 0, -128, 127);
                checkAgainstDefinition<uint16_t>(w, 5, skip, 0, 0, 65535);
                checkAgainstDefinition<int16_t>(w, 5, skip, 0, -32768, 32767);
                checkAgainstDefinition<float>(w, 5, skip, 0, -1e6f, 1e6f);
                checkAgainstDefinition<uint16_t>(w, 3, skip, 0, 100, 140);
            }
    }
}

TEST(MinMaxScan, RobustCountLeavesOutTheLargestValuesOfTheWidth)
{
    // Values 0 .. 6399 in a 640-wide plane: the 100 largest are left out; 50 wide, the 50 largest.
    std::vector<float> v(6400);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float((i * 2654435761u) % 6400);   // every value once, shuffled
    EXPECT_EQ(planeMinMax(6, v.data(), 640, 10, 0, 0, true).y, 6299.0);
    EXPECT_EQ(planeMinMax(6, v.data(), -640, 10, 0, 0, false).y, 6399.0);
    EXPECT_EQ(planeMinMax(6, v.data(), 50, 128, 0, 0, true).y, 6349.0);
    EXPECT_EQ(planeMinMax(6, v.data(), 50, 128, 0, 0, true).x, 0.0);
    EXPECT_EQ(robustCount(true, -640), 100);
    EXPECT_EQ(robustCount(false, 640), 0);
}

TEST(MinMaxScan, FlatAndSinglePixelPlanesGiveE)
{
    const std::vector<uint16_t> flat(64, 300);
    for (const bool robust : {false, true}) {
        EXPECT_EQ(planeMinMax(2, flat.data(), 8, 8, 0, 0, robust), vec2<double>(300, 300));
        const int16_t one = -5;
        EXPECT_EQ(planeMinMax(3, &one, 1, 1, 0, 0, robust), vec2<double>(-5, -5));
    }
}

TEST(MinMaxScan, CameraOffsetSkipsTwoRowsAndTheFirstColumn)
{
    // 4 x 5 plane: the first two rows and column 0 hold extremes that must not count.
    std::vector<int16_t> v(20, 10);
    v[0] = 1000;
    v[5] = -1000;
    v[8] = -999;      // row 2, column 0
    v[9] = 7;         // row 2, column 1: E
    v[19] = 12;
    EXPECT_EQ(planeMinMax(3, v.data(), 4, 5, 2, 1, false), vec2<double>(7, 12));
    EXPECT_EQ(planeMinMax(3, v.data(), 4, 5, 0, 0, false), vec2<double>(-1000, 1000));
}

TEST(MinMaxScan, RefusalsGiveZeroZero)
{
    const std::vector<uint8_t> v(16, 9);
    EXPECT_EQ(planeMinMax(8, v.data(), 4, 4, 0, 0, false), vec2<double>(0, 0));   // unknown pixel type
    EXPECT_EQ(planeMinMax(1, nullptr, 4, 4, 0, 0, false), vec2<double>(0, 0));
    EXPECT_EQ(planeMinMax(1, v.data(), 0, 4, 0, 0, false), vec2<double>(0, 0));
    EXPECT_EQ(planeMinMax(1, v.data(), 4, 2, 2, 1, false), vec2<double>(0, 0));   // no row left
    // A column skip as wide as the plane would read E beyond the row.
    EXPECT_EQ(planeMinMax(1, v.data(), 1, 16, 0, 1, false), vec2<double>(0, 0));
}

TEST(MinMaxScan, FailedRobustAllocationWritesNothing)
{
    // A plane of 64 MiB, then an address-space limit that leaves no room for a work buffer as
    // large as the plane (free heap memory is handed back first so the buffer cannot come
    // from there).
    const int w = 8192, rows = 8192;
    std::vector<uint8_t> v(size_t(w) * rows, 3);
    v[12345] = 200;
    malloc_trim(0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(addressspace::mappedBytes() + (8 << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    uint8_t lo = 77, hi = 88;
    const statusT st = minMaxScan<uint8_t>(w, rows, 0, v.data(), lo, hi, std::numeric_limits<int>::max() - 1);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    EXPECT_EQ(st, -108);
    EXPECT_EQ(lo, 77);
    EXPECT_EQ(hi, 88);
}
