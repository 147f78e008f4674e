// The document model: sheets and page map, adding, reshaping, removal, hit lookup, adders, undo.

#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "tests/layout/layoutTestSupport.h"
#include "core/pref.h"

#include <QVariantList>

#include <algorithm>

using namespace layouttest;

namespace {
class ControllerTest : public LayoutTest {};

LayoutElementRef add(LayoutController& layout, double x, double y, double w, double h) {
  auto e = std::make_shared<LayoutElementGroup>(&layout);
  e->setDestRectDirect(rectT<double>(x, y, w, h));
  layout.addElement(e, false, false, false);
  return e;
}

std::vector<bool> cells(const LayoutController& layout) {
  std::vector<bool> out;
  const matT<bool>& m = layout.pageMap();
  for (int64_t r = 0; r < m.h_; ++r)
    for (int64_t c = 0; c < m.w_; ++c) out.push_back(*m.at(c, r));
  return out;
}
}  // namespace

TEST_F(ControllerTest, EmptyLayoutIsOneSheet) {
  LayoutController layout;
  EXPECT_TRUE(layout.totalArea().sameAs(rectT<double>(0, 0, 1, 1)));
  EXPECT_TRUE(layout.printAreaInSheetsizeUnit().sameAs(rectT<double>(0, 0, 1, 1)));
  EXPECT_TRUE(layout.printedRect().sameAs(rectT<double>(0, 0, 566, 813)));
  layout.setupPageMap();
  EXPECT_EQ(layout.pageMap().w_, 1);
  EXPECT_EQ(layout.pageMap().h_, 1);
  EXPECT_EQ(cells(layout), std::vector<bool>{false});
}

TEST_F(ControllerTest, SheetsAndPageMap) {
  struct Case {
    std::vector<rectT<double>> rects;
    rectT<double> sheets;
    std::vector<bool> map;
  };
  const Case cases[] = {
      {{{560, 10, 20, 20}}, {0, 0, 2, 1}, {true, true}},          // across a column border
      {{{0, 0, 566, 813}}, {0, 0, 1, 1}, {true}},                 // exactly one sheet
      {{{10, 10, 10, 10}, {600, 900, 10, 10}}, {0, 0, 2, 2}, {true, false, false, true}},
      {{{-100, 10, 50, 10}}, {-1, 0, 1, 1}, {true}},              // left of the first sheet
      {{{10, 10, 10, 10}, {5000, 5000, 0, 10}}, {0, 0, 1, 1}, {true}},  // zero width adds nothing
  };
  for (const Case& c : cases) {
    LayoutController layout;
    for (auto& r : c.rects) add(layout, r.o.x, r.o.y, r.s.x, r.s.y);
    EXPECT_TRUE(layout.printAreaInSheetsizeUnit().sameAs(c.sheets))
        << layoutStringFromRect(layout.printAreaInSheetsizeUnit()).toStdString();
    layout.setupPageMap();
    EXPECT_EQ(cells(layout), c.map) << layoutStringFromRect(c.rects.front()).toStdString();
  }
}

TEST_F(ControllerTest, PageMapNormalisesNegativeSizes) {
  LayoutController layout;
  add(layout, 10, 10, 10, 10);
  add(layout, 600, 900, 10, 10);
  add(layout, 580, 400, -30, 10);  // spans x 550..580: both columns of the first row
  layout.setupPageMap();
  EXPECT_EQ(cells(layout), (std::vector<bool>{true, true, false, true}));
}

