// The analyse dialog without its window: the opening check of the ranges, the fields in the
// sequence's time unit, the edits, Cancel putting everything back and OK reading back the
// fields and telling the windows only when something changed.

#include "sequence/plots/SeqPlotAnalyzeDialogModel.h"

#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<int64_t> gPosted;
void recordPost(int64_t code, int64_t, int64_t) { gPosted.push_back(code); }

struct PostRecorder {
  PostRecorder() {
    gPosted.clear();
    qvSetWindowPoster(recordPost);
  }
  ~PostRecorder() { qvSetWindowPoster(nullptr); }
  size_t analysisChanges() {
    qvDrainMainQueue();
    return size_t(std::count(gPosted.begin(), gPosted.end(), int64_t(31047)));
  }
};

}  // namespace

TEST(SeqPlotAnalyzeDialogModel, decimalsOfShownValues) {
  struct Case {
    double v;
    int k;
    int decimals;
  } cases[] = {{0, 3, 0},      {123.4, 3, 0}, {12.34, 3, 1}, {0.5, 3, 3},       {2.0, 2, 1},
               {-12.34, 3, 1}, {1500, 3, 0},  {0.0002, 3, 3}, {0.00002, 3, 4}, {1e6, 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(analyzeDialogDecimals(c.v, c.k), c.decimals) << c.v;
}

TEST(SeqPlotAnalyzeDialogModel, openingResetsRangesOutsideTheShownTime) {
  SeqPlotAnalyzeParam p;
  p.maxRange[0] = 200;
  p.maxRange[1] = 300;
  p.minRange[0] = -50;
  p.minRange[1] = -10;
  p.slopeRange[0] = 500;  // never reset
  p.slopeRange[1] = 600;
  p.baselineRange[0] = 99.0;  // overlaps by exactly three intervals of 1/3 s: stays
  p.baselineRange[1] = 120.0;
  p.fitRange[0] = 99.5;  // by less: reset
  p.fitRange[1] = 130;
  p.stats[0].range[0] = 40;  // reversed but well inside: stays as it is
  p.stats[0].range[1] = 20;
  analyzeDialogCheckRanges(&p, {0, 100}, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(p.maxRange[0], 10);
  EXPECT_DOUBLE_EQ(p.maxRange[1], 90);
  EXPECT_DOUBLE_EQ(p.minRange[0], 15);
  EXPECT_DOUBLE_EQ(p.minRange[1], 85);
  EXPECT_EQ(p.slopeRange[0], 500);
  EXPECT_EQ(p.baselineRange[0], 99.0);
  EXPECT_DOUBLE_EQ(p.fitRange[0], 25);
  EXPECT_DOUBLE_EQ(p.fitRange[1], 75);
  EXPECT_EQ(p.stats[0].range[0], 40);
  EXPECT_EQ(p.stats[0].range[1], 20);
  // The default {0, 2} overlaps by two seconds, six intervals: it stays.
  EXPECT_EQ(p.stats[1].range[0], 0);
  EXPECT_EQ(p.stats[1].range[1], 2);
}

// A shown range typed backwards (100 .. 0 s): the ranges reset by the opening and those set to
// the shown range keep their start before their end, as on the same range running forwards.
TEST(SeqPlotAnalyzeDialogModel, rangesTakenFromABackwardsShownRangeRunForwards) {
  SeqPlotAnalyzeParam p;
  p.maxRange[0] = 200;
  p.maxRange[1] = 300;
  p.fitRange[0] = -50;
  p.fitRange[1] = -10;
  p.baselineRange[0] = 20;  // inside: stays
  p.baselineRange[1] = 40;
  analyzeDialogCheckRanges(&p, {100, 0}, 1);
  EXPECT_DOUBLE_EQ(p.maxRange[0], 10);
  EXPECT_DOUBLE_EQ(p.maxRange[1], 90);
  EXPECT_DOUBLE_EQ(p.fitRange[0], 25);
  EXPECT_DOUBLE_EQ(p.fitRange[1], 75);
  EXPECT_EQ(p.baselineRange[0], 20);
  SeqPlotAnalyzeDialogModel m(&p, 0);
  m.open({100, 0}, 1);
  EXPECT_TRUE(m.item(105, {30, 20}));  // fit range = shown range
  EXPECT_EQ(p.fitRange[0], 20);
  EXPECT_EQ(p.fitRange[1], 30);
}

TEST(SeqPlotAnalyzeDialogModel, fieldsInMilliseconds) {
  SeqPlotAnalyzeParam p;
  p.maxRange[1] = 1.5;
  p.maxWindowBefore = 0.002f;
  p.durationLevel = 0.5;
  p.riseLevelFrom = double(0.29f);
  p.eventThreshold = 1.256;
  SeqPlotAnalyzeDialogModel m(&p, -1);
  EXPECT_EQ(m.unitName(), QStringLiteral("msec"));
  EXPECT_EQ(m.fieldText(22), QStringLiteral("1500"));
  EXPECT_EQ(m.fieldText(10), QStringLiteral("2.0"));
  EXPECT_EQ(m.fieldText(58), QStringLiteral("50"));
  // 0.29 in single precision lies just below 29 %: shown as the whole percent it stands for.
  EXPECT_EQ(m.fieldText(61), QStringLiteral("29"));
  EXPECT_EQ(m.fieldText(39), QStringLiteral("1.26"));
  EXPECT_EQ(m.fieldText(999), QString());
  // Typing 3 into field 10 stores 0.003 s at the end.
  SeqPlotAnalyzeDialogModel::EndFields f = m.currentFields();
  f.maxBefore = 3;
  EXPECT_EQ(m.finish(true, f), 0);
  EXPECT_EQ(p.maxWindowBefore, 0.003f);
  // A range field stores at once.
  EXPECT_TRUE(m.rangeFieldEdited(21, 250));
  EXPECT_DOUBLE_EQ(p.maxRange[0], 0.25);
  EXPECT_FALSE(m.rangeFieldEdited(10, 1));
}

TEST(SeqPlotAnalyzeDialogModel, cancelPutsEverythingBack) {
  PostRecorder posts;
  SeqPlotAnalyzeParam p;
  p.maxRange[0] = 500;  // reset by the opening: stays reset after Cancel
  p.maxRange[1] = 600;
  SeqPlotAnalyzeDialogModel m(&p, 0);
  m.open({0, 100}, 1);
  const SeqPlotAnalyzeParam opened = p;
  EXPECT_TRUE(m.item(5, {0, 100}));     // maximum off
  EXPECT_TRUE(m.item(35, {0, 100}));    // statistics 1 stdev on
  EXPECT_TRUE(m.item(4, {0, 100}, 3));  // line fit
  EXPECT_TRUE(m.item(103, {20, 30}));   // baseline range = shown range
  EXPECT_TRUE(m.rangeFieldEdited(27, 44));
  EXPECT_FALSE(m.item(77, {0, 100}));
  EXPECT_FALSE(p.maxOn);
  EXPECT_EQ(p.fitKind, 3);
  EXPECT_EQ(p.baselineRange[1], 30);
  EXPECT_EQ(m.finish(false, m.currentFields()), 257);
  EXPECT_EQ(std::memcmp(&p.maxRange, &opened.maxRange, sizeof p.maxRange), 0);
  EXPECT_DOUBLE_EQ(p.maxRange[0], 10);
  EXPECT_TRUE(p.maxOn);
  EXPECT_FALSE(p.stats[0].stdevOn);
  EXPECT_EQ(p.fitKind, opened.fitKind);
  EXPECT_EQ(p.baselineRange[1], opened.baselineRange[1]);
  EXPECT_EQ(p.fitRange[0], opened.fitRange[0]);
  EXPECT_EQ(posts.analysisChanges(), 0u);
}

TEST(SeqPlotAnalyzeDialogModel, okTellsTheWindowsOnlyOfChanges) {
  struct Case {
    const char* what;
    void (*edit)(SeqPlotAnalyzeDialogModel&, SeqPlotAnalyzeDialogModel::EndFields&);
    size_t posts;
  } cases[] = {
      {"nothing", [](SeqPlotAnalyzeDialogModel&, SeqPlotAnalyzeDialogModel::EndFields&) {}, 0},
      {"only the extra switch", [](SeqPlotAnalyzeDialogModel&, SeqPlotAnalyzeDialogModel::EndFields& f) { f.extraSwitch = true; }, 0},
      {"a check box", [](SeqPlotAnalyzeDialogModel&, SeqPlotAnalyzeDialogModel::EndFields& f) { f.riseOn = true; }, 1},
      {"a level", [](SeqPlotAnalyzeDialogModel&, SeqPlotAnalyzeDialogModel::EndFields& f) { f.decayTo = 80; }, 1},
      {"a toggle", [](SeqPlotAnalyzeDialogModel& m, SeqPlotAnalyzeDialogModel::EndFields&) { m.item(14, {0, 1}); }, 1},
      {"a range field", [](SeqPlotAnalyzeDialogModel& m, SeqPlotAnalyzeDialogModel::EndFields&) { m.rangeFieldEdited(18, 3); }, 1},
      {"a range field kept", [](SeqPlotAnalyzeDialogModel& m, SeqPlotAnalyzeDialogModel::EndFields&) { m.rangeFieldEdited(18, 10000); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PostRecorder posts;
    SeqPlotAnalyzeParam p;
    p.riseLevelFrom = double(0.29f);  // shows 28: kept when the field is left alone
    SeqPlotAnalyzeDialogModel m(&p, -1);
    m.open({0, 100}, 1);
    SeqPlotAnalyzeDialogModel::EndFields f = m.currentFields();
    c.edit(m, f);
    EXPECT_EQ(m.finish(true, f), 0);
    EXPECT_EQ(posts.analysisChanges(), c.posts);
    EXPECT_EQ(p.riseLevelFrom, double(0.29f));
  }
}

// In milliseconds the limits are display units while the formats follow the stored seconds.
TEST(SeqPlotAnalyzeDialogModel, fieldsSlideByTheirOwnRulesInTheTimeUnit) {
  SeqPlotAnalyzeParam p;
  p.maxWindowAfter = 0.0002f;  // 0.2 ms: 0.0002 s shows its first digit with 3 decimals
  p.slopeWindow = 0.5f;
  p.eventBaselineLength = 120;
  SeqPlotAnalyzeDialogModel m(&p, -1);
  const std::pair<double, double> data{0, 9000};  // the data's first and last time in ms
  const struct Case {
    int tag;
    double otherShown;
    bool linear, autoStep;
    float step;
    double lo, hi;
    int32_t kind;
    const char* format;
  } cases[] = {
      {21, 2000, false, true, 0, 0, 2000, 10, "%.1f"},
      {22, 1000, false, true, 0, 1000, 9000, 10, "%.1f"},
      {47, 500, false, true, 0, 500, 9000, 10, "%.1f"},
      {11, 0, true, false, 1, 0, 134217727, 0, "%.3f"},
      {10, 0, true, false, 1, 0, 134217727, 0, "%.1f"},  // 2 s
      {53, 0, false, true, 0, 0, 1000000, 10, "%.3f"},
      {41, 0, false, true, 0, -134217727, 134217727, 10, "%.0f"},
      {39, 0, false, true, 0, -134217727, 134217727, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    AnalyzeFieldSlide s;
    ASSERT_TRUE(m.fieldSlide(c.tag, data, c.otherShown, &s));
    EXPECT_FALSE(s.integerValues);
    EXPECT_EQ(s.linearStep, c.linear);
    EXPECT_EQ(s.autoStep, c.autoStep);
    EXPECT_EQ(s.step, c.step);
    EXPECT_DOUBLE_EQ(s.minValue, c.lo);
    EXPECT_DOUBLE_EQ(s.maxValue, c.hi);
    EXPECT_EQ(s.autoStepKind, c.kind);
    EXPECT_EQ(s.format, QString::fromLatin1(c.format));
  }
  AnalyzeFieldSlide s;
  EXPECT_FALSE(m.fieldSlide(58, data, 0, &s));  // the level fields are typed
  EXPECT_FALSE(m.fieldSlide(25, data, 0, &s));
}
