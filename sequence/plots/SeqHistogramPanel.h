#pragma once
// What a panel of the sequence histogram window counts: the pixel values of the current frame in
// one displayed channel, one data set per ROI (two ROIs or more), or one of the whole image; and
// the pixel walk over a ROI or the whole image that feeds it.

#include "sequence/core/SeqImage.h"
#include "plot/graphHistogram.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

// Calls `fn` (pixel index, value) for every pixel of ROI `roi` (outside the list: the whole
// image) in frame `frame` (-1: the current one) of channel `channel`. Sparse images: the scan
// points inside the ROI's rectangle, or without a ROI every point of every frame. Nothing when
// the frame's data cannot be had. Answers the number of pixels visited. With `dispMode` 0 or
// more, the values are those that display mode shows in panel `channel` (the ratio modes their
// float ratios), as the histogram panels count them.
int64_t seqImageForEachRoiPixel(SeqImage* seq, int32_t roi, const std::function<void(int64_t, double)>& fn,
                                int64_t frame, int32_t channel, int dispMode = -1);

// The number of data sets of a panel: 1 for the whole image, else one per ROI when there are two
// or more. A sparse image without ROIs has one as well: its walk already gives every point of
// every frame.
int64_t seqHistogramDataSets(int64_t roiCount, bool entireImage);

// Whether the bins are whole numbers: not in a ratio display, not for float pixels.
bool seqHistogramIntegerBins(bool ratioDisplay, int pixelType);

// Fills the panel's histogram; false (nothing changed) for a panel at or beyond `panelCount`.
// Stores the bin count in "SeqImageHistogram_winN".
bool seqHistogramLoadPanel(SeqImage* seq, graph::Histogram& h, int32_t panel, int64_t panelCount, bool entireImage,
                           bool ratioDisplay);
