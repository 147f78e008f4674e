// The backgrounds of the crosstalk correction: the fixed values with the partner channel of an
// empty second block, the background frame of the image, and the unmixed planes read with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/core/BioImage.h"
#include "image/core/frameCorrection.h"
#include "tests/image/core/planeImage.h"

namespace {

using namespace planetest;

struct PreparedBackgrounds {
    CorrectedFrameBuf buf;
    PreparedBackgrounds(BioImage& im, const int32_t chans[3], int64_t subregion = 0)
    {
        const void* data[3] = {im.rawDataPtr(0, 0, 0), nullptr, nullptr};
        prepareCorrectedFrameBuf(buf, &im, correctionBackgroundSettings(im), 0, 0, subregion, chans, data, 2);
    }
    ~PreparedBackgrounds() { releaseCorrectedFrameBuf(buf); }
};

} // namespace

// Fixed values 100, 120, 130 for channels 1 to 3: an empty second block takes the channel the
// first one's ratio divides by. Regression: a fourth channel subtracted the third one's value,
// while its time courses subtract none.
TEST(CorrectedFrameBackgrounds, FixedValuesAndThePartnerOfAnEmptySecondBlock)
{
    struct Case {
        int64_t channels;
        bool firstF2;
        int32_t ratioMode;
        int32_t chans[3];
        double expect[3];
    };
    const Case cases[] = {
        {2, false, 0, {0, -1, -1}, {100, 120, 0}},   // two channels: the other one
        {1, false, 0, {0, -1, -1}, {100, 100, 0}},   // one channel, no F2 frames: its own
        {1, true, 1, {0, -1, -1}, {100, 100, 0}},    // F/F0 without a second channel asked: its own
        {1, true, 1, {0, 5, -1}, {100, 120, 0}},     // a second channel asked (not there): the partner
        {2, false, 4, {0, -1, -1}, {100, 120, 0}},   // F1/F2 of a two-channel image: the other one
        {2, false, 0, {1, -1, -1}, {120, 120, 0}},   // the first block is channel 2: its own value
        {3, false, 0, {0, 1, 2}, {100, 120, 130}},   // every block valid: each its own, the third too
        {2, false, 0, {-1, -1, -1}, {0, 0, 0}},      // no first channel: no partner
        {4, false, 0, {3, -1, -1}, {0, 0, 0}},       // a fourth channel has no fixed value, nor its partner
        {4, false, 0, {0, 3, 2}, {100, 0, 130}},     // (it took the third channel's)
    };
    for (const Case& c : cases) {
        PlaneImage im(2, {box(2, 1)}, 2, c.channels);
        im.stored.fixedBackgroundOn = true;
        im.stored.backgroundValue[0] = 100;
        im.stored.backgroundValue[1] = 120;
        im.stored.backgroundValue[2] = 130;
        im.stored.firstF2 = c.firstF2;
        im.ratio.ratioMode = c.ratioMode;
        PreparedBackgrounds p(im, c.chans);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(p.buf.block[b].backgroundValue, c.expect[b])
                << c.channels << " channels, mode " << c.ratioMode << ", block " << b;
            EXPECT_EQ(p.buf.block[b].background, nullptr);
        }
    }
}

// Switch B takes the first ordinary frame, channel by channel, or the dark frame's channel 0;
// a missing third block takes the first one's plane; the ROI and the fixed values come first.
TEST(CorrectedFrameBackgrounds, BackgroundFrameIsTheFirstOrdinaryOrTheDarkFrame)
{
    for (bool dark : {false, true}) {
        PlaneImage im(2, {box(2, 1)}, 3, 2);
        im.stored.backgroundSwitchB = true;
        if (dark)
            im.stored.frameLayoutFlags = 0x1;
        im.fill<uint16_t>(0, 0, 0, {1, 2});
        im.fill<uint16_t>(0, 1, 0, {3, 4});
        im.fill<uint16_t>(1, 0, 0, {5, 6});
        im.fill<uint16_t>(1, 1, 0, {7, 8});
        const CorrectionBackgroundSettings s = correctionBackgroundSettings(im);
        EXPECT_TRUE(s.frameOn);
        EXPECT_EQ(s.backgroundFrame, 0);
        const int32_t chans[3] = {0, 1, -1};
        PreparedBackgrounds p(im, chans);
        ASSERT_NE(p.buf.block[0].background, nullptr) << dark;
        ASSERT_NE(p.buf.block[1].background, nullptr) << dark;
        EXPECT_EQ(read<uint16_t>(p.buf.block[0].background, 2), (std::vector<uint16_t>{1, 2})) << dark;
        const std::vector<uint16_t> second = dark ? std::vector<uint16_t>{1, 2} : std::vector<uint16_t>{3, 4};
        EXPECT_EQ(read<uint16_t>(p.buf.block[1].background, 2), second) << dark;
        EXPECT_EQ(p.buf.block[2].background, p.buf.block[0].background);
        EXPECT_EQ(p.buf.block[0].backgroundValue, 0.0);
        // The image's settings are its own throughout.
        EXPECT_TRUE(im.stored.backgroundSwitchB);
        EXPECT_FALSE(im.stored.fixedBackgroundOn);
    }
    PlaneImage im(2, {box(2, 1)}, 2, 2);
    im.stored.backgroundSwitchB = true;
    im.stored.fixedBackgroundOn = true;
    EXPECT_FALSE(correctionBackgroundSettings(im).frameOn);
    im.stored.fixedBackgroundOn = false;
    im.setBackgroundFromLastRoi(true);
    EXPECT_FALSE(correctionBackgroundSettings(im).frameOn);
}

