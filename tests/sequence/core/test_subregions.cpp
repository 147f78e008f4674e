// Frames made of several sub-regions: a list of sub-rectangles or a tile mosaic. Each sub-region
// is its own block of a plane's data; rendering places each at its rectangle, tiles with their
// seams smoothed, and the status line reads the sub-region under the mouse. Expected bitmaps are
// worked out by hand from the placement table and the linear seam weights.

#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"

#include <gtest/gtest.h>

#include <array>

#include <limits>
#include <string>
#include <vector>

namespace {

// An 8-bit one-channel image of `frameW` x `frameH` sensor pixels whose plane is cut into the
// sub-regions the caller sets up; `values` fills the plane's data in order (sub-region after
// sub-region). Display range 0..255, so an index equals its value below 255.
struct RegionImage : SeqImageOnDisk {
    RegionImage(int frameW, int frameH, int channels = 1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, frameW, frameH, channels, 1, 1, nullptr, nullptr, 0), 0);
    }
    void useSubRects(std::vector<rectT<int>> rects)
    {
        subRects = std::move(rects);
        ASSERT_EQ(clearData(), 0);
        setDataLoaded(true);
    }
    void useTiles(int columns, int rows, rectT<int> first, int gapX, int gapY)
    {
        stored.tiled = true;
        stored.tileColumns = columns;
        stored.tileRows = rows;
        stored.tileOverlapX = gapX;
        stored.tileOverlapY = gapY;
        subRects.assign(1, first);
        ASSERT_EQ(clearData(), 0);
        setDataLoaded(true);
    }
    void fill(int channel, const std::vector<int>& values)
    {
        auto* p = static_cast<uint8_t*>(rawDataPtr(0, channel, 0));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(int64_t(values.size()), pixelsPerFrame());
        for (size_t i = 0; i < values.size(); ++i)
            p[i] = uint8_t(values[i]);
    }
    // A sparse image of the listed pixels (5, 1), (2, 3) and (7, 0), their values 255, 51 and 102
    // in the first channel and 9 in the second.
    void listThreePixels()
    {
        stored.sparsePixN = 3;
        sparsePixels = {5, 1, 0, 2, 3, 0, 7, 0, 0};
        ASSERT_EQ(clearData(), 0);
        setDataLoaded(true);
        fill(0, {255, 51, 102});
        fill(1, {9, 9, 9});
    }
    void fullRange()
    {
        for (DispLutRecord& r : dispLut) {
            r.dispMin = r.lutMin = 0;
            r.dispMax = r.lutMax = 255;
        }
    }
    std::vector<int> bitmap() const { return std::vector<int>(dispBuffer.data(), dispBuffer.data() + dispBuffer.count()); }
};

// Tile k of a mosaic, all pixels `value`.
std::vector<int> uniformTiles(const std::vector<int>& tileValues, int pixelsPerTile)
{
    std::vector<int> v;
    for (int t : tileValues)
        v.insert(v.end(), size_t(pixelsPerTile), t);
    return v;
}

} // namespace

TEST(SubRegionLayout, TilesAreCountedAndPlacedByTheirOverlapInBinnedPixels)
{
    // 2 x 2 tiles of 20 x 16 binned pixels, a 10-pixel overlap and binning 2: every tile steps by
    // its size less 5 binned pixels.
    RegionImage img(60, 60);
    img.binning = vec2<int>(2, 2);
    img.useTiles(2, 2, rectT<int>(0, 0, 40, 32), 10, 10);
    EXPECT_EQ(img.subregionCount(), 4);
    EXPECT_EQ(img.pixelsPerFrame(), 4 * 20 * 16);
    struct Case {
        int tile, x, y;
    };
    const Case cases[] = {{0, 0, 0}, {1, 15, 0}, {2, 0, 11}, {3, 15, 11}};
    for (const Case& c : cases) {
        const rectT<int> r = img.subregionRect(c.tile);
        EXPECT_EQ(r.o.x, c.x) << c.tile;
        EXPECT_EQ(r.o.y, c.y) << c.tile;
        EXPECT_EQ(r.s.x, 20);
        EXPECT_EQ(r.s.y, 16);
        EXPECT_EQ(img.subregionByteOffset(c.tile), int64_t(c.tile) * 320);
    }
    // A grid with a zero or negative count has no tiles: nothing to divide a tile index by.
    img.stored.tileColumns = 0;
    EXPECT_EQ(img.subregionCount(), 0);
    EXPECT_EQ(img.pixelsPerFrame(), 0);
    img.stored.tileColumns = -3;
    img.stored.tileRows = -4;
    EXPECT_EQ(img.subregionCount(), 0);
}

