// A mask threshold of a ratio image's "Average, Bleach, Autofluorescence..." stepped with its
// field's arrow previews its mask while the button is held, and letting go puts back the mask the
// image had: a one-channel time lapse of a dark and a bright half written by tifffile, saved in
// the program's own format and opened again as a ratio image; held, the mask covers the pixels
// numpy counts at or below the threshold.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "image/core/BioImageMask.h"
#include "ratio/HighImage.h"

#include <QDoubleSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysRatioThresholdArrowReleased {

namespace ratioThresholdArrowJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");
constexpr int kWidth = 32, kHeight = 24;

HighImage* ratioImage() { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()); }

// Pixels of the ratio image's first mask plane that are masked (main thread).
int maskedPixels()
{
    HighImage* hi = ratioImage();
    if (!hi || hi->mask.planeCount() == 0)
        return 0;
    int n = 0;
    for (int64_t i = 0; i < int64_t(kWidth) * kHeight; ++i)
        n += hi->mask.bit(0, i) ? 1 : 0;
    return n;
}

QWidget* thresholdField() { return control(kDialog, 67); }

// The centre of the field's up arrow, in the field's own coordinates (main thread).
QPoint upArrow()
{
    auto* e = qobject_cast<QDoubleSpinBox*>(thresholdField());
    if (!e)
        return QPoint();
    QStyleOptionSpinBox opt;
    opt.initFrom(e);
    opt.subControls = QStyle::SC_All;
    opt.buttonSymbols = e->buttonSymbols();
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    opt.frame = e->hasFrame();
    return e->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, e).center();
}

} // namespace ratioThresholdArrowJourney

using namespace ratioThresholdArrowJourney;

JOURNEY(ratio_threshold_arrow_previews_the_mask_until_let_go)
{
    const QString tif = folder() + QStringLiteral("/halves.tif");
    const QString saved = folder() + QStringLiteral("/halves.dts");
    // Eight frames: the left half at 1000, the right half at 3000, with a little noise.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(3)\n"
                          "f = numpy.empty((8, 24, 32), numpy.uint16)\n"
                          "f[:, :, :16] = 1000 + rng.integers(0, 20, (8, 24, 16))\n"
                          "f[:, :, 16:] = 3000 + rng.integers(0, 20, (8, 24, 16))\n"
                          "tifffile.imwrite(sys.argv[1], f)\n"),
           {tif});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("open the time lapse"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("halves.tif"));

    step(QStringLiteral("File › Export › Qorvane format... into halves.dts"));
    journeySteps::bringImageWindowToFront(QStringLiteral("halves.tif"));
    journeySteps::exportInQorvaneFormat(saved);

    step(QStringLiteral("open halves.dts again: a ratio image"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the ratio image of eight frames"), [] {
        HighImage* hi = ratioImage();
        return hi && hi->frameCount == 8 && hi->chanN == 1;
    });
    waitWindow(QStringLiteral("halves.dts"));
    check(onMain([] { return maskedPixels(); }) == 0, QStringLiteral("the ratio image starts without a mask"));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: a threshold between the halves"));
    journeySteps::bringImageWindowToFront(QStringLiteral("halves.dts"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    waitFor(QStringLiteral("the channel-1 threshold field"),
            [] { return thresholdField() && thresholdField()->isVisible(); });
    // The threshold counts from the channel's display minimum: the one typed puts it at 2000.
    const double displayMin = onMain([] {
        HighImage* hi = ratioImage();
        return hi ? hi->channelDisplayMin(0) : NAN;
    });
    check(std::isfinite(displayMin) && displayMin < 1990,
          QStringLiteral("the display minimum lies below 2000: %1").arg(displayMin));
    const double typed = std::round(2000 - displayMin);
    typeNumber(kDialog, 67, typed, 0);
    check(onMain([] { return maskedPixels(); }) == 0, QStringLiteral("a typed threshold previews nothing"));
    const QString counted = python(QStringLiteral("import sys, tifffile\n"
                                                  "f = tifffile.imread(sys.argv[1])[0]\n"
                                                  "print(int((f <= float(sys.argv[2])).sum()))\n"),
                                   {tif, QString::number(displayMin + typed + 1, 'f', 0)});
    const int expected = counted.trimmed().toInt();
    check(expected == kWidth * kHeight / 2, QStringLiteral("numpy counts the dark half: %1").arg(counted.trimmed()));

    step(QStringLiteral("hold the threshold's up arrow down, then let go"));
    const QPoint arrow = onMain([] { return upArrow(); });
    check(!arrow.isNull(), QStringLiteral("the threshold field has an up arrow"));
    pressMouse(thresholdField, arrow);
    // Held, the field steps on by itself; every threshold up to the bright half masks the same.
    waitFor(QStringLiteral("the mask of the dark half previewed while the arrow is held"), [expected, typed] {
        return onMain([expected, typed] {
            auto* e = qobject_cast<QDoubleSpinBox*>(thresholdField());
            return e && e->value() > typed && maskedPixels() == expected;
        });
    });
    releaseMouse(thresholdField, arrow);
    waitFor(QStringLiteral("the image's own mask back once the arrow is let go"),
            [] { return onMain([] { return maskedPixels(); }) == 0; });
    click(kDialog, 2);
    waitWindowGone(kDialog);
    check(onMain([] { return maskedPixels(); }) == 0, QStringLiteral("no preview mask outlives the dialog"));
    quit();
}

} // namespace qvj_journeysRatioThresholdArrowReleased
