// The element base: lab-notebook lock, rectangle rules, rotation, hit test, z-order; groups.

#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "tests/layout/layoutTestSupport.h"
#include "core/pref.h"

#include <cmath>
#include <numbers>

using namespace layouttest;

namespace {
class ElementBaseTest : public LayoutTest {};

LayoutElementRef box(LayoutController& layout, double x, double y, double w, double h) {
  auto e = std::make_shared<LayoutElementGroup>(&layout);  // a plain element with a rectangle
  e->setDestRect(rectT<double>(x, y, w, h));
  return e;
}
}  // namespace

TEST_F(ElementBaseTest, LabNotebookLockStartsAfterFourteenDaysAndOneSecond) {
  struct Case {
    bool notebook;
    int64_t age;
    bool locked;
  };
  const Case cases[] = {{true, 1209600, false}, {true, 1209601, true}, {true, 5000000, true},
                        {false, 1209601, false}, {false, 99999999, false}, {true, 0, false}};
  for (const Case& c : cases) {
    LayoutController layout;
    layout.setIsDizirez(c.notebook);
    auto e = box(layout, 100, 100, 50, 50);
    e->setWrittenTime(now - c.age);
    EXPECT_EQ(e->gracePeriodForDizirezExpired(), c.locked) << c.age;
    e->setDestRect(rectT<double>(300, 300, 50, 50));
    EXPECT_EQ(e->destRect().o.x, c.locked ? 100 : 300) << "a locked element cannot be moved; age " << c.age;
  }
}

TEST_F(ElementBaseTest, OriginIsKeptFivePointsOnTheCanvas) {
  LayoutController layout;
  auto e = box(layout, 0, 0, 1, 1);
  e->setDestRect(rectT<double>(-50, -50, 40, 30));
  EXPECT_TRUE(e->destRect().sameAs(rectT<double>(-35, -25, 40, 30)));
  e->setDestRect(rectT<double>(-50, -50, -40, 30));  // a negative size counts by its magnitude
  EXPECT_TRUE(e->destRect().sameAs(rectT<double>(-35, -25, -40, 30)));
  e->setDestRect(rectT<double>(3, 4, 1, 2));
  EXPECT_TRUE(e->destRect().sameAs(rectT<double>(4, 4, 1, 2)));
}

TEST_F(ElementBaseTest, EffectiveRectOfARotatedElement) {
  LayoutController layout;
  auto e = box(layout, 50, 90, 100, 20);  // centred at (100, 100)
  e->setRotationDeg(90);
  const rectT<double> r = e->effectiveDestRect();
  EXPECT_NEAR(r.s.x, 20, 1e-9);
  EXPECT_NEAR(r.s.y, 100, 1e-9);
  EXPECT_NEAR(r.o.x + r.s.x / 2, 100, 1e-9);
  EXPECT_NEAR(r.o.y + r.s.y / 2, 100, 1e-9);
  e->setRotationDeg(0);
  EXPECT_TRUE(e->effectiveDestRect().sameAs(e->destRect()));
  e->setRotationRad(std::numbers::pi / 2);
  EXPECT_NEAR(e->rotationDeg(), 90, 1e-12);
}

TEST_F(ElementBaseTest, RotationHandleHitsOnlySelectedElements) {
  LayoutController layout;
  auto e = box(layout, 100, 100, 60, 40);  // handle at (130, 90)
  const vec2<double> aboveHandle(130, 88);  // 2 points above, outside the rectangle
  EXPECT_FALSE(e->testPos(aboveHandle, 0));
  e->setSelected(true);
  EXPECT_TRUE(e->testPos(aboveHandle, 0));
  EXPECT_FALSE(e->testPos(vec2<double>(130, 86.9), 0)) << "3.1 points away";
  // Texts have no rotation handle.
  LayoutElementText t(&layout, QString("x"), QByteArray(), vec2<double>(100, 100), nullptr);
  t.setSelected(true);
  EXPECT_FALSE(t.testPos(vec2<double>(170, 88), 0));
}

