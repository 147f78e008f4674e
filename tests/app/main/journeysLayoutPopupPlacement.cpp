// A picture of a layout shown enlarged with the space bar: its window opens 50 points below the
// top of the screen and centred across it, sized to the element fitted into the screen's height
// by its width less 50 and its height less 100; the space bar in that window closes it, and the
// program quits normally once told not to save the layout.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElement.h"
#include "layout/view/LayoutPopupWindowView.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutPopupPlacement {

namespace {

// The window of the enlarged element, shown or not; null before the space bar made it (main
// thread). Looked up among the windows, so that looking does not make it.
WindowNS* popupWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<WindowNS*>(w); window && qobject_cast<LayoutPopupWindowView*>(window->contentView()))
            return window;
    return nullptr;
}

QSizeF popupContentSize()
{
    WindowNS* w = popupWindow();
    return w ? QSizeF(w->contentView()->size()) : QSizeF();
}

} // namespace

JOURNEY(layout_element_shown_enlarged_opens_below_the_top_of_the_screen)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const auto view = [title]() -> QWidget* { return journeySteps::layoutViewIn(title); };

    step(QStringLiteral("a picture file dropped on the layout"));
    const QString path = journeySteps::writeCellPicture();
    dropFiles(view, QPoint(80, 80), {path});
    waitFor(QStringLiteral("the file added to the layout"), [title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v && v->layout() && v->layout()->elements().size() == 1;
    });
    const QPoint centre = onMain([title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        const rectT<double> r = v->layout()->elements().front()->destRect();
        const double zoom = v->layout()->zoom() > 0 ? v->layout()->zoom() : 1.0;
        return QPoint(int(std::lround((r.o.x + r.s.x / 2) * zoom)), int(std::lround((r.o.y + r.s.y / 2) * zoom)));
    });
    clickAt(view, centre);
    waitFor(QStringLiteral("the element selected"),
            [title] { return journeySteps::layoutViewIn(title)->selectedElements().size() == 1; });

    key(title, Qt::Key_Space);
    waitFor(QStringLiteral("the element's window shown"), [] {
        WindowNS* w = popupWindow();
        return w && w->isVisibleNS();
    });
    struct Placement {
        QRect screen, frame;
        QSizeF content, element;
        QString title;
    };
    const Placement p = onMain([title] {
        WindowNS* w = popupWindow();
        LayoutView* v = journeySteps::layoutViewIn(title);
        const rectT<double> r = v->layout()->elements().front()->destRect();
        QScreen* s = w->screen();
        return Placement{s ? s->geometry() : QRect(), w->frameGeometry(), popupContentSize(),
                         QSizeF(std::abs(r.s.x), std::abs(r.s.y)), w->windowTitle()};
    });
    step(QStringLiteral("screen %1 x %2 at %3, %4; window \"%5\" at %6, %7, %8 x %9; content %10 x %11; element %12 x %13")
             .arg(p.screen.width())
             .arg(p.screen.height())
             .arg(p.screen.x())
             .arg(p.screen.y())
             .arg(p.title)
             .arg(p.frame.x())
             .arg(p.frame.y())
             .arg(p.frame.width())
             .arg(p.frame.height())
             .arg(p.content.width())
             .arg(p.content.height())
             .arg(p.element.width())
             .arg(p.element.height()));
    check(!p.screen.isEmpty() && p.element.width() > 0 && p.element.height() > 0,
          QStringLiteral("a screen and an element with an area"));
    // The element fitted into the first content size (the screen's height by its width less 50,
    // its height less 100): the relatively wider side decides.
    const double W = p.screen.width(), H = p.screen.height();
    const double tw = std::min(H, W - 50), th = H - 100;
    const double ew = p.element.width(), eh = p.element.height();
    const double k = tw / th > ew / eh ? th / eh : tw / ew;
    check(std::abs(p.content.width() - ew * k) <= 1.5 && std::abs(p.content.height() - eh * k) <= 1.5,
          QStringLiteral("the content is the element at %1 times its size").arg(k));
    check(std::abs(p.frame.top() - (p.screen.top() + 50)) <= 1, QStringLiteral("the window's top 50 below the screen's"));
    check(std::abs(p.frame.left() + p.frame.width() / 2.0 - (p.screen.left() + W / 2)) <= 1.5,
          QStringLiteral("the window centred across the screen"));

    waitFor(QStringLiteral("the element's window key"), [] {
        WindowNS* w = popupWindow();
        return w && w->isKeyWindow();
    });
    key(p.title, Qt::Key_Space);
    waitFor(QStringLiteral("the element's window closed"), [] {
        WindowNS* w = popupWindow();
        return w && !w->isVisibleNS();
    });

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysLayoutPopupPlacement
