// The Igor page layout of a sequence export: element places on the page grid, the layout and
// graph command texts, the A/D channel commands, and the export dialog's working copy.

#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::vector<SeqIgorControlState>::const_iterator seqIgorStateOf(const std::vector<SeqIgorControlState>& v, int tag) {
  return std::find_if(v.begin(), v.end(), [tag](const SeqIgorControlState& s) { return s.tag == tag; });
}

}  // namespace

TEST(SeqIgorLayout, placesInPercentOfThePageWithTheGridAndCellKeptInRange) {
  struct Case {
    int32_t columns, rows, cellX, cellY;
    rectT<double> r;
    double left, top, width, height;
  } cases[] = {
      {1, 1, 0, 0, {0.3125, 0.36, 0.625, 0.14}, 31.25, 36, 62.5, 14},
      {0, -3, 0, 0, {0.3125, 0.36, 0.625, 0.14}, 31.25, 36, 62.5, 14},  // grid below 1 counts as 1
      {2, 2, 5, 5, {0.3125, 0.36, 0.625, 0.14}, 65.625, 68, 31.25, 7},  // cell clamped to (1, 1)
      {4, 2, -1, 0, {0.5, 0.5, -0.5, 1}, 12.5, 25, -12.5, 50},
  };
  for (const Case& c : cases) {
    IgorExportSettings s;
    s.gridColumns = c.columns;
    s.gridRows = c.rows;
    s.cellColumn = c.cellX;
    s.cellRow = c.cellY;
    const IgorLayoutPlace p = igorLayoutPlace(s, c.r);
    EXPECT_DOUBLE_EQ(p.left, c.left) << c.columns << " " << c.cellX;
    EXPECT_DOUBLE_EQ(p.top, c.top) << c.rows << " " << c.cellY;
    EXPECT_DOUBLE_EQ(p.width, c.width);
    EXPECT_DOUBLE_EQ(p.height, c.height);
  }
}

TEST(SeqIgorLayout, appendToLayoutPutsTheCornersInOrderWhateverTheSizeSigns) {
  EXPECT_EQ(igorAppendToLayoutCommand(QStringLiteral("SeqPlot1"), {31.25, 36, 62.5, 14}),
            QStringLiteral("AppendToLayout/R SeqPlot1 (31.2,36.0,93.8,50.0)/F=0/T=1"));
  EXPECT_EQ(igorAppendToLayoutCommand(QStringLiteral("g"), {50, 40, -20, -10}),
            QStringLiteral("AppendToLayout/R g (30.0,30.0,50.0,40.0)/F=0/T=1"));
}

TEST(SeqIgorLayout, plotsWithoutARectangleOfTheirOwnArePlacedFromRaw1) {
  IgorExportSettings s;
  s.elementRects[IgorExportSettings::Raw1] = rectT<double>(0.2, 0.3, 0.6, -0.1);
  struct Case {
    SeqIgorPlot plot;
    double x, y, w, h;
  } cases[] = {
      {SeqIgorPlot::Raw1, 0.2, 0.3, 0.6, -0.1},      {SeqIgorPlot::Raw3, 0.3, 0.5, 0.6, -0.1},
      {SeqIgorPlot::RatioF3, 0.3, 0.7, 0.6, -0.1},   {SeqIgorPlot::Raw4, 0.3, 0.75, 0.6, -0.1},
      {SeqIgorPlot::RatioF4, 0.3, 0.8, 0.6, -0.1},   {SeqIgorPlot::RatioF3F4, 0.3, 0.85, 0.6, -0.1},
      {SeqIgorPlot::Sparse, 0.2, 0.3, 0.6, 0.15},    {SeqIgorPlot::RatioF2, 0.3125, 0.816, 0.625, 0.16},
  };
  for (const Case& c : cases) {
    const rectT<double> r = seqIgorPlotRect(s, c.plot);
    EXPECT_NEAR(r.o.x, c.x, 1e-12) << int(c.plot);
    EXPECT_NEAR(r.o.y, c.y, 1e-12) << int(c.plot);
    EXPECT_NEAR(r.s.x, c.w, 1e-12) << int(c.plot);
    EXPECT_NEAR(r.s.y, c.h, 1e-12) << int(c.plot);
  }
  // raw4, ratioF4 and ratioF3F4 have no switch; the others follow theirs.
  s.withRaw3 = false;
  EXPECT_FALSE(seqIgorPlotSwitchedOn(s, SeqIgorPlot::Raw3));
  EXPECT_TRUE(seqIgorPlotSwitchedOn(s, SeqIgorPlot::Raw4));
  EXPECT_EQ(seqIgorPlotInfo(6).plot, SeqIgorPlot::Raw4);
  EXPECT_EQ(seqIgorPlotInfo(6).fNumber, 4);
}

TEST(SeqIgorLayout, graphTextsOfRawAndRatioPlots) {
  EXPECT_EQ(seqIgorRawGraphText(2), QStringLiteral("Textbox /F=0/A=MT/E \"raw F2\";Label left \"F\""));
  struct Case {
    int order;
    bool minus;
    const char* unit;
    const char* expected;
  } cases[] = {
      {2, true, "%", "Label left \"-F1/F2[%]\""},
      {2, false, "", "Label left \"F1/F2\""},
      {3, true, "", "Textbox /F=0/A=MT /E \"ratio F2\";Label left \"-F1/F2\""},
      {5, true, "", "Textbox /F=0/A=MT /E \"ratio F3\";Label left \"[F/Fbase]\""},
      {7, false, "a.u.", "Textbox /F=0/A=MT /E \"ratio F4\";Label left \"[F/Fbase][a.u.]\""},
      {8, true, "", "Label left \"F3/F4\""},
      {9, true, "%", ""},  // the sparse-image plot gets no label
  };
  for (const Case& c : cases)
    EXPECT_EQ(seqIgorRatioGraphText(seqIgorPlotInfo(c.order), QStringLiteral("F1/F2"), c.minus,
                                     QString::fromUtf8(c.unit)),
              QString::fromUtf8(c.expected))
        << c.order;
}

TEST(SeqIgorLayout, adChannelRangesAndCommands) {
  SeqIgorAdChannel a;
  a.shown = true;
  a.explicitLimits = true;
  a.lo = -100;
  a.hi = 100;
  a.gain = 0.5;
  a.red = 65535;
  float lo = 0, hi = 0;
  seqIgorAdChannelRange(a, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, -50);
  EXPECT_FLOAT_EQ(hi, 50);
  SeqIgorAdChannel b;
  b.shown = true;
  b.start = 0;
  b.width = 4096;
  b.offset = 2048;
  b.gain = 0.01;
  b.blue = 65535;
  seqIgorAdChannelRange(b, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, -20.48f);
  EXPECT_FLOAT_EQ(hi, 20.47f);
  EXPECT_EQ(seqIgorAdGraphCommand(QStringLiteral("d1_ad0"), QStringLiteral("plotd1_ad0_0"), a, 1.5f, lo, hi),
            QStringLiteral("Display d1_ad0 as \"plotd1_ad0_0\";DoWindow/C plotd1_ad0_0;"
                           "ModifyGraph rgb=(65535,0,0),lsize=1.5;SetAxis left -20.5,20.5"));

  SeqIgorAdChannel off;  // not shown: no commands, its name never used
  const std::vector<QString> cmds =
      seqIgorAdTraceCommands({a, off, b}, {QStringLiteral("w0"), QString(), QStringLiteral("w2")}, {-50, 0, -1},
                             {50, 0, 1}, 0.5f);
  ASSERT_EQ(cmds.size(), 7u);
  EXPECT_EQ(cmds[0], QStringLiteral("ModifyGraph axisEnab(left)={0.26,1}"));
  EXPECT_EQ(cmds[1], QStringLiteral("AppendToGraph /L=ad0 /C=(65535,0,0) w0"));
  EXPECT_EQ(cmds[4], QStringLiteral("AppendToGraph /L=ad2 /C=(0,0,65535) w2"));
  EXPECT_EQ(cmds[5], QStringLiteral("SetAxis ad2 -1,1"));
  EXPECT_EQ(cmds[6], QStringLiteral("ModifyGraph freePos(ad2)=40,axisEnab(ad2)={0, 0.24},lsize(w2)=0.5"));
  // Shorter name or range lists than channels: only the channels they cover.
  EXPECT_EQ(seqIgorAdTraceCommands({a, b}, {QStringLiteral("w0")}, {0, 0}, {1, 1}, 1).size(), 4u);
}

