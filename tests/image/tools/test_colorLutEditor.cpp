// The colour-table editor's lists and what registering, updating and removing a table keeps.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "image/tools/ColorLutEditor.h"
#include "image/core/ImageBase.h"
#include "core/pref.h"

namespace {

ColorLutRef namedLut(const char* name, int16_t index)
{
    auto lut = std::make_shared<ColorLut>(QString::fromLatin1(name), index);
    lut->byFormula = true;
    lut->formulaR = lut->formulaG = lut->formulaB = QStringLiteral("x");
    return lut;
}

struct ColorLutEditorTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        Pref(QStringLiteral("ColotLut_UserPref")).setValue(QVariantList{});
        image.ownLuts = {namedLut("stored b", 9002), namedLut("stored a", 9001)};
        image.curDispRecord->lutID = 9001;
    }
    void TearDown() override { Pref(QStringLiteral("ColotLut_UserPref")).setValue(QVariantList{}); }
    ImageBase image;
};

TEST_F(ColorLutEditorTest, OpensOnACopyOfTheTableInUseWithSortedLists)
{
    ColorLutEditor e(&image);
    ASSERT_TRUE(e.clut);
    EXPECT_EQ(e.clut->index, 9001);
    EXPECT_NE(e.clut.get(), image.ownLuts[1].get()) << "the editor works on a copy";
    ASSERT_EQ(e.lutsFile.size(), 2);
    EXPECT_EQ(e.lutsFile[0]->index, 9001);
    EXPECT_EQ(e.lutsFile[1]->index, 9002);
    EXPECT_EQ(e.category, ColorLutEditor::kFileProper);
    EXPECT_EQ(e.categoryText(), QStringLiteral("file proper"));
    EXPECT_EQ(e.selectedRow, 0);
    EXPECT_FALSE(e.dirty);
    EXPECT_FALSE(e.canUpdateOriginal());
}

TEST_F(ColorLutEditorTest, FormulaChangeRecomputesAndUpdateOriginalReplacesTheStoredTable)
{
    ColorLutEditor e(&image);
    EXPECT_EQ(e.clut->rgbs().data()[255].x, 65535);
    e.clut->formulaR = QStringLiteral("0");
    e.formulaChanged();
    EXPECT_TRUE(e.dirty);
    EXPECT_EQ(e.clut->rgbs().data()[255].x, 0) << "entries computed from the new formula";
    EXPECT_TRUE(e.canUpdateOriginal());
    e.updateOriginal();
    EXPECT_FALSE(e.dirty);
    EXPECT_EQ(e.lutsFile[0]->formulaR, QStringLiteral("0"));
    EXPECT_NE(e.lutsFile[0].get(), e.clut.get());
    // The image keeps its table until OK.
    EXPECT_EQ(image.ownLuts[1]->formulaR, QStringLiteral("x"));
    EXPECT_EQ(e.finish(true, nullptr), 0);
    const ColorLutRef stored = ColorLut::lutOfIndex(9001, &image);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->formulaR, QStringLiteral("0"));
}

TEST_F(ColorLutEditorTest, UnregisteredNumberDisablesUpdateOriginal)
{
    ColorLutEditor e(&image);
    e.clut->index = 12345;
    e.paramChanged();
    EXPECT_TRUE(e.notRegistered);
    EXPECT_EQ(e.categoryText(), QStringLiteral("not registered"));
    EXPECT_FALSE(e.canUpdateOriginal());
    e.updateOriginal();
    EXPECT_TRUE(e.dirty) << "nothing was stored";
}

TEST_F(ColorLutEditorTest, TwoCopiesInTheUserListAndUpdateOriginalReplacesTheFirst)
{
    ColorLutEditor e(&image);
    e.clut->index = 7000;
    e.putToUserPref();
    e.putToUserPref();
    ASSERT_EQ(e.lutsUser.size(), 2);
    EXPECT_EQ(e.category, ColorLutEditor::kUserPref);
    e.clut->name = QStringLiteral("renamed");
    e.paramChanged();
    e.updateOriginal();
    EXPECT_EQ(e.lutsUser[0]->name, QStringLiteral("renamed"));
    EXPECT_EQ(e.lutsUser[1]->name, QStringLiteral("stored a"));
    // Removing from the stored list leaves the user's list alone.
    e.removeLut(true, 0);
    EXPECT_EQ(e.lutsFile.size(), 1);
    EXPECT_EQ(e.lutsUser.size(), 2);
    e.removeLut(false, 5);   // no such row
    EXPECT_EQ(e.lutsUser.size(), 2);
    EXPECT_EQ(e.finish(true, nullptr), 0);
    const ColorLutList user = ColorLut::lutsUserPref();
    ASSERT_EQ(user.size(), 2);
    EXPECT_EQ(user[0]->name, QStringLiteral("renamed"));
    EXPECT_EQ(image.ownLuts.size(), 1);
}

TEST_F(ColorLutEditorTest, OkWithUnstoredChangesAsksAndCancelKeepsNothing)
{
    ColorLutEditor e(&image);
    e.putToUserPref();
    e.clut->name = QStringLiteral("changed");
    e.paramChanged();
    int asked = 0;
    EXPECT_EQ(e.finish(true, [&](const QString&) -> statusT { ++asked; return 257; }), 257);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ColorLut::lutsUserPref().isEmpty()) << "the editor stays open, nothing stored";
    EXPECT_EQ(e.finish(false, nullptr), 0);
    EXPECT_TRUE(ColorLut::lutsUserPref().isEmpty());
    EXPECT_EQ(image.ownLuts.size(), 2);
    EXPECT_EQ(e.finish(true, [&](const QString&) -> statusT { ++asked; return 0; }), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ColorLut::lutsUserPref().size(), 1);
}

TEST_F(ColorLutEditorTest, SelectingAnotherTableEditsItAndDropsChanges)
{
    ColorLutEditor e(&image);
    e.paramChanged();
    e.selectLut(e.lutsFile[1]);
    EXPECT_EQ(e.clut->index, 9002);
    EXPECT_FALSE(e.dirty);
    EXPECT_EQ(e.selectedRow, 1);
    e.paramChanged();
    e.selectLut(e.lutsFile[1]);   // the same number: the edit stays
    EXPECT_TRUE(e.dirty);
}

} // namespace
