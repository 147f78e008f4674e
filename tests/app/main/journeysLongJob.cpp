// The end of the session while a long job runs: the quit stops the job, waits for its worker
// and closes its documents before the program ends, as the Quit item does.
#include "tests/app/main/journey.h"

#include "analysis/Deconvolution3DWorker.h"
#include "platform/gui/ModalLoopNS.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <csignal>
#include <utility>

using namespace journey;

// 3D › Deconvolution 3D... with many iterations on a z-stack a peer wrote: the run is still
// going (its result window up, its worker busy) when the termination signal comes.
JOURNEY(longjob_terminated_while_deconvolution_runs)
{
    const QString tif = folder() + QStringLiteral("/stack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:64, 0:64]\n"
                          "d = (100 + 2000 * numpy.exp(-((x - 32) ** 2 + (y - 32) ** 2 + 4 * (z - 8) ** 2) / 20.0)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("stack.tif"));
    bringToFront(QStringLiteral("stack.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    const QString settings = QStringLiteral("Deconvolution 3D");
    waitWindow(settings);
    for (const auto& [tag, value] : {std::pair{3, QStringLiteral("1.5")}, std::pair{4, QStringLiteral("1")}, std::pair{5, QStringLiteral("5000")}}) {
        doubleClick(settings, tag);
        type(settings, tag, value);
        key(settings, Qt::Key_Tab);
    }
    // A click that comes while the dialog's item loop turns over can be swallowed with it: made
    // again until the dialog goes.
    for (int i = 0; i < 4 && onMain([settings] { return window(settings) != nullptr; }); ++i) {
        click(settings, 1);
        waitUntil([settings] { return window(settings) == nullptr; }, 3000);
    }
    if (waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 2000))
        fail(QStringLiteral("the deconvolution refused to start: ") + answerAlert());
    waitWindow(QStringLiteral("deconvolved"));
    pause(1500);
    check(onMain([] { return deconvolutionRunsActive(); }) > 0,
          QStringLiteral("the deconvolution of 5000 iterations is still running 1.5 s after it started"));
    terminate(SIGTERM);
}

// ImageOption(each image) › Analyze › Fourier Transform filter... on a large z-stack: the filter
// runs under the program's work loop (the window takes no clicks, the cancel keys stop it) when
// the termination signal comes; the quit tells the work to stop, waits for it and exits with 0.
JOURNEY(longjob_terminated_while_the_fft_filter_works)
{
    const QString tif = folder() + QStringLiteral("/volume.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(5)\n"
                          "tifffile.imwrite(sys.argv[1], (500 + rng.integers(0, 1000, (48, 384, 384))).astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("volume.tif"));
    bringToFront(QStringLiteral("volume.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("Fourier Transform filter...")});
    const QString dialog = QStringLiteral("Fourier Transform filter");
    waitWindow(dialog);
    // The preview is computed first; a click that comes while the dialog's item loop turns over
    // can be swallowed with it: made again until the dialog goes.
    pause(2000);
    for (int i = 0; i < 6 && onMain([dialog] { return window(dialog) != nullptr; }); ++i) {
        click(dialog, 1);
        waitUntil([dialog] { return window(dialog) == nullptr; }, 5000);
    }
    // The dialog gone and a modal loop still running: the filter's work loop.
    check(onMain([dialog] { return window(dialog) == nullptr && ModalLoopNS::anyRunning(); }),
          QStringLiteral("the filter is working under the work loop when its dialog has gone"));
    terminate(SIGTERM);
}
