// Event marks: comment tokens, the arrow geometry, hit tests, hover texts, editing and exports.
#include "ephys/data/EventMarkOps.h"
#include "core/pref.h"

#include <gtest/gtest.h>

namespace {

struct MarksFixture : ::testing::Test {
  ElOp rec;
  void SetUp() override {
    for (const char* k : {"ElOp_EventMarks_w", "ElOp_EventMarks_h", "ElOp_EventMarks_ah", "ElOp_EventMarks_aw",
                          "ElOp_EventMarks_yb", "ElOp_EventMarks_colors"})
      Pref(k).setValue(QVariant());
  }
  void TearDown() override { SetUp(); }
  ElOp::EventMarks* marks() { return &rec.eventMarks; }
  ElOp::EventMark& addMark(double t, uint64_t kind = 0, bool skip = false, double depth = 2.2250738585072014e-308) {
    ElOp::EventMark m;
    m.time = t;
    m.kind = kind;
    m.skip = skip;
    m.depth = depth;
    return *marks()->append(m);
  }
};

TEST_F(MarksFixture, AppendedTokensUseTheUnitAndDecimals) {
  struct Case {
    const char* before;
    int unit;
    double seconds;
    const char* after;
  } cases[] = {
      {"", -1, 0.0125, "mark12.5msec"},
      {"abc", -1, 0.0125, "abc mark12.5msec"},
      {"", 0, 150, "mark150sec"},
      {"", 1, 90, "mark1.50min"},
      {"", 0, 0.05, "mark0.0500sec"},
      {"", 9, 0.5, "mark0.500"},  // outside the unit table: seconds, no unit word
  };
  for (const Case& c : cases) {
    rec.setComment(c.before);
    EXPECT_EQ(appendMarkToComment(marks(), c.unit, c.seconds), 0);
    EXPECT_STREQ(rec.comment, c.after) << c.before << " " << c.seconds;
  }
}

TEST_F(MarksFixture, AppendRefusesACommentPast127Characters) {
  const std::string full(120, 'x');
  rec.setComment(full.c_str());
  EXPECT_EQ(appendMarkToComment(marks(), -1, 0.0125), 256);
  EXPECT_EQ(std::string(rec.comment), full);
  const std::string fits(127 - 13, 'y');  // " mark12.5msec" is 13 characters
  rec.setComment(fits.c_str());
  EXPECT_EQ(appendMarkToComment(marks(), -1, 0.0125), 0);
  EXPECT_EQ(strlen(rec.comment), 127u);
}

TEST_F(MarksFixture, CommentTokensReadBackInSeconds) {
  rec.setComment("mark1.5hour mark30min mark2day mark12.5msec mark3usec mark7 markX mark4sec");
  const std::vector<double> t = commentMarkTimes(marks());
  const std::vector<double> want = {5400, 1800, 172800, 0.0125, 3e-6, 7, 4};
  ASSERT_EQ(t.size(), want.size());
  for (size_t i = 0; i < t.size(); ++i) EXPECT_DOUBLE_EQ(t[i], want[i]) << i;
}

TEST_F(MarksFixture, EveryAppendedTokenReadsBackItsTime) {
  for (int u = -4; u <= 3; ++u) {
    if (u == -4 || u == -3) continue;  // ps and ns are written but read as seconds by the 'p'/'n' rule
    rec.setComment("");
    const double seconds = u >= 1 ? 7200.0 : 0.25;
    ASSERT_EQ(appendMarkToComment(marks(), u, seconds), 0);
    const auto t = commentMarkTimes(marks());
    ASSERT_EQ(t.size(), 1u) << u;
    EXPECT_NEAR(t[0], seconds, seconds * 1e-3) << rec.comment;
  }
}

TEST_F(MarksFixture, RemovingTokensLeavesOtherText) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"abc mark12.5msec def", "abc def"},
      {"mark1h mark2min end", "end"},
      {"mark5 stays", "mark5 stays"},       // no unit word
      {"mark5x stays", "mark5x stays"},     // another letter
      {"mark5", "mark5"},                   // end of text after the number
      {"a mark3sec", "a "},
  };
  for (const Case& c : cases) {
    rec.setComment(c.before);
    EXPECT_EQ(removeCommentMarks(marks()), 0);
    EXPECT_STREQ(rec.comment, c.after) << c.before;
  }
}

