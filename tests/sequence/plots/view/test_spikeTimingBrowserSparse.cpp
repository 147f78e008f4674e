// The pixel-pair spike-timing window of the sparse plot, offscreen: what opens it (an analysis of
// the rows, from the correlation window's spike-timing mode and its detection dialog), the
// plot's units as its rows, choosing units selecting their pixels' curves in the correlation
// browser, the close box and the window's Copy.

#include "sequence/plots/view/SpikeTimingBrowserSparse.h"

#include "fcs/view/CorrelationUIonline.h"
#include "platform/gui/PasteboardNS.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SparsePlotWindows.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetectRec.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"
#include "events/spikeTimingFile.h"
#include "tests/sequence/plots/sparseImageFixture.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/support/pythonPeer.h"
#include "scripting/spreadsheet.h"
#include "fcs/view/CorrelationWindow.h"
#include "tests/fcs/view/correlationBrowserDriving.h"
#include "ui/dialogT.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"
#include "ui/windowT.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class SpikeBrowserFixture : public ::testing::Test, protected CorrelationBrowserDriving {
 protected:
  // Two pixels, two channels, 120 frames: pixel k of channel c spikes every 30 frames from
  // frame 10 + 2c + k.
  KernelSparseImage img{2, 2, 120};
  std::unique_ptr<SparseImagePlot> plot;
  std::unique_ptr<SparseImagePlotWindow> win;

  void SetUp() override {
    for (int i = 0; i < 120; ++i)
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 2; ++k) {
          const int shifted = i - 10 - 2 * c - k;
          img.set(i, c, k, shifted >= 0 && shifted % 30 == 0 ? 40.0f : 5.0f + 0.1f * float((i * 3 + k) % 7));
        }
    std::strcpy(img.dataID, "6C1120304");
    img.stored.sparseParam |= 0x20;  // the correlation window opens with the plot
    plot = std::make_unique<SparseImagePlot>(&img);
    win = std::make_unique<SparseImagePlotWindow>(plot.get(), &img);
    ASSERT_EQ(0, win->openWindow(true));
    ASSERT_NE(nullptr, win->correlationWindowOpen());
  }
  void TearDown() override {
    win.reset();
    EventDetect::setDialogRunner(nullptr);
  }

  std::vector<std::string> rowLabels(SpikeTimingBrowser& b) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < b.root->numberOfChildren(); ++i) {
      QVariant v;
      b.itemData(b.root->child(i)->itemID(), SpikeTimingBrowser::kLabel, &v, false);
      out.push_back(v.toString().toStdString());
    }
    return out;
  }
  // Selects the outline rows with these labels, as a click and Shift-clicks do.
  void chooseRows(SpikeTimingBrowser& b, const std::set<std::string>& labels) {
    QItemSelectionModel* sel = b.outlineView()->selectionModel();
    sel->clearSelection();
    for (int64_t i = 0; i < b.root->numberOfChildren(); ++i) {
      ListViewItem* item = b.root->child(i);
      QVariant v;
      b.itemData(item->itemID(), SpikeTimingBrowser::kLabel, &v, false);
      if (labels.count(v.toString().toStdString()))
        sel->select(b.model()->indexForItem(item), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // The curves chosen in the correlation browser (the fits window's), as the plot's rows: each
  // chosen curve row's source point and unit (the cross unit is the plot's unit 2).
  std::vector<int> listSelection() {
    std::vector<int> rows;
    qv::LiveCorrelationCurvesWindow* fits = win->correlationCurvesWindow();
    if (!fits) return rows;
    const std::vector<CorrelationSeqPlot::BrowserRow> all = plot->correlation().browserRows();
    const listT<unsigned long> ids = fits->browser.selectedItemIDs(0, true);
    for (int64_t i = 0; i < ids.count(); ++i) {
      qv::ResolvedRow r;
      if (fits->resolveBrowserID(&r, *ids.elementAt(i)) != 0 || r.groupIndex != -1 || r.pairIndex != -1) continue;
      const int64_t point = fits->sourcePointIndex(r.pointIndex);
      const int32_t unit = r.unitIndex < 0 ? 2 : int32_t(r.unitIndex);
      for (size_t k = 0; k < all.size(); ++k)
        if (all[k].row == point && all[k].unit == unit) rows.push_back(int(k));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

}  // namespace

TEST_F(SpikeBrowserFixture, AnalysisOpensTheWindowOnThePlotsOwnUnits) {
  EXPECT_EQ(nullptr, win->spikeTimingWindow()) << "nothing analysed yet";
  // Choosing the spike-timing mode without units opens nothing.
  win->correlationWindowOpen()->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  EXPECT_EQ(nullptr, win->spikeTimingWindow());

  ASSERT_EQ(0, plot->analyzeSpikeTiming(true));
  SpikeTimingSparseWindow* sw = win->spikeTimingWindow();
  ASSERT_NE(nullptr, sw);
  ASSERT_TRUE(sw->isOpen());
  EXPECT_TRUE(sw->window()->isVisible());
  EXPECT_EQ(QStringLiteral("6C1120304.spike"), sw->window()->title());
  SpikeTimingBrowserSparse& b = sw->browser;
  EXPECT_EQ(0, b.editable) << "the plot's units are not edited in place";
  EXPECT_EQ(&plot->spikePairs.sums, &b.sums) << "the rows are the plot's units, not copies";
  // Ordered by label: each channel's rows, then its pair.
  EXPECT_EQ((std::vector<std::string>{"[1]1", "[1]2", "[1]1-2", "[2]1", "[2]2", "[2]1-2"}), rowLabels(b));
  // The cells compute the continuous units' correlograms with the panel's defaults.
  EXPECT_EQ(QStringLiteral("100"), sw->getString(1603));
  EXPECT_EQ(QStringLiteral("5.0"), sw->getString(1602));
  QVariant synchrony;
  EXPECT_EQ(0, b.itemData(b.root->child(2)->itemID(), SpikeTimingBrowser::kSynchrony, &synchrony, false));
  EXPECT_FALSE(synchrony.toString().isEmpty());

  // Copy through the window: the header and one line per row.
  messageT copy;
  copy.code = 30031;
  EXPECT_EQ(0, sw->doCommand(&copy));
  const QString text = PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text"));
  EXPECT_TRUE(text.startsWith(QStringLiteral("spike pair\tSI\tCV5\tCV1\trange\tT\tb\tN\tJ\n")));
  EXPECT_EQ(7, text.count(QLatin1Char('\n')));

  // The close box hides the window; the next analysis shows it again, on the new units.
  sw->requestClose();
  EXPECT_FALSE(sw->window()->isVisible());
  EXPECT_EQ(6u, plot->spikePairs.pairs.size()) << "the plot keeps its units";
  ASSERT_EQ(0, plot->runSpikeDetection(initialEventDetectRec()));
  ASSERT_EQ(0, plot->analyzeSpikeTiming(false));
  EXPECT_EQ(sw, win->spikeTimingWindow());
  EXPECT_TRUE(sw->window()->isVisible());
  EXPECT_EQ(6, b.root->numberOfChildren());
  SpikeTimingUnit* first = b.itemAtID(int64_t(b.root->child(0)->itemID()), nullptr);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(0, first->continuous);
}

TEST_F(SpikeBrowserFixture, ChosenUnitsSelectTheirPixelsCurvesInTheCorrelationBrowser) {
  ASSERT_EQ(0, plot->analyzeSpikeTiming(true));
  SpikeTimingSparseWindow* sw = win->spikeTimingWindow();
  ASSERT_NE(nullptr, sw);
  qv::LiveCorrelationCurvesWindow* fits = win->correlationCurvesWindow();
  ASSERT_NE(nullptr, fits);
  // Correlation rows: pixel 0 ch1, ch2, cross, then pixel 1 the same.
  ASSERT_EQ(6u, plot->correlation().browserRows().size());
  ASSERT_EQ(2u, fits->doc->points.size());
  for (const auto& p : fits->doc->points) {
    EXPECT_EQ(2u, p->units.size());
    EXPECT_TRUE(p->hasFccsData()) << "the cross curve";
  }
  chooseRows(sw->browser, {"[2]1-2"});
  EXPECT_EQ((std::vector<int>{1, 4}), listSelection());
  EXPECT_TRUE(plot->isUnitShown(0, 1));
  EXPECT_TRUE(plot->isUnitShown(1, 1));
  EXPECT_FALSE(plot->isUnitShown(0, 0));
  chooseRows(sw->browser, {"[1]2", "[2]1"});
  EXPECT_EQ((std::vector<int>{1, 3}), listSelection());
  // Choosing nothing clears the correlation selection: every row is drawn again.
  sw->browser.outlineView()->selectionModel()->clearSelection();
  EXPECT_TRUE(listSelection().empty());
  EXPECT_TRUE(plot->isUnitShown(0, 0));
  EXPECT_TRUE(plot->isUnitShown(1, 1));
}

TEST_F(SpikeBrowserFixture, DetectionDialogsMultiTraceButtonShowsTheContinuousUnits) {
  auto* tabs = qobject_cast<QTabWidget*>(win->correlationWindowOpen()->viewWithTag(qv::CorrelationUIonline::kTagMode));
  ASSERT_NE(nullptr, tabs);
  win->correlationWindowOpen()->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  QCheckBox* counts = tabs->widget(2)->findChild<QCheckBox*>();
  ASSERT_NE(nullptr, counts);
  static bool multiTrace;
  multiTrace = false; // on every run, so that a repeated run sees only its own dialog
  EventDetect::setDialogRunner([](EventDetect&, bool multi) -> statusT {
    multiTrace = multi;
    return EventDetect::kMultiTraceApplied;
  });
  counts->setChecked(true);
  EXPECT_TRUE(multiTrace);
  EXPECT_FALSE(plot->hasSpikeDetections()) << "the button skips detection";
  SpikeTimingSparseWindow* sw = win->spikeTimingWindow();
  ASSERT_NE(nullptr, sw);
  EXPECT_TRUE(sw->window()->isVisible());
  ASSERT_EQ(6, sw->browser.root->numberOfChildren());
  for (int64_t i = 0; i < 6; ++i) {
    SpikeTimingUnit* u = sw->browser.itemAtID(int64_t(sw->browser.root->child(i)->itemID()), nullptr);
    ASSERT_NE(nullptr, u);
    const auto* sum = dynamic_cast<SpikeTimingSum*>(u);
    ASSERT_NE(nullptr, sum);
    EXPECT_EQ(1, sum->children.data()->continuous);
    EXPECT_EQ(120, sum->children.data()->traceA.count());
  }
  // With detections present the switch analyses them at once, without the dialog.
  counts->setChecked(false);
  ASSERT_EQ(0, plot->runSpikeDetection(initialEventDetectRec()));
  EventDetect::setDialogRunner(nullptr);
  counts->setChecked(true);
  SpikeTimingUnit* u = sw->browser.itemAtID(int64_t(sw->browser.root->child(0)->itemID()), nullptr);
  ASSERT_NE(nullptr, u);
  EXPECT_EQ(0, dynamic_cast<SpikeTimingSum*>(u)->children.data()->continuous);
}

TEST_F(SpikeBrowserFixture, SaveAsProposesTheDataIdsFileAndKeepsTheContinuousTraces) {
  ASSERT_EQ(0, plot->analyzeSpikeTiming(true));
  SpikeTimingSparseWindow* sw = win->spikeTimingWindow();
  ASSERT_NE(nullptr, sw);
  QTemporaryDir dir;
  static QString proposed;
  static QString target;
  target = dir.filePath(QStringLiteral("saved.spike"));
  SpikeTimingBrowser::savePanel() = [](const QString& name, QUrl* chosen) -> statusT {
    proposed = name;
    *chosen = QUrl::fromLocalFile(target);
    return 0;
  };
  messageT may;
  may.code = 30005;
  EXPECT_EQ(kErrNotSupported, sw->doCommand(&may)) << "no file yet: Save waits for Save As";
  messageT saveAs;
  saveAs.code = 30008;
  EXPECT_EQ(0, sw->doCommand(&saveAs));
  SpikeTimingBrowser::savePanel() = nullptr;
  EXPECT_EQ(QStringLiteral("6C1120304.spike"), proposed);
  // The file holds every unit with its trace, as the reader gives them back.
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  SpikeTimingSumListT back;
  ASSERT_EQ(0, readSpikeFileBytes(back, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()));
  ASSERT_EQ(plot->spikePairs.sums.count(), back.count());
  std::set<std::string> labels;
  for (auto* s = back.head; s; s = s->next) {
    const SpikeTimingUnit& u = s->item.children.count() > 0 ? *s->item.children.data() : s->item;
    labels.insert(u.label.text());
    EXPECT_EQ(1, u.continuous);
    EXPECT_EQ(120, u.traceA.count());
  }
  EXPECT_EQ((std::set<std::string>{"[1]1", "[1]2", "[1]1-2", "[2]1", "[2]2", "[2]1-2"}), labels);
}

// Copy typed in the correlation window: in the spike-timing mode it is the pixel-pair browser's
// (its header and rows reach the pasteboard); in the correlation mode the browser is not asked.
TEST_F(SpikeBrowserFixture, CopyInTheSpikeTimingModeOfTheCorrelationWindowIsTheBrowsers) {
  qv::CorrelationUIonline* corr = win->correlationWindowOpen();
  ASSERT_NE(nullptr, corr);
  messageT mayCopy;
  mayCopy.code = 30030;
  messageT copy;
  copy.code = 30031;
  corr->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  // No units yet: no browser window beside it, so the window answers as before.
  const int64_t without = corr->doCommand(&mayCopy);
  ASSERT_EQ(0, plot->analyzeSpikeTiming(true));
  ASSERT_NE(nullptr, win->spikeTimingWindow());
  PasteboardNS::general().clearContents();
  EXPECT_EQ(0, corr->doCommand(&mayCopy));
  EXPECT_EQ(0, corr->doCommand(&copy));
  const QString text = PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text"));
  EXPECT_TRUE(text.startsWith(QStringLiteral("spike pair\tSI\tCV5\tCV1\trange\tT\tb\tN\tJ\n"))) << text.toStdString();
  EXPECT_EQ(7, text.count(QLatin1Char('\n')));

  corr->setInt(qv::CorrelationUIonline::kTagMode, qv::CorrelationUIonline::kModeCorrelate);
  PasteboardNS::general().clearContents();
  EXPECT_EQ(without, corr->doCommand(&mayCopy));
  (void)corr->doCommand(&copy);
  EXPECT_FALSE(PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text")).startsWith(
      QStringLiteral("spike pair")));
}

namespace {

// The event-peak dialog while it runs.
// Two pixels, one channel, 400 frames 1 ms apart: pixel 0 spikes every 50 frames from frame 120,
// pixel 1 from frame 125; the image has the correlation bit.
void fillSpikingPixels(KernelSparseImage& img) {
  for (int i = 0; i < 400; ++i)
    for (int k = 0; k < 2; ++k) {
      const int shifted = i - 120 - 5 * k;
      img.set(i, 0, k, shifted >= 0 && shifted % 50 == 0 ? 50.0f : 10.0f + 0.1f * float((i * 7 + k) % 5));
    }
  std::strcpy(img.dataID, "6C1120305");
  img.stored.sparseParam |= 0x20;
}

// Above a fixed baseline of 0, events from 25 up, one frame long; then the pixel pairs analysed.
void detectSpikes(SparseImagePlot& plot) {
  EventDetectRec rec = initialEventDetectRec();
  for (int c = 0; c < 2; ++c) {
    rec.sets[c].detectThresReal = 25.0f;
    rec.sets[c].leastNecessaryMsec = 0.5f;
    rec.sets[c].slopeDetectWidthMsec = 1.0f;
  }
  ASSERT_EQ(0, plot.runSpikeDetection(rec));
  ASSERT_EQ(0, plot.analyzeSpikeTiming(false));
}

dialogT* openPeakExportDialog() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* w = qobject_cast<WindowNS*>(top); w && w->isVisible() && w->title() == QStringLiteral("export event peak time"))
      return dynamic_cast<dialogT*>(windowtOf(w));
  return nullptr;
}

}  // namespace

// In the spike-timing mode the correlation browser's menu exports the peak times of the one
// chosen curve's detected spikes, and sends the raw spike-timing data set to every window, where
// the plot's window hands the spike times to Igor Pro.
namespace {
class SpikeTimingCorrelationBrowser : public ::testing::Test, protected CorrelationBrowserDriving {
 protected:
  // The correlation browser's context menu as it opens: its items (title, enabled), and the
  // item titled `choose` chosen when given.
  static std::vector<std::pair<std::string, bool>> correlationBrowserMenu(qv::LiveCorrelationCurvesWindow* fits,
                                                                          const QString& choose = QString()) {
    std::vector<std::pair<std::string, bool>> items;
    for (const auto& item : openMenu(fits->browser)) items.emplace_back(item.first.toStdString(), item.second);
    if (!choose.isEmpty())
      if (QAction* a = menuItem(fits->browser, choose); a && a->isEnabled()) a->trigger();
    return items;
  }
};
}  // namespace

TEST_F(SpikeTimingCorrelationBrowser, SpikeModeMenuExportsPeakTimesAndTheRawDataSet) {
  qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
  KernelSparseImage img(2, 1, 400);
  fillSpikingPixels(img);
  SparseImagePlot plot(&img);
  SparseImagePlotWindow win(&plot, &img);
  ASSERT_EQ(0, win.openWindow(true));
  qv::CorrelationUIonline* corr = win.correlationWindowOpen();
  qv::LiveCorrelationCurvesWindow* list = win.correlationCurvesWindow();
  ASSERT_NE(nullptr, corr);
  ASSERT_NE(nullptr, list);
  // Correlating: the browser's menu has no spike-timing items.
  for (const auto& item : correlationBrowserMenu(list)) EXPECT_EQ(std::string::npos, item.first.find("spike"));

  corr->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  // The browser follows the window into the spike-timing mode.
  EXPECT_TRUE(list->isSpikeModeOn());
  auto items = correlationBrowserMenu(list);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ("export event peak time... (A SINGLE ITEM MUST BE CHOSEN!", items[items.size() - 2].first);
  EXPECT_FALSE(items[items.size() - 2].second);
  EXPECT_EQ("export raw spike timing data set to Igor", items.back().first);
  EXPECT_FALSE(items.back().second) << "nothing analysed yet";

  detectSpikes(plot);
  ASSERT_EQ(6, plot.eventCount(0, 0));
  select(list, {0});  // pixel 0
  ASSERT_EQ(std::vector<int32_t>{0}, plot.correlation().selectedRows);
  items = correlationBrowserMenu(list);
  EXPECT_EQ("export event peak time...", items[items.size() - 2].first);
  EXPECT_TRUE(items[items.size() - 2].second);
  EXPECT_TRUE(items.back().second);

  // Bins of 100 ms (the width last used) hold two peaks at most. Bins off: the times go to the
  // pasteboard.
  qv::eventPeakExportSettings().binWidth = 100.0;
  PasteboardNS::general().clearContents();
  QString shownCurve, shownCount;
  QTimer::singleShot(0, [&] {
    dialogT* d = openPeakExportDialog();
    ASSERT_NE(nullptr, d);
    shownCurve = d->getString(7);
    shownCount = d->getString(6);
    d->setControlState(5, false);
    d->action(1);
  });
  correlationBrowserMenu(list, QStringLiteral("export event peak time..."));
  EXPECT_EQ(QStringLiteral("pos: 0 chan: 0"), shownCurve);
  EXPECT_EQ(QStringLiteral("max event count / bin: 2"), shownCount) << shownCount.toStdString();
  EXPECT_EQ(QStringLiteral("120,170,220,270,320,370,"),
            PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text")));
  EXPECT_DOUBLE_EQ(100.0, qv::eventPeakExportSettings().binWidth);

  // With bins: the counts from 0 to the last peak.
  QTimer::singleShot(0, [&] {
    dialogT* d = openPeakExportDialog();
    ASSERT_NE(nullptr, d);
    d->setControlState(5, true);
    d->action(1);
  });
  correlationBrowserMenu(list, QStringLiteral("export event peak time..."));
  EXPECT_EQ(QStringLiteral("0,2,2,2,"), PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text")));

  // The raw data set: the plot's window exports one wave of spike times per row.
  SeqIgorStandIn stand;
  correlationBrowserMenu(list, QStringLiteral("export raw spike timing data set to Igor"));
  EXPECT_EQ((QStringList{QStringLiteral("a6C1120305_1"), QStringLiteral("a6C1120305_2")}), stand.names());
  // A record naming another plot's data set is not this plot's to export.
  int otherSet = 0;
  postMessageToWindows(31062, 0, int64_t(reinterpret_cast<intptr_t>(&otherSet)));
  EXPECT_EQ(2u, stand.waves.size());
  // Back to correlating: the browser's fit items are back and the spike-timing items gone.
  corr->setInt(qv::CorrelationUIonline::kTagMode, qv::CorrelationUIonline::kModeCorrelate);
  EXPECT_TRUE(list->isCorrelationOn());
  items = correlationBrowserMenu(list);
  ASSERT_GE(items.size(), 6u);
  EXPECT_EQ("create a correlation viewer", items[5].first);
  for (const auto& item : items) EXPECT_EQ(std::string::npos, item.first.find("spike"));
  qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
}

namespace {
class SpikeTimingFitsBrowser : public ::testing::Test, protected CorrelationBrowserDriving {};
}  // namespace

// The fits window of the same curves, switched to spike timing: its browser's items 7 and 8
// export the chosen curve's peak times and the raw data set as the list's menu does.
TEST_F(SpikeTimingFitsBrowser, SpikeModeItemsExportThePlotsEvents) {
  qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
  KernelSparseImage img(2, 1, 400);
  fillSpikingPixels(img);
  SparseImagePlot plot(&img);
  SparseImagePlotWindow win(&plot, &img);
  ASSERT_EQ(0, win.openWindow(true));
  qv::CorrelationUIonline* corr = win.correlationWindowOpen();
  ASSERT_NE(nullptr, corr);
  qv::LiveCorrelationCurvesWindow* fits = corr->curvesWindow();
  ASSERT_NE(nullptr, fits);
  fits->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeSpike);
  ASSERT_TRUE(fits->isSpikeModeOn());
  auto items = openMenu(fits->browser);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].first, QStringLiteral("export event peak time... (A SINGLE ITEM MUST BE CHOSEN!"));
  EXPECT_FALSE(items[3].second) << "nothing analysed yet";

  detectSpikes(plot);
  select(fits, {0});   // pixel 0
  items = openMenu(fits->browser);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2], (std::pair<QString, bool>{QStringLiteral("export event peak time..."), true}));
  EXPECT_EQ(items[3], (std::pair<QString, bool>{QStringLiteral("export raw spike timing data set to Igor"), true}));

  qv::eventPeakExportSettings().binWidth = 100.0;
  PasteboardNS::general().clearContents();
  QString shownCurve, shownCount;
  QTimer::singleShot(0, [&] {
    dialogT* d = openPeakExportDialog();
    ASSERT_NE(nullptr, d);
    shownCurve = d->getString(7);
    shownCount = d->getString(6);
    d->setControlState(5, false);
    d->action(1);
  });
  menuItem(fits->browser, QStringLiteral("export event peak time..."))->trigger();
  EXPECT_EQ(QStringLiteral("pos: 0 chan: 0"), shownCurve);
  EXPECT_EQ(QStringLiteral("max event count / bin: 2"), shownCount);
  EXPECT_EQ(QStringLiteral("120,170,220,270,320,370,"),
            PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text")));

  SeqIgorStandIn stand;
  menuItem(fits->browser, QStringLiteral("export raw spike timing data set to Igor"))->trigger();
  EXPECT_EQ((QStringList{QStringLiteral("a6C1120305_1"), QStringLiteral("a6C1120305_2")}), stand.names());
  qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
}

// The browser's captions said milliseconds whatever the units held: the units of frames without
// times count frames, and the captions of the time fields, the intervals column and the reports
// say so; a frame interval set gives milliseconds again, in the same window.
TEST_F(SpikeBrowserFixture, RegressionCaptionsNameFramesForFramesWithoutTimes) {
  const struct {
    bool timed;
    const char* unit;
    const char* report;
  } cases[] = {{true, "ms", "bin: 5.0msec"}, {false, "frame", "bin: 5.0frame"}, {true, "ms", "bin: 5.0msec"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    img.timeStamps.clear();
    img.lapseIntervalSet = c.timed;
    ASSERT_EQ(c.timed, img.hasFrameTimes());
    ASSERT_EQ(0, plot->runSpikeDetection(initialEventDetectRec()));
    ASSERT_EQ(0, plot->analyzeSpikeTiming(false));
    SpikeTimingSparseWindow* sw = win->spikeTimingWindow();
    ASSERT_NE(nullptr, sw);
    SpikeTimingBrowserSparse& b = sw->browser;
    EXPECT_EQ(!c.timed, b.countsFrames());
    const QString unit = QString::fromLatin1(c.unit);
    for (const auto& [tag, caption] : {std::pair<int, QString>{1602, QStringLiteral("bin (%1)")},
                                       {1603, QStringLiteral("range ±(%1)")},
                                       {1607, QStringLiteral("min ISI (%1)")}}) {
      auto* label = sw->controlRoot()->findChild<QLabel*>(QStringLiteral("caption%1").arg(tag));
      ASSERT_NE(nullptr, label) << tag;
      EXPECT_EQ(caption.arg(unit), label->text());
    }
    QStringList titles;
    QAbstractItemModel* model = b.outlineView()->model();
    for (int i = 0; i < model->columnCount(); ++i) titles << model->headerData(i, Qt::Horizontal).toString();
    EXPECT_TRUE(titles.contains(QStringLiteral("intervals (%1)").arg(unit))) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(b.correlationReports().contains(QString::fromLatin1(c.report))) << b.correlationReports().toStdString();
  }
}

// The correlation window of a plot whose frames have no times headed its workbook's lag axis
// and table "[ms]" although the lags count frames, and its event-peak export gave the peaks at a
// second a frame (the detector's time is the plot's, frame numbers taken as seconds). openpyxl
// reads the workbook: with a frame interval of 2 ms the lags are in ms under "[ms]", without one
// the same lags in frames (half the numbers) under "[frame]"; the peaks are frame numbers then.
TEST_F(SpikeTimingFitsBrowser, RegressionFramesWithoutTimesAreCountedInTheWorkbookAndThePeaks) {
  struct Sheet {
    QString heading, axis;
    std::vector<double> lags;
  };
  const auto readSheet = [](const QString& path) {
    const QString out = pypeer::run(QStringLiteral(
        "import sys, zipfile, re, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "print(ws.cell(2, 1).value)\n"
        "print(' '.join(repr(ws.cell(r, 1).value) for r in range(3, 13)))\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    chart = [z.read(n).decode() for n in z.namelist() if n.startswith('xl/charts/chart')][0]\n"
        "print(re.findall(r'<a:t>([^<]*)</a:t>', chart)[0])\n"), {path});
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    Sheet s;
    EXPECT_EQ(3, lines.size()) << out.toStdString();
    s.heading = lines.value(0);
    for (const QString& v : lines.value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) s.lags.push_back(v.toDouble());
    s.axis = lines.value(2);
    return s;
  };
  const struct {
    bool timed;
    const char* heading;
    const char* axis;
    const char* peaks;
    const char* bins;
  } cases[] = {{true, "tau [ms]", "[ms]", "240,340,440,540,640,740,", "bins of [ms]"},
               {false, "tau [frame]", "[frame]", "121,171,221,271,321,371,", "bins of [frame]"}};
  std::vector<double> timedLags;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
    KernelSparseImage img(2, 1, 400);
    fillSpikingPixels(img);
    img.timeStamps.clear();
    img.lapseIntervalSet = c.timed;
    img.lapseInterval = 2;
    ASSERT_EQ(c.timed, img.hasFrameTimes());
    SparseImagePlot plot(&img);
    SparseImagePlotWindow win(&plot, &img);
    ASSERT_EQ(0, win.openWindow(true));
    qv::CorrelationUIonline* corr = win.correlationWindowOpen();
    ASSERT_NE(nullptr, corr);
    qv::LiveCorrelationCurvesWindow* fits = corr->curvesWindow();
    ASSERT_NE(nullptr, fits);
    EXPECT_EQ(!c.timed, fits->lagsCountFrames());
    select(fits, {0});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.xlsx"));
    {
      ExcelScriptedTarget target(path);
      ASSERT_EQ(0, fits->exportGValuesToExcel());
    }
    const Sheet sheet = readSheet(path);
    EXPECT_EQ(QString::fromLatin1(c.heading), sheet.heading);
    EXPECT_EQ(QString::fromLatin1(c.axis), sheet.axis);
    ASSERT_EQ(10u, sheet.lags.size());
    if (c.timed) {
      timedLags = sheet.lags;
    } else {
      for (size_t k = 0; k < sheet.lags.size(); ++k)
        EXPECT_NEAR(timedLags[k] / 2, sheet.lags[k], 1e-6) << "lag " << k << " in frames";
      EXPECT_NEAR(1.0, sheet.lags[0], 1e-6) << "the first lag is one frame";
    }

    // The peaks of pixel 0 in the spike-timing mode.
    detectSpikes(plot);
    fits->setInt(ExtractedCorrelationWindow::kTagMode, ExtractedCorrelationWindow::kModeSpike);
    select(fits, {0});
    PasteboardNS::general().clearContents();
    QString bins;
    QTimer::singleShot(0, [&] {
      dialogT* d = openPeakExportDialog();
      ASSERT_NE(nullptr, d);
      if (auto* box = qobject_cast<QCheckBox*>(d->viewWithTag(5))) bins = box->text();
      d->setControlState(5, false);
      d->action(1);
    });
    menuItem(fits->browser, QStringLiteral("export event peak time..."))->trigger();
    EXPECT_EQ(QString::fromLatin1(c.bins), bins);
    EXPECT_EQ(QString::fromLatin1(c.peaks), PasteboardNS::general().stringForType(QStringLiteral("public.utf8-plain-text")));
  }
  qv::eventPeakExportSettings() = qv::EventPeakExportSettings();
}
