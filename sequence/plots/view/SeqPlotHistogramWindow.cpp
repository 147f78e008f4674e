#include "sequence/plots/view/SeqPlotHistogramWindow.h"

#include "plot/view/GraphViewNS.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "ui/histogramBinFields.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A number typed or slid into a field; not finite or not a number: none.
bool seqHistField(const SlideTextEditNS* e, double* v) {
  bool ok = false;
  const double d = QLocale::c().toDouble(e->text().trimmed(), &ok);
  if (!ok || !std::isfinite(d)) return false;
  *v = d;
  return true;
}

}  // namespace

SeqPlotHistogramWindow::SeqPlotHistogramWindow() : QWidget(nullptr, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QObject::tr("Histogram"));
  auto* layout = new QVBoxLayout(this);
  view_ = new GraphViewNS;
  view_->setMinimumSize(360, 220);
  layout->addWidget(view_, 1);
  auto* grid = new QGridLayout;
  binN_ = new SlideTextEditNS;
  binW_ = new SlideTextEditNS;
  binStart_ = new SlideTextEditNS;
  // The count steps by whole bins from 1 to 65535; width and start step by decades and show two
  // significant digits; they may not slide below zero (the lower limit is -1e-16).
  setupHistogramBinFields(binN_->slideTextEdit(), binW_->slideTextEdit(), binStart_->slideTextEdit(), -1e-16,
                          -1e-16);
  normalize_ = new QCheckBox(QObject::tr("Normalize"));
  cumulative_ = new QCheckBox(QObject::tr("Cumulative"));
  auto* updateButton = new QPushButton(QObject::tr("Update"));
  auto* optimizeButton = new QPushButton(QObject::tr("Optimize"));
  grid->addWidget(new QLabel(QObject::tr("Bins:")), 0, 0);
  grid->addWidget(binN_, 0, 1);
  grid->addWidget(new QLabel(QObject::tr("Width:")), 0, 2);
  grid->addWidget(binW_, 0, 3);
  grid->addWidget(new QLabel(QObject::tr("Start:")), 0, 4);
  grid->addWidget(binStart_, 0, 5);
  grid->addWidget(normalize_, 1, 0, 1, 2);
  grid->addWidget(cumulative_, 1, 2, 1, 2);
  grid->addWidget(optimizeButton, 1, 4);
  grid->addWidget(updateButton, 1, 5);
  layout->addLayout(grid);
  QObject::connect(updateButton, &QPushButton::clicked, this, [this] { update(); });
  QObject::connect(optimizeButton, &QPushButton::clicked, this, [this] { optimize(); });
  for (SlideTextEditNS* f : {binN_, binW_, binStart_}) {
    QObject::connect(f, &QLineEdit::editingFinished, this, [this] { update(); });
    QObject::connect(f, &QLineEdit::textChanged, this, [this, f] { fieldSlid(f); });
  }
  QObject::connect(normalize_, &QCheckBox::toggled, this, [this] { update(); });
  QObject::connect(cumulative_, &QCheckBox::toggled, this, [this] { update(); });

  graph::Graph* g = view_->graph();
  if (g->xAxes.count() == 0) g->addAxisX();
  if (g->yAxes.count() == 0) g->addAxisY();
  // One plot of bin values, whatever the view made on its own.
  g->deleteAllPlots();
  plot_ = new graph::PlotXY<double, double>(g);
  g->appendPlot(plot_);
  settings_ = loadSeqPlotHistogramSettings();
}

SeqPlotHistogramWindow* SeqPlotHistogramWindow::open(SeqPlotBase& plot, const std::vector<RGBColor>& roiColors) {
  auto* w = new SeqPlotHistogramWindow;
  w->data_.collect(plot, roiColors);
  w->showSettings();
  w->show();
  w->update();
  return w;
}

void SeqPlotHistogramWindow::showSettings() {
  const QSignalBlocker b2(normalize_), b3(cumulative_);
  showing_ = true;
  binN_->setText(QString::number(settings_.binN));
  binW_->slideTextEdit()->setValue(QString(), settings_.binW);
  binStart_->slideTextEdit()->setValue(QString(), settings_.binStart);
  shownW_ = binW_->text();
  shownStart_ = binStart_->text();
  normalize_->setChecked(settings_.normalize);
  cumulative_->setChecked(settings_.cumulative);
  showing_ = false;
}

void SeqPlotHistogramWindow::fieldSlid(SlideTextEditNS* field) {
  if (showing_ || field->typingMode()) return;
  update();
}

float SeqPlotHistogramWindow::fieldSetting(SlideTextEditNS* field, const QString& shown, float setting) const {
  double v = 0;
  if (field->text() == shown || !seqHistField(field, &v)) return setting;
  return float(v);
}

void SeqPlotHistogramWindow::update() {
  double n = 0;
  if (seqHistField(binN_, &n)) settings_.binN = int32_t(std::clamp(std::round(n), 1.0, 65535.0));
  settings_.binW = fieldSetting(binW_, shownW_, settings_.binW);
  settings_.binStart = fieldSetting(binStart_, shownStart_, settings_.binStart);
  settings_.normalize = normalize_->isChecked();
  settings_.cumulative = cumulative_->isChecked();
  // The fields show the settings as now in force (a count brought into its limits, a text that
  // is no number replaced by the value kept).
  showSettings();
  graph::Graph* g = view_->graph();
  graph::PlotXY<double, double>* p = plot_;
  shown_ = data_.histograms(settings_);
  if (p) {
    p->clearData();
    graph::Axis* x = g->xAxes.elementAt(0);
    // The axis shows, at bin index b, the value start + b x width.
    x->indexOrigin = 0;
    x->indexCount = 1;
    x->valueOrigin = settings_.binStart;
    x->valueSpan = double((settings_.binW + settings_.binStart) - settings_.binStart);
    for (std::vector<float>& h : shown_) {
      std::vector<double> wide(h.begin(), h.end());
      p->addData(arrayT<double>(wide.data(), int64_t(wide.size())), nullptr);
    }
    // The axes are optimised to the data's range, which adding the sets leaves alone: without
    // it they kept no length and the graph showed nothing.
    p->updateDataRange(true);
    for (refsT<graph::Axis>* axes : {&g->xAxes, &g->yAxes})
      if (axes->count() > 0) p->optimizeAxis(axes->elementAt(0));
    p->style = settings_.cumulative ? 0 : 2;
    p->colors.clear();
    for (const RGBColor& c : data_.colors) p->colors.push_back(graph::Color::rgb16(c.red, c.green, c.blue));
  }
  setGraphFontSize(g, 7);
  g->yAxes.elementAt(0)->label.text = SeqPlotHistogramData::yLabel(settings_);
  view_->update();
  storeSeqPlotHistogramSettings(settings_);
}

void SeqPlotHistogramWindow::optimize() {
  double n = 0;
  if (seqHistField(binN_, &n)) settings_.binN = int32_t(std::clamp(std::round(n), 1.0, 65535.0));
  data_.optimize(&settings_);
  showSettings();
  update();
}
