#include "sequence/plots/SeqPlotMenu.h"

#include "sequence/core/SeqImage.h"

namespace {

SeqPlotMenuItem seqPlotItem(int64_t tag, const QString& title, bool enabled = true, bool checked = false) {
  SeqPlotMenuItem it;
  it.tag = tag;
  it.title = title;
  it.enabled = enabled;
  it.checked = checked;
  return it;
}

}  // namespace

std::vector<SeqPlotMenuItem> seqPlotContextMenu(const SeqPlotMenuState& s) {
  using namespace seqPlotTag;
  std::vector<SeqPlotMenuItem> m;
  if (s.sequencePlot) {
    m.push_back(s.igorInstalled ? seqPlotItem(smooth, QStringLiteral("Smooth..."))
                                : seqPlotItem(smooth, QStringLiteral("Smooth... (Igor Pro is required)"), false));
    m.push_back(seqPlotItem(differentiate, QStringLiteral("Differentiate")));
    m.push_back(seqPlotItem(integrate, QStringLiteral("Integrate")));
    m.push_back(seqPlotItem(pixelCount, QStringLiteral("plot pix num above lower range"), s.pixelCountPlotAllowed));
  }
  SeqPlotMenuItem exp = seqPlotItem(exportSubmenu, QStringLiteral("Export"));
  exp.submenu = 1;
  m.push_back(exp);
  m.push_back(seqPlotItem(dispRange, QStringLiteral("Disp Range...")));
  m.push_back(seqPlotItem(filter0, QStringLiteral("Filter %1...").arg(s.filterName0)));
  if (s.hasSecondDataSet) m.push_back(seqPlotItem(filter1, QStringLiteral("Filter(back) %1...").arg(s.filterName1)));
  SeqPlotMenuItem unit = seqPlotItem(timeUnit, QStringLiteral("Time Unit"));
  unit.submenu = 2;
  m.push_back(unit);
  m.push_back(seqPlotItem(options, QStringLiteral("Plot Options...")));
  SeqPlotMenuItem an = seqPlotItem(analyze, QStringLiteral("Analyze..."));
  an.key = QStringLiteral("Y");
  m.push_back(an);
  m.push_back(seqPlotItem(eventDetection, QStringLiteral("Event detection..."), true, s.hasDetectors));
  SeqPlotMenuItem search =
      seqPlotItem(searchEvents, QStringLiteral("Search events by scanning entire image over time cousse ..."));
  search.toolTip =
      QStringLiteral("Scans entire image with different size ROIs using the \"Event Detection\" methods.");
  m.push_back(search);
  m.push_back(seqPlotItem(ensemble, QStringLiteral("Create event detect ensemble"), s.hasDetectors));
  m.push_back(seqPlotItem(histogram, QStringLiteral("Create histogram")));
  m.push_back(seqPlotItem(flashActive, QStringLiteral("Flash Active ROI in plots"), true, s.flashActiveRoi));
  m.push_back(seqPlotItem(onlyActive, QStringLiteral("Show Only Active ROI in plots"), true, s.showOnlyActive));
  m.push_back(seqPlotItem(showMean, QStringLiteral("Show Mean"), true, s.showMean));
  m.push_back(seqPlotItem(showStdev, QStringLiteral("Show Stdev"), s.showMean, s.showStdev));
  m.push_back(seqPlotItem(hideEach, QStringLiteral("Hide Each Plot"), true, s.hideEach));
  m.push_back(seqPlotItem(linkedAd, QStringLiteral("Show linked AD sweep"), true, s.showLinkedAd));
  return m;
}

std::vector<SeqPlotMenuItem> seqPlotTimeUnitMenu(int currentUnit) {
  static const char* const names[] = {"\xC2\xB5sec", "msec", "sec", "min", "hour", "day"};
  std::vector<SeqPlotMenuItem> m;
  for (int u = -2; u <= 3; ++u)
    m.push_back(seqPlotItem(u, QString::fromUtf8(names[u + 2]), true, u == currentUnit));
  return m;
}

QString seqPlotFilterDialogTitle(const QString& windowTitle, int dataSet) {
  QString title = QStringLiteral("Filter: ") + windowTitle;
  if (dataSet == 1) title += QStringLiteral(" (back)");
  return title;
}

const char* seqPlotKindName(int32_t kind) {
  static const char* const names[] = {"plot raw1",  "plot raw2",     "plot raw3",      "plot raw4",
                                      "plot ratio", "plot ratio f2", "plot ratio f3",  "plot ratio f4",
                                      "plot ratio f3f4", "plot sparse", "segment plot", "plot lambda",
                                      "plot lambda ratio"};
  return kind >= 1001 && kind <= 1013 ? names[kind - 1001] : nullptr;
}

void storeSeqPlotOptionFields(SeqPlotOptions* o, bool box7, bool box8, int32_t field6, int32_t field4,
                              int32_t field10, int32_t field11) {
  o->switchA = !box7;
  o->switchB = !box8;
  o->lineValue = field6 < 2 ? 1 : field6;
  o->adLineWidth = field4 < 2 ? 1 : field4;
  o->adBandEdge1 = field10;
  o->adBandEdge2 = field11;
}
