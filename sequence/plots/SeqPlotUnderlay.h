#pragma once
// What the plots draw behind their curves from the owner's ratio settings: the grey F0 band over
// the frames the baseline is averaged from, and the ratio text that labels ratio plots.

#include "image/core/BioImageRatio.h"
#include "sequence/plots/SeqPlotBase.h"
#include "core/geometry.h"

#include <QString>

// The frames F0 is averaged over: the first (clamped to the owner's data frames) and the last
// (the count clamped to 1 .. the frames left).
void f0FrameSpan(const BioImageRatio& ratio, int64_t* first, int64_t* last);

// The band's left and right x in `area`: from the time of the first F0 frame to the time of the
// frame after the last, scaled over the plot's time range (both at the area's left edge for a
// time range of no length), not clipped. False when no band is drawn: F0 not in use, or not
// averaged from the image's own frames.
bool f0BandOfPlot(const BioImageRatio& ratio, const SeqPlotBase& plot, const rectT<double>& area, double* xa,
                  double* xb);

// The band's grey, each of red, green and blue (47872 / 65535, darker by 0.6 in a dark
// appearance).
double f0BandGrey(bool darkAppearance);

// "ratio:F/Fbase" and the others by ratio mode; "ratio:[Ca]" while calcium is shown.
QString ratioPlotLabel(const BioImageRatio& ratio);