TEST_F(ElementBaseTest, HitTestUsesMarginAndRotation) {
  LayoutController layout;
  auto e = box(layout, 50, 90, 100, 20);
  EXPECT_TRUE(e->testPos(vec2<double>(150, 110), 0)) << "edges included";
  EXPECT_FALSE(e->testPos(vec2<double>(153, 100), 2));
  EXPECT_TRUE(e->testPos(vec2<double>(153, 100), 3));
  e->setRotationDeg(90);  // now upright 20 wide and 100 high about (100, 100)
  EXPECT_TRUE(e->testPos(vec2<double>(100, 145), 0));
  EXPECT_FALSE(e->testPos(vec2<double>(140, 100), 0));
}

TEST_F(ElementBaseTest, ZOrderChangesAreUndoable) {
  LayoutController layout;
  auto a = box(layout, 0, 0, 10, 10), b = box(layout, 0, 0, 10, 10), c = box(layout, 0, 0, 10, 10);
  for (auto& e : {a, b, c}) layout.addElement(e, false, false, false);
  a->toFront();
  EXPECT_EQ(layout.elements(), (std::vector<LayoutElementRef>{b, c, a}));
  EXPECT_EQ(layout.undoManager().undoActionName(), "toFront");
  layout.undoManager().undo();
  EXPECT_EQ(layout.elements(), (std::vector<LayoutElementRef>{a, b, c}));
  layout.undoManager().redo();
  EXPECT_EQ(layout.elements(), (std::vector<LayoutElementRef>{b, c, a}));
  c->toBack();
  EXPECT_EQ(layout.elements(), (std::vector<LayoutElementRef>{c, b, a}));
  EXPECT_EQ(layout.undoManager().undoActionName(), "toBack");
}

TEST_F(ElementBaseTest, ZOrderAtItsEndChangesNothing) {
  LayoutController layout;
  auto a = box(layout, 0, 0, 10, 10), b = box(layout, 0, 0, 10, 10);
  layout.addElement(a, false, false, false);
  layout.addElement(b, false, false, false);
  b->toFront();
  a->toBack();
  EXPECT_EQ(layout.elements(), (std::vector<LayoutElementRef>{a, b}));
  EXPECT_FALSE(layout.undoManager().canUndo());
}

TEST_F(ElementBaseTest, GroupScalesItsMembersInOrder) {
  LayoutController layout;
  auto a = box(layout, 0, 0, 10, 10), b = box(layout, 10, 0, 10, 10);
  LayoutElementGroup g(&layout);
  g.append(a);
  g.append(b);
  EXPECT_TRUE(g.destRect().sameAs(rectT<double>(0, 0, 20, 10)));
  g.setDestRect(rectT<double>(0, 0, 40, 10));
  EXPECT_TRUE(a->destRect().sameAs(rectT<double>(0, 0, 20, 10)));
  EXPECT_TRUE(b->destRect().sameAs(rectT<double>(20, 0, 20, 10)));
}

TEST_F(ElementBaseTest, GroupOfZeroHeightMapsEveryMemberToItsTop) {
  LayoutController layout;
  auto a = box(layout, 10, 50, 10, 0), b = box(layout, 30, 50, 10, 0);
  LayoutElementGroup g(&layout);
  g.append(a);
  g.append(b);
  ASSERT_EQ(g.destRect().s.y, 0);
  g.setDestRect(rectT<double>(10, 200, 30, 40));
  EXPECT_EQ(a->destRect().o.y, 200);
  EXPECT_EQ(a->destRect().s.y, 0);
  EXPECT_EQ(b->destRect().o.y, 200);
}

TEST_F(ElementBaseTest, LockedMemberStaysWhenItsGroupMoves) {
  LayoutController layout;
  layout.setIsDizirez(true);
  auto a = box(layout, 0, 0, 10, 10), b = box(layout, 20, 0, 10, 10);
  b->setWrittenTime(now - 2000000);
  LayoutElementGroup g(&layout);
  g.append(a);
  g.append(b);
  g.setDestRect(rectT<double>(100, 100, 30, 10));
  EXPECT_TRUE(a->destRect().sameAs(rectT<double>(100, 100, 10, 10)));
  EXPECT_TRUE(b->destRect().sameAs(rectT<double>(20, 0, 10, 10)));
}

TEST_F(ElementBaseTest, AppendTakesTheElementOutOfTheList) {
  LayoutController layout;
  auto a = box(layout, 0, 0, 10, 10), b = box(layout, 0, 0, 10, 10);
  layout.addElement(a, false, false, false);
  LayoutElementGroup g(&layout);
  g.append(a);
  g.append(b);  // not in the list: only the group changes
  EXPECT_TRUE(layout.elements().empty());
  EXPECT_EQ(g.member().size(), 2u);
}

TEST_F(ElementBaseTest, SelectingAGroupSelectsItsMembers) {
  LayoutController layout;
  auto a = box(layout, 0, 0, 10, 10);
  LayoutElementGroup g(&layout);
  g.append(a);
  g.setSelected(true);
  EXPECT_TRUE(a->isSelected());
  g.setSelected(false);
  EXPECT_FALSE(a->isSelected());
}

TEST_F(ElementBaseTest, ToolbarThicknessWasClampedAndDefaultedToOne) {
  // A new drawing keeps at least 0.1; the toolbar's thickness is taken as the toolbar stored it,
  // and with nothing stored it is 0 (the thinnest line), written back.
  LayoutController layout;
  struct Case {
    QVariant stored;
    double width;
  };
  const Case cases[] = {{0.05, 0.05}, {3.5, 3.5}, {QVariant(), 0.0}};
  for (const Case& c : cases) {
    Pref("layoutToolbarDrawLineThickness").setValue(c.stored);
    LayoutElementDraw d(&layout);
    Pref("layoutToolbarDrawLineThickness").setValue(c.stored);
    d.toolbarAction(QStringLiteral("lineThickness"), QVariant());
    EXPECT_DOUBLE_EQ(d.path().lineWidth, c.width) << c.stored.toString().toStdString();
    EXPECT_DOUBLE_EQ(Pref("layoutToolbarDrawLineThickness").value().toDouble(), c.width);
  }
}

TEST_F(ElementBaseTest, NewElementsTakeTheirDefaultsFromPreferences) {
  LayoutController layout;
  LayoutElementLine l(&layout);
  EXPECT_FALSE(l.arrowAtStart());
  EXPECT_FALSE(l.arrowAtEnd());
  EXPECT_EQ(l.arrowAngleDeg(), 25.0f);
  EXPECT_EQ(l.arrowSize(), 10.0f);
  EXPECT_EQ(*l.color(), (LayoutColor{1, 0, 0, 1}));
  Pref("layoutToolbarDrawLineThickness").setValue(0.05);
  LayoutElementDraw d(&layout);
  EXPECT_DOUBLE_EQ(d.path().lineWidth, 0.1);
  // Selecting writes the settings back for the next element.
  d.setLineWidth(3);
  d.setColor(LayoutColor{0, 0, 1, 1});
  d.setToPref();
  LayoutElementDraw next(&layout);
  EXPECT_DOUBLE_EQ(next.path().lineWidth, 3);
  EXPECT_EQ(*next.color(), (LayoutColor{0, 0, 1, 1}));
}

TEST_F(ElementBaseTest, DrawingPathIsFittedToTheRectangle) {
  LayoutController layout;
  LayoutElementDraw d(&layout);
  LayoutPath p;
  p.moveTo({10, 20});
  p.lineTo({110, 70});  // bounds 100 x 50
  d.setPath(p);
  const LayoutPath f = d.finalPath(rectT<double>(0, 0, 200, 200));
  EXPECT_DOUBLE_EQ(f.elements[0].pt[0].x, 0);
  EXPECT_DOUBLE_EQ(f.elements[1].pt[0].x, 200);
  EXPECT_DOUBLE_EQ(f.elements[1].pt[0].y, 200);  // stretched by 4 vertically

  LayoutPath v;  // a vertical stroke has zero width: factor 1 horizontally
  v.lineWidth = 1;
  v.moveTo({40, 0});
  v.lineTo({40, 100});
  d.setPath(v);
  d.setLineWidth(1);
  const LayoutPath g = d.finalPath(rectT<double>(5, 0, 300, 50));
  EXPECT_DOUBLE_EQ(g.elements[0].pt[0].x, 5);
  EXPECT_DOUBLE_EQ(g.elements[1].pt[0].y, 50);
  d.setupDestRect();
  EXPECT_TRUE(d.destRect().sameAs(rectT<double>(38.5, -0.5, 3, 101))) << layoutStringFromRect(d.destRect()).toStdString();
}
