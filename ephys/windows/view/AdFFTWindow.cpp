#include "ephys/windows/view/AdFFTWindow.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/data/AdSpectrum.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"

#include <QVBoxLayout>

#include <vector>

// ---- window description "AdFFT" ---------------------------------------------------------------

WindowNS* buildAdFFTWindow(WindowControllerNS* owner)
{
    auto* c = qobject_cast<AdFFTWindowController*>(owner);
    if (!c)
        return nullptr;
    auto* w = new WindowNS(QRectF(160, 160, 520, 320));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    c->graphView_ = new GraphViewNS;
    QVControl::setTag(c->graphView_, AdFFTWindowController::kTagGraph);
    column->addWidget(c->graphView_, 1);
    w->setContentView(content);
    return w;
}

// ---- controller ----------------------------------------------------------------------------------

AdFFTWindowController* AdFFTWindowController::init(AdDialog* ad)
{
    if (!ad)
        return nullptr;
    if (!nibNS::hasNib(QString::fromLatin1(kNibName)))
        nibNS::registerNib(QString::fromLatin1(kNibName), buildAdFFTWindow);
    auto* c = new AdFFTWindowController(ad);
    if (!c->initWithWindowNibName(kNibName, nullptr)) {
        c->ad_ = nullptr;
        delete c;
        return nullptr;
    }
    return c;
}

AdFFTWindowController::~AdFFTWindowController()
{
    closing_ = true;
    if (graphView_)
        graphView_->setDelegate(nullptr);
    if (ad_ && ad_->fftWindow == this)
        ad_->fftWindow = nullptr;
}

void AdFFTWindowController::awakeFromNib()
{
    wincNS::awakeFromNib();
    // Named after its record, as the time-frequency chart is: an untitled window would be a
    // blank line among the windows.
    if (WindowNS* w = window()) {
        const WindowNS* adWindow = ad_ ? ad_->window() : nullptr;
        w->setTitle(QStringLiteral("FFT: ") + (adWindow ? adWindow->title() : QString()));
    }
    if (graphView_)
        graphView_->setDelegate(this);
}

int64_t AdFFTWindowController::calcFFT()
{
    if (!ad_)
        return 256;
    refsT<heapT<float>> fresh;
    const statusT st = channelSpectra(ad_, &fresh);
    if (st != 0)
        return st;
    magnitude_ = std::move(fresh);
    showWindow();
    if (graphView_) {
        graphView_->freeData();
        graphView_->loadData();
        graphView_->setNeedsDisplay(true);
    }
    return 0;
}

std::optional<bool> AdFFTWindowController::graphViewLoadData(GraphViewNS* view)
{
    graph::Graph* g = view ? view->graph() : nullptr;
    if (!g)
        return false;
    for (int64_t i = 0; i < g->plots.count(); ++i)
        g->plots.elementAt(i)->fitRange[0] = g->plots.elementAt(i)->fitRange[1] = 0;
    const int64_t channels = magnitude_.count();
    // The plots beyond the channel count go, last first.
    while (g->plots.count() > channels)
        g->plots.deleteAt(g->plots.count() - 1);
    for (int64_t c = 0; c < channels; ++c) {
        graph::Axis* y = g->firstYAxis();
        if (c == 1) {
            if (g->yAxes.count() < 2) {
                graph::Axis* second = g->addAxisY();
                if (second) {
                    second->linePosition = 1.0;
                    second->lowSide = false;
                }
            }
            if (g->yAxes.count() >= 2)
                y = g->yAxes.elementAt(1);
        }
        auto* plot = c < g->plots.count() ? dynamic_cast<graph::PlotY<double>*>(g->plots.elementAt(c)) : nullptr;
        if (!plot) {
            plot = new graph::PlotY<double>(g, y, g->firstXAxis());
            if (c < g->plots.count())
                g->plots.replaceAt(plot, c);   // not a plot of ours: replaced in its place
            else if (!g->appendPlot(plot)) {
                return false;
            }
        }
        plot->clearData();
        const heapT<float>* m = magnitude_.elementAt(c);
        const int64_t n = m ? m->count() : 0;
        if (n < 1)
            continue;
        std::vector<double> values(m->data(), m->data() + n);
        plot->addData(arrayT<double>(values.data(), n), nullptr, true);
    }
    view->performAction("optimizeAllAxes:", nullptr);
    return true;
}

PasteboardWritersNS AdFFTWindowController::graphViewExtraPasteboardItems(GraphViewNS*)
{
    PasteboardWritersNS writers;
    if (!ad_)
        return writers;
    const PasteboardItemNS item = ad_->pasteboardData();
    if (!item.isEmpty())
        writers.append(PasteboardWriterNS::item(item));
    return writers;
}

void AdFFTWindowController::windowWillClose()
{
    if (closing_)
        return;
    closing_ = true;
    if (ad_ && ad_->fftWindow == this)
        ad_->fftWindow = nullptr;
    ad_ = nullptr;
    deleteLater();
}