// A damaged layout whose elements lie a billion points apart spans over two million million
// sheets: its page map cannot be made, and the editor and printing then find an empty map. The
// map that could not be allocated kept its old shape and was written past its end. A layout of
// many sheets, far fewer than that, keeps its whole map.
TEST_F(ControllerTest, RegressionAPageMapThatCannotBeMadeIsEmpty) {
  {
    LayoutController layout;
    add(layout, 0, 0, 10, 10);
    add(layout, 1e9, 1e9, 10, 10);
    layout.setupPageMap();
    EXPECT_EQ(layout.pageMap().w_ * layout.pageMap().h_, 0);
    // The printed area is still what the elements span.
    EXPECT_TRUE(layout.printAreaInSheetsizeUnit().sameAs(rectT<double>(0, 0, 1766785, 1230013)))
        << layoutStringFromRect(layout.printAreaInSheetsizeUnit()).toStdString();
  }
  {
    LayoutController layout;
    add(layout, 0, 0, 10, 10);
    add(layout, 566 * 199 + 1, 813 * 149 + 1, 10, 10);
    layout.setupPageMap();
    ASSERT_EQ(layout.pageMap().w_, 200);
    ASSERT_EQ(layout.pageMap().h_, 150);
    const std::vector<bool> map = cells(layout);
    EXPECT_EQ(std::count(map.begin(), map.end(), true), 2);
    EXPECT_TRUE(map.front());
    EXPECT_TRUE(map.back());
  }
}

TEST_F(ControllerTest, AddingMarksDirtyAndUndoRemovesAgain) {
  LayoutController layout;
  RecordingView view;
  layout.setView(&view);
  auto e = std::make_shared<LayoutElementGroup>(&layout);
  e->setWrittenTime(5);
  layout.addElement(e);
  EXPECT_EQ(e->writtenTime(), now);
  EXPECT_TRUE(layout.isDirty());
  EXPECT_EQ(view.adjustCount, 1);
  EXPECT_EQ(layout.undoManager().undoActionName(), "new element");
  layout.undoManager().undo();
  EXPECT_TRUE(layout.elements().empty());
  EXPECT_TRUE(e->deleteFileOnDeallocFlag());
  layout.undoManager().redo();
  ASSERT_EQ(layout.elements().size(), 1u);
  EXPECT_EQ(layout.elements()[0], e);
  EXPECT_FALSE(e->deleteFileOnDeallocFlag());
  layout.setView(nullptr);
}

TEST_F(ControllerTest, ChangeShapeSkipsLockedElementsInOneUndoStep) {
  LayoutController layout;
  layout.setIsDizirez(true);
  auto locked = add(layout, 10, 10, 10, 10);
  auto open = add(layout, 50, 50, 10, 10);
  locked->setWrittenTime(now - 1209601);
  layout.setIsDirty(false);
  layout.changeShape({locked, open}, QVariantList{QString("{{0, 0}, {5, 5}}"), QString("{{100, 100}, {20, 20}}")});
  EXPECT_TRUE(locked->destRect().sameAs(rectT<double>(10, 10, 10, 10)));
  EXPECT_TRUE(open->destRect().sameAs(rectT<double>(100, 100, 20, 20)));
  EXPECT_EQ(layout.undoManager().undoActionName(), "shape/location change");
  layout.undoManager().undo();
  EXPECT_TRUE(open->destRect().sameAs(rectT<double>(50, 50, 10, 10)));
  EXPECT_FALSE(layout.undoManager().canUndo()) << "one step";
  EXPECT_TRUE(layout.undoManager().canRedo());

  // Only locked elements: no undo step, but the document is marked changed.
  LayoutController other;
  other.setIsDizirez(true);
  auto l2 = add(other, 10, 10, 10, 10);
  l2->setWrittenTime(now - 1209601);
  other.setIsDirty(false);
  other.changeShape({l2}, std::vector<rectT<double>>{rectT<double>(0, 0, 1, 1)});
  EXPECT_FALSE(other.undoManager().canUndo());
  EXPECT_TRUE(other.isDirty());
}

TEST_F(ControllerTest, ChangeShapeTakesOnlyRectanglesAndTheirStrings) {
  LayoutController layout;
  auto a = add(layout, 10, 10, 10, 10);
  auto stranger = std::make_shared<LayoutElementGroup>(&layout);  // not in this document
  stranger->setDestRectDirect(rectT<double>(1, 2, 3, 4));
  layout.changeShape({a, stranger}, QVariantList{qint64(7), QString("{{9, 9}, {9, 9}}")});
  EXPECT_TRUE(a->destRect().sameAs(rectT<double>(5, 5, 0, 0))) << "zero rectangle, raised to 5 points on the canvas";
  EXPECT_TRUE(stranger->destRect().sameAs(rectT<double>(1, 2, 3, 4)));
}

