// The information text of an image, its options record and the memo text that command record
// 30060 answers.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "core/cstring.h"
#include "image/core/memoOut.h"
#include "image/core/TimeStampFormat.h"

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>

namespace {

// An image with a pixel layout of its own, as the documents that hold frames have.
class LaidOutImage : public BioImage {
public:
    int64_t frames = 1;
    int64_t channels = 1;
    int mode = 0;
    vec2<int> bin{1, 1};
    rectT<int> frame{0, 0, 640, 480};
    std::vector<rectT<int>> regions{rectT<int>(0, 0, 640, 480)};
    bool binningShown = true;
    QString camera;
    int64_t shownSlice = 0;

    bool infoLayout(InfoLayout* l) override
    {
        BioImage::infoLayout(l);
        l->frameCount = frames;
        l->channelCount = channels;
        l->dispMode = mode;
        l->binning = bin;
        l->frameRect = frame;
        l->subRects = regions;
        return true;
    }
    bool showsBinning() override { return binningShown; }
    QString cameraSettingsText(bool longForm, const QString& separator) override
    {
        if (!cameraRecord)
            return camera;
        return BioImage::cameraSettingsText(longForm, separator);
    }
    bool cameraRecord = false;
    int64_t currentZSlice() const override { return shownSlice; }
    int64_t channelCount() const override { return channels; }
};

// An image whose format has no name.
class NamelessImage : public BioImage {
public:
    QString formatName() override { return QString(); }
};

// Every flag off: the text holds the format name and the items no flag governs.
MemoOutOption nothingChosen()
{
    MemoOutOption o;
    for (uint8_t* flag : {&o.dataId, &o.recordingTime, &o.frame, &o.exposure, &o.pixelType, &o.background,
                          &o.sequenceInfo, &o.fullPixel, &o.binning, &o.subregions, &o.displayRange, &o.roiNumbers,
                          &o.roiRects, &o.roiMeanF1, &o.roiMeanF2, &o.comment, &o.acquisition, &o.linkedAd,
                          &o.adComment, &o.withDate})
        *flag = 0;
    return o;
}

struct MemoOutTest : ::testing::Test {
    void SetUp() override
    {
        saved = globalMemoOutOption();
        hadTz = qEnvironmentVariableIsSet("TZ");
        oldTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
    }
    void TearDown() override
    {
        globalMemoOutOption() = saved;
        if (hadTz)
            qputenv("TZ", oldTz);
        else
            qunsetenv("TZ");
        tzset();
    }
    MemoOutOption saved;
    bool hadTz = false;
    QByteArray oldTz;
};

int64_t memoAddressOf(cstring* text) { return int64_t(reinterpret_cast<intptr_t>(text)); }

} // namespace

TEST(MemoOutOption, GlobalRecordStartsWithEveryItemButTheAcquisitionVariant)
{
    const MemoOutOption o;
    EXPECT_EQ(o.delimiter, 0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&o);
    for (size_t at = 4; at <= 24; ++at)
        EXPECT_EQ(bytes[at], at == 21 ? 0 : 1) << "offset " << at;
    EXPECT_EQ(sizeof(MemoOutOption), 28u);
    EXPECT_EQ(&globalMemoOutOption(), &globalMemoOutOption());
}

TEST(MemoOutOption, DelimiterCharacters)
{
    const struct {
        int32_t code;
        char c;
    } cases[] = {{0, ','}, {1, ' '}, {2, '\t'}, {3, '\n'}, {4, '.'}, {7, '.'}, {-1, '.'}};
    for (const auto& k : cases) {
        MemoOutOption o;
        o.delimiter = k.code;
        EXPECT_EQ(delimiterChar(o), k.c) << k.code;
    }
}

TEST(MemoOutText, FormatNamesByCode)
{
    const char* names[] = {"QVRN format",        "unknown format",          "unknown format", "IPLab format",
                           "unknown format",     "LSR format",              "Dovek Lab format (seq)",
                           "Dovek Lab format (full)", "PCX format",         "unknown format"};
    BioImage image;
    for (uint32_t code = 0; code < 10; ++code) {
        image.formatCode = code;
        EXPECT_EQ(image.formatName(), names[code]) << code;
    }
    image.formatCode = 17;
    EXPECT_EQ(image.formatName(), "unknown format");
}

TEST_F(MemoOutTest, PlainImageHasTheItemsItsSettingsGive)
{
    BioImage image;
    // A fresh image is not calibrated and gives no pixel size.
    EXPECT_EQ(image.infoText(nullptr), QString::fromUtf8("QVRN format,16bit,back:none,disp range (0 65535)"));
    image.pixelSizeUm = 1.0f;
    EXPECT_EQ(image.infoText(nullptr), QString::fromUtf8("QVRN format,16bit,back:none,pixSize 1.00µm,disp range (0 65535)"));
    LaidOutImage laid;
    laid.pixelSizeUm = 1.0f;
    EXPECT_EQ(laid.infoText(nullptr), QString::fromUtf8("QVRN format,16bit,back:none,full pixel (640 480),binning 1x1,"
                                                        "sub register,:(0 0 639 479),pixSize 1.00µm,disp range (0 65535)"));
    // A record with every flag off leaves the format name and the items no flag governs.
    const MemoOutOption none = nothingChosen();
    laid.pixelSizeUm = 0;
    EXPECT_EQ(laid.infoText(&none), "QVRN format");
}

TEST_F(MemoOutTest, RecordingTimeWithAndWithoutTheDate)
{
    BioImage image;
    image.setDataID("2103040506", false);
    MemoOutOption o = nothingChosen();
    o.dataId = 1;
    o.recordingTime = 1;
    o.withDate = 1;
    image.pixelSizeUm = 0;
    // No record time: no time item.
    EXPECT_EQ(image.infoText(&o), "QVRN format,data id: 2103040506");
    image.recordTimeSec = 1614834367;   // 2021-03-04 05:06:07 UTC
    image.recordTimeFraction = 32768;   // half a second
    EXPECT_EQ(image.infoText(&o), "QVRN format,data id: 2103040506,03/04/2021 05:06:07.500");
    o.withDate = 0;
    image.recordTimeFraction = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,data id: 2103040506,05:06:07.000");
    image.recordTimeFraction = 6553;    // 99.99... ms: truncated
    EXPECT_EQ(image.infoText(&o), "QVRN format,data id: 2103040506,05:06:07.099");
}

TEST_F(MemoOutTest, RegressionAWholeSecondsFractionKeepsThreeDigitsOfMilliseconds)
{
    // The fraction counts 1/65535 s, so 65535 makes 1000 ms; printed as such the time read
    // "05:06:07.1000", as if a tenth of a second past 07.
    BioImage image;
    MemoOutOption o = nothingChosen();
    o.recordingTime = 1;
    image.pixelSizeUm = 0;
    image.recordTimeSec = 1614834367;   // 2021-03-04 05:06:07 UTC
    const struct {
        uint16_t fraction;
        const char* text;
    } cases[] = {
        {65535, "QVRN format,05:06:07.999"},
        {65534, "QVRN format,05:06:07.999"},
        {65470, "QVRN format,05:06:07.999"},   // 999.008 ms
        {65469, "QVRN format,05:06:07.998"},
    };
    for (const auto& k : cases) {
        image.recordTimeFraction = k.fraction;
        EXPECT_EQ(image.infoText(&o), k.text) << k.fraction;
    }
}

TEST_F(MemoOutTest, DelimiterSeparatesEveryItem)
{
    BioImage image;
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {1, "QVRN format 16bit back:none"},
        {2, "QVRN format\t16bit\tback:none"},
        {3, "QVRN format\n16bit\nback:none"},
        {7, "QVRN format.16bit.back:none"},
    };
    for (const auto& k : cases) {
        MemoOutOption o = nothingChosen();
        o.pixelType = 1;
        o.background = 1;
        o.delimiter = k.code;
        image.pixelSizeUm = 0;
        EXPECT_EQ(image.infoText(&o), k.text) << k.code;
    }
}

TEST_F(MemoOutTest, SubRegionItems)
{
    MemoOutOption o = nothingChosen();
    o.fullPixel = 1;
    o.subregions = 1;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (640 480),sub register,:(0 0 639 479)");

    // Two tiles side by side: each its own item, named by its number.
    image.stored.tiled = true;
    image.stored.tileColumns = 2;
    image.stored.tileRows = 1;
    image.regions = {rectT<int>(0, 0, 320, 480)};
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (640 480),sub register, 1::(0 0 319 479), 2::(320 0 639 479)");

    // Binned tiles overlapping by 20 sensor pixels.
    image.bin = vec2<int>(2, 2);
    image.stored.tileOverlapX = 20;
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (600 480),sub register, 1::(0 0 319 479), 2::(300 0 619 479)");

    // A listed sub-rectangle with a negative width runs to the left of its origin.
    image.stored.tiled = false;
    image.bin = vec2<int>(1, 1);
    image.regions = {rectT<int>(10, 20, 100, 50), rectT<int>(300, 200, -100, 40)};
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (640 480),sub register, 1::(10 20 109 69), 2::(200 200 299 239)");

    // The binning item follows the document's own choice.
    o.binning = 1;
    image.bin = vec2<int>(4, 2);
    o.subregions = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (640 480),binning 4x2");
    image.binningShown = false;
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (640 480)");
}

TEST_F(MemoOutTest, DamagedTileCountsNeitherMultiplyIntoHugeListsNorWrap)
{
    MemoOutOption o = nothingChosen();
    o.fullPixel = 1;
    o.subregions = 1;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    image.stored.tiled = true;
    image.regions = {rectT<int>(0, 0, 320, 480)};
    // Two negative counts multiply into a billion tiles: a grid of no tiles instead.
    image.stored.tileColumns = -32768;
    image.stored.tileRows = -32768;
    EXPECT_TRUE(image.infoText(&o).endsWith("sub register"));
    // The widest stored tile with the most negative overlap in the largest grid is wider than
    // int: the width stops at int's range.
    image.regions = {rectT<int>(-32768, 0, 65535, 480)};
    image.stored.tileColumns = 32767;
    image.stored.tileRows = 1;
    image.stored.tileOverlapX = -32768;
    o.subregions = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (2147483647 480)");
}

TEST_F(MemoOutTest, FloatDisplayRangePrecision)
{
    const struct {
        double lo, hi;
        const char* text;
    } cases[] = {
        {0.001, 0.002, "QVRN format,disp range (0.001000 0.002000)"},   // 3 - log10 0.001 = 6
        {0, 1000, "QVRN format,disp range (0 1000)"},
        {0, 10, "QVRN format,disp range (0.00 10.00)"},
        {2.5, 2.5, "QVRN format,disp range (2.500 2.500)"},             // equal ends: 3
        {-50000, 50000, "QVRN format,disp range (-50000 50000)"},      // never below 0 decimals
    };
    MemoOutOption o = nothingChosen();
    o.displayRange = 1;
    for (const auto& k : cases) {
        BioImage image;
        image.pixelSizeUm = 0;
        image.pixelType = BioImage::kPixelFloat;
        image.stored.views[BioImage::kViewF1].dispMin = k.lo;
        image.stored.views[BioImage::kViewF1].dispMax = k.hi;
        EXPECT_EQ(image.infoText(&o), k.text) << k.lo << " " << k.hi;
    }
}

TEST_F(MemoOutTest, IntegerDisplayRangeByPanels)
{
    MemoOutOption o = nothingChosen();
    o.displayRange = 1;
    o.pixelType = 1;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    image.pixelType = BioImage::kPixelU8;
    image.channels = 3;
    image.dataLoaded = true;
    image.stored.views[BioImage::kViewF1].dispMin = 10.9;
    image.stored.views[BioImage::kViewF1].dispMax = 200.2;
    image.stored.views[BioImage::kViewF2].dispMin = 20;
    image.stored.views[BioImage::kViewF2].dispMax = 210;
    image.stored.views[BioImage::kViewF3].dispMin = 30;
    image.stored.views[BioImage::kViewF3].dispMax = 220;
    const struct {
        int mode;
        const char* text;
    } cases[] = {
        {0, "QVRN format,8bit(color24),disp range F1:(10 200) F2:(20 210)"},   // Raw: three panels
        {5, "QVRN format,8bit(color24),disp range (10 200)"},                  // Merge: one panel
        {8, "QVRN format,8bit(color24),disp range R:(10 200) G:(20 210) B:(30 220)"},
        {1, "QVRN format,8bit(color24),disp range (10 200)"},                  // F1 alone
    };
    for (const auto& k : cases) {
        image.mode = k.mode;
        EXPECT_EQ(image.infoText(&o), k.text) << k.mode;
    }
    // A single channel shows one panel in Raw, and no colour.
    image.channels = 1;
    image.mode = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,8bit,disp range (10 200)");
}

