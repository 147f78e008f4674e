#pragma once
// The histogram of a time-course plot: one histogram per unit of the values at the points not
// ignored, copied when the window opens, with bin count, width and start, normalised and
// cumulative forms, and the width and start derived from the value range.

#include "sequence/plots/SeqPlotBase.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QString>

#include <cstdint>
#include <vector>

// Counts that fall outside the bins: below the first, at or above the end.
struct HistogramOutOfRange {
    float below = 0;
    float above = 0;
};

// The histogram of n values into `out` (one float per bin): ceil((end - start) / w) bins of
// width w from start. Values outside the bins are dropped, or counted in the out-of-range pair
// when one is given or the histogram is cumulative (the below count is then added to bin 0).
// Normalising divides by the number of values counted. NaN values are not values: they are
// neither binned nor counted. 0; 270 when w is not above 0 or the bins cannot be counted
// (`out` left as it was); -108 when they cannot be held.
statusT histogramOfValues(const float* values, int64_t n, std::vector<float>* out, bool normalize,
                          bool cumulative, HistogramOutOfRange* outOfRange, float w, float start, float end);

// The five settings ("SeqPlotHistogramBinN", "SeqPlotHistogramBinW", "SeqPlotHistogramBinStart",
// "SeqPlotHistogramNormalize", "SeqPlotHistogramCumulative").
struct SeqPlotHistogramSettings {
    int32_t binN = 50;
    float binW = 1;
    float binStart = 0;
    bool normalize = false;
    bool cumulative = false;
};

// The settings from the preferences (missing ones written with their defaults), and back.
SeqPlotHistogramSettings loadSeqPlotHistogramSettings();
void storeSeqPlotHistogramSettings(const SeqPlotHistogramSettings& s);

class SeqPlotHistogramData {
public:
    std::vector<std::vector<float>> dat;  // per unit, the values of the points not ignored
    std::vector<RGBColor> colors;         // per unit
    float minmax[2] = {0, 0};             // of every finite value; (0, 0) without one

    // Copies the plotted values (data set 0) of every unit, leaving out ignored points, and
    // the colours: entry k of `roiColors`, red (61440, 0, 0) beyond the list.
    void collect(SeqPlotBase& plot, const std::vector<RGBColor>& roiColors);
    // The bin width and start that cover the value range with the bin count (below 2: one bin):
    // width = range / count from floor(minimum / width) x width. That start may lie below the
    // minimum and the maximum falls on the last edge or after it, so the count then grows by
    // one: every value is counted. A range of zero width (all values equal, or none) gives
    // width 1 from the value's floor, so that the histogram still shows.
    void optimize(SeqPlotHistogramSettings* s) const;
    // The histogram of each unit, in unit order; none when the width is not above 0.
    std::vector<std::vector<float>> histograms(const SeqPlotHistogramSettings& s) const;
    // "Proportions" normalised and cumulative, "Frequency" normalised, else empty.
    static QString yLabel(const SeqPlotHistogramSettings& s);
};
