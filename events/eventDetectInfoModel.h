#pragma once
// What the event-information window shows of its detector and what its controls do, without a
// display: one event of the selected set at a time (number, start, peak and end as points and
// as times in the detector's time unit, peak value, slope, baseline and noise), stepping through
// the events, deleting, inserting and reverting one, correcting its positions and peak value,
// and one level of undo through a detected-events block. The window (events/view) shows these
// texts in its controls by tag and calls the actions. Main thread only.

#include "events/eventDetect.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <QRect>

#include <functional>
#include <vector>

// The texts and switches of the window's controls (tags in brackets).
struct EventInfoFields {
    QString dataLine;            // [25] "data id: <name>  chan#: <chan + 1>", "data id: -" without one
    bool setChoiceShown = false; // [24] and [111]
    int32_t set = 0;             // [24] the selected set
    bool eventsUsable = false;   // [120], [3], [20], [1], [2] enabled
    bool insertEnabled = false;  // [4]
    bool revertEnabled = false;  // [20]
    QString number;              // [17] from 1, "-" when not usable
    QString count;               // [23] " / n" (the detector's count label)
    QString start, end, peak;    // [6], [11], [19] point indexes
    QString startTime, endTime;  // [8], [12] "%.1f"
    QString peakTime;            // [200] "%.1f"
    QString peakValue;           // [10] "%.2f"
    QString valueUnit;           // [9] "[unit]", empty without a unit
    QString slope;               // [22] "%.3f [unit/msec]" or "-"
    QString unitLabel;           // [32] "<time unit>:"
    QString unitName;            // [201]
    QString baseline;            // [112] "baseline %.2f[, sd %.2f]"
};

// The fields of the detector (null: none attached). The selected event is clamped into its set
// and stored back.
EventInfoFields eventInfoFields(EventDetect* d);

// The action of a control: 1 next, 2 previous, 3 delete, 4 insert after the selected event, 6
// start point, 8 start time, 11 end point, 12 end time, 19 peak point, 200 peak time, 10 peak
// value, 17 event number, 20 revert, 24 set (value = the item). `value` is the control's number.
// While `dragging` no undo copy is taken. 0 when handled; -108 when an insert could not grow the
// list; 270 for a tag the window does not have or without a detector.
statusT eventInfoAction(EventDetect& d, int tag, double value, bool dragging);

// How a number field steps while the user drags it (or turns the wheel over it): whole or
// fractional values, the step, the limits and the shown format ("%.2f", "%.1f"; empty for whole
// values). The limits come from the selected event (start s, peak, end e) and the detector:
// 10 peak value 0.1 in 0.000001 .. 1,000,000 (-1,000,000 .. -0.000001 for a selected event
// whose peak value is below 0); 17 event number 1 .. count; 6 start 0 .. e - 1;
// 8 start time 0 .. time(e - 1); 11 end s + 1 .. length - 1; 12 end time time(s + 1) ..
// time(length - 1); 19 peak s .. e; 200 peak time (step 0.1) time(s) .. time(e). Times are in the
// detector's time unit, as the fields show them. False for other tags, and for every tag but 10
// without a selected event.
struct EventInfoDragRule {
    bool integer = true;
    double step = 1, minimum = 0, maximum = 0;
    QString format;
};
bool eventInfoDragRule(EventDetect& d, int tag, EventInfoDragRule* out);

// An event added by hand (Shift-click on the plot the window shows) at point `point` with the
// value `value` under the mouse: it goes into the selected set (which must be in use) in peak
// order, its start, peak and end the point, its amplitude the value above the set's baseline
// there, marked as not detected; it becomes the selected event and the window shows it. The
// detector's state before it can be undone. 0; 270 when the set is not in use or the results
// are not valid; -108 when the list cannot grow.
statusT eventInfoAddEventAt(EventDetect& d, int64_t point, double value);
// The same at the mouse over the detector's plot (eventDetectPointAtMouse); 270 too when the
// mouse lies outside the trace.
statusT eventInfoAddEventAtMouse(EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                                 vec2<double> mouse, const vec2<int64_t>* visiblePoints = nullptr);

// Undo holds the state before the last edit that saved it.
bool eventInfoCanUndo(const EventDetect& d);
// Restores the detector from its undo copy and empties it; 0 (nothing to undo is 0 too).
statusT eventInfoUndo(EventDetect& d);

// The owner shows the selected event: when its peak lies outside the shown time range, the range
// moves to start a third of its width before it (not before 0), keeping its width.
void eventInfoScrollToSelected(EventDetect& d);

// ---- the window's command records ----

// The window a detector's data are shown in, as the event information reaches it: its command
// records and the invalidation of its view. The window layer installs how a detector's window
// is found; none without.
class EventInfoOwnerWindow {
public:
    virtual ~EventInfoOwnerWindow() = default;
    virtual int64_t doCommand(int64_t code, int64_t value1, int64_t value2) = 0;
    virtual void invalidateView() = 0;
    // The view drawn at once (while a field is dragged), not at the next pass of the event loop.
    virtual void displayNow() { invalidateView(); }
    // The window's frame on the screen; empty while it is not shown.
    virtual QRect screenFrame() const { return {}; }
};
std::function<EventInfoOwnerWindow*(EventDetect&)>& eventInfoOwnerWindowFinder();
EventInfoOwnerWindow* eventInfoOwnerWindow(EventDetect& d);

// The records the window answers from its detector (null: none attached), *handled set when
// the record is the window's: 30011 to 30014 (the File menu's import and export) go to the
// owner window, else to the detector's own window (windowCommand; 270 without a detector); 30019 and 30030 validate Export to Igor and
// Copy (0 with a detector, else 270 and 1); 30048 validates Undo (0 when there is an undo copy,
// else 256); 30049 undoes (eventInfoUndo; 0 without a detector); 31035, the broadcast, goes to
// the owner window, its view invalidated first when the detector has data, valid results and
// markers or spans shown, else to the detector's own window (windowCommand) (0 always). 30020 and 30031 (Export to Igor, Copy) answer 270 and 256
// here without a detector, else are left to the window (*handled false). Other records are
// not the window's.
int64_t eventInfoCommand(EventDetect* d, int64_t code, int64_t value1, int64_t value2, bool* handled);
