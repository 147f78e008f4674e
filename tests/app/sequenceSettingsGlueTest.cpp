// Preference record 2204 belongs to the program-wide sequence settings once the image glue is in.
#include <gtest/gtest.h>

#include "sequence/core/SeqGlobalSettings.h"
#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "app/imageGlue.h"
#include "app/prefs/prefRecords.h"
#include "fcs/CorrelationParam.h"
#include "fitting/frap/lineCompress.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/core/SeqPlaneOverlay.h"

#include <cstring>

#include <vector>

TEST(SequenceSettingsGlue, sequenceSettingsAreRecord2204)
{
    installImageGlue();
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    ASSERT_TRUE(reg.hasRegisteredOwner(prefrec::kTypeRecord, 2204));
    const prefrec::RecordEntry* entry = prefrec::recordEntry(prefrec::kTypeRecord, 2204);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->size, int(kSeqSettingsRecordSize));
    const SeqRoiGlobals roiSaved = seqRoiGlobals();
    const SeqPlotOptions plotSaved = seqPlotOptions();

    seqRoiGlobals().lineThickness = 4;
    seqPlotOptions().showLinkedAd = true;
    std::vector<uint8_t> block(size_t(entry->size), 0);
    ASSERT_TRUE(reg.owner(prefrec::kTypeRecord, 2204)->fillPrefRecord(prefrec::kTypeRecord, 2204, block));
    // The sequence settings, with the analyze switches, the Igor export choices, the line
    // compression and the correlation defaults in the words kept for them.
    std::vector<uint8_t> expected = writeSequenceSettings();
    writeAnalyzeParamIntoSettingsRecord(&expected);
    writeIgorExportSettingsRecord(igorExportSettings(), expected.data());
    writeLineCompressSettingsRecord(lineCompressSettings(), expected.data());
    writeCorrelationDefaultsRecord(correlationParam(), expected.data());
    EXPECT_EQ(block, expected);
    EXPECT_EQ(block[6] & 0x3F, 0x3F) << "the analyze defaults: ROI geometry rows, pixel N and F1";
    seqRoiGlobals().lineThickness = 1;
    seqPlotOptions().showLinkedAd = false;
    // An older, shorter record is read as far as it goes.
    block.resize(200);
    reg.owner(prefrec::kTypeRecord, 2204)->takePrefRecord(prefrec::kTypeRecord, 2204, block);
    EXPECT_EQ(seqRoiGlobals().lineThickness, 4);
    EXPECT_TRUE(seqPlotOptions().showLinkedAd);

    seqRoiGlobals() = roiSaved;
    seqPlotOptions() = plotSaved;
    resetSequenceSettingsRecord();
}

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void putF32(std::vector<uint8_t>& b, size_t at, float v)
{
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = uint8_t(u >> (8 * k));
}

// What record 2204 carries for the export, line-compression and correlation settings, kept and
// put back around each test.
// Every other setting the record reaches is kept too: the tests after these see the program's.
struct KeptDialogSettings {
    IgorExportSettings igor = igorExportSettings();
    LineCompressSettings line = lineCompressSettings();
    CorrelationParam correlation = correlationParam();
    SeqImageAnalyzeParam analyze = seqImageAnalyzeParam();
    SeqRoiGlobals roi = seqRoiGlobals();
    SeqPlotOptions plot = seqPlotOptions();
    SeqPictureOptions picture = seqPictureOptions();
    int32_t planeMode = seqPlaneRegionMode();
    BioImage::KeepParamSwitches keep = BioImage::keepParams;
    ~KeptDialogSettings()
    {
        igorExportSettings() = igor;
        lineCompressSettings() = line;
        correlationParam() = correlation;
        seqImageAnalyzeParam() = analyze;
        seqRoiGlobals() = roi;
        seqPlotOptions() = plot;
        seqPictureOptions() = picture;
        seqPlaneRegionMode() = planeMode;
        BioImage::keepParams = keep;
        resetSequenceSettingsRecord();
    }
};

