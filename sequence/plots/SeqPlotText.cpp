// The text of a time-course plot: its title with the filters, and the table that the text export
// and the copy commands produce.

#include "core/saveFileCommit.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotTraces.h"

#include "ephys/data/EventMarkOps.h"
#include "ephys/formats/adTimeUnits.h"

#include <QSaveFile>

QString SeqPlotBase::titleWithFilter() const {
  QString t = windowTitle();
  const QString f0 = digitalFilterName(filter[0], true);
  if (!f0.isEmpty()) t += QStringLiteral(" [%1]").arg(f0);
  if (hasSecondDataSet()) {
    const QString f1 = digitalFilterName(filter[1], true);
    if (!f1.isEmpty()) t += QStringLiteral(" [%1]").arg(f1);
  }
  return t;
}

QString SeqPlotBase::timeMarksText() const { return marksAsText(ownerEventMarks(), timeUnit()); }

QString SeqPlotBase::textTable(bool allPoints, bool rawValues) {
  refreshValuesForExport();
  const AdTimeUnit* unit = adTimeUnit(timeUnit());
  const double toDisplay = adTimeUnitFactor(timeUnit());
  const QString name = windowTitle();
  const bool two = hasSecondDataSet();
  const int passes = two ? 2 : 1;
  const int64_t units = unitCount();
  const bool curves = !hidesEachCurve();
  const bool mean = showsMean(), spread = mean && showsSpread();

  QString text = timeMarksText();
  // Frames without times are counted, and the column says so.
  text += timeUnit() == kAdTimeUnitFrames ? QStringLiteral("frame")
                                          : QString::asprintf("lapse [%s]", unit ? unit->longName : "");
  for (int pass = 1; pass <= passes; ++pass) {
    const QString suffix = two ? QString::asprintf("[%d]", pass) : QString();
    if (curves)
      for (int64_t k = 0; k < units; ++k)
        if (isUnitShown(int32_t(k), pass - 1)) text += QStringLiteral("\t%1 %2").arg(name).arg(k + 1) + suffix;
    if (mean) text += QStringLiteral("\t%1 mean").arg(name) + suffix;
    if (spread) text += QStringLiteral("\t%1 stdev").arg(name) + suffix;
  }
  text += QLatin1Char('\n');

  const auto [rangeFirst, rangeLast] = pointRange();
  const int64_t first = allPoints ? 0 : rangeFirst;
  const int64_t last = allPoints ? pointCount() - 1 : rangeLast;
  for (int64_t i = first; i <= last; ++i) {
    text += QString::asprintf("%f", timeOfPoint(i) * toDisplay);
    for (int d = 0; d < passes; ++d) {
      if (curves)
        for (int64_t k = 0; k < units; ++k)
          if (isUnitShown(int32_t(k), d))
            text += QString::asprintf("\t%f", double(rawValues ? value(int32_t(k), i, d) : plotValue(int32_t(k), i, d)));
      if (mean) {
        double m, s;
        unitMeanAndSpread(*this, i, d, &m, &s);
        text += QString::asprintf("\t%f", m);
        if (spread) text += QString::asprintf("\t%f", s);
      }
    }
    text += QLatin1Char('\n');
  }
  return text;
}

statusT SeqPlotBase::exportTextTable(const QString& path, bool allPoints, bool rawValues) {
  const QByteArray bytes = textTable(allPoints, rawValues).toUtf8();
  // Written beside the target and renamed over it when whole: a failed or interrupted export
  // never leaves a cut-off table in place of the user's file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return kErrGeneral;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return kErrGeneral;
  }
  return commitSaveFile(file) ? 0 : kErrGeneral;
}
