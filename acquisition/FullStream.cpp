// The focus run of a camera that delivers frames continuously: a grab worker takes frames back to
// back while the stream loop shows each new one on the main thread.

#include "acquisition/BioImageDialog.h"

#include "devices/DeviceElement.h"
#include "image/core/UtilPanelControls.h"
#include "image/core/displayModes.h"
#include "acquisition/acquisitionUtils.h"
#include "acquisition/filterToDark.h"
#include "core/qvStatus.h"
#include "platform/dispatch/qvDispatch.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Seconds a stopped stream's worker may take to hand back its grab before the user is told.
constexpr int kStreamStopLimitS = 10;

// What the stream loop and its grab worker share; each holds it.
struct StreamShared {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false, wake = false, done = false;
    int64_t grabbed = 0;
    statusT status = 0;
};

// Each frame a stream shows with a new range: the image side panel follows while it shows the
// full image.
void fullStreamRangeToSidePanel(BioImageDialog::FullImageT& image)
{
    const auto& showing = BioImageDialog::SeqImageT::sidePanelShowing();
    if (UtilPanelControls* panel = showing ? showing(&image) : nullptr)
        // A ratio display's range holds ratios: reals, as the side panel names them otherwise.
        showRangeInUtilPanel(*panel, image.currentRecord,
                             dispModes::isRatio(image.displayMode, true) ? int(BioImage::kPixelFloat) : image.pixelType);
}

// A stream keeps the cursor shown at its start on the cursor stack and takes it away again
// however the stream ends, so that the stack stays balanced.
class StreamCursorHold {
public:
    StreamCursorHold() { onMain(BioImageDialog::FullImageT::commandHost().pushCursor); }
    ~StreamCursorHold() { onMain(BioImageDialog::FullImageT::commandHost().popCursor); }
    StreamCursorHold(const StreamCursorHold&) = delete;
    StreamCursorHold& operator=(const StreamCursorHold&) = delete;

private:
    static void onMain(const std::function<void()>& f)
    {
        if (f)
            qvRunOnMainSync([&f] { f(); });
    }
};

}  // namespace

statusT BioImageDialog::FullImageT::streamRun(const double* window)
{
    statusT r = setupAverageBuffers();
    if (r != 0)
        return r;
    const StreamCursorHold cursorHold;
    double t = now();
    firstStreamFrame = true;
    if (FilterDrive* d = FilterDrive::shared(); d && d->useFilter)
        if (const int64_t m = d->moveTo(planeKindAt(0), true, 0, 0.0f); m != 0)
            return m;
    displayCopy.clear();
    auto sh = std::make_shared<StreamShared>();
    int64_t shown = 0;
    // The grab whose frame a display last ranged (and so corrected for its background), -1 none.
    int64_t rangedGrab = -1;
    auto worker = [this, sh] {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(sh->m);
                if (sh->stop)
                    break;
            }
            const double ts = now();
            const statusT s = grabToDisplay();
            std::unique_lock<std::mutex> lock(sh->m);
            sh->status = s;
            if (s != 0) {
                streamStopRequest = true;
                break;
            }
            ++sh->grabbed;
            sh->cv.notify_all();
            // The next grab at the pace of the exposure time, unless woken.
            const double pauseMs = timeUnitMs * double(exposureCount()) - (now() - ts) * 1000.0;
            if (pauseMs > 0)
                sh->cv.wait_for(lock, std::chrono::duration<double, std::milli>(pauseMs),
                                [&] { return sh->stop || sh->wake; });
            sh->wake = false;
        }
        std::lock_guard<std::mutex> lock(sh->m);
        sh->stop = true;
        sh->done = true;
        sh->cv.notify_all();
    };
    do {
        streamRestart = false;
        {
            std::lock_guard<std::mutex> lock(sh->m);
            sh->stop = sh->wake = sh->done = false;
        }
        int64_t lastShown = 0;
        bool started = false;
        for (bool first = true;; first = false) {
            if (first) {
                displayIntervalMs = float((now() - t) * 1000.0);
                t = now();
                qvRunOnMainSync([&] { r = startCamera(); });
                if (r != 0)
                    break;
                panel->runOnGlobalQueue(worker);
                started = true;
                dataLoaded = true;
            } else {
                int64_t grabbed;
                {
                    // Woken by each grab; a short wait keeps the partial lines and stops seen.
                    std::unique_lock<std::mutex> lock(sh->m);
                    sh->cv.wait_for(lock, std::chrono::milliseconds(5),
                                    [&] { return sh->grabbed > shown || sh->done; });
                    grabbed = sh->grabbed;
                }
                if (shown < grabbed) {
                    displayIntervalMs = float((now() - t) * 1000.0);
                    t = now();
                    shown = grabbed;
                    framesPending = lastShown < grabbed - 1;
                    qvRunOnMainSync([this, &rangedGrab, shown] {
                        if (averageCount() >= 2)
                            accumulateAverage();
                        actualDurationMs = int32_t(displayIntervalMs);
                        // While the display catches up, the range is not recomputed.
                        if (!framesPending) {
                            autoDisplayRange();
                            rangedGrab = shown;
                        }
                        stampRecordTime();
                        // Each frame shows the image window, closed or not yet made, as a live
                        // frame of a focus does.
                        if (BioImageDialog::Window* w = panel->window()) {
                            w->showImageWindow(BioImageDialog::Part::FullImage);
                            w->refresh();
                        }
                        // The first frame brings the side panel to this image (shown again when
                        // it was closed); later ones refresh its range while it shows the image.
                        if (firstStreamFrame) {
                            if (BioImageDialog::Window* w = panel->window())
                                w->showSidePanel();
                            updateUtilPanel(true);
                            refreshUtilPanel();
                            firstStreamFrame = false;
                        } else {
                            fullStreamRangeToSidePanel(*this);
                        }
                        ++streamFramesShown;
                    });
                    lastShown = shown;
                } else if (lineCount >= 1) {
                    qvRunOnMainSync([this] {
                        if (BioImageDialog::Window* w = panel->window())
                            w->refresh();
                    });
                    lastShown = shown;
                }
            }
            if (window && window[1] - (now() - window[0]) <= 0)
                break;
            if (panel->takeStopRequest() || streamStopRequest || streamRestart)
                break;
        }
        if (started) {
            std::unique_lock<std::mutex> lock(sh->m);
            sh->stop = sh->wake = true;
            sh->cv.notify_all();
            // The worker grabs into the image's own data, so nothing may go on (finishing the
            // camera, clearing or releasing the data) before it has left. A camera that does not
            // hand back its grab within 10 s is reported while the wait goes on.
            if (!sh->cv.wait_for(lock, std::chrono::seconds(kStreamStopLimitS), [&] { return sh->done; })) {
                dispatch_async(dispatch_get_main_queue(), [] { alertErrorCode(kErrTimeout); });
                sh->cv.wait(lock, [&] { return sh->done; });
            }
            if (r == 0)
                r = sh->status;
        }
        if (const statusT f = finishExposure(); r == 0)
            r = f;
        newFrame = true;
    } while (streamRestart && r == 0);
    filterToDark();
    int64_t lastGrab = 0;
    {
        std::lock_guard<std::mutex> lock(sh->m);
        lastGrab = sh->grabbed;
    }
    qvRunOnMainSync([this, rangedGrab, lastGrab] {
        // The range of the frame the stream ends on. A frame a display already ranged holds its
        // range and is already corrected for its background: ranging it again would correct it
        // a second time.
        if (rangedGrab != lastGrab)
            autoDisplayRange();
        freeAverageBuffers();
    });
    return r;
}

void BioImageDialog::FullImageT::stopStream()
{
    streamStopRequest = true;
    // Until the stream has ended: its worker may still be grabbing into the data that the
    // caller is about to clear or release.
    qvRunMainQueueUntil([this] { return !streamRunning; });
}
