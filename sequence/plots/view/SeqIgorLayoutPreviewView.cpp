#include "sequence/plots/view/SeqIgorLayoutPreviewView.h"

#include "platform/gui/FontNS.h"
#include "sequence/plots/view/SeqPlotView.h"
#include "ui/CursorNS.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

SeqIgorLayoutPreviewView::SeqIgorLayoutPreviewView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("igorLayout"));
  setMouseTracking(true);
  setMinimumSize(200, 260);
}

void SeqIgorLayoutPreviewView::setPreview(SeqIgorLayoutPreview* preview) {
  preview_ = preview;
  update();
}

rectT<double> SeqIgorLayoutPreviewView::previewBounds() const { return rectT<double>(0, 0, width(), height()); }

void SeqIgorLayoutPreviewView::paintEvent(QPaintEvent*) {
  if (!preview_) return;
  QPainter p(this);
  const rectT<double> b = previewBounds();
  QPainterPath grid;
  for (double x : preview_->gridLinesX(b)) {
    grid.moveTo(x, b.o.y);
    grid.lineTo(x, b.o.y + b.s.y);
  }
  for (double y : preview_->gridLinesY(b)) {
    grid.moveTo(b.o.x, y);
    grid.lineTo(b.o.x + b.s.x, y);
  }
  p.setPen(QPen(QColor(Qt::lightGray), 1.0));
  p.drawPath(grid);

  const QColor ink = seqPlotInkColour(true, false);
  QFont font(installedFontFamily(QStringLiteral("Geneva")));
  font.setPointSizeF(9);
  p.setFont(font);
  QPen solid(ink, 1.0);
  QPen dashed(ink, 1.0);
  dashed.setDashPattern({2, 2});
  for (const SeqIgorLayoutPreview::Shown& e : preview_->shownElements()) {
    const rectT<double> v = preview_->toView(preview_->work().elementRects[size_t(e.element)], b);
    const QRectF r = QRectF(v.o.x, v.o.y, v.s.x, v.s.y).normalized();
    if (e.resizable) {
      p.setPen(solid);
      p.drawRect(r);
    } else {
      p.setPen(solid);
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(dashed);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    }
    p.setPen(solid);
    p.drawText(QPointF(r.left() + 3, r.top() + 10), QString::fromLatin1(e.label));
  }
}

void SeqIgorLayoutPreviewView::showCursor(int id) {
  cursorId_ = id;
  if (QCursor* c = id ? cursorForID(id) : nullptr)
    setCursor(*c);
  else
    unsetCursor();
}

void SeqIgorLayoutPreviewView::mouseMoveEvent(QMouseEvent* event) {
  if (!preview_) return;
  const vec2<double> m(event->position().x(), event->position().y());
  if (preview_->isTracking() && (event->buttons() & Qt::LeftButton)) {
    preview_->mouseDragged(m, previewBounds());
    update();
    return;
  }
  showCursor(preview_->cursorAt(m, previewBounds()));
}

void SeqIgorLayoutPreviewView::mousePressEvent(QMouseEvent* event) {
  if (!preview_ || event->button() != Qt::LeftButton) return;
  if (preview_->mouseDown(vec2<double>(event->position().x(), event->position().y()), previewBounds()))
    showCursor(8006);
}

void SeqIgorLayoutPreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (!preview_ || event->button() != Qt::LeftButton) return;
  const vec2<double> m(event->position().x(), event->position().y());
  if (preview_->isTracking()) {
    preview_->mouseUp(m, previewBounds());
    update();
  }
  showCursor(preview_->cursorAt(m, previewBounds()));
}