TEST_F(MemoOutTest, ExposureAndFrameInterval)
{
    const struct {
        int64_t frames;
        int32_t exposure, interval;
        double tickMs;
        const char* text;
    } cases[] = {
        {2, 100, 500, 1.0, "QVRN format,expose 100/500 ms"},
        {1, 100, 500, 1.0, "QVRN format,expose 100 ms"},      // one frame: no interval
        {2, 500, 500, 1.0, "QVRN format,expose 500 ms"},      // continuous exposure
        {2, 100, 0, 1.0, "QVRN format,expose 100 ms"},        // interval from the exposure
        {2, 0, 0, 1.0, "QVRN format"},                        // nothing recorded
        {2, 5, 20, 0.1, "QVRN format,expose 0.5/2.0 ms"},
        {2, 3, 50, 0.01, "QVRN format,expose 0.03/0.50 ms"},
        {2, 200, 400, 0.01, "QVRN format,expose 2.0/4.0 ms"}, // long exposure: coarser
        {2, 50, 500, 0.001, "QVRN format,expose 0.050/0.500 ms"},
    };
    MemoOutOption o = nothingChosen();
    o.exposure = 1;
    for (const auto& k : cases) {
        LaidOutImage image;
        image.pixelSizeUm = 0;
        image.frames = k.frames;
        image.stored.durationUnit = k.exposure;
        image.stored.intervalUnit = k.interval;
        image.timeUnitMs = k.tickMs;
        EXPECT_EQ(image.infoText(&o), k.text) << k.exposure << "/" << k.interval << " at " << k.tickMs;
    }
    // An interval set by the user replaces the recorded one.
    LaidOutImage image;
    image.pixelSizeUm = 0;
    image.frames = 5;
    image.stored.durationUnit = 100;
    image.stored.intervalUnit = 500;
    image.setLapseInterval(1000);
    EXPECT_EQ(image.frameIntervalTicks(), 1000);
    EXPECT_EQ(image.infoText(&o), "QVRN format,expose 100/1000 ms");
}

// The recorded frame interval: the interval unit when it is above 0, else the exposure (duration
// unit); a lapse interval set by a reader replaces it in the frame times, not in the record.
TEST(BioImageFrameMultiplier, IntervalUnitWhenPositiveElseDurationUnit)
{
    struct Case {
        int32_t duration, interval;
        int64_t multiplier;
    };
    const Case cases[] = {
        {20, 50, 50}, {20, 0, 20}, {20, -3, 20}, {0, 0, 0}, {-1, 7, 7}, {1, 1, 1}, {400, 1, 1},
    };
    for (const Case& k : cases) {
        BioImage image;
        image.stored.durationUnit = k.duration;
        image.stored.intervalUnit = k.interval;
        EXPECT_EQ(image.frameMultiplier(), k.multiplier) << k.duration << "/" << k.interval;
        EXPECT_EQ(image.frameIntervalTicks(), k.multiplier) << k.duration << "/" << k.interval;
        image.setLapseInterval(9);
        EXPECT_EQ(image.frameMultiplier(), k.multiplier);
        EXPECT_EQ(image.frameIntervalTicks(), 9);
    }
}

TEST_F(MemoOutTest, FrameItemsOnlyWithData)
{
    MemoOutOption o = nothingChosen();
    o.frame = 1;
    o.linkedAd = 1;
    o.exposure = 1;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    image.frames = 10;
    image.stored.firstF2 = true;
    image.stored.averageDispN = 4;
    image.stored.durationUnit = 100;
    std::strcpy(image.stored.linkedAdDataId, "2103040506");
    image.currentFrame = 8;
    // No data: averaging and exposure stay, frame, channel layout and linked A/D go.
    EXPECT_EQ(image.infoText(&o), "QVRN format,average[2],expose 100 ms");
    image.dataLoaded = true;
    // Frame 8 is shown at 8 ms (one time unit apart): minutes and seconds by default.
    EXPECT_EQ(image.infoText(&o), "QVRN format,0'0\"(F1),firstF2,ratio:no divide,linked to ad2103040506,average[2],"
                                  "expose 100 ms");
    // The first F2 frame of a single-channel sequence is not averaged.
    image.currentFrame = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,0'0\"(F2),firstF2,ratio:no divide,linked to ad2103040506,expose 100 ms");
}

TEST_F(MemoOutTest, FrameKindsAndChannelLayouts)
{
    const struct {
        uint16_t flags;
        int64_t channels;
        bool firstF2;
        int lastF2;
        int64_t frame;
        const char* text;
    } cases[] = {
        {0x1, 1, false, 0, 0, "QVRN format,(dark),R"},
        {0x1 | 0x4, 1, false, 0, 1, "QVRN format,(extra1),R"},
        {0x8 | 0x10, 1, false, 0, 0, "QVRN format,(extra2),R"},
        {0x8 | 0x10, 1, false, 0, 1, "QVRN format,(extra3),R"},
        {0x1, 1, false, 0, 1, "QVRN format,0'3\"(F1),R"},
        {0, 1, false, 1, 9, "QVRN format,0'27\"(F2),lastF2,R"},
        {0, 1, true, 1, 9, "QVRN format,0'27\"(F2),first/lastF2,R"},
        {0, 1, false, 0, 9, "QVRN format,0'27\"(F1),R"},
        {0, 2, false, 0, 3, "QVRN format,0'9\",alternateF1/F2,R"},
        {0, 3, false, 0, 3, "QVRN format,0'9\",F1/F2/F3,R"},
        {0, 4, false, 0, 3, "QVRN format,0'9\",R"},
        {0x1, 2, false, 0, 0, "QVRN format,(dark),alternateF1/F2,R"},
    };
    MemoOutOption o = nothingChosen();
    o.frame = 1;
    for (const auto& k : cases) {
        LaidOutImage image;
        image.pixelSizeUm = 0;
        image.dataLoaded = true;
        image.frames = 10;
        image.channels = k.channels;
        image.stored.frameLayoutFlags = k.flags;
        image.stored.firstF2 = k.firstF2;
        image.stored.lastF2 = k.lastF2;
        image.currentFrame = k.frame;
        // Frames 3 s apart; "R" stands for the ratio kind, which every multi-frame text ends with.
        image.setLapseInterval(3000);
        QString expected = QString::fromUtf8(k.text);
        expected.replace(QStringLiteral(",R"), QStringLiteral(",ratio:no divide"));
        EXPECT_EQ(image.infoText(&o), expected) << k.flags << " " << k.channels << " frame " << k.frame;
    }
}

TEST_F(MemoOutTest, BackgroundTexts)
{
    const struct {
        bool fixed;
        int64_t channels;
        uint16_t flags;
        bool subtract;
        const char* text;
    } cases[] = {
        {true, 1, 0x2, true, "fixVal(12.50)"},   // the fixed value wins over everything else
        {true, 2, 0, false, "fixVal(12.50 3.25)"},
        {false, 1, 0x2, true, "lastROI"},
        {false, 1, 0x1, true, "darkFrame"},
        {false, 1, 0, true, "firstFrame"},
        {false, 1, 0x1, false, "none"},
    };
    for (const auto& k : cases) {
        LaidOutImage image;
        image.channels = k.channels;
        image.stored.fixedBackgroundOn = k.fixed;
        image.stored.backgroundValue[0] = 12.5;
        image.stored.backgroundValue[1] = 3.25;
        image.stored.frameLayoutFlags = k.flags;
        image.stored.backgroundSwitchB = k.subtract;
        EXPECT_EQ(image.backgroundText(','), k.text);
    }
    BioImage single;
    single.stored.fixedBackgroundOn = true;
    single.stored.lastF2 = 1;   // a second wavelength
    EXPECT_EQ(single.backgroundText(','), "fixVal(0.00 0.00)");
    MemoOutOption o = nothingChosen();
    o.background = 1;
    single.pixelSizeUm = 0;
    EXPECT_EQ(single.infoText(&o), "QVRN format,back:fixVal(0.00 0.00)");
}

TEST_F(MemoOutTest, DriftCorrectionOfTheCurrentFrame)
{
    const MemoOutOption o = nothingChosen();
    // A single image: the stored correction, its angle a 16-bit fraction of a turn.
    BioImage single;
    single.pixelSizeUm = 0;
    EXPECT_EQ(single.infoText(&o), "QVRN format");
    single.stored.deformCorrectDx = 3;
    single.stored.deformCorrectDy = -2;
    single.stored.deformCorrectAngle = 49152;   // three quarters of a turn: -90 degrees
    EXPECT_EQ(single.infoText(&o), QString::fromUtf8("QVRN format,shift(3,-2),rotate -90.0˚"));
    single.stored.deformCorrectDx = 0;
    single.stored.deformCorrectDy = 0;
    single.stored.deformCorrectAngle = 8192;    // 45 degrees
    EXPECT_EQ(single.infoText(&o), QString::fromUtf8("QVRN format,shift(0,0),rotate 45.0˚"));

    // A sequence: the table entry of the current frame; the stored single correction is not used.
    LaidOutImage seq;
    seq.pixelSizeUm = 0;
    seq.frames = 3;
    seq.stored.deformCorrectDx = 7;
    EXPECT_EQ(seq.infoText(&o), "QVRN format");   // no table
    seq.deformCorrect.shifts = matT<BioImage::DeformCorrectT::ShiftRotate>(vec2<int>(3, 1));
    seq.deformCorrect.shifts.at(1, 0)->dx = 1.7;
    seq.deformCorrect.shifts.at(1, 0)->dy = -2.9;
    seq.deformCorrect.shifts.at(1, 0)->angle = 0.5 * std::numbers::pi;
    EXPECT_EQ(seq.infoText(&o), "QVRN format");   // frame 0 has no correction
    seq.currentFrame = 1;
    EXPECT_EQ(seq.infoText(&o), QString::fromUtf8("QVRN format,shift(1,-2),rotate 90.0˚"));
    // A current frame outside the frames, or past the table, adds nothing.
    seq.currentFrame = 3;
    EXPECT_EQ(seq.infoText(&o), "QVRN format");
    seq.frames = 5;
    seq.currentFrame = 4;
    EXPECT_EQ(seq.infoText(&o), "QVRN format");
}

TEST_F(MemoOutTest, PixelSizeAndZPosition)
{
    const MemoOutOption o = nothingChosen();
    BioImage image;
    image.pixelSizeUm = 0.25f;
    image.zCount = 5;
    image.stored.zIntervalUm = 0.5f;
    EXPECT_EQ(image.infoText(&o), QString::fromUtf8("QVRN format,pixSize 0.25µm,z-pos 0.00/2.00µm"));
    image.stored.zIntervalUm = 0;
    image.pixelSizeUm = -1;
    EXPECT_EQ(image.infoText(&o), "QVRN format");
}

TEST_F(MemoOutTest, AcquisitionSettingsComeLast)
{
    MemoOutOption o = nothingChosen();
    o.acquisition = 1;
    o.pixelType = 1;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,16bit");
    image.camera = "EM gain 300";
    EXPECT_EQ(image.infoText(&o), "QVRN format,16bit,EM gain 300");
    o.acquisition = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,16bit");
}

// Regression: the acquisition item was always the short form with ", " between its pieces, so
// "long acquisition settings" in the image note format changed nothing.
TEST_F(MemoOutTest, AcquisitionSettingsFollowTheVariantAndTheSeparator)
{
    MemoOutOption o = nothingChosen();
    o.acquisition = 1;
    o.delimiter = 2;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    image.cameraRecord = true;
    image.stored.cameraType = 1;   // PVCAM
    std::memcpy(image.stored.cameraBytes, "EEV37", 5);
    const QString shortForm = image.infoText(&o);
    EXPECT_TRUE(shortForm.startsWith("QVRN format\tPVCAM EEV37\tSpeedIndex:")) << shortForm.toStdString();
    EXPECT_FALSE(shortForm.contains(", ")) << shortForm.toStdString();
    EXPECT_FALSE(shortForm.contains("wellCapacity:")) << shortForm.toStdString();
    o.acquisitionVariant = 1;
    const QString longForm = image.infoText(&o);
    EXPECT_TRUE(longForm.startsWith(shortForm)) << longForm.toStdString();
    EXPECT_TRUE(longForm.contains("\twellCapacity:0\t")) << longForm.toStdString();
}

TEST_F(MemoOutTest, MemoTextAddsTheCommentWithItsOwnSeparator)
{
    MemoOutOption& g = globalMemoOutOption();
    g = nothingChosen();
    g.comment = 1;
    g.delimiter = 1;
    BioImage image;
    image.pixelSizeUm = 0;
    EXPECT_EQ(image.memoText(), "QVRN format");
    image.setComment("cell 3, 20 µm below the surface");
    EXPECT_EQ(image.memoText(), QString::fromUtf8("QVRN format comment: cell 3, 20 µm below the surface"));
    g.comment = 0;
    EXPECT_EQ(image.memoText(), "QVRN format");
    // Even after an empty information text the comment brings its separator.
    g.comment = 1;
    g.delimiter = 0;
    NamelessImage nameless;
    nameless.pixelSizeUm = 0;
    nameless.setComment("x");
    EXPECT_EQ(nameless.infoText(&g), "");
    EXPECT_EQ(nameless.memoText(), ",comment: x");
}

TEST_F(MemoOutTest, Command30060AnswersTheMemoText)
{
    globalMemoOutOption() = MemoOutOption();
    BioImage image;
    image.pixelSizeUm = 1.0f;
    image.setComment("second cell");
    cstring text(20000);
    text.set("left over");
    ASSERT_EQ(image.doMenuCommand(30060, memoAddressOf(&text), 0, nullptr), 0);
    EXPECT_EQ(QString::fromUtf8(text.text()), image.memoText());
    EXPECT_EQ(QString::fromUtf8(text.text()),
              QString::fromUtf8("QVRN format,16bit,back:none,pixSize 1.00µm,disp range (0 65535),comment: second cell"));
    // The global record decides what the answer holds.
    globalMemoOutOption().delimiter = 3;
    globalMemoOutOption().displayRange = 0;
    ASSERT_EQ(image.doMenuCommand(30060, memoAddressOf(&text), 0, nullptr), 0);
    EXPECT_EQ(QString::fromUtf8(text.text()),
              QString::fromUtf8("QVRN format\n16bit\nback:none\npixSize 1.00µm\ncomment: second cell"));
    EXPECT_EQ(image.doMenuCommand(30060, 0, 0, nullptr), 256);
}

TEST_F(MemoOutTest, CalciumCalibrationByDyeAndRatioKind)
{
    const struct {
        int32_t calcium, mode;
        bool twoWavelength;
        const char* text;
    } cases[] = {
        {1, 4, true, "QVRN format,R: Rmin Rmax sf2/sb2 Kd visc: 0.50 10.00 10.00 135.00 1.00"},
        {1, 0, true, "QVRN format,R: Rmin Rmax sf2/sb2 Kd visc: 0.50 10.00 10.00 135.00 1.00"},
        {1, 2, true, "QVRN format"},   // F/F0 kinds convert nothing with the two-wavelength dye
        {1, 6, true, "QVRN format"},   // lifetime ratio
        {1, 4, false, "QVRN format"},  // one wavelength: no two-wavelength dye
        {2, 1, true, "QVRN format,R: RKapp, Fmax/Fmin: 390.00 40.00"},
        {3, 3, true, "QVRN format,R: RKapp, Fmax/Fmin: 250.00 2.50"},
        {2, 5, false, "QVRN format,R: RKapp, Fmax/Fmin: 390.00 40.00"},
        {2, 5, true, "QVRN format"},   // F2/F1 of two wavelengths with a single-wavelength dye
        {2, 0, false, "QVRN format"},
        {0, 4, true, "QVRN format"},
    };
    for (const auto& k : cases) {
        BioImage image;
        image.pixelSizeUm = 0;
        image.stored.lastF2 = k.twoWavelength ? 1 : 0;
        image.ratio.calcium = k.calcium;
        image.ratio.ratioMode = k.mode;
        image.ratio.furaptra.Kapp = 250;
        image.ratio.furaptra.FmaxFmin = 2.5;
        MemoOutOption o = nothingChosen();
        EXPECT_EQ(image.infoText(&o), k.text) << "calcium " << k.calcium << " mode " << k.mode;
    }
}

TEST_F(MemoOutTest, RatioKindFollowsTheFrameItems)
{
    const struct {
        int32_t mode, calcium;
        const char* kind;
    } cases[] = {
        {0, 0, "ratio:no divide"}, {1, 0, "ratio:F/Fbase"},   {2, 0, "ratio:\u0394F/F"}, {3, 0, "(ratio):F-Fbase"},
        {4, 0, "ratio:F1/F2"},     {5, 0, "ratio:F2/F1"},     {6, 0, "ratio:-"},        {9, 0, "ratio:-"},
        {6, 1, "ratio:-"},   // no dye converts lifetimes
        // A conversion names the calcium, and its calibration follows.
        {4, 1, "ratio:[Ca],R: Rmin Rmax sf2/sb2 Kd visc: 0.50 10.00 10.00 135.00 1.00"},
        {2, 2, "ratio:[Ca],R: RKapp, Fmax/Fmin: 390.00 40.00"},
    };
    MemoOutOption o = nothingChosen();
    o.frame = 1;
    for (const auto& k : cases) {
        LaidOutImage image;
        image.pixelSizeUm = 0;
        image.dataLoaded = true;
        image.frames = 4;
        image.channels = 2;
        image.currentFrame = 1;
        image.setLapseInterval(250);
        image.ratio.ratioMode = k.mode;
        image.ratio.calcium = k.calcium;
        // A two-channel sequence: its frame time, then the channel layout and the ratio kind,
        // each after the separator.
        EXPECT_EQ(image.infoText(&o).toStdString(),
                  (QString::fromUtf8("QVRN format,0'0\",alternateF1/F2,") + QString::fromUtf8(k.kind)).toStdString())
            << "mode " << k.mode << " calcium " << k.calcium;
    }
    // A single frame has neither a frame time nor a ratio kind.
    LaidOutImage single;
    single.pixelSizeUm = 0;
    single.dataLoaded = true;
    single.channels = 2;
    single.ratio.ratioMode = 4;
    EXPECT_EQ(single.infoText(&o), "QVRN format,alternateF1/F2");
}

TEST_F(MemoOutTest, FrameTimeFollowsTheTimeStampFormat)
{
    TimeStampFormat& format = timeStampFormat();
    const TimeStampFormat saved = format;
    MemoOutOption o = nothingChosen();
    o.frame = 1;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    image.dataLoaded = true;
    image.frames = 100;
    image.currentFrame = 41;
    image.setLapseInterval(1500);   // frame 41 at 61.5 s
    EXPECT_EQ(image.infoText(&o), QString::fromUtf8("QVRN format,1'1\"(F1),ratio:no divide"));
    format.milliseconds = true;
    EXPECT_EQ(image.infoText(&o), QString::fromUtf8("QVRN format,1'1\"500(F1),ratio:no divide"));
    // Stored time stamps give the time when no lapse interval replaces them.
    format = saved;
    format.minutes = false;
    image.lapseIntervalSet = false;
    image.timeUnitMs = 10;
    image.timeStamps.assign(100, 0);
    image.timeStamps[41] = 1234;   // 12.34 s
    EXPECT_EQ(image.infoText(&o), QString::fromUtf8("QVRN format,12\"(F1),ratio:no divide"));
    format = saved;
}

TEST_F(MemoOutTest, LineScanNamesItsLineInsteadOfTheSubRegions)
{
    MemoOutOption o = nothingChosen();
    o.subregions = 1;
    o.fullPixel = 1;
    LaidOutImage image;
    image.pixelSizeUm = 0;
    image.frames = 12;
    image.currentFrame = 11;   // the last frame: the display averaging count would be 1
    image.stored.averageDispN = 3;
    image.ratio.f0mode = 2;
    image.ratio.scanLine[0] = 5;
    image.ratio.scanLine[1] = 7;
    image.ratio.scanLine[2] = 300;
    image.ratio.scanLine[3] = -2;
    EXPECT_EQ(image.infoText(&o), "QVRN format,average[3],full pixel (640 480),linescan: (5, 7)-(300, -2), 12 lines");
    image.ratio.f0mode = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,full pixel (640 480),sub register,:(0 0 639 479)");
    // The item belongs to the sub-region flag.
    image.ratio.f0mode = 2;
    o.subregions = 0;
    EXPECT_EQ(image.infoText(&o), "QVRN format,average[3],full pixel (640 480)");
}

TEST_F(MemoOutTest, DriftCorrectionAndZPositionOfTheShownSlice)
{
    const MemoOutOption o = nothingChosen();
    LaidOutImage stack;
    stack.pixelSizeUm = 0;
    stack.frames = 2;
    stack.zCount = 4;
    stack.stored.zIntervalUm = 0.75f;
    stack.deformCorrect.shifts = matT<BioImage::DeformCorrectT::ShiftRotate>(vec2<int>(2, 4));
    stack.deformCorrect.shifts.at(1, 2)->dx = 4.9;
    stack.deformCorrect.shifts.at(1, 2)->dy = -1.2;
    stack.deformCorrect.shifts.at(1, 3)->angle = 2.0 * std::numbers::pi - 0.25 * std::numbers::pi;
    stack.currentFrame = 1;
    const struct {
        int64_t slice;
        const char* text;
    } cases[] = {
        {0, "QVRN format,z-pos 0.00/2.25µm"},
        {2, "QVRN format,shift(4,-1),rotate 0.0˚,z-pos 1.50/2.25µm"},
        {3, "QVRN format,shift(0,0),rotate -45.0˚,z-pos 2.25/2.25µm"},
        {9, "QVRN format,shift(0,0),rotate -45.0˚,z-pos 2.25/2.25µm"},   // held to the last slice
    };
    for (const auto& k : cases) {
        stack.shownSlice = k.slice;
        EXPECT_EQ(stack.infoText(&o), QString::fromUtf8(k.text)) << "slice " << k.slice;
    }
}

TEST_F(MemoOutTest, MemoTextAddsTheLinkedAdCommentWithItsOwnSeparator)
{
    const auto savedHook = linkedAdCommentHook();
    MemoOutOption& g = globalMemoOutOption();
    g = nothingChosen();
    g.comment = 1;
    g.adComment = 1;
    g.delimiter = 2;
    BioImage image;
    image.pixelSizeUm = 0;
    image.setComment("cell 3");
    QString answer = QStringLiteral("bath 2 mM Ca");
    BioImage* asked = nullptr;
    linkedAdCommentHook() = [&](BioImage* im) {
        asked = im;
        return answer;
    };
    EXPECT_EQ(image.memoText(), "QVRN format\tcomment: cell 3\tA/D comment: bath 2 mM Ca");
    EXPECT_EQ(asked, &image);
    g.comment = 0;
    EXPECT_EQ(image.memoText(), "QVRN format\tA/D comment: bath 2 mM Ca");
    answer.clear();   // no linked record, or one without a comment
    EXPECT_EQ(image.memoText(), "QVRN format");
    answer = QStringLiteral("x");
    g.adComment = 0;
    EXPECT_EQ(image.memoText(), "QVRN format");
    linkedAdCommentHook() = savedHook;
}