TEST(SeqIgorDialog, workingCopyControlStatesAndItems) {
  IgorExportSettings current;
  current.imageAsZStack = true;
  current.elementRects[IgorExportSettings::Raw1] = rectT<double>(0.5, 0.5, 0, 0);
  current.gridColumns = 3;
  SeqIgorDialogOffer offer;
  offer.raw1 = offer.ratio = offer.timeCourses = true;
  SeqIgorDialogModel m(current, offer);
  // One z slice: no z stack; a raw1 rectangle without size: the defaults, 1 x 1 grid.
  EXPECT_FALSE(m.work().imageAsZStack);
  EXPECT_DOUBLE_EQ(m.work().elementRects[IgorExportSettings::Raw1].s.x, 0.625);
  EXPECT_EQ(m.work().gridColumns, 1);

  auto states = m.controlStates();
  EXPECT_TRUE(seqIgorStateOf(states, 40)->hidden);      // raw3 not offered
  EXPECT_FALSE(seqIgorStateOf(states, 6)->enabled);     // raw2 not offered
  EXPECT_FALSE(seqIgorStateOf(states, 100)->enabled);   // one z slice
  EXPECT_FALSE(seqIgorStateOf(states, 59)->enabled);    // a picture has no frames to choose
  EXPECT_TRUE(seqIgorStateOf(states, 23)->hidden);      // no A/D record
  EXPECT_FALSE(seqIgorStateOf(states, 22)->on);         // shows the inverse of named-by-data
  EXPECT_TRUE(seqIgorStateOf(states, 26)->enabled);

  EXPECT_TRUE(m.item(33));
  EXPECT_FALSE(m.work().imageAsPicture);
  EXPECT_TRUE(seqIgorStateOf(m.controlStates(), 59)->enabled);
  EXPECT_TRUE(m.item(59));
  EXPECT_TRUE(seqIgorStateOf(m.controlStates(), 63)->enabled);
  EXPECT_TRUE(m.item(5));
  EXPECT_TRUE(m.item(6));
  EXPECT_TRUE(seqIgorStateOf(m.controlStates(), 26)->enabled);  // ratio still on
  EXPECT_TRUE(m.item(7));
  EXPECT_FALSE(seqIgorStateOf(m.controlStates(), 26)->enabled);  // no time-course plot switched on
  EXPECT_TRUE(m.item(8));
  EXPECT_FALSE(seqIgorStateOf(m.controlStates(), 12)->enabled);
  EXPECT_FALSE(m.item(1));
  EXPECT_FALSE(m.item(13));

  // Grid fields: below 1 taken as 1; the cell follows the grid.
  EXPECT_TRUE(m.item(8));
  EXPECT_TRUE(m.item(39, 0));
  EXPECT_EQ(m.work().gridColumns, 1);
  EXPECT_TRUE(m.item(41, 3));
  m.work().cellRow = 7;
  m.work().cellColumn = -2;
  m.normalizeGrid();
  EXPECT_EQ(m.work().cellRow, 2);
  EXPECT_EQ(m.work().cellColumn, 0);

  // Nothing reaches the caller's record before OK.
  EXPECT_TRUE(current.imageAsPicture);
  IgorExportSettings out;
  m.accept(20, std::numeric_limits<double>::quiet_NaN(), 2, 100, &out);
  EXPECT_FLOAT_EQ(out.lineSize, 10);
  EXPECT_FLOAT_EQ(out.adLineSize, 0.1f);
  EXPECT_EQ(out.adGraphCount, 2);
  EXPECT_EQ(out.noteFontSize, 72);
  EXPECT_FALSE(out.imageAsPicture);
  EXPECT_EQ(out.gridRows, 3);
}

