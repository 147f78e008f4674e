#pragma once
// What a panel of the sequence histogram window counts: the pixel values of the current frame in
// one displayed channel, one data set per ROI (two ROIs or more), or one of the whole image; and
// the pixel walk over a ROI or the whole image that feeds it.

#include "sequence/core/SeqImage.h"
#include "plot/graphHistogram.h"
#include "core/qvStatus.h"
#include "plot/graphPrimitives.h"

#include <cstdint>
#include <functional>
#include <vector>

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

// The colours of a panel's data sets: one per ROI from the image's ROI colour list (a ROI beyond
// the list red) while the panel counts ROIs, so each histogram reads as its ROI; none (the plot's
// default foreground colour) for the whole image.
std::vector<graph::Color> seqHistogramColors(const SeqImage* seq, bool entireImage);

// The colour table a panel shows its channel with: the display range of the channel's record in
// the current display mode (what the image maps onto the table's 256 colours), the table drawn
// and whether it is inverted. Taken as the image draws the channel; the image's colour-table
// channel is the same afterwards.
struct SeqHistogramLut {
    double lo = 0, hi = 4096;
    int lutId = 8000;
    bool inverted = false;
};
SeqHistogramLut seqHistogramLutOf(SeqImage* seq, int32_t panel);

// One step of the colour-table strip under a panel's graph: from x0 to x1 (graph pixels along the
// x axis) in colour `entry` of the table.
struct SeqHistogramLutStep {
    double x0 = 0, x1 = 0;
    int entry = 0;
};
// The strip for the range lo .. hi on an x axis whose shown range `start` .. `start + length`
// lies on the pixels `pixelStart` .. `pixelStart + pixelLength`: 256 equal steps from lo to hi,
// values below lo in colour 0 and above hi in colour 255 (entries reversed when inverted), cut to
// the axis.
std::vector<SeqHistogramLutStep> seqHistogramLutSteps(double lo, double hi, double start, double length,
                                                      double pixelStart, double pixelLength, bool inverted);
