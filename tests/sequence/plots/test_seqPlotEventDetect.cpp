// The event detectors of a time-course plot: detection of an analytic signal through the plot's
// values, the event parameters and the table over all ROIs, navigation from ROI to ROI, the
// names and labels, the re-detection of all units off the calling thread, and the overlay of
// another plot in the peak display.

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "sequence/plots/SeqChildPlot.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/SeqParticlePlot.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotEnsemble.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "events/eventEnsemble.h"

#include "events/eventDetectExport.h"
#include "events/eventDetectInfo.h"
#include "ephys/formats/adTimeUnits.h"
#include "core/pref.h"
#include "platform/dispatch/qvWindowPost.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Triangular pulses of height 4 and half-base 8 points on a zero baseline, 10 ms a point (every
// value exact in single precision).
float trianglePulse(int64_t i, const std::vector<int64_t>& centres) {
  float v = 0;
  for (int64_t c : centres) v += std::max(0.0f, 4.0f - 0.5f * float(std::llabs(i - c)));
  return v;
}

class EventPlot : public SeqPlotBase {
 public:
  int64_t points = 1000;
  std::vector<std::vector<int64_t>> pulses{{100, 400, 750}};
  std::vector<rectT<int>> rects;
  std::vector<uint8_t> ignored;
  float scale = 1.0f;  // multiplies every value
  double um = 0;
  bool oval = false, background = false, visible = true;
  int unitCode = 0;
  int32_t active = -1;
  int changedMarks = 0;
  double height = 0;
  std::vector<SeqPlotBase*> siblings;
  QString name = QStringLiteral("raw1");

  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return int64_t(pulses.size()); }
  double timeOfPoint(int64_t i) const override { return 0.01 * double(i); }
  float value(int32_t k, int64_t i, int) const override {
    if (k < 0 || size_t(k) >= pulses.size()) return 0;
    return scale * trianglePulse(i, pulses[size_t(k)]);
  }
  std::pair<double, double> yDataExtent() override { return {0, 5}; }
  std::vector<uint8_t> ignoredPoints() const override { return ignored; }
  int timeUnit() const override { return unitCode; }
  QString title() const override { return name; }
  bool hasBackgroundUnit() const override { return background; }
  rectT<int> unitRect(int32_t k) const override { return size_t(k) < rects.size() ? rects[size_t(k)] : rectT<int>(); }
  bool ovalUnits() const override { return oval; }
  double micronsPerPixel() const override { return um; }
  double heightRatio = 1.0;
  double pixelHeightRatio() const override { return heightRatio; }
  int32_t activeUnit() const override { return active; }
  void setActiveUnit(int32_t k) override { active = k; }
  void markOwnerChanged() override { ++changedMarks; }
  std::vector<SeqPlotBase*> ownerPlots() const override { return siblings; }
  bool isWindowVisible() const override { return visible; }
  double visibleHeight() const override { return height; }
};

EventDetectSeqPlot* seqDetector(SeqPlotBase& p, size_t k) {
  return dynamic_cast<EventDetectSeqPlot*>(p.detectors[k].get());
}

// Gives the plot one detector per unit (each of unit k) with the default settings.
void addDetectors(EventPlot& p) {
  p.detectors.clear();
  for (int64_t k = 0; k < p.unitCount(); ++k) p.detectors.push_back(p.makeDetector(int32_t(k)));
}

// Puts `count` hand-made events into set 0 of a detector.
void giveEvents(EventDetect& d, int64_t count) {
  d.sets[0].events.resize(count, true);
  for (int64_t e = 0; e < count; ++e) d.sets[0].events.data()[e].peakPos = int32_t(10 * e);
}

}  // namespace

TEST(SeqPlotEventDetect, detectsTheAnalyticPulsesWithTheirParameters) {
  EventPlot p;
  addDetectors(p);
  EventDetectSeqPlot& d = *seqDetector(p, 0);
  d.sets[0].slopeDetectWidthMsec = 30.0f;  // three points
  ASSERT_EQ(d.detect(0, p.points + 50, false, false), 0);  // the end is clamped
  // Detection marks every unit for re-detection and the image for saving.
  EXPECT_TRUE(p.needsEventDetection);
  EXPECT_EQ(p.changedMarks, 1);

  const auto rows = d.eventParamDicts(0);
  ASSERT_EQ(rows.size(), 3u);
  const int64_t centres[] = {100, 400, 750};
  for (size_t e = 0; e < 3; ++e) {
    const auto& r = rows[e];
    const double c = double(centres[e]);
    SCOPED_TRACE(e);
    // Threshold 1 of a height-4 triangle: from 6 points before the peak to 6 after.
    EXPECT_EQ(r.at("lapseFrame"), c);
    EXPECT_EQ(r.at("startFrame"), c - 6);
    EXPECT_EQ(r.at("endFrame"), c + 6);
    EXPECT_NEAR(r.at("lapseSec"), 0.01 * c, 1e-12);
    EXPECT_NEAR(r.at("startSec"), 0.01 * (c - 6), 1e-12);
    EXPECT_NEAR(r.at("endSec"), 0.01 * (c + 6), 1e-12);
    EXPECT_EQ(r.at("peakVal"), 4.0);
    EXPECT_EQ(r.at("baseVal"), 0.0);
    // Over the slope window from the start: 1 at the start, 2.5 three points on, per 30 ms.
    EXPECT_NEAR(r.at("slopePerMs"), 1.5 / 30.0, 1e-7);
    // Points within 2 .. 4 are those up to 4 from the peak; the first outside lie 5 away on each
    // side: 10 points apart, the time of point 10 (0.1 s).
    EXPECT_NEAR(r.at("halfWidthSec"), 0.1, 1e-12);
    // Sum over the 13 points above threshold (4 x 13 - (1 + .. + 6) = 31) x 10 ms.
    EXPECT_NEAR(r.at("areaUnderCurve"), 0.31, 1e-9);
  }
}

TEST(SeqPlotEventDetect, downwardEventsAndTimesInTheDisplayUnit) {
  EventPlot p;
  p.scale = -1.0f;
  p.unitCode = -1;  // ms
  addDetectors(p);
  EventDetectSeqPlot& d = *seqDetector(p, 0);
  d.sets[0].detectThresReal = -1.0f;
  d.sets[0].slopeDetectWidthMsec = 30.0f;
  ASSERT_EQ(d.detect(0, p.points - 1, false, false), 0);
  const auto rows = d.eventParamDicts(0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NEAR(rows[1].at("lapseSec"), 4000.0, 1e-9);
  EXPECT_EQ(rows[1].at("peakVal"), -4.0);
  // A downward event starts below the threshold: -1.5, five points before the peak.
  EXPECT_NEAR(rows[1].at("startSec"), 3950.0, 1e-9);
  EXPECT_NEAR(rows[1].at("halfWidthSec"), 100.0, 1e-9);
  // The slope stays per millisecond (-1.5 to -3 over 30 ms); the area (|-29| x 10 ms) takes the
  // display unit.
  EXPECT_NEAR(rows[1].at("slopePerMs"), -1.5 / 30.0, 1e-7);
  EXPECT_NEAR(rows[1].at("areaUnderCurve"), 290.0, 1e-6);
  std::map<std::string, QString> titles;
  d.eventParamColumns(0, &titles);
  EXPECT_EQ(titles["lapseSec"], QStringLiteral("peak time [ms]"));
}

TEST(SeqPlotEventDetect, noDataAnswers256) {
  EventPlot p;
  p.points = 0;
  addDetectors(p);
  EXPECT_EQ(seqDetector(p, 0)->detect(0, 10, false, false), 256);
  EventDetectSeqPlot loose;  // no plot
  EXPECT_EQ(loose.detect(0, 10, false, false), 256);
  EXPECT_EQ(loose.valueAt(3), 0.0f);
  EXPECT_TRUE(loose.layoutDragText().isEmpty());
}

TEST(SeqPlotEventDetect, tableListsEveryRoiAndItsEvents) {
  EventPlot p;
  p.pulses = {{100}, {}, {200, 300}};
  // The second ROI drawn leftward and upward: listed from its left edge with positive sizes.
  p.rects = {rectT<int>(1, 2, 3, 4), rectT<int>(20, 30, -5, -6), rectT<int>(0, 0, 8, 8)};
  addDetectors(p);
  for (auto& d : p.detectors) ASSERT_EQ(d->detect(0, p.points - 1, false, false), 0);
  const QString t = p.detectors[1]->eventTableText(0);
  const QStringList lines = t.split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 7);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ROI (box)\tleft (pix)\ttop (pix)\twidth (pix)\theight (pix)\tleft (µm)\t"
                                                  "top (µm)\twidth (µm)\theight (µm)\tevent\tpeak time [s]\t")));
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tend frame\t")));
  EXPECT_EQ(lines[1], QStringLiteral("1\t1\t2\t3\t4\t-\t-\t-\t-"));
  // The default slope window (2 ms) is shorter than a point: no slope over no time.
  EXPECT_EQ(lines[2], QStringLiteral("\t\t\t\t\t\t\t\t\t1\t1\t4\t0\t0.94\t1.06\t\t0.1\t0.31\t100\t94\t106\t"));
  EXPECT_EQ(lines[3], QStringLiteral("2\t15\t24\t5\t6\t-\t-\t-\t-"));
  EXPECT_EQ(lines[4], QStringLiteral("3\t0\t0\t8\t8\t-\t-\t-\t-"));
  EXPECT_TRUE(lines[5].startsWith(QStringLiteral("\t\t\t\t\t\t\t\t\t1\t2\t")));
  EXPECT_TRUE(lines[6].startsWith(QStringLiteral("\t\t\t\t\t\t\t\t\t2\t3\t")));

  // A set without events anywhere has no table, and all tables leave it out.
  EXPECT_TRUE(p.detectors[0]->eventTableText(2).isEmpty());
  EXPECT_EQ(p.detectors[0]->allEventTablesText(), t + QStringLiteral("\n\n"));

  // Calibrated: micrometres with six decimals, "." whatever the locale; oval ROIs named so.
  p.um = 0.5;
  p.oval = true;
  const QStringList cal = p.detectors[0]->eventTableText(0).split(QLatin1Char('\n'));
  EXPECT_TRUE(cal[0].startsWith(QStringLiteral("ROI (oval)\t")));
  EXPECT_EQ(cal[1], QStringLiteral("1\t1\t2\t3\t4\t0.500000\t1.000000\t1.500000\t2.000000"));

}

TEST(SeqPlotEventDetect, nextAndPreviousEventWalkOverRois) {
  struct Case {
    const char* what;
    std::vector<int64_t> counts;  // events per ROI
    int32_t active;                // active ROI before
    int from;                      // detector asked
    int32_t selected;              // its selected event
    bool next;
    int32_t activeAfter;
    int at;                        // detector whose selection is checked
    int32_t selectedAfter;
  } cases[] = {
      {"within the unit", {3, 2}, 0, 0, 0, true, 0, 0, 1},
      {"one detector wraps forward", {3}, 0, 0, 2, true, 0, 0, 0},
      {"one detector wraps backward", {3}, 0, 0, 0, false, 0, 0, 2},
      {"to the next ROI with events", {2, 0, 0, 4}, 0, 0, 1, true, 3, 3, 0},
      {"past the last ROI to the first", {2, 0, 1}, 2, 2, 0, true, 0, 0, 0},
      {"no active ROI: from ROI 0", {0, 2, 1}, -1, 2, 0, true, 1, 1, 0},
      {"backward to the last event of the ROI before", {2, 0, 3}, 0, 0, 0, false, 2, 2, 2},
      {"backward without active ROI: from the last", {1, 4, 0}, -1, 0, 0, false, 1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventPlot p;
    p.pulses.assign(c.counts.size(), {});
    addDetectors(p);
    for (size_t k = 0; k < c.counts.size(); ++k) giveEvents(*p.detectors[k], c.counts[k]);
    p.active = c.active;
    p.detectors[size_t(c.from)]->selectedEvent = c.selected;
    if (c.next)
      p.detectors[size_t(c.from)]->nextEvent();
    else
      p.detectors[size_t(c.from)]->previousEvent();
    EXPECT_EQ(p.active, c.activeAfter);
    EXPECT_EQ(p.detectors[size_t(c.at)]->selectedEvent, c.selectedAfter);
  }
}

TEST(SeqPlotEventDetect, navigationWithoutAnyEventStopsAfterOneTurn) {
  EventPlot p;
  p.pulses.assign(4, {});
  addDetectors(p);
  p.active = 1;
  p.detectors[1]->nextEvent();
  p.detectors[1]->previousEvent();
  EXPECT_EQ(p.active, 1);
}

namespace {

// The notices posted to every window: code, then the image.
std::vector<std::pair<int64_t, int64_t>>& seqEventPostedNotices() {
  static std::vector<std::pair<int64_t, int64_t>> posted;
  return posted;
}

void seqEventRecordNotice(int64_t code, int64_t value1, int64_t) { seqEventPostedNotices().push_back({code, value1}); }

}  // namespace

// The file plot, the particle plots and the child plots are plots of the image's ROIs too:
// stepping past a ROI's last event makes the next ROI with events the image's active ROI (and
// tells every window, whose event information follows it), and their event tables list each
// ROI's rectangle. They kept the active ROI (a child plot had none), so the step went nowhere,
// and listed every ROI as a rectangle of zeros.
TEST(SeqPlotEventDetect, RegressionEveryPlotOfAnImagesRoisStepsToTheNextRoiAndListsItsRectangle) {
  SeqImageOffline img(1);
  ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 32, 32, 1, 4, 1, nullptr, nullptr, 0), 0);
  img.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
  img.roiList.add(Roi(rectT<double>(10, 12, 5, 6)));
  img.roiList.add(Roi(rectT<double>(20, 3, 7, 8)));
  img.pixelSizeUm = 0.5f;
  img.ovalRois = true;

  SeqFilePlot file;
  file.owner = &img;
  const float raw[3] = {1, 2, 3};
  for (int p = 0; p < 4; ++p) file.appendPoint(1000.0 * p, raw, nullptr, 3);
  SeqParticlePlotSet set(&img);
  ASSERT_TRUE(set.table(0).allocate(3, 4));
  SeqParticlePlot particles(&set, 0, SeqParticlePlotSet::name(0, 0));

  ASSERT_EQ(img.series[0].allocate(4, 3, false), 0);
  SeqPlot raw1(&img, 0);
  SeqChildPlot derivative(&raw1, SeqChildPlot::kDerivative);

  struct Kind {
    const char* what;
    SeqPlotBase* plot;
  } kinds[] = {{"file plot", &file}, {"particle plot", &particles}, {"derivative of raw1", &derivative}};
  const qvWindowPosterFn formerPoster = qvWindowPoster();
  qvSetWindowPoster(&seqEventRecordNotice);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    SeqPlotBase& plot = *k.plot;
    ASSERT_EQ(plot.unitCount(), 3);
    plot.detectors.clear();
    for (int32_t u = 0; u < 3; ++u) plot.detectors.push_back(plot.makeDetector(u));
    giveEvents(*plot.detectors[0], 2);
    giveEvents(*plot.detectors[2], 3);
    img.activeRoi = 0;
    seqEventPostedNotices().clear();

    // From ROI 0's last event past ROI 1 (no events) to ROI 2's first.
    plot.detectors[0]->selectedEvent = 1;
    plot.detectors[0]->nextEvent();
    EXPECT_EQ(img.activeRoi, 2);
    EXPECT_EQ(plot.activeUnit(), 2);
    EXPECT_EQ(plot.detectors[2]->selectedEvent, 0);
    const int64_t image = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&img)));
    EXPECT_EQ(seqEventPostedNotices(), (std::vector<std::pair<int64_t, int64_t>>{{31058, image}}));
    // And back from ROI 2's first event to ROI 0's last.
    plot.detectors[2]->previousEvent();
    EXPECT_EQ(img.activeRoi, 0);
    EXPECT_EQ(plot.detectors[0]->selectedEvent, 1);
    EXPECT_EQ(seqEventPostedNotices().size(), 2u);

    const QStringList lines = plot.detectors[0]->eventTableText(0).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ROI (oval)\t"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("1\t1\t2\t3\t4\t0.500000\t1.000000\t1.500000\t2.000000"));
    EXPECT_EQ(lines[4], QStringLiteral("2\t10\t12\t5\t6\t5.000000\t6.000000\t2.500000\t3.000000"));
    EXPECT_EQ(lines[5], QStringLiteral("3\t20\t3\t7\t8\t10.000000\t1.500000\t3.500000\t4.000000"));
  }
  qvSetWindowPoster(formerPoster);
}