TEST(SubRegionLayout, AListOfSubRectanglesHoldsTheirPixelsOneAfterAnother)
{
    RegionImage img(6, 4);
    img.useSubRects({rectT<int>(0, 0, 2, 2), rectT<int>(3, 1, 3, 3)});
    EXPECT_EQ(img.subregionCount(), 2);
    EXPECT_EQ(img.pixelsPerFrame(), 4 + 9);
    img.fill(0, {1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    const auto* a = static_cast<const uint8_t*>(img.regionData(0, 0, 0, 0));
    const auto* b = static_cast<const uint8_t*>(img.regionData(0, 0, 0, 1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b - a, 4);
    EXPECT_EQ(b[8], 18);
    EXPECT_EQ(img.regionData(0, 0, 0, 2), nullptr);
    EXPECT_EQ(img.regionData(0, 0, 0, -1), nullptr);
    // One sub-rectangle is the whole frame as before.
    RegionImage whole(6, 4);
    EXPECT_EQ(whole.subregionCount(), 1);
    EXPECT_EQ(whole.pixelsPerFrame(), 24);
}

TEST(SubRegionRender, EverySubRectangleIsDrawnAtItsPlaceAndTheRestStaysClear)
{
    RegionImage img(6, 4);
    img.useSubRects({rectT<int>(0, 0, 2, 2), rectT<int>(3, 1, 3, 3)});
    img.fill(0, {1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 200});
    img.fullRange();
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const std::vector<int> expected = {
        1, 2, 0, 0,  0,  0,   //
        3, 4, 0, 10, 11, 12,  //
        0, 0, 0, 13, 14, 15,  //
        0, 0, 0, 16, 17, 200,
    };
    EXPECT_EQ(img.bitmap(), expected);
    // The data range and the histogram cover both sub-regions, not only the last one drawn.
    EXPECT_EQ(img.curDispRecord->dataMin, 1);
    EXPECT_EQ(img.curDispRecord->dataMax, 200);
    ASSERT_EQ(img.dispHistograms.count(), 1);
    const BioImage::histo256T& h = *img.dispHistograms.elementAt(0);
    int64_t total = 0;
    for (int64_t i = 0; i < h.count(); ++i)
        total += h.data()[i];
    EXPECT_EQ(total, 13);
}

TEST(SubRegionRender, RawModeStacksTheSubRegionsOfEveryChannelInItsBand)
{
    RegionImage img(4, 2, 2);
    img.useSubRects({rectT<int>(0, 0, 1, 2), rectT<int>(2, 0, 2, 1)});
    img.fill(0, {5, 6, 7, 8});
    img.fill(1, {50, 60, 70, 80});
    img.fullRange();
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const std::vector<int> expected = {
        5,  0, 7,  8,   //
        6,  0, 0,  0,   //
        50, 0, 70, 80,  //
        60, 0, 0,  0,
    };
    EXPECT_EQ(img.bitmap(), expected);
}

TEST(SubRegionRender, TileSeamsShowTheEarlierTilesSmoothedStrips)
{
    // 2 x 2 tiles of 5 x 5 overlapping by 2: the frame is 6 x 6, tiles start at 0 and 3. Tile values
    // 200, 100 / 40, 0. In tile 0 the right strip weighs 1 and 0.5, so does the bottom strip; the
    // corner mixes all four tiles; later tiles are drawn only beyond the strips.
    RegionImage img(6, 6);
    img.useTiles(2, 2, rectT<int>(0, 0, 5, 5), 2, 2);
    img.fill(0, uniformTiles({200, 100, 40, 0}, 25));
    img.fullRange();
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const std::vector<int> expected = {
        200, 200, 200, 200, 150, 100,  //
        200, 200, 200, 200, 150, 100,  //
        200, 200, 200, 200, 150, 100,  //
        200, 200, 200, 200, 150, 100,  //
        120, 120, 120, 120, 85,  50,   //
        40,  40,  40,  40,  20,  0,
    };
    EXPECT_EQ(img.bitmap(), expected);
    // Smoothing worked on private copies: the stored tiles are unchanged.
    const auto* t0 = static_cast<const uint8_t*>(img.regionData(0, 0, 0, 0));
    EXPECT_EQ(t0[4], 200);
    EXPECT_EQ(t0[24], 200);
}

TEST(SubRegionRender, AveragedTilesAreSmoothedAsFloatMeans)
{
    // Two frames averaged for display: tile means 150 and 51 (from 100/200 and 2/100); float seams
    // are not rounded before the index rule truncates them.
    RegionImage img(4, 2);
    img.setFrameCount(2);
    img.useTiles(2, 1, rectT<int>(0, 0, 3, 2), 2, 0);
    auto* f0 = static_cast<uint8_t*>(img.rawDataPtr(0, 0, 0));
    auto* f1 = static_cast<uint8_t*>(img.rawDataPtr(1, 0, 0));
    ASSERT_NE(f1, nullptr);
    for (int i = 0; i < 6; ++i) {
        f0[i] = 100, f1[i] = 200;
        f0[6 + i] = 2, f1[6 + i] = 100;
    }
    img.stored.averageDispN = 2;
    img.fullRange();
    ASSERT_EQ(img.renderFrame(0, nullptr), 0);
    // Tile 0 covers columns 0 to 2 (its strip weighs 1 and 0.5), tile 1 is drawn from column 3.
    const std::vector<int> expected = {150, 150, 100, 51, 150, 150, 100, 51};
    EXPECT_EQ(img.bitmap()[0], 150);
    EXPECT_EQ(img.bitmap()[1], 150);      // a = 1: the tile's own value
    EXPECT_EQ(img.bitmap()[2], 100);      // 0.5 x 150 + 0.5 x 51 = 100.5 -> index 100
    EXPECT_EQ(img.bitmap()[3], 51);
    EXPECT_EQ(img.bitmap(), expected);
}

TEST(SubRegionRender, RatioOfEachSubRegionIsItsOwnPixelsQuotient)
{
    RegionImage img(4, 2, 2);
    img.useSubRects({rectT<int>(0, 0, 1, 1), rectT<int>(2, 1, 2, 1)});
    img.fill(0, {40, 30, 90});
    img.fill(1, {10, 10, 30});
    img.ratio.ratioMode = 4;   // F1 / F2
    ASSERT_EQ(img.setDispMode(3), 0);
    heapT<float> out;
    ASSERT_EQ(img.renderDisplayBuffer(3, 0, 1, 0, out, nullptr, nullptr), 0);
    ASSERT_EQ(out.count(), 2);
    EXPECT_FLOAT_EQ(out.data()[0], 3.0f);
    EXPECT_FLOAT_EQ(out.data()[1], 3.0f);
    const int point[2] = {1, 0};
    ASSERT_EQ(img.renderDisplayBuffer(3, 0, 1, 0, out, point, nullptr), 0);
    EXPECT_FLOAT_EQ(out.data()[0], 3.0f);
    const int outside[2] = {2, 0};   // beyond the sub-region's width: not the next row's pixel
    EXPECT_EQ(img.renderDisplayBuffer(3, 0, 1, 0, out, outside, nullptr), 256);
    EXPECT_EQ(img.renderDisplayBuffer(3, 0, 2, 0, out, nullptr, nullptr), 256);

    img.dispLut[5].dispMin = 0;
    img.dispLut[5].dispMax = 4;
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const int three = int(3.0 * 256 / 4);
    EXPECT_EQ(img.bitmap(), (std::vector<int>{255, 0, 0, 0, 0, 0, three, three}));
}

TEST(SubRegionStatusLine, TheValueComesFromTheSubRegionUnderTheMouse)
{
    RegionImage img(6, 4);
    img.useSubRects({rectT<int>(0, 0, 2, 2), rectT<int>(3, 1, 3, 3)});
    img.fill(0, {1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 200});
    EXPECT_EQ(img.statusText(vec2<double>(5, 3), 0), QStringLiteral("(5,3) 200"));
    EXPECT_EQ(img.statusText(vec2<double>(1, 1), 0), QStringLiteral("(1,1) 4"));
    EXPECT_EQ(img.statusText(vec2<double>(2, 2), 0), QStringLiteral("(2,2)"));   // between sub-regions

    // Tiles: an overlap belongs to the later tile, as everywhere the mouse reads the picture; the
    // position in the tile is taken from that tile's corner.
    RegionImage tiles(6, 6);
    tiles.useTiles(2, 2, rectT<int>(0, 0, 5, 5), 2, 2);
    std::vector<int> v = uniformTiles({200, 100, 40, 0}, 25);
    tiles.fill(0, v);
    struct Case {
        double x, y;
        int64_t region;
        double rx, ry;
    };
    const Case cases[] = {{4, 4, 3, 1, 1}, {5, 0, 1, 2, 0}, {0, 5, 2, 0, 2}, {5, 5, 3, 2, 2},
                          {3, 0, 1, 0, 0}, {2.5, 0, 0, 2.5, 0}, {8, 0, 1, 5, 0}, {-1, 0, -1, 0, 0}};
    for (const Case& c : cases) {
        const int64_t region = tiles.subregionAt(vec2<double>(c.x, c.y));
        EXPECT_EQ(region, c.region) << c.x << "," << c.y;
        if (c.region >= 0) {
            const vec2<double> in = tiles.posInSubregion(region, vec2<double>(c.x, c.y));
            EXPECT_EQ(in.x, c.rx) << c.x << "," << c.y;
            EXPECT_EQ(in.y, c.ry) << c.x << "," << c.y;
        }
    }
}

TEST(SubRegionMask, ThresholdsMaskEachSubRegionsPixelsAtOrBelow)
{
    RegionImage img(6, 4);
    img.useSubRects({rectT<int>(0, 0, 2, 2), rectT<int>(3, 1, 3, 3)});
    img.fill(0, {0, 12, 13, 255, 5, 12, 200, 13, 14, 1, 2, 3, 128});
    struct Case {
        double threshold;
        std::vector<int> first, second;
    };
    const Case cases[] = {
        {12.9, {1, 1, 0, 0}, {1, 1, 0, 0, 0, 1, 1, 1, 0}},
        {-0.5, {1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},   // truncated toward zero: 0
        {-5, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {300, {1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},     // beyond the type: all, not 300 - 256
    };
    for (const Case& c : cases) {
        ASSERT_EQ(img.mask.makeByThreshold(0, 0, 0, c.threshold), 0);
        ASSERT_EQ(img.mask.planeCount(), 2);
        for (int64_t r = 0; r < 2; ++r) {
            const std::vector<int>& expected = r == 0 ? c.first : c.second;
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(img.mask.bit(r, int64_t(i)), expected[i] == 1) << c.threshold << " region " << r << " pixel " << i;
        }
    }
}

TEST(SubRegionMask, FloatNotANumberIsNeverMasked)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 6, 3, 1, 1, 1, 1, nullptr, nullptr, 0), 0);
    auto* p = static_cast<float*>(img.rawDataPtr(0, 0, 0));
    p[0] = 1.5f;
    p[1] = std::numeric_limits<float>::quiet_NaN();
    p[2] = 2.5f;
    ASSERT_EQ(img.mask.makeByThreshold(0, 0, 0, 2.0), 0);
    EXPECT_TRUE(img.mask.bit(0, 0));
    EXPECT_FALSE(img.mask.bit(0, 1));
    EXPECT_FALSE(img.mask.bit(0, 2));
}

TEST(SubRegionMask, RenderBlanksMaskedPixelsOfEachSubRegionAndMaskModeShowsTheRestWhite)
{
    RegionImage img(6, 6);
    img.useTiles(2, 2, rectT<int>(0, 0, 5, 5), 2, 2);
    img.fill(0, uniformTiles({200, 100, 40, 0}, 25));
    img.fullRange();
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    std::vector<uint8_t> bits(25, 0);
    bits[2 * 5 + 4] = 1;   // tile 1's pixel (4, 2) = bitmap (7, 2): outside the frame, not drawn
    bits[0 * 5 + 2] = 1;   // tile 1's pixel (2, 0) = bitmap (5, 0)
    img.mask.setPlaneFromBytes(bits.data(), 1);
    std::vector<uint8_t> corner(25, 0);
    corner[4 * 5 + 4] = 1;   // tile 0's pixel (4, 4), inside its smoothed corner
    img.mask.setPlaneFromBytes(corner.data(), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    std::vector<int> got = img.bitmap();
    EXPECT_EQ(got[0 * 6 + 5], 0);
    EXPECT_EQ(got[4 * 6 + 4], 0);
    EXPECT_EQ(got[1 * 6 + 5], 100);
    EXPECT_EQ(got[4 * 6 + 3], 120);

    ASSERT_EQ(img.setDispMode(dispModes::kMask), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    got = img.bitmap();
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(got[size_t(i)], i == 5 || i == 28 ? 0 : 255) << i;
}

// Regression: tile counts and sizes come from the stored record; their product must not wrap
// into a small plane that the tiles then overrun.
TEST(SubRegionLayout, HugeTileGridsAreRefusedInsteadOfWrapping)
{
    RegionImage img(8, 8);
    img.stored.tiled = true;
    img.stored.tileColumns = 32767;
    img.stored.tileRows = 32767;
    img.subRects.assign(1, rectT<int>(0, 0, 32767, 32767));
    EXPECT_GT(img.pixelsPerFrame(), int64_t(1) << 40);
    EXPECT_EQ(img.clearData(), -108);
    EXPECT_EQ(img.rawDataPtr(0, 0, 0), nullptr);
    // A render of such a layout draws nothing and does not walk its billion tiles.
    img.setDataLoaded(true);
    EXPECT_EQ(img.renderFrame(-1, nullptr), 256);
}

TEST(SubRegionLayout, MeasurementsSeeTheTilesThePlanesHold)
{
    RegionImage img(6, 6);
    img.useTiles(2, 2, rectT<int>(0, 0, 5, 5), 2, 2);
    SeqFrameGeometry g;
    ASSERT_TRUE(img.frameGeometry(&g));
    ASSERT_EQ(g.subregions.size(), 4u);
    int64_t sum = 0;
    for (const rectT<int>& r : g.subregions)
        sum += int64_t(r.s.x) * r.s.y;
    EXPECT_EQ(sum, g.pixelsPerFrame);
    EXPECT_EQ(g.subregions[3].o.x, 3);
    EXPECT_EQ(g.subregions[3].o.y, 3);
    // A grid without tiles has nothing to measure.
    img.stored.tileRows = 0;
    EXPECT_FALSE(img.frameGeometry(&g));
}

// Regression: the mask plane of a sparse image (one bit per listed pixel) was handed to the
// compositor as if it covered the whole raster, which read far past its end.
TEST(SubRegionMask, ASparseImagesMaskIsNotLaidOverTheRaster)
{
    RegionImage img(100, 100);
    img.stored.sparsePixN = 3;
    img.sparsePixels = {5, 5, 0, 50, 60, 0, 99, 99, 0};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    img.fill(0, {10, 20, 30});
    img.fullRange();
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    EXPECT_EQ(img.mask.planeBytes(0), 4);
    const uint8_t all[3] = {1, 1, 1};
    img.mask.setPlaneFromBytes(all, 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const std::vector<int> got = img.bitmap();
    ASSERT_EQ(got.size(), 10000u);
    EXPECT_EQ(got[5 * 100 + 5], 10);
    EXPECT_EQ(got[60 * 100 + 50], 20);
    EXPECT_EQ(got[99 * 100 + 99], 30);
}

// Regression: in Ratio-Intensity a sparse image's listed ratios went through the one-byte index
// kernel into the four-byte colour bitmap, so each listed pixel's index landed in a colour byte
// of a pixel a quarter of the way along its row and the picture showed neither place nor colour.
// Each listed pixel takes the ratio's table colour at its intensity's brightness, at its place.
TEST(SubRegionMask, ASparseImageInRatioIntensityDrawsEachListedPixelInColourAtItsPlace)
{
    RegionImage img(8, 4, 2);
    ASSERT_NO_FATAL_FAILURE(img.listThreePixels());
    img.fullRange();
    uint16_t ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint16_t(i * 257);
    img.keepOwnColorTable(QStringLiteral("ramp"), 9100, ramp, ramp, ramp);
    // Channel 1 over its F0, the frame itself: ratio 1 at every listed pixel, drawn over 0 to 4.
    img.ratio.ratioMode = 4;
    img.dispLut[5].dispMin = img.dispLut[5].lutMin = 0;
    img.dispLut[5].dispMax = img.dispLut[5].lutMax = 4;
    img.dispLut[5].lutID = 9100;
    ASSERT_EQ(img.setDispMode(dispModes::kRatioIntensity), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.dispRgb32.count(), 32);
    // Ratio 1 of 0 to 4 is index 64, whose ramp colour is 64 x 257 = 16448; the brightness is the
    // intensity over channel 1's range 0 to 255: 16448 x 1, x 0.2 and x 0.4, over 256.
    auto grey = [](uint32_t v) { return 0xff000000u | v << 16 | v << 8 | v; };
    std::vector<uint32_t> want(32, grey(0));
    want[1 * 8 + 5] = grey(64);
    want[3 * 8 + 2] = grey(12);
    want[0 * 8 + 7] = grey(25);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(img.dispRgb32.data()[i], want[size_t(i)]) << "pixel (" << i % 8 << ", " << i / 8 << ")";
    EXPECT_EQ(img.dispLut[5].dataMin, 1.0);
    EXPECT_EQ(img.dispLut[5].dataMax, 1.0);
}

// Regression: in RGB a sparse image's three planes, which hold its listed pixels only, were read
// as rasters of the whole frame, far past their ends. Each listed pixel takes its three values'
// indices at its place; every other pixel is black.
TEST(SubRegionMask, ASparseImageInRgbDrawsEachListedPixelAtItsPlace)
{
    RegionImage img(8, 4, 3);
    ASSERT_NO_FATAL_FAILURE(img.listThreePixels());
    img.fill(2, {100, 0, 200});
    img.fullRange();
    ASSERT_EQ(img.setDispMode(dispModes::kRGB), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.dispRgb32.count(), 32);
    // Over 0 to 255 an 8-bit value is its own index.
    auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return 0xff000000u | r << 16 | g << 8 | b; };
    std::vector<uint32_t> want(32, rgb(0, 0, 0));
    want[1 * 8 + 5] = rgb(255, 9, 100);
    want[3 * 8 + 2] = rgb(51, 9, 0);
    want[0 * 8 + 7] = rgb(102, 9, 200);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(img.dispRgb32.data()[i], want[size_t(i)]) << "pixel (" << i % 8 << ", " << i / 8 << ")";
    EXPECT_EQ(img.dispLut[0].dataMin, 51.0);
    EXPECT_EQ(img.dispLut[0].dataMax, 255.0);
    EXPECT_EQ(img.dispLut[2].dataMin, 0.0);
    EXPECT_EQ(img.dispLut[2].dataMax, 200.0);
}

namespace {
// A rectangle as its four numbers (origin, size), which the checks compare.
std::array<int, 4> regionInts(const rectT<int>& r) { return {r.o.x, r.o.y, r.s.x, r.s.y}; }
} // namespace

TEST(SubRegionAtPosition, TheHighestIndexWinsOnSharedEdgesAndOverlaps)
{
    // One sub-region from (10, 20) of size 100 x 50 (binning 1).
    RegionImage one(200, 100);
    one.useSubRects({rectT<int>(10, 20, 100, 50), rectT<int>(150, 0, 20, 20)});
    EXPECT_EQ(one.subregionAt(vec2<double>(15, 25)), 0);
    EXPECT_EQ(one.subregionAt(vec2<double>(110, 70)), 0) << "the far edges belong to the rectangle";
    EXPECT_EQ(one.subregionAt(vec2<double>(110.5, 70)), -1);
    EXPECT_EQ(one.subregionAt(vec2<double>(9.9, 25)), -1);
    EXPECT_EQ(regionInts(one.subregionsBounds()), regionInts(rectT<int>(10, 0, 160, 70)));

    // Two side by side, sharing the edge x = 3: the second wins there.
    RegionImage pair(6, 4);
    pair.useSubRects({rectT<int>(0, 0, 3, 2), rectT<int>(3, 0, 3, 2)});
    const struct {
        double x, y;
        int64_t region;
    } edge[] = {{2.9, 1, 0}, {3, 1, 1}, {3, 2, 1}, {6, 2, 1}, {6.01, 2, -1}, {1, 2.5, -1}};
    for (const auto& c : edge)
        EXPECT_EQ(pair.subregionAt(vec2<double>(c.x, c.y)), c.region) << c.x << "," << c.y;

    // A 2 x 2 mosaic of 5 x 5 tiles overlapping by 2: the later tile holds the overlap. The
    // direct look-up of the grid answers what walking every tile from the last one does.
    RegionImage tiles(6, 6);
    tiles.useTiles(2, 2, rectT<int>(0, 0, 5, 5), 2, 2);
    const struct {
        double x, y;
        int64_t region;
    } grid[] = {{4, 4, 3}, {2.9, 2.9, 0}, {3, 0, 1}, {0, 3, 2}, {8, 8, 3}, {8.5, 0, -1}, {-0.5, 0, -1}, {5, 1, 1}};
    for (const auto& c : grid) {
        EXPECT_EQ(tiles.subregionAt(vec2<double>(c.x, c.y)), c.region) << c.x << "," << c.y;
        EXPECT_EQ(tiles.subregionAt(vec2<double>(c.x, c.y)), tiles.BioImage::subregionAt(vec2<double>(c.x, c.y)));
    }
    EXPECT_EQ(regionInts(tiles.subregionsBounds()), regionInts(rectT<int>(0, 0, 8, 8)));
    // The status line reads the pixel of the tile that wins: tile 1's first column at x = 3.
    std::vector<int> v = uniformTiles({200, 100, 40, 0}, 25);
    tiles.fill(0, v);
    EXPECT_EQ(tiles.statusText(vec2<double>(3, 0), 0), QStringLiteral("(3,0) 100"));
    EXPECT_EQ(tiles.statusText(vec2<double>(4, 4), 0), QStringLiteral("(4,4) 0"));
    EXPECT_EQ(tiles.statusText(vec2<double>(1, 1), 0), QStringLiteral("(1,1) 200"));
}

// A damaged record's grid of 30,000 x 30,000 tiles: the look-up under the mouse does not walk it.
TEST(SubRegionAtPosition, AHugeTileGridIsNotWalked)
{
    RegionImage tiles(6, 6);
    tiles.useTiles(2, 2, rectT<int>(0, 0, 5, 5), 2, 2);
    tiles.stored.tileColumns = 30000;
    tiles.stored.tileRows = 30000;
    EXPECT_EQ(tiles.subregionAt(vec2<double>(3.0 * 29999 + 1, 2)), 29999);
    EXPECT_EQ(tiles.subregionAt(vec2<double>(1, 3.0 * 29999 + 5)), int64_t(29999) * 30000);
}

// ROIs clipped to the sub-regions at the current frame, from the last to the first: one in no
// sub-region goes, one reaching beyond its first sub-region becomes the rectangle inside it, one
// inside stays as it is (all its shapes).
TEST(SubregionRois, ClippedToTheirFirstSubregionOrRemoved)
{
    RegionImage img(40, 20);
    img.useSubRects({rectT<int>(0, 0, 10, 10), rectT<int>(20, 0, 10, 10)});
    img.roiList.add(Roi(rectT<double>(2, 2, 4, 4)));
    Roi::Element later = *img.roiList.elementAt(0)->elements.elementAt(0);
    later.startFrame = 5;
    later.rect = rectT<double>(3, 3, 4, 4);
    img.roiList.elementAt(0)->addElement(later);
    img.roiList.add(Roi(rectT<double>(12, 2, 5, 5)));   // in the gap between the two
    img.roiList.add(Roi(rectT<double>(8, 3, 6, 4)));    // beyond the right edge of region 0
    img.roiList.add(Roi(rectT<double>(18, 5, 5, 3)));   // reaching into region 1 from the gap
    img.headerNeedsSaving = false;
    img.clipRoisToSubregions();
    ASSERT_EQ(img.roiList.count(), 3);
    EXPECT_EQ(img.roiList.elementAt(0)->elements.count(), 2) << "a ROI inside keeps its shapes";
    const rectT<int> want[] = {rectT<int>(2, 2, 4, 4), rectT<int>(8, 3, 2, 4), rectT<int>(20, 5, 3, 3)};
    for (int r = 0; r < 3; ++r) {
        const rectT<int> got = seqImageRoiRectInt(&img, r, -1);
        EXPECT_EQ(got.o, want[r].o) << r;
        EXPECT_EQ(got.s, want[r].s) << r;
        for (int64_t k = 0; k < img.roiList.elementAt(r)->elements.count(); ++k)
            EXPECT_EQ(img.roiList.elementAt(r)->elements.elementAt(k)->owner, img.roiList.elementAt(r));
    }
    EXPECT_TRUE(img.headerNeedsSaving) << "a change is a data change";
    img.headerNeedsSaving = false;
    img.clipRoisToSubregions();
    EXPECT_EQ(img.roiList.count(), 3);
    EXPECT_FALSE(img.headerNeedsSaving) << "nothing left to clip: nothing changed";
}

// The settings, the drift table and every ROI go to another image; its own frame layout stays.
TEST(SubregionRois, SettingsDriftAndRoisAreCopiedToAnotherImage)
{
    SeqImageOnDisk source, other;
    ASSERT_EQ(source.setupNewImage(vec2<int>(1, 1), 2, 16, 12, 2, 3, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(other.setupNewImage(vec2<int>(1, 1), 1, 16, 12, 1, 3, 1, nullptr, nullptr, 0), 0);
    source.pixelSizeUm = 0.7f;
    source.deformCorrect.update();
    ASSERT_TRUE(source.deformCorrect.hasTable());
    for (int64_t f = 0; f < source.deformCorrect.shifts.w_; ++f)
        *source.deformCorrect.shifts.at(f, 0) = BioImage::DeformCorrectT::ShiftRotate{1.5 * double(f), -0.5, 0.01};
    source.roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
    Roi::Element later = *source.roiList.elementAt(0)->elements.elementAt(0);
    later.startFrame = 2;
    later.rect = rectT<double>(2, 2, 3, 3);
    source.roiList.elementAt(0)->addElement(later);
    source.roiList.add(Roi(rectT<double>(5, 5, 2, 2)));
    other.roiList.add(Roi(rectT<double>(9, 9, 1, 1)));

    EXPECT_EQ(source.copySettingsTo(&other), 0);
    EXPECT_FLOAT_EQ(other.pixelSizeUm, 0.7f);
    EXPECT_EQ(other.chanN, 1) << "the other's frames keep their layout";
    EXPECT_EQ(other.pixelType, 1);
    ASSERT_EQ(other.deformCorrect.shifts.w_, source.deformCorrect.shifts.w_);
    ASSERT_EQ(other.deformCorrect.shifts.h_, source.deformCorrect.shifts.h_);
    for (int64_t f = 0; f < other.deformCorrect.shifts.w_; ++f)
        EXPECT_DOUBLE_EQ(other.deformCorrect.shifts.at(f, 0)->dx, 1.5 * double(f));
    ASSERT_EQ(other.roiList.count(), 2) << "the other's own ROI was replaced";
    EXPECT_EQ(other.roiList.elementAt(0)->elements.count(), 2);
    EXPECT_EQ(other.roiList.elementAt(0)->elements.elementAt(1)->owner, other.roiList.elementAt(0));
    EXPECT_EQ(seqImageRoiRectInt(&other, 1, 0).o, vec2<int>(5, 5));
    // Onto itself: the settings stay, the ROIs are not doubled.
    EXPECT_EQ(source.copySettingsTo(&source), 0);
    EXPECT_EQ(source.roiList.count(), 2);
    EXPECT_EQ(source.copySettingsTo(nullptr), 0);
}

// A new binning rescales every sub-region as its binned rectangle: from 2 to 1 each doubles,
// from 3 to 2 a binned x of 5 becomes 7 (15 / 2 truncated); the binning in force changes nothing.
TEST(SubregionRois, ANewBinningRescalesTheSubregions)
{
    struct Case {
        vec2<int> from, to;
        rectT<int> binned, want;   // binned pixels
    };
    const Case cases[] = {
        {{2, 2}, {1, 1}, rectT<int>(3, 4, 5, 6), rectT<int>(6, 8, 10, 12)},
        {{3, 3}, {2, 2}, rectT<int>(5, 1, 3, 4), rectT<int>(7, 1, 4, 6)},
        {{1, 2}, {4, 1}, rectT<int>(9, 3, 6, 5), rectT<int>(2, 6, 1, 10)},
        {{2, 2}, {2, 2}, rectT<int>(3, 4, 5, 6), rectT<int>(3, 4, 5, 6)},
        {{2, 2}, {0, -3}, rectT<int>(3, 4, 5, 6), rectT<int>(6, 8, 10, 12)},   // at least 1 each way
    };
    for (const Case& c : cases) {
        SeqImageOnDisk img;
        ASSERT_EQ(img.setupNewImage(c.from, 1, 64, 64, 1, 1, 1, nullptr, nullptr, 0), 0);
        const auto sensor = [&c](const rectT<int>& b) {
            return rectT<int>(b.o.x * c.from.x, b.o.y * c.from.y, b.s.x * c.from.x, b.s.y * c.from.y);
        };
        img.subRects = {sensor(c.binned), sensor(rectT<int>(0, 0, 2, 2))};
        img.setBinning(c.to);
        const vec2<int> now(std::max(1, c.to.x), std::max(1, c.to.y));
        EXPECT_EQ(img.binning, now);
        const rectT<int> got = img.subregionRect(0);
        EXPECT_EQ(got.o, c.want.o) << c.from.x << "->" << c.to.x;
        EXPECT_EQ(got.s, c.want.s) << c.from.x << "->" << c.to.x;
    }
}

// Regression: a frame read out as one sub-region smaller than the frame (a camera's sub-array)
// was laid out as the whole frame: planes of the frame's size, the sub-array's pixels drawn from
// the frame's corner. The one rectangle is its own region, in its place in the frame.
TEST(SubRegionLayout, RegressionOneSubRegionSmallerThanTheFrameWasCutAsTheWholeFrame)
{
    RegionImage img(8, 6, 2);
    img.useSubRects({rectT<int>(2, 1, 4, 3)});
    EXPECT_EQ(img.subregionCount(), 1);
    EXPECT_EQ(img.pixelsPerFrame(), 12);
    EXPECT_EQ(img.planeBytes(), 12u);
    EXPECT_EQ(regionInts(img.subregionRect(0)), regionInts(rectT<int>(2, 1, 4, 3)));
    std::vector<int> first(12), second(12);
    for (int i = 0; i < 12; ++i) {
        first[size_t(i)] = 1 + i;
        second[size_t(i)] = 100 + i;
    }
    img.fill(0, first);
    img.fill(1, second);
    const auto* c0 = static_cast<const uint8_t*>(img.rawDataPtr(0, 0, 0));
    const auto* c1 = static_cast<const uint8_t*>(img.rawDataPtr(0, 1, 0));
    ASSERT_TRUE(c0 && c1);
    EXPECT_EQ(c1 - c0, 12) << "the second channel follows the sub-array's 12 pixels";
    img.fullRange();
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const std::vector<int> got = img.bitmap();
    ASSERT_EQ(got.size(), size_t(8 * 6 * 2));
    for (int band = 0; band < 2; ++band)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                const int want = inside ? (band ? 100 : 1) + (y - 1) * 4 + (x - 2) : 0;
                EXPECT_EQ(got[size_t((band * 6 + y) * 8 + x)], want) << band << " " << x << "," << y;
            }
    // The status line reads the sub-array's own pixels.
    double v = 0;
    ASSERT_EQ(img.valueAtPos(&v, 3, 2, 0, 0, 1, -1), 0);
    EXPECT_EQ(v, 100 + 2 * 4 + 3);
    EXPECT_NE(img.valueAtPos(&v, 4, 0, 0, 0, 0, -1), 0) << "beyond the sub-array's width";

    // One rectangle of the frame's own size is the frame, wherever the list puts it; at binning 2
    // the odd sensor pixel the binned rectangle lost does not make it a sub-array.
    struct WholeCase {
        rectT<int> frame, rect;
        int bin;
    };
    const WholeCase wholes[] = {
        {rectT<int>(0, 0, 8, 6), rectT<int>(0, 0, 8, 6), 1},
        {rectT<int>(100, 40, 8, 6), rectT<int>(0, 0, 8, 6), 1},
        {rectT<int>(0, 0, 9, 7), rectT<int>(0, 0, 8, 6), 2},
    };
    for (const WholeCase& k : wholes) {
        RegionImage whole(8, 6);
        whole.fullRect = k.frame;
        whole.binning = vec2<int>(k.bin, k.bin);
        whole.useSubRects({k.rect});
        EXPECT_EQ(regionInts(whole.subregionRect(0)), regionInts(rectT<int>(0, 0, k.frame.s.x / k.bin, k.frame.s.y / k.bin)))
            << k.frame.o.x << " " << k.bin;
    }
}

// The nearest listed pixel of a sparse image is found in three coordinates: the third word of
// an entry is a distance from the drawn plane.
TEST(SubRegionSparse, TheNearestListedPixelCountsItsThirdWord)
{
    struct Case {
        std::vector<uint16_t> pixels;   // x, y, third word of each entry
        int x, y;
        int expected;   // the value read, -1 for none
    };
    const Case cases[] = {
        {{10, 10, 0}, 15, 10, 1},            // 25: within 5 pixels
        {{10, 10, 0}, 16, 10, -1},           // 36
        {{10, 10, 3}, 14, 10, 1},            // 16 + 9 = 25
        {{10, 10, 3}, 15, 10, -1},           // 25 + 9
        {{10, 10, 4}, 12, 10, 1},            // 4 + 16 = 20
        {{10, 10, 6}, 10, 10, -1},           // 36 even on the pixel itself
        {{10, 10, 2, 13, 10, 0}, 12, 10, 2}, // 4 + 4 = 8 against 1: the second
        {{10, 10, 0, 13, 10, 3}, 12, 10, 1}, // 4 against 1 + 9 = 10: the first
    };
    for (const Case& k : cases) {
        RegionImage img(100, 100);
        const size_t n = k.pixels.size() / 3;
        img.stored.sparsePixN = uint32_t(n);
        img.sparsePixels = k.pixels;
        ASSERT_EQ(img.clearData(), 0);
        img.setDataLoaded(true);
        std::vector<int> values;
        for (size_t i = 0; i < n; ++i)
            values.push_back(int(i) + 1);
        img.fill(0, values);
        double v = 0;
        const statusT st = img.valueAtPos(&v, k.x, k.y, 0, 0, 0, -1);
        if (k.expected < 0) {
            EXPECT_NE(st, 0) << k.x << "," << k.y;
        } else {
            EXPECT_EQ(st, 0) << k.x << "," << k.y;
            EXPECT_EQ(v, k.expected) << k.x << "," << k.y;
        }
    }
}

// A tiled image's frame is the mosaic of its whole tiles, from (0, 0) to the far edge of the last
// tile, whatever frame the stored record names: a record read back, a new binning and a new
// overlap each fit it. (The frame stayed as stored, so a mosaic begun on one camera frame showed
// its first tile only, and a larger overlap left a black band past the last tile.) Expected sizes
// are worked out by hand: a tile steps by its binned size less overlap / binning.
TEST(SubRegionLayout, ATiledFrameIsTheMosaicOfItsWholeTiles)
{
    struct Case {
        int columns, rows;
        rectT<int> tile;   // the first tile in sensor pixels
        int overlapX, overlapY, bin;
        int wantW, wantH;  // the frame in sensor pixels
        int corner;        // the value drawn at the frame's far corner: the last tile's, 250
    };
    const Case cases[] = {
        {2, 1, rectT<int>(0, 0, 16, 16), 4, 0, 1, 28, 16, 250},     // 16 + 12
        {3, 2, rectT<int>(0, 0, 40, 32), 10, 10, 2, 100, 54, 250},  // binned 20 x 16 stepping 15 and 11
        {2, 2, rectT<int>(0, 0, 5, 5), -3, -3, 1, 13, 13, 250},     // a gap of 3 between the tiles
        // An overlap beyond a tile leaves the first, smoothed over its whole width toward the second
        // (its last column 10 x 0.25 + 250 x 0.75).
        {2, 1, rectT<int>(0, 0, 4, 4), 10, 0, 1, 4, 4, 190},
        {2, 1, rectT<int>(0, 0, 10, 10), 1, 0, 2, 20, 10, 250},     // an overlap below the binning is 0
        {1, 1, rectT<int>(0, 0, 7, 9), 3, 3, 1, 7, 9, 250},         // one tile
    };
    for (const Case& k : cases) {
        const std::string name = std::to_string(k.columns) + " x " + std::to_string(k.rows) + " tiles, overlap " +
                                 std::to_string(k.overlapX);
        // Laid out on one tile's frame, as a mosaic begins on the camera's frame.
        RegionImage img(k.tile.s.x, k.tile.s.y);
        img.binning = vec2<int>(k.bin, k.bin);
        img.fullRect = rectT<int>(30, 40, k.tile.s.x, k.tile.s.y);
        img.useTiles(k.columns, k.rows, k.tile, k.overlapX, k.overlapY);
        img.fitFrameToTiles();
        EXPECT_EQ(regionInts(img.fullRect), regionInts(rectT<int>(0, 0, k.wantW, k.wantH))) << name;

        // A record that names another frame reads back as the mosaic.
        std::vector<uint8_t> record(BioImage::kParamRecordSize);
        img.fullRect = rectT<int>(0, 0, k.tile.s.x, k.tile.s.y);
        ASSERT_EQ(img.getParamRecord(record.data(), true), 0);
        RegionImage back(8, 8);
        ASSERT_EQ(back.setParamRecord(record.data(), false, true), 0);
        EXPECT_EQ(regionInts(back.fullRect), regionInts(rectT<int>(0, 0, k.wantW, k.wantH))) << name;

        // Drawn: the last tile reaches the bitmap's far corner.
        ASSERT_EQ(back.clearData(), 0);
        back.setDataLoaded(true);
        const int tiles = k.columns * k.rows;
        std::vector<int> values(size_t(back.pixelsPerFrame()), 10);
        std::fill(values.end() - back.subregionPixels(tiles - 1), values.end(), 250);
        back.fill(0, values);
        back.fullRange();
        ASSERT_EQ(back.renderFrame(-1, nullptr), 0);
        const int W = k.wantW / k.bin, H = k.wantH / k.bin;
        EXPECT_EQ(back.imageRect.s.x, W) << name;
        EXPECT_EQ(back.imageRect.s.y, H) << name;
        const std::vector<int> got = back.bitmap();
        ASSERT_EQ(got.size(), size_t(W) * size_t(H)) << name;
        EXPECT_EQ(got.back(), k.corner) << name;
    }

    // A new binning and a new overlap fit the frame again.
    RegionImage img(16, 16);
    img.useTiles(2, 1, rectT<int>(0, 0, 16, 16), 0, 0);
    img.fitFrameToTiles();
    EXPECT_EQ(regionInts(img.fullRect), regionInts(rectT<int>(0, 0, 32, 16)));
    img.setBinning(vec2<int>(2, 2));
    EXPECT_EQ(regionInts(img.fullRect), regionInts(rectT<int>(0, 0, 32, 16)));
    img.stored.tileOverlapX = 8;
    img.fitFrameToTiles();
    EXPECT_EQ(regionInts(img.fullRect), regionInts(rectT<int>(0, 0, 24, 16)));

    // Other layouts keep their frame; so does a grid of more tiles than a render draws.
    RegionImage listed(8, 6);
    listed.fullRect = rectT<int>(3, 4, 8, 6);
    listed.useSubRects({rectT<int>(0, 0, 2, 2), rectT<int>(4, 0, 2, 2)});
    listed.fitFrameToTiles();
    EXPECT_EQ(regionInts(listed.fullRect), regionInts(rectT<int>(3, 4, 8, 6)));
    RegionImage huge(8, 8);
    huge.stored.tiled = true;
    huge.stored.tileColumns = 1000;
    huge.stored.tileRows = 1000;
    huge.subRects.assign(1, rectT<int>(0, 0, 4, 4));
    huge.fitFrameToTiles();
    EXPECT_EQ(regionInts(huge.fullRect), regionInts(rectT<int>(0, 0, 8, 8)));
}
