#pragma once
// The cancel keys of long work that runs on the main thread: Ctrl+period (the Mac's
// Command-period) and Escape. Such work keeps the event loop from running, so between its
// pieces it asks pollCancelKeysNS, which lets the pending events through with the user's input
// held back: painting and posted work go on (a progress field shows its new value), a cancel key
// press is seen, and every other key, click, wheel turn or close request is dropped so that
// nothing the work depends on changes under it.
class QKeyEvent;

// Runs the pending events as above; true when a cancel key was pressed meanwhile or the
// Command-period flag is set.
bool pollCancelKeysNS();

// Whether a key event is one of the cancel keys.
bool isCancelKeyNS(const QKeyEvent& key);

// Keeps the process-wide Command-period flag (commandPeriod.h) in step with the keyboard, for
// work on other threads that tests it: set by a Ctrl+period press, cleared when period or Ctrl is
// released (not by the key's auto-repeat) and when the program stops being the active one, since
// a release while another program has the keyboard never reaches us. The application object
// feeds it every event it sees.
class QEvent;
void trackCommandPeriodNS(const QEvent& e);
