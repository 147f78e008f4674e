// The experiment data glue: the owner of preference record 2114 (the A/D peak measures' shared
// settings).

#include <gtest/gtest.h>

#include "ephys/data/AdPeakGlobals.h"
#include "app/ephysDataGlue.h"
#include "app/fileOpenPanel.h"
#include "app/prefs/prefRecords.h"

#include <cstring>
#include <vector>

TEST(EphysDataGlue, peakSettingsRecordIsFilledAndTaken)
{
    installEphysDataGlue();
    PrefRecordRegistry& registry = PrefRecordRegistry::shared();
    ASSERT_TRUE(registry.hasRegisteredOwner(prefrec::kTypeRecord, 2114));
    PrefRecordOwner* owner = registry.owner(prefrec::kTypeRecord, 2114);
    ASSERT_NE(owner, nullptr);

    const AdPeakGlobals saved = adPeakGlobals();
    std::vector<uint8_t> block(428, 0);
    const uint16_t color[3] = {11, 22, 33};
    std::memcpy(block.data() + 6 * 2, color, 6);  // peak colour of measure 2
    const int16_t rect[4] = {10, 20, 110, 220};
    std::memcpy(block.data() + 340, rect, 8);
    owner->takePrefRecord(prefrec::kTypeRecord, 2114, block);
    EXPECT_EQ(adPeakGlobals().peakColor[2].green, 22);
    EXPECT_DOUBLE_EQ(adPeakGlobals().peakPlotFrame.s.x, 200);

    std::vector<uint8_t> out;
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2114, out));
    EXPECT_EQ(out, block);

    adPeakGlobals() = saved;
    registry.removeOwner(owner);
    setPacketListReader(nullptr);
}
