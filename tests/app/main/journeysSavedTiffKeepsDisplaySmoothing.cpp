// A TIFF picture, which carries no display settings of the program, opened and saved with
// File › Save as... under a name of the user's: the native file's image record says that the
// continuous display smoothing is on, as it is for every image the program makes, so that a
// program reading the file shows the picture as it was shown here. Python reads the record's
// smoothing word at its place in the file (the 868-byte record after the 156-byte header).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace qvj_journeysSavedTiffKeepsDisplaySmoothing {

namespace {

constexpr const char* kSmoothingWord = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
print(len(b) >= 156 + 868, struct.unpack_from('<H', b, 156 + 230)[0])
)PY";

} // namespace

JOURNEY(a_tiff_saved_as_a_native_image_keeps_display_smoothing_on)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString tif = QStringLiteral("cells.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:40, 0:56]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 7 * x + 3 * y).astype(numpy.uint16))\n"),
           {folder() + QLatin1Char('/') + tif});
    journeySteps::openWrittenTimeLapse(tif);
    waitFor(QStringLiteral("the picture read"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->dataLoaded && im->frameCount == 1;
    });
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(tif);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    const QString saved = folder() + QStringLiteral("/cells.dtf");
    answerSavePanel(saved);
    waitFileWritten(saved, 156 + 868);
    waitFor(QStringLiteral("the program idle after the save"), [] { return programIdle(); });
    const QString told = python(QString::fromUtf8(kSmoothingWord), {saved}).trimmed();
    step(QStringLiteral("the record's smoothing word: ") + told);
    const QStringList parts = told.split(QLatin1Char(' '));
    check(parts.size() == 2 && parts[0] == QStringLiteral("True"), QStringLiteral("the record is in the file"));
    check(parts.size() == 2 && (parts[1].toInt() & 1) == 1,
          QStringLiteral("display smoothing on in the saved record (word %1)").arg(parts.value(1)));
    quit();
}

} // namespace qvj_journeysSavedTiffKeepsDisplaySmoothing
