#include "AdPeakPlotView.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "AdPeakMarksView.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

AdPeakPlotView::AdPeakPlotView(AdPeakPlot* plot, QWidget* parent) : QWidget(parent), plot_(plot) {
  setMouseTracking(true);
  setMinimumSize(200, 120);
}

rectT<double> AdPeakPlotView::plotFrame() const {
  // Room for the time labels below; y runs up from the frame's lower edge.
  const double left = 30, right = width() - 10, top = 10, bottom = height() - 20;
  return rectT<double>(left, bottom, right - left, -(bottom - top));
}

void AdPeakPlotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (!plot_ || !plot_->enabled || plot_->units.empty() || plot_->xMax <= plot_->xMin) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const rectT<double> f = plotFrame();
  const double d = AdPeakPlot::markerSize(f);
  for (const AdPeakPlot::Marker& m : plot_->markers(f)) {
    const AdPeak::Peak* p = plot_->owner ? plot_->owner->peak(m.measure) : nullptr;
    const QColor c = adPeakColor(p ? (m.base ? p->baseColor : p->peakColor) : nullptr, 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c);
    painter.drawEllipse(QPointF(m.x, m.y), d / 2, d / 2);
  }
  painter.setPen(palette().text().color());
  QFont font = painter.font();
  font.setPointSize(9);
  painter.setFont(font);
  painter.drawText(QPointF(f.o.x, height() - 4), QString::number(plot_->xMin, 'f', 0));
  const QString last = AdPeakPlot::clockText(int64_t(plot_->units.back().x));
  painter.drawText(QPointF(width() - 19 - painter.fontMetrics().horizontalAdvance(last), height() - 4), last);
  if (plot_->owner && plot_->owner->showsRecordCursor()) {
    QPen dash(palette().text().color(), 1, Qt::CustomDashLine);
    dash.setDashPattern({2, 2});
    painter.setPen(dash);
    const double x = plot_->recordCursorX(f);
    painter.drawLine(QPointF(x, f.o.y), QPointF(x, f.o.y + f.s.y));
  }
}

void AdPeakPlotView::mousePressEvent(QMouseEvent* event) {
  if (plot_ && plot_->nearRecordCursor(event->position().x(), plotFrame())) {
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  QWidget::mousePressEvent(event);
}

void AdPeakPlotView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    if (plot_->dragRecordCursorTo(event->position().x(), plotFrame())) repaint();
    return;
  }
  const bool near = plot_ && plot_->nearRecordCursor(event->position().x(), plotFrame());
  setCursor(near ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void AdPeakPlotView::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_) {
    dragging_ = false;
    setCursor(Qt::ArrowCursor);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

QMenu* peakPlotMenu(AdPeakPlot* plot, QWidget* parent) {
  auto* menu = new QMenu(parent);
  if (plot->doCommand(30019) == 0)
    QObject::connect(menu->addAction(QStringLiteral("Export to Igor")), &QAction::triggered, menu, [plot] {
      alertErrorCode(plot->doCommand(30020));
    });
  return menu;
}

void AdPeakPlotView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = peakPlotMenu(plot_, this);
  if (!menu->isEmpty()) menu->exec(event->globalPos());
  delete menu;
}

AdPeakPlotView* openPeakPlotWindow(AdPeakPlot* plot, bool show, const QString& title) {
  auto* view = new AdPeakPlotView(plot);
  view->setAttribute(Qt::WA_DeleteOnClose);
  QString t = title;
  if (t.isEmpty() && plot->owner) {
    fileT f(plot->owner->datafile);
    t = QString("%1 peak plot").arg(QFileInfo(f.fileName()).completeBaseName());
  }
  view->setWindowTitle(t);
  plot->isOpen = true;
  plot->invalidate = [view] { view->update(); };
  QObject::connect(view, &QObject::destroyed, [plot] {
    plot->isOpen = false;
    plot->invalidate = nullptr;
  });
  view->resize(480, 260);
  if (show) view->show();
  return view;
}
