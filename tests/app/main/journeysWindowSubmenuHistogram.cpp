// The image's own windows in the Window menu: ImageOption(each image) › Histogram opens the
// image's histogram window, and Window › <image> › "histogram" brings that window forward.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QSet>

using namespace journey;

namespace qvj_journeysWindowSubmenuHistogram {

namespace {

QSet<QWidget*> submenuJourneyTopWindows()
{
    QSet<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<WindowNS*>(w) && w->isVisible())
            out.insert(w);
    return out;
}

} // namespace

JOURNEY(window_submenu_brings_the_images_histogram_forward)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openTimeLapseTiff(QStringLiteral("histo.tif"), 32, 24, 3);
    const QSet<QWidget*> before = onMain([] { return submenuJourneyTopWindows(); });
    bringToFront(QStringLiteral("histo.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Histogram")});
    QWidget* histogram = nullptr;
    waitFor(QStringLiteral("the histogram window open"), [&histogram, before] {
        for (QWidget* w : submenuJourneyTopWindows())
            if (!before.contains(w))
                histogram = w;
        return histogram != nullptr;
    });
    step(QStringLiteral("the histogram window: ") + onMain([histogram] { return histogram->windowTitle(); }));

    bringToFront(QStringLiteral("histo.tif"));
    check(menuItems({QStringLiteral("Window"), QStringLiteral("histo.tif")}).contains(QStringLiteral("histogram")),
          QStringLiteral("the image's Window submenu lists \"histogram\""));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("histo.tif"), QStringLiteral("histogram")});
    waitFor(QStringLiteral("the histogram window in front"), [histogram] {
        auto* w = qobject_cast<WindowNS*>(histogram);
        return w && w->isKeyWindow();
    });
    quit();
}

} // namespace qvj_journeysWindowSubmenuHistogram
