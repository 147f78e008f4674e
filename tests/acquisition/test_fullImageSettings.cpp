// The full-frame image's fields of the panel settings record, and the sequence regions the full
// frame reads and edits: area limit, single regions, whole-frame test, scan line, region bounds.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/recordFixture.h"
#include "tests/acquisition/regionFixture.h"

#include <cmath>
#include <limits>

namespace {

constexpr size_t kFullPanelRecordSize = 2766;
// Offsets of the full image's fields in the panel record.
constexpr size_t kFullprm = 18, kIsFullAutoGain = 1754, kMinCut = 2194, kMaxCut = 2196, kSubBack = 2202,
                 kAverageN = 2204, kIsAverage = 2206, kBin = 2232, kAreaLimited = 2274, kSnap = 2306,
                 kFocus = 2310, kTakeSw = 2522, kFocusKind = 2524, kCompress = 2542;

class FullImageRecord : public ::testing::Test {
protected:
    void SetUp() override { PrefRecordRegistry::shared().reset(); }
    void TearDown() override { PrefRecordRegistry::shared().reset(); }
};

TEST_F(FullImageRecord, LoadingNormalisesTheStoredValues)
{
    struct Case {
        int16_t minCut, maxCut, averageN, bin;
        int32_t wantMin, wantMax;
        uint32_t wantAverageN;
        int32_t wantBin;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 100, 1, 1},       // a record that never held cut-offs shows the whole range
        {0, 40, 1, 250, 0, 40, 1, 100},   // binning held to 100
        {5, 0, 2, 1, 5, 0, 2, 1},         // one cut-off 0 is kept
        {-3, 120, -7, -2, -3, 120, 1, 1}, // widened with sign; averaging below 2 is 1
        {10, 90, 16, 100, 10, 90, 16, 100},
    };
    for (const Case& c : cases) {
        RawRecord in(kFullPanelRecordSize);
        in.put<int16_t>(kMinCut, c.minCut), in.put<int16_t>(kMaxCut, c.maxCut);
        in.put<int16_t>(kAverageN, c.averageN), in.put<int16_t>(kBin, c.bin);
        in.put<int16_t>(kIsAverage, 1);
        BioImageDialog p(1);
        p.fullImage.compressSave = false;
        p.loadParam(in.b.data());
        const auto& f = p.fullImage;
        EXPECT_EQ(f.autoGainMinCut, c.wantMin) << c.minCut << "/" << c.maxCut;
        EXPECT_EQ(f.autoGainMaxCut, c.wantMax) << c.minCut << "/" << c.maxCut;
        EXPECT_EQ(f.fullAverageN, c.wantAverageN) << c.averageN;
        EXPECT_EQ(f.bin, c.wantBin) << c.bin;
        EXPECT_TRUE(f.compressSave);   // always on after a load, whatever the record says
    }
}

// A panel without a stored record (a first start) shows its full frames with the automatic
// display range, without the running average, and a take has no plane kind switched on: the
// panel used to start with auto display off, averaging on and the F1 take switch on.
TEST_F(FullImageRecord, RegressionAFreshFullImageHasAutoDisplayOnAndNoTakeSwitch)
{
    BioImageDialog p(0);
    const auto& f = p.fullImage;
    EXPECT_TRUE(f.isAutoGain);
    for (size_t k = 0; k < f.takePlaneSw.size(); ++k)
        EXPECT_FALSE(f.takePlaneSw[k]) << "take switch " << k;
    EXPECT_EQ(f.averageCount(), 1u);
    EXPECT_EQ(f.snapDurMsec, 100.0f);
    EXPECT_EQ(f.focusDurMsec, 100.0f);
    EXPECT_EQ(f.bin, 1);
    EXPECT_EQ(f.focusFilterKind, 1);
    EXPECT_EQ(f.autoGainMinCut, 0);
    EXPECT_EQ(f.autoGainMaxCut, 100);
    EXPECT_TRUE(f.compressSave);
    EXPECT_FALSE(f.isSubBack);
    EXPECT_FALSE(f.isAverage);
    EXPECT_FALSE(f.isAreaLimited);
    // Stored untouched, the record says the same.
    RawRecord out(kFullPanelRecordSize);
    p.storeParam(out.b.data());
    EXPECT_EQ(out.at<int16_t>(kIsFullAutoGain), 1);
    EXPECT_EQ(out.at<uint16_t>(kTakeSw), 0);
    EXPECT_EQ(out.at<int16_t>(kIsAverage), 0);
}