TEST_F(MarksFixture, ShapeFollowsThePreferencesAndMinimums) {
  const EventMarkShape s = eventMarkShape(rectT<double>(10, 20, 400, 200), 0, 2);
  EXPECT_DOUBLE_EQ(s.w, 4);     // 0.01 x 400
  EXPECT_DOUBLE_EQ(s.h, 40);    // 0.2 x 200
  EXPECT_DOUBLE_EQ(s.ah, 8);    // 0.2 x 40
  EXPECT_DOUBLE_EQ(s.aw, 4);    // 1.0 x 4
  EXPECT_DOUBLE_EQ(s.yb, 210);  // 0.05 x 200 above the lower edge at 220
  EXPECT_DOUBLE_EQ(s.top(), 170);       // the tip, 40 above the base
  EXPECT_DOUBLE_EQ(s.headBase(), 178);  // the head, 8 below the tip
  EXPECT_DOUBLE_EQ(s.xOf(1), 210);
  // A tiny plot keeps the minimum sizes; a negative height: its origin is the lower edge.
  const EventMarkShape t = eventMarkShape(rectT<double>(0, 100, 50, -20), 0, 1);
  EXPECT_DOUBLE_EQ(t.w, 2);
  EXPECT_DOUBLE_EQ(t.h, 10);
  EXPECT_DOUBLE_EQ(t.ah, 2);
  EXPECT_DOUBLE_EQ(t.aw, 2);
  EXPECT_DOUBLE_EQ(t.yb, 99);  // 0.05 x 20 above 100
  EXPECT_DOUBLE_EQ(t.top(), 89);
  // A zero time span puts every mark on the left edge.
  const EventMarkShape z = eventMarkShape(rectT<double>(-5, 0, -100, 10), 3, 3);
  EXPECT_DOUBLE_EQ(z.xOf(0), -105);
  EXPECT_DOUBLE_EQ(z.xOf(99), -105);
}

// The arrow was placed by rules written for a y that grows upward, in views whose y grows
// downward: it hung from just under the plot's top edge with its tip pointing down, its text
// stood below it and a tip dragged up made it shorter.
TEST_F(MarksFixture, RegressionTheArrowHungFromThePlotsTopPointingDown) {
  addMark(1.0);
  const EventMarkShape s = eventMarkShape(rectT<double>(0, 0, 1000, 100), 0, 2);
  // A plot 100 high: the base 5 above its lower edge (y 100), the tip 20 above the base.
  EXPECT_DOUBLE_EQ(s.yb, 95);
  EXPECT_DOUBLE_EQ(s.top(), 75);
  EXPECT_DOUBLE_EQ(s.headBase(), 79);
  bool inComment = false;
  int index = -1, handle = -1;
  EXPECT_TRUE(hitTestMarks(marks(), vec2<double>(500, 90), s, &inComment, &index, &handle));
  EXPECT_FALSE(hitTestMarks(marks(), vec2<double>(500, 10), s, &inComment, &index, &handle));
  vec2<double> anchor;
  QString text;
  ASSERT_TRUE(markToolTip(marks(), vec2<double>(500, 90), s, &anchor, &text));
  EXPECT_DOUBLE_EQ(anchor.x, 470);
  EXPECT_DOUBLE_EQ(anchor.y, 65);
  ASSERT_TRUE(beginMarkDrag(marks(), vec2<double>(500, 75), s));
  ASSERT_EQ(eventMarkInteraction().handle, 4);
  const EventMarkShape d = dragMark(vec2<double>(500, 70));  // the tip 5 up
  endMarkDrag();
  EXPECT_DOUBLE_EQ(d.h, 25);
  EXPECT_DOUBLE_EQ(d.top(), 70);  // the tip follows the mouse
  EXPECT_DOUBLE_EQ(d.yb, 95);
}

TEST_F(MarksFixture, HitTestFindsCommentMarksFirstThenListMarksAndHandles) {
  rec.setComment("mark1sec");
  addMark(1.0);  // same place as the comment mark: the comment mark wins
  addMark(1.5, 2);
  const EventMarkShape s = eventMarkShape(rectT<double>(0, 0, 1000, 100), 0, 2);
  ASSERT_DOUBLE_EQ(s.w, 10);
  bool inComment = false;
  int index = -7, handle = -7;
  ASSERT_TRUE(hitTestMarks(marks(), vec2<double>(500, 85), s, &inComment, &index, &handle));
  EXPECT_TRUE(inComment);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(handle, -1);  // inside the body, no handle
  ASSERT_TRUE(hitTestMarks(marks(), vec2<double>(750, s.top()), s, &inComment, &index, &handle));
  EXPECT_FALSE(inComment);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(handle, 4);  // the tip
  ASSERT_TRUE(hitTestMarks(marks(), vec2<double>(750 + s.w / 2 + 2, s.yb + 1), s, &inComment, &index, &handle));
  EXPECT_EQ(handle, 1);  // lower right corner, within its 7 x 7 circle, outside the body
  EXPECT_FALSE(hitTestMarks(marks(), vec2<double>(250, 85), s, &inComment, &index, &handle));
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(hitTestMarks(marks(), vec2<double>(750, s.top() - 10), s, &inComment, &index, &handle));  // above
}

TEST_F(MarksFixture, HoverTextsOfCommentAndListMarks) {
  rec.setComment("mark0.5sec");
  addMark(1.0, 2, true, 37.4);
  addMark(1.5, 0);
  const EventMarkShape s = eventMarkShape(rectT<double>(0, 0, 200, 100), 0, 2);
  vec2<double> anchor;
  QString text;
  ASSERT_TRUE(markToolTip(marks(), vec2<double>(50, 85), s, &anchor, &text));
  EXPECT_EQ(text, "0.5s/0");
  EXPECT_DOUBLE_EQ(anchor.x, 20);
  EXPECT_DOUBLE_EQ(anchor.y, s.top() - 10);  // 10 above the tip
  ASSERT_TRUE(markToolTip(marks(), vec2<double>(100, 85), s, &anchor, &text));
  EXPECT_EQ(text, "1.0s/3/1 depth:37 (skip)");
  ASSERT_TRUE(markToolTip(marks(), vec2<double>(150, 85), s, &anchor, &text));
  EXPECT_EQ(text, "1.5s/1/2 depth:0");  // the default depth is the smallest positive number
  EXPECT_FALSE(markToolTip(marks(), vec2<double>(10, 90), s, &anchor, &text));
}

// The hover test set no hovered mark, so the mark under the mouse was never drawn brightened.
TEST_F(MarksFixture, RegressionTheHoverTestLeftTheHoveredMarkUnset) {
  rec.setComment("mark0.5sec");
  addMark(1.0);
  addMark(1.5);
  const EventMarkShape s = eventMarkShape(rectT<double>(0, 0, 200, 100), 0, 2);
  struct Case {
    double x, y;
    bool hit, inComment;
    int index;
    const char* text;
  } cases[] = {
      {50, 85, true, true, 0, "0.5s/0"},
      {150, 85, true, false, 1, "1.5s/1/2 depth:0"},
      {100, 85, true, false, 0, "1.0s/1/1 depth:0"},
      {10, 90, false, false, -1, ""},
  };
  for (const Case& c : cases) {
    vec2<double> anchor;
    QString text;
    EXPECT_EQ(hoverMarks(marks(), vec2<double>(c.x, c.y), s, &anchor, &text), c.hit) << c.x;
    EXPECT_EQ(marks()->mouseMovedIndex, c.index) << c.x;
    EXPECT_EQ(marks()->mouseMovedInComment, c.inComment) << c.x;
    EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.x;
  }
  vec2<double> anchor;
  QString text;
  ASSERT_TRUE(hoverMarks(marks(), vec2<double>(150, 85), s, &anchor, &text));
  EXPECT_TRUE(clearMarkHover(marks()));
  EXPECT_EQ(marks()->mouseMovedIndex, -1);
  EXPECT_FALSE(clearMarkHover(marks()));
  EXPECT_FALSE(hoverMarks(nullptr, vec2<double>(150, 85), s, &anchor, &text));
}

TEST_F(MarksFixture, DraggingHandlesChangesAndStoresTheShape) {
  addMark(1.0);
  const rectT<double> r(0, 0, 1000, 100);
  const EventMarkShape s = eventMarkShape(r, 0, 2);
  struct Case {
    int handle;
    vec2<double> press;
    double dx, dy;
    double w, h, ah, aw, yb;
  } cases[] = {
      {4, {500, s.top()}, 0, -5, s.w, s.h + 5, s.ah + 5, s.aw, s.yb},  // the tip 5 up
      {1, {500 + s.w / 2, s.yb}, 3, 0, s.w + 6, s.h, s.ah, s.aw, s.yb},
      {0, {500 - s.w / 2, s.yb}, 3, 0, s.w - 6, s.h, s.ah, s.aw, s.yb},
      {3, {500 + s.w / 2 + s.aw, s.headBase()}, 2, 0, s.w, s.h, s.ah, s.aw + 4, s.yb},
      {2, {500 + s.w / 2, s.headBase()}, 1, -3, s.w + 2, s.h - 3, s.ah, s.aw, s.yb},
      {6, {500 - s.w / 2, s.headBase()}, 1, 3, s.w - 2, s.h + 3, s.ah, s.aw, s.yb},
      {-1, {500, s.yb - 8}, 0, 4, s.w, s.h, s.ah, s.aw, s.yb + 4},  // the body follows the mouse
  };
  for (const Case& c : cases) {
    storeEventMarkShapePrefs(EventMarkShapePrefs());
    ASSERT_TRUE(beginMarkDrag(marks(), c.press, s)) << c.handle;
    EXPECT_EQ(eventMarkInteraction().handle, c.handle);
    const EventMarkShape d = dragMark(vec2<double>(c.press.x + c.dx, c.press.y + c.dy));
    EXPECT_DOUBLE_EQ(d.w, c.w) << c.handle;
    EXPECT_DOUBLE_EQ(d.h, c.h) << c.handle;
    EXPECT_DOUBLE_EQ(d.ah, c.ah) << c.handle;
    EXPECT_DOUBLE_EQ(d.aw, c.aw) << c.handle;
    EXPECT_DOUBLE_EQ(d.yb, c.yb) << c.handle;
    endMarkDrag();
    EXPECT_EQ(eventMarkInteraction().handle, -1);
    // The stored preferences give the dragged shape back.
    const EventMarkShape again = eventMarkShape(r, 0, 2);
    EXPECT_NEAR(again.w, std::max(d.w, 2.0), 1e-9) << c.handle;
    EXPECT_NEAR(again.h, d.h, 1e-9) << c.handle;
    EXPECT_NEAR(again.yb, d.yb, 1e-9) << c.handle;
  }
}

TEST_F(MarksFixture, ColourListGrowsWithDarkGrayAndTheColourItemEditsTheKind) {
  EXPECT_EQ(markColors(0).size(), 21u);
  const std::vector<RGBColor> c = markColors(25);
  ASSERT_EQ(c.size(), 26u);
  for (size_t i = 21; i < 26; ++i) EXPECT_EQ(c[i], eventMarkDefaultColor(11)) << i;
  EXPECT_EQ(Pref("ElOp_EventMarks_colors").value().toList().size(), 26);
  EXPECT_EQ(c[1], (RGBColor{65535, 0, 0}));
  EXPECT_EQ(c[13], (RGBColor{0, 27520, 27520}));

  addMark(1.0, 3);
  const EventMarkShape s = eventMarkShape(rectT<double>(0, 0, 200, 100), 0, 2);
  ASSERT_TRUE(beginMarkDrag(marks(), vec2<double>(100, 85), s));
  endMarkDrag();
  EXPECT_FALSE(markMenuCommand(1, {}));
  EXPECT_TRUE(markMenuCommand(kMarkColorMenuTag, [](RGBColor* col) {
    *col = RGBColor{1, 2, 3};
    return true;
  }));
  EXPECT_EQ(markColors(0)[3], (RGBColor{1, 2, 3}));
  EXPECT_TRUE(markMenuCommand(kMarkColorMenuTag, [](RGBColor* col) {
    *col = RGBColor{9, 9, 9};
    return false;  // Cancel changes nothing
  }));
  EXPECT_EQ(markColors(0)[3], (RGBColor{1, 2, 3}));
}

TEST_F(MarksFixture, TextExportShowsKindsOnlyWhenTheyDiffer) {
  EXPECT_EQ(marksAsText(marks(), -1), "");
  rec.setComment("mark0.5sec");
  addMark(0.25, 0);
  addMark(0.5, 0, true, 12);
  addMark(1.0, 1);
  EXPECT_EQ(marksAsText(marks(), -1),
            "time marks [msec]\n\t1\t500.000000\n2\t250\t(0)\tdepth\t0\n3\t500\t(0)\tdepth\t12\t(skip)\n"
            "4\t1000\t(1)\tdepth\t0\n");
  rec.setComment("");
  marks()->clear();
  addMark(2, 2, false, -1);
  addMark(3, 2, false, -1);
  EXPECT_EQ(marksAsText(marks(), 7), "time marks []\n1\t2\n2\t3\n");
}

TEST_F(MarksFixture, IgorCommandsCarryTheMarkColours) {
  rec.setComment("mark1sec");
  addMark(0.002, 1);
  const std::vector<QString> c = marksIgorCommands(marks(), -1);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], "SetDrawEnv xcoord=bottom,ycoord=prel,linefgc=(32768,32768,32768),arrow=1,linethick=2;"
                  "drawline 1e+03,0.05,1e+03,0.3");
  EXPECT_EQ(c[1], "SetDrawEnv xcoord=bottom,ycoord=prel,linefgc=(65535,0,0),arrow=1,linethick=2;"
                  "drawline 2,0.05,2,0.3");
}

TEST_F(MarksFixture, HugeKindFromAFileDoesNotGrowTheColourListWithoutBound) {
  addMark(0.5, uint64_t(1) << 40);
  const std::vector<QString> c = marksIgorCommands(marks(), 0);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_LE(markColors(0).size(), 65536u);
}

}  // namespace
