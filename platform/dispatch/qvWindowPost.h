#pragma once
// Command records to every window from code that cannot reach the window layer: the document
// classes of the image and sequence folders are built without Qt Widgets, yet must tell the
// windows that a frame or data changed.
//
// The window layer installs its poster (postMessageToWindows) when it is linked in; until one is
// installed, posts go nowhere. The poster must behave as postMessageToWindows does: nothing
// while the program quits, delivery at once on the main thread, queued on the main queue from
// any other thread, every window receiving the record (code, value1, value2, null pointer).
#include <cstdint>

using qvWindowPosterFn = void (*)(int64_t code, int64_t value1, int64_t value2);

// Installs the poster (null removes it). Any thread.
void qvSetWindowPoster(qvWindowPosterFn poster);
// The installed poster, or null.
qvWindowPosterFn qvWindowPoster();
// Posts a command record to every window through the installed poster; nothing without one.
// Any thread.
void qvPostToWindows(int64_t code, int64_t value1 = 0, int64_t value2 = 0);
