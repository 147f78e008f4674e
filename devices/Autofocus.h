#pragma once
// Focus drive and autofocus.
//
// FocusDrive: the process-wide drive that moves the focus in z (a device element with a raw
// position, an origin and a direction). Focus positions shown to the user are (raw − origin),
// negated when the axis is inverted.
//
// Autofocus: the autofocus of a camera panel. Method 1 asks the zero-drift unit of the
// microscope body to find the glass surface; methods 2 (normalised variance) and 3
// (autocorrelation) scan the focus and score camera frames. The first run (or one asked to
// measure) records the offset between the user's plane and the found focus and returns to the
// user's plane; later runs find the focus and add the offset again.
//
// Runs go on a global queue, one at a time: a second run waits until the first has ended, so two
// searches never move the focus against each other.

#include "devices/DeviceElement.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class FocusDrive : public DeviceElement {
public:
    FocusDrive() : DeviceElement(true) {}
    ~FocusDrive() override;

    static FocusDrive* shared();
    static void setShared(FocusDrive* drive);

    // The hardware position; NaN when the drive gives none.
    virtual double rawPosition() { return value(); }
    virtual bool isInverted() const { return inverted; }
    virtual bool takesPartInExposures() const { return false; }
    virtual statusT beforeExposure() { return kNoErr; }
    virtual statusT afterExposure() { return kNoErr; }

    // The user's focus position; NaN when the raw position is not finite. Writes it (or "---") to
    // "microscopeControl_focusPos".
    double readFocusPosition();
    // Moves to a user's focus position with waiting.
    statusT moveToFocus(double z);

    // What the focus control asks of a drive beyond the element base.
    virtual bool hasVariableExposure() const { return false; }
    virtual bool readableWhileAcquiring() const { return false; }
    // Called at every idle tick of the focus control while the drive is on line.
    virtual void idle() {}
    virtual void panelAction1() {}
    virtual void panelAction2(int32_t /*argument*/) {}

    // The user's focus height for a drive value and back; NaN for a value that is not finite.
    double relativeOf(double driveValue) const;
    double driveValueOf(double relative) const;

    float origin = 0.0f;
    bool inverted = false;
    // Set while the focus must not be read by the idle step.
    std::atomic<bool> idleReadBlocked{false};
    // The focus series the drive takes with an acquisition (µm).
    struct SeriesSettings {
        double step = 0.0;
        double start = 0.0;
        double end = 0.0;
        bool variableExposure = false;
        QString formula;
    };
    SeriesSettings series;
};

// The frame just taken: frame 0, channel 0, plane 0 of the live image, and the area measured.
struct FocusFrame {
    int32_t pixelType = 0;  // 1 u8, 2/4/5 u16, 3 s16, 6 float, 7 s8
    int32_t width = 0;      // the sub-region or the binned frame; also the row pitch
    int32_t height = 0;
    const void* pixels = nullptr;
};

// The score of a frame: method 2 normalised variance, 3 autocorrelation, any other 0. Region 1
// the whole area, 2 its central third. Pixel types that are not measured score 0.
double focusMeasure(int64_t method, int32_t region, const FocusFrame& frame);

class Autofocus {
public:
    // The live image of the camera panel, as far as the image-based search uses it.
    class Camera {
    public:
        virtual ~Camera() = default;
        // Filter setting, clearing, exposure count and filter move before a search.
        virtual statusT prepare() = 0;
        // Opens the live image's window, or brings it up to date (called on the main queue).
        virtual void showWindow() {}
        virtual statusT beginExposure() = 0;
        virtual int32_t planesPerExposure() const { return 1; }
        // Starts the capture, waits for it and reads the frame out.
        virtual statusT capture() = 0;
        virtual statusT endExposure() = 0;
        virtual void abortCapture() = 0;
        virtual FocusFrame frame() const = 0;
        // Shows the new frame (called on the main queue).
        virtual void redisplay() {}
        // Moves the filter drive back to position 0 with waiting.
        virtual statusT restFilter() { return kNoErr; }
    };

    Autofocus() = default;
    Autofocus(const Autofocus&) = delete;
    Autofocus& operator=(const Autofocus&) = delete;
    // Waits for runs that are still going.
    ~Autofocus();

    statusT init();
    // Starts a run on a global queue; with `wait` returns when it has ended.
    void run(bool force, bool wait);
    // The body of a run: its status.
    statusT perform(bool measureOffset);
    statusT search();
    statusT grabAndMeasure(double* score);

    // The method pop-up: another method is stored in "Autofocus_method", resets the offset and
    // asks for a new calibration (true); the current one changes nothing (false).
    bool selectMethod(int64_t tag);
    // The text of the status field after a run: "Autofocusing", or "error: <status>".
    static QString statusText(statusT status);

    Camera* camera = nullptr;
    // Read by the panel while a run on a global queue writes them.
    std::atomic<bool> initialised{false};
    std::atomic<bool> recalibrate{true};
    std::atomic<bool> hasZeroDriftUnit{false};
    double minimalRange = 0.4;
    double startingRange = 10.0;
    int32_t region = 1;
    int32_t beforeFullFrame = 0;
    std::atomic<int64_t> method{-1};
    std::atomic<double> offset{0.0};

    // Told on the main queue when a run starts and when it has ended (with its status).
    std::function<void()> runStarted;
    std::function<void(statusT)> runEnded;

private:
    statusT zeroDriftRun();
    void redisplay();

    std::mutex runLock_;
    dispatch_group_t runs_ = dispatch_group_create();
    // Cleared when the autofocus goes: redisplays and end reports still queued for the main
    // thread then reach neither the camera nor the owner.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
