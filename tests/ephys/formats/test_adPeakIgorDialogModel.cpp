// The peak export dialog's behaviour without its window: the working copy, the controls'
// effects and what is shown.

#include "ephys/formats/AdPeakIgorDialogModel.h"
#include "core/pref.h"

#include <gtest/gtest.h>

namespace {
struct PeakIgorDialogSettingsGuard {
    AdPeakIgorSettings saved = adPeakIgorSettings();
    PeakIgorDialogSettingsGuard() { adPeakIgorSettings() = AdPeakIgorSettings(); }
    ~PeakIgorDialogSettingsGuard() { adPeakIgorSettings() = saved; }
};
} // namespace

TEST(AdPeakIgorDialog, TimeZeroFieldsFollowTheShownRecord)
{
    PeakIgorDialogSettingsGuard keep;
    AdPeakIgorDialogModel a("7C1 01", 120, {true, true, true, true});
    a.item(10);
    a.accept(false, false, 300, "other", 5);
    EXPECT_STREQ("other", adPeakIgorSettings().timeZeroDataID);
    EXPECT_EQ(1, adPeakIgorSettings().timeZeroMode);
    AdPeakIgorDialogModel b("7C1 02xxxxxxx", 240, {true, true, true, true});
    EXPECT_STREQ("7C1 02xxxx", b.copy.timeZeroDataID);
    EXPECT_EQ(240, b.copy.timeZeroSec);
    const AdPeakIgorDialogState s = b.state();
    EXPECT_EQ(10, s.timeZeroRadio);
    EXPECT_TRUE(s.showDataID);
    EXPECT_FALSE(s.showSeconds);
}

TEST(AdPeakIgorDialog, AbsentUnitsAndHiddenControls)
{
    PeakIgorDialogSettingsGuard keep;
    AdPeakIgorDialogModel m("x", 0, {true, false, true, true});
    m.item(36); // hide the peak trace of unit 1: it is absent anyway
    m.item(39); // hide the base trace of unit 0
    AdPeakIgorDialogState s = m.state();
    EXPECT_FALSE(s.unitEnabled[1]);
    EXPECT_FALSE(s.showPeak[1] || s.showBase[1] || s.peakWell[1] || s.baseWell[1]);
    EXPECT_TRUE(s.showPeak[0]);
    EXPECT_FALSE(s.showBase[0]);
    EXPECT_TRUE(s.peakWell[0]);
    m.item(18); // black traces: no colour wells
    EXPECT_FALSE(m.state().peakWell[0]);

    // Raw off hides the layout box but keeps its state.
    m.item(16);
    EXPECT_EQ(0, m.copy.rawLayout);
    m.item(5);
    s = m.state();
    EXPECT_FALSE(s.showRawLayout);
    m.item(5);
    s = m.state();
    EXPECT_TRUE(s.showRawLayout);
    EXPECT_FALSE(s.rawLayout);
    m.item(6);
    EXPECT_FALSE(m.state().showMeanControls);
}

TEST(AdPeakIgorDialog, LabelsAreCutTo19Characters)
{
    PeakIgorDialogSettingsGuard keep;
    AdPeakIgorDialogModel m("x", 0, {true, true, true, true});
    m.item(43, QString(25, 'p'));
    m.item(50, QString());
    EXPECT_EQ(std::string(19, 'p'), m.copy.peakLabel[0]);
    EXPECT_STREQ("", m.copy.baseLabel[3]);
    // Cancel: the program's settings stay as they were.
    EXPECT_STREQ("peak1", adPeakIgorSettings().peakLabel[0]);
    m.accept(true, false, 70000, "", 0);
    EXPECT_EQ(std::string(19, 'p'), adPeakIgorSettings().peakLabel[0]);
    EXPECT_EQ(1, adPeakIgorSettings().saveTable);
    EXPECT_EQ(int16_t(70000), adPeakIgorSettings().meanWindowSec);
}
