// Where a window opens, worked out from rectangles alone: on the pointer's screen, inside its
// available area, stepped off a window it would land on exactly, clear of floating panels.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "tests/platform/gui/qtPrinters.h"

namespace {

using placementNS::Request;
using placementNS::Scene;

const QRect kScreen(0, 0, 1600, 1000);

struct PlaceCase {
    const char* name;
    Scene scene;
    Request request;
    QRect expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class WindowPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WindowPlacement, OpensWhereTheRuleSays)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(placementNS::place(c.request, c.scene), c.expected) << c.name;
}

const PlaceCase kCases[] = {
    {"a window that fits stays where it asked",
     {{kScreen}, {10, 10}, {}, {}},
     {QRect(100, 100, 500, 400), QSize(100, 100)},
     QRect(100, 100, 500, 400)},
    {"partly below the screen: moved up onto it",
     {{kScreen}, {10, 10}, {}, {}},
     {QRect(100, 980, 1000, 43), QSize(200, 43)},
     QRect(100, 957, 1000, 43)},
    {"wholly below the screen: at its top left corner, 4 in",
     {{kScreen}, {10, 10}, {}, {}},
     {QRect(100, 1014, 1000, 43), QSize(200, 43)},
     QRect(4, 4, 1000, 43)},
    {"running past the right edge: moved left",
     {{kScreen}, {10, 10}, {}, {}},
     {QRect(900, 100, 1000, 600), QSize(300, 300)},
     QRect(600, 100, 1000, 600)},
    {"taller and wider than the screen: shrunk to it",
     {{kScreen}, {10, 10}, {}, {}},
     {QRect(40, 30, 1700, 1027), QSize(400, 300)},
     QRect(0, 0, 1600, 1000)},
    {"never shrunk below its minimum: kept at the top left",
     {{kScreen}, {10, 10}, {}, {}},
     {QRect(40, 30, 900, 1100), QSize(400, 1050)},
     QRect(40, 0, 900, 1050)},
    {"exactly over another window: one step down and right",
     {{kScreen}, {10, 10}, {QRect(100, 100, 500, 400)}, {}},
     {QRect(100, 100, 500, 400), QSize(100, 100)},
     QRect(124, 124, 500, 400)},
    {"a third of its kind: stepped past the first two",
     {{kScreen}, {10, 10}, {QRect(100, 100, 500, 400), QRect(124, 124, 500, 400)}, {}},
     {QRect(100, 100, 500, 400), QSize(100, 100)},
     QRect(148, 148, 500, 400)},
    {"within a pixel of another's corner counts as over it",
     {{kScreen}, {10, 10}, {QRect(101, 99, 300, 300)}, {}},
     {QRect(100, 100, 500, 400), QSize(100, 100), QPoint(50, 50)},
     QRect(151, 149, 500, 400)},
    {"overlapping but not at the same corner: left alone",
     {{kScreen}, {10, 10}, {QRect(150, 150, 500, 400)}, {}},
     {QRect(100, 100, 500, 400), QSize(100, 100)},
     QRect(100, 100, 500, 400)},
    {"as wide as the screen over another: one step down, its size kept",
     {{kScreen}, {10, 10}, {QRect(0, 100, 1600, 600)}, {}},
     {QRect(0, 100, 1600, 600), QSize(400, 300)},
     QRect(0, 124, 1600, 600)},
    {"at the screen's foot over another: one step right, its size kept",
     {{kScreen}, {10, 10}, {QRect(300, 600, 500, 400)}, {}},
     {QRect(300, 600, 500, 400), QSize(100, 100)},
     QRect(324, 600, 500, 400)},
    {"a screen-sized window over another gives up a step of its size",
     {{kScreen}, {10, 10}, {QRect(0, 0, 1600, 1000)}, {}},
     {QRect(0, 0, 1600, 1000), QSize(400, 300)},
     QRect(24, 24, 1576, 976)},
    {"in the screen's bottom right corner over another: one step up",
     {{kScreen}, {10, 10}, {QRect(1100, 600, 500, 400)}, {}},
     {QRect(1100, 600, 500, 400), QSize(500, 400)},
     QRect(1100, 576, 500, 400)},
    {"no step keeps it on the screen and it cannot shrink: it starts again at the top left",
     {{kScreen}, {10, 10}, {QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 1000)}, {}},
     {QRect(0, 0, 1600, 1000), QSize(1600, 1000)},
     QRect(0, 0, 1600, 1000)},
    {"under a floating panel: moved beside it, on the side with room",
     {{kScreen}, {10, 10}, {QRect(1200, 100, 387, 887)}, {QRect(1200, 100, 387, 887)}},
     {QRect(1000, 200, 500, 400), QSize(100, 100)},
     QRect(700, 200, 500, 400)},
    {"no room beside a panel: shrunk into the nearer side's room",
     {{kScreen}, {10, 10}, {QRect(600, 0, 400, 1000)}, {QRect(600, 0, 400, 1000)}},
     {QRect(100, 100, 1200, 500), QSize(300, 200)},
     QRect(0, 100, 600, 500)},
    {"on a second screen under the pointer: the same place on that screen",
     {{kScreen, QRect(1600, 0, 1280, 1024)}, {2000, 500}, {}, {}},
     {QRect(100, 100, 500, 400), QSize(100, 100)},
     QRect(1700, 100, 500, 400)},
    {"asked on the pointer's second screen, below it: moved up on that screen",
     {{kScreen, QRect(1600, 0, 1280, 1024)}, {2000, 500}, {}, {}},
     {QRect(1700, 900, 500, 400), QSize(100, 100)},
     QRect(1700, 624, 500, 400)},
    {"the pointer off every screen: the screen holding the window",
     {{kScreen, QRect(1600, 0, 1280, 1024)}, {-500, -500}, {}, {}},
     {QRect(2500, 900, 500, 400), QSize(100, 100)},
     QRect(2380, 624, 500, 400)},
    {"a dialog opens beside the window it works on, on the nearer side with room",
     {{kScreen}, {10, 10}, {QRect(100, 100, 600, 400)}, {}},
     {QRect(200, 150, 500, 300), QSize(100, 100), QPoint(24, 24), QRect(100, 100, 600, 400)},
     QRect(200, 500, 500, 300)},
    {"no room beside the window it works on: the dialog stays over it",
     {{kScreen}, {10, 10}, {QRect(0, 0, 1600, 1000)}, {}},
     {QRect(500, 300, 500, 300), QSize(100, 100), QPoint(24, 24), QRect(0, 0, 1600, 1000)},
     QRect(500, 300, 500, 300)},
    {"a floating panel opens along the screen's edge clear of the windows up",
     {{kScreen}, {10, 10}, {QRect(100, 600, 779, 300), QRect(409, 39, 779, 160)}, {}},
     {QRect(20, 39, 387, 900), QSize(387, 400), QPoint(24, 24), QRect(), true},
     QRect(1213, 39, 387, 900)},
    {"with no room along the edges a floating panel opens beside a window",
     {{kScreen}, {10, 10}, {QRect(0, 0, 300, 1000), QRect(1300, 0, 300, 1000)}, {}},
     {QRect(200, 100, 387, 600), QSize(387, 400), QPoint(24, 24), QRect(), true},
     QRect(300, 100, 387, 600)},
    {"a modal panel above the floating ones opens where it asked, over a floating panel",
     {{kScreen}, {10, 10}, {QRect(1200, 100, 387, 887)}, {QRect(1200, 100, 387, 887)}},
     {QRect(1000, 200, 500, 400), QSize(100, 100), QPoint(24, 24), QRect(), false, true},
     QRect(1000, 200, 500, 400)},
    {"a floating panel with no room apart stays where it asked",
     {{kScreen}, {10, 10}, {QRect(0, 0, 1600, 1000)}, {}},
     {QRect(20, 39, 387, 900), QSize(387, 400), QPoint(24, 24), QRect(), true},
     QRect(20, 39, 387, 900)},
    {"the available area's origin is kept (a panel along the top)",
     {{QRect(0, 28, 1600, 972)}, {10, 100}, {}, {}},
     {QRect(100, 0, 500, 400), QSize(100, 100)},
     QRect(100, 28, 500, 400)},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacement, ::testing::ValuesIn(kCases));

TEST(WindowPlacementRule, NoScreenLeavesTheFrameAsAsked)
{
    const Request r{QRect(100, 2000, 500, 400), QSize(100, 100)};
    EXPECT_EQ(placementNS::place(r, Scene{}), r.frame);
}

TEST(WindowPlacementRule, ManyWindowsOfOneKindNeverLandOnEachOther)
{
    // A user opens twenty viewers one after another, each asking the same place: each opens
    // inside the screen, on no other's corner and under no panel.
    Scene scene{{kScreen}, {10, 10}, {QRect(1213, 0, 387, 887)}, {QRect(1213, 0, 387, 887)}};
    for (int i = 0; i < 20; ++i) {
        const QRect f = placementNS::place({QRect(300, 200, 700, 600), QSize(200, 200)}, scene);
        EXPECT_TRUE(kScreen.contains(f)) << i;
        EXPECT_FALSE(f.intersects(scene.floating.first())) << i;
        for (const QRect& w : scene.windows)
            EXPECT_FALSE(placementNS::landsOn(f, w)) << i;
        scene.windows.append(f);
    }
}

// The rule as windows follow it when they first show (on the test's screen).
TEST(WindowPlacementOnShow, WindowsAskingOnePlaceOpenApartWholeAndClearOfAPanel)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    WindowNS first(QRectF(100, 100, 300, 200)), second(QRectF(100, 100, 300, 200));
    first.show();
    second.show();
    EXPECT_EQ(second.frameGeometry().topLeft(), first.frameGeometry().topLeft() + QPoint(24, 24));

    WindowNS tall(QRectF(60, 60, 300, screen.height() + 300));
    tall.show();
    EXPECT_TRUE(screen.contains(tall.frameGeometry())) << ::testing::PrintToString(tall.frameGeometry());

    WindowNS panel(QRectF(screen.width() - 250, 100, 200, 300), WindowNS::Titled | WindowNS::UtilityWindow);
    panel.setLevel(WindowNS::FloatingLevel);
    panel.show();
    WindowNS under(QRectF(screen.width() - 400, 150, 300, 200));
    under.show();
    EXPECT_FALSE(under.frameGeometry().intersects(panel.frameGeometry()))
        << ::testing::PrintToString(under.frameGeometry()) << " under " << ::testing::PrintToString(panel.frameGeometry());

    // Grown by its content while up, past the screen's foot: moved back inside.
    tall.resize(tall.width(), 300);
    tall.move(tall.x(), screen.bottom() - 400);
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen.contains(tall.frameGeometry())) << ::testing::PrintToString(tall.frameGeometry());
    tall.resize(tall.width(), 600);
    QElapsedTimer waited;
    waited.start();
    while (!screen.contains(tall.frameGeometry()) && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(screen.contains(tall.frameGeometry())) << ::testing::PrintToString(tall.frameGeometry());

    // Shown again after the user moved it: it stays where it was put.
    first.hide();
    first.move(first.pos() + QPoint(5, 7));
    const QPoint moved = first.pos();
    first.show();
    EXPECT_EQ(first.pos(), moved);
}