TEST_F(FullImageRecord, TakeSwitchBitsMapToPlaneKindsBothWays)
{
    // Switch order: plane kinds 0, 1, 2, 4, 5, 6.
    const uint16_t bits[6] = {0x20, 0x01, 0x02, 0x04, 0x08, 0x10};
    for (int k = 0; k < 6; ++k) {
        RawRecord in(kFullPanelRecordSize);
        in.put<uint16_t>(kTakeSw, bits[k]);
        BioImageDialog p(1);
        p.loadParam(in.b.data());
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(p.fullImage.takePlaneSw[size_t(j)], j == k) << k << " " << j;
        RawRecord out(kFullPanelRecordSize);
        p.storeParam(out.b.data());
        EXPECT_EQ(out.at<uint16_t>(kTakeSw), bits[k]) << k;
    }
}

TEST_F(FullImageRecord, StoredFieldsFollowTheMembers)
{
    BioImageDialog p(0);
    auto& f = p.fullImage;
    f.snapDurMsec = 12.5f, f.focusDurMsec = 7.25f;
    f.isAutoGain = true, f.autoGainMinCut = -2, f.autoGainMaxCut = 70000;   // stored in 16 bits
    f.isSubBack = true, f.isAverage = false, f.fullAverageN = 8;
    f.bin = 4, f.isAreaLimited = true, f.focusFilterKind = 5, f.compressSave = false;
    f.takePlaneSw = {true, false, true, false, false, true};
    RawRecord out(kFullPanelRecordSize);
    p.storeParam(out.b.data());
    EXPECT_EQ(out.at<float>(kSnap), 12.5f);
    EXPECT_EQ(out.at<float>(kFocus), 7.25f);
    EXPECT_EQ(out.s16(kIsFullAutoGain), 1);
    EXPECT_EQ(out.s16(kMinCut), -2);
    EXPECT_EQ(out.s16(kMaxCut), int16_t(70000 & 0xFFFF));
    EXPECT_EQ(out.s16(kSubBack), 1);
    EXPECT_EQ(out.s16(kIsAverage), 0);
    EXPECT_EQ(out.s16(kAverageN), 1);   // averaging off: the count in use is 1
    EXPECT_EQ(out.s16(kBin), 4);
    EXPECT_EQ(out.s16(kAreaLimited), 1);
    EXPECT_EQ(out.s16(kFocusKind), 5);
    EXPECT_EQ(out.at<uint16_t>(kTakeSw), 0x20 | 0x02 | 0x10);
    EXPECT_EQ(out.s16(kCompress), 0);
}

TEST_F(FullImageRecord, HardwarePartOfAnotherCameraIsClearedOnLoad)
{
    const size_t hw = kFullprm + 644;
    RawRecord in(kFullPanelRecordSize);
    in.put<uint32_t>(hw, 7);          // another camera's settings
    for (size_t i = 4; i < 112; ++i)
        in.b[hw + i] = 0x5A;
    in.b[hw + 112] = 0x11;            // the field after the part is left alone
    BioImageDialog p(1);
    p.loadParam(in.b.data());
    RawRecord out(kFullPanelRecordSize);
    p.storeParam(out.b.data());
    EXPECT_EQ(out.at<uint32_t>(hw), p.fullImage.cameraType());
    for (size_t i = 4; i < 112; ++i)
        ASSERT_EQ(out.b[hw + i], 0) << i;
    EXPECT_EQ(out.b[hw + 112], 0x11);

    // The same camera keeps its part.
    in.put<uint32_t>(hw, p.fullImage.cameraType());
    p.loadParam(in.b.data());
    p.storeParam(out.b.data());
    EXPECT_EQ(out.b[hw + 4], 0x5A);
}

TEST_F(FullImageRecord, AveragingOffTakesOneFrame)
{
    BioImageDialog p(1);
    p.fullImage.fullAverageN = 6;
    p.fullImage.isAverage = true;
    EXPECT_EQ(p.fullImage.averageCount(), 6u);
    p.fullImage.isAverage = false;
    EXPECT_EQ(p.fullImage.averageCount(), 1u);
}

// ---- regions ----

using FullImageRegions = RegionPanelFixture;

TEST_F(FullImageRegions, AreaLimitTakesTheSequenceRegionsInFullBinning)
{
    auto& seq = p->seqImage;
    seq.subregions = {rectT<int>(10, 4, 20, 8), rectT<int>(100, 50, 40, 30)};   // the second runs off the frame
    p->fullImage.setAreaLimited(true);
    ASSERT_EQ(p->fullImage.regions.size(), 2u);
    EXPECT_TRUE(same(p->fullImage.regions[0], 20, 8, 40, 16));
    EXPECT_TRUE(same(p->fullImage.regions[1], 200, 100, 56, 28));   // cut to the 256 x 128 frame
    EXPECT_TRUE(p->fullImage.isAreaLimited);

    p->fullImage.setAreaLimited(false);
    ASSERT_EQ(p->fullImage.regions.size(), 1u);
    EXPECT_TRUE(same(p->fullImage.regions[0], 0, 0, 256, 128));
    EXPECT_FALSE(p->fullImage.isAreaLimited);

    // Line-scan mode: the region the editor left, in sensor pixels.
    seq.lineScanMode = true;
    p->fullImage.firstRegionRect = rectT<int>(64, 32, 128, 2);
    p->fullImage.setAreaLimited(true);
    ASSERT_EQ(p->fullImage.regions.size(), 1u);
    EXPECT_TRUE(same(p->fullImage.regions[0], 32, 16, 64, 1));
}

TEST_F(FullImageRegions, SingleRegionReplacesEverythingAndWholeFrameIsRecognised)
{
    auto& seq = p->seqImage;
    seq.subregions = {rectT<int>(1, 1, 2, 2), rectT<int>(5, 5, 2, 2)};
    seq.sparsePixelList = {{1, 2, 0}};
    seq.stored.sparsePixN = 1;
    ASSERT_EQ(seq.setSingleBinnedRegion(rectT<int>(0, 0, 128, 64)), 0);
    ASSERT_EQ(seq.subregions.size(), 1u);
    EXPECT_TRUE(seq.sparsePixelList.empty());
    EXPECT_EQ(seq.stored.sparsePixN, 0u);
    EXPECT_TRUE(seq.isWholeFrameRegion(0));
    EXPECT_FALSE(seq.isWholeFrameRegion(1));
    EXPECT_FALSE(seq.isWholeFrameRegion(-1));
    seq.subregions[0] = rectT<int>(0, 0, 127, 64);
    EXPECT_FALSE(seq.isWholeFrameRegion(0));
    // A region beyond the frame is cut to it.
    ASSERT_EQ(seq.setSingleBinnedRegion(rectT<int>(100, 60, 50, 50)), 0);
    EXPECT_TRUE(same(seq.subregions[0], 100, 60, 28, 4));
}

TEST_F(FullImageRegions, ScanLineEndsAreHeldOnTheFrameEdge)
{
    struct Case {
        double x0, y0, x1, y1;
        int32_t want[4];
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {40, 20, 400, 200, {10, 5, 100, 50}},
        {-30, 20, 900, 300, {0, 5, 128, 64}},     // outside: on the edge
        {511, 255, 3, 7, {127, 63, 0, 1}},        // truncated by the sequence binning
        {nan, 20, 100, 1e300, {0, 5, 25, 64}},
    };
    for (const Case& c : cases) {
        p->fullImage.setNonbinPos({c.x0, c.y0}, {c.x1, c.y1});
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(p->seqImage.scanLine[i], c.want[i]) << c.x0 << " " << i;
    }
    const auto back = p->seqImage.nonbinScanLine();
    EXPECT_EQ(back[2], 100.0);
    EXPECT_EQ(back[3], 256.0);
}

