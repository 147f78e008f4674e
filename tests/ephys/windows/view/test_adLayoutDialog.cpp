#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "ephys/windows/FrameInSheet.h"
#include "ephys/windows/view/adLayoutDialog.h"
#include "ui/dialogT.h"

#include <functional>

namespace {

MacAdPrintDialog someLayout()
{
    MacAdPrintDialog s;
    s.gridCounts[0] = 2;
    s.gridCounts[1] = 3;
    s.lineWidth = 0;   // the default
    s.frameBorder = true;
    s.gridInPanels = true;
    return s;
}

struct LayoutDialogTest : ::testing::Test {
    void SetUp() override { ApplicationNS::shared(); }
};

} // namespace

TEST_F(LayoutDialogTest, FieldsShowTheSettingsAndOkTakesTheEntries)
{
    MacAdPrintDialog s = someLayout();
    const statusT st = adLayoutDialogWith(s, [](dialogT& d) {
        EXPECT_EQ(2, d.getInt(5));
        EXPECT_EQ(3, d.getInt(6));
        EXPECT_DOUBLE_EQ(1.0, d.getDouble(9));   // not positive: shown as the default
        EXPECT_TRUE(d.isControlOn(11));
        EXPECT_TRUE(d.isControlOn(17));
        EXPECT_FALSE(d.isControlOn(10));
        EXPECT_FALSE(d.isControlOn(18));
        d.setString(5, QStringLiteral("4"));
        d.setString(6, QStringLiteral("1"));
        d.setString(9, QStringLiteral("2.5"));
        d.turnControl(10, true, true);
        d.turnControl(11, false, true);
        d.turnControl(12, true, true);
        d.turnControl(13, true, true);
        d.turnControl(18, true, true);
        return int64_t(1);
    });
    ASSERT_EQ(0, st);
    EXPECT_EQ(4, s.gridCounts[0]);
    EXPECT_EQ(1, s.gridCounts[1]);
    EXPECT_EQ(4, s.framesPerSheet());
    EXPECT_DOUBLE_EQ(2.5, s.lineWidth);
    EXPECT_TRUE(s.oneChannelPanel);
    EXPECT_FALSE(s.frameBorder);
    EXPECT_TRUE(s.detailedFrame);
    EXPECT_TRUE(s.furtherSwitch);
    EXPECT_TRUE(s.gridInPanels);
    EXPECT_TRUE(s.pageLabel);
}

// Columns or rows of 0 or less would divide the frame placement by zero.
TEST_F(LayoutDialogTest, ColumnsAndRowsBelowOneAreTakenAsOne)
{
    for (const char* entry : {"0", "-3", "x"}) {
        MacAdPrintDialog s = someLayout();
        ASSERT_EQ(0, adLayoutDialogWith(s, [&](dialogT& d) {
                      d.setString(5, QString::fromLatin1(entry));
                      d.setString(6, QString::fromLatin1(entry));
                      return int64_t(1);
                  }));
        EXPECT_EQ(1, s.gridCounts[0]) << entry;
        EXPECT_EQ(1, s.gridCounts[1]) << entry;
        EXPECT_EQ(1, s.framesPerSheet()) << entry;
    }
}

// Stroking a trace with a line millions of points wide took minutes a panel: a width typed
// above 32,767 is taken as 32,767 (the widest the A/D windows draw); 0 and what is no number keep
// the default.
TEST_F(LayoutDialogTest, RegressionALineWidthBeyond32767IsTakenAs32767)
{
    const struct {
        const char* typed;
        double taken;   // not positive: the default
    } cases[] = {{"1e6", 32767}, {"inf", 32767}, {"32767", 32767}, {"40000.5", 32767},
                 {"2.5", 2.5},   {"0", 0},       {"-3", -3}};
    for (const auto& c : cases) {
        MacAdPrintDialog s = someLayout();
        ASSERT_EQ(0, adLayoutDialogWith(s, [&](dialogT& d) {
                      d.setString(9, QString::fromLatin1(c.typed));
                      return int64_t(1);
                  }));
        EXPECT_EQ(s.lineWidth, c.taken) << c.typed;
    }
    MacAdPrintDialog s = someLayout();
    ASSERT_EQ(0, adLayoutDialogWith(s, [&](dialogT& d) {
                  d.setString(9, QStringLiteral("nan"));
                  return int64_t(1);
              }));
    EXPECT_FALSE(s.lineWidth > 0) << "no number: the default";
}

TEST_F(LayoutDialogTest, CancelAfterEditingChangesNothing)
{
    MacAdPrintDialog s = someLayout();
    int passes = 0;
    ASSERT_EQ(257, adLayoutDialogWith(s, [&](dialogT& d) {
                  ++passes;
                  d.setString(5, QStringLiteral("7"));
                  d.turnControl(10, true, true);
                  return int64_t(passes == 1 ? 10 : 2);   // a check box first, then Cancel
              }));
    EXPECT_EQ(2, passes);
    const MacAdPrintDialog want = someLayout();
    EXPECT_EQ(want.fillPageSettings(), s.fillPageSettings());
}
