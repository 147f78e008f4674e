// A TIFF whose parameter file keeps a mask threshold with a fraction (10.6, as a threshold typed on
// another copy of the program is kept): "Average, Bleach, Autofluorescence..." shows its whole
// part, and OK pressed on what the dialog offers keeps 10 as the image's threshold.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "core/qvStatus.h"
#include "ephys/data/ElOp.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/BioImageTiff.h"
#include "image/formats/ImageParamFile.h"

#include <QDoubleSpinBox>
#include <QUrl>

#include <cmath>

using namespace journey;

namespace qvj_journeysBackgroundThresholdWholePart {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace backgroundThresholdJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");

// The number shown in the dialog's first mask threshold field (the first whole-number field).
QString firstThresholdText()
{
    QWidget* d = window(kDialog);
    if (!d)
        return QString();
    for (QDoubleSpinBox* f : d->findChildren<QDoubleSpinBox*>())
        if (f->isVisible() && f->decimals() == 0 && f->accessibleName().isEmpty())
            return f->cleanText();
    return QString();
}

float storedThreshold()
{
    return onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->autoMaskThres[0] : -1.0f;
    });
}

JOURNEY(background_threshold_with_a_fraction_is_offered_and_kept_as_its_whole_part)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:24, 0:32]\n"
                          "tifffile.imwrite(sys.argv[1], (x + 32 * y).astype(numpy.uint16))\n"),
           {path});
    // The parameter file beside it, as the program writes one.
    const statusT written = onMain([&] {
        BioImageTiff tif;
        PacketLocation at(QUrl::fromLocalFile(path), 0);
        if (const statusT s = tif.open(&at, nullptr, false, 0))
            return s;
        tif.autoMaskThres[0] = 10.6f;
        // Beside the TIFF, under the name the image looks for when it opens.
        fileT target = tif.file;
        if (target.setName(ElOp::paramFileNameFor(target.fileName(), tif.dataID, tif.isElopFormatFile_)) != 0)
            return statusT(kErrGeneral);
        return writeImageParamFile(tif, target);
    });
    check(written == 0, QStringLiteral("the parameter file written (%1)").arg(written));
    journeySteps::openThroughPanel(path);
    waitWindow(QStringLiteral("cells.tif"));
    const float before = storedThreshold();
    check(std::abs(before - 10.6f) < 1e-4f, QStringLiteral("the image opens with its threshold 10.6 (%1)").arg(before));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    // The dialog of plain sequences, with its background choices.
    waitFor(QStringLiteral("the background choices"), [] {
        return onMain([] { return button(kDialog, QStringLiteral("background from the image")) != nullptr; });
    });
    // "%d" of 10.6 in C prints 10.
    waitFor(QStringLiteral("the threshold field shown"), [] { return !onMain(firstThresholdText).isEmpty(); });
    const QString offered = onMain(firstThresholdText);
    check(offered == QStringLiteral("10"), QStringLiteral("the threshold offered as 10 (%1)").arg(offered));
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    waitFor(QStringLiteral("the image's threshold kept as 10"), [] { return storedThreshold() == 10.0f; });
    quit();
}

} // namespace backgroundThresholdJourney

} // namespace qvj_journeysBackgroundThresholdWholePart
