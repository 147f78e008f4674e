// View › Image of a tracer window is checked while the image shows: the grey field opened in the
// tracer is drawn in the view under a checked item; choosing the item hides the field (the view
// no longer shows its grey) and unchecks it; choosing it again shows the field under a check.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTracerImageLayerMark {

namespace {

constexpr int kMarkGrey = 160;

// Whether View › Image of the key window's menu bar shows a check, as the menu shows it now
// (its validation run first); false without the item. Main thread.
bool imageItemChecked()
{
    WindowNS* w = ApplicationNS::exists() ? NSApp()->keyWindow() : nullptr;
    QMenuBar* bar = w ? w->menuBarNS() : nullptr;
    if (!bar)
        return false;
    for (QAction* top : bar->actions()) {
        if (!top->menu() || top->text().remove(QLatin1Char('&')) != QStringLiteral("View"))
            continue;
        if (QAction* item = journeySteps::shownMenuItem(top->menu(), QStringLiteral("Image")))
            return item->isCheckable() && item->isChecked();
    }
    return false;
}

// Whether the view's centre pixel shows the field's grey. Main thread.
bool centreShowsTheField(const QString& title)
{
    QWidget* v = journeySteps::tracerViewIn(title);
    if (!v)
        return false;
    const QImage picture = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    const QRgb c = picture.pixel(picture.width() / 2, picture.height() / 2);
    return qRed(c) == kMarkGrey && qGreen(c) == kMarkGrey && qBlue(c) == kMarkGrey;
}

} // namespace

JOURNEY(tracer_view_image_item_is_checked_while_the_image_shows)
{
    const QString title =
        journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("layer.tif"), 96, 80, kMarkGrey);
    waitFor(QStringLiteral("the field drawn in the view"), [title] { return onMain([title] { return centreShowsTheField(title); }); });
    check(onMain([] { return imageItemChecked(); }), QStringLiteral("View › Image is checked over the shown image"));

    chooseMenu({QStringLiteral("View"), QStringLiteral("Image")});
    waitFor(QStringLiteral("the field hidden"), [title] { return onMain([title] { return !centreShowsTheField(title); }); });
    check(onMain([] { return !imageItemChecked(); }), QStringLiteral("View › Image is unchecked with the image hidden"));

    chooseMenu({QStringLiteral("View"), QStringLiteral("Image")});
    waitFor(QStringLiteral("the field drawn again"), [title] { return onMain([title] { return centreShowsTheField(title); }); });
    check(onMain([] { return imageItemChecked(); }), QStringLiteral("View › Image is checked again"));
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });
    quit();
}

} // namespace qvj_journeysTracerImageLayerMark
