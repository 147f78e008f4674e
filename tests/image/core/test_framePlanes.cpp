// Compositing a plane sub-region by sub-region: bands, tiles and failed ratio sub-regions.
#include <gtest/gtest.h>

#include "image/core/ImageBase.h"
#include "image/core/framePlanes.h"
#include "image/core/renderChannelComposite.h"
#include "image/core/tileBlend.h"

#include <cstring>
#include <vector>

namespace {

struct Window {
    ImageBase part;
    Window(int w, int h, int type)
    {
        part.imageRect = rectT<int>(0, 0, w, h);
        part.dtype = type;
        part.curDispRecord->dispMin = part.curDispRecord->lutMin = 0;
        part.curDispRecord->dispMax = part.curDispRecord->lutMax = 255;
        part.curDispRecord->lutID = part.curLutID = 8000;
    }
    int at(int x, int y) const { return part.dispBuffer.data()[y * std::abs(part.imageRect.s.x) + x]; }
};

} // namespace

// A sub-region whose ratio computation failed used to be composited from whatever its plane
// held; it is now left out, and the render's first call still clears the bitmap.
TEST(FramePlanes, FailedRatioSubRegionIsNotComposited)
{
    Window w(4, 2, 6);
    w.part.dispBuffer.setSize(8);
    std::memset(w.part.dispBuffer.data(), 77, 8);  // the previous frame
    const std::vector<float> good(4, 0.5f);
    SubRegionPlane regions[2];
    regions[0].rect = rectT<int>(0, 0, 2, 2);  // failed: no data
    regions[1].rect = rectT<int>(2, 0, 2, 2);
    regions[1].data = good.data();
    ChannelComposite c;
    c.pixelType = 6;
    double lo = 0, hi = 1;
    c.newMin = &lo;
    c.newMax = &hi;
    bool first = true;
    ASSERT_EQ(compositePlaneSubRegions(&w.part, c, 0, 1, regions, 2, nullptr, false, &first), 0);
    EXPECT_FALSE(first);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(w.at(0, y), 0);
        EXPECT_EQ(w.at(1, y), 0);
        EXPECT_EQ(w.at(2, y), 128);
        EXPECT_EQ(w.at(3, y), 128);
    }

    // Every sub-region failed: the bitmap is still sized and cleared.
    Window v(3, 3, 6);
    SubRegionPlane none[1];
    none[0].rect = rectT<int>(0, 0, 3, 3);
    first = true;
    ASSERT_EQ(compositePlaneSubRegions(&v.part, c, 0, 1, none, 1, nullptr, true, &first), 0);
    EXPECT_EQ(v.part.dispBuffer.count(), 3 * 3 * 4);
}

TEST(FramePlanes, PlanesLieInBands)
{
    Window w(2, 4, 1);
    const uint8_t p0[4] = {1, 2, 3, 4}, p1[4] = {5, 6, 7, 8};
    ChannelComposite c;
    bool first = true;
    SubRegionPlane r0[1], r1[1];
    r0[0].rect = r1[0].rect = rectT<int>(0, 0, 2, 2);
    r0[0].data = p0;
    r1[0].data = p1;
    ASSERT_EQ(compositePlaneSubRegions(&w.part, c, 0, 2, r0, 1, nullptr, false, &first), 0);
    ASSERT_EQ(compositePlaneSubRegions(&w.part, c, 1, 2, r1, 1, nullptr, false, &first), 0);
    const int want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w.at(i % 2, i / 2), want[i]);
}

TEST(FramePlanes, LaterTilesLeaveTheSmoothedStripsOfEarlierOnes)
{
    // Two tiles of 4 x 1 overlapping by 2 pixels: the image is 6 wide, tile 1 starts at x = 2.
    TileLayout tiles{2, 1, 4, 1, 2, 0, 1, 1};
    std::vector<uint8_t> t0(4, 100), t1(4, 200);
    void* planes[2] = {t0.data(), t1.data()};
    blendTileOverlaps(1, 0, planes, 2, tiles);
    EXPECT_EQ(t0[3], 150);
    Window w(6, 1, 1);
    SubRegionPlane regions[2];
    regions[0].rect = tileRect(tiles, 0);
    regions[1].rect = tileRect(tiles, 1);
    EXPECT_EQ(regions[1].rect.o.x, 2);
    regions[0].data = t0.data();
    regions[1].data = t1.data();
    ChannelComposite c;
    bool first = true;
    ASSERT_EQ(compositePlaneSubRegions(&w.part, c, 0, 1, regions, 2, &tiles, false, &first), 0);
    const int want[6] = {100, 100, 100, 150, 200, 200};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(w.at(x, 0), want[x]) << x;

    // 2 x 2 tiles with a gap of 10 sensor pixels and binning 2: tile 3 at (w - 5, h - 5).
    TileLayout four{2, 2, 40, 30, 10, 10, 2, 2};
    const rectT<int> r3 = tileRect(four, 3);
    EXPECT_EQ(r3.o.x, 35);
    EXPECT_EQ(r3.o.y, 25);
}
