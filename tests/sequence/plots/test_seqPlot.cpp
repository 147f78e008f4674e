// The ROI time-course plot over a sequence's series: its values, both data sets, frame times
// and the time range shared through the image.

#include "ephys/data/EventMarkOps.h"
#include "ephys/formats/adTimeUnits.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageCellpose.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqChildPlot.h"
#include "sequence/plots/SeqPlot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace {

struct Sent {
  std::vector<int64_t> codes;
  Sent() {
    SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
      codes.push_back(code);
    };
  }
  ~Sent() { SeqImage::hooks() = SeqImage::Hooks(); }
};

void fillSeries(SeqImage& img, int series, int64_t frames, bool background) {
  TimeCourseSeries& s = img.series[series];
  ASSERT_EQ(s.allocate(frames, img.roiList.count(), background), 0);
  for (int a = 0; a < (background ? 2 : 1); ++a)
    for (int64_t i = 0; i < frames; ++i)
      for (int64_t k = 0; k < img.roiList.count(); ++k)
        s.arrays[a].values[size_t(i * img.roiList.count() + k)] = float(100 * a + 10 * k + i);
}

}  // namespace

TEST(SeqPlot, readsTheSeriesOfItsImage) {
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
  fillSeries(img, 2, 6, false);
  SeqPlot plot(&img, 2);
  EXPECT_EQ(plot.unitCount(), 2);
  EXPECT_EQ(plot.pointCount(), 6);
  EXPECT_EQ(plot.value(1, 4, 0), 14);
  EXPECT_EQ(plot.value(0, 5, 0), 5);
  EXPECT_EQ(plot.value(2, 1, 0), 0);   // no such unit
  EXPECT_EQ(plot.value(0, 6, 0), 0);   // no such point
  EXPECT_EQ(plot.value(-1, 0, 0), 0);
  EXPECT_FALSE(plot.hasSecondDataSet());
  EXPECT_EQ(plot.value(1, 4, 1), 0);  // data set 1 not there
  fillSeries(img, 2, 6, true);
  EXPECT_TRUE(plot.hasSecondDataSet());
  EXPECT_EQ(plot.value(1, 4, 7), 114);  // any data set but 0 is the second
  EXPECT_EQ(plot.filter[0].mode, 0);
  EXPECT_EQ(plot.filter[0].k, 5);
  // Filtered through the cache, unit by unit.
  plot.filter[0] = DigitalFilter{1, 2, {0, 0, 0, 0, 0}, 0};
  EXPECT_FLOAT_EQ(plot.plotValue(1, 4, 0), 13.5f);
  EXPECT_FLOAT_EQ(plot.plotValue(0, 0, 0), 0.0f);
  // The fitted value axis spans both data sets as plotted (data set 1 unfiltered).
  plot.fitYRange();
  EXPECT_EQ(plot.yRange(), (std::pair<double, double>(0, 115)));
}

// The fitted value axis of an unfiltered plot stretched over the background curves (data set 1),
// which may lie far from the ROI values: unfiltered, only the ROI values count; through a filter
// on either data set, both data sets do.
TEST(SeqPlot, unfilteredValueAxisStretchedOverTheBackgroundCurves) {
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
  fillSeries(img, 0, 6, true);  // ROI values 0 .. 15, backgrounds 100 .. 115
  SeqPlot plot(&img, 0);
  ASSERT_TRUE(plot.hasSecondDataSet());
  EXPECT_EQ(plot.yDataExtent(), (std::pair<double, double>(0, 15)));
  plot.fitYRange();
  EXPECT_EQ(plot.yRange(), (std::pair<double, double>(0, 15)));
  for (int d : {0, 1}) {
    plot.filter[0] = plot.filter[1] = DigitalFilter();
    plot.filter[d] = DigitalFilter{1, 2, {0, 0, 0, 0, 0}, 0};
    plot.dropFilteredCaches();
    const auto [lo, hi] = plot.yDataExtent();
    EXPECT_GE(lo, 0) << d;
    EXPECT_LE(lo, 0.5) << d;
    EXPECT_GT(hi, 100) << "filter on data set " << d << ": the backgrounds take part";
  }
}

TEST(SeqPlot, timesAndTheSharedRange) {
  Sent sent;
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  fillSeries(img, 0, 4, false);
  img.lapseIntervalSet = true;
  img.lapseInterval = 250;  // ms per frame
  img.timeUnitMs = 1;
  SeqPlot a(&img, 0), b(&img, 4);
  EXPECT_DOUBLE_EQ(a.timeOfPoint(3), 0.75);
  EXPECT_NEAR(a.filterSampleRate(), 4, 1e-12);
  a.fitXRange();
  EXPECT_EQ(b.timeRange(), (std::pair<double, double>(0, 0.75)));  // kept in the image
  EXPECT_EQ(sent.codes, (std::vector<int64_t>{31052, 31052}));
  img.plotTimeUnit = -1;
  EXPECT_DOUBLE_EQ(b.xRange().second, 750);
  EXPECT_STREQ(b.xAxisUnit(), "ms");
  EXPECT_EQ(a.lastFrameAtOrBefore(0.6f), 2);
  EXPECT_EQ(a.firstFrameAtOrAfter(0.6f), 3);
}

// A sequence that no packet, paste or camera run gave a time range, with its ROIs imported from a
// polygon file rather than drawn: its plots opened on the empty range 0-0 s and showed no point.
// A new sequence shows 0-10 s, whatever road its ROIs take.
TEST(SeqPlot, RegressionPlotsOfImportedPolygonRoisOpenedOnAnEmptyTimeRange) {
  Sent sent;
  SeqImageOffline img(1);
  // 20 frames 2 s apart: the recording spans 38 s.
  ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 40, 1, 20, 1, nullptr, nullptr, 0), 0);
  img.lapseIntervalSet = true;
  img.lapseInterval = 2000;
  img.timeUnitMs = 1;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cells.txt"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("1,1,9,1,9,9\n20,20,30,20,30,30,20,30\n");
  f.close();
  ASSERT_EQ(seqImageImportPolygonFile(&img, path), 2);
  fillSeries(img, 0, 20, false);
  SeqPlot raw1(&img, 0);
  EXPECT_EQ(raw1.timeRange(), (std::pair<double, double>(0, 10)));
  // The frames at 0, 2, ... 10 s show.
  EXPECT_EQ(raw1.visiblePointRange(), (std::pair<int64_t, int64_t>(0, 5)));
}

