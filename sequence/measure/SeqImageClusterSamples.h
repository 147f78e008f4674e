#pragma once
// The samples of the cluster analysis of a sequence frame: one value per channel and sample,
// a sample being one bin of pixels of the frame or one ROI, and the histogram of a channel's
// samples over a range with an underflow and an overflow bin.

#include <cstdint>
#include <vector>

#include "core/geometry.h"

class SeqImageOnDisk;

// The pixels of a w x h block (row after row, pixel type 1 .. 7) in bins of b x b: the mean of
// each bin in index order (by x nx + bx; the last w mod b columns and h mod b rows unused). With
// exclusion bits (one per pixel, least significant bit first) a bin holding a set bit is left
// out. b = 1 gives the pixel values themselves. Nothing for b < 1 or another pixel type.
std::vector<float> binFramePixels(const void* pixels, int pixelType, int64_t b, const rectT<int>& rect,
                                  const uint8_t* exclude);

// The sample that binFramePixels makes of the bin holding pixel `pixel` of the same block: its
// bin index less the bins before it that were left out. -1 when the pixel lies outside the block,
// in the unused last columns or rows, or in a bin that was left out (and for b < 1).
int64_t binSampleIndex(vec2<int> pixel, int64_t b, const rectT<int>& rect, const uint8_t* exclude);

// M = max(N, 1) counts: bin 0 values below the start, bins 1 .. M - 2 equal parts of
// [start, end), bin M - 1 values at or above the end. A range of zero width puts every value
// in bin 1 (bin 0 when M is 1). Values that are not finite are left out.
std::vector<long> rangeHistogram(const float* values, int64_t n, vec2<double> range, int N);

// The ROI samples of the current frame: per channel (at most three, F1, F2, F3) the mean of each
// ROI's pixels, 0 where a ROI has no pixel or cannot be measured. `expandFactor` is handed to the
// ROI location of the second channel.
std::vector<std::vector<float>> clusterRoiSamples(SeqImageOnDisk* seq, double expandFactor);
