// The window of a time-course plot, offscreen: its command records, copy and text exports, the
// context menu and what its items do, the marker drag, clicks on curves and empty area, the
// Option-click log line, keys, its pasteboard item, and the display-range and options dialogs.

#include "core/appleScript.h"
#include "ui/wincNS.h"
#include "ui/CursorNS.h"
#include "ui/TextViewNS.h"
#include "events/view/EventDetectInfoWindow.h"
#include "events/view/EventEnsembleController.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "sequence/plots/SeqPlotRegistry.h"
#include "events/eventEnsemble.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"

#include "platform/gui/PasteboardNS.h"
#include "ui/qvPasteboard.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqRoiBlink.h"
#include "sequence/plots/SeqChildPlot.h"
#include "sequence/plots/view/SeqImageDispRangeDialog.h"
#include "ui/SlideTextEdit.h"
#include "sequence/plots/view/SeqImagePlotAnalyzeDialog.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotCurFrame.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "sequence/plots/SeqPlotLinkedSweep.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "devices/TinyEventCounter.h"
#include "devices/eventCounterFile.h"
#include <QPointer>
#include "core/openSources.h"
#include "ephys/data/AdConv.h"
#include "events/eventDetectInfo.h"
#include "sequence/plots/view/SeqPlotHistogramWindow.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/plots/view/SeqPlotOptionsDialog.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "tests/sequence/plots/view/modalDialogPress.h"
#include "core/fileT.h"
#include "ui/menuT.h"
#include "ui/messageT.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QFile>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Posted {
  int64_t code, value1;
};

class SeqPlotWindowFixture : public ::testing::Test {
 protected:
  SeqImage img;
  std::unique_ptr<SeqPlot> plot;
  std::unique_ptr<SeqPlotWindowT> win;
  std::vector<int64_t> childCodes;
  std::vector<Posted> posted;
  std::vector<QString> logLines;
  QString savePath, proposed, message;

  // Two ROIs over 10 frames 1 s apart: unit 0 at 10, unit 1 at 90 (values 0 .. 100 shown).
  void SetUp() override {
    img.lapseInterval = 1000;
    img.lapseIntervalSet = true;
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
    // The ROIs' colours, which their curves take: red and blue.
    img.roiColors = {RGBColor{220 * 257, 30 * 257, 30 * 257}, RGBColor{30 * 257, 120 * 257, 220 * 257}};
    TimeCourseSeries& s = img.series[0];
    ASSERT_EQ(s.allocate(10, 2, false), 0);
    for (int64_t i = 0; i < 10; ++i) {
      s.arrays[0].values[size_t(i * 2)] = 10;
      s.arrays[0].values[size_t(i * 2 + 1)] = 90;
    }
    img.timeCoursesStale = false;
    img.plotTimeRange[0] = 0;
    img.plotTimeRange[1] = 9;
    SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
      childCodes.push_back(code);
    };
    SeqPlotWindowT::Hooks& h = SeqPlotWindowT::hooks();
    h = SeqPlotWindowT::Hooks();
    h.postToWindows = [this](int64_t code, int64_t v) { posted.push_back({code, v}); };
    h.appendToLog = [this](const QString& t) { logLines.push_back(t); };
    h.savePanel = [this](const QString& name, const QString& msg) {
      proposed = name;
      message = msg;
      return savePath;
    };
    plot = std::make_unique<SeqPlot>(&img, 0);
    plot->kind = 1001;
    plot->setYRange(0, 100);
    win = std::make_unique<SeqPlotWindowT>(plot.get(), &img);
    ASSERT_EQ(win->openWindow(true), 0);
    WindowNS* w = win->window();
    ASSERT_NE(w, nullptr);
    w->setContentSize(QSizeF(500, 350));
    w->contentView()->resize(500, 350);
    w->contentView()->layout()->activate();
  }
  void TearDown() override {
    win.reset();
    SeqImage::hooks() = SeqImage::Hooks();
    SeqPlotWindowT::hooks() = SeqPlotWindowT::Hooks();
  }

  int64_t send(int64_t code, int64_t v1 = 0) {
    messageT m;
    m.code = code;
    m.value1 = v1;
    return win->doCommand(&m);
  }
  int64_t imageWord() const { return int64_t(reinterpret_cast<intptr_t>(static_cast<const BioImage*>(&img))); }

  // A mouse event at a point of the core view.
  EventNS mouseAt(QEvent::Type type, double x, double y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* core = win->coreView();
    QMouseEvent e(type, QPointF(x, y), core->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
    EventNS ev = EventNS::fromMouse(&e, core);
    ev.qtEvent = nullptr;
    return ev;
  }
  CurFrameMap map() { return CurFrameMap(win->plotRect(), plot->timeRange(), plot->yRange()); }
  // The y of a value inside the core view.
  double yOf(double v) {
    const CurFrameMap m = map();
    return m.lower + (v - m.y0) * (m.upper - m.lower) / (m.y1 - m.y0);
  }

  std::vector<QAction*> menuActions() {
    menuT* popup = win->contextualMenu;
    EXPECT_NE(popup, nullptr);
    popup->nsMenu->clear();
    popup->itemTags.resize(0);
    win->addExportItems(false, popup);
    std::vector<QAction*> out;
    for (QAction* a : popup->nsMenu->actions()) out.push_back(a);
    return out;
  }
  QAction* actionTitled(const QString& t) {
    for (QAction* a : menuActions())
      if (a->text() == t) return a;
    return nullptr;
  }
};

}  // namespace

TEST_F(SeqPlotWindowFixture, commandRecordsEveryPlotAnswers) {
  EXPECT_EQ(send(30015), 0);
  EXPECT_EQ(send(30017), 0);
  EXPECT_EQ(send(30026), 0);
  QString name = QStringLiteral("untouched");
  EXPECT_EQ(send(30064, int64_t(reinterpret_cast<intptr_t>(&name))), 0);
  EXPECT_EQ(name, QStringLiteral("plot raw1"));
  plot->kind = 1000;
  name = QStringLiteral("untouched");
  EXPECT_EQ(send(30064, int64_t(reinterpret_cast<intptr_t>(&name))), 0);
  EXPECT_EQ(name, QStringLiteral("untouched"));
  EXPECT_FALSE(plot->needsEventDetection);
  EXPECT_EQ(send(31054), 0);
  EXPECT_TRUE(plot->needsEventDetection);
}

TEST_F(SeqPlotWindowFixture, aFilterChangeDropsTheCachesOnlyForTheOwnersImage) {
  plot->filter[0] = DigitalFilter{1, 3, {0, 0, 0, 0, 0}, 0};
  (void)plot->plotValue(0, 0, 0);
  ASSERT_TRUE(plot->hasFilteredCache(0));
  SeqImage other;
  send(31055, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&other))));
  EXPECT_TRUE(plot->hasFilteredCache(0));
  send(31055, imageWord());
  EXPECT_FALSE(plot->hasFilteredCache(0));
  (void)plot->plotValue(0, 0, 0);
  EXPECT_EQ(send(31049), 0);
  EXPECT_FALSE(plot->hasFilteredCache(0));
}

// The Filter item opens the program's one filter dialog beside the plot: a change shows at once
// (the plot's filtered values are dropped and made anew), OK keeps it and the title names it.
TEST_F(SeqPlotWindowFixture, theFilterItemOpensTheOneFilterDialog) {
  plot->filter[0] = DigitalFilter{1, 3, {0, 0, 0, 0, 0}, 0};
  (void)plot->plotValue(0, 0, 0);
  ASSERT_TRUE(plot->hasFilteredCache(0));
  const QString plotTitle = win->window()->title();
  QString title;
  bool live = false, seen = false;
  whenDialogShows<dialogT>(
      [&](dialogT& d) {
        ASSERT_NE(qobject_cast<DigitalFilterController*>(d.controller()), nullptr);
        title = d.window()->title();
        d.setString(DigitalFilterController::kTagPoints, QStringLiteral("5"));
        d.action(DigitalFilterController::kTagPoints);
        live = plot->filter[0].k == 5 && !plot->hasFilteredCache(0);
      },
      1, &seen);
  EXPECT_TRUE(win->command(seqPlotTag::filter0));
  ASSERT_TRUE(seen);
  EXPECT_EQ(title, QStringLiteral("Filter: ") + plotTitle);
  EXPECT_TRUE(live);
  EXPECT_EQ(plot->filter[0].mode, 1);
  EXPECT_EQ(plot->filter[0].k, 5);
  EXPECT_EQ(win->window()->title(), plot->titleWithFilter());
}

// The back filter's dialog said only "Filter: " and the window title, as the front one's does.
TEST_F(SeqPlotWindowFixture, theBackFilterDialogIsTitledBack) {
  const QString plotTitle = win->window()->title();
  QString title;
  bool seen = false;
  whenDialogShows<dialogT>([&](dialogT& d) { title = d.window()->title(); }, 2, &seen);
  EXPECT_TRUE(win->command(seqPlotTag::filter1));
  ASSERT_TRUE(seen);
  EXPECT_EQ(title, QStringLiteral("Filter: ") + plotTitle + QStringLiteral(" (back)"));
}

TEST_F(SeqPlotWindowFixture, copyPutsTheFilteredTableOnThePasteboard) {
  const QString table = plot->textTable(false, false);
  for (const messageT m : {messageT{30018, 0, 0, nullptr}, messageT{30035, 1, 0, nullptr}}) {
    PasteboardNS::general().clearContents();
    messageT rec = m;
    EXPECT_EQ(win->doCommand(&rec), 0) << m.code;
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), table) << m.code;
  }
}

TEST_F(SeqPlotWindowFixture, textExportsAskForAFileAndWriteTheTable) {
  QTemporaryDir dir;
  // Cancel writes nothing.
  savePath.clear();
  EXPECT_EQ(send(30016), 257);
  // The window title: the image's data ID (none here) and the plot's name.
  EXPECT_EQ(proposed, QStringLiteral(" raw1 plot.txt"));
  EXPECT_EQ(message, QStringLiteral("Export plot as a text file."));
  // The filtered table over the point range, then the raw one over every point.
  plot->filter[0] = DigitalFilter{1, 3, {0, 0, 0, 0, 0}, 0};
  const struct {
    int64_t code;
    QString expected;
  } cases[] = {{30016, plot->textTable(false, false)}, {31063, plot->textTable(true, true)}};
  for (const auto& c : cases) {
    savePath = dir.filePath(QStringLiteral("t%1.txt").arg(c.code));
    EXPECT_EQ(send(c.code), 0);
    QFile f(savePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), c.expected) << c.code;
  }
  // A folder that does not exist: 256.
  savePath = dir.filePath(QStringLiteral("no/such/folder.txt"));
  EXPECT_EQ(send(30016), 256);
}

TEST_F(SeqPlotWindowFixture, contextMenuHoldsThePlotsItemsAndTheTimeUnitSubmenu) {
  std::vector<QString> titles;
  for (QAction* a : menuActions()) titles.push_back(a->text());
  auto has = [&](const char* t) { return std::find(titles.begin(), titles.end(), QString::fromUtf8(t)) != titles.end(); };
  EXPECT_TRUE(has("Disp Range..."));
  EXPECT_TRUE(has("To Layout..."));
  EXPECT_TRUE(has("Filter filter:none..."));
  EXPECT_FALSE(has("Filter(back) filter:none..."));
  EXPECT_TRUE(has("Smooth... (Igor Pro is required)"));
  EXPECT_TRUE(has("Export"));
  QAction* unit = actionTitled(QStringLiteral("Time Unit"));
  ASSERT_NE(unit, nullptr);
  ASSERT_NE(unit->menu(), nullptr);
  QAction* minutes = nullptr;
  for (QAction* a : unit->menu()->actions()) {
    if (a->text() == QStringLiteral("sec")) {
      EXPECT_TRUE(a->isChecked());
    }
    if (a->text() == QStringLiteral("min")) minutes = a;
  }
  ASSERT_NE(minutes, nullptr);
  childCodes.clear();
  minutes->trigger();
  EXPECT_EQ(img.plotTimeUnit, 1);
  EXPECT_NE(std::find(childCodes.begin(), childCodes.end(), 31052), childCodes.end());
  // "Show Stdev" is off while "Show Mean" is.
  QAction* stdev = actionTitled(QStringLiteral("Show Stdev"));
  ASSERT_NE(stdev, nullptr);
  EXPECT_FALSE(stdev->isEnabled());
}

TEST_F(SeqPlotWindowFixture, switchItemsToggleAndTellTheWindows) {
  struct Case {
    int64_t tag;
    bool* flag;
    int64_t postedCode;  // 0: sent to the image's windows instead
  };
  const Case cases[] = {{12, &img.plotShowMean, 31052},
                        {13, &img.plotShowStdev, 31052},
                        {14, &img.plotHideEach, 31052},
                        {11, &img.plotOnlyActive, 0},
                        {10, &seqPlotOptions().flashActiveRoi, 31052},
                        {15, &seqPlotOptions().showLinkedAd, 31022}};
  for (const Case& c : cases) {
    const bool before = *c.flag;
    posted.clear();
    childCodes.clear();
    EXPECT_TRUE(win->command(c.tag));
    EXPECT_NE(*c.flag, before) << c.tag;
    if (c.postedCode) {
      ASSERT_EQ(posted.size(), 1u) << c.tag;
      EXPECT_EQ(posted[0].code, c.postedCode);
    } else {
      EXPECT_EQ(childCodes, std::vector<int64_t>{31052});
    }
    win->command(c.tag);
    EXPECT_EQ(*c.flag, before);
  }
}

TEST_F(SeqPlotWindowFixture, draggingTheMarkerSelectsTheFirstFrameAtOrAfterTheMouse) {
  img.currentFrame = 5;
  const CurFrameMap m = map();
  const double x5 = m.xOfTime(5.0);
  // Taking the marker brings the image to the side panel (unless it shows it already).
  std::vector<std::pair<BioImage*, bool>> followed;
  const auto keptFollow = BioImage::utilPanelHooks().follow;
  BioImage::utilPanelHooks().follow = [&followed](BioImage* i, bool force) { followed.push_back({i, force}); };
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, x5 + 3, yOf(50))));
  BioImage::utilPanelHooks().follow = keptFollow;
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].first, static_cast<BioImage*>(&img));
  EXPECT_FALSE(followed[0].second);
  EXPECT_EQ(SeqPlotWindowT::dragState(), 1);
  // Between frames 7 and 8 of the whole core view: frame 8.
  const rectT<double> b = win->visibleRect();
  const double t75 = b.minX() + (7.4 - 0) * (b.maxX() - b.minX()) / 9.0;
  EXPECT_TRUE(win->mouseDragged(mouseAt(QEvent::MouseMove, t75, yOf(50))));
  EXPECT_EQ(img.currentFrame, 8);
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, t75, yOf(50)));
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);
  EXPECT_FALSE(win->mouseDragged(mouseAt(QEvent::MouseMove, x5, yOf(50))));
  EXPECT_EQ(img.currentFrame, 8);
  // While acquiring the marker cannot be grabbed.
  img.acquisitionState = 2;
  win->mouseDown(mouseAt(QEvent::MouseButtonPress, m.xOfTime(8.0), yOf(50)));
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);
}

// A line scan's plot has a point a line: dragging its marker across the lines would have made
// a line number the image's frame, one the scan does not have. The frame stays.
TEST_F(SeqPlotWindowFixture, draggingALineScansMarkerLeavesTheFrame) {
  img.ratio.f0mode = 2;
  img.currentFrame = 0;
  const double x0 = map().xOfTime(plot->timeOfPoint(0));
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, x0 + 3, yOf(50))));
  ASSERT_EQ(SeqPlotWindowT::dragState(), 1);
  const rectT<double> b = win->visibleRect();
  EXPECT_TRUE(win->mouseDragged(mouseAt(QEvent::MouseMove, b.minX() + 0.8 * (b.maxX() - b.minX()), yOf(50))));
  EXPECT_EQ(img.currentFrame, 0);
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, b.minX(), yOf(50)));
}

TEST_F(SeqPlotWindowFixture, clicksOnCurvesAndEmptyAreaSetTheActiveRoi) {
  img.currentFrame = 0;
  const double x = map().xOfTime(4.5);
  EXPECT_FALSE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, x, yOf(90))));
  EXPECT_EQ(img.activeRoi, 1);
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().code, 31058);
  EXPECT_EQ(posted.back().value1, imageWord());
  win->mouseDown(mouseAt(QEvent::MouseButtonPress, x, yOf(10)));
  EXPECT_EQ(img.activeRoi, 0);
  posted.clear();
  win->mouseDown(mouseAt(QEvent::MouseButtonPress, x, yOf(50)));
  EXPECT_EQ(img.activeRoi, -1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, 31058);
  // Option-click logs time and value and leaves the active ROI.
  img.activeRoi = 1;
  posted.clear();
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, x, yOf(50), Qt::AltModifier)));
  EXPECT_EQ(img.activeRoi, 1);
  EXPECT_TRUE(posted.empty());
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0], curFrameLogLine(map(), {x, yOf(50)}, 0));
  EXPECT_TRUE(logLines[0].endsWith(QStringLiteral(", 50.0\n")));
}

TEST_F(SeqPlotWindowFixture, escapeRedrawsUnlessCommandIsHeld) {
  EventNS esc;
  esc.type = EventTypeNS::KeyDown;
  esc.characters = esc.charactersIgnoringModifiers = QString(QChar(keyNS::Escape));
  EXPECT_TRUE(win->keyDown(esc));
  esc.modifierFlags = modNS::Command;
  EXPECT_FALSE(win->keyDown(esc));
}

// The arrows in a plot window did nothing: they are the sequence's keys. With Shift they make
// the previous or next ROI the active one; when the sequence has a window, the keys go there and
// step its frames as its own arrows do.
TEST_F(SeqPlotWindowFixture, arrowKeysInAPlotWindowWereNotTheSequences) {
  const auto key = [](char16_t k, uint64_t modifiers) {
    EventNS e;
    e.type = EventTypeNS::KeyDown;
    e.modifierFlags = modifiers;
    e.characters = e.charactersIgnoringModifiers = QString(QChar(k));
    return e;
  };
  img.activeRoi = 0;
  EXPECT_TRUE(win->keyDown(key(keyNS::RightArrow, modNS::Shift)));
  EXPECT_EQ(img.activeRoi, 1);
  EXPECT_TRUE(win->keyDown(key(keyNS::RightArrow, modNS::Shift)));
  EXPECT_EQ(img.activeRoi, 0) << "past the last ROI the first";
  EXPECT_TRUE(win->keyDown(key(keyNS::LeftArrow, modNS::Shift)));
  EXPECT_EQ(img.activeRoi, 1) << "before the first ROI the last";
  EXPECT_FALSE(win->keyDown(key(keyNS::LeftArrow, 0))) << "no image window: nothing steps the frames";

  struct ImageWindowStandIn : windowT {
    std::vector<std::pair<char16_t, uint64_t>> keys;
    bool keyDown(const EventNS& e) override {
      keys.push_back({e.keyChar(), e.modifierFlags});
      return true;
    }
  } imageWindow;
  SeqPlotWindowT::hooks().imageWindow = [&](SeqImage* s) -> windowT* { return s == &img ? &imageWindow : nullptr; };
  EXPECT_TRUE(win->keyDown(key(keyNS::LeftArrow, 0)));
  EXPECT_TRUE(win->keyDown(key(keyNS::RightArrow, modNS::Shift)));
  ASSERT_EQ(imageWindow.keys.size(), 2u);
  EXPECT_EQ(imageWindow.keys[0], (std::pair<char16_t, uint64_t>(keyNS::LeftArrow, 0)));
  EXPECT_EQ(imageWindow.keys[1], (std::pair<char16_t, uint64_t>(keyNS::RightArrow, modNS::Shift)));
  EXPECT_EQ(img.activeRoi, 1) << "the image window's own keys choose the ROI then";
  // Other keys stay the plot's.
  EXPECT_TRUE(win->keyDown(key(keyNS::Escape, 0)));
  EXPECT_EQ(imageWindow.keys.size(), 2u);
}

// Command-T in a plot window did nothing: it is the sequence's "tiled plots" (option 4103), as
// in the image window; the letter in either case, only with Command, and no other Command key
// of the image goes there from a plot.
TEST_F(SeqPlotWindowFixture, RegressionCommandTInAPlotWindowTogglesTheSequencesTiledPlots) {
  std::vector<std::pair<SeqImage*, int64_t>> options;
  SeqImage::hooks().optionMenu = [&](SeqImage* s, int64_t tag) {
    options.push_back({s, tag});
    return true;
  };
  const auto key = [](char16_t k, uint64_t modifiers) {
    EventNS e;
    e.type = EventTypeNS::KeyDown;
    e.modifierFlags = modifiers;
    e.characters = e.charactersIgnoringModifiers = QString(QChar(k));
    return e;
  };
  EXPECT_TRUE(win->keyDown(key(u't', modNS::Command)));
  EXPECT_TRUE(win->keyDown(key(u'T', modNS::Command | modNS::Shift)));
  EXPECT_FALSE(win->keyDown(key(u't', 0)));
  EXPECT_FALSE(win->keyDown(key(u'f', modNS::Command)));
  ASSERT_EQ(options.size(), 2u);
  for (const auto& [image, tag] : options) {
    EXPECT_EQ(image, &img);
    EXPECT_EQ(tag, 4103);
  }
  SeqImage::hooks().optionMenu = nullptr;
}

// A raw or ratio plot's "Export to Igor" and "Export to Excel" exported that plot alone: they are
// the sequence's, which exports all its plots (its Igor Pro layout dialog, its workbook). A plot
// of no sequence kind keeps its own export.
TEST_F(SeqPlotWindowFixture, rawAndRatioPlotExportsWereThePlotsAlone) {
  std::vector<std::pair<const char*, SeqImage*>> ran;
  SeqImage::hooks().exportToIgor = [&](SeqImage* s) -> statusT {
    ran.push_back({"igor", s});
    return 257;
  };
  SeqImage::hooks().exportToSpreadsheet = [&](SeqImage* s) -> statusT {
    ran.push_back({"excel", s});
    return 0;
  };
  const struct {
    int64_t code;
    int64_t answer;
    const char* hook;
  } cases[] = {{30019, 0, nullptr}, {30020, 257, "igor"}, {30024, 0, nullptr}, {30025, 0, "excel"}};
  for (int32_t kind : {1001, 1005, 1009}) {
    plot->kind = kind;
    for (const auto& c : cases) {
      ran.clear();
      SeqIgorStandIn igor;
      EXPECT_EQ(send(c.code), c.answer) << kind << " " << c.code;
      ASSERT_EQ(ran.size(), c.hook ? 1u : 0u) << kind << " " << c.code;
      if (c.hook) {
        EXPECT_STREQ(ran[0].first, c.hook);
        EXPECT_EQ(ran[0].second, &img);
      }
      EXPECT_TRUE(igor.names().isEmpty()) << "the plot sent nothing of its own";
    }
  }
  plot->kind = 1000;
  ran.clear();
  SeqIgorStandIn igor;
  EXPECT_EQ(send(cmd::exportIgor), 0);
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(igor.names().isEmpty()) << "a plot of its own exports itself";
}

// Frame steps and the fast animation reaching a plot window (the speech commands "next", "back",
// "animate") went to the sequence document, which cannot step: the image window carries them out.
TEST_F(SeqPlotWindowFixture, frameStepCommandsGoToTheImageWindow) {
  struct ImageWindowStandIn : windowT {
    std::vector<int64_t> codes;
    int64_t doCommand(messageT* m) override {
      codes.push_back(m->code);
      return 0;
    }
  } imageWindow;
  for (int64_t code : {30076, 30077, 31032}) EXPECT_EQ(send(code), 270) << "no image window: " << code;
  SeqPlotWindowT::hooks().imageWindow = [&](SeqImage* s) -> windowT* { return s == &img ? &imageWindow : nullptr; };
  for (int64_t code : {30076, 30077, 31032}) EXPECT_EQ(send(code), 0) << code;
  EXPECT_EQ(imageWindow.codes, (std::vector<int64_t>{30076, 30077, 31032}));
}

TEST_F(SeqPlotWindowFixture, pasteboardItemNamesThePlotWhileItLives) {
  const PasteboardItemNS item = win->pasteboardData();
  EXPECT_TRUE(item.hasType(SeqPlotWindowT::pasteboardType()));
  EXPECT_TRUE(SeqPlotWindowT::pasteboardType().endsWith(QStringLiteral(".seqplot")));
  EXPECT_EQ(SeqPlotWindowT::plotOfPasteboardItem(item), plot.get());
  // The data name no address.
  const QByteArray data = item.dataForType(SeqPlotWindowT::pasteboardType());
  EXPECT_FALSE(data.contains(QByteArray::number(qulonglong(reinterpret_cast<uintptr_t>(plot.get())))));
  win.reset();
  plot.reset();
  EXPECT_EQ(SeqPlotWindowT::plotOfPasteboardItem(item), nullptr);
}

TEST_F(SeqPlotWindowFixture, dispRangeDialogAppliesFieldsAndCancelPutsThingsBack) {
  img.timeOffsetMs = 0;
  SeqImageDispRangeDialog d(win.get());
  ASSERT_TRUE(d.isOpen());
  d.fill();
  EXPECT_EQ(d.getString(12), QStringLiteral("X axis  [sec]"));
  EXPECT_EQ(d.getString(8), QStringLiteral("0.00"));
  EXPECT_EQ(d.getString(9), QStringLiteral("9.00"));
  EXPECT_EQ(d.getString(10), QStringLiteral("0.0"));  // span 100: 1 decimal
  EXPECT_EQ(d.getString(11), QStringLiteral("100.0"));
  // Locked width: a new start moves the end and its field.
  d.turnControl(17, true, true);
  d.action(17);
  d.setString(8, QStringLiteral("2"));
  d.action(8);
  EXPECT_EQ(plot->timeRange(), (std::pair<double, double>(2, 11)));
  EXPECT_EQ(d.getString(9), QStringLiteral("11.00"));
  EXPECT_EQ(d.handleItem(3), -1);  // flip
  EXPECT_EQ(plot->yRange(), (std::pair<double, double>(100, 0)));
  EXPECT_EQ(d.getString(10), QStringLiteral("100.0"));
  d.setString(19, QStringLiteral("1.5"));
  d.action(19);
  EXPECT_DOUBLE_EQ(img.timeOffsetMs, 1500);
  EXPECT_EQ(d.handleItem(2), 257);
  EXPECT_EQ(plot->timeRange(), (std::pair<double, double>(0, 9)));
  EXPECT_EQ(plot->yRange(), (std::pair<double, double>(0, 100)));
  EXPECT_DOUBLE_EQ(img.timeOffsetMs, 0);
}

TEST_F(SeqPlotWindowFixture, dispRangeFieldsSlideWithinTenToTheTenInTheFormatsOfTheirSpans) {
  SeqImageDispRangeDialog d(win.get());
  ASSERT_TRUE(d.isOpen());
  d.fill();
  d.setupSlideFields();
  struct Case {
    int64_t tag;
    const char* format;  // time span 9 s: two decimals; value span 100: one
  };
  const Case cases[] = {{8, "%.2f"}, {9, "%.2f"}, {19, "%.2f"}, {10, "%.1f"}, {11, "%.1f"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    SlideTextEdit* te = d.slideTextEdits(c.tag, 0)[0];
    ASSERT_NE(te, nullptr) << "a slide field";
    EXPECT_FALSE(te->integerValues);
    EXPECT_EQ(te->minValue, -1e10);
    EXPECT_EQ(te->maxValue, 1e10);
    EXPECT_STREQ(te->format.text(), c.format);
  }
  // A narrower value range gives more decimals the next time round.
  plot->setYRange(0, 0.5);
  d.setupSlideFields();
  EXPECT_STREQ(d.slideTextEdits(10, 0)[0]->format.text(), "%.3f");
}

TEST_F(SeqPlotWindowFixture, optionsDialogStoresItsFieldsOnOkOnly) {
  registerSeqPlotOptionsNib();
  const SeqPlotOptions saved = seqPlotOptions();
  dialogT d(kSeqPlotOptionsNib);
  ASSERT_TRUE(d.isOpen());
  fillSeqPlotOptionsDialog(&d);
  EXPECT_EQ(d.getInt(10), 70);
  d.setInt(4, 0);
  d.setInt(6, -3);
  d.setInt(10, 60);
  finishSeqPlotOptionsDialog(&d, 2);
  EXPECT_EQ(seqPlotOptions().adBandEdge1, 70);
  finishSeqPlotOptionsDialog(&d, 1);
  EXPECT_EQ(seqPlotOptions().adLineWidth, 1);
  EXPECT_EQ(seqPlotOptions().lineValue, 1);
  EXPECT_EQ(seqPlotOptions().adBandEdge1, 60);
  seqPlotOptions() = saved;
}

TEST_F(SeqPlotWindowFixture, plotStateRecordsAskStoreAndRestore) {
  int64_t flag = 0;
  messageT ask{31041, 0, 0, &flag};
  win->doCommand(&ask);
  EXPECT_EQ(flag, 0);  // no filter, no detector: nothing to store
  plot->filter[0] = DigitalFilter{3, 0, {4, 2.5, 0, 0, 0}, 0};
  EXPECT_EQ(win->doCommand(&ask), 0);
  EXPECT_EQ(flag, 1);
  // Already set by another plot: answered at once.
  plot->filter[0].mode = 0;
  EXPECT_EQ(win->doCommand(&ask), 0);
  // The element of a plot with a filter restores that filter into a plot of the same kind.
  plot->filter[0].mode = 3;
  const std::vector<uint8_t> element = plot->plotStateElement();
  ASSERT_GT(element.size(), 8u);
  SeqPlot other(&img, 0);
  other.kind = 1001;
  SeqPlotWindowT otherWin(&other, &img);
  messageT restore{31043, 1001, int64_t(element.size() - 8),
                   reinterpret_cast<int64_t*>(const_cast<uint8_t*>(element.data() + 8))};
  EXPECT_EQ(otherWin.doCommand(&restore), 0);
  EXPECT_EQ(other.filter[0].mode, 3);
  EXPECT_DOUBLE_EQ(other.filter[0].p[1], 2.5);
  // Another kind's element is not this plot's.
  SeqPlot third(&img, 0);
  third.kind = 1002;
  SeqPlotWindowT thirdWin(&third, &img);
  thirdWin.doCommand(&restore);
  EXPECT_EQ(third.filter[0].mode, 0);
}

namespace {

// Pixels of a column between rows y0 and y1 darker than the light grey behind the plot (the
// marker's dashes are drawn thin, so they come out grey rather than black).
int seqWinDarkInColumn(const QImage& img, int x, int y0, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
    if (qGray(img.pixel(x, y)) < 180) ++n;
  return n;
}

int seqWinColourCount(const QImage& img, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (QColor(img.pixel(x, y)) == c) ++n;
  return n;
}

}  // namespace

TEST_F(SeqPlotWindowFixture, coreViewPaintsCurvesAndTheDashedMarker) {
  img.currentFrame = 3;
  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  ASSERT_NE(core, nullptr);
  // The plot view paints the graph behind the core view; the column is read in its coordinates.
  auto render = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  // The core view takes its final size when it is first painted.
  const QImage shown = render();
  double x = 0;
  ASSERT_TRUE(currentFrameMarkerX(map(), 3.0, &x));
  const QPoint top = core->mapTo(view, QPoint(int(x), 0));
  const int dark = seqWinDarkInColumn(shown, top.x(), top.y(), top.y() + core->height());
  EXPECT_GT(dark, core->height() / 4);  // dashes down the whole height
  EXPECT_LT(dark, core->height() - 4);  // alternating with white
  EXPECT_GT(seqWinColourCount(shown, QColor(220, 30, 30)), 50);  // unit 0's curve
  // While acquiring there is no marker.
  img.acquisitionState = 2;
  EXPECT_LE(seqWinDarkInColumn(render(), top.x(), top.y(), top.y() + core->height()), 4);  // the two curves
  // Halting the updates shows only its text, and drawing starts no computation.
  img.acquisitionState = 0;
  img.haltPlotUpdate = true;
  img.timeCoursesStale = true;
  img.dataLoaded = true;
  EXPECT_EQ(seqWinColourCount(render(), QColor(220, 30, 30)), 0);
  EXPECT_TRUE(img.timeCoursesStale);
  img.haltPlotUpdate = false;
  img.dataLoaded = false;
}

// The marker's dashes are 2 points of black and 2 of white in turn, on a screen of ordinary density
// too: a dash pattern given to the half-point pen came out 4 points long there.
TEST_F(SeqPlotWindowFixture, regressionTheMarkersDashesAreTwoPointsLong) {
  img.currentFrame = 3;
  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  ASSERT_NE(core, nullptr);
  auto render = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  render();  // the core view takes its final size
  const QImage shown = render();
  ASSERT_EQ(shown.devicePixelRatio(), 1.0);
  double x = 0;
  ASSERT_TRUE(currentFrameMarkerX(map(), 3.0, &x));
  // Between the two curves (at 10 and 90), read against a column of plain background.
  const int y0 = int(std::ceil(yOf(85))), y1 = int(yOf(15));
  ASSERT_GT(y1 - y0, 100);
  const QPoint at = core->mapTo(view, QPoint(int(x), 0));
  const int backX = at.x() - 6;
  const auto darkness = [&](int col, int y) {
    return qGray(shown.pixel(backX, at.y() + y)) - qGray(shown.pixel(col, at.y() + y));
  };
  // The column the thin line darkens most.
  int col = at.x();
  long best = 0;
  for (int c = at.x() - 1; c <= at.x() + 1; ++c) {
    long sum = 0;
    for (int y = y0; y < y1; ++y) sum += std::abs(darkness(c, y));
    if (sum > best) best = sum, col = c;
  }
  // Runs of dark rows: one every 4 rows, each 2 rows long.
  int runs = 0, darkRows = 0;
  bool inDark = false;
  for (int y = y0; y < y1; ++y) {
    const bool dark = darkness(col, y) > 20;
    darkRows += dark;
    if (dark && !inDark) ++runs;
    inDark = dark;
  }
  const int rows = y1 - y0;
  EXPECT_NEAR(runs, rows / 4.0, 2.0) << rows << " rows";
  EXPECT_NEAR(darkRows, rows / 2.0, 4.0) << rows << " rows";
}

namespace {

// A 20-s record, one sample a millisecond, its one channel at the top of its display range, linked
// to the plots' image and drawn in blue; false when its samples could not be made.
bool linkTwentySecondSweep(AdConv& rec) {
  rec.board = 0;
  rec.channel_num = 1;
  rec.interval_unit = 50;
  rec.sampling_num = 20000;
  rec.duration = 20;
  if (rec.clearData() != 0) return false;
  for (int i = 0; i < 20000; ++i) rec.samples.at(0, 0)[i] = 1000;
  rec.setDataLoaded(true);
  rec.channels[0].scaleMode = 0;
  rec.channels[0].dispmin = -1000;
  rec.channels[0].dispmax = 1000;
  SeqPlot::linkedAdRecordHook() = [&rec](SeqImage*) { return &rec; };
  linkedSweepColorHook() = [](int) { return RGBColor{0, 0, 65535}; };
  return true;
}

}  // namespace

TEST_F(SeqPlotWindowFixture, RegressionAPlotWithoutRoisDrawsNothingInItsRectangle) {
  // A linked A/D sweep and the current-frame marker that a plot with ROIs shows.
  AdConv rec;
  ASSERT_TRUE(linkTwentySecondSweep(rec));
  const SeqPlotOptions savedOptions = seqPlotOptions();
  seqPlotOptions().showLinkedAd = true;
  seqPlotOptions().adBandEdge1 = 50;
  seqPlotOptions().adBandEdge2 = 100;
  img.currentFrame = 3;
  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  auto render = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  (void)render();  // the core view takes its final size when it is first painted
  // The pixels inside the plot's rectangle (its frame left out) that are not the background,
  // which its top left corner shows (the curves lie at 10 and 90 of 0 .. 100).
  auto marked = [&] {
    const QImage im = render();
    const rectT<double> r = win->plotRect();
    const QRgb background = im.pixel(core->mapTo(view, QPoint(int(r.minX()) + 2, int(r.minY()) + 2)));
    int n = 0;
    for (int y = int(r.minY()) + 2; y < int(r.maxY()) - 2; ++y)
      for (int x = int(r.minX()) + 2; x < int(r.maxX()) - 2; ++x) {
        const QPoint q = core->mapTo(view, QPoint(x, y));
        if (im.rect().contains(q) && im.pixel(q) != background) ++n;
      }
    return n;
  };
  EXPECT_GT(marked(), 100);  // curves, sweep and marker
  // Every ROI removed: the plot draws nothing, not even the sweep or the marker.
  while (img.roiList.count() > 0) img.roiList.deleteAt(img.roiList.count() - 1);
  ASSERT_EQ(plot->unitCount(), 0);
  EXPECT_EQ(marked(), 0);
  SeqPlot::linkedAdRecordHook() = nullptr;
  linkedSweepColorHook() = nullptr;
  seqPlotOptions() = savedOptions;
}

TEST_F(SeqPlotWindowFixture, differentiateMakesOneChildAndRecomputesItOnTheSecondRequest) {
  // Unit 0 rises 2 per second from frame 3 on.
  TimeCourseSeries& s = img.series[0];
  for (int64_t i = 0; i < 10; ++i) s.arrays[0].values[size_t(i * 2)] = float(i < 3 ? 0 : 2 * (i - 3));
  EXPECT_TRUE(win->command(101));
  SeqChildPlot* child = win->childPlot(101);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(win->childWindow(101), nullptr);
  EXPECT_TRUE(win->childWindow(101)->isOpen());
  EXPECT_EQ(child->title(), QStringLiteral("raw1_diff"));
  EXPECT_FLOAT_EQ(child->value(0, 3, 0), 0);
  EXPECT_FLOAT_EQ(child->value(0, 5, 0), 2);
  EXPECT_FLOAT_EQ(child->value(1, 5, 0), 0);  // unit 1 is flat
  // The parent changes; asking again keeps the one child and computes it anew.
  for (int64_t i = 0; i < 10; ++i) s.arrays[0].values[size_t(i * 2)] = float(3 * i);
  plot->dropFilteredCaches();
  EXPECT_TRUE(win->command(101));
  EXPECT_EQ(win->childPlot(101), child);
  EXPECT_FLOAT_EQ(child->value(0, 5, 0), 3);
  // Recomputed time courses mark it for the next drawing.
  send(31054);
  EXPECT_TRUE(child->dirty);
}

// Asking again for a child that exists (its window open or closed) set it up again without its
// value axis: a range the user had set, or the range of slopes computed before, stayed over the
// new values. The second request fits the axis to them, as the first does.
TEST_F(SeqPlotWindowFixture, RegressionASecondRequestForAChildFitsItsValueAxisAgain) {
  // Unit 0 is 2t, unit 1 is t, frames 1 s apart: their integrals run to 81 and 40.5 at 9 s.
  TimeCourseSeries& s = img.series[0];
  for (int64_t i = 0; i < 10; ++i) {
    s.arrays[0].values[size_t(i * 2)] = float(2 * i);
    s.arrays[0].values[size_t(i * 2 + 1)] = float(i);
  }
  plot->dropFilteredCaches();
  const struct {
    const char* name;
    bool closeFirst;
  } cases[] = {{"window left open", false}, {"window closed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(win->command(102));
    SeqChildPlot* child = win->childPlot(102);
    SeqPlotWindowT* childWin = win->childWindow(102);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(childWin, nullptr);
    child->fitYRange();
    const std::pair<double, double> fitted = child->yRange();
    ASSERT_LT(std::min(fitted.first, fitted.second), 1.0);
    ASSERT_GE(std::max(fitted.first, fitted.second), 81.0);
    child->setYRange(500, 1000);
    if (c.closeFirst) childWin->requestClose();  // the close box
    ASSERT_TRUE(win->command(102));
    EXPECT_EQ(win->childPlot(102), child);
    ASSERT_NE(childWin->window(), nullptr);
    EXPECT_TRUE(childWin->window()->isVisibleNS());
    EXPECT_EQ(child->yRange(), fitted);
  }
}

// A derivative kept the slope it was computed with when the image's time unit changed, so after
// "min" in a Time Unit submenu its axis said "/min" over slopes per second, 60 times too small;
// and a child's own Time Unit submenu changed nothing. Either submenu sets the image's unit, and
// the child computes its slopes again in it, its value axis fitted to them.
TEST_F(SeqPlotWindowFixture, RegressionAChildsSlopeFollowsTheTimeUnitChosenInEitherPlot) {
  // Unit 0 is i² at frame i, 1 s apart: a slope of 2i - 1 per second, 60 times that per minute.
  TimeCourseSeries& s = img.series[0];
  const struct {
    const char* name;
    bool inTheChild;
  } cases[] = {{"the parent's submenu", false}, {"the child's submenu", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    img.plotTimeUnit = 0;
    for (int64_t i = 0; i < 10; ++i) s.arrays[0].values[size_t(i * 2)] = float(i * i);
    plot->dropFilteredCaches();
    ASSERT_TRUE(win->command(101));
    SeqChildPlot* child = win->childPlot(101);
    SeqPlotWindowT* childWin = win->childWindow(101);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(childWin, nullptr);
    ASSERT_FLOAT_EQ(child->value(0, 5, 0), 9);
    // "min" in the Time Unit submenu of the context menu of one of the two windows.
    SeqPlotWindowT* chosen = c.inTheChild ? childWin : win.get();
    menuT* popup = chosen->contextualMenu;
    ASSERT_NE(popup, nullptr);
    popup->nsMenu->clear();
    popup->itemTags.resize(0);
    chosen->addExportItems(false, popup);
    QAction* minutes = nullptr;
    for (QAction* a : popup->nsMenu->actions())
      if (a->text() == QStringLiteral("Time Unit") && a->menu())
        for (QAction* u : a->menu()->actions())
          if (u->text() == QStringLiteral("min")) minutes = u;
    ASSERT_NE(minutes, nullptr);
    minutes->trigger();
    EXPECT_EQ(img.plotTimeUnit, 1);
    // The child's table and its drawing give slopes per minute.
    const QStringList rows = child->textTable(true, true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 7);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("lapse [min]"))) << rows[0].toStdString();
    EXPECT_NEAR(rows[6].section(QLatin1Char('\t'), 1, 1).toDouble(), 9 * 60.0, 1e-3) << rows[6].toStdString();
    EXPECT_EQ(child->valueUnit(QString()), QStringLiteral("/min"));
    const auto [lo, hi] = child->yRange();
    EXPECT_NEAR(std::max(lo, hi), 17 * 60.0, 1e-3) << "the value axis reaches the slopes per minute";
  }
  img.plotTimeUnit = 0;
}

// A child plot opened beside a plot the user had made larger came up at the default plot size,
// its curves out of line with the parent's: it takes the parent's size, beside it on the right.
TEST_F(SeqPlotWindowFixture, RegressionAChildPlotOpensBesideItsParentWithItsSize) {
  WindowNS* parent = win->window();
  parent->setFrame(QRectF(40, 60, 330, 240));
  const QRectF p = parent->frame().normalized();
  ASSERT_NEAR(p.width(), 330, 1);
  for (int64_t kind : {101, 102}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(win->command(kind));
    SeqPlotWindowT* child = win->childWindow(kind);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->window(), nullptr);
    const QRectF c = child->window()->frame().normalized();
    EXPECT_NEAR(c.width(), p.width(), 1);
    EXPECT_NEAR(c.height(), p.height(), 1);
    EXPECT_GE(c.left(), p.right() - 1) << "beside the parent, not over it";
    EXPECT_NEAR(c.top(), p.top(), 1);
  }
}

// A derivative whose values were divided by 10^4 showed them at an axis that named no unit, so
// 3 read as 3 where the slope was 30000 per second: the axis names the child's value unit.
TEST_F(SeqPlotWindowFixture, RegressionAScaledChildNamesItsPowerOfTenAtItsAxis) {
  TimeCourseSeries& s = img.series[0];
  for (int64_t i = 0; i < 10; ++i) {
    s.arrays[0].values[size_t(i * 2)] = float(3e4 * double(i));
    s.arrays[0].values[size_t(i * 2 + 1)] = float(2e4 * double(i));
  }
  plot->dropFilteredCaches();
  EXPECT_TRUE(win->command(101));
  SeqChildPlot* child = win->childPlot(101);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->exponent(), 4);
  EXPECT_FLOAT_EQ(child->value(0, 5, 0), 3);
  EXPECT_STREQ(win->childWindow(101)->yUnit().text(), "E4/sec");
  EXPECT_STREQ(win->yUnit().text(), "") << "a raw plot names no unit";
}

TEST_F(SeqPlotWindowFixture, histogramWindowShowsEachUnitAndFollowsItsFields) {
  const SeqPlotHistogramSettings saved = loadSeqPlotHistogramSettings();
  const QList<QWidget*> before = QApplication::topLevelWidgets();
  EXPECT_TRUE(win->command(17));
  SeqPlotHistogramWindow* h = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* hw = dynamic_cast<SeqPlotHistogramWindow*>(w); hw && !before.contains(w)) h = hw;
  ASSERT_NE(h, nullptr);
  // Ten bins of 10 from 0: unit 0 (all 10) in bin 1, unit 1 (all 90) in bin 9.
  h->binCountField()->setText(QStringLiteral("10"));
  h->binWidthField()->setText(QStringLiteral("10"));
  h->binStartField()->setText(QStringLiteral("0"));
  h->normalizeBox()->setChecked(false);
  h->cumulativeBox()->setChecked(false);
  h->update();
  ASSERT_EQ(h->shown().size(), 2u);
  EXPECT_EQ(h->shown()[0][1], 10);
  EXPECT_EQ(h->shown()[1][9], 10);
  graph::PlotXY<double, double>* p = h->histogramPlot();
  EXPECT_EQ(h->graphView()->graph()->plots.count(), 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->yData.count(), 2);
  EXPECT_EQ(p->style, 2);  // bars
  EXPECT_TRUE(h->graphView()->graph()->yAxes.elementAt(0)->label.text.isEmpty());
  // Normalised and cumulative: a line, labelled as proportions; the last bin holds 1.
  h->normalizeBox()->setChecked(true);
  h->cumulativeBox()->setChecked(true);
  EXPECT_EQ(p->style, 0);
  EXPECT_FLOAT_EQ(h->shown()[0].back(), 1.0f);
  EXPECT_EQ(h->graphView()->graph()->yAxes.elementAt(0)->label.text, QStringLiteral("Proportions"));
  // Optimize fits width and start to the values 10 .. 90.
  h->binCountField()->setText(QStringLiteral("8"));
  h->optimize();
  EXPECT_FLOAT_EQ(h->settings().binW, 10.0f);
  EXPECT_FLOAT_EQ(h->settings().binStart, 10.0f);
  EXPECT_EQ(h->binWidthField()->text(), QStringLiteral("10"));
  // 90 lies on the eighth bin's end: a ninth bin holds it, and the field shows the count.
  EXPECT_EQ(h->settings().binN, 9);
  EXPECT_EQ(h->binCountField()->text(), QStringLiteral("9"));
  h->close();
  storeSeqPlotHistogramSettings(saved);
}

// The graph's axes cover the bins and the counts, as soon as the window opens and after each
// update: with axes of no length the graph drew nothing.
TEST_F(SeqPlotWindowFixture, histogramAxesCoverTheBinsAndTheCounts) {
  const SeqPlotHistogramSettings saved = loadSeqPlotHistogramSettings();
  const QList<QWidget*> before = QApplication::topLevelWidgets();
  EXPECT_TRUE(win->command(17));
  SeqPlotHistogramWindow* h = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* hw = dynamic_cast<SeqPlotHistogramWindow*>(w); hw && !before.contains(w)) h = hw;
  ASSERT_NE(h, nullptr);
  graph::PlotXY<double, double>* p = h->histogramPlot();
  ASSERT_NE(p, nullptr);
  EXPECT_GT(p->xAxis->length, 0) << "the graph is drawn as soon as it opens";
  EXPECT_GT(p->yAxis->length, 0);
  // Ten bins of 10 from 0, each unit's ten values in one bin: bins 0 .. 100, counts 0 .. 10.
  h->binCountField()->setText(QStringLiteral("10"));
  h->binWidthField()->setText(QStringLiteral("10"));
  h->binStartField()->setText(QStringLiteral("0"));
  h->normalizeBox()->setChecked(false);
  h->cumulativeBox()->setChecked(false);
  h->update();
  const auto covers = [](const graph::Axis* a, double lo, double hi) {
    const double from = std::min(a->start, a->start + a->length), to = std::max(a->start, a->start + a->length);
    return from <= lo && hi <= to && to - from <= 2 * (hi - lo);
  };
  EXPECT_TRUE(covers(p->xAxis, 0, 100)) << p->xAxis->start << " + " << p->xAxis->length;
  EXPECT_TRUE(covers(p->yAxis, 0, 10)) << p->yAxis->start << " + " << p->yAxis->length;
  h->close();
  storeSeqPlotHistogramSettings(saved);
}

// The histogram window opened by the plot's menu item (17), or null.
SeqPlotHistogramWindow* openHistogramWindow(SeqPlotWindowT* win) {
  const QList<QWidget*> before = QApplication::topLevelWidgets();
  if (!win->command(17)) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* hw = dynamic_cast<SeqPlotHistogramWindow*>(w); hw && !before.contains(w)) return hw;
  return nullptr;
}

TEST_F(SeqPlotWindowFixture, histogramFieldsSlideWithinTheirLimits) {
  const SeqPlotHistogramSettings saved = loadSeqPlotHistogramSettings();
  SeqPlotHistogramWindow* h = openHistogramWindow(win.get());
  ASSERT_NE(h, nullptr);
  const SlideTextEdit* n = h->binCountField()->slideTextEdit();
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->integerValues && n->linearStep && n->autoStep);
  EXPECT_EQ(n->step, 1.0f);
  EXPECT_EQ(n->autoStepKind, 10);
  EXPECT_TRUE(n->format.isEmpty());
  EXPECT_EQ(n->minValue, 1.0);
  EXPECT_EQ(n->maxValue, 65535.0);
  for (SlideTextEditNS* f : {h->binWidthField(), h->binStartField()}) {
    const SlideTextEdit* te = f->slideTextEdit();
    ASSERT_NE(te, nullptr);
    EXPECT_FALSE(te->integerValues);
    EXPECT_FALSE(te->linearStep);
    EXPECT_TRUE(te->autoStep);
    EXPECT_EQ(te->step, 0.0f);
    EXPECT_EQ(te->autoStepKind, 10);
    EXPECT_EQ(QString::fromUtf8(te->format.text()), QStringLiteral("%.2g"));
    EXPECT_EQ(te->minValue, -1e-16);  // not below zero, however small
    EXPECT_EQ(te->maxValue, 1e16);
  }
  // Shown with two significant digits.
  h->binWidthField()->setText(QStringLiteral("12.5"));
  h->update();
  EXPECT_FLOAT_EQ(h->settings().binW, 12.5f);
  EXPECT_EQ(h->binWidthField()->text(), QStringLiteral("12"));
  // A count typed beyond its limits is brought into them; a text that is no number keeps the
  // value in force and shows it again.
  struct Case {
    const char* typed;
    int32_t binN;
  } counts[] = {{"0", 1}, {"70000", 65535}, {"abc", 65535}, {"7", 7}};
  for (const Case& c : counts) {
    SCOPED_TRACE(c.typed);
    h->binCountField()->setText(QString::fromLatin1(c.typed));
    h->update();
    EXPECT_EQ(h->settings().binN, c.binN);
    EXPECT_EQ(h->binCountField()->text(), QString::number(c.binN));
  }
  h->binStartField()->setText(QStringLiteral("nan"));
  h->update();
  EXPECT_TRUE(std::isfinite(h->settings().binStart));
  h->close();
  storeSeqPlotHistogramSettings(saved);
}

TEST_F(SeqPlotWindowFixture, regressionOptimizedWidthIsNotRoundedByItsField) {
  const SeqPlotHistogramSettings saved = loadSeqPlotHistogramSettings();
  SeqPlotHistogramWindow* h = openHistogramWindow(win.get());
  ASSERT_NE(h, nullptr);
  h->normalizeBox()->setChecked(false);
  h->cumulativeBox()->setChecked(false);
  // Values 10 and 90 in 7 bins: width 80 / 7 = 11.43, shown as "11".
  h->binCountField()->setText(QStringLiteral("7"));
  h->optimize();
  const float width = 80.0f / 7.0f;
  EXPECT_FLOAT_EQ(h->settings().binW, width);
  EXPECT_EQ(h->binWidthField()->text(), QStringLiteral("11"));
  // Updating again keeps the exact width (read back from the field it would become 11) and
  // draws the histograms of the settings in force.
  h->update();
  EXPECT_FLOAT_EQ(h->settings().binW, width);
  EXPECT_EQ(h->shown(), h->data().histograms(h->settings()));
  // A width the user sets is taken as typed.
  h->binWidthField()->setText(QStringLiteral("20"));
  h->update();
  EXPECT_FLOAT_EQ(h->settings().binW, 20.0f);
  h->close();
  storeSeqPlotHistogramSettings(saved);
}

TEST_F(SeqPlotWindowFixture, linkedSweepIsDrawnInItsBandUnderTheCurves) {
  AdConv rec;
  ASSERT_TRUE(linkTwentySecondSweep(rec));
  const SeqPlotOptions savedOptions = seqPlotOptions();
  seqPlotOptions().showLinkedAd = false;
  EXPECT_EQ(plot->linkedAdRecord(), nullptr);  // the switch is off (it starts on)
  seqPlotOptions().showLinkedAd = true;
  seqPlotOptions().adBandEdge1 = 50;
  seqPlotOptions().adBandEdge2 = 100;
  ASSERT_EQ(plot->linkedAdRecord(), &rec);
  EXPECT_TRUE(plot->showsLinkedAdBand());

  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const rectT<double> r = win->plotRect();
  const double upper = r.minY(), h = r.maxY() - r.minY();
  const int xMid = int(r.minX() + 0.5 * (r.maxX() - r.minX()));
  // Is there a pixel of the colour within a row of y?
  auto near = [&](double y, QRgb colour) {
    for (int dy = -1; dy <= 1; ++dy) {
      const QPoint q = core->mapTo(view, QPoint(xMid, int(y) + dy));
      if (shown.rect().contains(q) && shown.pixel(q) == colour) return true;
    }
    return false;
  };
  // The sweep on the band's upper edge, half way down the plot.
  EXPECT_TRUE(near(upper + 0.5 * h, qRgb(0, 0, 255)));
  // Unit 1 (90 of 0 .. 100) in the upper half: a tenth of the half down, not a tenth of the whole.
  const QRgb unit1 = QColor(30, 120, 220).rgb();
  EXPECT_TRUE(near(upper + 0.05 * h, unit1));
  EXPECT_FALSE(near(upper + 0.1 * h, unit1));

  // A record without its data is not drawn.
  rec.setDataLoaded(false);
  EXPECT_EQ(plot->linkedAdRecord(), nullptr);
  SeqPlot::linkedAdRecordHook() = nullptr;
  linkedSweepColorHook() = nullptr;
  seqPlotOptions() = savedOptions;
}

namespace {

// The most pixels of a colour on one of the rows y - 1 .. y + 1 of the core view's rectangle r.
int seqPlotRowCount(QWidget* core, QWidget* view, const rectT<double>& r, double y, QRgb colour) {
  const QImage im = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int best = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    int n = 0;
    for (int x = int(r.minX()) + 2; x < int(r.maxX()) - 2; ++x) {
      const QPoint q = core->mapTo(view, QPoint(x, int(y) + dy));
      if (im.rect().contains(q) && im.pixel(q) == colour) ++n;
    }
    best = std::max(best, n);
  }
  return best;
}

}  // namespace

TEST_F(SeqPlotWindowFixture, onlyTheActiveOrHoveredRoiIsDrawnWhenAsked) {
  const QRgb unit0 = QColor(220, 30, 30).rgb(), unit1 = QColor(30, 120, 220).rgb();
  QWidget* core = win->coreView();
  QWidget* view = win->plotView();
  (void)view->grab();  // the first drawing lays the window out
  const rectT<double> r = win->plotRect();
  EXPECT_GT(seqPlotRowCount(core, view, r, yOf(10), unit0), 100);
  EXPECT_GT(seqPlotRowCount(core, view, r, yOf(90), unit1), 100);
  img.plotOnlyActive = true;
  img.activeRoi = 1;
  EXPECT_EQ(seqPlotRowCount(core, view, r, yOf(10), unit0), 0);
  EXPECT_GT(seqPlotRowCount(core, view, r, yOf(90), unit1), 100);
  // The hovered unit goes before the active one.
  img.hoveredPlotUnit = 0;
  EXPECT_GT(seqPlotRowCount(core, view, r, yOf(10), unit0), 100);
  EXPECT_EQ(seqPlotRowCount(core, view, r, yOf(90), unit1), 0);
  img.hoveredPlotUnit = -1;
  img.plotOnlyActive = false;
  img.activeRoi = -1;
}

TEST_F(SeqPlotWindowFixture, activeRoiCurveFlashesDashed) {
  const bool savedFlash = seqPlotOptions().flashActiveRoi;
  const QRgb unit1 = QColor(30, 120, 220).rgb();
  QWidget* core = win->coreView();
  QWidget* view = win->plotView();
  (void)view->grab();
  const rectT<double> r = win->plotRect();
  img.activeRoi = 1;
  seqPlotOptions().flashActiveRoi = true;
  const int solid = seqPlotRowCount(core, view, r, yOf(90), unit1);
  ASSERT_GT(solid, 100);
  EXPECT_FALSE(win->flashPhase());
  send(31057);  // the flash notice: dashes on
  EXPECT_TRUE(win->flashPhase());
  EXPECT_EQ(win->dashedUnit(true), 1);
  EXPECT_EQ(win->dashedUnit(false), -1);  // never when printing or exporting
  const int dashed = seqPlotRowCount(core, view, r, yOf(90), unit1);
  EXPECT_LT(dashed, solid * 3 / 4);  // 4 on, 2 off
  EXPECT_GT(dashed, solid / 2);
  // Not while the switch is off, nor when the plot shows only the active ROI anyway.
  seqPlotOptions().flashActiveRoi = false;
  EXPECT_EQ(win->dashedUnit(true), -1);
  seqPlotOptions().flashActiveRoi = true;
  img.plotOnlyActive = true;
  EXPECT_EQ(win->dashedUnit(true), -1);
  img.plotOnlyActive = false;
  send(31057);  // dashes off again
  EXPECT_EQ(seqPlotRowCount(core, view, r, yOf(90), unit1), solid);
  seqPlotOptions().flashActiveRoi = savedFlash;
  img.activeRoi = -1;
}

TEST(SeqPlotWindowCounter, linkedEventCounterRateIsDrawnInTheLowestFifth) {
  // An image whose two ROIs stay at 10 and 90 over 10 frames 1 s apart, recorded at 1000 s.
  SeqImageOnDisk img;
  img.lapseInterval = 1000;
  img.lapseIntervalSet = true;
  img.recordTimeSec = 1000;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  img.roiList.add(Roi(rectT<double>(5, 5, 4, 4)));
  TimeCourseSeries& s = img.series[0];
  ASSERT_EQ(s.allocate(10, 2, false), 0);
  for (int64_t i = 0; i < 10; ++i) {
    s.arrays[0].values[size_t(i * 2)] = 10;
    s.arrays[0].values[size_t(i * 2 + 1)] = 90;
  }
  img.timeCoursesStale = false;
  img.plotTimeRange[0] = 0;
  img.plotTimeRange[1] = 9;
  SeqImage::hooks().sendToChildWindows = [](SeqImage*, int64_t, int64_t, int64_t, int64_t, bool) {};
  SeqPlot plot(&img, 0);
  plot.kind = 1001;
  plot.setYRange(0, 100);
  auto win = std::make_unique<SeqPlotWindowT>(&plot, &img);
  ASSERT_EQ(win->openWindow(true), 0);
  win->window()->setContentSize(QSizeF(500, 350));
  win->window()->contentView()->resize(500, 350);
  win->window()->contentView()->layout()->activate();
  QWidget* view = win->plotView();
  (void)view->grab();
  const QImage plain = view->grab().toImage().convertToFormat(QImage::Format_RGB32);

  // A counter started 2 s before the image with events ever faster: its rate rises.
  QTemporaryDir dir;
  EventCounterRecording rec;
  rec.startSec = 998;
  rec.speedWindowSec = 1;
  double t = 0;
  ASSERT_EQ(rec.eventsSec.resize(400, false), 0);
  for (int i = 0; i < 400; ++i) {
    t += 0.2 / (1 + 0.05 * i);
    rec.eventsSec.data()[i] = t;
  }
  const QString path = dir.filePath(QStringLiteral("run.counter"));
  fileT file(QUrl::fromLocalFile(path));
  ASSERT_EQ(writeEventCounterFile(file, rec, vec2<double>(0, t)), 0);
  TinyEventCounter* counter = TinyEventCounter::initWithURL(QUrl::fromLocalFile(path));
  ASSERT_NE(counter, nullptr);
  img.linkedEventCounter = counter;
  const QImage linked = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Something is drawn in the lowest fifth, nothing changes above it.
  QWidget* core = win->coreView();
  const rectT<double> r = win->plotRect();
  const rectT<double> band = seqPlotCounterBand(r);
  int inBand = 0, above = 0;
  for (int y = int(r.minY()) + 1; y < int(r.maxY()) - 1; ++y)
    for (int x = int(r.minX()) + 1; x < int(r.maxX()) - 1; ++x) {
      const QPoint q = core->mapTo(view, QPoint(x, y));
      if (!plain.rect().contains(q) || plain.pixel(q) == linked.pixel(q)) continue;
      if (y >= band.minY() - 1) ++inBand;
      else ++above;
    }
  EXPECT_GT(inBand, 20);
  EXPECT_EQ(above, 0);
  img.linkedEventCounter.clear();
  win.reset();
  QPointer<TinyEventCounter> gone(counter);
  counter->window()->closeNS();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  SeqImage::hooks() = SeqImage::Hooks();
}

TEST_F(SeqPlotWindowFixture, analysisBandsAndMarksAreDrawnOnThePlot) {
  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  auto render = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const QImage plain = render();
  SeqPlotAnalyzeParam param;
  param.maxOn = param.minOn = param.slopeOn = false;
  param.baselineOn = true;
  param.baselineRange[0] = 1;
  param.baselineRange[1] = 3;
  std::vector<SeqPlotAnalyzeResult> results(2);
  results[0].baseline = 50;
  win->analysisParam = &param;
  win->analysisResults = &results;
  // A column inside the baseline band, away from the curves at 10 and 90.
  const CurFrameMap m = map();
  const QPoint inBand = core->mapTo(view, QPoint(int(m.xOfTime(2.0)), int(yOf(30))));
  const QPoint onMark = core->mapTo(view, QPoint(int(m.xOfTime(2.0)), int(yOf(50))));
  win->analyzeDialogOpen = true;
  const QImage open = render();
  EXPECT_NE(open.pixel(inBand), plain.pixel(inBand));  // the band
  EXPECT_EQ(open.pixel(onMark), open.pixel(inBand));   // no baseline mark while the dialog is up
  win->analyzeDialogOpen = false;
  const QImage done = render();
  EXPECT_NE(done.pixel(inBand), plain.pixel(inBand));
  // Unit 0's dashed baseline at 50, in its red, somewhere along the row.
  int red = 0;
  for (int x = core->mapTo(view, QPoint(int(m.xOfTime(1.0)), 0)).x(); x < core->mapTo(view, QPoint(int(m.xOfTime(3.0)), 0)).x(); ++x)
    for (int dy = -1; dy <= 1; ++dy) {
      const QColor c = done.pixelColor(x, onMark.y() + dy);
      red += c.red() > 150 && c.green() < 120 && c.blue() < 120;
    }
  EXPECT_GT(red, 10);
  win->analysisParam = nullptr;
  win->analysisResults = nullptr;
}

// On a dark desktop the analysis bands are darkened by 0.6, as the F0 band is: the maximum's
// band, light (1.0, 0.598, 1.0), is laid at alpha 0.25 as (0.6, 0.359, 0.6) over the plot's
// background; the window drew the light colour whatever the palette.
TEST_F(SeqPlotWindowFixture, aDarkPaletteDarkensTheAnalysisBands) {
  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  QWidget* top = core->window();
  const QPalette before = top->palette();
  QPalette dark = before;
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    dark.setColor(g, QPalette::Window, QColor(40, 40, 40));
    dark.setColor(g, QPalette::Base, QColor(30, 30, 30));
    dark.setColor(g, QPalette::Text, QColor(230, 230, 230));
    dark.setColor(g, QPalette::WindowText, QColor(230, 230, 230));
  }
  top->setPalette(dark);
  ASSERT_TRUE(TextViewNS::isDarkPalette(core->palette()));
  auto render = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const QImage plain = render();  // the core view takes its final size when it is first painted
  const CurFrameMap m = map();
  const QPoint inBand = core->mapTo(view, QPoint(int(m.xOfTime(2.0)), int(yOf(30))));
  const QColor behind = plain.pixelColor(inBand);
  SeqPlotAnalyzeParam param;
  param.maxOn = true;
  param.minOn = param.baselineOn = param.slopeOn = param.fitOn = false;
  param.maxRange[0] = 1;
  param.maxRange[1] = 3;
  win->analysisParam = &param;
  win->analyzeDialogOpen = true;
  const QColor shown = render().pixelColor(inBand);
  win->analyzeDialogOpen = false;
  win->analysisParam = nullptr;
  top->setPalette(before);
  auto laid = [](double band, int under) { return 0.25 * band * 255.0 + 0.75 * under; };
  EXPECT_NEAR(shown.red(), laid(0.6, behind.red()), 2.0);
  EXPECT_NEAR(shown.green(), laid(0.359, behind.green()), 2.0);
  EXPECT_NEAR(shown.blue(), laid(0.6, behind.blue()), 2.0);
}

TEST_F(SeqPlotWindowFixture, displayLimitsMarkOnlyThePixelCountChild) {
  ASSERT_TRUE(win->command(101));
  ASSERT_TRUE(win->command(103));
  SeqChildPlot* derivative = win->childPlot(101);
  SeqChildPlot* pixels = win->childPlot(103);
  ASSERT_NE(derivative, nullptr);
  ASSERT_NE(pixels, nullptr);
  derivative->dirty = pixels->dirty = false;
  SeqImage other;
  send(31037, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&other))));
  EXPECT_FALSE(pixels->dirty);  // another image's limits
  send(31037, imageWord());
  EXPECT_TRUE(pixels->dirty);
  EXPECT_FALSE(derivative->dirty);
}

TEST_F(SeqPlotWindowFixture, storedStatesOfTheChildrenPrecedeThePlotsOwn) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("states.bin"));
  ASSERT_TRUE(win->command(101));
  ASSERT_TRUE(win->command(102));
  // Only the derivative child has state (a filter), and the plot itself.
  win->childPlot(101)->filter[0] = DigitalFilter{1, 3, {0, 0, 0, 0, 0}, 0};
  plot->filter[0] = DigitalFilter{1, 5, {0, 0, 0, 0, 0}, 0};
  int64_t flag = 0;
  messageT ask{31041, 0, 0, &flag};
  plot->filter[0].mode = 0;
  EXPECT_EQ(win->doCommand(&ask), 0);  // the child alone has state to store
  EXPECT_EQ(flag, 1);
  plot->filter[0].mode = 1;
  {
    fileT f{QUrl::fromLocalFile(path)};
    ASSERT_EQ(f.create(0, 0), 0);
    ASSERT_EQ(f.openDataFork(), 0);
    messageT store{31042, int64_t(reinterpret_cast<intptr_t>(&f)), 0, nullptr};
    EXPECT_EQ(win->doCommand(&store), 0);
    f.close();
  }
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  auto word = [&](qsizetype at) {
    int32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
  };
  const std::vector<uint8_t> childRecord = [&] {
    std::vector<uint8_t> r;
    win->childPlot(101)->writePlotState(&r);
    return r;
  }();
  // Child element: length, parent's kind twice, payload length, 2002, the child's kind, its record.
  ASSERT_GE(bytes.size(), 24);
  EXPECT_EQ(word(0), int32_t(childRecord.size() + 8 + 8));
  EXPECT_EQ(word(4), 1001);
  EXPECT_EQ(word(8), 1001);
  EXPECT_EQ(word(12), int32_t(childRecord.size() + 8));
  EXPECT_EQ(word(16), 2002);
  EXPECT_EQ(word(20), 101);
  const qsizetype own = 24 + qsizetype(childRecord.size());
  const std::vector<uint8_t> ownElement = plot->plotStateElement();
  ASSERT_EQ(bytes.size(), own + qsizetype(ownElement.size()));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ownElement.data()), qsizetype(ownElement.size())), bytes.mid(own));
}

// The analysis dialog's help button hands its section of the manual to the browser.
TEST_F(SeqPlotWindowFixture, analyzeDialogsHelpOpensItsSectionOfTheManual) {
  SeqPlotAnalyzeParam param;
  SeqImagePlotAnalyzeDialog d(win.get(), &param);
  ASSERT_TRUE(d.isOpen());
  d.open();
  QStringList scripts;
  registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
    scripts << source;
    return AppleScriptReply{};
  });
  ASSERT_TRUE(d.controller() && d.controller()->respondsToAction("help:"));
  d.controller()->performAction("help:", nullptr);
  registerAppleScriptHandler(QStringLiteral("Safari"), {});
  ASSERT_EQ(scripts.size(), 1);
  EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/imaging.html#imagePlotAnalyze\""))) << scripts[0].toStdString();
}

TEST_F(SeqPlotWindowFixture, analyzeDialogShowsCheckedRangesAndItsItemsEditTheSettings) {
  SeqPlotAnalyzeParam param;  // maximum 1-2 s: under three 1-s intervals of the shown 0-9 s
  SeqImagePlotAnalyzeDialog d(win.get(), &param);
  ASSERT_TRUE(d.isOpen());
  d.open();
  EXPECT_TRUE(win->analyzeDialogOpen);
  EXPECT_EQ(win->analysisParam, &param);
  EXPECT_EQ(d.getString(20), QStringLiteral("range [sec]"));
  EXPECT_EQ(d.getString(40), QStringLiteral("preceding baseline length [sec]"));
  // Reset to its default fractions of the shown range; the baseline 0-10 s overlaps and stays.
  EXPECT_EQ(d.getString(21), QStringLiteral("0.900"));
  EXPECT_EQ(d.getString(22), QStringLiteral("8.10"));
  EXPECT_EQ(d.getString(17), QStringLiteral("0"));
  EXPECT_EQ(d.getString(18), QStringLiteral("10.0"));
  EXPECT_EQ(d.getString(10), QStringLiteral("2.0"));
  EXPECT_EQ(d.getString(58), QStringLiteral("50"));
  EXPECT_TRUE(d.isControlOn(5));
  EXPECT_FALSE(d.isControlHidden(201));
  // Fit switched off by default: its box hidden and the kind greyed out.
  EXPECT_TRUE(d.isControlHidden(205));
  EXPECT_FALSE(d.viewWithTag(4)->isEnabled());

  // A toggle flips its switch and hides the range's box.
  EXPECT_EQ(d.handleItem(5), -1);
  EXPECT_FALSE(param.maxOn);
  EXPECT_FALSE(d.isControlOn(5));
  EXPECT_TRUE(d.isControlHidden(201));
  // A range field typed in the time unit is stored at once.
  d.setString(17, QStringLiteral("2.5"));
  d.action(17);
  EXPECT_DOUBLE_EQ(param.baselineRange[0], 2.5);
  // The range button takes the shown range and shows it.
  EXPECT_EQ(d.handleItem(103), -1);
  EXPECT_DOUBLE_EQ(param.baselineRange[0], 0);
  EXPECT_DOUBLE_EQ(param.baselineRange[1], 9);
  EXPECT_EQ(d.getString(18), QStringLiteral("9.00"));
  // The fit kind follows the selected cell; switching the fit on enables it.
  EXPECT_EQ(d.handleItem(26), -1);
  EXPECT_TRUE(d.viewWithTag(4)->isEnabled());
  d.setInt(4, 3);
  EXPECT_EQ(d.handleItem(4), -1);
  EXPECT_EQ(param.fitKind, 3);
  // Without maximum and minimum the extreme rows and the level groups are greyed out.
  EXPECT_EQ(d.handleItem(6), -1);
  EXPECT_FALSE(d.viewWithTag(25)->isEnabled());
  EXPECT_FALSE(d.viewWithTag(301)->isEnabled());
  EXPECT_EQ(d.handleItem(999), -1);
  win->analysisParam = nullptr;
}

TEST_F(SeqPlotWindowFixture, analyzeDialogCancelRestoresTheSettingsAndOkReadsTheEndFields) {
  SeqPlotAnalyzeParam param;
  {
    SeqImagePlotAnalyzeDialog d(win.get(), &param);
    d.open();
    const SeqPlotAnalyzeParam opened = param;
    d.handleItem(14);
    d.setString(21, QStringLiteral("4"));
    d.action(21);
    d.setString(10, QStringLiteral("7"));
    EXPECT_EQ(d.handleItem(2), 257);
    EXPECT_FALSE(win->analyzeDialogOpen);
    EXPECT_EQ(param.baselineOn, opened.baselineOn);
    EXPECT_EQ(param.maxRange[0], opened.maxRange[0]);
    EXPECT_EQ(param.maxWindowBefore, opened.maxWindowBefore);
  }
  SeqImagePlotAnalyzeDialog d(win.get(), &param);
  d.open();
  d.setString(10, QStringLiteral("3"));
  d.setString(58, QStringLiteral("40"));
  d.setString(39, QStringLiteral("1.25"));
  d.turnControl(57, true, true);
  EXPECT_EQ(d.handleItem(1), 0);
  EXPECT_FALSE(win->analyzeDialogOpen);
  EXPECT_EQ(param.maxWindowBefore, 3.0f);
  EXPECT_EQ(param.durationLevel, double(0.4f));
  EXPECT_EQ(param.eventThreshold, 1.25);
  EXPECT_TRUE(param.durationOn);
  EXPECT_TRUE(d.model().changed());
  win->analysisParam = nullptr;
}

// The dialog's numbers slide under the mouse: the range ends between the data's times and the
// range's other end as shown, the windows and the threshold with their own steps and limits.
TEST_F(SeqPlotWindowFixture, analyzeDialogNumbersSlideWithinTheDataAndTheOtherEnd) {
  SeqPlotAnalyzeParam param;  // the maximum range is reset to 0.9 - 8.1 s of the shown 0 - 9 s
  SeqImagePlotAnalyzeDialog d(win.get(), &param);
  ASSERT_TRUE(d.isOpen());
  d.open();
  const auto slideOf = [&d](int tag) -> SlideTextEdit* {
    auto* f = qobject_cast<SlideTextEditNS*>(d.viewWithTag(tag));
    return f ? f->slideTextEdit() : nullptr;
  };
  constexpr double kMost = 134217727;
  const struct Case {
    int tag;
    bool linear, autoStep;
    float step;
    double lo, hi;
    int32_t kind;
    const char* format;
  } cases[] = {
      {21, false, true, 0, 0, 8.1, 10, "%.1f"},        // maximum start: data start .. shown end
      {22, false, true, 0, 0.9, 9, 10, "%.1f"},        // maximum end: shown start .. data end
      {18, false, true, 0, 0, 9, 10, "%.1f"},          // baseline end
      {43, false, true, 0, 0, 2, 10, "%.1f"},          // slope start (never reset: 1 - 2 s)
      {10, true, false, 1, 0, kMost, 0, "%.1f"},       // 2 s: the decimals of 2 significant digits
      {13, true, false, 1, 0, kMost, 0, "%.1f"},
      {53, false, true, 0, 0, 1000000, 10, "%.1f"},    // 10 s with 3 significant digits
      {41, false, true, 0, -kMost, kMost, 10, "%.2f"}, // 5 s with 3 significant digits
      {39, false, true, 0, -kMost, kMost, 10, ""},     // as typed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    SlideTextEdit* te = slideOf(c.tag);
    ASSERT_NE(te, nullptr);
    EXPECT_FALSE(te->integerValues);
    EXPECT_EQ(te->linearStep, c.linear);
    EXPECT_EQ(te->autoStep, c.autoStep);
    EXPECT_EQ(te->step, c.step);
    EXPECT_NEAR(te->minValue, c.lo, 1e-6);
    EXPECT_NEAR(te->maxValue, c.hi, 1e-6);
    EXPECT_EQ(te->autoStepKind, c.kind);
    EXPECT_STREQ(te->format.text(), c.format);
  }
  // A new end typed: its start slides up to it from the next refresh on.
  d.setString(22, QStringLiteral("5"));
  d.action(22);
  EXPECT_EQ(d.handleItem(1000), -1);
  ASSERT_NE(slideOf(21), nullptr);
  EXPECT_DOUBLE_EQ(slideOf(21)->maxValue, 5);
  EXPECT_DOUBLE_EQ(param.maxRange[1], 5);
  win->analysisParam = nullptr;
}

// While the dialog is up the plot's bands follow the mouse: a drag of the fit band by a second's
// width moves the fit range by a second, its fields show the new ends, and the release counts as
// an edit; a click beside every band is the dialog's, and the plot is its own again after OK.
TEST_F(SeqPlotWindowFixture, analyzeDialogBandsAreDraggedOnThePlot) {
  SeqPlotAnalyzeParam param;
  param.maxOn = param.minOn = param.baselineOn = false;
  param.fitOn = true;
  param.fitRange[0] = 3;  // four of the 1-s intervals inside the shown 0 - 9 s: kept
  param.fitRange[1] = 7;
  SeqImagePlotAnalyzeDialog d(win.get(), &param);
  ASSERT_TRUE(d.isOpen());
  d.open();
  const rectT<double> b = win->visibleRect();
  ASSERT_GT(b.maxX() - b.minX(), 50);
  const double t0 = plot->timeRange().first, t1 = plot->timeRange().second;  // clang 14 captures no binding
  const auto px = [&](double t) { return b.minX() + (b.maxX() - b.minX()) * (t - t0) / (t1 - t0); };
  const double y = (b.minY() + b.maxY()) / 2;
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, px(5), y)));
  EXPECT_TRUE(win->mouseDragged(mouseAt(QEvent::MouseMove, px(6), y)));
  EXPECT_NEAR(param.fitRange[0], 4, 1e-9);
  EXPECT_NEAR(param.fitRange[1], 8, 1e-9);
  EXPECT_EQ(d.getString(27), QStringLiteral("4.00"));
  EXPECT_EQ(d.getString(28), QStringLiteral("8.00"));
  EXPECT_FALSE(d.model().changed());
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, px(6), y));
  EXPECT_TRUE(d.model().changed());
  auto* start = qobject_cast<SlideTextEditNS*>(d.viewWithTag(27));
  ASSERT_TRUE(start && start->slideTextEdit());
  EXPECT_DOUBLE_EQ(start->slideTextEdit()->maxValue, 8);  // the drag limits follow the new end

  // Up widens the band about its centre (y grows downward in the view).
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, px(6), y)));
  EXPECT_TRUE(win->mouseDragged(mouseAt(QEvent::MouseMove, px(6), y - (px(1) - px(0)))));
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, px(6), y - (px(1) - px(0))));
  EXPECT_NEAR(param.fitRange[0], 3.5, 1e-9);
  EXPECT_NEAR(param.fitRange[1], 8.5, 1e-9);

  // A click beside every band grabs nothing and is no click on the plot either: on the first
  // ROI's curve it would make that ROI the active one.
  img.activeRoi = 1;
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, px(1), yOf(10))));
  EXPECT_FALSE(win->mouseDragged(mouseAt(QEvent::MouseMove, px(2), yOf(10))));
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, px(2), yOf(10)));
  EXPECT_NEAR(param.fitRange[0], 3.5, 1e-9);
  EXPECT_EQ(img.activeRoi, 1);

  EXPECT_EQ(d.handleItem(1), 0);
  EXPECT_EQ(win->rangePicking.picker, nullptr);
  win->analysisParam = nullptr;
}

TEST_F(SeqPlotWindowFixture, analyzeDialogLeftWithoutAnswerTakesItsBandsOffThePlot) {
  SeqPlotAnalyzeParam param;
  {
    SeqImagePlotAnalyzeDialog d(win.get(), &param);
    d.open();
    ASSERT_TRUE(win->analyzeDialogOpen);
  }
  EXPECT_FALSE(win->analyzeDialogOpen);
  win->analysisParam = nullptr;
}

// "Analyze..." (the menu item and 31030 with 4068) runs the dialog on the settings every plot
// shares, measures the units after OK, keeps the results for the drawing and logs the text;
// Cancel measures nothing; 31047 drops the results.
TEST_F(SeqPlotWindowFixture, analyzeRunsTheDialogOnTheSharedSettingsAndKeepsTheResults) {
  const SeqPlotAnalyzeParam saved = seqPlotAnalyzeParam();
  SeqPlotAnalyzeParam* seen = nullptr;
  int64_t answer = 257;
  SeqPlotWindowT::analyzeDialogRunner() = [&](SeqPlotWindowT* w, SeqPlotAnalyzeParam* p) {
    EXPECT_EQ(w, win.get());
    seen = p;
    p->baselineOn = true;
    p->baselineRange[0] = 0;
    p->baselineRange[1] = 9;
    p->maxOn = true;
    p->maxRange[0] = 0;
    p->maxRange[1] = 9;
    return answer;
  };
  EXPECT_EQ(send(31030, 4068), 257);
  EXPECT_EQ(seen, &seqPlotAnalyzeParam());
  EXPECT_TRUE(win->ownAnalysisResults().empty());
  EXPECT_TRUE(logLines.empty());

  answer = 0;
  EXPECT_EQ(send(31030, 4068), 0);
  ASSERT_EQ(win->ownAnalysisResults().size(), 2u);
  EXPECT_FLOAT_EQ(win->ownAnalysisResults()[0].baseline, 10.0f);
  EXPECT_FLOAT_EQ(win->ownAnalysisResults()[1].baseline, 90.0f);
  EXPECT_EQ(win->analysisParam, &seqPlotAnalyzeParam());
  EXPECT_EQ(win->analysisResults, &win->ownAnalysisResults());
  EXPECT_FALSE(win->analyzeDialogOpen);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_FALSE(logLines[0].isEmpty());
  // The menu item does the same.
  EXPECT_TRUE(win->command(seqPlotTag::analyze));
  EXPECT_EQ(logLines.size(), 2u);

  EXPECT_EQ(send(31047), 0);
  EXPECT_TRUE(win->ownAnalysisResults().empty());

  SeqPlotWindowT::analyzeDialogRunner() = nullptr;
  win->analysisParam = nullptr;
  win->analysisResults = nullptr;
  seqPlotAnalyzeParam() = saved;
}

// The fits of the window's last analysis reach the plot, so that its Igor graph shows them; the
// settings changing (31047) takes them away again.
TEST_F(SeqPlotWindowFixture, theLastAnalysisFitsGoWithThePlotToIgor) {
  // A plot that exports itself (the sequence's raw and ratio plots hand the export to it).
  plot->kind = 1000;
  const SeqPlotAnalyzeParam saved = seqPlotAnalyzeParam();
  SeqPlotWindowT::analyzeDialogRunner() = [&](SeqPlotWindowT*, SeqPlotAnalyzeParam* p) {
    *p = SeqPlotAnalyzeParam();
    p->fitOn = true;
    p->fitKind = 3;
    p->fitRange[0] = 2;
    p->fitRange[1] = 5;
    return int64_t(0);
  };
  ASSERT_EQ(send(31030, 4068), 0);
  ASSERT_TRUE(plot->lastFits);
  EXPECT_EQ(plot->lastFits->first, 2);
  EXPECT_EQ(plot->lastFits->last, 5);
  {
    SeqIgorStandIn s;
    ASSERT_EQ(send(cmd::exportIgor), 0);
    const QStringList names = s.names();
    ASSERT_TRUE(names.contains(QStringLiteral("fit_raw1_1"))) << names.join(' ').toStdString();
    ASSERT_TRUE(names.contains(QStringLiteral("fit_raw1_2")));
    // The line through a constant 90 is 90 over the whole range.
    const auto& w = s.waves[size_t(names.indexOf(QStringLiteral("fit_raw1_2")))];
    ASSERT_EQ(w.values.size(), 200u);
    EXPECT_NEAR(w.values.front(), 90.0f, 1e-3);
    EXPECT_NEAR(w.values.back(), 90.0f, 1e-3);
    EXPECT_TRUE(s.scripts().join(';').endsWith(QStringLiteral("fillpat=4;drawRect 2,1,6,0"))) << s.scripts().join(';').toStdString();
  }
  EXPECT_EQ(send(31047), 0);
  EXPECT_FALSE(plot->lastFits);
  {
    SeqIgorStandIn s;
    ASSERT_EQ(send(cmd::exportIgor), 0);
    EXPECT_FALSE(s.names().join(' ').contains(QStringLiteral("fit_")));
  }
  SeqPlotWindowT::analyzeDialogRunner() = nullptr;
  win->analysisParam = nullptr;
  win->analysisResults = nullptr;
  seqPlotAnalyzeParam() = saved;
}

// 31010 hands the plot's sequence over as an image (never as a packet location); 30063 names the
// sequence's image window when the window layer knows one.
TEST_F(SeqPlotWindowFixture, dataRecordIsTheSequenceAsAnImageAndTheImageWindowIsNamed) {
  DataRecordHandOver record;
  EXPECT_EQ(send(31010, int64_t(reinterpret_cast<intptr_t>(&record))), 0);
  EXPECT_EQ(record.kind, DataRecordHandOver::Kind::image);
  EXPECT_EQ(record.image(), static_cast<BioImage*>(&img));
  EXPECT_EQ(record.packetLocation(), nullptr);
  // The window layer's own item finds no packet in it.
  EXPECT_FALSE(win->pasteboardData().hasType(pbTypes::elopFpos()));

  windowT* named = win.get();
  EXPECT_EQ(send(30063, int64_t(reinterpret_cast<intptr_t>(&named))), 0);
  EXPECT_EQ(named, nullptr);  // no image window known
  windowT* imageWindow = reinterpret_cast<windowT*>(&childCodes);  // an address only compared
  SeqPlotWindowT::hooks().imageWindow = [&](SeqImage* s) { return s == &img ? imageWindow : nullptr; };
  EXPECT_EQ(send(30063, int64_t(reinterpret_cast<intptr_t>(&named))), 0);
  EXPECT_EQ(named, imageWindow);

  // A plot without a sequence hands over nothing.
  SeqPlotWindowT loose(plot.get(), nullptr);
  DataRecordHandOver none;
  messageT m{31010, int64_t(reinterpret_cast<intptr_t>(&none)), 0, nullptr};
  EXPECT_EQ(loose.doCommand(&m), 0);
  EXPECT_EQ(none.kind, DataRecordHandOver::Kind::none);
}

// The event marks of the sequence's record: hovering one shows its text beside it, a right-click
// over it gives the mark's menu followed by "log info" and none of the plot's items, "log info"
// logs the marks, and a press starts a mark drag instead of choosing a ROI.
TEST_F(SeqPlotWindowFixture, eventMarkHoverMenuLogAndDrag) {
  const EventMarkShapePrefs shapeBefore = loadEventMarkShapePrefs();
  ElOp::EventMarks marks;
  ElOp::EventMark m;
  m.time = 4.5;
  ASSERT_NE(marks.append(m), nullptr);
  SeqPlotWindowT::hooks().eventMarks = [&](SeqImage* s) { return s == &img ? &marks : nullptr; };
  int colourAsked = 0;
  SeqPlotWindowT::hooks().markMenuCommand = [&](int tag) {
    ++colourAsked;
    return tag == 9999;
  };
  // A point on the mark, found with the marks' own hit test over the plot rectangle.
  const rectT<double> r = win->plotRect();
  const EventMarkShape shape = eventMarkShape(r, 0, 9);
  vec2<double> on{-1, -1};
  for (double y = r.minY(); y < r.maxY() && on.x < 0; y += 1)
    for (double x = r.minX(); x < r.maxX(); x += 1) {
      bool inComment = false;
      int index = -1, handle = -1;
      if (hitTestMarks(&marks, {x, y}, shape, &inComment, &index, &handle)) {
        on = {x, y};
        break;
      }
    }
  ASSERT_GE(on.x, 0);

  EXPECT_TRUE(win->mouseMoved(mouseAt(QEvent::MouseMove, on.x, on.y)));
  EXPECT_FALSE(win->markPlacard().text.isEmpty());
  const QStringList titles = [&] {
    QStringList t;
    for (QAction* a : menuActions()) t << a->text();
    return t;
  }();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("color..."), QStringLiteral("log info")}));
  EXPECT_TRUE(win->command(9999));
  EXPECT_EQ(colourAsked, 1);
  EXPECT_TRUE(win->command(9998));
  ASSERT_FALSE(logLines.empty());
  EXPECT_TRUE(logLines.back().startsWith(QStringLiteral("time marks [")));
  EXPECT_TRUE(logLines.back().contains(QStringLiteral("1\t4.5")));

  const int32_t activeBefore = img.activeRoi;
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, on.x, on.y)));
  EXPECT_EQ(SeqPlotWindowT::dragState(), 2);
  EXPECT_EQ(img.activeRoi, activeBefore);
  EXPECT_TRUE(win->mouseDragged(mouseAt(QEvent::MouseMove, on.x, on.y + 3)));
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, on.x, on.y + 3));
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);
  EXPECT_FALSE(eventMarkInteraction().dragging);

  // Away from the mark: the text goes and the plot's own menu returns.
  win->mouseMoved(mouseAt(QEvent::MouseMove, r.minX() + 2, r.maxY() - 2));
  EXPECT_TRUE(win->markPlacard().text.isEmpty());
  EXPECT_GT(menuActions().size(), 2u);
  storeEventMarkShapePrefs(shapeBefore);
}

// The plot window hit-tested and dragged the record's event marks but never drew them, and the
// mark under the mouse was never drawn brightened.
TEST_F(SeqPlotWindowFixture, regressionEventMarksWereNeitherDrawnNorBrightenedWhenHovered) {
  ElOp::EventMarks marks;
  ElOp::EventMark m;
  m.time = 4.5;
  m.kind = 13;  // a colour that brightens in every component it has
  ASSERT_NE(marks.append(m), nullptr);
  SeqPlotWindowT::hooks().eventMarks = [&](SeqImage* s) { return s == &img ? &marks : nullptr; };
  const RGBColor c = markColors(13)[13];
  auto bright = [](uint16_t v) { return int(std::lround(std::min(1.0, v * 1.5 / 65535.0) * 255)); };
  const QColor plain(int(std::lround(c.red / 257.0)), int(std::lround(c.green / 257.0)), int(std::lround(c.blue / 257.0)));
  const QColor lit(bright(c.red), bright(c.green), bright(c.blue));
  ASSERT_NE(plain, lit);
  auto near = [](QRgb px, const QColor& q) {
    return std::abs(qRed(px) - q.red()) <= 2 && std::abs(qGreen(px) - q.green()) <= 2 &&
           std::abs(qBlue(px) - q.blue()) <= 2;
  };
  PlotWindowViewNS* view = win->plotView();
  view->grab();  // the core view takes its final size when it is first painted
  const rectT<double> r = win->plotRect();
  const EventMarkShape shape = eventMarkShape(r, 0, 9);
  // A point inside the arrow's shaft, in the core view and in the grabbed plot view.
  const vec2<double> on{shape.xOf(4.5), (shape.yb + shape.headBase()) / 2};
  const QPoint at = win->coreView()->mapTo(view, QPoint(int(on.x), int(on.y)));
  struct Shown {
    int plain, lit;
    QRgb centre;
  };
  auto shown = [&] {
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Shown s{0, 0, image.pixel(at)};
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (near(image.pixel(x, y), plain)) ++s.plain;
        if (near(image.pixel(x, y), lit)) ++s.lit;
      }
    return s;
  };
  Shown s = shown();
  EXPECT_GT(s.plain, 20);
  EXPECT_EQ(s.lit, 0);
  EXPECT_TRUE(near(s.centre, plain));

  EXPECT_TRUE(win->mouseMoved(mouseAt(QEvent::MouseMove, on.x, on.y)));
  EXPECT_EQ(marks.mouseMovedIndex, 0);
  EXPECT_FALSE(marks.mouseMovedInComment);
  s = shown();
  EXPECT_GT(s.lit, 20);
  EXPECT_TRUE(near(s.centre, lit));

  // Away from the mark it is drawn plain again, and outside the plot too.
  win->mouseMoved(mouseAt(QEvent::MouseMove, r.minX() + 2, r.maxY() - 2));
  EXPECT_EQ(marks.mouseMovedIndex, -1);
  s = shown();
  EXPECT_EQ(s.lit, 0);
  EXPECT_TRUE(near(s.centre, plain));
  win->mouseMoved(mouseAt(QEvent::MouseMove, on.x, on.y));
  win->mouseMoved(mouseAt(QEvent::MouseMove, r.minX() - 5, r.minY() - 5));
  EXPECT_EQ(marks.mouseMovedIndex, -1);
  // A press hides the mark's text.
  win->mouseMoved(mouseAt(QEvent::MouseMove, on.x, on.y));
  ASSERT_FALSE(win->markPlacard().text.isEmpty());
  win->mouseDown(mouseAt(QEvent::MouseButtonPress, on.x, on.y));
  EXPECT_TRUE(win->markPlacard().text.isEmpty());
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, on.x, on.y));
}

// A plot window coming to the front left the event information on whatever detector it showed
// before: the front window's detector of the active ROI (the first when none is active) is the
// one shown; losing the front changes nothing, and a plot without detectors leaves it alone.
TEST_F(SeqPlotWindowFixture, RegressionAPlotComingToTheFrontShowsItsDetector) {
  EventDetectInfoDialog::setEventDetect(nullptr);
  img.activeRoi = 1;
  win->activate(true);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
  for (int32_t u = 0; u < 2; ++u) plot->detectors.push_back(plot->makeDetector(u));
  win->activate(true);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->detectors[1].get());
  img.activeRoi = -1;
  win->activate(false);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->detectors[1].get());
  win->activate(true);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->detectors[0].get());
  EventDetectInfoDialog::setEventDetect(nullptr);
}

TEST_F(SeqPlotWindowFixture, activeRoiNoticeShowsThatRoisDetector) {
  EventDetectInfoDialog::setEventDetect(nullptr);
  img.activeRoi = 1;
  // Without detectors nothing is shown.
  send(31058, imageWord());
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
  for (int32_t u = 0; u < 2; ++u) plot->detectors.push_back(plot->makeDetector(u));
  // Another image's notice is not this plot's.
  SeqImage other;
  send(31058, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&other))));
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
  send(31058, imageWord());
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->detectors[1].get());
  img.activeRoi = -1;  // none: the first unit's
  send(31058, imageWord());
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->detectors[0].get());
  EventDetectInfoDialog::setEventDetect(nullptr);
}

// A click on an event found by detection selects that event, makes its ROI the active one (31058)
// and shows its detector in the event information; hovering it hovers no curve.
TEST_F(SeqPlotWindowFixture, clickOnADetectedEventSelectsItAndItsRoi) {
  for (int32_t u = 0; u < 2; ++u) plot->detectors.push_back(plot->makeDetector(u));
  EventDetect& d = *plot->detectors[1];
  d.sets[0].usesw = true;
  d.sets[0].detectThresReal = 1;  // upward events: the mark sits above the peak
  d.baseline.baselineMethod = 3;
  d.baseline.fixedBaselineVal = 0;
  d.resultsValid = true;
  d.dispMode = 3;
  d.sets[0].events.resize(2, true);
  for (int64_t e = 0; e < 2; ++e) {
    EventDetectUnit& ev = d.sets[0].events.data()[e];
    ev.peakPos = int32_t(2 + 4 * e);
    ev.startPos = ev.peakPos - 1;
    ev.endPos = ev.peakPos + 1;
    ev.peakAmp = 90;
    ev.userPeakPos = ev.userStartPos = ev.userEndPos = -1;  // no user positions
  }
  img.activeRoi = 0;
  const PlotPixelMap px(win->plotRect(), plot->timeRange(), plot->yRange());
  // The peak's pixel as the detector's overlay places it: its triangle reaches up from there.
  const std::vector<SeqPlotEventMark> marks = seqPlotEventMarks(*plot, px, {});
  ASSERT_EQ(marks.size(), 2u);
  const double x = marks[1].x, y = marks[1].y;

  d.selectedEvent = 0;
  EXPECT_TRUE(win->mouseMoved(mouseAt(QEvent::MouseMove, x + 2, y - 2)));
  EXPECT_EQ(img.hoveredPlotUnit, -1);
  EXPECT_EQ(d.selectedEvent, 0);  // hovering shows the event, it does not select it
  posted.clear();
  // With Option held the event is still picked first: the readout is for clicks elsewhere.
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, x + 2, y - 2, Qt::AltModifier)));
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(d.selectedSet, 0);
  EXPECT_EQ(d.selectedEvent, 1);
  EXPECT_EQ(img.activeRoi, 1);
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().code, 31058);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), &d);
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);

  // Away from every event a click on the curve of ROI 0 chooses that ROI as before.
  int32_t y0 = 0;
  ASSERT_TRUE(px.yOfValue(10, &y0));
  EXPECT_FALSE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, px.xOfTime(plot->timeOfPoint(4)), y0)));
  EXPECT_EQ(img.activeRoi, 0);
  EventDetectInfoDialog::setEventDetect(nullptr);
}

