// A box added to a layout from the page's context menu, the pointer moved over it as a user
// moves it: the open hand inside, and on its left and top edges the program's own resize arrows
// (pictures of its own, pointing along the edge's normal), not the desktop theme's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <functional>

using namespace journey;

namespace qvj_journeysLayoutEdgeCursors {
using journeySteps::layoutViewIn;

namespace layoutEdgeCursorsJourney {

const LayoutElementDraw* edgeBox(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* d = dynamic_cast<const LayoutElementDraw*>(e.get()))
            return d;
    return nullptr;
}

// The point of the view (widget coordinates) showing the page point.
QPoint edgeViewPoint(const QString& title, const QPointF& p)
{
    return onMain([&] {
               LayoutView* v = layoutViewIn(title);
               return v ? geomNS::widgetRectFromView(v, QRectF(p, QSizeF(0, 0))).topLeft() : QPointF();
           })
        .toPoint();
}

// What the program put over every window: its shape (-1 for none) and, for a picture cursor,
// the extent of the picture's visible pixels.
struct ShownCursor {
    int shape = -1;
    QRect drawn;
};

ShownCursor edgeShownCursor()
{
    return onMain([] {
        ShownCursor s;
        const QCursor* c = QGuiApplication::overrideCursor();
        if (!c)
            return s;
        s.shape = int(c->shape());
        if (c->shape() != Qt::BitmapCursor)
            return s;
        const QImage im = c->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                if (qAlpha(im.pixel(x, y)) > 0)
                    s.drawn |= QRect(x, y, 1, 1);
        return s;
    });
}

JOURNEY(layout_box_edges_show_the_programs_resize_arrows)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const std::function<QWidget*()> view = [&title]() -> QWidget* { return layoutViewIn(title); };
    chooseContextMenuPath(view, QPoint(160, 200), {QStringLiteral("add"), QStringLiteral("box")});
    waitFor(QStringLiteral("the box added"), [&] { return programIdle() && edgeBox(title); });
    const rectT<double> r = onMain([&] { return edgeBox(title)->destRect(); });
    const double left = std::min(r.o.x, r.o.x + r.s.x), top = std::min(r.o.y, r.o.y + r.s.y);
    const double cx = r.o.x + r.s.x / 2, cy = r.o.y + r.s.y / 2;

    // Away from where the menu was opened, so the pointer moves.
    step(QStringLiteral("inside the box: the open hand"));
    moveMouse(view, edgeViewPoint(title, QPointF(cx + 20, cy + 20)));
    waitFor(QStringLiteral("the open hand inside"),
            [] { return programIdle() && edgeShownCursor().shape == int(Qt::OpenHandCursor); });

    step(QStringLiteral("on the left edge: the program's left-right arrow"));
    moveMouse(view, edgeViewPoint(title, QPointF(left, cy)));
    waitFor(QStringLiteral("a picture wider than tall on the left edge"), [] {
        if (!programIdle())
            return false;
        const ShownCursor s = edgeShownCursor();
        return s.shape == int(Qt::BitmapCursor) && !s.drawn.isEmpty() && s.drawn.width() > s.drawn.height();
    });

    step(QStringLiteral("on the top edge: the program's up-down arrow"));
    moveMouse(view, edgeViewPoint(title, QPointF(cx, top)));
    waitFor(QStringLiteral("a picture taller than wide on the top edge"), [] {
        if (!programIdle())
            return false;
        const ShownCursor s = edgeShownCursor();
        return s.shape == int(Qt::BitmapCursor) && !s.drawn.isEmpty() && s.drawn.height() > s.drawn.width();
    });

    // The added box is a change of the layout: quitting asks about it.
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace layoutEdgeCursorsJourney

} // namespace qvj_journeysLayoutEdgeCursors
