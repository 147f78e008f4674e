// The picture's image area by the picture options, the integer rectangle map, and the part of the
// frame a 3-D view takes; expected rectangles worked out by hand from the rules.

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqPictureGeometry.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct PictureImage : SeqImageOnDisk {
    PictureImage(int bin, int w, int h, int64_t channels = 1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(bin, bin), 1, w, h, channels, 1, 1, nullptr, nullptr, 0), 0);
    }
};

std::array<double, 4> e(const rectT<double>& r) { return {r.o.x, r.o.y, r.s.x, r.s.y}; }
std::array<int, 4> ei(const rectT<int>& r) { return {r.o.x, r.o.y, r.s.x, r.s.y}; }

}  // namespace

TEST(PictureGeometry, StartOptionsGiveTheWholeFrameAtTheWindowsZoom)
{
    PictureImage img(1, 40, 30);
    img.magnification = 200;
    const SeqPictureOptions start = seqPictureOptionsDefault();
    const rectT<double> none(0, 0, 0, 0);
    EXPECT_EQ(e(seqPictureImageArea(img, start, false, none)), (std::array<double, 4>{0, 0, 80, 60}));
    EXPECT_EQ(e(seqPictureImageArea(img, start, true, none)), (std::array<double, 4>{0, 0, 40, 30}));
    SeqPictureOptions actual = start;
    actual[4] = 1;
    EXPECT_EQ(e(seqPictureImageArea(img, actual, false, none)), (std::array<double, 4>{0, 0, 40, 30}));
    // The visible part of the window, in points or (divided by the zoom) in pixels.
    SeqPictureOptions visible = start;
    visible[2] = 1;
    const rectT<double> shown(10, 20, 50, 30);
    EXPECT_EQ(e(seqPictureImageArea(img, visible, false, shown)), (std::array<double, 4>{10, 20, 50, 30}));
    EXPECT_EQ(e(seqPictureImageArea(img, visible, true, shown)), (std::array<double, 4>{5, 10, 25, 15}));
}

TEST(PictureGeometry, ActiveRoiAreaAndTheLargeFrameFallBack)
{
    PictureImage img(2, 40, 30);   // binned 40 x 30, sensor 80 x 60
    const rectT<double> r(9, 19, 21, 11);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    img.activeRoi = 0;
    SeqPictureOptions roi = seqPictureOptionsDefault();
    roi[1] = 1;
    // Origin and size each one more, then halved by the binning.
    EXPECT_EQ(e(seqPictureImageArea(img, roi, true, rectT<double>(0, 0, 0, 0))), (std::array<double, 4>{5, 10, 11, 6}));
    img.activeRoi = -1;
    EXPECT_EQ(e(seqPictureImageArea(img, roi, true, rectT<double>(0, 0, 0, 0))), (std::array<double, 4>{0, 0, 40, 30}));

    // A 5000 x 4000 frame is too large for the whole-frame rule: the sub-regions' union.
    PictureImage big(1, 5000, 4000);
    big.subRects = {rectT<int>(100, 200, 300, 400), rectT<int>(1000, 50, 500, 100)};
    EXPECT_EQ(e(seqPictureImageArea(big, seqPictureOptionsDefault(), true, rectT<double>(0, 0, 0, 0))),
              (std::array<double, 4>{100, 50, 1400, 550}));
}

TEST(PictureGeometry, TwoChannelRowsDoubleTheArea)
{
    PictureImage img(1, 40, 30, 2);
    img.dispMode = 0;   // both channels shown as panels
    ASSERT_EQ(img.channelCountForMode(-1, -1), 2);
    SeqPictureOptions o = seqPictureOptionsDefault();   // rows on
    EXPECT_EQ(e(seqPictureImageArea(img, o, true, rectT<double>(0, 0, 0, 0))), (std::array<double, 4>{0, 0, 40, 60}));
    o[2] = 1;   // the visible part keeps its height with rows
    EXPECT_EQ(e(seqPictureImageArea(img, o, true, rectT<double>(0, 0, 40, 60))), (std::array<double, 4>{0, 0, 40, 60}));
    o[5] = 0;   // no rows: half the visible height
    EXPECT_EQ(e(seqPictureImageArea(img, o, true, rectT<double>(0, 4, 40, 60))), (std::array<double, 4>{0, 8, 40, 30}));
}

TEST(PictureGeometry, IntegerRectanglesMapBetweenFrames)
{
    const struct {
        rectT<int> a, b, c;
        std::array<int, 4> expected;
    } cases[] = {
        {rectT<int>(10, 10, 20, 20), rectT<int>(0, 0, 100, 100), rectT<int>(0, 0, 200, 50), {20, 5, 40, 10}},
        {rectT<int>(10, 10, 20, 20), rectT<int>(100, 100, -100, -100), rectT<int>(0, 0, 200, 50), {20, 5, 40, 10}},
        {rectT<int>(5, 5, 3, 3), rectT<int>(0, 0, 0, 10), rectT<int>(7, 0, 50, 10), {7, 5, 0, 3}},
        {rectT<int>(3, 3, -2, 4), rectT<int>(0, 0, 10, 10), rectT<int>(0, 0, 10, 10), {3, 3, 0, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ei(mapRectInt(c.a, c.b, c.c)), c.expected);
}

TEST(PictureGeometry, ThreeDViewTakesTheActiveRoiOrTheVisiblePartWithinTheFrame)
{
    PictureImage img(2, 40, 30);
    const rectT<double> r(60, 40, 40, 30);   // sensor pixels; binned (30, 20)-(50, 35)
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    img.activeRoi = 0;
    const rectT<double> none(0, 0, 0, 0);
    EXPECT_EQ(ei(seqPictureRegion(img, true, false, none)), (std::array<int, 4>{30, 20, 10, 10}));
    img.activeRoi = -1;
    img.magnification = 200;
    EXPECT_EQ(ei(seqPictureRegion(img, true, true, rectT<double>(20, 10, 40, 200))), (std::array<int, 4>{10, 5, 20, 25}));
    // Nothing asked, or nothing left inside the frame: sub-region 0.
    EXPECT_EQ(ei(seqPictureRegion(img, false, false, none)), (std::array<int, 4>{0, 0, 40, 30}));
    EXPECT_EQ(ei(seqPictureRegion(img, false, true, rectT<double>(500, 500, 10, 10))), (std::array<int, 4>{0, 0, 40, 30}));
}