TEST_F(SeqPlotWindowFixture, copySpecialMenuIsOneMenuWithThePlotAsTextItem) {
  int64_t slot = 0;
  messageT ask{30034, 0, 0, &slot};
  EXPECT_EQ(win->doCommand(&ask), 0);
  auto* menu = reinterpret_cast<menuT*>(slot);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->nsMenu, nullptr);
  const QList<QAction*> items = menu->nsMenu->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->text(), QStringLiteral("plot as TEXT"));
  EXPECT_EQ(menuItemTag(items[0]), 1);
  int64_t again = 0;
  messageT ask2{30034, 0, 0, &again};
  win->doCommand(&ask2);
  EXPECT_EQ(again, slot);
}

// "Create event detect ensemble" (16) opens an unsaved event-ensemble window holding the image:
// a cell per ROI, the plot's channel with the detector's events in each.
TEST_F(SeqPlotWindowFixture, createEventDetectEnsembleOpensTheImagesEnsemble) {
  for (int32_t u = 0; u < 2; ++u) plot->detectors.push_back(plot->makeDetector(u));
  EventDetect& d = *plot->detectors[1];
  d.sets[0].usesw = true;
  d.sets[0].events.resize(3, true);
  for (int64_t e = 0; e < 3; ++e) d.sets[0].events.data()[e].peakPos = int32_t(2 + 3 * e);
  const QList<QWidget*> before = QApplication::topLevelWidgets();
  EXPECT_TRUE(win->command(16));
  EventEnsembleController* c = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* nw = dynamic_cast<WindowNS*>(w); nw && !before.contains(w))
      if (auto* ec = dynamic_cast<EventEnsembleController*>(nw->windowController())) c = ec;
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->url().isEmpty());
  ASSERT_EQ(c->ensemble()->exps.size(), 1u);
  const auto& exp = *c->ensemble()->exps[0];
  ASSERT_EQ(exp.cells.size(), 2u);
  const auto chan = exp.cells[1]->channels.value(plot->dataTypeID());
  ASSERT_TRUE(chan);
  ASSERT_EQ(chan->detectSets.size(), 1u);
  EXPECT_EQ(chan->detectSets[0]->events.size(), 3u);
  // Through the detector (the event information's action) the same window opens.
  EXPECT_EQ(d.canOpenEventEnsemble(), true);
  EventEnsembleController::setSaveQuestion([](const QString&, bool) { return statusT(0); });
  c->window()->performClose();
  EXPECT_EQ(d.openEventEnsemble(), 0);
  EventEnsembleController* again = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* nw = dynamic_cast<WindowNS*>(w); nw && nw->isVisibleNS())
      if (auto* ec = dynamic_cast<EventEnsembleController*>(nw->windowController())) again = ec;
  ASSERT_NE(again, nullptr);
  again->window()->performClose();
  EventEnsembleController::setSaveQuestion(nullptr);
}

// Undo and redo, their validation and the option-menu records go to the image's menu-command
// handler and come back with its answer; the broadcast 31035 always answers 0.
TEST_F(SeqPlotWindowFixture, undoRedoAndOptionMenuRecordsGoToTheImage) {
  for (int64_t code : {30048, 30049, 30050, 30051, 31029, 30076, 30077, 31032})
    EXPECT_EQ(send(code), img.doMenuCommand(code, 0, 0, nullptr)) << code;
  EXPECT_EQ(send(31030, 17), img.doMenuCommand(31030, 17, 0, nullptr));
  EXPECT_EQ(send(31035), 0);
}

// A click that is not on a detected event first keeps the image's parameters on its undo list.
TEST_F(SeqPlotWindowFixture, aClickOnThePlotKeepsTheImagesParametersForUndo) {
  const size_t before = img.paramUndoList.size();
  const PlotPixelMap px(win->plotRect(), plot->timeRange(), plot->yRange());
  int32_t y0 = 0;
  ASSERT_TRUE(px.yOfValue(10, &y0));
  win->mouseDown(mouseAt(QEvent::MouseButtonPress, px.xOfTime(plot->timeOfPoint(4)), y0));
  EXPECT_EQ(img.paramUndoList.size(), before + 1);
}

// A plot dragged onto an ensemble window adds its image's experiment; an item that names no live
// plot of this process adds nothing.
TEST_F(SeqPlotWindowFixture, aPlotDroppedOnAnEnsembleWindowAddsItsImage) {
  EventEnsembleController* c = EventEnsembleController::initWithExp(nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->ensemble()->exps.empty());
  std::unique_ptr<PasteboardNS> pb = PasteboardNS::makeUnique();
  pb->declareTypes({SeqPlotWindowT::pasteboardType()});
  pb->setData(seqPlotItemData(plot->pasteboardKey() + 1000), SeqPlotWindowT::pasteboardType());  // no such plot
  EXPECT_FALSE(c->acceptDrop(pb.get()));
  pb->clearContents();
  pb->declareTypes({SeqPlotWindowT::pasteboardType()});
  pb->setData(win->pasteboardData().dataForType(SeqPlotWindowT::pasteboardType()), SeqPlotWindowT::pasteboardType());
  EXPECT_TRUE(c->acceptDrop(pb.get()));
  ASSERT_EQ(c->ensemble()->exps.size(), 1u);
  EXPECT_EQ(c->ensemble()->exps[0]->cells.size(), 2u);
  EventEnsembleController::setSaveQuestion([](const QString&, bool) { return statusT(0); });
  c->window()->performClose();
  EventEnsembleController::setSaveQuestion(nullptr);
}

// The selected event blinks with the program's clock even when the active ROI does not flash in
// the plots (here the switch is off): each tick reaches the plot, which hides the event's mark in
// the clock's on phase and leaves the dashes' own phase alone.
TEST_F(SeqPlotWindowFixture, theSelectedEventBlinksWithTheClockWithoutTheRoiFlash) {
  const bool savedFlash = seqPlotOptions().flashActiveRoi;
  seqPlotOptions().flashActiveRoi = false;
  std::vector<std::pair<int64_t, int64_t>> notices;
  SeqImage::hooks().sendToChildWindows = [&notices](SeqImage* image, int64_t code, int64_t a, int64_t b, int64_t,
                                                    bool) {
    notices.push_back({code, a});
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(image)) {
      messageT m{code, a, b, nullptr};
      w->doCommand(&m);
    }
  };
  for (int32_t u = 0; u < 2; ++u) plot->detectors.push_back(plot->makeDetector(u));
  EventDetect& d = *plot->detectors[1];
  d.sets[0].usesw = true;
  d.sets[0].detectThresReal = 1;
  d.sets[0].col = RGBColor{0x3333, 0xCCCC, 0x9999};
  d.baseline.baselineMethod = 3;
  d.baseline.fixedBaselineVal = 0;
  d.resultsValid = true;
  d.dispMode = 1;
  d.sets[0].events.resize(1, true);
  EventDetectUnit& ev = d.sets[0].events.data()[0];
  ev.peakPos = 4;
  ev.startPos = 3;
  ev.endPos = 5;
  ev.peakAmp = 90;
  ev.userPeakPos = ev.userStartPos = ev.userEndPos = -1;
  d.selectedSet = 0;
  d.selectedEvent = 0;
  img.activeRoi = 1;
  QWidget* view = win->plotView();
  (void)view->grab();
  const QColor ink(0x33, 0xCC, 0x99);
  auto inkPixels = [&] {
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        n += std::abs(c.red() - ink.red()) < 12 && std::abs(c.green() - ink.green()) < 12 &&
                     std::abs(c.blue() - ink.blue()) < 12
                 ? 1
                 : 0;
      }
    return n;
  };
  // The clock turns by hand; its tick reaches the image as the main window hands it on.
  SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
  clock.install([](double, std::function<void()>) {}, [this] { img.doMenuCommand(31035, 0, 0, nullptr); });
  if (clock.phase()) clock.step();
  ASSERT_FALSE(clock.phase());
  const bool dashes = win->flashPhase();
  const int shown = inkPixels();
  ASSERT_GT(shown, 10) << "the selected event's mark";
  notices.clear();
  clock.step();
  ASSERT_TRUE(clock.phase());
  EXPECT_TRUE(win->eventBlinkPhase());
  EXPECT_EQ(notices, (std::vector<std::pair<int64_t, int64_t>>{{31057, 1}})) << "the tick without the ROI flash";
  EXPECT_EQ(win->flashPhase(), dashes) << "the dashes keep their phase";
  EXPECT_EQ(inkPixels(), 0) << "hidden in the clock's on phase";
  clock.step();
  EXPECT_FALSE(win->eventBlinkPhase());
  EXPECT_EQ(inkPixels(), shown);
  clock.install({}, {});
  seqPlotOptions().flashActiveRoi = savedFlash;
  img.activeRoi = -1;
}

// A copy of the event information's peak graph for a plot's event carries the text a figure
// layout shows beside it: the plot, the ROI, the event and its peak time.
TEST_F(SeqPlotWindowFixture, aCopiedPeakGraphCarriesTheEventsLayoutText) {
  EventDetectInfoWindow::install();
  for (int32_t u = 0; u < 2; ++u) plot->detectors.push_back(plot->makeDetector(u));
  EventDetect& d = *plot->detectors[1];
  d.sets[0].usesw = true;
  d.resultsValid = true;
  d.sets[0].events.resize(2, true);
  for (int64_t e = 0; e < 2; ++e) {
    EventDetectUnit& ev = d.sets[0].events.data()[e];
    ev.peakPos = ev.startPos = ev.endPos = int32_t(2 + 4 * e);
    ev.userPeakPos = ev.userStartPos = ev.userEndPos = -1;
  }
  d.selectedEvent = 1;
  // The detector of the active ROI, as the plot window shows it whenever it comes to the front.
  img.activeRoi = 1;
  EventDetectInfoDialog::setEventDetect(&d);
  QApplication::processEvents();
  GraphViewNS* graph = EventDetectInfoWindow::shared()->peakGraph();
  ASSERT_NE(graph->delegate(), nullptr);
  const PasteboardWritersNS extra = graph->delegate()->graphViewExtraPasteboardItems(graph);
  ASSERT_EQ(extra.size(), 1);
  const QString text = extra[0].itemValue().stringForType(pbNS::programType(".Layout.additionalText"));
  EXPECT_EQ(text, QStringLiteral("%1\nroi:2, event# 2, peak time:6.000 s").arg(plot->titleWithFilter()));
  EventDetectInfoDialog::setEventDetect(nullptr);
  QApplication::processEvents();
}

// Shift+Option click: besides the readout in the Log, a light-grey cross through the point,
// across the whole plot, while the button is held.
TEST_F(SeqPlotWindowFixture, shiftOptionClickShowsACrossWhileTheButtonIsHeld) {
  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  ASSERT_NE(core, nullptr);
  auto render = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  render();  // the core view takes its size
  const rectT<double> r = win->plotRect();
  const double x = r.minX() + 0.37 * (r.maxX() - r.minX()), y = r.minY() + 0.61 * (r.maxY() - r.minY());
  // The cross's horizontal arm, read near the plot's right edge (away from the curves).
  const QPoint probe = core->mapTo(view, QPoint(int(r.maxX()) - 3, int(y)));
  const QColor grey(Qt::lightGray);
  EXPECT_NE(QColor(render().pixel(probe)), grey);
  EXPECT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, x, y, Qt::AltModifier | Qt::ShiftModifier)));
  EXPECT_EQ(logLines.size(), 1u);
  EXPECT_EQ(QColor(render().pixel(probe)), grey);
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, x, y));
  EXPECT_NE(QColor(render().pixel(probe)), grey);
}

// The cursor over the plot tells what a click does: the hand over empty plot area, the arrow
// over a curve, the horizontal arrows at the current-frame marker, the thin plus with Option;
// leaving the plot gives the window its own cursor back.
TEST_F(SeqPlotWindowFixture, theCursorFollowsWhatAClickWouldDo) {
  img.currentFrame = 5;
  const CurFrameMap m = map();
  const double x5 = m.xOfTime(5.0);
  const PlotPixelMap px(win->plotRect(), plot->timeRange(), plot->yRange());
  int32_t onCurve = 0;
  ASSERT_TRUE(px.yOfValue(10, &onCurve));
  const double x2 = px.xOfTime(plot->timeOfPoint(2));
  struct Case {
    const char* what;
    double x, y;
    Qt::KeyboardModifiers mods;
    const QCursor* cursor;  // null: no cursor of the plot's own
  } cases[] = {
      {"empty area", x2, double(yOf(50)), Qt::NoModifier, cursorForID(8003)},
      {"a curve", x2, double(onCurve), Qt::NoModifier, nullptr},
      {"the marker", x5 + 2, double(yOf(50)), Qt::NoModifier, cursorForID(9020)},
      {"Option", x2, double(yOf(50)), Qt::AltModifier, cursorForID(18006)},
      {"outside", -50, -50, Qt::NoModifier, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win->mouseMoved(mouseAt(QEvent::MouseMove, c.x, c.y, c.mods));
    const QCursor* shown = QGuiApplication::overrideCursor();
    if (!c.cursor) {
      EXPECT_EQ(shown, nullptr);
    } else {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->shape(), c.cursor->shape());
      if (shown->shape() == Qt::BitmapCursor) {
        EXPECT_EQ(shown->pixmap().cacheKey(), c.cursor->pixmap().cacheKey());
      }
    }
  }
  win->mouseMoved(mouseAt(QEvent::MouseMove, -50, -50));
}

// Releasing the current-frame marker left the closed hand showing until the mouse moved again.
TEST_F(SeqPlotWindowFixture, regressionReleasingTheMarkerKeptTheClosedHand) {
  img.currentFrame = 5;
  const double x5 = map().xOfTime(5.0);
  ASSERT_TRUE(win->mouseDown(mouseAt(QEvent::MouseButtonPress, x5 + 2, yOf(50))));
  ASSERT_EQ(SeqPlotWindowT::dragState(), 1);
  const QCursor* held = QGuiApplication::overrideCursor();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->shape(), cursorForID(8006)->shape());
  win->mouseUp(mouseAt(QEvent::MouseButtonRelease, x5 + 2, yOf(50)));
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Leaving the plot area gives the window the arrow back, whatever the last move there set.
TEST_F(SeqPlotWindowFixture, leavingThePlotAreaGivesTheArrowBack) {
  PlotWindowCoreView* core = win->coreView();
  ASSERT_NE(core, nullptr);
  const PlotPixelMap px(win->plotRect(), plot->timeRange(), plot->yRange());
  win->mouseMoved(mouseAt(QEvent::MouseMove, px.xOfTime(plot->timeOfPoint(2)), yOf(50)));
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);  // the hand over empty plot area
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(core, &leave);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// File › Export › to Excel sends the window record 30025: the two ROIs' courses over the ten
// frames as a new workbook with its chart, written into the workbook folder and opened.
TEST_F(SeqPlotWindowFixture, exportToExcelWritesTheCoursesAndTheirChart) {
  // A plot that exports itself (the sequence's raw and ratio plots hand the export to it).
  plot->kind = 1000;
  HandOverFolders folders;
  SpreadsheetOpenerRecorder recorder;
  EXPECT_EQ(send(30024), 0) << "the item is enabled";
  EXPECT_EQ(send(30025), 0);
  ASSERT_EQ(recorder.opened.size(), 1);
  const QString out = pypeer::run(QStringLiteral("import sys, zipfile, openpyxl\n"
                                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                                 "rows = list(ws.iter_rows(values_only=True))\n"
                                                 "print(len(rows), rows[0][1:], rows[1][1:], rows[10][1:])\n"
                                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                                 "print(sum(z.read(n).decode().count('<c:ser>') for n in z.namelist() "
                                                 "if n.startswith('xl/charts/chart')))"),
                                  {recorder.opened[0]});
  EXPECT_EQ(out.trimmed().split('\n'),
            (QStringList{QStringLiteral("11 ('roi 1', 'roi 2') (10, 90) (10, 90)"), QStringLiteral("2")}))
      << out.toStdString();
}

// A plot's text export named the image's own file (the panel answered with it) writes nothing
// there: 266 with the file named, the image file left as it was.
TEST_F(SeqPlotWindowFixture, textExportNeverReplacesTheFileAWindowWasReadFrom) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("cells.tif"));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the image");
  }
  OpenSourceT imageWindow([source] { return QStringList{source}; });
  savePath = source;
  EXPECT_EQ(send(30016), kErrMessage);
  EXPECT_TRUE(currentErrorText().contains(QStringLiteral("\"cells.tif\""))) << currentErrorText().toStdString();
  QFile f(source);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("the image"));
}

