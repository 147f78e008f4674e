// Particle counting of a ROI or frame, the outer borders of painted blobs, and the automatic
// ROIs that follow the particles of the current frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImage.h"
#include "sequence/measure/SeqImageParticles.h"
#include "image/core/displayModes.h"
#include "core/pref.h"

namespace {

// An 8-bit image of one frame drawn from rows of characters: '#' 200, '+' 100, '.' 0.
void makeParticleImage(SeqImageOffline& img, const std::vector<const char*>& rows, vec2<int> bin = {1, 1})
{
    const int w = int(strlen(rows[0])), h = int(rows.size());
    ASSERT_EQ(img.setupNewImage(bin, 1, w, h, 1, 1, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < h; ++y)
                                        for (int x = 0; x < w; ++x)
                                            p[y * w + x] = rows[size_t(y)][x] == '#' ? 200 : rows[size_t(y)][x] == '+' ? 100 : 0;
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

SeqParticleSettings fixedAt(float t, int minPix = 1)
{
    SeqParticleSettings s;
    s.method = 1;
    s.thresFixval = t;
    s.minPix = minPix;
    return s;
}

TEST(SeqImageParticles, countsLargestFirstWithSumsCentroidsAndMap)
{
    SeqImageOffline img;
    makeParticleImage(img, {"##....", "##..#.", "......", ".###..", "......"});
    SeqParticleResult r;
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, fixedAt(150), &r), 0);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.areas, (std::vector<int>{4, 3, 1}));
    EXPECT_FLOAT_EQ(r.pixelSums[0], 800);
    EXPECT_DOUBLE_EQ(r.centroids[0].x, 0.5);
    EXPECT_DOUBLE_EQ(r.centroids[0].y, 0.5);
    EXPECT_DOUBLE_EQ(r.centroids[1].x, 2);
    EXPECT_DOUBLE_EQ(r.centroids[1].y, 3);
    EXPECT_EQ(r.mapWidth, 6);
    EXPECT_EQ(r.map[0], 0);
    EXPECT_EQ(r.map[2], 64);
    EXPECT_EQ(r.map[1 * 6 + 4], 0);
}

TEST(SeqImageParticles, thresholdLimitsAndConnectivity)
{
    struct Case {
        const char* name;
        SeqParticleSettings s;
        int expected;
        int firstArea;
    };
    SeqParticleSettings atThreshold = fixedAt(100);
    SeqParticleSettings large = fixedAt(150, 10);
    SeqParticleSettings none = fixedAt(150);
    none.nLimit = 0;
    SeqParticleSettings one = fixedAt(150);
    one.nLimit = 1;
    const Case cases[] = {
        {"corner-touching pixels are two particles", fixedAt(150), 2, 1},
        {"a pixel at the threshold counts (the + joins its neighbour)", atThreshold, 2, 2},
        {"minPix above the largest", large, 0, 0},
        {"particle limit 0", none, 0, 0},
        {"particle limit 1", one, 1, 1},
    };
    for (const Case& c : cases) {
        SeqImageOffline img;
        makeParticleImage(img, {"#...", ".#+.", "...."});
        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, c.s, &r), 0) << c.name;
        EXPECT_EQ(r.count, c.expected) << c.name;
        ASSERT_EQ(r.areas.size(), size_t(c.expected)) << c.name;
        if (c.expected > 0) {
            EXPECT_EQ(r.areas[0], c.firstArea) << c.name;
        } else {
            EXPECT_EQ(std::count(r.map.begin(), r.map.end(), 64), 12) << c.name << ": the map is all 64";
        }
    }
}

// Where the threshold comes from: method 0 takes the display minimum of the analysed channel
// (F1, F2 and ratio have one; Raw, F3 and F4 count from 0), a fixed value is never below 0 nor,
// when the image ignores pixels under its display range, below that minimum, and any other
// method counts from 0 or that minimum. Every channel holds a 200 and a 100 in a frame of 0s and
// every display minimum is 150, so a threshold of 0 makes the whole frame one particle of 12
// pixels, 100 finds the two bright pixels and 150 only the 200.
TEST(SeqImageParticles, thresholdByMethodDisplayModeAndIgnoreSwitch)
{
    struct Case {
        const char* name;
        int method;
        float fixed;
        int mode;
        bool ignoreUnder;
        std::vector<int> areas;
    };
    const std::vector<int> whole{12}, both{1, 1}, brightest{1};
    const Case cases[] = {
        {"display minimum of F1", 0, 0, dispModes::kF1, false, brightest},
        {"display minimum of F2", 0, 0, dispModes::kF2, false, brightest},
        {"Raw has no display minimum", 0, 0, dispModes::kRaw, false, whole},
        {"F3 counts from 0", 0, 0, dispModes::kF3, false, whole},
        {"F4 counts from 0", 0, 0, dispModes::kF4, false, whole},
        {"a negative fixed value acts as 0", 1, -20, dispModes::kF1, false, whole},
        {"a negative fixed value under the ignore switch", 1, -20, dispModes::kF1, true, brightest},
        {"a fixed value", 1, 100, dispModes::kF1, false, both},
        {"a fixed value below the ignored range", 1, 100, dispModes::kF1, true, brightest},
        {"another method counts from 0", 6, 0, dispModes::kF1, false, whole},
        {"another method under the ignore switch", 6, 0, dispModes::kF1, true, brightest},
        {"a negative method under the ignore switch", -1, 0, dispModes::kF2, true, brightest},
    };
    const int w = 4, h = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqImageOffline img;
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, w, h, 4, 1, 1,
                                    [&](SeqImageOnDisk* im) -> statusT {
                                        for (int ch = 0; ch < 4; ++ch) {
                                            auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, ch, 0));
                                            std::memset(p, 0, size_t(w * h));
                                            p[0] = 200;
                                            p[1 * w + 2] = 100;
                                        }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        for (const int mode : {dispModes::kF1, dispModes::kF2, dispModes::kF3, dispModes::kF4, dispModes::kRaw})
            if (DispLutRecord* rec = img.dispModeLutRecord(0, mode))
                rec->dispMin = 150;
        img.backgroundPrefs.ignoreUnderDisplayRange = c.ignoreUnder;
        SeqParticleSettings s = fixedAt(c.fixed);
        s.method = c.method;
        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, c.mode, -1, 0, s, &r), 0);
        EXPECT_EQ(r.areas, c.areas);
    }
}

// An oval ROI one row high examines only its centre pixel; a ROI that does not lie in the frame
// counts nothing and leaves the result as it was.
TEST(SeqImageParticles, ovalRowOfOneAndRoiOutsideTheFrame)
{
    SeqImageOffline img;
    makeParticleImage(img, {"......", "######", "......"});
    img.ovalRois = true;
    struct Case {
        double width;
        double centreX;
    };
    for (const Case& c : {Case{5, 2}, Case{4, 1}, Case{6, 2}}) {
        img.roiList.add(Roi(rectT<double>(0, 1, c.width, 1)));
        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, int32_t(img.roiList.count() - 1), 0, fixedAt(150), &r), 0);
        ASSERT_EQ(r.areas, std::vector<int>{1}) << c.width;
        EXPECT_DOUBLE_EQ(r.centroids[0].x, c.centreX) << c.width;
    }
    img.roiList.add(Roi(rectT<double>(100, 100, 4, 4)));
    SeqParticleResult r;
    r.count = 77;
    r.areas = {5};
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, int32_t(img.roiList.count() - 1), 0, fixedAt(150), &r), 0);
    EXPECT_EQ(r.count, 77);
    EXPECT_EQ(r.areas, std::vector<int>{5});
}

// The image's "ignore masked pixels" switch leaves the masked pixels out of the particles, for
// the thresholds and the small clusters alike; without it the mask changes nothing.
TEST(SeqImageParticles, RegressionMaskedPixelsAreNoParticlePixelsWhenTheImageIgnoresThem)
{
    struct Case {
        const char* name;
        SeqParticleSettings s;
    };
    SeqParticleSettings clusters;
    clusters.method = 5;
    clusters.clusterDiff = 50;
    clusters.clusterAreaLimit = 8;
    clusters.minPix = 1;
    const Case cases[] = {{"fixed threshold", fixedAt(150)}, {"small clusters", clusters}};
    for (const Case& c : cases) {
        SeqImageOffline img;
        // Two 2x2 particles; the mask covers the right one and one pixel of the left one.
        makeParticleImage(img, {"##..##", "##..##", "......"});
        ASSERT_EQ(img.mask.allocatePlanes(), 0);
        std::vector<uint8_t> bytes(18, 0);
        for (const int i : {4, 5, 10, 11, 0})
            bytes[size_t(i)] = 1;
        img.mask.setPlaneFromBytes(bytes.data(), 0);
        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, c.s, &r), 0) << c.name;
        EXPECT_EQ(r.areas, (std::vector<int>{4, 4})) << c.name << ": the mask counts for nothing unasked";
        img.ignoreMaskedPixels = true;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, c.s, &r), 0) << c.name;
        EXPECT_EQ(r.areas, (std::vector<int>{3})) << c.name;
        EXPECT_EQ(r.map[0], 64) << c.name << ": the masked pixel of the left particle";
        EXPECT_EQ(r.map[1], 0) << c.name;
    }
}

// An 8-bit frame from rows of digits, each pixel ten times its digit.
void makeDigitImage(SeqImageOffline& img, const std::vector<const char*>& rows)
{
    const int w = int(strlen(rows[0])), h = int(rows.size());
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < h; ++y)
                                        for (int x = 0; x < w; ++x)
                                            p[y * w + x] = uint8_t(10 * (rows[size_t(y)][x] - '0'));
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

SeqParticleSettings smallClusters(double diff, int limit)
{
    SeqParticleSettings s;
    s.method = 5;
    s.clusterDiff = diff;
    s.clusterAreaLimit = limit;
    s.minPix = 1;
    return s;
}

// A threshold or cluster depth beyond the pixel type's range is taken by its value: above every
// value the type holds it finds nothing (cut to the element's low bits, 256 acted as 0 and made
// the whole 8-bit frame one particle, 300 as 44, 70000 on 16-bit data as 4464); a fraction is
// truncated as before.
TEST(SeqImageParticles, RegressionThresholdsBeyondThePixelTypeAreTakenByValue)
{
    struct Case {
        const char* name;
        int pixelType;
        SeqParticleSettings s;
        std::vector<int> areas;
    };
    const Case cases[] = {
        {"8-bit, fixed 256", 1, fixedAt(256), {}},
        {"8-bit, fixed 300", 1, fixedAt(300), {}},
        {"8-bit, fixed 200.7 acts as 200", 1, fixedAt(200.7f), {2, 1}},
        {"16-bit, fixed 70000", 2, fixedAt(70000), {}},
        {"16-bit, fixed 65736 (65536 + 200)", 2, fixedAt(65736), {}},
        {"16-bit, fixed 150", 2, fixedAt(150), {2, 1}},
        {"8-bit, cluster depth 300", 1, smallClusters(300, 50), {}},
        {"8-bit, cluster depth 356 (256 + 100)", 1, smallClusters(356, 50), {}},
    };
    for (const Case& c : cases) {
        // '#' 200 and '+' 100 on 0: a two-pixel and a one-pixel particle above 150.
        const std::vector<const char*> rows = {"##...", "....+", "..#.."};
        const int w = 5, h = 3;
        SeqImageOffline img;
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), c.pixelType, w, h, 1, 1, 1,
                                    [&](SeqImageOnDisk* im) -> statusT {
                                        auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                        for (int y = 0; y < h; ++y)
                                            for (int x = 0; x < w; ++x) {
                                                const char ch = rows[size_t(y)][x];
                                                const uint16_t v = ch == '#' ? 200 : ch == '+' ? 100 : 0;
                                                if (c.pixelType == 1)
                                                    p[y * w + x] = uint8_t(v);
                                                else
                                                    std::memcpy(p + 2 * (y * w + x), &v, 2);
                                            }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0)
            << c.name;
        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, c.s, &r), 0) << c.name;
        EXPECT_EQ(r.areas, c.areas) << c.name;
        EXPECT_EQ(r.count, int(c.areas.size())) << c.name;
    }
}

// A pair of 90s; five 50s; a lone 30 and a lone 80 beside a 70; 20s below the depth.
const std::vector<const char*> kClusterRows = {"00000000", "09900000", "00005550", "00005500",
                                               "03000008", "00000007", "22000000"};

TEST(SeqImageParticles, smallClustersOfAHandMadeFrame)
{
    struct Case {
        const char* name;
        SeqParticleSettings s;
        std::vector<int> areas;
    };
    const Case cases[] = {
        // Each of the 90s, the 80 and the 70 has one brighter-than-v-less-25 neighbour: two
        // particles of 2. A 50 sees four more pixels above 25, one past the limit of 3; a lone
        // pixel has no cluster at all.
        {"limit 3", smallClusters(25, 3), {2, 2}},
        {"limit 4 takes the five 50s", smallClusters(25, 4), {5, 2, 2}},
        {"limit 0 finds nothing", smallClusters(25, 0), {}},
        {"a depth above every pixel finds nothing", smallClusters(95, 50), {}},
        // Depth 15: for the 30, level 15 and no neighbour above; for the 20s (above 15), level 5,
        // each other's neighbour: one particle of 2; the 70 and 80: levels 55 and 65, each sees the other.
        {"depth 15", smallClusters(15, 3), {2, 2, 2}},
        // The depth is truncated for integer data: 25.9 acts as 25.
        {"depth 25.9", smallClusters(25.9, 3), {2, 2}},
    };
    for (const Case& c : cases) {
        SeqImageOffline img;
        makeDigitImage(img, kClusterRows);
        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, c.s, &r), 0) << c.name;
        EXPECT_EQ(r.areas, c.areas) << c.name;
        EXPECT_EQ(r.count, int(c.areas.size())) << c.name;
    }
    // The map of the first case: the 90s at (1, 1), (2, 1) and the 80 over the 70 at x 7.
    SeqImageOffline img;
    makeDigitImage(img, kClusterRows);
    SeqParticleResult r;
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, smallClusters(25, 3), &r), 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = (y == 1 && (x == 1 || x == 2)) || (x == 7 && (y == 4 || y == 5));
            EXPECT_EQ(r.map[size_t(y * 8 + x)], on ? 0 : 64) << x << "," << y;
        }
}

// A cluster area limit beyond the ROI's pixels acts as no limit: no bright region of the ROI
// can pass it, so the fill needs no room beyond the ROI's own. Sized by the limit, a limit of
// 2,147,483,647 stored in the preferences asked for 24 GiB at once and ended the program.
TEST(SeqImageParticles, RegressionAClusterAreaLimitBeyondTheRoiNeedsNoRoomForIt)
{
    for (const int32_t limit : {56, 100000000, std::numeric_limits<int32_t>::max()}) {
        SeqImageOffline img;
        makeDigitImage(img, kClusterRows);
        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, smallClusters(25, limit), &r), 0) << limit;
        EXPECT_EQ(r.areas, (std::vector<int>{5, 2, 2})) << limit;
    }
}

TEST(SeqImageParticles, smallClustersInARoiAgreeWithABruteForceReference)
{
    // Random 8-bit data in a ROI away from the frame's edges: a pixel is marked exactly when the
    // 4-connected region grown from it through pixels above (its value - depth), inside the ROI,
    // has 2 to limit + 1 pixels. A depth below one acts as 0 on 8-bit data (truncated): then a
    // pixel's own value is not above its level, and runs of equal values in a row (frequent
    // among four values) each see brighter neighbours of their own.
    struct Data {
        int values;
        double diff;
    };
    for (const Data d : {Data{120, 30}, Data{4, 0.5}}) {
        const int depth = int(d.diff);
        const int w = 24, h = 18;
        std::vector<uint8_t> px(size_t(w * h));
        uint32_t seed = 12345;
        for (uint8_t& v : px) {
            seed = seed * 1103515245u + 12345u;
            v = uint8_t((seed >> 16) % uint32_t(d.values));
        }
        SeqImageOffline img;
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, 1,
                                    [&](SeqImageOnDisk* im) -> statusT {
                                        std::memcpy(im->rawDataPtr(0, 0, 0), px.data(), px.size());
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        const int rx = 3, ry = 2, rw = 17, rh = 13;
        img.roiList.add(Roi(rectT<double>(rx, ry, rw, rh)));
        for (const int limit : {1, 4, 12}) {
            SeqParticleSettings s = smallClusters(d.diff, limit);
            SeqParticleResult r;
            ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, 0, 0, s, &r), 0);
            ASSERT_EQ(r.mapWidth, rw);
            ASSERT_EQ(r.mapHeight, rh);
            // The reference mask, then its 4-connected particles.
            std::vector<uint8_t> marked(size_t(rw * rh), 0);
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x) {
                    const int v = px[size_t((y + ry) * w + x + rx)];
                    if (v <= depth)
                        continue;
                    const int level = v - depth;
                    std::vector<uint8_t> seen(size_t(rw * rh), 0);
                    std::vector<std::pair<int, int>> todo{{x, y}};
                    seen[size_t(y * rw + x)] = 1;
                    int n = 0;
                    while (!todo.empty()) {
                        const auto [cx, cy] = todo.back();
                        todo.pop_back();
                        ++n;
                        const int dx[4] = {0, 0, -1, 1}, dy[4] = {-1, 1, 0, 0};
                        for (int k = 0; k < 4; ++k) {
                            const int nx = cx + dx[k], ny = cy + dy[k];
                            if (nx < 0 || ny < 0 || nx >= rw || ny >= rh || seen[size_t(ny * rw + nx)])
                                continue;
                            if (px[size_t((ny + ry) * w + nx + rx)] > level) {
                                seen[size_t(ny * rw + nx)] = 1;
                                todo.push_back({nx, ny});
                            }
                        }
                    }
                    marked[size_t(y * rw + x)] = n >= 2 && n <= limit + 1;
                }
            int markedPixels = 0;
            for (size_t i = 0; i < marked.size(); ++i) {
                markedPixels += marked[i];
                EXPECT_EQ(r.map[i] == 0, marked[i] != 0) << "depth " << depth << " limit " << limit << " pixel " << i;
            }
            int counted = 0;
            for (int a : r.areas)
                counted += a;
            EXPECT_EQ(counted, markedPixels) << "depth " << depth << " limit " << limit;
        }
    }
}

// The copy into a destination image with small clusters: on every counted particle pixel its
// prominence, its value less the mean of the pixels next to its bright region (within the ROI)
// that are not above its level, truncated; elsewhere the destination stays as it was. The
// reference finds each region and its border by a breadth-first search of its own.
TEST(SeqImageParticles, smallClusterProminenceGoesIntoTheDestinationImage)
{
    const int w = 24, h = 18;
    std::vector<uint8_t> px(size_t(w * h));
    uint32_t seed = 777;
    for (uint8_t& v : px) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t((seed >> 16) % 120);
    }
    auto fill = [&](SeqImageOnDisk* im) -> statusT {
        std::memcpy(im->rawDataPtr(0, 0, 0), px.data(), px.size());
        return 0;
    };
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, 1, fill, nullptr, 0), 0);
    const int rx = 3, ry = 2, rw = 17, rh = 13;
    img.roiList.add(Roi(rectT<double>(rx, ry, rw, rh)));
    const int depth = 30, limit = 6;
    // Prefilled with 250 so untouched pixels show.
    SeqImageOffline dest;
    ASSERT_EQ(dest.setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, 1,
                                 [&](SeqImageOnDisk* im) -> statusT {
                                     std::memset(im->rawDataPtr(0, 0, 0), 250, size_t(w * h));
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    SeqParticleResult r;
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, 0, 0, smallClusters(depth, limit), &r, &dest), 0);
    ASSERT_GT(r.count, 0);
    const auto* out = static_cast<const uint8_t*>(dest.rawDataPtr(0, 0, 0));
    int checked = 0;
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
            const int fx = x + rx, fy = y + ry;
            const uint8_t got = out[fy * w + fx];
            if (r.map[size_t(y * rw + x)] != 0) {
                EXPECT_EQ(got, 250) << x << "," << y;
                continue;
            }
            const int v = px[size_t(fy * w + fx)];
            const int level = v - depth;
            std::vector<uint8_t> seen(size_t(rw * rh), 0);
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[size_t(y * rw + x)] = 1;
            double borderSum = 0;
            int borderCount = 0;
            while (!todo.empty()) {
                const auto [cx, cy] = todo.front();
                todo.erase(todo.begin());
                const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const int nx = cx + dx[k], ny = cy + dy[k];
                    if (nx < 0 || ny < 0 || nx >= rw || ny >= rh || seen[size_t(ny * rw + nx)])
                        continue;
                    seen[size_t(ny * rw + nx)] = 1;
                    const int nv = px[size_t((ny + ry) * w + nx + rx)];
                    if (nv > level)
                        todo.push_back({nx, ny});
                    else {
                        borderSum += nv;
                        ++borderCount;
                    }
                }
            }
            ASSERT_GT(borderCount, 0);
            EXPECT_EQ(int(got), int(std::trunc(v - borderSum / borderCount))) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 3);
    // Outside the ROI nothing is written.
    EXPECT_EQ(out[0], 250);
    EXPECT_EQ(out[w * h - 1], 250);

    // What a particle image receives without a destination: the same prominences per map pixel,
    // 0 off the particles.
    SeqParticleResult e;
    e.wantExcess = true;
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, 0, 0, smallClusters(depth, limit), &e), 0);
    ASSERT_EQ(e.excess.size(), size_t(rw * rh));
    int prominent = 0;
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
            const float want = r.map[size_t(y * rw + x)] != 0 ? 0.f : float(out[(y + ry) * w + x + rx]);
            EXPECT_EQ(e.excess[size_t(y * rw + x)], want) << x << "," << y;
            prominent += want > 0;
        }
    EXPECT_GT(prominent, 0);
}

