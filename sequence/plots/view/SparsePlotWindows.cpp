#include "sequence/plots/view/SparsePlotWindows.h"

#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "fcs/view/CorrelationUIonline.h"
#include "ui/menuT.h"
#include "fcs/view/CorrelationWindow.h"
#include "events/view/EventOverlayPainter.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "events/eventDetectOverlayShapes.h"
#include "analysis/FlimHist.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/view/SeqPlotCorrelationCoefDialog.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SpikeTimingBrowserSparse.h"
#include "sequence/plots/view/SeqPlotView.h"
#include "ui/TextViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "ui/windowList.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFont>
#include <QInputDialog>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {
constexpr int64_t kSparseOwnerGoing = 31045;

// The command records of a plot with correlation (SeqPlotWithCorrelation::doCommand): true when
// they end at the plot, its answer in *result. The raw spike-timing export (31062) names the
// data set it is for: another plot's is not this plot's to export, since every plot of an image
// names its waves after the image and one plot's export would overwrite another's.
bool plotWithCorrelationCommand(SeqPlotWithCorrelation& p, const messageT& msg, int64_t* result) {
  if (msg.code == 31062 && msg.value2 != 0 &&
      msg.value2 != int64_t(reinterpret_cast<intptr_t>(p.correlation().spikeTimingDataSet()))) {
    *result = kCommandNotHandled;
    return true;
  }
  return p.doCommand(msg.code, msg.value1, result);
}
// The side panel shows a sparse plot's frames (it goes back to its own when the mouse leaves).
bool gSidePanelShowsPlotFrames = false;
}  // namespace

// ---- the sparse-image plot's window ----

// Like every time-course plot of the image, it shows the F0 band of the image's ratio settings.
SparseImagePlotWindow::SparseImagePlotWindow(SparseImagePlot* plot, SeqImage* owner)
    : SeqPlotWindowT(plot, owner, owner ? &owner->ratio : nullptr),
      alive_(std::make_shared<bool>(true)),
      correlationPart_(std::make_unique<PlotCorrelationWindow>(plot, [this] { redraw(); })) {}

SparseImagePlotWindow::~SparseImagePlotWindow() {
  *alive_ = false;
  correlationPart_.reset();
  correlationWindows_.clear();
}

void SparseImagePlotWindow::close() {
  correlationPart_->close();
  SeqPlotWindowT::close();
}

SparseImagePlot* SparseImagePlotWindow::sparsePlot() const { return static_cast<SparseImagePlot*>(plot()); }

qv::CorrelationUIonline* SparseImagePlotWindow::correlationWindowOpen() const { return correlationPart_->window(); }
qv::LiveCorrelationCurvesWindow* SparseImagePlotWindow::correlationCurvesWindow() const { return correlationPart_->curvesWindow(); }
SpikeTimingSparseWindow* SparseImagePlotWindow::spikeTimingWindow() const { return correlationPart_->spikeTimingWindow(); }
qv::CorrelationUIonline* SparseImagePlotWindow::openCorrelationWindow() { return correlationPart_->open(); }

// ---- the correlation window of a plot with correlation ----

