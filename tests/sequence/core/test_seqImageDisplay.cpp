// Display modes, ratio values and frame rendering of a file-backed sequence, checked pixel by
// pixel against values worked out by hand from the index and ratio rules.

#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"
#include "image/core/fillHistogram.h"
#include "image/core/framePlanes.h"
#include "image/core/renderChannelComposite.h"
#include "image/core/LutBoxImage.h"

#include <gtest/gtest.h>

#include "platform/dispatch/qvWindowPost.h"
#include "tests/support/lanePath.h"
#include "tests/support/pythonPeer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A w x h unsigned 16-bit image of `channels` channels and `frames` frames; pixel i of channel c
// of frame f is values[(f * channels + c) * w * h + i].
struct TestImage : SeqImageOnDisk {
    TestImage(int w, int h, int channels, int frames, const std::vector<double>& values, int type = 2)
    {
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            const int64_t n = int64_t(w) * h;
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c) {
                    void* plane = img->rawDataPtr(f, c, 0);
                    for (int64_t i = 0; i < n; ++i) {
                        const double v = values[size_t((int64_t(f) * channels + c) * n + i)];
                        switch (type) {
                        case 6: static_cast<float*>(plane)[i] = float(v); break;
                        case 1: static_cast<uint8_t*>(plane)[i] = uint8_t(v); break;
                        default: static_cast<uint16_t*>(plane)[i] = uint16_t(v); break;
                        }
                    }
                }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), type, w, h, channels, frames, 1, fill, nullptr, 0), 0);
    }
    void setRange(int record, double lo, double hi)
    {
        dispLut[record].dispMin = lo;
        dispLut[record].dispMax = hi;
        dispLut[record].lutMin = std::min(lo, dispLut[record].lutMin);
        dispLut[record].lutMax = std::max(hi, dispLut[record].lutMax);
    }
    std::vector<int> bitmap() const { return std::vector<int>(dispBuffer.data(), dispBuffer.data() + dispBuffer.count()); }
    // The ratio render's stages one after another, as the render took them before it drew and
    // counted a plane block by block while making it: the whole ratio plane, then the compositor
    // once over all of it, then the count over the record's LUT range without the marked pixels'
    // value. Run after a render of the frame, which laid out the bitmap and took the record.
    void drawRatioStageByStage()
    {
        heapT<float> plane;
        float mark = std::numeric_limits<float>::quiet_NaN();
        ASSERT_EQ(renderDisplayBuffer(dispMode, currentFrame, 0, 0, plane, nullptr, &mark), 0);
        SubRegionPlane s;
        s.rect = subregionRect(0);
        s.data = plane.data();
        s.mask = maskBitsOfRegion(0);
        ChannelComposite cc;
        cc.pixelType = 6;
        bool first = true;
        ASSERT_EQ(compositePlaneSubRegions(this, cc, 0, 1, &s, 1, nullptr, false, &first), 0);
        ASSERT_GE(dispHistograms.count(), 1);
        BioImage::histo256T& h = *dispHistograms.elementAt(0);
        std::memset(h.data(), 0, size_t(h.count()) * sizeof(int));
        h.peak = 0;
        const double range[2] = {curDispRecord->lutMin, curDispRecord->lutMax};
        fillHistogram(h, plane.data(), uint64_t(plane.count()), range, mark);
    }
};

// The integer index rule: 0 at or below lo, 255 at or above hi, else 256 (v - lo) / (hi - lo + 1).
int intIndex(int v, int lo, int hi)
{
    if (v <= lo)
        return 0;
    if (v >= hi)
        return 255;
    return (256 * (v - lo)) / (hi - lo + 1);
}

// The float index rule: (v - lo) x 256 / (hi - lo), limited to 0..255.
int floatIndex(double v, double lo, double hi)
{
    const double k = (v - lo) * 256.0 / (hi - lo);
    return k <= 0 ? 0 : k >= 255 ? 255 : int(k);
}

} // namespace

TEST(SeqImageDisplayModes, ModesNeedingMoreChannelsAreRefusedAndChangeNothing)
{
    struct Case {
        int channels, mode;
        statusT expected;
    };
    const Case cases[] = {{1, 5, 256}, {1, 2, 256}, {2, 7, 256}, {3, 12, 256}, {4, 18, 256},
                          {1, 8, 0},   {1, 3, 0},   {2, 5, 0},   {5, 18, 0},   {3, 16, 0}};
    for (const Case& c : cases) {
        TestImage img(2, 1, c.channels, 1, std::vector<double>(size_t(2 * c.channels), 1));
        img.lutChannel = 0;
        EXPECT_EQ(img.setDispMode(c.mode), c.expected) << c.channels << " channels, mode " << c.mode;
        EXPECT_EQ(img.getDispMode(), c.expected == 0 ? c.mode : 0);
    }
}

