// The sequence settings inside the image parameter record: applied to a sequence image, filled
// from one, in both byte orders and both colour layouts, with old and damaged records.
#include <gtest/gtest.h>

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/core/SeqSettingsRecord.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

using Record = std::array<uint8_t, seqrec::kSize>;

void putBe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void putBeF32(uint8_t* p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(u >> (24 - 8 * k));
}
int16_t s16le(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

Record storeOf(SeqImageOnDisk& image, bool littleEndian)
{
    Record r;
    r.fill(0xEE);
    seqStoreSettingsRecord(image, r.data(), littleEndian);
    return r;
}

// The plot windows of the window layer, as a table the hooks read and fill.
struct FakePlots {
    std::map<int32_t, rectT<double>> frames;
    std::map<int32_t, std::pair<double, double>> ranges;
    FakePlots()
    {
        SeqSettingsPlotHooks& h = seqSettingsPlotHooks();
        h.windowFrame = [this](SeqImageOnDisk&, int32_t kind, rectT<double>* f) {
            auto it = frames.find(kind);
            if (it == frames.end())
                return false;
            *f = it->second;
            return true;
        };
        h.yRange = [this](SeqImageOnDisk&, int32_t kind, std::pair<double, double>* r) {
            auto it = ranges.find(kind);
            if (it == ranges.end())
                return false;
            *r = it->second;
            return true;
        };
        h.setYRange = [this](SeqImageOnDisk&, int32_t kind, double bottom, double top) {
            ranges[kind] = {bottom, top};
        };
    }
    ~FakePlots() { seqSettingsPlotHooks() = SeqSettingsPlotHooks(); }
};

}  // namespace

TEST(SeqSettingsRecord, AllZeroRecordAppliesTheDefaults)
{
    SeqImageOffline image;
    image.roiList.add(Roi(rectT<double>(1, 1, 5, 5)));
    image.roiColors.assign(3, RGBColor{1, 2, 3});
    const Record zero{};
    ASSERT_EQ(seqApplySettingsRecord(image, zero.data(), false, false), 0);
    EXPECT_EQ(image.roiList.count(), 0);
    rectT<double> f;
    ASSERT_TRUE(seqStoredPlotFrame(image, 1001, &f));
    EXPECT_EQ(f.o, vec2<double>(50, 50));
    EXPECT_EQ(f.s, vec2<double>(100, 150));
    ASSERT_TRUE(seqStoredPlotFrame(image, 1009, &f));   // ratioF3F4: left, top, right, bottom
    EXPECT_EQ(f.o, vec2<double>(120, 120));
    EXPECT_EQ(f.s, vec2<double>(100, 150));
    EXPECT_DOUBLE_EQ(image.plotTimeRange[0], 0.0);
    EXPECT_DOUBLE_EQ(image.plotTimeRange[1], 10.0);
    const std::vector<RGBColor>& table = globalRoiColorTable();
    ASSERT_EQ(image.roiColors.size(), 20u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(image.roiColors[i], (RGBColor{uint16_t(table[i].red & 0xFF00), uint16_t(table[i].green & 0xFF00),
                                                uint16_t(table[i].blue & 0xFF00)}))
            << i;
}

TEST(SeqSettingsRecord, WrittenAndReadBackInBothOrdersGivesTheSameSettings)
{
    for (bool le : {true, false}) {
        SCOPED_TRACE(le);
        FakePlots plots;
        SeqImageOffline a;
        a.roiList.add(Roi(rectT<double>(3, 4, 10, 12)));
        a.roiList.add(Roi(rectT<double>(20, 30, -5, -6)));   // drawn leftward and upward
        a.roiColors[1] = RGBColor{0xAB00, 0x1200, 0xFF00};
        a.plotTimeRange[0] = 2.5;
        a.plotTimeRange[1] = 42.0;
        a.plotTimeUnit = -2;
        a.ovalRois = true;
        a.ignoreMaskedPixels = true;
        a.tiledPlots = true;
        plots.frames[1002] = rectT<double>(15, 25, 300, 200);
        plots.frames[1004] = rectT<double>(-40, 7, 120, 90);
        plots.ranges[1001] = {-1.5, 4000.0};
        plots.ranges[1007] = {-5.0, 250.0};
        const Record r = storeOf(a, le);

        plots.frames.clear();
        plots.ranges.clear();
        SeqImageOffline b;
        ASSERT_EQ(seqApplySettingsRecord(b, r.data(), true, le), 0);
        ASSERT_EQ(b.roiList.count(), 2);
        EXPECT_EQ(seqImageRoiRectInt(&b, 0, -1).o, vec2<int>(3, 4));
        EXPECT_EQ(seqImageRoiRectInt(&b, 0, -1).s, vec2<int>(10, 12));
        EXPECT_EQ(seqImageRoiRectInt(&b, 1, -1).o, vec2<int>(15, 24));
        EXPECT_EQ(seqImageRoiRectInt(&b, 1, -1).s, vec2<int>(5, 6));
        EXPECT_EQ(b.roiColors[1], (RGBColor{0xAB00, 0x1200, 0xFF00}));
        EXPECT_DOUBLE_EQ(b.plotTimeRange[0], 2.5);
        EXPECT_DOUBLE_EQ(b.plotTimeRange[1], 42.0);
        EXPECT_EQ(b.plotTimeUnit, -2);
        EXPECT_TRUE(b.ovalRois);
        EXPECT_TRUE(b.ignoreMaskedPixels);
        EXPECT_TRUE(b.tiledPlots);
        // The existing plots take their ranges; -5 and 250 survive the compact code exactly.
        EXPECT_EQ(plots.ranges[1001], (std::pair<double, double>(-1.5, 4000.0)));
        EXPECT_EQ(plots.ranges[1007], (std::pair<double, double>(-5.0, 250.0)));
        // The frames stay with the image for the plot windows made later.
        rectT<double> f;
        ASSERT_TRUE(seqStoredPlotFrame(b, 1002, &f));
        EXPECT_EQ(f.o, vec2<double>(15, 25));
        EXPECT_EQ(f.s, vec2<double>(300, 200));
        ASSERT_TRUE(seqStoredPlotFrame(b, 1004, &f));
        EXPECT_EQ(f.o, vec2<double>(-40, 7));
        EXPECT_EQ(f.s, vec2<double>(120, 90));
        std::pair<double, double> range;
        ASSERT_TRUE(seqStoredPlotRange(b, 1007, &range));
        EXPECT_EQ(range, (std::pair<double, double>(-5.0, 250.0)));
        // Written again without plot windows, the kept frames and ranges go out unchanged.
        EXPECT_EQ(storeOf(b, le), r);
    }
}

TEST(SeqSettingsRecord, BothOrdersDescribeTheSameSettings)
{
    SeqImageOffline a;
    a.roiList.add(Roi(rectT<double>(7, 8, 9, 10)));
    a.plotTimeRange[0] = 1.0;
    a.plotTimeRange[1] = 3.0;
    a.plotTimeUnit = 1;
    const Record le = storeOf(a, true), be = storeOf(a, false);
    EXPECT_NE(le, be);
    EXPECT_EQ(le[0], 1);
    EXPECT_EQ(be[1], 1);
    SeqImageOffline fromLe, fromBe;
    seqApplySettingsRecord(fromLe, le.data(), true, true);
    seqApplySettingsRecord(fromBe, be.data(), true, false);
    EXPECT_EQ(storeOf(fromLe, true), storeOf(fromBe, true));
}

TEST(SeqSettingsRecord, StoringRoisFollowsTheirShapesAtTheCurrentFrame)
{
    SeqImageOffline image;
    for (int i = 0; i < 25; ++i)
        image.roiList.add(Roi(rectT<double>(i, 2 * i, 3.7, 4.2)));
    // ROI 1 has no shape at the current frame: its shape starts later.
    image.roiList.elementAt(1)->elements.elementAt(0)->startFrame = 5;
    image.currentFrame = 0;
    const Record r = storeOf(image, true);
    EXPECT_EQ(s16le(r.data() + seqrec::roiCount), 20);
    // Rect order: top, left, bottom, right; values truncated toward zero.
    EXPECT_EQ(s16le(r.data() + seqrec::rois + 0), 0);
    EXPECT_EQ(s16le(r.data() + seqrec::rois + 4), 4);
    EXPECT_EQ(s16le(r.data() + seqrec::rois + 6), 3);
    const uint8_t* none = r.data() + seqrec::rois + 8;
    EXPECT_EQ(s16le(none), -1000);
    EXPECT_EQ(s16le(none + 2), -1000);
    EXPECT_EQ(s16le(none + 4), -999);
    EXPECT_EQ(s16le(none + 6), -999);
    const uint8_t* last = r.data() + seqrec::rois + 8 * 19;
    EXPECT_EQ(s16le(last), 38);
    EXPECT_EQ(s16le(last + 2), 19);
    // Applied to the image it came from, all 25 ROIs stay; another image gets the twenty.
    EXPECT_EQ(seqApplySettingsRecord(image, r.data(), true, true), 0);
    EXPECT_EQ(image.roiList.count(), 25);
    SeqImageOffline other;
    EXPECT_EQ(seqApplySettingsRecord(other, r.data(), true, true), 0);
    EXPECT_EQ(other.roiList.count(), 20);
}

// A ROI's stored rectangle is its box normalised and then cut toward zero, edge by edge: the
// right edge of a box from 2.7 that is 3.6 wide lies at 6.3, stored as 6 (cutting origin and
// width first gave 2 + 3 = 5, a pixel short).
TEST(SeqSettingsRecord, StoredRoiRectanglesCutTheirEdgesNotTheirSizes)
{
    const struct {
        rectT<double> box;
        int16_t top, left, bottom, right;
    } cases[] = {
        {{2.7, 3.6, 3.6, 4.5}, 3, 2, 8, 6},
        {{10.5, 4.2, -3.7, 2.9}, 4, 6, 7, 10},        // drawn leftwards: left edge at 6.8
        {{-2.5, -1.5, 3.0, 4.0}, -1, -2, 2, 0},       // edges at -2.5 and 0.5 cut toward zero
        {{5.0, 6.0, 7.0, 8.0}, 6, 5, 14, 12},
    };
    for (const auto& c : cases) {
        SeqImageOffline image;
        image.roiList.add(Roi(c.box));
        image.currentFrame = 0;
        const Record r = storeOf(image, true);
        const uint8_t* p = r.data() + seqrec::rois;
        EXPECT_EQ(s16le(r.data() + seqrec::roiCount), 1);
        EXPECT_EQ(s16le(p), c.top) << c.box.o.x;
        EXPECT_EQ(s16le(p + 2), c.left) << c.box.o.x;
        EXPECT_EQ(s16le(p + 4), c.bottom) << c.box.o.x;
        EXPECT_EQ(s16le(p + 6), c.right) << c.box.o.x;
        // The image's own record applied again keeps its ROI as it is.
        EXPECT_EQ(seqApplySettingsRecord(image, r.data(), true, true), 0);
        ASSERT_EQ(image.roiList.count(), 1);
        EXPECT_EQ(image.roiList.elementAt(0)->elementAt(0)->bounds().o.x, c.box.o.x);
    }
}

TEST(SeqSettingsRecord, ApplyingTheImagesOwnRecordKeepsRoisOfSeveralShapes)
{
    // A ROI that moves (two shapes) stores as one rectangle; applying that record again (the
    // parameter history, a kept segment) must not flatten the moving ROI.
    SeqImageOffline image;
    image.roiList.add(Roi(rectT<double>(1, 1, 4, 4)));
    Roi* moving = image.roiList.elementAt(0);
    Roi::Element later = *moving->elements.elementAt(0);
    later.startFrame = 3;
    later.rect = rectT<double>(10, 10, 4, 4);
    moving->addElement(later);
    ASSERT_EQ(moving->elements.count(), 2);
    const Record r = storeOf(image, true);
    EXPECT_EQ(r[seqrec::switches] & seqrec::kUniformShapes, 0);
    seqApplySettingsRecord(image, r.data(), true, true);
    ASSERT_EQ(image.roiList.count(), 1);
    EXPECT_EQ(image.roiList.elementAt(0)->elements.count(), 2);
    // A record with other rectangles replaces the list.
    Record other = r;
    other[seqrec::rois + 2] = 2;
    seqApplySettingsRecord(image, other.data(), true, true);
    ASSERT_EQ(image.roiList.count(), 1);
    EXPECT_EQ(image.roiList.elementAt(0)->elements.count(), 1);
}

TEST(SeqSettingsRecord, OldBigEndianPlainRecordKeepsWholeColoursAndTheExtraPlots)
{
    SeqImageOffline image;
    FakePlots plots;
    Record r{};
    putBe16(r.data() + seqrec::roiCount, 1);
    putBe16(r.data() + seqrec::rois, 5);       // top
    putBe16(r.data() + seqrec::rois + 2, 6);   // left
    putBe16(r.data() + seqrec::rois + 4, 15);
    putBe16(r.data() + seqrec::rois + 6, 26);
    for (int i = 0; i < 20; ++i) {
        putBe16(r.data() + seqrec::colors + 6 * i, uint16_t(0x1234 + i));
        putBe16(r.data() + seqrec::colors + 6 * i + 2, 0x00FF);
        putBe16(r.data() + seqrec::colors + 6 * i + 4, 0xFFFF);
    }
    putBeF32(r.data() + seqrec::fromSec, 4.0f);
    putBeF32(r.data() + seqrec::toSec, 2.0f);   // reversed: the range becomes 0-1 s
    putBeF32(r.data() + seqrec::ratioRange, -0.5f);
    putBeF32(r.data() + seqrec::ratioRange + 4, 3.0f);
    // The ratio plot's frame: top 40, left 30, bottom 240, right 330 (300 x 200).
    putBe16(r.data() + seqrec::ratioFrame, 40);
    putBe16(r.data() + seqrec::ratioFrame + 2, 30);
    putBe16(r.data() + seqrec::ratioFrame + 4, 240);
    putBe16(r.data() + seqrec::ratioFrame + 6, 330);
    r[seqrec::timeUnit] = 0xFF;   // -1: milliseconds
    rectT<double> before;
    ASSERT_TRUE(seqStoredPlotFrame(image, 1003, &before));
    const Record copy = r;
    ASSERT_EQ(seqApplySettingsRecord(image, r.data(), false, false), 0);
    EXPECT_EQ(r, copy);   // the record is left as it was
    ASSERT_EQ(image.roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(&image, 0, -1).o, vec2<int>(6, 5));
    EXPECT_EQ(seqImageRoiRectInt(&image, 0, -1).s, vec2<int>(20, 10));
    ASSERT_EQ(image.roiColors.size(), 20u);
    EXPECT_EQ(image.roiColors[3], (RGBColor{0x1237, 0x00FF, 0xFFFF}));
    EXPECT_DOUBLE_EQ(image.plotTimeRange[0], 0.0);
    EXPECT_DOUBLE_EQ(image.plotTimeRange[1], 1.0);
    EXPECT_EQ(image.plotTimeUnit, -1);
    // Without the extended layout the ratio range also goes to ratioF2; raw3's frame is as it was.
    EXPECT_EQ(plots.ranges[1006], (std::pair<double, double>(-0.5, 3.0)));
    EXPECT_EQ(plots.ranges.count(1003), 0u);
    rectT<double> after;
    ASSERT_TRUE(seqStoredPlotFrame(image, 1003, &after));
    EXPECT_EQ(after.o, before.o);
    EXPECT_EQ(after.s, before.s);
    // The ratioF2 plot, which such a record has no frame for, takes the ratio plot's size, a
    // third of its width right and half its height down (it kept the frame it had before).
    rectT<double> f2;
    ASSERT_TRUE(seqStoredPlotFrame(image, 1006, &f2));
    EXPECT_EQ(f2.o, vec2<double>(130, 140));
    EXPECT_EQ(f2.s, vec2<double>(300, 200));
}

// A plain-layout record's ratio range is the ratioF2 plot's too, whether that plot exists when
// the record is read or is made later from the settings the image keeps, and it is stored so.
TEST(SeqSettingsRecord, PlainRecordsRatioRangeReachesARatioF2PlotMadeLater)
{
    SeqImageOffline image;
    Record r{};
    putBeF32(r.data() + seqrec::toSec, 10.0f);
    putBeF32(r.data() + seqrec::ratioRange, -5.0f);
    putBeF32(r.data() + seqrec::ratioRange + 4, 250.0f);
    ASSERT_EQ(seqApplySettingsRecord(image, r.data(), false, false), 0);
    std::pair<double, double> range;
    ASSERT_TRUE(seqStoredPlotRange(image, 1006, &range));
    EXPECT_EQ(range, (std::pair<double, double>(-5.0, 250.0)));
    // The ratioF3 plot, which the ratio range does not concern, keeps none.
    ASSERT_TRUE(seqStoredPlotRange(image, 1007, &range));
    EXPECT_EQ(range, (std::pair<double, double>(0.0, 0.0)));
    const Record stored = storeOf(image, true);
    const uint8_t* f2 = stored.data() + 234 + 16;   // ratio2disp: bottom, top as compact values
    EXPECT_EQ(seqCompactDisplayValue(uint16_t(f2[1] | f2[3] << 8)), -5.0);
    EXPECT_EQ(seqCompactDisplayValue(uint16_t(f2[5] | f2[7] << 8)), 250.0);
}

// A rectangle stored with its edges the other way round (right left of left, bottom above top)
// made a ROI of negative width and height, listed so in the ROI table and the information text.
// Each ROI is the rectangle between the two edges, as the parameter file's ROI rectangles give it.
TEST(SeqSettingsRecord, RegressionReversedRoiRectanglesGiveRoisOfPositiveSize)
{
    struct Case {
        int16_t top, left, bottom, right;
    };
    for (const Case c : {Case{5, 6, 15, 26}, Case{15, 26, 5, 6}, Case{5, 26, 15, 6}, Case{15, 6, 5, 26}}) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.left << " " << c.bottom << " " << c.right);
        Record r{};
        putBe16(r.data() + seqrec::roiCount, 1);
        putBe16(r.data() + seqrec::rois, uint16_t(c.top));
        putBe16(r.data() + seqrec::rois + 2, uint16_t(c.left));
        putBe16(r.data() + seqrec::rois + 4, uint16_t(c.bottom));
        putBe16(r.data() + seqrec::rois + 6, uint16_t(c.right));
        SeqImageOffline image;
        ASSERT_EQ(seqApplySettingsRecord(image, r.data(), false, false), 0);
        ASSERT_EQ(image.roiList.count(), 1);
        const rectT<double> box = roiBoundsAtFrame(image.roiList.elementAt(0), 0);
        EXPECT_EQ(box.o, vec2<double>(6, 5));
        EXPECT_EQ(box.s, vec2<double>(20, 10));
    }
}

