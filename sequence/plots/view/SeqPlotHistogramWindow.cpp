#include "SeqPlotHistogramWindow.h"

#include "GraphViewNS.h"
#include "graph.h"
#include "graphAxis.h"
#include "plotXY.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

void setGraphFontSize(graph::Graph* g, double points) {
  if (!g) return;
  g->attributes.pointSize = points;
  g->title.attributes.pointSize = points;
  for (int64_t i = 0; i < g->plots.count(); ++i) g->plots.elementAt(i)->attributes.pointSize = points;
  for (refsT<graph::Axis>* axes : {&g->xAxes, &g->yAxes})
    for (int64_t i = 0; i < axes->count(); ++i) {
      graph::Axis* a = axes->elementAt(i);
      a->attributes.pointSize = points;
      a->tickText.attributes.pointSize = points;
      a->unit.attributes.pointSize = points;
      a->label.attributes.pointSize = points;
    }
}

namespace {

QString seqHistNumber(double v) { return QString::number(v, 'g', 6); }

double seqHistField(const QLineEdit* e, double fallback) {
  bool ok = false;
  const double v = QLocale::c().toDouble(e->text().trimmed(), &ok);
  return ok ? v : fallback;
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
  binN_ = new QSpinBox;
  binN_->setRange(1, 65535);
  binW_ = new QLineEdit;
  binStart_ = new QLineEdit;
  for (QLineEdit* e : {binW_, binStart_}) {
    auto* v = new QDoubleValidator(-1e16, 1e16, 8, e);
    v->setLocale(QLocale::c());
    e->setValidator(v);
  }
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
  QObject::connect(binN_, &QSpinBox::editingFinished, this, [this] { update(); });
  QObject::connect(binW_, &QLineEdit::editingFinished, this, [this] { update(); });
  QObject::connect(binStart_, &QLineEdit::editingFinished, this, [this] { update(); });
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
  const QSignalBlocker b1(binN_), b2(normalize_), b3(cumulative_);
  binN_->setValue(settings_.binN);
  binW_->setText(seqHistNumber(settings_.binW));
  binStart_->setText(seqHistNumber(settings_.binStart));
  normalize_->setChecked(settings_.normalize);
  cumulative_->setChecked(settings_.cumulative);
}

void SeqPlotHistogramWindow::update() {
  settings_.binN = binN_->value();
  settings_.binW = float(seqHistField(binW_, settings_.binW));
  settings_.binStart = float(seqHistField(binStart_, settings_.binStart));
  settings_.normalize = normalize_->isChecked();
  settings_.cumulative = cumulative_->isChecked();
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
  settings_.binN = binN_->value();
  data_.optimize(&settings_);
  showSettings();
  update();
}
