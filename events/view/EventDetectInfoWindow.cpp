#include "scripting/igorBridge.h"
#include "ui/exportSavePanel.h"
#include "core/openSources.h"
#include "core/saveFileCommit.h"
#include "scripting/igorText.h"
#include "events/view/EventDetectInfoWindow.h"

#include "events/view/EventDetectIgorDialog.h"
#include "events/view/EventInfoGraph.h"
#include "plot/view/GraphViewNS.h"
#include "ui/messageT.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "ui/wincNS.h"
#include "ui/openingSize.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetect.h"
#include "events/eventDetectExport.h"
#include "events/eventDetectFile.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectInfoModel.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QFileDialog>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QCoreApplication>
#include <QMetaObject>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

QPointer<EventDetectInfoWindow>& infoWindowPointer()
{
    static QPointer<EventDetectInfoWindow> w;
    return w;
}

const QString kOverlayChanPref = QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan");

EventDetectInfoWindow::SavePanel& infoSavePanel()
{
    static EventDetectInfoWindow::SavePanel panel;
    return panel;
}

QString runInfoSavePanel(QWidget* parent, const QString& title, const QString& message, const QString& dataName)
{
    const QString name = exportFileNameOf(dataName);
    if (infoSavePanel())
        return infoSavePanel()(parent, title, message, name);
    return exportSaveFileName(parent, title, name);
}

bool peakPref(const char* key)
{
    return Pref(QStringLiteral("DialogEventDetectInfoPeakDisp") + QString::fromLatin1(key)).getBool(false);
}

std::vector<EventDetectInfoWindow::ItemMaker>& itemMakers()
{
    static std::vector<EventDetectInfoWindow::ItemMaker> makers;
    return makers;
}

} // namespace

// The peak graph's context menu: one item per overlay the detector offers.
class EventInfoGraphMenu : public GraphViewNSDelegate {
public:
    explicit EventInfoGraphMenu(EventDetectInfoWindow* w) : window_(w) {}
    void graphViewAddMenuItem(GraphViewNS*, QMenu* menu) override
    {
        int chosen = 0;
        const QStringList items = window_->overlayItems(&chosen);
        for (int k = 0; k < items.size(); ++k) {
            QAction* a = menu->addAction(items[k]);
            a->setCheckable(true);
            a->setChecked(k + 1 == chosen);
            QObject::connect(a, &QAction::triggered, window_, [w = window_, k] { w->chooseOverlay(k + 1); });
        }
        if (!items.isEmpty())
            menu->addSeparator();
        const bool average = peakPref("Average");
        QAction* copy = menu->addAction(QStringLiteral("copy average as text"));
        copy->setEnabled(average);
        QObject::connect(copy, &QAction::triggered, window_, [w = window_] { w->copyAverageAsText(); });
        QAction* save = menu->addAction(QStringLiteral("save average as a text file"));
        save->setEnabled(average);
        // A file that could not be written is told (a cancelled panel is not), so that no one
        // takes the average for saved.
        QObject::connect(save, &QAction::triggered, window_, [w = window_] { alertErrorCode(w->saveAverageAsTextFile()); });
        QAction* igor = menu->addAction(QStringLiteral("export all displayed plots to Igor"));
        QObject::connect(igor, &QAction::triggered, window_, [w = window_] { alertErrorCode(w->exportPeakGraphToIgor()); });
    }
    PasteboardWritersNS graphViewExtraPasteboardItems(GraphViewNS*) override
    {
        PasteboardItemNS item;
        if (!window_->peakGraphItem(&item))
            return {};
        return {PasteboardWriterNS::item(item)};
    }
    // The traces are made again when the time axis shows another range than they were made for
    // (the user zoomed or moved it).
    std::optional<bool> graphViewLoadDataNeeded(GraphViewNS* view) override
    {
        const graph::Graph* g = view->graph();
        if (g->xAxes.count() == 0)
            return false;
        const graph::Axis* x = g->xAxes.elementAt(0);
        return x->start != window_->loadedRange_[0] || x->length != window_->loadedRange_[1];
    }
    std::optional<bool> graphViewLoadData(GraphViewNS*) override { return window_->loadPeakTraces(); }
    // A white line at the peak's time under the traces, over the whole height of the value axis.
    void graphViewDrawPre(GraphViewNS* view, graph::Canvas* canvas) override
    {
        const graph::Graph* g = view->graph();
        if (g->xAxes.count() == 0 || g->yAxes.count() == 0)
            return;
        const graph::Axis* x = g->xAxes.elementAt(0);
        const graph::Axis* y = g->yAxes.elementAt(0);
        const double px = x->pixelOf(0.0);
        if (!std::isfinite(px))
            return;
        graph::Path line;
        line.lineWidth = 1.0;
        line.moveTo(px, y->pixelStart);
        line.lineTo(px, y->pixelStart + y->pixelLength);
        canvas->setColor(graph::Color::white());
        canvas->stroke(line);
    }

private:
    EventDetectInfoWindow* window_;
};

EventDetectInfoWindow::~EventDetectInfoWindow() = default;

EventDetectInfoWindow* EventDetectInfoWindow::shared()
{
    if (!infoWindowPointer())
        EventDetectInfoWindowT::shared();
    return infoWindowPointer();
}

EventDetectInfoWindowT* EventDetectInfoWindowT::shared()
{
    // The host lasts the run; a new one is made only when its platform window went away (the
    // information window with it), and the closed host goes first: nothing else refers to it.
    static EventDetectInfoWindowT* host = nullptr;
    if (!host || !infoWindowPointer()) {
        delete host;
        host = new EventDetectInfoWindowT;
    }
    return host;
}

EventDetectInfoWindowT::EventDetectInfoWindowT()
{
    // A titled window rather than a panel: it becomes the main window, which the File menu's
    // import and export records go to.
    auto* w = new WindowNS(QRectF(QPointF(120, 120), QSizeF(560, 360)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::Resizable);
    auto* c = new wincNS;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return;
    }
    auto* layout = new QVBoxLayout(w->contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new EventDetectInfoWindow;
    infoWindowPointer() = view_;
    layout->addWidget(view_);
    w->setTitle(view_->windowTitle());
}

int64_t EventDetectInfoWindowT::doCommand(messageT* msg)
{
    if (msg && view_) {
        bool handled = false;
        const int64_t st = view_->doCommand(msg->code, msg->value1, msg->value2, &handled);
        if (handled)
            return st;
    }
    return windowT::doCommand(msg);
}

void EventDetectInfoWindowT::requestClose() { hide(); }

void EventDetectInfoWindowT::valueChanged(QWidget* sender)
{
    if (view_)
        view_->prepareDrag(sender);
}

bool EventDetectInfoWindowT::action(int64_t tag)
{
    if (view_ && tag >= 1 && tag <= 200 && view_->action(int(tag)))
        return true;
    return windowT::action(tag);
}

bool EventDetectInfoWindowT::isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu)
{
    if (title)
        *title = view_ ? view_->windowTitle() : QString();
    if (bold)
        *bold = false;
    if (hasSubmenu)
        *hasSubmenu = false;
    return true;
}

void EventDetectInfoWindow::install()
{
    EventDetectInfoDialog::setRefresher([] { shared()->refresh(); });
    // Attaching may happen inside a drawing or another window's command, or on another thread:
    // the window follows on the main thread once that has returned.
    EventDetectInfoDialog::setPresenter([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { shared()->present(); }, Qt::QueuedConnection);
    });
}

void EventDetectInfoWindow::addField(int tag, const QString& label, int row, int column)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // Number fields the mouse drags (a double click types into them).
    auto* field = new SlideTextEditNS;
    field->setObjectName(QStringLiteral("tag%1").arg(tag));
    QVControl::setTag(field, tag);
    controls_[tag] = field;
    connect(field, &QLineEdit::editingFinished, this, [this, tag] {
        if (!filling_)
            action(tag);
    });
    grid->addWidget(new QLabel(label), row, column);
    grid->addWidget(field, row, column + 1);
}

EventDetectInfoWindow::EventDetectInfoWindow() : QWidget(nullptr)
{
    setWindowTitle(QStringLiteral("Event Info"));
    auto* grid = new QGridLayout(this);
    auto label = [&](int tag, int row, int column, int span = 1) {
        auto* l = new QLabel;
        controls_[tag] = l;
        grid->addWidget(l, row, column, 1, span);
    };
    label(25, 0, 0, 4);
    auto* sets = new QComboBox;
    for (int k = 0; k < 4; ++k)
        sets->addItem(QStringLiteral("set %1").arg(k + 1));
    controls_[24] = sets;
    controls_[111] = new QLabel(QStringLiteral("detect set:"));
    grid->addWidget(controls_[111], 1, 0);
    grid->addWidget(sets, 1, 1);
    connect(sets, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            action(24);
    });
    addField(17, QStringLiteral("event#"), 2, 0);
    label(23, 2, 2);
    addField(6, QStringLiteral("start"), 3, 0);
    addField(19, QStringLiteral("peak"), 4, 0);
    addField(11, QStringLiteral("end"), 5, 0);
    label(32, 6, 0);
    addField(8, QStringLiteral("start"), 7, 0);
    addField(200, QStringLiteral("peak"), 8, 0);
    addField(12, QStringLiteral("end"), 9, 0);
    label(201, 8, 2);
    addField(10, QStringLiteral("peak value"), 10, 0);
    label(9, 10, 2);
    label(22, 11, 0, 3);
    label(112, 12, 0, 3);
    const std::pair<int, const char*> buttons[] = {{2, "<"}, {1, ">"}, {3, "Delete"}, {4, "Insert"}, {20, "Revert"}};
    int column = 0;
    for (const auto& [tag, title] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(title));
        b->setObjectName(QStringLiteral("tag%1").arg(tag));
        controls_[tag] = b;
        grid->addWidget(b, 13, column++);
        connect(b, &QPushButton::clicked, this, [this, t = tag] { action(t); });
    }
    actions_ = new QToolButton;
    actions_->setText(QStringLiteral("Action"));
    actions_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(actions_);
    const std::pair<int, const char*> exports[] = {{100, "Export to Igor..."},
                                                   {101, "Copy peak graph"},
                                                   {102, "Export to a binary file..."},
                                                   {103, "Export to text files..."},
                                                   {104, "Export to Excel"}};
    for (const auto& [tag, title] : exports)
        menu->addAction(QString::fromLatin1(title))->setData(tag);
    menu->addSeparator();
    QAction* settings = menu->addAction(QStringLiteral("Event detection settings..."));
    settings->setData(110);
    QAction* ensemble = menu->addAction(QStringLiteral("Create event ensemble"));
    ensemble->setData(113);
    connect(menu, &QMenu::aboutToShow, this, [ensemble] {
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        ensemble->setEnabled(d && d->canOpenEventEnsemble());
    });
    connect(menu, &QMenu::triggered, this, [this](QAction* a) { action(a->data().toInt()); });
    actions_->setMenu(menu);
    controls_[120] = actions_;
    grid->addWidget(actions_, 14, 0);
    peakGraph_ = new GraphViewNS;
    peakGraph_->setMinimumSize(300, 200);
    graphMenu_ = std::make_unique<EventInfoGraphMenu>(this);
    peakGraph_->setDelegate(graphMenu_.get());
    graph::Graph* g = peakGraph_->graph();
    g->deleteAllPlots();
    if (g->xAxes.count() == 0)
        g->addAxisX();
    if (g->yAxes.count() == 0)
        g->addAxisY();
    g->appendPlot(new graph::PlotXY<double, double>(g));
    grid->addWidget(peakGraph_, 0, 4, 15, 1);
    // The peak graph's choices, kept as preferences shared by every detector.
    auto* choices = new QHBoxLayout;
    const std::pair<const char*, const char*> boxes[] = {{"Average", "average"},
                                                         {"AllPeaks", "all events"},
                                                         {"RawData", "raw data"},
                                                         {"BaselineCorrection", "baseline correction"}};
    for (const auto& [key, title] : boxes) {
        auto* box = new QCheckBox(QString::fromLatin1(title));
        box->setObjectName(QStringLiteral("peakDisp") + QString::fromLatin1(key));
        box->setChecked(peakPref(key));
        connect(box, &QCheckBox::toggled, this, [this, k = key](bool on) {
            Pref(QStringLiteral("DialogEventDetectInfoPeakDisp") + QString::fromLatin1(k)).setValue(on);
            fillPeakGraph();
        });
        choices->addWidget(box);
        if (std::string_view(key) == "RawData")
            rawBox_ = box;
    }
    grid->addLayout(choices, 15, 4);
    auto* undoAction = new QAction(this);
    undoAction->setShortcut(QKeySequence::Undo);
    addAction(undoAction);
    connect(undoAction, &QAction::triggered, this, [this] { undo(); });
}

