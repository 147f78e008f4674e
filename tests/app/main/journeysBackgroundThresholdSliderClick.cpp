// A click beside the handle of a mask threshold slider in "Average, Bleach, Autofluorescence..."
// moves the threshold: the field beside it shows the slider's new value, and OK gives the image
// that threshold.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QDoubleSpinBox>
#include <QSlider>

using namespace journey;

namespace qvj_journeysBackgroundThresholdSliderClick {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace backgroundThresholdSliderClickJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");

// The first channel's threshold slider of the dialog.
QSlider* firstThresholdSlider()
{
    QWidget* d = window(kDialog);
    const QList<QSlider*> sliders = d ? d->findChildren<QSlider*>() : QList<QSlider*>();
    return sliders.isEmpty() ? nullptr : sliders.front();
}

QWidget* firstThresholdSliderWidget() { return firstThresholdSlider(); }

// The number shown in the first mask threshold field (the first whole-number field).
double firstThresholdField()
{
    QWidget* d = window(kDialog);
    if (!d)
        return -1;
    for (QDoubleSpinBox* f : d->findChildren<QDoubleSpinBox*>())
        if (f->isVisible() && f->decimals() == 0 && f->accessibleName().isEmpty())
            return f->value();
    return -1;
}

JOURNEY(background_threshold_slider_clicked_beside_its_handle_sets_the_threshold)
{
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:48, 0:64]\n"
                          "tifffile.imwrite(sys.argv[1], (40 * x).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("ramp.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const float before = onMain([] { return journeySteps::lastImage()->autoMaskThres[0]; });

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    waitFor(QStringLiteral("the threshold slider"),
            [] { return onMain([] { return firstThresholdSlider() && firstThresholdSlider()->isVisible(); }); });
    check(onMain(firstThresholdField) == double(before),
          QStringLiteral("the field offers the image's threshold %1").arg(before));
    // The handle stands near the left end; the click goes to the groove at the right end.
    const QPoint groove = onMain([] {
        QSlider* s = firstThresholdSlider();
        return QPoint(s->width() - 3, s->height() / 2);
    });
    clickAt(firstThresholdSliderWidget, groove);
    waitFor(QStringLiteral("the slider moved"),
            [before] { return onMain([] { return firstThresholdSlider()->value(); }) > int(before); });
    const int moved = onMain([] { return firstThresholdSlider()->value(); });
    check(onMain(firstThresholdField) == double(moved),
          QStringLiteral("the field shows the slider's %1 (%2)").arg(moved).arg(onMain(firstThresholdField)));
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    const float taken = onMain([] { return journeySteps::lastImage()->autoMaskThres[0]; });
    check(taken == float(moved), QStringLiteral("the image's threshold is the slider's %1 (%2)").arg(moved).arg(taken));
    quit();
}

} // namespace backgroundThresholdSliderClickJourney

} // namespace qvj_journeysBackgroundThresholdSliderClick
