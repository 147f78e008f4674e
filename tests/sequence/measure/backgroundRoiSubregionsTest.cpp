// The background taken from the last ROI of an image whose frames are made of several
// sub-regions (camera sub-rectangles): the ROI lies in one of them, and every sub-region takes
// its mean, whether the measurements' mean is installed or the plain one serves.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"
#include "image/core/frameCorrection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A two-channel unsigned 16-bit image of 8 × 2 sensor pixels cut into two sub-rectangles of
// 4 × 2: sub-region 0 holds 100 + c everywhere, sub-region 1 holds 40 × (c + 1) + i at its
// pixel i. The background ROI covers the middle 2 × 2 of sub-region 1 (pixels 1, 2, 5, 6).
std::unique_ptr<SeqImageOffline> twoRegionBackgroundImage()
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 8, 2, 2, 1, 1, nullptr, nullptr, 0), 0);
    img->subRects = {rectT<int>(0, 0, 4, 2), rectT<int>(4, 0, 4, 2)};
    EXPECT_EQ(img->clearData(), 0);
    img->setDataLoaded(true);
    EXPECT_EQ(img->subregionCount(), 2);
    for (int c = 0; c < 2; ++c) {
        auto* p = static_cast<uint16_t*>(img->rawDataPtr(0, c, 0));
        for (int i = 0; i < 8; ++i) {
            p[i] = uint16_t(100 + c);
            p[8 + i] = uint16_t(40 * (c + 1) + i);
        }
    }
    const rectT<double> roi(5, 0, 2, 2);
    EXPECT_EQ(roiSetAddRect(img.get(), &roi, -1), 0);
    img->setBackgroundFromLastRoi(true);
    return img;
}

// Mean of pixels 1, 2, 5, 6 of sub-region 1: 40 (c + 1) + 3.5.
double backgroundRoiTruth(int c) { return 40.0 * (c + 1) + 3.5; }

// Crosstalk correction on: channel 0 takes `fromChannel1` of channel 1, channel 1 nothing.
void unmixChannel0With(SeqImageOffline* img, float fromChannel1)
{
    img->correction.unmix = true;
    img->stored.crosstalk[0] = 1;
    img->stored.crosstalk[1] = fromChannel1;
    img->stored.crosstalk[3] = 0;
    img->stored.crosstalk[4] = 1;
}

struct BackgroundMeanHooks {
    explicit BackgroundMeanHooks(bool measurements)
    {
        SeqImage::hooks() = SeqImage::Hooks();
        if (measurements)
            installTimeCourseComputation();
    }
    ~BackgroundMeanHooks() { SeqImage::hooks() = SeqImage::Hooks(); }
};

} // namespace

TEST(BackgroundRoiSubregions, BackgroundRoiWasUsedOnlyInTheRoisOwnSubregion)
{
    for (bool measurements : {false, true}) {
        BackgroundMeanHooks hooks(measurements);
        auto img = twoRegionBackgroundImage();
        // A fixed background too: were the ROI's mean not taken, these would show.
        img->stored.fixedBackgroundOn = true;
        img->stored.backgroundValue[0] = 7;
        img->stored.backgroundValue[1] = 9;
        const void* planes[3] = {img->rawDataPtr(0, 0, 0), img->rawDataPtr(0, 1, 0), nullptr};
        const int32_t chans[3] = {0, 1, -1};
        for (int64_t region : {0, 1}) {
            CorrectedFrameBuf buf;
            prepareCorrectedFrameBuf(buf, img.get(), correctionBackgroundSettings(*img), 0, 0, region, chans, planes, 2);
            for (int b = 0; b < 2; ++b)
                EXPECT_DOUBLE_EQ(buf.block[b].backgroundValue, backgroundRoiTruth(b))
                    << (measurements ? "measurements' mean" : "plain mean") << ", sub-region " << region
                    << ", block " << b;
            EXPECT_EQ(buf.block[2].backgroundValue, 0.0);
            releaseCorrectedFrameBuf(buf);
        }
    }
}

// What the user sees: the crosstalk correction of sub-region 0 subtracts the ROI's background
// before unmixing, x0 = (s0 − b0) − (s1 − b1) / 4 + b0, exactly as in the ROI's sub-region.
TEST(BackgroundRoiSubregions, CrosstalkOfEverySubregionSubtractsTheRoiBackground)
{
    BackgroundMeanHooks hooks(true);
    auto img = twoRegionBackgroundImage();
    unmixChannel0With(img.get(), 0.25f);
    const double b0 = backgroundRoiTruth(0), b1 = backgroundRoiTruth(1);
    auto expected = [&](double s0, double s1) { return uint16_t((s0 - b0) - (s1 - b1) / 4 + b0 + 0.5); };
    const auto* region0 = static_cast<const uint16_t*>(img->frameData(0, 0, 0, 0, 0, false, nullptr));
    ASSERT_NE(region0, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(region0[i], expected(100, 101), 1) << "sub-region 0, pixel " << i;
    const auto* region1 = static_cast<const uint16_t*>(img->frameData(0, 0, 1, 0, 1, false, nullptr));
    ASSERT_NE(region1, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(region1[i], expected(40 + i, 80 + i), 1) << "sub-region 1, pixel " << i;
}

// The corrected planes are kept between reads; moving the background ROI (as the ROI editor
// does: a new rectangle, its masks dropped) changes the mean they were made with, so the next
// read unmixes with the new one. The ROI moved onto sub-region 0, where both channels are flat
// (100 and 101): x0 = (100 − 100) − (101 − 101) / 4 + 100 = 100, where the old ROI gave 96.
TEST(BackgroundRoiSubregions, RegressionPlanesUnmixedWithAMovedBackgroundRoiAreMadeAgain)
{
    BackgroundMeanHooks hooks(true);
    auto img = twoRegionBackgroundImage();
    unmixChannel0With(img.get(), 0.25f);
    const auto* before = static_cast<const uint16_t*>(img->frameData(0, 0, 0, 0, 0, false, nullptr));
    ASSERT_NE(before, nullptr);
    EXPECT_NEAR(before[0], 96, 1);
    Roi::Element* e = img->roiList.elementAt(0)->elements.elementAt(0);
    e->rect.o = vec2<double>(1, 0);
    e->rect.s = vec2<double>(2, 2);
    e->rect.changed();
    e->rect.changeEnded();
    e->clearCaches();
    const auto* after = static_cast<const uint16_t*>(img->frameData(0, 0, 0, 0, 0, false, nullptr));
    ASSERT_NE(after, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(after[i], 100, 1) << "sub-region 0, pixel " << i;
}