PrefRecordOwner* record2204()
{
    installImageGlue();
    return PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2204);
}

}  // namespace

// The record's fields, laid out by hand: the Igor export switches (two stored inverted), sizes,
// frames and grid; the line compression's options, method and numbers; the correlation defaults.
TEST(SequenceSettingsGlue, record2204FeedsTheExportLineCompressionAndCorrelationSettings)
{
    KeptDialogSettings kept;
    PrefRecordOwner* owner = record2204();
    ASSERT_NE(owner, nullptr);

    // A record of zeros, as this program wrote before the record carried these settings: the
    // export choices and the correlation defaults stay; the line compression is at its start
    // values.
    std::vector<uint8_t> zeros(kSeqSettingsRecordSize, 0);
    igorExportSettings() = IgorExportSettings();
    igorExportSettings().withRaw2 = false;
    correlationParam().componentCount = 2;
    correlationParam().radiusConvention = 1;
    lineCompressSettings().vertical = 1;
    owner->takePrefRecord(prefrec::kTypeRecord, 2204, zeros);
    const IgorExportSettings& igor = igorExportSettings();
    EXPECT_TRUE(igor.withImage);
    EXPECT_TRUE(igor.withRaw1);
    EXPECT_FALSE(igor.withRaw2);
    EXPECT_NEAR(igor.elementRects[IgorExportSettings::Raw1].s.x, IgorExportSettings().elementRects[0].s.x, 1e-9);
    EXPECT_EQ(correlationParam().componentCount, 2);
    EXPECT_EQ(correlationParam().radiusConvention, 1);
    const LineCompressSettings& line = lineCompressSettings();
    EXPECT_TRUE(line.highest);
    EXPECT_FALSE(line.lowest || line.average || line.vertical || line.activeRoiOnly || line.followRoi);
    EXPECT_EQ(line.extremeN, 1);
    EXPECT_EQ(line.followRoiIndex, 0);

    // Switch words of zeros beside stored frames: the inverted switches (as picture, ratioF2) on,
    // the rest off; the sizes at their floors, a font size of 0 not taken.
    std::vector<uint8_t> framesOnly(kSeqSettingsRecordSize, 0);
    putF32(framesOnly, 40, 0.5f);
    igorExportSettings().noteFontSize = 30;
    owner->takePrefRecord(prefrec::kTypeRecord, 2204, framesOnly);
    EXPECT_TRUE(igor.imageAsPicture);
    EXPECT_TRUE(igor.withRatioF2);
    EXPECT_FALSE(igor.withImage);
    EXPECT_FALSE(igor.withRaw1);
    EXPECT_FALSE(igor.withNote);
    EXPECT_FLOAT_EQ(igor.lineSize, 0.1f);
    EXPECT_FLOAT_EQ(igor.adLineSize, 0.1f);
    EXPECT_EQ(igor.noteFontSize, 30) << "a size of 0 is not taken";

    std::vector<uint8_t> r(kSeqSettingsRecordSize, 0);
    put16(r, 2, uint16_t(1u << 5 | 1u << 11 | 1u << 7 | 1u << 10));  // image on, picture off, note, no time wave
    put16(r, 4, 0x2);                                                 // byte 12: the sparse plot
    put16(r, 8, uint16_t(int16_t(-3)));
    putF32(r, 18, 0.5f);
    putF32(r, 22, 0.01f);
    put16(r, 26, 200);
    putF32(r, 32, 0.6f);   // raw1 frame given as (0.6, 0.5)-(0.2, 0.1)
    putF32(r, 36, 0.5f);
    putF32(r, 40, 0.2f);
    putF32(r, 44, 0.1f);
    put16(r, 160, 3);      // columns
    put16(r, 162, 2);      // cell column
    put16(r, 164, 4);      // rows
    put16(r, 166, 1);      // cell row
    put16(r, 10, uint16_t(1u << 1 | 1u << 3 | 1u << 5 | 1u << 8));  // vertical, average, under range, follow
    put16(r, 12, 2);
    put16(r, 16, 5);
    put16(r, 276, uint16_t(1u | 1u << 2 | 3u << 3));
    owner->takePrefRecord(prefrec::kTypeRecord, 2204, r);
    EXPECT_TRUE(igor.withImage);
    EXPECT_FALSE(igor.imageAsPicture);
    EXPECT_TRUE(igor.withNote);
    EXPECT_TRUE(igor.noTimeWave);
    EXPECT_TRUE(igor.withRatioF2) << "bit 12 clear: on";
    EXPECT_TRUE(igor.withSparsePlot);
    EXPECT_FALSE(igor.imagePixelWaves);
    EXPECT_EQ(igor.adGraphCount, -3);
    EXPECT_FLOAT_EQ(igor.lineSize, 0.5f);
    EXPECT_FLOAT_EQ(igor.adLineSize, 0.1f);
    EXPECT_EQ(igor.noteFontSize, 72);
    const rectT<double>& raw1 = igor.elementRects[IgorExportSettings::Raw1];
    EXPECT_NEAR(raw1.o.x, 0.2, 1e-6);
    EXPECT_NEAR(raw1.o.y, 0.1, 1e-6);
    EXPECT_NEAR(raw1.s.x, 0.4, 1e-6);
    EXPECT_NEAR(raw1.s.y, 0.4, 1e-6);
    EXPECT_EQ(igor.gridColumns, 3);
    EXPECT_EQ(igor.cellColumn, 2);
    EXPECT_EQ(igor.gridRows, 4);
    EXPECT_EQ(igor.cellRow, 1);
    EXPECT_TRUE(line.vertical);
    EXPECT_TRUE(line.average);
    EXPECT_FALSE(line.highest || line.lowest);
    EXPECT_TRUE(line.ignoreUnderRange);
    EXPECT_FALSE(line.ignoreMasked);
    EXPECT_TRUE(line.followRoi);
    EXPECT_EQ(line.followRoiIndex, 2);
    EXPECT_EQ(line.extremeN, 5);
    EXPECT_EQ(correlationParam().radiusConvention, 1);
    EXPECT_EQ(correlationParam().tauD1Fixed, 1);
    EXPECT_EQ(correlationParam().componentCount, 3);

    // Written back and read again, every setting comes back (byte 10 of the export included).
    igorExportSettings().withRatioF2 = false;
    igorExportSettings().imageAllFrames = true;
    lineCompressSettings().average = 0;
    lineCompressSettings().lowest = 1;
    correlationParam().componentCount = 2;
    const IgorExportSettings igorWritten = igorExportSettings();
    const LineCompressSettings lineWritten = lineCompressSettings();
    std::vector<uint8_t> block(kSeqSettingsRecordSize, 0);
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2204, block));
    igorExportSettings() = IgorExportSettings();
    lineCompressSettings() = LineCompressSettings();
    correlationParam().componentCount = 1;
    owner->takePrefRecord(prefrec::kTypeRecord, 2204, block);
    EXPECT_FALSE(igorExportSettings().withRatioF2);
    EXPECT_TRUE(igorExportSettings().imageAllFrames);
    EXPECT_EQ(igorExportSettings().noTimeWave, igorWritten.noTimeWave);
    EXPECT_EQ(igorExportSettings().withNote, igorWritten.withNote);
    EXPECT_EQ(igorExportSettings().gridRows, 4);
    EXPECT_NEAR(igorExportSettings().elementRects[IgorExportSettings::Raw1].s.x, 0.4, 1e-6);
    EXPECT_TRUE(lineCompressSettings().lowest);
    EXPECT_FALSE(lineCompressSettings().highest || lineCompressSettings().average);
    EXPECT_EQ(lineCompressSettings().vertical, lineWritten.vertical);
    EXPECT_EQ(lineCompressSettings().extremeN, 5);
    EXPECT_EQ(correlationParam().componentCount, 2);
}

