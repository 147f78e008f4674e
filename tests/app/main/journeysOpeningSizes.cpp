// Windows open showing their controls whole, on a screen of 1600 x 1000 with a window manager:
// the A/D window of a record (its check boxes and the names of its record list), the event
// information that detection opens (its boxes and peak graph) and the tracer's 3-D viewer (a
// view to work in), each reached by its menu road. What is checked is what the widgets
// themselves ask for: a check box's size hint against its width, a column's text against its
// cell, and the view's size on the screen.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "platform/gui/WindowNS.h"
#include "plot/view/GraphViewNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

using namespace journey;

namespace qvj_journeysOpeningSizes {

namespace openingSizesJourney {

// Where the window's controls are not shown whole: check boxes narrower than their text needs,
// or reaching beyond the window (main thread).
QStringList cutCheckBoxes(QWidget* w)
{
    QStringList cut;
    for (QCheckBox* c : w->findChildren<QCheckBox*>()) {
        if (!c->isVisibleTo(w))
            continue;
        const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
        if (c->sizeHint().width() > c->width() || !w->rect().contains(r))
            cut << QStringLiteral("\"%1\" %2 px of %3").arg(c->text()).arg(c->width()).arg(c->sizeHint().width());
    }
    return cut;
}

// The window's frame fits in the screen's free area (main thread).
bool fitsTheScreen(QWidget* w)
{
    return w->screen()->availableGeometry().size().expandedTo(w->frameGeometry().size()) ==
           w->screen()->availableGeometry().size();
}

// The window's frame lies within the screen's free area, once the window manager has placed it.
void waitWithinScreen(const QString& title)
{
    const bool within = waitUntil([title] {
        QWidget* w = window(title);
        return w && w->screen()->availableGeometry().contains(w->frameGeometry());
    }, 60000);
    const QString where = onMain([title] {
        QWidget* w = window(title);
        const QRect f = w ? w->frameGeometry() : QRect(), a = w ? w->screen()->availableGeometry() : QRect();
        return QStringLiteral("frame %1,%2 %3 x %4 on a free area %5,%6 %7 x %8")
            .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()).arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height());
    });
    check(within, title + QStringLiteral(" lies within the screen: ") + where);
}

// The names of the record list that do not show whole: a row's text wider than its cell, or the
// cell beyond the list's visible part (main thread).
QStringList cutNames(QTreeView* list)
{
    QStringList cut;
    QAbstractItemModel* m = list->model();
    const int visibleWidth = list->viewport()->width();
    if (list->header()->sectionViewportPosition(0) + list->header()->sectionSize(0) > visibleWidth)
        cut << QStringLiteral("the name column (%1 px) beyond the list's %2 px")
                   .arg(list->header()->sectionSize(0))
                   .arg(visibleWidth);
    for (int row = 0; m && row < m->rowCount(); ++row) {
        const QModelIndex i = m->index(row, 0);
        const QString name = i.data().toString();
        const QRect cell = list->visualRect(i);
        if (list->fontMetrics().horizontalAdvance(name) > cell.width())
            cut << QStringLiteral("\"%1\" in %2 px").arg(name).arg(cell.width());
    }
    return cut;
}

} // namespace openingSizesJourney

using namespace openingSizesJourney;

// needs: xvfb 1600x1000
JOURNEY(opening_sizes_ad_window_and_event_info_show_their_controls_whole)
{
    journeySteps::startWindowManager();
    // File › Open of the record, then A/D Option › Event detection... with its OK: the A/D
    // window "ramp" and the event information are up.
    journeySteps::detectRampEvents();

    const QString ad = QStringLiteral("ramp");
    const QStringList adCut = onMain([ad] { return cutCheckBoxes(window(ad)); });
    check(adCut.isEmpty(), QStringLiteral("the A/D window's check boxes show whole: ") + adCut.join(QStringLiteral(", ")));
    const QStringList names = onMain([ad] {
        QTreeView* list = window(ad)->findChild<QTreeView*>(QStringLiteral("browser"));
        return list ? cutNames(list) : QStringList{QStringLiteral("no record list")};
    });
    check(names.isEmpty(), QStringLiteral("the record list's names show whole: ") + names.join(QStringLiteral(", ")));
    check(onMain([ad] { return fitsTheScreen(window(ad)); }), QStringLiteral("the A/D window fits in the screen"));

    const QString info = QStringLiteral("Event Info");
    const QStringList infoCut = onMain([info] { return cutCheckBoxes(window(info)); });
    check(infoCut.isEmpty(), QStringLiteral("the event information's boxes show whole: ") + infoCut.join(QStringLiteral(", ")));
    // The peak graph gets at least the room it asks for, and the fields beside it theirs.
    const QSize graph = onMain([info] {
        auto* g = window(info)->findChild<GraphViewNS*>();
        return g && g->width() >= g->minimumWidth() && g->height() >= g->minimumHeight() ? g->size() : QSize();
    });
    step(QStringLiteral("the peak graph is %1 x %2").arg(graph.width()).arg(graph.height()));
    check(graph.isValid(), QStringLiteral("the peak graph opens as large as it asks"));
    check(onMain([info] {
              QWidget* content = WindowNS::windowOf(window(info))->contentView();
              const QSize needs = content->sizeHint();
              return content->width() >= needs.width() && content->height() >= needs.height();
          }),
          QStringLiteral("the event information opens as large as its fields and graph ask"));
    check(onMain([info] { return fitsTheScreen(window(info)); }), QStringLiteral("the event information fits in the screen"));
    quit();
}

// needs: xvfb 1600x1000
JOURNEY(opening_sizes_tracer_3d_viewer_opens_with_a_view_to_work_in)
{
    journeySteps::startWindowManager();
    const QString path = folder() + QStringLiteral("/slab.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:20, 0:128, 0:128]\n"
                          "d = numpy.where((abs(y - 64) <= 6) & (abs(z - 10) <= 6), 3000, 200)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    journeySteps::openStackInTheTracer(path);
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    const auto viewer = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto* v = top->findChild<QvNeuronOpenGLView*>())
                    return static_cast<QWidget*>(v);
        return static_cast<QWidget*>(nullptr);
    };
    waitFor(QStringLiteral("the 3-D viewer shown"), [viewer] { return viewer() != nullptr; });
    journeySteps::waitForTracerJob();
    const QSize view = onMain([viewer] { return viewer()->size(); });
    step(QStringLiteral("the 3-D view is %1 x %2").arg(view.width()).arg(view.height()));
    check(view.width() >= 400 && view.height() >= 300, QStringLiteral("the 3-D viewer opens with a view to work in"));
    waitWithinScreen(onMain([viewer] { return viewer()->window()->windowTitle(); }));
    quit();
}

} // namespace qvj_journeysOpeningSizes