namespace {

// The rows chosen in the fits window's browser as rows of the plot's browser: the curves of its
// own correlation (its groups and means are no curves of the plot).
std::vector<int32_t> plotRowsChosenIn(qv::LiveCorrelationCurvesWindow& fits, const CorrelationSeqPlot& c) {
  const std::vector<CorrelationSeqPlot::BrowserRow> rows = c.browserRows();
  std::vector<int32_t> out;
  const listT<unsigned long> selected = fits.browser.selectedItemIDs(0, true);
  for (int64_t i = 0; i < selected.count(); ++i) {
    qv::ResolvedRow r;
    if (fits.resolveBrowserID(&r, *selected.elementAt(i)) != 0 || r.groupIndex != -1 || r.pairIndex != -1) continue;
    const int64_t point = fits.sourcePointIndex(r.pointIndex);
    const int32_t unit = r.unitIndex < 0 ? 2 : int32_t(r.unitIndex);
    for (size_t k = 0; k < rows.size(); ++k)
      if (point >= 0 && rows[k].row == point && rows[k].unit == unit) out.push_back(int32_t(k));
  }
  // In the plot's order, whatever order the rows were chosen in.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

PlotCorrelationWindow::PlotCorrelationWindow(SeqPlotWithCorrelation* plot, std::function<void()> redraw)
    : plot_(plot), redraw_(std::move(redraw)), alive_(std::make_shared<bool>(true)) {
  std::shared_ptr<bool> alive = alive_;
  plot_->spikePairsChanged = [this, alive] {
    if (*alive) showSpikeTiming();
  };
}

PlotCorrelationWindow::~PlotCorrelationWindow() {
  *alive_ = false;
  close();
  plot_->correlation().browserChanged = nullptr;
  plot_->spikePairsChanged = nullptr;
  spikeWindow_.reset();
}

void PlotCorrelationWindow::showSpikeTiming() {
  if (!spikeWindow_) {
    spikeWindow_ = std::make_unique<SpikeTimingSparseWindow>(plot_);
    std::shared_ptr<bool> alive = alive_;
    spikeWindow_->browser.curvesSelected = [this, alive](const std::vector<int32_t>& rows) {
      if (!*alive) return;
      showChosenRows(rows);
      redraw_();
    };
  }
  spikeWindow_->openWindow();
}

void PlotCorrelationWindow::spikeCountsOn() {
  // Rows with detections are analysed at once; without, the detection dialog runs first (and
  // its run analyses). A refused analysis (a recording too long for its traces' copies) is told;
  // nothing to analyse (no rows) is not.
  const statusT st = plot_->hasSpikeDetections() ? plot_->analyzeSpikeTiming(false) : plot_->runSpikeDetectionDialog();
  if (st != 0 && st != kErrGeneral) alertErrorCode(st);
}

std::function<bool(SeqImage*)>& PlotCorrelationWindow::imageWindowCloseRequest() {
  static std::function<bool(SeqImage*)> request;
  return request;
}

qv::CorrelationUIonline* PlotCorrelationWindow::window() const {
  // The window clears the stream's redraw hook when it goes (it deletes itself when closed).
  return plot_->correlation().plotsChanged ? window_ : nullptr;
}

void PlotCorrelationWindow::close() {
  if (qv::CorrelationUIonline* w = window()) delete w;
  window_ = nullptr;
  plot_->correlation().windowOpen = false;
}

void PlotCorrelationWindow::openForMode(int32_t mode) {
  // Off too: the window is the road to the plot's correlation and spike-timing modes.
  if (qv::CorrelationUIonline* w = open()) w->setInt(qv::CorrelationUIonline::kTagMode, mode);
}

qv::CorrelationUIonline* PlotCorrelationWindow::open() {
  CorrelationSeqPlot& corr = plot_->correlation();
  if (qv::CorrelationUIonline* w = window()) {
    w->setInt(qv::CorrelationUIonline::kTagMode, qv::CorrelationUIonline::kModeCorrelate);
    w->show();
    // The browser of the curves comes back when its window was closed.
    openFits();
    return w;
  }
  const QString title = (corr.title().isEmpty() ? plot_->title() : corr.title()) + QStringLiteral(" correlation");
  window_ = qv::CorrelationUIonline::openForStream(&corr.stream, &corr.plotsChanged, &corr.correlationOnSwitch, title);
  if (!window_) return nullptr;
  corr.windowOpen = true;
  corr.mode = CorrelationSeqPlot::kModeCorrelate;
  std::shared_ptr<bool> alive = alive_;
  // Its close box closes the image window, which takes the plot and this window with it. The
  // request goes after the close box's event, as the image window's own close box does.
  window_->closeRequest = [this, alive] {
    dispatch_async(dispatch_get_main_queue(), [this, alive] {
      if (!*alive || !window()) return;
      const std::function<bool(SeqImage*)>& imageClose = imageWindowCloseRequest();
      if (!(imageClose && plot_->owner() && imageClose(plot_->owner()))) close();
    });
  };
  // In the spike-timing mode the window's Copy is the pixel-pair browser's.
  window_->linkedWindowSource = [this, alive]() -> windowT* { return *alive ? spikeWindow_.get() : nullptr; };
  // The mode pop-up's third value: spike timing, with its spike-count switch (on: the rows are
  // detected when they hold no detections yet).
  if (auto* tabs = qobject_cast<QTabWidget*>(window_->viewWithTag(qv::CorrelationUIonline::kTagMode))) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* counts = new QCheckBox(QObject::tr("spike counts"), page);
    layout->addWidget(counts);
    layout->addStretch(1);
    tabs->addTab(page, QObject::tr("spike timing"));
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this, alive](int index) {
      if (!*alive) return;
      plot_->correlation().mode = index + 1;
      followModeInFits();
      if (plot_->correlation().isSpikeTimingOn() && !plot_->spikePairs.pairs.empty()) showSpikeTiming();
      redraw_();
    });
    QObject::connect(counts, &QCheckBox::toggled, counts, [this, alive](bool on) {
      if (!*alive) return;
      if (on) spikeCountsOn();
      redraw_();
    });
  }
  // Bleach correction computes the correlations again (the fits are drawn into the plot).
  if (auto* box = qobject_cast<QCheckBox*>(window_->viewWithTag(qv::CorrelationUIonline::kTagBleach))) {
    QObject::connect(box, &QCheckBox::toggled, box, [this, alive](bool on) {
      if (!*alive) return;
      plot_->correlation().bleachCorrection = on;
      plot_->correlation().recalcCorrelation();
      redraw_();
    });
  }
  corr.browserChanged = [this, alive] {
    if (!*alive) return;
    // Curves computed again: the plot shows all of them until some are chosen again.
    plot_->correlation().selectedRows.clear();
    showChosenRows({});
    if (qv::CorrelationUIonline* w = window()) w->curvesChanged();
  };
  corr.selectedRows.clear();
  openFits();
  return window_;
}

qv::LiveCorrelationCurvesWindow* PlotCorrelationWindow::curvesWindow() const {
  qv::CorrelationUIonline* w = window();
  return w ? w->curvesWindow() : nullptr;
}

qv::LiveCorrelationCurvesWindow* PlotCorrelationWindow::openFits() {
  if (!window_) return nullptr;
  if (qv::LiveCorrelationCurvesWindow* open = window_->curvesWindow()) return open;
  // The fit panel and the browser of the curves, hung below the window: the curves chosen there
  // are those the plot shows, and its menu holds the plot's row items too.
  std::shared_ptr<bool> alive = alive_;
  qv::LiveCorrelationCurvesWindow* fits =
      window_->openCurvesWindow([this, alive]() -> qv::Correlation* { return *alive ? &plot_->correlation().curves : nullptr; });
  if (!fits) return nullptr;
  fits->selectionFollower = [this, alive, fits] {
    if (!*alive || choosing_) return;
    CorrelationSeqPlot& c = plot_->correlation();
    c.selectedRows = plotRowsChosenIn(*fits, c);
    c.browserSelectionChanged(fits->browser.selectedItemIDs(0, true).count());
    redraw_();
  };
  fits->sourceItems = [this, alive, fits](bool probe, menuT* menu) {
    if (!*alive) return false;
    std::vector<SeqPlotMenuItem> items = plot_->correlation().browserMenuItems();
    // The linear prediction is the correlation curves' item; the spike-timing rows have their own.
    if (fits->isSpikeModeOn())
      std::erase_if(items, [](const SeqPlotMenuItem& it) { return it.tag == CorrelationSeqPlot::kPredictionItem; });
    if (!probe && menu)
      for (const SeqPlotMenuItem& it : items) menu->insertItem(it.tag, it.title, -1, 0, 0, !it.enabled);
    return !items.empty();
  };
  fits->sourceAction = [this, alive](int64_t tag) { return *alive && plot_->correlation().browserMenuCommand(tag); };
  // Each row names its pixel and the plot's own label for it (a coefficient plot's kernel).
  fits->sourcePointName = [this, alive](int64_t point) {
    if (!*alive || point < 0) return QString();
    QString name = QLatin1Char(' ') + plot_->correlation().curveObject(point, 0);
    const QString own = plot_->browserLabel(int32_t(point), 0);
    if (!own.isEmpty()) name += QLatin1Char(' ') + own;
    return name;
  };
  fits->nameCurvesFromSource();
  // Frames without times are counted: the lags and the events' times are frames (the plot's
  // correlation takes a frame for its interval), and the window's tables say so.
  fits->countsFrames = [this, alive] { return *alive && plot_->countsFrames(); };
  // Its spike-timing mode exports the plot's detected events.
  fits->spikeDataSet = [this, alive]() -> void* {
    return *alive ? const_cast<void*>(plot_->correlation().spikeTimingDataSet()) : nullptr;
  };
  // Its spike-timing tab counts each curve's detected events (its cross curve has none) and
  // shows the plot's own label of the row.
  fits->sourceSpikeCount = [this, alive](int64_t unit, int64_t point) -> int64_t {
    return *alive && unit >= 0 && unit <= 1 ? plot_->eventCount(int(unit), point) : 0;
  };
  fits->sourceSpikeText = [this, alive](int64_t unit, int64_t point) {
    return *alive && unit >= 0 ? plot_->browserLabel(int32_t(point), int32_t(unit)) : QString();
  };
  // The rows name the window's own points: each is the plot's point it was copied from.
  fits->maxEventsPerBin = [this, alive, fits](int64_t unit, int64_t point, double width) -> int64_t {
    const int64_t at = fits->sourcePointIndex(point);
    return *alive && at >= 0 ? plot_->correlation().maxEventCountPerBin(int(unit), at, width) : 0;
  };
  fits->peakTimes = [this, alive, fits](int64_t unit, int64_t point, double width, QString* text,
                                        std::vector<int32_t>* counts, std::vector<double>* times) {
    const int64_t at = fits->sourcePointIndex(point);
    if (*alive && at >= 0) plot_->correlation().eventPeakTimes(int(unit), at, width, text, counts, times);
  };
  followModeInFits();
  return fits;
}

void PlotCorrelationWindow::followModeInFits() {
  // The plot's spike-timing mode is the browser's too (its menu then holds the event exports);
  // back to correlating, the browser's fit items return.
  qv::LiveCorrelationCurvesWindow* fits = curvesWindow();
  if (!fits) return;
  using W = qv::ExtractedCorrelationWindow;
  if (plot_->correlation().isSpikeTimingOn()) {
    if (!fits->isSpikeModeOn()) fits->setInt(W::kTagMode, W::kModeSpike);
  } else if (plot_->correlation().isCorrelationOn() && fits->isSpikeModeOn()) {
    fits->setInt(W::kTagMode, W::kModeCorrelate);
  }
}

void PlotCorrelationWindow::showChosenRows(const std::vector<int32_t>& rows) {
  if (choosing_) return;
  choosing_ = true;
  if (qv::LiveCorrelationCurvesWindow* fits = curvesWindow()) {
    // The fits browser's rows of the plot's curves are those of its own correlation (not its
    // groups or means): the unit of a point, or its cross unit for the plot's unit 2.
    CorrelationSeqPlot& c = plot_->correlation();
    const std::vector<CorrelationSeqPlot::BrowserRow> all = c.browserRows();
    std::vector<unsigned long> ids;
    for (size_t id = 1; id <= fits->browser.browserIDs.size(); ++id) {
      qv::ResolvedRow r;
      if (fits->resolveBrowserID(&r, id) != 0 || r.groupIndex != -1 || r.pairIndex != -1) continue;
      const int64_t point = fits->sourcePointIndex(r.pointIndex);
      const int32_t unit = r.unitIndex < 0 ? 2 : int32_t(r.unitIndex);
      for (int32_t k : rows)
        if (point >= 0 && k >= 0 && size_t(k) < all.size() && all[size_t(k)].row == point && all[size_t(k)].unit == unit)
          ids.push_back(static_cast<unsigned long>(id));
    }
    fits->browser.selectItems(arrayT<unsigned long>(ids.data(), int64_t(ids.size())), 1);
  }
  choosing_ = false;
}

void PlotCorrelationWindow::drawFits(const rectT<double>& plotRect) const {
  GraphicsContextNS* ctx = GraphicsContextNS::current();
  if (!ctx) return;
  const auto [lo, hi] = plot_->yRange();
  const RGBColor c = SeqPlotWithCorrelation::kBleachFitColor;
  QPainter& p = ctx->painter();
  p.save();
  p.setPen(QPen(QColor::fromRgbF(c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1.0), 1.0));
  p.setBrush(Qt::NoBrush);
  for (int32_t row = 0; row < plot_->unitCount(); ++row)
    for (int unit = 0; unit < 2; ++unit) {
      const std::vector<vec2<double>> v = plot_->bleachFitPath(row, unit, plotRect, lo, hi);
      if (v.empty()) continue;
      QPainterPath path(QPointF(v[0].x, v[0].y));
      for (size_t k = 1; k < v.size(); ++k) path.lineTo(v[k].x, v[k].y);
      p.drawPath(path);
    }
  p.restore();
}

std::function<QString(const SparseImagePlotWindow::KernelPanel&)>& SparseImagePlotWindow::kernelFileChooser() {
  static std::function<QString(const KernelPanel&)> choose = [](const KernelPanel& k) {
    // A sheet of the plot's window: modal to that window only, the message as its title.
    QFileDialog panel(k.sheetOf, k.message);
    panel.setWindowModality(k.sheetOf ? Qt::WindowModal : Qt::ApplicationModal);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (!k.folder.isEmpty()) panel.setDirectory(k.folder);
    if (!k.name.isEmpty()) panel.selectFile(k.name);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return QString();
    return panel.selectedFiles().front();
  };
  return choose;
}

int64_t SparseImagePlotWindow::chooseKernelFile() {
  KernelPanel k;
  k.sheetOf = window();
  Pref remembered(QString::fromLatin1(SparseImageCorrelationPlot::kKernelPathPref));
  std::tie(k.folder, k.name) = SparseImageCorrelationPlot::kernelPanelStart(remembered.value().toString());
  k.message = SparseImageCorrelationPlot::kernelPanelMessage();
  const QString path = kernelFileChooser() ? kernelFileChooser()(k) : QString();
  if (path.isEmpty()) return kErrCancel;
  remembered.setValue(SparseImageCorrelationPlot::kernelPathToRemember(path));
  return createCorrelationPlot(path);
}

