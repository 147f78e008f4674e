#pragma once
// The settings dialog of an event detector: for each of the four sets its switch, threshold
// (its sign gives the direction of the events) and shortest event (ms); the baseline method and
// the fixed baseline value the detection measures from; the detection range (whole data or the
// visible part) and the overlay switches. Detect writes the fields into the detector and runs
// detection there, the dialog staying open; OK writes them and closes; Cancel puts back the
// settings, the events and the results state the detector had when the dialog opened.
//
// Multi-trace mode (callers whose sets each stand for one channel of their data): the text 202
// and the button 9999 show; the button writes the fields too and closes the dialog with 9999.
// Only the set of the detector's channel is used: sets beyond the channel count are cleared and
// disabled, and clicking a set's use box or typing a channel into the channel field (shown for
// two channels or more) makes that channel (clamped) the detector's.

#include "core/qvStatus.h"
#include "ui/SlideTextEditNS.h"

#include <QDialog>
#include <QPoint>

#include <cstdint>
#include <vector>

class EventDetect;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QLabel;
class QPushButton;

// A number field of the dialog that the mouse also changes: a vertical drag or the wheel steps
// it (by a fixed step or by decades) within its range, a double click types into it. Typing is
// not limited by the range. It shows values in its own format.
class EventDetectSlideField : public SlideTextEditNS {
public:
    using SlideTextEditNS::SlideTextEditNS;
    // whole: whole values; step above 0: that fixed step, else steps by decades; the value kept
    // within min .. max while dragged, written with dragFormat (null: as whole or automatic).
    void configure(bool whole, double step, double minValue, double maxValue, const char* dragFormat);
    void setShownFormat(const char* format) { shownFormat_ = format; }
    void setValue(double v);
    // The number the field shows (0 for text that is none).
    double value() const;
    // The field's value, or `stored` while the field still shows `shown` (the stored value as
    // shown): fields that round what they show must not round what the user left alone.
    double valueOr(double stored, double shown) const;

private:
    const char* shownFormat_ = "%g";
};

class EventDetectSettingsDialog : public QDialog {
public:
    static constexpr int kMultiTraceItem = 9999;
    static constexpr int kMultiTraceText = 202;

    explicit EventDetectSettingsDialog(EventDetect& detector, bool multiTrace = false, QWidget* parent = nullptr);
    // Writes the fields into the detector; its results no longer match and are marked so.
    void apply();
    // Detect: apply, then detection over the chosen range. 0, 256 for a channel past the data,
    // else the run's status (shown by the caller of the button).
    statusT detectNow();
    // Cancel's work: the settings, events and results state of the opening back.
    void restoreOpening();
    // The channel the dialog will give the detector (multi-trace mode).
    int32_t channel() const { return chan_; }

    QCheckBox* setOn[4] = {};
    EventDetectSlideField* threshold[4] = {};
    EventDetectSlideField* shortest[4] = {};
    // The other timing fields of each set (ms; negative entries are kept as 0, except the gap),
    // and its trigger boxes, which exclude each other (both off: an absolute threshold).
    EventDetectSlideField* slopeWidth[4] = {};
    EventDetectSlideField* gap[4] = {};
    EventDetectSlideField* averagePre[4] = {};
    EventDetectSlideField* averagePost[4] = {};
    EventDetectSlideField* maxAmpWidth[4] = {};
    QCheckBox* hysteresis[4] = {};            // 301 + s
    QCheckBox* noiseScaled[4] = {};           // 310 + s
    // The baseline method's parameters: window (ms, methods 0 and 1), iterations (2, 4, 5),
    // weight and smooth factor (4, 5); straight baselines under events (402) and the exclusion
    // of abrupt changes (410).
    EventDetectSlideField* baselineWindow = nullptr;
    EventDetectSlideField* baselineIterations = nullptr;
    EventDetectSlideField* baselineWeight = nullptr;
    EventDetectSlideField* baselineSmooth = nullptr;
    QCheckBox* straightBaselines = nullptr;
    QCheckBox* abruptChanges = nullptr;
    // 411: the level of the abrupt-change detection (0.01 to 1), shown while 410 is on and the
    // method estimates a baseline; kept by the detector, not by its stored settings.
    EventDetectSlideField* abruptLevel = nullptr;
    QLabel* unitText = nullptr;    // 7: "[unit]" of the thresholds
    QLabel* rangeText = nullptr;   // 17: the visible time range, "%.2f-%.2f sec"
    // Shows the fields of the chosen baseline method only (402 and 410 off with the fixed value).
    void showBaselineOptions();
    // The three rows of the method's parameters, each a label, its field and a unit: "detect
    // window" [msec] (methods 0 and 1), "iteration" (2, 4, 5) or "fix value" [unit] (3); then
    // "weight" [0..1] and "smooth factor" (4, 5). A row the method does not read is hidden.
    QLabel* baselineRowLabel[3] = {};
    QLabel* baselineRowUnit[3] = {};
    // Turning the pulse-count bars on runs a sheet for their window (s) and scale: OK sets both
    // (true), Cancel leaves them (the bars stay on).
    bool runPulseCountSheet();
    // The pulse-count bars: bin in seconds and display scale.
    EventDetectSlideField* pulseWindowSec = nullptr;
    EventDetectSlideField* pulseScale = nullptr;
    EventDetectSlideField* channelField = nullptr;    // item 11: the channel + 1, shown for two or more
    EventDetectSlideField* positionField = nullptr;   // item 201: the position + 1, shown for two or more
    QLabel* channelLabel = nullptr;                   // item 10
    QLabel* positionLabel = nullptr;                  // item 200
    // b + 8: each set's colour; a click opens the colour picker, whose choice is the set's
    // colour at once (the overlay redrawn), Cancel there changing nothing.
    QPushButton* colourWell[4] = {};
    void pickColour(int set);
    // Where the dialog opens: beside the data window the first time in a process; after any
    // Detect, OK, Save as default or multi-trace apply, where it stood then (Cancel leaves it).
    static QPoint rememberedPosition();
    void done(int result) override;
    static void forgetPosition();
    QPushButton* loadDefaultsButton = nullptr;   // item 25
    QPushButton* saveDefaultButton = nullptr;    // item 69: applies, then keeps them as the default
    // Shows every setting of the detector in the fields (at opening and after Load defaults).
    void showValues();
    // Command-C: every set's event table on the clipboard, wherever the focus is (a number
    // field leaves the key to the dialog rather than copying its own text).
    void copyEventTables();
    bool eventFilter(QObject* watched, QEvent* event) override;
    EventDetectSlideField* baselineValue = nullptr;
    QComboBox* baselineMethod = nullptr;      // item 405: methods 0 to 5
    QRadioButton* wholeData = nullptr;        // item 15 (16: the visible range)
    QRadioButton* visibleRange = nullptr;
    QCheckBox* showMarkers = nullptr;         // item 18: display bit 0
    QCheckBox* showSpans = nullptr;           // item 20: display bit 1
    QCheckBox* showPulseCounts = nullptr;     // item 67: display bit 2
    QLabel* eventCount[4] = {};               // b + 7: the events of each set, "-" for none
    // Detect (item 1) is enabled while the results do not match the fields, OK (21) while they
    // do: at opening as the detector's results stand, after a change of a setting the events
    // depend on Detect only, after a successful Detect OK only.
    QPushButton* detectButton = nullptr;      // item 1
    QPushButton* okButton = nullptr;          // item 21
    QLabel* multiTraceText = nullptr;        // item 202
    // Items 71 and 72 draw the plot again; 71 is disabled while nothing of the events shows.
    QPushButton* redrawMarksButton = nullptr;
    QPushButton* redrawButton = nullptr;
    // The blink tick of the program's blink clock, which reaches the dialog while it is in front.
    static constexpr int64_t kBlinkTick = 31035;
    // Command records sent to the dialog: the blink tick is handed on to the data window (0);
    // others are not the dialog's (270).
    int64_t doCommand(int64_t code, int64_t value1, int64_t value2);
    QPushButton* multiTraceButton = nullptr;  // item 9999

private:
    // Multi-trace mode: sets 0 and 1 are used exactly when they are the channel's.
    void showChannel();
    // Multi-trace mode: sets beyond the data's channels cleared and disabled, then showChannel.
    void showChannelSets();
    // Text 7: "[unit]" of the detector's channel, empty for none.
    void showUnit();
    EventDetect& detector_;
    bool multiTrace_ = false;
    int32_t channelCount_ = 1;
    int32_t chan_ = 0;
    double baselineShown_ = 0;   // the field's value at opening, as the field rounds it
    // The detector at opening: its settings and events as one block, and its results state.
    std::vector<uint8_t> opening_;
    bool openingValid_ = false;
    void showCounts();
    void showColours();
    void showButtons();
    bool resultsCurrent_ = false;
    bool filling_ = false;   // the fields are being filled from the detector
    void placeOnOpening();
    void rememberPosition();
};

// Runs the dialog modally: 0 after OK (settings written), 9999 after the multi-trace button
// (settings written), 257 after Cancel (the detector as it was at opening, events included).
statusT runEventDetectSettingsDialog(EventDetect& detector, bool multiTrace);
// Makes it the dialog of every detector (EventDetect::runDialog).
void installEventDetectSettingsDialog();