TEST(SeqSettingsRecord, DamagedRoiCountsReadNoEntryBeyondTheTwenty)
{
    struct Case {
        int16_t count;
        int64_t rois;
    };
    for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{7, 7}, Case{20, 20}, Case{300, 20}, Case{-32768, 0}}) {
        SCOPED_TRACE(c.count);
        Record r{};
        r[seqrec::roiCount] = uint8_t(c.count);
        r[seqrec::roiCount + 1] = uint8_t(uint16_t(c.count) >> 8);
        for (int i = 0; i < 20; ++i)
            r[seqrec::rois + 8 * i + 4] = uint8_t(i + 1);   // bottom
        SeqImageOffline image;
        ASSERT_EQ(seqApplySettingsRecord(image, r.data(), true, true), 0);
        EXPECT_EQ(image.roiList.count(), c.rois);
    }
}

TEST(SeqSettingsRecord, TruncatedParameterRecordReadsWhatItHas)
{
    // A record cut off inside the sequence settings: the missing bytes are zero. The ROIs that
    // arrived are read; the colours and time range that did not are black and 0-1 s.
    SeqImageOffline a;
    a.roiList.add(Roi(rectT<double>(2, 3, 4, 5)));
    std::vector<uint8_t> full(bip::kSize);
    ASSERT_EQ(a.getParamRecord(full.data(), true), 0);
    std::vector<uint8_t> cut(bip::kSize, 0);
    std::copy_n(full.begin(), bip::seqparam + 100, cut.begin());
    SeqImageOffline b;
    ASSERT_EQ(b.setParamRecord(cut.data(), false, true), 0);
    ASSERT_EQ(b.roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(&b, 0, -1).s, vec2<int>(4, 5));
    EXPECT_EQ(b.roiColors[0], (RGBColor{0, 0, 0}));
    EXPECT_DOUBLE_EQ(b.plotTimeRange[1], 1.0);
}

TEST(SeqSettingsRecord, CompactDisplayValues)
{
    struct Case {
        double value;
        uint16_t code;
        double back;
    };
    const Case cases[] = {
        {0.0, 0, 0.0},
        {-5.0, uint16_t(0x8000 | 512 << 5 | 1), -5.0},
        {250.0, uint16_t(256 << 5 | 3), 250.0},
        {0.005, uint16_t(51 << 5 | 0x10 | 1), 51.0 / 1024 / 10},
        {0.05, uint16_t(51 << 5), 51.0 / 1024},
        {1.0, uint16_t(102 << 5 | 1), 1020.0 / 1024},
        {1e20, uint16_t(1023 << 5 | 15), 1023.0 / 1024 * 1e15},
        {-1e20, uint16_t(0x8000 | 1023 << 5 | 15), -1023.0 / 1024 * 1e15},
        {1e-20, 0, 0.0},
        {std::nan(""), 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seqCompactDisplayCode(c.value), c.code) << c.value;
        EXPECT_NEAR(seqCompactDisplayValue(c.code), c.back, std::fabs(c.back) * 1e-12) << c.value;
    }
}
