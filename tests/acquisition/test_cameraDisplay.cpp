// A camera frame drawn as every image is: a two-channel frame of the simulated camera in Raw,
// Merge, F2 and Ratio, checked pixel by pixel against values worked out here from the planes and
// against the sequence renderer drawing the same planes from its own memory; the automatic
// display range of the ratio mode; modes the channels no longer allow.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/CameraDisplay.h"
#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "acquisition/SimulatedCamera.h"
#include "image/core/displayModes.h"
#include "tests/acquisition/utilPanelRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kCamW = 24, kCamH = 10;

// The colour of index i in the table `lutId`: the program's table when it is installed, else
// the ramps the renderer falls back to (red 8007, green 8005, blue 8008, grey for the others).
uint32_t camDispColour(int lutId, int i)
{
    if (ColorLutRef lut = ColorLut::lutOfIndex(int16_t(lutId), nullptr); lut && lut->rgbs().count() >= 256) {
        const ColorLut::Entry e = lut->rgbU16(i);
        return 0xff000000u | (uint32_t(e.x >> 8) << 16) | (uint32_t(e.y >> 8) << 8) | uint32_t(e.z >> 8);
    }
    const uint32_t v = uint32_t(i);
    const uint32_t mask = lutId == 8007 ? 0xff0000u : lutId == 8005 ? 0x00ff00u : lutId == 8008 ? 0x0000ffu : 0xffffffu;
    return 0xff000000u | ((v << 16 | v << 8 | v) & mask);
}

// The index of an integer pixel over a display range: 0 at or below the minimum, 255 at or above
// the maximum, else 256 (v - lo) / (hi - lo + 1) in whole numbers; inverted 255 - index.
int camDispIntIndex(double v, const DispLutRecord& r)
{
    const int64_t lo = int64_t(r.dispMin), hi = int64_t(r.dispMax), x = int64_t(v);
    int k = x <= lo ? 0 : x >= hi ? 255 : int(std::min<int64_t>(255, 256 * (x - lo) / (hi - lo + 1)));
    return r.inverted ? 255 - k : k;
}

double camDispValue(BioImageOnline& im, int64_t channel, int64_t x, int64_t y)
{
    return BioImageOnline::pixelValueOf(im.planeBytesAt(0, channel, 0), im.pixelType, y * im.width + x);
}

// The lowest and highest value of a channel of frame 0.
std::pair<double, double> camDispRange(BioImageOnline& im, int64_t channel)
{
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < kCamH; ++y)
        for (int x = 0; x < kCamW; ++x) {
            lo = std::min(lo, camDispValue(im, channel, x, y));
            hi = std::max(hi, camDispValue(im, channel, x, y));
        }
    return {lo, hi};
}

// A two-channel 16-bit full frame taken by the simulated camera, each channel with a display
// range inside its values (channel 2 inverted).
class CameraDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        full.setBackEnd(&cam);
        ASSERT_EQ(full.setGeometry(kCamW, kCamH, BioImage::kPixelU16, 2, 1, 1), 0);
        ASSERT_EQ(full.clearData(), 0);
        full.setExposureCount(1);
        full.fastContinuous = true;
        ASSERT_EQ(full.beginExposure(false, 1.0f), 0);
        ASSERT_EQ(full.acquireFrames(0, 1, nullptr, nullptr, false, false), 0);
        full.fastContinuous = false;
        ASSERT_FALSE(cam.readouts().empty());
        for (int c = 0; c < 2; ++c) {
            const auto [lo, hi] = camDispRange(full, c);
            ASSERT_LT(lo + 20, hi);
            DispLutRecord& r = full.channelRecord(c);
            r.dispMin = r.lutMin = lo + 5;
            r.dispMax = r.lutMax = hi - 5;
        }
        full.channelRecord(1).inverted = true;
    }
    void TearDown() override { BioImageDialog::seqStopRequested = false; }

    // The camera image's picture after a render.
    std::vector<uint32_t> picture(int* w, int* h)
    {
        const uint32_t* p = full.displayPixels(w, h);
        return p ? std::vector<uint32_t>(p, p + size_t(*w) * size_t(*h)) : std::vector<uint32_t>();
    }

    // The same planes, records, mode and ratio settings in a file-backed sequence that holds its
    // own copy of the frame: its picture.
    std::vector<uint32_t> sequencePicture()
    {
        SeqImageOnDisk seq;
        seq.fullRect = rectT<int>(0, 0, kCamW, kCamH);
        seq.chanN = 2;
        seq.pixelType = full.pixelType;
        seq.frameCount = 1;
        const int64_t bytes = full.frameBytes();
        EXPECT_EQ(seq.data.resize(bytes, false), 0);
        std::memcpy(seq.data.data(), full.planeBytesAt(0, 0, 0), size_t(bytes));
        seq.ratio = full.ratio;
        for (int c = 0; c < 2; ++c)
            seq.dispLut[c] = full.channelRecord(c);
        for (int k = 5; k < 10; ++k)
            seq.dispLut[k] = full.display().dispLut[k];
        EXPECT_EQ(seq.setDispMode(full.displayMode), 0);
        seq.setLutChannel(int(full.currentLutChannel));
        seq.dataLoaded = true;
        EXPECT_EQ(seq.renderFrame(-1, nullptr), 0);
        return std::vector<uint32_t>(seq.dispRgb32.data(), seq.dispRgb32.data() + seq.dispRgb32.count());
    }

    SimulatedCamera cam;
    BioImageDialog panel{0};
    BioImageDialog::FullImageT& full = panel.fullImage;
};

TEST_F(CameraDisplayTest, RawShowsEachChannelInItsOwnBandThroughItsOwnRecord)
{
    ASSERT_EQ(full.renderDisplay(-1), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = picture(&w, &h);
    ASSERT_EQ(w, kCamW);
    ASSERT_EQ(h, 2 * kCamH);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < kCamH; ++y)
            for (int x = 0; x < kCamW; ++x) {
                const int k = camDispIntIndex(camDispValue(full, c, x, y), full.channelRecord(c));
                ASSERT_EQ(shown[size_t((c * kCamH + y) * kCamW + x)], camDispColour(8000, k)) << c << ":" << x << "," << y;
            }
    // Each record took the value range the render met.
    for (int c = 0; c < 2; ++c) {
        const auto [lo, hi] = camDispRange(full, c);
        EXPECT_EQ(full.channelRecord(c).dataMin, lo);
        EXPECT_EQ(full.channelRecord(c).dataMax, hi);
    }
}

TEST_F(CameraDisplayTest, MergeDrawsEachChannelWithItsColourTable)
{
    full.channelRecord(0).lutID = 8007;
    full.channelRecord(1).lutID = 8005;
    full.displayMode = dispModes::kMerge;
    ASSERT_EQ(full.renderDisplay(-1), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = picture(&w, &h);
    ASSERT_EQ(h, 2 * kCamH);
    const int tables[2] = {8007, 8005};
    bool coloured = false;
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < kCamH; ++y)
            for (int x = 0; x < kCamW; ++x) {
                const int k = camDispIntIndex(camDispValue(full, c, x, y), full.channelRecord(c));
                const uint32_t px = shown[size_t((c * kCamH + y) * kCamW + x)];
                ASSERT_EQ(px, camDispColour(tables[c], k)) << c << ":" << x << "," << y;
                const int r = int(px >> 16 & 255), g = int(px >> 8 & 255), b = int(px & 255);
                coloured = coloured || r != g || g != b;
            }
    EXPECT_TRUE(coloured) << "a colour table draws colours, not grey";
}

TEST_F(CameraDisplayTest, F2ShowsTheSecondChannelAlone)
{
    full.displayMode = dispModes::kF2;
    ASSERT_EQ(full.renderDisplay(-1), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = picture(&w, &h);
    ASSERT_EQ(h, kCamH);
    for (int y = 0; y < kCamH; ++y)
        for (int x = 0; x < kCamW; ++x)
            ASSERT_EQ(shown[size_t(y * kCamW + x)],
                      camDispColour(8000, camDispIntIndex(camDispValue(full, 1, x, y), full.channelRecord(1))));
}

TEST_F(CameraDisplayTest, RatioAutoRangeRendersTheFrameInsteadOfTakingAStaleRange)
{
    full.ratio.ratioMode = 4;   // F1 / F2
    full.displayMode = dispModes::kRatio;
    full.isAutoGain = true;
    full.autoDisplayRange();
    double lo = 1e300, hi = -1e300;
    std::vector<double> ratios;
    for (int y = 0; y < kCamH; ++y)
        for (int x = 0; x < kCamW; ++x) {
            // The renderer divides in single precision.
            const float r = float(camDispValue(full, 0, x, y)) / float(camDispValue(full, 1, x, y));
            ratios.push_back(r);
            lo = std::min(lo, double(r));
            hi = std::max(hi, double(r));
        }
    ASSERT_LT(lo, hi);
    // The record in force is the ratio record; its value and display range are the ratios'.
    EXPECT_EQ(full.currentRecord.dataMin, lo);
    EXPECT_EQ(full.currentRecord.dataMax, hi);
    EXPECT_EQ(full.currentRecord.dispMin, lo);
    EXPECT_EQ(full.currentRecord.dispMax, hi);
    EXPECT_EQ(full.display().curDispRecord, &full.display().dispLut[dispModes::kRatioRecord]);
    // The channel records are left as they were.
    EXPECT_EQ(full.channelRecord(0).dispMin, full.channelRecord(0).lutMin);

    ASSERT_EQ(full.renderDisplay(-1), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = picture(&w, &h);
    ASSERT_EQ(h, kCamH);
    for (size_t i = 0; i < ratios.size(); ++i) {
        const double v = ratios[i];
        const int k = v <= lo ? 0 : v >= hi ? 255 : std::min(255, int((v - lo) * 256.0 / (hi - lo)));
        // Single against double precision: at most one index apart.
        bool near = false;
        for (int d = -1; d <= 1; ++d)
            near = near || shown[i] == camDispColour(8000, std::clamp(k + d, 0, 255));
        ASSERT_TRUE(near) << i << ": ratio " << v << " index " << k;
    }
}

struct CamDispModeCase {
    int mode;
    int ratioMode;
};

class CameraDisplayAgainstSequence : public CameraDisplayTest, public ::testing::WithParamInterface<CamDispModeCase> {};

TEST_P(CameraDisplayAgainstSequence, TheCameraPictureIsTheSequencePictureOfTheSamePlanes)
{
    full.channelRecord(0).lutID = 8007;
    full.ratio.ratioMode = GetParam().ratioMode;
    full.displayMode = GetParam().mode;
    if (dispModes::isRatio(GetParam().mode, true)) {
        full.isAutoGain = true;
        full.autoDisplayRange();
    }
    full.currentLutChannel = 1;
    ASSERT_EQ(full.renderDisplay(-1), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = picture(&w, &h);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, sequencePicture());
}

INSTANTIATE_TEST_SUITE_P(Modes, CameraDisplayAgainstSequence,
                         ::testing::Values(CamDispModeCase{dispModes::kRaw, 0}, CamDispModeCase{dispModes::kMerge, 0},
                                           CamDispModeCase{dispModes::kF1, 0}, CamDispModeCase{dispModes::kF2, 0},
                                           CamDispModeCase{dispModes::kRatio, 4}, CamDispModeCase{dispModes::kRatio, 5},
                                           CamDispModeCase{dispModes::kRatioIntensity, 4}),
                         [](const ::testing::TestParamInfo<CamDispModeCase>& info) {
                             return QString::asprintf("mode%d_ratioMode%d", info.param.mode, info.param.ratioMode)
                                 .toStdString();
                         });

TEST_F(CameraDisplayTest, RatioWithoutAutoRangeChangesNothing)
{
    full.ratio.ratioMode = 4;
    full.displayMode = dispModes::kRatio;
    full.isAutoGain = false;
    const DispLutRecord before = full.currentRecord;
    const DispLutRecord channel0 = full.channelRecord(0);
    full.autoDisplayRange();
    EXPECT_EQ(full.currentRecord.dispMin, before.dispMin);
    EXPECT_EQ(full.currentRecord.dispMax, before.dispMax);
    EXPECT_EQ(full.currentRecord.dataMin, before.dataMin);
    EXPECT_EQ(full.currentRecord.dataMax, before.dataMax);
    EXPECT_EQ(full.channelRecord(0).dataMin, channel0.dataMin);
    // Nothing was rendered either.
    int w = 0, h = 0;
    EXPECT_EQ(full.displayPixels(&w, &h), nullptr);
}

TEST_F(CameraDisplayTest, AUniformRatioGetsARangeOfOne)
{
    // Both channels the same flat 500: every ratio is 1, and a range needs two different ends.
    for (int c = 0; c < 2; ++c) {
        auto* px = reinterpret_cast<uint16_t*>(full.planeBytesAt(0, c, 0));
        std::fill(px, px + full.pixelCount(), uint16_t(500));
    }
    full.ratio.ratioMode = 4;
    full.displayMode = dispModes::kRatio;
    full.isAutoGain = true;
    full.autoDisplayRange();
    EXPECT_EQ(full.currentRecord.dataMin, 1.0);
    EXPECT_EQ(full.currentRecord.dataMax, 1.0);
    EXPECT_EQ(full.currentRecord.dispMin, 1.0);
    EXPECT_EQ(full.currentRecord.dispMax, 2.0);
}

TEST_F(CameraDisplayTest, RatioAutoRangeWithoutAFrameKeepsTheRange)
{
    full.ratio.ratioMode = 4;
    full.displayMode = dispModes::kRatio;
    full.isAutoGain = true;
    full.autoDisplayRange();
    const DispLutRecord taken = full.currentRecord;
    full.releaseData();
    full.autoDisplayRange();
    EXPECT_EQ(full.currentRecord.dispMin, taken.dispMin);
    EXPECT_EQ(full.currentRecord.dispMax, taken.dispMax);
    EXPECT_NE(full.renderDisplay(-1), 0);
    int w = 0, h = 0;
    EXPECT_EQ(full.displayPixels(&w, &h), nullptr) << "no frame, no picture";
}

TEST_F(CameraDisplayTest, AModeTheChannelsNoLongerAllowShowsThemRaw)
{
    full.displayMode = dispModes::kF2;
    full.setChanN(1);
    ASSERT_EQ(full.clearData(), 0);
    ASSERT_EQ(full.renderDisplay(-1), 0);
    EXPECT_EQ(full.displayMode, dispModes::kRaw);
    int w = 0, h = 0;
    ASSERT_NE(full.displayPixels(&w, &h), nullptr);
    EXPECT_EQ(h, kCamH);
}

// Regression: fewer channels left RGB and the F3/F4 ratios as they were, since both are shown
// while the mode does not change; the frame of two channels in RGB was then not drawn at all.
TEST_F(CameraDisplayTest, FewerChannelsSwitchAModeThatNoLongerFitsToRaw)
{
    struct Case {
        int channels, mode, newChannels, modeAfter;
    };
    const Case cases[] = {{3, dispModes::kRGB, 2, dispModes::kRaw},
                          {4, dispModes::kRatioF3F4, 3, dispModes::kRaw},
                          {4, dispModes::kF3, 3, dispModes::kF3},
                          {3, dispModes::kRGB, 4, dispModes::kRGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " -> " << c.newChannels << " channels, mode " << c.mode);
        ASSERT_EQ(full.setGeometry(kCamW, kCamH, BioImage::kPixelU16, c.channels, 1, 1), 0);
        ASSERT_EQ(full.clearData(), 0);
        full.ratio.ratioMode = 0;
        full.ratio.calcF3F4 = 1;
        full.displayMode = c.mode;
        full.currentLutChannel = 0;
        ASSERT_EQ(full.renderDisplay(-1), 0);
        ASSERT_EQ(full.displayMode, c.mode);
        full.setChanN(c.newChannels);
        EXPECT_EQ(full.displayMode, c.modeAfter);
        ASSERT_EQ(full.clearData(), 0);
        EXPECT_EQ(full.renderDisplay(-1), 0);
        EXPECT_EQ(full.displayMode, c.modeAfter);
        int w = 0, h = 0;
        EXPECT_NE(full.displayPixels(&w, &h), nullptr);
    }
}

TEST_F(CameraDisplayTest, APlainLiveImageShowsEachPlaneOverItsOwnRange)
{
    BioImageOnline plain;
    ASSERT_EQ(plain.setGeometry(4, 1, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_EQ(plain.clearData(), 0);
    const uint16_t v[4] = {100, 200, 300, 400};
    std::memcpy(plain.planeBytesAt(0, 0, 0), v, sizeof v);
    ASSERT_EQ(plain.renderDisplay(-1), 0);
    int w = 0, h = 0;
    const uint32_t* p = plain.displayPixels(&w, &h);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(w, 4);
    // 256 (v - 100) / 301: 0, 85, 170, and 255 at the maximum.
    const int want[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p[i], camDispColour(8000, want[i])) << i;
}

TEST_F(CameraDisplayTest, TheSequenceShowsItsNewestFrame)
{
    BioImageDialog::SeqImageT& seq = panel.seqImage;
    ASSERT_EQ(seq.setGeometry(2, 1, BioImage::kPixelU16, 1, 3, 1), 0);
    ASSERT_EQ(seq.clearData(), 0);
    for (int64_t f = 0; f < 3; ++f) {
        const uint16_t px[2] = {uint16_t(10 * f), uint16_t(10 * f + 100)};
        std::memcpy(seq.planeBytesAt(f, 0, 0), px, sizeof px);
    }
    seq.BioImageOnline::frameCount = 2;
    DispLutRecord r;
    r.dispMin = 0;
    r.dispMax = 255;
    seq.channelRanges = {r};
    ASSERT_EQ(seq.renderDisplay(-1), 0);
    int w = 0, h = 0;
    const uint32_t* p = seq.displayPixels(&w, &h);
    ASSERT_NE(p, nullptr);
    // Frame 1: 10 and 110 over 0 to 255.
    EXPECT_EQ(p[0], camDispColour(8000, 256 * 10 / 256));
    EXPECT_EQ(p[1], camDispColour(8000, 256 * 110 / 256));
}

TEST_F(CameraDisplayTest, ANewChannelRecordSpansThePixelTypeOfItsFrame)
{
    BioImageDialog other(1);
    BioImageDialog::FullImageT& f = other.fullImage;
    ASSERT_EQ(f.setGeometry(4, 1, BioImage::kPixelU8, 2, 1, 1), 0);
    // Drawn before it has records: each plane over its own range, and no record is made.
    ASSERT_EQ(f.clearData(), 0);
    ASSERT_EQ(f.renderDisplay(-1), 0);
    EXPECT_TRUE(f.channelRecords.empty());
    EXPECT_EQ(f.channelRecord(1).dispMin, 0.0);
    EXPECT_EQ(f.channelRecord(1).dispMax, 255.0);
    EXPECT_EQ(f.channelRecord(1).lutMax, 255.0);
    ASSERT_EQ(f.setGeometry(4, 1, BioImage::kPixelS16, 3, 1, 1), 0);
    EXPECT_EQ(f.channelRecord(2).dispMin, -32768.0);
    EXPECT_EQ(f.channelRecord(2).dispMax, 32767.0);
}

// The side panel as the camera image sees it, with an item chosen in a pop-up.
struct CamDispPanel : UtilPanelRecorder {
    std::map<int64_t, int64_t> chosen;
    std::map<int64_t, std::vector<MenuItem>> menus;
    int lastStatus = 0;
    int64_t selectedItemTag(int64_t tag) override { return chosen.count(tag) ? chosen[tag] : kSeparator; }
    void setMenuItems(int64_t tag, const std::vector<MenuItem>& items, int64_t) override { menus[tag] = items; }
    void showStatus(int st) override { lastStatus = st; }
};

TEST_F(CameraDisplayTest, SidePanelControlsChangeTheRecordsTheFrameIsDrawnWith)
{
    CamDispPanel side;
    int redraws = 0;
    BioImageOnline::displayChanged() = [&](BioImageOnline* im) { redraws += im == &full; };
    full.fillUtilPanel(side);
    ASSERT_TRUE(side.menus.count(15));
    EXPECT_EQ(side.texts[13], QString::asprintf("%.0f/%.0f", full.channelRecord(0).dispMin, full.channelRecord(0).lutMin));

    // The second channel's button: its record is the one the panel edits.
    EXPECT_TRUE(full.doUtilDialogEvent(1012, side));
    EXPECT_EQ(full.currentLutChannel, 1);
    EXPECT_EQ(side.texts[12], QString::asprintf("%.0f/%.0f", full.channelRecord(1).dispMax, full.channelRecord(1).lutMax));
    // A colour table chosen goes into that channel's record.
    side.chosen[14] = 8005;
    EXPECT_TRUE(full.doUtilDialogEvent(14, side));
    EXPECT_EQ(full.channelRecord(1).lutID, 8005);
    EXPECT_EQ(full.channelRecord(0).lutID, 0);
    // Range reset: the display range becomes the value range the last picture met.
    ASSERT_EQ(full.renderDisplay(-1), 0);
    const double lo = full.channelRecord(1).dataMin, hi = full.channelRecord(1).dataMax;
    EXPECT_TRUE(full.doUtilDialogEvent(104, side));
    EXPECT_EQ(full.channelRecord(1).dispMin, lo);
    EXPECT_EQ(full.channelRecord(1).dispMax, hi);
    // A mode the channels do not allow is refused and changes nothing.
    side.chosen[15] = dispModes::kF3;
    EXPECT_TRUE(full.doUtilDialogEvent(15, side));
    EXPECT_EQ(side.lastStatus, 256);
    EXPECT_EQ(full.displayMode, dispModes::kRaw);
    side.chosen[15] = dispModes::kMerge;
    EXPECT_TRUE(full.doUtilDialogEvent(15, side));
    EXPECT_EQ(full.displayMode, dispModes::kMerge);
    EXPECT_EQ(full.currentLutChannel, 0);
    EXPECT_EQ(redraws, 5);
    // Controls that are not the display's are left to the image.
    EXPECT_FALSE(full.doUtilDialogEvent(32, side));
    BioImageOnline::displayChanged() = nullptr;
}

TEST_F(CameraDisplayTest, TheStatusLineReadsThePlaneUnderThePoint)
{
    full.dataLoaded = true;
    auto valueText = [&](int c, int x, int y) {
        return QString::asprintf("(%d,%d) %lld", x, y, (long long)camDispValue(full, c, x, y));
    };
    // Raw: channel 2 is the band below channel 1.
    ASSERT_EQ(full.renderDisplay(-1), 0);
    EXPECT_EQ(full.statusLineText(vec2<double>(3, 2)), valueText(0, 3, 2));
    EXPECT_EQ(full.statusLineText(vec2<double>(3, kCamH + 2)), valueText(1, 3, 2));
    EXPECT_EQ(full.statusLineText(vec2<double>(3, 2 * kCamH)), "");
    // F2: one band, the second channel.
    full.displayMode = dispModes::kF2;
    ASSERT_EQ(full.renderDisplay(-1), 0);
    EXPECT_EQ(full.statusLineText(vec2<double>(3, 2)), valueText(1, 3, 2));
    EXPECT_EQ(full.statusLineText(vec2<double>(3, kCamH + 2)), "");
    // Ratio: the ratio of the pixel.
    full.ratio.ratioMode = 4;
    full.displayMode = dispModes::kRatio;
    ASSERT_EQ(full.renderDisplay(-1), 0);
    const float r = float(camDispValue(full, 0, 3, 2)) / float(camDispValue(full, 1, 3, 2));
    EXPECT_EQ(full.statusLineText(vec2<double>(3, 2)), QString::asprintf("(3,2) %.*f", r < 10 ? 4 : 2, double(r)));
}

TEST_F(CameraDisplayTest, InMergeAChannelButtonTakesTheChannelOutAndIn)
{
    CamDispPanel side;
    full.displayMode = dispModes::kMerge;
    full.fillUtilPanel(side);
    // The current channel (1) clicked again leaves the Merge; the next one becomes current.
    EXPECT_TRUE(full.doUtilDialogEvent(1011, side));
    EXPECT_FALSE(full.display().channelVisible[0]);
    EXPECT_EQ(full.currentLutChannel, 1);
    EXPECT_TRUE(full.doUtilDialogEvent(1011, side));
    EXPECT_TRUE(full.display().channelVisible[0]);
    EXPECT_EQ(full.currentLutChannel, 0);
}

} // namespace
