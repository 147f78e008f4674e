// The editor view: mouse selection, moving and resizing, the Layout menu's commands with their
// enabling, drawing and the PDF export of the used sheets.
#include "tests/layout/view/layoutViewTestSupport.h"

#include "core/openSources.h"
#include "layout/FlattenData.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "layout/view/layoutDrawing.h"

#include <QFileInfo>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QFileDialog>
#include <QDialogButtonBox>
#include <QAbstractButton>
#include <QImage>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPrinter>
#include <QMimeData>
#include <QDropEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <QProcess>
#include <QStandardPaths>
#include <QAbstractScrollArea>
#include <QScreen>
#include <QScrollBar>

#include "tests/support/alertRecorder.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ViewNS.h"
#include "ui/CursorNS.h"
#include "ui/QVControl.h"

#include <cmath>

#include <unistd.h>

using namespace lvtest;

namespace {

class LayoutEditTest : public LayoutFileFixture {
protected:
    LayoutElementRef a, b;
    // The PDF element a was made from: a PDF made again later may carry another creation time.
    QByteArray aPdf;

    void SetUp() override
    {
        LayoutFileFixture::SetUp();
        if (HasFatalFailure())
            return;
        const vec2<double> pa(50, 60), pb(300, 80);
        const LayoutPicture pictureA = picture(200, 100);
        aPdf = pictureA.data;
        a = layout->addImage(pictureA, &pa, false); // 74 x 37
        b = layout->addImage(picture(200, 100), &pb, false);
        layout->setIsDirty(false);
    }

    void click(double x, double y, uint64_t flags = 0)
    {
        view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, x, y, flags));
        view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, x, y, flags));
    }
    void drag(double x0, double y0, double x1, double y1, uint64_t flags = 0)
    {
        view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, x0, y0, flags));
        view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, (x0 + x1) / 2, (y0 + y1) / 2, flags));
        view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, x1, y1, flags));
        view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, x1, y1, flags));
    }
    bool enabled(const char* action) { return view->validateAction(action); }
};

} // namespace

// An element a billion points from the others (as a damaged file holds it), zoomed in to 400 %:
// the view stays as large as a widget can be, where the span in pixels past an int made it 1 px.
TEST_F(LayoutEditTest, RegressionAViewOfFarApartElementsZoomedInIsAsLargeAsAViewCanBe)
{
    const vec2<double> far(1e9, 1e9);
    ASSERT_TRUE(layout->addImage(picture(200, 100), &far, false));
    layout->setZoom(4.0);
    EXPECT_EQ(view->width(), QWIDGETSIZE_MAX);
    EXPECT_EQ(view->height(), QWIDGETSIZE_MAX);
    layout->setZoom(1.0);
    EXPECT_GE(view->width(), 1000000);
}

// Scrolled to an element far to the right, the view keeps covering what is on screen when that
// element goes: a frame of the visible size put at the view's origin shrank under the scroll
// area and the part on screen jumped away.
TEST_F(LayoutEditTest, RegressionTheViewKeepsCoveringTheScrolledPartWhenContentShrinks)
{
    file->window()->resize(700, 700);
    const vec2<double> farRight(3000, 100);
    const LayoutElementRef far = layout->addImage(picture(200, 100), &farRight, false);
    ASSERT_TRUE(far);
    QCoreApplication::processEvents();
    QWidget* port = view->parentWidget();
    ASSERT_NE(port, nullptr);
    auto* area = qobject_cast<QAbstractScrollArea*>(port->parentWidget());
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 2000);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const QRectF shown = view->visibleRectNS();
    ASSERT_GT(shown.left(), 2000);
    ASSERT_TRUE(layout->removeElement(far));
    QCoreApplication::processEvents();
    const double z = layout->zoom();
    // The frame reaches the right edge of what was on screen, which therefore stays on screen.
    EXPECT_GE(view->width(), int(std::floor(shown.right() * z)));
    EXPECT_NEAR(view->visibleRectNS().left(), shown.left(), 1.0);
}

TEST_F(LayoutEditTest, ClickSelectsShiftClickTogglesEmptyClickDeselects)
{
    click(60, 70);
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
    click(310, 90, modNS::Shift);
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    click(310, 90, modNS::Shift);
    EXPECT_FALSE(b->isSelected());
    click(450, 600);
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(layout->isDirty()); // clicks change nothing of the document
}

TEST_F(LayoutEditTest, DragMovesTheElementAsOneUndoableStep)
{
    const rectT<double> before = a->destRect();
    drag(60, 70, 110, 170);
    EXPECT_NEAR(a->destRect().o.x, before.o.x + 50, 1e-9);
    EXPECT_NEAR(a->destRect().o.y, before.o.y + 100, 1e-9);
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(layout->isDirty());
    EXPECT_TRUE(b->destRect().sameAs(rectT<double>(300, 80, 74, 37)));
    view->undo();
    EXPECT_TRUE(a->destRect().sameAs(before));
}

TEST_F(LayoutEditTest, DraggingASelectedElementMovesTheWholeSelection)
{
    view->selectAll();
    drag(60, 70, 70, 90);
    EXPECT_NEAR(a->destRect().o.x, 60, 1e-9);
    EXPECT_NEAR(a->destRect().o.y, 80, 1e-9);
    EXPECT_NEAR(b->destRect().o.x, 310, 1e-9);
    EXPECT_NEAR(b->destRect().o.y, 100, 1e-9);
}

TEST_F(LayoutEditTest, MoveReleasedOutsideTheVisibleAreaLeavesTheElements)
{
    const rectT<double> before = a->destRect();
    const QRectF vis = view->visibleRectNS();
    ASSERT_FALSE(vis.isEmpty());
    drag(60, 70, vis.right() + 200, vis.bottom() + 200);
    EXPECT_TRUE(a->destRect().sameAs(before));
    EXPECT_FALSE(layout->isDirty());
}

TEST_F(LayoutEditTest, RubberBandSelectsWhatItOverlaps)
{
    a->setSelected(true);
    drag(280, 40, 400, 150); // covers b only
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    // With Shift the earlier selection is not cleared at the start, but the band decides.
    drag(30, 40, 140, 120, modNS::Shift);
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
}

TEST_F(LayoutEditTest, DraggingTheRightEdgeResizes)
{
    click(60, 70);
    // Right edge of a: x = 124, middle height 78.5. A picture keeps its proportions: the edge
    // grab becomes the nearer corner (the top one on a tie), so the bottom edge stays.
    const rectT<double> before = a->destRect();
    drag(124, 78.5, 164, 78.5);
    EXPECT_NEAR(a->destRect().o.x, before.o.x, 1e-9);
    EXPECT_NEAR(a->destRect().s.x, before.s.x + 40, 1e-9);
    EXPECT_NEAR(a->destRect().s.y, (before.s.x + 40) / 2, 1e-9);
    EXPECT_NEAR(a->destRect().o.y + a->destRect().s.y, before.o.y + before.s.y, 1e-9);
    view->undo();
    EXPECT_TRUE(a->destRect().sameAs(before));
}

// A file record of version 2.0 carries no word telling that its package file is a picture: the
// first drawing finds out, and from then on the picture keeps its proportions when an edge is
// dragged, as every other picture does. A package file that reads as no picture is found out too.
TEST_F(LayoutEditTest, RegressionAPictureOfAnOlderFileRecordKeepsItsShapeOnceDrawn)
{
    struct Case {
        const char* what;
        bool picture;        // the package file is a PNG, else text
        bool storedHolds;    // what the element held before it was drawn
        double heightAfter;  // after the right edge is dragged 40 points out
    };
    const Case cases[] = {
        {"a picture read from a version-2.0 record", true, false, 70},
        {"a text file said to hold a picture", false, true, 50},
    };
    double y = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutElementImage imagePart(layout);
        FlattenData part;
        imagePart.flattenRest(part);
        FlattenData v20;
        v20.add(part.payload());
        v20.addFloat32(2.0f);
        const QString name = c.picture ? QStringLiteral("cells %1.png").arg(y) : QStringLiteral("notes %1.txt").arg(y);
        v20.addObject(name, false);
        v20.addObject(name, false);
        const QByteArray record = v20.payload();
        auto e = std::make_shared<LayoutElementFile>(layout);
        LayoutRecordCursor cursor(record.constData(), size_t(record.size()));
        ASSERT_EQ(e->deflattenRest(cursor, nullptr), 0);
        ASSERT_FALSE(e->fileHoldsImage());
        e->setFileHoldsImage(c.storedHolds);
        const QString path = QDir(e->packageFolder().toLocalFile()).filePath(name);
        if (c.picture) {
            QImage png(200, 100, QImage::Format_RGB32);
            png.fill(Qt::blue);
            ASSERT_TRUE(png.save(path, "PNG"));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("1 2 3\n");
        }
        e->setDestRect(rectT<double>(50, y, 100, 50));
        layout->addElement(e);
        view->grab(); // the editor draws the page
        EXPECT_EQ(e->fileHoldsImage(), c.picture);
        click(60, y + 10);
        drag(150, y + 25, 190, y + 25);
        EXPECT_NEAR(e->destRect().s.x, 140, 1e-9);
        EXPECT_NEAR(e->destRect().s.y, c.heightAfter, 1e-9);
        y += 150;
    }
}

// The grabbed edge passes to the opposite edge when the mouse crosses it: the band and a resized
// element stay normalised. The band used to be rebuilt from the previous unnormalised box, so a
// band dragged back past its start lost its start edge, and an element kept a negative width.
struct EdgeCrossing {
    const char* what;
    double pressX, pressY;
    std::vector<vec2<double>> moves;
    rectT<double> expected; // by the rule: the edge left behind stays, the grabbed one follows
};

TEST_F(LayoutEditTest, RubberBandDraggedBackPastItsStartKeepsTheStartEdge)
{
    // The band starts as a 1 x 1 box at the press with its right and bottom edges grabbed.
    const EdgeCrossing cases[] = {
        {"left, past b", 400, 100, {{290, 130}, {280, 140}}, rectT<double>(280, 100, 121, 40)},
        {"up", 400, 300, {{420, 150}, {430, 140}}, rectT<double>(400, 140, 30, 161)},
        {"left and up", 450, 300, {{440, 290}, {200, 200}}, rectT<double>(200, 200, 251, 101)},
    };
    for (const EdgeCrossing& c : cases) {
        SCOPED_TRACE(c.what);
        view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, c.pressX, c.pressY));
        for (const vec2<double>& m : c.moves)
            view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, m.x, m.y));
        const rectT<double> band = view->track().box.r;
        EXPECT_NEAR(band.o.x, c.expected.o.x, 1e-9);
        EXPECT_NEAR(band.o.y, c.expected.o.y, 1e-9);
        EXPECT_NEAR(band.s.x, c.expected.s.x, 1e-9);
        EXPECT_NEAR(band.s.y, c.expected.s.y, 1e-9);
        // b (300..374 x 80..117) lies inside the first band only, a (50..124) in none.
        EXPECT_EQ(b->isSelected(), std::string(c.what) == "left, past b");
        EXPECT_FALSE(a->isSelected());
        const vec2<double> last = c.moves.back();
        view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, last.x, last.y));
    }
}

TEST_F(LayoutEditTest, ElementResizedPastItsOppositeEdgeStaysNormalised)
{
    // A text keeps no proportions: one grabbed edge moves alone.
    const vec2<double> at(100, 400), size(100, 50);
    const EdgeCrossing cases[] = {
        {"right edge dragged left past the left one", 200, 425, {{150, 425}, {90, 425}, {60, 425}},
         rectT<double>(60, 400, 90, 50)},
        {"top edge dragged down past the bottom one", 150, 400, {{150, 430}, {150, 470}, {150, 500}},
         rectT<double>(100, 430, 100, 70)},
        {"left edge dragged right past the right one", 100, 425, {{150, 425}, {260, 425}},
         rectT<double>(150, 400, 110, 50)},
        {"bottom edge dragged up past the top one", 150, 450, {{150, 420}, {150, 380}, {150, 350}},
         rectT<double>(100, 350, 100, 70)},
    };
    for (const EdgeCrossing& c : cases) {
        SCOPED_TRACE(c.what);
        auto text = layout->addText(QStringLiteral("x"), QByteArray(), at, &size);
        ASSERT_NE(text, nullptr);
        text->setDestRect(rectT<double>(at.x, at.y, size.x, size.y));
        click(150, 425); // selected: the press below resizes it
        view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, c.pressX, c.pressY));
        for (const vec2<double>& m : c.moves)
            view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, m.x, m.y));
        const vec2<double> last = c.moves.back();
        view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, last.x, last.y));
        const rectT<double> r = text->destRect();
        EXPECT_NEAR(r.o.x, c.expected.o.x, 1e-9);
        EXPECT_NEAR(r.o.y, c.expected.o.y, 1e-9);
        EXPECT_NEAR(r.s.x, c.expected.s.x, 1e-9);
        EXPECT_NEAR(r.s.y, c.expected.s.y, 1e-9);
        view->undo();
        EXPECT_TRUE(text->destRect().sameAs(rectT<double>(at.x, at.y, size.x, size.y)));
        layout->removeElement(text);
    }
}

// The box outline was drawn for the rubber band alone: a locked lab-notebook element that
// refuses the new rectangle gave no sign of the resize at all.
TEST_F(LayoutEditTest, LockedElementResizeDrawsTheBoxFollowingTheMouse)
{
    layout->setIsDizirez(true);
    const vec2<double> at(100, 400), size(100, 50);
    auto text = layout->addText(QStringLiteral("x"), QByteArray(), at, &size);
    ASSERT_NE(text, nullptr);
    text->setDestRect(rectT<double>(at.x, at.y, size.x, size.y));
    text->setWrittenTime(layoutNow() - 1209601);
    file->window()->resize(900, 900);
    // Its right edge (x = 200) dragged to x = 260: the box spans 100..260 x 400..450.
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 200, 425));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 230, 425));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 260, 425));
    EXPECT_TRUE(text->destRect().sameAs(rectT<double>(100, 400, 100, 50))) << "locked: it stays";
    const QImage shot = view->grab(QRect(0, 0, 566, 813)).toImage();
    // A grey pixel (not the white sheet) on each stretch of the outline beyond the element.
    auto greyNear = [&](QPoint pt, bool vertical) {
        for (int d = -1; d <= 1; ++d) {
            const QColor c = shot.pixelColor(vertical ? pt + QPoint(d, 0) : pt + QPoint(0, d));
            if (c != QColor(Qt::white) && c.red() == c.green() && std::abs(c.blue() - c.red()) < 10)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(greyNear(QPoint(260, 425), true)) << "the dragged right edge";
    EXPECT_TRUE(greyNear(QPoint(230, 400), false)) << "the top edge beyond the element";
    EXPECT_TRUE(greyNear(QPoint(230, 450), false)) << "the bottom edge beyond the element";
    EXPECT_FALSE(greyNear(QPoint(300, 425), true)) << "nothing right of the box";
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 260, 425));
    EXPECT_TRUE(text->destRect().sameAs(rectT<double>(100, 400, 100, 50)));
    // The action is over: no outline is left behind.
    const QImage after = view->grab(QRect(0, 0, 566, 813)).toImage();
    EXPECT_EQ(after.pixelColor(260, 425), QColor(Qt::white));
}

// The band and the sheet borders are one point wide (the dashes one point on, ten off), so at
// zoom 2 they are two pixels wide; they used to stay one screen pixel at any zoom.
TEST_F(LayoutEditTest, BandAndSheetBordersAreOnePointWideAtAnyZoom)
{
    const double zoom = 2;
    file->window()->resize(1300, 900);
    layout->setZoom(zoom);
    QCoreApplication::processEvents();
    // A band from (400, 300) to (450, 350) in layout units: its left edge lies at x = 800 pixels.
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 400, 300));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 425, 325));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 450, 350));
    const QImage shot = view->grab(QRect(0, 0, 1200, 900)).toImage();
    ASSERT_GE(shot.width(), 1200);
    auto isBand = [](QColor c) { return c != QColor(Qt::white) && c.red() < 190 && c.red() > 140; };
    int bandPixels = 0;
    for (int x = 780; x < 820; ++x)
        bandPixels += isBand(shot.pixelColor(x, 650)) ? 1 : 0;
    EXPECT_EQ(bandPixels, int(1 * zoom)) << "the band's left edge, across";
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 450, 350));

    // The border between the first two sheets at x = 566 points = 1132 pixels, over 440 pixel
    // rows (220 points, 20 periods of 11 points): columns it covers, dashes and their length.
    auto isBorder = [](QColor c) { return c.red() < 140 && c.red() == c.green(); };
    std::vector<int> columns;
    for (int x = 1120; x < 1145; ++x)
        for (int y = 0; y < 440; ++y)
            if (isBorder(shot.pixelColor(x, y))) {
                columns.push_back(x);
                break;
            }
    ASSERT_EQ(columns.size(), size_t(1 * zoom)) << "the border is one point wide";
    int dashes = 0, dark = 0;
    bool inDash = false;
    for (int y = 0; y < 440; ++y) {
        const bool d = isBorder(shot.pixelColor(columns[0], y));
        dark += d ? 1 : 0;
        if (d && !inDash)
            ++dashes;
        inDash = d;
    }
    EXPECT_NEAR(dashes, 440 / (11 * zoom), 1) << "one dash every 11 points";
    EXPECT_NEAR(double(dark) / dashes, 1 * zoom, 0.5) << "each dash one point long";
}

// The handle 10 points above the top's middle turns an element that can rotate; a text cannot,
// and a press there (still within the 8-point margin of its top edge) moves it instead.
TEST_F(LayoutEditTest, RotationHandleTurnsOnlyElementsThatRotate)
{
    file->window()->resize(900, 900);
    const vec2<double> at(100, 400), size(100, 50);
    auto text = layout->addText(QStringLiteral("x"), QByteArray(), at, &size);
    ASSERT_NE(text, nullptr);
    text->setDestRect(rectT<double>(at.x, at.y, size.x, size.y));
    // The picture a: 50..124 x 60..97, centre (87, 78.5), handle (87, 50). Dragged to the right
    // of the centre, at its height: 90 degrees.
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 87, 52.5));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 120, 60));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 137, 78.5));
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 137, 78.5));
    EXPECT_NEAR(a->rotationDeg(), 90, 1e-9);
    EXPECT_TRUE(a->destRect().sameAs(rectT<double>(50, 60, 74, 37)));
    // The text: handle (150, 390); the press 2.5 below it moves the text by the drag.
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 150, 392.5));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 165, 380));
    view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, 180, 360));
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 180, 360));
    EXPECT_EQ(text->rotationDeg(), 0);
    EXPECT_NEAR(text->destRect().o.x, 130, 1e-9);
    EXPECT_NEAR(text->destRect().o.y, 367.5, 1e-9);
}

// Over an element the pointer tells what a press there does: the open hand inside, the
// program's own resize arrows on an edge or a corner (by the edges grabbed), its rotate cursor at
// the handle of a selected element. Theme arrows stood on the edges and corners before.
TEST_F(LayoutEditTest, HoverOverAnElementShowsTheProgramsResizeAndRotateCursors)
{
    a->setSelected(true);
    // The picture a: 50..124 x 60..97, centre (87, 78.5), handle (87, 50).
    struct Case {
        const char* where;
        double x, y;
        QCursor* cursor;
    };
    const Case cases[] = {
        {"inside", 87, 78.5, openHandCursor()},
        {"left edge", 50, 78.5, CursorResizeeastwest()},
        {"right edge", 124, 78.5, CursorResizeeastwest()},
        {"top edge", 87, 60, CursorResizenorthsouth()},
        {"bottom edge", 87, 97, CursorResizenorthsouth()},
        {"top-left corner", 50, 60, CursorResizenorthwestsoutheast()},
        {"bottom-right corner", 124, 97, CursorResizenorthwestsoutheast()},
        {"top-right corner", 124, 60, CursorResizenortheastsouthwest()},
        {"bottom-left corner", 50, 97, CursorResizenortheastsouthwest()},
        {"rotation handle", 87, 50.5, CursorRotate()},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.cursor, nullptr) << c.where;
        // Empty space first: the arrow hands the windows their own cursor back.
        view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, 500, 700));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.where;
        view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, c.x, c.y));
        const QCursor* shown = QGuiApplication::overrideCursor();
        ASSERT_NE(shown, nullptr) << c.where;
        EXPECT_EQ(shown->shape(), c.cursor->shape()) << c.where;
        if (c.cursor->shape() == Qt::BitmapCursor) {
            EXPECT_EQ(shown->hotSpot(), c.cursor->hotSpot()) << c.where;
            EXPECT_TRUE(shown->pixmap().toImage() == c.cursor->pixmap().toImage()) << c.where;
        }
    }
    view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, 500, 700));
}

TEST_F(LayoutEditTest, BoxHitTestTable)
{
    struct Case {
        double x, y;
        int expected;
    } cases[] = {
        {150, 150, 1},   // inside
        {100, 150, 2},   // on the left edge
        {200, 100, 3},   // top-right corner
        {150, 90, 100},  // the rotation handle, 10 above the top's middle
        {150, 40, 0},    // far outside
    };
    for (const Case& c : cases) {
        LayoutView::TrackBox box;
        box.r = rectT<double>(100, 100, 100, 100);
        EXPECT_EQ(LayoutView::hitTestBox(box, vec2<double>(c.x, c.y), 8), c.expected) << c.x << "," << c.y;
    }
    // Only corners: an edge grab becomes the nearer corner.
    LayoutView::TrackBox box;
    box.r = rectT<double>(100, 100, 100, 100);
    box.onlyApex = true;
    EXPECT_EQ(LayoutView::hitTestBox(box, vec2<double>(100, 120), 8), 3);
    EXPECT_TRUE(box.lf);
    EXPECT_TRUE(box.tp);
}

// A box whose smaller side is at most three times the tolerance (a one-line text, a thin
// drawing) is moved by a press inside it and resized by one in the margin around it, as every
// tracking rectangle is: the margin moved it too, so such an element could not be resized.
TEST_F(LayoutEditTest, RegressionSmallBoxIsResizedFromTheMarginAroundIt)
{
    struct Case {
        const char* where;
        double x, y;
        int expected;
        bool lf, tp, rt, bm;
    } cases[] = {
        {"inside", 150, 110, 1, false, false, false, false},
        {"on the top edge", 150, 100, 1, false, false, false, false},
        {"5 above the top", 150, 95, 2, false, true, false, false},
        {"5 below the bottom", 150, 125, 2, false, false, false, true},
        {"5 left of the left edge", 95, 110, 2, true, false, false, false},
        {"5 right of the right edge", 205, 110, 2, false, false, true, false},
        {"beyond the bottom-right corner", 205, 125, 3, false, false, true, true},
        {"9 below the bottom", 150, 129, 0, false, false, false, false},
        {"the rotation handle", 150, 90, 100, false, false, false, false},
    };
    for (const Case& c : cases) {
        LayoutView::TrackBox box;
        box.r = rectT<double>(100, 100, 100, 20);
        EXPECT_EQ(LayoutView::hitTestBox(box, vec2<double>(c.x, c.y), 8), c.expected) << c.where;
        if (c.expected == 100)
            continue;
        EXPECT_EQ(box.lf, c.lf) << c.where;
        EXPECT_EQ(box.tp, c.tp) << c.where;
        EXPECT_EQ(box.rt, c.rt) << c.where;
        EXPECT_EQ(box.bm, c.bm) << c.where;
    }

    // A drawing 120 x 20 pressed 5 below its bottom edge and dragged 30 down grows to the mouse.
    file->window()->resize(900, 900);
    auto thin = std::make_shared<LayoutElementDraw>(layout);
    thin->setPath(LayoutPath::box(rectT<double>(100, 200, 120, 20)));
    ASSERT_NE(layout->addDraw(thin, false), nullptr);
    thin->setDestRect(rectT<double>(100, 200, 120, 20));
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->visibleRectNS().contains(QPointF(160, 260))) << "the window is too small for the case";
    drag(160, 225, 160, 255);
    EXPECT_TRUE(thin->destRect().sameAs(rectT<double>(100, 200, 120, 55)))
        << thin->destRect().o.x << " " << thin->destRect().o.y << " " << thin->destRect().s.x << " "
        << thin->destRect().s.y;
    // A press inside it still moves it.
    drag(160, 210, 160, 240);
    EXPECT_TRUE(thin->destRect().sameAs(rectT<double>(100, 230, 120, 55)))
        << thin->destRect().o.x << " " << thin->destRect().o.y << " " << thin->destRect().s.x << " "
        << thin->destRect().s.y;
}