QWidget* EventDetectInfoWindow::control(int tag) const
{
    return tag >= 0 && tag < int(std::size(controls_)) ? controls_[tag] : nullptr;
}

void EventDetectInfoWindow::present()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    EventDetectInfoWindowT* host = EventDetectInfoWindowT::shared();
    if (d && d->resultsValid) {
        refresh();
        if (!isVisible()) {
            // Filled in first, then opened wide and high enough for its fields, boxes and graph.
            WindowNS* w = host->window();
            if (w)
                growContentToShowControls(w);
            // New results take the keys; results shown before come back with their A/D window,
            // which the user has just made key and which keeps them.
            if (openedFor_.insert(d).second) {
                host->show();
                if (w)
                    w->makeKeyAndOrderFront();
            } else if (w) {
                w->orderFront();
            }
        }
    } else {
        // Results of this detector found again are new ones.
        openedFor_.erase(d);
        host->hide();
    }
}

void EventDetectInfoWindow::refresh()
{
    const EventInfoFields f = eventInfoFields(EventDetectInfoDialog::shownDetector());
    filling_ = true;
    auto text = [this](int tag, const QString& s) {
        if (auto* l = qobject_cast<QLabel*>(controls_[tag]))
            l->setText(s);
        else if (auto* e = qobject_cast<QLineEdit*>(controls_[tag]))
            e->setText(s);
    };
    text(25, f.dataLine);
    controls_[24]->setVisible(f.setChoiceShown);
    controls_[111]->setVisible(f.setChoiceShown);
    for (int tag : {120, 3, 20, 1, 2})
        controls_[tag]->setEnabled(f.eventsUsable);
    controls_[4]->setEnabled(f.insertEnabled);
    if (f.eventsUsable) {
        static_cast<QComboBox*>(controls_[24])->setCurrentIndex(f.set);
        controls_[20]->setEnabled(f.revertEnabled);
    }
    text(17, f.number);
    text(23, f.count);
    text(6, f.start);
    text(11, f.end);
    text(19, f.peak);
    text(8, f.startTime);
    text(12, f.endTime);
    text(200, f.peakTime);
    text(10, f.peakValue);
    text(9, f.valueUnit);
    text(22, f.slope);
    text(32, f.unitLabel);
    text(201, f.unitName);
    text(112, f.baseline);
    // Raw values exist only where the shown trace is filtered from a source of its own.
    EventDetect* shown = EventDetectInfoDialog::shownDetector();
    rawBox_->setEnabled(shown && shown->hasSeparateSource());
    // The choices are shared preferences: show them as they stand now.
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        const QString name = box->objectName();
        if (!name.startsWith(QStringLiteral("peakDisp")))
            continue;
        const QSignalBlocker quiet(box);
        box->setChecked(peakPref(name.mid(8).toLatin1().constData()));
    }
    filling_ = false;
    fillPeakGraph();
}

void EventDetectInfoWindow::addItemMaker(ItemMaker make) { itemMakers().push_back(std::move(make)); }

bool EventDetectInfoWindow::peakGraphItem(PasteboardItemNS* item) const
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d || !item)
        return false;
    for (const ItemMaker& make : itemMakers())
        if (make && make(*d, item))
            return true;
    return false;
}

QStringList EventDetectInfoWindow::overlayItems(int* chosen) const
{
    QStringList items;
    if (EventDetect* d = EventDetectInfoDialog::shownDetector())
        for (const QString& name : d->channelOverlayNames())
            items << QStringLiteral("overlay: %1").arg(name);
    // Until the user chooses one there is no overlay.
    if (chosen)
        *chosen = Pref(kOverlayChanPref).intValue(0);
    return items;
}

void EventDetectInfoWindow::chooseOverlay(int item)
{
    Pref(kOverlayChanPref).setValue(item);
    fillPeakGraph();
}

namespace {

// The shown half range around the peak: 10^"...ScaleX" ms in the detector's unit.
double peakHalfRange(const EventDetect& d)
{
    return std::pow(10.0, double(Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).floatValue(0))) *
           d.displayTimeFactor() * 0.001;
}

EventPeakTraceOptions peakOptions(std::pair<double, double> range, bool all, bool average)
{
    EventPeakTraceOptions o;
    o.all = all;
    o.average = average;
    o.raw = peakPref("RawData");
    o.baselineCorrection = peakPref("BaselineCorrection");
    o.x0 = range.first;
    o.x1 = range.second;
    return o;
}

const EventDetectSet* shownSet(const EventDetect* d)
{
    if (!d || d->selectedSet < 0 || d->selectedSet > 3)
        return nullptr;
    const EventDetectSet* set = &d->sets[d->selectedSet];
    return d->selectedEvent >= 0 && d->selectedEvent < set->events.count() && d->pointCount() > 0 ? set : nullptr;
}

// Pass colours: every event grey, the average blue, the current event in the text colour.
RGBColor peakPassColor(const EventPeakPass& p)
{
    switch (p.kind) {
    case EventPeakPass::Event: return RGBColor{32767, 32767, 32767};
    case EventPeakPass::Average: return RGBColor{0, 0, 65535};
    case EventPeakPass::Current: break;
    }
    return RGBColor{0, 0, 0};
}

} // namespace

int EventDetectInfoWindow::peakTraces(std::vector<EventPeakPass>* passes, QString* averageText) const
{
    const EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!shownSet(d))
        return kErrGeneral;
    return eventPeakTraces(*d, peakOptions(shownPeakRange(*d), peakPref("AllPeaks"), peakPref("Average")), passes,
                           averageText);
}

std::pair<double, double> EventDetectInfoWindow::shownPeakRange(const EventDetect& d) const
{
    const double r = peakHalfRange(d);
    const graph::Graph* g = peakGraph_->graph();
    const graph::Axis* x = g->xAxes.count() > 0 ? g->xAxes.elementAt(0) : nullptr;
    if (!x || x->length == 0 || r != appliedHalfRange_)
        return {-r, r};
    return {std::min(x->start, x->start + x->length), std::max(x->start, x->start + x->length)};
}

void EventDetectInfoWindow::setupPeakTimeAxis(const EventDetect& d)
{
    // A range the user zoomed to stays from event to event and detector to detector; a new
    // scale, or a detector that counts time in another unit, starts from the scale again.
    const double r = peakHalfRange(d);
    graph::Axis* x = peakGraph_->graph()->xAxes.elementAt(0);
    if (x->length == 0 || r != appliedHalfRange_) {
        x->setRange(-r, r);
        appliedHalfRange_ = r;
    }
    x->unit.text = d.displayTimeName();
}

namespace {

// The selected event's peak time in the detector's unit.
double shownPeakTime(const EventDetect& d, const EventDetectSet& set)
{
    const EventDetectUnit& current = *set.events.elementAt(d.selectedEvent);
    const int64_t peak = std::clamp<int64_t>(eventDetectPeakPoint(current), 0, d.pointCount() - 1);
    return d.msOfPoint(peak) * d.displayTimeFactor() * 0.001;
}

} // namespace

void EventDetectInfoWindow::fillPeakGraph()
{
    graph::Graph* g = peakGraph_->graph();
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    const EventDetectSet* set = shownSet(d);
    if (!set) {
        loadPeakTraces();
        peakGraph_->update();
        return;
    }
    setupPeakTimeAxis(*d);
    const auto [x0, x1] = shownPeakRange(*d);
    const EventPeakTraceOptions o = peakOptions({x0, x1}, peakPref("AllPeaks"), peakPref("Average"));
    const double perSec = d->displayTimeFactor();
    const int64_t n = d->pointCount();
    const EventDetectUnit& current = *set->events.elementAt(d->selectedEvent);
    const double tp = shownPeakTime(*d, *set);
    const double zoom = std::pow(2.0, -double(Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleY")).floatValue(0)));
    double y0 = 0, y1 = 0;
    if (o.baselineCorrection) {
        // Room for the largest peak shown, on the side the threshold points to.
        double m = 0;
        if (o.all) {
            for (int64_t e = 0; e < set->events.count(); ++e)
                m = std::max(m, double(eventDetectPeakValue(*set->events.elementAt(e))));
        } else if (o.average) {
            double sum = 0;
            for (int64_t e = 0; e < set->events.count(); ++e)
                sum += double(eventDetectPeakValue(*set->events.elementAt(e)));
            m = std::max(sum / double(set->events.count()), double(eventDetectPeakValue(current)));
        } else {
            m = std::max(0.0, double(eventDetectPeakValue(current)));
        }
        const double sign = set->detectThresReal < 0 ? -1.0 : 1.0;
        y0 = (sign - zoom) * m / 2;
        y1 = (sign + zoom) * m / 2;
    } else {
        // The samples shown at the window's ends: the index at a time, not a span in points,
        // so that data whose times do not start at 0 take the samples around the event. The
        // times are the peak's own milliseconds plus the offsets, so that a window end on a
        // sample's time is not moved a sample earlier by a round trip through the unit.
        const int64_t peak = std::clamp<int64_t>(eventDetectPeakPoint(current), 0, n - 1);
        const auto pointOf = [&](double offset) {
            const double ms = d->msOfPoint(peak) + (perSec != 0 ? offset / perSec * 1000.0 : 0.0);
            return std::clamp<int64_t>(d->pointAtMs(ms), 0, n - 1);
        };
        const int64_t a = pointOf(x0), b = pointOf(x1);
        double lo = 0, hi = 0;
        bool any = false;
        for (int64_t i = std::min(a, b); i <= std::max(a, b); ++i) {
            if (d->isPointIgnored(i))
                continue;
            const double v = o.raw ? double(d->rawValueAt(i)) : double(d->valueAt(i));
            if (!std::isfinite(v))
                continue;
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
        const double c = (lo + hi) / 2, half = hi - c;
        y0 = c - zoom * half;
        y1 = c + zoom * half;
    }
    if (std::isfinite(y0) && std::isfinite(y1))
        g->yAxes.elementAt(0)->setRange(y0, y1);
    // The graph's own default, none, is written before a plot's detector reads the choice (which
    // would take its first candidate for a missing one).
    Pref(kOverlayChanPref).intValue(0);
    eventInfoGraphPrepareOverlay(*d, *g, x0, x1, d->timeUnit(), tp);
    loadPeakTraces();
    peakGraph_->update();
}

bool EventDetectInfoWindow::loadPeakTraces()
{
    graph::Graph* g = peakGraph_->graph();
    if (g->xAxes.count() > 0) {
        loadedRange_[0] = g->xAxes.elementAt(0)->start;
        loadedRange_[1] = g->xAxes.elementAt(0)->length;
    }
    auto* trace = g->plots.count() > 0 ? dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0)) : nullptr;
    if (!trace)
        return false;
    trace->clearData();
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    const EventDetectSet* set = shownSet(d);
    if (!set)
        return false;
    const auto [x0, x1] = shownPeakRange(*d);
    std::vector<EventPeakPass> passes;
    eventPeakTraces(*d, peakOptions({x0, x1}, peakPref("AllPeaks"), peakPref("Average")), &passes, nullptr);
    std::vector<graph::Color> colors;
    const QColor text = palette().color(QPalette::WindowText);
    for (EventPeakPass& p : passes) {
        if (p.y.empty())
            continue;
        const arrayT<double> x(p.x.data(), int64_t(p.x.size()));
        trace->addData(arrayT<double>(p.y.data(), int64_t(p.y.size())), &x);
        if (p.kind == EventPeakPass::Current)
            colors.push_back(graph::Color::rgb(text.redF(), text.greenF(), text.blueF()));
        else {
            const RGBColor c = peakPassColor(p);
            colors.push_back(graph::Color::rgb16(c.red, c.green, c.blue));
        }
    }
    trace->colors = colors;
    double ox0 = x0, ox1 = x1;
    eventInfoGraphDrawOverlay(*d, *g, &ox0, &ox1, d->timeUnit(), shownPeakTime(*d, *set));
    return true;
}

bool EventDetectInfoWindow::copyAverageAsText()
{
    const EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!shownSet(d))
        return false;
    QString text;
    if (eventPeakTraces(*d, peakOptions(shownPeakRange(*d), false, true), nullptr, &text) != 0)
        return false;
    PasteboardNS::general().clearContents();
    PasteboardNS::general().setString(text, pbNS::String);
    return true;
}