// A result window asking for its source's place (the average window over its A/D window) opens
// beside the source instead, where the screen has room; a closed source is forgotten.
TEST(WindowPlacementOnShow, AResultWindowOpensBesideItsSource)
{
    WindowNS source(QRectF(40, 40, 300, 200));
    source.show();
    QCoreApplication::processEvents();
    WindowNS result(QRectF(60, 60, 200, 150));
    placementNS::setWorksOn(&result, &source);
    result.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.frameGeometry().intersects(source.frameGeometry()))
        << ::testing::PrintToString(result.frameGeometry()) << " over " << ::testing::PrintToString(source.frameGeometry());
    // Without a source it keeps the place it asks for.
    WindowNS plain(QRectF(70, 70, 200, 150));
    {
        auto gone = std::make_unique<WindowNS>(QRectF(40, 40, 300, 200));
        placementNS::setWorksOn(&plain, gone.get());
    }
    plain.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(plain.frameGeometry().intersects(source.frameGeometry()));
}

// Before a window is made, the frame it answers is the one it gets: around the place given for
// its content (as the window layer makes a window), or at the place given for its frame; the rule
// compares that frame with the frames of the windows up.
TEST(WindowPlacementOnShow, AWindowNotMadeYetAnswersTheFrameItGets)
{
    // Under a window manager the border comes when it has framed the window.
    const auto framedWithin = [](const QWidget& w) {
        QElapsedTimer waited;
        waited.start();
        while (w.frameGeometry() == w.geometry() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return w.frameGeometry() != w.geometry();
    };
    WindowNS framed(QRectF(300, 300, 200, 150));
    framed.show();
    ASSERT_TRUE(framedWithin(framed)) << "the platform draws no border: nothing to tell apart";
    for (const bool byFrame : {false, true}) {
        WindowNS w(QRectF(100, 100, 300, 200));
        placementNS::leaveInPlace(&w);
        if (byFrame)
            placementNS::moveFrameTo(&w, QPoint(150, 120));
        ASSERT_FALSE(w.testAttribute(Qt::WA_WState_Created));
        const QRect before = placementNS::frameOf(&w);
        w.show();
        ASSERT_TRUE(framedWithin(w));
        EXPECT_EQ(w.frameGeometry(), before) << (byFrame ? "placed by its frame" : "placed by its content");
        if (byFrame) {
            EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(150, 120));
        }
    }
    // Placed by its frame before it was made, then moved again as it shows, before the window
    // manager has framed it: its frame goes where it was asked, not its content.
    WindowNS moved(QRectF(100, 100, 300, 200));
    placementNS::leaveInPlace(&moved);
    placementNS::moveFrameTo(&moved, QPoint(150, 120));
    moved.show();
    placementNS::moveFrameTo(&moved, QPoint(260, 240));
    ASSERT_TRUE(framedWithin(moved));
    QElapsedTimer waited;
    waited.start();
    while (moved.frameGeometry().topLeft() != QPoint(260, 240) && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(moved.frameGeometry().topLeft(), QPoint(260, 240));
}

// Grown by its content while up, then given a frame by the program before the events ran (a
// pasted size wider than the screen): the frame stays as the program asked it.
TEST(WindowPlacementOnShow, AFrameSetAfterAGrowthStaysAsAsked)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    WindowNS w(QRectF(40, 40, 300, 200));
    w.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.isVisible());
    const int border = w.frameGeometry().width() - w.geometry().width();
    w.resize(w.width(), w.height() + 40);
    ASSERT_TRUE(w.property("qvKeepInsidePending").toBool()) << "the growth asks for a check";
    const int wide = screen.width() + 700;
    w.setFrame(QRectF(20, 20, wide, 300));
    QElapsedTimer waited;
    waited.start();
    while (w.property("qvKeepInsidePending").toBool() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(w.property("qvKeepInsidePending").toBool());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.geometry().width(), wide - border);
}

} // namespace

// A submenu covering the menus that led to it (Qt tries the right of each level first) turns to
// the side of its parent that is free; one beside its parent already stays.
struct HungCase {
    const char* name;
    QRect frame;
    QSize minimum;
    QRect other;
    QRect expected;
};

void PrintTo(const HungCase& c, std::ostream* os) { *os << c.name; }

class HungBelow : public ::testing::TestWithParam<HungCase> {};

// A correlation window hung below its data window (a 1173 x 426 A/D window at the screen's top):
// below it, shrunk to the room there, else beside it; never over it, and whole on the screen.
TEST_P(HungBelow, GoesWhereTheRuleSays)
{
    const HungCase& c = GetParam();
    const QRect got = placementNS::hungBelow(c.frame, c.minimum, c.other, kScreen);
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_TRUE(kScreen.contains(got)) << c.name;
    if (std::string(c.name).rfind("no room anywhere", 0) != 0) {
        EXPECT_FALSE(got.intersects(c.other)) << c.name;
    }
    EXPECT_GE(got.height(), c.minimum.height()) << c.name;
}

const HungCase kHungCases[] = {
    {"room below for the whole window", QRect(0, 0, 833, 500), QSize(500, 400), QRect(3, 0, 1173, 426),
     QRect(3, 426, 833, 500)},
    // The case of a 1000-px screen: 952 asked, 574 left below.
    {"shrunk to the room below", QRect(0, 0, 833, 952), QSize(700, 480), QRect(3, 0, 1173, 426),
     QRect(3, 426, 833, 574)},
    {"wider than the screen from there: moved left", QRect(0, 0, 833, 300), QSize(700, 200), QRect(900, 100, 600, 300),
     QRect(767, 400, 833, 300)},
    {"no room below: beside on the right", QRect(0, 0, 500, 900), QSize(400, 600), QRect(0, 0, 900, 700),
     QRect(900, 0, 500, 900)},
    {"no room below nor right: beside on the left", QRect(0, 0, 500, 900), QSize(400, 600), QRect(1000, 0, 600, 700),
     QRect(500, 0, 500, 900)},
    {"beside, shrunk to the room right", QRect(0, 0, 800, 900), QSize(400, 600), QRect(0, 0, 1000, 700),
     QRect(1000, 0, 600, 900)},
    {"no room anywhere: below, moved up inside the screen", QRect(0, 0, 900, 900), QSize(800, 600),
     QRect(400, 0, 800, 700), QRect(400, 100, 900, 900)},
};

INSTANTIATE_TEST_SUITE_P(Cases, HungBelow, ::testing::ValuesIn(kHungCases));

TEST(SubmenuPlacement, TurnsToTheFreeSideOfItsParent)
{
    const QRect first(1269, 179, 331, 572), parent(876, 311, 393, 352);
    struct Case {
        QRect submenu, expected;
    } cases[] = {
        // after a parent that turned left: over the first menu, so left of the parent
        {QRect(1268, 641, 196, 88), QRect(680, 641, 196, 88)},
        // beside the parent, clear of the first menu: kept
        {QRect(680, 400, 196, 88), QRect(680, 400, 196, 88)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placementNS::submenuBeside(c.submenu, parent, {parent, first}, kScreen), c.expected) << c.submenu.x();
    // No room on the left: the right of the parent, when that is free.
    const QRect nearLeft(10, 100, 200, 300), opener(0, 420, 200, 300);
    EXPECT_EQ(placementNS::submenuBeside(QRect(60, 150, 150, 80), nearLeft, {nearLeft, opener}, kScreen),
              QRect(210, 150, 150, 80));
    // Neither side free: left as Qt placed it.
    const QRect wide(0, 0, 1500, 900);
    EXPECT_EQ(placementNS::submenuBeside(QRect(100, 100, 200, 80), wide, {wide}, kScreen), QRect(100, 100, 200, 80));
}