TEST_F(LayoutEditTest, LayoutMenuEnablingFollowsTheSelection)
{
    EXPECT_FALSE(enabled("appendToFrontLayout:")); // a layout never appends itself
    EXPECT_TRUE(enabled("zoomDialog:"));
    EXPECT_FALSE(enabled("alignLeft:"));
    EXPECT_FALSE(enabled("toFront:"));
    a->setSelected(true);
    EXPECT_FALSE(enabled("alignLeft:")); // two are needed
    EXPECT_TRUE(enabled("toFront:"));
    b->setSelected(true);
    for (const char* act : {"alignLeft:", "alignRight:", "alignTop:", "alignBottom:", "horizRegularInterval:",
                            "vertRegularInterval:", "group:", "toBack:"})
        EXPECT_TRUE(enabled(act)) << act;
    // The same through the responder chain of the window.
    auto* c = file->layoutController();
    EXPECT_TRUE(c->respondsToAction("alignTop:"));
    QAction item(QStringLiteral("append to Layout"));
    ApplicationNS::setItemAction(&item, "appendToFrontLayout:", nullptr);
    EXPECT_FALSE(c->validateMenuItem(&item));
}

TEST_F(LayoutEditTest, AlignAndStackingCommands)
{
    view->selectAll();
    view->performAction("alignTop:", nullptr);
    EXPECT_NEAR(b->destRect().o.y, 60, 1e-9);
    EXPECT_NEAR(a->destRect().o.y, 60, 1e-9);
    view->performAction("alignLeft:", nullptr);
    EXPECT_NEAR(b->destRect().o.x, 50, 1e-9);
    // Stacking: a to the front.
    view->deSelectAll();
    a->setSelected(true);
    view->performAction("toFront:", nullptr);
    EXPECT_EQ(layout->elements().back(), a);
    view->performAction("toBack:", nullptr);
    EXPECT_EQ(layout->elements().front(), a);
}

TEST_F(LayoutEditTest, GroupAndUngroupAreUndoable)
{
    view->selectAll();
    view->performAction("group:", nullptr);
    ASSERT_EQ(layout->elements().size(), 1u);
    EXPECT_EQ(layout->elements()[0]->flattenTag(), kLayoutTagGroup);
    view->undo(); // ungroups
    EXPECT_EQ(layout->elements().size(), 2u);
    // Fewer than two: refused.
    EXPECT_EQ(view->group_({a}), 256);
    EXPECT_EQ(view->ungroup_(a), 256);
}

TEST_F(LayoutEditTest, DeleteKeyRemovesTheSelectionAndUndoBringsItBack)
{
    a->setSelected(true);
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.characters = key.charactersIgnoringModifiers = QString(QChar(keyNS::Delete));
    EXPECT_TRUE(view->keyDown(key));
    ASSERT_EQ(layout->elements().size(), 1u);
    EXPECT_EQ(layout->elements()[0], b);
    view->undo();
    EXPECT_EQ(layout->elements().size(), 2u);
}

TEST_F(LayoutEditTest, ClearRemovesEverythingAsOneUndoableChange)
{
    view->clear();
    EXPECT_TRUE(layout->elements().empty());
    EXPECT_TRUE(layout->isDirty());
    ASSERT_TRUE(layout->undoManager().canUndo());
    EXPECT_EQ(layout->undoManager().undoActionName(), "delete element");
    view->undo();
    ASSERT_EQ(layout->elements().size(), 2u);
    EXPECT_EQ(layout->elements()[0], a);
    EXPECT_EQ(layout->elements()[1], b);
    EXPECT_EQ(layout->undoManager().undoActionName(), "new element") << "one step for the whole clear";
    view->redo();
    EXPECT_TRUE(layout->elements().empty());
}

TEST_F(LayoutEditTest, ClearKeepsLockedLabNotebookElements)
{
    // Clear used to empty a lab notebook at once, locked entries included, with no undo and
    // without marking the document changed, so the autosave kept the loss unnoticed.
    layout->setIsDizirez(true);
    a->setWrittenTime(layoutNow() - 1209601);
    ASSERT_TRUE(a->gracePeriodForDizirezExpired());
    layout->setIsDirty(false);
    view->performAction("clear:", nullptr); // as the Edit menu sends it
    ASSERT_EQ(layout->elements().size(), 1u);
    EXPECT_EQ(layout->elements()[0], a);
    EXPECT_TRUE(layout->isDirty());
    view->undo();
    EXPECT_EQ(layout->elements().size(), 2u);
}

TEST_F(LayoutEditTest, ClearAlsoDropsRecordsKeptFromANewerVersion)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QUrl doc = QUrl::fromLocalFile(dir.filePath("newer.layout"));
    ASSERT_EQ(layout->save(doc, false, false), 0);
    // The second picture's record becomes one of a class a newer version writes (tag 1700).
    const QString params = dir.filePath("newer.layout/parameters");
    QFile f(params);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray p = f.readAll();
    qsizetype second = 100 + 4;
    second += qsizetype(uint8_t(p[100])) | qsizetype(uint8_t(p[101])) << 8 | qsizetype(uint8_t(p[102])) << 16;
    p[second + 12] = char(0xA4);
    p[second + 13] = char(0x06);
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(p), p.size());
    f.close();

    ASSERT_EQ(layout->load(doc, true), 0);
    ASSERT_TRUE(layout->waitUntilLoaded(30));
    ASSERT_EQ(layout->elements().size(), 1u);
    ASSERT_EQ(layout->unreadRecords().size(), 1u);
    // Nothing of it is drawn or hit: a click where the picture stood selects nothing.
    click(310, 90);
    EXPECT_TRUE(layout->selectedElements().empty());

    view->clear();
    EXPECT_TRUE(layout->elements().empty());
    EXPECT_TRUE(layout->unreadRecords().empty());
    // Undo brings the unread record back with the picture, redo takes both again.
    view->undo();
    EXPECT_EQ(layout->elements().size(), 1u);
    EXPECT_EQ(layout->unreadRecords().size(), 1u);
    view->redo();
    EXPECT_TRUE(layout->unreadRecords().empty());
    ASSERT_EQ(layout->save(doc, false, false), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    ASSERT_EQ(after.size(), 100);
    EXPECT_EQ(after[44], 0); // no record left
}

TEST_F(LayoutEditTest, DrawingShowsTheSheetAndThePictures)
{
    const QImage img = view->renderImage(QRectF(0, 0, 566, 813), 1.0);
    // Printing and images draw no sheet: outside the elements stays transparent.
    EXPECT_EQ(qAlpha(img.pixel(500, 700)), 0);
    // The blue of the picture inside element a (its picture fills all but a 5-point border).
    const QColor inside = img.pixelColor(87, 78);
    EXPECT_GT(inside.blue(), 200);
    EXPECT_LT(inside.red(), 60);
    // On screen the used sheet is white.
    file->window()->resize(700, 900);
    const QImage screen = view->grab(QRect(0, 0, 566, 813)).toImage();
    const QColor sheet = screen.pixelColor(500, 700);
    EXPECT_EQ(sheet, QColor(Qt::white));
}

// A sheet is white only when something lies on it. The first sheet used to be forced white, so
// an empty layout, or one whose elements lie on other sheets, showed a blank page there.
TEST_F(LayoutFileFixture, FirstSheetIsGreyWhenNothingLiesOnIt)
{
    struct Case {
        const char* what;
        std::vector<vec2<double>> pictures; // 74 x 37 each
        std::vector<std::pair<QPoint, bool>> samples; // point, white
    } cases[] = {
        {"empty layout", {}, {{QPoint(300, 400), false}}},
        {"a picture on the second sheet only", {{700, 100}}, {{QPoint(300, 400), false}, {QPoint(900, 400), true}}},
        {"a picture on the first sheet", {{50, 60}}, {{QPoint(300, 400), true}}},
    };
    file->window()->resize(900, 900);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->clear();
        for (const vec2<double>& at : c.pictures)
            ASSERT_NE(layout->addImage(picture(200, 100), &at, false), nullptr);
        QCoreApplication::processEvents();
        const QImage shot = view->grab(QRect(0, 0, 1132, 813)).toImage();
        for (const auto& [pt, white] : c.samples) {
            ASSERT_TRUE(shot.rect().contains(pt)) << pt.x();
            const QColor px = shot.pixelColor(pt);
            if (white) {
                EXPECT_EQ(px, QColor(Qt::white)) << pt.x();
            } else {
                EXPECT_NE(px, QColor(Qt::white)) << pt.x();
                EXPECT_TRUE(px.red() == px.green() && px.green() == px.blue()) << "a neutral grey at " << pt.x();
            }
        }
    }
}

TEST_F(LayoutEditTest, PdfExportHasOnePagePerUsedSheetInRowOrder)
{
    // Sheets (0, 0) (already used), (2, 0) and (1, 1).
    const vec2<double> p20(2 * 566 + 10, 10), p11(566 + 10, 813 + 10);
    layout->addImage(picture(100, 100), &p20, false);
    layout->addImage(picture(100, 100), &p11, false);
    EXPECT_EQ(view->pageCount(), 3);
    EXPECT_TRUE(view->rectForPage(1).sameAs(rectT<double>(0, 0, 566, 813)));
    EXPECT_TRUE(view->rectForPage(2).sameAs(rectT<double>(2 * 566, 0, 566, 813)));
    EXPECT_TRUE(view->rectForPage(3).sameAs(rectT<double>(566, 813, 566, 813)));
    EXPECT_TRUE(view->rectForPage(4).sameAs(rectT<double>(0, 0, 1, 1)));

    QTemporaryDir dir;
    const QString path = dir.filePath("pages.pdf");
    ASSERT_EQ(view->exportToPDF(QUrl::fromLocalFile(path), false), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 3);
    // The zoom on screen is untouched.
    EXPECT_DOUBLE_EQ(layout->zoom(), 1.0);
}

TEST_F(LayoutEditTest, PdfExportReplacesTheTargetOnlyWhenComplete)
{
    // The export used to write straight over the target: a second name of the old file (a
    // hard link, or the reader holding it open) saw it change, and a failure left half a PDF.
    QTemporaryDir dir;
    const QString path = dir.filePath("notebook.pdf");
    const QString link = dir.filePath("earlier.pdf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 the earlier export");
    }
    ASSERT_EQ(::link(path.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    ASSERT_EQ(view->exportToPDF(QUrl::fromLocalFile(path), false), 0);
    QFile old(link), now(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "%PDF-1.4 the earlier export");
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_GT(now.size(), 100);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "nothing left aside";
    // A target in a missing folder fails and leaves nothing behind.
    EXPECT_NE(view->exportToPDF(QUrl::fromLocalFile(dir.filePath("missing/x.pdf")), false), 0);
}

TEST_F(LayoutEditTest, ZoomChangesTheViewAndTheField)
{
    layout->setZoom(1.234);
    EXPECT_EQ(file->layoutController()->teMagnify()->text(), "123");
    EXPECT_NEAR(view->scale().width(), 1.234, 1e-12);
    // The view still covers the sheet at the new scale.
    EXPECT_GE(view->width(), int(566 * 1.234));
}

namespace {
// Answers the zoom dialog, once it is up, with `typed` and OK.
void answerZoomDialogSoon(const QString& typed, QString* offered)
{
    QTimer::singleShot(0, qApp, [typed, offered] {
        for (WindowNS* w : NSApp()->windows()) {
            auto* prompt = qobject_cast<QLabel*>(viewWithTagNS(w->contentView(), 4));
            if (!prompt || prompt->text() != QStringLiteral("Zoom factor [%]?"))
                continue;
            auto* field = qobject_cast<QLineEdit*>(viewWithTagNS(w->contentView(), 5));
            if (!field)
                break;
            *offered = field->text();
            QVControl::setStringValue(field, typed);
            QWidget* ok = viewWithTagNS(w->contentView(), 1);
            const QPointF at(ok->width() / 2.0, ok->height() / 2.0);
            QCoreApplication::postEvent(ok, new QMouseEvent(QEvent::MouseButtonPress, at, ok->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(ok, new QMouseEvent(QEvent::MouseButtonRelease, at, ok->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            return;
        }
        ADD_FAILURE() << "no zoom dialog";
        if (ModalLoopNS* l = ModalLoopNS::current())
            l->stop(2);
    });
}
} // namespace

// The zoom dialog offers the zoom in per cent and takes the typed per cent; a zoom of nothing or
// below (which the zoom field refuses too) would leave no page to see, so it changes nothing.
TEST_F(LayoutEditTest, ZoomDialogTakesAPositivePerCentOnly)
{
    layout->setZoom(1.237);
    const struct {
        const char* typed;
        double zoom;
    } cases[] = {{"150", 1.5}, {"0", 1.5}, {"-20", 1.5}, {"abc", 1.5}, {"inf", 1.5}, {"37.5", 0.375}};
    QString offered;
    answerZoomDialogSoon(QStringLiteral("150"), &offered);
    view->zoomDialog();
    EXPECT_EQ(offered, "123") << "the zoom times 100, truncated";
    for (const auto& c : cases) {
        answerZoomDialogSoon(QString::fromLatin1(c.typed), &offered);
        view->zoomDialog();
        EXPECT_DOUBLE_EQ(layout->zoom(), c.zoom) << c.typed;
        EXPECT_GE(view->width(), int(566 * layout->zoom())) << c.typed;
    }
}

TEST_F(LayoutEditTest, HoverShowsTheSourceOfAPicture)
{
    QTemporaryDir dir;
    const vec2<double> at(100, 400);
    layout->addImage(picture(200, 100), &at, "", false, QUrl::fromLocalFile(dir.filePath("cell3.dta")), 512,
                     QStringLiteral("AD0017"), false);
    view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, 120, 410));
    EXPECT_EQ(view->placard().text, "cell3.dta [AD0017]");
    // Over an element without a data ID its own text (the name of its file); over empty space
    // the placard goes.
    view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, 60, 70));
    EXPECT_EQ(view->placard().text, a->textForPlacard());
    view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, 120, 410));
    view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, 500, 700));
    EXPECT_TRUE(view->placard().text.isEmpty());
}

TEST_F(LayoutEditTest, ContextMenuAddsShapesAtItsPointAndEnablesByTheElementUnderIt)
{
    QMenu* m = view->contextMenuAt(vec2<double>(400, 500));
    ASSERT_NE(m, nullptr);
    auto find = [&](const QString& title) -> QAction* {
        for (QAction* a : m->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };
    ASSERT_NE(find("delete"), nullptr);
    EXPECT_FALSE(find("delete")->isEnabled()); // empty space
    view->handleContextualMenu(4);             // a box centred at the point
    ASSERT_EQ(layout->elements().size(), 3u);
    const rectT<double> box = layout->elements().back()->destRect();
    EXPECT_NEAR(box.o.x + box.s.x / 2, 400, 1.0);
    EXPECT_NEAR(box.o.y + box.s.y / 2, 500, 1.0);
    view->handleContextualMenu(99); // an unknown tag does nothing
    EXPECT_EQ(layout->elements().size(), 3u);

    m = view->contextMenuAt(vec2<double>(60, 70)); // over a
    EXPECT_TRUE(find("delete")->isEnabled());
    EXPECT_FALSE(find("ungroup")->isEnabled());
    find("delete")->trigger();
    EXPECT_EQ(layout->elements().size(), 2u);
    EXPECT_EQ(layout->indexOfElement(a.get()), -1);
}

// The toolbar's add menu puts a box at the centre of what the view shows, at every zoom, and
// leaves the point where the context menu last opened alone (Command-U still ungroups there).
TEST_F(LayoutEditTest, ToolbarAddMenuPlacesAtTheCentreOfTheShownPartAtEveryZoom)
{
    view->select({a, b});
    ASSERT_EQ(view->group_({a, b}), 0);
    const LayoutElementRef group = layout->elements().back();
    const rectT<double> g = group->destRect();
    view->contextMenuAt(vec2<double>(g.o.x + 2, g.o.y + 2));
    QMenu* add = view->addMenu();
    QAction* box = nullptr;
    for (QAction* item : add->actions())
        if (item->text() == QStringLiteral("box"))
            box = item;
    ASSERT_NE(box, nullptr);
    for (const double zoom : {1.0, 2.0, 0.5}) {
        layout->setZoom(zoom);
        flushEvents();
        const QRectF shown = view->visibleRectNS();
        ASSERT_FALSE(shown.isEmpty()) << zoom;
        const size_t before = layout->elements().size();
        box->trigger();
        ASSERT_EQ(layout->elements().size(), before + 1) << zoom;
        const rectT<double> r = layout->elements().back()->destRect();
        EXPECT_NEAR(r.o.x + r.s.x / 2, shown.center().x(), 1.0) << zoom;
        EXPECT_NEAR(r.o.y + r.s.y / 2, shown.center().y(), 1.0) << zoom;
    }
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.modifierFlags = modNS::Command;
    key.characters = key.charactersIgnoringModifiers = QStringLiteral("u");
    EXPECT_TRUE(view->keyDown(key));
    EXPECT_EQ(layout->indexOfElement(group.get()), -1) << "the group where the context menu opened";
    EXPECT_GE(layout->indexOfElement(a.get()), 0);
    delete add;
}

TEST_F(LayoutEditTest, DroppedPictureLandsAtTheDropPoint)
{
    PasteboardItemNS item;
    item.setData(pdfPicture(100, 100), pbNS::PDF);
    QMimeData* mime = PasteboardNS::mimeDataForItems({item});
    const QPointF local = geomNS::widgetRectFromView(view, QRectF(200, 300, 0, 0)).topLeft();
    QDragEnterEvent enter(local.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    ASSERT_EQ(layout->elements().size(), 3u);
    EXPECT_NEAR(layout->elements().back()->destRect().o.x, 200, 1e-6);
    EXPECT_NEAR(layout->elements().back()->destRect().o.y, 300, 1e-6);
    delete mime;
}

TEST(LayoutPrintScale, FitsASheetIntoThePrintableArea)
{
    // A page of 500 x 700 points on a 560 x 800 sheet with 2-point margins.
    EXPECT_NEAR(LayoutView::scaleForPrint(QSizeF(560, 800), QMarginsF(2, 2, 2, 2), QSizeF(500, 700), 1.0),
                std::min(556.0 / 500, 796.0 / 700), 1e-12);
    EXPECT_NEAR(LayoutView::scaleForPrint(QSizeF(560, 800), QMarginsF(2, 2, 2, 2), QSizeF(500, 700), 0.5), 0.556,
                1e-12);
}

TEST_F(LayoutEditTest, PrintingPutsEveryUsedSheetOnAPage)
{
    const vec2<double> p10(566 + 10, 10);
    layout->addImage(picture(100, 100), &p10, false);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Point);
    ASSERT_EQ(view->printPages(printer, 1.0), 0);
    QFile f(dir.filePath("printed.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 2);
    EXPECT_TRUE(view->validateAction("print:"));
    view->clear();
    EXPECT_FALSE(view->validateAction("print:")); // an empty layout is not printed
}

namespace {

int pdfinfoPages(const QString& path);

// The page size pdfinfo reads off page `page` of a PDF, in points (empty when it cannot).
QSizeF pdfinfoPageSize(const QString& path, int page = 1)
{
    QProcess p;
    p.start("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Page") && line.contains("size:")) {
            const QList<QByteArray> words = line.mid(line.indexOf("size:") + 5).simplified().split(' ');
            if (words.size() >= 3 && words[1] == "x")
                return QSizeF(words[0].toDouble(), words[2].toDouble());
        }
    return {};
}

// Page `page` of a PDF as pdftoppm draws it at `dpi` (a null image when it cannot).
QImage pdftoppmPage(const QString& path, int page, int dpi)
{
    const QString prefix = path + ".page" + QString::number(page);
    QProcess p;
    p.start("pdftoppm", {"-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page),
                         "-singlefile", "-png", path, prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage(prefix + ".png");
}

// The box around the blue pixels of a picture (the filled rectangles of the test pictures).
QRectF blueBox(const QImage& img)
{
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > 128 && c.blue() > 200 && c.red() < 60 && c.green() < 60) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return right < 0 ? QRectF() : QRectF(left, top, right - left + 1, bottom - top + 1);
}

bool pdfToolsInstalled()
{
    return !QStandardPaths::findExecutable("pdfinfo").isEmpty() && !QStandardPaths::findExecutable("pdftoppm").isEmpty();
}

} // namespace

// The PDF used to be written on pages of the sheet itself (566 x 813 points): its pages are the
// paper a new print job starts with, each sheet scaled to fit that paper less 2-point margins,
// centred across and at the top.
TEST_F(LayoutEditTest, PdfExportPagesAreTheDefaultPaperWithTheSheetFittedIn)
{
    if (!pdfToolsInstalled())
        GTEST_SKIP() << "pdfinfo or pdftoppm is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("paper.pdf");
    ASSERT_EQ(view->exportToPDF(QUrl::fromLocalFile(path), false), 0);
    const QSizeF paper = QPrinter().pageLayout().pageSize().sizePoints();
    const QSizeF page = pdfinfoPageSize(path);
    ASSERT_FALSE(page.isEmpty());
    EXPECT_NEAR(page.width(), paper.width(), 0.5);
    EXPECT_NEAR(page.height(), paper.height(), 0.5);
    EXPECT_FALSE(std::abs(page.width() - 566) < 1 && std::abs(page.height() - 813) < 1) << "not the sheet's own size";

    // Where the two pictures' blue lies on the sheet (4 pixels a point) and on the page (2).
    const QRectF onSheet = blueBox(view->renderImage(QRectF(0, 0, 566, 813), 4.0));
    ASSERT_FALSE(onSheet.isEmpty());
    const QRectF sheet(onSheet.x() / 4, onSheet.y() / 4, onSheet.width() / 4, onSheet.height() / 4);
    const QImage printed = pdftoppmPage(path, 1, 144);
    ASSERT_FALSE(printed.isNull());
    const QRectF got = blueBox(printed);
    ASSERT_FALSE(got.isEmpty());
    const QRectF onPage(got.x() / 2, got.y() / 2, got.width() / 2, got.height() / 2);
    const double W = page.width(), H = page.height();
    const double s = std::min((W - 4) / 566, (H - 4) / 813);
    const double left = 2 + ((W - 4) - 566 * s) / 2, top = 2;
    EXPECT_NEAR(onPage.x(), left + sheet.x() * s, 1.0);
    EXPECT_NEAR(onPage.y(), top + sheet.y() * s, 1.0);
    EXPECT_NEAR(onPage.width(), sheet.width() * s, 1.0);
    EXPECT_NEAR(onPage.height(), sheet.height() * s, 1.0);
}

// The print panel's "Pages from ... to" used to be ignored (every used sheet was printed): only
// the sheets of the chosen range are, in their order.
TEST_F(LayoutEditTest, PrintingKeepsToThePanelsPageRange)
{
    if (!pdfToolsInstalled())
        GTEST_SKIP() << "pdfinfo or pdftoppm is not installed";
    // Sheet 2 (column 2 of row 0) has its picture near its top left, sheet 3 (row 1) near the
    // middle of the sheet.
    const vec2<double> p20(2 * 566 + 10, 10), p11(566 + 300, 813 + 500);
    layout->addImage(picture(100, 100), &p20, false);
    layout->addImage(picture(100, 100), &p11, false);
    ASSERT_EQ(view->pageCount(), 3);
    QTemporaryDir dir;
    const QString path = dir.filePath("range.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Point);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    ASSERT_EQ(view->printPages(printer, 1.0), 0);
    EXPECT_EQ(pdfinfoPages(path), 2);
    const QRectF first = blueBox(pdftoppmPage(path, 1, 36));
    const QRectF second = blueBox(pdftoppmPage(path, 2, 36));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // At 36 dpi a point is half a pixel: sheet 2's picture lies within 60 points of the corner,
    // sheet 3's about 300 points in.
    EXPECT_LT(first.x(), 30);
    EXPECT_LT(first.y(), 30);
    EXPECT_GT(second.x(), 120);
    EXPECT_GT(second.y(), 200);
    // A range of one sheet prints that sheet alone.
    const QString one = dir.filePath("one.pdf");
    printer.setOutputFileName(one);
    printer.setFromTo(1, 1);
    ASSERT_EQ(view->printPages(printer, 1.0), 0);
    EXPECT_EQ(pdfinfoPages(one), 1);
}

// A printed sheet used to stand in the printable area's top-left corner, so that a sheet printed
// at half size (or one narrower than the paper) sat off to one side: it is centred on the paper
// both ways, as the print system places the pages of a print job.
TEST_F(LayoutEditTest, PrintedSheetIsCentredOnThePaper)
{
    if (!pdfToolsInstalled())
        GTEST_SKIP() << "pdfinfo or pdftoppm is not installed";
    // Where the blue of the sheet's pictures lies on the sheet (4 pixels a point).
    const QRectF onSheet = blueBox(view->renderImage(QRectF(0, 0, 566, 813), 4.0));
    ASSERT_FALSE(onSheet.isEmpty());
    const QRectF sheet(onSheet.x() / 4, onSheet.y() / 4, onSheet.width() / 4, onSheet.height() / 4);
    QTemporaryDir dir;
    for (const double factor : {0.5, 1.0}) {
        const QString path = dir.filePath(QStringLiteral("centred%1.pdf").arg(factor));
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Point);
        ASSERT_EQ(view->printPages(printer, factor), 0);
        const QSizeF page = pdfinfoPageSize(path);
        ASSERT_FALSE(page.isEmpty());
        const QRectF got = blueBox(pdftoppmPage(path, 1, 144));
        ASSERT_FALSE(got.isEmpty()) << factor;
        const QRectF onPage(got.x() / 2, got.y() / 2, got.width() / 2, got.height() / 2);
        const double W = page.width() - 4, H = page.height() - 4;
        const double s = factor * std::min(W / 566, H / 813);
        const double left = 2 + (W - 566 * s) / 2, top = 2 + (H - 813 * s) / 2;
        EXPECT_NEAR(onPage.x(), left + sheet.x() * s, 1.0) << factor;
        EXPECT_NEAR(onPage.y(), top + sheet.y() * s, 1.0) << factor;
        EXPECT_NEAR(onPage.width(), sheet.width() * s, 1.0) << factor;
        EXPECT_NEAR(onPage.height(), sheet.height() * s, 1.0) << factor;
    }
}

TEST_F(LayoutEditTest, PencilFromTheToolbarDrawsStrokesIntoOneDrawing)
{
    auto* pencil = file->window()->findChild<QToolButton*>("toolbarPencil");
    ASSERT_NE(pencil, nullptr);
    pencil->click();
    EXPECT_TRUE(view->isPencilDrawing());
    EXPECT_TRUE(pencil->isChecked());
    // Two strokes over empty space and over a picture: neither selects nor moves anything.
    const rectT<double> before = a->destRect();
    drag(100, 300, 200, 350);
    drag(60, 70, 90, 80);
    ASSERT_EQ(layout->elements().size(), 3u);
    auto* drawing = dynamic_cast<LayoutElementDraw*>(layout->elements()[2].get());
    ASSERT_NE(drawing, nullptr);
    EXPECT_TRUE(a->destRect().sameAs(before));
    // Each stroke: a move to its mouse-down point and a line to each dragged point.
    const LayoutPath& path = drawing->path();
    ASSERT_EQ(path.elements.size(), 6u);
    EXPECT_EQ(path.elements[0].kind, 1);
    EXPECT_EQ(path.elements[0].pt[0].x, 100);
    EXPECT_EQ(path.elements[2].kind, 2);
    EXPECT_EQ(path.elements[2].pt[0].x, 200);
    EXPECT_EQ(path.elements[3].kind, 1);
    EXPECT_EQ(path.elements[3].pt[0].x, 60);
    const rectT<double> r = drawing->destRect();
    EXPECT_LE(r.o.x, 60);
    EXPECT_GE(r.o.x + r.s.x, 200);
    EXPECT_LE(r.o.y, 70);
    EXPECT_GE(r.o.y + r.s.y, 350);
    // Off again: the drawing alone is selected, the next pencil mode starts a new one.
    pencil->click();
    EXPECT_FALSE(view->isPencilDrawing());
    EXPECT_FALSE(pencil->isChecked());
    ASSERT_EQ(layout->selectedElements().size(), 1u);
    EXPECT_EQ(layout->selectedElements()[0].get(), drawing);
    view->performAction("pencilAction:", nullptr);
    EXPECT_TRUE(pencil->isChecked());
    drag(300, 500, 320, 520);
    EXPECT_EQ(layout->elements().size(), 4u);
    view->performAction("pencilAction:", nullptr);
    // The strokes are undoable like any new element.
    view->undo();
    EXPECT_EQ(layout->elements().size(), 3u);
}

TEST_F(LayoutEditTest, LineEndPointsFollowTheMouseAndUndoPutsThemBack)
{
    const auto line = layout->addLineAt(vec2<double>(100, 400));
    ASSERT_NE(line, nullptr);
    auto ends = line->endPoints(line->destRect());
    const vec2<double> start = ends[0], end = ends[1];
    // The second end point (a press within a squared distance of 8) goes where the mouse goes.
    drag(end.x - 1, end.y + 1, 250, 500);
    ends = line->endPoints(line->destRect());
    EXPECT_NEAR(ends[0].x, start.x, 1e-6);
    EXPECT_NEAR(ends[0].y, start.y, 1e-6);
    EXPECT_NEAR(ends[1].x, 250, 1e-6);
    EXPECT_NEAR(ends[1].y, 500, 1e-6);
    // A press on the middle moves the whole line.
    const vec2<double> mid((ends[0].x + ends[1].x) / 2, (ends[0].y + ends[1].y) / 2);
    drag(mid.x, mid.y, mid.x + 10, mid.y - 30);
    const auto moved = line->endPoints(line->destRect());
    EXPECT_NEAR(moved[0].x, start.x + 10, 1e-6);
    EXPECT_NEAR(moved[1].y, 500 - 30, 1e-6);
    view->undo();
    view->undo();
    const auto back = line->endPoints(line->destRect());
    EXPECT_NEAR(back[1].x, end.x, 1e-6);
    EXPECT_NEAR(back[1].y, end.y, 1e-6);
    view->redo();
    EXPECT_NEAR(line->endPoints(line->destRect())[1].x, 250, 1e-6);
}

// Near an end point the pointer is the plus, along the line the open hand; a press on either
// holds the line with the closed hand until the release hands the windows their cursors back.
TEST_F(LayoutEditTest, PressingALineShowsTheClosedHandUntilTheRelease)
{
    const auto line = layout->addLineAt(vec2<double>(100, 400));
    ASSERT_NE(line, nullptr);
    const auto ends = line->endPoints(line->destRect());
    const vec2<double> mid((ends[0].x + ends[1].x) / 2, (ends[0].y + ends[1].y) / 2);
    struct Case {
        const char* what;
        vec2<double> at;
        Qt::CursorShape hover;
    };
    const Case cases[] = {
        {"an end point", ends[1], Qt::CrossCursor},
        {"the middle", mid, Qt::OpenHandCursor},
    };
    for (const Case& c : cases) {
        view->mouseMoved(mouseEvent(view, EventTypeNS::MouseMoved, c.at.x, c.at.y));
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.hover) << c.what;
        view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, c.at.x, c.at.y));
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor) << c.what;
        view->mouseDragged(mouseEvent(view, EventTypeNS::LeftMouseDragged, c.at.x + 4, c.at.y + 4));
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor) << c.what;
        view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, c.at.x + 4, c.at.y + 4));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.what;
    }
}

TEST_F(LayoutEditTest, HorizontalLineDoesNotCreepWhenItsEndIsDragged)
{
    // Rebuilding the path from the drawn end points used to move a flat line 1.5 points up and
    // lengthen it at its other end with every edit.
    const auto line = layout->addLineAt(vec2<double>(100, 400));
    const auto ends = line->endPoints(line->destRect());
    for (int i = 0; i < 5; ++i) {
        const auto now = line->endPoints(line->destRect());
        drag(now[1].x, now[1].y, now[1].x + 3, now[1].y);
    }
    const auto after = line->endPoints(line->destRect());
    EXPECT_NEAR(after[0].x, ends[0].x, 1e-6);
    EXPECT_NEAR(after[0].y, ends[0].y, 1e-6);
    EXPECT_NEAR(after[1].x, ends[1].x + 15, 1e-6);
    EXPECT_NEAR(after[1].y, ends[1].y, 1e-6);
}

TEST_F(LayoutEditTest, LockedLineKeepsItsEndPoints)
{
    layout->setIsDizirez(true);
    const auto line = layout->addLineAt(vec2<double>(100, 400));
    line->setWrittenTime(layoutNow() - 1209601);
    const auto ends = line->endPoints(line->destRect());
    drag(ends[1].x, ends[1].y, 300, 600);
    const auto after = line->endPoints(line->destRect());
    EXPECT_NEAR(after[1].x, ends[1].x, 1e-6);
    EXPECT_NEAR(after[1].y, ends[1].y, 1e-6);
}

namespace {

// Pages of a PDF as pdfinfo counts them (-1 when pdfinfo is missing or fails).
int pdfinfoPages(const QString& path)
{
    QProcess p;
    p.start("pdfinfo", {path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Runs the context menu's "export..." at the point, answering its panel with the file.
QAction* exportItem(LayoutView* view, const vec2<double>& p)
{
    QMenu* m = view->contextMenuAt(p);
    for (QAction* a : m->actions())
        if (a->text() == "export...")
            return a;
    return nullptr;
}

} // namespace

// Without a chooser the program's own save panel asks; the file typed there is written.
TEST_F(LayoutEditTest, ContextMenuExportAsksWithTheSavePanel)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("asked.pdf");
    bool shown = false;
    QString button, offered;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(top);
            if (!panel || !panel->isVisible())
                continue;
            shown = true;
            if (auto* box = panel->findChild<QDialogButtonBox*>())
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                        button = b->text();
            // Typed into the panel's name field, as a user does.
            if (auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                offered = field->text();
                field->setText(target);
            }
            QMetaObject::invokeMethod(panel, "accept");
        }
    });
    answer.start(20);
    QAction* item = exportItem(view, vec2<double>(400, 600));
    ASSERT_NE(item, nullptr);
    item->trigger();
    answer.stop();
    EXPECT_TRUE(shown);
    EXPECT_EQ(button, "export") << "the panel's button names what it does";
    // A layout never saved has no name of its own: it is offered as it is titled, not as the
    // hidden file ".pdf".
    EXPECT_EQ(offered, "untitled.pdf");
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(LayoutEditTest, ContextMenuExportOnEmptySpaceWritesTheWholeLayout)
{
    QTemporaryDir dir;
    const vec2<double> far(2 * 566 + 10, 10);
    layout->addImage(picture(100, 100), &far, false); // a second used sheet
    QString askedExt, askedName;
    LayoutView::setExportPanelChooser([&](LayoutView*, const QString& ext, const QString& name) {
        askedExt = ext;
        askedName = name;
        return QUrl::fromLocalFile(dir.filePath("whole.pdf"));
    });
    a->setSelected(true);
    QAction* item = exportItem(view, vec2<double>(400, 600));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    LayoutView::setExportPanelChooser({});
    EXPECT_EQ(askedExt, "pdf");
    EXPECT_TRUE(layout->selectedElements().empty()) << "a click on empty space clears the selection";
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        GTEST_SKIP() << "pdfinfo is not installed";
    EXPECT_EQ(pdfinfoPages(dir.filePath("whole.pdf")), 2);
}

TEST_F(LayoutEditTest, ContextMenuExportOfOneElementWritesItsFileElseItsPicture)
{
    QTemporaryDir dir;
    AlertRecorder alerts;
    QString askedExt;
    LayoutView::setExportPanelChooser([&](LayoutView*, const QString& ext, const QString& name) {
        askedExt = ext;
        Q_UNUSED(name);
        return QUrl::fromLocalFile(dir.filePath("one." + ext));
    });
    // A picture element: its own package file (a PDF) is copied.
    const rectT<double> r = a->destRect();
    exportItem(view, vec2<double>(r.o.x + 5, r.o.y + 5))->trigger();
    EXPECT_EQ(askedExt, "pdf");
    QFile f(dir.filePath("one.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), aPdf);
    f.close();
    // A box has no export of its own: a PDF picture of it goes under the chosen name.
    const auto box = layout->addBoxAt(vec2<double>(300, 500));
    const rectT<double> br = box->destRect();
    exportItem(view, vec2<double>(br.o.x + br.s.x / 2, br.o.y))->trigger();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));
    f.close();
    if (!QStandardPaths::findExecutable("pdfinfo").isEmpty()) {
        EXPECT_EQ(pdfinfoPages(dir.filePath("one.pdf")), 1);
    }
    EXPECT_TRUE(alerts.texts.isEmpty());
    // A target that cannot be written: "file save error!".
    LayoutView::setExportPanelChooser([&](LayoutView*, const QString&, const QString&) {
        return QUrl::fromLocalFile(dir.filePath("missing/x.pdf"));
    });
    exportItem(view, vec2<double>(br.o.x + br.s.x / 2, br.o.y))->trigger();
    LayoutView::setExportPanelChooser({});
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], "file save error!");
}

TEST_F(LayoutEditTest, ContextMenuExportIsDisabledForAnEmptyLayout)
{
    view->clear();
    QAction* item = exportItem(view, vec2<double>(100, 100));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
}

#include "layout/view/LayoutPopupWindowView.h"

TEST(LayoutPopupFit, TheRelativelyWiderSideDecides)
{
    bool byHeight = false;
    EXPECT_DOUBLE_EQ(LayoutPopupWindowView::fitScale(QSizeF(800, 800), QSizeF(200, 100), &byHeight), 4);
    EXPECT_FALSE(byHeight);
    EXPECT_DOUBLE_EQ(LayoutPopupWindowView::fitScale(QSizeF(800, 200), QSizeF(200, 100), &byHeight), 2);
    EXPECT_TRUE(byHeight);
    EXPECT_EQ(LayoutPopupWindowView::fitScale(QSizeF(800, 200), QSizeF(0, 100), nullptr), 0);
}

TEST_F(LayoutEditTest, SpaceBarShowsTheSelectedElementEnlargedAndHidesItAgain)
{
    EventNS space;
    space.type = EventTypeNS::KeyDown;
    space.characters = space.charactersIgnoringModifiers = QStringLiteral(" ");
    // Nothing selected: the pop-up stays hidden and empty.
    EXPECT_TRUE(view->keyDown(space));
    LayoutPopupWindowView* popup = view->popupWindowView();
    EXPECT_FALSE(popup->windowNS()->isVisibleNS());
    EXPECT_EQ(popup->element(), nullptr);
    b->setSelected(true);
    EXPECT_TRUE(view->keyDown(space));
    EXPECT_TRUE(popup->windowNS()->isVisibleNS());
    EXPECT_EQ(popup->element(), b);
    // The element fills the window: its size at the view's scale is the view's size.
    const double k = popup->scale().width();
    EXPECT_GT(k, 1);
    EXPECT_NEAR(b->destRect().s.x * k, popup->width(), 1.5);
    // Its picture is drawn (the blue of the PDF picture inside its 5-point border).
    const QImage shot = popup->grab().toImage();
    EXPECT_GT(shot.pixelColor(shot.width() / 2, shot.height() / 2).blue(), 200);
    // The space bar in the pop-up closes it.
    EXPECT_TRUE(popup->keyDown(space));
    EXPECT_FALSE(popup->windowNS()->isVisibleNS());
    EXPECT_EQ(popup->element(), nullptr);
}

// The pop-up window opens 50 points below the top of its screen, centred across it, its content
// the element fitted into the screen's height by its width less 50 and its height less 100.
// Checked in Qt's own coordinates (y down from the top of the screen).
TEST_F(LayoutEditTest, RegressionThePopUpOpensBelowTheTopOfItsScreenCentredAcrossIt)
{
    b->setSelected(true);
    view->togglePopupWindow();
    LayoutPopupWindowView* popup = view->popupWindowView();
    WindowNS* w = popup->windowNS();
    ASSERT_TRUE(w->isVisibleNS());
    QScreen* screen = w->screen();
    ASSERT_NE(screen, nullptr);
    const QRect g = screen->geometry();
    const double W = g.width(), H = g.height();
    const double tw = std::min(H, W - 50), th = H - 100;
    const double ew = std::abs(b->destRect().s.x), eh = std::abs(b->destRect().s.y);
    const double k = tw / th > ew / eh ? th / eh : tw / ew;
    EXPECT_NEAR(popup->width(), ew * k, 1.5);
    EXPECT_NEAR(popup->height(), eh * k, 1.5);
    const QRect f = w->frameGeometry();
    EXPECT_NEAR(f.top(), g.top() + 50, 1.5) << "screen " << H << " high, frame " << f.top() << " to " << f.bottom();
    EXPECT_NEAR(f.left() + f.width() / 2.0, g.left() + W / 2, 1.5);
    view->togglePopupWindow();
    EXPECT_FALSE(w->isVisibleNS());
}

// A pop-up window resized by the user fits the element into its new content, the relatively
// wider side deciding, and keeps the size it was given.
TEST_F(LayoutEditTest, ThePopUpRefitsTheElementToTheWindowsNewSize)
{
    b->setSelected(true);
    view->togglePopupWindow();
    LayoutPopupWindowView* popup = view->popupWindowView();
    WindowNS* w = popup->windowNS();
    ASSERT_TRUE(w->isVisibleNS());
    const double ew = std::abs(b->destRect().s.x), eh = std::abs(b->destRect().s.y);
    struct Case {
        QSize content;
        double scale;
    };
    // 74 x 37: a square fits the width, a strip the height.
    for (const Case k : {Case{QSize(300, 300), 300 / ew}, Case{QSize(400, 100), 100 / eh}}) {
        SCOPED_TRACE(k.content.width());
        w->resize(w->size() + k.content - popup->size());
        QCoreApplication::processEvents();
        EXPECT_EQ(popup->size(), k.content);
        EXPECT_NEAR(popup->scale().width(), k.scale, 1e-9);
        EXPECT_NEAR(popup->scale().height(), k.scale, 1e-9);
    }
    view->togglePopupWindow();
}

#include "layout/view/LayoutViewPrintViewController.h"
#include "core/pref.h"

#include <QSpinBox>

TEST_F(LayoutEditTest, PrintAccessoryKeepsTheUserScaleAndSummarisesIt)
{
    Pref(QStringLiteral("LayoutViewPrintViewOptionScale")).setValue(0);
    LayoutViewPrintViewController accessory;
    // A stored 0 prints at full size, and says so.
    EXPECT_EQ(accessory.scaleField()->value(), 100);
    EXPECT_EQ(accessory.localizedSummaryItem(), qMakePair(QStringLiteral("scale"), QStringLiteral("100")));
    EXPECT_DOUBLE_EQ(LayoutView::printScaleFactor(), 1.0);
    double followed = 0;
    QObject::connect(&accessory, &LayoutViewPrintViewController::scaleChanged, [&](double f) { followed = f; });
    accessory.scaleField()->setValue(50);
    EXPECT_DOUBLE_EQ(followed, 0.5);
    EXPECT_DOUBLE_EQ(LayoutView::printScaleFactor(), 0.5);
    EXPECT_EQ(accessory.localizedSummaryItem().second, "50");
    Pref(QStringLiteral("LayoutViewPrintViewOptionScale")).setValue(0);
}

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {
// Two presses at the point 100 ms apart: a double click.
void doubleClick(LayoutView* view, double x, double y, double t0)
{
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, x, y, 0, 1, t0));
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, x, y, 0, 1, t0 + 0.05));
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, x, y, 0, 2, t0 + 0.1));
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, x, y, 0, 2, t0 + 0.15));
}
} // namespace

TEST_F(LayoutEditTest, DoubleClickOnEmptySpaceTypesANewTextInPlace)
{
    file->window()->resize(900, 900);
    doubleClick(view, 560, 300, 1000);
    ASSERT_EQ(layout->elements().size(), 3u);
    auto text = std::dynamic_pointer_cast<LayoutElementText>(layout->elements()[2]);
    ASSERT_NE(text, nullptr);
    // At the sheet's right border the text is the minimum 40 points wide, 10 points left of and
    // above the click.
    EXPECT_DOUBLE_EQ(text->destRect().o.x, 550);
    EXPECT_DOUBLE_EQ(text->destRect().o.y, 290);
    EXPECT_DOUBLE_EQ(text->destRect().s.x, 40);
    ASSERT_NE(view->textEditor(), nullptr);
    EXPECT_TRUE(view->textEditor()->isVisible());
    EXPECT_EQ(view->editedText(), text);
    view->textEditor()->insertPlainText("Fig. 2");
    // A click elsewhere ends the edit: the element holds the text.
    click(400, 700);
    EXPECT_EQ(view->editedText(), nullptr);
    EXPECT_EQ(text->plainText(), "Fig. 2");
    EXPECT_FALSE(view->textEditor()->isVisible());
    view->undo();
    EXPECT_EQ(text->plainText(), "");
    view->redo();
    EXPECT_EQ(text->plainText(), "Fig. 2");
}

// A text made left of the first sheet (a double click within 10 points of its left edge, or in
// the part of the page that an element hanging out to the left opens) runs at most to the right
// border of the sheet it starts on, and its editor lies over it: the text was measured from the
// first sheet's left edge (running across that sheet), and the editor stood where the text would
// lie in a page starting at the first sheet, off the page shown.
TEST_F(LayoutEditTest, RegressionDoubleClickTextLeftOfTheFirstSheetStopsAtItsSheetsBorder)
{
    file->window()->resize(900, 900);
    const vec2<double> far(-400, 300);
    ASSERT_NE(layout->addImage(picture(200, 100), &far, false), nullptr);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->visibleRectNS().contains(QPointF(-30, 400))) << "the sheet left of the first is not shown";
    ASSERT_LT(view->frame().o.x, -30);
    const double clicks[] = {5, -20}; // the texts start 5 and 30 points left of the border
    double t = 5000;
    for (const double x : clicks) {
        const size_t before = layout->elements().size();
        doubleClick(view, x, 400, t);
        t += 10;
        ASSERT_EQ(layout->elements().size(), before + 1) << x;
        auto text = std::dynamic_pointer_cast<LayoutElementText>(layout->elements().back());
        ASSERT_NE(text, nullptr) << x;
        const rectT<double> r = text->destRect();
        EXPECT_DOUBLE_EQ(r.o.x, x - 10) << x;
        EXPECT_DOUBLE_EQ(r.s.x, 40) << x << ": the minimum";
        ASSERT_NE(view->textEditor(), nullptr);
        EXPECT_EQ(view->textEditor()->geometry(),
                  geomNS::widgetRectFromView(view, QRectF(r.o.x, r.o.y, r.s.x, r.s.y)).toAlignedRect())
            << x;
        view->endTextEditing();
        click(-100, 700);
    }
}

// The visible rectangle is in layout units already: dividing its right edge by the zoom again
// made a new text far too narrow (or the minimum) when the view was zoomed in.
TEST_F(LayoutEditTest, DoubleClickTextWidthAtZoomUsesTheVisibleRightEdgeInLayoutUnits)
{
    file->window()->resize(900, 900);
    const double zoom = 2;
    layout->setZoom(zoom);
    QCoreApplication::processEvents();
    // The right edge of what the scroll area shows, in layout units, from the widgets' pixels.
    const QWidget* port = view->parentWidget();
    ASSERT_NE(port, nullptr);
    const double visibleRight = std::min(view->width(), port->width() - view->x()) / zoom;
    const double ox = 300 - 10;
    ASSERT_LT(visibleRight - ox, 566 - ox) << "the visible edge, not the sheet's, must decide";
    ASSERT_GT(visibleRight - ox - 20, 40) << "the window is too narrow for the case";
    doubleClick(view, 300, 450, 9000);
    ASSERT_EQ(layout->elements().size(), 3u);
    auto text = std::dynamic_pointer_cast<LayoutElementText>(layout->elements()[2]);
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(text->destRect().o.x, ox);
    EXPECT_NEAR(text->destRect().s.x, visibleRight - ox - 20, 1.0);
}

// The double click that makes a text leaves the window's focus in its editor, once the
// selection's follow-ups have run: the keys typed at once go into the text and stay there.
TEST_F(LayoutEditTest, KeysTypedRightAfterTheDoubleClickGoIntoTheNewText)
{
    file->window()->resize(900, 900);
    doubleClick(view, 300, 400, 5000);
    ASSERT_EQ(layout->elements().size(), 3u);
    auto text = std::dynamic_pointer_cast<LayoutElementText>(layout->elements()[2]);
    ASSERT_NE(text, nullptr);
    QCoreApplication::processEvents();
    QWidget* focus = file->window()->focusWidget();
    ASSERT_EQ(focus, view->textEditor());
    for (const char c : {'H', 'i'}) {
        QKeyEvent press(QEvent::KeyPress, c == 'H' ? Qt::Key_H : Qt::Key_I, c == 'H' ? Qt::ShiftModifier : Qt::NoModifier,
                        QString(QChar::fromLatin1(c)));
        QCoreApplication::sendEvent(focus, &press);
    }
    click(400, 700);
    EXPECT_EQ(text->plainText(), "Hi");
    EXPECT_EQ(layout->elements().size(), 3u);
}

// A text being typed has no background of its own: a label typed over a picture shows the
// picture around its letters, and the text as it was before the edit is not drawn beneath the
// one being typed.
TEST_F(LayoutEditTest, RegressionATextBeingTypedShowsWhatLiesBeneathIt)
{
    file->window()->resize(900, 900);
    // Over picture a (50, 60, 74 x 37), blue inside a thin margin.
    const vec2<double> size(50, 20);
    auto text = layout->addText(QStringLiteral("xx"), QByteArray(), vec2<double>(60, 70), &size);
    doubleClick(view, 100, 80, 6000);
    ASSERT_EQ(view->editedText(), text);
    flushEvents();
    auto pixelAt = [&](double x, double y) {
        const QImage shot = view->grab().toImage();
        const double z = layout->zoom() * shot.devicePixelRatio();
        return shot.pixelColor(int(x * z), int(y * z));
    };
    // Right of the two letters, inside the editor, over the picture.
    const QColor beside = pixelAt(100, 85);
    EXPECT_GT(beside.blue(), 200) << beside.name().toStdString();
    EXPECT_LT(beside.red(), 60) << beside.name().toStdString();
    // Pixels of the letters' place darker than the picture, right of where the emptied text's
    // insertion point stands.
    auto lettered = [&] {
        const QImage shot = view->grab().toImage();
        const double z = layout->zoom() * shot.devicePixelRatio();
        int darkened = 0;
        for (int y = int(72 * z); y < int(88 * z); ++y)
            for (int x = int(65 * z); x < int(80 * z); ++x)
                darkened += shot.pixelColor(x, y).blue() < 128 ? 1 : 0;
        return darkened;
    };
    EXPECT_GT(lettered(), 0) << "the letters typed are drawn";
    // The letters taken out in the editor: none is left on the picture.
    view->textEditor()->selectAll();
    view->textEditor()->textCursor().removeSelectedText();
    flushEvents();
    EXPECT_EQ(lettered(), 0) << "the old letters are drawn under the emptied editor";
    view->deSelectAll();
}

TEST_F(LayoutEditTest, DoubleClickEditsATextUnlessItIsLocked)
{
    auto text = layout->addText(QStringLiteral("old words"), QByteArray(), vec2<double>(100, 500), nullptr);
    doubleClick(view, 110, 505, 2000);
    ASSERT_EQ(view->editedText(), text);
    EXPECT_EQ(view->textEditor()->toPlainText(), "old words");
    view->textEditor()->selectAll();
    view->textEditor()->insertPlainText("new words");
    view->deSelectAll();
    EXPECT_EQ(text->plainText(), "new words");
    // An unchanged edit keeps the stored text as it was, attributes included.
    const QByteArray archive = text->textArchive();
    doubleClick(view, 110, 505, 3000);
    view->deSelectAll();
    EXPECT_EQ(text->textArchive(), archive);
    // A locked lab-notebook text is only selected.
    layout->setIsDizirez(true);
    text->setWrittenTime(layoutNow() - 1209601);
    doubleClick(view, 110, 505, 4000);
    EXPECT_EQ(view->editedText(), nullptr);
    EXPECT_TRUE(text->isSelected());
}

#include <QCheckBox>
#include <QDoubleSpinBox>

TEST_F(LayoutEditTest, ToolbarShowsTheItemsOfTheSelectionAndActsOnIt)
{
    WindowNS* w = file->window();
    w->resize(900, 900);
    auto shown = [&](const char* name) {
        auto* item = w->findChild<QWidget*>(name);
        return item && !item->isHidden();
    };
    auto paint = [&] {
        view->grab();
        flushEvents();
    };
    const auto line = layout->addLineAt(vec2<double>(100, 600));
    const auto text = layout->addText(QStringLiteral("label"), QByteArray(), vec2<double>(300, 600), nullptr);
    view->select({line});
    paint();
    EXPECT_TRUE(shown("toolbarColor"));
    EXPECT_TRUE(shown("toolbarDrawLineThickness"));
    EXPECT_TRUE(shown("layoutToolbarArrowEndingEnd"));
    EXPECT_FALSE(shown("arrowSizeTE")) << "no arrow yet";
    EXPECT_FALSE(shown("textFrameSwitch"));
    // The end-arrow switch: stored as the setting of new lines and given to the selected line.
    w->findChild<QCheckBox*>("layoutToolbarArrowEndingEnd")->setChecked(true);
    EXPECT_TRUE(line->arrowAtEnd());
    paint();
    EXPECT_TRUE(shown("arrowSizeTE"));
    w->findChild<QDoubleSpinBox*>("arrowSizeTE")->setValue(14);
    EXPECT_FLOAT_EQ(line->arrowSize(), 14);
    w->findChild<QDoubleSpinBox*>("toolbarDrawLineThickness")->setValue(3);
    EXPECT_DOUBLE_EQ(line->path().lineWidth, 3);
    // A text: only its frame switch.
    view->select({text});
    paint();
    EXPECT_TRUE(shown("textFrameSwitch"));
    EXPECT_FALSE(shown("toolbarColor"));
    w->findChild<QCheckBox*>("textFrameSwitch")->setChecked(true);
    EXPECT_TRUE(text->frameSw());
    EXPECT_FALSE(line->arrowAtStart()) << "the line is not selected any more";
    Pref(QStringLiteral("layoutToolbarArrowEndingEnd")).setValue(false);
    Pref(QStringLiteral("layoutToolbarDrawLineThickness")).setValue(1.0);
    Pref(QStringLiteral("layoutToolbarArrowSize")).setValue(10.0);
}

// The text frame switch is also the setting of new texts: a text added after the switch was
// turned on is framed, one added after it was turned off again is not.
TEST_F(LayoutEditTest, RegressionTheTextFrameSwitchIsTheFrameOfNewTexts)
{
    WindowNS* w = file->window();
    w->resize(900, 900);
    Pref(QStringLiteral("layoutToolbartextFrame")).setValue(false);
    auto paint = [&] {
        view->grab();
        flushEvents();
    };
    const auto first = layout->addText(QStringLiteral("first"), QByteArray(), vec2<double>(300, 600), nullptr);
    EXPECT_FALSE(first->frameSw());
    view->select({first});
    paint();
    auto* frameSwitch = w->findChild<QCheckBox*>("textFrameSwitch");
    ASSERT_NE(frameSwitch, nullptr);
    ASSERT_FALSE(frameSwitch->isHidden());
    frameSwitch->setChecked(true);
    EXPECT_TRUE(first->frameSw());
    const auto second = layout->addText(QStringLiteral("second"), QByteArray(), vec2<double>(300, 650), nullptr);
    EXPECT_TRUE(second->frameSw()) << "a text added after the frame was switched on";
    view->select({second});
    paint();
    frameSwitch->setChecked(false);
    EXPECT_FALSE(second->frameSw());
    const auto third = layout->addText(QStringLiteral("third"), QByteArray(), vec2<double>(300, 700), nullptr);
    EXPECT_FALSE(third->frameSw()) << "a text added after the frame was switched off";
    EXPECT_TRUE(first->frameSw()) << "a text that is not selected keeps its frame";
    Pref(QStringLiteral("layoutToolbartextFrame")).setValue(false);
}

#include "layout/view/LayoutLineFormatDialog.h"
#include "platform/gui/WindowPlacementNS.h"

#include <QColorDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <optional>

namespace {
// Once the line format dialog shows: `act` on it, then OK (accept) or Cancel.
void answerLineFormat(const std::function<void(QDialog*)>& act, bool ok, bool* seen)
{
    QTimer::singleShot(0, [act, ok, seen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<LayoutLineFormatDialog*>(w); d && d->isVisible()) {
                *seen = true;
                act(d);
                if (ok)
                    d->accept();
                else
                    d->reject();
                return;
            }
        answerLineFormat(act, ok, seen);
    });
}
QAction* lineFormatItem(LayoutView* view, const vec2<double>& p)
{
    QMenu* m = view->contextMenuAt(p);
    return m->actions().isEmpty() ? nullptr : m->actions().front();
}
} // namespace

TEST_F(LayoutEditTest, LineFormatDialogActsAtOnceAndCancelPutsTheLineBack)
{
    const auto line = layout->addLineAt(vec2<double>(100, 600));
    const auto ends = line->endPoints(line->destRect());
    const vec2<double> on((ends[0].x + ends[1].x) / 2, ends[0].y);
    QAction* item = lineFormatItem(view, on);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->text(), "line format...");
    const double width = line->path().lineWidth;
    bool seen = false;
    bool liveBoth = false;
    answerLineFormat(
        [&](QDialog* d) {
            d->findChild<QRadioButton*>("arrows13")->click();
            liveBoth = line->arrowAtStart() && line->arrowAtEnd();
            d->findChild<QDoubleSpinBox*>("lineWidth")->setValue(7);
            d->findChild<QDoubleSpinBox*>("arrowAngle")->setValue(60);
            d->findChild<QDoubleSpinBox*>("arrowSize")->setValue(30);
        },
        false, &seen);
    item->trigger();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(liveBoth) << "the choice acts on the line at once";
    EXPECT_FALSE(line->arrowAtStart());
    EXPECT_FALSE(line->arrowAtEnd());
    EXPECT_DOUBLE_EQ(line->path().lineWidth, width);
    EXPECT_FLOAT_EQ(line->arrowAngleDeg(), 25);
    EXPECT_FLOAT_EQ(line->arrowSize(), 10);
    // OK keeps the choice and makes it the setting of new lines.
    seen = false;
    answerLineFormat([&](QDialog* d) { d->findChild<QRadioButton*>("arrows11")->click(); }, true, &seen);
    lineFormatItem(view, on)->trigger();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(line->arrowAtEnd());
    EXPECT_FALSE(line->arrowAtStart());
    EXPECT_TRUE(Pref(QStringLiteral("layoutToolbarArrowEndingEnd")).getBool(false));
    Pref(QStringLiteral("layoutToolbarArrowEndingEnd")).setValue(false);
}

// Regression: OK of the line format dialog left the layout unchanged to its document, so closing it
// asked nothing and a lab notebook's autosave skipped the change; an unchanged OK or a Cancel is
// no change.
TEST_F(LayoutEditTest, RegressionLineFormatOkMarksTheLayoutChanged)
{
    const auto line = layout->addLineAt(vec2<double>(100, 600));
    const auto ends = line->endPoints(line->destRect());
    const vec2<double> on((ends[0].x + ends[1].x) / 2, ends[0].y);
    struct Case {
        const char* what;
        std::function<void(QDialog*)> act;
        bool ok;
        bool dirty;
    };
    const Case cases[] = {
        {"width, OK", [](QDialog* d) { d->findChild<QDoubleSpinBox*>("lineWidth")->setValue(4); }, true, true},
        {"arrows, OK", [](QDialog* d) { d->findChild<QRadioButton*>("arrows12")->click(); }, true, true},
        {"angle, OK", [](QDialog* d) { d->findChild<QDoubleSpinBox*>("arrowAngle")->setValue(40); }, true, true},
        {"nothing, OK", [](QDialog*) {}, true, false},
        {"size, Cancel", [](QDialog* d) { d->findChild<QDoubleSpinBox*>("arrowSize")->setValue(30); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout->setIsDirty(false);
        bool seen = false;
        answerLineFormat(c.act, c.ok, &seen);
        QAction* item = lineFormatItem(view, on);
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_TRUE(seen);
        EXPECT_EQ(layout->isDirty(), c.dirty);
    }
    layout->setIsDirty(false);
    Pref(QStringLiteral("layoutToolbarArrowBeginingEnd")).setValue(false);
    Pref(QStringLiteral("layoutToolbarDrawLineThickness")).setValue(1.0);
    Pref(QStringLiteral("layoutToolbarArrowAngle")).setValue(25.0);
}

// A selected line is marked by a 6 x 6 circle on each end point (where a press takes that end),
// not by the frame round other elements: the frame of a slanted line stood far from the line.
TEST_F(LayoutEditTest, SelectedLineIsMarkedByCirclesOnItsEndsNotByAFrame)
{
    file->window()->resize(900, 900);
    const auto line = layout->addLineAt(vec2<double>(100, 600));
    LayoutPath path = line->path();
    path.elements.clear();
    path.moveTo(vec2<double>(100, 450));
    path.lineTo(vec2<double>(220, 570));
    line->setPath(path);
    line->setupDestRect();
    view->select({line});
    flushEvents();
    const QImage shot = view->grab().toImage();
    const double ratio = shot.devicePixelRatio();
    // Whether a pixel of the outline's light blue lies within a pixel of the layout point.
    auto marked = [&](double x, double y) {
        const QPointF w = geomNS::widgetRectFromView(view, QRectF(x, y, 0, 0)).topLeft() * ratio;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint q(int(std::lround(w.x())) + dx, int(std::lround(w.y())) + dy);
                if (!shot.rect().contains(q))
                    continue;
                const QColor c = shot.pixelColor(q);
                if (c.blue() - c.red() > 40)
                    return true;
            }
        return false;
    };
    const auto ends = line->endPoints(line->destRect());
    const double ux = (ends[1].x - ends[0].x), uy = (ends[1].y - ends[0].y);
    const double len = std::hypot(ux, uy);
    const vec2<double> across(-uy / len * 3, ux / len * 3); // 3 points off the line, on the circle
    for (const vec2<double>& e : ends) {
        EXPECT_TRUE(marked(e.x + across.x, e.y + across.y)) << "a circle on the end point " << e.x << ", " << e.y;
        EXPECT_TRUE(marked(e.x - across.x, e.y - across.y)) << "a circle on the end point " << e.x << ", " << e.y;
    }
    const rectT<double> r = line->destRect();
    for (const vec2<double>& corner : {vec2<double>(r.o.x + r.s.x + 1, r.o.y - 1), vec2<double>(r.o.x - 1, r.o.y + r.s.y + 1),
                                       vec2<double>(r.o.x + r.s.x / 2, r.o.y - 1)})
        EXPECT_FALSE(marked(corner.x, corner.y)) << "no frame at " << corner.x << ", " << corner.y;
}

// Regression: the line format dialog opened wherever the platform put it (over the editor); it
// stands left of the editor's window, 2 points off its edge, centred on it vertically.
TEST_F(LayoutEditTest, RegressionLineFormatDialogStandsLeftOfTheEditorCentred)
{
    const auto line = layout->addLineAt(vec2<double>(100, 600));
    const auto ends = line->endPoints(line->destRect());
    const vec2<double> on((ends[0].x + ends[1].x) / 2, ends[0].y);
    QWidget* editor = view->window();
    ASSERT_NE(editor, nullptr);
    // Room on the screen left of the editor for the dialog; the window is where it settles.
    editor->move(400, 150);
    QCoreApplication::processEvents();
    bool seen = false;
    QRect editorFrame, dialogFrame;
    answerLineFormat(
        [&](QDialog* d) {
            editorFrame = placementNS::frameOf(editor);
            dialogFrame = placementNS::frameOf(d);
        },
        false, &seen);
    lineFormatItem(view, on)->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(dialogFrame.right() + 1, editorFrame.left() - 2);
    EXPECT_LE(std::abs((dialogFrame.top() + dialogFrame.height() / 2) - (editorFrame.top() + editorFrame.height() / 2)), 1);
}

namespace {
// Once the colour panel shows: notes the colour it offers, picks `chosen` when one is given, OK.
void answerColourPanel(std::optional<QColor> chosen, QColor* offered)
{
    QTimer::singleShot(0, [chosen, offered] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible()) {
                *offered = d->currentColor();
                if (chosen)
                    d->setCurrentColor(*chosen);
                d->accept();
                return;
            }
        answerColourPanel(chosen, offered);
    });
}
// Colours alike to within what a drawn swatch keeps of them (8 bits a component, premultiplied).
bool sameColour(const QColor& x, const QColor& y)
{
    return std::abs(x.red() - y.red()) <= 2 && std::abs(x.green() - y.green()) <= 2 && std::abs(x.blue() - y.blue()) <= 2 &&
           std::abs(x.alpha() - y.alpha()) <= 2;
}
} // namespace

// The colour well shows the line's colour and opens the colour panel on it: the panel's offered
// colour, taken with OK, leaves the line's colour exactly as it was (the panel used to offer red
// whatever the line's colour); a colour picked there colours the line and its well.
TEST_F(LayoutEditTest, LineFormatColourWellOffersTheLinesColour)
{
    struct Case {
        const char* name;
        std::optional<QColor> chosen;
        LayoutColor want;
    };
    const LayoutColor blue{0.2f, 0.3f, 0.9f, 0.75f};
    const Case cases[] = {
        {"the offered colour", std::nullopt, blue},
        {"green picked", QColor(0, 255, 0), LayoutColor{0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = layout->addLineAt(vec2<double>(100, 600));
        line->setColor(blue);
        const auto ends = line->endPoints(line->destRect());
        const vec2<double> on((ends[0].x + ends[1].x) / 2, ends[0].y);
        QColor swatch, offered, after;
        bool seen = false;
        answerLineFormat(
            [&](QDialog* d) {
                auto* well = d->findChild<QPushButton*>("color");
                ASSERT_NE(well, nullptr);
                swatch = well->icon().pixmap(well->iconSize()).toImage().pixelColor(well->iconSize().width() / 2,
                                                                                   well->iconSize().height() / 2);
                answerColourPanel(c.chosen, &offered);
                well->click();
                after = well->icon().pixmap(well->iconSize()).toImage().pixelColor(well->iconSize().width() / 2,
                                                                                  well->iconSize().height() / 2);
            },
            true, &seen);
        QAction* item = lineFormatItem(view, on);
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_TRUE(seen);
        const QColor blueShown = QColor::fromRgbF(blue.r, blue.g, blue.b, blue.a);
        EXPECT_TRUE(sameColour(swatch, blueShown)) << "the well shows the line's colour: " << swatch.name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(sameColour(offered, blueShown)) << "the panel opens on the line's colour: " << offered.name(QColor::HexArgb).toStdString();
        ASSERT_TRUE(line->color().has_value());
        EXPECT_EQ(*line->color(), c.want);
        const LayoutColor w = c.want;
        EXPECT_TRUE(sameColour(after, QColor::fromRgbF(w.r, w.g, w.b, w.a))) << "the well shows the colour taken";
        layout->removeElement(line);
    }
    Pref(QStringLiteral("layoutToolbarDrawColor")).setValue(QVariant());
}

TEST_F(LayoutEditTest, CommandGGroupsTheSelectionAndCommandUUngroupsAtTheMenuPoint)
{
    view->select({a, b});
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.modifierFlags = modNS::Command;
    key.characters = key.charactersIgnoringModifiers = QStringLiteral("g");
    EXPECT_TRUE(view->keyDown(key));
    ASSERT_EQ(layout->elements().size(), 1u);
    EXPECT_EQ(layout->elements()[0]->flattenTag(), kLayoutTagGroup);
    // Command-U acts where the context menu opened, not on the selection.
    view->deSelectAll();
    const rectT<double> g = layout->elements()[0]->destRect();
    view->contextMenuAt(vec2<double>(g.o.x + 2, g.o.y + 2));
    key.characters = key.charactersIgnoringModifiers = QStringLiteral("U");
    EXPECT_TRUE(view->keyDown(key));
    EXPECT_EQ(layout->elements().size(), 2u);
}

// Group, ungroup, then undo both: the two pictures stand alone again, once each. Regrouped as a
// new group by the undo of the ungrouping, the older undo step of the grouping named a group no
// longer in the document, and ungrouping it again added the pictures a second time beside the new
// group that held them (drawn and saved twice). One Undo takes back one grouping: the next one
// takes back the picture added last.
TEST_F(LayoutEditTest, RegressionUndoingAGroupingAfterItsUngroupingLeavesEachElementOnce)
{
    const auto onceEach = [&](const std::vector<LayoutElementRef>& want) {
        const std::vector<LayoutElementRef>& els = layout->elements();
        EXPECT_EQ(els, want);
        for (const LayoutElementRef& e : els)
            EXPECT_NE(e->flattenTag(), kLayoutTagGroup);
    };
    view->select({a, b});
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.modifierFlags = modNS::Command;
    key.characters = key.charactersIgnoringModifiers = QStringLiteral("g");
    ASSERT_TRUE(view->keyDown(key));
    ASSERT_EQ(layout->elements().size(), 1u);
    const LayoutElementRef group = layout->elements()[0];
    const rectT<double> g = group->destRect();
    view->contextMenuAt(vec2<double>(g.o.x + 2, g.o.y + 2));
    key.characters = key.charactersIgnoringModifiers = QStringLiteral("u");
    ASSERT_TRUE(view->keyDown(key));
    onceEach({a, b});

    view->performAction("undo:", nullptr); // regroups
    ASSERT_EQ(layout->elements().size(), 1u);
    EXPECT_EQ(layout->elements()[0], group);
    view->performAction("undo:", nullptr); // ungroups what Command-G grouped
    onceEach({a, b});
    view->performAction("redo:", nullptr);
    ASSERT_EQ(layout->elements().size(), 1u);
    EXPECT_EQ(layout->elements()[0], group);
    view->performAction("redo:", nullptr);
    onceEach({a, b});
    view->performAction("undo:", nullptr);
    view->performAction("undo:", nullptr);
    onceEach({a, b});
    // The grouping was one step: the next Undo takes back the picture b added last.
    view->performAction("undo:", nullptr);
    onceEach({a});
    // A group that is no longer in the document is not ungrouped again.
    EXPECT_EQ(view->ungroup_(group), 256);
    onceEach({a});
}

// The export of an element named the file a window was read from (an image's own TIFF) writes
// nothing there: the alert names the file and why, and the file keeps its bytes.
TEST_F(LayoutEditTest, ContextMenuExportNeverReplacesTheFileAWindowWasReadFrom)
{
    QTemporaryDir dir;
    AlertRecorder alerts;
    const QString source = dir.filePath("cells.tif");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the image");
    }
    OpenSourceT imageWindow([source] { return QStringList{source}; });
    LayoutView::setExportPanelChooser([&](LayoutView*, const QString&, const QString&) { return QUrl::fromLocalFile(source); });
    const rectT<double> r = a->destRect();
    exportItem(view, vec2<double>(r.o.x + 5, r.o.y + 5))->trigger();
    LayoutView::setExportPanelChooser({});
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_TRUE(alerts.texts[0].contains("\"cells.tif\"")) << alerts.texts[0].toStdString();
    EXPECT_TRUE(alerts.texts[0].contains("window was read from")) << alerts.texts[0].toStdString();
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the image"));
}

namespace {
// How many pixels of a grab of the widget have exactly the colour.
int pixelsOfColour(QWidget* w, const QColor& c)
{
    const QImage shot = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixelColor(x, y).rgb() == c.rgb() ? 1 : 0;
    return n;
}

// Once the toolbar's colour dialog shows: notes the colour it opens on, then takes `choose` (OK)
// or, when that is invalid, cancels.
void answerToolbarColour(QColor* openedOn, const QColor& choose)
{
    QTimer::singleShot(0, [openedOn, choose] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible()) {
                *openedOn = d->currentColor();
                if (choose.isValid()) {
                    d->setCurrentColor(choose);
                    d->accept();
                } else {
                    d->reject();
                }
                return;
            }
        answerToolbarColour(openedOn, choose);
    });
}
} // namespace

// Regression: the toolbar's colour control never showed the selected drawing's colour, and its
// dialog always opened on red.
TEST_F(LayoutEditTest, ToolbarColourControlShowsTheSelectedDrawingsColourAndOpensOnIt)
{
    WindowNS* w = file->window();
    w->resize(900, 900);
    auto paint = [&] {
        view->grab();
        flushEvents();
    };
    auto* control = w->findChild<QToolButton*>("toolbarColor");
    ASSERT_NE(control, nullptr);
    const QColor blue(0, 0, 255), green(0, 255, 0), orange(255, 128, 0);
    const auto box = layout->addBoxAt(vec2<double>(150, 600));
    box->setColor(LayoutColor{0, 0, 1, 1});
    const auto circle = layout->addCircleAt(vec2<double>(400, 600));
    circle->setColor(LayoutColor{0, 1, 0, 1});
    view->select({box});
    paint();
    ASSERT_FALSE(control->isHidden());
    EXPECT_GT(pixelsOfColour(control, blue), 100) << "a blue swatch";
    // Another drawing of the same kind (the same toolbar items): its colour replaces the first.
    view->select({circle});
    paint();
    EXPECT_GT(pixelsOfColour(control, green), 100) << "a green swatch";
    EXPECT_EQ(pixelsOfColour(control, blue), 0);
    // The dialog opens on the drawing's colour; Cancel leaves everything as it was.
    QColor openedOn;
    answerToolbarColour(&openedOn, QColor());
    control->click();
    EXPECT_EQ(openedOn.rgba(), green.rgba());
    ASSERT_TRUE(circle->color().has_value());
    EXPECT_EQ(*circle->color(), (LayoutColor{0, 1, 0, 1}));
    // OK gives the chosen colour to the drawing, and the control shows it.
    answerToolbarColour(&openedOn, orange);
    control->click();
    paint();
    EXPECT_EQ(openedOn.rgba(), green.rgba());
    ASSERT_TRUE(circle->color().has_value());
    EXPECT_NEAR(circle->color()->g, 128.0 / 255.0, 1e-6);
    EXPECT_GT(pixelsOfColour(control, orange), 100) << "an orange swatch";
    // The box keeps its colour, and shows it again when selected.
    view->select({box});
    paint();
    EXPECT_EQ(*box->color(), (LayoutColor{0, 0, 1, 1}));
    EXPECT_GT(pixelsOfColour(control, blue), 100);
    answerToolbarColour(&openedOn, QColor());
    control->click();
    EXPECT_EQ(openedOn.rgba(), blue.rgba());
    Pref(QStringLiteral("layoutToolbarDrawColor")).setValue(QVariant());
}
