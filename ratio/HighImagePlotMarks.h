#pragma once
// What an off-line ratio sequence adds to its time-course plots: the head and tail reference
// ranges of the 1stLast bleach correction shaded behind the curves, the kept baseline fit of
// every ROI dotted into the two raw plots, and the same ranges as Igor Pro draw commands.

#include "core/geometry.h"
#include "core/rgbColor.h"
#include "ratio/HighImageSettings.h"

#include <QStringList>

#include <cstdint>
#include <vector>

class HighImage;

// A range of data frames, first .. last.
struct HighImageFrameRange {
    int64_t first = 0, last = -1;
};

// The 1stLast reference ranges among the data frames first .. last: the head from
// first + omitHead to Fr0 - 1 (kept between its start and last), the tail from Fr1 + 1 (kept
// between first and its end) to last - omitTail.
void highImageReferenceRanges(const HighImageSettings& s, int64_t first, int64_t last, HighImageFrameRange* head,
                              HighImageFrameRange* tail);

// The plot as drawn: its time axis (seconds), the pixel rectangle of its curves.
struct HighImagePlotArea {
    double s0 = 0, s1 = 0;
    rectT<double> rect;
};

struct HighImagePlotMarks {
    // Pixel columns left .. right, over the plot's whole height, in the band colour.
    struct Band {
        int32_t left = 0, right = 0;
    };
    std::vector<Band> bands;
    double red = 0, green = 0, blue = 0;
    // A dot of the fitted baseline at pixel column x, value `value` of the plot's axis.
    struct Dot {
        int32_t x = 0;
        double value = 0;
        RGBColor color;
    };
    std::vector<Dot> dots;
    // "No bleach correction" is written into the plot (a plot other than the raw ones, while
    // only the fit was kept).
    bool noCorrectionNote = false;
};

// The band colour: (52224, 65535, 26112) / 65535, 60 percent of it in a dark appearance.
void highImageBandColor(bool dark, double* red, double* green, double* blue);

// The marks of one plot of the image: `rawChannel` 0 for raw plot 1, 1 for raw plot 2, -1 for
// any other plot. Bands in the 1stLast modes (1-3) for each range in use; with the baseline fit
// kept, a dot every second pixel column per ROI: the mean of the model over the ROI's fitted
// pixels (every pixel's own fit, or the one fit of the frame mean), 0 without one. A fit set
// whose sizes do not match the region (made for an earlier region or mode) is not drawn.
// `rois` are the ROIs' bounding rectangles in image pixels, `colors` their colours.
HighImagePlotMarks highImagePlotMarks(HighImage& image, int rawChannel, const HighImagePlotArea& area, bool dark,
                                      const std::vector<rectT<int>>& rois, const std::vector<RGBColor>& colors);

// The Igor Pro commands that draw the reference ranges behind an exported plot whose time axis
// is seconds times `unitFactor`: none outside the 1stLast modes or without a range in use.
QStringList highImageIgorDrawCommands(HighImage& image, double unitFactor);