// A sequence whose file gives no frame times and no interval (a TIFF stack opened with the
// offered interval 0) was plotted and exported at one millisecond a frame under "lapse [sec]", a
// time base that is nowhere in the file: its plots count frames (numbered as the image window
// numbers them) and say so; a frame interval or recorded times give seconds again.
TEST(SeqPlot, RegressionFramesWithoutTimesAreCountedNotGivenMadeUpTimes) {
  Sent sent;
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  fillSeries(img, 0, 4, false);
  img.plotTimeUnit = -1;  // whatever unit the image keeps for times
  SeqPlot a(&img, 0);
  ASSERT_TRUE(img.lacksTimeStamps());
  EXPECT_TRUE(a.countsFrames());
  for (int64_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(a.timeOfPoint(i), double(i + 1)) << i;
  EXPECT_EQ(a.timeUnit(), kAdTimeUnitFrames);
  EXPECT_STREQ(a.xAxisUnit(), "frame");
  a.fitXRange();
  EXPECT_EQ(a.timeRange(), (std::pair<double, double>(1, 4)));
  EXPECT_EQ(a.xRange(), (std::pair<double, double>(1, 4)));
  EXPECT_EQ(a.firstFrameAtOrAfter(2.5f), 2);
  EXPECT_NEAR(a.filterSampleRate(), 1, 1e-12);  // one sample a frame
  // choosing a time unit is kept for when the frames have times; frames stay frames
  a.setTimeUnit(kAdTimeUnitFrames);
  EXPECT_EQ(img.plotTimeUnit, -1);
  EXPECT_EQ(a.textTable(true, true), QStringLiteral("frame\t raw1 plot 1\n1.000000\t0.000000\n2.000000\t1.000000\n"
                                                    "3.000000\t2.000000\n4.000000\t3.000000\n"));

  // A frame interval set (250 ms a frame) gives seconds in the image's unit again.
  img.timeUnitMs = 1;
  img.setLapseInterval(250);
  EXPECT_FALSE(a.countsFrames());
  EXPECT_DOUBLE_EQ(a.timeOfPoint(3), 0.75);
  EXPECT_EQ(a.timeUnit(), -1);
  EXPECT_STREQ(a.xAxisUnit(), "ms");
  EXPECT_TRUE(a.textTable(true, true).startsWith(QStringLiteral("lapse [msec]\t raw1 plot 1\n0.000000\t0.000000\n250.000000\t")));
  // So do recorded times.
  img.lapseIntervalSet = false;
  img.timeStamps = {0, 40, 80, 120};
  EXPECT_FALSE(a.countsFrames());
  EXPECT_DOUBLE_EQ(a.timeOfPoint(2), 0.08);
}

// Blocks of values read at once agree with value() point by point, inside and outside the data.
TEST(SeqPlot, valueBlocksMatchSingleValues) {
  SeqImage img;
  for (int k = 0; k < 3; ++k) img.roiList.add(Roi(rectT<double>(k, 0, 2, 2)));
  SeqPlot plot(&img, 0);
  for (bool background : {false, true}) {
    fillSeries(img, 0, 5, background);
    struct Case { int32_t unit; int d; int64_t first, last; };
    for (const Case c : {Case{0, 0, 0, 4}, {2, 0, 1, 3}, {1, 1, 0, 4}, {1, 0, -2, 7}, {3, 0, 0, 4}, {-1, 1, 0, 2},
                         {2, 1, 4, 9}}) {
      std::vector<float> block(size_t(c.last - c.first + 1), -1.0f);
      plot.valueBlock(c.unit, c.d, c.first, c.last, block.data());
      for (int64_t i = c.first; i <= c.last; ++i)
        EXPECT_EQ(block[size_t(i - c.first)], plot.value(c.unit, i, c.d))
            << "unit " << c.unit << " set " << c.d << " point " << i << " background " << background;
    }
  }
}

TEST(SeqPlot, whichUnitsAreShownWithABackground) {
  Sent sent;
  SeqImage img;
  for (int k = 0; k < 3; ++k) img.roiList.add(Roi(rectT<double>(5.0 * k, 0, 4, 4)));
  fillSeries(img, 0, 4, true);
  SeqPlot plot(&img, 0);
  const struct {
    bool backgroundRoi, fixed, frame;
    int64_t rois;
    bool shown0[3], shown1[3];
  } cases[] = {
      {false, false, false, 3, {true, true, true}, {false, false, false}},
      {true, false, false, 3, {true, true, false}, {false, false, true}},
      {false, true, false, 3, {true, true, true}, {true, true, true}},
      {true, true, false, 3, {true, true, false}, {false, false, true}},
      // the background frame gives every ROI a background of its own (its mean in that frame)
      {false, false, true, 3, {true, true, true}, {true, true, true}},
      {true, false, true, 3, {true, true, false}, {false, false, true}},
      {true, false, false, 1, {false}, {false}},  // the background ROI alone: no curve, no background values
  };
  for (const auto& c : cases) {
    img.setBackgroundFromLastRoi(c.backgroundRoi);
    img.stored.fixedBackgroundOn = c.fixed;
    img.stored.backgroundSwitchB = c.frame;
    while (img.roiList.count() > c.rois) img.roiList.deleteAt(img.roiList.count() - 1);
    for (int32_t k = 0; k < c.rois; ++k) {
      EXPECT_EQ(plot.isUnitShown(k, 0), c.shown0[k]) << c.backgroundRoi << c.fixed << c.frame << " unit " << k;
      EXPECT_EQ(plot.isUnitShown(k, 1), c.shown1[k]) << c.backgroundRoi << c.fixed << c.frame << " unit " << k;
    }
    EXPECT_FALSE(plot.isUnitShown(int32_t(c.rois), 0));
    EXPECT_EQ(plot.hasBackgroundUnit(), c.backgroundRoi);
  }
}

// A plot's Igor waves follow its image's wave-scaling switch (on for acquired sequences).
TEST(SeqPlot, igorWaveScalingIsTheImagesSwitch) {
  SeqImage img;
  SeqPlot plot(&img, 0);
  EXPECT_FALSE(plot.scalesIgorWaves());
  img.setWaveScaling(true);
  EXPECT_TRUE(plot.scalesIgorWaves());
}

// An image read from no file of the program's packets (an Argus file, whose reader writes the
// file's marks into the comment; a new image) showed no marks at all. Its record is its own: the
// comment marks are those of the image's comment, the list is its own for the image's life, and
// a later image at the same address starts with a record of its own.
TEST(SeqPlot, anImageOfNoPacketFileMarksWhatItsCommentSays) {
  auto expectTimes = [](const ElOp::EventMarks* marks, const std::vector<double>& want) {
    const std::vector<double> got = commentMarkTimes(marks);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
  };
  std::optional<SeqImage> img(std::in_place);
  img->setComment("KCl mark1.50sec mark150sec mark12.3sec mk1(stim)");
  SeqPlot plot(&*img, 0);
  const ElOp::EventMarks* marks = plot.ownerEventMarks();
  ASSERT_NE(marks, nullptr);
  expectTimes(marks, {1.5, 150, 12.3});
  EXPECT_EQ(SeqPlot::recordEventMarks(&*img), marks);
  img->setComment("mark2sec");
  expectTimes(marks, {2});
  ElOp::EventMark added;
  added.time = 4;
  ASSERT_NE(SeqPlot::recordEventMarks(&*img)->append(added), nullptr);
  EXPECT_EQ(plot.ownerEventMarks()->count(), 1);

  SeqImage* const at = &*img;
  img.reset();
  img.emplace();
  ASSERT_EQ(&*img, at);
  const ElOp::EventMarks* fresh = SeqPlot::recordEventMarks(&*img);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->count(), 0);
  expectTimes(fresh, {});
  EXPECT_EQ(SeqPlot::recordEventMarks(nullptr), nullptr);
}

