// A path measured by Shift-clicks in an image window: each click is written to the Log as its
// position in micrometres, releasing Shift writes the path's total length, reached as a user
// reaches it (the image opened from File, the clicks and the key in its window).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QPoint>
#include <QString>

#include <cmath>

using namespace journey;

namespace qvj_journeysLengthMeasure {

const QString kLengthImage = QStringLiteral("lengthpath.tif");

// needs: xvfb
JOURNEY(shift_clicks_in_an_image_log_the_path_and_its_length_in_micrometres)
{
    step(QStringLiteral("tifffile writes an ImageJ picture of 2 pixels per micrometre"));
    const QString path = folder() + QLatin1Char('/') + kLengthImage;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (numpy.arange(48 * 64) % 4096).astype(numpy.uint16).reshape(48, 64)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, resolution=(2.0, 2.0),\n"
                          "                 metadata={'unit': 'um'})\n"),
           {path});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openWrittenTimeLapse(kLengthImage);
    check(onMain([] { return std::abs(journeySteps::lastImage()->pixelSizeUm - 0.5f) < 1e-6f; }),
          QStringLiteral("the picture's pixel size as tifffile stored it"));
    const auto viewport = [] { return journeySteps::imageViewport(kLengthImage); };
    const QString before = journeySteps::logText();

    step(QStringLiteral("three Shift-clicks on the picture, then Shift let go"));
    // The pixel under each click, read as the view maps it, so that the check below is the
    // micrometres of that pixel and the lengths between them, worked out here.
    const QPoint clicks[] = {QPoint(10, 20), QPoint(14, 23), QPoint(14, 35)};
    pressKey(kLengthImage, Qt::Key_Shift, Qt::ShiftModifier);
    for (const QPoint& at : clicks)
        clickAt(viewport, at, Qt::ShiftModifier);
    waitFor(QStringLiteral("the three points in the Log"), [&before] {
        return journeySteps::logText().mid(before.size()).count(QStringLiteral("µm")) >= 3;
    });
    releaseKey(kLengthImage, Qt::Key_Shift, Qt::NoModifier);
    waitFor(QStringLiteral("the total length in the Log"), [&before] {
        return journeySteps::logText().mid(before.size()).contains(QStringLiteral("total length"));
    });

    const QString written = journeySteps::logText().mid(before.size());
    step(QStringLiteral("the Log: ") + written);
    // At 100 % the view's pixel of a click is the picture's pixel (the picture at the view's
    // origin), so the micrometres are the click's coordinates halved.
    QString want;
    double total = 0;
    for (int k = 0; k < 3; ++k) {
        const double x = clicks[k].x() * 0.5, y = clicks[k].y() * 0.5;
        want += QString::asprintf("\n%.1f\t%.1f\t", x, y) + QStringLiteral("µm");
        if (k > 0)
            total += std::hypot(x - clicks[k - 1].x() * 0.5, y - clicks[k - 1].y() * 0.5);
    }
    want += QString::asprintf("\ntotal length: %.1f ", total) + QStringLiteral("µm\n");
    check(written.endsWith(want), QStringLiteral("the Log ends with the three positions and %1 µm").arg(total));
    quit();
}

} // namespace qvj_journeysLengthMeasure
