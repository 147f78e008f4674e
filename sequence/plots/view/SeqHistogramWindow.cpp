#include "sequence/plots/view/SeqHistogramWindow.h"

#include "plot/view/GraphViewNS.h"
#include "sequence/plots/SeqHistogramPanel.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>

#include <algorithm>

namespace {

// The colour-table strip under a panel's graph; the panel draws it.
class SeqHistogramLutView : public QWidget {
public:
    SeqHistogramLutView(QWidget* parent, std::function<void(QPainter&)> draw) : QWidget(parent), draw_(std::move(draw))
    {
        setObjectName(QStringLiteral("histogramLutStrip"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (draw_)
            draw_(painter);
    }

private:
    std::function<void(QPainter&)> draw_;
};

// Height of the colour-table strip under each graph.
constexpr int kLutStripHeight = 10;

} // namespace

struct SeqHistogramWindow::Panel : public GraphViewNSDelegate {
    SeqHistogramWindow* owner = nullptr;
    int64_t index = 0;
    GraphViewNS* view = nullptr;
    QWidget* lutview = nullptr;
    graph::Histogram* histo = nullptr;
    bool dirty = true;

    std::optional<bool> graphViewLoadDataNeeded(GraphViewNS*) override
    {
        return index < owner->panelN() && dirty;
    }
    std::optional<bool> graphViewLoadData(GraphViewNS*) override { return owner->loadPanel(index); }
    // Before every drawing: a ROI's colour may have changed without a recount.
    void graphViewDrawPre(GraphViewNS*, graph::Canvas*) override
    {
        histo->colors = seqHistogramColors(owner->seq_, owner->isEntireImage());
    }
    void graphViewAxisChanged(GraphViewNS*, graph::Axis*) override
    {
        if (lutview)
            lutview->update();
    }
};

SeqHistogramWindow::SeqHistogramWindow(SeqImage* seq, std::function<int64_t()> planeCount,
                                       std::function<bool()> ratioDisplay, QWidget* parent)
    : QWidget(parent), seq_(seq), planeCount_(std::move(planeCount)), ratioDisplay_(std::move(ratioDisplay))
{
    const QString id = seq_ ? seq_->dataIDString() : QString();
    setWindowTitle(QStringLiteral("histogram (%1)").arg(id));
    bottom_ = new QWidget(this);
    auto* row = new QHBoxLayout(bottom_);
    row->setContentsMargins(4, 2, 4, 2);
    winN_ = new QSpinBox(bottom_);
    winN_->setRange(5, 10000);
    winN_->setToolTip(QStringLiteral("window#"));
    winN_->setValue(std::max(Pref(QStringLiteral("SeqImageHistogram_winN")).intValue(100), 5));
    entire_ = new QCheckBox(QStringLiteral("entire image"), bottom_);
    entire_->setChecked(Pref(QStringLiteral("SeqImageHistogram_entireImage")).getBool(false));
    row->addWidget(winN_);
    row->addWidget(entire_);
    row->addStretch(1);
    bottomH_ = bottom_->sizeHint().height();
    connect(winN_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { binCountChanged(v); });
    connect(entire_, &QCheckBox::toggled, this, [this] { entireImageChanged(); });
    resize(320, int(panelH_ + bottomH_));
    updateEntireVisibility();
    setupPanels();
}

SeqHistogramWindow::~SeqHistogramWindow()
{
    for (Panel* p : panels_) {
        if (p->view)
            p->view->setDelegate(nullptr);
        delete p;
    }
}

bool SeqHistogramWindow::isEntireImage() const { return entire_->isChecked(); }
int SeqHistogramWindow::histWinN() const { return winN_->value(); }

GraphViewNS* SeqHistogramWindow::panel(int64_t i) const
{
    return i >= 0 && i < panelCount() ? panels_[size_t(i)]->view : nullptr;
}

QWidget* SeqHistogramWindow::lutStrip(int64_t i) const
{
    return i >= 0 && i < panelCount() ? panels_[size_t(i)]->lutview : nullptr;
}

graph::Histogram* SeqHistogramWindow::histogram(int64_t i) const
{
    return i >= 0 && i < panelCount() ? panels_[size_t(i)]->histo : nullptr;
}

bool SeqHistogramWindow::panelDirty(int64_t i) const { return i >= 0 && i < panelCount() && panels_[size_t(i)]->dirty; }

bool SeqHistogramWindow::loadPanel(int64_t i)
{
    if (i < 0 || i >= panelCount())
        return false;
    Panel* p = panels_[size_t(i)];
    const bool ok = seqHistogramLoadPanel(seq_, *p->histo, int32_t(i), panelN(), isEntireImage(),
                                          ratioDisplay_ && ratioDisplay_());
    if (ok)
        p->dirty = false;
    // The export to Igor Pro takes the colours too.
    p->histo->colors = seqHistogramColors(seq_, isEntireImage());
    return ok;
}

void SeqHistogramWindow::setupPanels()
{
    const int64_t n = panelN();
    while (panelCount() < n) {
        auto* p = new Panel;
        p->owner = this;
        p->index = panelCount();
        p->view = new GraphViewNS(this);
        p->view->setDelegate(p);
        graph::Graph* g = p->view->graph();
        // The histogram takes the place of the plot the view starts with: that empty plot,
        // first in the graph, would answer the context menu over the data area.
        while (g->plots.count() > 0)
            g->plots.deleteAt(0);
        p->histo = new graph::Histogram(g);
        g->plots.adopt(p->histo);
        p->histo->reloadData = [this, idx = p->index] { loadPanel(idx); };
        p->lutview = new SeqHistogramLutView(this, [this, idx = p->index](QPainter& painter) { drawLut(idx, painter); });
        // The panel starts on its channel's colour-table range as the display maps it now.
        const SeqHistogramLut lut = seqHistogramLutOf(seq_, int32_t(p->index));
        const double lo = lut.lo;
        const double hi = lut.hi != lut.lo ? lut.hi : lut.lo + 1;
        p->histo->binWidth = std::abs(hi - lo) / std::max(histWinN(), 1);
        p->histo->xAxis->setRange(lo, hi);
        panels_.push_back(p);
    }
    for (int64_t i = 0; i < panelCount(); ++i) {
        panels_[size_t(i)]->view->setVisible(i < n);
        panels_[size_t(i)]->lutview->setVisible(i < n);
    }
    const double needed = panelH_ * double(n) + bottomH_;
    const double ratio = (height() - bottomH_) / (panelH_ * double(n));
    if (!(ratio >= 0.9 && ratio <= 1.1)) {
        if (hostResize)
            hostResize(QSize(width(), int(needed)));
        else
            resize(width(), int(needed));
    }
    layoutPanels();
}

void SeqHistogramWindow::layoutPanels()
{
    const int64_t n = panelN();
    panelH_ = std::max(1.0, (height() - bottomH_) / double(n));
    const int strip = std::min(kLutStripHeight, std::max(0, int(panelH_) - 1));
    for (int64_t i = 0; i < panelCount(); ++i) {
        const int top = int(double(i) * panelH_);
        panels_[size_t(i)]->view->setGeometry(0, top, width(), int(panelH_) - strip);
        panels_[size_t(i)]->lutview->setGeometry(0, top + int(panelH_) - strip, width(), strip);
    }
    bottom_->setGeometry(0, height() - int(bottomH_), width(), int(bottomH_));
}

void SeqHistogramWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (!panels_.empty())
        layoutPanels();
}

void SeqHistogramWindow::exportToIgor(const QString& title)
{
    const int64_t n = panelN();
    for (int64_t i = 0; i < std::min(n, panelCount()); ++i) {
        Panel* p = panels_[size_t(i)];
        if (p->dirty)
            loadPanel(i);
        const QString name = n >= 2 ? QStringLiteral("%1-%2").arg(title).arg(i + 1) : title;
        if (const int64_t st = graph::exportGraphToIgor(*p->view->graph(), name, false))
            alertErrorCode(statusT(st));
    }
}

void SeqHistogramWindow::updateEntireVisibility()
{
    entire_->setVisible(seq_ && seq_->roiList.count() > 0);
}

bool SeqHistogramWindow::message(int64_t code, const BioImage* image)
{
    const bool mine = image == static_cast<const BioImage*>(seq_);
    switch (code) {
    case 31038:
        updateEntireVisibility();
        if (mine)
            setupPanels();
        return true;
    case 31040:
    case 31059:
        if (!mine)
            return false;
        for (Panel* p : panels_) {
            p->dirty = true;
            p->view->update();
            p->lutview->update();
        }
        updateEntireVisibility();
        return true;
    default: return false;
    }
}

void SeqHistogramWindow::binCountChanged(int value)
{
    for (int64_t i = 0; i < std::min(panelN(), panelCount()); ++i) {
        graph::Histogram* h = panels_[size_t(i)]->histo;
        h->binCountEntered(value);
        panels_[size_t(i)]->view->update();
    }
}

void SeqHistogramWindow::entireImageChanged()
{
    for (int64_t i = 0; i < std::min(panelN(), panelCount()); ++i) {
        loadPanel(i);
        panels_[size_t(i)]->view->update();
    }
    Pref(QStringLiteral("SeqImageHistogram_entireImage")).setValue(isEntireImage());
}

void SeqHistogramWindow::drawLut(int64_t i, QPainter& painter)
{
    if (i < 0 || i >= panelCount())
        return;
    Panel* p = panels_[size_t(i)];
    const graph::Axis* x = p->histo->xAxis;
    if (!x)
        return;
    const SeqHistogramLut lut = seqHistogramLutOf(seq_, int32_t(i));
    uint32_t palette[256];
    if (auto* disk = dynamic_cast<const SeqImageOnDisk*>(seq_))
        disk->paletteOf(lut.lutId, palette);
    else
        for (uint32_t k = 0; k < 256; ++k)
            palette[k] = 0xff000000u | k << 16 | k << 8 | k;
    // The graph's x pixels are the view's, and the strip lies under the view at the same x.
    const QWidget* strip = p->lutview;
    for (const SeqHistogramLutStep& st :
         seqHistogramLutSteps(lut.lo, lut.hi, x->start, x->length, x->pixelStart, x->pixelLength, lut.inverted))
        painter.fillRect(QRectF(st.x0, 0, st.x1 - st.x0, strip->height()), QColor::fromRgb(palette[st.entry]));
}
