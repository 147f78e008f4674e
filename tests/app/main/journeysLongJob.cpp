// The end of the session while a long job runs: the quit stops the job, waits for its worker
// and closes its documents before the program ends, as the Quit item does.
#include "tests/app/main/journey.h"

#include "analysis/Deconvolution3DWorker.h"
#include "platform/gui/ModalWorkNS.h"
#include "platform/files/commandPeriod.h"
#include "core/longWork.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

using namespace journey;

namespace qvj_journeysLongJob {

namespace {

// Counts the windows titled "FFT filtered" that show (main thread).
class ResultWindowsShown : public QObject {
public:
    using QObject::QObject;
    int shown = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && w->windowTitle().startsWith(QStringLiteral("FFT filtered")))
                ++shown;
        return false;
    }
};

// Holds long work (the 3-D FFT filter's) at its start until Command-period is down, as the quit
// puts it down to stop the work; the work then goes on as it would (and stops at its first look
// at the key). The program's own runner still runs it, on its worker under the work loop. Not
// held past two minutes, so that a quit that never says stop ends the journey by its check.
void holdLongWorkUntilCancelled(const std::shared_ptr<std::atomic<bool>>& held)
{
    onMain([held] {
        const LongWorkRunner program = longWorkRunner();
        longWorkRunner() = [program, held](const std::function<statusT()>& work) {
            return program([&work, held]() -> statusT {
                held->store(true);
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                while (!commandPeriodDown() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return work();
            });
        };
    });
}

} // namespace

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
    click(settings, 1);
    waitWindowGone(settings);
    // The run starts (its result window opens) or the program says why not.
    waitFor(QStringLiteral("the deconvolution started or refused"), [] {
        return window(QStringLiteral("deconvolved")) || qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    });
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
        fail(QStringLiteral("the deconvolution refused to start: ") + answerAlert());
    waitWindow(QStringLiteral("deconvolved"));
    // What the quit left: no run going on (it stopped the run and waited for its worker).
    atQuit([] {
        check(deconvolutionRunsActive() == 0, QStringLiteral("the quit stopped the deconvolution and waited for its worker"));
    });
    // Caught while it runs: 5000 iterations last far longer than the quit takes to come.
    terminateWhen(SIGTERM, QStringLiteral("the deconvolution runs"), [] { return deconvolutionRunsActive() > 0; });
}

// ImageOption(each image) › Analyze › Fourier Transform filter... on a large z-stack: the filter
// runs under the program's work loop (the window takes no clicks, the cancel keys stop it) when
// the termination signal comes; the quit tells the work to stop, waits for it and exits with 0,
// and the stopped filter opens no result.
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
    // The preview is computed first (the dialog takes no clicks meanwhile).
    waitDialogTakesInput(dialog);
    // The filter is quick: its work is held at its start, on its worker under the work loop,
    // through the program's runner of long work, until the program tells it to stop.
    const auto held = std::make_shared<std::atomic<bool>>(false);
    holdLongWorkUntilCancelled(held);
    // The preview's window is up already: a window of that title shown from now on is the
    // result of a filter that ran to its end.
    auto* results = onMain([] {
        auto* w = new ResultWindowsShown(qApp);
        qApp->installEventFilter(w);
        return w;
    });
    click(dialog, 1);
    // What the quit left: the work stopped (a cancelled filter opens no result) and waited for.
    atQuit([results] {
        check(!modalWorkRunningNS(), QStringLiteral("the quit waited for the filter's work"));
        check(results->shown == 0, QStringLiteral("the quit stopped the filter: it opened no result"));
    });
    // Caught under its work loop, the dialog gone, the work held in the middle.
    terminateWhen(SIGTERM, QStringLiteral("the filter works under its work loop, its dialog gone"),
                  [dialog, held] { return window(dialog) == nullptr && modalWorkRunningNS() && held->load(); });
}

} // namespace qvj_journeysLongJob
