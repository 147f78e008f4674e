// Automatic placement: rows and columns on sheets, new sheets with titles, the spacing preference.

#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "tests/layout/layoutTestSupport.h"
#include "core/pref.h"

using namespace layouttest;

namespace {

class PlacementTest : public LayoutTest {
 protected:
  LayoutElementRef placed(LayoutController& layout, const rectT<double>& r, bool autoPos = true) {
    auto e = std::make_shared<LayoutElementGroup>(&layout);
    e->setDestRectDirect(r);
    e->setAutoPosition(autoPos);
    layout.addElement(e, false, false, false);
    return e;
  }
  static void expectRect(const rectT<double>& got, const rectT<double>& want) {
    EXPECT_NEAR(got.o.x, want.o.x, 1e-9);
    EXPECT_NEAR(got.o.y, want.o.y, 1e-9);
    EXPECT_NEAR(got.s.x, want.s.x, 1e-9);
    EXPECT_NEAR(got.s.y, want.s.y, 1e-9);
  }
  size_t titleCount(const LayoutController& layout) {
    size_t n = 0;
    for (auto& e : layout.elements())
      if (std::dynamic_pointer_cast<LayoutElementText>(e)) ++n;
    return n;
  }
};

}  // namespace

TEST_F(PlacementTest, EmptyLayoutStartsBelowTheTitleAllowance) {
  LayoutController layout;
  RecordingView view;
  layout.setView(&view);
  expectRect(layout.calcAutomaticPosWithSize(vec2<double>(1000, 500), nullptr), {28.3, 67.65, 370, 185});
  EXPECT_EQ(titleCount(layout), 0u);
  expectRect(layout.calcAutomaticPosWithSize(vec2<double>(1000, 500), "Experiment 4"), {28.3, 67.65, 370, 185});
  ASSERT_EQ(titleCount(layout), 1u);
  auto title = std::dynamic_pointer_cast<LayoutElementText>(layout.elements().back());
  EXPECT_EQ(title->plainText(), "Experiment 4");
  EXPECT_FALSE(title->autoPosition());
  // Near the top right of the sheet's content area, a third of the margin above it.
  EXPECT_LT(title->destRect().o.x, 537.7);
  EXPECT_GT(title->destRect().o.x, 283);
  EXPECT_NEAR(title->destRect().o.y, 40.65 - 40.65 / 3, 1e-9);
  layout.setView(nullptr);
}

TEST_F(PlacementTest, NoTitleWithoutAWindow) {
  LayoutController layout;
  RecordingView view;
  view.inWindow = false;
  layout.setView(&view);
  layout.calcAutomaticPosWithSize(vec2<double>(100, 100), "title");
  EXPECT_EQ(titleCount(layout), 0u);
  layout.setView(nullptr);
}

TEST_F(PlacementTest, HorizontalRowsAndSheets) {
  struct Case {
    const char* name;
    std::vector<rectT<double>> existing;
    vec2<double> size;
    rectT<double> want;
    bool newSheet;
  };
  const Case cases[] = {
      {"same row", {{28.3, 67.65, 100, 100}}, {100, 100}, {148.3, 67.65, 37, 37}, false},
      {"new row", {{28.3, 67.65, 370, 185}}, {1000, 500}, {28.3, 272.65, 370, 185}, false},
      // 28.3 + 100 + 20 = 148.3; a width of 389.4 ends exactly on the content edge 537.7.
      {"touching the right edge stays", {{28.3, 67.65, 100, 100}}, {389.4 / 0.37, 100}, {148.3, 67.65, 389.4, 37}, false},
      {"next sheet", {{28.3, 67.65, 370, 700}}, {1000, 500}, {594.3, 67.65, 370, 185}, true},
      // C is the rightmost of the lowest row, D the element reaching lowest.
      {"lowest row continues", {{28.3, 67.65, 100, 300}, {148.3, 67.65, 100, 100}, {28.3, 387.65, 100, 50}},
       {100, 100}, {148.3, 387.65, 37, 37}, false},
  };
  for (const Case& c : cases) {
    LayoutController layout;
    RecordingView view;
    layout.setView(&view);
    for (auto& r : c.existing) placed(layout, r);
    const size_t before = layout.elements().size();
    expectRect(layout.calcAutomaticPosWithSize(c.size, "T"), c.want);
    EXPECT_EQ(layout.elements().size() - before, c.newSheet ? 1u : 0u) << c.name;
    layout.setView(nullptr);
  }
}

TEST_F(PlacementTest, VerticalColumnsAndSheets) {
  LayoutController::setIsAppendHorizontal(false);
  struct Case {
    std::vector<rectT<double>> existing;
    vec2<double> size;
    rectT<double> want;
  };
  const Case cases[] = {
      {{{28.3, 67.65, 100, 100}}, {100, 100}, {28.3, 187.65, 37, 37}},          // same column
      {{{28.3, 67.65, 100, 700}}, {100, 100}, {148.3, 40.65, 37, 37}},          // new column at the top
      {{{28.3, 67.65, 500, 700}}, {1000, 500}, {28.3, 880.65, 370, 185}},       // next sheet below
  };
  for (const Case& c : cases) {
    LayoutController layout;
    for (auto& r : c.existing) placed(layout, r);
    expectRect(layout.calcAutomaticPosWithSize(c.size, nullptr), c.want);
  }
}

TEST_F(PlacementTest, OnlyAutomaticallyPlacedElementsCount) {
  LayoutController layout;
  placed(layout, rectT<double>(28.3, 67.65, 370, 185));
  placed(layout, rectT<double>(28.3, 400, 500, 300), false);  // e.g. a page title or a moved element
  expectRect(layout.calcAutomaticPosWithSize(vec2<double>(1000, 500), nullptr), {28.3, 272.65, 370, 185});
}

TEST_F(PlacementTest, SpacingPreferenceSetsTheGap) {
  LayoutController::setSpacing(vec2<double>(0, 0));
  LayoutController layout;
  placed(layout, rectT<double>(28.3, 67.65, 100, 100));
  expectRect(layout.calcAutomaticPosWithSize(vec2<double>(100, 100), nullptr), {128.3, 67.65, 37, 37});
  LayoutController::setSpacing(vec2<double>(-10, 0));
  expectRect(layout.calcAutomaticPosWithSize(vec2<double>(100, 100), nullptr), {118.3, 67.65, 37, 37});
}

TEST_F(PlacementTest, ViewFrameMovesToTheSheetWhenTheResultIsOutOfSight) {
  LayoutController layout;
  RecordingView view;
  layout.setView(&view);
  placed(layout, rectT<double>(28.3, 67.65, 370, 700));
  layout.calcAutomaticPosWithSize(vec2<double>(1000, 500), nullptr);  // lands on sheet 1
  EXPECT_NEAR(view.frameOrigin.x, 594.3, 1e-9);
  EXPECT_NEAR(view.frameOrigin.y, 40.65, 1e-9);
  view.frameOrigin = vec2<double>(-1, -1);
  view.frame_ = rectT<double>(0, 0, 2000, 2000);
  layout.calcAutomaticPosWithSize(vec2<double>(1000, 500), nullptr);
  EXPECT_EQ(view.frameOrigin, (vec2<double>(-1, -1))) << "visible: the frame stays";
  layout.setView(nullptr);
}

TEST_F(PlacementTest, ImagesAppendedWithoutLocationAreChainedSideBySide) {
  LayoutController layout;
  const LayoutPicture pic{QByteArray("%PDF-1.4 fake"), {200, 100}};
  auto a = layout.addImage(pic, nullptr, nullptr, true, QUrl(), 0, QString(), false);
  auto b = layout.addImage(pic, nullptr, nullptr, true, QUrl(), 0, QString(), false);
  expectRect(a->destRect(), {28.3, 67.65, 74, 37});
  expectRect(b->destRect(), {122.3, 67.65, 74, 37});
  const vec2<double> at(10, 10);
  auto c = layout.addImage(pic, &at, false);
  expectRect(c->destRect(), {10, 10, 74, 37});
  EXPECT_FALSE(c->autoPosition());
}

// An element far left or up (negative sheet index: from a stored document, or an edge dragged
// past the opposite one) used to leave every candidate null, so the next placement crashed; then it
// became the first candidate and the next element followed it off the first sheet. Before any
// element on a sheet, it counts for nothing: the next element starts sheet 0.
TEST_F(PlacementTest, ElementLeftOfOrAboveTheFirstSheetLeavesTheFirstSheetStart) {
  struct Case {
    bool horizontal;
    rectT<double> existing;
    vec2<double> size;
    rectT<double> want;
  };
  const Case cases[] = {
      // Negative width: the right edge is the origin, -2000 / 566 truncates to sheet -3.
      {true, {-2000, 67.65, -300, 100}, {100, 100}, {28.3, 67.65, 37, 37}},
      // Right edge -1100: sheet -1.
      {true, {-1200, 100, 100, -50}, {100, 100}, {28.3, 67.65, 37, 37}},
      // Vertically the bottom edge decides: -1700 / 813 truncates to sheet -2.
      {false, {40, -1700, 100, -100}, {100, 100}, {28.3, 67.65, 37, 37}},
  };
  for (const Case& c : cases) {
    LayoutController::setIsAppendHorizontal(c.horizontal);
    LayoutController layout;
    placed(layout, c.existing);
    expectRect(layout.calcAutomaticPosWithSize(c.size, nullptr), c.want);
    // A second placement continues from the candidates, with an element on sheet 0 too.
    placed(layout, rectT<double>(28.3, 67.65, 37, 37));
    expectRect(layout.calcAutomaticPosWithSize(vec2<double>(100, 100), nullptr),
               c.horizontal ? rectT<double>(85.3, 67.65, 37, 37) : rectT<double>(28.3, 124.65, 37, 37));
  }
  LayoutController::setIsAppendHorizontal(true);
}
