// A plot sent to R: the numbers travel as raw doubles through the R data file, the drawing is
// done by R's own plot, lines, points and arrows.

#include "sequence/plots/SeqPlotBase.h"

#include "plot/AppControl.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "ephys/formats/adTimeUnits.h"
#include "core/textFormat.h"

#include <algorithm>
#include <vector>

namespace {

statusT seqPlotSendFloatsToR(Rscript& r, const QString& name, const std::vector<float>& values) {
  const std::vector<double> wide(values.begin(), values.end());
  return exportPlotToR(r, name, wide.data(), int64_t(wide.size()), false);
}

QString seqPlotRColour(double red, double green, double blue, double alpha) {
  return QString::asprintf("rgb(%.2f,%.2f,%.2f,%.2f)", red, green, blue, alpha);
}

}  // namespace

statusT SeqPlotBase::exportToR() {
  ensureRHandler();
  Rscript r;
  // A file plot has no title, and R refuses "_lapse" and " = readBin(...)": an untitled plot is
  // named after its window's title, and "plot" when that gives no name either.
  QString base = rVariableName(title());
  if (base.isEmpty()) base = rVariableName(windowTitle());
  if (base.isEmpty()) base = rVariableName(QStringLiteral("plot"));
  const int64_t n = std::max<int64_t>(0, pointCount());
  const double toDisplay = adTimeUnitFactor(timeUnit());
  const auto [y0, y1] = yRange();
  const auto [x0, x1] = xRange();
  sendRStatement(r, QString::asprintf("plot(0,0,type=\\\"n\\\", ylim = c(%f, %f), xlim=c(%f,%f),xlab=\\\"\\\",ylab=\\\"\\\")",
                                      std::min(y0, y1), std::max(y0, y1), std::min(x0, x1), std::max(x0, x1)));
  // The times go in the unit of the x limits, so that the frame and the curves agree.
  std::vector<float> buffer(static_cast<size_t>(n), 0.0f);
  std::vector<double> times(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) times[size_t(i)] = timeOfPoint(i) * toDisplay;
  const QString lapse = base + QStringLiteral("_lapse");
  exportPlotToR(r, lapse, times.data(), n, false);

  const int64_t units = unitCount();
  if (!hidesEachCurve()) {
    for (int d = 0; d < (hasSecondDataSet() ? 2 : 1); ++d)
      for (int32_t k = 0; k < units; ++k) {
        if (showsOnlyActive() && activeUnit() >= 0 && k != activeUnit()) continue;
        if (!isUnitShown(k, d)) continue;
        if (n > 0) plotValues(k, d, 0, n - 1, buffer.data());
        QString name = base;
        if (units > 1) name += QStringLiteral("_%1").arg(k + 1);
        if (d == 1) name += QStringLiteral("_back");
        if (const statusT st = seqPlotSendFloatsToR(r, name, buffer)) return st;
        const RGBColor c = unitColor(k);
        sendRStatement(r, QStringLiteral("lines(%1,%2,col=%3)")
                              .arg(lapse, name, seqPlotRColour(c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1)));
      }
  }
  if (showsMean()) {
    std::vector<float> spread(static_cast<size_t>(n), 0.0f);
    for (int64_t i = 0; i < n; ++i) {
      double m = 0, s = 0;
      unitMeanAndSpread(*this, i, 0, &m, &s);
      buffer[size_t(i)] = float(m);
      spread[size_t(i)] = float(s);
    }
    const QString mean = base + QStringLiteral("_mean");
    seqPlotSendFloatsToR(r, mean, buffer);
    // Black: the model draws for no screen, and an export has no foreground of its own here.
    const QString ink = seqPlotRColour(0, 0, 0, 1);
    sendRStatement(r, QStringLiteral("points(%1,%2,cex=1,pch=1,col=%3)").arg(lapse, mean, ink));
    if (showsSpread()) {
      const QString sd = base + QStringLiteral("_std");
      seqPlotSendFloatsToR(r, sd, spread);
      sendRStatement(r, QStringLiteral("arrows(%1,%2-%3,%1,%2+%3, length=0,col=%4)").arg(lapse, mean, sd, ink));
    }
  }
  return 0;
}
