// The image glue's owners of preference records 2203 and 2210: the image-window options share
// record 2203 with the layout options, whose bits and the bytes of other owners pass through a
// read and a write unchanged.
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/BioImageFilter.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/ImageOptionsRecord.h"
#include "app/imageGlue.h"
#include "app/model/layoutOptionFlags.h"
#include "app/prefs/prefRecords.h"
#include "image/formats/BioImageExportImageData.h"
#include "image/core/BioImage.h"
#include "image/core/TimeStampFormat.h"
#include "image/core/memoOut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct ImageOptionsPrefRecordTest : ::testing::Test {
    ImageWindowSettings window = imageWindowSettings();
    LayoutOptionFlags layout = LayoutOptionFlags::shared();
    BioImageFilterParam filter = bioImageFilterSettings();
    BioImage::KeepParamSwitches keep = BioImage::keepParams;
    // A record read sets these too; later tests read the information text and stamps with them.
    MemoOutOption memo = globalMemoOutOption();
    ImageExportStoredSettings exportSettings = imageExportStoredSettings();
    TimeStampFormat stamp = timeStampFormat();
    BioImageExportImageData::Remembered exportChoices = BioImageExportImageData::remembered();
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
        BioImage::keepParams = keep;
        globalMemoOutOption() = memo;
        imageExportStoredSettings() = exportSettings;
        timeStampFormat() = stamp;
        BioImageExportImageData::remembered() = exportChoices;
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
    BioImage::keepParams.background = false;
    // A record written before the keep-background switch had bit 6: both layout options on.
    owner->takePrefRecord(prefrec::kTypeRecord, 2203, stored);
    EXPECT_TRUE(imageWindowSettings().saveBackParams);
    EXPECT_TRUE(LayoutOptionFlags::shared().optionA);
    EXPECT_TRUE(LayoutOptionFlags::shared().optionB);
    EXPECT_FALSE(BioImage::keepParams.background);

    imageWindowSettings().saveBackParams = false;
    LayoutOptionFlags::shared().optionA = false;
    std::vector<uint8_t> block(kImageOptionsRecordSize, 0);
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2203, block));
    ASSERT_EQ(block.size(), kImageOptionsRecordSize);
    EXPECT_EQ(imageOptionSwitchWord(block), uint16_t(imageoptionswitch::kLayoutB | imageoptionswitch::kSwitchLayoutMoved));
    EXPECT_EQ(block[46], 1);
    EXPECT_EQ(block[12], 50);
}

TEST_F(ImageOptionsPrefRecordTest, KeepBackgroundAndTheLayoutOptionsKeepApartThroughTheRecord)
{
    // Both used bit 6: the keep-background choice was overwritten by layout option A.
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2203);
    ASSERT_NE(owner, nullptr);
    struct Case {
        bool background, a, b;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{true, false, true}, Case{false, true, true}}) {
        BioImage::keepParams.background = c.background;
        LayoutOptionFlags::shared() = {c.a, c.b};
        std::vector<uint8_t> block(kImageOptionsRecordSize, 0);
        ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2203, block));
        BioImage::keepParams.background = !c.background;
        LayoutOptionFlags::shared() = {!c.a, !c.b};
        owner->takePrefRecord(prefrec::kTypeRecord, 2203, block);
        EXPECT_EQ(BioImage::keepParams.background, c.background) << c.background << c.a << c.b;
        EXPECT_EQ(LayoutOptionFlags::shared().optionA, c.a) << c.background << c.a << c.b;
        EXPECT_EQ(LayoutOptionFlags::shared().optionB, c.b) << c.background << c.a << c.b;
    }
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

// The export panel's TIFF type, pack-into-one-file switch and segment count come back from the
// preference file (they were forgotten at every quit): bit 1 of the switches, offsets 22 and 12.
TEST_F(ImageOptionsPrefRecordTest, TheExportPanelsChoicesGoThroughRecord2203)
{
    using BioImageExportImageData::remembered;
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2203);
    ASSERT_NE(owner, nullptr);
    const struct Case {
        uint16_t switches;
        int16_t segments, type;
        bool pack;
        int readSegments, readType;
    } cases[] = {
        {uint16_t(1u << 1), 7, 3, true, 7, 3},
        {0, 0, 6, false, 100, 6},   // no segment count stored: 100
        {uint16_t((1u << 1) | (1u << 2)), -5, 1, true, 100, 1},
        {0, 30, 0, false, 30, 4},   // no type stored yet: the panel's first choice stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> stored(kImageOptionsRecordSize, 0);
        std::memcpy(stored.data() + 2, &c.switches, 2);
        std::memcpy(stored.data() + 12, &c.segments, 2);
        std::memcpy(stored.data() + 22, &c.type, 2);
        remembered() = {};
        owner->takePrefRecord(prefrec::kTypeRecord, 2203, stored);
        EXPECT_EQ(remembered().packToStack, c.pack);
        EXPECT_EQ(remembered().segmentCount, c.readSegments);
        EXPECT_EQ(remembered().tiffType, c.readType);
    }
    // The choices of the last export are written back.
    remembered().packToStack = true;
    remembered().segmentCount = 12;
    remembered().tiffType = 2;
    std::vector<uint8_t> block(kImageOptionsRecordSize, 0);
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2203, block));
    EXPECT_TRUE(imageOptionSwitchWord(block) & (1u << 1));
    int16_t segments = 0, type = 0;
    std::memcpy(&segments, block.data() + 12, 2);
    std::memcpy(&type, block.data() + 22, 2);
    EXPECT_EQ(segments, 12);
    EXPECT_EQ(type, 2);
    remembered().packToStack = false;
    ASSERT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2203, block));
    EXPECT_FALSE(imageOptionSwitchWord(block) & (1u << 1));
}