TEST(SeqIgorDialog, imageWaveNameCarriesTheCurrentFrameOfAMovie) {
  EXPECT_EQ(seqIgorImageWaveName(QStringLiteral("AB12"), 1, 0), QStringLiteral("AB12_img"));
  EXPECT_EQ(seqIgorImageWaveName(QStringLiteral("AB12"), 12, 3), QStringLiteral("AB12_3_img"));
}

TEST(SeqIgorLayout, layoutFramesResetToTheDefaultPageWithOneGridCell) {
  // Fractions of the page: origin x, origin y, width, height, in record order.
  const double expected[IgorExportSettings::ElementCount][4] = {
      {0.3125, 0.36, 0.625, 0.14}, {0.3125, 0.508, 0.625, 0.132}, {0.3125, 0.648, 0.625, 0.16},
      {0.3125, 0.816, 0.625, 0.16}, {0.1, 0.05, 0.15, 0.15},       {0.1, 0.205, 0.15, 0.15},
      {0.77, 0.02, 0.13, 0.04},     {0.6, 0.08, 0.35, 0.04}};
  IgorExportSettings s;
  for (rectT<double>& r : s.elementRects) r = rectT<double>(9, 9, 9, 9);
  s.gridColumns = 4;
  s.gridRows = 3;
  s.cellColumn = 2;
  s.cellRow = 1;
  resetIgorLayoutFrames(&s);
  for (int i = 0; i < IgorExportSettings::ElementCount; ++i) {
    const rectT<double>& r = s.elementRects[size_t(i)];
    EXPECT_DOUBLE_EQ(r.o.x, expected[i][0]) << "frame " << i + 1;
    EXPECT_DOUBLE_EQ(r.o.y, expected[i][1]) << "frame " << i + 1;
    EXPECT_DOUBLE_EQ(r.s.x, expected[i][2]) << "frame " << i + 1;
    EXPECT_DOUBLE_EQ(r.s.y, expected[i][3]) << "frame " << i + 1;
  }
  EXPECT_EQ(s.gridColumns, 1);
  EXPECT_EQ(s.gridRows, 1);
  EXPECT_EQ(s.cellColumn, 0);
  EXPECT_EQ(s.cellRow, 0);
}

TEST(SeqIgorLayout, dialogResetsTheFramesOnlyWhenItsFirstFrameIsEmpty) {
  IgorExportSettings current;
  current.elementRects[IgorExportSettings::Ratio] = rectT<double>(0.2, 0.3, 0.4, 0.5);
  current.gridColumns = 3;
  {
    SeqIgorDialogModel kept(current, SeqIgorDialogOffer());
    EXPECT_DOUBLE_EQ(kept.work().elementRects[IgorExportSettings::Ratio].o.x, 0.2);
    EXPECT_EQ(kept.work().gridColumns, 3);
  }
  current.elementRects[IgorExportSettings::Raw1] = rectT<double>(0.5, 0.5, 0, 0);
  SeqIgorDialogModel reset(current, SeqIgorDialogOffer());
  EXPECT_DOUBLE_EQ(reset.work().elementRects[IgorExportSettings::Raw1].s.x, 0.625);
  EXPECT_DOUBLE_EQ(reset.work().elementRects[IgorExportSettings::Ratio].o.x, 0.3125);
  EXPECT_EQ(reset.work().gridColumns, 1);
}

// The sparse-image plot's correlation graph sits right under the plot: raw1's rectangle with
// 1.5 times its absolute height, moved down by that height; named after the plot's window name
// with the folder suffix on the graph only. On the page it starts where the plot ends.
TEST(SeqIgorLayout, correlationGraphSitsRightUnderTheSparsePlot) {
  IgorExportSettings s;
  s.gridColumns = 2;
  s.gridRows = 2;
  s.cellColumn = 1;
  s.cellRow = 0;
  for (const double h : {-0.1, 0.1}) {
    SCOPED_TRACE(h);
    s.elementRects[IgorExportSettings::Raw1] = rectT<double>(0.2, 0.3, 0.6, h);
    const SeqIgorCorrelationGraph g = seqIgorCorrelationGraph(s, QStringLiteral("cell12_sparse"), QStringLiteral("_1512"));
    EXPECT_EQ(g.name, QStringLiteral("cell12_sparse_autocorr"));
    EXPECT_EQ(g.graph, QStringLiteral("cell12_sparse_autocorr_1512"));
    EXPECT_NEAR(g.rect.o.x, 0.2, 1e-12);
    EXPECT_NEAR(g.rect.o.y, 0.45, 1e-12);
    EXPECT_NEAR(g.rect.s.x, 0.6, 1e-12);
    EXPECT_NEAR(g.rect.s.y, 0.15, 1e-12);
    const IgorLayoutPlace plot = igorLayoutPlace(s, seqIgorPlotRect(s, SeqIgorPlot::Sparse));
    const IgorLayoutPlace under = igorLayoutPlace(s, g.rect);
    EXPECT_NEAR(under.top, plot.top + plot.height, 1e-9);
    EXPECT_EQ(igorAppendToLayoutCommand(g.graph, under),
              QStringLiteral("AppendToLayout/R cell12_sparse_autocorr_1512 (60.0,22.5,90.0,30.0)/F=0/T=1"));
  }
  EXPECT_EQ(seqIgorCorrelationGraph(s, QStringLiteral("w"), QString()).graph, QStringLiteral("w_autocorr"));
}

// A plot window name of 23 characters with the export's dated folder suffix made a graph name of
// 47 characters, more than Igor Pro's 31: "DoWindow/C" refused it and the layout found no graph.
// Both names are cut to fit, keeping their endings: the graph's "_autocorr" and the suffix, which
// tell it from the plot's own graph and from other exports.
TEST(SeqIgorLayout, RegressionTheCorrelationGraphNamesFitIgorsNames) {
  IgorExportSettings s;
  const QString window = QStringLiteral("a20270103_cell_A_sparse");
  const QString suffix = QStringLiteral("f270103_1610405");
  const SeqIgorCorrelationGraph g = seqIgorCorrelationGraph(s, window, suffix);
  EXPECT_EQ(g.name, QStringLiteral("a20270103_cell_A_sparse_autocorr").left(22) + QStringLiteral("_autocorr"));
  EXPECT_EQ(g.graph, window.left(7) + QStringLiteral("_autocorr") + suffix);
  EXPECT_LE(g.graph.size(), 31);
}

// The step after the sparse-image plot's graph hands the correlation graph to the installed
// exporter with the image, the layout switch and the place under the plot, and answers what
// the exporter answers; without one it sends nothing and the export goes on.
TEST(SeqIgorLayout, correlationGraphGoesToTheInstalledExporter) {
  SeqImageOffline img(1);
  IgorExportSettings s;
  s.elementRects[IgorExportSettings::Raw1] = rectT<double>(0.1, 0.2, 0.5, 0.2);
  s.makeLayout = false;
  seqIgorCorrelationExport() = nullptr;
  EXPECT_EQ(seqIgorSendCorrelationGraph(img, s, QStringLiteral("sp"), QStringLiteral("_f")), 0);

  struct Call {
    SeqImage* image;
    SeqIgorCorrelationGraph g;
    bool makeLayout;
    IgorLayoutPlace place;
  };
  std::vector<Call> calls;
  int64_t answer = 0;
  seqIgorCorrelationExport() = [&](SeqImage& image, const SeqIgorCorrelationGraph& g, bool makeLayout,
                                   const IgorLayoutPlace& place) {
    calls.push_back({&image, g, makeLayout, place});
    return answer;
  };
  EXPECT_EQ(seqIgorSendCorrelationGraph(img, s, QStringLiteral("sp"), QStringLiteral("_f")), 0);
  s.makeLayout = true;
  answer = 266;
  EXPECT_EQ(seqIgorSendCorrelationGraph(img, s, QStringLiteral("sp"), QStringLiteral("_f")), 266);
  seqIgorCorrelationExport() = nullptr;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].image, &img);
  EXPECT_FALSE(calls[0].makeLayout);
  EXPECT_TRUE(calls[1].makeLayout);
  EXPECT_EQ(calls[1].g.name, QStringLiteral("sp_autocorr"));
  EXPECT_EQ(calls[1].g.graph, QStringLiteral("sp_autocorr_f"));
  // The sparse plot spans 20 .. 50 % of the page height; its correlation graph 50 .. 80 %.
  EXPECT_NEAR(calls[1].place.left, 10, 1e-9);
  EXPECT_NEAR(calls[1].place.top, 50, 1e-9);
  EXPECT_NEAR(calls[1].place.width, 50, 1e-9);
  EXPECT_NEAR(calls[1].place.height, 30, 1e-9);
}