TEST(SeqImageDisplayModes, RecordInForceFollowsModeAndLutChannel)
{
    TestImage img(1, 1, 3, 1, {1, 2, 3});
    struct Case {
        int mode, lutChannel, record;
    };
    // Raw and Merge use the LUT channel's raw record, F2 always raw 1, Ratio F2 ratio 1,
    // two-channel Ratio ratio 0 whatever the LUT channel.
    const Case cases[] = {{0, 2, 2}, {5, 1, 1}, {2, 2, 1}, {6, 0, 6}, {3, 1, 5}, {7, 0, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(img.setDispMode(c.mode), 0);
        img.setLutChannel(c.lutChannel);
        EXPECT_EQ(img.curDispRecord, &img.dispLut[c.record]) << "mode " << c.mode;
    }
    // Mask mode has no record: the one in force stays.
    DispLutRecord* before = img.curDispRecord;
    ASSERT_EQ(img.setDispMode(4), 0);
    EXPECT_EQ(img.curDispRecord, before);
}

TEST(SeqImageDisplayModes, FewerChannelsSwitchAModeThatNoLongerFitsToRaw)
{
    TestImage img(1, 1, 4, 1, {1, 2, 3, 4});
    ASSERT_EQ(img.setDispMode(12), 0);   // F4
    img.lutChannel = 3;
    img.setChanN(2);
    EXPECT_EQ(img.getDispMode(), 0);
    EXPECT_EQ(img.lutChannel, 0);        // setDispMode starts at channel 0
    ASSERT_EQ(img.setDispMode(5), 0);
    img.setLutChannel(1);
    img.setChanN(3);                     // Merge still fits
    EXPECT_EQ(img.getDispMode(), 5);
    EXPECT_EQ(img.lutChannel, 1);
}

TEST(SeqImageDisplayModes, AChannelCountChangeKeepsOnlyTheModesItStillFits)
{
    // RGB needs three channels once the count changes, although it is chosen on any image.
    struct Case {
        int channels, mode, calcF3F4, newChannels, modeAfter;
    };
    const Case cases[] = {{3, 8, 0, 2, 0}, {4, 9, 1, 3, 0}, {4, 15, 2, 3, 0},
                          {4, 7, 0, 3, 7}, {3, 8, 0, 4, 8}, {5, 18, 0, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " -> " << c.newChannels << " channels, mode " << c.mode);
        TestImage img(1, 1, c.channels, 1, std::vector<double>(size_t(c.channels), 1));
        img.ratio.calcF3F4 = c.calcF3F4;
        ASSERT_EQ(img.setDispMode(c.mode), 0);
        img.setChanN(c.newChannels);
        EXPECT_EQ(img.getDispMode(), c.modeAfter);
        EXPECT_EQ(img.curDispRecord, img.dispModeLutRecord(0, -1));
    }
}

TEST(SeqImageDisplayModes, OnlyAChangedModeIsToldToTheWindows)
{
    struct Told : TestImage {
        Told() : TestImage(1, 1, 1, 1, {1}) {}
        int modeMessages = 0;
        void tellWindows(int64_t code) override
        {
            modeMessages += code == kDispModeChangedMessage;
            TestImage::tellWindows(code);
        }
    } img;
    EXPECT_EQ(img.setDispMode(0), 0);    // already Raw
    EXPECT_EQ(img.setDispMode(2), 256);  // F2 needs a second channel
    EXPECT_EQ(img.modeMessages, 0);
    EXPECT_EQ(img.setDispMode(3), 0);
    EXPECT_EQ(img.modeMessages, 1);
}

TEST(SeqImageDisplayModes, RgbDrawsAFixedTableByChannelWhileTheRecordKeepsTheOneChosen)
{
    TestImage img(1, 1, 3, 1, {1, 2, 3});
    ASSERT_EQ(img.setDispMode(8), 0);
    // Red, green and blue for the three channels; any other channel the default table.
    const int16_t drawn[4] = {8007, 8005, 8008, 8000};
    for (int c = 0; c < 4; ++c) {
        img.lutChannel = c;
        img.selectLut(int16_t(12), int16_t(0));
        EXPECT_EQ(img.curLutID, drawn[c]) << "LUT channel " << c;
        EXPECT_EQ(img.curDispRecord->lutID, 12) << "LUT channel " << c;
    }
    // Outside RGB the second number wins when it is set; a number no table has becomes the
    // default table in both places.
    ASSERT_EQ(img.setDispMode(0), 0);
    img.selectLut(int16_t(12), int16_t(8007));
    EXPECT_EQ(img.curLutID, 8007);
    EXPECT_EQ(img.curDispRecord->lutID, 12);
    img.selectLut(int16_t(12345), int16_t(0));
    EXPECT_EQ(img.curLutID, 8000);
    EXPECT_EQ(img.curDispRecord->lutID, 8000);
}

TEST(SeqImageRender, SixteenBitPixelsBecomeIndicesByTheIntegerRule)
{
    const std::vector<double> v = {50, 100, 101, 200, 354, 355, 400, 65535};
    TestImage img(4, 2, 1, 1, v);
    img.setRange(0, 100, 355);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.imageRect.s.x, 4);
    ASSERT_EQ(img.imageRect.s.y, 2);
    const std::vector<int> got = img.bitmap();
    ASSERT_EQ(got.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(got[i], intIndex(int(v[i]), 100, 355)) << "pixel " << i;
    EXPECT_FALSE(img.dispBufferStale);
    // The colours are expanded once, through the default grey table.
    ASSERT_EQ(img.dispRgb32.count(), int64_t(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        const uint32_t k = uint32_t(got[i]);
        EXPECT_EQ(img.dispRgb32.data()[i], 0xff000000u | k << 16 | k << 8 | k);
    }
    // The data range met is stored in the record in force.
    EXPECT_EQ(img.dispLut[0].dataMin, 50);
    EXPECT_EQ(img.dispLut[0].dataMax, 65535);
}

TEST(SeqImageRender, InvertedRecordDrawsTheIndicesReversed)
{
    TestImage img(2, 1, 1, 1, {0, 255});
    img.setRange(0, 0, 255);
    img.dispLut[0].inverted = true;
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    EXPECT_EQ(img.bitmap(), (std::vector<int>{255, 255 - intIndex(255, 0, 255)}));
}

TEST(SeqImageRender, RawModeStacksEveryChannelWithItsOwnRecordAndTable)
{
    // Three channels of 2 x 1 pixels; each channel gets another range and table.
    TestImage img(2, 1, 3, 1, {10, 20, 10, 20, 10, 20});
    img.setRange(0, 0, 20);
    img.setRange(1, 10, 20);
    img.setRange(2, 0, 40);
    img.dispLut[1].lutID = 8007;   // red
    img.setLutChannel(1);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.imageRect.s.y, 3);
    EXPECT_EQ(img.bitmap(), (std::vector<int>{intIndex(10, 0, 20), 255, 0, 255, intIndex(10, 0, 40),
                                              intIndex(20, 0, 40)}));
    EXPECT_EQ(img.lutChannel, 1);                     // restored after the planes
    EXPECT_EQ(img.curDispRecord, &img.dispLut[1]);
    EXPECT_EQ(img.dispRgb32.data()[3], 0xffff0000u);  // band 1 through the red table
    EXPECT_EQ(img.dispRgb32.data()[1], 0xffffffffu);  // band 0 through grey
    EXPECT_EQ(img.dispHistograms.count(), 3);
}

TEST(SeqImageRender, RgbModeNeedsThreeChannelsAndMapsEachThroughItsRecord)
{
    TestImage two(1, 1, 2, 1, {1, 2});
    ASSERT_EQ(two.setDispMode(8), 0);
    EXPECT_EQ(two.renderFrame(-1, nullptr), 256);
    EXPECT_EQ(two.lutChannel, 0);

    TestImage img(1, 1, 3, 1, {100, 50, 300});
    img.setRange(0, 0, 100);
    img.setRange(1, 0, 200);
    img.setRange(2, 200, 400);
    ASSERT_EQ(img.setDispMode(8), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.dispBuffer.count(), 4);
    const uint8_t* p = img.dispBuffer.data();
    EXPECT_EQ(p[0], intIndex(100, 0, 100));
    EXPECT_EQ(p[1], intIndex(50, 0, 200));
    EXPECT_EQ(p[2], intIndex(300, 200, 400));
    EXPECT_EQ(img.dispRgb32.data()[0], 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
}

TEST(SeqImageRender, MaskModeWithoutAMaskFillsWhite)
{
    TestImage img(2, 2, 1, 1, {1, 2, 3, 4});
    ASSERT_EQ(img.setDispMode(4), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    EXPECT_EQ(img.bitmap(), (std::vector<int>{255, 255, 255, 255}));
}

TEST(SeqImageRender, DisplayAveragingRendersTheMeanOfTheFollowingFrames)
{
    // Three frames of one pixel: 10, 20, 60. Averaging 2 from frame 0 shows 15; from the last
    // frame only that frame is left.
    TestImage img(1, 1, 1, 3, {10, 20, 60});
    img.stored.averageDispN = 2;
    img.setRange(0, 0, 64);
    ASSERT_EQ(img.renderFrame(0, nullptr), 0);
    EXPECT_EQ(img.bitmap()[0], floatIndex(15, 0, 64));
    ASSERT_EQ(img.renderFrame(2, nullptr), 0);
    EXPECT_EQ(img.bitmap()[0], intIndex(60, 0, 64));   // one frame left: the stored pixels
    EXPECT_EQ(img.pixelType, 2);   // the image keeps its own type while floats are drawn
}

// Regression: whether the display averages is read at frame 0. An image whose frame 0 is a dark
// or background frame is never averaged; the count was read at the frame drawn, so its data
// frames showed means while its first frame did not.
TEST(SeqImageRender, RegressionALeadingDarkOrBackgroundFrameOnlyStoppedItsOwnAveraging)
{
    // Four frames of one pixel: 5, 10, 20, 60; averaging 2 frames.
    struct Case {
        const char* name;
        uint16_t flags;
        int frame;
        bool averaged;
        double shown;
    };
    const Case cases[] = {
        {"no leading frame, frame 1", 0, 1, true, 15},
        {"no leading frame, last frame", 0, 3, false, 60},
        {"dark frame, frame 1", 1, 1, false, 10},
        {"dark frame, frame 2", 1, 2, false, 20},
        {"background frame, frame 1", 4, 1, false, 10},
    };
    for (const Case& k : cases) {
        TestImage img(1, 1, 1, 4, {5, 10, 20, 60});
        img.stored.frameLayoutFlags = k.flags;
        img.stored.averageDispN = 2;
        img.setRange(0, 0, 64);
        ASSERT_EQ(img.renderFrame(k.frame, nullptr), 0) << k.name;
        EXPECT_EQ(img.bitmap()[0], k.averaged ? floatIndex(k.shown, 0, 64) : intIndex(int(k.shown), 0, 64)) << k.name;
    }
}

// The frame table says which frames are excluded: the first byte of each 8-byte entry.
struct FrameTableImage : TestImage {
    using TestImage::TestImage;
    std::vector<uint8_t> table;
    const uint8_t* frameTable(int, int64_t* entries) override
    {
        if (entries)
            *entries = int64_t(table.size() / 8);
        return table.empty() ? nullptr : table.data();
    }
};

TEST(SeqImageRender, RegressionDisplayAveragingIncludedExcludedFrames)
{
    // Frames 10, 20, 60, 100 of one pixel, frame 1 excluded: averaging 3 from frame 0 is the
    // mean of frames 0 and 2 (35), not 30; from frame 1 that of frames 2 and 3 (80).
    FrameTableImage img(1, 1, 1, 4, {10, 20, 60, 100});
    img.table.assign(4 * 8, 0);
    img.table[1 * 8] = 1;
    heapT<float> mean;
    ASSERT_EQ(img.averageFrames(0, 0, 3, 0, mean), 0);
    EXPECT_FLOAT_EQ(mean.data()[0], 35.0f);
    ASSERT_EQ(img.averageFrames(0, 1, 3, 0, mean), 0);
    EXPECT_FLOAT_EQ(mean.data()[0], 80.0f);
    // Only excluded frames: nothing contributes, the mean is 0.
    ASSERT_EQ(img.averageFrames(0, 1, 1, 0, mean), 0);
    EXPECT_EQ(mean.data()[0], 0.0f);
    // The display draws the same mean.
    img.stored.averageDispN = 3;
    img.setRange(0, 0, 128);
    ASSERT_EQ(img.renderFrame(0, nullptr), 0);
    EXPECT_EQ(img.bitmap()[0], floatIndex(35, 0, 128));
}

TEST(SeqImageRender, RenderIntoACallersBitmapLeavesTheImageBitmapAndHistograms)
{
    TestImage img(2, 1, 1, 1, {0, 100});
    img.setRange(0, 0, 100);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const std::vector<int> own = img.bitmap();
    img.setRange(0, 50, 60);
    img.dispBufferStale = true;
    heapT<unsigned char> mine;
    ASSERT_EQ(img.renderFrame(-1, &mine), 0);
    ASSERT_EQ(mine.count(), 2);
    EXPECT_EQ(mine.data()[0], 0);
    EXPECT_EQ(mine.data()[1], 255);
    EXPECT_EQ(img.bitmap(), own);
    EXPECT_TRUE(img.dispBufferStale);
}

TEST(SeqImageRender, HistogramsCountTheDrawnValuesOverTheLutRange)
{
    TestImage img(4, 1, 1, 1, {0, 0, 255, 128});
    img.setRange(0, 0, 255);
    img.dispLut[0].lutMin = 0;
    img.dispLut[0].lutMax = 255;
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.dispHistograms.count(), 1);
    const BioImage::histo256T& h = *img.dispHistograms.elementAt(0);
    EXPECT_EQ(h.data()[0], 2);
    EXPECT_EQ(h.data()[255], 1);
    EXPECT_EQ(h.data()[128], 1);
    EXPECT_EQ(h.peak, 2);
}

TEST(SeqImageRender, FailedRatioPlaneIsNotCompositedFromStaleValues)
{
    TestImage img(2, 1, 2, 1, {10, 20, 5, 5});
    img.setRange(0, 0, 20);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);   // Raw: two bands of non-zero indices
    ASSERT_NE(img.bitmap()[1], 0);
    img.ratio.ratioMode = 6;                       // lifetime: no lifetime data, the plane fails
    ASSERT_EQ(img.setDispMode(3), 0);
    EXPECT_EQ(img.renderFrame(-1, nullptr), 0);
    EXPECT_EQ(img.bitmap(), (std::vector<int>{0, 0}));
}

TEST(SeqImageRender, RatioModeDrawsTheFloatRatioByTheFloatRule)
{
    TestImage img(3, 1, 2, 1, {10, 30, 7, 5, 10, 0});
    img.ratio.ratioMode = 4;                       // F1 / F2
    ASSERT_EQ(img.setDispMode(3), 0);
    img.setRange(5, 0, 4);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    EXPECT_EQ(img.bitmap(), (std::vector<int>{floatIndex(2, 0, 4), floatIndex(3, 0, 4), 0}));
}

// Ratio values of one pixel pair by the settings, against the values worked out by hand.
TEST(SeqImageRatioValues, EachSettingGivesTheValueOfItsFormula)
{
    struct Case {
        const char* what;
        int ratioMode;
        double f1, f2;
        int logOrPercent;
        bool minus, cutoff, autoMask;
        double expected;
        statusT pointStatus;
    };
    const Case cases[] = {
        {"F1 alone", 0, 30, 7, 0, false, false, false, 30, 0},
        {"F1/F2", 4, 30, 12, 0, false, false, false, 2.5, 0},
        {"F1/F2 - 1", 2, 30, 12, 0, false, false, false, 1.5, 0},
        {"F1 - F2", 3, 30, 12, 0, false, false, false, 18, 0},
        {"zero denominator", 4, 30, 0, 0, false, false, false, 0, 0},
        {"zero denominator minus one", 2, 30, 0, 0, false, false, false, -1, 0},
        {"percent", 4, 30, 12, 2, false, false, false, 250, 0},
        {"log10", 4, 1000, 10, 1, false, false, false, 2, 0},
        {"log of zero", 3, 10, 10, 1, false, false, false, 0, 0},
        {"negated, no log", 4, 30, 12, 1, true, false, false, -2.5, 0},
        {"cut off at the display minimum", 4, 5, 12, 0, false, true, false, 0, 9999},
        {"masked at the threshold", 4, 30, 10, 0, false, false, true, 0.5, 9999},
        {"masked value then log", 4, 30, 10, 1, false, false, true, std::log10(0.5), 9999},
    };
    for (const Case& c : cases) {
        TestImage img(1, 1, 2, 1, {c.f1, c.f2});
        img.ratio.ratioMode = c.ratioMode;
        img.ratio.logOrPercent = c.logOrPercent;
        img.ratio.minusDisp = c.minus;
        img.ratio.cutoffDimmPixel = c.cutoff;
        img.ratio.autoMask = c.autoMask;
        img.autoMaskThres[1] = 10;
        img.setRange(0, 5, 100);     // numerator channel: cut-off threshold 5
        img.setRange(5, 0.5, 9);     // ratio record: mask value 0.5
        const int mode = 3;
        heapT<float> out;
        float mark = 0;
        const int pair = c.ratioMode == 4 ? 0 : 1;
        if (pair == 1) {
            // Per-channel modes take channel 2 over its F0; put the pair into frame data so
            // that the F0 of channel 2 (frame 0) is the second value.
            TestImage one(1, 1, 1, 2, {c.f2, c.f1});
            one.ratio = img.ratio;
            one.ratio.image = &one;
            one.autoMaskThres[0] = 10;
            one.setRange(0, 5, 100);
            one.setRange(5, 0.5, 9);
            ASSERT_EQ(one.setDispMode(3), 0);
            const statusT st = one.renderDisplayBuffer(3, 1, 0, 0, out, nullptr, &mark);
            ASSERT_EQ(st, 0) << c.what;
        } else {
            ASSERT_EQ(img.setDispMode(mode), 0);
            ASSERT_EQ(img.renderDisplayBuffer(mode, 0, 0, 0, out, nullptr, &mark), 0) << c.what;
        }
        ASSERT_EQ(out.count(), 1) << c.what;
        EXPECT_NEAR(out.data()[0], c.expected, 1e-5) << c.what;
        if (pair == 0) {
            const int point[2] = {0, 0};
            heapT<float> one;
            EXPECT_EQ(img.renderDisplayBuffer(mode, 0, 0, 0, one, point, &mark), c.pointStatus) << c.what;
            if (c.pointStatus == 9999)
                EXPECT_FLOAT_EQ(mark, c.cutoff ? 0.0f : 0.5f) << c.what;
            else
                EXPECT_TRUE(std::isnan(mark)) << c.what;
        }
    }
}

TEST(SeqImageRatioValues, FuraCalciumIsZeroAtTheMaximumRatio)
{
    TestImage img(2, 1, 2, 1, {100, 0, 10, 10});
    img.ratio.ratioMode = 4;
    img.ratio.calcium = 1;
    img.ratio.fura.Rmax = 10;
    img.ratio.fura.visc = 1;
    img.ratio.fura.Rmin = 0.5;
    img.ratio.fura.Kd = 135;
    img.ratio.fura.beta = 10;
    heapT<float> out;
    ASSERT_EQ(img.renderDisplayBuffer(3, 0, 0, 0, out, nullptr, nullptr), 0);
    // Ratio 10 = Rmax: (R - Rmin) K / (Rmax - R) has a zero divisor and gives 0; ratio 0 gives
    // (0 - 0.5) x 1350 / 10.
    EXPECT_FLOAT_EQ(out.data()[0], 0.0f);
    EXPECT_FLOAT_EQ(out.data()[1], -0.5f * 1350.0f / 10.0f);
}

// The drawn [Ca] of a single-wavelength dye in dF / F0 and F - F0 converted the shown ratio,
// not F / F0: the pixel of fluo-3 at its Kd drew 352 nM and -398 nM for 390. Every mode draws
// the [Ca] of F / F0.
TEST(SeqImageRatioValues, RegressionSingleWavelengthDyesDrawTheCalciumOfFOverF0)
{
    for (const int mode : {1, 2, 3}) {
        TestImage img(1, 1, 1, 2, {100, 2050}, 6);
        img.ratio.ratioMode = mode;
        img.ratio.calcium = 2;
        img.ratio.fluo = BioImage::RatioBase::SingleWaveDye{390, 40};
        ASSERT_EQ(img.setDispMode(3), 0);
        heapT<float> out;
        ASSERT_EQ(img.renderDisplayBuffer(3, 1, 0, 0, out, nullptr, nullptr), 0) << mode;
        ASSERT_EQ(out.count(), 1);
        EXPECT_NEAR(out.data()[0], 390, 1e-3) << mode;
    }
}

TEST(SeqImageRatioValues, RefusedRegionOrExtraFrameLeavesTheOutput)
{
    TestImage img(2, 1, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    img.ratio.ratioMode = 4;
    heapT<float> out(3);
    out.data()[0] = 42;
    EXPECT_EQ(img.renderDisplayBuffer(3, 0, 1, 0, out, nullptr, nullptr), 256);
    EXPECT_EQ(out.count(), 3);
    EXPECT_EQ(out.data()[0], 42);
    img.stored.frameLayoutFlags = 4;   // a background frame leads the data
    EXPECT_EQ(img.renderDisplayBuffer(3, 0, 0, 0, out, nullptr, nullptr), 256);
    EXPECT_EQ(out.data()[0], 42);
    EXPECT_EQ(img.renderDisplayBuffer(3, 1, 0, 0, out, nullptr, nullptr), 0);
    EXPECT_EQ(out.count(), 2);
}

TEST(SeqImageRatioValues, LineF0DividesEveryRowByItsColumnsF0Rows)
{
    // 2 columns x 3 rows (a line scan); F0 rows 1..2 of column 0: (4 + 6) / 2 = 5; column 1: 10.
    TestImage img(2, 3, 1, 1, {10, 20, 4, 8, 6, 12});
    img.ratio.ratioMode = 1;
    img.ratio.f0mode = 2;
    img.ratio.f0Line.from = 1;
    img.ratio.f0Line.averageN = 50;    // more than the rows left: all rows from 1 on
    heapT<float> out;
    ASSERT_EQ(img.renderDisplayBuffer(3, 0, 0, 0, out, nullptr, nullptr), 0);
    const float want[6] = {2.0f, 2.0f, 0.8f, 0.8f, 1.2f, 1.2f};
    ASSERT_EQ(out.count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(out.data()[i], want[i]) << i;
}

TEST(SeqImageDisplayFrame, MaskAndRgbModesHaveNoFrameDataAndSayWhy)
{
    TestImage img(1, 1, 3, 1, {1, 2, 3});
    heapT<float> buf;
    const void* data = reinterpret_cast<const void*>(0x1);
    int type = 0;
    EXPECT_EQ(img.copyDispModeFrame(4, 0, 0, 0, &data, buf, &type), 266);
    EXPECT_EQ(data, reinterpret_cast<const void*>(0x1));
    EXPECT_EQ(img.copyDispModeFrame(8, 0, 0, 0, &data, buf, &type), 266);
    EXPECT_EQ(img.copyDispModeFrame(7, 0, 0, 0, &data, buf, &type), 0);   // F3
    EXPECT_EQ(data, img.rawDataPtr(0, 2, 0));
    EXPECT_EQ(type, 2);
}

TEST(SeqImageSeek, TimeSeekPicksTheNearerFrameAndTheEarlierOnTies)
{
    TestImage img(1, 1, 1, 3, {1, 2, 3});
    img.setLapseInterval(100);   // frames at 0, 100 and 200 ms
    struct Case {
        double sec;
        int64_t frame;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {0.05, 0}, {0.051, 1}, {0.149, 1}, {0.15, 1}, {0.3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(img.seekToSec(c.sec, 0), 0) << c.sec;
        EXPECT_EQ(img.currentFrame, c.frame) << c.sec;
    }
    // A new frame leaves the bitmap to be rendered again.
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    EXPECT_EQ(img.seekToSec(0, 0), 0);
    EXPECT_TRUE(img.dispBufferStale);
}

// Stamps that step back (a counter that wrapped, a glitch) do not draw a time to a frame behind
// the step: the frame is chosen between the first frame not before the time and the one before.
TEST(SeqImageSeek, TimeSeekStopsAtTheFirstFrameNotBeforeTheTime)
{
    TestImage img(1, 1, 1, 6, {1, 2, 3, 4, 5, 6});
    img.timeStamps = {0, 1000, 2000, 3000, 500, 5000};   // ms; frame 4 steps back
    struct Case {
        double sec;
        int64_t frame;
    };
    const Case cases[] = {{2.4, 2}, {2.6, 3}, {0.6, 1}, {0.2, 0}, {4.2, 5}, {4.8, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(img.seekToSec(c.sec, 0), 0) << c.sec;
        EXPECT_EQ(img.currentFrame, c.frame) << c.sec;
    }
}

TEST(SeqImageSeek, AbsoluteSeekOnASingleSegmentIsRefused)
{
    TestImage img(1, 1, 1, 2, {1, 2});
    img.recordTimeSec = 1000;
    EXPECT_EQ(img.seekToSec(0.5, 1000), 256);
    EXPECT_EQ(img.seekToSec(0.5, 10), 256);
    EXPECT_EQ(img.currentFrame, 0);
}

// Regression: an image of several packets whose file lists no segment start times followed an
// absolute time inside the packet shown; without the start times nothing bounds the packet.
TEST(SeqImageSeek, AbsoluteSeekWithoutASegmentListIsRefusedAlsoForSeveralPackets)
{
    struct ThreePackets : TestImage {
        ThreePackets() : TestImage(1, 1, 1, 2, {1, 2}) {}
        int64_t packetCount() override { return 3; }
    } img;
    img.setLapseInterval(1000);   // frames at 0 and 1 s
    img.recordTimeSec = 1000;
    EXPECT_EQ(img.seekToSec(0.8, 1000), 256);
    EXPECT_EQ(img.currentFrame, 0);
    EXPECT_EQ(img.seekToSec(0.8, 0), 0);   // a time within the segment still moves it
    EXPECT_EQ(img.currentFrame, 1);
}

TEST(SeqImageDisplayRange, ResetTakesTheValuesTheLastRenderMet)
{
    // 100 to 900 shown with 300 to 400: afterwards 100 to 900 in display and table range.
    TestImage img(2, 1, 1, 1, {100, 900});
    img.setRange(0, 300, 400);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    img.resetDispRangeToLut();
    EXPECT_EQ(img.dispLut[0].dispMin, 100);
    EXPECT_EQ(img.dispLut[0].dispMax, 900);
    EXPECT_EQ(img.dispLut[0].lutMin, 100);
    EXPECT_EQ(img.dispLut[0].lutMax, 900);
    EXPECT_TRUE(img.dispBufferStale);

    // A single value v: the table range ends at v + 1.
    TestImage flat(2, 1, 1, 1, {50, 50});
    flat.setRange(0, 0, 10);
    flat.dispLut[0].lutMin = 0;
    flat.dispLut[0].lutMax = 10;
    ASSERT_EQ(flat.renderFrame(-1, nullptr), 0);
    flat.resetDispRangeToLut();
    EXPECT_EQ(flat.dispLut[0].dispMax - flat.dispLut[0].dispMin, 1);
    EXPECT_EQ(flat.dispLut[0].lutMax, 51);
}

TEST(SeqImageDisplayRange, EightBitRgbShowsTheWholeByteRange)
{
    TestImage img(1, 1, 3, 1, {10, 20, 30}, 1);
    ASSERT_EQ(img.setDispMode(8), 0);
    img.dispLut[1].inverted = true;
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const double met = img.dispLut[1].dataMin;
    img.resetDispRangeToLut();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(img.dispLut[k].dispMin, 0);
        EXPECT_EQ(img.dispLut[k].dispMax, 255);
        EXPECT_FALSE(img.dispLut[k].inverted);
    }
    EXPECT_EQ(img.dispLut[1].dataMin, met);
}

// RGB mode on 16-bit pixels resets each colour to the values it met: a red range met the other
// way round (minimum above maximum) is shown swapped with its inversion turned over while its
// table range keeps the values as met; a colour that met one value is widened by one, down when
// that value is already the table's maximum, else up.
TEST(SeqImageDisplayRange, SixteenBitRgbSwapsARangeMetTheOtherWayRound)
{
    TestImage img(1, 1, 3, 1, {10, 20, 30});
    ASSERT_EQ(img.setDispMode(8), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    DispLutRecord& red = img.dispLut[0];
    DispLutRecord& green = img.dispLut[1];
    DispLutRecord& blue = img.dispLut[2];
    red.dataMin = 500;
    red.dataMax = 200;
    red.inverted = false;
    green.dataMin = green.dataMax = 300;
    green.lutMax = 300;
    blue.dataMin = blue.dataMax = 40;
    blue.lutMax = 1000;
    img.resetDispRangeToLut();
    EXPECT_EQ(red.dispMin, 200);
    EXPECT_EQ(red.dispMax, 500);
    EXPECT_TRUE(red.inverted);
    EXPECT_EQ(red.lutMin, 500);
    EXPECT_EQ(red.lutMax, 200);
    EXPECT_EQ(green.dispMin, 299);
    EXPECT_EQ(green.dispMax, 300);
    EXPECT_EQ(green.lutMin, 300);
    EXPECT_EQ(green.lutMax, 300);
    EXPECT_EQ(blue.dispMin, 40);
    EXPECT_EQ(blue.dispMax, 41);
    EXPECT_EQ(blue.lutMax, 40);
    EXPECT_TRUE(img.dispBufferStale);
}

// In a ratio mode whose values cannot be had (a sub-region the image does not have), the frame
// data is refused with the rendering's status and the caller's pointer and type stay as they were.
TEST(SeqImageDisplayRange, RefusedRatioFrameLeavesTheOutputsAlone)
{
    TestImage img(2, 2, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(img.setDispMode(3), 0);
    heapT<float> buf;
    int sentinel = 0;
    const void* data = &sentinel;
    int type = -7;
    EXPECT_EQ(img.getDispModeFrame(&data, &type, buf, 5, -1), 256);
    EXPECT_EQ(data, &sentinel);
    EXPECT_EQ(type, -7);
    ASSERT_EQ(img.getDispModeFrame(&data, &type, buf, 0, -1), 0);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(data, static_cast<const void*>(buf.data()));
}

TEST(SeqImageDisplayRange, MaskModeHasNoFrameDataToHandOut)
{
    TestImage img(1, 1, 1, 1, {5});
    ASSERT_EQ(img.setDispMode(4), 0);
    heapT<float> buf;
    const void* data = nullptr;
    int type = 0;
    EXPECT_EQ(img.getDispModeFrame(&data, &type, buf, 0, -1), 256);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(img.setDispMode(0), 0);
    EXPECT_EQ(img.getDispModeFrame(&data, &type, buf, 0, -1), 0);
    EXPECT_EQ(data, img.rawDataPtr(0, 0, 0));
}

TEST(SeqImageFrameMinMax, PlainAndRobustScansOfOnePlane)
{
    std::vector<double> v(300);
    for (int i = 0; i < 150; ++i) {
        v[size_t(i)] = i;             // channel 0: 0 .. 149
        v[size_t(150 + i)] = 1000 + i; // channel 1
    }
    TestImage img(150, 1, 2, 1, v);
    EXPECT_EQ(img.frameMinMax(0, 0, 0, false), vec2<double>(0, 149));
    EXPECT_EQ(img.frameMinMax(-1, 1, 0, false), vec2<double>(1000, 1149));
    // Robust: the 100 largest of a 150-pixel-wide region do not count.
    EXPECT_EQ(img.frameMinMax(0, 0, 0, true), vec2<double>(0, 49));
    // A caller's plane laid out as the frame: channel 1 is one plane further.
    std::vector<uint16_t> mine(300, 7);
    mine[200] = 9;
    EXPECT_EQ(img.frameMinMax(0, 1, 0, false, mine.data()), vec2<double>(7, 9));
    // Refusals: frame, region, channel out of range.
    EXPECT_EQ(img.frameMinMax(1, 0, 0, false), vec2<double>(0, 0));
    EXPECT_EQ(img.frameMinMax(0, 0, 1, false), vec2<double>(0, 0));
    EXPECT_EQ(img.frameMinMax(0, 2, 0, false), vec2<double>(0, 0));
    // A leading background frame has one plane.
    img.stored.frameLayoutFlags = 4;
    EXPECT_EQ(img.frameMinMax(0, 1, 0, false), vec2<double>(0, 0));
}

// Regression: the PXL camera's EEV37 chip holds no data in its first two rows and first column,
// and their values set the range of a newly opened image.
TEST(SeqImageRender, FrameMinMaxOfTheEev37PxlCameraLeavesItsEmptyEdgesOut)
{
    std::vector<double> v(6 * 5, 60000);
    for (int y = 2; y < 5; ++y)
        for (int x = 1; x < 6; ++x)
            v[size_t(y * 6 + x)] = 100 + 10 * y + x;
    TestImage img(6, 5, 1, 1, v);
    EXPECT_EQ(img.frameMinMax(0, 0, 0, false), vec2<double>(121, 60000));
    img.stored.cameraType = 1;
    std::memcpy(img.stored.cameraBytes, "EEV37", 5);
    std::memcpy(img.stored.cameraBytes + 57, "PXL CCD Camera on SCSI", 22);
    EXPECT_EQ(img.frameMinMax(0, 0, 0, false), vec2<double>(121, 145));
    // Robust on a region six pixels wide: its six largest values do not count.
    EXPECT_EQ(img.frameMinMax(0, 0, 0, true), vec2<double>(121, 134));
}

TEST(SeqImageRender, RatioIntensityScalesTheRatioColourByTheRawRecordsRange)
{
    // Ratio-Intensity shows channel 1 over its F0 (frame 0, the frame itself: ratio 1) with the
    // brightness of channel 1, whose values are 40 and 10. The intensity range is that of channel
    // 1's raw record (10 to 40), not the ratio record's (0 to 4): the first pixel shows the full
    // colour of ratio 1, the second none.
    TestImage img(2, 1, 2, 1, {40, 10, 20, 5});
    uint16_t ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint16_t(i * 257);
    img.keepOwnColorTable(QStringLiteral("ramp"), 9100, ramp, ramp, ramp);
    img.ratio.ratioMode = 4;
    img.setRange(0, 10, 40);
    img.setRange(5, 0, 4);
    img.dispLut[5].lutID = 9100;
    ASSERT_EQ(img.setDispMode(13), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.dispBuffer.count(), 8);
    const int k = floatIndex(1, 0, 4);
    EXPECT_EQ(img.dispRgb32.data()[0], 0xff000000u | uint32_t(k) << 16 | uint32_t(k) << 8 | uint32_t(k));
    EXPECT_EQ(img.dispRgb32.data()[1], 0xff000000u);
}

TEST(SeqImageStatusLine, PositionChannelAndValueOfThePointedPixel)
{
    // Two channels of 40 x 40; channel 2 holds 1234 at (12, 34).
    std::vector<double> v(3200, 0);
    v[size_t(1600 + 34 * 40 + 12)] = 1234;
    TestImage img(40, 40, 2, 1, v);
    EXPECT_EQ(img.statusText(vec2<double>(12.7, 34.2), 1), QStringLiteral("(12,34) f2 1234"));
    // The same pixels as an 80 x 80 frame binned 2 x 2 (its one region the whole frame).
    img.resetImageArea(rectT<int>(0, 0, 80, 80), rectT<int>(0, 0, 80, 80), vec2<int>(2, 2));
    EXPECT_EQ(img.statusText(vec2<double>(12, 34), 1), QStringLiteral("(12,34)/(24,68)  f2 1234"));
    // Outside the image: no value part.
    EXPECT_EQ(img.statusText(vec2<double>(45, 1), 0), QStringLiteral("(45,1)/(90,2)  f1"));

    struct Case {
        int mode;
        int index;
        const char* label;
    };
    img.ratio.ratioMode = 4;
    const Case labels[] = {{0, 1, "f2"}, {3, 0, "r12"}, {5, 1, "f2"}, {8, 2, "B"}, {2, 0, "f2"}};
    for (const Case& c : labels) {
        img.dispMode = c.mode;
        EXPECT_EQ(img.channelLabel(c.index), QString::fromLatin1(c.label)) << c.mode;
    }
}

// The pixel of a channel that a frame holds no plane of has no value: a background or extra
// frame holds one plane (channel 1), the dark frame and the regular frames all channels. (The
// status line and the Log read 0 from the zeros kept in that channel's place.)
TEST(SeqImageStatusLine, AChannelTheFrameDoesNotHoldHasNoValue)
{
    // Two channels of 2 x 2, three frames; every pixel of channel c of frame f holds 10 f + c + 1.
    std::vector<double> v;
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c)
            v.insert(v.end(), 4, 10.0 * f + c + 1);
    struct Case {
        uint16_t layout;   // frame-layout flags: 1 dark, 4 background, 8 and 16 extra frames
        int64_t frame;     // -1: the current one, frame 0
        int channel;
        double want;       // -1: no value
    };
    const Case cases[] = {
        {0x4, 0, 0, 1},  {0x4, 0, 1, -1}, {0x4, 1, 1, 12}, {0x4, -1, 1, -1},
        {0x5, 0, 1, 2},  {0x5, 1, 0, 11}, {0x5, 1, 1, -1}, {0x5, 2, 1, 22},
        {0x18, 1, 1, -1}, {0x18, 2, 1, 22}, {0x0, 0, 1, 2},  {0x4, 1, 2, -1}, {0x4, 1, -1, -1},
    };
    for (const Case& k : cases) {
        TestImage img(2, 2, 2, 3, v);
        img.stored.frameLayoutFlags = k.layout;
        double got = -1;
        const statusT st = img.valueAtPos(&got, 1, 1, 0, k.frame, k.channel);
        EXPECT_EQ(st, k.want < 0 ? 256 : 0) << k.layout << " frame " << k.frame << " channel " << k.channel;
        if (k.want >= 0) {
            EXPECT_EQ(got, k.want) << k.layout << " frame " << k.frame << " channel " << k.channel;
        }
    }
    // F2 shown on the background frame: the status line gives the position alone.
    TestImage img(2, 2, 2, 3, v);
    img.stored.frameLayoutFlags = 0x4;
    img.dispMode = dispModes::kF2;
    EXPECT_EQ(img.statusText(vec2<double>(1, 1), 0), QStringLiteral("(1,1)"));
    img.currentFrame = 1;
    EXPECT_EQ(img.statusText(vec2<double>(1, 1), 0), QStringLiteral("(1,1) 12"));
}

namespace {
std::vector<int64_t> gStatusPosts;
void recordStatusPost(int64_t code, int64_t, int64_t) { gStatusPosts.push_back(code); }
}  // namespace

// On a line scan each row is one scan of the line: the status line gives the pointed row's
// time (row x line time), keeps it as the image's cursor time and tells the windows.
TEST(SeqImageStatusLine, LineScanRowsShowTheirTime)
{
    std::vector<double> v(40 * 512, 0);
    v[size_t(256 * 40 + 3)] = 77;
    TestImage img(40, 512, 1, 1, v);
    img.ratio.f0mode = 2;
    img.timeUnitMs = 1.0;
    img.stored.durationUnit = 1000;
    img.stored.linescanLineN = 512;
    const qvWindowPosterFn previous = qvWindowPoster();
    qvSetWindowPoster(&recordStatusPost);
    gStatusPosts.clear();
    EXPECT_EQ(img.statusText(vec2<double>(3.6, 256.9), 0), QStringLiteral("(0.500s) 77"));
    EXPECT_DOUBLE_EQ(img.cursorTimeSec, 0.5);
    EXPECT_EQ(gStatusPosts, (std::vector<int64_t>{31052}));
    // Without an exposure count a row lasts a second.
    img.stored.durationUnit = 0;
    EXPECT_EQ(img.statusText(vec2<double>(0, 3), 0), QStringLiteral("(3.000s) 0"));
    EXPECT_DOUBLE_EQ(img.cursorTimeSec, 3.0);
    qvSetWindowPoster(previous);
    // Not a line scan: the pixel position as before.
    img.ratio.f0mode = 0;
    EXPECT_EQ(img.statusText(vec2<double>(3, 256), 0), QStringLiteral("(3,256) 77"));
}

TEST(SeqImageStatusLine, FloatValuesAndDimmedRatioPixels)
{
    TestImage f(2, 1, 1, 1, {3.14159, 12.5}, 6);
    EXPECT_EQ(f.statusText(vec2<double>(0, 0), 0), QStringLiteral("(0,0) 3.1416"));
    EXPECT_EQ(f.statusText(vec2<double>(1, 0), 0), QStringLiteral("(1,0) 12.50"));

    TestImage r(1, 1, 2, 1, {5, 10});
    r.ratio.ratioMode = 4;
    r.ratio.cutoffDimmPixel = true;
    r.setRange(0, 5, 100);
    ASSERT_EQ(r.setDispMode(3), 0);
    EXPECT_EQ(r.statusText(vec2<double>(0, 0), 0), QStringLiteral("(0,0) 0.0000 (dimm mask)"));
}

// Frames of a million pixels and more are drawn in row bands on the workers, with table-driven
// histograms: every pixel of such frames must still follow the per-pixel rules, whatever way the
// bands split the rows. Two channels in Raw mode (two stacked planes, each with its own record
// and colour table), one record inverted, with a LUT range unlike the display range.
TEST(SeqImageRender, LargeFramesFollowThePerPixelRulesInEveryBand)
{
    const int w = 1031, h = 1027, channels = 2;
    const int64_t n = int64_t(w) * h;
    std::vector<double> v(size_t(n * channels));
    uint32_t s = 12345u;
    for (double& x : v) {
        s = s * 1664525u + 1013904223u;
        x = double((s >> 8) % 20000u);   // beyond both display and LUT ranges
    }
    TestImage img(w, h, channels, 1, v);
    img.setRange(0, 300, 14000);
    img.setRange(1, 1000, 9000);
    img.dispLut[0].lutMin = -50;
    img.dispLut[0].lutMax = 16000;
    img.dispLut[1].lutMin = 2000;
    img.dispLut[1].lutMax = 18000;
    img.dispLut[1].inverted = true;
    img.dispLut[1].lutID = 8001;
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ASSERT_EQ(img.imageRect.s.x, w);
    ASSERT_EQ(img.imageRect.s.y, h * channels);
    ASSERT_EQ(img.dispRgb32.count(), n * channels);
    ASSERT_EQ(img.dispHistograms.count(), channels);
    for (int c = 0; c < channels; ++c) {
        const DispLutRecord& r = img.dispLut[c];
        uint32_t palette[256];
        img.paletteOf(img.lutIdOfRecord(c), palette);
        std::vector<int> bins(256, 0);
        int64_t badIndex = 0, badColour = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double x = v[size_t(c * n + i)];
            int k = intIndex(int(x), int(r.dispMin), int(r.dispMax));
            if (r.inverted)
                k = 255 - k;
            const int64_t at = c * n + i;
            badIndex += img.dispBuffer.data()[at] != k;
            badColour += img.dispRgb32.data()[at] != palette[k];
            const double kd = (x - r.lutMin) * 255.0 / (r.lutMax - r.lutMin);
            if (kd > -1.0 && kd < 256.0)
                ++bins[size_t(int64_t(kd))];
        }
        EXPECT_EQ(badIndex, 0) << "channel " << c;
        EXPECT_EQ(badColour, 0) << "channel " << c;
        const BioImage::histo256T& got = *img.dispHistograms.elementAt(c);
        ASSERT_EQ(got.count(), 256);
        EXPECT_EQ(std::vector<int>(got.data(), got.data() + 256), bins) << "channel " << c;
        EXPECT_EQ(got.peak, *std::max_element(bins.begin(), bins.end()));
    }
    // A second render with a moved display range (a range drag) uses new tables, the histogram
    // of the same LUT range counts the same.
    const std::vector<int> before(img.dispHistograms.elementAt(0)->data(), img.dispHistograms.elementAt(0)->data() + 256);
    img.dispLut[0].dispMax = 14001;
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    int64_t bad = 0;
    for (int64_t i = 0; i < n; ++i)
        bad += img.dispBuffer.data()[i] != intIndex(int(v[size_t(i)]), 300, 14001);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(std::vector<int>(img.dispHistograms.elementAt(0)->data(), img.dispHistograms.elementAt(0)->data() + 256),
              before);
}

// The colours and histogram written in the same pass as the indices, for the cases that take
// that pass and those that do not: an 8-bit frame large enough for row bands (inverted record),
// and a 16-bit frame with a mask, whose masked pixels must show colour 0 of the table (the mask
// blanks indices after drawing, so the colours cannot be taken in the drawing pass).
TEST(SeqImageRender, ColoursAndHistogramFollowTheIndicesWithAndWithoutAMask)
{
    struct Case {
        int type, w, h;
        double lo, hi, lutLo, lutHi;
        bool inverted, masked;
    };
    const Case cases[] = {{1, 1100, 1000, 20, 200, 0, 255, true, false},
                          {2, 300, 200, 500, 3000, -100, 5000, false, true},
                          {2, 1100, 1000, 500, 3000, 1000, 2000, false, false}};
    for (const Case& c : cases) {
        const int64_t n = int64_t(c.w) * c.h;
        std::vector<double> v(static_cast<size_t>(n));
        uint32_t s = 777u;
        for (double& x : v) {
            s = s * 1664525u + 1013904223u;
            x = double((s >> 8) % (c.type == 1 ? 256u : 4000u));
        }
        TestImage img(c.w, c.h, 1, 1, v, c.type);
        img.setRange(0, c.lo, c.hi);
        img.dispLut[0].lutMin = c.lutLo;
        img.dispLut[0].lutMax = c.lutHi;
        img.dispLut[0].inverted = c.inverted;
        std::vector<uint8_t> masked(static_cast<size_t>(n), 0);
        if (c.masked) {
            for (int64_t i = 0; i < n; i += 7)
                masked[size_t(i)] = 1;
            ASSERT_EQ(img.mask.allocatePlanes(), 0);
            img.mask.setPlaneFromBytes(masked.data(), 0);
        }
        ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
        ASSERT_EQ(img.dispRgb32.count(), n);
        uint32_t palette[256];
        img.paletteOf(img.lutIdOfRecord(0), palette);
        std::vector<int> bins(256, 0);
        int64_t badIndex = 0, badColour = 0;
        for (int64_t i = 0; i < n; ++i) {
            int k = intIndex(int(v[size_t(i)]), int(c.lo), int(c.hi));
            if (c.inverted)
                k = 255 - k;
            if (masked[size_t(i)])
                k = 0;
            badIndex += img.dispBuffer.data()[i] != k;
            badColour += img.dispRgb32.data()[i] != palette[k];
            const double kd = (v[size_t(i)] - c.lutLo) * 255.0 / (c.lutHi - c.lutLo);
            if (kd > -1.0 && kd < 256.0)
                ++bins[size_t(int64_t(kd))];
        }
        EXPECT_EQ(badIndex, 0) << c.type << " " << c.w;
        EXPECT_EQ(badColour, 0) << c.type << " " << c.w;
        const BioImage::histo256T& got = *img.dispHistograms.elementAt(0);
        EXPECT_EQ(std::vector<int>(got.data(), got.data() + 256), bins) << c.type << " " << c.w;
        EXPECT_EQ(got.peak, *std::max_element(bins.begin(), bins.end()));
    }
}

// Regression: the window drew the stored pixels, so a drift correction changed exports and ROI
// means but never the picture. The shown plane is the corrected one, in every mode that reads a
// channel, and the uncorrected image still hands out its stored pixels without a copy.
TEST(SeqImageCorrectedDisplay, TheWindowShowsTheShiftedFrame)
{
    const std::vector<double> v = {0, 0, 0, 0, 0, 100, 200, 0, 0, 300, 400, 0, 0, 0, 0, 0};
    TestImage img(4, 4, 1, 1, v);
    img.setRange(0, 0, 400);
    heapT<float> floats;
    const void* shown = nullptr;
    int type = 0;
    ASSERT_EQ(img.getDispModeFrame(&shown, &type, floats, 0, -1), 0);
    EXPECT_EQ(shown, img.rawDataPtr(0, 0, 0));   // nothing to correct: the stored plane itself

    img.deformCorrect.dx = 1;
    img.deformCorrect.dy = -1;
    const auto* corrected = static_cast<const uint16_t*>(img.frameData(0, 0, 0, 0, 0, false, nullptr));
    ASSERT_NE(corrected, nullptr);
    const std::vector<uint16_t> want(corrected, corrected + 16);
    ASSERT_NE(want, std::vector<uint16_t>(v.begin(), v.end()));
    ASSERT_EQ(img.getDispModeFrame(&shown, &type, floats, 0, -1), 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(static_cast<const uint16_t*>(shown), static_cast<const uint16_t*>(shown) + 16), want);

    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const std::vector<int> got = img.bitmap();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], intIndex(want[i], 0, 400)) << "pixel " << i;
    double value = 0;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(img.valueAtPos(&value, i % 4, i / 4, 0, 0, 0, -1), 0);
        EXPECT_EQ(value, want[size_t(i)]) << "pixel " << i;
    }
}

// F/F0: the F0 frame and the frame shown are read through slots of their own, so the ratio
// divides each corrected frame by the corrected F0, not the frame by itself.
TEST(SeqImageCorrectedDisplay, RatioToF0DividesCorrectedFramesByTheCorrectedF0)
{
    std::vector<double> v(2 * 9, 0);
    for (int i = 0; i < 9; ++i) {
        v[size_t(i)] = 10 + i;          // frame 0: F0
        v[size_t(9 + i)] = 20 + 2 * i;  // frame 1
    }
    TestImage img(3, 3, 1, 2, v);
    img.deformCorrect.update();
    *img.deformCorrect.shifts.at(0, 0) = {0, 1, 0};   // both frames move, each its own way
    *img.deformCorrect.shifts.at(1, 0) = {1, 0, 0};
    ASSERT_EQ(img.setDispMode(dispModes::kRatio), 0);
    img.ratio.ratioMode = 1;
    img.ratio.f0mode = 0;
    heapT<float> out;
    ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), 0);
    const auto* f0 = static_cast<const uint16_t*>(img.frameData(0, 0, 0, 0, 30, false, nullptr));
    std::vector<uint16_t> f0v(f0, f0 + 9);
    const auto* f1 = static_cast<const uint16_t*>(img.frameData(1, 0, 0, 0, 31, false, nullptr));
    std::vector<uint16_t> f1v(f1, f1 + 9);
    ASSERT_NE(f1v[0], uint16_t(20));   // frame 1 is shifted
    ASSERT_EQ(out.count(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(out.data()[i], f0v[size_t(i)] != 0 ? float(f1v[size_t(i)]) / float(f0v[size_t(i)]) : 0.0f) << i;
}

// Regression: F/F0 against an external F0 image drew nothing. The external image's current frame
// divides every frame; one of another format or without data is refused.
TEST(SeqImageF0Sources, ExternalF0ImageDividesEveryFrame)
{
    const std::vector<double> v = {10, 20, 30, 40, 50, 60, 70, 80};   // two frames of 2 x 2
    TestImage img(2, 2, 1, 2, v);
    TestImage f0(2, 2, 1, 1, {5, 4, 10, 8});
    img.f0Image = &f0;
    img.ratio.ratioMode = 1;
    img.ratio.f0mode = 3;
    ASSERT_TRUE(img.ratio.usesExternalF0());
    heapT<float> out;
    ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), 0);
    ASSERT_EQ(out.count(), 4);
    const float want[4] = {50 / 5.0f, 60 / 4.0f, 70 / 10.0f, 80 / 8.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out.data()[i], want[i]) << i;

    TestImage other(3, 2, 1, 1, {1, 1, 1, 1, 1, 1});
    img.f0Image = &other;
    EXPECT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), kErrGeneral);
    img.f0Image = &f0;
    f0.dataLoaded = false;
    EXPECT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), kErrGeneral);
    EXPECT_EQ(out.count(), 0);
    img.f0Image = nullptr;
}

