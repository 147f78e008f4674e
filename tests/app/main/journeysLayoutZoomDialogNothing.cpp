// Layout › zoom... offers the zoom in per cent; a zoom of 0 typed there leaves the page as it was
// (a zoom of nothing would leave no page to see), and a per cent above 0 becomes the zoom.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"

#include <QLineEdit>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutZoomDialogNothing {
using journeySteps::layoutViewIn;

JOURNEY(layout_zoom_dialog_keeps_the_page_for_a_zoom_of_nothing)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const double z0 = onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
    step(QStringLiteral("the layout opens at a zoom of %1").arg(z0));
    check(z0 > 0, QStringLiteral("a new layout has a zoom above 0"));
    const QString ask = QStringLiteral("has:Zoom factor [%]?");

    auto zoomWith = [&](const QString& typed) {
        bringToFront(title);
        chooseMenu({QStringLiteral("Layout"), QStringLiteral("zoom...")});
        waitDialogTakesInput(ask);
        const QString offered = onMain([&] {
            auto* field = qobject_cast<QLineEdit*>(control(ask, 5));
            return field ? field->text() : QStringLiteral("(no field)");
        });
        const double now = onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
        check(offered == QString::number(long(now * 100)),
              QStringLiteral("the dialog offers %1, not the zoom in per cent").arg(offered));
        type(ask, 5, typed);
        click(ask, 1);
        waitWindowGone(ask);
    };

    step(QStringLiteral("0 typed into the zoom dialog"));
    zoomWith(QStringLiteral("0"));
    waitFor(QStringLiteral("the program idle after the dialog"), [] { return programIdle(); });
    const double kept = onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
    check(kept == z0, QStringLiteral("the zoom is %1, not %2 as before").arg(kept).arg(z0));
    const int width = onMain([&] { return layoutViewIn(title)->width(); });
    check(width >= int(566 * z0), QStringLiteral("the view is %1 px wide, less than the sheet").arg(width));

    step(QStringLiteral("150 typed into the zoom dialog"));
    zoomWith(QStringLiteral("150"));
    waitFor(QStringLiteral("a zoom of 1.5 with the sheet shown whole"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && std::abs(v->layout()->zoom() - 1.5) < 1e-12 && v->width() >= int(566 * 1.5);
    });
    quit();
}

} // namespace qvj_journeysLayoutZoomDialogNothing
