// TIFF exports of an image as its display shows it: a two-channel time lapse written by
// tifffile as an ImageJ hyperstack, shown in the Ratio display (chosen from its side panel's
// display-mode pop-up by keys) as F1/F2 (the ratio settings' choice), exported from File › Export › TIFF... as 32-bit float with the
// panel's offered frames and by D-Bus "export" "tiff" as "gray 32 float": each file holds the
// ratio frames alone (no file per channel), every pixel the ratio of the source's channels as
// numpy computes it from the same TIFF.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFileInfo>

using namespace journey;

namespace qvj_journeysExportDisplays {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace exportDisplaysJourney {

JOURNEY(ratio_display_exports_its_ratio_frames)
{
    journeySteps::PrivateSessionBus bus;
    const QString tif = journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("pair.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "t, c, y, x = numpy.mgrid[0:3, 0:2, 0:16, 0:24]\n"
                       "a = numpy.where(c == 0, 400 + 30 * x + 10 * t, 200 + 20 * y + 5 * t)\n"
                       "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'TCYX'})\n"),
        QString()); // the interval the read options offer
    waitFor(QStringLiteral("a two-channel time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2 && im->frameCount == 3;
    });

    journeySteps::chooseDisplayModeByKeys(QStringLiteral("pair.tif"), QStringLiteral("Ratio"), 3);
    step(QStringLiteral("the ratio settings' F1/F2"));
    journeySteps::checkInTheRatioSettings(QStringLiteral("pair.tif"), {24});   // R = F1/F2
    waitFor(QStringLiteral("the ratio formed as F1/F2"),
            [] { return ImageDocumentList::shared().last()->ratio.ratioMode == 4; });

    journeySteps::bringImageWindowToFront(QStringLiteral("pair.tif"));
    const QString fromMenu = folder() + QStringLiteral("/ratio.tif");
    journeySteps::exportAllFramesAsFloatTiff(fromMenu);
    waitFor(QStringLiteral("the menu's TIFF written"), [fromMenu] { return QFileInfo(fromMenu).size() > 0; });

    step(QStringLiteral("D-Bus export \"tiff\" as \"gray 32 float\""));
    const QString fromBus = folder() + QStringLiteral("/bus.tif");
    run(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("30"),
                                  QStringLiteral("--dest"), QStringLiteral("org.qorvane.Qorvane"), QStringLiteral("--object-path"),
                                  QStringLiteral("/images/0"), QStringLiteral("--method"), QStringLiteral("org.qorvane.Qorvane.Image.export"),
                                  QStringLiteral("tiff"), fromBus, QStringLiteral("{'tiffFormat': <'gray 32 float'>}")});

    const QString verdict = python(
        QStringLiteral("import sys, numpy, tifffile\n"
                       "src = tifffile.imread(sys.argv[1]).astype(float)   # (t, c, y, x)\n"
                       "f1, f2 = src[:, 0], src[:, 1]\n"
                       "want = f1 / f2\n"
                       "out = []\n"
                       "for path in sys.argv[2:]:\n"
                       "    t = tifffile.TiffFile(path); a = t.series[0].asarray()\n"
                       "    ok = len(t.pages) == 3 and str(a.dtype) == 'float32' and a.shape == want.shape\n"
                       "    out.append(bool(ok and numpy.allclose(a, want, rtol=1e-5)))\n"
                       "import os\n"
                       "out.append(not os.path.exists(sys.argv[2][:-4] + '_F2.tif'))\n"
                       "print(*out)\n"),
        QStringList{tif, fromMenu, fromBus})
                              .trimmed();
    step(QStringLiteral("tifffile reads ") + verdict);
    check(verdict == QStringLiteral("True True True"),
          QStringLiteral("every page the ratio of the source's channels, in one file, from the menu and the script: ") + verdict);
    quit();
}

} // namespace exportDisplaysJourney

} // namespace qvj_journeysExportDisplays