// The spatial F0 (f0mode 4 and 5): the frame divided by its own smoothing.
TEST(SeqImageF0Sources, SpatialF0DividesByTheSmoothedFrame)
{
    std::vector<double> v(16);
    for (int i = 0; i < 16; ++i)
        v[size_t(i)] = 10 + 3 * (i % 4) + 7 * (i / 4) + (i % 3);
    for (int mode : {4, 5}) {
        TestImage img(4, 4, 1, 1, v);
        img.ratio.ratioMode = 1;
        img.ratio.f0mode = mode;
        img.ratio.f0Smooth.nxn = 3;
        img.ratio.f0Smooth.lowestN = 3;
        heapT<float> smooth, out;
        ASSERT_EQ(img.smoothForDisplay(0, 0, smooth, vec2<int>(3, 3), mode == 5 ? 3 : 0), 0);
        ASSERT_EQ(smooth.count(), 16);
        ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 0, 0, 0, out, nullptr, nullptr), 0) << mode;
        ASSERT_EQ(out.count(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(out.data()[i], float(v[size_t(i)]) / smooth.data()[i]) << "mode " << mode << " pixel " << i;
    }
}

// F/F0 over the mean of the lowest values (f0mode 5) of a dim 8-bit time lapse, frame by frame:
// numpy sorts each pixel's 3 x 3 window cut at the borders and averages its lowest four values.
// That F0 was cut to whole counts, so at 8 to 13 counts the ratios came out up to a tenth high.
TEST(SeqImageF0Sources, LowestValuesF0IsTheMeanOfTheLowestValuesOfEachFrame)
{
    constexpr int w = 7, h = 5, frames = 3, lowestN = 4;
    std::vector<double> v(size_t(w * h * frames));
    for (int t = 0; t < frames; ++t)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[size_t((t * h + y) * w + x)] = 8 + (3 * x + 5 * y + 7 * t) % 6;
    std::string input(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
    static const char* const script =
        "import sys, numpy as np\n"
        "w, h, c, n, k = (int(a) for a in sys.argv[1:6])\n"
        "a = np.frombuffer(sys.stdin.buffer.read(), np.float64).reshape(c, h, w)\n"
        "f0 = np.zeros((c, h, w))\n"
        "for t in range(c):\n"
        "    for y in range(h):\n"
        "        for x in range(w):\n"
        "            win = a[t, max(0, y - k // 2):y + k - k // 2, max(0, x - k // 2):x + k - k // 2]\n"
        "            f0[t, y, x] = np.sort(win.ravel())[:n].mean()\n"
        "sys.stdout.buffer.write(np.concatenate([f0.ravel(), (a / f0).ravel()]).tobytes())\n";
    std::string reply;
    ASSERT_TRUE(runPythonScript(script, input, std::to_string(w) + " " + std::to_string(h) + " " +
                                                   std::to_string(frames) + " " + std::to_string(lowestN) + " 3",
                                &reply));
    ASSERT_EQ(reply.size(), 2 * v.size() * sizeof(double));
    std::vector<double> want(2 * v.size());
    std::memcpy(want.data(), reply.data(), reply.size());

    TestImage img(w, h, 1, frames, v, 1);
    img.ratio.ratioMode = 1;
    img.ratio.f0mode = 5;
    img.ratio.f0Smooth.nxn = 3;
    img.ratio.f0Smooth.lowestN = lowestN;
    const size_t plane = size_t(w * h);
    for (int t = 0; t < frames; ++t) {
        heapT<float> f0, ratio;
        ASSERT_EQ(img.smoothForDisplay(t, 0, f0, vec2<int>(3, 3), lowestN), 0);
        ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, t, 0, 0, ratio, nullptr, nullptr), 0) << t;
        ASSERT_EQ(f0.count(), int64_t(plane));
        ASSERT_EQ(ratio.count(), int64_t(plane));
        for (size_t i = 0; i < plane; ++i) {
            const double wantF0 = want[size_t(t) * plane + i], wantRatio = want[v.size() + size_t(t) * plane + i];
            EXPECT_NEAR(f0.data()[i], wantF0, 1e-6 * wantF0) << "frame " << t << " pixel " << i;
            EXPECT_NEAR(ratio.data()[i], wantRatio, 1e-6 * wantRatio) << "frame " << t << " pixel " << i;
        }
    }
}