// ---- the page preview ----------------------------------------------------------------------

namespace {

SeqIgorDialogOffer previewOffer(bool refImage) {
  SeqIgorDialogOffer o;
  o.raw1 = o.raw2 = o.ratio = o.ratioF2 = o.timeCourses = true;
  o.refImage = refImage;
  return o;
}

const rectT<double> kPreviewBounds(0, 0, 300, 400);

}  // namespace

TEST(SeqIgorLayoutPreview, elementsShownFollowTheOfferAndTheSwitches) {
  IgorExportSettings s;
  auto labels = [&](const SeqIgorDialogOffer& o) {
    std::vector<std::string> out;
    for (const auto& e : SeqIgorLayoutPreview(&s, o).shownElements()) out.push_back(e.label);
    return out;
  };
  EXPECT_EQ(labels(previewOffer(true)), (std::vector<std::string>{"raw1", "raw2", "ratio", "ratio2", "seq image",
                                                                   "full image", "title", "note"}));
  // A plain sequence never shows the full image; switched-off elements go; the title stays.
  s.withRaw2 = false;
  s.withImage = false;
  s.withNote = false;
  EXPECT_EQ(labels(previewOffer(false)), (std::vector<std::string>{"raw1", "ratio", "ratio2", "title"}));
}

TEST(SeqIgorLayoutPreview, cellUnitsMapToTheViewAndBack) {
  IgorExportSettings s;
  s.gridColumns = 3;
  s.gridRows = 2;
  s.cellColumn = 5;  // clamped to column 2
  s.cellRow = 1;
  SeqIgorLayoutPreview p(&s, previewOffer(false));
  const rectT<double> v = p.toView(rectT<double>(0.5, 0.25, 0.2, 0.5), kPreviewBounds);
  EXPECT_DOUBLE_EQ(v.o.x, (0.5 + 2) * 100);
  EXPECT_DOUBLE_EQ(v.o.y, (0.25 + 1) * 200);
  EXPECT_DOUBLE_EQ(v.s.x, 20);
  EXPECT_DOUBLE_EQ(v.s.y, 100);
  const rectT<double> back = p.fromView(v, kPreviewBounds);
  EXPECT_DOUBLE_EQ(back.o.x, 0.5);
  EXPECT_DOUBLE_EQ(back.o.y, 0.25);
  EXPECT_DOUBLE_EQ(back.s.x, 0.2);
  EXPECT_DOUBLE_EQ(back.s.y, 0.5);
  EXPECT_EQ(p.gridLinesX(kPreviewBounds), (std::vector<double>{100, 200}));
  EXPECT_EQ(p.gridLinesY(kPreviewBounds), (std::vector<double>{200}));
  s.gridColumns = s.gridRows = 1;
  EXPECT_TRUE(p.gridLinesX(kPreviewBounds).empty());
}

TEST(SeqIgorLayoutPreview, cursorsTellMoveFromResize) {
  IgorExportSettings s;  // defaults: raw1 at (93.75, 144) size 187.5 x 56 in a 300 x 400 view
  SeqIgorLayoutPreview p(&s, previewOffer(false));
  const struct {
    const char* where;
    vec2<double> mouse;
    int cursor;
  } cases[] = {
      {"inside raw1", {180, 170}, 8003},
      {"raw1's bottom-right corner", {281, 200}, 8002},
      {"raw1's top-left corner, just outside", {90, 140}, 8002},
      {"raw1's top edge alone", {180, 144}, 8003},
      {"the seq image (moved only)", {30 + 2, 20 + 2}, 8003},
      {"nothing", {5, 395}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(p.cursorAt(c.mouse, kPreviewBounds), c.cursor) << c.where;
}

TEST(SeqIgorLayoutPreview, aDragMovesOrResizesAndTheReleaseChoosesTheCell) {
  IgorExportSettings s;
  s.gridColumns = 3;
  s.gridRows = 1;
  SeqIgorLayoutPreview p(&s, previewOffer(false));
  const rectT<double> raw1 = s.elementRects[IgorExportSettings::Raw1];
  // Move: the rectangle follows the mouse by the same offset, in cell units.
  const rectT<double> v = p.toView(raw1, kPreviewBounds);
  ASSERT_TRUE(p.mouseDown(vec2<double>(v.o.x + 10, v.o.y + 10), kPreviewBounds));
  EXPECT_FALSE(p.isTrackMarquee());
  p.mouseDragged(vec2<double>(v.o.x + 30, v.o.y + 50), kPreviewBounds);
  EXPECT_NEAR(s.elementRects[IgorExportSettings::Raw1].o.x, raw1.o.x + 20.0 / 100, 1e-12);
  EXPECT_NEAR(s.elementRects[IgorExportSettings::Raw1].o.y, raw1.o.y + 40.0 / 400, 1e-12);
  EXPECT_DOUBLE_EQ(s.elementRects[IgorExportSettings::Raw1].s.x, raw1.s.x);
  // Released in the third of three columns: the cell is column 2; every element goes with it.
  p.mouseUp(vec2<double>(250, 100), kPreviewBounds);
  EXPECT_FALSE(p.isTracking());
  EXPECT_EQ(s.cellColumn, 2);
  EXPECT_EQ(s.cellRow, 0);  // one row: left alone
  const struct {
    double x;
    int column;
  } releases[] = {{450, 2}, {-20, 0}, {150, 1}};
  for (const auto& r : releases) {
    const rectT<double> title = p.toView(s.elementRects[IgorExportSettings::Title], kPreviewBounds);
    ASSERT_TRUE(p.mouseDown(vec2<double>(title.o.x + 1, title.o.y + 1), kPreviewBounds));
    p.mouseUp(vec2<double>(r.x, 10), kPreviewBounds);
    EXPECT_EQ(s.cellColumn, r.column) << r.x;
  }
  // A release without a taken element chooses nothing.
  EXPECT_FALSE(p.mouseDown(vec2<double>(299, 399), kPreviewBounds));
  p.mouseUp(vec2<double>(10, 10), kPreviewBounds);
  EXPECT_EQ(s.cellColumn, 1);

  // Resize at the bottom-right corner: the size follows, the origin stays.
  s.gridColumns = 1;
  s.cellColumn = 0;
  const rectT<double> r0 = s.elementRects[IgorExportSettings::Raw2];
  const rectT<double> v2 = p.toView(r0, kPreviewBounds);
  const vec2<double> corner(v2.o.x + v2.s.x, v2.o.y + v2.s.y);
  ASSERT_TRUE(p.mouseDown(corner, kPreviewBounds));
  EXPECT_TRUE(p.isTrackMarquee());
  p.mouseDragged(vec2<double>(corner.x - 30, corner.y + 40), kPreviewBounds);
  const rectT<double>& r1 = s.elementRects[IgorExportSettings::Raw2];
  EXPECT_NEAR(r1.o.x, r0.o.x, 1e-12);
  EXPECT_NEAR(r1.o.y, r0.o.y, 1e-12);
  EXPECT_NEAR(r1.s.x, r0.s.x - 30.0 / 300, 1e-12);
  EXPECT_NEAR(r1.s.y, r0.s.y + 40.0 / 400, 1e-12);
}
