// The context menu of a plot built from its state, the Time Unit submenu, the kind names and
// the plot options as the options dialog stores them.

#include "sequence/plots/SeqPlotMenu.h"
#include "sequence/core/SeqImage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const SeqPlotMenuItem* seqMenuItem(const std::vector<SeqPlotMenuItem>& m, int64_t tag) {
  const auto it = std::find_if(m.begin(), m.end(), [tag](const SeqPlotMenuItem& i) { return i.tag == tag; });
  return it == m.end() ? nullptr : &*it;
}

}  // namespace

TEST(SeqPlotMenu, itemsInOrderForAPlainSequencePlot) {
  SeqPlotMenuState s;
  s.filterName0 = QStringLiteral("filter:none");
  const auto m = seqPlotContextMenu(s);
  std::vector<int64_t> tags;
  for (const auto& i : m) tags.push_back(i.tag);
  EXPECT_EQ(tags, (std::vector<int64_t>{100, 101, 102, 103, 1, 2, 3, 5, 6, 7, 8, 9, 16, 17, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(seqMenuItem(m, 3)->title, QStringLiteral("Filter filter:none..."));
  EXPECT_EQ(seqMenuItem(m, 7)->title, QStringLiteral("Analyze..."));
  EXPECT_EQ(seqMenuItem(m, 7)->key, QStringLiteral("Y"));
  EXPECT_EQ(seqMenuItem(m, 1)->submenu, 1);
  EXPECT_EQ(seqMenuItem(m, 5)->submenu, 2);
  EXPECT_EQ(seqMenuItem(m, 9)->toolTip,
            QStringLiteral("Scans entire image with different size ROIs using the \"Event Detection\" methods."));
  // A file plot has none of the child-plot items.
  s.sequencePlot = false;
  EXPECT_EQ(seqMenuItem(seqPlotContextMenu(s), 101), nullptr);
}

TEST(SeqPlotMenu, enablingAndTicksFollowTheState) {
  struct Case {
    const char* what;
    void (*set)(SeqPlotMenuState&);
    int64_t tag;
    bool present, enabled, checked;
  };
  const Case cases[] = {
      {"no second data set: no back filter", [](SeqPlotMenuState&) {}, 4, false, false, false},
      {"second data set", [](SeqPlotMenuState& s) { s.hasSecondDataSet = true; }, 4, true, true, false},
      {"no detectors: untick", [](SeqPlotMenuState&) {}, 8, true, true, false},
      {"no detectors: ensemble off", [](SeqPlotMenuState&) {}, 16, true, false, false},
      {"detectors: tick", [](SeqPlotMenuState& s) { s.hasDetectors = true; }, 8, true, true, true},
      {"detectors: ensemble on", [](SeqPlotMenuState& s) { s.hasDetectors = true; }, 16, true, true, false},
      {"stdev off while mean off, whatever its own state",
       [](SeqPlotMenuState& s) { s.showStdev = true; }, 13, true, false, true},
      {"stdev with mean", [](SeqPlotMenuState& s) { s.showMean = true; }, 13, true, true, false},
      {"mean ticked", [](SeqPlotMenuState& s) { s.showMean = true; }, 12, true, true, true},
      {"hide each", [](SeqPlotMenuState& s) { s.hideEach = true; }, 14, true, true, true},
      {"only active", [](SeqPlotMenuState& s) { s.showOnlyActive = true; }, 11, true, true, true},
      {"flash", [](SeqPlotMenuState& s) { s.flashActiveRoi = true; }, 10, true, true, true},
      {"linked A/D", [](SeqPlotMenuState& s) { s.showLinkedAd = true; }, 15, true, true, true},
      {"no Igor: smooth off", [](SeqPlotMenuState&) {}, 100, true, false, false},
      {"Igor: smooth on", [](SeqPlotMenuState& s) { s.igorInstalled = true; }, 100, true, true, false},
      {"pixel count off", [](SeqPlotMenuState&) {}, 103, true, false, false},
      {"pixel count on", [](SeqPlotMenuState& s) { s.pixelCountPlotAllowed = true; }, 103, true, true, false},
  };
  for (const Case& c : cases) {
    SeqPlotMenuState s;
    c.set(s);
    const auto m = seqPlotContextMenu(s);
    const SeqPlotMenuItem* it = seqMenuItem(m, c.tag);
    ASSERT_EQ(it != nullptr, c.present) << c.what;
    if (!it) continue;
    EXPECT_EQ(it->enabled, c.enabled) << c.what;
    EXPECT_EQ(it->checked, c.checked) << c.what;
  }
  SeqPlotMenuState s;
  EXPECT_EQ(seqMenuItem(seqPlotContextMenu(s), 100)->title, QStringLiteral("Smooth... (Igor Pro is required)"));
  s.igorInstalled = true;
  EXPECT_EQ(seqMenuItem(seqPlotContextMenu(s), 100)->title, QStringLiteral("Smooth..."));
}

TEST(SeqPlotMenu, timeUnitSubmenuTicksTheCurrentUnit) {
  const auto m = seqPlotTimeUnitMenu(1);
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m.front().tag, -2);
  EXPECT_EQ(m.front().title, QString::fromUtf8("\xC2\xB5sec"));
  EXPECT_EQ(m.back().title, QStringLiteral("day"));
  for (const auto& i : m) EXPECT_EQ(i.checked, i.tag == 1) << i.tag;
  // A unit not in the menu ticks nothing.
  for (const auto& i : seqPlotTimeUnitMenu(-4)) EXPECT_FALSE(i.checked);
}

TEST(SeqPlotMenu, kindNames) {
  EXPECT_STREQ(seqPlotKindName(1001), "plot raw1");
  EXPECT_STREQ(seqPlotKindName(1009), "plot ratio f3f4");
  EXPECT_STREQ(seqPlotKindName(1011), "segment plot");
  EXPECT_STREQ(seqPlotKindName(1013), "plot lambda ratio");
  EXPECT_EQ(seqPlotKindName(1000), nullptr);
  EXPECT_EQ(seqPlotKindName(1014), nullptr);
}

TEST(SeqPlotMenu, optionsDialogStoresLineWidthsOfAtLeastOne) {
  const struct {
    int32_t typed, stored;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {7, 7}};
  for (const auto& c : cases) {
    SeqPlotOptions o;
    storeSeqPlotOptionFields(&o, true, false, c.typed, c.typed, 60, 95);
    EXPECT_EQ(o.lineValue, c.stored) << c.typed;
    EXPECT_EQ(o.adLineWidth, c.stored) << c.typed;
    EXPECT_FALSE(o.switchA);  // shown inverted
    EXPECT_TRUE(o.switchB);
    EXPECT_EQ(o.adBandEdge1, 60);
    EXPECT_EQ(o.adBandEdge2, 95);
  }
}

// The back filter's dialog had the same title as the front one's, so the two open dialogs of a
// plot could not be told apart.
TEST(SeqPlotMenu, backFilterDialogTitleSaysBack) {
  const struct {
    QString window;
    int dataSet;
    QString title;
  } cases[] = {
      {QStringLiteral("9AP1403070 raw1 plot"), 0, QStringLiteral("Filter: 9AP1403070 raw1 plot")},
      {QStringLiteral("9AP1403070 raw1 plot"), 1, QStringLiteral("Filter: 9AP1403070 raw1 plot (back)")},
      {QString(), 1, QStringLiteral("Filter:  (back)")},
  };
  for (const auto& c : cases) EXPECT_EQ(seqPlotFilterDialogTitle(c.window, c.dataSet), c.title) << c.dataSet;
}