int EventDetectInfoWindow::saveAverageAsTextFile()
{
    const EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!shownSet(d))
        return kErrGeneral;
    QString text;
    const statusT st = eventPeakTraces(*d, peakOptions(shownPeakRange(*d), false, true), nullptr, &text);
    if (st != 0)
        return st;
    const QString path = runInfoSavePanel(this, QString(), QStringLiteral("save the average plot as a text file"),
                                          d->dataName());
    if (path.isEmpty())
        return kErrCancel;
    // Written whole beside the old file, which it replaces only once complete.
    QSaveFile f(path);
    const QByteArray bytes = text.toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !commitSaveFile(f))
        return kErrGeneral;
    return 0;
}

QStringList EventDetectInfoWindow::peakGraphIgorCommands() const
{
    const EventDetect* d = EventDetectInfoDialog::shownDetector();
    std::vector<EventPeakPass> passes;
    if (!shownSet(d) || peakTraces(&passes, nullptr) != 0)
        return {};
    const bool raw = peakPref("RawData");
    QStringList names;
    std::vector<RGBColor> colors;
    for (const EventPeakPass& p : passes) {
        // Events only summed into the average are not drawn, so not sent either.
        if (p.kind == EventPeakPass::Event && p.y.empty())
            continue;
        names << eventPeakIgorWaveName(d->dataName(), p, raw);
        colors.push_back(peakPassColor(p));
    }
    return eventPeakIgorCommands(names, colors);
}

int EventDetectInfoWindow::exportPeakGraphToIgor()
{
    const EventDetect* d = EventDetectInfoDialog::shownDetector();
    std::vector<EventPeakPass> passes;
    if (!shownSet(d) || peakTraces(&passes, nullptr) != 0)
        return kErrGeneral;
    // The traces as waves scaled by their sample span, then the graph's commands: one Igor Text
    // hand-over.
    IgorHandOverScope handOver(d->dataName());
    const bool raw = peakPref("RawData");
    for (const EventPeakPass& p : passes) {
        if (p.kind == EventPeakPass::Event && p.y.empty())
            continue;
        // Single-precision waves, their x in the detector's time unit: the traces are the
        // samples of the data, which are floats.
        const std::vector<float> values(p.y.begin(), p.y.end());
        IgorTextWave w;
        w.name = eventPeakIgorWaveName(d->dataName(), p, raw);
        w.setNumeric(2, int64_t(values.size()), values.data());
        w.xUnits = d->displayTimeName().left(3);
        w.xOffset = p.x.empty() ? 0.0 : p.x.front();
        // One sample's span: the points' own spacing is wider where a sample is ignored.
        w.xDelta = p.dt > 0 ? p.dt : 1.0;
        if (const statusT st = igorTextWave(std::move(w)))
            return int(handOver.end(st));
    }
    for (const QString& c : peakGraphIgorCommands())
        if (const statusT st = igorDoScript(c, nullptr, 0))
            return int(handOver.end(st));
    return int(handOver.end(0));
}

void EventDetectInfoWindow::setSavePanel(SavePanel panel) { infoSavePanel() = std::move(panel); }

int EventDetectInfoWindow::exportText()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return kErrNotSupported;
    const QString path = runInfoSavePanel(this, QString::fromLatin1(kEventTextExportTitle),
                                          QString::fromLatin1(kEventTextExportMessage),
                                          eventDetectFileSuggestedName(d->dataName()));
    if (path.isEmpty())
        return kErrCancel;
    return eventExportTextFiles(*d, path);
}

int EventDetectInfoWindow::exportBinary()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return kErrNotSupported;
    const QString path = runInfoSavePanel(this, QStringLiteral("Export to a binary file"),
                                          QStringLiteral("Export detected events as a binary file."),
                                          eventDetectFileSuggestedName(d->dataName()));
    if (path.isEmpty())
        return kErrCancel;
    return eventDetectWriteFile(*d, path);
}

