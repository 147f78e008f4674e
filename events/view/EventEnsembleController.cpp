#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"

#include "events/view/EventEnsembleBrowser.h"
#include "ui/MyTextEditWindow.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "ui/dialogT.h"
#include "events/eventDetect.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "core/pref.h"
#include "core/foundationExt.h"
#include "platform/archive/keyedArchive.h"

#include <unistd.h>
#include <map>

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QToolButton>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

EventEnsembleController::SaveQuestion& saveQuestionHook()
{
    static EventEnsembleController::SaveQuestion hook;
    return hook;
}

EventEnsembleController::SavePanel& savePanelHook()
{
    static EventEnsembleController::SavePanel hook;
    return hook;
}

EventEnsembleController::AdWindowDrop& adWindowDropHook()
{
    static EventEnsembleController::AdWindowDrop hook;
    return hook;
}

EventEnsembleController::AdWindowDrop& seqPlotDropHook()
{
    static EventEnsembleController::AdWindowDrop hook;
    return hook;
}

const char* const kNibName = "EventEnsemble";

// The index in the ensemble's set list of a channel's set: the list entry of the channel's
// identifier and the set's place in the channel; -1 when the list has none.
int64_t ensembleSetIndex(const EventEnsemble* ensemble, const EventEnsembleChan* chan, int64_t setInChan)
{
    const QVariantList sets = ensemble->detectSets();
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const QVariantMap m = sets[i].toMap();
        if (m.value(QStringLiteral("dataTypeID")).toString() == chan->dataTypeID() && m.contains(QStringLiteral("setIdx"))
            && m.value(QStringLiteral("setIdx")).toLongLong() == setInChan)
            return i;
    }
    return -1;
}

} // namespace

// ---- outline ----------------------------------------------------------------------------------

QString EventEnsembleBrowser::columnIdentifier(uint32_t property)
{
    switch (property) {
    case kTitle: return QStringLiteral("title");
    case kRoiN: return QStringLiteral("roiN");
    case kEnd1: return QStringLiteral("end1");
    case kEnd2: return QStringLiteral("end2");
    case kEnd3: return QStringLiteral("end3");
    case kAllEnd: return QStringLiteral("allEnd");
    default: return QString();
    }
}

void EventEnsembleBrowser::reloadEnsemble()
{
    if (!root || !model())
        return;
    model()->removeAllChildren(root);
    rows_.clear();
    EventEnsemble* e = controller_->ensemble();
    std::vector<uint64_t> ids;
    for (const auto& x : e->exps) {
        ids.push_back(idOf(x.get()));
        rows_[ids.back()] = Row{x.get(), nullptr, nullptr};
    }
    root->add(ids.data(), int64_t(ids.size()), 0);
}

EventEnsembleExp* EventEnsembleBrowser::expOfRow(uint64_t itemID) const
{
    const auto it = rows_.find(itemID);
    if (it == rows_.end() || it->second.chan || it->second.set)
        return nullptr;
    return it->second.exp;
}

void EventEnsembleBrowser::containerOpened(uint64_t itemID)
{
    const auto it = rows_.find(itemID);
    if (it == rows_.end())
        return;
    const Row r = it->second;
    std::vector<uint64_t> ids;
    if (!r.chan) {
        for (int64_t i = 0; i < r.exp->numberOfChildren(); ++i) {
            EventEnsembleChan* c = r.exp->child(i).get();
            ids.push_back(idOf(c));
            rows_[ids.back()] = Row{r.exp, c, nullptr};
        }
    } else if (!r.set) {
        for (int64_t i = 0; i < r.chan->numberOfChildren(); ++i) {
            EventEnsembleDetectSet* s = r.chan->child(i).get();
            ids.push_back(idOf(s));
            rows_[ids.back()] = Row{r.exp, r.chan, s};
        }
    }
    root->add(ids.data(), int64_t(ids.size()), itemID);
}

QString EventEnsembleBrowser::cellText(uint64_t itemID, uint32_t property) const
{
    const auto it = rows_.find(itemID);
    if (it == rows_.end())
        return QString();
    const Row r = it->second;
    const QString column = columnIdentifier(property);
    const EventEnsemble* e = controller_->ensemble();
    if (!r.chan)
        return r.exp->outlineViewString(column);
    if (!r.set && r.chan->detectSets.size() >= 2)
        return r.chan->outlineViewString(column);

    // A channel with at most one set stands for that set; a set row for itself.
    const QStringList counts = {QStringLiteral("end1"), QStringLiteral("end2"), QStringLiteral("end3"),
                                QStringLiteral("allEnd")};
    const int k = int(counts.indexOf(column));
    if (k < 0) {
        if (column != QLatin1String("title"))
            return QString();
        return r.set ? r.set->name : r.chan->outlineViewString(column);
    }
    const int64_t period = k == 3 ? -1 : k;
    if (!r.exp->isPeriodIndexValid(period))
        return QStringLiteral("-");
    const auto& sets = r.chan->detectSets;
    int64_t setInChan = 0;
    if (r.set) {
        const auto found = std::find_if(sets.begin(), sets.end(), [&](const auto& s) { return s.get() == r.set; });
        setInChan = found == sets.end() ? -1 : int64_t(found - sets.begin());
    } else if (sets.empty()) {
        setInChan = -1;
    }
    // Counted by the ensemble's set that this channel's set is, so that channels other than the
    // first show their own events.
    const int64_t index = setInChan < 0 ? -1 : ensembleSetIndex(e, r.chan, setInChan);
    const int64_t n = index < 0 ? 0 : r.exp->eventNduringPeriod(period, index, e, EventEnsembleClusterIDs(-1, -1));
    return QString::number(n);
}

int64_t EventEnsembleBrowser::itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set)
{
    const auto it = rows_.find(itemID);
    if (it == rows_.end())
        return kErrPropertyNotSupported;
    const Row r = it->second;
    if (property == kDataBrowserItemIsContainerProperty) {
        if (!set)
            *value = r.set ? false : r.chan ? r.chan->numberOfChildren() > 0 : r.exp->numberOfChildren() > 0;
        return 0;
    }
    if (columnIdentifier(property).isNull())
        return kErrPropertyNotSupported;
    if (set) {
        // Only experiment rows edit, and only the ends of their first three periods.
        const int k = property == kEnd1 ? 0 : property == kEnd2 ? 1 : property == kEnd3 ? 2 : -1;
        if (r.chan || k < 0)
            return kErrPropertyNotSupported;
        // The cell shows the end with its unit ("12 s"): the number the text starts with is the
        // end, so a user who keeps the unit while changing the number sets that number.
        r.exp->setPeriod(double(float(leadingNumber(value->toString()))), k);
        controller_->ensemble()->isDirty = true;
        controller_->updatePlots(nullptr);
        return 0;
    }
    *value = cellText(itemID, property);
    return 0;
}

bool EventEnsembleBrowser::addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard)
{
    if (!pasteboard || !controller_->ensemble())
        return false;
    PasteboardWritersNS writers;
    for (int64_t i = 0; i < itemIDs.count(); ++i) {
        const EventEnsembleExp* exp = expOfRow(*itemIDs.elementAt(i));
        for (const auto& x : controller_->ensemble()->exps)
            if (exp && x.get() == exp)
                writers.append(PasteboardWriterNS::item(EventEnsembleController::pasteboardItemForExp(x)));
    }
    if (writers.isEmpty())
        return false;
    pasteboard->clearContents();
    return pasteboard->writeObjects(writers);
}

bool EventEnsembleBrowser::receiveDrag(PasteboardNS* pasteboard, uint64_t, int64_t)
{
    return controller_->acceptDrop(pasteboard);
}

bool EventEnsembleBrowser::deleteSelectedItems()
{
    controller_->deleteSelectedExps();
    return true;
}

void EventEnsembleBrowser::selectionChanged()
{
    if (deselecting_)
        return;
    // Only experiment rows can be selected.
    const listT<unsigned long> selected = selectedItemIDs(0, true);
    std::vector<unsigned long> others;
    for (int64_t i = 0; i < selected.count(); ++i) {
        if (!expOfRow(selected.data()[i]))
            others.push_back(selected.data()[i]);
    }
    if (!others.empty()) {
        deselecting_ = true;
        selectItems(arrayT<unsigned long>(others.data(), int64_t(others.size())), 3);
        deselecting_ = false;
    }
    controller_->updatePlots(nullptr);
}

// ---- window description "EventEnsemble" -------------------------------------------------------

WindowNS* buildEventEnsembleWindow(WindowControllerNS* owner)
{
    auto* c = qobject_cast<EventEnsembleController*>(owner);
    if (!c)
        return nullptr;
    auto* w = new WindowNS(QRectF(140, 140, 760, 560));
    auto* content = new QWidget;
    auto* top = new QVBoxLayout(content);
    top->setContentsMargins(8, 8, 8, 8);

    c->outlineView_ = new MyOutlineView;
    c->outlineView_->setObjectName(QStringLiteral("outlineView"));
    top->addWidget(c->outlineView_, 1);

    c->plotController_ = std::make_unique<EventEnsemblePlotController>(c);
    top->addWidget(c->plotController_->widget(), 2);

    c->totalEventN_ = new QLabel;
    c->totalEventN_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(c->totalEventN_);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QObject::tr("Periods")), 0, 0);
    grid->addWidget(new QLabel(QObject::tr("Detection sets")), 0, 3);
    grid->addWidget(new QLabel(QObject::tr("Max. amplitude threshold")), 0, 5);
    for (int i = 0; i < 4; ++i) {
        c->periodCheckbox_[i] = new QCheckBox;
        c->periodName_[i] = new TextFieldNS;
        QVControl::setTag(c->periodName_[i], i);
        c->eventSetLabel_[i] = new QLabel(QObject::tr("set %1").arg(i + 1));
        c->teEventSetName_[i] = new TextFieldNS;
        QVControl::setTag(c->teEventSetName_[i], i);
        c->teMaxAmpThres_[i] = new SlideTextEditNS;
        QVControl::setTag(c->teMaxAmpThres_[i], 10 + i);
        grid->addWidget(c->periodCheckbox_[i], i + 1, 0);
        grid->addWidget(c->periodName_[i], i + 1, 1);
        grid->addWidget(c->eventSetLabel_[i], i + 1, 2);
        grid->addWidget(c->teEventSetName_[i], i + 1, 3);
        grid->addWidget(c->teMaxAmpThres_[i], i + 1, 5);
        c->periodColorWell_[i] = new QToolButton;
        c->periodColorWell_[i]->setFixedSize(22, 16);
        grid->addWidget(c->periodColorWell_[i], i + 1, 6);
        QObject::connect(c->periodColorWell_[i], &QToolButton::clicked, c, [c, i] { c->choosePeriodColor(i); });
        QObject::connect(c->periodCheckbox_[i], &QCheckBox::toggled, c,
                         [c, b = c->periodCheckbox_[i]] { c->controlChanged(b); });
        QObject::connect(c->periodName_[i], &QLineEdit::editingFinished, c,
                         [c, f = c->periodName_[i]] { c->periodNameChanged(f); });
        QObject::connect(c->teEventSetName_[i], &QLineEdit::editingFinished, c,
                         [c, f = c->teEventSetName_[i]] { c->detectSetNameChanged(f); });
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    top->addLayout(grid);

    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QObject::tr("Frequency filter (Hz)")));
    c->freqFilterHz_ = new SlideTextEditNS;
    QVControl::setTag(c->freqFilterHz_, 20);
    filter->addWidget(c->freqFilterHz_);
    c->freqFilterEventSetTitle_ = new QLabel(QObject::tr("of set"));
    filter->addWidget(c->freqFilterEventSetTitle_);
    c->freqFilterEventSetPopup_ = new QComboBox;
    filter->addWidget(c->freqFilterEventSetPopup_);
    filter->addWidget(new QLabel(QObject::tr("during")));
    c->freqFilterPeriodPopup_ = new QComboBox;
    filter->addWidget(c->freqFilterPeriodPopup_);
    filter->addStretch(1);
    top->addLayout(filter);
    QObject::connect(c->freqFilterEventSetPopup_, &QComboBox::currentIndexChanged, c,
                     [c] { c->controlChanged(c->freqFilterEventSetPopup_); });
    QObject::connect(c->freqFilterPeriodPopup_, &QComboBox::currentIndexChanged, c,
                     [c] { c->controlChanged(c->freqFilterPeriodPopup_); });

    w->setContentView(content);
    return w;
}

// ---- controller -------------------------------------------------------------------------------

EventEnsembleController::EventEnsembleController(std::unique_ptr<EventEnsemble> ensemble, const QUrl& url)
    : ensemble_(std::move(ensemble)), url_(url)
{
    ensemble_->ensembleController = this;
    browser_ = std::make_unique<EventEnsembleBrowser>(this);
}

EventEnsembleController::~EventEnsembleController()
{
    if (ensemble_)
        ensemble_->ensembleController = nullptr;
}

void EventEnsembleController::setSaveQuestion(SaveQuestion question) { saveQuestionHook() = std::move(question); }

void EventEnsembleController::setSavePanel(SavePanel panel) { savePanelHook() = std::move(panel); }

void EventEnsembleController::setAdWindowDrop(AdWindowDrop resolve) { adWindowDropHook() = std::move(resolve); }

void EventEnsembleController::setSeqPlotDrop(AdWindowDrop resolve) { seqPlotDropHook() = std::move(resolve); }

