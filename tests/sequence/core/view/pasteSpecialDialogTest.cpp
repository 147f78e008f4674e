// The paste special dialog, offscreen: its boxes show the stored choices, All and None, OK and
// Cancel.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/core/view/SeqImagePasteSpecialDialog.h"

#include "platform/gui/ApplicationNS.h"
#include "sequence/core/BioImageParam.h"
#include "ui/dialogT.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Script {
    std::vector<std::function<int64_t(dialogT&)>> steps;
    size_t at = 0;
    int64_t operator()(dialogT& d) { return at < steps.size() ? steps[at++](d) : 2; }
};

bool enabled(dialogT& d, int64_t tag)
{
    QWidget* w = d.viewWithTag(tag);
    return w && w->isEnabled();
}

struct PasteSpecialDialogTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        saved = pasteSpecialChoices();
    }
    void TearDown() override { pasteSpecialChoices() = saved; }
    PasteSpecialChoices saved;
};

} // namespace

TEST_F(PasteSpecialDialogTest, AllAndNoneTickEveryBoxAndGreyThemselves)
{
    pasteSpecialChoices() = PasteSpecialChoices();
    pasteSpecialChoices().setWord(PasteSpecialChoices::kScaleBar, true);
    SeqImageOffline image;
    uint8_t record[bip::kSize] = {};
    Script s;
    s.steps = {[](dialogT& d) {
                   EXPECT_TRUE(d.isControlOn(10));   // the scale bar's box
                   EXPECT_FALSE(d.isControlOn(3));
                   EXPECT_TRUE(enabled(d, 15));
                   EXPECT_TRUE(enabled(d, 16));
                   return int64_t(15);
               },
               [](dialogT& d) {
                   for (int64_t tag : PasteSpecialChoices::kTagWalk)
                       EXPECT_TRUE(d.isControlOn(tag)) << tag;
                   EXPECT_FALSE(enabled(d, 15));
                   EXPECT_TRUE(enabled(d, 16));
                   return int64_t(16);
               },
               [](dialogT& d) {
                   for (int64_t tag : PasteSpecialChoices::kTagWalk)
                       EXPECT_FALSE(d.isControlOn(tag)) << tag;
                   EXPECT_TRUE(enabled(d, 15));
                   EXPECT_FALSE(enabled(d, 16));
                   return int64_t(2);
               }};
    EXPECT_EQ(pasteSpecialDialogWith(image, record, std::ref(s)), 257);
    EXPECT_EQ(s.at, 3u);
    // Cancel keeps the stored choices.
    EXPECT_TRUE(pasteSpecialChoices().word(PasteSpecialChoices::kScaleBar));
    EXPECT_FALSE(pasteSpecialChoices().word(PasteSpecialChoices::kBackground));
}

TEST_F(PasteSpecialDialogTest, OkStoresTheBoxesKeepsTheTailAndPastes)
{
    pasteSpecialChoices() = PasteSpecialChoices();
    pasteSpecialChoices().bytes[100] = 0x5A;
    SeqImageOffline source;
    source.pixelSizeUm = 0.5f;
    uint8_t record[bip::kSize];
    source.getParamRecord(record, true);
    SeqImageOffline image;
    Script s;
    s.steps = {[](dialogT& d) {
        d.turnControl(14, true, true);   // pixel size
        return int64_t(1);
    }};
    EXPECT_EQ(pasteSpecialDialogWith(image, record, std::ref(s)), 0);
    EXPECT_TRUE(pasteSpecialChoices().word(PasteSpecialChoices::kPixelSize));
    EXPECT_FALSE(pasteSpecialChoices().word(PasteSpecialChoices::kMagnification));
    EXPECT_EQ(pasteSpecialChoices().bytes[100], 0x5A);
    EXPECT_EQ(image.pixelSizeUm, 0.5f);
}
