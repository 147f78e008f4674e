// The image glue's owners of preference records 2203 and 2210: the image-window options share
// record 2203 with the layout options, whose bits 6 and 7 and the bytes of other owners pass
// through a read and a write unchanged.
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/BioImageFilter.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/ImageOptionsRecord.h"
#include "app/imageGlue.h"
#include "app/model/layoutOptionFlags.h"
#include "app/prefs/prefRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct ImageOptionsPrefRecordTest : ::testing::Test {
    ImageWindowSettings window = imageWindowSettings();
    LayoutOptionFlags layout = LayoutOptionFlags::shared();
    BioImageFilterParam filter = bioImageFilterSettings();
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageGlue();
    }
    void TearDown() override
    {
        imageWindowSettings() = window;
        LayoutOptionFlags::shared() = layout;
        LayoutOptionRecordKeeper::shared().forgetRecord();
        bioImageFilterSettings() = filter;
    }
};

uint16_t imageOptionSwitchWord(const std::vector<uint8_t>& r)
{
    uint16_t w = 0;
    std::memcpy(&w, r.data() + 2, 2);
    return w;
}

} // namespace

TEST_F(ImageOptionsPrefRecordTest, LayoutBitsAndForeignBytesPassThroughTheImageOptions)
{
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2203);
    ASSERT_NE(owner, nullptr);
    std::vector<uint8_t> stored(kImageOptionsRecordSize, 0);
    const uint16_t word = (1u << 2) | (1u << 6) | (1u << 7);
    std::memcpy(stored.data() + 2, &word, 2);
    stored[46] = 1;   // the option another part of the program owns
    stored[12] = 50;
    imageWindowSettings().saveBackParams = false;
    owner->takePrefRecord(prefrec::kTypeRecord, 2203, stored);
    EXPECT_TRUE(imageWindowSettings().saveBackParams);
    EXPECT_TRUE(LayoutOptionFlags::shared().optionA);
    EXPECT_TRUE(LayoutOptionFlags::shared().optionB);

    imageWindowSettings().saveBackParams = false;
    LayoutOptionFlags::shared().optionA = false;
    std::vector<uint8_t> block(kImageOptionsRecordSize, 0);
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2203, block));
    ASSERT_EQ(block.size(), kImageOptionsRecordSize);
    EXPECT_EQ(imageOptionSwitchWord(block), uint16_t(1u << 7));
    EXPECT_EQ(block[46], 1);
    EXPECT_EQ(block[12], 50);
}

TEST_F(ImageOptionsPrefRecordTest, TheFilterSettingsGoThroughRecord2210)
{
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2210);
    ASSERT_NE(owner, nullptr);
    bioImageFilterSettings().kind = 11;
    std::strcpy(bioImageFilterSettings().formula, "sqrt(x)");
    std::vector<uint8_t> block;
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2210, block));
    ASSERT_EQ(block.size(), kFilterSettingsRecordSize);
    bioImageFilterSettings() = BioImageFilterParam{};
    owner->takePrefRecord(prefrec::kTypeRecord, 2210, block);
    EXPECT_EQ(bioImageFilterSettings().kind, 11);
    EXPECT_STREQ(bioImageFilterSettings().formula, "sqrt(x)");
}
