#include "devices/TinyEventCounter.h"

#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "core/fileT.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kSpeedWindowMin = 0.01;
constexpr double kSpeedWindowMax = 100000.0;
const char* const kSpeedWindowPref = "TinyEventCounterSpeedWindowSec";

TinyEventCounter::SavePanel& savePanelHook()
{
    static TinyEventCounter::SavePanel panel;
    return panel;
}

// A time range the axis can show: a damaged file's range (not finite, or empty) gives way to
// the span of the edges, so that the axis never works on NaN or a zero length.
vec2<double> usableRange(const vec2<double>& stored, const listT<double>& edges)
{
    if (std::isfinite(stored.x) && std::isfinite(stored.y) && stored.x != stored.y)
        return stored;
    double last = 0;
    for (int64_t i = 0; i < edges.count(); ++i)
        if (std::isfinite(edges.data()[i]))
            last = std::max(last, edges.data()[i]);
    return {0.0, last > 0 ? last : 1.0};
}

} // namespace

TinyEventCounterOwner::~TinyEventCounterOwner() = default;

// The rate curve as a plot of the graph: it draws the counter's curve through the counter's
// own drawing routine, on the plot's axes.
class TinyEventCounterSpeedPlot : public graph::Plot {
public:
    TinyEventCounterSpeedPlot(graph::Graph* g, graph::Axis* y, graph::Axis* x, TinyEventCounter* counter)
        : graph::Plot(g, y, x), counter_(counter)
    {
    }
    bool isEmpty() override { return counter_->speed_.speedsSec.count() < 2; }
    // The curve belongs to the counter; there is nothing of the plot's own to free.
    void clearData() override {}
    void draw() override
    {
        graph::Canvas* c = graph::currentCanvas();
        if (!c || xAxis->length == 0 || yAxis->length == 0)
            return;
        const EventSpeedCounter& s = counter_->speed_;
        // A rectangle whose height stands for 0 ... speedHzMax on this plot's rate axis, so
        // that the curve follows the axis when the user zooms it.
        const double yScale = yAxis->pixelLength / yAxis->length;
        const rectT<double> mapping(xAxis->pixelStart, yAxis->pixelStart - yAxis->start * yScale, xAxis->pixelLength,
                                    s.speedHzMax * yScale);
        const graph::Path path = s.speedPath({xAxis->start, xAxis->start + xAxis->length}, mapping);
        if (path.isEmpty())
            return;
        const double cx = std::min(xAxis->pixelStart, xAxis->pixelStart + xAxis->pixelLength);
        const double cy = std::min(yAxis->pixelStart, yAxis->pixelStart + yAxis->pixelLength);
        c->save();
        c->clipRect(rectT<double>(cx, cy, std::fabs(xAxis->pixelLength), std::fabs(yAxis->pixelLength)));
        c->setColor(graph::defaultForeground());
        c->stroke(path);
        c->restore();
    }

private:
    TinyEventCounter* counter_;
};

// ---- window description "TinyEventCounter" -----------------------------------------------

WindowNS* buildTinyEventCounterWindow(WindowControllerNS* owner)
{
    auto* c = qobject_cast<TinyEventCounter*>(owner);
    if (!c)
        return nullptr;
    auto* w = new WindowNS(QRectF(140, 140, 560, 320));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(6, 6, 6, 6);
    c->speedGraph_ = new GraphViewNS;
    QVControl::setTag(c->speedGraph_, TinyEventCounter::kTagSpeedGraph);
    column->addWidget(c->speedGraph_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QObject::tr("rate window (s)")));
    c->speedWindowTE_ = new SlideTextEditNS;
    QVControl::setTag(c->speedWindowTE_, TinyEventCounter::kTagSpeedWindow);
    c->speedWindowTE_->setFixedWidth(90);
    row->addWidget(c->speedWindowTE_);
    row->addStretch(1);
    column->addLayout(row);
    setControlActionNS(c->speedWindowTE_, "speedWindowChanged:", c);
    w->setContentView(content);
    return w;
}

// ---- controller ----------------------------------------------------------------------------

TinyEventCounter::TinyEventCounter(const QUrl& url, QObject* owner) : url_(url), ownerOfMe_(owner) {}

TinyEventCounter::~TinyEventCounter()
{
    closing_ = true;
    if (auto* o = dynamic_cast<TinyEventCounterOwner*>(ownerOfMe_.data()))
        o->IamDeallocating(this);
    if (speedGraph_)
        speedGraph_->setDelegate(nullptr);
}

TinyEventCounter* TinyEventCounter::initWithURL(const QUrl& url, QObject* owner)
{
    auto* c = new TinyEventCounter(url, owner);
    fileT file(url);
    const statusT st = readEventCounterFile(file, &c->recording_);
    if (st != 0) {
        // Nobody owns a counter that never opened: the owner hears nothing of it.
        c->ownerOfMe_ = nullptr;
        delete c;
        alertErrorCode(st);
        return nullptr;
    }
    c->eo_.exp_time = c->recording_.startSec;
    c->eo_.exp_time_subsec = c->recording_.startFraction;
    // The recording is not a packet file: its header is never written back.
    c->eo_.header_overwritable = false;
    c->eo_.saveBackHeaderNeeded_ = false;
    c->speed_.speedWindowSec = c->recording_.speedWindowSec;
    if (!nibNS::hasNib("TinyEventCounter"))
        nibNS::registerNib("TinyEventCounter", buildTinyEventCounterWindow);
    if (!c->initWithWindowNibName(QStringLiteral("TinyEventCounter"))) {
        c->ownerOfMe_ = nullptr;
        delete c;
        return nullptr;
    }
    c->showWindow();
    return c;
}

double TinyEventCounter::expTimeSec() const
{
    return double(eo_.exp_time) + double(eo_.exp_time_subsec) / 65535.0;
}

void TinyEventCounter::drawSpeedSecRange(const vec2<double>& secRange, const rectT<double>& rect)
{
    graph::Canvas* c = graph::currentCanvas();
    if (!c)
        return;
    const graph::Path path = speed_.speedPath(secRange, rect);
    if (path.isEmpty())
        return;
    c->save();
    c->clipRect(rect);
    c->setColor(graph::defaultForeground());
    c->stroke(path);
    c->restore();
}

