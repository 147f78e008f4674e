#pragma once
// The owner's linked A/D sweep under a time-course plot: while "Show linked AD sweep" is on and
// the image's linked A/D record holds its data, the curves keep to the upper part of the plot and
// the sweep of every shown A/D channel is drawn in a band below them, over the same times (the
// A/D record's time 0 lies at the image's first frame). Computed here without a window; the
// window strokes the paths.

#include "ephys/data/AdConv.h"
#include "sequence/plots/SeqPlotBase.h"
#include "core/geometry.h"
#include "core/rgbColor.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The band's place: its edges in percent of the plot height from its upper edge, and the line
// width setting of the A/D sweep.
struct LinkedSweepOptions {
  int32_t edge1 = 70;
  int32_t edge2 = 100;
  int32_t lineWidth = 1;
};

// The rectangle the curves are drawn in: the plot rectangle, its lower edge raised to edge1
// percent of the height below the upper edge when the sweep is shown (the views are flipped:
// the upper edge has the smaller y).
rectT<double> seqPlotTraceRect(const rectT<double>& plotRect, bool sweepShown, int32_t edge1);

struct LinkedSweepChannel {
  int channel = 0;
  SweepPath path;  // pixel points in the plot's coordinates, all finite
};

struct LinkedSweepDrawing {
  rectT<double> band;   // normalised: the sweep is clipped to it
  std::vector<LinkedSweepChannel> channels;
  double lineWidth = 1;  // the setting, 0.1 when that is below 1
  QString label;         // "ad: <data ID>", empty when the record has no ID
};

// The sweep of `ad` under the plot rectangle for the plot's time range: the band spans x of t0
// to x of t1 and edge1 to edge2 percent of the height; the A/D record shows (t0 - s, t1 - s),
// s the time of the plot's first point, and is drawn only from its own time 0 on. The record's
// display range (and its window's redraw flag) are the same afterwards. Points that are not
// finite are left out (the path starts again after them). A plot that counts frames gets the
// band and its label saying the frames have no times, without a sweep. False when nothing can be
// drawn: no data in the record, a time range or first-point time that is not finite, or a band of
// no width.
bool seqPlotLinkedSweep(AdConv& ad, const SeqPlotBase& plot, const rectT<double>& plotRect,
                        const LinkedSweepOptions& options, LinkedSweepDrawing* out);

// The colour of an A/D channel's sweep, as the A/D windows draw it (the window layer sets it);
// black without one.
std::function<RGBColor(int channel)>& linkedSweepColorHook();
RGBColor linkedSweepColor(int channel);

// The band of a linked event counter's rate curve: the lowest fifth of the plot rectangle.
rectT<double> seqPlotCounterBand(const rectT<double>& plotRect);
// The counter's seconds (since its own start) shown over the plot's time range: the range
// moved by the image's start time less the counter's (both seconds since 1970); false when the
// result is not finite.
bool seqPlotCounterSeconds(std::pair<double, double> timeRange, double imageStartSec, double counterStartSec,
                           std::pair<double, double>* out);