QStringList EventEnsembleController::draggedTypes()
{
    return {pbNS::programType(".adDialog"), pbNS::programType(".seqplot"), pbNS::programType(".eventEnsemble.exp")};
}

namespace {

// Experiments being dragged, by key: a drop names its source by process id and key, never by
// address, and a drop onto the outline it came from is known by it.
std::map<uint64_t, std::weak_ptr<EventEnsembleExp>>& draggedExps()
{
    static std::map<uint64_t, std::weak_ptr<EventEnsembleExp>> exps;
    return exps;
}

QString expSourceType() { return pbNS::programType(".eventEnsemble.exp.source"); }

// The outline shows a drag as one it takes only when its drop could add something
// (takesDrag); a drag that started in this program has its source widget on the event.
class EnsembleDragFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove)
            return QObject::eventFilter(watched, event);
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (EventEnsembleController::takesDrag(drag->mimeData(), drag->source() != nullptr))
            return QObject::eventFilter(watched, event);
        drag->ignore();
        return true;
    }
};

} // namespace

PasteboardItemNS EventEnsembleController::pasteboardItemForExp(const std::shared_ptr<EventEnsembleExp>& exp)
{
    PasteboardItemNS item;
    if (!exp)
        return item;
    static uint64_t nextKey = 1;
    const uint64_t key = nextKey++;
    draggedExps()[key] = exp;
    item.setData(keyedArchive(exp->encodeWithCoder()), pbNS::programType(".eventEnsemble.exp"));
    item.setData(QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(quint64(key)), expSourceType());
    return item;
}

std::shared_ptr<EventEnsembleExp> EventEnsembleController::draggedExpOfItem(const PasteboardItemNS& item)
{
    const QList<QByteArray> parts = item.dataForType(expSourceType()).split(' ');
    if (parts.size() != 2)
        return nullptr;
    bool okPid = false, okKey = false;
    const qint64 pid = parts[0].toLongLong(&okPid);
    const quint64 key = parts[1].toULongLong(&okKey);
    if (!okPid || !okKey || pid != qint64(::getpid()))
        return nullptr;
    const auto it = draggedExps().find(key);
    return it == draggedExps().end() ? nullptr : it->second.lock();
}

bool EventEnsembleController::takesDrag(const QMimeData* data, bool fromThisProcess)
{
    if (!data)
        return false;
    const QStringList types = draggedTypes();
    for (const PasteboardItemNS& item : PasteboardNS::itemsFromMimeData(data))
        if (item.hasType(types[2]) || (fromThisProcess && (item.hasType(types[0]) || item.hasType(types[1]))))
            return true;
    return false;
}

bool EventEnsembleController::acceptDrop(PasteboardNS* pasteboard)
{
    if (!pasteboard)
        return false;
    const QStringList types = draggedTypes();
    const AdWindowDrop* resolvers[] = {&adWindowDropHook(), &seqPlotDropHook()};
    bool added = false, refresh = false;
    for (const PasteboardItemNS& item : pasteboard->pasteboardItems()) {
        if (item.hasType(types[2])) {
            // An experiment of this very outline keeps its place; one of another ensemble (of
            // this program or another) is copied in.
            const std::shared_ptr<EventEnsembleExp> source = draggedExpOfItem(item);
            if (source && std::find(ensemble_->exps.begin(), ensemble_->exps.end(), source) != ensemble_->exps.end()) {
                refresh = true;
                continue;
            }
            QVariant root;
            if (keyedUnarchive(item.dataForType(types[2]), &root))
                if (std::shared_ptr<EventEnsembleExp> exp = EventEnsembleExp::initWithCoder(root))
                    added = ensemble_->addExp(std::move(exp)) || added;
            continue;
        }
        for (int k = 0; k < 2; ++k)
            if (*resolvers[k] && item.hasType(types[k]))
                if (std::shared_ptr<EventEnsembleExp> exp = (*resolvers[k])(item.dataForType(types[k])))
                    added = ensemble_->addExp(std::move(exp)) || added;
    }
    if (added || refresh)
        finishAdd();
    return added;
}

EventEnsembleController* EventEnsembleController::initWithURL(const QUrl& url)
{
    std::unique_ptr<EventEnsemble> ensemble;
    const statusT st = EventEnsemble::readFile(url, &ensemble);
    if (st != 0) {
        alertErrorCode(st);
        return nullptr;
    }
    return openWindowFor(std::move(ensemble), url);
}

EventEnsembleController* EventEnsembleController::initWithExp(std::shared_ptr<EventEnsembleExp> exp)
{
    auto ensemble = std::make_unique<EventEnsemble>();
    if (exp)
        ensemble->addExp(std::move(exp));
    return openWindowFor(std::move(ensemble), QUrl());
}

EventEnsembleController* EventEnsembleController::initWithEventDetect(EventDetect* detector)
{
    if (!detector)
        return nullptr;
    return initWithExp(detector->ensembleExp());
}

EventEnsembleController* EventEnsembleController::openWindowFor(std::unique_ptr<EventEnsemble> ensemble,
                                                                const QUrl& url)
{
    auto* c = new EventEnsembleController(std::move(ensemble), url);
    if (!nibNS::hasNib(QString::fromLatin1(kNibName)))
        nibNS::registerNib(QString::fromLatin1(kNibName), buildEventEnsembleWindow);
    if (!c->initWithWindowNibName(QString::fromLatin1(kNibName))) {
        delete c;
        return nullptr;
    }
    c->showWindow();
    const vec2<double> size = c->ensemble_->windowSize();
    if (size.x > 0)
        c->window()->setContentSize(QSizeF(size.x, size.y));
    c->finishAdd();
    return c;
}

void EventEnsembleController::awakeFromNib() { windowDidLoad(); }

void EventEnsembleController::windowDidLoad()
{
    browser_->setup(outlineView_);
    // A/D windows are dropped on the outline.
    outlineView_->setDragDropMode(QAbstractItemView::DragDrop);
    outlineView_->setAcceptDrops(true);
    outlineView_->viewport()->installEventFilter(new EnsembleDragFilter(outlineView_));
    struct Column {
        uint32_t property;
        const char* title;
        int width;
        uint32_t flags;
    } const columns[] = {{EventEnsembleBrowser::kTitle, "name", 220, 0},
                         {EventEnsembleBrowser::kRoiN, "ROIs", 50, 0},
                         {EventEnsembleBrowser::kEnd1, "period 1", 80, kDataBrowserPropertyIsEditable},
                         {EventEnsembleBrowser::kEnd2, "period 2", 80, kDataBrowserPropertyIsEditable},
                         {EventEnsembleBrowser::kEnd3, "period 3", 80, kDataBrowserPropertyIsEditable},
                         {EventEnsembleBrowser::kAllEnd, "all", 80, 0}};
    for (const Column& col : columns)
        browser_->addColumn(col.property, col.title, 30, 600, col.width, 0, col.flags, 0, 0);
    browser_->setOutlineColumn(EventEnsembleBrowser::kTitle);

    // The thresholds and the filter frequency: 0 to 1e16, decade steps.
    SlideTextEdit* fields[4] = {teMaxAmpThres_[0]->slideTextEdit(), teMaxAmpThres_[1]->slideTextEdit(),
                                teMaxAmpThres_[2]->slideTextEdit(), freqFilterHz_->slideTextEdit()};
    const double minMax[8] = {0, 1e16, 0, 1e16, 0, 1e16, 0, 1e16};
    const QString formats[4] = {QStringLiteral("%.3g"), QStringLiteral("%.3g"), QStringLiteral("%.3g"),
                                QStringLiteral("%.5g")};
    const int64_t kinds = int64_t(10) | (int64_t(10) << 32);
    setupSlideTextEditsAutostep(fields, 0, kinds, kinds, minMax, 0, formats, nullptr, nullptr, nullptr);
    // The fourth threshold is set up like the other three.
    SlideTextEdit* fourth[4] = {teMaxAmpThres_[3]->slideTextEdit(), nullptr, nullptr, nullptr};
    setupSlideTextEditsAutostep(fourth, 0, kinds, kinds, minMax, 0, formats, nullptr, nullptr, nullptr);

    showValues();
    if (url_.isValid())
        window()->setTitle(QFileInfo(url_.toLocalFile()).completeBaseName());
    connect(qApp, &QCoreApplication::aboutToQuit, this, &EventEnsembleController::appWillTerminate);
}

void EventEnsembleController::showValues()
{
    filling_ = true;
    for (int i = 0; i < 4; ++i) {
        periodName_[i]->setText(ensemble_->periodName(i));
        teEventSetName_[i]->setText(ensemble_->eventSetName(i));
        periodCheckbox_[i]->setChecked(ensemble_->usePeriod(i));
        teMaxAmpThres_[i]->slideTextEdit()->setValue(QString(), ensemble_->maxAmpThres(i));
    }
    freqFilterHz_->slideTextEdit()->setValue(QString(), ensemble_->freqFilterHz());
    fillPopups();
    filling_ = false;
}

void EventEnsembleController::fillPopups()
{
    const bool was = filling_;
    filling_ = true;
    freqFilterEventSetPopup_->clear();
    for (int64_t i = 0; i < std::max<int64_t>(1, ensemble_->detectSetN()); ++i)
        freqFilterEventSetPopup_->addItem(ensemble_->eventSetName(i));
    freqFilterEventSetPopup_->setCurrentIndex(
        std::clamp<int>(ensemble_->freqFilterWhichEventSet(), 0, freqFilterEventSetPopup_->count() - 1));
    freqFilterPeriodPopup_->clear();
    for (int64_t i = 0; i < std::max<int64_t>(1, ensemble_->periodN()); ++i)
        freqFilterPeriodPopup_->addItem(ensemble_->periodName(i));
    freqFilterPeriodPopup_->setCurrentIndex(
        std::clamp<int>(ensemble_->freqFilterWhichPeriod(), 0, freqFilterPeriodPopup_->count() - 1));
    filling_ = was;
}

void EventEnsembleController::finishAdd()
{
    browser_->reloadEnsemble();
    updatePlots(nullptr);
}

QString EventEnsembleController::eventString(const EventEnsemble* e)
{
    QStringList groups;
    for (int64_t s = 0; s < e->detectSetN(); ++s) {
        QString g = QStringLiteral("[");
        for (int64_t p = 0; p < e->periodN(); ++p)
            g += QStringLiteral("%1%2").arg(p ? QStringLiteral(", ") : QString()).arg(
                e->eventNduringPeriod(p, s, EventEnsembleClusterIDs(-1, -1)));
        groups.append(g + QStringLiteral("]"));
    }
    return groups.join(QLatin1Char(' '));
}

namespace {
EventEnsembleController::ColorAsker& colorAskerHook()
{
    static EventEnsembleController::ColorAsker asker;
    return asker;
}
} // namespace

void EventEnsembleController::setColorAsker(ColorAsker asker) { colorAskerHook() = std::move(asker); }

void EventEnsembleController::choosePeriodColor(int i)
{
    const QColor old = QColor::fromRgb(QRgb(periodColorRgb(i)));
    const QColor chosen = colorAskerHook() ? colorAskerHook()(old)
                                           : QColorDialog::getColor(old, window(), QObject::tr("Period colour"));
    if (!chosen.isValid())
        return;
    Pref(QStringLiteral("EventsEnsembleHistPeriod%1Color").arg(i + 1)).setValue(chosen.name());
    updatePlots(periodColorWell_[i]);
}

uint32_t EventEnsembleController::periodColorRgb(int i)
{
    const QVariant v = Pref(QStringLiteral("EventsEnsembleHistPeriod%1Color").arg(i + 1)).value();
    if (v.typeId() == QMetaType::QString) {
        const QColor c(v.toString());
        if (c.isValid())
            return uint32_t(c.rgb() & 0xFFFFFF);
    } else if (v.isValid() && eventEnsembleArchive::isNumber(v)) {
        return uint32_t(v.toLongLong()) & 0xFFFFFFu;
    }
    return 0x000000;   // the text colour
}

