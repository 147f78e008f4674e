// A layout scrolled to an element that lies past its first sheet: once the element is clicked and
// deleted with the Backspace key, the part of the page on screen stays where it was (the view
// does not shrink away under the scroll bar), and the program quits normally once told not to
// save the layout.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QScrollBar>
#include <QWidget>

#include <cmath>

using namespace journey;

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
