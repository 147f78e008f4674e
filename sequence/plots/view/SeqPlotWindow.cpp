#include "sequence/plots/view/SeqPlotWindow.h"
#include "core/openSources.h"
#include "platform/gui/FontNS.h"
#include "scripting/spreadsheet.h"
#include "sequence/plots/SeqPlotExcel.h"

#include "sequence/plots/SeqPlotEventDetect.h"
#include "sequence/plots/SeqPlotLinkedSweep.h"
#include "ui/CursorNS.h"
#include "ui/TextViewNS.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "plot/view/GraphCanvasNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "devices/TinyEventCounter.h"

#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqChildPlot.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotAnalysisMarks.h"
#include "sequence/plots/SeqPlotRangePicker.h"
#include "sequence/plots/view/SeqImageDispRangeDialog.h"
#include "sequence/plots/view/SeqImagePlotAnalyzeDialog.h"
#include "sequence/plots/view/SeqPlotHistogramWindow.h"
#include "sequence/plots/view/SeqPlotSearchEventsWindow.h"
#include "events/view/EventDetectInfoWindow.h"
#include "events/eventDetectInfoModel.h"
#include "events/view/EventEnsembleController.h"
#include "ephys/data/view/EventMarksView.h"
#include "sequence/plots/SeqPlotEnsemble.h"
#include "sequence/plots/view/SeqPlotOptionsDialog.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "sequence/plots/SeqPlotCurFrame.h"
#include "sequence/plots/view/SeqPlotView.h"
#include "platform/gui/WindowNS.h"
#include "ui/wincNS.h"
#include "platform/gui/ApplicationNS.h"
#include "ui/messageT.h"
#include "core/fileT.h"
#include "ui/menuT.h"
#include "ui/qvPasteboard.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"
#include "ui/windowList.h"
#include "sequence/core/SeqRoiBlink.h"

#include <QAction>
#include <QLayout>
#include <QLineF>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Gives the arrow back when the mouse leaves a plot area, and takes the mouse readout off the
// plot it left (one filter for all of them).
class SeqPlotCursorReset : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Leave) return false;
    cursorSet(arrowCursor());
    if (auto* view = qobject_cast<QWidget*>(o))
      if (auto* plot = dynamic_cast<SeqPlotWindowT*>(windowtOf(dynamic_cast<const WindowNS*>(view->window()))))
        plot->mouseLeft();
    return false;
  }
};

QObject* seqPlotCursorReset() {
  static SeqPlotCursorReset* filter = new SeqPlotCursorReset;
  return filter;
}

// One for all plot windows: only one drag can be in progress, and the window it belongs to.
int gSeqPlotDrag = 0;
// The items of an event mark's menu.
constexpr int64_t kMarkColorItem = 9999;
constexpr int64_t kMarkLogInfoItem = 9998;
const void* gSeqPlotDragWindow = nullptr;

constexpr int64_t kCmdTextExport = 30016;
constexpr int64_t kCmdRawTextExport = 31063;
constexpr int64_t kCmdFrameChanged = 31044;
constexpr int64_t kCmdActiveRoiChanged = 31058;
constexpr int64_t kCmdRedraw = 31052;
constexpr int64_t kCmdFilterChanged = 31055;
constexpr int64_t kCmdLinkedAdChanged = 31022;

const char* const kSeqPlotExportMessage = "Export plot as a text file.";
const char* const kSeqPlotRawTextExportItem = "Text as File (entire raw data (not filtered)";

QFont seqPlotReadoutFont() {
  if (const QString f = installedFontFamily(QStringLiteral("Geneva")); !f.isEmpty()) return QFont(f, 9);
  if (const QString f = installedFontFamily(QStringLiteral("Helvetica")); !f.isEmpty()) return QFont(f, 12);
  return QFont();
}

QAction* seqPlotAddItem(menuT* menu, const SeqPlotMenuItem& it) {
  QAction* a = menu->insertItem(it.tag, it.title, -1, 0, 0, !it.enabled);
  if (!a) return nullptr;
  a->setEnabled(it.enabled);
  if (it.checked) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  if (!it.toolTip.isEmpty()) a->setToolTip(it.toolTip);
  if (!it.key.isEmpty()) a->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + it.key));
  return a;
}

}  // namespace

void SeqPlotWindowT::registerNibs() {
  PlotWindowT::registerNibs();
  if (!nibNS::hasNib(kNib))
    nibNS::registerNib(kNib, [](WindowControllerNS* owner) { return nibNS::load(kPlotWindowNib, owner); });
}

SeqPlotWindowT::Hooks& SeqPlotWindowT::hooks() {
  static Hooks h;
  return h;
}

namespace {
// Every plot window of the process, in the order they were made (main thread only).
std::vector<SeqPlotWindowT*>& seqPlotWindowList() {
  static std::vector<SeqPlotWindowT*> list;
  return list;
}
}  // namespace

namespace {
// A plot window as the event information reaches it (its File records and broadcasts).
struct SeqPlotInfoOwnerWindow : EventInfoOwnerWindow {
  SeqPlotWindowT* window = nullptr;
  int64_t doCommand(int64_t code, int64_t value1, int64_t value2) override {
    messageT msg{code, value1, value2, nullptr};
    return window->doCommand(&msg);
  }
  void invalidateView() override { window->invalidate(nullptr); }
  QRect screenFrame() const override {
    const WindowNS* w = window->window();
    return w && w->isVisible() ? w->frameGeometry() : QRect();
  }
  void displayNow() override {
    if (QWidget* core = window->coreView())
      core->repaint();
    else
      window->invalidate(nullptr);
  }
};
}  // namespace

std::vector<SeqPlotWindowT*> SeqPlotWindowT::windowsOf(const SeqImage* owner) {
  std::vector<SeqPlotWindowT*> out;
  if (!owner) return out;
  for (SeqPlotWindowT* w : seqPlotWindowList())
    if (w->owner_ == owner) out.push_back(w);
  return out;
}

SeqPlotWindowT::SeqPlotWindowT(SeqPlotBase* plot, SeqImage* owner, const BioImageRatio* ratio)
    : plot_(plot), owner_(owner), ratio_(ratio) {
  seqPlotWindowList().push_back(this);
  // A detector's "open event ensemble" (the event information's action menu) goes to the window
  // of its plot.
  if (!EventDetectSeq::ensembleOpener()) {
    EventDetectSeq::ensembleOpener() = [](SeqPlotBase& p) -> statusT {
      for (SeqPlotWindowT* w : seqPlotWindowList())
        if (w->plot_ == &p) return statusT(w->openEventEnsemble());
      return kErrNotSupported;
    };
    // A copy of the event information's peak graph carries the image's record and the text a
    // figure layout shows beside the event.
    EventDetectInfoWindow::addItemMaker([](EventDetect& d, PasteboardItemNS* item) {
      auto* det = dynamic_cast<EventDetectSeqPlot*>(&d);
      if (!det || !det->plot) return false;
      *item = seqPlotEventLayoutItem(*det);
      return true;
    });
    // The event information's File records and broadcasts go to the window of the detector's
    // plot (a time-course plot's detectors and the sparse-pixel plot's spike detectors alike).
    eventInfoOwnerWindowFinder() = [](EventDetect& d) -> EventInfoOwnerWindow* {
      auto* det = dynamic_cast<EventDetectSeq*>(&d);
      if (!det || !det->plot) return nullptr;
      static SeqPlotInfoOwnerWindow adapter;
      for (SeqPlotWindowT* w : seqPlotWindowList())
        if (w->plot_ == det->plot) {
          adapter.window = w;
          return &adapter;
        }
      return nullptr;
    };
    // A plot dragged onto an ensemble window adds its image, when it names a live plot here.
    EventEnsembleController::setSeqPlotDrop([](const QByteArray& data) -> std::shared_ptr<EventEnsembleExp> {
      SeqPlotBase* p = seqPlotOfItemData(data);
      for (SeqPlotWindowT* w : seqPlotWindowList())
        if (p && w->plot_ == p) return w->eventEnsembleExp();
      return nullptr;
    });
  }
}

