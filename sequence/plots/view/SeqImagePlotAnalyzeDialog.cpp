#include "sequence/plots/view/SeqImagePlotAnalyzeDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "sequence/plots/view/SeqPlotOptionsDialog.h"
#include "sequence/plots/SeqPlotRangePicker.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "core/qvStatus.h"
#include "ui/windowList.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// Per range, in the ranges' order: its switch's toggle, its box and its button.
struct AnalyzeDialogRangeControls {
  int toggle, box, button;
  const char* title;
};
constexpr AnalyzeDialogRangeControls kAnalyzeRangeControls[kSeqPlotAnalysisRangeCount] = {
    {5, 201, 101, "maximum"}, {6, 202, 102, "minimum"},       {14, 203, 103, "baseline"},
    {42, 204, 104, "slope"},  {26, 205, 105, "fit"},          {34, 206, 106, "statistics 1"},
    {48, 207, 107, "statistics 2"},
};
// Every toggle in the order the refresh sets them; the statistics toggles after the first of
// each block have no box.
constexpr int kAnalyzeToggles[] = {5, 6, 14, 42, 26, 34, 35, 36, 37, 48, 49, 50, 51};
// The fields only read when the dialog ends, and those shown with showField.
constexpr int kAnalyzeTimeFields[] = {10, 11, 12, 13, 53, 41};
constexpr int kAnalyzeLevelFields[] = {58, 61, 63, 66, 68};

int analyzeDialogBoxOfToggle(int toggle) {
  for (const auto& c : kAnalyzeRangeControls)
    if (c.toggle == toggle) return c.box;
  return 0;
}

QLineEdit* analyzeDialogField(int64_t tag, QObject* owner) {
  auto* f = tagged(new QLineEdit, tag);
  f->setMaximumWidth(80);
  setControlActionNS(f, "action:", owner);
  return f;
}

// A number the mouse slides: the range fields, the time fields and the threshold.
QLineEdit* analyzeDialogSlideField(int64_t tag, QObject* owner) {
  auto* f = tagged(new SlideTextEditNS, tag);
  f->setMaximumWidth(80);
  setControlActionNS(f, "action:", owner);
  return f;
}

QCheckBox* analyzeDialogBox(int64_t tag, const char* title, QObject* owner) {
  auto* b = tagged(new QCheckBox(QObject::tr(title)), tag);
  setControlActionNS(b, "action:", owner);
  return b;
}

QWidget* analyzeDialogRangeBox(int i, QObject* owner) {
  const AnalyzeDialogRangeControls& c = kAnalyzeRangeControls[i];
  const SeqPlotAnalysisRange& r = seqPlotAnalysisRange(i);
  auto* box = tagged(new QFrame, c.box);
  box->setAutoFillBackground(true);
  QPalette pal = box->palette();
  pal.setColor(QPalette::Window, QColor::fromRgbF(float(r.colour.red / 65535.0), float(r.colour.green / 65535.0),
                                                  float(r.colour.blue / 65535.0), 0.25f));
  box->setPalette(pal);
  auto* row = new QHBoxLayout(box);
  row->addWidget(analyzeDialogSlideField(r.startTag, owner));
  row->addWidget(new QLabel(QStringLiteral("-")));
  row->addWidget(analyzeDialogSlideField(r.endTag, owner));
  auto* shown = tagged(new QPushButton(QObject::tr("Shown")), c.button);
  setControlActionNS(shown, "action:", owner);
  row->addWidget(shown);
  return box;
}

QWidget* analyzeDialogLevelGroup(int64_t tag, int box, const char* title, std::initializer_list<int> fields,
                                 QObject* owner) {
  auto* g = tagged(new QFrame, tag);
  auto* row = new QHBoxLayout(g);
  row->addWidget(analyzeDialogBox(box, title, owner));
  for (int f : fields) {
    row->addWidget(analyzeDialogField(f, owner));
    row->addWidget(new QLabel(QStringLiteral("%")));
  }
  return g;
}

WindowNS* buildAnalyzeDialog(WindowControllerNS* owner) {
  WindowNS* w = newSeqPlotDialogWindow(QObject::tr("Analyze"), QSizeF(560, 640));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(tagged(new QLabel, 20), row++, 1);
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) {
    const AnalyzeDialogRangeControls& c = kAnalyzeRangeControls[i];
    grid->addWidget(analyzeDialogBox(c.toggle, c.title, owner), row, 0);
    grid->addWidget(analyzeDialogRangeBox(i, owner), row, 1);
    ++row;
    if (i == 4) {
      auto* kind = tagged(new QComboBox, 4);
      kind->addItems({QObject::tr("single exponential"), QObject::tr("double exponential"),
                      QObject::tr("line regression")});
      setControlActionNS(kind, "action:", owner);
      grid->addWidget(kind, row++, 1);
    }
    if (i >= 5) {
      auto* more = new QHBoxLayout;
      const int first = c.toggle + 1;
      const char* names[] = {"SD", "SEM", "RMS"};
      for (int k = 0; k < 3; ++k) more->addWidget(analyzeDialogBox(first + k, names[k], owner));
      grid->addLayout(more, row++, 1);
    }
  }
  grid->addWidget(tagged(new QLabel, 7), row++, 0, 1, 2);
  const struct {
    int tag;
    const char* label;
  } times[] = {{10, "maximum: before"}, {11, "maximum: after"}, {12, "minimum: before"},
               {13, "minimum: after"},  {53, "slope window"}};
  for (const auto& t : times) {
    grid->addWidget(new QLabel(QObject::tr(t.label)), row, 0);
    grid->addWidget(analyzeDialogSlideField(t.tag, owner), row++, 1);
  }
  grid->addWidget(tagged(new QLabel, 55), row++, 1);
  grid->addWidget(analyzeDialogBox(25, "point of extreme", owner), row, 0);
  grid->addWidget(analyzeDialogBox(19, "time of extreme", owner), row++, 1);
  grid->addWidget(analyzeDialogLevelGroup(301, 57, "duration at", {58}, owner), row++, 0, 1, 2);
  grid->addWidget(analyzeDialogLevelGroup(302, 60, "rise time", {61, 63}, owner), row++, 0, 1, 2);
  grid->addWidget(analyzeDialogLevelGroup(303, 65, "decay time", {66, 68}, owner), row++, 0, 1, 2);
  grid->addWidget(analyzeDialogBox(3, "event detection, threshold", owner), row, 0);
  grid->addWidget(analyzeDialogSlideField(39, owner), row++, 1);
  grid->addWidget(tagged(new QLabel, 40), row, 0);
  grid->addWidget(analyzeDialogSlideField(41, owner), row++, 1);
  grid->addWidget(analyzeDialogBox(52, "extra", owner), row++, 0);
  layout->addLayout(grid);
  addOkCancel(w, layout, owner);
  return w;
}

}  // namespace

void SeqImagePlotAnalyzeDialog::registerNibs() {
  if (!nibNS::hasNib(kNib)) nibNS::registerNib(kNib, buildAnalyzeDialog);
}

SeqImagePlotAnalyzeDialog::SeqImagePlotAnalyzeDialog(SeqPlotWindowT* plotWindow, SeqPlotAnalyzeParam* param)
    : dialogT((registerNibs(), kNib), nullptr, "imaging.html#imagePlotAnalyze"),
      plotWindow_(plotWindow),
      model_(param, plotWindow->plot()->timeUnit()),
      picker_(param) {}

SeqImagePlotAnalyzeDialog::~SeqImagePlotAnalyzeDialog() {
  // A dialog left without an answer must not leave its bands, or its picking, on the plot.
  if (plotWindow_->analysisParam == &model_.param() && plotWindow_->analyzeDialogOpen) closedOnPlot();
  if (plotWindow_->rangePicking.picker == &picker_) plotWindow_->rangePicking = {};
}

