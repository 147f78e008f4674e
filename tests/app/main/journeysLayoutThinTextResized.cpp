// A date added to a layout from the page's context menu is a text one line high; pressed just
// below its bottom edge and dragged down, as a user makes such a text taller, its bottom edge
// follows the pointer and its top and sides stay (the press there moved the text before).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysLayoutThinTextResized {
using journeySteps::layoutViewIn;

namespace layoutThinTextResizedJourney {

const LayoutElementText* thinText(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* t = dynamic_cast<const LayoutElementText*>(e.get()))
            return t;
    return nullptr;
}

// The point of the view (widget coordinates) showing the page point.
QPoint thinViewPoint(const QString& title, const QPointF& p)
{
    return onMain([&] {
               LayoutView* v = layoutViewIn(title);
               return v ? geomNS::widgetRectFromView(v, QRectF(p, QSizeF(0, 0))).topLeft() : QPointF();
           })
        .toPoint();
}

JOURNEY(layout_one_line_text_made_taller_from_below_its_edge)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const std::function<QWidget*()> view = [&title]() -> QWidget* { return layoutViewIn(title); };
    chooseContextMenuPath(view, QPoint(120, 160), {QStringLiteral("add"), QStringLiteral("date")});
    waitFor(QStringLiteral("the date added"), [&] { return programIdle() && thinText(title); });
    const rectT<double> r0 = onMain([&] { return thinText(title)->destRect(); });
    const double left = std::min(r0.o.x, r0.o.x + r0.s.x), top = std::min(r0.o.y, r0.o.y + r0.s.y);
    const double width = std::abs(r0.s.x), height = std::abs(r0.s.y);
    check(height <= 24, QStringLiteral("the date is a text one line high"));

    step(QStringLiteral("pressed 5 points below its bottom edge and dragged 30 points down"));
    const double x = left + width / 2, below = top + height + 5;
    drag(view, thinViewPoint(title, QPointF(x, below)), thinViewPoint(title, QPointF(x, below + 30)));
    waitFor(QStringLiteral("the bottom edge at the pointer, the top and the sides where they were"), [&] {
        if (!programIdle())
            return false;
        const rectT<double> r = thinText(title)->destRect();
        const double l = std::min(r.o.x, r.o.x + r.s.x), t = std::min(r.o.y, r.o.y + r.s.y);
        return std::abs(l - left) < 1.01 && std::abs(t - top) < 1.01 && std::abs(std::abs(r.s.x) - width) < 1.01 &&
               std::abs(t + std::abs(r.s.y) - (below + 30)) < 1.01;
    });

    // The added and resized text is a change of the layout: quitting asks about it.
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace layoutThinTextResizedJourney

} // namespace qvj_journeysLayoutThinTextResized
