#include "sequence/plots/SeqPlotEnsemble.h"

#include "events/eventEnsemble.h"
#include "sequence/plots/SeqPlot.h"
#include "core/pref.h"

#include <algorithm>

namespace {

std::shared_ptr<EventEnsembleChan> seqEnsembleChannel(SeqPlotBase& p, int32_t roi) {
  const QString id = p.dataTypeID();
  if (size_t(roi) < p.detectors.size() && p.detectors[size_t(roi)]) return p.detectors[size_t(roi)]->ensembleChannel(id);
  auto chan = std::make_shared<EventEnsembleChan>();
  chan->dict.insert(QStringLiteral("dataTypeID"), id);
  chan->dict.insert(QStringLiteral("name"), QStringLiteral("%1-%2").arg(p.titleWithFilter()).arg(roi + 1));
  const int64_t n = p.unitCount() > roi ? p.pointCount() : 0;
  chan->dict.insert(QStringLiteral("waveformF32"),
                    eventEnsembleFloatBlock(n, [&](int64_t i) { return p.plotValue(roi, i, 0); }));
  chan->hasDict = true;
  return chan;
}

}  // namespace

std::shared_ptr<EventEnsembleExp> eventEnsembleExpFromSeqPlot(SeqPlotBase& plot, const QString& name,
                                                              std::vector<double> marksSec) {
  const int64_t units = plot.unitCount();
  if (units < 1) return nullptr;
  std::vector<SeqPlotBase*> plots = plot.ownerPlots();
  if (plots.empty()) plots = {&plot};
  auto exp = std::make_shared<EventEnsembleExp>();
  exp->name = name;
  for (int32_t r = 0; r < units; ++r) {
    auto cell = std::make_shared<EventEnsembleCell>();
    for (SeqPlotBase* p : plots)
      if (p && (p == &plot || p->isWindowVisible())) cell->channels.insert(p->dataTypeID(), seqEnsembleChannel(*p, r));
    // The ROI's rectangle over the whole sequence, normalised, in whole pixels: the same for the
    // ensemble whichever frame the image shows when it is made.
    const auto* roiPlot = dynamic_cast<const SeqPlot*>(&plot);
    const rectT<int> q = roiPlot ? roiPlot->unitRectOverSequence(r) : plot.unitRect(r);
    const rectT<double> px(q.minX(), q.minY(), std::abs(q.s.x), std::abs(q.s.y));
    cell->roiInfo.insert(QStringLiteral("roiID"), r);
    cell->roiInfo.insert(QStringLiteral("rectPix"), stringFromRect(px));
    cell->roiInfo.insert(QStringLiteral("isOval"), plot.ovalUnits());
    // A pixel's height follows the image's y/x pixel ratio: the ROI's µm rectangle and the
    // distances of the ensemble's text are measured with both sides.
    if (const double um = plot.micronsPerPixel(); um > 0)
      cell->roiInfo.insert(QStringLiteral("pixSizeUm"), stringFromPoint(vec2<double>(um, um * plot.pixelHeightRatio())));
    exp->cells.push_back(std::move(cell));
  }
  exp->totalDurationSec = plot.recordingDurationSec();
  std::sort(marksSec.begin(), marksSec.end());
  for (double t : marksSec) exp->periods << t;
  exp->dict.insert(QStringLiteral("lapseArrayF32"),
                   eventEnsembleFloatBlock(plot.pointCount(), [&](int64_t i) { return plot.timeOfPoint(i); }));
  exp->hasDict = true;
  return exp;
}
