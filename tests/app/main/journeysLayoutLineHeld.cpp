// A layout line held by the mouse, as a user drags its end: the plus over the end point, the
// closed hand while the button is down and the end follows the pointer, the windows' own cursor
// back after the release.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutLineHeld {
using journeySteps::layoutViewIn;

namespace layoutLineHeldJourney {

LayoutElementLine* heldLine(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* line = dynamic_cast<LayoutElementLine*>(e.get()))
            return line;
    return nullptr;
}

// The point of the view (widget coordinates) showing the page point.
QPoint heldViewPoint(const QString& title, const QPointF& p)
{
    return onMain([&] {
               LayoutView* v = layoutViewIn(title);
               return v ? geomNS::widgetRectFromView(v, QRectF(p, QSizeF(0, 0))).topLeft() : QPointF();
           })
        .toPoint();
}

// The shape of the cursor the program put over every window, or -1 when it put none.
int heldCursorShape()
{
    return onMain([] {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c ? int(c->shape()) : -1;
    });
}

JOURNEY(layout_line_end_held_with_the_closed_hand)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const std::function<QWidget*()> view = [&title]() -> QWidget* { return layoutViewIn(title); };
    chooseContextMenuPath(view, QPoint(120, 160), {QStringLiteral("add"), QStringLiteral("line")});
    waitFor(QStringLiteral("the line added"), [&] { return programIdle() && heldLine(title); });
    const QPointF end = onMain([&] {
        const LayoutElementLine* e = heldLine(title);
        const auto ends = e->endPoints(e->destRect());
        return QPointF(ends[1].x, ends[1].y);
    });
    const QPoint at = heldViewPoint(title, end);

    step(QStringLiteral("over the second end point: the plus"));
    moveMouse(view, at);
    waitFor(QStringLiteral("the plus over the end"), [] { return heldCursorShape() == int(Qt::CrossCursor); });

    step(QStringLiteral("the end held and dragged 40 points right and 30 down: the closed hand"));
    pressMouse(view, at);
    waitFor(QStringLiteral("the closed hand while the end is held"),
            [] { return programIdle() && heldCursorShape() == int(Qt::ClosedHandCursor); });
    const QPointF target = end + QPointF(40, 30);
    moveMouse(view, heldViewPoint(title, target));
    waitFor(QStringLiteral("the end at the pointer, still in the closed hand"), [&] {
        if (!programIdle() || heldCursorShape() != int(Qt::ClosedHandCursor))
            return false;
        const LayoutElementLine* e = heldLine(title);
        const auto ends = e->endPoints(e->destRect());
        return std::abs(ends[1].x - target.x()) < 1.01 && std::abs(ends[1].y - target.y()) < 1.01;
    });
    releaseMouse(view, heldViewPoint(title, target));
    waitFor(QStringLiteral("the windows' own cursor back after the release"),
            [] { return programIdle() && heldCursorShape() == -1; });

    // The dragged line is a change of the layout: quitting asks about it.
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace layoutLineHeldJourney

} // namespace qvj_journeysLayoutLineHeld
