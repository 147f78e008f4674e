#include "ephys/data/view/AdPeakPlotView.h"
#include "platform/gui/FontNS.h"

#include "ephys/data/view/AdPeakMarksView.h"
#include "ephys/data/view/AdPeakPlotNoteDialog.h"
#include "ephys/data/AdPeakGlobals.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/WindowNS.h"
#include "core/fileT.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphPrimitives.h"
#include "ui/messageT.h"
#include "ui/windowT.h"
#include "core/qvStatus.h"
#include "core/sprintfNS.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// One drag for the whole program: the window whose record cursor is being dragged.
const AdPeakPlotWindowT* gAdPeakPlotDrag = nullptr;

constexpr int64_t kPeakPlotIgorAvailable = 30019;
constexpr int64_t kPeakPlotIgorExport = 30020;
constexpr int64_t kPeakPlotNothing = 30059;
constexpr int64_t kPeakPlotNote = 30060;
constexpr int64_t kPeakPlotWindowOf = 31013;
constexpr int64_t kPeakPlotRedraw = 31019;

QFont adPeakPlotFont() {
  if (const QString f = installedFontFamily(QStringLiteral("Geneva")); !f.isEmpty()) return QFont(f, 9);
  if (const QString f = installedFontFamily(QStringLiteral("Helvetica")); !f.isEmpty()) return QFont(f, 12);
  return QFont();
}

// The unit text of a measure's axes: its channel's unit, per millisecond for the slopes.
QString adPeakPlotAxisUnit(const AdPeak& owner, const AdPeak::Peak& p) {
  QString unit;
  if (p.peakchan >= 0 && p.peakchan < owner.channel_num && p.peakchan < AdConv::kMaxChannels) {
    unit = owner.channels[p.peakchan].unitText();
  }
  if (p.peak_mode == 6 || p.peak_mode == 7) unit += QStringLiteral("/ms");
  return unit;
}

// The colour the label and the read-out boxes are cleared to: the program-wide background of an
// image export, else the control background on screen (the palette's, so that a dark appearance
// gets its own) and white on paper.
QColor adPeakPlotBackground(const QWidget* view, bool toScreen) {
  if (const auto& bg = graph::gBackgroundColorOverride)
    return QColor::fromRgbF(float(bg->r), float(bg->g), float(bg->b), float(bg->a));
  if (!toScreen) return Qt::white;
  return view ? view->palette().color(QPalette::Base) : QPalette().color(QPalette::Base);
}

// The pasteboard item of the A/D window that owns the plot: the packet of the record it shows.
// Empty when the owner is no window (a plot of a bare record).
PasteboardItemNS adPeakPlotOwnerItem(const AdPeakPlot* plot) {
  auto* owner = plot ? dynamic_cast<windowT*>(plot->owner) : nullptr;
  return owner ? owner->pasteboardData() : PasteboardItemNS();
}

}  // namespace

// ---- the window ---------------------------------------------------------------------------------

void AdPeakPlotWindowT::registerNibs() {
  PlotWindowT::registerNibs();
  if (!nibNS::hasNib(QString::fromLatin1(kNib)))
    nibNS::registerNib(QString::fromLatin1(kNib),
                       [](WindowControllerNS* owner) { return buildWindow(owner, new PeakPlotViewNS); });
}

AdPeakPlotWindowT::AdPeakPlotWindowT(AdPeakPlot* plot) : plot_(plot) {}

AdPeakPlotWindowT::~AdPeakPlotWindowT() {
  if (gAdPeakPlotDrag == this) gAdPeakPlotDrag = nullptr;
  if (plot_) {
    plot_->isOpen = false;
    plot_->invalidate = nullptr;
  }
}

int64_t AdPeakPlotWindowT::openWindow(bool show, const QString& title) {
  if (!isOpen()) {
    registerNibs();
    if (openPlotWindow(kNib) != 0) return kErrGeneral;
    fitMainView();
    setupMenu();
    // Where the last peak plot was left, kept in the preferences (record 2114): the plots of
    // every A/D window share the one frame. None kept yet (a first run): the nib's own frame.
    const rectT<double>& kept = adPeakGlobals().peakPlotFrame;
    if (WindowNS* w = window(); w && kept.s.x > 0 && kept.s.y > 0)
      w->setStoredFrame(QRectF(kept.o.x, kept.o.y, kept.s.x, kept.s.y));
    // The note of command 30060 (the Log's request) is asked for on this window.
    if (!AdPeakPlot::hasNoteDialog()) installPeakPlotNoteSheet();
  }
  plot_->isOpen = true;
  plot_->invalidate = [this] {
    if (PlotWindowViewNS* v = plotView()) v->setNeedsDisplay(true);
    if (PlotWindowCoreView* c = coreView()) c->setNeedsDisplay(true);
  };
  QString t = title;
  if (t.isEmpty() && plot_->owner) {
    fileT f(plot_->owner->datafile);
    t = sprintfNS("%@ peak plot", QFileInfo(f.fileName()).completeBaseName());
  }
  if (WindowNS* w = window()) w->setTitle(t);
  if (show)
    this->show();
  else
    hide();
  return 0;
}

void AdPeakPlotWindowT::setupMenu(QWidget* view) { setupPopupMenu(view ? view : coreView()); }

bool AdPeakPlotWindowT::isShown() { return isOpen() && window() && window()->isVisibleNS(); }

void AdPeakPlotWindowT::keepFrame() {
  // Only a window on screen has the frame the user gave it; one not shown yet may still be
  // waiting for the window system to place it.
  if (isShown()) {
    const QRectF f = window()->frame();
    adPeakGlobals().peakPlotFrame = rectT<double>(f.x(), f.y(), f.width(), f.height());
  }
}

void AdPeakPlotWindowT::close() {
  keepFrame();
  if (plot_) {
    plot_->isOpen = false;
    plot_->invalidate = nullptr;
  }
  PlotWindowT::close();
}

void AdPeakPlotWindowT::requestClose() { hide(); }

bool AdPeakPlotWindowT::activate(bool becameMain) {
  if (becameMain && plot_ && plot_->owner) plot_->owner->peakPlotBecameMain();
  return false;
}

PasteboardItemNS AdPeakPlotWindowT::pasteboardData() { return adPeakPlotOwnerItem(plot_); }

rectT<double> AdPeakPlotWindowT::plotFrame() {
  const rectT<double> b = visibleRect();
  const double h = std::fabs(b.s.y);
  return rectT<double>(b.o.x, b.o.y + h, b.s.x, -h);
}

bool AdPeakPlotWindowT::dragging() const { return gAdPeakPlotDrag == this; }

// ---- ranges ----

vec2<double> AdPeakPlotWindowT::xRange() { return {plot_->xMin, plot_->xMax}; }
void AdPeakPlotWindowT::setXMin(double v) { plot_->xMin = v; }
void AdPeakPlotWindowT::setXMax(double v) { plot_->xMax = v; }
vec2<double> AdPeakPlotWindowT::fullXRange() { return {plot_->xMin, plot_->xMax}; }
void AdPeakPlotWindowT::setXStart(double start) { setXMin(start); }
void AdPeakPlotWindowT::setXEnd(double end) { setXMax(end); }
vec2<double> AdPeakPlotWindowT::xOptimalRange() { return fullXRange(); }
QString AdPeakPlotWindowT::xUnit() { return QStringLiteral("s"); }
void AdPeakPlotWindowT::optimizeX() {
  plot_->fitXRange();
  if (plot_->invalidate) plot_->invalidate();
}
vec2<double> AdPeakPlotWindowT::yRange() { return {plot_->ranges[0].peakMin, plot_->ranges[0].peakMax}; }
void AdPeakPlotWindowT::setYRange(const vec2<double>& r) {
  plot_->ranges[0].peakMin = r.x;
  plot_->ranges[0].peakMax = r.y;
}
void AdPeakPlotWindowT::optimizeY() {
  for (int i = 0; i < AdPeak::kMeasureCount; ++i) plot_->setDefaultRanges(i);
  if (plot_->invalidate) plot_->invalidate();
}
vec2<double> AdPeakPlotWindowT::yOptimalRange() {
  vec2<double> r{0, 0};
  plot_->fullYRange(&r.x, &r.y);
  return r;
}

// ---- drawing ----

long AdPeakPlotWindowT::drawCore(const rectT<double>&) {
  GraphicsContextNS* ctx = GraphicsContextNS::current();
  if (!ctx) return kErrGeneral;
  QPainter& painter = ctx->painter();
  const rectT<double> f = plotFrame();
  const QFont font = adPeakPlotFont();
  const QColor background = adPeakPlotBackground(coreView(), ctx->isDrawingToScreen());
  // The hover read-out comes with every drawing, also when there is nothing to plot. On the
  // record cursor the open hand is all there is: no read-out, the boxes left alone.
  const bool onCursor = mouseKnown_ && onRecordCursor(mouse_.x, mouse_.y);
  if (mouseKnown_) readout_ = readoutAt(mouse_.x, mouse_.y);
  if (!isOpen() || !plot_->enabled || plot_->units.empty() || plot_->xMax <= plot_->xMin) return kErrGeneral;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double d = AdPeakPlot::markerSize(f);
  for (const AdPeakPlot::Marker& m : plot_->markers(f)) {
    const AdPeak::Peak* p = plot_->owner ? plot_->owner->peak(m.measure) : nullptr;
    painter.setPen(Qt::NoPen);
    painter.setBrush(adPeakColor(p ? (m.base ? p->baseColor : p->peakColor) : nullptr, 1.0));
    painter.drawEllipse(QPointF(m.x, m.y), d / 2, d / 2);
  }
  const QColor ink(Qt::black);
  const double bottom = f.o.y - 2;
  ctx->drawText(QPointF(f.o.x + 2, bottom), sprintfNS("%.0f", plot_->xMin), font, ink);
  // The last unit's time, in the place the x max label takes.
  QFont small = font;
  small.setPointSizeF(9);
  const QString last = AdPeakPlot::clockText(int64_t(plot_->units.back().x));
  // Measured on the device drawn on: a copied picture or a printer sets the text at its own
  // resolution, and the label would end short of its place by the screen's measure.
  const QPaintDevice* device = painter.device();
  const double w = QFontMetricsF(small, device).horizontalAdvance(last);
  const QRectF labelRect(f.o.x + f.s.x - 19 - w, bottom - 11, w, 11);
  painter.fillRect(labelRect, background);
  ctx->drawText(QPointF(labelRect.left(), bottom), last, small, ink);
  if (plot_->owner && plot_->owner->showsRecordCursor()) {
    QPen dash(ink, 1, Qt::CustomDashLine);
    dash.setDashPattern({2, 2});
    painter.setPen(dash);
    const double x = plot_->recordCursorX(f);
    painter.drawLine(QPointF(x, f.o.y), QPointF(x, f.o.y + f.s.y));
  }
  // The read-out boxes at the frame's top-left corner.
  const QFontMetricsF boxMetrics(font, device);
  const double charW = boxMetrics.horizontalAdvance(QLatin1Char('8'));
  const double boxH = boxMetrics.height();
  const double widths[3] = {9 * charW, 20 * charW, 11 * charW};
  double bx = f.o.x + 2;
  const double by = f.o.y + f.s.y + 2;
  for (int k = 0; k < 3 && !onCursor; ++k) {
    const QRectF box(bx, by, widths[k], boxH);
    painter.fillRect(box, background);
    if (!readout_[size_t(k)].isEmpty()) ctx->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, readout_[size_t(k)]);
    bx += widths[k] + charW;
  }
  painter.restore();
  return 0;
}

bool AdPeakPlotWindowT::insideFrame(double mouseX, double mouseY) {
  const rectT<double> f = plotFrame();
  const double top = f.o.y + f.s.y, bottom = f.o.y;
  return mouseX >= f.o.x && mouseX <= f.o.x + f.s.x && mouseY >= std::min(top, bottom) && mouseY <= std::max(top, bottom);
}

bool AdPeakPlotWindowT::onRecordCursor(double mouseX, double mouseY) {
  return insideFrame(mouseX, mouseY) && plot_->nearRecordCursor(mouseX, plotFrame());
}

std::array<QString, 3> AdPeakPlotWindowT::readoutAt(double mouseX, double mouseY) {
  std::array<QString, 3> out;
  const rectT<double> f = plotFrame();
  if (!insideFrame(mouseX, mouseY) || onRecordCursor(mouseX, mouseY)) return out;
  const int64_t i = plot_->unitAfter(mouseX, f);
  if (i < 0) return out;
  const AdPeakPlot::Unit& u = plot_->units[size_t(i)];
  out[0] = AdPeakPlot::clockText(int64_t(u.x));
  const QDateTime t = QDateTime::fromSecsSinceEpoch(plot_->originTime + int64_t(u.x), Qt::LocalTime);
  const QString clock =
      sprintfNS("%02d%s%02d%s%02d%@", t.time().hour(), ":", t.time().minute(), ":", t.time().second(), QString());
  out[1] = sprintfNS("%02d%s%02d%s%04d %@", t.date().month(), "/", t.date().day(), "/", t.date().year(), clock);
  out[2] = QString::fromLatin1(u.dataID, int(strnlen(u.dataID, sizeof u.dataID)));
  return out;
}

// ---- commands and mouse ----

int64_t AdPeakPlotWindowT::doCommand(messageT* msg) {
  if (!msg) return PlotWindowT::doCommand(msg);
  switch (msg->code) {
    case kPeakPlotIgorAvailable:
    case kPeakPlotIgorExport:
    case kPeakPlotNothing:
    case kPeakPlotRedraw:
      return plot_->doCommand(int(msg->code));
    case kPeakPlotNote:
      return plot_->doCommand(int(msg->code), reinterpret_cast<cstring*>(msg->value1));
    case kPeakPlotWindowOf:
      if (msg->pointer) *msg->pointer = reinterpret_cast<int64_t>(static_cast<windowT*>(this));
      return 0;
    case cmd::windowMoved:
    case cmd::windowResized:
    case cmd::storeSettings:
    case cmd::terminate:
      // Moved or resized, and before the preference file is written (File › Update Preference
      // file, the quit): the preferences keep the frame for the next peak plot and the next run.
      keepFrame();
      return PlotWindowT::doCommand(msg);
    default:
      return PlotWindowT::doCommand(msg);
  }
}

bool AdPeakPlotWindowT::menuAction(QMenu* menu, int64_t tag) {
  if (tag != kPeakPlotIgorExport) return PlotWindowT::menuAction(menu, tag);
  messageT msg;
  msg.code = tag;
  alertErrorCode(doCommand(&msg));
  return true;
}

vec2<double> AdPeakPlotWindowT::mouseInCore(const EventNS& event) const {
  PlotWindowCoreView* core = coreView();
  if (!core) return {-1, -1};
  const QPointF p = event.locationInView(core);
  return {p.x(), p.y()};
}

bool AdPeakPlotWindowT::mouseMoved(const EventNS& event) {
  mouse_ = mouseInCore(event);
  mouseKnown_ = true;
  PlotWindowCoreView* core = coreView();
  if (core) core->setCursor(onRecordCursor(mouse_.x, mouse_.y) ? Qt::OpenHandCursor : Qt::ArrowCursor);
  if (core) core->setNeedsDisplay(true);
  return true;
}

bool AdPeakPlotWindowT::mouseDown(const EventNS& event) {
  const vec2<double> m = mouseInCore(event);
  if (!plot_->nearRecordCursor(m.x, plotFrame())) return false;
  gAdPeakPlotDrag = this;
  if (PlotWindowCoreView* core = coreView()) core->setCursor(Qt::ClosedHandCursor);
  return true;
}

