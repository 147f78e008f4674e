// A new layout window made as large as the screen (Window › Zoom) shows grey beside its sheet; a
// file dropped on that grey area is added to the layout at the drop point, as it is when dropped
// on the sheet, and the program quits normally once told not to save the layout.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutDropBesideSheets {

namespace {

// The viewport of the scroll area that holds the layout view of the window (main thread).
QWidget* viewportOf(const QString& title)
{
    LayoutView* v = journeySteps::layoutViewIn(title);
    for (QWidget* w = v ? v->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area->viewport();
    return nullptr;
}

} // namespace

JOURNEY(layout_takes_a_file_dropped_beside_its_sheet)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    chooseMenu({QStringLiteral("Window"), QStringLiteral("Zoom")});
    // The view keeps the size it had; the viewport grows with the window.
    waitFor(QStringLiteral("grey beside the sheet"), [title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        QWidget* port = viewportOf(title);
        return v && port && port->width() > v->geometry().right() + 120;
    });

    step(QStringLiteral("a text file to drop"));
    const QString path = folder() + QStringLiteral("/notes.txt");
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly) && f.write("cells of day 3\n") > 0, QStringLiteral("notes.txt written"));
    }
    const QPoint at = onMain([title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return QPoint(v->geometry().right() + 60, 90);
    });
    check(onMain([title, at] { return viewportOf(title)->childAt(at) == nullptr; }),
          QStringLiteral("the drop point lies beside the view"));
    dropFiles([title] { return viewportOf(title); }, at, {path});

    waitFor(QStringLiteral("the file added to the layout"), [title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v && v->layout() && v->layout()->elements().size() == 1;
    });
    // Where it was dropped: the point over the view's origin, in points at the layout's zoom.
    const QPointF expected = onMain([title, at] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        const double zoom = v->layout()->zoom() > 0 ? v->layout()->zoom() : 1.0;
        return QPointF(at - v->geometry().topLeft()) / zoom;
    });
    const rectT<double> r = onMain([title] {
        return journeySteps::layoutViewIn(title)->layout()->elements().front()->destRect();
    });
    step(QStringLiteral("element at (%1, %2), dropped at (%3, %4)").arg(r.o.x).arg(r.o.y).arg(expected.x()).arg(expected.y()));
    check(std::abs(r.o.x - expected.x()) <= 1.0 && std::abs(r.o.y - expected.y()) <= 1.0,
          QStringLiteral("the element placed at the drop point"));

    // The layout changed: quitting asks about it.
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutDropBesideSheets
