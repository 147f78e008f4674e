// Analyses from the image window's menus, each on a small image a peer wrote.
#include "tests/app/main/journey.h"

#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <utility>

using namespace journey;

namespace qvj_journeysAnalyses {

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
    // The preview computed and shown: the dialog takes input again.
    waitDialogTakesInput(dialog);
    step(QStringLiteral("windows: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));
    if (onMain([] { return pictureOf(QStringLiteral("FFT filtered")) != nullptr; })) {
        for (int x = 2; x < 60; x += 8)
            moveMouse([] { return pictureOf(QStringLiteral("FFT filtered")); }, QPoint(x, x / 2));
        moveMouse([] { return pictureOf(QStringLiteral("cell.tif")); }, QPoint(5, 5));
    }
    click(dialog, 1);
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the filter done"), [] { return programIdle(); });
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
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Particle tracker...")});
    waitWindow(QStringLiteral("Particle tracker"));
    quit();
}
// "Particle tracker..." opens its panel beside the image window, two points off with their tops
// level: on its left (the right side is the trajectory drawer's) where the screen has room
// there, else on its right.
// needs: xvfb
JOURNEY(analyses_particle_tracker_panel_beside_image)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    writeImage(tif, 10, 48, 48);
    start({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Particle tracker...")});
    waitWindow(QStringLiteral("Particle tracker"));
    struct Frames {
        QRect image, panel, screen;
    };
    const Frames f = onMain([] {
        Frames r;
        if (QWidget* w = window(QStringLiteral("lapse.tif"))) {
            r.image = w->frameGeometry();
            if (w->screen())
                r.screen = w->screen()->availableGeometry();
        }
        if (QWidget* w = window(QStringLiteral("Particle tracker")))
            r.panel = w->frameGeometry();
        return r;
    });
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    step(QStringLiteral("image window %1, panel %2, screen %3").arg(text(f.image), text(f.panel), text(f.screen)));
    check(!f.image.isEmpty() && !f.panel.isEmpty(), QStringLiteral("the image window and the panel are up"));
    const bool roomOnLeft = f.image.left() - 2 - f.panel.width() >= f.screen.left();
    const int expectedLeft = roomOnLeft ? f.image.left() - 2 - f.panel.width() : f.image.right() + 1 + 2;
    check(f.panel.left() == expectedLeft && f.panel.top() == f.image.top(),
          QStringLiteral("the panel on the %1 of the image window, two points off, tops level")
              .arg(roomOnLeft ? QStringLiteral("left") : QStringLiteral("right")));
    quit();
}

// FRAP analysis from its menu item on a bleached time lapse.
JOURNEY(analyses_frap)
{
    const QString tif = folder() + QStringLiteral("/frap.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t = numpy.arange(30)\n"
                          "y, x = numpy.mgrid[0:40, 0:40]\n"
                          "spot = ((x - 20) ** 2 + (y - 20) ** 2) < 36\n"
                          "rec = numpy.where(t < 5, 1.0, 1.0 - 0.7 * numpy.exp(-(t - 5) / 6.0))\n"
                          "d = numpy.full((30, 40, 40), 1000.0)\n"
                          "d[:, spot] *= rec[:, None]\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("frap.tif"));
    bringToFront(QStringLiteral("frap.tif"));
    const int before = onMain([] { return int(windowTitles().size()); });
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("FRAP analysis")});
    // Without a before-bleach image the analysis says what it needs; with one it shows its window.
    waitFor(QStringLiteral("the FRAP analysis answering"), [before] {
        return QApplication::activeModalWidget() != nullptr || int(windowTitles().size()) > before;
    });
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
        answerAlert();
    quit();
}

// 3D › Deconvolution 3D... on a small z-stack: the settings answered, the result window opens.
JOURNEY(analyses_deconvolution)
{
    const QString tif = folder() + QStringLiteral("/stack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:8, 0:32, 0:32]\n"
                          "d = (100 + 2000 * numpy.exp(-((x - 16) ** 2 + (y - 16) ** 2 + (z - 4) ** 2) / 8.0)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("stack.tif"));
    bringToFront(QStringLiteral("stack.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    const QString settings = QStringLiteral("Deconvolution 3D");
    waitWindow(settings);
    for (const auto& [tag, value] : {std::pair{3, QStringLiteral("1")}, std::pair{4, QStringLiteral("1")}, std::pair{5, QStringLiteral("3")}}) {
        doubleClick(settings, tag);
        type(settings, tag, value);
        key(settings, Qt::Key_Tab);
    }
    click(settings, 1);
    waitWindowGone(settings);
    // The run starts (its result window opens) or the program says why not.
    waitFor(QStringLiteral("the deconvolution started or refused"), [] {
        return window(QStringLiteral("deconvolved")) || qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    });
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
        step(QStringLiteral("said: ") + answerAlert());
    waitWindow(QStringLiteral("deconvolved"));
    quit();
}

} // namespace qvj_journeysAnalyses
