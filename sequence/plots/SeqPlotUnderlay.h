#pragma once
// What the plots draw behind their curves from the owner's ratio settings: the grey F0 band over
// the frames the baseline is averaged from, and the ratio text that labels ratio plots.

#include "image/core/BioImageRatio.h"
#include "sequence/plots/SeqPlotBase.h"
#include "core/geometry.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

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

// What the plot's owner image adds to the drawing of its plots and to their Igor graphs (an
// off-line ratio sequence shades the reference ranges of its bleach correction and dots its
// fitted baselines), as the program's start-up installs it; nothing without.
struct SeqPlotOwnerMarks {
  // Pixel columns left .. right over the plot's whole height, behind the curves.
  struct Band {
    double left = 0, right = 0;
    double red = 0, green = 0, blue = 0;
  };
  std::vector<Band> bands;
  // Dots over the curves at pixel column x and a value of the plot's axis.
  struct Dot {
    double x = 0, value = 0;
    RGBColor color;
  };
  std::vector<Dot> dots;
  // A note written into the plot ("No bleach correction"), empty for none.
  QString note;
};
struct SeqPlotOwnerHooks {
  // The marks of `plot` drawn into `area` (its whole plot rectangle).
  std::function<SeqPlotOwnerMarks(SeqPlotBase& plot, const rectT<double>& area, bool darkAppearance)> marks;
  // Igor commands drawn after the plot's own, for a time axis of seconds times `unitFactor`.
  std::function<QStringList(SeqPlotBase& plot, double unitFactor)> igorCommands;
};
SeqPlotOwnerHooks& seqPlotOwnerHooks();
