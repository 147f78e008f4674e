// Preference record 2204: the program-wide sequence settings read from and written to it.
#include <gtest/gtest.h>

#include "sequence/core/SeqGlobalSettings.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/core/SeqPlaneOverlay.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

class SeqGlobalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { save(); }
    void TearDown() override
    {
        seqRoiGlobals() = roi_;
        seqPlotOptions() = plot_;
        seqPictureOptions() = picture_;
        seqPlaneRegionMode() = planeMode_;
        BioImage::keepParams = keep_;
        resetSequenceSettingsRecord();
    }
    void save()
    {
        roi_ = seqRoiGlobals();
        plot_ = seqPlotOptions();
        picture_ = seqPictureOptions();
        planeMode_ = seqPlaneRegionMode();
        keep_ = BioImage::keepParams;
    }
    SeqRoiGlobals roi_;
    SeqPlotOptions plot_;
    SeqPictureOptions picture_;
    int32_t planeMode_ = 0;
    BioImage::KeepParamSwitches keep_;
};

uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

}  // namespace

TEST_F(SeqGlobalSettingsTest, SavedAndReadBackGivesEverySettingAndEveryForeignByte)
{
    SeqRoiGlobals& roi = seqRoiGlobals();
    SeqPlotOptions& plot = seqPlotOptions();
    SeqPictureOptions& picture = seqPictureOptions();
    // Bytes of settings kept elsewhere (Igor export, particle analysis, 3-D FFT, correlation,
    // layout switches, spare switches) arrive with the record and must go back unchanged.
    std::vector<uint8_t> foreign(kSeqSettingsRecordSize, 0);
    for (size_t at : {2, 4, 6, 8, 10, 12, 16, 18, 26, 40, 160, 174, 212, 214, 216, 260, 264, 266, 276})
        put16(foreign, at, uint16_t(0x1234 + at));
    put16(foreign, 0, 1u << 6 | 1u << 11);   // spare switches
    put16(foreign, 30, 1u << 6 | 1u << 7);   // layout switches
    readSequenceSettings(foreign.data(), foreign.size());

    roi.showRoiIds = true;
    roi.roiIdSize = 24;
    roi.lineThickness = 3;
    roi.shapeFixed = true;
    roi.clickSize = vec2<int>(12, 7);
    BioImage::keepParams.rois = true;
    roi.keepRoiColour = false;
    plot.showLinkedAd = true;
    plot.flashActiveRoi = true;
    plot.adLineWidth = 4;
    plot.lineValue = 2;
    plot.adBandEdge1 = 60;
    plot.adBandEdge2 = 90;
    plot.switchA = true;
    plot.switchB = false;
    seqPlaneRegionMode() = 3;
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i % 3 == 0);
    const SeqRoiGlobals roiSaved = roi;
    const SeqPlotOptions plotSaved = plot;
    const SeqPictureOptions pictureSaved = picture;

    const std::vector<uint8_t> record = writeSequenceSettings();
    ASSERT_EQ(record.size(), kSeqSettingsRecordSize);
    roi = SeqRoiGlobals();
    BioImage::keepParams.rois = false;
    plot = SeqPlotOptions();
    picture.fill(0);
    seqPlaneRegionMode() = 0;
    readSequenceSettings(record.data(), record.size());
    EXPECT_EQ(seqPlaneRegionMode(), 3);
    EXPECT_EQ(u16(record, 14), 3);
    EXPECT_EQ(roi.showRoiIds, roiSaved.showRoiIds);
    EXPECT_EQ(roi.roiIdSize, 24);
    EXPECT_EQ(roi.lineThickness, 3);
    EXPECT_TRUE(roi.shapeFixed);
    EXPECT_EQ(roi.clickSize, vec2<int>(12, 7));
    EXPECT_TRUE(BioImage::keepParams.rois);
    EXPECT_FALSE(roi.keepRoiColour);
    EXPECT_TRUE(plot.showLinkedAd);
    EXPECT_TRUE(plot.flashActiveRoi);
    EXPECT_EQ(plot.adLineWidth, 4);
    EXPECT_EQ(plot.lineValue, 2);
    EXPECT_EQ(plot.adBandEdge1, 60);
    EXPECT_EQ(plot.adBandEdge2, 90);
    EXPECT_TRUE(plot.switchA);
    EXPECT_FALSE(plot.switchB);
    EXPECT_EQ(picture, pictureSaved);
    EXPECT_EQ(plotSaved.adBandEdge1, 60);
    // The foreign bytes as they came; the switches no setting here owns too.
    for (size_t at : {2, 4, 6, 8, 10, 12, 16, 18, 26, 40, 160, 174, 212, 214, 216, 260, 264, 266, 276})
        EXPECT_EQ(u16(record, at), uint16_t(0x1234 + at)) << at;
    EXPECT_EQ(u16(record, 0) & (1u << 6 | 1u << 11), 1u << 6 | 1u << 11);
    EXPECT_EQ(u16(record, 30) & (1u << 6 | 1u << 7), 1u << 6 | 1u << 7);
    EXPECT_EQ(u16(record, 0) & 0x8000, 0);
    EXPECT_EQ(u16(record, 278) | u16(record, 280), 0);
    // And once more: the same bytes.
    EXPECT_EQ(writeSequenceSettings(), record);
}

TEST_F(SeqGlobalSettingsTest, PictureBitsGoToTheirBytes)
{
    struct Case {
        size_t word;
        int bit;
        size_t byte;
    };
    const Case cases[] = {{0, 0, 0},  {0, 1, 1},  {0, 2, 3},   {0, 3, 4},   {0, 4, 5},   {0, 5, 6},   {0, 13, 2},
                          {30, 0, 8}, {30, 1, 9}, {30, 2, 12}, {30, 3, 13}, {30, 4, 17}, {30, 5, 19}, {30, 8, 10},
                          {30, 9, 14}, {30, 10, 18}, {30, 11, 7}, {30, 12, 11}, {30, 13, 15}, {30, 14, 16}};
    for (const Case& c : cases) {
        std::vector<uint8_t> r(kSeqSettingsRecordSize, 0);
        put16(r, c.word, uint16_t(1u << c.bit));
        readSequenceSettings(r.data(), r.size());
        SeqPictureOptions expected{};
        expected[c.byte] = 1;
        EXPECT_EQ(seqPictureOptions(), expected) << c.word << " bit " << c.bit;
        const std::vector<uint8_t> back = writeSequenceSettings();
        EXPECT_EQ(u16(back, 0), u16(r, 0)) << c.word << " bit " << c.bit;
        EXPECT_EQ(u16(back, 30), u16(r, 30)) << c.word << " bit " << c.bit;
    }
}

TEST_F(SeqGlobalSettingsTest, ShortOrZeroRecordGivesTheSubstitutes)
{
    SeqRoiGlobals& roi = seqRoiGlobals();
    SeqPlotOptions& plot = seqPlotOptions();
    roi.clickSize = vec2<int>(5, 5);
    plot.adBandEdge1 = 70;
    plot.adBandEdge2 = 95;
    // An old record of 20 bytes: show ROI ID on; everything after it missing.
    std::vector<uint8_t> old(20, 0);
    put16(old, 0, 1u << 12);
    readSequenceSettings(old.data(), old.size());
    EXPECT_TRUE(roi.showRoiIds);
    EXPECT_EQ(roi.roiIdSize, 9);
    EXPECT_EQ(roi.lineThickness, 1);
    EXPECT_EQ(plot.adLineWidth, 1);
    EXPECT_EQ(plot.lineValue, 1);
    EXPECT_EQ(roi.clickSize, vec2<int>(5, 5));
    EXPECT_EQ(plot.adBandEdge1, 70);
    EXPECT_EQ(plot.adBandEdge2, 95);
    EXPECT_FALSE(plot.showLinkedAd);
    // Nothing at all behaves as zeros; a longer record is cut.
    readSequenceSettings(nullptr, 0);
    EXPECT_FALSE(roi.showRoiIds);
    std::vector<uint8_t> longer(400, 0);
    put16(longer, 28, 12);
    put16(longer, 300, 0xFFFF);
    readSequenceSettings(longer.data(), longer.size());
    EXPECT_EQ(roi.roiIdSize, 12);
    EXPECT_EQ(writeSequenceSettings().size(), kSeqSettingsRecordSize);
}