namespace {

class F0BandImage : public SeqImage {
 public:
  int64_t storedFrameCount() const override { return 20; }
};

// The band's grey along row y (each of red, green and blue within 1 of `grey`) from column `from`
// on: how many pixels, and the columns they span.
int seqWinGreyCount(const QImage& img, int y, int grey, int* left, int* right, int from = 0) {
  int n = 0;
  *left = img.width();
  *right = -1;
  for (int x = std::max(from, 0); x < img.width(); ++x) {
    const QColor c(img.pixel(x, y));
    if (std::abs(c.red() - grey) <= 1 && c.green() == c.red() && c.blue() == c.red()) {
      ++n;
      *left = std::min(*left, x);
      *right = std::max(*right, x);
    }
  }
  return n;
}

}  // namespace

// On a dark desktop the plot window's F0 band is darkened (0.6 of the light grey), as its
// background is; the window used to draw the light band whatever the palette.
TEST(SeqPlotWindowF0Band, aDarkPaletteDarkensTheBand) {
  F0BandImage img;
  img.lapseInterval = 1000;
  img.lapseIntervalSet = true;
  img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
  TimeCourseSeries& s = img.series[0];
  ASSERT_EQ(s.allocate(20, 1, false), 0);
  for (int64_t i = 0; i < 20; ++i) s.arrays[0].values[size_t(i)] = 50;
  img.timeCoursesStale = false;
  img.plotTimeRange[0] = 0;
  img.plotTimeRange[1] = 19;
  img.ratio.ratioMode = 1;
  img.ratio.f0Frame_ = 5;
  img.ratio.f0AverageFrameN_ = 4;  // frames 5 .. 8: from 5 s to 9 s
  SeqPlot plot(&img, 0);
  plot.kind = 1001;
  plot.setYRange(0, 100);
  SeqPlotWindowT w(&plot, &img, &img.ratio);
  ASSERT_EQ(w.openWindow(true), 0);
  WindowNS* win = w.window();
  ASSERT_NE(win, nullptr);
  win->setContentSize(QSizeF(500, 350));
  win->contentView()->resize(500, 350);
  win->contentView()->layout()->activate();
  PlotWindowViewNS* view = w.plotView();
  PlotWindowCoreView* core = w.coreView();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(core, nullptr);
  (void)view->grab();  // the core view takes its final size when it is first painted

  const int light = int(std::lround(47872.0 / 65535 * 255));        // 186
  const int darker = int(std::lround(0.6 * 47872.0 / 65535 * 255));  // 112
  const rectT<double> r = w.plotRect();
  const double width = r.maxX() - r.minX();
  const QPoint origin = core->mapTo(view, QPoint(0, 0));
  const double xa = origin.x() + r.minX() + width * 5 / 19, xb = origin.x() + r.minX() + width * 9 / 19;
  // A row through the band above the curve (at value 50, the middle).
  const int row = origin.y() + int(r.minY() + (r.maxY() - r.minY()) / 4);
  int left = 0, right = 0;
  // Frame 0's current-frame marker stands on the left edge, its thin dashes in whatever grey their
  // share of the edge column gives: the row is read from the column after it.
  const int from = origin.x() + int(r.minX()) + 2;

  const QPalette before = core->palette();
  QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(seqWinGreyCount(shown, row, light, &left, &right, from), 50);
  EXPECT_NEAR(left, xa, 2);
  EXPECT_NEAR(right, xb, 2);
  EXPECT_EQ(seqWinGreyCount(shown, row, darker, &left, &right, from), 0);

  QPalette dark = before;
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    dark.setColor(g, QPalette::Window, QColor(40, 40, 40));
    dark.setColor(g, QPalette::Base, QColor(30, 30, 30));
    dark.setColor(g, QPalette::Text, QColor(230, 230, 230));
    dark.setColor(g, QPalette::WindowText, QColor(230, 230, 230));
  }
  // The desktop's dark palette, which the window takes.
  QWidget* top = core->window();
  top->setPalette(dark);
  ASSERT_TRUE(TextViewNS::isDarkPalette(core->palette()));
  shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(seqWinGreyCount(shown, row, darker, &left, &right, from), 50);
  EXPECT_NEAR(left, xa, 2);
  EXPECT_NEAR(right, xb, 2);
  EXPECT_EQ(seqWinGreyCount(shown, row, light, &left, &right, from), 0);
}

namespace {

// A 20-frame raw plot window on an image whose F0 is frames 5 .. 8 (5 s to 9 s), one frame a
// second, unit 0 flat at 50.
struct F0BandWindow {
  F0BandImage img;
  std::unique_ptr<SeqPlot> plot;
  std::unique_ptr<SeqPlotWindowT> w;
  F0BandWindow() {
    img.lapseInterval = 1000;
    img.lapseIntervalSet = true;
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    TimeCourseSeries& s = img.series[0];
    if (s.allocate(20, 1, false) == 0)
      for (int64_t i = 0; i < 20; ++i) s.arrays[0].values[size_t(i)] = 50;
    img.timeCoursesStale = false;
    img.plotTimeRange[0] = 0;
    img.plotTimeRange[1] = 19;
    img.ratio.ratioMode = 1;
    img.ratio.f0Frame_ = 5;
    img.ratio.f0AverageFrameN_ = 4;
    plot = std::make_unique<SeqPlot>(&img, 0);
    plot->kind = 1001;
    plot->setYRange(0, 100);
    w = std::make_unique<SeqPlotWindowT>(plot.get(), &img, &img.ratio);
  }
};

// Sizes a plot window and paints it once, so that its core view has its final size.
bool seqWinShowAt500(SeqPlotWindowT& w) {
  if (!w.isOpen() && w.openWindow(true) != 0) return false;
  WindowNS* win = w.window();
  if (!win || !w.plotView() || !w.coreView()) return false;
  win->setContentSize(QSizeF(500, 350));
  win->contentView()->resize(500, 350);
  win->contentView()->layout()->activate();
  (void)w.plotView()->grab();
  return true;
}

// The band's grey pixels in the window's picture at a fraction of the plot's height down (the
// most on rows y - 1 .. y + 1, so a curve on the row hides nothing), with the columns they span.
int seqWinBandAt(SeqPlotWindowT& w, double down, int* left, int* right) {
  const int light = int(std::lround(47872.0 / 65535 * 255));
  const QImage shown = w.plotView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const rectT<double> r = w.plotRect();
  const QPoint origin = w.coreView()->mapTo(w.plotView(), QPoint(0, 0));
  const int y = origin.y() + int(r.minY() + (r.maxY() - r.minY()) * down);
  int best = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    int l = 0, rr = 0;
    const int n = seqWinGreyCount(shown, y + dy, light, &l, &rr);
    if (n > best) {
      best = n;
      *left = l;
      *right = rr;
    }
  }
  return best;
}

}  // namespace

// A raw plot's children (smoothed, differentiated, ...) show the F0 band of their parent, over
// the same seconds; they used to be drawn without it.
TEST(SeqPlotWindowF0Band, aChildPlotShowsItsParentsBand) {
  F0BandWindow f;
  ASSERT_TRUE(seqWinShowAt500(*f.w));
  ASSERT_TRUE(f.w->command(101));
  SeqPlotWindowT* child = f.w->childWindow(101);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(seqWinShowAt500(*child));
  const rectT<double> r = child->plotRect();
  const double width = r.maxX() - r.minX();
  const QPoint origin = child->coreView()->mapTo(child->plotView(), QPoint(0, 0));
  int left = 0, right = 0;
  EXPECT_GT(std::max(seqWinBandAt(*child, 0.25, &left, &right), seqWinBandAt(*child, 0.75, &left, &right)), 50);
  EXPECT_NEAR(left, origin.x() + r.minX() + width * 5 / 19, 2);
  EXPECT_NEAR(right, origin.x() + r.minX() + width * 9 / 19, 2);
}

// With the linked A/D sweep shown below the curves, the F0 band lies behind the curves only:
// it used to run down over the sweep's band too.
TEST(SeqPlotWindowF0Band, theBandStaysAboveALinkedSweep) {
  AdConv rec;
  rec.board = 0;
  rec.channel_num = 1;
  rec.interval_unit = 50;
  rec.sampling_num = 20000;
  rec.duration = 20;
  ASSERT_EQ(rec.clearData(), 0);
  for (int i = 0; i < 20000; ++i) rec.samples.at(0, 0)[i] = 1000;
  rec.setDataLoaded(true);
  rec.channels[0].scaleMode = 0;
  rec.channels[0].dispmin = -1000;
  rec.channels[0].dispmax = 1000;
  const SeqPlotOptions savedOptions = seqPlotOptions();
  SeqPlot::linkedAdRecordHook() = [&rec](SeqImage*) { return &rec; };
  seqPlotOptions().showLinkedAd = true;
  seqPlotOptions().adBandEdge1 = 50;
  seqPlotOptions().adBandEdge2 = 100;
  {
    F0BandWindow f;
    ASSERT_EQ(f.plot->linkedAdRecord(), &rec);
    ASSERT_TRUE(seqWinShowAt500(*f.w));
    int left = 0, right = 0;
    // The curves' half (the upper 50 %) has the band; the sweep's half has none (a stray pixel
    // of the same grey may lie on the sweep's edges).
    EXPECT_GT(seqWinBandAt(*f.w, 0.25, &left, &right), 50);
    EXPECT_LT(seqWinBandAt(*f.w, 0.8, &left, &right), 5);
  }
  SeqPlot::linkedAdRecordHook() = nullptr;
  seqPlotOptions() = savedOptions;
}

// The analysis ranges are laid at alpha 0.25 over the F0 band, which is opaque: where the
// maximum's range (1.0, 0.598, 1.0) meets the F0 frames the picture is 0.25 of the range's colour
// over the band's grey; the band used to be painted over the range, which vanished there.
TEST(SeqPlotWindowF0Band, RegressionAnAnalysisRangeShowsOverTheBand) {
  F0BandWindow f;
  ASSERT_TRUE(seqWinShowAt500(*f.w));
  auto render = [&] { return f.w->plotView()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const QImage plain = render();
  SeqPlotAnalyzeParam param;
  param.maxOn = true;
  param.minOn = param.baselineOn = param.slopeOn = param.fitOn = false;
  param.maxRange[0] = 3;  // 3 s to 7 s: half of it over the band (5 s to 9 s)
  param.maxRange[1] = 7;
  f.w->analysisParam = &param;
  f.w->analyzeDialogOpen = true;
  const QImage shown = render();
  f.w->analyzeDialogOpen = false;
  f.w->analysisParam = nullptr;
  const rectT<double> r = f.w->plotRect();
  const double width = r.maxX() - r.minX();
  const QPoint origin = f.w->coreView()->mapTo(f.w->plotView(), QPoint(0, 0));
  // A row a quarter down, away from the curve at 50.
  const int row = origin.y() + int(r.minY() + (r.maxY() - r.minY()) / 4);
  auto columnAt = [&](double sec) { return origin.x() + int(r.minX() + width * sec / 19); };
  const int grey = int(std::lround(47872.0 / 65535 * 255));
  ASSERT_EQ(plain.pixelColor(columnAt(6.0), row), QColor(grey, grey, grey));
  struct Case {
    const char* what;
    double sec;
    bool inRange;
  } cases[] = {
      {"the range over the band", 6.0, true},
      {"the range over the plot's background", 4.0, true},
      {"the band beyond the range", 8.0, false},
  };
  const double range[3] = {1.0, 39168.0 / 65535, 1.0};
  for (const Case& c : cases) {
    const QColor under = plain.pixelColor(columnAt(c.sec), row), got = shown.pixelColor(columnAt(c.sec), row);
    const int behind[3] = {under.red(), under.green(), under.blue()}, seen[3] = {got.red(), got.green(), got.blue()};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(seen[k], c.inRange ? 0.25 * range[k] * 255.0 + 0.75 * behind[k] : behind[k], 2.0)
          << c.what << ", component " << k;
  }
}

// The close box hides a time-course plot's window; the plot, its values and its window object
// stay, the plots tiled beside the image close up, and the window shows again.
TEST_F(SeqPlotWindowFixture, theCloseBoxHidesThePlotWindow) {
  int arranged = 0;
  SeqImage::hooks().arrangeChildWindows = [&arranged, this](SeqImage* image) { arranged += image == &img; };
  WindowNS* w = win->window();
  ASSERT_TRUE(w->isVisibleNS());
  w->performClose();
  QApplication::processEvents();
  EXPECT_TRUE(win->isOpen());
  EXPECT_EQ(win->window(), w);
  EXPECT_FALSE(w->isVisibleNS());
  EXPECT_EQ(arranged, 1);
  EXPECT_FLOAT_EQ(plot->value(1, 3, 0), 90.0f);
  EXPECT_EQ(win->openWindow(true), 0);
  EXPECT_TRUE(w->isVisibleNS());
}

// The readout of the mouse position is drawn only while the mouse is over the plot: once it
// leaves the plot area the numbers go at once, and stay off at later redraws (a new frame),
// rather than standing frozen at the last position seen inside.
TEST_F(SeqPlotWindowFixture, theReadoutGoesWhenTheMouseLeavesThePlot) {
  PlotWindowCoreView* core = win->coreView();
  PlotWindowViewNS* view = win->plotView();
  ASSERT_NE(core, nullptr);
  auto render = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  render();  // the core view takes its size
  const rectT<double> r = win->plotRect();
  // The readout's band: right-aligned 20 points left of the right edge, two lines from the top.
  const QRect band(core->mapTo(view, QPoint(int(r.maxX()) - 120, int(r.minY()))), QSize(100, 28));
  auto bandOf = [&](const QImage& im) { return im.copy(band); };
  const QImage plain = bandOf(render());
  const double x = r.minX() + 0.37 * (r.maxX() - r.minX()), y = r.minY() + 0.61 * (r.maxY() - r.minY());
  win->mouseMoved(mouseAt(QEvent::MouseMove, x, y));
  ASSERT_TRUE(win->mouseInside());
  ASSERT_NE(bandOf(render()), plain);  // the numbers are there
  struct Case {
    const char* what;
    std::function<void()> leave;
  } cases[] = {
      {"the mouse left the view", [&] {
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(core, &leave);
       }},
      {"a move outside the plot area", [&] { win->mouseMoved(mouseAt(QEvent::MouseMove, r.maxX() + 30, r.minY() - 30)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win->mouseMoved(mouseAt(QEvent::MouseMove, x, y));
    render();
    QApplication::processEvents();  // the redraw the move asked for is done
    // What the window shows next, before anything else asks for a redraw.
    bool repainted = false;
    struct Spy : QObject {
      bool* seen;
      explicit Spy(bool* s) : seen(s) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) *seen = true;
        return false;
      }
    } spy(&repainted);
    core->installEventFilter(&spy);
    view->installEventFilter(&spy);
    c.leave();
    QApplication::processEvents();
    core->removeEventFilter(&spy);
    view->removeEventFilter(&spy);
    EXPECT_FALSE(win->mouseInside());
    EXPECT_TRUE(repainted);  // the plot is drawn again without the numbers
    EXPECT_EQ(bandOf(render()), plain);
  }
}

// Regression: "optimize y" fitted the value axis but left the window as it was drawn until
// something else redrew it, and "optimize x" did nothing at all. Each button now fits its axis
// to the data (the two ROIs at 10 and 90 over the frames 0 .. 9 s) and the window draws it.
TEST_F(SeqPlotWindowFixture, RegressionTheOptimizeButtonsFitTheirAxisAndRedraw) {
  WindowNS* w = win->window();
  w->show();
  struct Repaints : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) ++n;
      return false;
    }
  } repaints;
  win->plotView()->installEventFilter(&repaints);
  win->coreView()->installEventFilter(&repaints);
  const struct {
    const char* tip;
    std::pair<double, double> time, value;
  } cases[] = {
      {"optimize y", {2, 5}, {10, 90}},  // the value axis from 0 .. 100 to the data
      {"optimize x", {0, 9}, {10, 90}},  // the time range from 2 .. 5 s to the frames'
  };
  plot->setTimeRangeStart(2);
  plot->setTimeRangeEnd(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tip);
    QPushButton* button = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->toolTip() == QString::fromLatin1(c.tip)) button = b;
    ASSERT_NE(button, nullptr);
    QApplication::processEvents();  // what the window had to draw so far is drawn
    repaints.n = 0;
    button->click();
    QApplication::processEvents();
    EXPECT_EQ(plot->timeRange(), c.time);
    EXPECT_EQ(plot->yRange(), c.value);
    EXPECT_GT(repaints.n, 0);
  }
}