// A one-channel sequence with F2 frames stored before and/or after its series divides by them;
// with both, by the F2 plane interpolated to the frame's time (integer steps truncated).
TEST(SeqImageF0Sources, StoredF2FramesAreTheDenominatorOfAOneChannelRatio)
{
    // Frames: F2 before (100 and 7), three data frames, F2 after (200 and 8); 10 ms apart.
    const std::vector<double> v = {100, 7, 50, 50, 60, 60, 70, 70, 200, 8};
    struct Case {
        bool first, last;
        int64_t frame;
        float d0, d1;   // the denominator of each pixel
    };
    const Case cases[] = {
        {true, false, 2, 100, 7},
        {false, true, 2, 200, 8},
        {true, true, 1, 125, 7},                 // t = 10 of 40: 100 + 100 x 10 / 40; 7 + 1 x 10 / 40 truncates
        {true, true, 3, 175, 7},                 // 7 + 1 x 30 / 40 = 7.75 truncates to 7
    };
    for (const Case& c : cases) {
        TestImage img(2, 1, 1, 5, v);
        img.stored.firstF2 = c.first;
        img.stored.lastF2 = c.last ? 1 : 0;
        img.timeStamps = {0, 10, 20, 30, 40};
        img.ratio.ratioMode = 5;   // a two-wavelength ratio F1 / F2
        ASSERT_TRUE(img.ratio.isTwoWavelength());
        ASSERT_FALSE(img.ratio.f0InUse());
        heapT<float> out;
        ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, c.frame, 0, 0, out, nullptr, nullptr), 0)
            << c.first << c.last << " frame " << c.frame;
        ASSERT_EQ(out.count(), 2);
        const float n = float(v[size_t(2 * c.frame)]);
        EXPECT_FLOAT_EQ(out.data()[0], n / c.d0) << c.first << c.last << " frame " << c.frame;
        EXPECT_FLOAT_EQ(out.data()[1], n / c.d1) << c.first << c.last << " frame " << c.frame;
    }
    // A fixed background: the F2 frames hold the second wavelength and take the second value,
    // as the measurements subtract it (the display took the first one's).
    {
        TestImage img(2, 1, 1, 5, v);
        img.stored.firstF2 = true;
        img.timeStamps = {0, 10, 20, 30, 40};
        img.ratio.ratioMode = 5;
        img.stored.fixedBackgroundOn = true;
        img.stored.backgroundValue[0] = 10;
        img.stored.backgroundValue[1] = 3;
        heapT<float> out;
        ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 2, 0, 0, out, nullptr, nullptr), 0);
        ASSERT_EQ(out.count(), 2);
        EXPECT_FLOAT_EQ(out.data()[0], (60.0f - 10) / (100.0f - 3));   // frame 2 holds 60
        EXPECT_FLOAT_EQ(out.data()[1], (60.0f - 10) / (7.0f - 3));
    }
    // The last F2 frame not after the first: no interpolation.
    TestImage img(2, 1, 1, 5, v);
    img.stored.firstF2 = true;
    img.stored.lastF2 = 1;
    img.timeStamps = {40, 10, 20, 30, 40};
    img.ratio.ratioMode = 5;
    heapT<float> out;
    EXPECT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 2, 0, 0, out, nullptr, nullptr), kErrGeneral);
}

