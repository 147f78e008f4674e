// W-View geometry: modes, the overlap of a region with the chip, the partner of a sub-region and
// the union of both.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/wview.h"

namespace {

// A camera image that captures both halves of the chip in one exposure.
struct WViewImage : BioImageOnline {
    bool capturesAllChannelsAtOnce() const override { return true; }
};

struct WViewState : ::testing::Test {
    void TearDown() override
    {
        BioImageDialog::wviewMode = 0;
        BioImageDialog::wviewOfsX = BioImageDialog::wviewOfsY = 0;
    }
};

bool same(const rectT<int>& a, const rectT<int>& b) { return a.sameAs(b); }

}  // namespace

TEST_F(WViewState, OnlyModesOneAndTwoAreModes)
{
    for (int32_t m : {0, 3, -1, 100})
        EXPECT_EQ(BioImageOnline::validWViewMode(m), 0) << m;
    EXPECT_EQ(BioImageOnline::validWViewMode(1), 1);
    EXPECT_EQ(BioImageOnline::validWViewMode(2), 2);
}

TEST_F(WViewState, IntersectionOfSpans)
{
    rectT<int> out(9, 9, 9, 9);
    EXPECT_TRUE(intersectIntRect({0, 0, 10, 10}, {5, -5, 20, 8}, &out));
    EXPECT_TRUE(same(out, {5, 0, 5, 3}));
    // A negative size counts from the opposite corner.
    EXPECT_TRUE(intersectIntRect({10, 10, -4, -4}, {0, 0, 8, 8}, &out));
    EXPECT_TRUE(same(out, {6, 6, 2, 2}));
    EXPECT_FALSE(intersectIntRect({0, 0, 4, 4}, {10, 10, 4, 4}, &out));
    EXPECT_TRUE(same(out, {0, 0, 0, 0}));
    // A line inside the other rectangle still has a height.
    EXPECT_TRUE(intersectIntRect({2, 0, 0, 4}, {0, 0, 8, 8}, &out));
    EXPECT_TRUE(same(out, {2, 0, 0, 4}));
}

// Rectangles that only touch share no area: like the platform's rectangle intersection, the
// answer is false and the result the zero rectangle, so that a region lying just beside the chip
// counts as missing it.
TEST_F(WViewState, TouchingRectanglesDoNotIntersect)
{
    struct Case {
        const char* what;
        rectT<int> a, b;
    } const cases[] = {
        {"side by side", {0, 0, 4, 4}, {4, 0, 4, 4}},
        {"one above the other", {0, 0, 4, 4}, {0, 4, 4, 4}},
        {"corner to corner", {0, 0, 4, 4}, {4, 4, 4, 4}},
        {"a line on the left edge", {0, 0, 0, 4}, {0, 0, 8, 8}},
        {"a line on the right edge, drawn backwards", {10, 0, -2, 4}, {0, 0, 8, 8}},
    };
    for (const Case& c : cases) {
        rectT<int> out(9, 9, 9, 9);
        EXPECT_FALSE(intersectIntRect(c.a, c.b, &out)) << c.what;
        EXPECT_TRUE(same(out, {0, 0, 0, 0})) << c.what;
        EXPECT_FALSE(intersectIntRect(c.b, c.a, nullptr)) << c.what;
    }
    // A region right of a 512 x 256 chip misses it and becomes the whole frame.
    WViewImage im;
    ASSERT_EQ(im.setGeometry(512, 256, 2, 2, 1, 1), 0);
    BioImageDialog::wviewMode = 1;
    EXPECT_TRUE(same(im.wviewOverlapRect({512, 10, 20, 20}), {0, 0, 512, 256}));
    EXPECT_TRUE(same(im.wviewOverlapRect({100, 256, 20, 20}), {0, 0, 512, 256}));
}

// Frame 512 x 256: an x offset of 600 is clamped to 511 and leaves one column of a full-frame
// region; a region off the chip becomes the whole frame.
TEST_F(WViewState, OverlapClampsTheOffsetsAndCutsTheRegion)
{
    WViewImage im;
    ASSERT_EQ(im.setGeometry(512, 256, 2, 2, 1, 1), 0);
    BioImageDialog::wviewMode = 1;
    BioImageDialog::wviewOfsX = 600;
    BioImageDialog::wviewOfsY = -300;
    EXPECT_TRUE(same(im.wviewOverlapRect({0, 0, 512, 256}), {0, 0, 1, 256}));
    EXPECT_EQ(BioImageDialog::wviewOfsX, 511);
    EXPECT_EQ(BioImageDialog::wviewOfsY, -255);
    EXPECT_TRUE(same(im.wviewOverlapRect({600, 300, 10, 10}), {0, 0, 1, 256}));
    BioImageDialog::wviewOfsX = 12;
    BioImageDialog::wviewOfsY = 6;
    EXPECT_TRUE(same(im.wviewOverlapRect({490, 200, 100, 100}), {490, 200, 10, 50}));
    // W-View not in use: only the frame cuts.
    BioImageOnline plain;
    ASSERT_EQ(plain.setGeometry(512, 256, 2, 2, 1, 1), 0);
    EXPECT_TRUE(same(plain.wviewOverlapRect({490, 200, 100, 100}), {490, 200, 22, 56}));
    BioImageDialog::wviewMode = 0;
    EXPECT_TRUE(same(im.wviewOverlapRect({490, 200, 100, 100}), {490, 200, 22, 56}));
}

// Binning 2 x 2, offsets (10, 4): sub-region 10,20 50x40 has its partner at 15,150.
TEST_F(WViewState, PartnerAndUnionOfASubRegion)
{
    WViewImage im;
    ASSERT_EQ(im.setGeometry(256, 128, 2, 2, 1, 1), 0);
    im.setBinningX(2);
    im.setBinningY(2);
    BioImageDialog::wviewMode = 1;
    BioImageDialog::wviewOfsX = 10;
    BioImageDialog::wviewOfsY = 4;
    EXPECT_TRUE(same(im.wviewSecondRect({10, 20, 50, 40}), {15, 150, 50, 40}));
    EXPECT_TRUE(same(im.wviewUnionRect({10, 20, 50, 40}), {10, 20, 55, 170}));
    // Alternate mode, one channel, or W-View not in use: the sub-region itself.
    BioImageDialog::wviewMode = 2;
    EXPECT_TRUE(same(im.wviewUnionRect({10, 20, 50, 40}), {10, 20, 50, 40}));
    BioImageDialog::wviewMode = 1;
    im.setChanN(1);
    EXPECT_TRUE(same(im.wviewUnionRect({10, 20, 50, 40}), {10, 20, 50, 40}));
    BioImageOnline plain;
    ASSERT_EQ(plain.setGeometry(256, 128, 2, 2, 1, 1), 0);
    EXPECT_TRUE(same(plain.wviewUnionRect({10, 20, 50, 40}), {10, 20, 50, 40}));
}
