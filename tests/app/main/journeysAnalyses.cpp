// Analyses from the image window's menus, each on a small image a peer wrote.
#include "tests/app/main/journey.h"

#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QWidget>

using namespace journey;

namespace {

void writeImage(const QString& path, int frames, int height, int width)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "n, h, w = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
                          "rng = numpy.random.default_rng(3)\n"
                          "y, x = numpy.mgrid[0:h, 0:w]\n"
                          "spot = 2000 * numpy.exp(-((x - w / 2) ** 2 + (y - h / 2) ** 2) / 30.0)\n"
                          "d = (500 + spot[None] + rng.integers(0, 100, (n, h, w))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d if n > 1 else d[0])\n"),
           {path, QString::number(frames), QString::number(height), QString::number(width)});
}

// The picture of an image window with the title.
QWidget* pictureOf(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view->viewport();
    return nullptr;
}

} // namespace

// Analyze › Fourier Transform filter...: the preview is looked at with the mouse, OK filters.
JOURNEY(analyses_fft_filter)
{
    const QString tif = folder() + QStringLiteral("/cell.tif");
    writeImage(tif, 1, 64, 64);
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("cell.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("Fourier Transform filter...")});
    const QString dialog = QStringLiteral("Fourier Transform filter");
    waitWindow(dialog);
    pause(1000);
    step(QStringLiteral("windows: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));
    if (onMain([] { return pictureOf(QStringLiteral("FFT filtered")) != nullptr; })) {
        for (int x = 2; x < 60; x += 8)
            moveMouse([] { return pictureOf(QStringLiteral("FFT filtered")); }, QPoint(x, x / 2));
        moveMouse([] { return pictureOf(QStringLiteral("cell.tif")); }, QPoint(5, 5));
    }
    click(dialog, 1);
    waitWindowGone(dialog);
    pause(1000);
    step(QStringLiteral("windows: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));
    quit();
}

// The particle tracker open on a time lapse when the user quits: the tracker and its window go
// with the image, before anything they reach has gone.
JOURNEY(analyses_particle_tracker_then_quit)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    writeImage(tif, 10, 48, 48);
    start({tif});
    const QString options = QStringLiteral("TIFF read options");
    waitWindow(options);
    setChecked(options, 13, true);
    click(options, 1);
    waitWindow(QStringLiteral("lapse.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Particle tracker...")});
    waitWindow(QStringLiteral("Particle tracker"));
    quit();
}
