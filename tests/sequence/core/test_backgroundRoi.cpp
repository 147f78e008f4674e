// The background of the crosstalk correction taken from the last ROI of a sequence.
#include "sequence/core/SeqImageOffline.h"
#include "image/core/frameCorrection.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 6 × 4 two-channel unsigned 16-bit image: channel c holds 100 × (c + 1) + x + 10 y.
std::unique_ptr<SeqImageOffline> roiImage()
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 6, 4, 2, 1, 1,
                                 [](SeqImageOnDisk* im) {
                                     for (int c = 0; c < 2; ++c) {
                                         auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                         for (int y = 0; y < 4; ++y)
                                             for (int x = 0; x < 6; ++x)
                                                 p[y * 6 + x] = uint16_t(100 * (c + 1) + x + 10 * y);
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    return img;
}

struct Prepared {
    CorrectedFrameBuf buf;
    explicit Prepared(SeqImageOffline* img, const CorrectionBackgroundSettings& s, const int32_t chans[3])
    {
        const void* data[3] = {img->rawDataPtr(0, 0, 0), img->rawDataPtr(0, 1, 0), nullptr};
        prepareCorrectedFrameBuf(buf, img, s, 0, 0, 0, chans, data, 2);
    }
    ~Prepared() { releaseCorrectedFrameBuf(buf); }
};

// Every valid channel gets the mean of the last of three ROIs over its own data; empty blocks
// stay 0.
TEST(BackgroundRoi, LastRoiMeanOfEachChannel)
{
    auto img = roiImage();
    const rectT<double> first(0, 0, 1, 1), second(5, 3, 1, 1), last(1, 1, 2, 2);
    for (const rectT<double>* r : {&first, &second, &last})
        ASSERT_EQ(roiSetAddRect(img.get(), r, -1), 0);
    img->setBackgroundFromLastRoi(true);
    img->stored.fixedBackgroundOn = true; // the ROI comes first
    img->stored.backgroundValue[0] = 7;
    const int32_t chans[3] = {0, 1, -1};
    Prepared p(img.get(), correctionBackgroundSettings(*img), chans);
    // Pixels (1..2, 1..2): x + 10 y averages 1.5 + 15.
    EXPECT_DOUBLE_EQ(p.buf.block[0].backgroundValue, 116.5);
    EXPECT_DOUBLE_EQ(p.buf.block[1].backgroundValue, 216.5);
    EXPECT_EQ(p.buf.block[2].backgroundValue, 0.0);
    EXPECT_EQ(p.buf.block[0].background, nullptr);

    // An installed measurement is used instead, its single-precision mean widened.
    SeqImage::hooks().roiMeanOfFrameCore = [](SeqImage*, int64_t, int32_t roi, int32_t channel, const void*, int) {
        return float(roi) + 0.1f * float(channel);
    };
    Prepared q(img.get(), correctionBackgroundSettings(*img), chans);
    SeqImage::hooks().roiMeanOfFrameCore = nullptr;
    EXPECT_EQ(q.buf.block[0].backgroundValue, 2.0);
    EXPECT_EQ(q.buf.block[1].backgroundValue, double(2.1f));
}

// Without a ROI the flag does nothing: the fixed background applies.
TEST(BackgroundRoi, NoRoiFallsBackToTheFixedBackground)
{
    auto img = roiImage();
    img->setBackgroundFromLastRoi(true);
    img->stored.fixedBackgroundOn = true;
    img->stored.backgroundValue[0] = 7;
    img->stored.backgroundValue[1] = 9;
    const int32_t chans[3] = {0, 1, -1};
    Prepared p(img.get(), correctionBackgroundSettings(*img), chans);
    EXPECT_EQ(p.buf.block[0].backgroundValue, 7.0);
    EXPECT_EQ(p.buf.block[1].backgroundValue, 9.0);
    // The image's own settings are the same afterwards.
    EXPECT_TRUE(img->stored.fixedBackgroundOn);
    EXPECT_TRUE(img->backgroundFromLastRoi());
}

} // namespace