// The window title was the bare series name ("ratio"): it names the image's data ID and the
// plot, and the text export proposes it and heads its columns with it, while the plot's name
// (Igor waves, child plots) stays the series name.
TEST(SeqPlot, windowTitleNamesTheDataIdAndThePlot) {
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
  fillSeries(img, 4, 3, false);
  img.setDataID("9AP1403070", false);
  SeqPlot plot(&img, 4);
  EXPECT_EQ(plot.title().toStdString(), "ratio");
  EXPECT_EQ(plot.windowTitle().toStdString(), "9AP1403070 ratio plot");
  plot.filter[0] = DigitalFilter{7, 5, {0, 0, 0, 0, 0}, 0};
  EXPECT_EQ(plot.titleWithFilter().toStdString(), "9AP1403070 ratio plot [Median (5)]");
  plot.filter[0] = DigitalFilter{};
  img.plotShowMean = false;
  img.plotHideEach = false;
  const QString table = plot.textTable(false, false);
  const QString headings = table.section(QLatin1Char('\n'), 0, 0);
  EXPECT_TRUE(headings.endsWith(QStringLiteral("\t9AP1403070 ratio plot 1\t9AP1403070 ratio plot 2")))
      << headings.toStdString();
}

TEST(SeqPlot, windowTitleWithoutDataIdKeepsTheFormat) {
  SeqImage img;
  SeqPlot plot(&img, 0);
  EXPECT_EQ(plot.windowTitle().toStdString(), " raw1 plot");
}

