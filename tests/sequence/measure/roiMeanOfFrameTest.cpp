// The ROI mean of one frame as the information text, FRAP, bleach and line-compression
// measurements take it: the dim-pixel cutoff by pixel type, data handed in by the caller (also
// of a later sub-region), and the answers for an unknown pixel type and a ROI not in the list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"

namespace {

// The program's mean, installed as the program's start-up installs it.
struct RoiMeanHookForTest {
    RoiMeanHookForTest() : saved(SeqImage::hooks())
    {
        SeqImage::hooks() = SeqImage::Hooks();
        installTimeCourseComputation();
    }
    ~RoiMeanHookForTest() { SeqImage::hooks() = saved; }
    float operator()(SeqImage* img, int32_t roi, const void* data = nullptr, int type = 0) const
    {
        return SeqImage::hooks().roiMeanOfFrameCore(img, 0, roi, 0, data, type);
    }
    SeqImage::Hooks saved;
};

// A 12 × 8 unsigned 16-bit image whose row 0 starts 10, 20, 30 (the rest 1000), with a ROI over
// those three pixels.
void makeTenTwentyThirtyImage(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 12, 8, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int i = 0; i < 12 * 8; ++i)
                                        p[i] = i < 3 ? uint16_t(10 * (i + 1)) : uint16_t(1000);
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));
}

} // namespace

TEST(RoiMeanOfFrame, DimPixelCutoffByPixelTypeAndCallersData)
{
    RoiMeanHookForTest mean;
    SeqImageOffline img;
    makeTenTwentyThirtyImage(img);
    // The caller's frames: the same three pixels, then the rest of the frame.
    std::vector<int16_t> signedFrame(12 * 8, 1000);
    signedFrame[0] = -10;
    signedFrame[1] = -5;
    signedFrame[2] = 3;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> floatFrame(12 * 8, 1000.0f);
    floatFrame[0] = 1.0f;
    floatFrame[1] = nan;
    floatFrame[2] = 3.0f;
    std::vector<int8_t> byteFrame(12 * 8, 100);
    byteFrame[0] = -100;
    byteFrame[1] = -4;
    byteFrame[2] = 8;
    struct Case {
        const void* data;
        int type;
        bool cutoff;
        double dispMin;
        float expected;   // NaN: not a number expected
    } const cases[] = {
        {nullptr, 0, false, 15, 20.0f},           {nullptr, 0, true, 15, 25.0f},
        {nullptr, 0, true, 40, 0.0f},             {nullptr, 0, true, -5, 20.0f},
        {signedFrame.data(), 3, true, -5, -1.0f}, {signedFrame.data(), 3, false, -5, -4.0f},
        {floatFrame.data(), 6, true, 0, 2.0f},    {floatFrame.data(), 6, false, 0, nan},
        {byteFrame.data(), 7, true, -5, 2.0f},    {byteFrame.data(), 9, false, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " cutoff " << c.cutoff << " minimum " << c.dispMin);
        img.ratio.cutoffDimmPixel = c.cutoff;
        img.dispLut[0].dispMin = c.dispMin;
        const float m = mean(&img, 0, c.data, c.type);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(m)) << m;
        } else {
            EXPECT_FLOAT_EQ(m, c.expected);
        }
    }
    // A ROI number outside the list measures nothing.
    EXPECT_EQ(mean(&img, 5), 0.0f);
}

// Data handed in holds every sub-region one after another: a ROI in the second sub-rectangle is
// measured in the second block.
TEST(RoiMeanOfFrame, CallersDataOfALaterSubregion)
{
    RoiMeanHookForTest mean;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.subRects = {rectT<int>(0, 0, 4, 2), rectT<int>(4, 0, 4, 2)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    ASSERT_EQ(img.subregionCount(), 2);
    img.roiList.add(Roi(rectT<double>(5, 0, 2, 2)));   // pixels 1, 2, 5 and 6 of the second block
    std::vector<uint16_t> frame(16, 7);
    for (int i = 0; i < 8; ++i)
        frame[size_t(8 + i)] = uint16_t(100 + 10 * i);
    img.ratio.cutoffDimmPixel = false;
    EXPECT_FLOAT_EQ(mean(&img, 0, frame.data(), 2), 100.0f + 10.0f * (1 + 2 + 5 + 6) / 4.0f);
}
