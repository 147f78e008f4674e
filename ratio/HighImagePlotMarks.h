#pragma once
// What the ratio sequences add to their time-course plots: an off-line ratio sequence shades the
// head and tail reference ranges of its 1stLast bleach correction behind the curves and dots the
// kept baseline fit of every ROI into the two raw plots; a Dovek set shades the frames of its F0
// ranges and its 1stLast ranges. The same bands go to Igor Pro as draw commands.

#include "core/geometry.h"
#include "core/rgbColor.h"
#include "ratio/HighImageSettings.h"

#include <QStringList>

#include <cstdint>
#include <vector>

class DovekImage;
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

// A band of the time axis, t0 to t1 in milliseconds, its colour (16-bit components), and the
// fill pattern of its Igor rectangle (3 plain, 4 the F0 range's).
struct RatioTimeBand {
    double t0 = 0, t1 = 0;
    RGBColor color;
    int fillPattern = 3;
};

// The pixel column of time t (ms) on the plot: from the rectangle's left edge across its whole
// width over the time axis, truncated; the left edge when the axis has no length.
int32_t ratioPlotColumn(double t, const HighImagePlotArea& area);

// The off-line ratio sequence's bands: in the 1stLast modes each reference range in use, head
// first, from its first frame's time to the end of its last frame, in (52224, 65535, 26112).
std::vector<RatioTimeBand> highImageBands(HighImage& image);

// The Dovek set's bands: the F0 range in grey (47872 each, pattern 4); the second F0 range in
// light blue (39321, 52428, 65535) when in use; with a 1stLast square or exp baseline, the head
// from the first frame to the end of frame Fr0 - 1 and the tail from frame Fr1 + 1 to the end of
// the last frame, in light green (52224, 65535, 26112). A frame ends one frame interval after
// its time.
std::vector<RatioTimeBand> dovekBands(DovekImage& image);

// The Igor Pro commands that draw the bands behind an exported plot whose time axis is seconds
// times `unitFactor`; none without bands.
QStringList ratioBandIgorCommands(const std::vector<RatioTimeBand>& bands, double unitFactor);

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