TEST_F(ControllerTest, RemovalRules) {
  LayoutController layout;
  layout.setIsDizirez(true);
  auto old = add(layout, 10, 10, 10, 10);
  old->setWrittenTime(now - 1209601);
  EXPECT_FALSE(layout.removeElement(old));
  EXPECT_EQ(layout.elements().size(), 1u);
  EXPECT_FALSE(layout.undoManager().canUndo());

  auto fresh = add(layout, 30, 30, 10, 10);
  EXPECT_TRUE(layout.removeElement(fresh));
  EXPECT_FALSE(layout.removeElement(fresh)) << "no longer in the list";
  EXPECT_EQ(layout.undoManager().undoActionName(), "delete element");
  layout.undoManager().undo();
  EXPECT_EQ(layout.elements().back(), fresh);
}

TEST_F(ControllerTest, EmptiedGeneralLayoutForgetsItsFile) {
  for (bool general : {false, true}) {
    LayoutController layout;
    RecordingView view;
    view.general = general;
    layout.setView(&view);
    layout.setIsFileValid(true);
    auto e = add(layout, 10, 10, 10, 10);
    layout.removeElement(e);
    EXPECT_EQ(layout.isFileValid(), !general);
    layout.setView(nullptr);
  }
}

TEST_F(ControllerTest, HitLookupPrefersSelectedElements) {
  LayoutController layout;
  auto lower = add(layout, 0, 0, 100, 100);
  auto upper = add(layout, 50, 50, 100, 100);
  EXPECT_EQ(layout.whichElement(vec2<double>(75, 75), 0), upper);
  lower->setSelected(true);
  EXPECT_EQ(layout.whichElement(vec2<double>(75, 75), 0), lower);
  EXPECT_EQ(layout.whichElement(vec2<double>(140, 140), 0), upper);
  EXPECT_EQ(layout.whichElement(vec2<double>(400, 400), 0), nullptr);
}

TEST_F(ControllerTest, GroupAdder) {
  LayoutController layout;
  EXPECT_EQ(layout.addGroup({}), nullptr);
  EXPECT_FALSE(layout.undoManager().canUndo());
  auto a = add(layout, 10, 10, 10, 10), b = add(layout, 40, 30, 10, 10);
  auto g = layout.addGroup({a, b});
  ASSERT_TRUE(g);
  EXPECT_EQ(layout.elements(), (std::vector<LayoutElementRef>{g}));
  EXPECT_TRUE(g->destRect().sameAs(rectT<double>(10, 10, 40, 30)));
}

TEST_F(ControllerTest, LineAdderRunsToTheNextHalfPage) {
  LayoutController layout;
  // Half the 566-point page is 283: from x = 100 the line is 283 - 100 - 20 = 163 long.
  auto line = layout.addLineAt(vec2<double>(100, 50));
  const LayoutPath& p = line->path();
  ASSERT_EQ(p.elements.size(), 2u);
  EXPECT_DOUBLE_EQ(p.elements[1].pt[0].x - p.elements[0].pt[0].x, 163);
  // From x = 270 it runs 7 points to the left.
  auto back = layout.addLineAt(vec2<double>(270, 50));
  EXPECT_DOUBLE_EQ(back->path().elements[1].pt[0].x, 263);
  auto arrows = layout.addBothArrowAt(vec2<double>(0, 0));
  EXPECT_TRUE(arrows->arrowAtStart());
  EXPECT_TRUE(arrows->arrowAtEnd());
}

TEST_F(ControllerTest, CircleAndBoxAreHundredPointSquares) {
  LayoutController layout;
  auto c = layout.addCircleAt(vec2<double>(200, 200));
  const rectT<double> b = c->path().bounds();
  EXPECT_NEAR(b.o.x, 150, 1e-9);
  EXPECT_NEAR(b.s.x, 100, 1e-9);
  EXPECT_NEAR(b.s.y, 100, 1e-9);
  const double h = c->path().lineWidth / 2;
  EXPECT_NEAR(c->destRect().o.x, 150 - h, 1e-9);
  EXPECT_NEAR(c->destRect().s.x, 100 + 2 * h, 1e-9);
  auto sq = layout.addBoxAt(vec2<double>(200, 200));
  EXPECT_TRUE(sq->path().bounds().sameAs(rectT<double>(150, 150, 100, 100)));
}

TEST_F(ControllerTest, TextAddersMakeDefaultSizedTexts) {
  LayoutController layout;
  auto t = layout.addText(QString("hello"), QByteArray(), vec2<double>(30, 40), nullptr);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->destRect().sameAs(rectT<double>(30, 40, 140, 14)));
  auto d = layout.addDateAt(vec2<double>(0, 100));
  EXPECT_FALSE(d->plainText().isEmpty());
  EXPECT_EQ(layout.elements().size(), 2u);
}

TEST_F(ControllerTest, ZoomShowsWholePerCent) {
  LayoutController layout;
  RecordingView view;
  layout.setView(&view);
  layout.setZoom(1.234);
  EXPECT_EQ(view.magnification, "123");
  EXPECT_DOUBLE_EQ(layout.zoom(), 1.234);
  layout.setView(nullptr);
}

// A per cent typed into the zoom field or the zoom dialog becomes the zoom per cent × 0.01, whose
// double times 100 can fall just short of the whole number (29 × 0.01 × 100 is 28.999999999999996):
// the field then showed 28 for the 29 typed, and the document was saved (and reopened) at 28 %.
// A zoom too large for the field's number showed a negative per cent.
TEST_F(ControllerTest, RegressionAZoomOfAWholePerCentShowsAndStoresThatPerCent) {
  struct Case {
    double zoom;
    QString shown;
    int32_t stored;
  };
  const Case cases[] = {
      {29 * 0.01, "29", 29},     {29 / 100.0, "29", 29},     {58 * 0.01, "58", 58},
      {57 / 100.0, "57", 57},    {116 * 0.01, "116", 116},   {205 * 0.01, "205", 205},
      {803 / 100.0, "803", 803}, {1 * 0.01, "1", 1},         {100 * 0.01, "100", 100},
      {1.5, "150", 150},         {1.234, "123", 123},        {0.295, "29", 29},
      {0.2899, "28", 28},        {1e30, "9223372036854775807", INT32_MAX},
  };
  for (const Case& c : cases) {
    LayoutController layout;
    RecordingView view;
    layout.setView(&view);
    layout.setZoom(c.zoom);
    EXPECT_EQ(view.magnification, c.shown) << c.zoom;
    EXPECT_EQ(LayoutController::zoomPerCent(c.zoom), c.shown.toLongLong()) << c.zoom;
    const QByteArray p = layout.flattenDocument();
    ASSERT_GE(p.size(), 24);
    EXPECT_EQ(i32(p, 20), c.stored) << "the header's zoom in per cent, " << c.zoom;
    layout.setView(nullptr);
  }
}

TEST_F(ControllerTest, ClassSettingsLiveInPreferences) {
  EXPECT_TRUE(LayoutController::isAppendHorizontal());
  EXPECT_EQ(LayoutController::spacing(), (vec2<double>(20, 20)));
  EXPECT_EQ(Pref("LayoutSpacing").value().toString(), "{20, 20}") << "the default is written back";
  LayoutController::setSpacing(vec2<double>(5.5, 0));
  LayoutController::setIsAppendHorizontal(false);
  EXPECT_EQ(LayoutController::spacing(), (vec2<double>(5.5, 0)));
  EXPECT_FALSE(LayoutController::isAppendHorizontal());
}
