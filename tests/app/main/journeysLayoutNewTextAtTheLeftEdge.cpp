// A text started by a double click 5 points from the left edge of a new layout's first sheet
// begins 5 points left of it, on the sheet before, and so runs at most to that sheet's right
// border: it is the minimum 40 points wide. The page grows to show that sheet, and the editor the
// letters are typed into lies over the text there.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTextEdit>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutNewTextAtTheLeftEdge {
using journeySteps::layoutViewIn;

JOURNEY(layout_new_text_at_the_first_sheets_left_edge_stops_at_its_own_sheet)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };
    const QPoint at = onMain([&] {
                          LayoutView* v = layoutViewIn(title);
                          return geomNS::widgetRectFromView(v, QRectF(5, 200, 0, 0)).topLeft();
                      })
                          .toPoint();

    step(QStringLiteral("a double click 5 points right of the first sheet's left edge"));
    doubleClickAt(view, at);
    waitFor(QStringLiteral("a text being typed"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && v->layout()->elements().size() == 1 && v->editedText() != nullptr &&
               v->textEditor() != nullptr && v->textEditor()->hasFocus();
    });
    const QRectF made = onMain([&] {
        const rectT<double> r = layoutViewIn(title)->editedText()->destRect();
        return QRectF(r.o.x, r.o.y, r.s.x, r.s.y);
    });
    check(std::abs(made.x() - -5) < 1e-9, QStringLiteral("the text starts at x = %1, not -5").arg(made.x()));
    check(std::abs(made.width() - 40) < 1e-9, QStringLiteral("the text is %1 points wide, not 40").arg(made.width()));

    step(QStringLiteral("a letter typed goes into the editor over the text"));
    key(title, Qt::Key_A);
    waitFor(QStringLiteral("the letter in the editor, which lies over the text"), [&] {
        LayoutView* v = layoutViewIn(title);
        QTextEdit* e = v->textEditor();
        if (!programIdle() || !e || e->toPlainText() != QStringLiteral("a"))
            return false;
        const QRect over = geomNS::widgetRectFromView(v, made).toAlignedRect();
        return e->geometry().topLeft() == over.topLeft() && e->geometry().width() == over.width();
    });

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutNewTextAtTheLeftEdge
