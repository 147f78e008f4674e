// Coordinates: screen y up from the bottom of the main screen, views y up unless flipped, one
// conversion point for events, views, windows and screens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "platform/gui/GeometryNS.h"
#include "tests/platform/gui/qtPrinters.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"

namespace {

class FlippedView : public ViewNS {
public:
    using ViewNS::ViewNS;
    bool isFlipped() const override { return true; }
};

TEST(Geometry, ScreenAndGlobalCoordinatesMirrorAtTheMainScreen)
{
    const double H = geomNS::mainScreenHeight();
    ASSERT_GT(H, 0);
    // A y-down rectangle at the top of the screen is a y-up rectangle near H.
    QRectF s = geomNS::screenRectFromGlobal(QRectF(10, 20, 100, 50));
    EXPECT_EQ(s, QRectF(10, H - 70, 100, 50));
    EXPECT_EQ(geomNS::globalRectFromScreen(s), QRectF(10, 20, 100, 50));
    EXPECT_EQ(geomNS::screenFromGlobal(QPointF(5, 0)), QPointF(5, H));
    EXPECT_EQ(geomNS::globalFromScreen(QPointF(5, 0)), QPointF(5, H));
    // The visible frame lies inside the whole frame.
    QRectF f = geomNS::screenFrame(geomNS::mainScreen());
    QRectF v = geomNS::screenVisibleFrame(geomNS::mainScreen());
    EXPECT_TRUE(f.contains(v));
    EXPECT_EQ(geomNS::screenFrame(nullptr), QRectF());
}

TEST(Geometry, ViewPointsRunUpUnlessFlipped)
{
    QWidget parent;
    ViewNS up(&parent);
    FlippedView down(&parent);
    up.resize(200, 100);
    down.resize(200, 100);
    EXPECT_EQ(geomNS::viewFromWidget(&up, QPointF(10, 10)), QPointF(10, 90));
    EXPECT_EQ(geomNS::viewFromWidget(&down, QPointF(10, 10)), QPointF(10, 10));
    EXPECT_EQ(geomNS::widgetFromView(&up, QPointF(10, 90)), QPointF(10, 10));
    // A plain widget follows its "isFlipped" property.
    QWidget plain(&parent);
    plain.resize(50, 40);
    EXPECT_EQ(geomNS::viewFromWidget(&plain, QPointF(0, 0)), QPointF(0, 40));
    plain.setProperty("isFlipped", true);
    EXPECT_EQ(geomNS::viewFromWidget(&plain, QPointF(0, 0)), QPointF(0, 0));
}

TEST(Geometry, BoundsOriginAndScaleMapViewUnits)
{
    QWidget parent;
    ViewNS v(&parent);
    v.resize(200, 100);
    v.setScale(QSizeF(2, 2));
    EXPECT_EQ(v.scale(), QSizeF(2, 2));
    EXPECT_EQ(v.bounds(), QRectF(0, 0, 100, 50));
    EXPECT_EQ(geomNS::widgetFromView(&v, QPointF(10, 10)), QPointF(20, 80));
    v.setBoundsOrigin(QPointF(5, 5));
    EXPECT_EQ(geomNS::widgetFromView(&v, QPointF(5, 5)), QPointF(0, 100));
    // setScale gives exactly the scale asked for, whatever it was; reset makes it 1.
    v.setScale(QSizeF(3, 0.5));
    EXPECT_EQ(v.scale(), QSizeF(3, 0.5));
    v.resetScaling();
    EXPECT_EQ(v.scale(), QSizeF(1, 1));
}

TEST(Geometry, FramesAreInSuperviewCoordinatesWithYUp)
{
    WindowNS win(QRectF(100, 100, 300, 200), WindowNS::Titled);
    win.show();
    QWidget* content = win.contentView();
    EXPECT_EQ(content->size(), QSize(300, 200));
    // What the window manager draws around the content (borders) belongs to the frame.
    const QRect fg = win.frameGeometry(), cg = win.geometry();
    const double left = cg.x() - fg.x(), bottom = fg.bottom() - cg.bottom();
    const double right = fg.right() - cg.right(), top = cg.y() - fg.y();
    // The content view fills the client area: its frame starts inside the frame's bottom-left.
    EXPECT_EQ(geomNS::frame(content), QRectF(left, bottom, 300, 200));
    QWidget child(content);
    child.setGeometry(10, 20, 30, 40); // Qt: 20 down from the top
    EXPECT_EQ(geomNS::frame(&child), QRectF(10, 200 - 60, 30, 40));
    geomNS::setFrame(&child, QRectF(0, 0, 50, 10)); // bottom-left corner of the content
    EXPECT_EQ(child.geometry(), QRect(0, 190, 50, 10));
    // The window frame in screen coordinates: the content rectangle plus the borders. (Where
    // exactly a window manager puts a new window is its own business.)
    const QRectF content0 = win.contentRectInScreen();
    EXPECT_EQ(content0.size(), QSizeF(300, 200));
    EXPECT_EQ(win.frame(), QRectF(content0.x() - left, content0.y() - bottom, 300 + left + right, 200 + top + bottom));
    EXPECT_EQ(content0, geomNS::screenRectFromGlobal(QRectF(win.geometry())));
}

TEST(Geometry, ConvertingBetweenViewsWindowAndScreen)
{
    WindowNS win(QRectF(50, 60, 300, 200), WindowNS::Titled);
    win.show();
    QWidget* content = win.contentView();
    const QRect fg = win.frameGeometry(), cg = win.geometry();
    const double left = cg.x() - fg.x(), bottom = fg.bottom() - cg.bottom();
    ViewNS a(content);
    a.setGeometry(0, 0, 100, 100);      // top-left of the content
    FlippedView b(content);
    b.setGeometry(100, 100, 100, 100);  // further right and down
    a.show();
    b.show();
    // Window coordinates start at the frame's bottom-left, below and left of the content.
    // The point 10 up from a's bottom-left is at content y 200 - 100 + 10 = 110.
    EXPECT_EQ(geomNS::convertPoint(QPointF(10, 10), &a, nullptr), QPointF(left + 10, bottom + 110));
    // In b (flipped, its top at content y 100) that is 10 below its top and 90 left of it.
    EXPECT_EQ(geomNS::convertPoint(QPointF(left + 110, bottom + 90), nullptr, &b), QPointF(10, 10));
    QPointF viaB = geomNS::convertPoint(QPointF(10, 10), &a, &b);
    EXPECT_EQ(viaB, QPointF(-90, -10)); // flipped: 10 above b's top edge

    EXPECT_EQ(geomNS::convertPoint(viaB, &b, &a), QPointF(10, 10));
    // To the screen: the content's lower-left corner plus the content point.
    const QPointF c0 = win.contentRectInScreen().topLeft(); // (x, y) of the lower-left corner
    EXPECT_EQ(geomNS::convertPointToScreen(&a, QPointF(10, 10)), c0 + QPointF(10, 110));
    EXPECT_EQ(geomNS::convertPointFromScreen(&a, c0 + QPointF(10, 110)), QPointF(10, 10));
    // Rectangles keep their size.
    QRectF r = geomNS::convertRectToScreen(&a, QRectF(0, 0, 20, 30));
    EXPECT_EQ(r, QRectF(c0 + QPointF(0, 100), QSizeF(20, 30)));
    EXPECT_EQ(geomNS::convertRectToScreen(nullptr, QRectF(0, 0, 1, 1)), QRectF());
}

TEST(Geometry, PointInRectIncludesEdgesAndNegativeSizes)
{
    struct Case {
        QPointF p;
        QRectF r;
        bool in;
    };
    const Case cases[] = {
        {{10, 10}, {0, 0, 10, 10}, true},   // top-right corner
        {{0, 0}, {0, 0, 10, 10}, true},
        {{10.01, 5}, {0, 0, 10, 10}, false},
        {{7, 12}, {10, 10, -4, 6}, true},   // spans x 6..10
        {{5, 12}, {10, 10, -4, 6}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(geomNS::pointInRect(c.p, c.r), c.in) << c.p.x() << "," << c.p.y();
}

} // namespace