void SeqImagePlotAnalyzeDialog::redrawPlot() {
  if (plotWindow_->isOpen()) plotWindow_->invalidate(nullptr);
}

void SeqImagePlotAnalyzeDialog::closedOnPlot() {
  plotWindow_->analyzeDialogOpen = false;
  plotWindow_->rangePicking = {};
  redrawPlot();
}

void SeqImagePlotAnalyzeDialog::open() {
  const SeqPlotBase& plot = *plotWindow_->plot();
  const int64_t n = plot.pointCount();
  const double interval = n < 2 ? 1.0 : (plot.timeOfPoint(n - 1) - plot.timeOfPoint(0)) / double(n - 1);
  model_.open(plot.timeRange(), interval);
  const QString unit = model_.unitName();
  setString(20, QStringLiteral("range [%1]").arg(unit));
  setString(7, QStringLiteral("average [%1]").arg(unit));
  setString(55, QStringLiteral("[%1]").arg(unit));
  setString(40, QStringLiteral("preceding baseline length [%1]").arg(unit));
  const SeqPlotAnalyzeParam& p = model_.param();
  const struct {
    int tag;
    bool on;
  } boxes[] = {{19, p.showExtremeTime}, {25, p.showExtremePoint}, {57, p.durationOn}, {60, p.riseOn},
               {65, p.decayOn},         {3, p.eventDetectOn},      {52, p.extraSwitch}};
  for (const auto& b : boxes) turnControl(b.tag, b.on, true);
  for (int tag : kAnalyzeLevelFields) setString(tag, model_.fieldText(tag));
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) {
    showField(seqPlotAnalysisRange(i).startTag);
    showField(seqPlotAnalysisRange(i).endTag);
  }
  for (int tag : kAnalyzeTimeFields) showField(tag);
  setString(39, model_.fieldText(39));
  plotWindow_->analysisParam = &model_.param();
  plotWindow_->analyzeDialogOpen = true;
  // A dragged band's fields follow at once; a finished drag counts as an edit of the dialog.
  plotWindow_->rangePicking.picker = &picker_;
  plotWindow_->rangePicking.rangeMoved = [this](int32_t startTag, int32_t endTag) {
    showField(startTag);
    showField(endTag);
  };
  plotWindow_->rangePicking.rangeDragEnded = [this] {
    model_.item(1000, plotWindow_->plot()->timeRange());
    refreshControls();
  };
  refreshControls();
}

void SeqImagePlotAnalyzeDialog::showField(int tag) {
  const QString text = model_.fieldText(tag);
  if (!text.isEmpty() && tag != 39 && tag < 58) setString(tag, text);
}

void SeqImagePlotAnalyzeDialog::refreshControls() {
  const SeqPlotAnalyzeParam& p = model_.param();
  for (int tag : kAnalyzeToggles) {
    const bool on = model_.toggleOn(tag);
    turnControl(tag, on, true);
    if (const int box = analyzeDialogBoxOfToggle(tag)) showControl(box, on);
  }
  if (QWidget* kind = viewWithTag(4)) {
    setInt(4, p.fitKind);
    kind->setEnabled(p.fitOn);
  }
  const bool extreme = p.maxOn || p.minOn;
  for (int tag : {19, 25, 55})
    if (QWidget* c = viewWithTag(tag)) c->setEnabled(extreme);
  for (int tag : {301, 302, 303})
    if (QWidget* c = viewWithTag(tag)) c->setEnabled(extreme && p.baselineOn);
  // The numbers slide within the data's times and the range's other end as shown now.
  const std::pair<double, double> data = plotWindow_->plot()->xDataExtent();
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) {
    const SeqPlotAnalysisRange& r = seqPlotAnalysisRange(i);
    applySlide(r.startTag, data, getDouble(r.endTag));
    applySlide(r.endTag, data, getDouble(r.startTag));
  }
  for (int tag : kAnalyzeTimeFields) applySlide(tag, data, 0);
  applySlide(39, data, 0);
  redrawPlot();
}

