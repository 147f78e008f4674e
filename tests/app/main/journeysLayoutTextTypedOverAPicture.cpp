// A label typed over a picture, as a user places one: a picture file dropped on a new layout, a
// text typed beside it and dragged onto it, then a double click to edit the text in place. While
// it is typed the picture shows around its letters (its colour, as the file holds it), not a
// white box.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QTextEdit>
#include <QWidget>

#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysLayoutTextTypedOverAPicture {
using journeySteps::layoutViewIn;

namespace {

template <class T>
T* textOverPictureElement(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* t = dynamic_cast<T*>(e.get()))
            return t;
    return nullptr;
}

// The point of the view (widget coordinates) showing the page point.
QPoint textOverPicturePoint(const QString& title, double x, double y)
{
    return onMain([&] {
        const double z = layoutViewIn(title)->layout()->zoom();
        return QPoint(int(std::lround(x * z)), int(std::lround(y * z)));
    });
}

// The colour a grab of the view shows at the page point.
QColor textOverPictureColourAt(const QString& title, double x, double y)
{
    waitFor(QStringLiteral("the layout drawn"), [] { return programIdle(); });
    return onMain([&] {
        LayoutView* v = layoutViewIn(title);
        const QImage shot = v->grab().toImage();
        const double scale = v->layout()->zoom() * shot.devicePixelRatio();
        return shot.pixelColor(int(x * scale), int(y * scale));
    });
}

} // namespace

JOURNEY(layout_text_typed_over_a_picture_shows_the_picture_around_its_letters)
{
    const QString title = journeySteps::startWithANewLayout();
    const std::function<QWidget*()> view = [title]() -> QWidget* { return layoutViewIn(title); };

    step(QStringLiteral("a picture of one colour written by PIL, dropped on the page"));
    const QString png = folder() + QStringLiteral("/panel.png");
    python(QStringLiteral("import sys\nfrom PIL import Image\nImage.new('RGB', (160, 120), (30, 90, 200)).save(sys.argv[1])\n"),
           {png});
    dropFiles(view, textOverPicturePoint(title, 60, 60), {png});
    waitFor(QStringLiteral("the picture on the page"),
            [&] { return programIdle() && textOverPictureElement<LayoutElementImage>(title) != nullptr; });
    const rectT<double> picture = onMain([&] { return textOverPictureElement<LayoutElementImage>(title)->destRect(); });
    step(QStringLiteral("the picture at (%1, %2), %3 x %4 points")
             .arg(picture.o.x).arg(picture.o.y).arg(picture.s.x).arg(picture.s.y));
    check(picture.s.x > 80 && picture.s.y > 40, QStringLiteral("the picture is too small to type over"));
    check(textOverPictureColourAt(title, picture.o.x + 60, picture.o.y + 20) == QColor(30, 90, 200),
          QStringLiteral("the picture is not drawn in its colour"));

    step(QStringLiteral("a text typed below the picture"));
    doubleClickAt(view, textOverPicturePoint(title, picture.o.x + 10, picture.o.y + picture.s.y + 40));
    waitFor(QStringLiteral("a text being typed"), [&] {
        LayoutView* v = layoutViewIn(title);
        return textOverPictureElement<LayoutElementText>(title) != nullptr && v->textEditor() != nullptr &&
               v->textEditor()->hasFocus();
    });
    key(title, Qt::Key_X);
    key(title, Qt::Key_X);
    waitFor(QStringLiteral("the letters in the editor"),
            [&] { return layoutViewIn(title)->textEditor()->toPlainText() == QStringLiteral("xx"); });
    const QPoint away = textOverPicturePoint(title, picture.o.x + picture.s.x + 30, picture.o.y + 10);
    check(onMain([&] { return layoutViewIn(title)->visibleRegion().boundingRect().contains(away); }),
          QStringLiteral("the empty space right of the picture is not in view"));
    clickAt(view, away);
    waitFor(QStringLiteral("the text kept in its element"), [&] {
        LayoutElementText* t = textOverPictureElement<LayoutElementText>(title);
        return programIdle() && t && t->plainText() == QStringLiteral("xx") && !layoutViewIn(title)->editedText();
    });

    step(QStringLiteral("the text dragged onto the picture"));
    const rectT<double> typed = onMain([&] { return textOverPictureElement<LayoutElementText>(title)->destRect(); });
    const double dx = picture.o.x + 10 - typed.o.x, dy = picture.o.y + 10 - typed.o.y;
    const QPointF grip(typed.o.x + 30, typed.o.y + 10);
    drag(view, textOverPicturePoint(title, grip.x(), grip.y()),
         textOverPicturePoint(title, grip.x() + dx, grip.y() + dy));
    waitFor(QStringLiteral("the text moved"), [&] { return programIdle(); });
    const rectT<double> placed = onMain([&] { return textOverPictureElement<LayoutElementText>(title)->destRect(); });
    check(std::abs(placed.o.x - (picture.o.x + 10)) <= 1 && std::abs(placed.o.y - (picture.o.y + 10)) <= 1,
          QStringLiteral("the text stands at (%1, %2)").arg(placed.o.x).arg(placed.o.y));

    step(QStringLiteral("a double click on the text edits it in place"));
    doubleClickAt(view, textOverPicturePoint(title, placed.o.x + 30, placed.o.y + 10));
    waitFor(QStringLiteral("the text being typed again"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && v->editedText() && v->textEditor() && v->textEditor()->hasFocus() &&
               v->textEditor()->toPlainText() == QStringLiteral("xx");
    });
    const QColor beside = textOverPictureColourAt(title, placed.o.x + 40, placed.o.y + 10);
    check(beside == QColor(30, 90, 200),
          QStringLiteral("right of the letters being typed the page shows %1, not the picture").arg(beside.name()));

    step(QStringLiteral("a click on empty space left of the picture ends the typing"));
    const QPoint left = textOverPicturePoint(title, picture.o.x - 30, picture.o.y + 10);
    check(picture.o.x >= 40 && onMain([&] { return layoutViewIn(title)->visibleRegion().boundingRect().contains(left); }),
          QStringLiteral("the empty space left of the picture is not in view"));
    clickAt(view, left);
    waitFor(QStringLiteral("the typing ended"), [&] { return programIdle() && !layoutViewIn(title)->editedText(); });
    check(onMain([&] { return textOverPictureElement<LayoutElementText>(title)->plainText(); }) == QStringLiteral("xx"),
          QStringLiteral("the text changed"));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysLayoutTextTypedOverAPicture
