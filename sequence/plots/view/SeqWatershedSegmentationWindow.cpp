#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"

#include "plot/view/GraphViewNS.h"
#include "plot/view/HistogramBinField.h"
#include "ui/SlideTextEditNS.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"

#include <initializer_list>
#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <charconv>
#include <cmath>

struct SeqWatershedSegmentationWindow::Delegate : public GraphViewNSDelegate {
    SeqWatershedSegmentationWindow* owner = nullptr;
    int which(GraphViewNS* v) const { return v == owner->histoView_[0] ? 0 : v == owner->histoView_[1] ? 1 : -1; }
    std::optional<bool> graphViewLoadDataNeeded(GraphViewNS* v) override
    {
        const int i = which(v);
        return i >= 0 && owner->needLoad_[i];
    }
    std::optional<bool> graphViewLoadData(GraphViewNS* v) override
    {
        const int i = which(v);
        return i >= 0 && owner->loadHistogram(i);
    }
};

namespace {
QColor wsegColour(const RGBColor& c, double alpha)
{
    QColor q = QColor::fromRgba64(c.red, c.green, c.blue, 65535);
    q.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return q;
}

// A float as the fewest digits that read back as the same float.
QString wsegFloatText(float v)
{
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return r.ec == std::errc() ? QString::fromLatin1(text, int(r.ptr - text)) : QString::number(double(v));
}

void wsegRangeToData(graph::Plot* plot, graph::Axis* axis)
{
    plot->updateDataRange(true);
    plot->optimizeAxis(axis);
}
} // namespace

