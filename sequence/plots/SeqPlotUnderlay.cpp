#include "sequence/plots/SeqPlotUnderlay.h"

#include "image/core/BioImage.h"
#include "sequence/plots/SeqFilePlot.h"

#include <algorithm>
#include <cmath>

void f0FrameSpan(const BioImageRatio& ratio, int64_t* first, int64_t* last) {
  int64_t lo = 0, hi = 0, count = 1;
  ratio.dataFrameWindow(&lo, &hi);
  ratio.f0FrameRange(lo, hi, first, &count);
  *last = *first + count - 1;
}

bool f0BandOfPlot(const BioImageRatio& ratio, const SeqPlotBase& plot, const rectT<double>& area, double* xa,
                  double* xb) {
  if (!ratio.f0InUse() || ratio.f0mode != 0) return false;
  const auto [t0, t1] = plot.timeRange();
  const double start = 1000 * t0, span = 1000 * t1 - start;
  int64_t first = 0, last = 0;
  f0FrameSpan(ratio, &first, &last);
  // The file plot's points are the file's packets, not the image's frames: F0's frames lie at
  // the image's own times of those frames there.
  const auto msOfFrame = [&](int64_t frame) {
    if (plot.kind == SeqFilePlot::kKind && ratio.image) return ratio.image->frameTimeSec(frame);
    return 1000 * plot.timeOfPoint(frame);
  };
  const double a = msOfFrame(first), b = msOfFrame(last + 1);
  const double x0 = area.minX(), w = std::fabs(area.s.x);
  double l = x0, r = x0;
  if (span != 0) {
    l = x0 + w * (a - start) / span;
    r = x0 + w * (b - start) / span;
  }
  *xa = std::min(l, r);
  *xb = std::max(l, r);
  return true;
}

double f0BandGrey(bool darkAppearance) { return 47872.0 / 65535.0 * (darkAppearance ? 0.6 : 1.0); }

QString ratioPlotLabel(const BioImageRatio& ratio) { return ratio.kindText(); }

SeqPlotOwnerHooks& seqPlotOwnerHooks() {
  static SeqPlotOwnerHooks hooks;
  return hooks;
}