SparseCorrelationPlotWindow* SparseImagePlotWindow::correlationWindow(const SparseImageCorrelationPlot* p) const {
  for (const auto& w : correlationWindows_)
    if (w->plot() == p) return w.get();
  return nullptr;
}

SparseCorrelationPlotWindow* SparseImagePlotWindow::windowFor(SparseImageCorrelationPlot* p) {
  if (SparseCorrelationPlotWindow* w = correlationWindow(p)) return w;
  correlationWindows_.push_back(
      std::make_unique<SparseCorrelationPlotWindow>(p, owner(), [this, p] { dropCorrelation(p); }));
  return correlationWindows_.back().get();
}

void SparseImagePlotWindow::dropCorrelation(SparseImageCorrelationPlot* p) {
  // The close box's event is still being handled by the window: it goes afterwards.
  std::shared_ptr<bool> alive = alive_;
  dispatch_async(dispatch_get_main_queue(), [this, alive, p] {
    if (!*alive) return;
    auto it = std::find_if(correlationWindows_.begin(), correlationWindows_.end(),
                           [p](const auto& w) { return w->plot() == p; });
    if (it != correlationWindows_.end()) {
      std::unique_ptr<SparseCorrelationPlotWindow> going = std::move(*it);
      correlationWindows_.erase(it);
      if (going->isOpen()) going->close();
    }
    sparsePlot()->deleteChild(p);
  });
}

int64_t SparseImagePlotWindow::openWindow(bool visible) {
  SparseImagePlot* sp = sparsePlot();
  if (sp->hasTooManyPoints()) return 0;
  for (const std::unique_ptr<SeqPlotBase>& child : sp->childPlots)
    if (auto* corr = dynamic_cast<SparseImageCorrelationPlot*>(child.get()); corr && child->kind == SparseImageCorrelationPlot::kKind)
      if (const int64_t st = windowFor(corr)->openWindow(visible)) return st;
  sp->extentFrozen = false;
  if (const int64_t st = SeqPlotWindowT::openWindow(visible)) return st;
  // The extent thaws, the correlation is computed for an image that asks for it, the y range
  // is fitted; the correlation window follows in the mode the plot opened with.
  const int32_t mode = sp->prepareOpen();
  if (visible) correlationPart_->openForMode(mode);
  if (visible) redraw();
  return 0;
}

std::vector<SeqPlotMenuItem> SparseImagePlotWindow::contextMenuItems() const {
  return sparsePlot()->contextMenu(menuState());
}

bool SparseImagePlotWindow::command(int64_t tag) {
  if (sparsePlot()->command(tag)) return true;
  if (tag != SparseImagePlot::kCreateCorrelationItem) return SeqPlotWindowT::command(tag);
  chooseKernelFile();
  return true;
}

int64_t SparseImagePlotWindow::createCorrelationPlot(const QString& path) {
  if (path.isEmpty()) return kErrCancel;
  SparseImagePlot* sp = sparsePlot();
  SparseImageCorrelationPlot* corr = sp->addCorrelationPlot();
  // A file that cannot be read as text gives way to the pasteboard's text.
  const QString pasted = PasteboardNS::general().stringForType(pbNS::String);
  if (const statusT st = corr->useKernelFile(path, pasted.isEmpty() ? nullptr : &pasted)) {
    sp->deleteChild(corr);
    return st;
  }
  SparseCorrelationPlotWindow* cw = windowFor(corr);
  if (const int64_t st = cw->openWindow(true)) return st;
  // The coefficient window stands 100 points right of and above the sparse window's origin.
  if (WindowNS* source = window(); source && cw->window()) {
    const QRectF f = source->frame();
    cw->window()->setFrameOrigin(QPointF(f.x() + 100.0, f.y() + 100.0));
  }
  return 0;
}

long SparseImagePlotWindow::drawCore(const rectT<double>& dirty) {
  SparseImagePlot* sp = sparsePlot();
  if (!sp->hasTooManyPoints()) {
    const long st = SeqPlotWindowT::drawCore(dirty);
    correlationPart_->drawFits(plotRect());
    drawSpikeMarks();
    return st;
  }
  GraphicsContextNS* ctx = GraphicsContextNS::current();
  if (!ctx) return 0;
  // The view's y grows downward: the message sits 19 points below the plot rectangle's top.
  const rectT<double> r = plotRect();
  QPainter& p = ctx->painter();
  p.save();
  p.setPen(Qt::black);
  p.drawText(QPointF(r.minX() + 10.0, r.minY() + 19.0), sp->tooManyPointsText());
  p.restore();
  return 0;
}

namespace {

// The marks of every spike detector of the plot whose row is shown in its channel, over the
// rectangle and visible frames its clicks are tested against; the selected event blinks on the
// screen, into the plot's background as the time-course detectors' marks do (dark on a dark
// desktop).
void paintSpikeMarks(SeqPlotWithCorrelation& sp, const rectT<double>& curves, bool flashPhase, const QWidget* core) {
  GraphicsContextNS* ctx = GraphicsContextNS::current();
  if (!ctx || !sp.hasSpikeDetections()) return;
  const vec2<double> visible = seqPlotVisibleSec(sp);
  const vec2<int64_t> points = seqPlotOverlayPoints(sp);
  const bool thr = eventDetectShowThresPref(), base = eventDetectShowBaselinePref();
  const bool blinkHidden = ctx->isDrawingToScreen() && flashPhase;
  const bool dark = ctx->isDrawingToScreen() && core && TextViewNS::isDarkPalette(core->palette());
  const QColor background = seqPlotMarkBackground(dark);
  QPainter& p = ctx->painter();
  for (int c = 0; c < 2; ++c)
    for (size_t r = 0; r < sp.spikeDetectors[c].size(); ++r) {
      EventDetectSeqSpike* d = sp.spikeDetectors[c][r].get();
      if (!d || !sp.isUnitShown(int32_t(r), c)) continue;
      eventDetectRebuildOverlayBaseline(*d);
      paintEventOverlayShapes(p, eventDetectOverlayShapes(*d, curves, visible, false, thr, base, &points),
                              blinkHidden, background);
    }
}

// Whether any spike detector of the plot marks its events, so that a blink step redraws it.
bool spikeMarksShown(const SeqPlotWithCorrelation& sp) {
  for (const auto& row : sp.spikeDetectors)
    for (const std::unique_ptr<EventDetectSeqSpike>& d : row)
      if (d && d->hasData() && (d->dispMode & 3) != 0) return true;
  return false;
}

}  // namespace

bool SparseImagePlotWindow::marksEvents() const {
  return SeqPlotWindowT::marksEvents() || spikeMarksShown(*sparsePlot());
}

bool SparseCorrelationPlotWindow::marksEvents() const {
  return SeqPlotWindowT::marksEvents() || spikeMarksShown(*correlationPlot());
}

void SparseImagePlotWindow::drawSpikeMarks() {
  paintSpikeMarks(*sparsePlot(), curvesRect(), eventBlinkPhase(), coreView());
}

bool SparseImagePlotWindow::mouseDown(const EventNS& event) {
  SparseImagePlot* sp = sparsePlot();
  if (!sp->hasTooManyPoints() && sp->hasSpikeDetections() &&
      sp->mouseDown(mouseInCore(event), curvesRect(), event.modifierFlags)) {
    redraw();
    return true;
  }
  return SeqPlotWindowT::mouseDown(event);
}

int64_t SparseImagePlotWindow::doCommand(messageT* msg) {
  if (msg && msg->code == cmd::exportIgor && owner())
    return owner()->doMenuCommand(msg->code, msg->value1, msg->value2, msg->pointer);
  SparseImagePlot* sp = sparsePlot();
  if (msg) {
    int64_t result = 0;
    if (plotWithCorrelationCommand(*sp, *msg, &result)) return result;
    if (msg->code == 31041 && msg->pointer && !*msg->pointer && !sp->childPlots.empty()) {
      *msg->pointer = 1;
      return 0;
    }
    // The coefficient plots' states go first, each as a child element of this plot.
    if (msg->code == 31042)
      if (auto* file = reinterpret_cast<fileT*>(msg->value1))
        for (const std::unique_ptr<SeqPlotBase>& child : sp->childPlots) {
          const std::vector<uint8_t> element = sp->childStateElement(*child, child->kind);
          if (!element.empty()) file->write(int64_t(element.size()), element.data());
        }
  }
  return SeqPlotWindowT::doCommand(msg);
}

bool SparseImagePlotWindow::mouseMoved(const EventNS& event) {
  const bool handled = SeqPlotWindowT::mouseMoved(event);
  const vec2<double> at = mousePosition();
  showLifetimeAt(mouseInside() ? &at : nullptr);
  return handled;
}

void SparseImagePlotWindow::showLifetimeAt(const vec2<double>* at) {
  SparseImagePlot* sp = sparsePlot();
  if (!sp->lifetimeMode()) return;
  BioImageUtilDlg& panel = BioImageUtilDlg::shared();
  BioImageUtilDlgFlimView* view = panel.flimView();
  const rectT<double> r = plotRect();
  const double left = std::min(r.minX(), r.maxX()), right = std::max(r.minX(), r.maxX());
  const double top = std::min(r.minY(), r.maxY()), bottom = std::max(r.minY(), r.maxY());
  if (at && at->x >= left && at->x <= right && at->y >= top && at->y <= bottom) {
    const auto [t0, t1] = sp->timeRange();
    const double width = std::trunc(right - left);
    const double t = width == 0 ? t0 : t0 + (std::trunc(at->x) - std::trunc(left)) * (t1 - t0) / width;
    auto hist = std::make_unique<FlimHist>();
    if (sp->lifetimeBlockHistogram(sp->firstFrameAtOrAfter(float(t)), hist.get()) != 0) return;
    if (view) view->setFlimHistDuringMouseMoved(std::move(hist));
    panel.fillFlimBox();
    gSidePanelShowsPlotFrames = true;
  } else if (gSidePanelShowsPlotFrames) {
    if (view) view->setFlimHistDuringMouseMoved(nullptr);
    panel.fillFlimBox();
    gSidePanelShowsPlotFrames = false;
  }
}

// ---- the correlation-coefficient plot's window ----

SparseCorrelationPlotWindow::SparseCorrelationPlotWindow(SparseImageCorrelationPlot* plot, SeqImage* owner,
                                                         std::function<void()> closer)
    : SeqPlotWindowT(plot, owner, owner ? &owner->ratio : nullptr),
      closer_(std::move(closer)),
      correlationPart_(std::make_unique<PlotCorrelationWindow>(plot, [this] { redraw(); })) {}

SparseCorrelationPlotWindow::~SparseCorrelationPlotWindow() { correlationPart_.reset(); }

void SparseCorrelationPlotWindow::close() {
  correlationPart_->close();
  SeqPlotWindowT::close();
}

SparseImageCorrelationPlot* SparseCorrelationPlotWindow::correlationPlot() const {
  return static_cast<SparseImageCorrelationPlot*>(plot());
}

long SparseCorrelationPlotWindow::drawCore(const rectT<double>& dirty) {
  const long st = SeqPlotWindowT::drawCore(dirty);
  correlationPart_->drawFits(plotRect());
  paintSpikeMarks(*correlationPlot(), curvesRect(), eventBlinkPhase(), coreView());
  return st;
}

bool SparseCorrelationPlotWindow::mouseDown(const EventNS& event) {
  SparseImageCorrelationPlot* p = correlationPlot();
  if (p->hasSpikeDetections() && p->mouseDown(mouseInCore(event), curvesRect(), event.modifierFlags)) {
    redraw();
    return true;
  }
  return SeqPlotWindowT::mouseDown(event);
}

int64_t SparseCorrelationPlotWindow::openWindow(bool visible) {
  if (const statusT st = correlationPlot()->openValues()) return st;
  if (const int64_t st = SeqPlotWindowT::openWindow(visible)) return st;
  // As every plot with correlation: its correlation window, in the mode the plot opened with.
  const int32_t mode = correlationPlot()->prepareOpen();
  if (visible) correlationPart_->openForMode(mode);
  return 0;
}

std::vector<SeqPlotMenuItem> SparseCorrelationPlotWindow::contextMenuItems() const {
  return correlationPlot()->contextMenu(menuState());
}

int64_t SparseCorrelationPlotWindow::adjustKernel(CorrelationKernel* kernel) {
  SparseImageCorrelationPlot* p = correlationPlot();
  return DialogSeqPlotCorrelationCoef::run(kernel, [this, p] {
    p->computeAll();
    redraw();
    // The browser's rows name each curve's kernel window: they follow the dialog's fields (and
    // Cancel's window put back) as the curves do.
    if (qv::LiveCorrelationCurvesWindow* fits = correlationPart_->curvesWindow()) fits->nameCurvesFromSource();
  });
}

bool SparseCorrelationPlotWindow::command(int64_t tag) {
  if (correlationPlot()->command(tag)) return true;
  if (tag != SparseImageCorrelationPlot::kAdjustSharedItem) return SeqPlotWindowT::command(tag);
  adjustKernel(&correlationPlot()->sharedKernel);
  return true;
}

bool SparseCorrelationPlotWindow::rowCommand(int64_t tag, int d, int32_t unit) {
  SparseImageCorrelationPlot* p = correlationPlot();
  if (tag == SparseImageCorrelationPlot::kPasteKernelItem) {
    const QString text = PasteboardNS::general().stringForType(pbNS::String);
    p->pasteKernel(d, unit, text.isEmpty() ? nullptr : &text);
    redraw();
    // The row names the curve's kernel window: the pasted kernel's from now on.
    if (qv::LiveCorrelationCurvesWindow* fits = correlationPart_->curvesWindow()) fits->nameCurvesFromSource();
    return true;
  }
  if (tag == SparseImageCorrelationPlot::kAdjustKernelItem) {
    adjustKernel(p->kernelToAdjust(d, unit));
    return true;
  }
  return false;
}

int64_t SparseCorrelationPlotWindow::doCommand(messageT* msg) {
  if (msg && msg->code == kSparseOwnerGoing) {
    requestClose();
    return 0;
  }
  // The records of every plot with correlation reach the coefficient plot too: the spike-timing
  // analysis and export of its own rows, the baselines' rebuild, the image's data changed.
  int64_t result = 0;
  if (msg && plotWithCorrelationCommand(*correlationPlot(), *msg, &result)) return result;
  return SeqPlotWindowT::doCommand(msg);
}

void SparseCorrelationPlotWindow::requestClose() {
  if (closer_)
    closer_();
  else
    hide();
}

// ---- the baseline-subtracted plot's window and the hooks ----

namespace {

// Its close box asks the parent plot, after the event, to delete the plot (and so this window).
class BaselineSubtractedPlotWindow : public SeqPlotWindowT {
 public:
  BaselineSubtractedPlotWindow(SeqPlotWithCorrelation::BaselineSubtractedPlot* plot, SeqImage* owner)
      : SeqPlotWindowT(plot, owner, owner ? &owner->ratio : nullptr), plot_(plot) {}
  void requestClose() override {
    SeqPlotWithCorrelation::BaselineSubtractedPlot* p = plot_;
    SeqPlotWithCorrelation* parent = p->parent();
    dispatch_async(dispatch_get_main_queue(), [parent, p] {
      if (parent->baselinePlot() == p) p->requestClose();
    });
  }
  bool hasOwnClose() override { return true; }

 private:
  SeqPlotWithCorrelation::BaselineSubtractedPlot* plot_;
};

std::map<const SeqPlotBase*, std::unique_ptr<SeqPlotWindowT>>& baselinePlotWindows() {
  static std::map<const SeqPlotBase*, std::unique_ptr<SeqPlotWindowT>> windows;
  return windows;
}

SeqPlotWindowT* windowOfPlot(const SeqPlotBase* plot, SeqImage* owner) {
  for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(owner))
    if (w->plot() == plot) return w;
  return nullptr;
}

}  // namespace

void SparseImagePlotWindow::installHooks() {
  SparseImagePlot::installIgorCorrelationExport();
  SeqPlotWithCorrelation::baselinePlotHook() = [](SeqPlotWithCorrelation* parent,
                                                  SeqPlotWithCorrelation::BaselineSubtractedPlot* plot, bool made) {
    auto& windows = baselinePlotWindows();
    if (!made) {
      auto it = windows.find(plot);
      if (it == windows.end()) return;
      std::unique_ptr<SeqPlotWindowT> going = std::move(it->second);
      windows.erase(it);
      if (going->isOpen()) going->close();
      return;
    }
    auto w = std::make_unique<BaselineSubtractedPlotWindow>(plot, parent->owner());
    if (w->openWindow(true) != 0) return;
    // 100 points right of and above the plot window's origin (screen y runs upward), its title
    // bar kept on the screen.
    if (SeqPlotWindowT* from = windowOfPlot(parent, parent->owner()); from && from->window() && w->window()) {
      const QRectF f = from->window()->frame();
      w->window()->setFrameOrigin(QPointF(f.x() + 100.0, f.y() + 100.0));
      fitWindowOnScreen(w->window());
    }
    windows[plot] = std::move(w);
  };
  SparseImageCorrelationPlot::pasteboardHasString() = [] {
    return !PasteboardNS::general().stringForType(pbNS::String).isEmpty();
  };
  // The browser's linear prediction asks its order (below the frame count) and shows a failure.
  CorrelationSeqPlot::predictionCommand() = [](CorrelationSeqPlot& c, int64_t pixel) {
    const int most = int(std::clamp<int64_t>(c.plot()->pointCount() - 1, 1, 100000));
    bool ok = false;
    const int order = QInputDialog::getInt(nullptr, QStringLiteral("linear prediction"), QStringLiteral("order:"),
                                           std::clamp(CorrelationSeqPlot::predictionOrder(), 1, most), 1, most, 1, &ok);
    if (!ok) return;
    CorrelationSeqPlot::predictionOrder() = order;
    if (const statusT st = c.exportPrediction(pixel, order)) alertErrorCode(st);
  };
  SparseImageCorrelationPlot::rowCommandHandler() = [](SparseImageCorrelationPlot* p, int64_t tag, int d,
                                                       int32_t unit) {
    auto* sparse = dynamic_cast<SparseImagePlotWindow*>(windowOfPlot(p->source(), p->owner()));
    SparseCorrelationPlotWindow* w = sparse ? sparse->correlationWindow(p) : nullptr;
    return w && w->rowCommand(tag, d, unit);
  };
}
