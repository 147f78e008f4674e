#include <gtest/gtest.h>

#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/windows/view/adMemoFormatDialog.h"
#include "ui/dialogT.h"
#include "core/pref.h"

#include <QVariant>

#include <vector>

namespace {

// Plays a script of passes: each step may turn switches and answers the item that ended it.
struct Script {
    std::vector<std::function<int64_t(dialogT&)>> steps;
    size_t at = 0;
    int64_t operator()(dialogT& d) { return at < steps.size() ? steps[at++](d) : 2; }
};

struct MemoTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        saved = adWindowSettings().summaryItems;
    }
    void TearDown() override { adWindowSettings().summaryItems = saved; }
    uint16_t saved = 0;
};

} // namespace

TEST_F(MemoTest, SwitchesShowTheItemsAndOkTakesThem)
{
    adWindowSettings().summaryItems = adSummary::kDataID | adSummary::kGains | adSummary::kFitAsTau;
    Script s;
    s.steps.push_back([](dialogT& d) {
        EXPECT_TRUE(d.isControlOn(5));
        EXPECT_FALSE(d.isControlOn(4));
        EXPECT_TRUE(d.isControlOn(20));
        EXPECT_TRUE(d.isControlOn(106));
        EXPECT_FALSE(d.isControlOn(107));
        EXPECT_TRUE(d.isControlOn(12));
        d.turnControl(5, false, true);
        d.turnControl(15, true, true);
        return int64_t(15);
    });
    s.steps.push_back([](dialogT&) { return int64_t(107); });   // every measure
    s.steps.push_back([](dialogT&) { return int64_t(11); });    // parameters, not time constants
    s.steps.push_back([](dialogT& d) {
        EXPECT_TRUE(d.isControlOn(107));
        EXPECT_FALSE(d.isControlOn(106));
        return int64_t(1);
    });
    EXPECT_EQ(0, adMemoFormatDialogWith(std::ref(s)));
    EXPECT_EQ(adSummary::kDuration | adSummary::kGains | adSummary::kEveryMeasure, adWindowSettings().summaryItems);
}

TEST_F(MemoTest, RadioPairKeepsTheLastHalfChosen)
{
    adWindowSettings().summaryItems = 0;
    Script s;
    s.steps = {[](dialogT&) { return int64_t(107); }, [](dialogT&) { return int64_t(106); },
               [](dialogT&) { return int64_t(1); }};
    EXPECT_EQ(0, adMemoFormatDialogWith(std::ref(s)));
    EXPECT_FALSE(adWindowSettings().hasSummaryItem(adSummary::kEveryMeasure));
}

TEST_F(MemoTest, CancelLeavesEveryItemAsItWas)
{
    adWindowSettings().summaryItems = adSummary::kDefault;
    Script s;
    s.steps = {[](dialogT& d) {
                   d.turnControl(5, false, true);
                   return int64_t(5);
               },
               [](dialogT&) { return int64_t(12); }, [](dialogT&) { return int64_t(2); }};
    EXPECT_EQ(257, adMemoFormatDialogWith(std::ref(s)));
    EXPECT_EQ(adSummary::kDefault, adWindowSettings().summaryItems);
}

TEST_F(MemoTest, KineticsSwitchShowsThePreferenceAndOnlyOkStoresIt)
{
    struct Case {
        bool stored;
        bool turned;
        int64_t ending;
        bool after;
    };
    const Case cases[] = {
        {false, true, 1, true},
        {true, false, 1, false},
        {false, true, 2, false},   // Cancel keeps what was stored
        {true, false, 2, true},
    };
    Pref pref(QString::fromLatin1(kAdLogPeakWithKineticsKey));
    for (const Case& c : cases) {
        pref.setValue(QVariant(c.stored));
        Script s;
        s.steps = {[&c](dialogT& d) {
                       EXPECT_EQ(c.stored, d.isControlOn(kAdMemoKineticsSwitch));
                       d.turnControl(kAdMemoKineticsSwitch, c.turned, true);
                       return kAdMemoKineticsSwitch;
                   },
                   [&c](dialogT& d) {
                       EXPECT_EQ(c.turned, d.isControlOn(kAdMemoKineticsSwitch));
                       return c.ending;
                   }};
        EXPECT_EQ(c.ending == 1 ? 0 : 257, adMemoFormatDialogWith(std::ref(s)));
        EXPECT_EQ(c.after, pref.getBool(!c.after)) << c.stored << c.turned << c.ending;
    }
    pref.setValue(QVariant(false));
}