// The F2 plane between the stored F2 frames is placed by the frames' stamps (by their numbers
// where they carry none): the times in whole milliseconds shifted it wherever a stamp counts less
// than a millisecond, and refused a span under one.
TEST(SeqImageF0Sources, InterpolatedF2FollowsTheStampsBelowAMillisecond)
{
    // F2 before (100 and 7), three data frames, F2 after (200 and 8).
    const std::vector<double> v = {100, 7, 50, 50, 60, 60, 70, 70, 200, 8};
    struct Case {
        double unitMs;
        std::vector<uint32_t> stamps;
        int64_t lapse;    // a frame interval set by the user (0: none)
        int64_t frame;
        float d0, d1;     // the denominator of each pixel: P + (Q - P) (t - t0) / (t1 - t0), truncated
    };
    const Case cases[] = {
        {0.1, {0, 33, 50, 70, 100}, 0, 1, 133, 7},     // 3.3 ms of 10: 100 + 100 x 33 / 100
        {0.1, {0, 33, 50, 70, 100}, 0, 3, 170, 7},
        {0.01, {0, 10, 20, 30, 40}, 0, 1, 125, 7},     // the whole span 0.4 ms
        {1.0, {0, 10, 20, 30, 40}, 0, 3, 175, 7},      // whole milliseconds as before
        {0.1, {0, 33, 50, 70, 100}, 3, 1, 133, 7},     // the stamps still hold, as in the time courses
        {0.1, {}, 3, 1, 125, 7},                       // no stamps, 0.3 ms apart: frame 1 of 4
        {0.1, {}, 0, 3, 175, 7},                       // no stamps, one 0.1 ms unit apart
    };
    for (const Case& c : cases) {
        TestImage img(2, 1, 1, 5, v);
        img.stored.firstF2 = true;
        img.stored.lastF2 = 1;
        img.timeUnitMs = c.unitMs;
        img.timeStamps = c.stamps;
        if (c.lapse > 0)
            img.setLapseInterval(c.lapse);
        img.ratio.ratioMode = 5;
        heapT<float> out;
        const statusT st = img.renderDisplayBuffer(dispModes::kRatio, c.frame, 0, 0, out, nullptr, nullptr);
        EXPECT_EQ(st, 0) << c.unitMs << " frame " << c.frame << " lapse " << c.lapse;
        if (st != 0 || out.count() != 2)
            continue;
        const float n = float(v[size_t(2 * c.frame)]);
        EXPECT_FLOAT_EQ(out.data()[0], n / c.d0) << c.unitMs << " frame " << c.frame << " lapse " << c.lapse;
        EXPECT_FLOAT_EQ(out.data()[1], n / c.d1) << c.unitMs << " frame " << c.frame << " lapse " << c.lapse;
    }
}

