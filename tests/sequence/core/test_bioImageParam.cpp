// The stored image parameter record: its byte layout in both byte orders, the half-precision
// numbers, and filling it from and applying it to a file-backed image.
#include <gtest/gtest.h>

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqSettingsRecord.h"
#include "sequence/core/imageViewScroll.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

std::vector<uint8_t> recordOf(SeqImageOnDisk& image, bool native)
{
    std::vector<uint8_t> r(bip::kSize, 0xEE);
    EXPECT_EQ(image.getParamRecord(r.data(), native), 0);
    return r;
}

// A three-channel 16-bit image of 4 frames and 2 z slices with settings in every part of the record.
void fillImage(SeqImageOnDisk& im)
{
    ASSERT_EQ(im.setupNewImage(vec2<int>(2, 2), 2, 8, 6, 3, 4, 2, nullptr, nullptr, 0), 0);
    im.fullRect = rectT<int>(10, 20, 16, 12);
    // Sensor pixels on whole binned pixels: the record holds them binned.
    im.subRects = {rectT<int>(2, 2, 4, 4), rectT<int>(6, 6, 8, 8)};
    im.currentFrame = 3;
    im.magnification = 150;
    im.windowRect = rectT<double>(30, 40, 300, 200);
    im.curDispRecord->dispMin = 100;
    im.curDispRecord->dispMax = 900;
    im.dispLut[0].lutID = 8003;   // the F1 view's table is raw channel 1's
    im.pixelSizeUm = 0.25f;
    im.scaleLength = 20.0f;
    im.recordTimeFraction = 1234;
    im.timeOffsetMs = 12.5;
    BioImage::StoredSettings& s = im.stored;
    s.frameLayoutFlags = 0x0005;
    s.firstF2 = true;
    s.lastF2 = 1;
    s.fixedBackgroundOn = true;
    s.backgroundValue[0] = 11.5;
    s.backgroundValue[1] = -3.25;
    s.flagA = true;
    s.durationUnit = 7;
    s.intervalUnit = 9;
    s.smoothing = true;
    s.secondSmoothing = 3;
    s.linescanLineN = 17;
    s.subrectRotateDegree = 12.5f;
    s.yRatio = 2;
    s.userRectOfsV = -5;
    s.userRectOfsH = 6;
    s.cameraType = 0x01020304;
    for (int i = 0; i < 108; ++i)
        s.cameraBytes[i] = uint8_t(i * 3 + 1);
    // The sequence settings: a ROI, a colour, the plots' time range and unit and two switches of
    // the image; the plots' frames and ranges and switches 5-7 from the record applied last.
    seqParamSetDefaults(s.seqParam);
    s.seqParam[seqrec::raw1Range] = 0x11;
    s.seqParam[seqrec::switches] = 0xA0;
    im.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    im.roiColors[0] = RGBColor{0x1200, 0x3400, 0x5600};
    im.plotTimeRange[0] = 1.5;
    im.plotTimeRange[1] = 20.0;
    im.plotTimeUnit = -1;
    im.ovalRois = true;
    im.tiledPlots = true;
    for (int i = 0; i < 24; ++i)
        s.highImageParam[i] = uint8_t(i + 100);
    // The stored views are the image's display records (raw channels 0-4, ratio channels 5-9).
    im.dispLut[0].lutMin = 0;
    im.dispLut[0].lutMax = 4095;
    im.dispLut[1] = {50, 60, 1, 2, 0, 0, 8004, true};
    im.dispLut[2] = {70, 80, 3, 4, 0, 0, 8005, false};
    im.dispLut[5] = {0.5, 1.5, 0.25, 2.0, 0, 0, 8010, true};
    im.dispLut[3] = {10, 20, 30, 40, 0, 0, 8006, true};
    im.dispLut[7] = {0.125, 0.75, 0, 1, 0, 0, 8011, false};
    s.crosstalk[0] = 0.5f;
    s.crosstalk[11] = -0.25f;
    s.outlierPix[0] = 3;
    s.outlierPix[1] = 31;
    s.outlierPix[2] = 7;
    s.outlierThres[2] = 2.5f;
    s.mirrorImage = true;
    im.channelVisible[1] = 0;   // left out of the Merge
    std::memcpy(s.linkedAdDataId, "AB12345678", 10);
    s.averageDispN = 3;
    s.gapCorrectX = 4;
    s.gapCorrectY = -2;
    s.zIntervalUm = 0.5f;
    s.sparseParam = 0x25;
    im.ratio.ratioMode = 4;
    im.ratio.calcium = 2;
    im.ratio.fluo.FmaxFmin = 224.0;
    im.ratio.f0Frame_ = 2;
    im.ratio.f0AverageFrameN_ = 2;
    im.autoMaskThres[2] = 7.5f;
    std::memcpy(s.scaleParams, "\x01\x02\x03\x04\x05\x06", 6);
}

}  // namespace

