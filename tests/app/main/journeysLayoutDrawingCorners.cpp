// A layout's box drawn ten points wide, opened as a user opens a layout: its corners are drawn
// square (mitred), so the outer corner of the stroke is covered where a rounded join would
// leave it white.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutDrawingCorners {
using journeySteps::layoutViewIn;

namespace {

LayoutElementDraw* drawingCornersBox(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout() || v->layout()->loading())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* d = dynamic_cast<LayoutElementDraw*>(e.get()))
            return d;
    return nullptr;
}

// Whether the pixel of a grab of the view that shows the page point is dark.
bool drawingCornersDarkAt(const QImage& shot, const QString& title, const QPointF& p)
{
    const QPointF px = onMain([&] {
                           LayoutView* v = layoutViewIn(title);
                           return v ? geomNS::widgetRectFromView(v, QRectF(p, QSizeF(0, 0))).topLeft() : QPointF();
                       }) *
                       shot.devicePixelRatio();
    const QPoint q(int(std::lround(px.x())), int(std::lround(px.y())));
    return shot.rect().contains(q) && qGray(shot.pixel(q)) < 128;
}

} // namespace

JOURNEY(layout_wide_box_opened_is_drawn_with_square_corners)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    // A black box of 100 points around (100, 100), ten points wide, seen at twice its size. Its
    // path is drawn fitted to the element's rectangle, which is the path's bounds grown by half
    // the width: the drawn corners lie at (45, 45) and (155, 155), the stroke's outside 5 points
    // further out.
    const QString path = folder() + QStringLiteral("/wide box.layout");
    const statusT written = onMain([&] {
        LayoutController layout;
        auto box = layout.addBoxAt(vec2<double>(100, 100));
        LayoutPath p = box->path();
        p.lineWidth = 10;
        box->setPath(p);
        box->setupDestRect();
        box->setColor(LayoutColor{0, 0, 0, 1});
        layout.setZoom(2);
        return layout.save(QUrl::fromLocalFile(path), false, false);
    });
    check(written == 0, QStringLiteral("the layout with a wide box written (%1)").arg(written));

    const QString title = QStringLiteral("wide box.layout");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    waitFor(QStringLiteral("the layout read and drawn"), [&] { return programIdle() && drawingCornersBox(title); });
    const QImage shot = onMain([&] {
        LayoutView* v = layoutViewIn(title);
        return v ? v->grab().toImage() : QImage();
    });
    check(!shot.isNull(), QStringLiteral("the view grabbed"));

    // 6 points from the path's corner along the diagonal: outside a round join of radius 5,
    // inside the square corner of the stroke, whose outside runs at 40.
    check(drawingCornersDarkAt(shot, title, QPointF(40.75, 40.75)), QStringLiteral("the top-left corner is square"));
    check(drawingCornersDarkAt(shot, title, QPointF(159.25, 159.25)), QStringLiteral("the bottom-right corner is square"));
    check(drawingCornersDarkAt(shot, title, QPointF(40.75, 100)), QStringLiteral("the left side is drawn"));
    check(!drawingCornersDarkAt(shot, title, QPointF(55, 100)), QStringLiteral("the inside is left white"));
    check(!drawingCornersDarkAt(shot, title, QPointF(38, 38)), QStringLiteral("nothing beyond the corner"));

    quit();
}

} // namespace qvj_journeysLayoutDrawingCorners
