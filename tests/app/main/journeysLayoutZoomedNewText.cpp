// A text started by a double click on a zoomed-in layout page runs to what the window shows of
// the page, less 20 points: the visible area is measured in the window's pixels and divided by
// the zoom here, once.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutZoomedNewText {
using journeySteps::layoutViewIn;

JOURNEY(layout_zoomed_in_new_text_runs_to_the_visible_edge)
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

    // What the window shows of the view, in its pixels, and a point a third of the way across.
    const QRect shown = onMain([&] { return layoutViewIn(title)->visibleRegion().boundingRect(); });
    check(!shown.isEmpty(), QStringLiteral("the window shows nothing of the page"));
    const QPoint at(shown.left() + shown.width() / 3, shown.top() + shown.height() / 2);
    const double ox = at.x() / z - 10;
    const double visibleRight = (shown.right() + 1) / z;
    const double expected = std::max(40.0, std::min(566 - std::fmod(ox, 566.0), visibleRight - ox) - 20);
    step(QStringLiteral("the window shows the page up to x = %1 points; the text starts at %2").arg(visibleRight).arg(ox));
    check(visibleRight - ox < 566 - std::fmod(ox, 566.0),
          QStringLiteral("the window shows the whole sheet's width: the visible edge would not decide"));

    step(QStringLiteral("a double click on empty space starts a new text"));
    doubleClickAt(view, at);
    waitFor(QStringLiteral("a text being typed"), [&] {
        LayoutView* v = layoutViewIn(title);
        return v->layout()->elements().size() == 1 && v->editedText() != nullptr && v->textEditor() != nullptr &&
               v->textEditor()->hasFocus();
    });
    const QRectF made = onMain([&] {
        const rectT<double> r = layoutViewIn(title)->editedText()->destRect();
        return QRectF(r.o.x, r.o.y, r.s.x, r.s.y);
    });
    check(std::abs(made.x() - ox) < 1.0, QStringLiteral("the text starts at x = %1, not %2").arg(made.x()).arg(ox));
    check(std::abs(made.width() - expected) < 1.0,
          QStringLiteral("the text is %1 points wide, not %2").arg(made.width()).arg(expected));

    step(QStringLiteral("a letter typed, then the layout closed with the program"));
    key(title, Qt::Key_A);
    waitFor(QStringLiteral("the letter in the editor"), [&] {
        QTextEdit* e = layoutViewIn(title)->textEditor();
        return e && e->toPlainText() == QStringLiteral("a");
    });
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutZoomedNewText
