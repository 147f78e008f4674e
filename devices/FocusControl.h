#pragma once
// The focus control of a camera panel: the process-wide focus drive switched on and off line,
// the focus height shown and set, the focus series that the panel's acquisitions take (a start
// and end height divided into steps), the power curve that models how the excitation power
// must rise with depth, and the wheel of the serial pointing board moving the focus.
//
// Heights shown here are relative: (drive value − origin), negated for an inverted axis. Every
// operation first looks for the process-wide drive and does nothing while there is none.
//
// The rules live here without a display; the dialog in `view/` shows the controls by tag and
// forwards edits and clicks. Tags: 1 on line, 3 current height, 5/7 series start and end,
// 9 steps, 11 step size, 20/21 series with the live or the sequence image, 30 variable
// exposure, 31 its formula, 32/33 start/end from the current height, 34/40 the drive's own
// operations, 50 the panel's switch, 51/52 power levels, 53–55 α, β, λ, 100–199 autofocus.

#include "devices/Autofocus.h"
#include "devices/ExposeAdjust.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class FocusControl {
public:
    // What the focus control asks of its camera panel.
    class Panel {
    public:
        virtual ~Panel() = default;
        // The acquisition state word; while bit 0x100 is set every action is swallowed.
        virtual uint32_t acquisitionState() const { return 0; }
        // Button 50: the panel's on/off setting.
        virtual void toggleSetting() {}
        // The focus moved: the live full-frame image's window gets command 31066.
        virtual void focusMoved() {}
        // Controls 100–199 of the autofocus box: true when handled.
        virtual bool autofocusControl(int64_t /*tag*/) { return false; }
        virtual void updateAutofocusControls() {}
        // The idle read of the focus (on a global queue, under the drive's lock).
        virtual void readFocus(FocusDrive& drive) { drive.readFocusPosition(); }
    };

    // The controls' contents, by tag.
    struct Controls {
        bool online = false;         // 1
        double current = 0.0;        // 3
        double start = 0.0;          // 5
        double end = 0.0;            // 7
        double steps = 1.0;          // 9
        double step = 1.0;           // 11
        bool withLiveImage = false;  // 20
        bool withSequence = false;   // 21
        bool variableExposure = false; // 30
        QString formula;             // 31
        bool variableExposureEnabled = false;
        bool formulaShown = false;
    };

    // How a slide text edit is set up: range, drag increment and number format.
    struct SlideSetup {
        double low = 0.0, high = 0.0;
        double increment = 1.0;
        const char* format = nullptr;  // null: the control keeps its own
    };

    // Which image an acquisition is about to take.
    enum class SeriesImage { Other, LiveFullFrame, Sequence };
    // What the image gets: its z slices, its current slice (clamped) and its z interval (µm).
    struct SeriesPlan {
        int32_t slices = 1;
        int32_t currentSlice = 0;
        double zInterval = 0.0;
    };

    explicit FocusControl(Panel* panel);
    // Waits for idle reads still running.
    ~FocusControl();
    FocusControl(const FocusControl&) = delete;
    FocusControl& operator=(const FocusControl&) = delete;

    // Whether the dialog window is open (controls are refreshed only then).
    bool windowOpen = false;
    Controls controls;
    ExposeAdjust exposeAdjust;
    // The controls changed (the view refreshes them).
    std::function<void()> controlsChanged;
    // Control 3 took the height the drive stands at (the view shows it unless it is being typed).
    std::function<void()> currentChanged;
    // The autofocus box shown in the window refreshes from its autofocus (set by whoever puts
    // the box there), so its buttons follow the camera's state at every refresh.
    std::function<void()> updateAutofocusBox;

    // The step-size preference "BioImageDialog_FocusControl_interval".
    static double storedInterval();

    // On line state, the variable-exposure controls and the autofocus box.
    void updateControls();
    // The series an acquisition of `image` takes; stores the range and step in the drive.
    SeriesPlan prepareFocusSeries(SeriesImage image, int32_t currentSlice);
    // The drive's value range as relative heights (either may be NaN); lower first as given.
    std::pair<double, double> relativeRange() const;
    // Control 9 from the range and step: trunc(|end − start| / step), 1 below 2.
    void updateStepCount();
    // Queues a move to relative height z on the drive's value cue.
    void setRelativeFocus(double z);
    void setExposeAdjustLambda(double lambda);
    // (start level, end level): "FocusControlExposeAdjustFrom" / "...To", 0 when missing.
    static std::pair<double, double> exposeAdjustLevels();
    // Fits λ and β so that the curve passes through both levels: 0, or 256 with nothing stored
    // when no finite curve passes through them (λ would be 0 or infinite, a level at or below α).
    statusT fitExposeAdjust();
    // Fits β to the power level just set at the current height and stores the range levels
    // (the mirror rig calls it after a power change): 0, or 256 with nothing stored.
    statusT calibrateExposeAdjust(double level);
    // The power curve's coefficients as the focus control reads and stores them (each read anew
    // from the preferences, a missing one stored as 0.0), with the plot told of every change.
    static double exposeAdjustAlpha() { return ExposeAdjust::alpha(); }
    static double exposeAdjustBeta() { return ExposeAdjust::beta(); }
    static double exposeAdjustLambda() { return ExposeAdjust::lambda(); }
    void setExposeAdjustBeta(double beta) { exposeAdjust.setBeta(beta); }
    void setExposeAdjustRange(std::pair<double, double> fromTo) { exposeAdjust.setRange(fromTo.first, fromTo.second); }
    // Controls 3, 5 and 7: the current height and the ends of the focus range.
    float currentZ() const { return float(controls.current); }
    float rangeFromZ() const { return float(controls.start); }
    float rangeToZ() const { return float(controls.end); }
    // The range, increment and format of a slide text edit; nothing for other controls or
    // without a drive.
    std::optional<SlideSetup> slideSetup(int64_t tag) const;
    // A click or an edit of control `tag`: true when handled.
    bool action(int64_t tag);
    // Fields 51–55 are the preferences; an edit stores the value, then acts.
    bool setPowerField(int64_t tag, double value);
    static double powerField(int64_t tag);
    // The wheel of the pointing board moved by `count` µm (main thread).
    void wheel(int32_t count);
    // The idle tick: control 3 takes the height the drive stands at (its value, which every
    // read and move updates), then the focus is read again for the next tick.
    void idle();
    // Waits for the idle reads started so far.
    void waitForReads();
    // The power plot: `n` values from the start to the end height (the y axis runs 0 to 100).
    std::vector<double> powerCurve(int32_t n) const;

    // Where the last wheel move went (process-wide).
    static double lastWheelTarget();

private:
    // Refits β over the new range and stores the levels; then the level update.
    void seriesFollowUp();
    statusT updateLevels();
    // v held inside the relative range; a bound that is not a number does not hold it.
    double clampToRange(double v) const;

    Panel* panel_;
    dispatch_group_t reads_ = dispatch_group_create();
};
