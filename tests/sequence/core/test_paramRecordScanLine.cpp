// The scan line of a line scan in the stored image parameter record: the entry after the last
// sub-region, written only for a line scan, read back into the ratio settings.
#include <gtest/gtest.h>

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<uint8_t> scanLineRecordOf(SeqImageOnDisk& image, bool native)
{
    std::vector<uint8_t> r(bip::kSize, 0xEE);
    EXPECT_EQ(image.getParamRecord(r.data(), native), 0);
    return r;
}

void setScanLine(BioImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    image.ratio.scanLine[0] = x0;
    image.ratio.scanLine[1] = y0;
    image.ratio.scanLine[2] = x1;
    image.ratio.scanLine[3] = y1;
}

} // namespace

TEST(ParamRecordScanLine, RoundTripsInBothByteOrdersAfterTheLastSubRegion)
{
    struct Case {
        bool native;
        std::vector<rectT<int>> regions;   // empty: the whole frame
    };
    const Case cases[] = {
        {true, {}},
        {false, {}},
        {true, {rectT<int>(0, 0, 16, 8), rectT<int>(16, 0, 16, 8)}},
        {false, {rectT<int>(0, 0, 16, 8), rectT<int>(16, 0, 16, 8)}},
    };
    for (const Case& c : cases) {
        SeqImageOnDisk a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 64, 32, 1, 3, 1, nullptr, nullptr, 0), 0);
        if (!c.regions.empty())
            a.subRects = c.regions;
        a.ratio.f0mode = 2;
        setScanLine(a, 3, 7, 50, 21);
        const std::vector<uint8_t> r = scanLineRecordOf(a, c.native);
        // Stored as a Rect: top = start y, left = start x, bottom = end y, right = end x.
        const BioImageParamView v(const_cast<uint8_t*>(r.data()), BioImageParamView::littleEndianFor(c.native));
        const size_t at = bip::subrects + 8 * c.regions.size();
        EXPECT_EQ(v.s16(at), 7);
        EXPECT_EQ(v.s16(at + 2), 3);
        EXPECT_EQ(v.s16(at + 4), 21);
        EXPECT_EQ(v.s16(at + 6), 50);

        SeqImageOnDisk b;
        ASSERT_EQ(b.setParamRecord(r.data(), false, c.native), 0);
        EXPECT_EQ(b.ratio.f0mode, 2);
        EXPECT_EQ(b.ratio.scanLine[0], 3) << c.native << " " << c.regions.size();
        EXPECT_EQ(b.ratio.scanLine[1], 7);
        EXPECT_EQ(b.ratio.scanLine[2], 50);
        EXPECT_EQ(b.ratio.scanLine[3], 21);
        EXPECT_EQ(b.subRects.size(), c.regions.empty() ? 1u : c.regions.size());
        // Written again, the sub-region block (count, regions, line) is the same.
        const std::vector<uint8_t> again = scanLineRecordOf(b, c.native);
        EXPECT_TRUE(std::equal(again.begin() + bip::subrectN, again.begin() + bip::subrectRotateDegree,
                               r.begin() + bip::subrectN));
    }
}

TEST(ParamRecordScanLine, OnlyALineScanWritesIt)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 64, 32, 1, 1, 1, nullptr, nullptr, 0), 0);
    a.subRects = {rectT<int>(0, 0, 16, 8)};
    a.ratio.f0mode = 1;
    setScanLine(a, 3, 7, 50, 21);
    const std::vector<uint8_t> r = scanLineRecordOf(a, true);
    const BioImageParamView v(const_cast<uint8_t*>(r.data()), true);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(v.s16(bip::subrects + 8 + 2 * k), 0) << k;
}

TEST(ParamRecordScanLine, SevenSubRegionsLeaveNoRoomAndKeepTheLine)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 64, 32, 1, 1, 1, nullptr, nullptr, 0), 0);
    a.subRects.clear();
    for (int i = 0; i < 7; ++i)
        a.subRects.push_back(rectT<int>(i * 8, 0, 8, 8));
    a.ratio.f0mode = 2;
    setScanLine(a, 1, 2, 3, 4);
    const std::vector<uint8_t> r = scanLineRecordOf(a, true);
    SeqImageOnDisk b;
    setScanLine(b, 9, 9, 9, 9);
    ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
    EXPECT_EQ(b.subRects.size(), 7u);
    EXPECT_EQ(b.ratio.scanLine[0], 9) << "no entry holds a line: the image keeps its own";
    EXPECT_EQ(b.ratio.scanLine[3], 9);
}

TEST(ParamRecordScanLine, KeepLayoutLeavesTheLine)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 64, 32, 1, 1, 1, nullptr, nullptr, 0), 0);
    a.ratio.f0mode = 2;
    setScanLine(a, 1, 2, 3, 4);
    const std::vector<uint8_t> r = scanLineRecordOf(a, true);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 64, 32, 1, 1, 1, nullptr, nullptr, 0), 0);
    setScanLine(b, 10, 20, 30, 40);
    ASSERT_EQ(b.setParamRecord(r.data(), true, true), 0);
    EXPECT_EQ(b.ratio.scanLine[0], 10);
    EXPECT_EQ(b.ratio.scanLine[3], 40);
}
