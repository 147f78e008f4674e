#include "sequence/plots/view/SeqPlotCorrelationCoefDialog.h"

#include "platform/gui/GraphicsContextNS.h"

#include "platform/gui/ControlActionNS.h"
#include "sequence/plots/view/SeqPlotOptionsDialog.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "core/qvStatus.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPolygonF>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// The kernel in the dialog: y grows upward inside the view, the shaded parts in light gray.
class KernelCoefView : public QWidget {
 public:
  const CorrelationKernel* kernel = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!kernel) return;
    const double w = width(), h = height();
    // The line runs from the left pixel column to the right one and from the bottom pixel row to
    // the top one: laid over the whole width and height, its lowest points fell on the row just
    // below the view, and a kernel of one value showed no line at all.
    const double lastColumn = std::max(w - 1, 0.0), lastRow = std::max(h - 1, 0.0);
    const KernelDrawing d = kernelDrawing(*kernel, rectT<double>(0, 0, lastColumn, lastRow));
    const QColor lightGray = QColor::fromRgbF(2 / 3.0f, 2 / 3.0f, 2 / 3.0f);
    p.fillRect(QRectF(0, 0, d.leftShadeEnd, h), lightGray);
    p.fillRect(QRectF(d.rightShadeStart, 0, w - d.rightShadeStart, h), lightGray);
    QPolygonF line;
    for (const QPointF& pt : d.line) line << QPointF(pt.x(), lastRow - pt.y());
    // The text colour on the screen; black when printed or drawn into a picture.
    const GraphicsContextNS* context = GraphicsContextNS::current();
    const bool toScreen = !context || context->isDrawingToScreen();
    p.setPen(QPen(toScreen ? palette().color(QPalette::WindowText) : QColor(Qt::black), 1));
    p.drawPolyline(line);
  }
};

KernelCoefView* kernelCoefViewOf(windowT* d) { return dynamic_cast<KernelCoefView*>(d->viewWithTag(6)); }

WindowNS* buildKernelCoefDialog(WindowControllerNS* owner) {
  WindowNS* w = newSeqPlotDialogWindow(QObject::tr("Adjust Kernel"), QSizeF(360, 300));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* view = tagged(new KernelCoefView, 6);
  view->setMinimumSize(320, 160);
  layout->addWidget(view);
  auto* grid = new QGridLayout;
  const struct {
    int tag;
    const char* label;
  } fields[] = {{4, "pre (ms):"}, {5, "post (ms):"}};
  int row = 0;
  for (const auto& f : fields) {
    grid->addWidget(new QLabel(QObject::tr(f.label)), row, 0);
    auto* e = tagged(new SlideTextEditNS, f.tag);
    setControlActionNS(e, "action:", owner);
    grid->addWidget(e, row++, 1);
  }
  layout->addLayout(grid);
  addOkCancel(w, layout, owner);
  return w;
}

}  // namespace

void DialogSeqPlotCorrelationCoef::registerNibs() {
  if (!nibNS::hasNib(kNib)) nibNS::registerNib(kNib, buildKernelCoefDialog);
}

DialogSeqPlotCorrelationCoef::DialogSeqPlotCorrelationCoef(CorrelationKernel* kernel, std::function<void()> recompute)
    : dialogT((registerNibs(), kNib)), kernel_(kernel), model_(kernel, std::move(recompute)) {
  if (KernelCoefView* v = isOpen() ? kernelCoefViewOf(this) : nullptr) v->kernel = kernel_;
  // Drag fields of one decimal within the kernel's reach, at least 0.1 ms.
  const double upper[2] = {model_.preUpperLimit(), model_.postUpperLimit()};
  for (int k = 0; k < 2 && isOpen(); ++k)
    if (auto* f = qobject_cast<SlideTextEditNS*>(viewWithTag(4 + k)); f && f->slideTextEdit()) {
      SlideTextEdit* te = f->slideTextEdit();
      te->integerValues = false;
      te->linearStep = true;
      te->step = 0.1f;
      te->minValue = KernelAdjustModel::kLowerLimit;
      te->maxValue = upper[k];
      te->format.set("%.1f");
    }
}

DialogSeqPlotCorrelationCoef::~DialogSeqPlotCorrelationCoef() = default;

void DialogSeqPlotCorrelationCoef::fill() {
  setString(4, model_.preText());
  setString(5, model_.postText());
}

bool DialogSeqPlotCorrelationCoef::action(int64_t tag) {
  if (tag != 4 && tag != 5) return dialogT::action(tag);
  // The field shows what the kernel took: a value outside the limits is brought inside them.
  if (tag == 4) {
    model_.setPre(getDouble(4));
    setString(4, model_.preText());
  } else {
    model_.setPost(getDouble(5));
    setString(5, model_.postText());
  }
  if (KernelCoefView* v = kernelCoefViewOf(this)) v->update();
  return true;
}

int64_t DialogSeqPlotCorrelationCoef::handleItem(int64_t item) {
  if (item == 1) return 0;
  if (item != 2) return -1;
  model_.cancel();
  return kErrCancel;
}

int64_t DialogSeqPlotCorrelationCoef::run(CorrelationKernel* kernel, std::function<void()> recompute) {
  DialogSeqPlotCorrelationCoef d(kernel, std::move(recompute));
  if (!d.isOpen()) return kErrGeneral;
  d.show();
  d.fill();
  return runSeqPlotDialogItems(&d, [&d](int64_t item) { return d.handleItem(item); });
}
