// The sequence's line-scan geometry (also set by the scan line), tiled region outlines and
// bounds, the display range that follows each new frame, the whole-frame box, the link box and
// the record fields of these settings.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageDialogParam.h"
#include "acquisition/LinkCCDAD.h"
#include "tests/acquisition/utilPanelRecorder.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/regionFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using LineScanPanel = RegionPanelFixture;

TEST_F(LineScanPanel, GeometryFromDurationDwellAndScanLine)
{
    auto& s = p->seqImage;
    struct Case {
        float durationSec, dwellMsec;
        std::array<int32_t, 4> line;   // binned pixels at binning 4
        statusT answer;
        int64_t lines;
        int32_t width, height;
        int64_t frames;
    };
    const Case cases[] = {
        // 1 s at 2 ms a line: 501 lines; a 3-4-5 line of 50 binned pixels: 50 / 4 + 1 pixels.
        {1.0f, 2.0f, {0, 0, 30, 40}, 0, 501, 13, 501, 1},
        // More lines than a frame holds: frames of 32,767 lines (100,001 lines: 4 frames).
        {100.0f, 1.0f, {10, 5, 10, 5}, 0, 100001, 1, 32767, 4},
        // Exactly two frames' worth.
        {65.5335f, 1.0f, {0, 0, 7, 0}, 0, 65534, 2, 32767, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.durationSec << " s, " << c.dwellMsec << " ms");
        ASSERT_EQ(s.setGeometry(128, 64, BioImage::kPixelU16, 1, 10, 1), 0);
        s.setBinningX(4), s.setBinningY(4);
        s.linescanDurationSec = c.durationSec;
        s.linescanDwellLineMsec = c.dwellMsec;
        s.scanLine = c.line;
        ASSERT_EQ(s.applyLinescanGeometry(), c.answer);
        EXPECT_EQ(s.linescanLines, c.lines);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.imageFrameN, c.frames);
        EXPECT_EQ(s.binningX, 1);
        EXPECT_EQ(s.binningY, 1);
        // One exposure lasts the whole scan, in the camera's time unit.
        EXPECT_EQ(s.exposureCount(), int64_t(double(c.durationSec) * 1000.0 / s.timeUnitMs));
    }
}

// A dwell time of 0 divided the duration by zero and asked for a limitless line count.
TEST_F(LineScanPanel, ZeroDwellOrDurationIsRefusedAndChangesNothing)
{
    auto& s = p->seqImage;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[][2] = {{1.0f, 0.0f}, {0.0f, 2.0f}, {-1.0f, 2.0f}, {nan, 2.0f}, {1.0f, nan},
                            {1e9f, 1e-6f}};   // past 2^31 lines
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b[0] << " s, " << b[1] << " ms");
        s.linescanDurationSec = b[0];
        s.linescanDwellLineMsec = b[1];
        s.scanLine = {0, 0, 30, 40};
        EXPECT_EQ(s.applyLinescanGeometry(), kErrGeneral);
        EXPECT_EQ(s.width, 128);
        EXPECT_EQ(s.height, 64);
        EXPECT_EQ(s.binningX, 4);
    }
}

TEST_F(LineScanPanel, ScanLineSetOnTheFullFrameResizesTheLines)
{
    auto& s = p->seqImage;
    s.linescanDurationSec = 0.5f;
    s.linescanDwellLineMsec = 1.0f;
    // Sensor pixels; the second end lies past the frame's right edge (512) and is held there.
    p->fullImage.setNonbinPos(vec2<double>(12, 40), vec2<double>(900, 40));
    EXPECT_EQ(s.scanLine, (std::array<int32_t, 4>{3, 10, 128, 10}));
    EXPECT_EQ(s.width, 125 / 4 + 1);
    EXPECT_EQ(s.height, 501);
}

TEST_F(LineScanPanel, TiledRegionsAreOutlinedAndBoundedTileByTile)
{
    auto& s = p->seqImage;
    s.subregions = {rectT<int>(0, 0, 10, 8)};
    s.stored.sparsePixN = 3;
    // Three tiles in one row: at 100 % a sequence pixel is 2 full-frame points.
    std::vector<rectT<double>> o = p->fullImage.regionOutlines(1.0);
    ASSERT_EQ(o.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const rectT<double>& r = o[size_t(2 - k)];   // drawn last tile first
        EXPECT_DOUBLE_EQ(r.o.x, 20.0 * k - 1);
        EXPECT_DOUBLE_EQ(r.o.y, -1);
        EXPECT_DOUBLE_EQ(r.s.x, 22);
        EXPECT_DOUBLE_EQ(r.s.y, 18);
    }
    // Two tiles per row, 4 sensor pixels of overlap (1 binned pixel) each way, 2 lines x 2 pixels.
    s.stored.tileColumns = 2;
    s.stored.tileOverlapX = 4;
    s.stored.tileOverlapY = 4;
    s.stored.sparsePixN = 2;
    s.stored.linescanLineN = 2;
    ASSERT_EQ(s.regionCount(), 4);
    EXPECT_TRUE(same(s.regionRect(0), 0, 0, 10, 8));
    EXPECT_TRUE(same(s.regionRect(1), 9, 0, 10, 8));
    EXPECT_TRUE(same(s.regionRect(2), 0, 7, 10, 8));
    EXPECT_TRUE(same(s.regionRect(3), 9, 7, 10, 8));
    // The bounds cover every tile: 19 x 15 sequence pixels, 2 points each at 100 %.
    const rectT<double> b = p->fullImage.regionBounds(100, 100, rectT<double>(0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(b.o.x, 0);
    EXPECT_DOUBLE_EQ(b.s.x, 38);
    EXPECT_DOUBLE_EQ(b.s.y, 30);
}

// Two large counts multiplied past the signed 64-bit range.
TEST_F(LineScanPanel, RegionCountOfHugeLineAndPixelCountsDoesNotOverflow)
{
    auto& s = p->seqImage;
    s.stored.linescanLineN = 0xFFFFFFFFu;
    s.stored.sparsePixN = 0xFFFFFFFFu;
    EXPECT_EQ(s.regionCount(), std::numeric_limits<int64_t>::max());
    s.stored.sparsePixN = 2;
    EXPECT_EQ(s.regionCount(), int64_t(0xFFFFFFFFu) * 2);
}

class SeqAutoRange : public RegionPanelFixture {
protected:
    // Frame f, channel c, pixel i holds 100 f + 10 c + i (pixel 5 of channel 1 of frame 1
    // is set high by some tests).
    void fill(int frames, int channels)
    {
        auto& s = p->seqImage;
        ASSERT_EQ(s.setGeometry(4, 2, BioImage::kPixelU16, channels, frames, 1), 0);
        ASSERT_EQ(s.clearData(), 0);
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) {
                uint8_t* px = s.planeBytesAt(f, c, 0);
                for (int i = 0; i < 8; ++i) {
                    const uint16_t v = uint16_t(100 * f + 10 * c + i);
                    std::memcpy(px + 2 * i, &v, 2);
                }
            }
    }
};

TEST_F(SeqAutoRange, NewestFrameSetsEachChannelsRange)
{
    auto& s = p->seqImage;
    fill(3, 2);
    s.frameCount = 2;   // frame 1 is the newest
    s.isSeqAutoGain = false;
    EXPECT_FALSE(s.seqAutoDisplayRange());   // the switch is off
    s.isSeqAutoGain = true;
    ASSERT_TRUE(s.seqAutoDisplayRange());
    ASSERT_EQ(s.channelRanges.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        const DispLutRecord& r = s.channelRanges[size_t(c)];
        EXPECT_EQ(r.dispMin, 100 + 10 * c) << c;
        EXPECT_EQ(r.dispMax, 107 + 10 * c) << c;
        EXPECT_EQ(r.lutMin, r.dispMin);
        EXPECT_EQ(r.lutMax, r.dispMax);
    }
    // A flat newest frame leaves the ranges as they were.
    s.frameCount = 3;
    uint8_t* px = s.planeBytesAt(2, 0, 0);
    std::memset(px, 0, 16);
    s.seqAutoDisplayRange();
    EXPECT_EQ(s.channelRanges[0].dispMin, 100);
    EXPECT_EQ(s.channelRanges[0].dispMax, 107);
    EXPECT_EQ(s.channelRanges[1].dispMin, 210);
}

TEST_F(SeqAutoRange, LineScanUsesOnlyTheLinesAcquired)
{
    auto& s = p->seqImage;
    fill(1, 1);
    s.isSeqAutoGain = true;
    s.lineScanMode = true;
    s.lineCount = 1;   // row 0 only: pixels 0..3
    ASSERT_TRUE(s.seqAutoDisplayRange());
    EXPECT_EQ(s.channelRanges[0].dispMin, 0);
    EXPECT_EQ(s.channelRanges[0].dispMax, 3);
    s.lineCount = 0;
    EXPECT_FALSE(s.seqAutoDisplayRange());
    s.lineScanMode = false;
}

TEST_F(SeqAutoRange, NewRangeRedrawsTheSidePanelShowingTheSequence)
{
    auto& s = p->seqImage;
    UtilPanelRecorder side;
    const BioImage* shown = nullptr;
    BioImageDialog::SeqImageT::sidePanelShowing() = [&](const BioImage* image) -> UtilPanelControls* {
        return image == shown ? &side : nullptr;
    };
    fill(3, 2);
    s.frameCount = 2;
    s.isSeqAutoGain = true;
    // The panel shows another image: it is left alone.
    BioImage other;
    shown = &other;
    ASSERT_TRUE(s.seqAutoDisplayRange());
    EXPECT_EQ(side.lutRedraws, 0);
    EXPECT_TRUE(side.texts.empty());
    // The panel shows the sequence: its colour table is drawn again and its range text (first
    // channel: frame 1 spans 100 .. 107) follows, minimum then colour-table minimum.
    shown = &s;
    ASSERT_TRUE(s.seqAutoDisplayRange());
    EXPECT_EQ(side.lutRedraws, 1);
    EXPECT_EQ(side.texts[13], "100/100");
    EXPECT_EQ(side.texts[12], "107/107");
    // A flat newest frame sets no range: nothing is redrawn.
    s.frameCount = 3;
    for (int c = 0; c < 2; ++c)
        std::memset(s.planeBytesAt(2, c, 0), 0, 16);
    EXPECT_FALSE(s.seqAutoDisplayRange());
    EXPECT_EQ(side.lutRedraws, 1);
    // Float frames show two decimals.
    ASSERT_EQ(s.setGeometry(2, 1, BioImage::kPixelFloat, 1, 1, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    const float v[2] = {0.25f, 1.5f};
    std::memcpy(s.planeBytesAt(0, 0, 0), v, sizeof v);
    s.frameCount = 1;
    ASSERT_TRUE(s.seqAutoDisplayRange());
    EXPECT_EQ(side.texts[13], "0.25/0.25");
    EXPECT_EQ(side.texts[12], "1.50/1.50");
    BioImageDialog::SeqImageT::sidePanelShowing() = nullptr;
}

// Regression: the sequence's automatic display range started off at a first start (no stored
// panel record), although it is the live image's automatic range, which starts on as the full
// image's does; the record the fresh panel stores says so too.
TEST_F(LineScanPanel, RegressionAFreshPanelsSequenceHasItsAutomaticRangeOn)
{
    BioImageDialog fresh(1);
    EXPECT_TRUE(fresh.seqImage.isSeqAutoGain);
    EXPECT_TRUE(fresh.fullImage.isAutoGain);
    std::vector<uint8_t> rec(bdp::kSize);
    fresh.storeParam(rec.data());
    EXPECT_EQ(RecordView(rec.data(), rec.size()).s16(bdp::isSeqAutoGain), 1);
}

TEST_F(LineScanPanel, RecordKeepsAutoGainAndLineScanTimes)
{
    auto& s = p->seqImage;
    s.isSeqAutoGain = true;
    s.linescanDurationSec = 2.5f;
    s.linescanDwellLineMsec = 0.75f;
    std::vector<uint8_t> rec(bdp::kSize);
    p->storeParam(rec.data());
    RecordView r(rec.data(), rec.size());
    EXPECT_EQ(r.s16(bdp::isSeqAutoGain), 1);
    EXPECT_EQ(r.get<float>(bdp::linescanDurationSec), 2.5f);
    EXPECT_EQ(r.get<float>(bdp::linescanDwellLineMsec), 0.75f);

    BioImageDialog other(0);
    other.loadParam(rec.data());
    EXPECT_TRUE(other.seqImage.isSeqAutoGain);
    EXPECT_EQ(other.seqImage.linescanDurationSec, 2.5f);
    EXPECT_EQ(other.seqImage.linescanDwellLineMsec, 0.75f);
    r.setS16(bdp::isSeqAutoGain, 0);
    other.loadParam(rec.data());
    EXPECT_FALSE(other.seqImage.isSeqAutoGain);
}

TEST_F(LineScanPanel, WholeFrameBoxLimitsTheFullFrameToTheSequencesRegions)
{
    auto& f = p->fullImage;
    p->seqImage.subregions = {rectT<int>(2, 3, 10, 5), rectT<int>(20, 1, 4, 4)};
    ASSERT_EQ(f.clearData(), 0);
    f.planeBytesAt(0, 0, 0)[0] = 9;
    f.dataLoaded = true;
    p->areaLimitControl(false);   // box off: limited
    EXPECT_TRUE(f.isAreaLimited);
    ASSERT_EQ(f.regions.size(), 2u);
    // Sequence pixels are 4 sensor pixels, full-frame pixels 2.
    EXPECT_TRUE(same(f.regions[0], 4, 6, 20, 10));
    EXPECT_TRUE(same(f.regions[1], 40, 2, 8, 8));
    EXPECT_EQ(f.planeBytesAt(0, 0, 0)[0], 0);   // the frame was cleared
    p->areaLimitControl(true);
    EXPECT_FALSE(f.isAreaLimited);
    ASSERT_EQ(f.regions.size(), 1u);
    EXPECT_TRUE(same(f.regions[0], 0, 0, 256, 128));
}

class LinkBoxWindow : public LinkCCDAD::Window {
public:
    bool visible = false;
    int selects = 0;
    bool isOpen() const override { return true; }
    bool isVisible() const override { return visible; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void select() override { ++selects; }
};

class LinkBoxPeers : public LinkCCDAD::Peers {
public:
    bool boxOn = false;
    bool onlineVisible() override { return true; }
    bool onlineRecording() override { return false; }
    bool cameraVisible() override { return true; }
    bool cameraRunning() override { return false; }
    void setCameraLinkBox(bool on, bool) override { boxOn = on; }
};

TEST(LinkBox, SetsTheLinkAndShowsOrHidesTheDialog)
{
    LinkCCDAD& link = LinkCCDAD::shared();
    LinkBoxWindow w;
    LinkBoxPeers peers;
    int made = 0;
    LinkCCDAD::windowMaker() = [&](LinkCCDAD& l) {
        ++made;
        l.window = &w;
    };
    link.peers = &peers;
    link.window = nullptr;
    link.isLinked = false;

    BioImageDialog panel(0);
    panel.linkBoxControl(true);
    EXPECT_TRUE(link.isLinked);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.selects, 1);
    EXPECT_TRUE(peers.boxOn);

    panel.linkBoxControl(false);
    EXPECT_FALSE(link.isLinked);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(peers.boxOn);

    panel.linkBoxControl(true);   // the dialog exists: shown again, not made again
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.selects, 2);

    // Without a window layer the box still sets the link.
    link.window = nullptr;
    LinkCCDAD::windowMaker() = nullptr;
    panel.linkBoxControl(false);
    EXPECT_FALSE(link.isLinked);
    link.peers = nullptr;
}

} // namespace

namespace {

// The knob over the full frame: the ends of the scan line in full-frame pixels (binning 2 there,
// 4 in the sequence), taken within the reach, dragged to set the scan line.
TEST_F(LineScanPanel, ScanKnobEndsAreTakenAndDraggedOnlyInLineScanMode)
{
    auto& f = p->fullImage;
    auto& s = p->seqImage;
    s.scanLine = {10, 5, 30, 5};   // sensor (40, 20) - (120, 20): full frame (20, 10) - (60, 10)
    EXPECT_EQ(f.scanKnobHit(vec2<double>(20, 10), 5.0), -1);   // not a line scan
    s.lineScanMode = true;
    const std::array<vec2<double>, 2> e = f.scanKnobEnds();
    EXPECT_DOUBLE_EQ(e[0].x, 20);
    EXPECT_DOUBLE_EQ(e[1].x, 60);
    EXPECT_EQ(f.scanKnobHit(vec2<double>(23, 14), 5.0), 0);   // 5 pixels off
    EXPECT_EQ(f.scanKnobHit(vec2<double>(60, 15.1), 5.0), -1);
    EXPECT_EQ(f.scanKnobHit(vec2<double>(58, 11), 5.0), 1);
    f.scanKnobDrag(1, vec2<double>(60, 50));
    EXPECT_EQ(s.scanLine, (std::array<int32_t, 4>{10, 5, 30, 25}));
    // While a sequence is prepared or running the knob stays where it is.
    p->status = BioImageDialog::kSeq;
    EXPECT_EQ(f.scanKnobHit(vec2<double>(20, 10), 5.0), -1);
    f.scanKnobDrag(0, vec2<double>(0, 0));
    EXPECT_EQ(s.scanLine[0], 10);
    p->status = 0;
    s.lineScanMode = false;
}

} // namespace
