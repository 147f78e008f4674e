// Colour TIFFs of the display as drawn: File › Export › TIFF... in "RGB colour" with the channels'
// original data switched off, and D-Bus "export" "tiff" with "color 8" and "color 16", of a
// three-channel 16-bit image shown as RGB, each write every frame as an RGB page that tifffile
// reads, its red, green and blue following the source's channels 1, 2 and 3, the menu's and the
// script's 8-bit pictures the same.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFileInfo>

using namespace journey;

namespace qvj_journeysColourTiff {

JOURNEY(colour_tiffs_hold_the_drawn_display)
{
    journeySteps::PrivateSessionBus bus;
    const QString tif = folder() + QStringLiteral("/rgb.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:4, 0:16, 0:24]\n"
                          "rgb = numpy.stack([1000 + 90 * x + 20 * t, 2000 + 60 * y + 30 * t, 3000 + 40 * x + 40 * y + 10 * t], axis=-1)\n"
                          "tifffile.imwrite(sys.argv[1], rgb.astype(numpy.uint16), photometric='rgb')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rgb.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("rgb.tif"));

    step(QStringLiteral("File › Export › TIFF... in RGB colour, as drawn"));
    const QString fromMenu = folder() + QStringLiteral("/menu.tif");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("TIFF...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("All frames"));
    click(panel, QStringLiteral("RGB colour"));
    click(panel, QStringLiteral("Original data of RGB channels"));
    click(panel, QStringLiteral("Pack into one file"));
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(fromMenu);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFor(QStringLiteral("the menu's colour TIFF written"), [fromMenu] { return QFileInfo(fromMenu).size() > 0; });

    QStringList written{fromMenu};
    for (const char* form : {"color 8", "color 16"}) {
        const QString target = folder() + QStringLiteral("/bus %1.tif").arg(QLatin1String(form).right(2).trimmed());
        step(QStringLiteral("D-Bus export \"tiff\" as \"%1\"").arg(QLatin1String(form)));
        run(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("30"),
                                      QStringLiteral("--dest"), QStringLiteral("org.qorvane.Qorvane"), QStringLiteral("--object-path"),
                                      QStringLiteral("/images/0"), QStringLiteral("--method"), QStringLiteral("org.qorvane.Qorvane.Image.export"),
                                      QStringLiteral("tiff"), target, QStringLiteral("{'tiffFormat': <'%1'>}").arg(QLatin1String(form))});
        written << target;
    }
    const QString verdict = python(
        QStringLiteral("import sys, numpy, tifffile\n"
                       "src = tifffile.imread(sys.argv[1]).astype(float)\n"
                       "out = []\n"
                       "for path, dtype in zip(sys.argv[2:], ['uint8', 'uint8', 'uint16']):\n"
                       "    t = tifffile.TiffFile(path); a = t.series[0].asarray()\n"
                       "    ok = len(t.pages) == 4 and a.shape == src.shape and str(a.dtype) == dtype\n"
                       "    r = [numpy.corrcoef(a[..., c].ravel().astype(float), src[..., c].ravel())[0, 1] if ok else 0 for c in range(3)]\n"
                       "    out.append(ok and min(r) > 0.99)\n"
                       "    out.append(a)\n"
                       "menu, bus8, bus16 = out[1], out[3], out[5]\n"
                       "same = bool((menu == bus8).all()) and bool((bus16 == bus8.astype(numpy.uint16) * 257).all())\n"
                       "print(out[0], out[2], out[4], same)\n"),
        QStringList{tif} + written)
                              .trimmed();
    step(QStringLiteral("tifffile reads ") + verdict);
    check(verdict == QStringLiteral("True True True True"),
          QStringLiteral("every frame an RGB page following the source's channels, the menu's and the script's the same: ") + verdict);
    quit();
}

} // namespace qvj_journeysColourTiff
