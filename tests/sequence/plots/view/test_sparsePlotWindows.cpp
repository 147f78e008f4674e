// The windows of the sparse-image plot and its correlation-coefficient plots, offscreen: the
// plot-window factory, the 40-point limit, making a coefficient plot from a kernel file, the
// kernel adjustment dialog reached from the plot's menu and a curve's row (through the real
// modal loop), pasting a curve's kernel, and the close box taking the plot with it.

#include "sequence/plots/view/SparsePlotWindows.h"

#include "tests/sequence/plots/lifetimeSparseImage.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "platform/gui/WindowNS.h"
#include "fcs/view/CorrelationUIonline.h"
#include "tests/fcs/view/correlationBrowserDriving.h"
#include "events/view/EventDetectInfoWindow.h"
#include "plot/view/GraphViewNS.h"
#include "plot/graph.h"
#include "plot/plotXY.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectInfoModel.h"
#include "events/eventDetectOverlayShapes.h"
#include "events/eventDetectRec.h"
#include "tests/sequence/plots/view/modalDialogPress.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/plots/view/SeqPlotCorrelationCoefDialog.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SpikeTimingBrowserSparse.h"
#include "sequence/plots/SeqPlotCurFrame.h"
#include "ui/menuT.h"
#include "ui/TextViewNS.h"
#include "ui/messageT.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqRoiBlink.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "core/pref.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "tests/support/alertRecorder.h"
#include "tests/support/itxNumpy.h"
#include "tests/support/itxReader.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QImage>
#include <QInputDialog>
#include <QTimer>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using KernelImage = KernelSparseImage;

QString kernelFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  return writeKernelText(dir.path(), name, text);
}

const QByteArray kTriangle = "-2\t0\n0\t1\n2\t0\n";

void whenKernelDialogShows(std::function<void(DialogSeqPlotCorrelationCoef&)> edit, int item, bool* seen) {
  whenDialogShows<DialogSeqPlotCorrelationCoef>(std::move(edit), item, seen);
}

bool hasTag(const std::vector<SeqPlotMenuItem>& items, int64_t tag, bool* enabled = nullptr) {
  for (const SeqPlotMenuItem& it : items)
    if (it.tag == tag) {
      if (enabled) *enabled = it.enabled;
      return true;
    }
  return false;
}

class SparseWindowFixture : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Two points over 20 frames: point 0 flat at 3 with the kernel's triangle at frame 9, point 1
  // a saw of 0, 1, 2.
  KernelImage img{2, 1, 20};
  std::unique_ptr<SparseImagePlot> plot;
  std::unique_ptr<SeqPlotWindowT> made;
  SparseImagePlotWindow* win = nullptr;

  void SetUp() override {
    for (int i = 0; i < 20; ++i) img.set(i, 0, 0, 3.0f), img.set(i, 0, 1, float(i % 3));
    img.set(8, 0, 0, 3.5f), img.set(9, 0, 0, 4.0f), img.set(10, 0, 0, 3.5f);
    plot = std::make_unique<SparseImagePlot>(&img);
    made = std::make_unique<SparseImagePlotWindow>(plot.get(), &img);
    win = static_cast<SparseImagePlotWindow*>(made.get());
    SparseImagePlotWindow::kernelFileChooser() = [this](const SparseImagePlotWindow::KernelPanel&) {
      return kernelFile(dir, "tri.txt", kTriangle);
    };
  }
  void TearDown() override {
    made.reset();
    SparseImagePlotWindow::kernelFileChooser() = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  SparseImageCorrelationPlot* onlyChild() {
    if (plot->childPlots.size() != 1) return nullptr;
    return dynamic_cast<SparseImageCorrelationPlot*>(plot->childPlots[0].get());
  }
  // The coefficients of a curve as a plot with the same kernel computes them afresh.
  std::vector<float> freshCurve(const CorrelationKernel& k, int32_t unit) {
    SparseImagePlot other(&img);
    SparseImageCorrelationPlot* c = other.addCorrelationPlot();
    EXPECT_EQ(c->useKernelFile(kernelFile(dir, "fresh.txt", kTriangle)), 0);
    c->sharedKernel = k;
    EXPECT_EQ(c->computeAll(), 0);
    std::vector<float> out(20);
    c->valueBlock(unit, 0, 0, 19, out.data());
    return out;
  }
  static std::vector<float> curve(SparseImageCorrelationPlot* c, int32_t unit) {
    std::vector<float> out(20);
    c->valueBlock(unit, 0, 0, 19, out.data());
    return out;
  }
};

}  // namespace

// More than 40 points: the window does not open (0) and its view would show only the message.
TEST(SparseImagePlotWindow, MoreThanFortyPointsOpensNothing) {
  for (const int points : {40, 41}) {
    SCOPED_TRACE(points);
    KernelImage img(points, 1, 3);
    SparseImagePlot plot(&img);
    SparseImagePlotWindow w(&plot, &img);
    EXPECT_EQ(w.openWindow(true), 0);
    EXPECT_EQ(w.isOpen(), points <= 40);
  }
}

TEST_F(SparseWindowFixture, MenuOffersTheCoefficientPlotAndNoDetection) {
  bool enabled = true;
  const std::vector<SeqPlotMenuItem> items = win->contextMenuItems();
  EXPECT_TRUE(hasTag(items, SparseImagePlot::kCreateCorrelationItem));
  ASSERT_TRUE(hasTag(items, 8, &enabled));
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(hasTag(items, SparseImageCorrelationPlot::kAdjustSharedItem));
}

// Item 104: the kernel file makes a coefficient plot, computed, with its window open; the
// triangle planted at frame 9 of point 0 correlates 1 there.
TEST_F(SparseWindowFixture, ItemMakesTheCoefficientPlotWithItsWindow) {
  ASSERT_EQ(win->openWindow(true), 0);
  EXPECT_TRUE(win->command(SparseImagePlot::kCreateCorrelationItem));
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
  ASSERT_NE(cw, nullptr);
  EXPECT_TRUE(cw->isOpen());
  // Its window stands 100 points right of and above the sparse window's origin (y up).
  ASSERT_NE(cw->window(), nullptr);
  EXPECT_NEAR(cw->window()->frame().x() - win->window()->frame().x(), 100.0, 0.5);
  EXPECT_NEAR(cw->window()->frame().y() - win->window()->frame().y(), 100.0, 0.5);
  EXPECT_NEAR(c->value(0, 9, 0), 1.0f, 1e-5f);
  EXPECT_EQ(c->value(0, 0, 0), 0.0f);
  bool enabled = false;
  EXPECT_TRUE(hasTag(cw->contextMenuItems(), SparseImageCorrelationPlot::kAdjustSharedItem, &enabled));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(hasTag(cw->contextMenuItems(), SparseImagePlot::kCreateCorrelationItem));
}

// A refused kernel (two pairs) or no file chosen leaves no coefficient plot behind.
TEST_F(SparseWindowFixture, RefusedKernelOrCancelLeavesNoPlot) {
  EXPECT_EQ(win->createCorrelationPlot(kernelFile(dir, "two.txt", "-1 0\n1 1\n")), 256);
  EXPECT_TRUE(plot->childPlots.empty());
  EXPECT_EQ(win->createCorrelationPlot(QString()), 257);
  EXPECT_TRUE(plot->childPlots.empty());
  SparseImagePlotWindow::kernelFileChooser() = [](const SparseImagePlotWindow::KernelPanel&) { return QString(); };
  EXPECT_TRUE(win->command(SparseImagePlot::kCreateCorrelationItem));
  EXPECT_TRUE(plot->childPlots.empty());
}

// Item 104's panel is a sheet of the sparse window that starts at the remembered kernel file
// and shows the kernel layout; the chosen file is remembered as a URL for the next time. A
// cancelled panel leaves the remembered file as it was.
TEST_F(SparseWindowFixture, KernelPanelStartsAtTheRememberedFileAndRemembersTheChoice) {
  ASSERT_EQ(win->openWindow(true), 0);
  Pref remembered(QStringLiteral("SparseImageCorrelationCoefPath"));
  remembered.setValue(QUrl::fromLocalFile(dir.path() + QStringLiteral("/old kernels/first.txt")).toString());
  const QString chosen = kernelFile(dir, "tri.txt", kTriangle);
  std::vector<SparseImagePlotWindow::KernelPanel> asked;
  QString answer = chosen;
  SparseImagePlotWindow::kernelFileChooser() = [&](const SparseImagePlotWindow::KernelPanel& k) {
    asked.push_back(k);
    return answer;
  };
  EXPECT_EQ(win->chooseKernelFile(), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].sheetOf, win->window());
  EXPECT_EQ(asked[0].folder, dir.path() + QStringLiteral("/old kernels"));
  EXPECT_EQ(asked[0].name, QStringLiteral("first.txt"));
  EXPECT_EQ(asked[0].message, QStringLiteral("file of kernel wave (\"msec TAB value TAB..\""));
  EXPECT_EQ(remembered.value().toString(), QUrl::fromLocalFile(chosen).toString());
  EXPECT_NE(onlyChild(), nullptr);

  answer.clear();
  EXPECT_EQ(win->chooseKernelFile(), 257);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].folder, dir.path());
  EXPECT_EQ(asked[1].name, QStringLiteral("tri.txt"));
  EXPECT_EQ(remembered.value().toString(), QUrl::fromLocalFile(chosen).toString());
  EXPECT_EQ(plot->childPlots.size(), 1u);
  remembered.setValue(QVariant());
}

// A chosen file that cannot be read gives way to the pasteboard's kernel text (named
// "clipboard"); with nothing usable there either, no plot is left behind. A readable file with
// too few pairs is refused without a look at the pasteboard.
TEST_F(SparseWindowFixture, UnreadableKernelFileFallsBackToThePasteboard) {
  PasteboardNS& pb = PasteboardNS::general();
  pb.clearContents();
  pb.setString(QStringLiteral("-1 0\n0 1\n1 0\n"), pbNS::String);
  EXPECT_EQ(win->createCorrelationPlot(kernelFile(dir, "two.txt", "-1 0\n1 1\n")), 256);
  EXPECT_TRUE(plot->childPlots.empty());
  ASSERT_EQ(win->createCorrelationPlot(dir.path() + QStringLiteral("/gone.txt")), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sharedKernel.name, QStringLiteral("clipboard"));
  EXPECT_DOUBLE_EQ(c->sharedKernel.pre, 1.0);
  EXPECT_EQ(c->kernelRows(), 1);
  EXPECT_EQ(c->kernelColumns(), 2);

  pb.clearContents();
  EXPECT_EQ(win->createCorrelationPlot(dir.path() + QStringLiteral("/gone.txt")), 256);
  EXPECT_EQ(plot->childPlots.size(), 1u);
}

// A coefficient plot restored without a window gets one when the sparse window opens: first.
TEST_F(SparseWindowFixture, OpeningOpensTheCoefficientWindowsFirst) {
  SparseImageCorrelationPlot* c = plot->addCorrelationPlot();
  ASSERT_EQ(c->useKernelFile(kernelFile(dir, "tri.txt", kTriangle)), 0);
  EXPECT_EQ(win->correlationWindow(c), nullptr);
  ASSERT_EQ(win->openWindow(true), 0);
  ASSERT_NE(win->correlationWindow(c), nullptr);
  EXPECT_TRUE(win->correlationWindow(c)->isOpen());
  EXPECT_TRUE(win->isOpen());
}

// Item 105 through the real dialog: post 2.0 → 1.0 narrows the shared kernel at once and every
// curve is recomputed as a fresh plot with that kernel computes it; OK keeps it, pre stays 2.
TEST_F(SparseWindowFixture, AdjustSharedKernelRecomputesAndOkKeeps) {
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
  const std::vector<float> before = curve(c, 1);
  std::vector<float> during;
  bool seen = false;
  whenKernelDialogShows(
      [&](DialogSeqPlotCorrelationCoef& d) {
        EXPECT_EQ(d.getString(5), QStringLiteral("2.0"));
        d.setString(5, QStringLiteral("1.0"));
        d.action(5);
        during = curve(c, 1);
      },
      1, &seen);
  EXPECT_TRUE(cw->command(SparseImageCorrelationPlot::kAdjustSharedItem));
  ASSERT_TRUE(seen);
  EXPECT_DOUBLE_EQ(c->sharedKernel.post, 1.0);
  EXPECT_DOUBLE_EQ(c->sharedKernel.pre, 2.0);
  EXPECT_EQ(during, freshCurve(c->sharedKernel, 1));
  EXPECT_NE(during, before);
  EXPECT_EQ(curve(c, 1), during);
}

// Cancel after a change puts the shared kernel's window and the curves back.
TEST_F(SparseWindowFixture, AdjustSharedKernelCancelRestores) {
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  const std::vector<float> before = curve(c, 1);
  bool seen = false;
  whenKernelDialogShows(
      [&](DialogSeqPlotCorrelationCoef& d) {
        d.setString(4, QStringLiteral("1.0"));
        d.action(4);
      },
      2, &seen);
  EXPECT_EQ(win->correlationWindow(c)->adjustKernel(&c->sharedKernel), 257);
  ASSERT_TRUE(seen);
  EXPECT_DOUBLE_EQ(c->sharedKernel.pre, 2.0);
  EXPECT_EQ(curve(c, 1), before);
}

// A curve's row: 1501 gives the curve its own copy of the kernel and adjusts only that one;
// 1500 pastes a kernel from the pasteboard; an empty pasteboard leaves the shared kernel.
TEST_F(SparseWindowFixture, RowItemsAdjustAndPasteOneCurvesKernel) {
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
  bool seen = false;
  whenKernelDialogShows(
      [&](DialogSeqPlotCorrelationCoef& d) {
        d.setString(5, QStringLiteral("1.0"));
        d.action(5);
      },
      1, &seen);
  EXPECT_TRUE(cw->rowCommand(SparseImageCorrelationPlot::kAdjustKernelItem, 0, 1));
  ASSERT_TRUE(seen);
  ASSERT_NE(c->cellKernel(0, 1), nullptr);
  EXPECT_DOUBLE_EQ(c->cellKernel(0, 1)->post, 1.0);
  EXPECT_DOUBLE_EQ(c->sharedKernel.post, 2.0);
  EXPECT_EQ(c->cellKernel(0, 0), nullptr);

  PasteboardNS& pb = PasteboardNS::general();
  pb.clearContents();
  pb.setString(QStringLiteral("-1 0\n0 1\n1 0\n3 0\n"), pbNS::String);
  EXPECT_TRUE(cw->rowCommand(SparseImageCorrelationPlot::kPasteKernelItem, 0, 0));
  ASSERT_NE(c->cellKernel(0, 0), nullptr);
  EXPECT_EQ(c->cellKernel(0, 0)->name, QStringLiteral("clipboard"));
  EXPECT_DOUBLE_EQ(c->cellKernel(0, 0)->post, 3.0);
  EXPECT_FALSE(cw->rowCommand(4, 0, 0));
}

// The close box and the owner going away take the coefficient plot and its window, once the
// event that asked for it is over.
TEST_F(SparseWindowFixture, CloseBoxAndOwnerGoingDeleteThePlot) {
  for (const bool byOwner : {false, true}) {
    SCOPED_TRACE(byOwner);
    ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
    SparseImageCorrelationPlot* c = onlyChild();
    ASSERT_NE(c, nullptr);
    SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
    EXPECT_TRUE(cw->hasOwnClose());
    if (byOwner) {
      messageT m;
      m.code = 31045;
      EXPECT_EQ(cw->doCommand(&m), 0);
    } else {
      cw->requestClose();
    }
    // Still there while the asking event is handled.
    EXPECT_EQ(plot->childPlots.size(), 1u);
    qvDrainMainQueue();
    EXPECT_TRUE(plot->childPlots.empty());
    EXPECT_EQ(win->correlationWindow(c), nullptr);
  }
}

// A close asked for just before the sparse window goes does nothing afterwards.
TEST_F(SparseWindowFixture, CloseQueuedBeforeTheSourceWindowGoesIsHarmless) {
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  win->correlationWindow(onlyChild())->requestClose();
  made.reset();
  qvDrainMainQueue();
  EXPECT_EQ(plot->childPlots.size(), 1u);
}

// Shown as lifetimes, the mouse over the plot area shows in the side panel the histogram of the
// block of frames at its time (every point of the first channel); leaving the area gives the
// panel its own histogram back.
TEST(SparseImagePlotWindow, LifetimeHistogramUnderTheMouse) {
  const int32_t savedBlock = flimFrameBlockLength();
  flimFrameBlockLength() = 2;
  LifetimeSparseImage img;
  img.dispMode = 3;
  img.lapseIntervalSet = true;
  img.lapseInterval = 1000;
  img.timeUnitMs = 1.0;
  SparseImagePlot plot(&img);
  auto made = std::make_unique<SparseImagePlotWindow>(&plot, &img);
  SparseImagePlotWindow* win = made.get();
  ASSERT_EQ(win->openWindow(true), 0);
  BioImageUtilDlg& panel = BioImageUtilDlg::shared();
  const bool panelShown = panel.window() && panel.window()->isVisible();
  panel.attach(&img);
  BioImageUtilDlgFlimView* view = panel.flimView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->flimHistDuringMouseMoved(), nullptr);

  // The plot spans frames 0-3 (0-3 s): the right end of the area lies in the second block.
  plot.setXMin(0);
  plot.setXMax(3);
  const rectT<double> r = win->plotRect();
  const vec2<double> atEnd(std::max(r.minX(), r.maxX()) - 0.5, (r.minY() + r.maxY()) / 2);
  win->showLifetimeAt(&atEnd);
  ASSERT_NE(view->flimHistDuringMouseMoved(), nullptr);
  uint64_t expected = 0;
  for (int64_t f = 2; f < 4; ++f)
    for (int k = 0; k < 2; ++k) expected += static_cast<uint16_t*>(img.rawDataPtr(f, 0, 0))[k];
  EXPECT_EQ(view->flimHistDuringMouseMoved()->photonCount(), expected);

  const vec2<double> outside(std::min(r.minX(), r.maxX()) - 5, atEnd.y);
  win->showLifetimeAt(&outside);
  EXPECT_EQ(view->flimHistDuringMouseMoved(), nullptr);
  panel.attach(nullptr);
  // The side panel left on the screen would take room from the windows later tests place.
  if (!panelShown && panel.window()) panel.window()->orderOut();
  flimFrameBlockLength() = savedBlock;
}

// "Export to Igor" of the sparse plot is the image's layout export.
TEST_F(SparseWindowFixture, ExportToIgorGoesToTheOwner) {
  int exports = 0;
  SeqImage::hooks().exportToIgor = [&](SeqImage* image) -> statusT {
    EXPECT_EQ(image, &img);
    ++exports;
    return 266;
  };
  messageT m;
  m.code = 30020;
  EXPECT_EQ(win->doCommand(&m), 266);
  EXPECT_EQ(exports, 1);
  SeqImage::hooks() = SeqImage::Hooks();
}

// ---- the correlation part's windows ----

namespace {
class SparseCorrelationCurves : public SparseWindowFixture, protected CorrelationBrowserDriving {};

// The curves chosen in the fits window's browser, as the plot's points they were copied from.
std::vector<int64_t> chosenSourcePoints(qv::LiveCorrelationCurvesWindow* fits) {
  std::vector<int64_t> out;
  const listT<unsigned long> ids = fits->browser.selectedItemIDs(0, true);
  for (int64_t i = 0; i < ids.count(); ++i) {
    qv::ResolvedRow r;
    if (fits->resolveBrowserID(&r, *ids.elementAt(i)) == 0) out.push_back(fits->sourcePointIndex(r.pointIndex));
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

// An image with the correlation bit: opening the plot window computes the correlations and
// opens the correlation window with the browser of its curves; choosing a row narrows the
// plot's curves to it; closing the correlation window leaves the plot alone.
TEST_F(SparseCorrelationCurves, CorrelationBitOpensTheCorrelationWindowWithItsBrowser) {
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  EXPECT_TRUE(cw->isCorrelationOn());
  EXPECT_TRUE(plot->correlation().isComplete());
  qv::LiveCorrelationCurvesWindow* fits = win->correlationCurvesWindow();
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(fits, cw->curvesWindow());
  EXPECT_EQ(rowNames(fits), (QStringList{"1 (0,0)", "2 (1,0)"}));  // each row names its pixel
  const std::vector<CorrelationSeqPlot::BrowserRow> rows = plot->correlation().browserRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(plot->correlation().browserLabel(rows[1]), QStringLiteral("(1,0) ch1"));
  EXPECT_TRUE(plot->isUnitShown(0, 0));
  select(fits, {1});
  EXPECT_EQ(plot->correlation().selectedRows, std::vector<int32_t>{1});
  EXPECT_FALSE(plot->isUnitShown(0, 0));
  EXPECT_TRUE(plot->isUnitShown(1, 0));
  // Opening again shows the same window.
  EXPECT_EQ(win->openCorrelationWindow(), cw);
  EXPECT_EQ(win->correlationCurvesWindow(), fits);
  // The browser's close box: opening the correlation window again brings a new one, whose
  // choice narrows the plot as before.
  fits->requestClose();
  qvDrainMainQueue();
  EXPECT_EQ(win->correlationCurvesWindow(), nullptr);
  EXPECT_EQ(win->openCorrelationWindow(), cw);
  fits = win->correlationCurvesWindow();
  ASSERT_NE(fits, nullptr);
  ASSERT_EQ(fits->doc->points.size(), 2u);
  select(fits, {0});
  EXPECT_EQ(plot->correlation().selectedRows, std::vector<int32_t>{0});
  EXPECT_TRUE(plot->isUnitShown(0, 0));
  EXPECT_FALSE(plot->isUnitShown(1, 0));
  // The close box's request goes after its event (with no image window, to this window alone).
  cw->requestClose();
  qvDrainMainQueue();
  EXPECT_EQ(win->correlationWindowOpen(), nullptr);
  EXPECT_EQ(win->correlationCurvesWindow(), nullptr);
}

// The correlation window of the pixel courses also brings the fit panel and browser of their
// curves, hung below it: copies of the plot's curves, one row a pixel, with the browser's menu;
// a deleted curve comes back when the curves are computed again (the bleach box), and the
// window goes with the correlation window.
TEST_F(SparseCorrelationCurves, CorrelationWindowBringsTheFitPanelAndBrowserOfTheCurves) {
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  qv::LiveCorrelationCurvesWindow* fits = cw->curvesWindow();
  ASSERT_NE(fits, nullptr);
  ASSERT_NE(fits->window(), nullptr);
  EXPECT_EQ(fits->window()->parentWindowNS(), cw->window());
  const qv::Correlation& curves = plot->correlation().curves;
  ASSERT_EQ(curves.points.size(), 2u);
  ASSERT_EQ(fits->doc->points.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    ASSERT_EQ(fits->doc->points[p]->units.size(), 1u);
    EXPECT_EQ(fits->doc->points[p]->units[0]->g, curves.points[p]->units[0]->g);
    EXPECT_FALSE(curves.points[p]->units[0]->g.empty());
  }
  EXPECT_EQ(rowNames(fits), (QStringList{"1 (0,0)", "2 (1,0)"}));
  std::vector<QString> titles;
  for (const auto& item : openMenu(fits->browser)) titles.push_back(item.first);
  EXPECT_EQ(titles, (std::vector<QString>{"deselect all", "select all", "copy fit results", "copy G values as text",
                                          "export G values to Excel", "create a correlation viewer",
                                          "linear prediction to Igor..."}));
  // Choosing a curve there narrows the plot to it, and the browser keeps that choice.
  select(fits, {1});
  EXPECT_EQ(plot->correlation().selectedRows, std::vector<int32_t>{1});
  EXPECT_EQ(chosenSourcePoints(fits), std::vector<int64_t>{1});
  EXPECT_FALSE(plot->isUnitShown(0, 0));
  EXPECT_TRUE(plot->isUnitShown(1, 0));
  menuItem(fits->browser, "copy G values as text")->trigger();
  EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String),
            QStringLiteral("2 (1,0)\n") + fits->doc->points[1]->units[0]->curveText());

  pressKey(fits, Qt::Key_Backspace);
  ASSERT_EQ(fits->doc->points.size(), 1u);
  EXPECT_EQ(fits->doc->points[0]->units[0]->g, curves.points[0]->units[0]->g);
  auto* bleach = qobject_cast<QCheckBox*>(cw->viewWithTag(qv::CorrelationUIonline::kTagBleach));
  ASSERT_NE(bleach, nullptr);
  select(fits, {0});
  ASSERT_EQ(plot->correlation().selectedRows, std::vector<int32_t>{0});
  bleach->click();
  // Curves computed again: the plot shows all of them and the browser chooses none.
  EXPECT_TRUE(plot->correlation().selectedRows.empty());
  EXPECT_TRUE(chosenSourcePoints(fits).empty());
  EXPECT_TRUE(plot->isUnitShown(0, 0));
  ASSERT_EQ(fits->doc->points.size(), 2u);
  EXPECT_EQ(fits->doc->points[1]->units[0]->g, plot->correlation().curves.points[1]->units[0]->g);

  cw->requestClose();
  qvDrainMainQueue();
  EXPECT_EQ(win->correlationWindowOpen(), nullptr);
  EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
}

// The plot's correlation window has one browser of its curves, the fits window's: each choice
// there is the plot's choice, and after a curve is deleted there each row still stands for its
// own pixel; a choice made elsewhere (the spike-timing window) of the deleted pixel chooses no
// row there and stays the plot's.
TEST_F(SparseCorrelationCurves, TheBrowserChoosesThePlotsCurvesByTheirPixels) {
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  qv::LiveCorrelationCurvesWindow* fits = cw->curvesWindow();
  ASSERT_NE(fits, nullptr);
  ASSERT_EQ(fits->doc->points.size(), 2u);
  CorrelationSeqPlot& c = plot->correlation();
  ASSERT_EQ(c.browserRows().size(), 2u);

  // Chosen in the browser: the plot follows, choice by choice, and the browser keeps the choice.
  struct Step {
    std::vector<int> rows;
    std::vector<int64_t> points;
  };
  const Step steps[] = {{{1}, {1}}, {{0, 1}, {0, 1}}, {{0}, {0}}, {{}, {}}};
  for (const Step& st : steps) {
    if (st.rows.empty())
      menuItem(fits->browser, QStringLiteral("deselect all"))->trigger();
    else
      select(fits, st.rows);
    EXPECT_EQ(c.selectedRows, std::vector<int32_t>(st.rows.begin(), st.rows.end()));
    EXPECT_EQ(chosenSourcePoints(fits), st.points) << st.rows.size();
    const bool all = st.rows.empty();
    for (int32_t p = 0; p < 2; ++p)
      EXPECT_EQ(plot->isUnitShown(p, 0), all || std::count(st.rows.begin(), st.rows.end(), p) > 0) << p;
  }

  // The first curve deleted in the fits window: the row left is pixel 2's, and choosing it
  // narrows the plot to pixel 2.
  select(fits, {0});
  pressKey(fits, Qt::Key_Delete);
  ASSERT_EQ(fits->doc->points.size(), 1u);
  EXPECT_EQ(fits->doc->points[0]->units[0]->g, c.curves.points[1]->units[0]->g);
  EXPECT_EQ(fits->sourcePointIndex(0), 1);
  select(fits, {0});
  EXPECT_EQ(c.selectedRows, std::vector<int32_t>{1});
  EXPECT_EQ(chosenSourcePoints(fits), std::vector<int64_t>{1});
  EXPECT_FALSE(plot->isUnitShown(0, 0));
  EXPECT_TRUE(plot->isUnitShown(1, 0));
  // The spike-timing window chooses the deleted pixel: the browser has no row of it and chooses
  // none, and the plot keeps that choice.
  ASSERT_EQ(plot->analyzeSpikeTiming(true), 0);
  SpikeTimingSparseWindow* sw = win->spikeTimingWindow();
  ASSERT_NE(sw, nullptr);
  QItemSelectionModel* sel = sw->browser.outlineView()->selectionModel();
  bool found = false;
  QStringList labels;
  for (int64_t i = 0; i < sw->browser.root->numberOfChildren(); ++i) {
    ListViewItem* item = sw->browser.root->child(i);
    QVariant v;
    sw->browser.itemData(item->itemID(), SpikeTimingBrowser::kLabel, &v, false);
    labels << v.toString();
    if (v.toString() == QStringLiteral("1")) {  // pixel 1 (one channel: no channel prefix)
      sel->select(sw->browser.model()->indexForItem(item), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      found = true;
    }
  }
  ASSERT_TRUE(found) << labels.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(c.selectedRows, std::vector<int32_t>{0});
  EXPECT_TRUE(chosenSourcePoints(fits).empty());
  EXPECT_EQ(c.selectedRows, std::vector<int32_t>{0}) << "the browser's empty choice does not answer it";
  EXPECT_TRUE(plot->isUnitShown(0, 0));
  EXPECT_FALSE(plot->isUnitShown(1, 0));
  cw->requestClose();
}

// A coefficient plot's row items are in the fits browser's menu too, after the six, and act on
// the curve chosen there.
TEST_F(SparseCorrelationCurves, CoefficientRowItemsAreInTheFitsBrowsersMenu) {
  SparseImagePlotWindow::installHooks();
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  PlotCorrelationWindow& part = win->correlationWindow(c)->correlationPart();
  ASSERT_NE(part.window(), nullptr);
  qv::LiveCorrelationCurvesWindow* fits = part.window()->curvesWindow();
  ASSERT_NE(fits, nullptr);
  ASSERT_EQ(fits->doc->points.size(), 2u);
  PasteboardNS::general().setString(QStringLiteral("-1 0\n0 1\n1 0\n3 0\n"), pbNS::String);
  select(fits, {1});
  CorrelationSeqPlot& corr = c->correlation();
  ASSERT_EQ(corr.selectedRows, std::vector<int32_t>{1});
  QString paste;
  for (const SeqPlotMenuItem& it : corr.browserMenuItems())
    if (it.tag == SparseImageCorrelationPlot::kPasteKernelItem) paste = it.title;
  ASSERT_FALSE(paste.isEmpty());
  const auto items = openMenu(fits->browser);
  ASSERT_GT(items.size(), 6u);
  EXPECT_EQ(items[5].first, QStringLiteral("create a correlation viewer"));
  bool found = false;
  for (size_t i = 6; i < items.size(); ++i)
    if (items[i].first == paste) found = items[i].second;
  EXPECT_TRUE(found) << "enabled with text on the pasteboard";
  QAction* item = menuItem(fits->browser, paste);
  ASSERT_NE(item, nullptr);
  item->trigger();
  ASSERT_NE(c->cellKernel(0, 1), nullptr);
  EXPECT_DOUBLE_EQ(c->cellKernel(0, 1)->post, 3.0);
  EXPECT_EQ(c->cellKernel(0, 0), nullptr);
  win->correlationWindow(c)->close();
  EXPECT_EQ(part.window(), nullptr);
  SparseImageCorrelationPlot::rowCommandHandler() = nullptr;
  SparseImageCorrelationPlot::pasteboardHasString() = nullptr;
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}

// The browser's "linear prediction to Igor..." on one pixel's curve asks the order and hands
// that many coefficients of the pixel's course over as one Igor Text file, read back by numpy;
// Cancel in the question sends nothing.
TEST_F(SparseCorrelationCurves, ThePredictionItemAsksItsOrderAndSendsTheCoefficients) {
  SparseImagePlotWindow::installHooks();
  HandOverFolders folders;
  std::strcpy(img.dataID, "cell");
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->openWindow(true), 0);
  qv::LiveCorrelationCurvesWindow* fits = win->correlationCurvesWindow();
  ASSERT_NE(fits, nullptr);
  select(fits, {1});
  // The test owns each poll: a deleteLater posted inside the question's own loop waits for a
  // return to the loop level it was posted at, which never comes when this is the last test of
  // the process to run an event loop, and the sanitizer then reports the timer as leaked.
  const auto answer = [](bool accept) {
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, accept] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* ask = qobject_cast<QInputDialog*>(top); ask && ask->isVisible()) {
          timer->stop();
          ask->setIntValue(3);
          accept ? ask->accept() : ask->reject();
          return;
        }
    });
    timer->start(10);
    return poll;
  };
  QAction* item = menuItem(fits->browser, QStringLiteral("linear prediction to Igor..."));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  const std::unique_ptr<QTimer> cancelling = answer(false);
  item->trigger();
  EXPECT_TRUE(folders.itxFiles().isEmpty()) << "cancelled";
  item = menuItem(fits->browser, QStringLiteral("linear prediction to Igor..."));
  ASSERT_NE(item, nullptr);
  const std::unique_ptr<QTimer> accepting = answer(true);
  item->trigger();
  const QStringList files = folders.itxFiles();
  ASSERT_EQ(files.size(), 1);
  const ItxByNumpy f = readItxWithNumpy(files[0]);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.waves.count("cell_2"), 1u);
  EXPECT_EQ(f.waves.at("cell_2").size(), 3u);
  EXPECT_EQ(f.waves.at("cell_freq_2"), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(CorrelationSeqPlot::predictionOrder(), 3) << "the next question starts from it";
  CorrelationSeqPlot::predictionOrder() = 10;
  CorrelationSeqPlot::predictionCommand() = nullptr;
  SparseImageCorrelationPlot::rowCommandHandler() = nullptr;
  SparseImageCorrelationPlot::pasteboardHasString() = nullptr;
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}

// The plot's window always brings its correlation window, its mode pop-up (1300) set to
// correlate for an image with the correlation bit, to spike timing when that was saved on, else
// off: without the bit and saved spike timing it is still the road to the spike-timing tab. Only
// the correlation bit computes the curves.
TEST_F(SparseWindowFixture, TheCorrelationWindowOpensInThePlotsModeOffIncluded) {
  struct Case {
    bool correlationBit, savedSpikeTiming;
    int32_t mode;
  };
  for (const Case& c : {Case{false, false, CorrelationSeqPlot::kModeOff}, Case{false, true, CorrelationSeqPlot::kModeSpikeTiming},
                        Case{true, false, CorrelationSeqPlot::kModeCorrelate}, Case{true, true, CorrelationSeqPlot::kModeCorrelate}}) {
    SCOPED_TRACE(::testing::Message() << "bit " << c.correlationBit << " saved spike timing " << c.savedSpikeTiming);
    img.stored.sparseParam = c.correlationBit ? (img.stored.sparseParam | 0x20) : (img.stored.sparseParam & ~0x20);
    SparseImagePlot p(&img);
    p.savedSpikeTimingOn = c.savedSpikeTiming;
    SparseImagePlotWindow w(&p, &img);
    ASSERT_EQ(w.openWindow(true), 0);
    qv::CorrelationUIonline* cw = w.correlationWindowOpen();
    ASSERT_NE(cw, nullptr);
    EXPECT_TRUE(cw->isOpen());
    EXPECT_EQ(cw->getInt(qv::CorrelationUIonline::kTagMode), c.mode);
    EXPECT_EQ(p.correlation().mode, c.mode);
    EXPECT_EQ(p.correlation().isSpikeTimingOn(), c.mode == CorrelationSeqPlot::kModeSpikeTiming);
    EXPECT_EQ(p.correlation().isComplete(), c.correlationBit);
    auto* tabs = qobject_cast<QTabWidget*>(cw->viewWithTag(qv::CorrelationUIonline::kTagMode));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 3) << "off, correlation and spike timing";
    EXPECT_NE(w.correlationCurvesWindow(), nullptr);
  }
}

// The correlation window's close box is the image window's: after the close box's event the
// request goes to the image window's close request (whose closing takes the plot and the
// correlation window with it). With no image window to take it the correlation window closes
// alone.
TEST_F(SparseWindowFixture, TheCorrelationWindowsCloseBoxClosesTheImageWindow) {
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  ASSERT_TRUE(cw->hasOwnClose());
  std::vector<SeqImage*> asked;
  PlotCorrelationWindow::imageWindowCloseRequest() = [&asked](SeqImage* image) {
    asked.push_back(image);
    return true;
  };
  cw->requestClose();
  EXPECT_TRUE(asked.empty()) << "not while the close box's event is handled";
  qvDrainMainQueue();
  EXPECT_EQ(asked, std::vector<SeqImage*>{&img});
  EXPECT_EQ(win->correlationWindowOpen(), cw) << "the image window's closing takes it";
  PlotCorrelationWindow::imageWindowCloseRequest() = [&asked](SeqImage* image) {
    asked.push_back(image);
    return false;
  };
  cw->requestClose();
  qvDrainMainQueue();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(win->correlationWindowOpen(), nullptr);
  EXPECT_TRUE(win->isOpen()) << "the plot's window stays";
  PlotCorrelationWindow::imageWindowCloseRequest() = nullptr;
}

// 155555 from the plot's menu opens the baseline-subtracted plot's window 100 points right of
// and above the plot window (its origin moved up the screen, so up on the display too), kept on
// the screen below its top edge; again closes it; its close box deletes the plot after the
// event.
TEST_F(SparseWindowFixture, BaselineItemOpensAndClosesItsWindow) {
  SparseImagePlotWindow::installHooks();
  ASSERT_EQ(win->openWindow(true), 0);
  ASSERT_NE(win->window(), nullptr);
  const QRectF visible = geomNS::screenVisibleFrame(win->window()->screenNS());
  ASSERT_GT(visible.height(), 400.0);
  const double height = std::fabs(win->window()->frame().height());
  // Room above: the plot window's top 250 points below the screen's top edge.
  win->window()->setFrameOrigin(QPointF(visible.x() + 50.0, visible.y() + visible.height() - 250.0 - height));
  EXPECT_FALSE(hasTag(win->contextMenuItems(), SeqPlotWithCorrelation::kBaselineSubtractedItem));
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  plot->runSpikeDetection(rec);
  ASSERT_TRUE(hasTag(win->contextMenuItems(), SeqPlotWithCorrelation::kBaselineSubtractedItem));
  ASSERT_TRUE(win->command(SeqPlotWithCorrelation::kBaselineSubtractedItem));
  SeqPlotWithCorrelation::BaselineSubtractedPlot* b = plot->baselinePlot();
  ASSERT_NE(b, nullptr);
  SeqPlotWindowT* bw = nullptr;
  for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&img))
    if (w->plot() == b) bw = w;
  ASSERT_NE(bw, nullptr);
  ASSERT_TRUE(bw->isOpen());
  ASSERT_TRUE(bw->window() && win->window());
  EXPECT_DOUBLE_EQ(bw->window()->frame().x(), win->window()->frame().x() + 100.0);
  EXPECT_DOUBLE_EQ(bw->window()->frame().y(), win->window()->frame().y() + 100.0);
  // On the display (Qt's y runs downward) its lower edge is 100 above the plot window's.
  const QRect shown = win->window()->frameGeometry(), baseline = bw->window()->frameGeometry();
  EXPECT_EQ(baseline.left(), shown.left() + 100);
  EXPECT_EQ(baseline.bottom(), shown.bottom() - 100);
  ASSERT_TRUE(win->command(SeqPlotWithCorrelation::kBaselineSubtractedItem));
  EXPECT_EQ(plot->baselinePlot(), nullptr);
  // The plot window at the screen's top edge: the baseline window stays below that edge.
  win->window()->setFrameOrigin(QPointF(visible.x() + 50.0, visible.y() + visible.height() - height));
  ASSERT_TRUE(win->command(SeqPlotWithCorrelation::kBaselineSubtractedItem));
  for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&img))
    if (w->plot() == plot->baselinePlot()) bw = w;
  ASSERT_TRUE(bw && bw->window());
  const QRectF top = bw->window()->frame();
  EXPECT_LE(top.y() + std::fabs(top.height()), visible.y() + visible.height() + 0.5) << "its title bar on the screen";
  EXPECT_DOUBLE_EQ(top.x(), win->window()->frame().x() + 100.0);
  ASSERT_TRUE(win->command(SeqPlotWithCorrelation::kBaselineSubtractedItem));
  EXPECT_EQ(plot->baselinePlot(), nullptr);
  for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&img)) EXPECT_NE(w->plot(), static_cast<SeqPlotBase*>(b));

  ASSERT_TRUE(win->command(SeqPlotWithCorrelation::kBaselineSubtractedItem));
  b = plot->baselinePlot();
  for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&img))
    if (w->plot() == b) bw = w;
  EXPECT_TRUE(bw->hasOwnClose());
  bw->requestClose();
  EXPECT_EQ(plot->baselinePlot(), b) << "still there while the close event is handled";
  qvDrainMainQueue();
  EXPECT_EQ(plot->baselinePlot(), nullptr);
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}

// The coefficient plot's correlation browser: its rows carry the curves' kernels and its row
// items reach the coefficient window (1500 pastes the pasteboard's kernel into that curve).
TEST_F(SparseCorrelationCurves, CoefficientBrowserRowItemsReachTheCoefficientWindow) {
  SparseImagePlotWindow::installHooks();
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  // The coefficient window opened its own correlation window with the browser of the curves.
  PlotCorrelationWindow& part = win->correlationWindow(c)->correlationPart();
  ASSERT_NE(part.window(), nullptr);
  qv::LiveCorrelationCurvesWindow* fits = part.curvesWindow();
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(rowNames(fits), (QStringList{"1 (0,0) tri.txt (-2.0 \u2013 2.0 ms)", "2 (1,0) tri.txt (-2.0 \u2013 2.0 ms)"}));
  CorrelationSeqPlot& corr = c->correlation();
  const std::vector<CorrelationSeqPlot::BrowserRow> rows = corr.browserRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(corr.browserLabel(rows[1]), QStringLiteral("(1,0) ch1 tri.txt (-2.0 \u2013 2.0 ms)"));
  PasteboardNS& pb = PasteboardNS::general();
  pb.clearContents();
  select(fits, {1});
  ASSERT_EQ(corr.selectedRows, std::vector<int32_t>{1});
  bool enabled = true;
  ASSERT_TRUE(hasTag(corr.browserMenuItems(), SparseImageCorrelationPlot::kPasteKernelItem, &enabled));
  EXPECT_FALSE(enabled) << "an empty pasteboard";
  pb.setString(QStringLiteral("-1 0\n0 1\n1 0\n3 0\n"), pbNS::String);
  ASSERT_TRUE(hasTag(corr.browserMenuItems(), SparseImageCorrelationPlot::kPasteKernelItem, &enabled));
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(corr.browserMenuCommand(SparseImageCorrelationPlot::kPasteKernelItem));
  ASSERT_NE(c->cellKernel(0, 1), nullptr);
  EXPECT_DOUBLE_EQ(c->cellKernel(0, 1)->post, 3.0);
  EXPECT_EQ(c->cellKernel(0, 0), nullptr);
  // Closing the coefficient window closes its correlation window.
  win->correlationWindow(c)->close();
  EXPECT_EQ(part.window(), nullptr);
  SparseImageCorrelationPlot::rowCommandHandler() = nullptr;
  SparseImageCorrelationPlot::pasteboardHasString() = nullptr;
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}

// In the spike-timing mode the curves' browser counts each curve's detected events (its row's
// detector of its channel) and shows the plot's own label of the row (a coefficient plot's
// kernel); a deleted row shifts the window's curves, not the plot's, and each row keeps its own
// curve's count. Correlating again, the columns hold count rate and fit results.
TEST_F(SparseCorrelationCurves, TheSpikeTimingTabCountsEachCurvesEventsAndShowsItsLabel) {
  SparseImagePlotWindow::installHooks();
  img.stored.sparseParam |= 0x20;
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  auto cellOf = [](qv::LiveCorrelationCurvesWindow* fits, uint64_t row, uint32_t column) {
    QVariant v;
    EXPECT_EQ(fits->browser.itemData(row, column, &v, false), 0);
    return v.toString();
  };
  // For each curve row of the window's own correlation: its pixel, its spike# and its text.
  struct Row {
    int64_t pixel, channel;
    QString count, text;
  };
  auto curveRows = [&](qv::LiveCorrelationCurvesWindow* fits) {
    std::vector<Row> rows;
    for (uint64_t row = 1; row <= fits->browser.browserIDs.size(); ++row) {
      qv::ResolvedRow r;
      EXPECT_EQ(fits->resolveBrowserID(&r, row), 0);
      if (r.groupIndex != -1 || r.pairIndex != -1 || r.unitIndex < 0) continue;
      rows.push_back({fits->sourcePointIndex(r.pointIndex), r.unitIndex, cellOf(fits, row, qv::kColumnCountRate),
                      cellOf(fits, row, qv::kColumnFit)});
    }
    return rows;
  };
  auto eventsOf = [](SeqPlotWithCorrelation* p, int64_t pixel, int64_t channel) {
    return QString::number(p->spikeDetectors[size_t(channel)].at(size_t(pixel))->sets[channel].events.count());
  };

  // The sparse plot: pixel 0 holds one spike, pixel 1 a saw.
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  qv::LiveCorrelationCurvesWindow* fits = win->correlationCurvesWindow();
  ASSERT_NE(fits, nullptr);
  ASSERT_EQ(plot->runSpikeDetection(rec), 0);
  cw->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  ASSERT_TRUE(fits->isSpikeModeOn());
  ASSERT_NE(eventsOf(plot.get(), 0, 0), QStringLiteral("0")) << "pixel 0's spike";
  ASSERT_NE(eventsOf(plot.get(), 0, 0), eventsOf(plot.get(), 1, 0)) << "the counts tell the rows apart";
  std::vector<Row> rows = curveRows(fits);
  ASSERT_EQ(rows.size(), 2u);
  for (const Row& r : rows) {
    EXPECT_EQ(r.count, eventsOf(plot.get(), r.pixel, r.channel)) << "pixel " << r.pixel;
    EXPECT_EQ(r.text, QString()) << "the sparse plot labels no row";
  }
  select(fits, {0});
  pressKey(fits, Qt::Key_Backspace);
  rows = curveRows(fits);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pixel, 1);
  EXPECT_EQ(rows[0].count, eventsOf(plot.get(), 1, 0));
  // Correlating: the count rate and the fit results, not the events.
  cw->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeCorrelate);
  ASSERT_TRUE(fits->isCorrelationOn());
  EXPECT_FALSE(cellOf(fits, 1, qv::kColumnFit).isEmpty());

  // The coefficient plot's rows show its kernel in the spike-timing tab.
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  PlotCorrelationWindow& part = win->correlationWindow(c)->correlationPart();
  ASSERT_NE(part.window(), nullptr);
  qv::LiveCorrelationCurvesWindow* coefficients = part.curvesWindow();
  ASSERT_NE(coefficients, nullptr);
  ASSERT_EQ(c->runSpikeDetection(rec), 0);
  part.window()->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  ASSERT_TRUE(coefficients->isSpikeModeOn());
  rows = curveRows(coefficients);
  ASSERT_EQ(rows.size(), 2u);
  for (const Row& r : rows) {
    EXPECT_EQ(r.text, QStringLiteral("tri.txt (-2.0 \u2013 2.0 ms)")) << "pixel " << r.pixel;
    EXPECT_EQ(r.count, eventsOf(c, r.pixel, r.channel)) << "pixel " << r.pixel;
  }
  win->correlationWindow(c)->close();
  SparseImageCorrelationPlot::rowCommandHandler() = nullptr;
  SparseImageCorrelationPlot::pasteboardHasString() = nullptr;
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}

// In the spike-timing mode a choice of one curve in the browser shows that row's detector of its
// channel in the event information; any other choice (two curves, or a row without a detector)
// detaches it. Outside that mode the browser's choice leaves the event information alone.
TEST_F(SparseCorrelationCurves, TheBrowsersChoiceShowsItsRowsDetectorInSpikeTiming) {
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  qv::LiveCorrelationCurvesWindow* fits = win->correlationCurvesWindow();
  ASSERT_NE(fits, nullptr);
  EventDetectInfoDialog::setEventDetect(nullptr);
  cw->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  ASSERT_TRUE(plot->correlation().isSpikeTimingOn());
  // No detections yet: a curve's row has no detector to show.
  select(fits, {1});
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  ASSERT_EQ(plot->runSpikeDetection(rec), 0);
  ASSERT_EQ(plot->spikeDetectors[0].size(), 2u);
  select(fits, {0});
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->spikeDetectors[0][0].get());
  select(fits, {1});
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->spikeDetectors[0][1].get());
  select(fits, {0, 1});
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr) << "two curves";
  select(fits, {1});
  ASSERT_EQ(EventDetectInfoDialog::shownDetector(), plot->spikeDetectors[0][1].get());
  cw->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeCorrelate);
  select(fits, {0});
  EXPECT_EQ(plot->correlation().selectedRows, std::vector<int32_t>{0}) << "the plot still follows";
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), plot->spikeDetectors[0][1].get()) << "correlating";
  EventDetectInfoDialog::setEventDetect(nullptr);
}

// The correlation window's third mode is spike timing; its spike-count switch runs the spike
// detection through the detection dialog when the rows hold none (Cancel leaves none).
TEST_F(SparseWindowFixture, SpikeTimingModeDetectsTheRowsFromItsSwitch) {
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  auto* tabs = qobject_cast<QTabWidget*>(cw->viewWithTag(qv::CorrelationUIonline::kTagMode));
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 3);
  cw->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  EXPECT_TRUE(plot->correlation().isSpikeTimingOn());
  EXPECT_FALSE(cw->isCorrelationOn());
  QCheckBox* counts = tabs->widget(2)->findChild<QCheckBox*>();
  ASSERT_NE(counts, nullptr);
  int dialogs = 0;
  // Set on every run: the test changes the answer half-way, and a repeated run starts with Cancel.
  static statusT answer;
  answer = 257;
  static int* seen = nullptr;
  seen = &dialogs;
  EventDetect::setDialogRunner([](EventDetect&, bool) -> statusT {
    ++*seen;
    return answer;
  });
  counts->setChecked(true);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(plot->hasSpikeDetections()) << "Cancel";
  counts->setChecked(false);
  answer = 0;
  counts->setChecked(true);
  EXPECT_EQ(dialogs, 2);
  ASSERT_TRUE(plot->hasSpikeDetections());
  EXPECT_EQ(plot->spikeDetectors[0].size(), 2u);
  // The run's settings are those the dialog left, kept for the next run.
  EXPECT_EQ(SeqPlotWithCorrelation::spikeDetectionRec().sets[0].usesw, 1);
  EXPECT_FLOAT_EQ(SeqPlotWithCorrelation::spikeDetectionRec().baselineLimitMsec, 100.0f);
  EventDetect::setDialogRunner(nullptr);
  // Closing the plot window closes the correlation window first.
  win->close();
  EXPECT_EQ(win->correlationWindowOpen(), nullptr);
}

// The spike-count switch tells a failed run (a failure of the detection dialog, here short of
// memory) in one alert; Cancel is told nothing.
TEST_F(SparseWindowFixture, TheSpikeCountSwitchTellsAFailedRunOnceAndACancelNot) {
  ASSERT_EQ(win->openWindow(true), 0);
  qv::CorrelationUIonline* cw = win->correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  cw->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  auto* tabs = qobject_cast<QTabWidget*>(cw->viewWithTag(qv::CorrelationUIonline::kTagMode));
  ASSERT_NE(tabs, nullptr);
  QCheckBox* counts = tabs->widget(2)->findChild<QCheckBox*>();
  ASSERT_NE(counts, nullptr);
  static statusT answer;
  EventDetect::setDialogRunner([](EventDetect&, bool) -> statusT { return answer; });
  for (const auto& [given, alerts] : {std::pair<statusT, int>{257, 0}, std::pair<statusT, int>{kErrNoMemory, 1}}) {
    SCOPED_TRACE(given);
    answer = given;
    AlertRecorder told;
    counts->setChecked(true);
    counts->setChecked(false);
    EXPECT_EQ(told.texts.size(), alerts) << told.texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(plot->hasSpikeDetections());
  }
  EventDetect::setDialogRunner(nullptr);
}

// The bleach-correction box computes the correlations again with the fits, which the plot
// draws in their colour.
TEST(SparseImagePlotWindow, BleachCorrectionDrawsTheFitsIntoThePlot) {
  KernelImage img(1, 1, 2000);
  for (int i = 0; i < 2000; ++i)
    img.set(i, 0, 0, float(100.0 + 400.0 * std::exp(-i / 300.0) + 5.0 * std::sin(i * 1.7)));
  img.stored.sparseParam |= 0x20;
  SparseImagePlot plot(&img);
  plot.setTimeRangeEnd(1.999);
  SparseImagePlotWindow win(&plot, &img);
  ASSERT_EQ(win.openWindow(true), 0);
  qv::CorrelationUIonline* cw = win.correlationWindowOpen();
  ASSERT_NE(cw, nullptr);
  auto* box = qobject_cast<QCheckBox*>(cw->viewWithTag(qv::CorrelationUIonline::kTagBleach));
  ASSERT_NE(box, nullptr);
  const auto fitPixels = [&] {
    QWidget* view = win.window()->contentView();
    view->resize(600, 400);
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        n += c.red() > 235 && c.blue() > 235 && c.green() > 120 && c.green() < 185;
      }
    return n;
  };
  EXPECT_EQ(fitPixels(), 0) << "no fit without bleach correction";
  box->setChecked(true);
  ASSERT_TRUE(plot.correlation().stream.bleachFits.at(0).at(0).valid);
  EXPECT_TRUE(plot.correlation().isComplete());
  EXPECT_GT(fitPixels(), 100);
}

// The event information reaches the window of its detector's plot: the spike detectors of the
// sparse-pixel plot find this window, a plot without a window finds none, nor after it closed.
TEST_F(SparseWindowFixture, EventInformationReachesTheWindowOfTheSpikeDetectorsPlot) {
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  ASSERT_EQ(plot->runSpikeDetection(rec), 0);
  ASSERT_EQ(win->openWindow(true), 0);
  EventDetect& spike = *plot->spikeDetectors[0][1];
  EventInfoOwnerWindow* owner = eventInfoOwnerWindow(spike);
  ASSERT_NE(owner, nullptr);
  QString kind;
  owner->doCommand(30064, int64_t(reinterpret_cast<intptr_t>(&kind)), 0);
  messageT direct{30064, 0, 0, nullptr};
  QString expected;
  direct.value1 = int64_t(reinterpret_cast<intptr_t>(&expected));
  win->doCommand(&direct);
  EXPECT_FALSE(kind.isEmpty());
  EXPECT_EQ(kind, expected) << "the record went to this window";
  bool handled = false;
  EXPECT_EQ(eventInfoCommand(&spike, 31035, 0, 0, &handled), 0);

  KernelImage other(2, 1, 20);
  SparseImagePlot alone(&other);
  alone.runSpikeDetection(rec);
  ASSERT_FALSE(alone.spikeDetectors[0].empty());
  EXPECT_EQ(eventInfoOwnerWindow(*alone.spikeDetectors[0][0]), nullptr);
  EXPECT_EQ(eventInfoCommand(alone.spikeDetectors[0][0].get(), 30011, 0, 0, &handled), 270);
  made.reset();
  win = nullptr;
  EXPECT_EQ(eventInfoOwnerWindow(spike), nullptr) << "the window is gone";
}

namespace {

// Gives the detector one spike, from frame 7 to 11 with its peak at frame 9 `amp` above its
// baseline, drawn in a colour no curve has; the status of making room for it.
int oneSpikeAtFrame9(EventDetectSeqSpike& d, float amp) {
  d.dispMode = 1;
  d.sets[0].col = RGBColor{0x3333, 0xCCCC, 0x9999};
  d.sets[0].events.resize(0, false);
  if (const int st = d.sets[0].events.resize(1, false)) return st;
  EventDetectUnit u;
  u.isDetected = 1;
  u.startPos = 7;
  u.peakPos = 9;
  u.endPos = 11;
  u.peakAmp = amp;
  *d.sets[0].events.elementAt(0) = u;
  d.resultsValid = true;
  return 0;
}

// A press at (x, y) of the plot's core view with the modifiers given.
EventNS sparseClickAt(SeqPlotWindowT& w, double x, double y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* core = w.coreView();
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), core->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                Qt::LeftButton, mods);
  EventNS ev = EventNS::fromMouse(&e, core);
  ev.qtEvent = nullptr;
  return ev;
}

}  // namespace

// The spike detectors' marks are drawn over the sparse plot, and a click on a drawn mark selects
// that event and shows its detector in the event information; Shift-click on the curves of the
// detector shown there adds an event by hand. Without a hit the click is the plot's own.
TEST_F(SparseWindowFixture, SpikeMarksAreDrawnAndClickingOneShowsItsDetector) {
  EventDetectInfoWindow::install();
  EventDetectInfoDialog::setEventDetect(nullptr);
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  ASSERT_EQ(plot->runSpikeDetection(rec), 0);
  ASSERT_EQ(plot->spikeDetectors[0].size(), 2u);
  ASSERT_EQ(win->openWindow(true), 0);
  PlotWindowViewNS* view = win->plotView();
  PlotWindowCoreView* core = win->coreView();
  view->grab();   // the core view takes its size when first painted
  plot->setTimeRangeStart(0.0);
  // Just past the last frame (19 ms); a range ending exactly on it keeps it as well (the frame
  // search rounds the frames' times as it rounds the end).
  plot->setTimeRangeEnd(0.01901);
  win->setYRange({0.0, 10.0});

  // Point 0's detector: one spike at frame 9, 1 above its baseline, in a colour no curve has.
  EventDetectSeqSpike& d = *plot->spikeDetectors[0][0];
  ASSERT_EQ(oneSpikeAtFrame9(d, 1), 0);
  d.selectedEvent = -1;
  for (auto& other : plot->spikeDetectors[0])
    if (other.get() != &d) other->dispMode = 0;
  const QColor ink(0x33, 0xCC, 0x99);
  const auto isInk = [&](const QColor& c) {
    return std::abs(c.red() - ink.red()) < 12 && std::abs(c.green() - ink.green()) < 12 &&
           std::abs(c.blue() - ink.blue()) < 12;
  };
  // The pixels of the core view (its own widget coordinates, where the mouse events arrive)
  // drawn in the set's colour. The first drawing finds the baseline the mark stands on.
  const auto inkPixels = [&] {
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = core->mapTo(view, QPoint(0, 0));
    std::vector<QPoint> out;
    for (int y = 0; y < core->height(); ++y)
      for (int x = 0; x < core->width(); ++x)
        if (isInk(shot.pixelColor(origin + QPoint(x, y)))) out.push_back(QPoint(x, y));
    return out;
  };
  const std::vector<QPoint> drawn = inkPixels();
  EXPECT_GT(drawn.size(), 10u);
  EXPECT_LT(drawn.size(), 60u) << "one small triangle";
  d.dispMode = 0;
  EXPECT_TRUE(inkPixels().empty()) << "no marks when the detector shows none";
  d.dispMode = 1;

  // A drawn pixel the detector's hit test takes (the test spreads the visible frames evenly,
  // whole pixels at a time).
  const auto [t0, t1] = plot->timeRange();
  const vec2<int64_t> points = seqPlotOverlayPoints(*plot);
  QPoint onMark(-1, -1);
  for (const QPoint& q : drawn) {
    const QPointF at = sparseClickAt(*win, q.x(), q.y()).locationInView(core);
    int32_t set = -1, event = -1;
    if (eventDetectHitTest(d, win->plotRect(), {t0, t1}, {at.x(), at.y()}, &set, &event, &points)) {
      onMark = q;
      break;
    }
  }
  ASSERT_GE(onMark.x(), 0) << "some pixel of the drawn mark takes the click";

  // A click beside every mark is the plot's own: nothing is selected.
  EXPECT_FALSE(win->mouseDown(sparseClickAt(*win, onMark.x() + 60, onMark.y())));
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), nullptr);
  // On the drawn mark: its event is selected and the information shows its detector.
  ASSERT_TRUE(win->mouseDown(sparseClickAt(*win, onMark.x(), onMark.y())));
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), &d);
  EXPECT_EQ(d.selectedSet, 0);
  EXPECT_EQ(d.selectedEvent, 0);
  QApplication::processEvents();
  EventDetectInfoWindow* info = EventDetectInfoWindow::shared();
  EXPECT_TRUE(info->isVisible());
  EXPECT_EQ(static_cast<QLineEdit*>(info->control(19))->text(), QStringLiteral("9"));

  // Shift-click at frame 15 (time 15 ms) on the shown detector: an event by hand there.
  const rectT<double> r = win->plotRect();
  const double x15 = std::min(r.minX(), r.maxX()) + 15.0 / 19.01 * std::abs(r.s.x);
  ASSERT_TRUE(win->mouseDown(sparseClickAt(*win, x15 + 0.5, onMark.y(), Qt::ShiftModifier)));
  ASSERT_EQ(d.sets[0].events.count(), 2);
  EXPECT_EQ(d.selectedEvent, 1);
  const EventDetectUnit& added = *d.sets[0].events.elementAt(1);
  EXPECT_EQ(added.isDetected, 0);
  EXPECT_NEAR(double(eventDetectPeakPoint(added)), 15.0, 1.0);
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), &d);

  // Asked to draw at once (a field of the information dragged), the detector's plot paints
  // before the call returns.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  QApplication::processEvents();
  core->installEventFilter(&counter);
  d.displayNow();
  EXPECT_GE(counter.paints, 1);
  core->removeEventFilter(&counter);
  EventDetectInfoDialog::setEventDetect(nullptr);
  QApplication::processEvents();
}

// On a dark desktop the selected spike's mark blinks into the plot's dark background, as the
// marks of the time-course detectors do: in the blink clock's on phase its pixels take the colour
// the plot lays behind its curves (they turned white, a bright mark flashing on the dark plot).
// The image has no ROIs, so the blink comes from the program's clock alone.
TEST_F(SparseWindowFixture, TheSelectedSpikeBlinksIntoADarkBackground) {
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  ASSERT_EQ(plot->runSpikeDetection(rec), 0);
  ASSERT_EQ(win->openWindow(true), 0);
  PlotWindowViewNS* view = win->plotView();
  PlotWindowCoreView* core = win->coreView();
  QWidget* top = core->window();
  const QPalette before = top->palette();
  QPalette dark = before;
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    dark.setColor(g, QPalette::Window, QColor(30, 30, 30));
    dark.setColor(g, QPalette::Base, QColor(30, 30, 30));
    dark.setColor(g, QPalette::Text, QColor(230, 230, 230));
    dark.setColor(g, QPalette::WindowText, QColor(230, 230, 230));
  }
  top->setPalette(dark);
  ASSERT_TRUE(TextViewNS::isDarkPalette(core->palette()));
  (void)view->grab();   // the core view takes its size when first painted
  plot->setTimeRangeStart(0.0);
  plot->setTimeRangeEnd(0.01901);
  win->setYRange({0.0, 10.0});
  EventDetectSeqSpike& d = *plot->spikeDetectors[0][0];
  ASSERT_EQ(oneSpikeAtFrame9(d, 1), 0);
  for (auto& other : plot->spikeDetectors[0])
    if (other.get() != &d) other->dispMode = 0;
  d.selectedSet = 0;
  d.selectedEvent = 0;
  const QColor ink(0x33, 0xCC, 0x99);
  const QPoint origin = core->mapTo(view, QPoint(0, 0));
  auto shot = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
  };
  // The clock turns by hand; its tick reaches the image (which has no ROIs, so nothing flashes)
  // as the main window hands it on, and the image tells its plots.
  const auto savedSend = SeqImage::hooks().sendToChildWindows;
  SeqImage::hooks().sendToChildWindows = [](SeqImage* image, int64_t code, int64_t a, int64_t b, int64_t, bool) {
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(image)) {
      messageT m{code, a, b, nullptr};
      w->doCommand(&m);
    }
  };
  SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
  clock.install([](double, std::function<void()>) {}, [this] { img.doMenuCommand(31035, 0, 0, nullptr); });
  if (clock.phase()) clock.step();
  ASSERT_FALSE(clock.phase());
  const bool dashes = win->flashPhase();
  const QImage shown = shot();
  std::vector<QPoint> mark;
  for (int y = 0; y < core->height(); ++y)
    for (int x = 0; x < core->width(); ++x)
      if (near(shown.pixelColor(origin + QPoint(x, y)), ink)) mark.push_back(QPoint(x, y));
  ASSERT_GT(mark.size(), 10u);
  ASSERT_LT(mark.size(), 60u) << "one small triangle";
  // The plot's background just beside the mark, where nothing is drawn.
  const QPoint beside = origin + mark.front() + QPoint(40, 0);
  const QColor background = shown.pixelColor(beside);
  ASSERT_LT(background.lightnessF(), 0.3) << "a dark plot";

  clock.step();
  ASSERT_TRUE(win->eventBlinkPhase());
  EXPECT_EQ(win->flashPhase(), dashes) << "no ROI flashes";
  const QImage hidden = shot();
  clock.step();
  const QImage again = shot();
  clock.install({}, {});
  SeqImage::hooks().sendToChildWindows = savedSend;
  top->setPalette(before);
  for (const QPoint& q : mark) EXPECT_TRUE(near(again.pixelColor(origin + q), ink)) << "shown again";
  int kept = 0;
  for (const QPoint& q : mark) {
    const QColor c = hidden.pixelColor(origin + q);
    EXPECT_TRUE(near(c, background)) << "pixel " << q.x() << "," << q.y() << ": " << c.name().toStdString()
                                     << " on " << background.name().toStdString();
    kept += near(c, ink) ? 1 : 0;
  }
  EXPECT_EQ(kept, 0);
}

namespace {

// A pixel of the core view drawn in `ink` that the detector's hit test takes; (-1, -1) when
// none is.
QPoint drawnMarkPixel(SeqPlotWindowT& w, EventDetect& d, const QColor& ink) {
  PlotWindowViewNS* view = w.plotView();
  QWidget* core = w.coreView();
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint origin = core->mapTo(view, QPoint(0, 0));
  const auto [t0, t1] = w.plot()->timeRange();
  const vec2<int64_t> points = seqPlotOverlayPoints(*w.plot());
  for (int y = 0; y < core->height(); ++y)
    for (int x = 0; x < core->width(); ++x) {
      const QColor c = shot.pixelColor(origin + QPoint(x, y));
      if (std::abs(c.red() - ink.red()) >= 12 || std::abs(c.green() - ink.green()) >= 12 ||
          std::abs(c.blue() - ink.blue()) >= 12)
        continue;
      const QPointF at = sparseClickAt(w, x, y).locationInView(core);
      int32_t set = -1, event = -1;
      if (eventDetectHitTest(d, w.plotRect(), {t0, t1}, {at.x(), at.y()}, &set, &event, &points)) return {x, y};
    }
  return {-1, -1};
}

}  // namespace

// The coefficient window hears the records of every plot with correlation: 31062 naming its
// plot's spike-timing data set sends that plot's spike times to Igor Pro (a record naming
// another data set is not its own), 31028 in the spike-timing mode analyses its rows again, and
// 31055 for its image clears its plot's detections.
TEST_F(SparseWindowFixture, TheCoefficientWindowTakesThePlotsCommandRecords) {
  ASSERT_EQ(win->openWindow(true), 0);
  ASSERT_TRUE(win->command(SparseImagePlot::kCreateCorrelationItem));
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
  ASSERT_NE(cw, nullptr);
  std::strcpy(img.dataID, "coef");
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  ASSERT_EQ(c->runSpikeDetection(rec), 0);
  ASSERT_EQ(c->analyzeSpikeTiming(), 0);
  const void* set = c->correlation().spikeTimingDataSet();
  ASSERT_NE(set, nullptr);
  {
    SeqIgorStandIn stand;
    int other = 0;
    messageT elsewhere{31062, 0, int64_t(reinterpret_cast<intptr_t>(&other)), nullptr};
    EXPECT_EQ(cw->doCommand(&elsewhere), kCommandNotHandled);
    EXPECT_TRUE(stand.waves.empty());
    messageT own{31062, 0, int64_t(reinterpret_cast<intptr_t>(set)), nullptr};
    EXPECT_EQ(cw->doCommand(&own), 0);
    EXPECT_EQ(stand.names(), (QStringList{"coef_1", "coef_2"}));
  }
  int told = 0;
  c->spikePairsChanged = [&told] { ++told; };
  messageT analyse{31028, 0, 0, nullptr};
  cw->doCommand(&analyse);
  EXPECT_EQ(told, 0) << "not in the spike-timing mode";
  PlotCorrelationWindow& part = cw->correlationPart();
  ASSERT_NE(part.window(), nullptr);
  part.window()->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
  ASSERT_TRUE(c->correlation().isSpikeTimingOn());
  told = 0;
  EXPECT_EQ(cw->doCommand(&analyse), 0);
  EXPECT_EQ(told, 1);
  messageT changed{31055, int64_t(reinterpret_cast<intptr_t>(static_cast<SeqImage*>(&img))), 0, nullptr};
  cw->doCommand(&changed);
  EXPECT_FALSE(c->hasSpikeDetections());
}

// The coefficient plot's window handles the mouse as the sparse plot's: its spike detectors'
// marks are drawn and a click on one selects its event, Shift-click adds one by hand; away from
// the marks the current-frame marker is dragged through the frames, by the window's operations
// and by the core view's own mouse events alike.
TEST_F(SparseWindowFixture, TheCoefficientWindowsMarksAndMarkerTakeTheMouse) {
  EventDetectInfoWindow::install();
  EventDetectInfoDialog::setEventDetect(nullptr);
  ASSERT_EQ(win->openWindow(true), 0);
  ASSERT_TRUE(win->command(SparseImagePlot::kCreateCorrelationItem));
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
  ASSERT_NE(cw, nullptr);
  img.plotTimeRange[0] = 0;
  img.plotTimeRange[1] = c->timeOfPoint(19);
  cw->setYRange({-1.0, 1.0});
  cw->plotView()->grab();

  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  ASSERT_EQ(c->runSpikeDetection(rec), 0);
  ASSERT_FALSE(c->spikeDetectors[0].empty());
  for (int ch = 0; ch < 2; ++ch)
    for (auto& other : c->spikeDetectors[ch]) other->dispMode = 0;
  // Row 0's detector: one spike at frame 9 (where the coefficient is 1), in a colour no curve has.
  EventDetectSeqSpike& d = *c->spikeDetectors[0][0];
  d.sets[0].usesw = true;
  ASSERT_EQ(oneSpikeAtFrame9(d, 0.5f), 0);

  const QPoint onMark = drawnMarkPixel(*cw, d, QColor(0x33, 0xCC, 0x99));
  ASSERT_GE(onMark.x(), 0) << "the mark is drawn in the coefficient window and takes a click there";
  ASSERT_TRUE(cw->mouseDown(sparseClickAt(*cw, onMark.x(), onMark.y())));
  EXPECT_EQ(EventDetectInfoDialog::shownDetector(), &d);
  EXPECT_EQ(d.selectedEvent, 0);
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);
  // Shift-click at frame 15 on the shown detector: an event by hand there.
  const CurFrameMap m(cw->plotRect(), c->timeRange(), c->yRange());
  ASSERT_TRUE(cw->mouseDown(sparseClickAt(*cw, m.xOfTime(c->timeOfPoint(15)) + 0.5, onMark.y(), Qt::ShiftModifier)));
  ASSERT_EQ(d.sets[0].events.count(), 2);
  EXPECT_NEAR(double(eventDetectPeakPoint(*d.sets[0].events.elementAt(1))), 15.0, 1.0);
  cw->mouseUp(sparseClickAt(*cw, 0, 0));

  // The marker at frame 5, away from the marks, dragged to just before frame 12: frame 12.
  img.currentFrame = 5;
  const double y = m.lower - 2;   // near the bottom edge, below every mark
  const rectT<double> b = cw->visibleRect();
  const double t0 = c->timeRange().first, t1 = c->timeRange().second;  // clang 14 cannot capture a binding
  const auto xInBounds = [&](double t) { return b.minX() + (t - t0) * (b.maxX() - b.minX()) / (t1 - t0); };
  EXPECT_TRUE(cw->mouseDown(sparseClickAt(*cw, m.xOfTime(c->timeOfPoint(5)) + 2, y)));
  EXPECT_EQ(SeqPlotWindowT::dragState(), 1);
  EXPECT_TRUE(cw->mouseDragged(sparseClickAt(*cw, xInBounds(c->timeOfPoint(12) - 0.0004), y)));
  EXPECT_EQ(img.currentFrame, 12);
  cw->mouseUp(sparseClickAt(*cw, 0, y));
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);
  // The same through the core view's own mouse events, back to frame 3.
  QWidget* core = cw->coreView();
  const auto send = [&](QEvent::Type type, double x, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, y), core->mapToGlobal(QPointF(x, y)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(core, &e);
  };
  const double at3 = xInBounds(c->timeOfPoint(3) - 0.0004);
  send(QEvent::MouseButtonPress, m.xOfTime(c->timeOfPoint(12)) + 1, Qt::LeftButton);
  EXPECT_EQ(SeqPlotWindowT::dragState(), 1);
  send(QEvent::MouseMove, at3, Qt::LeftButton);
  EXPECT_EQ(img.currentFrame, 3);
  send(QEvent::MouseButtonRelease, at3, Qt::NoButton);
  EXPECT_EQ(SeqPlotWindowT::dragState(), 0);
  EventDetectInfoDialog::setEventDetect(nullptr);
  QApplication::processEvents();
}