// The ROI colour table (2206), the record Copy keeps (2208) and the paste special choices (2209)
// go between the preference file and the run's globals through their record readers and writers.
TEST(SequenceSettingsGlue, roiColoursKeptCopyAndPasteChoicesAreRecords2206To2209)
{
    installImageGlue();
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    for (int16_t id : {int16_t(2206), int16_t(2208), int16_t(2209)})
        ASSERT_TRUE(reg.hasRegisteredOwner(prefrec::kTypeRecord, id)) << id;
    const std::vector<RGBColor> colorsSaved = globalRoiColorTable();
    std::vector<uint8_t> paramSaved(copiedImageSettings().param, copiedImageSettings().param + bip::kSize);
    const bool hadParam = copiedImageSettings().hasParam;
    const PasteSpecialChoices choicesSaved = pasteSpecialChoices();
    const auto fill = [&](int16_t id) {
        std::vector<uint8_t> block(size_t(prefrec::recordEntry(prefrec::kTypeRecord, id)->size), 0);
        EXPECT_TRUE(reg.owner(prefrec::kTypeRecord, id)->fillPrefRecord(prefrec::kTypeRecord, id, block));
        return block;
    };
    const auto take = [&](int16_t id, const std::vector<uint8_t>& stored) {
        reg.owner(prefrec::kTypeRecord, id)->takePrefRecord(prefrec::kTypeRecord, id, stored);
    };

    globalRoiColorTable()[3] = RGBColor{0x0102, 0x0304, 0x0506};
    std::vector<uint8_t> colors = fill(2206);
    EXPECT_EQ(colors, writeRoiColorTableRecord(globalRoiColorTable()));
    EXPECT_EQ(colors[18], 0x02);
    EXPECT_EQ(colors[19], 0x01);
    colors[30] = 0x34;   // colour 5's red
    colors[31] = 0x12;
    take(2206, colors);
    EXPECT_EQ(globalRoiColorTable()[5].red, 0x1234);
    EXPECT_EQ(globalRoiColorTable()[3], (RGBColor{0x0102, 0x0304, 0x0506}));

    copiedImageSettings().param[10] = 0x5A;
    std::vector<uint8_t> kept = fill(2208);
    ASSERT_EQ(kept.size(), bip::kSize);
    EXPECT_EQ(kept[10], 0x5A);
    copiedImageSettings().hasParam = false;
    kept[bip::kSize - 1] = 7;
    take(2208, kept);
    EXPECT_TRUE(copiedImageSettings().hasParam);
    EXPECT_EQ(copiedImageSettings().param[bip::kSize - 1], 7);

    pasteSpecialChoices() = PasteSpecialChoices();
    pasteSpecialChoices().setWord(PasteSpecialChoices::kPixelSize, true);
    std::vector<uint8_t> choices = fill(2209);
    EXPECT_EQ(choices, writePasteSpecialChoicesRecord(pasteSpecialChoices()));
    choices[0] = 0xFF;   // word 1, any value but zero
    take(2209, choices);
    EXPECT_TRUE(pasteSpecialChoices().word(PasteSpecialChoices::kBackground));
    EXPECT_TRUE(pasteSpecialChoices().word(PasteSpecialChoices::kPixelSize));
    EXPECT_FALSE(pasteSpecialChoices().word(PasteSpecialChoices::kRatio));

    globalRoiColorTable() = colorsSaved;
    readCopiedImageParamRecord(&copiedImageSettings(), paramSaved.data(), paramSaved.size());
    copiedImageSettings().hasParam = hadParam;
    pasteSpecialChoices() = choicesSaved;
}
