// A box added from the toolbar's "add" menu on a zoomed-in layout page stands at the centre of
// what the window shows of the page: the shown area is measured in the window's pixels and
// divided by the zoom here, once.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElement.h"
#include "layout/view/LayoutView.h"

#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutToolbarAddAtZoom {
using journeySteps::layoutViewIn;

JOURNEY(layout_toolbar_add_box_at_the_centre_of_the_zoomed_page)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };

    const double z0 = onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
    pinch(view, QPoint(100, 100), 1.0);
    waitFor(QStringLiteral("the page zoomed in by the pinch"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && std::abs(v->layout()->zoom() - (z0 + 1.0)) < 1e-9 &&
               v->width() >= int(566 * (z0 + 1.0));
    });
    const double z = z0 + 1.0;
    check(onMain([&] { return layoutViewIn(title)->bounds().topLeft() == QPointF(0, 0); }),
          QStringLiteral("the empty layout's view does not start at the page's corner"));

    const QRect shown = onMain([&] { return layoutViewIn(title)->visibleRegion().boundingRect(); });
    check(!shown.isEmpty(), QStringLiteral("the window shows nothing of the page"));
    const double cx = (shown.left() + shown.width() / 2.0) / z, cy = (shown.top() + shown.height() / 2.0) / z;
    step(QStringLiteral("at zoom %1 the window shows the page around (%2, %3) points").arg(z).arg(cx).arg(cy));

    journeySteps::choosePullDown(title, QStringLiteral("add"), QStringLiteral("box"));
    waitFor(QStringLiteral("the box in the layout"),
            [&] { return programIdle() && layoutViewIn(title)->layout()->elements().size() == 1; });
    const QRectF box = onMain([&] {
        const rectT<double> r = layoutViewIn(title)->layout()->elements().front()->destRect();
        return QRectF(r.o.x, r.o.y, r.s.x, r.s.y);
    });
    check(std::abs(box.center().x() - cx) < 1.0 && std::abs(box.center().y() - cy) < 1.0,
          QStringLiteral("the box is centred at (%1, %2), not at (%3, %4)")
              .arg(box.center().x())
              .arg(box.center().y())
              .arg(cx)
              .arg(cy));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutToolbarAddAtZoom
