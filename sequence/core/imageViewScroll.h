#pragma once
// Where an image's window is scrolled to, asked by the parameter record while the window is open
// (the record stores the scroll offset the window shows, not the one it was opened with).

#include "core/geometry.h"

#include <functional>

class SeqImageOnDisk;

// The origin of the visible part of the image's view in view units (x to the right, y down); false
// when no window shows the image. The window layer installs it at start-up.
std::function<bool(const SeqImageOnDisk*, vec2<int>* origin)>& imageViewScrollOrigin();
