// 29 typed into a layout window's zoom field (Return ends the typing) zooms the page to 29 % and the
// field goes on showing 29; Layout › zoom... then offers 29, and its OK on what it offers keeps the
// zoom. The zoom 29 × 0.01 times 100 lies a rounding step below 29: the field showed 28, and the
// dialog's OK on the 28 it offered took the page down to 28 %.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutZoomWholePerCent {
using journeySteps::layoutViewIn;

namespace {

constexpr int kZoomField = 10;

QString zoomFieldText(const QString& title)
{
    return onMain([&] {
        auto* field = qobject_cast<QLineEdit*>(control(title, kZoomField));
        return field ? field->text() : QStringLiteral("(no zoom field)");
    });
}

double layoutZoom(const QString& title)
{
    return onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
}

} // namespace

JOURNEY(layout_zoom_field_keeps_the_whole_per_cent_typed)
{
    const QString title = journeySteps::startWithANewLayout();
    check(zoomFieldText(title) == QStringLiteral("100"),
          QStringLiteral("a new layout's zoom field shows %1, not 100").arg(zoomFieldText(title)));

    step(QStringLiteral("29 typed into the zoom field, ended with Return"));
    type(title, kZoomField, QStringLiteral("29"));
    key(title, Qt::Key_Return);
    waitFor(QStringLiteral("the page zoomed to 29 % with the program idle"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && v && std::abs(v->layout()->zoom() - 29.0 / 100.0) < 1e-12;
    });
    check(zoomFieldText(title) == QStringLiteral("29"),
          QStringLiteral("the zoom field shows %1 after 29 was typed").arg(zoomFieldText(title)));
    const int width = onMain([&] { return layoutViewIn(title)->width(); });
    check(width >= int(566 * 0.29), QStringLiteral("the page is %1 px wide, less than a sheet at 29 %").arg(width));

    step(QStringLiteral("Layout › zoom... and OK on what it offers"));
    const QString ask = QStringLiteral("has:Zoom factor [%]?");
    bringToFront(title);
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("zoom...")});
    waitDialogTakesInput(ask);
    const QString offered = onMain([&] {
        auto* field = qobject_cast<QLineEdit*>(control(ask, 5));
        return field ? field->text() : QStringLiteral("(no field)");
    });
    check(offered == QStringLiteral("29"), QStringLiteral("the zoom dialog offers %1, not 29").arg(offered));
    click(ask, 1);
    waitWindowGone(ask);
    waitFor(QStringLiteral("the program idle after the dialog"), [] { return programIdle(); });
    const double kept = layoutZoom(title);
    check(std::abs(kept - 0.29) < 1e-12, QStringLiteral("the zoom is %1 after OK, not 0.29").arg(kept, 0, 'g', 17));
    check(zoomFieldText(title) == QStringLiteral("29"),
          QStringLiteral("the zoom field shows %1 after the dialog").arg(zoomFieldText(title)));
    quit();
}

// "inf" typed into the zoom field leaves the zoom as it was, as the zoom dialog refuses it: an
// infinite zoom left a grey page as large as a widget can be, without a sheet to see.
JOURNEY(layout_zoom_field_leaves_the_zoom_for_an_infinite_per_cent)
{
    const QString title = journeySteps::startWithANewLayout();
    const double z0 = layoutZoom(title);
    check(z0 == 1.0, QStringLiteral("a new layout opens at a zoom of %1, not 1").arg(z0));
    const int width0 = onMain([&] { return layoutViewIn(title)->width(); });

    step(QStringLiteral("inf typed into the zoom field, ended with Return"));
    type(title, kZoomField, QStringLiteral("inf"));
    key(title, Qt::Key_Return);
    waitFor(QStringLiteral("the program idle after the zoom field"), [] { return programIdle(); });
    const double kept = layoutZoom(title);
    check(kept == z0, QStringLiteral("the zoom is %1, not %2 as before").arg(kept).arg(z0));
    const int width = onMain([&] { return layoutViewIn(title)->width(); });
    check(width == width0, QStringLiteral("the page is %1 px wide, not %2 as before").arg(width).arg(width0));
    quit();
}

} // namespace qvj_journeysLayoutZoomWholePerCent
