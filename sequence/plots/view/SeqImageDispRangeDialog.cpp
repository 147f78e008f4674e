#include "sequence/plots/view/SeqImageDispRangeDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/view/SeqPlotOptionsDialog.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "ui/formBuilding.h"
#include "core/qvStatus.h"
#include "ui/windowList.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace {

// A number the mouse slides as well as types.
QLineEdit* dispRangeField(int64_t tag, QObject* owner) {
  auto* f = tagged(new SlideTextEditNS, tag);
  setControlActionNS(f, "action:", owner);
  return f;
}

WindowNS* buildDispRangeDialog(WindowControllerNS* owner) {
  WindowNS* w = newSeqPlotDialogWindow(QObject::tr("Display Range"), QSizeF(360, 240));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* grid = new QGridLayout;
  grid->addWidget(tagged(new QLabel, 12), 0, 0, 1, 3);
  grid->addWidget(dispRangeField(8, owner), 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("-")), 1, 1);
  grid->addWidget(dispRangeField(9, owner), 1, 2);
  auto* whole = tagged(new QPushButton(QObject::tr("All")), 16);
  auto* lock = tagged(new QCheckBox(QObject::tr("Lock width")), 17);
  grid->addWidget(whole, 2, 0);
  grid->addWidget(lock, 2, 2);
  grid->addWidget(new QLabel(QObject::tr("Y axis")), 3, 0, 1, 3);
  grid->addWidget(dispRangeField(10, owner), 4, 0);
  grid->addWidget(new QLabel(QStringLiteral("-")), 4, 1);
  grid->addWidget(dispRangeField(11, owner), 4, 2);
  auto* fit = tagged(new QPushButton(QObject::tr("Fit")), 13);
  auto* flip = tagged(new QPushButton(QObject::tr("Flip")), 3);
  grid->addWidget(fit, 5, 0);
  grid->addWidget(flip, 5, 2);
  grid->addWidget(tagged(new QLabel, 15), 6, 0, 1, 3);
  grid->addWidget(new QLabel(QObject::tr("Time offset:")), 7, 0);
  grid->addWidget(dispRangeField(19, owner), 7, 2);
  layout->addLayout(grid);
  for (QWidget* c : std::initializer_list<QWidget*>{whole, lock, fit, flip}) setControlActionNS(c, "action:", owner);
  addOkCancel(w, layout, owner);
  return w;
}

double* dispRangeOffsetOf(SeqPlotWindowT* w) { return w->owner() ? &w->owner()->timeOffsetMs : nullptr; }

}  // namespace

void SeqImageDispRangeDialog::registerNibs() {
  if (!nibNS::hasNib(kNib)) nibNS::registerNib(kNib, buildDispRangeDialog);
}

SeqImageDispRangeDialog::SeqImageDispRangeDialog(SeqPlotWindowT* plotWindow)
    : dialogT((registerNibs(), kNib)), plotWindow_(plotWindow), model_(plotWindow->plot(), dispRangeOffsetOf(plotWindow)) {
  model_.redraw = [this] { redrawPlot(); };
  model_.offsetChanged = [this] {
    if (plotWindow_->owner()) plotWindow_->owner()->sendToChildWindows(31052);
  };
}

SeqImageDispRangeDialog::~SeqImageDispRangeDialog() = default;

void SeqImageDispRangeDialog::redrawPlot() {
  if (plotWindow_->isOpen()) plotWindow_->invalidate(nullptr);
}

void SeqImageDispRangeDialog::fill() {
  setString(12, model_.xAxisLabel());
  setString(15, model_.extentLabel());
  showYFields();
  turnControl(17, false, true);
  model_.lockWidth = false;
  refresh_ = true;
  refreshIfDue();
}

void SeqImageDispRangeDialog::showYFields() {
  setString(10, model_.yStartText());
  setString(11, model_.yEndText());
}

void SeqImageDispRangeDialog::refreshIfDue() {
  if (!refresh_) return;
  setString(8, model_.timeStartText());
  setString(9, model_.timeEndText());
  setString(19, model_.offsetText());
  refresh_ = false;
}

void SeqImageDispRangeDialog::setupSlideFields() {
  static constexpr double kLimit = 1e10;
  const double minMax[8] = {-kLimit, kLimit, -kLimit, kLimit, -kLimit, kLimit, 0, 0};
  const QString x = model_.xFormat(), y = model_.yFormat();
  const std::array<SlideTextEdit*, 4> time = slideTextEdits(8, 9, 19);
  const QString timeFormats[4] = {x, x, x, QString()};
  setupSlideTextEditsAutostep(time.data(), 0, 10 | (int64_t(10) << 32), 10, minMax, 0, timeFormats, nullptr,
                              nullptr, nullptr);
  const std::array<SlideTextEdit*, 4> values = slideTextEdits(10, 11);
  const QString valueFormats[4] = {y, y, QString(), QString()};
  setupSlideTextEditsAutostep(values.data(), 0, 10 | (int64_t(10) << 32), 0, minMax, 0, valueFormats, nullptr,
                              nullptr, nullptr);
}

bool SeqImageDispRangeDialog::action(int64_t tag) {
  QString other;
  switch (tag) {
    case 8:
      if (model_.applyTimeStart(getDouble(8), &other)) {
        if (!other.isEmpty()) setString(9, other);
        redrawPlot();
      }
      break;
    case 9:
      if (model_.applyTimeEnd(getDouble(9), &other)) {
        if (!other.isEmpty()) setString(8, other);
        redrawPlot();
      }
      break;
    case 10:
      model_.applyYStart(getDouble(10));
      break;
    case 11:
      model_.applyYEnd(getDouble(11));
      break;
    case 17:
      model_.lockWidth = isControlOn(17);
      break;
    case 19:
      model_.applyOffset(getDouble(19));
      break;
    default:
      break;
  }
  return dialogT::action(tag);
}

int64_t SeqImageDispRangeDialog::handleItem(int64_t item) {
  switch (item) {
    case 1:
      return 0;
    case 2:
      model_.restore();
      return kErrCancel;
    case 3:
      model_.flipY();
      showYFields();
      break;
    case 13:
      model_.fitY();
      showYFields();
      break;
    case 16:
      model_.timeRangeToData();
      turnControl(17, false, true);
      refresh_ = true;
      break;
    case 19:
      refresh_ = true;
      break;
    default:
      break;
  }
  return -1;
}

int64_t SeqImageDispRangeDialog::run(SeqPlotWindowT* plotWindow) {
  SeqImageDispRangeDialog d(plotWindow);
  if (!d.isOpen()) return kErrGeneral;
  if (plotWindow->isOpen()) windowT::moveWindowSideBySide(&d, plotWindow, true, 0);
  d.show();
  d.fill();
  for (;;) {
    d.refreshIfDue();
    d.setupSlideFields();
    const int64_t answer = d.handleItem(d.runModalLoop(false));
    if (answer >= 0) {
      d.close();
      return answer;
    }
  }
}