// The ratio display subtracted the fixed values alone: with the last ROI as the background, or
// a background frame, it divided raw values while the measurements subtracted the background.
TEST(SeqImageRatioBackgrounds, TheDisplaySubtractsTheBackgroundRecord)
{
    // 2 x 2 pixels, two channels, two frames; frame 0 serves as the background frame.
    const std::vector<double> v = {10, 12, 14, 16, 2, 4, 6, 8, 110, 112, 114, 116, 60, 54, 57, 70};
    const float F1[4] = {110, 112, 114, 116}, F2[4] = {60, 54, 57, 70};
    auto render = [](TestImage& img, std::vector<float>* got) {
        heapT<float> out;
        ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), 0);
        ASSERT_EQ(out.count(), 4);
        got->assign(out.data(), out.data() + 4);
    };
    {
        TestImage img(2, 2, 2, 2, v);
        img.ratio.ratioMode = 4;   // F1 / F2
        ASSERT_EQ(img.dispModeChannels(dispModes::kRatio, 0), (std::pair<int, int>(0, 1)));
        img.stored.backgroundSwitchB = true;
        std::vector<float> got;
        render(img, &got);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(got[size_t(i)], (F1[i] - float(v[size_t(i)])) / (F2[i] - float(v[size_t(4 + i)]))) << i;
    }
    {
        TestImage img(2, 2, 2, 2, v);
        img.ratio.ratioMode = 4;
        const rectT<double> roi(0, 0, 2, 1);   // pixels 0 and 1 of the frame shown
        ASSERT_EQ(roiSetAddRect(&img, &roi, -1), 0);
        img.setBackgroundFromLastRoi(true);
        std::vector<float> got;
        render(img, &got);
        const float m1 = (110 + 112) / 2.0f, m2 = (60 + 54) / 2.0f;
        for (int i = 0; i < 4; ++i) {
            const float d = F2[i] - m2;
            EXPECT_FLOAT_EQ(got[size_t(i)], d != 0 ? (F1[i] - m1) / d : 0.0f) << i;
        }
        // F/F0 of the first channel: the F0 (frame 0) loses the numerator's background too.
        img.ratio.ratioMode = 1;
        ASSERT_LT(img.dispModeChannels(dispModes::kRatio, 0).second, 0);
        render(img, &got);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(got[size_t(i)], (F1[i] - m1) / (float(v[size_t(i)]) - m1)) << i;
    }
}

namespace {
// The background sources of the multi-channel and line-F0 displays, one per case.
enum class BackgroundSource { none, fixedValues, backgroundFrame, lastRoi };
const char* sourceName(BackgroundSource s)
{
    switch (s) {
    case BackgroundSource::none: return "none";
    case BackgroundSource::fixedValues: return "fixed values";
    case BackgroundSource::backgroundFrame: return "background frame";
    case BackgroundSource::lastRoi: return "last ROI";
    }
    return "";
}
// Switches the source on; the ROI is the rectangle given (frame 0 is the background frame: no
// dark frame, it is the first ordinary one).
void useBackground(TestImage& img, BackgroundSource s, const double fixed[3], const rectT<double>& roi)
{
    switch (s) {
    case BackgroundSource::none: break;
    case BackgroundSource::fixedValues:
        img.stored.fixedBackgroundOn = true;
        for (int c = 0; c < 3; ++c)
            img.stored.backgroundValue[c] = fixed[c];
        break;
    case BackgroundSource::backgroundFrame: img.stored.backgroundSwitchB = true; break;
    case BackgroundSource::lastRoi:
        ASSERT_EQ(roiSetAddRect(&img, &roi, -1), 0);
        img.setBackgroundFromLastRoi(true);
        break;
    }
}
} // namespace

// Merge and RGB drew the stored channels while the ratios of the same image subtracted its
// background: each channel now loses the background of the frame's record, as floats (values
// below the background fall below the display range instead of wrapping).
TEST(SeqImageChannelBackgrounds, MergeAndRgbDrawEachChannelLessItsBackground)
{
    // 2 x 1 pixels, three channels, two frames; frame 1 is drawn.
    const std::vector<double> v = {10, 12, 20, 24, 30, 36, 110, 60, 220, 30, 130, 26};
    const double fixed[3] = {100, 200, 30};
    const rectT<double> roi(1, 0, 1, 1);   // pixel 1: 60, 30, 26 in frame 1
    struct Case {
        BackgroundSource source;
        double shown[3][2];   // channel, pixel
    };
    const Case cases[] = {
        {BackgroundSource::none, {{110, 60}, {220, 30}, {130, 26}}},
        {BackgroundSource::fixedValues, {{10, -40}, {20, -170}, {100, -4}}},
        {BackgroundSource::backgroundFrame, {{100, 48}, {200, 6}, {100, -10}}},
        {BackgroundSource::lastRoi, {{50, 0}, {190, 0}, {104, 0}}},
    };
    for (const Case& k : cases) {
        for (const int mode : {dispModes::kMerge, dispModes::kRGB}) {
            TestImage img(2, 1, 3, 2, v);
            for (int c = 0; c < 3; ++c)
                img.setRange(c, 0, 256);
            useBackground(img, k.source, fixed, roi);
            ASSERT_EQ(img.setDispMode(mode), 0);
            ASSERT_EQ(img.renderFrame(1, nullptr), 0) << sourceName(k.source);
            auto expected = [&](int c, int i) {
                // Without a background the stored integers keep their own rule; the floats less
                // the background take the float rule, in RGB as in Merge.
                return k.source == BackgroundSource::none ? intIndex(int(k.shown[c][i]), 0, 256)
                                                          : floatIndex(k.shown[c][i], 0, 256);
            };
            const uint8_t* p = img.dispBuffer.data();
            if (mode == dispModes::kRGB) {
                ASSERT_EQ(img.dispBuffer.count(), 8);
                for (int i = 0; i < 2; ++i)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(p[4 * i + c], expected(c, i)) << sourceName(k.source) << " RGB c" << c << " px" << i;
            } else {
                ASSERT_EQ(img.dispBuffer.count(), 6);   // one band per channel
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 2; ++i)
                        EXPECT_EQ(p[2 * c + i], expected(c, i)) << sourceName(k.source) << " merge c" << c << " px" << i;
            }
            // The image's settings are as before the render.
            EXPECT_EQ(img.stored.fixedBackgroundOn, k.source == BackgroundSource::fixedValues);
            EXPECT_EQ(img.stored.backgroundSwitchB, k.source == BackgroundSource::backgroundFrame);
        }
    }
    // Display averaging over both frames less the background frame: (frame 0 + frame 1) / 2 - frame 0.
    TestImage img(2, 1, 3, 2, v);
    img.setRange(0, 0, 256);
    img.stored.averageDispN = 2;
    img.stored.backgroundSwitchB = true;
    ASSERT_EQ(img.setDispMode(dispModes::kMerge), 0);
    ASSERT_EQ(img.renderFrame(0, nullptr), 0);
    EXPECT_EQ(img.bitmap()[0], floatIndex((10 + 110) / 2.0 - 10, 0, 256));
    EXPECT_EQ(img.bitmap()[1], floatIndex((12 + 60) / 2.0 - 12, 0, 256));
}

// Line F0 took the fixed value alone: with the last ROI or a background frame as the background
// it divided raw rows. Every pixel, the F0 rows included, now loses the frame's background.
TEST(SeqImageChannelBackgrounds, LineF0SubtractsTheBackgroundRecord)
{
    // 2 columns x 3 rows, two frames: frame 0 is the background frame, frame 1 the line scan.
    const std::vector<double> v = {1, 2, 3, 4, 5, 6, 10, 20, 4, 8, 6, 12};
    const float F[6] = {10, 20, 4, 8, 6, 12};
    const double fixed[3] = {3, 0, 0};
    const rectT<double> roi(1, 0, 1, 1);   // pixel 1 of frame 1: 20
    struct Case {
        BackgroundSource source;
        float bg[6];
    };
    const Case cases[] = {
        {BackgroundSource::none, {0, 0, 0, 0, 0, 0}},
        {BackgroundSource::fixedValues, {3, 3, 3, 3, 3, 3}},
        {BackgroundSource::backgroundFrame, {1, 2, 3, 4, 5, 6}},
        {BackgroundSource::lastRoi, {20, 20, 20, 20, 20, 20}},
    };
    for (const Case& k : cases) {
        TestImage img(2, 3, 1, 2, v);
        img.ratio.ratioMode = 1;
        img.ratio.f0mode = 2;
        img.ratio.f0Line.from = 1;
        img.ratio.f0Line.averageN = 2;   // rows 1 and 2
        useBackground(img, k.source, fixed, roi);
        heapT<float> out;
        ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), 0) << sourceName(k.source);
        ASSERT_EQ(out.count(), 6);
        for (int i = 0; i < 6; ++i) {
            const int x = i % 2;
            const float f0 = ((F[2 + x] - k.bg[2 + x]) + (F[4 + x] - k.bg[4 + x])) / 2;
            EXPECT_NEAR(out.data()[i], (F[i] - k.bg[i]) / f0, 1e-5) << sourceName(k.source) << " pixel " << i;
        }
    }
}

// The picture's size on screen: binned pixels at the magnification and vertical ratio, every
// panel of the display mode stacked (one in Merge), the window rectangle without pixels.
TEST(SeqImageDisplayRect, IsTheShownFrameAtItsMagnificationWithEveryPanel)
{
    struct Case {
        int channels, mode, binning;
        double magnification, yRatio, w, h;
    };
    const Case cases[] = {
        {1, 0, 1, 100, 100, 40, 30},  {1, 0, 1, 200, 50, 80, 30},    {2, 0, 1, 100, 100, 40, 60},
        {2, 5, 1, 100, 100, 40, 30},  {1, 0, 2, 100, 100, 20, 15},   {1, 0, 1, 33, 100, 13, 9},
        {3, 0, 1, 150, 100, 60, 135},
    };
    for (const Case& c : cases) {
        TestImage img(40, 30, c.channels, 1, std::vector<double>(size_t(40 * 30 * c.channels), 1.0));
        if (c.binning > 1) {
            img.binning = vec2<int>(c.binning, c.binning);
            img.fullRect.s = vec2<int>(40, 30);
        }
        img.magnification = c.magnification;
        img.stored.yRatio = c.yRatio;
        img.setDispMode(c.mode);
        const rectT<double> r = img.displayRect();
        EXPECT_EQ(r.s.x, c.w) << c.channels << " " << c.mode << " " << c.magnification;
        EXPECT_EQ(r.s.y, c.h) << c.channels << " " << c.mode << " " << c.magnification;
    }
    struct Blank : SeqImageOnDisk {};
    Blank blank;
    blank.windowRect = rectT<double>(50, 50, 250, 240);
    ASSERT_EQ(blank.imageTotalPixelCount(), 0);
    EXPECT_EQ(blank.displayRect().s.y, 240.0);
}

// At 100 % the picture is as many points as the image has pixels, also for the sizes whose product
// with 0.01 (or 0.0001 with the vertical ratio) falls just short of a whole number.
TEST(SeqImageDisplayRect, WholeSizesAtOneHundredPerCentKeepEveryColumnAndRow)
{
    for (const auto& [w, h] : {std::pair<int, int>(29, 7), {58, 14}, {116, 28}}) {
        TestImage img(w, h, 1, 1, std::vector<double>(size_t(w * h), 1.0));
        img.magnification = 100;
        img.stored.yRatio = 100;
        const rectT<double> r = img.displayRect();
        EXPECT_EQ(r.s.x, double(w)) << w << " x " << h;
        EXPECT_EQ(r.s.y, double(h)) << w << " x " << h;
    }
}

namespace {
std::vector<std::pair<int64_t, int64_t>>& postedDisplayMessages()
{
    static std::vector<std::pair<int64_t, int64_t>> posted;
    return posted;
}
} // namespace

// A new display minimum tells every window, naming the image as the sequence's plot windows and
// the mask dialog know it; a change of the maximum alone tells none.
TEST(SeqImageDisplayRange, ANewMinimumTellsTheWindows)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 2, 1, nullptr, nullptr, 0), 0);
    const qvWindowPosterFn saved = qvWindowPoster();
    qvSetWindowPoster([](int64_t code, int64_t value1, int64_t) {
        if (code == 31037)
            postedDisplayMessages().emplace_back(code, value1);
    });
    postedDisplayMessages().clear();
    vec2<double> range(100, 2000);
    img.setDispRange(range);
    vec2<double> sameMin(100, 3000);
    img.setDispRange(sameMin);
    vec2<double> swapped(900, 50);   // stored as (50, 900): the minimum changed
    img.setDispRange(swapped);
    qvSetWindowPoster(saved);
    const int64_t word = int64_t(reinterpret_cast<intptr_t>(&img));
    const std::vector<std::pair<int64_t, int64_t>> want = {{31037, word}, {31037, word}};
    EXPECT_EQ(postedDisplayMessages(), want);
    // The plot windows compare the word with their sequence.
    EXPECT_EQ(word, int64_t(reinterpret_cast<intptr_t>(static_cast<SeqImage*>(&img))));
}

// The side panel's belt dragging the maximum below the minimum swaps the two: the windows that
// follow the display minimum hear of the new one, as when the minimum itself is dragged.
TEST(SeqImageDisplayRange, ABeltMaximumBelowTheMinimumTellsTheWindows)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 2, 1, nullptr, nullptr, 0), 0);
    vec2<double> range(100, 2000);
    img.setDispRange(range);
    const bool wasInverted = img.curDispRecord->inverted;
    const qvWindowPosterFn saved = qvWindowPoster();
    qvSetWindowPoster([](int64_t code, int64_t value1, int64_t) {
        if (code == 31037)
            postedDisplayMessages().emplace_back(code, value1);
    });
    postedDisplayMessages().clear();
    LutBoxImage& box = img;
    EXPECT_EQ(box.setLutBoxDispMax(3000), 0);   // the minimum stays: nobody is told
    const size_t afterRaise = postedDisplayMessages().size();
    EXPECT_EQ(box.setLutBoxDispMax(50), 256);
    qvSetWindowPoster(saved);
    EXPECT_EQ(afterRaise, 0u);
    EXPECT_EQ(img.curDispRecord->dispMin, 50);
    EXPECT_EQ(img.curDispRecord->dispMax, 100);
    EXPECT_NE(img.curDispRecord->inverted, wasInverted);
    const int64_t word = int64_t(reinterpret_cast<intptr_t>(&img));
    const std::vector<std::pair<int64_t, int64_t>> want = {{31037, word}};
    EXPECT_EQ(postedDisplayMessages(), want);
}

// What one ratio render leaves: the bitmap, the record in force (its ranges to the bit) and the
// histogram.
struct RatioRenderResult {
    std::vector<int> bitmap;
    uint64_t dataMin = 0, dataMax = 0, dispMin = 0, dispMax = 0, lutMin = 0, lutMax = 0;
    std::vector<int> histogram;
    int peak = 0;
    bool operator==(const RatioRenderResult&) const = default;
};

RatioRenderResult ratioRenderResult(const TestImage& img)
{
    RatioRenderResult r;
    r.bitmap = img.bitmap();
    const DispLutRecord& rec = *img.curDispRecord;
    r.dataMin = std::bit_cast<uint64_t>(rec.dataMin);
    r.dataMax = std::bit_cast<uint64_t>(rec.dataMax);
    r.dispMin = std::bit_cast<uint64_t>(rec.dispMin);
    r.dispMax = std::bit_cast<uint64_t>(rec.dispMax);
    r.lutMin = std::bit_cast<uint64_t>(rec.lutMin);
    r.lutMax = std::bit_cast<uint64_t>(rec.lutMax);
    if (img.dispHistograms.count() > 0) {
        const BioImage::histo256T& h = *img.dispHistograms.elementAt(0);
        r.histogram.assign(h.data(), h.data() + h.count());
        r.peak = h.peak;
    }
    return r;
}

// A ratio plane is drawn and counted block by block while it is made. For planes of every shape
// about the block size (rows across block ends, one block, past the size the compositor draws in
// bands), u16 and float channels, each marking rule (marking pixels or none, with values equal to
// the marked value in the plane), both rules at once, a logarithm, blocks of NaN alone, a zero
// minimum of either sign met in different blocks and an image mask, the render must leave the
// bitmap, the record and the histogram the stages one after another leave, on every lane path.
TEST(SeqImageRender, RatioPlaneDrawnWhileItIsMadeLeavesWhatTheStagesOneAfterAnotherLeave)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pixel i of a w-pixel row: the numerator and the denominator.
    using Values = std::function<void(int64_t i, int64_t w, std::mt19937& rng, double& F1, double& F2)>;
    const Values spread = [](int64_t, int64_t, std::mt19937& rng, double& F1, double& F2) {
        F1 = double(rng() % 4095 + 1);
        F2 = double(rng() % 4095 + 1);
    };
    const Values someZeros = [](int64_t, int64_t, std::mt19937& rng, double& F1, double& F2) {
        F1 = rng() % 10 == 0 ? 0.0 : double(rng() % 4095 + 1);
        F2 = double(rng() % 4095 + 1);
    };
    const Values someHalves = [](int64_t, int64_t, std::mt19937& rng, double& F1, double& F2) {
        const bool half = rng() % 10 == 0;
        F1 = half ? 100.0 : double(rng() % 4095 + 1);
        F2 = half ? 200.0 : double(rng() % 4095 + 1);
    };
    // Rows 0 to 39 NaN (the first block and part of the second), then -0 in row 60 and +0 in row
    // 80 as the smallest ratio (or the other way round), the rest 1 to 100 over 1 to 100.
    const auto signedZeros = [nan](bool minusFirst) {
        return Values([nan, minusFirst](int64_t i, int64_t w, std::mt19937& rng, double& F1, double& F2) {
            const int64_t row = i / w;
            F2 = double(rng() % 100 + 1);
            F1 = row < 40 ? nan : double(rng() % 100 + 1);
            if ((row == 60 || row == 80) && i % w == 7)
                F1 = (row == 60) == minusFirst ? -0.0 : 0.0;
        });
    };
    const Values allNaN = [nan](int64_t, int64_t, std::mt19937&, double& F1, double& F2) {
        F1 = nan;
        F2 = 1;
    };
    // The first block NaN, the rest exactly zero: a range of 0 to 0 that is the plane's own.
    const Values zerosAfterNaN = [nan](int64_t i, int64_t, std::mt19937&, double& F1, double& F2) {
        F1 = i < 40000 ? nan : 0.0;
        F2 = 3;
    };
    // NaN in the middle blocks only.
    const Values nanBetween = [nan](int64_t i, int64_t, std::mt19937& rng, double& F1, double& F2) {
        F1 = i >= 32768 && i < 3 * 32768 ? nan : double(rng() % 50 + 5);
        F2 = double(rng() % 50 + 5);
    };
    struct Case {
        const char* name;
        int w, h, type;
        Values values;
        int ratioMode = 4;
        bool cutoff = false, autoMask = false;
        double cut = -1, threshold = 0;   // channel 0's display minimum, the auto mask's threshold
        double lo = 0, hi = 4;            // the ratio record's display and LUT range
        int logOrPercent = 0;
        bool masked = false;              // an image mask over every seventh pixel or so
    };
    const Case cases[] = {
        {"rows across block ends", 100, 700, 2, spread},
        {"one block, a partial lane step", 37, 3, 2, spread},
        {"width not dividing the block", 333, 301, 2, spread, 4, false, false, -1, 0, 0, 2},
        {"past the size drawn in bands", 1030, 1020, 2, spread, 4, false, false, -1, 0, 0, 2},
        {"cut-off marking pixels", 300, 400, 2, spread, 4, true, false, 500},
        {"cut-off marking none, zeros in the plane", 300, 400, 2, someZeros, 4, true, false, -1, 0, -1, 3},
        {"auto mask marking pixels", 300, 400, 2, spread, 4, false, true, -1, 300, 0.25, 4},
        {"auto mask marking none, the mask value in the plane", 300, 400, 2, someHalves, 4, false, true, -1, 0, 0.5, 4},
        {"both rules marking", 300, 400, 2, spread, 4, true, true, 500, 300, 0.25, 4},
        {"difference, the auto mask not applying", 300, 400, 2, someZeros, 3, true, true, 500, 300, -2000, 2000},
        {"logarithm, pixel by pixel", 300, 400, 2, spread, 4, false, false, -1, 0, -2, 2, 1},
        {"blocks of NaN, minus zero met first", 1024, 100, 6, signedZeros(true), 4, false, false, -1, 0, 0, 50},
        {"blocks of NaN, plus zero met first", 1024, 100, 6, signedZeros(false), 4, false, false, -1, 0, 0, 50},
        {"NaN alone", 300, 300, 6, allNaN},
        {"zeros after a block of NaN", 300, 300, 6, zerosAfterNaN, 4, false, false, -1, 0, -1, 1},
        {"NaN in the middle blocks", 400, 400, 6, nanBetween},
        {"masked, rows across block ends", 100, 700, 2, spread, 4, false, false, -1, 0, 0, 4, 0, true},
        {"masked, cut-off marking none", 300, 400, 2, someZeros, 4, true, false, -1, 0, -1, 3, 0, true},
        {"masked, blocks of NaN, minus zero met first", 1024, 100, 6, signedZeros(true), 4, false, false, -1, 0, 0, 50, 0,
         true},
    };
    for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
        for (const Case& c : cases) {
            const lanetest::LanePath path(lanes);
            SCOPED_TRACE(c.name + lanetest::laneName(lanes));
            std::mt19937 rng(13579u);
            const int64_t n = int64_t(c.w) * c.h;
            std::vector<double> values(size_t(2 * n));
            for (int64_t i = 0; i < n; ++i)
                c.values(i, c.w, rng, values[size_t(i)], values[size_t(n + i)]);
            TestImage img(c.w, c.h, 2, 1, values, c.type);
            if (c.masked) {
                std::vector<uint8_t> masked(static_cast<size_t>(n));
                for (uint8_t& m : masked)
                    m = rng() % 7 == 0;
                ASSERT_EQ(img.mask.allocatePlanes(), 0);
                img.mask.setPlaneFromBytes(masked.data(), 0);
                ASSERT_NE(img.maskBitsOfRegion(0), nullptr);
            }
            img.ratio.ratioMode = c.ratioMode;
            img.ratio.cutoffDimmPixel = c.cutoff;
            img.ratio.autoMask = c.autoMask;
            img.ratio.logOrPercent = c.logOrPercent;
            img.dispLut[0].dispMin = c.cut;
            img.autoMaskThres[1] = float(c.threshold);
            ASSERT_EQ(img.setDispMode(dispModes::kRatio), 0);
            DispLutRecord& rec = img.dispLut[dispModes::kRatioRecord];
            rec.dispMin = rec.lutMin = c.lo;
            rec.dispMax = rec.lutMax = c.hi;
            ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
            ASSERT_EQ(img.curDispRecord, &rec);
            const RatioRenderResult drawn = ratioRenderResult(img);
            img.drawRatioStageByStage();
            const RatioRenderResult staged = ratioRenderResult(img);
            EXPECT_EQ(drawn.bitmap, staged.bitmap);
            EXPECT_EQ(drawn.dataMin, staged.dataMin) << rec.dataMin;
            EXPECT_EQ(drawn.dataMax, staged.dataMax) << rec.dataMax;
            EXPECT_EQ(drawn.histogram, staged.histogram);
            EXPECT_EQ(drawn.peak, staged.peak);
            EXPECT_TRUE(drawn == staged);
        }
    }
}