// The event information of a coefficient plot's detector offers the raw data, the pixel curve the
// coefficients came from, and ticking it shows that curve around the event in the peak graph; a
// sparse plot's own detector has no raw data of its own to offer.
TEST_F(SparseWindowFixture, RegressionCoefficientDetectorsOfferedNoRawData) {
  EventDetectInfoWindow::install();
  EventDetectInfoDialog::setEventDetect(nullptr);
  const QString rawKey = QStringLiteral("DialogEventDetectInfoPeakDispRawData");
  const QString scaleKey = QStringLiteral("DialogEventDetectInfoPeakDispScaleX");
  Pref(rawKey).setValue(false);
  Pref(scaleKey).setValue(0.0);  // 1 ms either side of the peak: frames 8 to 10
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  EventDetect defaults;
  EventDetectRec rec;
  defaults.getParamToRec(rec, true);
  ASSERT_EQ(c->runSpikeDetection(rec), 0);
  ASSERT_EQ(plot->runSpikeDetection(rec), 0);
  EventDetectInfoWindow* info = EventDetectInfoWindow::shared();
  auto* raw = info->findChild<QCheckBox*>(QStringLiteral("peakDispRawData"));
  ASSERT_NE(raw, nullptr);
  // The values of the shown event's trace in the peak graph.
  const auto peakTrace = [info] {
    graph::Graph* g = info->peakGraph()->graph();
    auto* t = g->plots.count() > 0 ? dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0)) : nullptr;
    if (!t || t->yData.count() == 0) return std::vector<double>{};
    const heapT<double>* h = t->yData.elementAt(t->yData.count() - 1);
    return std::vector<double>(h->elementAt(0), h->elementAt(0) + h->count());
  };
  struct Case {
    const char* name;
    EventDetectSeqSpike* d;
    bool rawOffered;
  } cases[] = {{"coefficient", c->spikeDetectors[0][0].get(), true}, {"sparse", plot->spikeDetectors[0][0].get(), false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(oneSpikeAtFrame9(*k.d, 1), 0);
    k.d->selectedSet = 0;
    k.d->selectedEvent = 0;
    EventDetectInfoDialog::setEventDetect(k.d);
    QApplication::processEvents();
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(raw->isEnabled(), k.rawOffered);
  }
  // The coefficient detector again, its raw data ticked: the pixel's triangle, not the
  // coefficients (1 at the peak).
  EventDetectInfoDialog::setEventDetect(cases[0].d);
  QApplication::processEvents();
  ASSERT_TRUE(raw->isEnabled());
  const std::vector<double> coefficients = peakTrace();
  ASSERT_EQ(coefficients.size(), 3u);
  EXPECT_NEAR(coefficients[1], 1.0, 1e-6);
  raw->click();
  QApplication::processEvents();
  EXPECT_EQ(peakTrace(), (std::vector<double>{3.5, 4.0, 3.5}));
  Pref(rawKey).setValue(QVariant());
  Pref(scaleKey).setValue(QVariant());
  EventDetectInfoDialog::setEventDetect(nullptr);
  QApplication::processEvents();
}

// The sparse-image plot shows the F0 band of the image's ratio settings, as every time-course
// plot of the image does; its window used to be drawn without it.
TEST_F(SparseWindowFixture, TheF0BandOfTheRatioSettingsLiesBehindTheCurves) {
  img.ratio.ratioMode = 1;
  img.ratio.f0Frame_ = 5;
  img.ratio.f0AverageFrameN_ = 4;  // frames 5 .. 8
  // The whole course shown.
  img.plotTimeRange[0] = plot->timeOfPoint(0);
  img.plotTimeRange[1] = plot->timeOfPoint(19);
  plot->setTimeRangeStart(plot->timeOfPoint(0));
  plot->setTimeRangeEnd(plot->timeOfPoint(19));
  ASSERT_EQ(win->openWindow(true), 0);
  WindowNS* w = win->window();
  ASSERT_NE(w, nullptr);
  w->setContentSize(QSizeF(500, 350));
  w->contentView()->resize(500, 350);
  w->contentView()->layout()->activate();
  ASSERT_NE(win->plotView(), nullptr);
  ASSERT_NE(win->coreView(), nullptr);
  (void)win->plotView()->grab();  // the core view takes its final size when it is first painted
  const QImage shown = win->plotView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int grey = int(std::lround(47872.0 / 65535 * 255));
  const rectT<double> r = win->plotRect();
  const QPoint origin = win->coreView()->mapTo(win->plotView(), QPoint(0, 0));
  // Columns of the band's grey down most of the plot's height, and where they lie.
  const int top = origin.y() + int(r.minY()) + 2, bottom = origin.y() + int(r.maxY()) - 2;
  int columns = 0, left = shown.width(), right = -1;
  for (int x = 0; x < shown.width(); ++x) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      const QColor c(shown.pixel(x, y));
      n += std::abs(c.red() - grey) <= 1 && c.green() == c.red() && c.blue() == c.red();
    }
    if (n > (bottom - top) / 2) {
      ++columns;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  const auto [t0, t1] = plot->timeRange();
  const double width = r.maxX() - r.minX();
  const double xa = origin.x() + r.minX() + width * (plot->timeOfPoint(5) - t0) / (t1 - t0);
  const double xb = origin.x() + r.minX() + width * (plot->timeOfPoint(9) - t0) / (t1 - t0);
  EXPECT_GT(columns, 20);
  EXPECT_NEAR(left, xa, 2);
  EXPECT_NEAR(right, xb, 2);
}

// Regression: the browser of the coefficient curves kept naming the kernel's old window while
// the kernel adjustment dialog narrowed it, and after OK; Cancel names the window put back.
TEST_F(SparseCorrelationCurves, RegressionBrowserNamesTheAdjustedKernelWindow) {
  SparseImagePlotWindow::installHooks();
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
  qv::LiveCorrelationCurvesWindow* fits = cw->correlationPart().curvesWindow();
  ASSERT_NE(fits, nullptr);
  const QStringList opened{"1 (0,0) tri.txt (-2.0 \u2013 2.0 ms)", "2 (1,0) tri.txt (-2.0 \u2013 2.0 ms)"};
  const QStringList narrowed{"1 (0,0) tri.txt (-2.0 \u2013 1.0 ms)", "2 (1,0) tri.txt (-2.0 \u2013 1.0 ms)"};
  ASSERT_EQ(rowNames(fits), opened);
  const struct {
    int item;
    QStringList after;
  } cases[] = {{2, opened}, {1, narrowed}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.item);
    QStringList during;
    bool seen = false;
    whenKernelDialogShows(
        [&](DialogSeqPlotCorrelationCoef& d) {
          d.setString(5, QStringLiteral("1.0"));
          d.action(5);
          during = rowNames(fits);
        },
        k.item, &seen);
    EXPECT_TRUE(cw->command(SparseImageCorrelationPlot::kAdjustSharedItem));
    ASSERT_TRUE(seen);
    EXPECT_EQ(during, narrowed);
    EXPECT_EQ(rowNames(fits), k.after);
  }
  cw->close();
  SparseImageCorrelationPlot::rowCommandHandler() = nullptr;
  SparseImageCorrelationPlot::pasteboardHasString() = nullptr;
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}

// Regression: a kernel pasted onto one curve ("paste kernel to thie sweep") left that curve's row
// in the browser naming the shared kernel's window; the other curve keeps the shared one.
TEST_F(SparseCorrelationCurves, RegressionBrowserNamesAKernelPastedOntoACurve) {
  SparseImagePlotWindow::installHooks();
  img.stored.sparseParam |= 0x20;
  ASSERT_EQ(win->createCorrelationPlot(kernelFile(dir, "tri.txt", kTriangle)), 0);
  SparseImageCorrelationPlot* c = onlyChild();
  ASSERT_NE(c, nullptr);
  SparseCorrelationPlotWindow* cw = win->correlationWindow(c);
  qv::LiveCorrelationCurvesWindow* fits = cw->correlationPart().curvesWindow();
  ASSERT_NE(fits, nullptr);
  ASSERT_EQ(rowNames(fits), (QStringList{"1 (0,0) tri.txt (-2.0 \u2013 2.0 ms)", "2 (1,0) tri.txt (-2.0 \u2013 2.0 ms)"}));
  PasteboardNS& pb = PasteboardNS::general();
  pb.clearContents();
  pb.setString(QStringLiteral("-1 0\n0 1\n1 0\n3 0\n"), pbNS::String);
  EXPECT_TRUE(cw->rowCommand(SparseImageCorrelationPlot::kPasteKernelItem, 0, 0));
  EXPECT_EQ(rowNames(fits), (QStringList{"1 (0,0) clipboard (-1.0 \u2013 3.0 ms)", "2 (1,0) tri.txt (-2.0 \u2013 2.0 ms)"}));
  cw->close();
  SparseImageCorrelationPlot::rowCommandHandler() = nullptr;
  SparseImageCorrelationPlot::pasteboardHasString() = nullptr;
  SeqPlotWithCorrelation::baselinePlotHook() = nullptr;
}