TEST_F(FullImageRegions, RegionBoundsScaleTheUnionIntoTheFullView)
{
    const rectT<double> inherited(1, 2, 3, 4);
    rectT<double> b = p->fullImage.regionBounds(100, 100, inherited);
    EXPECT_EQ(b.o.x, 1);   // no regions: the inherited answer
    p->seqImage.subregions = {rectT<int>(10, 4, 20, 8), rectT<int>(50, 30, 10, 10)};
    // Sequence binning 4 on full binning 2: 2 view points per sequence pixel at 100 %; the y
    // ratio of 50 % halves y, the zoom of 150 % scales both.
    b = p->fullImage.regionBounds(150, 50, inherited);
    EXPECT_DOUBLE_EQ(b.o.x, 10 * 3.0);
    EXPECT_DOUBLE_EQ(b.s.x, 50 * 3.0);
    EXPECT_DOUBLE_EQ(b.o.y, 4 * 1.5);
    EXPECT_DOUBLE_EQ(b.s.y, 36 * 1.5);
}

TEST_F(FullImageRegions, LinescanKnobOnlyInLineScanModeAndWhileNoSequenceRuns)
{
    EXPECT_FALSE(p->fullImage.linescanKnobAvailable());
    p->seqImage.lineScanMode = true;
    EXPECT_TRUE(p->fullImage.linescanKnobAvailable());
    p->status = BioImageDialog::kSeq;
    EXPECT_FALSE(p->fullImage.linescanKnobAvailable());
    p->status = 0;
}

} // namespace

// Reset area (25): after the confirm-save question the sequence takes one region over the whole
// frame, without selected pixels or ROIs, and a limited full frame follows it; Cancel and a
// camera in use change nothing.
TEST_F(FullImageRegions, ResetAreaMakesTheWholeFrameOneRegion)
{
    auto& seq = p->seqImage;
    auto& full = p->fullImage;
    seq.subregions = {rectT<int>(10, 4, 20, 8), rectT<int>(50, 30, 10, 10)};
    seq.sparsePixelList.push_back({3, 4, 0});
    seq.stored.sparsePixN = 1;
    seq.roiList.add(Roi(rectT<double>(2, 2, 5, 5)));
    full.setAreaLimited(true);
    ASSERT_EQ(full.regions.size(), 2u);
    ASSERT_EQ(seq.clearData(), 0);
    seq.dataLoaded = true;
    seq.hasUnsavedRun = true;
    int asked = 0, answer = 6;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { ++asked; return answer; };
    auto untouched = [&] {
        EXPECT_EQ(seq.subregions.size(), 2u);
        EXPECT_EQ(seq.stored.sparsePixN, 1u);
        EXPECT_EQ(seq.roiList.count(), 1);
        EXPECT_EQ(full.regions.size(), 2u);
    };

    p->status = BioImageDialog::kBusy;
    EXPECT_EQ(p->seqValueAction(25, 1), 256);
    EXPECT_EQ(asked, 0);
    untouched();
    p->status = 0;

    EXPECT_EQ(p->seqValueAction(25, 1), 257);   // Cancel
    EXPECT_EQ(asked, 1);
    untouched();

    answer = 1;   // discard the frames held
    EXPECT_EQ(p->seqValueAction(25, 1), 0);
    ASSERT_EQ(seq.subregions.size(), 1u);
    EXPECT_TRUE(same(seq.subregions[0], 0, 0, 128, 64));
    EXPECT_TRUE(seq.isWholeFrameRegion(0));
    EXPECT_TRUE(seq.sparsePixelList.empty());
    EXPECT_EQ(seq.stored.sparsePixN, 0u);
    EXPECT_EQ(seq.roiList.count(), 0);
    EXPECT_TRUE(seq.seriesRestart);
    EXPECT_TRUE(full.isAreaLimited);
    ASSERT_EQ(full.regions.size(), 1u);
    EXPECT_TRUE(same(full.regions[0], 0, 0, 256, 128));
    BioImageDialog::confirmSaveDialog() = nullptr;
}
