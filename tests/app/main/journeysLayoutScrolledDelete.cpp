// A layout scrolled to an element that lies past its first sheet: once the element is clicked and
// deleted with the Backspace key, the part of the page on screen stays where it was (the view
// does not shrink away under the scroll bar), and the program quits normally once told not to
// save the layout. Also: a grouping undone after its ungrouping.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElement.h"
#include "layout/view/LayoutView.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QScrollBar>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutScrolledDelete {

namespace {

QAbstractScrollArea* scrollAreaOf(const QString& title)
{
    LayoutView* v = journeySteps::layoutViewIn(title);
    for (QWidget* w = v ? v->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area;
    return nullptr;
}

} // namespace

JOURNEY(layout_scrolled_to_a_deleted_element_stays_on_screen)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);

    // The thumb of the horizontal scroll bar dragged to the bar's right end, as a user scrolls.
    const auto scrollToRightEnd = [title](const QString& why) {
        step(QStringLiteral("the scroll bar's thumb dragged to its right end: ") + why);
        const auto bar = [title]() -> QWidget* { return scrollAreaOf(title)->horizontalScrollBar(); };
        const QPair<QPoint, QPoint> ends = onMain([title] {
            QScrollBar* b = scrollAreaOf(title)->horizontalScrollBar();
            const QRect thumb = journeySteps::scrollBarThumb(b);
            return qMakePair(thumb.center(), QPoint(b->width() - 1, thumb.center().y()));
        });
        drag(bar, ends.first, ends.second);
        waitFor(QStringLiteral("scrolled to the right end"), [title] {
            QScrollBar* b = scrollAreaOf(title)->horizontalScrollBar();
            return b->maximum() > 0 && b->value() == b->maximum();
        });
    };
    // The window is narrower than a sheet or as wide as it is: make it show less than a sheet.
    waitFor(QStringLiteral("the sheet wider than the window"),
            [title] { return scrollAreaOf(title)->horizontalScrollBar()->maximum() > 0; });
    scrollToRightEnd(QStringLiteral("the first sheet's right border on screen"));
    const int firstSheetEnd = onMain([title] { return scrollAreaOf(title)->horizontalScrollBar()->maximum(); });

    step(QStringLiteral("a text file dropped near the right edge of the window, across the sheet's border"));
    const QString path = folder() + QStringLiteral("/notes.txt");
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly) && f.write("cells of day 3\n") > 0, QStringLiteral("notes.txt written"));
    }
    const QPoint at = onMain([title] { return QPoint(scrollAreaOf(title)->viewport()->width() - 20, 90); });
    dropFiles([title] { return scrollAreaOf(title)->viewport(); }, at, {path});
    waitFor(QStringLiteral("the file added to the layout"), [title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v && v->layout() && v->layout()->elements().size() == 1;
    });
    const rectT<double> dropped =
        onMain([title] { return journeySteps::layoutViewIn(title)->layout()->elements().front()->destRect(); });
    step(QStringLiteral("element at x %1 to %2").arg(dropped.o.x).arg(dropped.o.x + dropped.s.x));
    check(dropped.o.x + dropped.s.x > 566, QStringLiteral("the element reaches the second sheet"));
    waitFor(QStringLiteral("the page grown by the second sheet"), [title, firstSheetEnd] {
        return scrollAreaOf(title)->horizontalScrollBar()->maximum() > firstSheetEnd;
    });
    scrollToRightEnd(QStringLiteral("the second sheet on screen"));
    const int scrolled = onMain([title] { return scrollAreaOf(title)->horizontalScrollBar()->value(); });
    const QRectF shown = onMain([title] { return journeySteps::layoutViewIn(title)->visibleRectNS(); });
    step(QStringLiteral("scrolled by %1 px, showing x %2 to %3").arg(scrolled).arg(shown.left()).arg(shown.right()));

    // The element's centre, in the view's pixels (the view's origin is the layout's 0, 0).
    const QPoint centre = onMain([title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        const rectT<double> r = v->layout()->elements().front()->destRect();
        const double zoom = v->layout()->zoom() > 0 ? v->layout()->zoom() : 1.0;
        return QPoint(int(std::lround((r.o.x + r.s.x / 2) * zoom)), int(std::lround((r.o.y + r.s.y / 2) * zoom)));
    });
    check(onMain([title, centre] {
              LayoutView* v = journeySteps::layoutViewIn(title);
              return v->visibleRegion().contains(centre);
          }),
          QStringLiteral("the element is on screen"));
    clickAt([title]() -> QWidget* { return journeySteps::layoutViewIn(title); }, centre);
    waitFor(QStringLiteral("the element selected"), [title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v->layout()->elements().size() == 1 && v->layout()->elements().front()->isSelected();
    });
    key(title, Qt::Key_Backspace);
    waitFor(QStringLiteral("the element deleted"),
            [title] { return journeySteps::layoutViewIn(title)->layout()->elements().empty(); });

    const int after = onMain([title] { return scrollAreaOf(title)->horizontalScrollBar()->value(); });
    const QRectF shownAfter = onMain([title] { return journeySteps::layoutViewIn(title)->visibleRectNS(); });
    step(QStringLiteral("after the delete: scrolled by %1 px, showing x %2 to %3")
             .arg(after)
             .arg(shownAfter.left())
             .arg(shownAfter.right()));
    check(after == scrolled, QStringLiteral("the scroll position kept"));
    check(shown.left() > 566 - 20, QStringLiteral("the part on screen lay past the first sheet"));
    check(std::abs(shownAfter.left() - shown.left()) <= 1.0 && std::abs(shownAfter.right() - shown.right()) <= 1.0,
          QStringLiteral("the same part of the page on screen"));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

