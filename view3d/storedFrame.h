#pragma once
// The pixel rectangle of the planes a sequence image stores, as the 3-D views read them.

#include "core/geometry.h"

class SeqImageOnDisk;

// In binned pixels of the sensor, where the image's ROIs and the views' regions lie: the image's
// first sub-region (a stack recorded from a camera sub-region stores frames narrower than the
// sensor's, placed where the sub-region lies), else the whole frame over the binning at (0, 0).
// Its width is the row length of every plane the image's frame data gives, and a plane's first
// pixel is the rectangle's corner.
rectT<int> storedFrameRect(const SeqImageOnDisk& image);
