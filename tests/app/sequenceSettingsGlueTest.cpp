// Preference record 2204 belongs to the program-wide sequence settings once the image glue is in.
#include <gtest/gtest.h>

#include "sequence/core/SeqGlobalSettings.h"
#include "sequence/core/SeqImage.h"
#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "app/imageGlue.h"
#include "app/prefs/prefRecords.h"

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
    // The sequence settings, with the analyze switches in the words kept for them.
    std::vector<uint8_t> expected = writeSequenceSettings();
    writeAnalyzeParamIntoSettingsRecord(&expected);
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