TEST_F(SeqGlobalSettingsTest, RoiIdFontSizeIsClamped)
{
    for (const auto& [stored, size] : {std::pair<int16_t, int>{3, 5}, {200, 100}, {0, 9}, {-4, 5}, {50, 50}}) {
        std::vector<uint8_t> r(kSeqSettingsRecordSize, 0);
        put16(r, 28, uint16_t(stored));
        readSequenceSettings(r.data(), r.size());
        EXPECT_EQ(seqRoiGlobals().roiIdSize, size) << stored;
    }
}

TEST_F(SeqGlobalSettingsTest, StartValuesBeforeAnyRecordShowTheLinkedSweepAndPlaceFiveByFiveRois)
{
    // A preference file without record 2204 leaves these as they start.
    EXPECT_TRUE(SeqPlotOptions().showLinkedAd);
    EXPECT_EQ(SeqRoiGlobals().clickSize, vec2<int>(5, 5));
    // The linked A/D sweep's band starts 70 % down the plot and ends at 95 %, leaving a margin
    // under the sweep (it started at 100 %, the plot's lower edge).
    EXPECT_EQ(SeqPlotOptions().adBandEdge1, 70);
    EXPECT_EQ(SeqPlotOptions().adBandEdge2, 95);
    // A stored record decides the switch (a zero bit is off), and a zero size keeps the start size
    // as zero band edges keep the start band.
    std::vector<uint8_t> zeros(kSeqSettingsRecordSize, 0);
    seqRoiGlobals() = SeqRoiGlobals();
    seqPlotOptions() = SeqPlotOptions();
    readSequenceSettings(zeros.data(), zeros.size());
    EXPECT_FALSE(seqPlotOptions().showLinkedAd);
    EXPECT_EQ(seqRoiGlobals().clickSize, vec2<int>(5, 5));
    EXPECT_EQ(seqPlotOptions().adBandEdge1, 70);
    EXPECT_EQ(seqPlotOptions().adBandEdge2, 95);
    EXPECT_EQ(u16(writeSequenceSettings(), 186), 95);
}

// The layout menu's two switches live only in this record. Before any record has been read they
// hold their start values (the first off, the second on), so a preference file written by a
// program that never read one carries them; a record that was read decides them (a zero bit is
// off). The spare switches start off.
TEST_F(SeqGlobalSettingsTest, LayoutSwitchesStartOffAndOnUntilARecordIsRead)
{
    resetSequenceSettingsRecord();
    const std::vector<uint8_t> fresh = writeSequenceSettings();
    EXPECT_EQ(u16(fresh, 30) & (1u << 6 | 1u << 7), 1u << 7);
    EXPECT_EQ(u16(fresh, 0) & (1u << 6 | 1u << 11), 0);
    // Read back, the record gives the same bytes.
    readSequenceSettings(fresh.data(), fresh.size());
    EXPECT_EQ(writeSequenceSettings(), fresh);
    const std::vector<uint8_t> zeros(kSeqSettingsRecordSize, 0);
    readSequenceSettings(zeros.data(), zeros.size());
    EXPECT_EQ(u16(writeSequenceSettings(), 30) & (1u << 6 | 1u << 7), 0);
    // A fresh start forgets the record that was read.
    resetSequenceSettingsRecord();
    EXPECT_EQ(u16(writeSequenceSettings(), 30) & (1u << 6 | 1u << 7), 1u << 7);
}

