#pragma once
// The lifetime histogram of one ROI of a sequence: the photons of the ROI's pixels in the
// current channel (the first) at the current z slice, over the frames the display shows
// together (the current one and those it averages with it), as the side panel's lifetime box
// shows it while a ROI is selected.

#include "core/qvStatus.h"

#include <cstdint>

class FlimHist;
class SeqImageOnDisk;

// `out` emptied and filled (not fitted). 0; 256 without lifetime data, for a ROI that is not
// one of the image's, when a frame's pixels are not loaded, or when the photon tables do not
// hold a pixel (the photons counted up to it stay).
statusT seqFlimRoiHistogram(SeqImageOnDisk& image, int32_t roi, FlimHist& out);