PasteboardItemNS seqPlotEventLayoutItem(EventDetectSeqPlot& d) {
  PasteboardItemNS item;
  BioImage* image = d.plot ? d.plot->ownerImage() : nullptr;
  if (image && image->isReadFromFile()) {
    if (const int64_t position = image->packetPosition(); position >= 0) {
      fileT file(image->file);
      item = pasteboardItemForPacket(file, position, image->dataID);
    }
  }
  item.setString(d.layoutDragText(), pbNS::programType(".Layout.additionalText"));
  return item;
}

std::shared_ptr<EventEnsembleExp> SeqPlotWindowT::eventEnsembleExp() {
  std::vector<double> marksSec;
  if (ElOp::EventMarks* marks = ownerMarks())
    for (int64_t i = 0; i < marks->count(); ++i) marksSec.push_back(marks->at(i)->time);
  const QString name = owner_ ? owner_->dataIdText() : plot_->title();
  return eventEnsembleExpFromSeqPlot(*plot_, name, std::move(marksSec));
}

int64_t SeqPlotWindowT::openEventEnsemble() {
  std::shared_ptr<EventEnsembleExp> exp = eventEnsembleExp();
  if (!exp) return kErrGeneral;
  EventEnsembleController::initWithExp(std::move(exp));
  return 0;
}

SeqPlotWindowT::~SeqPlotWindowT() {
  std::vector<SeqPlotWindowT*>& all = seqPlotWindowList();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // The children's windows read this plot: they close first.
  children_.clear();
  // A drag of this window's marker ends with it.
  if (gSeqPlotDragWindow == this) {
    gSeqPlotDrag = 0;
    gSeqPlotDragWindow = nullptr;
  }
}

int64_t SeqPlotWindowT::openWindow(bool visible) {
  const bool opening = !isOpen();
  if (opening) {
    registerNibs();
    if (openPlotWindow(kNib) != 0) return kErrGeneral;
    disclosure_ = addDisclosureButtonToTitleBar(window());
    // The plot area's cursors are the program's: leaving the area gives the arrow back.
    if (QWidget* core = coreView()) core->installEventFilter(seqPlotCursorReset());
  }
  if (visible)
    show();
  else
    hide();
  // A size pasted while the window was closed is its content's, so it is given once the window
  // stands with its menu bar laid out (a shown window lays itself out later, on its own).
  if (opening && openingSize_.x > 0 && openingSize_.y > 0) {
    if (WindowNS* w = window(); w && w->layout()) w->layout()->activate();
    resizeContent(openingSize_, false);
  }
  if (WindowNS* w = window()) w->setTitle(plot_->titleWithFilter());
  return 0;
}

void SeqPlotWindowT::setContentSizeForOpening(vec2<double> size) {
  if (!(size.x > 0 && size.y > 0)) return;
  openingSize_ = size;
  if (isOpen()) resizeContent(size, true);
}

QString SeqPlotWindowT::pasteboardType() { return pbNS::programType(".seqplot"); }

SeqPlotBase* SeqPlotWindowT::plotOfPasteboardItem(const PasteboardItemNS& item) {
  if (!item.hasType(pasteboardType())) return nullptr;
  return seqPlotOfItemData(item.dataForType(pasteboardType()));
}

int SeqPlotWindowT::dragState() { return gSeqPlotDrag; }

PasteboardItemNS SeqPlotWindowT::pasteboardData() {
  PasteboardItemNS item;
  item.setData(seqPlotItemData(plot_->pasteboardKey()), pasteboardType());
  return item;
}

double SeqPlotWindowT::currentTime() const { return owner_ ? plot_->timeOfPoint(owner_->currentFrame) : 0.0; }

// ---- ranges ----

vec2<double> SeqPlotWindowT::xRange() {
  const auto [a, b] = plot_->xRange();
  return {a, b};
}
void SeqPlotWindowT::setXStart(double start) { plot_->setXMin(start); }
void SeqPlotWindowT::setXEnd(double end) { plot_->setXMax(end); }
vec2<double> SeqPlotWindowT::xOptimalRange() {
  const auto [a, b] = plot_->xDataExtent();
  return {a, b};
}
QString SeqPlotWindowT::xUnit() { return QString::fromUtf8(plot_->xAxisUnit()); }
// A child whose values were divided by a power of ten says so at its axis, where its numbers are
// read.
cstring SeqPlotWindowT::yUnit() { return cstring(plot_->valueUnitText()); }
vec2<double> SeqPlotWindowT::yRange() {
  const auto [a, b] = plot_->yRange();
  return {a, b};
}
void SeqPlotWindowT::setYRange(const vec2<double>& r) { plot_->setYRange(r.x, r.y); }
void SeqPlotWindowT::optimizeX() {
  plot_->fitXRange();
  if (isOpen()) redraw();
}
void SeqPlotWindowT::optimizeY() {
  if (plot_->fitYRange() && isOpen()) redraw();
}
vec2<double> SeqPlotWindowT::yOptimalRange() {
  const auto [a, b] = plot_->yDataExtent();
  return {a, b};
}

namespace {

// The cursors of the plot area, by the program's cursor ids.
constexpr int64_t kCursorArrow = 0, kCursorBatsu = 8002, kCursorOpenHand = 8003, kCursorClosedHand = 8006,
                  kCursorHorizontalArrows = 9020, kCursorThinPlus = 18006;

// The rectangle the curves are drawn in: the plot's, less the band of the linked A/D sweep.
rectT<double> seqPlotCurvesRect(SeqPlotBase& plot, const rectT<double>& r) {
  return seqPlotTraceRect(r, plot.linkedAdRecord() != nullptr, seqPlotOptions().adBandEdge1);
}

}  // namespace

// ---- drawing ----

TraceChoice SeqPlotWindowT::drawingChoice() const {
  TraceChoice c;
  const int32_t hovered = owner_ ? owner_->hoveredPlotUnit : -1;
  c.highlight = hovered >= 0 ? hovered : plot_->activeUnit();
  c.ownerShowsOnlyActive = plot_->showsOnlyActive();
  return c;
}

bool SeqPlotWindowT::eventBlinkPhase() const { return SeqRoiBlinkClock::shared().phase(); }

