#pragma once
// The size a window opens at: big enough for its controls to show whole, within its screen.

#include <QSize>

class WindowNS;

// The content size that shows every control of the window's content whole (the content
// layout's size hint), no smaller than `wanted`, and no larger than the available area of the
// window's screen less the window's own bars and border.
QSize openingContentSize(const WindowNS* window, QSize wanted = QSize());

// Grows the content of a window that is not on the screen yet to openingContentSize (never
// shrinks it).
void growContentToShowControls(WindowNS* window);

// Moves the window so that its frame lies within the available area of its screen, where the
// frame fits there.
void keepFrameWithinScreen(WindowNS* window);