int EventDetectInfoWindow::exportToExcel()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return 0;
    return int(eventExportToExcel(*d));
}

int EventDetectInfoWindow::exportToIgor()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return kErrNotSupported;
    return EventDetectIgorDialog::run(*d, this);
}

bool EventDetectInfoWindow::action(int tag)
{
    double value = 0;
    if (auto* e = qobject_cast<QLineEdit*>(control(tag)))
        value = e->text().toDouble();
    else if (tag == 24)
        value = static_cast<QComboBox*>(controls_[24])->currentIndex();
    return apply(tag, value);
}

namespace {
void infoDragStep(int64_t tag, void* context, float value)
{
    static_cast<EventDetectInfoWindow*>(context)->dragStep(int(tag), double(value));
}
} // namespace

void EventDetectInfoWindow::prepareDrag(QWidget* field)
{
    auto* slide = qobject_cast<SlideTextEditNS*>(field);
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    const int tag = int(QVControl::tagOf(field));
    EventInfoDragRule rule;
    if (!slide || !slide->slideTextEdit() || !d || control(tag) != field || !eventInfoDragRule(*d, tag, &rule))
        return;
    SlideTextEdit* const fields[4] = {slide->slideTextEdit(), nullptr, nullptr, nullptr};
    const double minMax[8] = {rule.minimum, rule.maximum, 0, 0, 0, 0, 0, 0};
    const double steps[4] = {rule.step, 0, 0, 0};
    const QString formats[4] = {rule.format.isEmpty() ? QString() : rule.format, {}, {}, {}};
    setupSlideTextEdits(fields, rule.integer ? 1 : 0, minMax, 0, nullptr, &infoDragStep, steps, formats, this);
}

void EventDetectInfoWindow::dragStep(int tag, double value)
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return;
    dragging_ = true;
    apply(tag, value);
    // The detector may have gone with the action (the information moved on).
    if (EventDetect* shown = EventDetectInfoDialog::shownDetector())
        shown->displayNow();
    dragging_ = false;
}

bool EventDetectInfoWindow::apply(int tag, double value)
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d || tag < 1 || tag > 200)
        return false;
    if (tag >= 100 && tag <= 104) {
        // The Igor and Excel exports tell of their own failures (Igor Pro's absence).
        if (tag == 100)
            alertErrorCode(exportToIgor());
        else if (tag == 101) {
            bool handled = false;
            doCommand(30031, 0, 0, &handled);
        } else if (tag == 102)
            // A file that could not be written is told, as everywhere a file is written; the
            // previous file is left as it was.
            alertErrorCode(exportBinary());
        else if (tag == 103) {
            // The text export answers 1 for a file it could not write.
            const statusT st = exportText();
            alertErrorCode(st == 1 ? statusT(-20) : st);
        } else
            alertErrorCode(exportToExcel());
        return true;
    }
    if (tag == 110) {
        d->runDialog(false);
        d->modified = true;
        d->refreshAfterChange();
    } else if (tag == 113) {
        d->openEventEnsemble();
    } else if (const statusT st = eventInfoAction(*d, tag, value, dragging_); st == kErrNotSupported) {
        return false;
    } else {
        // An insert whose list could not grow (-108) says so; the other actions answer 0.
        alertErrorCode(st);
    }
    // The action may have moved the information to another detector (the next ROI's).
    if (EventDetectInfoDialog::shownDetector())
        refresh();
    return true;
}

int EventDetectInfoWindow::undo()
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return 0;
    const int st = eventInfoUndo(*d);
    refresh();
    return st;
}

int64_t EventDetectInfoWindow::doCommand(int64_t code, int64_t value1, int64_t value2, bool* handled)
{
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    const int64_t st = eventInfoCommand(d, code, value1, value2, handled);
    if (*handled) {
        if (code == 30049)
            refresh();
        return st;
    }
    if (code == 30020) {
        *handled = true;
        return exportToIgor();
    }
    if (code == 30031) {
        *handled = true;
        const PasteboardWritersNS writers = peakGraph_->pasteboardWriters();
        if (!writers.isEmpty()) {
            PasteboardNS::general().clearContents();
            PasteboardNS::general().writeObjects(writers);
        }
        return 0;
    }
    return 0;
}