bool SeqPlotWindowT::marksEvents() const {
  for (const std::unique_ptr<EventDetect>& d : plot_->detectors)
    if (d && d->hasData() && (d->dispMode & 3) != 0) return true;
  return false;
}

int32_t SeqPlotWindowT::dashedUnit(bool toScreen) const {
  if (!toScreen || !flashPhase_ || !seqPlotOptions().flashActiveRoi || plot_->showsOnlyActive()) return -1;
  if (!owner_ || owner_->roiList.count() < 2) return -1;
  return drawingChoice().highlight;
}

long SeqPlotWindowT::drawCore(const rectT<double>& dirtyRect) {
  GraphicsContextNS* ctx = GraphicsContextNS::current();
  if (!ctx) return 0;
  QPainter& p = ctx->painter();
  if (owner_ && owner_->haltPlotUpdate) {
    QFont f(QStringLiteral("Geneva"), 20);
    p.save();
    p.setFont(f);
    p.setPen(QColor(128, 128, 128));
    p.drawText(QPointF(20, 40), QStringLiteral("Halting update"));
    p.restore();
    return 0;
  }
  if (owner_ && owner_->timeCoursesStale && owner_->dataLoaded) owner_->calcRoiTimeCourses();
  if (auto* child = dynamic_cast<SeqChildPlot*>(plot_); child && child->needsCompute()) child->compute();
  // A plot without a ROI has nothing to show over its axes: no band, sweep, marker or mark,
  // which would read as belonging to ROIs that are gone.
  if (plot_->unitCount() < 1) return kErrGeneral;
  const rectT<double> r = plotRect();
  const QRect area(saturatingTrunc<int>(r.minX()), saturatingTrunc<int>(r.minY()), saturatingTrunc<int>(r.maxX() - r.minX()),
                   saturatingTrunc<int>(r.maxY() - r.minY()));
  // The analysis marks lie on the curves, which keep above the linked A/D sweep when it shows.
  SeqPlotAnalysisView analysis{seqPlotCurvesRect(*plot_, r), plot_->timeRange(), plot_->yRange(), analyzeDialogOpen};
  const bool hasResults = analysisResults && !analysisResults->empty();
  // On the screen the plot takes the desktop's appearance: a dark palette darkens the analysis
  // bands, the F0 band and the owner's bands as the window's background darkens; a printed or
  // exported plot stays light.
  const QWidget* core = coreView();
  const bool dark = ctx->isDrawingToScreen() && core && TextViewNS::isDarkPalette(core->palette());
  // The bands go over the owner's F0 band and bands and behind the curves.
  std::vector<SeqPlotAnalysisBand> bands;
  if (analysisParam) bands = seqPlotAnalysisBands(*analysisParam, analysis, hasResults, dark);
  const TraceChoice choice = drawingChoice();
  // The selected event blinks with the flash phase, on the screen only.
  const QRectF dirty(dirtyRect.minX(), dirtyRect.minY(), dirtyRect.maxX() - dirtyRect.minX(),
                     dirtyRect.maxY() - dirtyRect.minY());
  paintSeqPlotCurves(p, *plot_, area, ratio_, {}, dark, &choice, dashedUnit(ctx->isDrawingToScreen()),
                     ctx->isDrawingToScreen() && eventBlinkPhase(), dirty.isEmpty() ? nullptr : &dirty,
                     ctx->isDrawingToScreen(), &bands);
  // A linked event counter draws its rate over the same seconds in the lowest fifth.
  if (auto* disk = dynamic_cast<SeqImageOnDisk*>(owner_))
    if (auto* counter = qobject_cast<TinyEventCounter*>(disk->linkedEventCounter.data())) {
      const double start = double(disk->recordTimeSec) + double(disk->recordTimeFraction) / 65535.0;
      std::pair<double, double> seconds;
      if (seqPlotCounterSeconds(plot_->timeRange(), start, counter->expTimeSec(), &seconds)) {
        GraphCanvasNS canvas(*ctx);
        graph::CanvasScope scope(&canvas);
        counter->drawSpeedSecRange(vec2<double>(seconds.first, seconds.second), seqPlotCounterBand(r));
      }
    }
  // The record's event marks over the whole plot rectangle, the hovered one brightened.
  if (ElOp::EventMarks* marks = ownerMarks()) {
    const auto [t0, t1] = plot_->timeRange();
    drawEventMarks(&p, marks, r, t0, t1);
  }
  if (analysisParam && hasResults) {
    p.save();
    p.setClipRect(area);
    const std::optional<int> fitUnit =
        plot_->lastFits ? std::optional<int>(plot_->lastFits->timeUnit) : std::optional<int>();
    for (const SeqPlotAnalysisMarks& m :
         seqPlotAnalysisMarks(*plot_, *analysisParam, *analysisResults, analysis, fitUnit)) {
      const QColor ink = QColor::fromRgbF(float(m.colour.red / 65535.0), float(m.colour.green / 65535.0),
                                          float(m.colour.blue / 65535.0));
      QPen dashed(ink, 1);
      dashed.setDashPattern({2, 2});
      p.setPen(dashed);
      for (const auto& [a, b] : m.dashed) p.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
      if (m.fit.size() > 1) {
        QPolygonF curve;
        for (const vec2<double>& q : m.fit) curve << QPointF(q.x, q.y);
        p.setPen(QPen(ink, 1));
        p.drawPolyline(curve);
      }
    }
    p.restore();
  }

  const CurFrameMap map(r, plot_->timeRange(), plot_->yRange());
  if (ctx->isDrawingToScreen() && mouseInside_ && map.contains(mouse_)) {
    const CurFrameReadout text = curFrameReadout(map, mouse_, plot_->timeUnit());
    p.save();
    p.setFont(seqPlotReadoutFont());
    p.setPen(Qt::black);
    const double xr = map.right - 20;
    const QFontMetricsF fm(p.font());
    p.drawText(QPointF(xr - fm.horizontalAdvance(text.value), map.upper + 1 + fm.ascent()), text.value);
    p.drawText(QPointF(xr - fm.horizontalAdvance(text.time), map.upper + 13 + fm.ascent()), text.time);
    p.restore();
  }
  double x = 0;
  if (!(owner_ && owner_->acquisitionState == 2) && currentFrameMarkerX(map, currentTime(), &x)) {
    // Dashes of 2 points, black and white in turn, laid out here: Qt measures a dash pattern in
    // pen widths, but takes a pen thinner than a device pixel as a pixel wide, so a pattern for
    // the half-point pen gave 4-point dashes on a screen of ordinary density and 2 on a dense one.
    QVector<QLineF> dashes[2];
    for (int k = 0; map.upper + 2 * k < map.lower; ++k)
      dashes[k % 2].append(QLineF(x, map.upper + 2 * k, x, std::min(map.upper + 2 * k + 2, map.lower)));
    p.save();
    QPen pen(Qt::black, 0.5);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLines(dashes[0]);
    pen.setColor(Qt::white);
    p.setPen(pen);
    p.drawLines(dashes[1]);
    p.restore();
  }
  if (crossShown_ && ctx->isDrawingToScreen()) {
    p.save();
    p.setPen(QPen(Qt::lightGray, 1));
    p.drawLine(QPointF(crossAt_.x, map.upper), QPointF(crossAt_.x, map.lower));
    p.drawLine(QPointF(map.left, crossAt_.y), QPointF(map.right, crossAt_.y));
    p.restore();
  }
  // The hovered event mark's text, over everything else.
  if (ctx->isDrawingToScreen()) placard_.draw();
  return 0;
}

void SeqPlotWindowT::redraw() { invalidate(nullptr); }

// ---- menu ----

std::vector<SeqPlotMenuItem> SeqPlotWindowT::contextMenuItems() const { return seqPlotContextMenu(menuState()); }

SeqPlotMenuState SeqPlotWindowT::menuState() const {
  SeqPlotMenuState s;
  const SeqPlotOptions& o = seqPlotOptions();
  s.sequencePlot = owner_ != nullptr;
  s.igorInstalled = hooks().igorInstalled && hooks().igorInstalled();
  const int32_t k = plot_->kind;
  s.pixelCountPlotAllowed = k == 1001 || k == 1002 || k == 1005 || k == 1006 || k == 1007;
  s.filterName0 = digitalFilterName(plot_->filter[0], false);
  s.filterName1 = digitalFilterName(plot_->filter[1], false);
  s.hasSecondDataSet = plot_->hasSecondDataSet();
  s.hasDetectors = !plot_->detectors.empty();
  s.flashActiveRoi = o.flashActiveRoi;
  s.showLinkedAd = o.showLinkedAd;
  if (owner_) {
    s.showOnlyActive = owner_->plotOnlyActive;
    s.showMean = owner_->plotShowMean;
    s.showStdev = owner_->plotShowStdev;
    s.hideEach = owner_->plotHideEach;
  }
  return s;
}

ElOp::EventMarks* SeqPlotWindowT::ownerMarks() const {
  return owner_ && hooks().eventMarks ? hooks().eventMarks(owner_) : nullptr;
}

EventMarkShape SeqPlotWindowT::markShape() {
  const auto [t0, t1] = plot_->timeRange();
  return eventMarkShape(plotRect(), t0, t1);
}

bool SeqPlotWindowT::addExportItems(bool testOnly, menuT* menu) {
  if (testOnly || !menu || !menu->nsMenu) return true;
  // Over an event mark the menu is the mark's: its colour, then "log info"; none of the plot's.
  if (ElOp::EventMarks* marks = ownerMarks(); marks && beginMarkDrag(marks, mouse_, markShape())) {
    endMarkDrag();
    menu->insertItem(kMarkColorItem, QStringLiteral("color..."), -1, 0, 0, false);
    menu->insertItem(kMarkLogInfoItem, QStringLiteral("log info"), -1, 0, 0, false);
    return true;
  }
  const std::vector<SeqPlotMenuItem> items = contextMenuItems();
  bool windowItemsDone = false;
  for (const SeqPlotMenuItem& it : items) {
    if (it.submenu == 1 && hooks().makeExportSubmenu) {
      // The File > Export submenu, made anew for this window: its items, then the window's own.
      if (!exportSubmenu_) exportSubmenu_ = hooks().makeExportSubmenu();
      if (exportSubmenu_) {
        exportSubmenu_->create(QString(), nullptr);
        exportSubmenu_->mainWindow = window();
        exportSubmenu_->update();
        if (QAction* a = menu->insertItem(it.tag, it.title, -1, 0, 0, false)) menuT::setSubmenu(a, exportSubmenu_->nsMenu);
        continue;
      }
    }
    if (it.submenu == 1) {
      // The Export submenu, made anew with the text exports of the plot.
      delete exportMenu_;
      exportMenu_ = new QMenu(menu->nsMenu);
      QAction* a = menu->insertItem(it.tag, it.title, -1, 0, 0, false);
      if (a) menuT::setSubmenu(a, exportMenu_);
      exportMenu_->addAction(QStringLiteral("Text as File..."))->setData(QVariant::fromValue<qlonglong>(kCmdTextExport));
      exportMenu_->addAction(QString::fromUtf8(kSeqPlotRawTextExportItem))
          ->setData(QVariant::fromValue<qlonglong>(kCmdRawTextExport));
      QObject::connect(exportMenu_, &QMenu::triggered, exportMenu_, [this](QAction* act) {
        messageT m;
        m.code = act->data().toLongLong();
        doCommand(&m);
      });
      continue;
    }
    if (!windowItemsDone && it.tag == seqPlotTag::dispRange) {
      // The window layer's "Export to Igor", "Export to Excel" and "Copy as text".
      windowT::addExportItems(false, menu);
      windowItemsDone = true;
    }
    if (it.submenu == 2) {
      delete timeUnitMenu_;
      timeUnitMenu_ = new QMenu(menu->nsMenu);
      QAction* a = menu->insertItem(it.tag, it.title, -1, 0, 0, false);
      if (a) menuT::setSubmenu(a, timeUnitMenu_);
      for (const SeqPlotMenuItem& u : seqPlotTimeUnitMenu(plot_->timeUnit())) {
        QAction* ua = timeUnitMenu_->addAction(u.title);
        ua->setData(QVariant::fromValue<qlonglong>(u.tag));
        ua->setCheckable(true);
        ua->setChecked(u.checked);
      }
      QObject::connect(timeUnitMenu_, &QMenu::triggered, timeUnitMenu_,
                       [this](QAction* act) { menuAction(timeUnitMenu_, act->data().toLongLong()); });
      continue;
    }
    seqPlotAddItem(menu, it);
    if (it.tag == seqPlotTag::dispRange) menu->insertItem(cmd::appendToFrontLayout, QStringLiteral("To Layout..."), -1, 'L', 0, false);
  }
  // Without Igor Pro the disabled "Smooth..." item leaves its reason for whoever asks.
  if (owner_ && !(hooks().igorInstalled && hooks().igorInstalled())) errorMessage("%s", kSeqPlotIgorMissing);
  return true;
}

bool SeqPlotWindowT::menuAction(QMenu* menu, int64_t tag) {
  if (menu && exportSubmenu_ && menu == exportSubmenu_->nsMenu) {
    exportSubmenu_->doMenuCommand(tag);
    return true;
  }
  if (menu && menu == timeUnitMenu_) {
    // A sequence's plot tells the image's windows itself.
    plot_->setTimeUnit(int(tag));
    if (!owner_) redraw();
    return true;
  }
  return command(tag);
}

void SeqPlotWindowT::post(int64_t code, int64_t value1) {
  if (hooks().postToWindows)
    hooks().postToWindows(code, value1);
  else
    postMessageToWindows(code, value1);
}

void SeqPlotWindowT::toChildWindows(int64_t code) {
  if (owner_)
    owner_->sendToChildWindows(code);
  else
    redraw();
}

bool SeqPlotWindowT::command(int64_t tag) {
  using namespace seqPlotTag;
  Hooks& h = hooks();
  auto viaHook = [this](const std::function<int64_t(SeqPlotWindowT*)>& f) {
    if (f) f(this);
    return true;
  };
  if (tag == kMarkColorItem) {
    // The mark the menu was opened over is still the interaction's.
    const bool done = h.markMenuCommand ? h.markMenuCommand(int(tag)) : runMarkMenuCommand(int(tag));
    if (done) redraw();
    return true;
  }
  if (tag == kMarkLogInfoItem) {
    const QString text = marksAsText(ownerMarks(), plot_->timeUnit());
    if (!text.isEmpty() && h.appendToLog) h.appendToLog(text);
    return true;
  }
  switch (tag) {
    case smooth:
    case differentiate:
    case integrate:
    case pixelCount:
      if (h.openChildPlot)
        h.openChildPlot(this, tag);
      else
        openChild(tag);
      return true;
    case searchEvents:
      if (h.searchEvents) return viaHook(h.searchEvents);
      SeqPlotSearchEventsWindow::run(this);
      return true;
    case dispRange:
      if (h.dispRangeDialog)
        h.dispRangeDialog(this);
      else
        SeqImageDispRangeDialog::run(this);
      return true;
    case filter0:
    case filter1: {
      const int d = int(tag - filter0);
      // Each change shows at once: the plot filters again and redraws.
      const int64_t st = h.runFilterDialog
                             ? h.runFilterDialog(this, d)
                             : runDigitalFilterDialog(&plot_->filter[d], this, [this] {
                                 plot_->dropFilteredCaches();
                                 redraw();
                               }, seqPlotFilterDialogTitle(window() ? window()->title() : QString(), d));
      if (st == 256) return true;  // another filter dialog is open
      messageT m;
      m.code = kCmdFilterChanged;
      m.value1 = int64_t(reinterpret_cast<intptr_t>(owner_));
      doCommand(&m);
      if (WindowNS* w = window()) w->setTitle(plot_->titleWithFilter());
      // The filters are stored with the image's parameters: its header goes back with them.
      plot_->markOwnerChanged();
      return st == 0 || st == kErrCancel;
    }
    case timeUnit: {
      messageT m;
      m.code = tag;
      return doCommand(&m) == 0;
    }
    case options:
      if (h.optionsDialog)
        h.optionsDialog(this);
      else
        runOptionsDialog();
      return true;
    case seqPlotTag::analyze:
      if (h.analyze) return viaHook(h.analyze);
      this->analyze();
      return true;
    case eventDetection:
      if (h.eventDetection) return viaHook(h.eventDetection);
      seqPlotEventDetectionCommand(*plot_, []() {
        return alertError(QString(), 1, "Remove the Event Detection result?") == 0;
      });
      redraw();
      return true;
    case ensemble:
      if (h.eventEnsemble) return viaHook(h.eventEnsemble);
      openEventEnsemble();
      return true;
    case histogram: {
      if (h.histogram) return viaHook(h.histogram);
      std::vector<RGBColor> colours;
      for (int32_t k = 0; k < plot_->unitCount(); ++k) colours.push_back(plot_->unitColor(k));
      SeqPlotHistogramWindow::open(*plot_, colours);
      return true;
    }
    case flashActive:
      seqPlotOptions().flashActiveRoi = !seqPlotOptions().flashActiveRoi;
      post(kCmdRedraw, 0);
      return true;
    case onlyActive:
      if (owner_) owner_->plotOnlyActive = !owner_->plotOnlyActive;
      toChildWindows(kCmdRedraw);
      return true;
    case showMean:
    case showStdev:
    case hideEach:
      if (owner_) {
        bool& flag = tag == showMean ? owner_->plotShowMean : tag == showStdev ? owner_->plotShowStdev : owner_->plotHideEach;
        flag = !flag;
      }
      post(kCmdRedraw, 0);
      return true;
    case linkedAd:
      seqPlotOptions().showLinkedAd = !seqPlotOptions().showLinkedAd;
      post(kCmdLinkedAdChanged, 0);
      return true;
    default: {
      messageT m;
      m.code = tag;
      return doCommand(&m) == 0;
    }
  }
}

bool SeqPlotWindowT::keyDown(const EventNS& event) {
  // The arrows are the sequence's keys, as in its own window: frames or packets step, and with
  // Shift the previous or next ROI becomes the active one.
  if ((event.keyChar() == keyNS::LeftArrow || event.keyChar() == keyNS::RightArrow) && owner_) {
    if (windowT* imageWindow = hooks().imageWindow ? hooks().imageWindow(owner_) : nullptr)
      return imageWindow->keyDown(event);
    return owner_->keyDown(event.modifierFlags, event.keyChar());
  }
  // Command-T is the sequence's "tiled plots": the plots stand beside the image window or free.
  if ((event.keyChar() == u'T' || event.keyChar() == u't') && (event.modifierFlags & modNS::Command) && owner_)
    return owner_->keyDown(event.modifierFlags, u't');
  if (event.keyChar() == keyNS::Escape && !(event.modifierFlags & modNS::Command)) {
    redraw();
    return true;
  }
  return PlotWindowT::keyDown(event);
}

bool SeqPlotWindowT::activate(bool becameMain) {
  if (becameMain && !plot_->detectors.empty()) showActiveEventDetector(*plot_);
  return PlotWindowT::activate(becameMain);
}

// ---- commands ----

int64_t SeqPlotWindowT::textExport(bool allPoints, bool rawValues) {
  if (!hooks().savePanel) return kErrCancel;
  const QString path = hooks().savePanel(QStringLiteral("%1.txt").arg(plot_->windowTitle()),
                                         QString::fromUtf8(kSeqPlotExportMessage));
  if (path.isEmpty()) return kErrCancel;
  // Whatever answered the panel, the plot's text never replaces an open window's file.
  if (const statusT st = refuseOpenSource(path)) return st;
  plot_->refreshValuesForExport();
  return plot_->exportTextTable(path, allPoints, rawValues);
}

int64_t SeqPlotWindowT::copyText() {
  plot_->refreshValuesForExport();
  const QString text = plot_->textTable(false, false);
  PasteboardNS& pb = PasteboardNS::general();
  pb.clearContents();
  return pb.writeObjects({PasteboardWriterNS::string(text)}) ? 0 : kErrNotSupported;
}

namespace {

// The Copy Special submenu of the plot windows: its items go to the key window as 30035 with
// the item's tag, so the plot that is in front copies itself.
class SeqPlotCopySpecialMenu : public menuT {
 public:
  int64_t doMenuCommand(int64_t tag) override {
    WindowNS* key = ApplicationNS::exists() ? NSApp()->keyWindow() : nullptr;
    if (!key) return kErrNotHandled;
    messageT m;
    m.code = cmd::copySpecial;
    m.value1 = tag;
    return deliverMessage(key, &m);
  }
};

}  // namespace

menuT* SeqPlotWindowT::copySpecialMenu() {
  // Made on first use and kept for the program's run, like the menu bar it hangs in.
  static menuT* menu = [] {
    auto* m = new SeqPlotCopySpecialMenu;
    m->create(QStringLiteral("Copy Special"), nullptr);
    m->appendItemf(1, "plot as TEXT", -1, true);
    return static_cast<menuT*>(m);
  }();
  return menu;
}

statusT SeqPlotWindowT::exportToExcel(QString* path) {
  if (path) path->clear();
  // The plot's own export: a new workbook, the lapse column under "<name>_lapse", the chart.
  const QString name = plot_->title().isEmpty() ? QStringLiteral("time courses") : plot_->title();
  ExcelTimeCourseOptions options;
  if (owner_) {
    options.leaveOutSingleRois = owner_->plotHideEach;
    options.mean = owner_->plotShowMean;
    options.stdev = owner_->plotShowStdev;
  }
  SpreadsheetWorkbook book;
  if (const statusT st = excelExportTimeCourses(*plot_, book, plot_->pointRange(), name, name + QStringLiteral("_lapse"),
                                                plot_->valueUnitText(), true, 0, 0, 1.0, options))
    return st;
  return excelSaveAndOpen(book, name, path);
}

bool SeqPlotWindowT::isSequenceTimeCoursePlot() const {
  return owner_ && dynamic_cast<const SeqPlot*>(plot_) && plot_->kind >= 1001 &&
         plot_->kind < 1001 + SeqImage::kSeriesCount;
}

int64_t SeqPlotWindowT::doCommand(messageT* msg) {
  if (!msg) return kCommandNotHandled;
  const int64_t code = msg->code;
  const auto isOwnerImage = [this](int64_t v) {
    return v == int64_t(reinterpret_cast<intptr_t>(owner_)) ||
           (owner_ && v == int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(owner_))));
  };
  switch (code) {
    case 30015:
    case 30017:
    case 30026:
      return 0;
    case kCmdTextExport:
      return textExport(false, false);
    case 30027:
      return plot_->exportToR();
    case 30019:
    case 30024:
    case 30025:
    case cmd::exportIgor: {
      // A raw or ratio plot of the sequence exports the sequence's plots together, through
      // the sequence's own export (its Igor Pro layout dialog, its workbook).
      if (isSequenceTimeCoursePlot()) return owner_->doMenuCommand(code, msg->value1, msg->value2, msg->pointer);
      if (code == 30025) return exportToExcel();
      if (code != cmd::exportIgor) return 0;
      const auto [first, last] = plot_->pointRange();
      const QByteArray base = plot_->title().toUtf8();
      const QByteArray lapse = base + "_lapse";
      return plot_->exportToIgor(first, last, base.constData(), lapse.constData(), nullptr, 0.1f, true, false, false,
                                 false, true);
    }
    case cmd::liveResizeEnded:
      // A raw or ratio plot resized by the user sets the size the image's tiled plots take.
      if (isSequenceTimeCoursePlot() && hooks().arrangeWithPlot) hooks().arrangeWithPlot(this);
      break;
    case kCmdRawTextExport:
      return textExport(true, true);
    case 30013:
      // The File > Export submenu asks for the window's own items: the raw data as text.
      if (auto* menu = reinterpret_cast<menuT*>(msg->value1))
        menu->insertItem(kCmdRawTextExport, QString::fromUtf8(kSeqPlotRawTextExportItem), -1, 0, 0, false);
      break;
    case 30014:
      if (msg->value1 == kCmdRawTextExport) return textExport(true, true);
      break;
    case cmd::copyText:
      return copyText();
    case cmd::copySpecial:
      if (msg->value1 == 1) return copyText();
      break;
    case 30034:
      if (msg->pointer) *msg->pointer = int64_t(reinterpret_cast<intptr_t>(copySpecialMenu()));
      return 0;
    case cmd::packetLocation:
      // The plot's data record is its sequence: handed over as an image, never as a packet.
      if (auto* record = reinterpret_cast<DataRecordHandOver*>(msg->value1))
        record->setImage(owner_ ? static_cast<BioImage*>(owner_) : nullptr);
      return 0;
    case cmd::imageWindowOfPlot:
      if (auto* out = reinterpret_cast<windowT**>(msg->value1))
        *out = owner_ && hooks().imageWindow ? hooks().imageWindow(owner_) : nullptr;
      return 0;
    case 31030:
      if (msg->value1 == 4068) return analyze();
      [[fallthrough]];
    case 30076:
    case 30077:
    case 31032:
      // Frame steps and the fast animation: the image window carries them out, as for its own
      // keys and buttons.
      if (windowT* imageWindow = owner_ && hooks().imageWindow ? hooks().imageWindow(owner_) : nullptr)
        return imageWindow->doCommand(msg);
      [[fallthrough]];
    case 31029:
    case 30048:
    case 30049:
    case 30050:
    case 30051:
      // Undo and redo (and their validation) and the option-menu records are the image's.
      return owner_ ? owner_->doMenuCommand(code, msg->value1, msg->value2, msg->pointer) : kCommandNotHandled;
    case 31035:
      if (owner_) owner_->doMenuCommand(code, msg->value1, msg->value2, msg->pointer);
      return 0;
    case 31047:
      // The shared settings changed: this plot's results no longer answer them.
      plot_->lastFits.reset();
      if (!results_.empty()) {
        results_.clear();
        results_.shrink_to_fit();
        if (isOpen()) redraw();
      }
      return 0;
    case 30064:
      if (const char* name = seqPlotKindName(plot_->kind); name && msg->value1)
        *reinterpret_cast<QString*>(msg->value1) = QString::fromUtf8(name);
      return 0;
    case kCmdFrameChanged:
      if (isOpen() && window() && window()->isVisible()) redraw();
      return 0;
    case 31048:
    case 31049:
      plot_->dropCachesForCommand(code);
      return 0;
    case 31053:
      // The means of a frame changed: the filtered values are stale before the axis is fitted
      // to them.
      plot_->dropCachesForCommand(code);
      if (plot_->canPlot() && plot_->fitYRange() && isOpen()) redraw();
      return 0;
    case 31041:
      if (msg->pointer && *msg->pointer) return 0;
      for (Child& c : children_)
        if (c.window->doCommand(msg) == 0 && msg->pointer && *msg->pointer) return 0;
      if (plot_->hasPlotState()) {
        if (msg->pointer) *msg->pointer = 1;
        return 0;
      }
      break;
    case 31042: {
      // The children's elements come first, each tagged with this plot's kind; a failed write
      // ends only that child's element.
      auto* file = reinterpret_cast<fileT*>(msg->value1);
      if (file)
        for (Child& c : children_) {
          const std::vector<uint8_t> element = plot_->childStateElement(*c.plot, c.plot->childKind());
          if (!element.empty()) file->write(int64_t(element.size()), element.data());
        }
      if (plot_->hasPlotState() && file) {
        const std::vector<uint8_t> element = plot_->plotStateElement();
        if (element.empty()) return 0;
        return file->write(int64_t(element.size()), element.data());
      }
      break;
    }
    case 31043: {
      plot_->dropFilteredCaches();
      bool handled = false;
      const statusT st = plot_->restorePlotStateElement(
          int32_t(msg->value1), reinterpret_cast<const uint8_t*>(msg->pointer), msg->value2, &handled);
      if (handled) return st;
      break;
    }
    case 31037:
      // The image's display limits changed: a pixel-count child counts again.
      if (isOwnerImage(msg->value1)) {
        if (auto* child = dynamic_cast<SeqChildPlot*>(plot_); child && child->childKind() == 103) {
          child->dirty = true;
          if (isOpen()) redraw();
        }
        for (Child& c : children_) c.window->doCommand(msg);
      }
      break;
    case 31054:
      // The time courses were recomputed: the children compute again at their next drawing.
      for (Child& c : children_) {
        c.plot->dirty = true;
        c.window->doCommand(msg);
      }
      plot_->needsEventDetection = true;
      return 0;
    case kCmdFilterChanged:
      if (isOwnerImage(msg->value1)) {
        plot_->dropFilteredCaches();
        redraw();
      }
      break;
    case kCmdActiveRoiChanged:
      // The event information follows the ROI made active (here or anywhere else), and the
      // highlighted curve moves with it.
      if (isOwnerImage(msg->value1)) {
        if (!plot_->detectors.empty()) showActiveEventDetector(*plot_);
        if (isOpen()) redraw();
      }
      break;
    case 31057:
      // Every blink step: the active ROI's dashes turn only when the notice flashes it (0); the
      // selected event follows the program's clock, so the plot redraws for it alone otherwise.
      if (msg->value1 == 0) {
        flashPhase_ = !flashPhase_;
        if (isOpen()) redraw();
      } else if (isOpen() && marksEvents()) {
        redraw();
      }
      return 0;
    case kCmdRedraw:
      if (isOpen()) redraw();
      return 0;
    case 31050:
      close();
      return 0;
    case 31051:
      if (isOpen()) hide();
      return 0;
    case 31056:
      if (isOpen() && window() && !window()->isVisible()) show();
      return 0;
    default:
      break;
  }
  return PlotWindowT::doCommand(msg);
}

void SeqPlotWindowT::requestClose() {
  hide();
  if (owner_ && SeqImage::hooks().arrangeChildWindows) SeqImage::hooks().arrangeChildWindows(owner_);
}

// ---- analysis ----

std::function<int64_t(SeqPlotWindowT*, SeqPlotAnalyzeParam*)>& SeqPlotWindowT::analyzeDialogRunner() {
  static std::function<int64_t(SeqPlotWindowT*, SeqPlotAnalyzeParam*)> runner;
  return runner;
}

int64_t SeqPlotWindowT::analyze() {
  SeqPlotAnalyzeParam& param = seqPlotAnalyzeParam();
  const auto& runner = analyzeDialogRunner();
  const int64_t answer = runner ? runner(this, &param) : SeqImagePlotAnalyzeDialog::run(this, &param);
  // The dialog's bands go whatever it answered; the settings stay those every plot shares.
  analyzeDialogOpen = false;
  analysisParam = &param;
  if (answer != 0) {
    if (isOpen()) redraw();
    return answer;
  }
  if (plot_->unitCount() < 1) return kErrGeneral;
  QString text;
  const QString dataId = owner_ ? owner_->dataIdText() : QString();
  const statusT st = analyzePlot(*plot_, param, dataId, &results_, &text);
  analysisResults = &results_;
  // The plot's Igor graph shows the fitted curves of this analysis.
  if (st == 0) {
    auto fits = std::make_shared<SeqPlotFitsForIgor>();
    fits->param = param;
    fits->results = results_;
    analysisFitSpan(*plot_, param, &fits->first, &fits->last);
    fits->timeUnit = plot_->timeUnit();
    plot_->lastFits = std::move(fits);
  } else {
    plot_->lastFits.reset();
  }
  if (st == 0 && hooks().appendToLog) hooks().appendToLog(text);
  if (isOpen()) redraw();
  return st;
}

// ---- mouse ----

vec2<double> SeqPlotWindowT::mouseInCore(const EventNS& event) const {
  const QWidget* core = coreView();
  if (!core) return {0, 0};
  const QPointF p = event.locationInView(core);
  return {p.x(), p.y()};
}

rectT<double> SeqPlotWindowT::curvesRect() { return seqPlotCurvesRect(*plot_, plotRect()); }

void SeqPlotWindowT::setActiveRoi(int32_t unit) {
  if (!owner_) return;
  const int32_t n = int32_t(owner_->roiList.count());
  owner_->activeRoi = unit < 0 || n < 1 ? -1 : std::min(unit, n - 1);
  post(kCmdActiveRoiChanged, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(owner_))));
}

void SeqPlotWindowT::mouseLeft() {
  if (!mouseInside_) return;
  mouseInside_ = false;
  redraw();
}

bool SeqPlotWindowT::mouseMoved(const EventNS& event) {
  mouse_ = mouseInCore(event);
  if (rangePicking.picker) {
    cursorSet(cursorForID(rangePicking.picker->cursorAt(mouse_, visibleRect(), plot_->timeRange())));
    return true;
  }
  const rectT<double> r = plotRect();
  const CurFrameMap map(r, plot_->timeRange(), plot_->yRange());
  if (owner_) owner_->hoveredPlotUnit = -1;
  const bool wasInside = mouseInside_;
  mouseInside_ = map.contains(mouse_);
  if (!mouseInside_) {
    // The readout drawn at the last position inside goes.
    if (clearMarkHover(ownerMarks()) || wasInside) redraw();
    cursorSet(cursorForID(kCursorArrow));
    return false;
  }
  // An event found by detection under the mouse: nothing else is hovered.
  if (!plot_->detectors.empty()) {
    int32_t set = 0, event = 0;
    if (const int32_t u = seqPlotEventUnitAt(*plot_, seqPlotCurvesRect(*plot_, r), mouse_, &set, &event); u >= 0) {
      cursorSet(cursorForID(kCursorArrow));
      // The hovered event is drawn as the selected one at once; the selection stays as it was.
      EventDetect& d = *plot_->detectors[size_t(u)];
      const int32_t keptSet = d.selectedSet, keptEvent = d.selectedEvent;
      d.selectedSet = set;
      d.selectedEvent = event;
      if (QWidget* core = coreView()) core->repaint();
      d.selectedSet = keptSet;
      d.selectedEvent = keptEvent;
      return true;
    }
  }
  if (ElOp::EventMarks* marks = ownerMarks()) {
    vec2<double> anchor;
    QString text;
    if (hoverMarks(marks, mouse_, markShape(), &anchor, &text)) {
      placard_.setText(text, coreView(), anchor, false);
      cursorSet(cursorForID(kCursorOpenHand));
      redraw();
      return true;
    }
  }
  if (!placard_.text.isEmpty()) placard_.hide();
  if (event.modifierFlags & modNS::Option) {
    cursorSet(cursorForID((event.modifierFlags & modNS::Shift) ? kCursorBatsu : kCursorThinPlus));
  } else if (isNearCurrentFrameMarker(map, r, currentTime(), mouse_, owner_ && owner_->acquisitionState == 2)) {
    cursorSet(cursorForID(kCursorHorizontalArrows));
  } else {
    const PlotPixelMap px(seqPlotCurvesRect(*plot_, r), plot_->timeRange(), plot_->yRange());
    const int32_t unit = unitAtPixel(*plot_, px, mouse_.x, mouse_.y, owner_ && owner_->plotOnlyActive);
    if (owner_) owner_->hoveredPlotUnit = unit;
    // Over a curve the arrow picks its ROI; elsewhere the hand.
    cursorSet(cursorForID(unit >= 0 ? kCursorArrow : kCursorOpenHand));
  }
  // The readout follows the mouse, and a newly hovered curve is highlighted.
  redraw();
  return true;
}

bool SeqPlotWindowT::mouseDown(const EventNS& event) {
  gSeqPlotDrag = 0;
  gSeqPlotDragWindow = nullptr;
  if (rangePicking.picker) {
    // A click outside the visible plot area is the plot's as ever.
    const vec2<double> at = mouseInCore(event);
    const rectT<double> b = visibleRect();
    const bool inside = at.x >= b.minX() && at.x <= b.maxX() && at.y >= b.minY() && at.y <= b.maxY();
    if (rangePicking.picker->mouseDown(at, b, plot_->timeRange(), inside)) {
      mouse_ = at;
      return true;
    }
  }
  if (!placard_.text.isEmpty()) placard_.hide();
  mouse_ = mouseInCore(event);
  const rectT<double> r = plotRect();
  const CurFrameMap map(r, plot_->timeRange(), plot_->yRange());
  // A click on an event found by detection selects it (and its ROI, unless the active ROI's own
  // event was hit) and shows it in the event information.
  if (!plot_->detectors.empty()) {
    const int32_t active = plot_->activeUnit();
    if (const int32_t hit = seqPlotSelectEventAt(*plot_, seqPlotCurvesRect(*plot_, r), mouse_); hit >= 0) {
      if (hit != active) setActiveRoi(hit);
      showActiveEventDetector(*plot_);
      redraw();
      return true;
    }
  }
  // What the click may change next (a mark, the current frame) can be undone in the image.
  if (owner_) owner_->pushParamUndo();
  // A mark under the mouse is taken before the Option readout and the current-frame marker.
  if (ElOp::EventMarks* marks = ownerMarks(); marks && beginMarkDrag(marks, mouse_, markShape())) {
    gSeqPlotDrag = 2;
    gSeqPlotDragWindow = this;
    cursorSet(cursorForID(kCursorClosedHand));
    redraw();
    return true;
  }
  if (event.modifierFlags & modNS::Option) {
    const QString line = curFrameLogLine(map, mouse_, plot_->timeUnit());
    if (hooks().appendReadoutToLog)
      hooks().appendReadoutToLog(line);
    else if (hooks().appendToLog)
      hooks().appendToLog(line);
    // With Shift a cross through the point read out, over the whole plot.
    if (event.modifierFlags & modNS::Shift) {
      crossShown_ = true;
      crossAt_ = mouse_;
      redraw();
    }
    return true;
  }
  if (isNearCurrentFrameMarker(map, r, currentTime(), mouse_, owner_ && owner_->acquisitionState == 2)) {
    // The side panel shows the image whose frames the marker is about to step through.
    if (owner_) owner_->updateUtilPanel(false);
    gSeqPlotDrag = 1;
    gSeqPlotDragWindow = this;
    cursorSet(cursorForID(kCursorClosedHand));
    return true;
  }
  const PlotPixelMap px(seqPlotCurvesRect(*plot_, r), plot_->timeRange(), plot_->yRange());
  setActiveRoi(unitAtPixel(*plot_, px, mouse_.x, mouse_.y, owner_ && owner_->plotOnlyActive));
  return false;
}

bool SeqPlotWindowT::mouseDragged(const EventNS& event) {
  if (rangePicking.picker && rangePicking.picker->mouseDragged(mouseInCore(event))) {
    redraw();
    const SeqPlotAnalysisRange& r = seqPlotAnalysisRange(rangePicking.picker->grabbed());
    if (rangePicking.rangeMoved) rangePicking.rangeMoved(r.startTag, r.endTag);
    return true;
  }
  if (gSeqPlotDrag == 0 || gSeqPlotDragWindow != this) return false;
  mouse_ = mouseInCore(event);
  if (gSeqPlotDrag == 2) {
    dragMark(mouse_);
    redraw();
    return true;
  }
  // The time under the mouse over the whole core view, not the plot rectangle.
  const rectT<double> bounds = visibleRect();
  const CurFrameMap map(bounds, plot_->timeRange(), plot_->yRange());
  const int64_t frame = plot_->firstFrameAtOrAfter(float(map.timeAtX(mouse_.x)));
  // A line scan's points are the lines of its frame, no frames to show.
  if (owner_ && !owner_->isLineScanImage() && frame != owner_->currentFrame) {
    owner_->selectFrame(frame, true);
    redraw();
  }
  return true;
}

void SeqPlotWindowT::mouseUp(const EventNS&) {
  bool moved = false;
  if (rangePicking.picker && rangePicking.picker->mouseUp(&moved)) {
    if (moved && rangePicking.rangeDragEnded) rangePicking.rangeDragEnded();
    return;
  }
  if (crossShown_) {
    crossShown_ = false;
    redraw();
  }
  if (gSeqPlotDrag == 2 && gSeqPlotDragWindow == this) endMarkDrag();
  // The closed hand of a marker drag goes with the button.
  if (gSeqPlotDrag == 1 && gSeqPlotDragWindow == this) cursorSet(cursorForID(kCursorArrow));
  gSeqPlotDrag = 0;
  gSeqPlotDragWindow = nullptr;
}

int64_t SeqPlotWindowT::runOptionsDialog() { return runSeqPlotOptionsDialog(this); }

SeqChildPlot* SeqPlotWindowT::childPlot(int64_t kind) const {
  for (const Child& c : children_)
    if (c.plot->childKind() == kind) return c.plot.get();
  return nullptr;
}

SeqPlotWindowT* SeqPlotWindowT::childWindow(int64_t kind) const {
  for (const Child& c : children_)
    if (c.plot->childKind() == kind) return c.window.get();
  return nullptr;
}

int64_t SeqPlotWindowT::openChild(int64_t kind) {
  // A second request for the same kind sets the existing child up again: its window shown, its
  // values computed anew and its value axis fitted to them, as at the first request.
  if (SeqPlotWindowT* w = childWindow(kind)) {
    SeqChildPlot* child = childPlot(kind);
    if (const int64_t st = w->openWindow(true)) return st;
    const statusT st = child->compute();
    if (st == 0) child->fitYRange();
    windowT::select(w);
    return st;
  }
  Child c;
  c.plot = std::make_unique<SeqChildPlot>(plot_, int32_t(kind));
  // A child plot keeps its parent's F0 band: the same frames on the same time axis.
  c.window = std::make_unique<SeqPlotWindowT>(c.plot.get(), owner_, ratio_);
  SeqChildPlot* child = c.plot.get();
  SeqPlotWindowT* w = c.window.get();
  children_.push_back(std::move(c));
  if (const int64_t st = w->openWindow(true)) return st;
  // Beside the parent, with its size: a plot the user has enlarged gets a child as large, whose
  // curves line up with the parent's.
  if (isOpen()) {
    if (WindowNS *mine = window(), *childWin = w->window(); mine && childWin) {
      const QRectF parentFrame = mine->frame().normalized();
      QRectF f = childWin->frame().normalized();
      f.setSize(parentFrame.size());
      childWin->setFrame(f);
    }
    windowT::moveWindowSideBySide(w, this, true, 0);
  }
  const statusT st = child->compute();
  if (st == 0) child->fitYRange();
  windowT::select(w);
  return st;
}