TEST_F(SeqGlobalSettingsTest, PlaneRegionModeOutsideItsShapesReadsAsTheWholeRectangle)
{
    for (const auto& [stored, mode] :
         {std::pair<int16_t, int32_t>{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {-1, 0}, {32767, 0}}) {
        std::vector<uint8_t> r(kSeqSettingsRecordSize, 0);
        put16(r, 14, uint16_t(stored));
        seqPlaneRegionMode() = 2;
        readSequenceSettings(r.data(), r.size());
        EXPECT_EQ(seqPlaneRegionMode(), mode) << stored;
        EXPECT_EQ(u16(writeSequenceSettings(), 14), uint16_t(mode)) << stored;
    }
}

// Preference record 2206: the default ROI colour table.
TEST(RoiColorTableRecord, ColoursAreLittleEndianWordsAndMissingBytesReadAsZero)
{
    // Colour i: red 0x1000 + i, green 0x8000 + 0x101 * i, blue 0xFFFF - i.
    std::vector<uint8_t> full(kRoiColorTableRecordSize);
    for (size_t i = 0; i < kRoiColorTableRecordColors; ++i) {
        put16(full, 6 * i, uint16_t(0x1000 + i));
        put16(full, 6 * i + 2, uint16_t(0x8000 + 0x101 * i));
        put16(full, 6 * i + 4, uint16_t(0xFFFF - i));
    }
    const auto expected = [&](size_t i, size_t length) {
        std::vector<uint8_t> b(full.begin(), full.begin() + std::ptrdiff_t(std::min(length, full.size())));
        b.resize(kRoiColorTableRecordSize, 0);
        return RGBColor{u16(b, 6 * i), u16(b, 6 * i + 2), u16(b, 6 * i + 4)};
    };
    struct Case {
        const char* what;
        size_t length;
    };
    const Case cases[] = {
        {"whole record", kRoiColorTableRecordSize},
        {"cut between the two bytes of colour 3's green", 6 * 3 + 3},
        {"cut after colour 0", 6},
        {"one byte", 1},
        {"empty", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RGBColor> table(kRoiColorTableRecordColors, RGBColor{1, 2, 3});
        readRoiColorTableRecord(&table, full.data(), c.length);
        ASSERT_EQ(table.size(), kRoiColorTableRecordColors);
        for (size_t i = 0; i < kRoiColorTableRecordColors; ++i)
            EXPECT_EQ(table[i], expected(i, c.length)) << i;
    }
    // Spot checks against the layout itself.
    std::vector<RGBColor> table;
    readRoiColorTableRecord(&table, full.data(), 6 * 3 + 3);
    EXPECT_EQ(table[2], (RGBColor{0x1002, 0x8202, 0xFFFD}));
    EXPECT_EQ(table[3], (RGBColor{0x1003, 0x0003, 0}));
    EXPECT_EQ(table[4], (RGBColor{}));
}

TEST(RoiColorTableRecord, ALongerRecordIsCutAndTheTableHoldsItsOwnExtraColours)
{
    std::vector<uint8_t> longer(kRoiColorTableRecordSize + 12, 0xAB);
    std::vector<RGBColor> table(kRoiColorTableRecordColors + 2, RGBColor{7, 8, 9});
    readRoiColorTableRecord(&table, longer.data(), longer.size());
    ASSERT_EQ(table.size(), kRoiColorTableRecordColors + 2);
    EXPECT_EQ(table[19], (RGBColor{0xABAB, 0xABAB, 0xABAB}));
    EXPECT_EQ(table[20], (RGBColor{7, 8, 9}));
    EXPECT_EQ(writeRoiColorTableRecord(table), std::vector<uint8_t>(kRoiColorTableRecordSize, 0xAB));
}

TEST(RoiColorTableRecord, AShortTableGrowsToTwentyAndWritesZerosForWhatItLacks)
{
    std::vector<RGBColor> few{{0x0102, 0x0304, 0x0506}};
    const std::vector<uint8_t> written = writeRoiColorTableRecord(few);
    ASSERT_EQ(written.size(), kRoiColorTableRecordSize);
    const std::vector<uint8_t> head{0x02, 0x01, 0x04, 0x03, 0x06, 0x05};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + 6, written.end(), [](uint8_t b) { return b == 0; }));

    readRoiColorTableRecord(&few, written.data(), written.size());
    ASSERT_EQ(few.size(), kRoiColorTableRecordColors);
    EXPECT_EQ(few[0], (RGBColor{0x0102, 0x0304, 0x0506}));
    EXPECT_EQ(few[19], (RGBColor{}));
    // No record at all leaves a table of twenty blacks rather than reading through the pointer.
    std::vector<RGBColor> none;
    readRoiColorTableRecord(&none, nullptr, kRoiColorTableRecordSize);
    EXPECT_EQ(none, std::vector<RGBColor>(kRoiColorTableRecordColors));
}

TEST(RoiColorTableRecord, TheProgramsStartTableComesBackUnchanged)
{
    const std::vector<RGBColor> start = globalRoiColorTable();
    std::vector<RGBColor> read;
    readRoiColorTableRecord(&read, writeRoiColorTableRecord(start).data(), kRoiColorTableRecordSize);
    EXPECT_EQ(read, start);
    // The first default colour, as the record holds it.
    EXPECT_EQ(writeRoiColorTableRecord(start)[0], 0x00);
    EXPECT_EQ(writeRoiColorTableRecord(start)[1], 0xF0);
}
