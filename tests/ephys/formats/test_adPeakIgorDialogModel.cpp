// The peak export dialog's behaviour without its window: the working copy, the controls'
// effects and what is shown.

#include "ephys/formats/AdPeakIgorDialogModel.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

// A label or data ID typed with letters beyond ASCII is cut before the character that does not
// fit whole in the record's 19 bytes, never inside it.
TEST(AdPeakIgorDialog, LabelCutInsideACharacterKeepsWholeCharacters)
{
    PeakIgorDialogSettingsGuard keep;
    struct Case {
        QString typed;
        QString kept;
    };
    const QString mu = QString::fromUtf8("\u00b5");          // 2 bytes
    const QString euro = QString::fromUtf8("\u20ac");        // 3 bytes
    const std::vector<Case> cases = {
        {mu.repeated(12), mu.repeated(9)},                       // 24 bytes: 9 whole, 18 bytes
        {QString(18, 'a') + QString::fromUtf8("\u00e9"), QString(18, 'a')},
        {QString(17, 'a') + euro, QString(17, 'a')},
        {QString(16, 'a') + euro, QString(16, 'a') + euro},      // exactly 19 bytes
        {QString(17, 'a') + mu, QString(17, 'a') + mu},          // exactly 19 bytes
    };
    for (const Case& c : cases) {
        AdPeakIgorDialogModel m("x", 0, {true, true, true, true});
        m.item(44, c.typed);
        m.item(48, c.typed);
        m.accept(false, false, 0, c.typed, 0);
        for (const char* stored : {m.copy.peakLabel[1], m.copy.baseLabel[1], adPeakIgorSettings().timeZeroDataID}) {
            EXPECT_LE(std::strlen(stored), 19u);
            EXPECT_EQ(c.kept, QString::fromUtf8(stored)) << c.typed.toStdString();
            EXPECT_FALSE(QString::fromUtf8(stored).contains(QChar::ReplacementCharacter));
        }
    }
}