// A fixed threshold copies each counted pixel's value above it, converted by value into a
// destination of another pixel type; particles below the minimum size are not copied; a
// destination smaller than the frame takes only the pixels it holds.
TEST(SeqImageParticles, thresholdCopyIntoDestinationsOfOtherTypeAndSize)
{
    SeqImageOffline img;
    makeDigitImage(img, {"000000", "098000", "000000", "000005", "000007"});
    SeqParticleSettings s = fixedAt(45, 2);
    SeqImageOffline wide;
    ASSERT_EQ(wide.setupNewImage(vec2<int>(1, 1), 6, 6, 5, 1, 1, 1, nullptr, nullptr, 0), 0);
    SeqParticleResult r;
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, s, &r, &wide), 0);
    ASSERT_EQ(r.count, 2);
    const auto* f = static_cast<const float*>(wide.rawDataPtr(0, 0, 0));
    // 90 and 80 less 45; the 50 over the 70 less 45.
    EXPECT_FLOAT_EQ(f[1 * 6 + 1], 45.0f);
    EXPECT_FLOAT_EQ(f[1 * 6 + 2], 35.0f);
    EXPECT_FLOAT_EQ(f[3 * 6 + 5], 5.0f);
    EXPECT_FLOAT_EQ(f[4 * 6 + 5], 25.0f);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    // Minimum size 3: neither pair is counted, nothing is copied.
    SeqImageOffline none;
    ASSERT_EQ(none.setupNewImage(vec2<int>(1, 1), 1, 6, 5, 1, 1, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, fixedAt(45, 3), &r, &none), 0);
    EXPECT_EQ(r.count, 0);
    const auto* n = static_cast<const uint8_t*>(none.rawDataPtr(0, 0, 0));
    EXPECT_EQ(std::count(n, n + 30, 0), 30);
    // A destination of 6 × 2 holds the first pair only (the sanitizer run checks the bounds).
    SeqImageOffline small;
    ASSERT_EQ(small.setupNewImage(vec2<int>(1, 1), 1, 6, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, s, &r, &small), 0);
    const auto* q = static_cast<const uint8_t*>(small.rawDataPtr(0, 0, 0));
    EXPECT_EQ(q[7], 45);
    EXPECT_EQ(q[8], 35);
    // A bright region that fills the whole frame has no border to stand above: 0, not a
    // division by zero.
    SeqImageOffline full, fullDest;
    makeDigitImage(full, {"99"});
    ASSERT_EQ(fullDest.setupNewImage(vec2<int>(1, 1), 1, 2, 1, 1, 1, 1,
                                     [](SeqImageOnDisk* im) -> statusT {
                                         std::memset(im->rawDataPtr(0, 0, 0), 250, 2);
                                         return 0;
                                     },
                                     nullptr, 0),
              0);
    ASSERT_EQ(seqImageCountParticles(&full, dispModes::kRaw, -1, 0, smallClusters(25, 5), &r, &fullDest), 0);
    ASSERT_EQ(r.count, 1);
    const auto* fd = static_cast<const uint8_t*>(fullDest.rawDataPtr(0, 0, 0));
    EXPECT_EQ(fd[0], 0);
    EXPECT_EQ(fd[1], 0);
}

TEST(SeqImageParticles, methodLabelsAndPreferenceDefaults)
{
    EXPECT_EQ(particleMethodLabel(5, 0.5, 0.5, 50), QStringLiteral("small cluster diff(0.500) pixNlimit(50)"));
    EXPECT_EQ(particleMethodLabel(5, 0, 20, 50), QStringLiteral("small cluster diff(20.0) pixNlimit(50)"));
    EXPECT_EQ(particleMethodLabel(1, 12.34, 0, 0), QStringLiteral("fixed val (12.3)"));
    EXPECT_EQ(particleMethodLabel(7, 0, 0, 0), QStringLiteral("minimum limit of image display"));
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(QVariant());
    EXPECT_EQ(particleMinPixPref(), 5);
    EXPECT_EQ(Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).value().toInt(), 5);
    EXPECT_EQ(particleNlimitPref(), 10000);
    EXPECT_DOUBLE_EQ(particleClusterDiffPref(), 20.0);
}

TEST(SeqImageParticles, outerContoursOfSquareRingAndSinglePixel)
{
    // A 3 x 3 square, a ring (its hole not traced) and a single pixel.
    const std::vector<const char*> rows = {"###.......", "###..###..", "###..#.#..", ".....###..", "#........."};
    const int w = 10, h = 5;
    std::vector<uint8_t> mask(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[size_t(y * w + x)] = rows[size_t(y)][x] == '#';
    // OpenCV's outer contours, in its order: the last found first, each from its top-left
    // point down the left side.
    const auto c = outerContours(mask, w, h);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], (std::vector<vec2<int>>{{0, 4}}));
    EXPECT_EQ(c[1], (std::vector<vec2<int>>{{5, 1}, {5, 3}, {7, 3}, {7, 1}}));
    EXPECT_EQ(c[2], (std::vector<vec2<int>>{{0, 0}, {0, 2}, {2, 2}, {2, 0}}));
}

TEST(SeqImageParticles, autoRoisFollowTheParticlesInUnbinnedPixels)
{
    SeqImageOffline img;
    makeParticleImage(img, {"........", ".##.....", ".##..###", "........", "........", "........"}, {2, 2});
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    ASSERT_EQ(seqImageAutoRoisByParticles(&img, fixedAt(150, 2)), 0);
    ASSERT_EQ(img.roiList.count(), 2);
    // In OpenCV's order: the line found last comes first.
    const rectT<int> a = seqImageRoiRectInt(&img, 1, 0);
    EXPECT_EQ(a.o, vec2<int>(2, 2));
    EXPECT_EQ(a.s, vec2<int>(2, 2));   // vertices (1,1)..(2,2) binned, x 2
    const rectT<int> b = seqImageRoiRectInt(&img, 0, 0);
    EXPECT_EQ(b.o, vec2<int>(10, 4));
    EXPECT_EQ(b.s, vec2<int>(4, 0));
}

TEST(SeqImageParticles, autoRoisWithoutParticlesLeaveTheWholeFrame)
{
    SeqImageOffline img;
    makeParticleImage(img, {"......", "......", "......"});
    ASSERT_EQ(seqImageAutoRoisByParticles(&img, fixedAt(150)), 0);
    ASSERT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(&img, 0, 0).s, vec2<int>(6, 3));
}

TEST(SeqImageParticles, autoRoisKeepTheirParticlesInPlaceOfAnEarlierReport)
{
    SeqImageOffline img;
    const std::vector<const char*> rows = {"##......", "##...#..", "......##", "......##"};
    makeParticleImage(img, rows);
    // An earlier report of two ROIs kept maps in the first two channel slots.
    const SeqAnalysisResults::ParticleMap stale{{0, 0}, 8, 4, std::vector<uint8_t>(32, 0)};
    img.analysisResults.particleMaps[0] = {stale, stale};
    img.analysisResults.particleMaps[1] = {stale, stale};
    ASSERT_EQ(seqImageAutoRoisByParticles(&img, fixedAt(150, 2)), 0);
    ASSERT_EQ(img.roiList.count(), 2);
    // The overlay shows this run's particles of at least 2 pixels: the single pixel is not one.
    int64_t w = 0, h = 0;
    const std::vector<uint8_t> shown = seqAnalysisParticleOverlay(img.analysisResults, 0, 8, 4, &w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(shown[size_t(y * 8 + x)], (rows[size_t(y)][x] == '#' && !(x == 5 && y == 1)) ? 1 : 0)
                << x << "," << y;
    // The other slot was not counted this time: no particles of the old ROIs remain there.
    EXPECT_TRUE(seqAnalysisParticleOverlay(img.analysisResults, 1, 8, 4, &w, &h).empty());
}

// A stack recorded from a camera sub-region stores frames narrower than the sensor, and its
// mask's plane covers the stored frame alone. The particles counted there, laid on that plane by
// the mask editor's buttons, mask each pixel outside them (or the largest background) in its own
// place: the overlay was laid on the sensor frame, so the bits went to pixels sheared away.
TEST(SeqImageParticles, theMaskOverlayOfACameraSubRegionLiesOnItsStoredFrame)
{
    struct Case {
        const char* name;
        rectT<int> full, sub;   // sensor pixels
        vec2<int> bin;
        bool largestBackground;
    };
    const Case cases[] = {
        {"outside the particles", rectT<int>(0, 0, 24, 16), rectT<int>(8, 4, 10, 7), {1, 1}, false},
        {"the largest background", rectT<int>(0, 0, 24, 16), rectT<int>(8, 4, 10, 7), {1, 1}, true},
        {"outside the particles, binned 2 x 2", rectT<int>(0, 0, 48, 32), rectT<int>(16, 8, 20, 14), {2, 2}, false},
    };
    constexpr int w = 10, h = 7;   // the stored frame in binned pixels
    // The block of particle pixels, in stored-frame pixels.
    const auto inBlock = [](int x, int y) { return x >= 3 && x <= 6 && y >= 2 && y <= 4; };
    for (const Case& c : cases) {
        SeqImageOffline img;
        ASSERT_EQ(img.setupNewImage(c.bin, 1, c.full.s.x / c.bin.x, c.full.s.y / c.bin.y, 1, 1, 1, nullptr, nullptr, 0),
                  0)
            << c.name;
        img.resetImageArea(c.full, c.sub, c.bin);
        ASSERT_EQ(img.clearData(), 0) << c.name;
        ASSERT_EQ(img.planeBytes(), size_t(w * h)) << c.name;
        auto* p = static_cast<uint8_t*>(img.rawDataPtr(0, 0, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * w + x] = inBlock(x, y) ? 200 : 10;
        img.setDataLoaded(true);

        SeqParticleResult r;
        ASSERT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, fixedAt(150), &r), 0) << c.name;
        ASSERT_EQ(r.count, 1) << c.name;
        img.analysisResults.particleMaps[0] = {
            SeqAnalysisResults::ParticleMap{r.mapOrigin, r.mapWidth, r.mapHeight, r.map}};

        int64_t ow = 0, oh = 0;
        const std::vector<uint8_t> overlay = seqMaskParticleOverlay(img, 0, &ow, &oh);
        EXPECT_EQ(ow, w) << c.name;
        EXPECT_EQ(oh, h) << c.name;
        ASSERT_EQ(overlay.size(), size_t(ow * oh)) << c.name;
        ASSERT_EQ(img.mask.allocatePlanes(), 0) << c.name;
        ASSERT_EQ(c.largestBackground ? img.mask.maskLargestBackground(overlay.data(), ow, oh)
                                      : img.mask.maskOutsideParticles(overlay.data(), ow, oh),
                  0)
            << c.name;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += img.mask.bit(0, int64_t(y) * w + x) != !inBlock(x, y);
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

} // namespace