// With the background frame switched on, the crosstalk correction read each sub-region's
// background plane at twice the region's offset (past the plane for the last region), and
// reading the background frame inside the correction waited for the correction's own lock.
TEST(CorrectedFrameBackgrounds, CrosstalkSubtractsTheBackgroundFrameInEverySubregion)
{
    // Two sub-regions of 2 and 3 pixels, two channels, two frames; M = [[1, 0.25], [0, 1]].
    PlaneImage im(2, {box(2, 1), box(3, 1)}, 2, 2);
    im.sequence = true;
    im.correction.unmix = true;
    im.stored.crosstalk[0] = 1;
    im.stored.crosstalk[1] = 0.25f;
    im.stored.crosstalk[3] = 0;
    im.stored.crosstalk[4] = 1;
    im.stored.backgroundSwitchB = true;
    im.fill<uint16_t>(0, 0, 0, {10, 20, 30, 40, 50});
    im.fill<uint16_t>(0, 1, 0, {4, 8, 12, 16, 20});
    im.fill<uint16_t>(1, 0, 0, {200, 210, 220, 230, 240});
    im.fill<uint16_t>(1, 1, 0, {100, 104, 108, 112, 116});
    // The background frame 0, unmixed without a background: b0 = s0 − s1 / 4 = 9, 18, 27, 36, 45
    // and b1 = s1. Frame 1: x0 = (s0 − b0) − (s1 − b1) / 4 + b0.
    EXPECT_EQ(read<uint16_t>(im.frameData(1, 0, 0, 0, 0, false, nullptr), 5),
              (std::vector<uint16_t>{176, 186, 196, 206, 216}));
    EXPECT_EQ(read<uint16_t>(im.frameData(1, 1, 1, 0, 1, false, nullptr), 3), (std::vector<uint16_t>{108, 112, 116}));
    // The background frame itself comes out as it is stored.
    EXPECT_EQ(read<uint16_t>(im.frameData(0, 0, 0, 0, 2, false, nullptr), 5),
              (std::vector<uint16_t>{10, 20, 30, 40, 50}));
    // Without the background frame the plain unmix: s0 − s1 / 4.
    im.stored.backgroundSwitchB = false;
    im.deformCorrect.clear();
    EXPECT_EQ(read<uint16_t>(im.frameData(1, 0, 0, 0, 0, false, nullptr), 5),
              (std::vector<uint16_t>{175, 184, 193, 202, 211}));
}

// After a data read the correction starts again from the stored entry: the table and the
// corrected planes go, the global shift stays; a single plane reads nothing.
TEST(CorrectionReset, ClearsAndReadsTheStoredEntryOnlyForSeveralPlanes)
{
    PlaneImage single(2, {box(2, 1)});
    single.deformCorrect.dx = 3;
    EXPECT_EQ(single.deformCorrect.reset(), 0);
    EXPECT_EQ(single.deformCorrect.dx, 3);

    struct EntryImage : PlaneImage {
        int asked = -2;
        EntryImage() : PlaneImage(2, {box(2, 1)}, 3) {}
        statusT loadExternalPrefFile(int id) override
        {
            asked = id;
            return 256;   // no correction entry
        }
    } seq;
    seq.deformCorrect.update();
    ASSERT_TRUE(seq.deformCorrect.hasTable());
    seq.frameData(0, 0, 0, 0, 0, false, nullptr);
    ASSERT_GE(seq.deformCorrect.buffers.count(), 1);
    EXPECT_EQ(seq.deformCorrect.reset(), 256);
    EXPECT_EQ(seq.asked, int(BioImage::DeformCorrectT::kParamEntryId));
    EXPECT_FALSE(seq.deformCorrect.hasTable());
    EXPECT_EQ(seq.deformCorrect.buffers.count(), 0);
}