// Only the plot's own detectors copy their tables over every unit; a detector of one unit and data
// set of the plot (the spike detector of a pixel row, the detection dialog's of a sparse plot)
// copies its own table under its name and set, as every other detector does.
TEST(SeqPlotEventDetect, copiedTablesOfADetectorOfOneUnitAreHeadedByItsNameAndSet) {
  EventPlot p;
  p.pulses = {{100}, {200, 300}};
  EventDetectSeq whole;
  whole.plot = &p;
  whole.pos = 1;
  EventDetectSeqMultiple unit;
  unit.plot = &p;
  unit.unit = 1;
  struct Case {
    const char* what;
    EventDetect* d;
    const char* name;
  };
  for (const Case& c : {Case{"a detector of the plot", &whole, "raw1"}, Case{"a detector of one unit", &unit, "raw1-2"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.d->detect(0, p.points - 1, false, false), 0);
    ASSERT_EQ(c.d->sets[0].events.count(), 2);
    ASSERT_EQ(c.d->sets[1].events.count(), 0);
    const QString table = c.d->eventTableText(0);
    EXPECT_EQ(table.count(QLatin1Char('\n')), 3);
    EXPECT_EQ(c.d->allEventTablesText(),
              QString::fromLatin1(c.name) + QStringLiteral(" event detect set[1] ") + table + QStringLiteral("\n"));
  }
}

TEST(SeqPlotEventDetect, namesAndLabels) {
  EventPlot p;
  p.pulses.assign(5, {});
  addDetectors(p);
  EventDetectSeqPlot& d = *seqDetector(p, 1);
  // The plain plot name and, for a unit detector, the unit from 1.
  EXPECT_EQ(d.EventDetectSeq::dataName(), QStringLiteral("raw1"));
  EXPECT_EQ(d.dataName(), QStringLiteral("raw1-2"));
  p.filter[0].mode = 1;
  const QString filtered = d.EventDetectSeq::dataName();
  EXPECT_TRUE(filtered.startsWith(QStringLiteral("raw1 [")) && filtered.endsWith(QLatin1Char(']')));
  EXPECT_EQ(d.dataName(), filtered + QStringLiteral("-2"));

  giveEvents(d, 12);
  p.active = 2;
  EXPECT_EQ(d.eventCountLabel(), QStringLiteral(" / 12 (3/5)"));
  p.active = -1;
  EXPECT_EQ(d.eventCountLabel(), QStringLiteral(" / 12 (0/5)"));
  EXPECT_TRUE(d.isUnitDetector());
  EXPECT_EQ(d.unitCount(), 1);
  EXPECT_TRUE(d.isSequenceData());
  EXPECT_FALSE(d.hasSeparateSource());
}

TEST(SeqPlotEventDetect, layoutDragTextNamesTheSelectedEvent) {
  EventPlot p;
  p.pulses = {{}, {100, 400}};
  p.unitCode = -1;
  addDetectors(p);
  EventDetectSeqPlot& d = *seqDetector(p, 1);
  ASSERT_EQ(d.detect(0, p.points - 1, false, false), 0);
  d.selectedEvent = 1;
  EXPECT_EQ(d.layoutDragText(), QStringLiteral("raw1\nroi:2, event# 2, peak time:4000.000 ms"));
  d.selectedEvent = 5;
  EXPECT_TRUE(d.layoutDragText().isEmpty());
}

TEST(SeqPlotEventDetect, dialogOfAnyUnitIsTheFirstUnits) {
  EventPlot p;
  p.pulses.assign(3, {});
  addDetectors(p);
  // Cancelled (the base has no dialog): the image is not marked.
  EXPECT_EQ(p.detectors[2]->runDialog(false), 257);
  EXPECT_EQ(p.changedMarks, 0);
}

TEST(SeqPlotEventDetect, resetKeepsSwitchesChannelAndPosition) {
  EventPlot p;
  addDetectors(p);
  EventDetect& d = *p.detectors[0];
  d.sets[0].usesw = false;
  d.sets[2].usesw = true;
  d.sets[2].detectThresReal = 7.0f;
  d.chan = 1;
  d.pos = 9;
  d.resetToDefaults();
  EXPECT_FALSE(d.sets[0].usesw);
  EXPECT_TRUE(d.sets[2].usesw);
  EXPECT_EQ(d.sets[2].detectThresReal, defaultEventDetectRec().sets[2].detectThresReal);
  EXPECT_EQ(d.chan, 1);
  EXPECT_EQ(d.pos, 9);
}

TEST(SeqPlotEventDetect, restoredDetectorsReadTheirOwnUnits) {
  EventPlot p;
  p.pulses = {{100}, {300, 500}};
  addDetectors(p);
  std::vector<uint8_t> bytes;
  p.writePlotState(&bytes);
  EventPlot q;
  q.pulses = p.pulses;
  const uint8_t* at = bytes.data();
  ASSERT_EQ(q.readPlotState(&at, bytes.data() + bytes.size()), 0);
  ASSERT_EQ(q.detectors.size(), 2u);
  EventDetectSeqPlot* d = seqDetector(q, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->unit, 1);
  ASSERT_EQ(d->detect(0, q.points - 1, false, false), 0);
  EXPECT_EQ(d->sets[0].events.count(), 2);
}

// ---- re-detection -----------------------------------------------------------------------------

// A plot of frames without times counts frames (numbered from 1) and took a frame as a second,
// so that the offered 2 ms of the shortest event and of the slope width were 0.002 frame: a
// one-frame spike passed as an event and the slope was 0. A detector there counts its
// milliseconds in frames: the offered settings are 2 frames, and the times, widths, slopes and
// the area it reports are in frames, under "frame".
TEST(SeqPlotEventDetect, RegressionDetectionOnCountedFramesTakesItsSettingsInFrames) {
  class FramesPlot : public EventPlot {
   public:
    std::vector<int64_t> spikes{100, 200};  // one frame of height 4
    double timeOfPoint(int64_t i) const override { return double(i + 1); }
    bool countsFrames() const override { return true; }
    int timeUnit() const override { return kAdTimeUnitFrames; }
    float value(int32_t k, int64_t i, int d) const override {
      const bool spike = k == 0 && std::find(spikes.begin(), spikes.end(), i) != spikes.end();
      return spike ? 4.0f : EventPlot::value(k, i, d);
    }
  };
  FramesPlot p;
  p.points = 300;
  p.pulses = {{60, 150, 240}};
  addDetectors(p);
  EventDetectSeqPlot& d = *seqDetector(p, 0);
  ASSERT_TRUE(d.countsFrames());
  EXPECT_EQ(d.settingTimeName(), QStringLiteral("frame"));
  // The offered settings.
  ASSERT_EQ(d.sets[0].leastNecessaryMsec, 2.0f);
  ASSERT_EQ(d.sets[0].slopeDetectWidthMsec, 2.0f);
  ASSERT_EQ(d.detect(0, p.points - 1, false, false), 0);
  EXPECT_EQ(d.sets[0].leastNecessaryPts, 2);
  EXPECT_EQ(d.sets[0].slopeDetectWidthPts, 2);
  const auto rows = d.eventParamDicts(0);
  ASSERT_EQ(rows.size(), 3u) << "the one-frame spikes are shorter than the shortest event";
  const int64_t centres[] = {60, 150, 240};
  for (size_t e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    const double frame = double(centres[e] + 1);  // the plot numbers its frames from 1
    EXPECT_EQ(rows[e].at("lapseFrame"), double(centres[e]));
    EXPECT_NEAR(rows[e].at("lapseSec"), frame, 1e-9);
    EXPECT_NEAR(rows[e].at("startSec"), frame - 6, 1e-9);
    EXPECT_NEAR(rows[e].at("endSec"), frame + 6, 1e-9);
    // 1 at the start, 2 two frames on: 0.5 a frame.
    EXPECT_NEAR(rows[e].at("slopePerMs"), 0.5, 1e-7);
    // The first frames outside the half-amplitude band lie 5 frames either side of the peak (the
    // time of point 10 read 11 frames, the frames being numbered from 1).
    EXPECT_NEAR(rows[e].at("halfWidthSec"), 10.0, 1e-9);
    EXPECT_NEAR(rows[e].at("areaUnderCurve"), 31.0, 1e-6);
  }
  std::map<std::string, QString> titles;
  d.eventParamColumns(0, &titles);
  EXPECT_EQ(titles["lapseSec"], QStringLiteral("peak time [frame]"));
  EXPECT_EQ(titles["halfWidthSec"], QStringLiteral("half width [frame]"));
  EXPECT_EQ(titles["slopePerMs"], QStringLiteral("slope [/frame]"));
  // The Igor export of the set's measures counts frames and says so.
  const EventIgorSetExport igor = eventDetectSetIgorExport(d, 0, eventDetectIgorSettings());
  EXPECT_TRUE(igor.log.startsWith(QStringLiteral("times in frames"))) << igor.log.toStdString();
  EXPECT_TRUE(igor.log.contains(QStringLiteral("_lapse: n=3 mean=151 "))) << igor.log.toStdString();
  // Each event lasts 12 frames, from its start to its end.
  EXPECT_TRUE(igor.log.contains(QStringLiteral("_opentm: n=3 mean=12 sd=0"))) << igor.log.toStdString();

  // The marks lie at their frames over the plot's frames 1 .. 300.
  p.setTimeRangeStart(1);
  p.setTimeRangeEnd(300);
  p.setYRange(0, 4);
  const rectT<double> r(0, 0, 299, 100);
  const auto marks = seqPlotEventMarks(p, PlotPixelMap(r, p.timeRange(), p.yRange()), {});
  ASSERT_EQ(marks.size(), 3u);
  for (size_t e = 0; e < 3; ++e) EXPECT_NEAR(marks[e].x, double(centres[e]), 1e-9) << e;
  // The detector's shown range is the plot's, through its own seconds and back.
  const auto shown = d.shownTimeRange();
  d.setShownTimeRange(shown.first, shown.second);
  EXPECT_NEAR(p.timeRange().first, 1.0, 1e-9);
  EXPECT_NEAR(p.timeRange().second, 300.0, 1e-9);

  // An event ensemble keeps the plot's own times, as its lapse array does: a frame at its number.
  const auto chan = d.ensembleChannel(QStringLiteral("raw1"));
  ASSERT_TRUE(chan && !chan->detectSets.empty());
  ASSERT_EQ(chan->detectSets[0]->events.size(), 3u);
  for (size_t e = 0; e < 3; ++e)
    EXPECT_NEAR(chan->detectSets[0]->events[e]->dict.value(QStringLiteral("lapseSec")).toDouble(),
                double(centres[e] + 1), 1e-9)
        << e;

  // Detection by the plot's worker finds the same events.
  p.needsEventDetection = true;
  ASSERT_TRUE(p.redetectEvents());
  ASSERT_TRUE(p.waitForRedetection(10000));
  ASSERT_EQ(p.detectors[0]->sets[0].events.count(), 3);
  for (int64_t e = 0; e < 3; ++e) EXPECT_EQ(p.detectors[0]->sets[0].events.data()[e].peakPos, centres[e]) << e;
}

TEST(SeqPlotEventDetect, redetectionGivesEveryUnitTheFirstUnitsSettings) {
  EventPlot p;
  p.pulses = {{100}, {200, 300}, {400, 500, 600}, {700}};
  p.background = true;
  p.detectors.push_back(p.makeDetector(0));
  p.detectors[0]->sets[0].detectThresReal = 2.2f;
  p.needsEventDetection = true;
  ASSERT_TRUE(p.redetectEvents());
  EXPECT_FALSE(p.needsEventDetection);
  ASSERT_TRUE(p.waitForRedetection(10000));
  ASSERT_EQ(p.detectors.size(), 4u);
  const int64_t expected[] = {1, 2, 3, 0};  // the background unit detects nothing
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(p.detectors[k]->sets[0].events.count(), expected[k]);
    EXPECT_EQ(p.detectors[k]->sets[0].detectThresReal, 2.2f);
    EXPECT_EQ(seqDetector(p, k)->unit, int32_t(k));
  }
  // Threshold 2.2: 3 points either side of the peak.
  EXPECT_EQ(p.detectors[2]->sets[0].events.data()[1].startPos, 497);
  // Nothing asked: nothing runs.
  EXPECT_FALSE(p.redetectEvents());
}

// The drawing once waited, without limit, for a re-detection on the main thread: it now returns
// at once, the results arrive through the main queue, and the worker reads values copied when it
// started (never the plot, whose caches the main thread may drop meanwhile).
TEST(SeqPlotEventDetect, regressionRedetectionNeverBlocksTheCaller) {
  EventPlot p;
  p.pulses = {{100, 400}};
  addDetectors(p);
  p.needsEventDetection = true;
  ASSERT_TRUE(p.redetectEvents());
  // Before the main queue runs, nothing has arrived, whatever the worker has done.
  EXPECT_TRUE(p.isRedetecting());
  EXPECT_EQ(p.detectors[0]->sets[0].events.count(), 0);
  p.pulses = {{100, 400, 700, 900}};
  p.dropFilteredCaches();
  ASSERT_TRUE(p.waitForRedetection(10000));
  EXPECT_EQ(p.detectors[0]->sets[0].events.count(), 2);
}

TEST(SeqPlotEventDetect, regressionRedetectionOutlivingItsPlot) {
  auto p = std::make_unique<EventPlot>();
  p->points = 200000;
  p->pulses = {{100}, {200}, {300}};
  addDetectors(*p);
  p->needsEventDetection = true;
  ASSERT_TRUE(p->redetectEvents());
  p.reset();
  // The finishing block finds no plot and touches nothing.
  qvRunMainQueueUntil([]() { return false; }, dispatch_time(DISPATCH_TIME_NOW, 300 * NSEC_PER_MSEC));
  SUCCEED();
}

TEST(SeqPlotEventDetect, laterRedetectionWins) {
  EventPlot p;
  p.pulses = {{100}};
  addDetectors(p);
  p.needsEventDetection = true;
  ASSERT_TRUE(p.redetectEvents());
  p.detectors[0]->sets[0].detectThresReal = 6.0f;  // above every pulse
  p.needsEventDetection = true;
  ASSERT_TRUE(p.redetectEvents());
  ASSERT_TRUE(p.waitForRedetection(10000));
  EXPECT_EQ(p.detectors[0]->sets[0].events.count(), 0);
}

// ---- overlay of another plot in the peak display ---------------------------------------------

namespace {

struct OverlayPlots {
  EventPlot a, b, c;
  OverlayPlots() {
    a.name = QStringLiteral("raw1");
    b.name = QStringLiteral("raw2");
    c.name = QStringLiteral("ratio1");
    for (EventPlot* p : {&a, &b, &c}) {
      p->siblings = {&a, &b, &c};
      p->pulses = {{}, {}};
    }
    a.visible = false;
    // The overlay: unit 1 is 2 x i at point i.
    c.pulses = {{}, {}};
    c.scale = 1.0f;
  }
};

class RampPlot : public EventPlot {
 public:
  float value(int32_t k, int64_t i, int) const override { return k == 1 ? 2.0f * float(i) : 0.0f; }
};

}  // namespace

TEST(SeqPlotEventDetect, overlayCandidatesLeaveOutTheOwnAndHiddenPlots) {
  OverlayPlots o;
  addDetectors(o.b);
  EXPECT_EQ(o.b.detectors[0]->channelOverlayNames(), QStringList{QStringLiteral("ratio1 plot")});
  o.a.visible = true;
  EXPECT_EQ(o.b.detectors[0]->channelOverlayNames(),
            (QStringList{QStringLiteral("raw1 plot"), QStringLiteral("ratio1 plot")}));
}

TEST(SeqPlotEventDetect, overlayAxisAndTrace) {
  RampPlot ov;
  ov.name = QStringLiteral("ratio1");
  ov.pulses = {{}, {}};
  ov.yRange();
  ov.setYRange(0, 100);
  ov.height = 400;  // twice the display's height: the axis spans half the window's 100
  ov.ignored.assign(1000, 0);
  ov.ignored[52] = 1;
  EventPlot own;
  own.pulses = {{}, {}};
  EventPlot hidden;
  hidden.visible = false;
  own.siblings = ov.siblings = hidden.siblings = {&hidden, &own, &ov};
  addDetectors(own);
  auto& d = *seqDetector(own, 1);

  Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).setValue(QVariant());
  EventPeakDisplay g;
  g.viewHeight = 200;
  // Peak at 0.5 s, the display from -0.05 to +0.05 s around it (time unit s).
  d.prepareChannelOverlay(g, -0.05, 0.05, 0, 0.5);
  ASSERT_EQ(d.overlayPlot, &ov);
  EXPECT_EQ(Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).value().toInt(), 1);
  EXPECT_EQ(g.yAxisCount, 2);
  EXPECT_EQ(g.plotCount, 2);
  EXPECT_TRUE(g.secondAxisSwitch);
  EXPECT_EQ(g.secondPlotColor.red, 22272);
  // Points 45 .. 55 (52 ignored): w = 90, values 90 .. 110; half span 25 around 90.
  EXPECT_DOUBLE_EQ(g.secondAxisMin, 65.0);
  EXPECT_DOUBLE_EQ(g.secondAxisMax, 115.0);
  EXPECT_TRUE(g.secondAxisRangeSet);
  EXPECT_FALSE(g.overlayDrawn);

  double x0 = -0.05, x1 = 0.05;
  d.drawChannelOverlay(g, &x0, &x1, 0, 0.5);
  EXPECT_DOUBLE_EQ(x0, 0.45);
  EXPECT_DOUBLE_EQ(x1, 0.55);
  EXPECT_TRUE(g.overlayDrawn);
  // Points whose time is at most 0.55 s, point 52 left out: a gap in the trace.
  ASSERT_FALSE(g.overlayX.empty());
  EXPECT_NEAR(g.overlayX.front(), -0.05, 1e-9);
  EXPECT_EQ(g.overlayY.front(), 90.0);
  for (size_t i = 0; i < g.overlayY.size(); ++i) EXPECT_NE(g.overlayY[i], 104.0);
  EXPECT_NEAR(g.overlayX.back(), ov.timeOfPoint(int64_t(g.overlayY.back() / 2)) - 0.5, 1e-12);
  EXPECT_LE(g.overlayX.back(), 0.05 + 1e-12);

  // A preference beyond the candidates: no overlay, and drawing leaves the display alone.
  Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).setValue(5);
  EventPeakDisplay g2;
  d.prepareChannelOverlay(g2, -0.05, 0.05, 0, 0.5);
  EXPECT_EQ(d.overlayPlot, nullptr);
  EXPECT_EQ(g2.plotCount, 1);
  double y0 = -0.05, y1 = 0.05;
  d.drawChannelOverlay(g2, &y0, &y1, 0, 0.5);
  EXPECT_TRUE(g2.overlayX.empty());
  EXPECT_FALSE(g2.secondAxisRangeSet);
  EXPECT_FALSE(g2.overlayDrawn);
  EXPECT_EQ(y0, -0.05);
  Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).setValue(QVariant());
}

TEST(SeqPlotEventDetect, overlayInMillisecondsAndOutsideTheUnitTable) {
  RampPlot ov;
  ov.pulses = {{}, {}};
  EventPlot own;
  own.pulses = {{}, {}};
  own.siblings = ov.siblings = {&own, &ov};
  addDetectors(own);
  auto& d = *seqDetector(own, 1);
  Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).setValue(1);
  struct Case {
    int code;
    double x0, x1, t0;
  } cases[] = {{-1, -50, 50, 500}, {9, -0.05, 0.05, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EventPeakDisplay g;
    d.prepareChannelOverlay(g, c.x0, c.x1, c.code, c.t0);
    double x0 = c.x0, x1 = c.x1;
    d.drawChannelOverlay(g, &x0, &x1, c.code, c.t0);
    ASSERT_FALSE(g.overlayY.empty());
    EXPECT_EQ(g.overlayY.front(), 90.0);  // point 45, 0.45 s
    EXPECT_NEAR(g.overlayX.front(), c.x0, 1e-9);
  }
  Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).setValue(QVariant());
}

namespace {

// A time-course plot of an image as the image's plot list holds it, with a window of a given
// visible height.
class HeightEntry : public SeqImagePlotEntry {
 public:
  HeightEntry(SeqImage* image, int32_t kind, double height)
      : SeqImagePlotEntry(kind), plot(image, kind - 1001), height_(height) {
    plot.kind = kind;
  }
  bool hasData() const override { return true; }
  bool isOpen() const override { return true; }
  bool isVisible() const override { return true; }
  double visibleHeight() const override { return height_; }
  int64_t firstFrameAtOrAfter(float t) const override { return plot.firstFrameAtOrAfter(t); }
  int64_t lastFrameAtOrBefore(float t) const override { return plot.lastFrameAtOrBefore(t); }
  SeqPlot plot;

 private:
  double height_;
};

}  // namespace

// The overlay's axis of an image's own plots: the overlay takes the vertical scale of its plot's
// window. The image's plots gave no window height, so the axis always just spanned the values in
// the display's time window and the overlay filled the display whatever its window showed.
TEST(SeqPlotEventDetect, RegressionTheOverlayOfAnImagesPlotTakesItsWindowsScale) {
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  img.lapseIntervalSet = true;
  img.lapseInterval = 1000;  // one second a frame
  img.timeUnitMs = 1;
  for (int series : {0, 1}) {
    TimeCourseSeries& s = img.series[series];
    ASSERT_EQ(s.allocate(20, 1, false), 0);
    for (int64_t i = 0; i < 20; ++i) s.arrays[0].values[size_t(i)] = float(series == 1 ? i : 0);
  }
  SeqImage::hooks().makePlot = [](SeqImage* image, int32_t kind) -> std::unique_ptr<SeqImagePlotEntry> {
    // raw2's window is 400 pixels high.
    if (kind == 1001 || kind == 1002) return std::make_unique<HeightEntry>(image, kind, kind == 1002 ? 400 : 300);
    return nullptr;
  };
  SeqPlot::entryPlotHook() = [](SeqImagePlotEntry* e) -> SeqPlotBase* {
    auto* h = dynamic_cast<HeightEntry*>(e);
    return h ? &h->plot : nullptr;
  };
  auto& own = dynamic_cast<HeightEntry&>(*img.plotOfKind(1001)).plot;
  auto& other = dynamic_cast<HeightEntry&>(*img.plotOfKind(1002)).plot;
  other.setYRange(0, 100);
  EXPECT_EQ(other.visibleHeight(), 400);
  std::unique_ptr<EventDetect> made = own.makeDetector(0);
  auto& d = dynamic_cast<EventDetectSeqPlot&>(*made);
  ASSERT_EQ(d.channelOverlayNames(), QStringList{QStringLiteral("raw2 plot")});

  Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).setValue(1);
  EventPeakDisplay g;
  g.viewHeight = 200;
  // Peak at 10 s, the display 2 s either side: points 8 .. 12, values 8 .. 12, w = 8. The window
  // shows 100 over 400 pixels, so the 200-pixel display spans 50 around 8, widened to 12.
  d.prepareChannelOverlay(g, -2, 2, 0, 10);
  ASSERT_EQ(d.overlayPlot, &other);
  ASSERT_TRUE(g.secondAxisRangeSet);
  EXPECT_DOUBLE_EQ(g.secondAxisMin, -17.0);
  EXPECT_DOUBLE_EQ(g.secondAxisMax, 33.0);

  Pref(QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan")).setValue(QVariant());
  SeqPlot::entryPlotHook() = nullptr;
  img.releasePlots();
  SeqImage::hooks() = SeqImage::Hooks();
}

// ---- from the window ----------------------------------------------------------------------------

namespace {

statusT gDialogAnswer = 0;
int gDialogRuns = 0;
bool gDialogMultiTrace = false;
statusT testDialog(EventDetect& d, bool multiTrace) {
  ++gDialogRuns;
  gDialogMultiTrace = multiTrace;
  if (gDialogAnswer == 0) d.sets[0].detectThresReal = 2.2f;
  return gDialogAnswer;
}

}  // namespace

TEST(SeqPlotEventDetect, eventDetectionCommandAddsAndRemovesDetectors) {
  EventDetect::setDialogRunner(testDialog);
  EventPlot p;
  p.pulses = {{100}, {200}, {300}};
  p.active = 1;

  gDialogAnswer = 257;
  EXPECT_EQ(seqPlotEventDetectionCommand(p, nullptr), 257);
  EXPECT_TRUE(p.detectors.empty());
  EXPECT_FALSE(p.needsEventDetection);

  gDialogAnswer = 0;
  EXPECT_EQ(seqPlotEventDetectionCommand(p, nullptr), 0);
  ASSERT_EQ(p.detectors.size(), 1u);
  EXPECT_TRUE(p.needsEventDetection);
  EXPECT_EQ(p.changedMarks, 1);
  // Every unit with the dialog's settings after the re-detection; the active unit's is shown.
  ASSERT_TRUE(p.redetectEvents());
  ASSERT_TRUE(p.waitForRedetection(10000));
  ASSERT_EQ(p.detectors.size(), 3u);
  EXPECT_EQ(p.detectors[2]->sets[0].detectThresReal, 2.2f);
  showActiveEventDetector(p);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), p.detectors[1].get());

  // The dialog of the third unit is the first unit's; OK marks the image.
  gDialogRuns = 0;
  EXPECT_EQ(p.detectors[2]->runDialog(false), 0);
  EXPECT_EQ(gDialogRuns, 1);
  EXPECT_EQ(p.changedMarks, 2);

  // Removing asks first; No keeps them.
  EXPECT_EQ(seqPlotEventDetectionCommand(p, []() { return false; }), 257);
  EXPECT_EQ(p.detectors.size(), 3u);
  EXPECT_EQ(seqPlotEventDetectionCommand(p, []() { return true; }), 0);
  EXPECT_TRUE(p.detectors.empty());
  EXPECT_EQ(p.changedMarks, 3);
  // The shown detector went with them.
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
  EventDetect::setDialogRunner(nullptr);
}

TEST(SeqPlotEventDetect, eventDetectionCommandOpensTheDialogInMultiTraceMode) {
  // The plot's detector sets each stand for one data set; the multi-trace button closes the
  // dialog with its settings applied, so the detectors stay as after OK.
  EventDetect::setDialogRunner(testDialog);
  EventPlot p;
  p.pulses = {{100}, {200}};
  gDialogMultiTrace = false;
  gDialogAnswer = EventDetect::kMultiTraceApplied;
  EXPECT_EQ(seqPlotEventDetectionCommand(p, nullptr), 9999);
  EXPECT_TRUE(gDialogMultiTrace);
  ASSERT_EQ(p.detectors.size(), 1u);
  EXPECT_TRUE(p.needsEventDetection);
  EXPECT_EQ(p.changedMarks, 1) << "not cancelled: the image's settings are to be stored";
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), p.detectors[0].get());
  gDialogAnswer = 0;
  EventDetect::setDialogRunner(nullptr);
  EventDetectInfoDialog::setEventDetect(nullptr);
}

TEST(SeqPlotEventDetect, activeDetectorShownOnlyWhenThePlotHasIt) {
  EventPlot p;
  p.pulses.assign(2, {});
  addDetectors(p);
  EventDetectInfoDialog::setEventDetect(nullptr);
  p.active = 2;  // two detectors only
  showActiveEventDetector(p);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
  p.active = -1;  // none: the first
  showActiveEventDetector(p);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), p.detectors[0].get());
  p.detectors.clear();
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
}

// A file plot whose points hold fewer ROIs than the image has now (a ROI added after the file was
// plotted): while that later ROI is active, the event information keeps what it showed rather than
// showing the first ROI's events as if that ROI were the active one. With no active ROI, and with
// an active ROI the plot holds, it shows as every plot does.
TEST(SeqPlotEventDetect, RegressionFilePlotShowsNoDetectorForAnActiveRoiBeyondItsOwn) {
  SeqImageOffline img(1);
  ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 32, 32, 1, 4, 1, nullptr, nullptr, 0), 0);
  img.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
  img.roiList.add(Roi(rectT<double>(10, 12, 5, 6)));
  img.roiList.add(Roi(rectT<double>(20, 3, 7, 8)));
  SeqFilePlot file;
  file.owner = &img;
  const float raw[2] = {1, 2};
  for (int p = 0; p < 4; ++p) file.appendPoint(1000.0 * p, raw, nullptr, 2);
  ASSERT_EQ(file.unitCount(), 2);
  for (int32_t u = 0; u < 2; ++u) file.detectors.push_back(file.makeDetector(u));

  struct Case {
    int32_t activeRoi;
    int shown;  // index of the detector shown, -1: none
  } cases[] = {{2, -1}, {1, 1}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activeRoi);
    EventDetectInfoDialog::setEventDetect(nullptr);
    img.activeRoi = c.activeRoi;
    showActiveEventDetector(file);
    EXPECT_EQ(EventDetectInfoDialog::shownDetector(), c.shown < 0 ? nullptr : file.detectors[size_t(c.shown)].get());
  }
  file.detectors.clear();
  EventDetectInfoDialog::setEventDetect(nullptr);
}

TEST(SeqPlotEventDetect, marksFollowTheDrawingChoice) {
  EventPlot p;
  p.pulses = {{100}, {200}, {300}};
  addDetectors(p);
  for (auto& d : p.detectors) ASSERT_EQ(d->detect(0, p.points - 1, false, false), 0);
  p.setTimeRangeStart(0);
  p.setTimeRangeEnd(10);
  p.setYRange(0, 4);
  const PlotPixelMap map(rectT<double>(0, 0, 1000, 100), p.timeRange(), p.yRange());
  struct Case {
    const char* what;
    TraceChoice choice;
    std::vector<int32_t> units;  // in drawing order
  } cases[] = {
      {"all, last first", {}, {2, 1, 0}},
      {"one unit asked", {1, -1, false, false}, {1}},
      {"only the active ROI", {-1, 2, false, true}, {2}},
      {"active only", {-1, 0, true, false}, {0}},
      {"highlight without only-active", {-1, 0, false, false}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto marks = seqPlotEventMarks(p, map, c.choice);
    std::vector<int32_t> units;
    for (const auto& m : marks) units.push_back(m.unit);
    EXPECT_EQ(units, c.units);
  }
  // The peak's pixel: 1 s of 10 over 1000 pixels, the value 4 at the top edge.
  const auto marks = seqPlotEventMarks(p, map, {});
  EXPECT_EQ(marks.back().x, 100.0);
  EXPECT_EQ(marks.back().colour.red, p.detectors[0]->sets[0].col.red);
  int32_t top = 0;
  ASSERT_TRUE(map.yOfValue(4.0, &top));
  EXPECT_EQ(marks.back().y, double(top));
  // Peaks outside the time range have no mark; hidden curves none at all.
  p.setTimeRangeEnd(1.5);
  const PlotPixelMap early(rectT<double>(0, 0, 1000, 100), p.timeRange(), p.yRange());
  EXPECT_EQ(seqPlotEventMarks(p, early, {}).size(), 1u);
}

TEST(SeqPlotEventDetect, marksOnATimeRangeRunningBackwardsStandMirrored) {
  // Units 0, 1, 2 peak at 1, 2 and 3 s. The range 10 .. 0 s over 1000 pixels puts the time t at
  // x = 1000 - 100 t; the range 10 .. 1.5 s keeps only the peaks at 2 and 3 s, at (10 - t) x 1000 / 8.5.
  EventPlot p;
  p.pulses = {{100}, {200}, {300}};
  addDetectors(p);
  for (auto& d : p.detectors) ASSERT_EQ(d->detect(0, p.points - 1, false, false), 0);
  p.setYRange(0, 4);
  struct Case {
    double t0, t1;
    std::vector<std::pair<int32_t, double>> marks;  // unit and x, in drawing order
  } cases[] = {
      {10, 0, {{2, 700}, {1, 800}, {0, 900}}},
      {10, 1.5, {{2, 1000 * 7 / 8.5}, {1, 1000 * 8 / 8.5}}},
  };
  const rectT<double> r(0, 0, 1000, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t1);
    p.setTimeRangeStart(c.t0);
    p.setTimeRangeEnd(c.t1);
    const auto marks = seqPlotEventMarks(p, PlotPixelMap(r, p.timeRange(), p.yRange()), {});
    ASSERT_EQ(marks.size(), c.marks.size());
    for (size_t k = 0; k < marks.size(); ++k) {
      EXPECT_EQ(marks[k].unit, c.marks[k].first) << k;
      EXPECT_NEAR(marks[k].x, c.marks[k].second, 1e-6) << k;
    }
  }
}

// A plot whose time-range setters record their order and whose frames are only partly there.
class RangeRecordingPlot : public EventPlot {
 public:
  std::vector<std::pair<char, double>> calls;
  int64_t available = 1000;
  int64_t framesAvailable() const override { return available; }
  void setTimeRangeStart(double t) override {
    calls.push_back({'s', t});
    EventPlot::setTimeRangeStart(t);
  }
  void setTimeRangeEnd(double t) override {
    calls.push_back({'e', t});
    EventPlot::setTimeRangeEnd(t);
  }
};

TEST(SeqPlotEventDetect, shownTimeRangeIsThePlotsTimeRange) {
  RangeRecordingPlot p;
  p.available = 600;  // the rest of the frames not read yet
  addDetectors(p);
  EventDetect& d = *p.detectors[0];
  d.setShownTimeRange(1.5, 3.25);
  const std::vector<std::pair<char, double>> order{{'s', 1.5}, {'e', 3.25}};
  EXPECT_EQ(p.calls, order);
  EXPECT_EQ(p.timeRange(), (std::pair<double, double>(1.5, 3.25)));
  EXPECT_EQ(d.shownTimeRange(), (std::pair<double, double>(1.5, 3.25)));
  // The shown points are the plot's point range, not its whole length.
  EXPECT_EQ(d.firstShownPoint(), 0);
  EXPECT_EQ(d.lastShownPoint(), 600);
  p.available = 5000;
  EXPECT_EQ(d.lastShownPoint(), 999);
  // A detector without its plot shows nothing and moves nothing.
  EventDetectSeqPlot lone;
  lone.setShownTimeRange(7, 8);
  EXPECT_EQ(lone.shownTimeRange(), (std::pair<double, double>(0, 0)));
  EXPECT_EQ(lone.lastShownPoint(), -1);
}

TEST(SeqPlotEventDetect, baseDetectorShowsAllItsPoints) {
  // The base reads one point a millisecond: n points span (n - 1) ms.
  class Trace : public EventDetect {
   public:
    int64_t n = 0;
    int64_t pointCount() const override { return n; }
  } t;
  EXPECT_EQ(t.shownTimeRange(), (std::pair<double, double>(0, 0)));
  EXPECT_EQ(t.lastShownPoint(), -1);
  t.n = 2001;
  EXPECT_EQ(t.shownTimeRange(), (std::pair<double, double>(0, 2.0)));
  EXPECT_EQ(t.firstShownPoint(), 0);
  EXPECT_EQ(t.lastShownPoint(), 2000);
  t.setShownTimeRange(0.5, 1.0);  // cannot scroll
  EXPECT_EQ(t.shownTimeRange(), (std::pair<double, double>(0, 2.0)));
}

