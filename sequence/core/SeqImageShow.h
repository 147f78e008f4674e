#pragma once
// The sequence's show step: what runs after a packet of the record was read and whenever its
// window is opened or refreshed.

#include "qvStatus.h"

#include <cstdint>

class SeqImageOnDisk;

// Shows the window (opened, or refreshed when it is open already), then brings the plots along:
// the time courses brought up to date (roisChanged), the plot windows opened (openPlots(true,
// false, 0, 0)) and told 31052. Each step runs only when the one before answered 0; the plots and
// the file plot get 31047 in every case. An image without ROIs (and not sparse) has nothing to
// plot: its plot list is not made for this. The first non-zero status, else 0. `word` is the
// window's show word, passed on for the images that show differently.
statusT seqImageSetFrame(SeqImageOnDisk& image, int64_t word);