SeqWatershedSegmentationWindow::SeqWatershedSegmentationWindow(SeqImage* seq, std::function<int32_t()> channel,
                                                               QWidget* parent)
    : QWidget(parent), seq_(seq), channel_(std::move(channel)), model_(seq)
{
    setWindowTitle(QStringLiteral("watershed (%1)").arg(seq_ ? seq_->dataIDString() : QString()));
    delegate_ = new Delegate;
    delegate_->owner = this;
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 2; ++i) {
        const QString prefix = seqWatershedPrefPrefix(i);
        histoView_[i] = new GraphViewNS(this);
        histoView_[i]->setDelegate(delegate_);
        graph::Graph* g = histoView_[i]->graph();
        // The histogram takes the place of any plot the view starts with.
        while (g->plots.count() > 0)
            g->plots.deleteAt(0);
        histo_[i] = new graph::Histogram(g);
        g->plots.adopt(histo_[i]);
        histo_[i]->xAxis->label.text = i == 0 ? QStringLiteral("intensity") : QStringLiteral("size");
        histo_[i]->xAxis->unit.text = i == 0 ? QString() : QStringLiteral("pix");
        const int64_t n = std::max(Pref(prefix + "winN").intValue(10), 1);
        const double w = Pref(prefix + "winW").floatValue(100.0f);
        const double x0 = Pref(prefix + "win0").floatValue(0.0f);
        histo_[i]->binWidth = w;
        histo_[i]->xAxis->setRange(x0, x0 + w * double(n));
        histo_[i]->normalize = Pref(prefix + "normalize").getBool(false);
        histo_[i]->cumulative = Pref(prefix + "cumulative").getBool(false);
        histo_[i]->reloadData = [this, i] {
            needLoad_[i] = true;
            storeHistogramSettings(i);
            loadHistogram(i);
        };
        addHistogramBinField(histoView_[i], histo_[i]);
    }
    particleView_ = new GraphViewNS(this);
    particleHisto_ = new graph::Histogram(particleView_->graph());
    particleView_->graph()->plots.adopt(particleHisto_);
    particleHisto_->binWidth = 10;
    particleHisto_->xAxis->setRange(0, 100);
    particleHisto_->reset(1, false);
    particleView_->setVisible(false);

    scatterView_ = new GraphViewNS(this);
    while (scatterView_->graph()->plots.count() > 0)
        scatterView_->graph()->plots.deleteAt(0);
    scatter_ = new graph::PlotXY<double, double>(scatterView_->graph());
    scatterView_->graph()->plots.adopt(scatter_);
    scatter_->xAxis->label.text = QStringLiteral("intensity");
    scatter_->yAxis->label.text = QStringLiteral("size");
    scatter_->yAxis->unit.text = QStringLiteral("pix");
    scatter_->style = 1;
    scatter_->lineWidth = Pref(QStringLiteral("Watershed_intensityVsPixN_lineThick")).floatValue(2.0f);

    model_.loadSettings(channel_ ? channel_() : 0);
    // The display minimum as a float, every digit of it: a rounded figure would be another
    // threshold.
    minIntensity_ = new SlideTextEditNS(this);
    if (SlideTextEdit* te = minIntensity_->slideTextEdit()) {
        te->integerValues = false;
        te->minValue = -1e15;
        te->maxValue = 1e15;
    }
    minIntensity_->setMinimumWidth(80);
    showingMinIntensity_ = true;
    minIntensity_->setText(wsegFloatText(float(model_.minIntensity)));
    showingMinIntensity_ = false;
    minPixN_ = new QDoubleSpinBox(this);
    minPixN_->setRange(-1e15, 1e15);
    minPixN_->setDecimals(0);
    minPixN_->setValue(double(model_.minPixN));
    cut_ = new QCheckBox(QStringLiteral("cut above display range"), this);
    cut_->setChecked(model_.cutAboveDisplayRange);
    boundary_ = new QCheckBox(QStringLiteral("show boundary"), this);
    boundary_->setChecked(model_.showBoundary);
    colour_ = new QPushButton(QStringLiteral("mark colour"), this);
    alpha_ = new QSlider(Qt::Horizontal, this);
    alpha_->setRange(0, 1000);
    alpha_->setValue(int(std::lround(std::clamp(model_.markAlpha, 0.0, 1.0) * 1000)));

    grid->addWidget(histoView_[0], 0, 0);
    grid->addWidget(histoView_[1], 0, 1);
    grid->addWidget(scatterView_, 1, 0);
    grid->addWidget(particleView_, 1, 1);
    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(QStringLiteral("min intensity"), this), 0, 0);
    controls->addWidget(minIntensity_, 0, 1);
    controls->addWidget(new QLabel(QStringLiteral("min pixel#"), this), 0, 2);
    controls->addWidget(minPixN_, 0, 3);
    controls->addWidget(cut_, 1, 0, 1, 2);
    controls->addWidget(boundary_, 1, 2, 1, 2);
    controls->addWidget(colour_, 2, 0);
    controls->addWidget(alpha_, 2, 1, 1, 3);
    grid->addLayout(controls, 2, 0, 1, 2);
    resize(640, 520);

    // A slide writes each step's value; typed text counts once it is ended. Return or a double
    // click ends the typing before the field gives up the keyboard, so the end is heard out of
    // typing; the field takes the keyboard only while typing, so no slide ends an edit.
    connect(minIntensity_, &QLineEdit::textChanged, this, [this] {
        if (!showingMinIntensity_ && !minIntensity_->typingMode())
            settingsChanged();
    });
    connect(minIntensity_, &QLineEdit::editingFinished, this, [this] { settingsChanged(); });
    connect(minPixN_, &QDoubleSpinBox::editingFinished, this, [this] { settingsChanged(); });
    connect(cut_, &QCheckBox::toggled, this, [this] { settingsChanged(); });
    connect(boundary_, &QCheckBox::toggled, this, [this] { displayChanged(); });
    connect(alpha_, &QSlider::valueChanged, this, [this] { displayChanged(); });
    connect(colour_, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(wsegColour(model_.markColour, 1.0), this);
        if (!c.isValid())
            return;
        const QRgba64 q = c.rgba64();
        model_.markColour = RGBColor{q.red(), q.green(), q.blue()};
        displayChanged();
    });
    analyze();
}

SeqWatershedSegmentationWindow::~SeqWatershedSegmentationWindow()
{
    // The fields end their editing as they lose focus while the window goes away: this window's
    // part is gone by then, so their signals no longer reach it.
    for (QObject* c : std::initializer_list<QObject*>{minIntensity_, minPixN_, cut_, boundary_, alpha_, colour_})
        if (c)
            QObject::disconnect(c, nullptr, this, nullptr);
    for (GraphViewNS* v : {histoView_[0], histoView_[1]})
        if (v)
            v->setDelegate(nullptr);
    delete delegate_;
}

void SeqWatershedSegmentationWindow::analyze()
{
    model_.minIntensity = minIntensityValue();
    model_.minPixN = int64_t(minPixN_->value());
    model_.cutAboveDisplayRange = cut_->isChecked();
    model_.analyze(channel_ ? channel_() : 0);
    scatter_->clearData();
    scatter_->colors.clear();
    // The plot keeps no empty series: each one shown takes the colour of its own ROI.
    scatterColours_.clear();
    for (size_t s = 0; s < model_.scatter.size(); ++s) {
        auto& series = model_.scatter[s];
        if (series.y.empty())
            continue;
        const arrayT<double> xs(series.x.data(), int64_t(series.x.size()));
        scatter_->addData(arrayT<double>(series.y.data(), int64_t(series.y.size())), &xs);
        const RGBColor c = model_.seriesColour(series.roi);
        scatterColours_.push_back(graph::Color::rgb16(c.red, c.green, c.blue));
    }
    updateGraphs();
}

double SeqWatershedSegmentationWindow::minIntensityValue() const
{
    bool ok = false;
    const double v = minIntensity_->text().trimmed().toDouble(&ok);
    return ok ? double(float(std::clamp(v, -1e15, 1e15))) : model_.minIntensity;
}

void SeqWatershedSegmentationWindow::updateGraphs()
{
    std::vector<graph::Color> colours;
    for (size_t i = 0; i < model_.result.size(); ++i) {
        const RGBColor c = model_.seriesColour(int64_t(i));
        colours.push_back(graph::Color::rgb16(c.red, c.green, c.blue));
    }
    scatter_->colors = scatterColours_;
    histo_[0]->colors = colours;
    histo_[1]->colors = colours;
    wsegRangeToData(scatter_, scatter_->xAxis);
    wsegRangeToData(scatter_, scatter_->yAxis);
    needLoad_[0] = needLoad_[1] = true;
    for (GraphViewNS* v : {histoView_[0], histoView_[1], scatterView_})
        v->update();
    Pref(QStringLiteral("Watershed_intensityVsPixN_lineThick")).setValue(double(float(scatter_->lineWidth)));
    if (redrawImage)
        redrawImage(rectT<double>(0, 0, 0, 0));
}

bool SeqWatershedSegmentationWindow::loadHistogram(int which)
{
    graph::Histogram* h = histo_[which];
    // Both flags go first: fitting the x axis changes its range, and the histogram then asks for
    // its data again through this same call.
    const bool fitX = optimizeX_[which];
    needLoad_[which] = false;
    optimizeX_[which] = false;
    model_.fillHistogram(*h, which);
    if (fitX)
        wsegRangeToData(h, h->xAxis);
    wsegRangeToData(h, h->yAxis);
    return true;
}

void SeqWatershedSegmentationWindow::storeHistogramSettings(int which)
{
    const QString prefix = seqWatershedPrefPrefix(which);
    const graph::Histogram* h = histo_[which];
    Pref(prefix + "win0").setValue(double(float(h->xAxis->start)));
    Pref(prefix + "winW").setValue(double(float(h->binWidth)));
    Pref(prefix + "winN").setValue(qlonglong(h->binCount));
    Pref(prefix + "normalize").setValue(h->normalize);
    Pref(prefix + "cumulative").setValue(h->cumulative);
}

void SeqWatershedSegmentationWindow::settingsChanged()
{
    storeHistogramSettings(0);
    storeHistogramSettings(1);
    model_.minIntensity = minIntensityValue();
    model_.minPixN = int64_t(minPixN_->value());
    model_.cutAboveDisplayRange = cut_->isChecked();
    model_.storeSettings();
    analyze();
}

void SeqWatershedSegmentationWindow::displayChanged()
{
    model_.markAlpha = alpha_->value() / 1000.0;
    model_.showBoundary = boundary_->isChecked();
    model_.storeDisplaySettings();
    if (redrawImage)
        redrawImage(rectT<double>(0, 0, 0, 0));
}

bool SeqWatershedSegmentationWindow::message(int64_t code, const BioImage* image)
{
    if (code != 31040 || (image && image != static_cast<const BioImage*>(seq_)))
        return false;
    analyze();
    return true;
}

bool SeqWatershedSegmentationWindow::mouseMoved(int32_t roi, double mx, double my, double m, double r, bool overOwnWindow)
{
    if (!seq_ || seq_->roiList.count() == 0)
        return false;
    auto reset = [this] {
        const bool changed = model_.roiOfMouse != -1 || model_.particleOfMouse != -1;
        model_.clearHover();
        particleView_->setVisible(false);
        return changed;
    };
    if (overOwnWindow || roi < 0)
        return reset();
    // The particles' pixels count from the ROI's origin in the frame's (binned) pixels, as the
    // pass cut the ROI's plane out of the frame.
    const rectT<int> rr = seqImageRoiRectInt(seq_, roi, -1);
    SeqFrameGeometry g;
    const vec2<int> bin = seq_->frameGeometry(&g) ? g.binning : vec2<int>(1, 1);
    const vec2<int> origin(rr.minX() / std::max(bin.x, 1), rr.minY() / std::max(bin.y, 1));
    const vec2<int> px = SeqWatershedSegmentation::hoverPixel(mx, my, m, r, origin);
    const int32_t j = model_.particleAt(roi, px.x, px.y);
    if (j < 0)
        return reset();
    if (!model_.setHover(roi, j))
        return false;
    const rectT<double>& prev = model_.prevInvalidatedRect;
    if (redrawImage && prev.s.x * prev.s.y != 0)
        redrawImage(prev);
    model_.prevInvalidatedRect = model_.highlightRect(roi, j, origin, m, r);
    if (redrawImage)
        redrawImage(model_.prevInvalidatedRect);
    SeqWatershedSegmentation::fillParticleHistogram(*particleHisto_, *model_.result[size_t(roi)]->particles[size_t(j)]);
    wsegRangeToData(particleHisto_, particleHisto_->yAxis);
    particleView_->setVisible(true);
    particleView_->update();
    return true;
}

void SeqWatershedSegmentationWindow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseMoved(-1, 0, 0, 100, 100, true);
}

void SeqWatershedSegmentationWindow::drawOverlay(QPainter& p, vec2<double> offset, const rectT<int>& source,
                                                 const rectT<double>& dest) const
{
    if (!isVisible())
        return;
    const rectT<double> src(source.o.x, source.o.y, source.s.x, source.s.y);
    const QColor mark = wsegColour(model_.markColour, model_.markAlpha);
    const QColor highlight = wsegColour(model_.markColour, 1.0);
    for (const auto& o : model_.overlay(offset)) {
        const vec2<double> a = SeqWatershedSegmentation::mapPoint(o.r.o, src, dest);
        const vec2<double> b = SeqWatershedSegmentation::mapPoint(
            vec2<double>(o.r.o.x + o.r.s.x, o.r.o.y + o.r.s.y), src, dest);
        p.fillRect(QRectF(a.x, a.y, b.x - a.x, b.y - a.y), o.kind == 2 ? QColor(Qt::green) : o.kind == 1 ? highlight : mark);
    }
}

void SeqWatershedSegmentationWindow::hideAndClear()
{
    model_.result.clear();
    model_.scatter.clear();
    hide();
}