void TinyEventCounter::loadEdgePlot()
{
    if (!edgePlot_)
        return;
    edgePlot_->clearData();
    const int64_t n = recording_.eventsSec.count();
    if (n == 0)
        return;
    std::vector<unsigned char> levels(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        levels[size_t(i)] = (i % 2 == 0) ? 1 : 0;
    const arrayT<double> times(recording_.eventsSec.data(), n);
    edgePlot_->addData(arrayT<unsigned char>(levels.data(), n), &times, false);
}

void TinyEventCounter::catchup()
{
    speed_.catchup(recording_.eventsSec);
    if (!speedGraph_)
        return;
    if (rateAxis_)
        rateAxis_->setRange(0, speed_.speedHzMax > 0 && std::isfinite(speed_.speedHzMax) ? speed_.speedHzMax : 1.0);
    loadEdgePlot();
    speedGraph_->setNeedsDisplay(true);
}

void TinyEventCounter::resetSpeedCounter()
{
    speed_.resetSpeedCounter();
    if (speedGraph_)
        speedGraph_->freeData();
}

void TinyEventCounter::speedWindowChanged(QObject*)
{
    if (!speedWindowTE_)
        return;
    bool ok = false;
    const double value = speedWindowTE_->text().trimmed().toDouble(&ok);
    // Text that is no number keeps the window as it was.
    const double W = ok && std::isfinite(value) ? std::clamp(value, kSpeedWindowMin, kSpeedWindowMax)
                                                 : speed_.speedWindowSec;
    speed_.speedWindowSec = W;
    if (auto* te = speedWindowTE_->slideTextEdit())
        te->setValue(QString(), W);
    Pref(kSpeedWindowPref).setValue(float(W));
    resetSpeedCounter();
    catchup();
}

statusT TinyEventCounter::save()
{
    EventCounterRecording rec;
    rec.startSec = eo_.exp_time;
    rec.startFraction = eo_.exp_time_subsec;
    rec.speedWindowSec = speed_.speedWindowSec;
    rec.eventsSec = recording_.eventsSec;
    vec2<double> shown = recording_.disprangeSec;
    if (speedGraph_) {
        const graph::Axis* X = speedGraph_->graph()->firstXAxis();
        shown = {X->start, X->start + X->length};
    }
    fileT file(url_);
    const statusT st = rec.eventsSec.count() == recording_.eventsSec.count()
                           ? writeEventCounterFile(file, rec, shown)
                           : statusT(kErrNoMemory);
    if (st != 0)
        alertError(QString(), 0, "save failed");
    return st;
}

void TinyEventCounter::setSavePanel(SavePanel panel) { savePanelHook() = std::move(panel); }

statusT TinyEventCounter::saveAs()
{
    QUrl chosen;
    if (savePanelHook()) {
        chosen = savePanelHook()(window(), QStringLiteral("untitled"));
    } else {
        const QString path = QFileDialog::getSaveFileName(window(), QString(), QStringLiteral("untitled.counter"),
                                                          QObject::tr("Event counter files (*.counter)"));
        if (!path.isEmpty())
            chosen = QUrl::fromLocalFile(path.endsWith(".counter") ? path : path + ".counter");
    }
    if (chosen.isEmpty())
        return kErrCancel;
    url_ = chosen;
    return save();
}

std::optional<bool> TinyEventCounter::graphViewLoadData(GraphViewNS*)
{
    // The curve and the edges are always at hand; an edge plot emptied by the view is filled again.
    if (edgePlot_ && edgePlot_->isEmpty() && recording_.eventsSec.count() > 0)
        loadEdgePlot();
    return true;
}

void TinyEventCounter::graphViewAddMenuItem(GraphViewNS*, QMenu* menu)
{
    QAction* item = menu->addAction(QStringLiteral("save..."));
    item->setObjectName(QStringLiteral("save:"));
    item->setEnabled(recording_.eventsSec.count() > 0);
    QPointer<TinyEventCounter> self(this);
    QObject::connect(item, &QAction::triggered, this, [self] {
        if (self)
            self->save();
    });
}

void TinyEventCounter::awakeFromNib() { windowDidLoad(); }

void TinyEventCounter::windowDidLoad()
{
    WindowNS* w = window();
    if (!w || !speedGraph_)
        return;
    w->setTitle(QFileInfo(url_.toLocalFile()).completeBaseName());

    speedGraph_->setDelegate(this);
    graph::Graph* g = speedGraph_->graph();
    g->deleteAllPlots();
    graph::Axis* X = g->firstXAxis();
    X->unit.text = QStringLiteral("s");
    rateAxis_ = g->firstYAxis();
    rateAxis_->label.text = QStringLiteral("Hz");
    edgeAxis_ = g->addAxisY();
    g->appendPlot(new TinyEventCounterSpeedPlot(g, rateAxis_, X, this));
    edgePlot_ = new graph::PlotXY<unsigned char, double>(g, edgeAxis_, X);
    edgePlot_->style = 3;   // steps: an edge train is on or off between its edges
    if (!g->appendPlot(edgePlot_))
        edgePlot_ = nullptr;
    const vec2<double> range = usableRange(recording_.disprangeSec, recording_.eventsSec);
    X->setRange(range.x, range.y);
    edgeAxis_->setRange(0, 1.1);
    rateAxis_->setRange(0, 1.0);

    if (SlideTextEdit* te = speedWindowTE_->slideTextEdit()) {
        te->integerValues = false;
        te->linearStep = false;
        te->autoStep = true;
        te->minValue = kSpeedWindowMin;
        te->maxValue = kSpeedWindowMax;
        te->format.set("%g");
        te->setValue(QString(), speed_.speedWindowSec);
    }
    // A file's window has no on-line controls: there is no counter device to start.
    catchup();
}

void TinyEventCounter::windowWillClose()
{
    if (closing_)
        return;
    closing_ = true;
    deleteLater();
}

bool TinyEventCounter::respondsToAction(std::string_view action) const
{
    return action == "speedWindowChanged:" || action == "save:" || action == "saveAs:" ||
           WindowControllerNS::respondsToAction(action);
}

void TinyEventCounter::performAction(std::string_view action, QObject* sender)
{
    if (action == "speedWindowChanged:")
        speedWindowChanged(sender);
    else if (action == "save:")
        save();
    else if (action == "saveAs:")
        saveAs();
    else
        WindowControllerNS::performAction(action, sender);
}