// Two texts dropped on a new layout are grouped and ungrouped from the context menu, then Edit ›
// Undo is chosen twice: the first Undo puts the group back, the second takes the grouping back,
// and the layout then holds the two texts alone, once each (not a group with them beside it).
namespace layoutGroupUndoJourney {

// The element list as the layout holds it: its size, how many groups, and whether no element
// stands twice.
struct Census {
    size_t count = 0;
    size_t groups = 0;
    bool distinct = true;
};

Census censusOf(const QString& title)
{
    Census c;
    LayoutView* v = journeySteps::layoutViewIn(title);
    if (!v || !v->layout())
        return c;
    const std::vector<LayoutElementRef>& els = v->layout()->elements();
    c.count = els.size();
    for (size_t i = 0; i < els.size(); ++i) {
        if (els[i]->flattenTag() == kLayoutTagGroup)
            ++c.groups;
        for (size_t k = 0; k < i; ++k)
            if (els[k] == els[i])
                c.distinct = false;
    }
    return c;
}

// The centre of the first element, in the view's pixels.
QPoint firstElementCentre(const QString& title)
{
    return onMain([title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        const rectT<double> r = v->layout()->elements().front()->destRect();
        const double zoom = v->layout()->zoom() > 0 ? v->layout()->zoom() : 1.0;
        return QPoint(int(std::lround((r.o.x + r.s.x / 2) * zoom)), int(std::lround((r.o.y + r.s.y / 2) * zoom)));
    });
}

} // namespace layoutGroupUndoJourney

JOURNEY(layout_grouping_undone_after_its_ungrouping_leaves_each_text_once)
{
    using namespace layoutGroupUndoJourney;
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const auto view = [title]() -> QWidget* { return journeySteps::layoutViewIn(title); };

    int n = 0;
    for (const char* name : {"cells.txt", "notes.txt"}) {
        step(QStringLiteral("%1 dropped on the layout").arg(QLatin1String(name)));
        const QString path = folder() + QLatin1Char('/') + QLatin1String(name);
        {
            QFile f(path);
            check(f.open(QIODevice::WriteOnly) && f.write("day 3\n") > 0, QStringLiteral("the text file written"));
        }
        dropFiles(view, QPoint(60, 60 + 120 * n), {path});
        ++n;
        waitFor(QStringLiteral("the file added to the layout"),
                [title, n] { return censusOf(title).count == size_t(n); });
    }

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Select All")});
    waitFor(QStringLiteral("both selected"), [title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v->selectedElements().size() == 2;
    });
    chooseContextMenuPath(view, firstElementCentre(title), {QStringLiteral("arrange"), QStringLiteral("group")});
    waitFor(QStringLiteral("one group"), [title] {
        const Census c = censusOf(title);
        return c.count == 1 && c.groups == 1;
    });
    chooseContextMenuItem(view, firstElementCentre(title), QStringLiteral("ungroup"));
    waitFor(QStringLiteral("the two texts alone"), [title] {
        const Census c = censusOf(title);
        return c.count == 2 && c.groups == 0;
    });

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Undo")});
    waitFor(QStringLiteral("the group back"), [title] {
        const Census c = censusOf(title);
        return c.count == 1 && c.groups == 1;
    });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Undo")});
    waitFor(QStringLiteral("the grouping taken back"), [title] { return censusOf(title).groups == 0; });
    const Census after = censusOf(title);
    step(QStringLiteral("after the two undos: %1 elements, %2 groups").arg(after.count).arg(after.groups));
    check(after.count == 2 && after.distinct, QStringLiteral("the two texts, once each"));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutScrolledDelete
