#pragma once
// Windows as a set: the list of all window objects, command records to every window (at once
// on the main thread or posted from any thread), and side-by-side placement.
//
// Window rectangles of the placement code are in top-down screen coordinates (x right, y down
// from the top edge of the screen) chosen by a region code: 0 title bar, 32 and 40 the whole
// frame, 33 the content (windowT::getRect).
#include <cstdint>

#include "core/listT.h"

class WindowNS;
class windowT;

// The window objects of all the application's windows, in the platform's window order (front
// to back); windows without a window object are left out.
listT<windowT*> allWindowTs();

// Delivers a record (code, value1, value2, null pointer) to every window by the delivery rule;
// a window closed by an earlier delivery is skipped. Answers are ignored. Main thread.
void broadcastWindowMessage(int64_t code, int64_t value1 = 0, int64_t value2 = 0);
// broadcastWindowMessage at once on the main thread, queued on the main queue elsewhere.
void broadcastWindowMessageFromAnyThread(int64_t code, int64_t value1 = 0, int64_t value2 = 0);
// Nothing while the program quits; otherwise broadcastWindowMessageFromAnyThread. Any thread.
// A record queued from another thread is dropped when the program has begun to quit by the
// time the main thread reaches it.
void postMessageToWindows(int64_t code, int64_t value1 = 0, int64_t value2 = 0);

// Makes postMessageToWindows the poster of the GUI-free document code (qvWindowPost.h), so
// image and sequence documents reach the windows. Done when the window layer is linked in;
// the application may call it again at start (it is idempotent).
void installWindowPoster();

// Places `w` beside `other` (platform coordinates): side 0 right of it, 1 below, 2 left,
// 3 above, 4 or more leaves it; location 0 aligns top (left) edges, 1 centres, other values
// align bottom (right) edges. With `constrain` the window is then kept inside the visible frame
// of its screen.
void moveWindowSideBySide(WindowNS* w, WindowNS* other, int32_t side, int32_t location, bool constrain = false);
// Fits the window into the visible frame of its screen: a window taller or wider than it is
// made as small as the frame (as far as its minimum size allows), then moved inside it.
void fitWindowOnScreen(WindowNS* w);
// When `w` covers `other`, moves it beside `other` (right, left, below, above: the first side
// where, kept on the screen, it covers nothing of `other`); answers whether they are apart.
bool placeWindowClearOf(WindowNS* w, WindowNS* other);
