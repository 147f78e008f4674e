#pragma once
// The program's one event-information dialog shows the detector of the window in front: which
// detector that is. Windows attach theirs when they come to the front or import events; a
// detector that goes away detaches itself. Main thread only.

class EventDetect;

class EventDetectInfoDialog {
public:
    // Attaches a detector, or none.
    static void setEventDetect(EventDetect* detector);
    static EventDetect* shownDetector();
    // Rewrites the window from the attached detector (after an event was picked or changed);
    // the window installs what it does, nothing happens without one.
    static void refresh();
    static void setRefresher(void (*refresher)());
    // What the window does once a detector is attached or detached (shows itself with a detector
    // whose results are valid, else hides); run after every setEventDetect.
    static void setPresenter(void (*presenter)());
};
