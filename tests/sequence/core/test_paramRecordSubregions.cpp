// Sub-regions in the stored image parameter record: held there in binned pixels (the image keeps
// them in sensor pixels), so a record written by another program with binning 2 or more reads
// at its place, and the record the image writes is what such a program reads.
#include <gtest/gtest.h>

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <array>
#include <vector>

namespace {

std::vector<uint8_t> subregionRecordOf(SeqImageOnDisk& image, bool native)
{
    std::vector<uint8_t> r(bip::kSize, 0);
    EXPECT_EQ(image.getParamRecord(r.data(), native), 0);
    return r;
}

struct StoredRect {
    int top, left, bottom, right;
};

StoredRect storedRectAt(const std::vector<uint8_t>& r, size_t at, bool native)
{
    const BioImageParamView v(const_cast<uint8_t*>(r.data()), BioImageParamView::littleEndianFor(native));
    return {v.s16(at), v.s16(at + 2), v.s16(at + 4), v.s16(at + 6)};
}

// Rectangles as their four numbers (origin, size), which the checks compare.
std::array<int, 4> recordRectInts(const rectT<int>& r) { return {r.o.x, r.o.y, r.s.x, r.s.y}; }
std::vector<std::array<int, 4>> recordRectList(const std::vector<rectT<int>>& rects)
{
    std::vector<std::array<int, 4>> out;
    for (const rectT<int>& r : rects)
        out.push_back(recordRectInts(r));
    return out;
}

} // namespace

TEST(ParamRecordSubregions, AreWrittenInBinnedPixels)
{
    for (bool native : {true, false}) {
        SeqImageOnDisk a;
        // 32 x 16 binned pixels at binning 2: a 64 x 32 sensor frame.
        ASSERT_EQ(a.setupNewImage(vec2<int>(2, 2), BioImage::kPixelU16, 32, 16, 1, 1, 1, nullptr, nullptr, 0), 0);
        a.subRects = {rectT<int>(8, 4, 16, 8), rectT<int>(32, 0, 20, 12)};
        ASSERT_EQ(recordRectInts(a.subregionRect(1)), recordRectInts(rectT<int>(16, 0, 10, 6)));
        const std::vector<uint8_t> r = subregionRecordOf(a, native);
        const BioImageParamView v(const_cast<uint8_t*>(r.data()), BioImageParamView::littleEndianFor(native));
        EXPECT_EQ(v.s32(bip::subrectN), 2);
        const StoredRect first = storedRectAt(r, bip::subrects, native);
        EXPECT_EQ(first.top, 2);
        EXPECT_EQ(first.left, 4);
        EXPECT_EQ(first.bottom, 6);
        EXPECT_EQ(first.right, 12);
        const StoredRect second = storedRectAt(r, bip::subrects + 8, native);
        EXPECT_EQ(second.top, 0);
        EXPECT_EQ(second.left, 16);
        EXPECT_EQ(second.bottom, 6);
        EXPECT_EQ(second.right, 26);
        // Read back: the same sub-regions.
        SeqImageOnDisk b;
        ASSERT_EQ(b.setParamRecord(r.data(), false, native), 0);
        EXPECT_EQ(recordRectList(b.subRects), recordRectList(a.subRects)) << native;
        EXPECT_EQ(recordRectInts(b.subregionRect(0)), recordRectInts(rectT<int>(4, 2, 8, 4)));
    }
}

TEST(ParamRecordSubregions, AStoredRecordIsReadInBinnedPixels)
{
    struct Case {
        int binX, binY;
        StoredRect stored;
        rectT<int> binned;   // sub-region 0 as the image addresses it
        uint32_t lines;      // the line count taken from sub-region 0's height
    };
    const Case cases[] = {
        {1, 1, {5, 10, 25, 60}, rectT<int>(10, 5, 50, 20), 20},
        {2, 2, {5, 10, 25, 60}, rectT<int>(10, 5, 50, 20), 20},
        {4, 2, {0, 3, 7, 9}, rectT<int>(3, 0, 6, 7), 7},
        // A rectangle of no area is taken as 500 x 500 binned pixels.
        {2, 2, {4, 4, 4, 9}, rectT<int>(4, 4, 500, 500), 500},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r(bip::kSize, 0);
        BioImageParamView v(r.data(), true);
        v.setS16(bip::dtype, int16_t(BioImage::kPixelU16));
        v.setS16(bip::binx, int16_t(c.binX));
        v.setS16(bip::biny, int16_t(c.binY));
        // The sensor frame: 800 x 400.
        v.setS16(bip::boundary + 4, 400);
        v.setS16(bip::boundary + 6, 800);
        v.setS32(bip::frameN, 1);
        v.setS32(bip::subrectN, 2);
        v.setS16(bip::subrects, int16_t(c.stored.top));
        v.setS16(bip::subrects + 2, int16_t(c.stored.left));
        v.setS16(bip::subrects + 4, int16_t(c.stored.bottom));
        v.setS16(bip::subrects + 6, int16_t(c.stored.right));
        v.setS16(bip::subrects + 8 + 4, 100);   // sub-region 1: (0, 0) to (50, 100)
        v.setS16(bip::subrects + 8 + 6, 50);
        SeqImageOnDisk img;
        ASSERT_EQ(img.setParamRecord(r.data(), false, true), 0);
        ASSERT_EQ(img.subregionCount(), 2);
        EXPECT_EQ(recordRectInts(img.subregionRect(0)), recordRectInts(c.binned)) << c.binX << "x" << c.binY;
        EXPECT_EQ(recordRectInts(img.subregionRect(1)), recordRectInts(rectT<int>(0, 0, 50, 100))) << c.binX << "x" << c.binY;
        EXPECT_EQ(img.stored.linescanLineN, c.lines);
        // The image writes back what it read.
        const std::vector<uint8_t> again = subregionRecordOf(img, true);
        const StoredRect back = storedRectAt(again, bip::subrects, true);
        if (c.stored.top != c.stored.bottom) {
            EXPECT_EQ(back.top, c.stored.top);
            EXPECT_EQ(back.left, c.stored.left);
            EXPECT_EQ(back.bottom, c.stored.bottom);
            EXPECT_EQ(back.right, c.stored.right);
        }
    }
}

TEST(ParamRecordSubregions, TheFirstTileIsStoredBinnedAndItsOverlapUnbinned)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(2, 2), BioImage::kPixelU16, 20, 16, 1, 1, 1, nullptr, nullptr, 0), 0);
    a.stored.tiled = true;
    a.stored.tileColumns = 3;
    a.stored.tileRows = 2;
    a.stored.tileOverlapX = 10;
    a.stored.tileOverlapY = 6;
    a.subRects = {rectT<int>(0, 0, 40, 32)};   // 20 x 16 binned
    ASSERT_EQ(recordRectInts(a.subregionRect(4)), recordRectInts(rectT<int>(15, 13, 20, 16)));
    const std::vector<uint8_t> r = subregionRecordOf(a, true);
    const StoredRect first = storedRectAt(r, bip::subrects, true);
    EXPECT_EQ(first.bottom, 16);
    EXPECT_EQ(first.right, 20);
    const BioImageParamView v(const_cast<uint8_t*>(r.data()), true);
    EXPECT_EQ(v.s16(bip::subrects + 8 + 6), 10) << "the overlap stays in sensor pixels";
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
    EXPECT_EQ(recordRectInts(b.subregionRect(4)), recordRectInts(rectT<int>(15, 13, 20, 16)));
    EXPECT_EQ(recordRectList(b.subRects), recordRectList(a.subRects));
}
