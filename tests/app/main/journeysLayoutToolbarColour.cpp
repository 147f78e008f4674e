// A blue box of a layout, clicked: the tool row's colour control shows blue and its colour
// dialog opens on blue; Cancel leaves the box blue.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QColorDialog>
#include <QImage>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLayoutToolbarColour {
using journeySteps::layoutViewIn;

namespace {

LayoutElementDraw* toolbarColourBox(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout() || v->layout()->loading())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* d = dynamic_cast<LayoutElementDraw*>(e.get()))
            return d;
    return nullptr;
}

QToolButton* toolbarColourControl(const QString& title)
{
    QWidget* w = window(title);
    return w ? w->findChild<QToolButton*>(QStringLiteral("toolbarColor")) : nullptr;
}

// How many pixels of the drawn control have exactly the colour.
int toolbarColourPixels(const QString& title, const QColor& c)
{
    return onMain([&] {
        QToolButton* control = toolbarColourControl(title);
        if (!control)
            return -1;
        const QImage shot = control->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixelColor(x, y).rgb() == c.rgb() ? 1 : 0;
        return n;
    });
}

} // namespace

JOURNEY(layout_blue_box_selected_shows_blue_in_the_tool_rows_colour_control_and_its_dialog)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    const QString path = folder() + QStringLiteral("/box.layout");
    const QRectF boxRect(100, 100, 100, 100);
    const statusT written = onMain([&] {
        LayoutController layout;
        auto box = layout.addBoxAt(vec2<double>(boxRect.center().x(), boxRect.center().y()));
        box->setColor(LayoutColor{0, 0, 1, 1});
        return layout.save(QUrl::fromLocalFile(path), false, false);
    });
    check(written == 0, QStringLiteral("the layout with a blue box written (%1)").arg(written));

    const QString title = QStringLiteral("box.layout");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    waitFor(QStringLiteral("the layout read"), [&] { return programIdle() && toolbarColourBox(title); });
    const QColor blue(0, 0, 255);
    check(onMain([&] { return toolbarColourBox(title)->color() == std::optional<LayoutColor>(LayoutColor{0, 0, 1, 1}); }),
          QStringLiteral("the box read back blue"));

    step(QStringLiteral("the box clicked"));
    const std::function<QWidget*()> view = [&title]() -> QWidget* { return layoutViewIn(title); };
    const QPoint inBox = onMain([&] {
        LayoutView* v = layoutViewIn(title);
        return v ? geomNS::widgetRectFromView(v, QRectF(boxRect.center(), QSizeF(0, 0))).topLeft().toPoint() : QPoint();
    });
    clickAt(view, inBox);
    waitFor(QStringLiteral("the box selected, the colour control shown"), [&] {
        LayoutElementDraw* box = toolbarColourBox(title);
        QToolButton* control = toolbarColourControl(title);
        return programIdle() && box && box->isSelected() && control && control->isVisible();
    });
    waitFor(QStringLiteral("blue drawn on the colour control"), [&] { return toolbarColourPixels(title, blue) > 100; });

    step(QStringLiteral("the colour control clicked: its dialog opens on blue"));
    click(title, QStringLiteral("colour"));
    const QString dialog = QStringLiteral("colour");
    waitWindow(dialog);
    const QColor opened = journeySteps::colourPickerOffers();
    check(onMain([dialog] { return journeySteps::shownColourPicker()->windowTitle() == dialog; }),
          QStringLiteral("the colour picker is the dialog \"%1\"").arg(dialog));
    check(opened.rgba() == blue.rgba(), QStringLiteral("the dialog opened on %1").arg(opened.name(QColor::HexArgb)));
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    check(onMain([&] { return toolbarColourBox(title)->color() == std::optional<LayoutColor>(LayoutColor{0, 0, 1, 1}); }),
          QStringLiteral("the box is still blue"));
    check(toolbarColourPixels(title, blue) > 100, QStringLiteral("the control still shows blue"));
    quit();
}

} // namespace qvj_journeysLayoutToolbarColour
