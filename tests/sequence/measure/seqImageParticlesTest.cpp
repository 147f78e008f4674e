// Particle counting of a ROI or frame, the outer borders of painted blobs, and the automatic
// ROIs that follow the particles of the current frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "SeqImageOffline.h"
#include "SeqImageParticles.h"
#include "displayModes.h"
#include "pref.h"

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

TEST(SeqImageParticles, methodsComputedElsewhereAreRefused)
{
    SeqImageOffline img;
    makeParticleImage(img, {"#..", "..."});
    SeqParticleResult r;
    SeqParticleSettings s;
    s.method = 3;
    EXPECT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, s, &r), kErrMessage);
    s.method = 5;
    EXPECT_EQ(seqImageCountParticles(&img, dispModes::kRaw, -1, 0, s, &r), kErrNotSupported);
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
    const auto c = outerContours(mask, w, h);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], (std::vector<vec2<int>>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_EQ(c[1], (std::vector<vec2<int>>{{5, 1}, {7, 1}, {7, 3}, {5, 3}}));
    EXPECT_EQ(c[2], (std::vector<vec2<int>>{{0, 4}}));
}

TEST(SeqImageParticles, autoRoisFollowTheParticlesInUnbinnedPixels)
{
    SeqImageOffline img;
    makeParticleImage(img, {"........", ".##.....", ".##..###", "........", "........", "........"}, {2, 2});
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    ASSERT_EQ(seqImageAutoRoisByParticles(&img, fixedAt(150, 2)), 0);
    ASSERT_EQ(img.roiList.count(), 2);
    const rectT<int> a = seqImageRoiRectInt(&img, 0, 0);
    EXPECT_EQ(a.o, vec2<int>(2, 2));
    EXPECT_EQ(a.s, vec2<int>(2, 2));   // vertices (1,1)..(2,2) binned, x 2
    const rectT<int> b = seqImageRoiRectInt(&img, 1, 0);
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

} // namespace
