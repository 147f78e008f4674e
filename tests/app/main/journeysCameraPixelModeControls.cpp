// The camera panel's pixel selection controls ("pixels from mask" and the pen) show while the mouse
// selects pixels: chosen with the "pixels" radio they appear, and the "regions" radio hides them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysCameraPixelModeControls {

namespace {

const QString kPixelPanel = QStringLiteral("CCD");

// The pixel selection's controls the panel shows now: "pixels from mask" (3006) and the pen (3003).
QStringList shownPixelControls()
{
    QStringList shown;
    for (int tag : {3006, 3003})
        if (QWidget* c = control(kPixelPanel, tag); c && c->isVisible())
            shown << QString::number(tag);
    return shown;
}

// The vertical scroll bar of the panel's controls.
QScrollBar* pixelPanelBar()
{
    QWidget* radio = control(kPixelPanel, 1000);
    QWidget* top = radio ? radio->window() : nullptr;
    auto* scroll = top ? top->findChild<QScrollArea*>(QStringLiteral("panelScroll")) : nullptr;
    return scroll ? scroll->verticalScrollBar() : nullptr;
}

// Whether the "pixels" and "regions" radios lie inside the panel window, where a click reaches them.
bool radiosInView()
{
    for (int tag : {1000, 104}) {
        QWidget* r = control(kPixelPanel, tag);
        if (!r || !r->window()->rect().contains(QRect(r->mapTo(r->window(), QPoint()), r->size())))
            return false;
    }
    return true;
}

} // namespace

JOURNEY(camera_pixel_controls_show_in_the_pixel_mode_only)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kPixelPanel});
    waitWindow(kPixelPanel);
    const QStringList before = onMain(shownPixelControls);
    check(onMain([] { return BioImageDialog::panel(0)->mouseSelectMode; }) != 2 ? before.isEmpty() : before.size() == 2,
          QStringLiteral("the pixel controls follow the stored mode at the start (shown: %1)").arg(before.join(QStringLiteral(", "))));

    step(QStringLiteral("the panel scrolled down to its mouse mode radios"));
    const QRect thumb = onMain([] { return journeySteps::scrollBarThumb(pixelPanelBar()); });
    drag([]() -> QWidget* { return pixelPanelBar(); }, thumb.center(), QPoint(thumb.center().x(), thumb.center().y() + 4000));
    waitFor(QStringLiteral("the panel's scroll bar at its end"), [] {
        QScrollBar* bar = pixelPanelBar();
        return bar && bar->maximum() > 0 && bar->value() == bar->maximum();
    });
    check(onMain([] { return radiosInView(); }), QStringLiteral("the mouse mode radios are in view"));

    step(QStringLiteral("the pixels radio"));
    click(kPixelPanel, 1000);
    waitFor(QStringLiteral("the pixel mode"), [] { return BioImageDialog::panel(0)->mouseSelectMode == 2; });
    const QStringList pixels = onMain(shownPixelControls);
    check(pixels == QStringList{QStringLiteral("3006"), QStringLiteral("3003")},
          QStringLiteral("\"pixels from mask\" and the pen show in the pixel mode (shown: %1)").arg(pixels.join(QStringLiteral(", "))));

    step(QStringLiteral("the regions radio"));
    click(kPixelPanel, 104);
    waitFor(QStringLiteral("the region mode"), [] { return BioImageDialog::panel(0)->mouseSelectMode == 0; });
    const QStringList regions = onMain(shownPixelControls);
    check(regions.isEmpty(),
          QStringLiteral("the pixel controls are hidden in the region mode (shown: %1)").arg(regions.join(QStringLiteral(", "))));

    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    quitChosen();
}

} // namespace qvj_journeysCameraPixelModeControls
