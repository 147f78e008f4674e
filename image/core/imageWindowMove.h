#pragma once
// Moving an image document's open window on the screen. The window layer installs the mover;
// without one (tests, command line) nothing moves.

#include <functional>

class ImageBase;

// Moves the window by (right, down) points.
std::function<void(ImageBase*, double right, double down)>& imageWindowMover();

// Moves the open window of `image` `right` points to the right and `down` points down (nothing
// without an open window or a mover).
void moveImageWindowBy(ImageBase* image, double right, double down);
