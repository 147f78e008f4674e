// Alignment of one edge and even spacing of centres over the selected elements.

#include "layout/LayoutElementGroup.h"
#include "tests/layout/layoutTestSupport.h"

using namespace layouttest;

namespace {

class AlignTest : public LayoutTest {
 protected:
  std::vector<LayoutElementRef> make(LayoutController& layout, const std::vector<rectT<double>>& rects) {
    std::vector<LayoutElementRef> out;
    for (auto& r : rects) {
      auto e = std::make_shared<LayoutElementGroup>(&layout);
      e->setDestRectDirect(r);
      layout.addElement(e, false, false, false);
      e->setSelected(true);
      out.push_back(e);
    }
    return out;
  }
};

}  // namespace

TEST_F(AlignTest, AlignEdges) {
  struct Case {
    int edge;
    std::vector<rectT<double>> before;
    std::vector<rectT<double>> after;
  };
  const Case cases[] = {
      {0, {{10, 0, 5, 5}, {30, 10, 5, 5}, {20, 20, 5, 5}}, {{10, 0, 5, 5}, {10, 10, 5, 5}, {10, 20, 5, 5}}},
      {2, {{150, 0, 50, 5}, {80, 10, 100, 5}}, {{150, 0, 50, 5}, {100, 10, 100, 5}}},
      {1, {{0, 40, 5, 5}, {10, 25, 5, 10}}, {{0, 25, 5, 5}, {10, 25, 5, 10}}},
      {3, {{0, 40, 5, 5}, {10, 25, 5, 10}}, {{0, 40, 5, 5}, {10, 35, 5, 10}}},
      // A negative width: the left edge is origin + width.
      {0, {{50, 0, -20, 5}, {40, 10, 5, 5}}, {{50, 0, -20, 5}, {30, 10, 5, 5}}},
  };
  for (const Case& c : cases) {
    LayoutController layout;
    auto els = make(layout, c.before);
    layout.align_(c.edge);
    for (size_t i = 0; i < els.size(); ++i)
      EXPECT_TRUE(els[i]->destRect().sameAs(c.after[i]))
          << "edge " << c.edge << " element " << i << ": " << layoutStringFromRect(els[i]->destRect()).toStdString();
  }
}

TEST_F(AlignTest, ElementsAlreadyOnTheEdgeAreNotPartOfTheStep) {
  LayoutController layout;
  auto els = make(layout, {{10, 0, 5, 5}, {30, 10, 5, 5}, {20, 20, 5, 5}});
  layout.alignLeft();
  layout.undoManager().undo();
  EXPECT_EQ(els[0]->destRect().o.x, 10);
  EXPECT_EQ(els[1]->destRect().o.x, 30);
  EXPECT_EQ(els[2]->destRect().o.x, 20);
  EXPECT_FALSE(layout.undoManager().canUndo());
}

TEST_F(AlignTest, OnlySelectedElementsTakePart) {
  LayoutController layout;
  auto els = make(layout, {{10, 0, 5, 5}, {30, 10, 5, 5}, {0, 20, 5, 5}});
  els[2]->setSelected(false);
  layout.alignLeft();
  EXPECT_EQ(els[1]->destRect().o.x, 10);
  EXPECT_EQ(els[2]->destRect().o.x, 0);
}

TEST_F(AlignTest, EvenSpacingOfCentres) {
  struct Case {
    bool horizontal;
    std::vector<rectT<double>> before;
    std::vector<double> centres;
  };
  const Case cases[] = {
      // Centres 100, 0 and 10 in list order: the middle one (10) moves to 50.
      {true, {{95, 0, 10, 5}, {-5, 0, 10, 5}, {5, 0, 10, 5}}, {100, 0, 50}},
      // Different widths: centres spaced evenly, gaps differ.
      {true, {{0, 0, 20, 5}, {10, 0, 100, 5}, {290, 0, 20, 5}, {100, 0, 4, 5}}, {10, 10 + 290.0 / 3, 300, 10 + 2 * 290.0 / 3}},
      {false, {{0, 0, 5, 10}, {0, 300, 5, 10}, {0, 30, 5, 10}}, {5, 305, 155}},
  };
  for (const Case& c : cases) {
    LayoutController layout;
    auto els = make(layout, c.before);
    if (c.horizontal)
      layout.horizRegularInterval();
    else
      layout.vertRegularInterval();
    for (size_t i = 0; i < els.size(); ++i) {
      const rectT<double> r = els[i]->destRect();
      EXPECT_NEAR(c.horizontal ? r.o.x + r.s.x / 2 : r.o.y + r.s.y / 2, c.centres[i], 1e-9) << i;
    }
  }
}

TEST_F(AlignTest, EvenSpacingNeedsThreeElementsAndASpan) {
  LayoutController layout;
  auto two = make(layout, {{0, 0, 10, 10}, {100, 0, 10, 10}});
  layout.horizRegularInterval();
  EXPECT_FALSE(layout.undoManager().canUndo());
  LayoutController same;
  make(same, {{0, 0, 10, 10}, {0, 20, 10, 10}, {0, 40, 10, 10}});
  same.horizRegularInterval();
  EXPECT_FALSE(same.undoManager().canUndo());
}

TEST_F(AlignTest, LockedElementCountsButStays) {
  LayoutController layout;
  layout.setIsDizirez(true);
  auto els = make(layout, {{0, 0, 10, 10}, {30, 0, 10, 10}, {200, 0, 10, 10}, {90, 0, 10, 10}});
  els[1]->setWrittenTime(now - 1209601);
  layout.horizRegularInterval();
  // Centres 5, 35, 205, 95 -> 5, 71.67, 138.33, 205 in sorted order; the locked one stays at 35.
  EXPECT_NEAR(els[1]->destRect().o.x + 5, 35, 1e-9);
  EXPECT_NEAR(els[3]->destRect().o.x + 5, 5 + 2 * 200.0 / 3, 1e-9);
  layout.alignLeft();
  EXPECT_EQ(els[1]->destRect().o.x, 30);
  EXPECT_EQ(els[2]->destRect().o.x, 0);
}