// A click on marks of two ROIs that lie on the same pixels goes to the active ROI's detector
// first, else to the lowest ROI; the hit event becomes the selected one of that detector only.
TEST(SeqPlotEventDetect, aClickOnOverlappingMarksPrefersTheActiveRoi) {
  EventPlot p;
  p.pulses = {{100, 300}, {100, 300}};
  addDetectors(p);
  for (auto& d : p.detectors) ASSERT_EQ(d->detect(0, p.points - 1, false, false), 0);
  p.setTimeRangeStart(0);
  p.setTimeRangeEnd(10);
  p.setYRange(0, 4);
  const rectT<double> r(0, 0, 1000, 100);
  const PlotPixelMap map(r, p.timeRange(), p.yRange());
  const auto marks = seqPlotEventMarks(p, map, {});
  ASSERT_EQ(marks.size(), 4u);
  const vec2<double> second(marks.back().x, marks.back().y);  // unit 0 is drawn last
  const int64_t hitEvent = marks.back().event;
  struct Case {
    int32_t active, unit;
  } cases[] = {{1, 1}, {-1, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    for (auto& d : p.detectors) d->selectedEvent = -1;
    p.active = c.active;
    EXPECT_EQ(seqPlotEventUnitAt(p, r, second), c.unit);
    EXPECT_EQ(seqPlotSelectEventAt(p, r, second), c.unit);
    EXPECT_EQ(p.detectors[size_t(c.unit)]->selectedEvent, hitEvent);
    EXPECT_EQ(p.detectors[size_t(1 - c.unit)]->selectedEvent, -1);
  }
  // Between the events nothing is hit and nothing selected.
  EXPECT_EQ(seqPlotSelectEventAt(p, r, {200, 50}), -1);
}

// Frames need not be evenly spaced: an event's mark lies at its frame's time, and an event whose
// frames lie outside the shown time range is not drawn.
TEST(SeqPlotEventDetect, overlayMarksLieAtTheFramesTimes) {
  class UnevenPlot : public EventPlot {
   public:
    double timeOfPoint(int64_t i) const override { return 0.0001 * double(i) * double(i); }  // 100 s at 1000
  };
  UnevenPlot p;
  p.pulses = {{100, 500}};
  addDetectors(p);
  ASSERT_EQ(p.detectors[0]->detect(0, p.points - 1, false, false), 0);
  p.setTimeRangeStart(0);
  p.setTimeRangeEnd(50);
  p.setYRange(0, 4);
  const rectT<double> r(0, 0, 1000, 100);
  const auto marks = seqPlotEventMarks(p, PlotPixelMap(r, p.timeRange(), p.yRange()), {});
  // Frame 100 at 1 s of 50; frame 500 at 25 s.
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NEAR(marks[0].x, 20.0, 1e-9);
  EXPECT_NEAR(marks[1].x, 500.0, 1e-9);
  p.setTimeRangeEnd(20);  // frame 500 (25 s) lies past the range
  EXPECT_EQ(seqPlotEventMarks(p, PlotPixelMap(r, p.timeRange(), p.yRange()), {}).size(), 1u);
}

// The ensemble of a plot's image: a cell per ROI, in it a channel per shown plot of the image
// (the ROI's detector with its events, or the ROI's values alone), the ROI's place, the record's
// marks as period bounds and the frame times.
TEST(SeqPlotEventDetect, theEnsembleHoldsACellPerRoiAndAChannelPerShownPlot) {
  EventPlot raw1, raw2, hidden;
  raw1.kind = 1001;
  raw2.kind = 1002;
  hidden.kind = 1003;
  hidden.visible = false;
  for (EventPlot* p : {&raw1, &raw2, &hidden}) {
    p->points = 500;
    p->pulses = {{100, 300}, {200}};
    p->siblings = {&raw1, &raw2, &hidden};
  }
  raw2.name = QStringLiteral("raw2");
  raw2.scale = 2.0f;
  raw1.rects = {rectT<int>(10, 20, -4, 6), rectT<int>(0, 0, 3, 3)};  // the first drawn leftward
  raw1.um = 0.5;
  raw1.heightRatio = 1.5;
  raw1.oval = true;
  addDetectors(raw1);
  for (auto& d : raw1.detectors) ASSERT_EQ(d->detect(0, raw1.points - 1, false, false), 0);
  const auto exp = eventEnsembleExpFromSeqPlot(raw1, QStringLiteral("img 7"), {3.0, 1.0});
  ASSERT_TRUE(exp);
  EXPECT_EQ(exp->name, QStringLiteral("img 7"));
  ASSERT_EQ(exp->cells.size(), 2u);
  ASSERT_EQ(exp->periods.size(), 2);
  EXPECT_DOUBLE_EQ(exp->periods[0].toDouble(), 1.0);  // sorted
  EXPECT_DOUBLE_EQ(exp->totalDurationSec, raw1.timeOfPoint(499));
  EXPECT_EQ(exp->dict.value(QStringLiteral("lapseArrayF32")).toByteArray().size(), qsizetype(500 * sizeof(float)));
  for (int32_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const auto& cell = exp->cells[size_t(r)];
    // The hidden plot has no channel.
    EXPECT_EQ(cell->channels.keys(), (QStringList{QStringLiteral("plot raw1"), QStringLiteral("plot raw2")}));
    const auto withEvents = cell->channels.value(QStringLiteral("plot raw1"));
    ASSERT_EQ(withEvents->detectSets.size(), 1u);
    EXPECT_EQ(withEvents->detectSets[0]->events.size(), size_t(raw1.detectors[size_t(r)]->sets[0].events.count()));
    EXPECT_EQ(withEvents->name(), QStringLiteral("raw1-%1").arg(r + 1));
    const auto valuesOnly = cell->channels.value(QStringLiteral("plot raw2"));
    EXPECT_TRUE(valuesOnly->detectSets.empty());
    EXPECT_EQ(valuesOnly->name(), QStringLiteral("raw2-%1").arg(r + 1));
    const QByteArray w = valuesOnly->fullLengthWaveform();
    ASSERT_EQ(w.size(), qsizetype(500 * sizeof(float)));
    const int64_t peak = raw2.pulses[size_t(r)][0];
    float v = 0;
    memcpy(&v, w.constData() + peak * int64_t(sizeof(float)), sizeof v);
    EXPECT_FLOAT_EQ(v, raw2.plotValue(r, peak, 0));
    EXPECT_EQ(cell->roiID(), r);
    EXPECT_TRUE(cell->isOval());
  }
  // The leftward ROI is listed from its left edge with a positive width; 0.5 µm a pixel.
  EXPECT_EQ(exp->cells[0]->roiPix().o.x, 6.0);
  EXPECT_EQ(exp->cells[0]->roiPix().s.x, 4.0);
  EXPECT_EQ(exp->cells[0]->roiUm().s.x, 2.0);
  // Regression: a pixel 1.5 times as high as wide is 0.75 µm high (it was taken as square).
  EXPECT_EQ(exp->cells[0]->roiUm().s.y, 6 * 0.75);
  // Nothing to make without a ROI.
  EventPlot none;
  none.pulses.clear();
  EXPECT_FALSE(eventEnsembleExpFromSeqPlot(none, QString(), {}));
}

// A time range that ends exactly on a frame's time keeps that frame: 1.28 s is 1.2799999 as a
// float, and the frame search once left frame 128 out, so the event that ends there (an event
// is drawn and hit only with its start and end in the range) was neither drawn nor hit.
TEST(SeqPlotEventDetect, aRangeEndingOnAFramesTimeKeepsThatFramesEvent) {
  EventPlot p;
  p.pulses = {{60, 122}};  // events from 6 frames before each peak to 6 after
  addDetectors(p);
  ASSERT_EQ(p.detectors[0]->detect(0, p.points - 1, false, false), 0);
  ASSERT_EQ(p.detectors[0]->sets[0].events.count(), 2);
  ASSERT_EQ(eventDetectEndPoint(*p.detectors[0]->sets[0].events.elementAt(1)), 128);
  p.setTimeRangeStart(0);
  p.setTimeRangeEnd(p.timeOfPoint(128));
  p.setYRange(0, 4);
  ASSERT_LT(double(float(p.timeOfPoint(128))), p.timeOfPoint(128));
  EXPECT_EQ(seqPlotOverlayPoints(p), (vec2<int64_t>(0, 128)));
  const rectT<double> r(0, 0, 1000, 100);
  const auto marks = seqPlotEventMarks(p, PlotPixelMap(r, p.timeRange(), p.yRange()), {});
  ASSERT_EQ(marks.size(), 2u);
  const auto last = std::max_element(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  EXPECT_NEAR(last->x, 1000.0 * 122 / 128, 1e-6);
  EXPECT_EQ(last->event, 1);
  p.detectors[0]->selectedEvent = -1;
  EXPECT_EQ(seqPlotSelectEventAt(p, r, {last->x, last->y}), 0);
  EXPECT_EQ(p.detectors[0]->selectedEvent, 1);
}