// The recording's duration (event rates, ensembles) was the last frame's time however that fell:
// one frame lasted 0 s and frame times shifted back gave a negative duration. A last frame at 0
// or before gives the data frames at the nominal frame interval; leading extra frames are not
// data frames.
TEST(SeqPlot, RegressionTheDurationWasTheLastFramesTimeEvenAtZeroOrBefore) {
  struct Case {
    const char* name;
    int64_t frames;
    bool interval;      // 250 ms a frame set, else no times at all
    double offsetMs;    // added to every frame time
    uint32_t layout;    // extra-frame layout bits (one leading extra frame per bit 0, 2, 3, 4)
    double seconds;
  } cases[] = {
      {"last frame after 0", 4, true, 0, 0, 0.75},
      {"one frame", 1, true, 0, 0, 0.25},
      {"times shifted back", 4, true, -1000, 0, 1.0},
      {"one frame after a leading extra frame", 2, true, -250, 1, 0.25},
      {"frames without times count", 4, false, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeqImageOnDisk img;
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    fillSeries(img, 0, c.frames, false);
    img.frameCount = c.frames;
    img.timeUnitMs = 1;
    if (c.interval) img.setLapseInterval(250);
    img.timeOffsetMs = c.offsetMs;
    img.stored.frameLayoutFlags = c.layout;
    SeqPlot plot(&img, 0);
    EXPECT_DOUBLE_EQ(plot.recordingDurationSec(), c.seconds);
  }
}

// The plots named no unit for their values: a ratio plot of an image that shows its ratios in
// percent says "%", which its event detectors (their dialogs and tables) name the values by;
// raw plots, and ratio plots of plain or log ratios, name none.
TEST(SeqPlot, RegressionRatioPlotsInPercentNameTheirValueUnit) {
  const struct {
    int series;
    int32_t logOrPercent;
    const char* unit;
  } cases[] = {{4, 2, "%"}, {8, 2, "%"}, {4, 0, ""}, {4, 1, ""}, {0, 2, ""}, {3, 2, ""}};
  for (const auto& c : cases) {
    SeqImage img;
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    img.ratio.logOrPercent = c.logOrPercent;
    SeqPlot plot(&img, c.series);
    EXPECT_EQ(plot.valueUnitText().toStdString(), c.unit) << c.series << " " << c.logOrPercent;
    const std::unique_ptr<EventDetect> detector = plot.makeDetector(0);
    EXPECT_EQ(detector->valueUnit().toStdString(), c.unit) << c.series << " " << c.logOrPercent;
  }
}

// A plot's filters and detectors are stored with the image's parameters, which its header
// write-back writes only when the header is marked changed: marking the plot's owner changed
// (a filter set, detection run or removed) set a flag the write-back never reads.
TEST(SeqPlot, RegressionAChangedPlotStateMarksTheImagesHeaderForWritingBack) {
  SeqImage img;
  SeqPlot plot(&img, 0);
  ASSERT_FALSE(img.headerNeedsSaving);
  plot.markOwnerChanged();
  EXPECT_TRUE(img.headerNeedsSaving);
}

// The active unit is the image's active ROI only while that names a ROI: when the active last
// ROI is removed the image's index runs past the list, and a plot that took it would show no
// curve with "Show Only Active ROI in plots" on.
TEST(SeqPlot, RegressionTheActiveUnitIsAValidRoiOrNone) {
  SeqImage img;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
  SeqPlot plot(&img, 0);
  const struct {
    int32_t activeRoi;
    int64_t rois;
    int32_t unit;
  } cases[] = {{1, 2, 1}, {0, 2, 0}, {-1, 2, -1}, {1, 1, -1}, {5, 2, -1}, {-3, 2, -1}, {0, 0, -1}};
  for (const auto& c : cases) {
    while (img.roiList.count() > c.rois) img.roiList.deleteAt(img.roiList.count() - 1);
    img.activeRoi = c.activeRoi;
    EXPECT_EQ(plot.activeUnit(), c.unit) << c.activeRoi << " of " << c.rois;
  }
}

// The text table of a plot (its text export and its copies) left out the image's event marks: it
// starts with them, the marks of the comment first, in the plot's time unit, and a child plot's
// table starts with its parent's.
TEST(SeqPlot, RegressionTheTextTableStartsWithTheImagesTimeMarks) {
  struct Case {
    int timeUnit;
    bool frameTimes;
    const char* table;
  } cases[] = {
      {0, true, "time marks [sec]\n\t1\t1.500000\n2\t0.25\nlapse [sec]\t raw1 plot 1\n0.000000\t0.000000\n0.250000\t1.000000\n"},
      {-1, true, "time marks [msec]\n\t1\t1500.000000\n2\t250\nlapse [msec]\t raw1 plot 1\n0.000000\t0.000000\n"
                 "250.000000\t1.000000\n"},
      // Frames without times are counted; the marks keep their times.
      {0, false, "time marks [sec]\n\t1\t1.500000\n2\t0.25\nframe\t raw1 plot 1\n1.000000\t0.000000\n2.000000\t1.000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeUnit);
    SCOPED_TRACE(c.frameTimes);
    SeqImage img;
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    fillSeries(img, 0, 2, false);  // ROI 1: 0 and 1
    img.lapseIntervalSet = c.frameTimes;
    img.lapseInterval = c.frameTimes ? 250 : 0;  // ms per frame
    img.timeUnitMs = 1;
    img.plotTimeUnit = c.timeUnit;
    img.plotShowMean = false;
    img.plotHideEach = false;
    img.setComment("mark1.50sec");
    ElOp::EventMark added;
    added.time = 0.25;
    added.depth = -1;  // no depth
    ASSERT_NE(SeqPlot::recordEventMarks(&img)->append(added), nullptr);
    SeqPlot plot(&img, 0);
    EXPECT_EQ(plot.textTable(false, false).toStdString(), c.table);
    SeqChildPlot child(&plot, 101);
    const std::string table = c.table;
    const std::string marks = table.substr(0, table.find(c.frameTimes ? "lapse" : "frame\t"));
    EXPECT_EQ(child.textTable(false, false).toStdString().substr(0, marks.size()), marks);
  }
}

// A table was made from the time courses as they were when the plot last drew: with the plot not
// drawing (its updates halted) after the image's data changed, the text export wrote the old
// values. Stale time courses of a loaded image are computed again first; an image whose data is
// not loaded keeps its values.
TEST(SeqPlot, RegressionATableOfStaleTimeCoursesIsComputedAgainFirst) {
  struct Hooks {
    ~Hooks() { SeqImage::hooks() = SeqImage::Hooks(); }
  } restore;
  int computed = 0;
  SeqImage::hooks().computeTimeCourses = [&computed](SeqImage* s) {
    ++computed;
    TimeCourseSeries& t = s->series[0];
    for (int64_t i = 0; i < t.arrays[0].frames(); ++i) t.arrays[0].values[size_t(i)] = float(7 + i);
  };
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded);
    computed = 0;
    SeqImage img;
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    fillSeries(img, 0, 2, false);  // 0 and 1 before the new computation
    img.lapseIntervalSet = true;
    img.lapseInterval = 250;
    img.timeUnitMs = 1;
    img.plotShowMean = false;
    img.plotHideEach = false;
    img.dataLoaded = loaded;
    img.timeCoursesStale = true;
    SeqPlot plot(&img, 0);
    const QString table = plot.textTable(false, false);
    EXPECT_EQ(table.section(QLatin1Char('\n'), 1).toStdString(),
              loaded ? "0.000000\t7.000000\n0.250000\t8.000000\n" : "0.000000\t0.000000\n0.250000\t1.000000\n");
    EXPECT_EQ(computed, loaded ? 1 : 0);
    EXPECT_EQ(img.timeCoursesStale, !loaded);
  }
}