void SeqImagePlotAnalyzeDialog::applySlide(int tag, std::pair<double, double> dataExtent, double otherShown) {
  AnalyzeFieldSlide s;
  auto* field = qobject_cast<SlideTextEditNS*>(viewWithTag(tag));
  SlideTextEdit* te = field ? field->slideTextEdit() : nullptr;
  if (!te || !model_.fieldSlide(tag, dataExtent, otherShown, &s)) return;
  te->integerValues = s.integerValues;
  te->linearStep = s.linearStep;
  te->autoStep = s.autoStep;
  te->step = s.step;
  te->minValue = s.minValue;
  te->maxValue = s.maxValue;
  te->autoStepKind = s.autoStepKind;
  te->format.set(s.format.toUtf8().constData());
}

bool SeqImagePlotAnalyzeDialog::action(int64_t tag) {
  if (model_.rangeFieldEdited(int(tag), getDouble(tag))) redrawPlot();
  return dialogT::action(tag);
}

int64_t SeqImagePlotAnalyzeDialog::handleItem(int64_t item) {
  switch (item) {
    case 1:
    case 90:
    case 2: {
      SeqPlotAnalyzeDialogModel::EndFields f;
      if (item != 2) {
        f.maxBefore = getDouble(10);
        f.maxAfter = getDouble(11);
        f.minBefore = getDouble(12);
        f.minAfter = getDouble(13);
        f.slopeWindow = getDouble(53);
        f.eventBaselineLength = getDouble(41);
        f.eventThreshold = getDouble(39);
        f.showExtremePoint = isControlOn(25);
        f.showExtremeTime = isControlOn(19);
        f.durationOn = isControlOn(57);
        f.riseOn = isControlOn(60);
        f.decayOn = isControlOn(65);
        f.eventDetectOn = isControlOn(3);
        f.extraSwitch = isControlOn(52);
        f.durationLevel = getDouble(58);
        f.riseFrom = getDouble(61);
        f.riseTo = getDouble(63);
        f.decayFrom = getDouble(66);
        f.decayTo = getDouble(68);
      }
      const int64_t answer = model_.finish(item != 2, f);
      closedOnPlot();
      return answer;
    }
    default:
      break;
  }
  const std::pair<double, double> shown = plotWindow_->plot()->timeRange();
  if (!model_.item(int(item), shown, item == 4 ? getInt(4) : 0)) return -1;
  if (item >= 101 && item <= 107) {
    const SeqPlotAnalysisRange& r = seqPlotAnalysisRange(int(item - 101));
    showField(r.startTag);
    showField(r.endTag);
  }
  refreshControls();
  return -1;
}

int64_t SeqImagePlotAnalyzeDialog::run(SeqPlotWindowT* plotWindow, SeqPlotAnalyzeParam* param) {
  SeqImagePlotAnalyzeDialog d(plotWindow, param);
  if (!d.isOpen()) return kErrGeneral;
  d.show();
  if (plotWindow->isOpen()) windowT::moveWindowSideBySide(&d, plotWindow, true, 0);
  d.open();
  // The plot window stays live beside the dialog for the range picking, without its close box.
  WindowNS* plot = plotWindow->window();
  const uint32_t plotStyle = plot ? plot->styleMask() : 0;
  if (plot) {
    d.alsoTakingInput.push_back(plot);
    plot->setStyleMask(plotStyle & ~WindowNS::Closable);
  }
  const QPointer<WindowNS> plotAlive(plot);
  const int64_t answer = runSeqPlotDialogItems(&d, [&d](int64_t item) { return d.handleItem(item); });
  if (plotAlive) plotAlive->setStyleMask(plotStyle);
  return answer;
}