bool AdPeakPlotWindowT::mouseDragged(const EventNS& event) {
  if (gAdPeakPlotDrag != this) return false;
  if (plot_->dragRecordCursorTo(mouseInCore(event).x, plotFrame()))
    if (PlotWindowCoreView* core = coreView()) core->repaint();
  return true;
}

void AdPeakPlotWindowT::mouseUp(const EventNS&) {
  if (gAdPeakPlotDrag != this) return;
  gAdPeakPlotDrag = nullptr;
  if (PlotWindowCoreView* core = coreView()) core->setCursor(Qt::ArrowCursor);
}

// ---- the view -----------------------------------------------------------------------------------

AdPeakPlotWindowT* PeakPlotViewNS::adPeakPlot() const { return dynamic_cast<AdPeakPlotWindowT*>(plotWindow()); }

AdPeak* PeakPlotViewNS::adPeak() const {
  AdPeakPlotWindowT* w = adPeakPlot();
  return w ? w->plot()->owner : nullptr;
}

PasteboardWritersNS PeakPlotViewNS::pasteboardWriters() {
  PasteboardWritersNS writers = PlotWindowViewNS::pasteboardWriters();
  const AdPeakPlotWindowT* w = adPeakPlot();
  if (const PasteboardItemNS item = adPeakPlotOwnerItem(w ? w->plot() : nullptr); !item.isEmpty())
    writers.append(PasteboardWriterNS::item(item));
  return writers;
}

void PeakPlotViewNS::updateDispRange() {
  // The base consumes the user's scale change: note it first.
  const bool userScaled = scaleChangedFlag;
  PlotWindowViewNS::updateDispRange();
  AdPeakPlotWindowT* w = adPeakPlot();
  if (!w) return;
  AdPeakPlot* plot = w->plot();
  graph::Graph* g = graph();
  while (g->yAxes.count() < 8) {
    const int64_t n = g->yAxes.count();
    graph::Axis* a = g->addAxisY();
    if (!a) return;
    a->lowSide = n < 4;
  }
  for (int i = 0; i < AdPeak::kMeasureCount; ++i) {
    graph::Axis* peakAxis = g->yAxes.elementAt(i);
    graph::Axis* baseAxis = g->yAxes.elementAt(i + 4);
    AdPeakPlot::Ranges& r = plot->ranges[size_t(i)];
    if (userScaled) {
      r.peakMin = peakAxis->start;
      r.peakMax = peakAxis->start + peakAxis->length;
      r.baseMin = baseAxis->start;
      r.baseMax = baseAxis->start + baseAxis->length;
    } else {
      peakAxis->setRange(r.peakMin, r.peakMax);
      baseAxis->setRange(r.baseMin, r.baseMax);
    }
    const AdPeak* owner = plot->owner;
    const AdPeak::Peak* p = owner ? owner->peak(i) : nullptr;
    peakAxis->label.text = sprintfNS("peak%d", i + 1);
    baseAxis->label.text = sprintfNS("base%d", i + 1);
    const QString unit = p ? adPeakPlotAxisUnit(*owner, *p) : QString();
    peakAxis->unit.text = unit;
    baseAxis->unit.text = unit;
    const bool valid = p && p->isValid();
    peakAxis->visible = valid && r.peakMin != r.peakMax;
    baseAxis->visible = valid && r.baseMin != r.baseMax;
  }
}

// ---- opening ------------------------------------------------------------------------------------

AdPeakPlotWindowT* openPeakPlotWindow(AdPeakPlot* plot, bool show, const QString& title) {
  if (!plot) return nullptr;
  auto* w = static_cast<AdPeakPlotWindowT*>(plot->window.get());
  if (!w) {
    auto made = std::make_shared<AdPeakPlotWindowT>(plot);
    w = made.get();
    plot->window = std::move(made);
  }
  return w->openWindow(show, title) == 0 ? w : nullptr;
}
