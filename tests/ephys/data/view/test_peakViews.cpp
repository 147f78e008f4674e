// Painting peak marks; the peak plot window: its drawing, axes, hover read-out, ranges, commands
// and the record-cursor drag with the mouse.
#include "ephys/data/view/AdPeakMarksView.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "tests/ephys/data/peakFixtures.h"

#include "ephys/data/view/AdPeakPlotNoteDialog.h"
#include "ephys/data/AdPeakGlobals.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "core/cstring.h"
#include "ui/dialogT.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphPrimitives.h"
#include "ui/messageT.h"
#include "ui/qvPasteboard.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"
#include "platform/gui/PasteboardNS.h"

#include <QAbstractButton>
#include <QAction>
#include <QCursor>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct Sweep : fixtures::SweepReadRecorder {
  Sweep() {
    fixtures::markSweep(*this, 1);
    exp_time = exp_time_of_peak_calc = 50;
    fixtures::oneMaxPeak(*this);
  }
  int plotBecameMain = 0;
  void peakPlotBecameMain() override { ++plotBecameMain; }
};

TEST(PeakMarksPainting, BandsArePaleOrPatternedInTheMeasuresColours) {
  Sweep s;
  QImage img(1000, 200, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawPeakMarks(&p, *s.peak(0), rectT<double>(0, 0, 1000, 200), AdPeakMarkStyle(), true, false, false);
  }
  const QColor base = img.pixelColor(150, 10), search = img.pixelColor(600, 10), outside = img.pixelColor(300, 10);
  EXPECT_EQ(outside, QColor(Qt::white));
  EXPECT_GT(base.blue(), 250);
  EXPECT_LT(base.red(), 200);  // blue at 0.3 over white
  EXPECT_GT(search.red(), 250);
  EXPECT_LT(search.blue(), 200);

  AdPeakMarkStyle patterned;
  patterned.searchPattern = kAdMarkPattern;
  patterned.basePattern = kAdMarkPattern;
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawPeakMarks(&p, *s.peak(0), rectT<double>(0, 0, 1000, 200), patterned, true, false, false);
  }
  // Row 0 of the pattern (0x88) sets columns 0 and 4 of each 8-pixel cell.
  int coloured = 0;
  for (int x = 500; x < 700; ++x) coloured += img.pixelColor(x, 0) != QColor(Qt::white) ? 1 : 0;
  EXPECT_EQ(coloured, 50);
}

// Four sweeps 100 s apart from 2024-03-05 13:05:07 UTC (calendar.timegm), values 100 .. 400; the
// current sweep is the first.
constexpr int32_t kPeakPlotOrigin = 1709643907;

// Runs with the process's local time zone set to a POSIX TZ text.
class PeakPlotZone {
 public:
  explicit PeakPlotZone(const char* tz) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", tz);
    tzset();
  }
  ~PeakPlotZone() {
    if (had_)
      qputenv("TZ", old_);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray old_;
  bool had_;
};

class PeakPlotWindowFixture : public ::testing::Test {
 protected:
  Sweep s;
  std::unique_ptr<AdPeakPlot> plot;
  AdPeakPlotWindowT* win = nullptr;

  void SetUp() override {
    plot = std::make_unique<AdPeakPlot>(&s);
    plot->enabled = true;
    for (int i = 0; i < 4; ++i) {
      s.peak(0)->peakval = int16_t(100 * (i + 1));
      s.exp_time = kPeakPlotOrigin + 100 * i;
      s.fpos = 7000 + i;
      const QByteArray id = QStringLiteral("cell0%1").arg(i).toLatin1();
      std::memset(s.data_id, 0, sizeof s.data_id);
      std::memcpy(s.data_id, id.constData(), size_t(id.size()));
      ASSERT_EQ(plot->addSweep(s), 0);
    }
    plot->xMax = 400;
    s.exp_time = kPeakPlotOrigin;
    s.fpos = 7000;
    win = openPeakPlotWindow(plot.get(), true, "cell peak plot");
    ASSERT_NE(win, nullptr);
    WindowNS* w = win->window();
    ASSERT_NE(w, nullptr);
    w->setContentSize(QSizeF(520, 300));
    w->contentView()->resize(520, 300);
    w->contentView()->layout()->activate();
    render();  // the core view takes its place with the first drawing
  }

  QImage render() { return win->plotView()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  int64_t send(int64_t code, int64_t v1 = 0, int64_t* pointer = nullptr) {
    messageT m;
    m.code = code;
    m.value1 = v1;
    m.pointer = pointer;
    return win->doCommand(&m);
  }
  EventNS mouseAt(QEvent::Type type, double x, double y) {
    QWidget* core = win->coreView();
    QMouseEvent e(type, QPointF(x, y), core->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    EventNS ev = EventNS::fromMouse(&e, core);
    ev.qtEvent = nullptr;
    return ev;
  }
  // The core-view x of a time since the origin.
  double xOfTime(double t) {
    const rectT<double> f = win->plotFrame();
    return f.o.x + (t - plot->xMin) * f.s.x / (plot->xMax - plot->xMin);
  }
};

TEST_F(PeakPlotWindowFixture, PaintsUnitsAndDragsTheRecordCursor) {
  EXPECT_TRUE(plot->isOpen);
  EXPECT_EQ(send(31019), 0);
  const QImage img = render();
  int red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
    }
  EXPECT_GT(red, 4);  // the four value circles
  // Press on the cursor (the current sweep, at 0 s), drag to 250 s: the sweep at 300 s loads.
  const double cx = plot->recordCursorX(win->plotFrame());
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, cx, 50)));
  EXPECT_TRUE(win->dragging());
  EXPECT_TRUE(win->mouseDragged(mouseAt(QEvent::MouseMove, xOfTime(250), 50)));
  EXPECT_EQ(s.reads, std::vector<int64_t>({7003}));
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, xOfTime(250), 50));
  EXPECT_FALSE(win->dragging());
  // Away from the cursor a press starts no drag.
  EXPECT_FALSE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, xOfTime(200), 50)));
  EXPECT_FALSE(win->dragging());
}

TEST_F(PeakPlotWindowFixture, EightAxesCarryTheMeasuresRangesLabelsAndUnits) {
  // Measure 1 a slope on channel 0 (switched off, still a valid setting); measure 2 on a channel
  // the sweep lacks; measure 3 valid but with an empty value range.
  AdPeak::Peak& slope = *s.peak(1);
  slope.peakchan = 0;
  slope.peak_mode = 6;
  s.peak(2)->peakchan = 5;
  AdPeak::Peak& flat = *s.peak(3);
  flat.peakchan = 0;
  flat.peak_mode = AdPeak::kPeakMax;
  plot->ranges[1] = {0, 10, -1, 1};
  plot->ranges[2] = {0, 10, -1, 1};
  plot->ranges[3] = {4, 4, -2, 3};
  PeakPlotViewNS* view = dynamic_cast<PeakPlotViewNS*>(win->plotView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->adPeak(), &s);
  view->updateDispRange();
  graph::Graph* g = view->graph();
  ASSERT_GE(g->yAxes.count(), 8);
  const struct {
    int axis;
    const char* label;
    const char* unit;
    bool visible, lowSide;
  } cases[] = {
      {0, "peak1", "mV", true, true},    {4, "base1", "mV", true, false},
      {1, "peak2", "mV/ms", true, true}, {5, "base2", "mV/ms", true, false},
      {2, "peak3", "", false, true},     {6, "base3", "", false, false},
      {3, "peak4", "mV", false, true},   {7, "base4", "mV", true, false},
  };
  for (const auto& c : cases) {
    graph::Axis* a = g->yAxes.elementAt(c.axis);
    EXPECT_EQ(a->label.text, QString::fromLatin1(c.label)) << c.axis;
    EXPECT_EQ(a->unit.text, QString::fromLatin1(c.unit)) << c.axis;
    EXPECT_EQ(a->visible, c.visible) << c.axis;
    EXPECT_EQ(a->lowSide, c.lowSide) << c.axis;
  }
  graph::Axis* a1 = g->yAxes.elementAt(1);
  EXPECT_DOUBLE_EQ(a1->start, 0);
  EXPECT_DOUBLE_EQ(a1->start + a1->length, 10);
  EXPECT_EQ(g->firstXAxis()->unit.text, QStringLiteral("s"));

  // A scale the user set on the axes is read back into the ranges, once.
  g->yAxes.elementAt(1)->setRange(2, 30);
  g->yAxes.elementAt(5)->setRange(-5, 7);
  view->scaleChangedFlag = true;
  view->updateDispRange();
  EXPECT_FALSE(view->scaleChangedFlag);
  EXPECT_DOUBLE_EQ(plot->ranges[1].peakMin, 2);
  EXPECT_DOUBLE_EQ(plot->ranges[1].peakMax, 30);
  EXPECT_DOUBLE_EQ(plot->ranges[1].baseMin, -5);
  EXPECT_DOUBLE_EQ(plot->ranges[1].baseMax, 7);
  // Afterwards the plot leads again.
  plot->ranges[1] = {1, 9, 0, 2};
  view->updateDispRange();
  EXPECT_DOUBLE_EQ(a1->start, 1);
  EXPECT_DOUBLE_EQ(a1->start + a1->length, 9);
}

TEST_F(PeakPlotWindowFixture, HoverReadsOutTheNextSweepsTimeDateAndId) {
  const rectT<double> f = win->plotFrame();
  const double y = f.o.y + f.s.y / 2;
  // At 150 s the next sweep is the one at 200 s; its clock is in the local time zone.
  std::array<QString, 3> r;
  {
    PeakPlotZone zone("UTC0");
    r = win->readoutAt(xOfTime(150), y);
    EXPECT_EQ(r[0], QStringLiteral(" 0: 3:20"));
    EXPECT_EQ(r[1], QStringLiteral("03/05/2024 13:08:27"));
    EXPECT_EQ(r[2], QStringLiteral("cell02"));
  }
  {
    PeakPlotZone zone("XYZ+11");  // eleven hours behind
    EXPECT_EQ(win->readoutAt(xOfTime(150), y)[1], QStringLiteral("03/05/2024 02:08:27"));
  }
  // At 0 s the sweep at 0 s is not later: the read-out shows the one at 100 s (the record
  // cursor moved off 0 s, where it would take the mouse).
  s.exp_time = kPeakPlotOrigin + 300;
  r = win->readoutAt(xOfTime(0), y);
  EXPECT_EQ(r[2], QStringLiteral("cell01"));
  s.exp_time = kPeakPlotOrigin;
  // After the last sweep and outside the frame: nothing.
  for (const auto& at : {std::pair<double, double>{xOfTime(350), y}, {f.o.x - 5, y}, {xOfTime(150), f.o.y + 5}}) {
    r = win->readoutAt(at.first, at.second);
    EXPECT_TRUE(r[0].isEmpty() && r[1].isEmpty() && r[2].isEmpty()) << at.first << "," << at.second;
  }
  // A mouse move keeps the read-out of the next drawing.
  win->mouseMoved(mouseAt(QEvent::MouseMove, xOfTime(150), y));
  render();
  EXPECT_EQ(win->readout()[2], QStringLiteral("cell02"));
}

// The read-out boxes at the frame's top-left corner, in the plot view's pixels: the first box
// (the time since the origin) and one point inside the second (date and clock).
struct PeakPlotBoxes {
  QRect first;
  QPoint inSecond;
};
PeakPlotBoxes peakPlotBoxes(AdPeakPlotWindowT* win) {
  const rectT<double> f = win->plotFrame();
  QWidget* core = win->coreView();
  const QPoint at = core->mapTo(win->plotView(), QPoint(int(f.o.x) + 3, int(f.o.y + f.s.y) + 3));
  return {QRect(at, QSize(40, 8)), at + QPoint(140, 3)};
}

// Pixels of black type in a rectangle of a drawing.
int peakPlotInk(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      n += c.red() < 110 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
    }
  return n;
}

// Within 3 points of the record cursor the open hand was set, yet the read-out of the sweep after
// the mouse was still drawn beside it.
TEST_F(PeakPlotWindowFixture, RegressionReadoutShowedOnTheRecordCursor) {
  const rectT<double> f = win->plotFrame();
  const double y = f.o.y + f.s.y / 2;
  const double cx = plot->recordCursorX(f);  // the current sweep, at 0 s
  const struct {
    double dx;
    bool readout;
  } cases[] = {{0, false}, {2.5, false}, {3, false}, {4, true}, {30, true}};
  for (const auto& c : cases) {
    const std::array<QString, 3> r = win->readoutAt(cx + c.dx, y);
    EXPECT_EQ(!r[2].isEmpty(), c.readout) << c.dx;
    EXPECT_EQ(win->onRecordCursor(cx + c.dx, y), !c.readout) << c.dx;
  }
  // Drawn: the hover's time shows away from the cursor, and nothing on it.
  const PeakPlotBoxes boxes = peakPlotBoxes(win);
  win->mouseMoved(mouseAt(QEvent::MouseMove, xOfTime(150), y));
  EXPECT_GT(peakPlotInk(render(), boxes.first), 0);
  EXPECT_EQ(win->coreView()->cursor().shape(), Qt::ArrowCursor);
  win->mouseMoved(mouseAt(QEvent::MouseMove, cx + 1, y));
  const QImage onCursor = render();
  EXPECT_TRUE(win->readout()[0].isEmpty() && win->readout()[1].isEmpty() && win->readout()[2].isEmpty());
  EXPECT_EQ(peakPlotInk(onCursor, boxes.first), 0);
  EXPECT_EQ(win->coreView()->cursor().shape(), Qt::OpenHandCursor);
}

// The label and the read-out boxes were cleared to a fixed light grey, whatever the palette
// (a dark appearance got grey boxes) and whatever background an image export set.
TEST_F(PeakPlotWindowFixture, RegressionBoxesWereClearedToAFixedGrey) {
  QPalette pal = win->coreView()->palette();
  pal.setColor(QPalette::Base, QColor(20, 160, 90));
  win->coreView()->setPalette(pal);
  const QPoint at = peakPlotBoxes(win).inSecond;
  EXPECT_EQ(render().pixelColor(at), QColor(20, 160, 90));
  struct OverrideGuard {
    ~OverrideGuard() { graph::gBackgroundColorOverride.reset(); }
  } guard;
  graph::gBackgroundColorOverride = graph::Color{1, 0, 1, 1};
  EXPECT_EQ(render().pixelColor(at), QColor(255, 0, 255));
}

// The right end of the word `word` on the first page of a PDF, as poppler's pdftotext reads the
// page's words; -1 when the page does not hold it.
double peakPdfWordRight(const QString& pdf, const QString& word) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return -1;
  static const QRegularExpression words(QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"[0-9.]+\" "
                                                       "xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  for (auto it = words.globalMatch(out); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(2) == word) return m.captured(1).toDouble();
  }
  return -1;
}

