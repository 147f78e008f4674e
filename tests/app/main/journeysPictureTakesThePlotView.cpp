// Edit › Copy Special › "with format options..." of a time lapse with one ROI, the raw1 plot
// included and the image left out: the copied picture is the raw1 plot as its plot view draws it,
// without the plot window's tool buttons and margins beside the view.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPictureTakesThePlotView {

JOURNEY(picture_of_a_plot_is_its_plot_view)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 32, 24, 4);
    const QString image = QStringLiteral("lapse.tif");
    waitWindow(image);
    const QString plot = journeySteps::drawFirstRoi(image, QPoint(4, 4), QPoint(20, 16));
    const auto sizes = onMain([plot] {
        QWidget* w = window(plot);
        QWidget* view = w ? w->findChild<PlotWindowViewNS*>() : nullptr;
        return std::make_pair(w ? w->size() : QSize(), view ? view->size() : QSize());
    });
    const QSize windowSize = sizes.first, viewSize = sizes.second;
    check(viewSize.width() > 0 && viewSize.height() > 0, QStringLiteral("the raw1 plot window shows its plot view"));
    check(viewSize.width() < windowSize.width(), QStringLiteral("the plot window holds its tool buttons beside the view"));

    step(QStringLiteral("Edit › Copy Special › with format options..., raw1 in, the image out"));
    journeySteps::bringImageWindowToFront(image);
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("with format options...")});
    const QString options = QStringLiteral("Picture options");
    waitWindow(options);
    click(options, QStringLiteral("raw1"));
    click(options, QStringLiteral("Ignore the display choices"));
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);

    waitFor(QStringLiteral("a picture on the clipboard"),
            [] { return onMain([] { return !journeySteps::clipboardPicture().isNull(); }); });
    const QSize copied = onMain([] { return journeySteps::clipboardPicture().size(); });
    step(QStringLiteral("the copied picture is %1 × %2, the plot view %3 × %4, its window %5 × %6")
             .arg(copied.width()).arg(copied.height()).arg(viewSize.width()).arg(viewSize.height())
             .arg(windowSize.width()).arg(windowSize.height()));
    check(copied == viewSize, QStringLiteral("the copied picture is the raw1 plot view, as large as it"));
    quit();
}

} // namespace qvj_journeysPictureTakesThePlotView