TEST(HalfPrecision, ConvertsByTheTableMethodWithoutRounding)
{
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},      {-2.0f, 0xC000},  {65504.0f, 0x7BFF}, {1.0e6f, 0x7C00},      {-1.0e6f, 0xFC00},
        {0.0f, 0x0000},      {-0.0f, 0x8000},  {5.9604645e-8f, 0x0001}, {1.0007f, 0x3C00},  // dropped, not rounded
        {0.5f, 0x3800},      {1.0e-9f, 0x0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::nanf("")))));
    EXPECT_FLOAT_EQ(halfToFloat(0x3C00), 1.0f);
    EXPECT_FLOAT_EQ(halfToFloat(0x0001), 5.9604645e-8f);
    EXPECT_FLOAT_EQ(halfToFloat(0x7BFF), 65504.0f);
    EXPECT_TRUE(std::isinf(halfToFloat(0xFC00)));
    // Every finite half comes back from its float unchanged.
    for (uint32_t h = 0; h < 0x10000; ++h)
        if ((h & 0x7C00) != 0x7C00) {
            ASSERT_EQ(floatToHalf(halfToFloat(uint16_t(h))), h) << h;
        }
}

class ParamRecordOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ParamRecordOrder, WrittenAndAppliedGivesTheSameImage)
{
    const bool native = GetParam();
    SeqImageOnDisk a;
    fillImage(a);
    std::vector<uint8_t> r = recordOf(a, native);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(r.data(), false, native), 0);
    EXPECT_EQ(b.pixelType, 2);
    EXPECT_EQ(b.chanN, 3);
    EXPECT_EQ(b.frameCount, 4);
    EXPECT_EQ(b.zCount, 2);
    EXPECT_EQ(b.binning, vec2<int>(2, 2));
    EXPECT_EQ(b.fullRect.o, vec2<int>(10, 20));
    EXPECT_EQ(b.fullRect.s, vec2<int>(16, 12));
    ASSERT_EQ(b.subRects.size(), 2u);
    EXPECT_EQ(b.subRects[1].o, vec2<int>(6, 6));
    EXPECT_EQ(b.subRects[1].s, vec2<int>(8, 8));
    EXPECT_EQ(b.currentFrame, 3);
    EXPECT_EQ(b.magnification, 150);
    EXPECT_EQ(b.windowRect.o, vec2<double>(30, 40));
    EXPECT_EQ(b.windowRect.s, vec2<double>(300, 200));
    EXPECT_EQ(b.curDispRecord->dispMin, 100);
    EXPECT_EQ(b.curDispRecord->dispMax, 900);
    EXPECT_EQ(b.selectedLut, 8003);
    EXPECT_FLOAT_EQ(b.pixelSizeUm, 0.25f);
    EXPECT_FLOAT_EQ(b.scaleLength, 20.0f);
    EXPECT_EQ(b.recordTimeFraction, 1234);
    EXPECT_DOUBLE_EQ(b.timeOffsetMs, 12.5);
    const BioImage::StoredSettings& s = b.stored;
    EXPECT_EQ(s.frameLayoutFlags, 0x0005);
    EXPECT_TRUE(s.firstF2);
    EXPECT_EQ(s.lastF2, 1);
    EXPECT_TRUE(s.fixedBackgroundOn);
    EXPECT_DOUBLE_EQ(s.backgroundValue[0], 11.5);
    EXPECT_DOUBLE_EQ(s.backgroundValue[1], -3.25);
    EXPECT_TRUE(s.flagA);
    EXPECT_EQ(s.durationUnit, 7);
    EXPECT_EQ(s.intervalUnit, 9);
    EXPECT_TRUE(s.smoothing);
    EXPECT_EQ(s.secondSmoothing, 3);
    EXPECT_EQ(s.linescanLineN, 17u);
    EXPECT_FLOAT_EQ(s.subrectRotateDegree, 12.5f);
    EXPECT_EQ(s.yRatio, 2);
    EXPECT_EQ(s.userRectOfsV, -5);
    EXPECT_EQ(s.userRectOfsH, 6);
    EXPECT_EQ(s.cameraType, 0x01020304u);
    EXPECT_EQ(std::memcmp(s.cameraBytes, a.stored.cameraBytes, 108), 0);
    // The sequence settings reach the image, and its copy of them is the little-endian record.
    ASSERT_EQ(b.roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(&b, 0, -1).o, vec2<int>(1, 2));
    EXPECT_EQ(seqImageRoiRectInt(&b, 0, -1).s, vec2<int>(3, 4));
    EXPECT_EQ(b.roiColors[0], (RGBColor{0x1200, 0x3400, 0x5600}));
    EXPECT_DOUBLE_EQ(b.plotTimeRange[0], 1.5);
    EXPECT_DOUBLE_EQ(b.plotTimeRange[1], 20.0);
    EXPECT_EQ(b.plotTimeUnit, -1);
    EXPECT_TRUE(b.ovalRois);
    EXPECT_TRUE(b.tiledPlots);
    EXPECT_EQ(std::memcmp(s.seqParam, recordOf(a, true).data() + bip::seqparam, 348), 0);
    EXPECT_EQ(std::memcmp(s.highImageParam, a.stored.highImageParam, 24), 0);
    // Display records: full precision for F1, F2, F3 and Ratio, half precision for the rest.
    EXPECT_EQ(s.views[BioImage::kViewF2].lutID, 8004);
    EXPECT_TRUE(s.views[BioImage::kViewF2].inverted);
    EXPECT_EQ(s.views[BioImage::kViewF2].dispMax, 60);
    EXPECT_EQ(s.views[BioImage::kViewF3].lutID, 8005);
    EXPECT_EQ(s.views[BioImage::kViewF3].dispMin, 70);
    EXPECT_EQ(s.views[BioImage::kViewF3].lutMax, 4);
    EXPECT_EQ(s.views[BioImage::kViewRatio].lutID, 8010);
    EXPECT_DOUBLE_EQ(s.views[BioImage::kViewRatio].dispMax, 1.5);
    EXPECT_TRUE(s.views[BioImage::kViewRatio].inverted);
    EXPECT_EQ(s.views[BioImage::kViewF4].lutID, 8006);
    EXPECT_NEAR(s.views[BioImage::kViewF4].lutMax, 40, 0.05);
    EXPECT_TRUE(s.views[BioImage::kViewF4].inverted);
    EXPECT_EQ(s.views[BioImage::kViewRatioF3].lutID, 8011);
    EXPECT_NEAR(s.views[BioImage::kViewRatioF3].dispMax, 0.75, 0.001);
    EXPECT_FLOAT_EQ(s.crosstalk[0], 0.5f);
    EXPECT_FLOAT_EQ(s.crosstalk[11], -0.25f);
    EXPECT_EQ(s.outlierPix[0], 3);
    EXPECT_EQ(s.outlierPix[1], 31);
    EXPECT_EQ(s.outlierPix[2], 7);
    EXPECT_FLOAT_EQ(s.outlierThres[2], 2.5f);
    EXPECT_TRUE(s.mirrorImage);
    EXPECT_FALSE(s.channelHidden[0]);
    EXPECT_TRUE(s.channelHidden[1]);
    EXPECT_EQ(b.channelVisible[0], 1);
    EXPECT_EQ(b.channelVisible[1], 0);
    EXPECT_STREQ(s.linkedAdDataId, "AB12345678");
    EXPECT_EQ(s.averageDispN, 3);
    EXPECT_EQ(s.gapCorrectX, 4);
    EXPECT_EQ(s.gapCorrectY, -2);
    EXPECT_FLOAT_EQ(s.zIntervalUm, 0.5f);
    EXPECT_EQ(s.sparseParam, 0x25u);
    EXPECT_EQ(b.ratio.ratioMode, 4);
    EXPECT_EQ(b.ratio.calcium, 2);
    EXPECT_EQ(b.ratio.fluo.FmaxFmin, 224.0);
    EXPECT_EQ(b.ratio.f0Frame_, 2);
    EXPECT_EQ(b.ratio.f0AverageFrameN_, 2);
    EXPECT_EQ(b.autoMaskThres[2], 7.5f);
    EXPECT_EQ(std::memcmp(s.scaleParams, "\x01\x02\x03\x04\x05\x06", 6), 0);
    // Written again, the record is the same bytes.
    EXPECT_EQ(recordOf(b, native), r);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ParamRecordOrder, ::testing::Values(true, false));

TEST(ParamRecord, BigEndianFieldsAreSwappedAndCopiedBlocksAreNot)
{
    SeqImageOnDisk a;
    fillImage(a);
    const std::vector<uint8_t> be = recordOf(a, false);
    const std::vector<uint8_t> le = recordOf(a, true);
    EXPECT_EQ(be[bip::dtype], 0);
    EXPECT_EQ(be[bip::dtype + 1], 2);
    EXPECT_EQ(be[bip::frameN + 3], 4);
    EXPECT_EQ(be[bip::hardinf], 1);   // camera type swapped like the rest
    EXPECT_EQ(le[bip::hardinf], 4);
    // The camera bytes and the ratio-sequence settings lie as they were.
    EXPECT_EQ(std::memcmp(be.data() + bip::hardinf + 4, a.stored.cameraBytes, 108), 0);
    // The sequence settings are in the record's order field by field; colour bytes stay put.
    const uint8_t* sb = be.data() + bip::seqparam;
    const uint8_t* sl = le.data() + bip::seqparam;
    EXPECT_EQ(sb[0], 0);
    EXPECT_EQ(sb[1], 1);   // one ROI
    EXPECT_EQ(sl[0], 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(sb[seqrec::toSec + k], sl[seqrec::toSec + 3 - k]);
    for (size_t at = seqrec::colors; at < seqrec::fromSec; at += 2)
        EXPECT_EQ(sb[at], sl[at]) << at;
    EXPECT_EQ(std::memcmp(be.data() + bip::highImageParam, le.data() + bip::highImageParam, 24), 0);
    // Bits 1, 3 of flags1 always written, bit 15 of the inverted bits marks the new form.
    BioImageParamView v(const_cast<uint8_t*>(be.data()), false);
    EXPECT_EQ(v.u16(bip::flags1) & 0x0A, 0x0A);
    EXPECT_EQ(v.u16(bip::isLutInverted) & 0x8000, 0x8000);
}

TEST(ParamRecord, OldFormTakesTheF1RangeFromTheIntegerFields)
{
    std::vector<uint8_t> r(bip::kSize, 0);
    BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(true));
    v.setS16(bip::dtype, 2);
    v.setS16(bip::binx, 1);
    v.setS16(bip::biny, 1);
    v.setS16(bip::boundary + 4, 10);
    v.setS16(bip::boundary + 6, 10);
    v.setS32(bip::frameN, 1);
    v.setS32(bip::dispMin3orRatioF2, 300);
    v.setS32(bip::dispMax3orRatioF2, 3000);
    v.setS32(bip::lutMin3orRatioF2, 10);
    v.setS32(bip::lutMax3orRatioF2, 4000);
    v.setS16(bip::lutID, 8001);
    SeqImageOnDisk im;
    ASSERT_EQ(im.setParamRecord(r.data(), false, true), 0);
    const BioImage::DispLutRec& f1 = im.stored.views[BioImage::kViewF1];
    EXPECT_EQ(f1.dispMin, 300);
    EXPECT_EQ(f1.dispMax, 3000);
    EXPECT_EQ(f1.lutMin, 10);
    EXPECT_EQ(f1.lutMax, 4000);
    EXPECT_EQ(f1.lutID, 8001);
    EXPECT_EQ(im.curDispRecord->dispMax, 3000);
}

TEST(ParamRecord, DisplayRecordsAreOrderedWhenApplied)
{
    struct Case {
        float dmin, dmax;
        double wantMin, wantMax;
        bool inverted;
    };
    const Case cases[] = {{200, 100, 100, 200, true}, {100, 200, 100, 200, false}, {50, 50, 50, 51, false}};
    for (const Case& c : cases) {
        SeqImageOnDisk a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
        std::vector<uint8_t> r = recordOf(a, true);
        BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(true));
        v.setF32(bip::dispMin, c.dmin);
        v.setF32(bip::dispMax, c.dmax);
        SeqImageOnDisk b;
        ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
        EXPECT_EQ(b.stored.views[BioImage::kViewF1].dispMin, c.wantMin) << c.dmin;
        EXPECT_EQ(b.stored.views[BioImage::kViewF1].dispMax, c.wantMax) << c.dmin;
        EXPECT_EQ(b.stored.views[BioImage::kViewF1].inverted, c.inverted) << c.dmin;
    }
}

TEST(ParamRecord, OutOfRangeValuesAreClampedOrReplaced)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 5, 1, nullptr, nullptr, 0), 0);
    a.subRects = {rectT<int>(1, 1, 0, 3)};
    std::vector<uint8_t> r = recordOf(a, true);
    BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(true));
    v.setF32(bip::subrectRotateDegree, 361.0f);
    v.setS32(bip::curFrame, 99);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
    ASSERT_EQ(b.subRects.size(), 1u);
    EXPECT_EQ(b.subRects[0].s, vec2<int>(500, 500));   // a zero-area sub-region
    EXPECT_EQ(b.stored.subrectRotateDegree, 0.0f);
    EXPECT_EQ(b.currentFrame, 4);
}

// Regression: a stored magnification was taken as it lay, so 0 replaced the image's own (and was
// saved back) and one beyond the zoom steps sized the window beyond them.
TEST(ParamRecord, MagnificationIsAppliedWithinTheZoomSteps)
{
    struct Case {
        int16_t stored;
        double expected;
    } cases[] = {{150, 150}, {1, 1}, {3000, 3000}, {5000, 3000}, {32767, 3000}, {0, 200}, {-50, 200}};
    for (const Case& c : cases) {
        SeqImageOnDisk a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
        std::vector<uint8_t> r = recordOf(a, true);
        BioImageParamView(r.data(), BioImageParamView::littleEndianFor(true)).setS16(bip::magnification, c.stored);
        SeqImageOnDisk b;
        b.magnification = 200;
        ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
        EXPECT_EQ(b.magnification, c.expected) << c.stored;
        std::vector<uint8_t> back = recordOf(b, true);
        EXPECT_EQ(BioImageParamView(back.data(), BioImageParamView::littleEndianFor(true)).s16(bip::magnification),
                  int16_t(c.expected))
            << c.stored;
    }
}

// Regression: the record stored the scroll offset the image was opened with, whatever its window
// had been scrolled to since.
TEST(ParamRecord, ScrollOffsetIsTheOpenWindowsAndStaysOnceItCloses)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    a.stored.userRectOfsV = 5;
    a.stored.userRectOfsH = 6;
    bool windowOpen = true;
    const vec2<int> shown(37, 120);
    imageViewScrollOrigin() = [&](const SeqImageOnDisk* image, vec2<int>* origin) {
        if (image != &a || !windowOpen)
            return false;
        *origin = shown;
        return true;
    };
    for (bool native : {true, false}) {
        std::vector<uint8_t> r = recordOf(a, native);
        BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(native));
        EXPECT_EQ(v.s16(bip::userRectOfs), 120) << native;      // v: the y of the visible part
        EXPECT_EQ(v.s16(bip::userRectOfs + 2), 37) << native;   // h: its x
    }
    windowOpen = false;
    std::vector<uint8_t> closed = recordOf(a, true);
    BioImageParamView v(closed.data(), BioImageParamView::littleEndianFor(true));
    EXPECT_EQ(v.s16(bip::userRectOfs), 120);
    EXPECT_EQ(v.s16(bip::userRectOfs + 2), 37);
    imageViewScrollOrigin() = nullptr;
}

// Regression: the pixel count of a sparse image or a tiled mosaic multiplied into the data size
// could wrap into a small allocation; such counts are refused before any allocation.
TEST(ParamRecord, SparseAndTileCountsWhoseDataSizeOverflowsAreRefusedBeforeAllocating)
{
    struct Case {
        const char* what;
        std::function<void(SeqImageOnDisk&)> set;
    };
    const Case cases[] = {
        {"4,294,967,295 sparse pixels in 2^31 - 1 frames of 32767 channels",
         [](SeqImageOnDisk& im) {
             im.stored.sparsePixN = 0xffffffffu;
             im.frameCount = 0x7fffffff;
             im.chanN = 32767;
         }},
        {"a 32767 x 32767 mosaic of 32767 x 32767 tiles",
         [](SeqImageOnDisk& im) {
             im.stored.tiled = true;
             im.subRects = {rectT<int>(0, 0, 32767, 32767)};
             im.stored.tileColumns = 32767;
             im.stored.tileRows = 32767;
         }},
        {"a mosaic of 2^31 - 1 frames",
         [](SeqImageOnDisk& im) {
             im.stored.tiled = true;
             im.subRects = {rectT<int>(0, 0, 4096, 4096)};
             im.stored.tileColumns = 64;
             im.stored.tileRows = 64;
             im.frameCount = 0x7fffffff;
         }},
    };
    for (const Case& c : cases) {
        SeqImageOnDisk im;
        ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 6, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
        c.set(im);
        EXPECT_EQ(im.clearData(), -108) << c.what;
        EXPECT_LT(im.data.count(), 1 << 20) << c.what << ": nothing large was allocated";
        EXPECT_EQ(im.rawDataPtr(im.frameCount - 1, im.chanN - 1, 0), nullptr) << c.what;
    }
}

TEST(ParamRecord, TiledLayoutKeepsItsFirstTileAndGrid)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 1, 64, 64, 1, 1, 1, nullptr, nullptr, 0), 0);
    a.stored.tiled = true;
    a.subRects = {rectT<int>(0, 0, 32, 16)};
    a.stored.tileColumns = 3;
    a.stored.tileRows = 2;
    a.stored.tileOverlapX = 4;
    a.stored.tileOverlapY = 5;
    std::vector<uint8_t> r = recordOf(a, false);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(r.data(), false, false), 0);
    EXPECT_TRUE(b.stored.tiled);
    ASSERT_EQ(b.subRects.size(), 1u);
    EXPECT_EQ(b.subRects[0].s, vec2<int>(32, 16));
    EXPECT_EQ(b.stored.tileColumns, 3);
    EXPECT_EQ(b.stored.tileRows, 2);
    EXPECT_EQ(b.stored.tileOverlapX, 4);
    EXPECT_EQ(b.stored.tileOverlapY, 5);
    EXPECT_EQ(b.stored.linescanLineN, 16u);   // the height of the first tile
}

TEST(ParamRecord, KeepLayoutChangesOnlySettings)
{
    SeqImageOnDisk a;
    fillImage(a);
    std::vector<uint8_t> r = recordOf(a, true);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setupNewImage(vec2<int>(1, 1), 1, 5, 5, 1, 2, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(b.setParamRecord(r.data(), true, true), 0);
    EXPECT_EQ(b.chanN, 1);
    EXPECT_EQ(b.frameCount, 2);
    EXPECT_EQ(b.pixelType, 1);
    EXPECT_EQ(b.fullRect.s, vec2<int>(5, 5));
    EXPECT_EQ(b.stored.cameraType, 0u);
    EXPECT_TRUE(b.stored.mirrorImage);   // a setting is taken
    EXPECT_EQ(b.currentFrame, 1);        // clamped into the image's own frames
}

TEST(ParamRecord, LastF2OfTwoIsRefusedAfterTheFrameLayout)
{
    SeqImageOnDisk a;
    fillImage(a);
    std::vector<uint8_t> r = recordOf(a, true);
    BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(true));
    v.setS16(bip::isLastF2, 2);
    SeqImageOnDisk b;
    EXPECT_EQ(b.setParamRecord(r.data(), false, true), 256);
    EXPECT_EQ(b.chanN, 3);          // taken before the refusal
    EXPECT_EQ(b.frameCount, 1);     // not reached
}

TEST(ParamRecord, SubrectCountAboveSevenIsClampedSoTheReaderStaysInTheRecord)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 64, 64, 1, 1, 1, nullptr, nullptr, 0), 0);
    a.subRects = {rectT<int>(0, 0, 8, 8), rectT<int>(8, 0, 8, 8)};
    for (const int32_t stored : {8, 1000, 0x7fffffff}) {
        std::vector<uint8_t> r = recordOf(a, true);
        BioImageParamView(r.data(), BioImageParamView::littleEndianFor(true)).setS32(bip::subrectN, stored);
        SeqImageOnDisk b;
        ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
        EXPECT_EQ(b.subRects.size(), 7u) << stored;
        EXPECT_FALSE(b.stored.hasExtraRect);
    }
    // A negative count is no sub-region: the whole frame is the one region.
    std::vector<uint8_t> r = recordOf(a, true);
    BioImageParamView(r.data(), BioImageParamView::littleEndianFor(true)).setS32(bip::subrectN, -5);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
    ASSERT_EQ(b.subRects.size(), 1u);
    EXPECT_EQ(b.subRects[0].s, vec2<int>(64, 64));
}

TEST(ParamRecord, ZeroOrNegativeBinningDoesNotDivideByZero)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(2, 2), 2, 32, 16, 1, 1, 1, nullptr, nullptr, 0), 0);
    for (const int16_t bin : {int16_t(0), int16_t(-3)}) {
        std::vector<uint8_t> r = recordOf(a, false);
        BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(false));
        v.setS16(bip::binx, bin);
        v.setS16(bip::biny, bin);
        v.setU32(bip::linescanLineN, 0);
        SeqImageOnDisk b;
        ASSERT_EQ(b.setParamRecord(r.data(), false, false), 0);
        EXPECT_EQ(b.binning, vec2<int>(1, 1));
        EXPECT_EQ(b.pixelsPerFrame(), 64 * 32);          // the unbinned frame, 64 x 32 sensor pixels
        EXPECT_EQ(b.stored.linescanLineN, 32u);
        std::vector<uint8_t> back = recordOf(b, true);   // writing divides by the binning too
        EXPECT_EQ(BioImageParamView(back.data(), true).s16(bip::binx), 1);
    }
}

TEST(ParamRecord, NegativeChannelAndFrameCountsBecomeOne)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
    std::vector<uint8_t> r = recordOf(a, true);
    BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(true));
    v.setS16(bip::chanNminusOne, -7);
    v.setS32(bip::frameN, -20);
    v.setS32(bip::curFrame, -3);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
    EXPECT_EQ(b.chanN, 1);
    EXPECT_EQ(b.frameCount, 1);
    EXPECT_EQ(b.currentFrame, 0);
    ASSERT_EQ(b.clearData(), 0);
    EXPECT_EQ(b.data.count(), 8 * 8 * 2);
}

TEST(ParamRecord, CountsWhoseDataSizeOverflowsAreRefusedBeforeAllocating)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 6, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
    std::vector<uint8_t> r = recordOf(a, true);
    BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(true));
    // 32767 x 32767 float pixels, 32767 channels, 2^31 - 1 frames, 32768 slices: far beyond 2^63 bytes.
    v.setS16(bip::boundary, 0);
    v.setS16(bip::boundary + 2, 0);
    v.setS16(bip::boundary + 4, 32767);
    v.setS16(bip::boundary + 6, 32767);
    v.setS16(bip::chanNminusOne, 32766);
    v.setS32(bip::frameN, 0x7fffffff);
    v.setU16(bip::isFirstF2_zslice, 0xfffe);
    SeqImageOnDisk b;
    ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
    EXPECT_EQ(b.clearData(), -108);
    EXPECT_EQ(b.data.count(), 0);
    EXPECT_EQ(b.rawDataPtr(b.frameCount - 1, b.chanN - 1, b.zCount - 1), nullptr);

    // Counts set past a held buffer never reach beyond it, however large their product.
    SeqImageOnDisk c;
    ASSERT_EQ(c.setupNewImage(vec2<int>(1, 1), 1, 4, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    ASSERT_NE(c.rawDataPtr(1, 0, 0), nullptr);
    c.frameCount = int64_t(1) << 40;
    c.zCount = int64_t(1) << 30;
    c.chanN = int64_t(1) << 30;
    EXPECT_EQ(c.rawDataPtr((int64_t(1) << 40) - 1, 5, 7), nullptr);
    EXPECT_EQ(c.rawDataPtr(0, 0, 1), nullptr);
}

// Regression: frame times were always counted in milliseconds, whatever camera recorded them.
TEST(ParamRecord, FrameTimesCountInTheUnitOfTheRecordingCamera)
{
    struct Case {
        uint32_t camera;
        bool sparse;
        double want;   // frame 2 (stamp 60), lapse offset 5 ms
    };
    const Case cases[] = {
        {0, false, 60 + 5},          {9, false, 2000 + 5},        {16, false, 0.6 + 5},
        {18, false, 60 + 5},         {19, false, 6 + 5},          {20, false, 6 + 5},
        {22, false, 0.06 + 5},       {100, false, 60 + 5},        {21, false, 60 + 5},
        {21, true, 60 * 0.0025 + 5},
    };
    for (bool native : {true, false}) {
        for (const Case& c : cases) {
            SeqImageOnDisk a;
            ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 3, 1, nullptr, nullptr, 0), 0);
            std::vector<uint8_t> r = recordOf(a, native);
            BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(native));
            v.setU32(bip::hardinf, c.camera);
            v.setF32(bip::hardinf + 4 + 36, 2.5f);   // a point scan's sampling interval, µs
            if (c.sparse)
                v.setU32(bip::sparsePixN, 4);
            SeqImageOnDisk b;
            ASSERT_EQ(b.setParamRecord(r.data(), false, native), 0);
            b.timeStamps = {0, 30, 60};
            b.timeOffsetMs = 5;
            EXPECT_NEAR(b.frameTimeSec(2), c.want, 1e-4) << "camera " << c.camera << (c.sparse ? " sparse" : "")
                                                         << (native ? " native" : " big-endian");
        }
    }
}

// Regression: a record from a millisecond camera applied after one from a 0.1 ms (or another
// non-millisecond) camera kept the earlier unit, so the next packet of a file, taken by the other
// camera, had its frame times 10x to 1000x too short (33x too long after a type-9 camera).
TEST(ParamRecord, EachAppliedRecordSetsItsCamerasUnit)
{
    struct Case {
        uint32_t first, second;
        double want;   // frame 2 (stamp 60) of the second record's camera, no offset
    };
    const Case cases[] = {
        {19, 0, 60}, {9, 100, 60}, {16, 0, 60}, {22, 0, 60}, {0, 19, 6}, {19, 9, 2000}, {18, 0, 60},
    };
    for (const Case& c : cases) {
        SeqImageOnDisk a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 3, 1, nullptr, nullptr, 0), 0);
        std::vector<uint8_t> r = recordOf(a, true);
        BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(true));
        SeqImageOnDisk b;
        v.setU32(bip::hardinf, c.first);
        ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
        v.setU32(bip::hardinf, c.second);
        ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
        b.timeStamps = {0, 30, 60};
        b.timeOffsetMs = 0;
        EXPECT_NEAR(b.frameTimeSec(2), c.want, 1e-4) << "camera " << c.first << " then " << c.second;
    }
}

// The record stores the recorded frame interval (the frame multiplier: the interval unit, or the
// exposure when there is none) in its interval field and the exposure beside it; read back, the
// image has the same multiplier.
TEST(ParamRecord, IntervalFieldHoldsTheFrameMultiplier)
{
    struct Case {
        int32_t duration, interval, storedInterval;
    };
    const Case cases[] = {{1000, 4000, 4000}, {1000, 0, 1000}, {50, -2, 50}, {0, 0, 0}};
    for (bool native : {true, false})
        for (const Case& c : cases) {
            SeqImageOnDisk a;
            ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 3, 1, nullptr, nullptr, 0), 0);
            a.stored.durationUnit = c.duration;
            a.stored.intervalUnit = c.interval;
            std::vector<uint8_t> r = recordOf(a, native);
            BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(native));
            EXPECT_EQ(v.s32(bip::durationUnit), c.duration);
            EXPECT_EQ(v.s32(bip::intervalUnit), c.storedInterval) << c.duration << "/" << c.interval;
            SeqImageOnDisk b;
            ASSERT_EQ(b.setParamRecord(r.data(), false, native), 0);
            EXPECT_EQ(b.frameMultiplier(), a.frameMultiplier()) << c.duration << "/" << c.interval;
            EXPECT_EQ(b.stored.durationUnit, c.duration);
        }
}

// Regression: the record carried the correction fields last read, so a shift of 3.7/-2.2 and a
// quarter turn made after opening were saved (and pushed for undo) as 0/0/0.
TEST(ParamRecord, CarriesTheCorrectionInEffect)
{
    for (bool native : {true, false}) {
        SeqImageOnDisk a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 1, 1, nullptr, nullptr, 0), 0);
        a.deformCorrect.dx = 3.7;
        a.deformCorrect.dy = -2.2;
        a.deformCorrect.angle = M_PI / 2;
        std::vector<uint8_t> r = recordOf(a, native);
        BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(native));
        EXPECT_EQ(v.s16(bip::deformCorrectDx), 3);
        EXPECT_EQ(v.s16(bip::deformCorrectDy), -2);
        EXPECT_EQ(v.u16(bip::deformCorrectAngle), 16383);   // a quarter of 65535, truncated
        SeqImageOnDisk b;
        ASSERT_EQ(b.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 1, 1, nullptr, nullptr, 0), 0);
        ASSERT_EQ(b.setParamRecord(r.data(), true, native), 0);
        EXPECT_EQ(b.deformCorrect.dx, 3);
        EXPECT_EQ(b.deformCorrect.dy, -2);
        EXPECT_NEAR(b.deformCorrect.angle, M_PI / 2, 1e-4);

        // Several frames keep their shifts in the per-frame table: the record's fields stay 0.
        SeqImageOnDisk c;
        ASSERT_EQ(c.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 3, 1, nullptr, nullptr, 0), 0);
        c.deformCorrect.dx = 3.7;
        std::vector<uint8_t> rc = recordOf(c, native);
        BioImageParamView vc(rc.data(), BioImageParamView::littleEndianFor(native));
        EXPECT_EQ(vc.s16(bip::deformCorrectDx), 0);
    }
}

// Regression: the display averaging count was limited to the frame count when a record was
// applied, so a line scan of one frame lost the line averaging it was saved with.
TEST(ParamRecord, LineScanKeepsItsLineAveraging)
{
    const struct {
        bool lineScan;
        int64_t frames;
        int stored, applied;
    } cases[] = {
        {true, 1, 4, 4},      // lines of a one-frame line scan
        {true, 2, 100, 64},   // at most the lines of a frame
        {false, 3, 4, 3},     // frames of a plain sequence
        {false, 3, 0, 1},
    };
    for (const auto& c : cases) {
        SeqImageOnDisk a;
        ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 32, 64, 1, c.frames, 1, nullptr, nullptr, 0), 0);
        a.stored.linescanLineN = 64;
        if (c.lineScan)
            a.ratio.f0mode = 2;
        a.stored.averageDispN = c.stored;
        std::vector<uint8_t> r = recordOf(a, true);
        SeqImageOnDisk b;
        ASSERT_EQ(b.setParamRecord(r.data(), false, true), 0);
        ASSERT_EQ(b.isLineScanMode(), c.lineScan);
        EXPECT_EQ(b.stored.averageDispN, c.applied) << c.lineScan << "/" << c.stored;
    }
}

// A new image's record holds the image's first settings, which a program reading the file shows:
// continuous display smoothing on, one frame shown at a time, no z interval, a 100 µm scale bar
// of an uncalibrated image, no background switch and no time units.
TEST(ParamRecord, NewImageRecordHoldsTheFirstSettings)
{
    SeqImageOnDisk a;
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 100, 100, 1, 1, 1, nullptr, nullptr, 0), 0);
    for (const bool native : {true, false}) {
        std::vector<uint8_t> r = recordOf(a, native);
        BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(native));
        const struct {
            const char* what;
            double got, want;
        } cases[] = {
            {"smoothing (bit 0)", double(v.u16(bip::contSmooth) & 1), 1},
            {"second smoothing setting", double(v.u16(bip::contSmooth) >> 1), 0},
            {"frames averaged for display", double(v.u16(bip::averageDispN)), 1},
            {"z interval", double(v.f32(bip::zIntervalUm)), -1},
            {"scale length", double(v.f32(bip::scaleSizeUm)), 100},
            {"pixel size", double(v.f32(bip::pixelSizeUm)), 0},
            {"fixed background", double(v.u16(bip::flags1) & 1), 0},
            {"background switch B and mirror", double(v.u16(bip::flags2) & 3), 0},
            {"duration unit", double(v.s32(bip::durationUnit)), 0},
            {"interval unit", double(v.s32(bip::intervalUnit)), 0},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.got, c.want) << c.what << (native ? " (native)" : " (big-endian)");
    }
}
