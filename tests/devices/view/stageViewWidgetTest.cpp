// The stage map widget under the offscreen platform: the field-of-view box lands where the map
// puts it (turned over: the map's y runs up) and a drag of the box moves the stage.

#include "devices/view/StageViewWidget.h"
#include "core/timerT.h"

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

class SvwStage : public StageDevice {
public:
    ~SvwStage() override { waitQueuedMoves(); }
    void moveAbsolute(vec2<double> p) override
    {
        std::lock_guard<std::mutex> hold(m);
        pos = p;
        ++moves;
    }
    rectT<double> range() override { return rectT<double>(0, 0, 9, 9); }
    vec2<double> position() override
    {
        std::lock_guard<std::mutex> hold(m);
        return pos;
    }
    bool isMoving() override { return false; }
    std::mutex m;
    vec2<double> pos{4.5, 2.5};
    int moves = 0;
};

class SvwHost : public StageViewHost {
public:
    StageDevice* stageDevice() override { return &stage; }
    vec2<double> fieldOfViewMM() override { return {1, 1}; }
    SvwStage stage;
};

} // namespace

TEST(StageViewWidgetView, PaintsTheFieldOfViewTurnedOverAndDragsTheStage)
{
    SvwHost host;
    StageView map(&host, rectT<double>(0, 0, 0, 0));
    QLabel size;
    StageViewWidget w(&map, &size);
    w.resize(102, 102);
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(size.text(), QStringLiteral("9.0 x 9.0 [mm]"));
    // The box spans map points 46–56 in x and 26–36 in y: widget rows 66–76.
    const QImage img = w.grab().toImage();
    const QColor edge = img.pixelColor(51, 102 - 26);
    EXPECT_GT(edge.red(), 100);
    EXPECT_LT(edge.green(), 60);
    EXPECT_GT(edge.blue(), 100);
    const QColor outside = img.pixelColor(51, 26);
    EXPECT_FALSE(outside.red() > 100 && outside.green() < 60);

    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(51, 102 - 31));
    QTest::mouseMove(&w, QPoint(71, 102 - 41));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(71, 102 - 41));
    for (int i = 0; i < 500 && host.stage.position().x == 4.5; ++i)
        sleepMsec(2);
    EXPECT_NEAR(host.stage.position().x, 6.5, 1e-9);
    EXPECT_NEAR(host.stage.position().y, 3.5, 1e-9);
}

// The top-level map's border is drawn in the desktop's text colour (white text in a dark theme
// would leave a black border unseen); a zoomed map's keeps its own colour.
TEST(StageViewWidgetView, TopLevelBorderTakesTheTextColourOfThePalette)
{
    SvwHost host;
    StageView map(&host, rectT<double>(0, 0, 0, 0));
    StageView zoomed(&host, rectT<double>(0, 0, 0, 0));
    map.zoominView = &zoomed;
    zoomed.zoomoutView = &map;
    StageViewWidget w(&map);
    StageViewWidget z(&zoomed);
    QPalette text;
    text.setColor(QPalette::WindowText, QColor(0, 200, 0));
    w.setPalette(text);
    z.setPalette(text);
    w.resize(102, 102);
    z.resize(102, 102);
    w.show();
    z.show();
    QApplication::processEvents();
    const QColor border = w.grab().toImage().pixelColor(1, 20);
    EXPECT_EQ(border, QColor(0, 200, 0));
    // The last map of a chain (order 2): 0, 27520, 27520 / 65535.
    const QColor zoomedBorder = z.grab().toImage().pixelColor(1, 20);
    EXPECT_EQ(zoomedBorder.green(), 107);
    EXPECT_EQ(zoomedBorder.red(), 0);
}

// Only the primary button clicks: a right click in the cell right of the field of view leaves
// the stage where it is, and a left click there moves it one field of view to the right.
TEST(StageViewWidgetView, OnlyTheLeftButtonSnapsTheStageToACell)
{
    SvwHost host;
    StageView map(&host, rectT<double>(0, 0, 0, 0));
    StageViewWidget w(&map);
    w.resize(102, 102);
    w.show();
    QApplication::processEvents();
    // The box spans map points 46-56 in x and 26-36 in y, the cell right of it 56-66; the box
    // is held from 5 points around it, so the click is made at 64.
    const QPoint cell(64, 102 - 31);
    QTest::mouseClick(&w, Qt::RightButton, Qt::NoModifier, cell);
    QApplication::processEvents();
    sleepMsec(50);
    EXPECT_EQ(host.stage.position().x, 4.5);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, cell);
    for (int i = 0; i < 500 && host.stage.position().x == 4.5; ++i)
        sleepMsec(2);
    EXPECT_NEAR(host.stage.position().x, 5.5, 1e-9);
    EXPECT_NEAR(host.stage.position().y, 2.5, 1e-9);
}