// The copied picture of the plot is a PDF of 72 points an inch, the screen's resolution another:
// the last sweep's time, measured on the screen, ended a quarter of its width short of its place
// 19 points inside the frame's right edge.
TEST_F(PeakPlotWindowFixture, RegressionTheCopiedPicturesLastTimeEndedShortOfItsPlace) {
  s.exp_time = kPeakPlotOrigin + 11 * 3600 + 11 * 60 + 11;  // "11:11:11", one word
  s.fpos = 7004;
  ASSERT_EQ(plot->addSweep(s), 0);
  plot->xMax = 41000;
  render();
  auto* view = dynamic_cast<PeakPlotViewNS*>(win->plotView());
  ASSERT_NE(view, nullptr);
  QByteArray pdf;
  for (const PasteboardWriterNS& w : view->pasteboardWriters())
    if (const PasteboardItemNS item = w.toItem(); item.hasType(pbNS::PDF)) pdf = item.dataForType(pbNS::PDF);
  ASSERT_TRUE(pdf.startsWith("%PDF"));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("plot.pdf"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(pdf);
  out.close();
  const double right = peakPdfWordRight(file, QStringLiteral("11:11:11"));
  ASSERT_GT(right, 0) << "pdftotext read no last time";
  // The picture is the plot view at one point a unit: the frame's right edge where the core view
  // lies in it.
  const rectT<double> f = win->plotFrame();
  const double at = win->coreView()->mapTo(win->plotView(), QPoint(0, 0)).x() + f.o.x + f.s.x - 19;
  EXPECT_NEAR(right, at, 1.0);
}

TEST_F(PeakPlotWindowFixture, RangeOperationsUseSecondsAndTheLastSweep) {
  EXPECT_EQ(win->xUnit(), QStringLiteral("s"));
  win->setXMin(20);
  win->setXMax(350);
  EXPECT_DOUBLE_EQ(win->xRange().x, 20);
  EXPECT_DOUBLE_EQ(win->fullXRange().y, 350);
  EXPECT_TRUE(win->action(3));  // optimise x: 0 .. the last sweep
  EXPECT_DOUBLE_EQ(plot->xMin, 0);
  EXPECT_DOUBLE_EQ(plot->xMax, 300);
  double lo = 0, hi = 0;
  plot->fullYRange(&lo, &hi);
  EXPECT_DOUBLE_EQ(win->yOptimalRange().x, lo);
  EXPECT_DOUBLE_EQ(win->yOptimalRange().y, hi);
}

TEST_F(PeakPlotWindowFixture, CommandsGoToThePlotThroughTheWindow) {
  EXPECT_EQ(send(30059), 0);
  int64_t self = 0;
  EXPECT_EQ(send(31013, 0, &self), 0);
  EXPECT_EQ(self, int64_t(reinterpret_cast<intptr_t>(static_cast<windowT*>(win))));
  EXPECT_EQ(send(31013), 0);  // no result pointer
  // The pop-up menu hangs on the core view.
  ASSERT_NE(win->contextualMenu, nullptr);
  EXPECT_EQ(win->coreView()->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(win->window()->title(), QStringLiteral("cell peak plot"));
  // Opening again shows the same window.
  EXPECT_EQ(openPeakPlotWindow(plot.get(), false), win);
  win->close();
  EXPECT_FALSE(plot->isOpen);
  EXPECT_EQ(send(31019), 256);
}

// The close box and File > Close put the plot window away without closing it: the plot keeps its
// window and its points, and showing the window again brings back the same one. Before, the close
// box was refused and did nothing, and File > Close was greyed for the plot.
TEST_F(PeakPlotWindowFixture, RegressionTheCloseBoxAndCloseItemDidNothing) {
  ASSERT_TRUE(win->isShown());
  wincNS* c = win->controller();
  ASSERT_NE(c, nullptr);
  QAction close("Close");
  ApplicationNS::setItemAction(&close, "closeWindow:");
  EXPECT_TRUE(c->validateMenuItem(&close));
  EXPECT_FALSE(c->windowShouldClose());  // the platform window is not closed...
  EXPECT_FALSE(win->isShown());          // ...but put away
  EXPECT_TRUE(win->isOpen());
  EXPECT_TRUE(plot->isOpen);
  EXPECT_EQ(plot->units.size(), 4u);
  EXPECT_EQ(openPeakPlotWindow(plot.get(), true), win);
  EXPECT_TRUE(win->isShown());
  // The Close menu item does the same.
  c->performAction("closeWindow:", nullptr);
  EXPECT_FALSE(win->isShown());
  EXPECT_TRUE(win->isOpen());
  EXPECT_EQ(send(30059), 0);  // the plot still answers through its window
}

// Becoming the main window tells the A/D record that owns the plot, once per activation; losing it
// tells nothing; the answer is false either way.
TEST_F(PeakPlotWindowFixture, BecomingMainTellsTheOwningRecord) {
  const int before = s.plotBecameMain;  // the window shown by the fixture may have been main already
  EXPECT_FALSE(win->activate(true));
  EXPECT_EQ(s.plotBecameMain, before + 1);
  EXPECT_FALSE(win->activate(false));
  EXPECT_EQ(s.plotBecameMain, before + 1);
  win->controller()->windowDidBecomeMain();
  EXPECT_EQ(s.plotBecameMain, before + 2);
}

TEST_F(PeakPlotWindowFixture, TheWindowGoesWithItsPlot) {
  QPointer<QWidget> view = win->plotView();
  ASSERT_FALSE(view.isNull());
  plot.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(view.isNull());
}

}  // namespace

// The frame of the preference record (a Rect of top, left, bottom, right at byte 340): the
// plot window neither opened there nor wrote back where the user moved it, so every run put
// the plot at the nib's place again.
TEST(PeakPlotWindowFrame, RegressionTheStoredFrameWasNeitherUsedNorKept) {
  const AdPeakGlobals saved = adPeakGlobals();
  uint8_t record[AdPeakGlobals::kRecordSize] = {};
  ASSERT_EQ(0, saveGlobalSettings(record));
  const int16_t stored[4] = {120, 150, 420, 600};
  std::memcpy(record + 340, stored, sizeof stored);
  ASSERT_EQ(0, loadGlobalSettings(record));
  {
    Sweep s;
    AdPeakPlot plot(&s);
    AdPeakPlotWindowT* win = openPeakPlotWindow(&plot, true, "cell peak plot");
    ASSERT_NE(win, nullptr);
    WindowNS* w = win->window();
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(QRectF(150, 120, 450, 300), w->frame());
    // Moved as the window manager moves it: the record written next holds the new place.
    w->setFrameOrigin(QPointF(210, 95));
    QCoreApplication::processEvents();
    ASSERT_EQ(QRectF(210, 95, 450, 300), w->frame());
    uint8_t written[AdPeakGlobals::kRecordSize] = {};
    ASSERT_EQ(0, saveGlobalSettings(written));
    int16_t rect[4];
    std::memcpy(rect, written + 340, sizeof rect);
    EXPECT_EQ((std::vector<int16_t>{95, 210, 395, 660}), std::vector<int16_t>(rect, rect + 4));
  }
  adPeakGlobals() = saved;
}

// ---- the note sheet ------------------------------------------------------------------------------

namespace {

bool peakNoteShown(dialogT& d, int64_t tag) {
  QWidget* w = d.viewWithTag(tag);
  return w && !w->isHidden();
}
bool peakNoteEnabled(dialogT& d, int64_t tag) {
  QWidget* w = d.viewWithTag(tag);
  return w && w->isEnabled();
}

}  // namespace

TEST(PeakPlotNoteSheet, FollowsItsSwitchesAndReadsTheSettingsBack) {
  AdPeakPlot::NoteSettings s;
  s.originDataID = QStringLiteral("cell02");
  s.originSeconds = 200;
  int step = 0;
  const statusT st = peakPlotNoteDialogWith(&s, nullptr, [&](dialogT& d) -> int64_t {
    switch (step++) {
      case 0:
        // The defaults: origin by seconds, statistics of means, counts and deviations.
        EXPECT_EQ(d.getInt(4), 2);
        EXPECT_FALSE(peakNoteShown(d, 6));
        EXPECT_TRUE(peakNoteShown(d, 7));
        EXPECT_EQ(d.getString(6), QStringLiteral("cell02"));
        EXPECT_EQ(d.getInt(7), 200);
        EXPECT_EQ(d.getInt(10), 120);
        EXPECT_FALSE(d.isControlOn(8));
        EXPECT_TRUE(d.isControlOn(9));
        for (const auto& c : {std::pair<int64_t, bool>{13, true}, {14, true}, {15, true}, {16, false}}) {
          EXPECT_EQ(d.isControlOn(c.first), c.second) << c.first;
          EXPECT_TRUE(peakNoteEnabled(d, c.first)) << c.first;
        }
        d.setInt(4, 1);
        return 4;
      case 1:
        EXPECT_TRUE(peakNoteShown(d, 6));
        EXPECT_FALSE(peakNoteShown(d, 7));
        d.turnControl(9, false, true);
        return 9;
      case 2:
        for (int64_t tag : {13, 14, 15, 16}) EXPECT_FALSE(peakNoteEnabled(d, tag)) << tag;
        d.turnControl(9, true, true);
        d.turnControl(8, true, true);
        d.turnControl(16, true, true);
        d.turnControl(14, false, true);
        d.setString(6, QStringLiteral("cell01"));
        d.setInt(10, 60);
        return 1;
      default:
        ADD_FAILURE() << "the dialog went on after OK";
        return 2;
    }
  });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(s.originCell, 1);
  EXPECT_EQ(s.originDataID, QStringLiteral("cell01"));
  EXPECT_TRUE(s.listEvery);
  EXPECT_TRUE(s.statistics);
  EXPECT_EQ(s.windowSeconds, 60);
  EXPECT_TRUE(s.means && s.stdevs && s.cvs);
  EXPECT_FALSE(s.counts);

  // Cancel leaves the settings as they were.
  const AdPeakPlot::NoteSettings before = s;
  EXPECT_EQ(peakPlotNoteDialogWith(&s, nullptr,
                                   [](dialogT& d) {
                                     d.turnControl(8, false, true);
                                     d.setInt(10, 5);
                                     return int64_t(2);
                                   }),
            257);
  EXPECT_TRUE(s.listEvery);
  EXPECT_EQ(s.windowSeconds, before.windowSeconds);
}

// Command 30060 sent to the plot's window (what the Log's request does) runs the sheet on that
// window and hands back the note; Cancel answers 257 and leaves the text alone.
TEST_F(PeakPlotWindowFixture, TheNoteSheetRunsOnThePlotWindow) {
  ASSERT_TRUE(AdPeakPlot::hasNoteDialog());  // opening the window installed the sheet
  const AdPeakPlot::NoteSettings kept = AdPeakPlot::noteSettings();
  s.setDataID("cell00", false);
  struct Case {
    int64_t item;
    statusT status;
  } cases[] = {{2, 257}, {1, 0}};
  for (const Case& c : cases) {
    QPointer<WindowNS> sheetParent;
    int tries = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (++tries > 500) poll.stop();
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* w = qobject_cast<WindowNS*>(top);
        if (!w || w->title() != QStringLiteral("Peak plot note") || !w->isVisible()) continue;
        poll.stop();
        sheetParent = w->sheetParent();
        if (auto* list = qobject_cast<QAbstractButton*>(viewWithTagNS(w->contentView(), 8))) list->setChecked(true);
        if (auto* b = qobject_cast<QAbstractButton*>(viewWithTagNS(w->contentView(), c.item))) b->click();
        return;
      }
    });
    poll.start();
    cstring text;
    text.appendStr("before", 6);
    EXPECT_EQ(send(30060, int64_t(reinterpret_cast<intptr_t>(&text))), c.status) << c.item;
    poll.stop();
    EXPECT_EQ(sheetParent.data(), win->window()) << c.item;
    if (c.status == 0) {
      const QString note = QString::fromUtf8(text.text());
      EXPECT_TRUE(note.startsWith(QStringLiteral("peak measure result of cell00\ntime[sec]\tpeak 1\tbase 1"))) << note.toStdString();
      // The sweep at 200 s, its time counted from the current (first) sweep.
      EXPECT_TRUE(note.contains(QString::asprintf("\n200\t%f\t", double(plot->units[2].values[0])))) << note.toStdString();
    } else {
      EXPECT_STREQ(text.text(), "before");
    }
  }
  AdPeakPlot::noteSettings() = kept;
}