void EventEnsembleController::updatePlots(QObject* sender)
{
    EventEnsemble* e = ensemble_.get();
    // Method 2 aligns on the baseline; without baseline subtraction it falls back to method 1.
    if (!variantBoolValue(e->waveformParams.value(QStringLiteral("isBaselineSubtraction")))
        && variantIntValue(e->waveformParams.value(QStringLiteral("alignMethod"))) == 2)
        e->waveformParams.insert(QStringLiteral("alignMethod"), 1);
    if (outlineView_)
        outlineView_->viewport()->update();

    // The plots first: the summary shows the clustering they compute.
    if (plotController_)
        plotController_->update();
    if (totalEventN_) {
        if (e->plot1 && e->plot1->isEventParamCluster && e->clusterAnalysis) {
            // Each cluster's entry in its colour; the events left out in the field's own text
            // colour, the desktop's, which a fixed black would hide on a dark desktop.
            QString html = QStringLiteral("cluster analysis: ");
            for (const auto& run : e->clusterAnalysis->infoText()) {
                if (run.label == -1) {
                    html += run.text.toHtmlEscaped();
                    continue;
                }
                const uint32_t rgb = EventEnsembleClusterAnalysis::clusterColorRgb(run.label, 0x000000);
                html += QStringLiteral("<span style=\"color:#%1\">%2</span>")
                            .arg(rgb, 6, 16, QLatin1Char('0'))
                            .arg(run.text.toHtmlEscaped());
            }
            totalEventN_->setTextFormat(Qt::RichText);
            totalEventN_->setText(html);
        } else {
            totalEventN_->setTextFormat(Qt::PlainText);
            totalEventN_->setText(QStringLiteral("total events: %1").arg(eventString(e)));
        }
    }

    const int64_t periodN = e->periodN();
    const int64_t setN = e->detectSetN();
    for (int i = 0; i < 4; ++i) {
        if (periodColorWell_[i]) {
            periodColorWell_[i]->setStyleSheet(
                QStringLiteral("background-color: #%1").arg(periodColorRgb(i), 6, 16, QLatin1Char('0')));
            periodColorWell_[i]->setEnabled(i == 0 || periodN >= i + 1);
        }
    }
    for (int i = 1; i < 4; ++i) {
        if (periodCheckbox_[i]) {
            periodCheckbox_[i]->setEnabled(periodN >= i + 1);
            periodName_[i]->setEnabled(periodN >= i + 1);
        }
        if (eventSetLabel_[i]) {
            eventSetLabel_[i]->setEnabled(setN >= i + 1);
            teEventSetName_[i]->setEnabled(setN >= i + 1);
            teMaxAmpThres_[i]->setEnabled(setN >= i + 1);
        }
    }
    e->setFreqFilterWhichEventSet(setN <= 1 ? 0 : std::clamp<int32_t>(e->freqFilterWhichEventSet(), 0, int32_t(setN - 1)));
    if (freqFilterEventSetPopup_) {
        if (sender != freqFilterEventSetPopup_ && sender != freqFilterPeriodPopup_)
            fillPopups();
        freqFilterEventSetPopup_->setEnabled(setN >= 2);
        freqFilterEventSetTitle_->setEnabled(setN >= 2);
    }
    if (sender && sender == freqFilterPeriodPopup_)
        Pref(QStringLiteral("EventEnsemble_freqFilterWhichPeriod")).setValue(e->freqFilterWhichPeriod());
}

void EventEnsembleController::controlChanged(QObject* sender)
{
    if (filling_)
        return;
    for (int i = 0; i < 4; ++i) {
        if (sender == periodCheckbox_[i])
            ensemble_->setUsePeriod(i, periodCheckbox_[i]->isChecked());
        else if (sender == teMaxAmpThres_[i])
            ensemble_->setMaxAmpThres(i, teMaxAmpThres_[i]->text().toDouble());
    }
    if (sender == freqFilterHz_)
        ensemble_->setFreqFilterHz(freqFilterHz_->text().toDouble());
    else if (sender == freqFilterEventSetPopup_)
        ensemble_->setFreqFilterWhichEventSet(std::max(0, freqFilterEventSetPopup_->currentIndex()));
    else if (sender == freqFilterPeriodPopup_)
        ensemble_->setFreqFilterWhichPeriod(std::max(0, freqFilterPeriodPopup_->currentIndex()));
    ensemble_->isDirty = true;
    updatePlots(sender);
}

bool EventEnsembleController::respondsToAction(std::string_view action) const
{
    // File › Save and Save as... save the ensemble: a new one (from a detector or an image's
    // ROIs) has no file until Save as... gives it one.
    return action == "action:" || action == "save:" || action == "saveAs:" || action == "closeWindow:" ||
           WindowControllerNS::respondsToAction(action);
}

void EventEnsembleController::performAction(std::string_view action, QObject* sender)
{
    if (action == "action:") {
        controlChanged(sender);
        return;
    }
    if (action == "save:") {
        save();
        return;
    }
    if (action == "saveAs:") {
        saveAs();
        return;
    }
    if (action == "closeWindow:") {
        // File › Close closes as the close box does: unsaved changes are asked about first.
        if (WindowNS* w = window())
            w->performClose();
        return;
    }
    WindowControllerNS::performAction(action, sender);
}

void EventEnsembleController::periodNameChanged(TextFieldNS* field)
{
    if (filling_ || !field)
        return;
    const int64_t i = QVControl::tagOf(field);
    if (field->text() == ensemble_->periodName(i))
        return;
    ensemble_->setPeriodName(field->text(), i);
    updatePlots(field);
}

void EventEnsembleController::detectSetNameChanged(TextFieldNS* field)
{
    if (filling_ || !field)
        return;
    const int64_t i = QVControl::tagOf(field);
    if (field->text() == ensemble_->eventSetName(i))
        return;
    ensemble_->setEventSetName(field->text(), i);
    // The name is kept in the ensemble's file: closing must ask before it is lost.
    ensemble_->isDirty = true;
    updatePlots(field);
}

std::vector<std::shared_ptr<EventEnsembleExp>> EventEnsembleController::selectedExps() const
{
    std::vector<std::shared_ptr<EventEnsembleExp>> out;
    const listT<unsigned long> ids = browser_->selectedItemIDs(0, false);
    for (int64_t i = 0; i < ids.count(); ++i) {
        EventEnsembleExp* x = browser_->expOfRow(ids.data()[i]);
        const auto it = std::find_if(ensemble_->exps.begin(), ensemble_->exps.end(),
                                     [x](const auto& p) { return p.get() == x; });
        if (it != ensemble_->exps.end())
            out.push_back(*it);
    }
    if (out.empty())
        out = ensemble_->exps;
    return out;
}

void EventEnsembleController::deleteSelectedExps()
{
    // selectedExps stands for the whole ensemble when no row is selected, which suits the plots
    // and exports; a Delete with nothing selected must not remove every experiment unasked.
    if (browser_->selectedItemIDs(0, false).count() == 0)
        return;
    const auto exps = selectedExps();
    if (exps.empty())
        return;
    std::vector<const void*> objects;
    for (const auto& x : exps)
        objects.push_back(x.get());
    ensemble_->removeObjects(objects);
    ensemble_->isDirty = true;
    finishAdd();
}

bool EventEnsembleController::saveToURL(const QUrl& url)
{
    if (WindowNS* w = window()) {
        const QRectF frame = w->contentViewFrame();
        ensemble_->setWindowSize(vec2<double>(frame.width(), frame.height()));
    }
    // The user hears of a failed save; the window and its unsaved state stay as they are.
    if (const statusT st = ensemble_->writeFile(url); st != 0) {
        alertErrorCode(st);
        return false;
    }
    url_ = url;
    if (WindowNS* w = window())
        w->setTitle(QFileInfo(url.toLocalFile()).fileName());
    ensemble_->isDirty = false;
    return true;
}

void EventEnsembleController::saveAs()
{
    const QString suggested = QStringLiteral("event ensemble.events");
    QUrl chosen;
    if (savePanelHook()) {
        chosen = savePanelHook()(window(), suggested);
    } else {
        const QString path = QFileDialog::getSaveFileName(window(), QString(), suggested,
                                                          QStringLiteral("Event ensembles (*.events)"));
        if (!path.isEmpty())
            chosen = QUrl::fromLocalFile(path.endsWith(QLatin1String(".events")) ? path : path + QStringLiteral(".events"));
    }
    if (!chosen.isEmpty())
        saveToURL(chosen);
}

void EventEnsembleController::save()
{
    if (url_.isValid() && !url_.isEmpty())
        saveToURL(url_);
    else
        saveAs();
}

statusT EventEnsembleController::askSaveBeforeClose(const QString& message, bool cancelAllowed)
{
    const QString text = message.isEmpty() ? QStringLiteral("Content is not saved. Save?") : message;
    if (saveQuestionHook())
        return saveQuestionHook()(text, cancelAllowed);
    MyTextEditWindow::registerNibs();
    int64_t item = 2;
    {
        dialogT dlg(MyTextEditWindow::kAlertOnCloseNib);
        if (dlg.isOpen()) {
            dlg.setString(100, text);
            if (!cancelAllowed)
                dlg.hideControl(3);
            item = dlg.runModalLoop(false);
        } else {
            // Without the dialog the question goes through an alert, so no change is lost unasked.
            item = alertError(QString(), cancelAllowed ? 1 : 0, "%@", text) == kErrCancel ? 3 : 1;
        }
        dlg.close();
    }
    return item == 1 ? 1 : item == 2 ? 0 : kErrCancel;
}

bool EventEnsembleController::windowShouldClose()
{
    if (!ensemble_->isDirty)
        return true;
    switch (askSaveBeforeClose(QString(), true)) {
    case 1:
        save();
        return !ensemble_->isDirty;
    case 0:
        ensemble_->isDirty = false;
        return true;
    default:
        return false;
    }
}

void EventEnsembleController::appWillTerminate()
{
    if (!ensemble_->isDirty || askSaveBeforeClose(QString(), false) != 1)
        return;
    save();
    // The program is going: a save that failed (and was reported) gets one chance elsewhere.
    if (ensemble_->isDirty && url_.isValid() && !url_.isEmpty())
        saveAs();
}

void EventEnsembleController::windowWillClose()
{
    if (closing_)
        return;
    closing_ = true;
    deleteLater();
}
