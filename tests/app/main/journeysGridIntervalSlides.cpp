// ImageOption › Grid... as a user sets the grid's spacing: the dialog's interval field slides as
// every slide field does, dragged upwards from its middle, and OK lays the grid over the image at
// the interval the field shows (the field took typing only).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageShowGrid.h"

#include <QLineEdit>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysGridIntervalSlides {

namespace gridSlideJourney {

const QString kGridImage = QStringLiteral("gridded.tif");
const QString kGridDialog = QStringLiteral("Grid");

QString gridFieldText()
{
    auto* f = qobject_cast<QLineEdit*>(control(kGridDialog, 4));
    return f ? f->text() : QString();
}

// The interval of the grid laid over the image, or -1 when it has none (main thread).
double gridIntervalOfImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->windowTitle == kGridImage)
            if (BioImageShowGrid* g = shownGridOf(doc->grid))
                return g->interval;
    return -1;
}

} // namespace gridSlideJourney

JOURNEY(grid_dialog_interval_slides_and_lays_the_grid_at_it)
{
    using namespace gridSlideJourney;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((150, 200), 40, numpy.uint8))\n"),
           {folder() + QLatin1Char('/') + kGridImage});
    start({folder() + QLatin1Char('/') + kGridImage});
    waitWindow(kGridImage);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kGridImage);

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Grid...")});
    waitWindow(kGridDialog);
    waitDialogTakesInput(kGridDialog);
    // An image without a pixel size: the interval in pixels, the grid's default of 100.
    waitFor(QStringLiteral("the interval field shows 100.0"),
            [] { return onMain([] { return gridFieldText() == QStringLiteral("100.0"); }); });

    step(QStringLiteral("the interval field dragged upwards from its middle"));
    const QSize size = onMain([] { return control(kGridDialog, 4)->size(); });
    const QPoint middle(size.width() / 2, size.height() / 2);
    drag([] { return control(kGridDialog, 4); }, middle, middle - QPoint(0, 60));
    QString shown;
    waitFor(QStringLiteral("the field showing a slid interval"), [&shown] {
        shown = onMain([] { return gridFieldText(); });
        return shown != QStringLiteral("100.0");
    });
    bool number = false;
    const double slid = shown.toDouble(&number);
    step(QStringLiteral("the field shows \"%1\" after the drag").arg(shown));
    check(number && slid > 100.0, QStringLiteral("an upward drag raises the interval"));

    click(kGridDialog, 1);
    waitWindowGone(kGridDialog);
    double interval = -1;
    waitFor(QStringLiteral("the grid laid over the image"), [&interval] {
        interval = onMain([] { return gridIntervalOfImage(); });
        return interval > 0;
    });
    step(QStringLiteral("the grid's interval: %1 pixels").arg(interval));
    // The preference holds the interval as a float number.
    check(std::fabs(interval - slid) <= 1e-4 * slid, QStringLiteral("the grid takes the interval the field showed"));
    quit();
}

} // namespace qvj_journeysGridIntervalSlides
