// A layout whose two elements lie a billion points apart (as a damaged file holds them) opens
// through File › Open and its window is drawn: the sheets it spans are too many for a page map,
// so every sheet shows grey, and the program quits normally.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementGroup.h"
#include "layout/view/LayoutView.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <memory>

using namespace journey;

namespace qvj_journeysLayoutFarApart {

JOURNEY(layout_with_elements_a_billion_points_apart_opens_and_draws)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("a layout package with an element at (20, 20) and one at (1e9, 1e9)"));
    const QString path = folder() + QStringLiteral("/far.layout");
    const statusT saved = onMain([path] {
        LayoutController layout;
        for (const double at : {20.0, 1e9}) {
            auto e = std::make_shared<LayoutElementGroup>(&layout);
            e->setDestRectDirect(rectT<double>(at, at, 100, 100));
            layout.addElement(e, false, false, false);
        }
        return layout.save(QUrl::fromLocalFile(path), false, true);
    });
    check(saved == 0, QStringLiteral("the package written (status %1)").arg(saved));
    waitFileWritten(path + QStringLiteral("/parameters"));

    step(QStringLiteral("File › Open the package"));
    journeySteps::openThroughPanel(path);
    waitWindow(QStringLiteral("far.layout"));
    bringToFront(QStringLiteral("far.layout"));
    waitFor(QStringLiteral("the layout's two elements read"), [] {
        return onMain([] {
            LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("far.layout"));
            return v && v->layout() && !v->layout()->loading() && v->layout()->elements().size() == 2;
        });
    });
    // The view's picture of its first sheet, drawn now: the page map is made for the drawing.
    const QColor sheet = onMain([] {
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("far.layout"));
        const QImage shot = v->grab(QRect(0, 0, 200, 200)).toImage();
        return shot.isNull() ? QColor() : shot.pixelColor(150, 150);
    });
    const int64_t cells = onMain([] {
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("far.layout"));
        return v->layout()->pageMap().w_ * v->layout()->pageMap().h_;
    });
    step(QStringLiteral("the first sheet drawn %1; page map of %2 cells").arg(sheet.name()).arg(cells));
    check(cells == 0, QStringLiteral("no page map for two million million sheets"));
    check(sheet == QColor(200, 200, 200), QStringLiteral("the first sheet drawn grey, as a sheet no map marks"));
    quit();
}

} // namespace qvj_journeysLayoutFarApart