namespace {

// An A/D window in short: a record that is also a window and answers with the packet it shows,
// as the A/D windows do.
struct SweepWindow : fixtures::SweepReadRecorder, windowT {
  PasteboardItemNS pasteboardData() override { return pasteboardItemForPacket(datafile, fpos, data_id); }
};

bool hasPacketItem(const QList<PasteboardItemNS>& items, const QString& fpos) {
  for (const PasteboardItemNS& item : items)
    if (item.hasType(pbTypes::elopFpos()) && item.stringForType(pbTypes::elopFpos()) == fpos &&
        item.hasType(pbTypes::elopURL()))
      return true;
  return false;
}

}  // namespace

// A peak plot copied or dragged (into a layout) carried only its picture: the packet of the
// owner A/D window's record, which says where the plotted sweeps come from, was left behind.
TEST(PeakPlotPasteboard, RegressionACopyOrDragOfThePlotLeftItsAdWindowsPacketBehind) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cell.dta"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  SweepWindow owner;
  fixtures::markSweep(owner, 1);
  fixtures::oneMaxPeak(owner);
  owner.exp_time = owner.exp_time_of_peak_calc = 50;
  owner.datafile = fileT(QUrl::fromLocalFile(path));
  owner.fpos = 4096;
  std::memcpy(owner.data_id, "cell01", 6);
  AdPeakPlot plot(&owner);
  plot.enabled = true;
  ASSERT_EQ(plot.addSweep(owner), 0);
  AdPeakPlotWindowT* win = openPeakPlotWindow(&plot, true, "cell peak plot");
  ASSERT_NE(win, nullptr);

  // Dragged from the plot (or sent to the front layout): the graph's picture and the packet.
  auto* view = dynamic_cast<PeakPlotViewNS*>(win->plotView());
  ASSERT_NE(view, nullptr);
  QList<PasteboardItemNS> dragged;
  for (const PasteboardWriterNS& w : view->pasteboardWriters()) dragged << w.toItem();
  EXPECT_TRUE(hasPacketItem(dragged, QStringLiteral("4096")));
  bool picture = false;
  for (const PasteboardItemNS& item : dragged) picture = picture || item.hasType(pbNS::PDF);
  EXPECT_TRUE(picture) << "the graph view's own writers stay";

  // Edit › Copy of the plot window.
  controllerCopy(win->controller());
  EXPECT_TRUE(hasPacketItem(PasteboardNS::general().pasteboardItems(), QStringLiteral("4096")));

  // A plot of a bare record (no window) has no packet to give.
  fixtures::SweepReadRecorder bare;
  AdPeakPlot barePlot(&bare);
  AdPeakPlotWindowT* bareWin = openPeakPlotWindow(&barePlot, false, "bare peak plot");
  ASSERT_NE(bareWin, nullptr);
  EXPECT_TRUE(bareWin->pasteboardData().isEmpty());
  plot.window.reset();
  barePlot.window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
