#include "ephys/windows/view/AdMeta.h"

#include "ephys/windows/AdMetaIndexFile.h"
#include "ephys/windows/AdSummaryText.h"
#include "fcs/AdDialogCorrelation.h"
#include "ui/QVControl.h"
#include "ui/openingSize.h"
#include "platform/gui/WindowNS.h"
#include "core/forkIO.h"
#include "core/textFormat.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvAppFlags.h"
#include "ui/windowList.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

template <class T>
void pushBack(listT<T>& list, const T& v)
{
    const int64_t n = list.count();
    if (list.resize(n + 1) == 0)
        *list.elementAt(n) = v;
}

listT<unsigned long> oneID(int64_t id)
{
    listT<unsigned long> l(0, 1);
    pushBack(l, (unsigned long)id);
    return l;
}

// "AdMetaWindowController": the record list beside the A/D window's content.
WindowNS* buildAdMetaWindow(WindowControllerNS* owner)
{
    WindowNS* inner = nibNS::load(QString::fromLatin1(AdDialog::kNibName), owner);
    if (!inner)
        return nullptr;
    auto* w = new WindowNS(QRectF(QPointF(100, 180), QSizeF(820, 400)));
    w->setTitle(QStringLiteral("A/D records"));
    auto* layout = new QHBoxLayout(w->contentView());
    auto* split = new QSplitter(Qt::Horizontal);
    auto* list = new MyOutlineView;
    list->setObjectName(QStringLiteral("browser"));
    // The list with the scan's loading indicator under it (hidden unless a long scan blinks it).
    auto* listPane = new QWidget;
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(list);
    auto* loading = new QLabel(QStringLiteral("Loading…"));
    loading->setObjectName(QStringLiteral("loadingPacketList"));
    loading->hide();
    listLayout->addWidget(loading);
    split->addWidget(listPane);
    // The A/D window's content moves into the right pane; the pane takes all extra width.
    QWidget* content = inner->contentView();
    auto* pane = new QWidget;
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    content->setParent(pane);
    paneLayout->addWidget(content);
    split->addWidget(pane);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);
    inner->deleteLater();
    return w;
}

// The record list opens as wide as its name column, so that the records' names show whole; the
// A/D content beside it takes the rest.
void showNameColumnWhole(MyOutlineView* list)
{
    auto* split = list->parentWidget() ? qobject_cast<QSplitter*>(list->parentWidget()->parentWidget()) : nullptr;
    if (!split || split->count() != 2)
        return;
    const int listWidth = list->header()->sectionSize(0) + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    split->setSizes({listWidth, split->widget(1)->sizeHint().width()});
    // The window's content is as wide as the list and the A/D content's controls need.
    WindowNS* win = WindowNS::windowOf(list);
    if (!win || win->isVisible())
        return;
    const int extra = std::max(0, listWidth - split->widget(0)->sizeHint().width());
    const QSize whole = openingContentSize(win);
    win->setContentSize(QSizeF(openingContentSize(win, QSize(whole.width() + extra, whole.height()))));
}

// The record browser's controller: its stored size is that of the sweep pane (the superview of
// the sweep view), so the record list keeps its own width when the window opens again.
class AdMetaWindowController : public AdDialogNS {
public:
    QWidget* viewForInitialSize() override
    {
        QWidget* sweep = mainSweep.data();
        return sweep && sweep->parentWidget() ? sweep->parentWidget() : AdDialogNS::viewForInitialSize();
    }
};

QString timeText(int64_t unixSeconds)
{
    const QTime t = QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime().time();
    return QString::asprintf("%02d%s%02d%s%02d%s", t.hour(), ":", t.minute(), ":", t.second(), "");
}

QString idOf(const AdDialog* r) { return r ? QString::fromUtf8(r->data_id, int(strnlen(r->data_id, 11))) : QString(); }

QString timingOf(AdDialog* r)
{
    return r ? QString::asprintf("%.2f/%.0f", r->intervalStep() * r->interval_unit, r->duration * 1000.0) : QString();
}

} // namespace

// ---- AdMetaT -------------------------------------------------------------------------------

AdMetaT::~AdMetaT() = default;

statusT AdMetaT::appendRecordAsOverlay(AdDialog& record)
{
    // Built in place, so that the record is copied once and not again at each level of the
    // tree (a scan appends one overlay per packet of the file). A new group takes any record.
    addNew()->addNew()->add(record);
    return 0;
}

int adMetaLoadingIndicatorState(double elapsedSec)
{
    if (!(elapsedSec > 4.0))
        return -1;
    const double halves = std::floor(elapsedSec * 2.0);
    return std::fmod(halves, 2.0) == 0.0 ? 1 : 0;
}

statusT AdMetaT::scanPackets(AdDialog& scratch, const std::atomic<bool>* stop, const std::function<void()>& eachPass)
{
    // An A/D record keeps its parameter file in the "<data file>.qvprm" folder: without the
    // folder no packet has one, and the walk does not look for one per packet.
    fileT f(scratch.datafile);
    f.setupURL();
    const QString path = f.url.toLocalFile();
    scratch.noExternalPrefFiles = scratch.usesParamFolder() && !path.isEmpty() && !QFileInfo::exists(path + ".qvprm");
    // Each read hands back the packet's header, from which the next step is taken without
    // reading the header again.
    uint8_t header[ElOp::kHeaderReadSize];
    const AdDialog::CopyDefaults copyDefaults(scratch);
    // The headers are taken from large reads of the file rather than one read per packet.
    const ElOp::ReadAhead readAhead(scratch.loadFile.refnum);
    statusT st = scratch.readPacket(0, 0, true, header);
    if (st == 0)
        st = appendRecordAsOverlay(scratch);
    while (st == 0 && !(stop && stop->load())) {
        if (eachPass)
            eachPass();
        st = scratch.readPacket(1, 1, true, header);
        if (st == 0)
            st = appendRecordAsOverlay(scratch);
    }
    scratch.noExternalPrefFiles = false;
    return st;
}

statusT AdMetaT::appendGroupAsOverlay(const AdMeanT& group)
{
    AdMultiT o;
    statusT st = o.appendGroup(group, false);
    if (st == 0)
        add(o);
    return st;
}

void AdMetaT::markItem(const AdMetaRec& row)
{
    Container* o = containerAt(row.overlay);
    if (!o)
        return;
    if (row.group < 0 && row.record < 0) {
        o->mark = 1;
    } else if (row.group >= 0 && row.record < 0) {
        if (auto* g = o->item.containerAt(row.group))
            g->mark = 1;
    } else if (row.group >= 0 && row.record >= 0) {
        if (auto* g = o->item.containerAt(row.group))
            if (auto* r = g->item.containerAt(row.record))
                r->mark = 1;
    }
}

void AdMetaT::deleteMarked()
{
    for (Container* o = head; o; o = o->next) {
        AdMultiT& overlay = o->item;
        for (auto* g = overlay.head; g; g = g->next) {
            g->item.removeMarked();
            if (g->item.count() == 0)
                g->mark = 1;
        }
        overlay.removeMarked();
        if (overlay.count() == 0)
            o->mark = 1;
    }
    removeMarked();
}

bool AdMetaT::isTrivial() const
{
    for (Container* o = head; o; o = o->next) {
        if (o->item.count() > 1)
            return false;
        if (o->item.count() == 1 && o->item.data()->count() > 1)
            return false;
    }
    return true;
}

// ---- AdMetaBrowser -------------------------------------------------------------------------

AdMetaBrowser::~AdMetaBrowser() { rows.resize(0); }

const AdMetaRec* AdMetaBrowser::rowByID(uint64_t id) const
{
    if (id < 1 || int64_t(id) > rows.count())
        return nullptr;
    return rows.elementAt(int64_t(id) - 1);
}

bool AdMetaBrowser::handsChildren(uint64_t id) const
{
    for (int64_t i = 0; i < rows.count(); ++i)
        if (rows.elementAt(i)->parent == int64_t(id))
            return true;
    return false;
}

statusT AdMetaBrowser::rebuild()
{
    AdMeta& w = *owner;
    if (w.scanning)
        return 256;
    if (root)
        root->setChildren({});
    rows.resize(0);
    AdMetaT& tree = w.tree;
    if (tree.count() == 0)
        return 0;
    const AdMultiT* remembered = tree.elementAt(std::clamp<int64_t>(w.currentOverlay, 0, tree.count() - 1));
    for (int64_t i = 0; i < tree.count(); ++i)
        tree.elementAt(i)->normalise();
    tree.sort([](const AdMultiT* a, const AdMultiT* b) {
        const AdMeanT* ga = a->data();
        const AdMeanT* gb = b->data();
        if (!ga || !gb || !ga->first() || !gb->first())
            return 0;
        return compareDataIDs(ga->first()->data_id, gb->first()->data_id);
    });
    w.currentOverlay = -1;
    for (int64_t i = 0; i < tree.count(); ++i)
        if (remembered && tree.elementAt(i) == remembered) {
            w.currentOverlay = i;
            break;
        }

    QList<uint64_t> topLevel;
    QList<std::pair<uint64_t, uint64_t>> visibleChildren;   // (parent, child)
    auto addRow = [&](const AdMetaRec& r) -> uint64_t {
        pushBack(rows, r);
        return uint64_t(rows.count());
    };
    for (int64_t i = 0; i < tree.count(); ++i) {
        AdMultiT* o = tree.elementAt(i);
        if (o->count() == 0)
            continue;
        uint64_t overlayRow = 0;
        bool childrenVisible = true;
        if (i == w.currentOverlay)
            w.currentRow = rows.count() + 1;
        if (o->count() >= 2) {
            overlayRow = addRow(AdMetaRec{int32_t(i), -1, -1, o, nullptr, nullptr, 0});
            topLevel.append(overlayRow);
            childrenVisible = o->rowOpen;
        }
        for (int64_t j = 0; j < o->count(); ++j) {
            AdMeanT* g = o->elementAt(j);
            if (g->count() == 0)
                continue;
            uint64_t groupRow = 0;
            bool recordsVisible = childrenVisible;
            if (g->count() >= 2) {
                groupRow = addRow(AdMetaRec{int32_t(i), int32_t(j), -1, o, g, nullptr, int64_t(overlayRow)});
                if (overlayRow == 0)
                    topLevel.append(groupRow);
                else if (childrenVisible)
                    visibleChildren.append({overlayRow, groupRow});
                recordsVisible = childrenVisible && g->rowOpen;
            }
            const uint64_t parent = groupRow ? groupRow : overlayRow;
            for (int64_t k = 0; k < g->count(); ++k) {
                const uint64_t r = addRow(AdMetaRec{int32_t(i), int32_t(j), int32_t(k), o, g, g->elementAt(k),
                                                    int64_t(parent)});
                if (parent == 0)
                    topLevel.append(r);
                else if (groupRow ? recordsVisible : childrenVisible)
                    visibleChildren.append({parent, r});
            }
        }
    }
    w.shownOverlayStale = true;
    if (w.isOpen()) {
        fileT f(w.datafile);
        w.setWindowTitle(QFileInfo(f.fileName()).completeBaseName());
    }
    if (root) {
        std::vector<uint64_t> ids(topLevel.begin(), topLevel.end());
        root->add(ids.data(), int64_t(ids.size()), 0);
        for (const auto& pc : visibleChildren)
            root->addToParent(pc.second, pc.first);
        reload();
        if (w.currentRow > 0) {
            selectItems(oneID(w.currentRow), 1);
        }
    }
    return 0;
}

int64_t AdMetaBrowser::rowOf(int32_t o, int32_t g, int32_t r) const
{
    for (int64_t i = 0; i < rows.count(); ++i) {
        const AdMetaRec& x = *rows.elementAt(i);
        if (x.overlay != o)
            continue;
        if (g < 0)
            return i;
        if (r >= 0 ? (x.group == g && x.record == r) : x.group == g)
            return i;
    }
    return -1;
}

AdDialog* AdMetaBrowser::recordOf(int64_t row) const
{
    const AdMetaRec* x = rows.elementAt(row);
    if (!x)
        return nullptr;
    if (x->record >= 0)
        return x->recordPtr;
    if (x->group >= 0)
        return x->groupPtr ? x->groupPtr->first() : nullptr;
    const AdMeanT* g = x->overlayPtr ? x->overlayPtr->data() : nullptr;
    return g ? g->first() : nullptr;
}

int64_t AdMetaBrowser::itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set)
{
    const AdMetaRec* x = rowByID(itemID);
    if (!x || rows.count() == 0)
        return kErrPropertyNotSupported;
    if (property == kDataBrowserItemIsContainerProperty) {
        if (!set)
            *value = (x->record < 0) && handsChildren(itemID);
        return 0;
    }
    if (property < kName || property > kTiming)
        return kErrPropertyNotSupported;
    const AdMeanT* firstGroup = x->overlayPtr ? x->overlayPtr->data() : nullptr;
    const AdMeanT* lastGroup = x->overlayPtr ? x->overlayPtr->last() : nullptr;
    AdDialog* first = x->record >= 0 ? x->recordPtr : (x->group >= 0 ? x->groupPtr->first() : (firstGroup ? firstGroup->first() : nullptr));
    AdDialog* last = x->record >= 0 ? x->recordPtr
                                    : (x->group >= 0 ? x->groupPtr->last() : (lastGroup ? lastGroup->last() : nullptr));
    if (set) {
        if (property != kComment)
            return kErrPropertyNotSupported;
        // The record keeps at most 127 bytes of comment, cut before a letter that does not fit
        // whole, so no comment reads back with half a character at its end.
        const QByteArray text = value->toString().toUtf8();
        if (x->record >= 0 && x->recordPtr) {
            x->recordPtr->setComment(text.left(qsizetype(utf8PrefixBytes(text.constData(), 127))).constData());
            owner->takeEditedComment(*x->recordPtr);
        }
        else if (x->group >= 0 && x->groupPtr)
            const_cast<AdMeanT*>(x->groupPtr)->name = cstring(value->toString());
        else if (x->overlayPtr)
            x->overlayPtr->name = cstring(value->toString());
        return 0;
    }
    switch (property) {
    case kName:
        if (x->record >= 0)
            *value = idOf(x->recordPtr);
        else if (x->group >= 0)
            *value = QStringLiteral("%1 %2..%3").arg(x->groupPtr->sweepBySweep ? "multi" : "mean", idOf(first), idOf(last));
        else
            *value = QStringLiteral("multi %1..%2").arg(idOf(first), idOf(last));
        break;
    case kComment:
        if (x->record >= 0)
            *value = x->recordPtr->commentString();
        else if (x->group >= 0)
            *value = x->groupPtr->name.toNSString();
        else
            *value = x->overlayPtr->name.toNSString();
        break;
    case kTime:
        if (x->record >= 0)
            *value = first ? timeText(first->exp_time) : QString();
        else
            *value = (first ? timeText(first->exp_time) : QString()) + QStringLiteral("-") +
                     (last ? timeText(last->exp_time) : QString());
        break;
    case kTiming:
        *value = timingOf(first);
        break;
    default:
        break;
    }
    return 0;
}

namespace {

// Brings a listed row into the list's view. Selections the window makes itself (the overlay
// number, a sweep step, the packet a file was opened at, the advance after a log line) can
// land on a row far below the visible ones. A row inside a closed container is left alone: the
// view would open its parents to show it.
void scrollRowIntoView(AdMetaBrowser& b, uint64_t id)
{
    QTreeView* view = b.outlineView();
    ListViewItem* it = b.root ? b.root->find(id) : nullptr;
    if (!view || !b.model() || !it || it == b.root || b.rowForItem(it) < 0)
        return;
    view->scrollTo(b.model()->indexForItem(it), QAbstractItemView::EnsureVisible);
}

} // namespace

void AdMetaBrowser::itemSelected(uint64_t id)
{
    AdMeta& w = *owner;
    // The record is being written (saved back, recorded into): the user is told why the
    // selection does not follow.
    if (w.criticalPeriodFlag) {
        alertError(QString(), 0, "Sweep cannot be changed at this moment.");
        return;
    }
    w.currentRow = int64_t(id);
    const AdMetaRec* x = rowByID(id);
    if (!x)
        return;
    const int32_t g = x->group, r = x->record;
    if (w.shownOverlayStale || x->overlay != w.currentOverlay) {
        w.selectedGroup = g;
        w.selectedRecord = r;
        w.currentOverlay = x->overlay;
        w.showCurrentOverlay(true, true);
    } else if (g != w.selectedGroup || r != w.selectedRecord) {
        w.selectedGroup = g;
        w.selectedRecord = r;
        const int64_t n = w.groups.count();
        w.currentGroup = n < 2 ? 0 : int32_t(std::clamp<int64_t>(r >= 0 ? r : std::max(g, 0), 0, n - 1));
        // The window's own legend: the plain A/D window's hides the overlay number box, the
        // record shown not being one read from the file.
        w.updateLegend(true);
    }
    scrollRowIntoView(*this, id);
}

void AdMetaBrowser::itemDoubleClicked(uint64_t id)
{
    const AdMetaRec* x = rowByID(id);
    if (!x)
        return;
    if (x->group < 0 && x->overlayPtr) {
        AdMultiT& o = *x->overlayPtr;
        for (int64_t j = 0; j < o.count(); ++j)
            if (o.elementAt(j)->count() > 1) {
                rebuild();
                return;
            }
        AdMeanT* first = o.data();
        if (first) {
            first->rowOpen = o.rowOpen;
            first->sweepBySweep = false;
            for (int64_t j = o.count() - 1; j >= 1; --j) {
                AdMeanT* g = o.elementAt(j);
                if (!g->first() || first->appendRecord(*g->first(), false) != 0)
                    break;
                o.removeAt(j);
            }
        }
    } else if (x->record < 0 && x->groupPtr && x->groupPtr->count() >= 2) {
        x->groupPtr->sweepBySweep = !x->groupPtr->sweepBySweep;
    }
    rebuild();
}

void AdMetaBrowser::containerOpened(uint64_t id)
{
    const AdMetaRec* x = rowByID(id);
    if (!x)
        return;
    if (x->group < 0)
        x->overlayPtr->rowOpen = true;
    else
        x->groupPtr->rowOpen = true;
    if (!root)
        return;
    std::vector<uint64_t> kids;
    for (int64_t i = 0; i < rows.count(); ++i)
        if (rows.elementAt(i)->parent == int64_t(id))
            kids.push_back(uint64_t(i + 1));
    root->add(kids.data(), int64_t(kids.size()), id);
}

void AdMetaBrowser::containerClosed(uint64_t id)
{
    const AdMetaRec* x = rowByID(id);
    if (!x)
        return;
    if (x->group < 0)
        x->overlayPtr->rowOpen = false;
    else
        x->groupPtr->rowOpen = false;
}

// ---- AdMeta::BrowserT ------------------------------------------------------------------------

AdMeta::BrowserT::BrowserT(AdMeta* owner) : VirtualBrowser(owner), browser(owner) {}

AdMeta::BrowserT::~BrowserT() { browser.rows.resize(0); }

int64_t AdMeta::BrowserT::rebuild() { return browser.rebuild(); }

void AdMeta::BrowserT::show() { static_cast<AdMeta*>(owner_)->showCurrentOverlay(true, true); }

// ---- AdMeta ------------------------------------------------------------------------------------

AdMeta::AdMeta() : AdConv(0, nullptr, 100), scanGroup_(dispatch_group_create())
{
    // The plain window's holder is replaced by the record browser; the overlay shown follows
    // the sorted tree, so the identity of the remembered overlay is its node.
    delete drawer;
    drawer = new BrowserT(this);
}

AdMeta::~AdMeta()
{
    stopScan = true;
    dispatch_group_wait(scanGroup_, DISPATCH_TIME_FOREVER);
    scanScratch_.reset();
    alive_->store(false);
    // A scan that finished is saved as the index; one stopped half-way is not.
    if (scanCompleted_)
        scanning = false;
    commitShownRecord();
    groups.deleteAll();
    saveMetaFile();
    tree.deleteAll();
    shownOverlay_ = nullptr;
    recordShown = false;
}

int64_t AdMeta::createWindow()
{
    registerAdWindowNibs();
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kNibName), buildAdMetaWindow);
    }
    const int64_t st = createController(kNibName, new AdMetaWindowController, kHelpAnchor, -2);
    if (st != 0)
        return st;
    if (WindowNS* w = window())
        if (auto* list = w->findChild<MyOutlineView*>(QStringLiteral("browser"))) {
            AdMetaBrowser& b = metaBrowser()->browser;
            b.setup(list);
            b.addColumn(AdMetaBrowser::kName, "name", 60, 400, columnWidths[0] > 0 ? columnWidths[0] : 140, 0, 0, 0, 0);
            b.addColumn(AdMetaBrowser::kComment, "comment", 40, 600, columnWidths[1] > 0 ? columnWidths[1] : 120, 0,
                        kDataBrowserPropertyIsEditable, 0, 0);
            b.addColumn(AdMetaBrowser::kTime, "time", 40, 300, columnWidths[2] > 0 ? columnWidths[2] : 110, 0, 0, 0, 0);
            b.addColumn(AdMetaBrowser::kTiming, "timing", 40, 300, 80, 0, 0, 0, 0);
            b.setOutlineColumn(AdMetaBrowser::kName);
            b.nsid_ = list;
            b.setupContextualMenu();
            showNameColumnWhole(list);
        }
    return openSidePanels();
}

void AdMeta::stopScanAndWait()
{
    if (!scanning)
        return;
    stopScan = true;
    dispatch_group_wait(scanGroup_, DISPATCH_TIME_FOREVER);
    scanScratch_.reset();
    stopScan = false;
    scanning = false;
    ++scanGeneration_;
    // A stopped scan's blinking would otherwise stay where it was left.
    setLoadingShown(false);
}

statusT AdMeta::readMetaFile(fileT& indexFile)
{
    // A running scan owns the tree: it ends before the tree is replaced.
    stopScanAndWait();
    commitShownRecord();
    if (indexFile.url.isEmpty() && !indexFile.isFrefValid && !indexFile.isParentRefAndFnameValid)
        return kErrGeneral;
    if (!indexFile.isExist())
        return kErrGeneral;
    indexUnread_ = true;
    tree.deleteAll();
    shownOverlay_ = nullptr;
    recordShown = false;
    AdMetaIndex index;
    statusT st = readAdMetaIndexFile(indexFile, &index);
    if (st != 0 && index.overlays.empty())
        return st;
    // The stored name may only name a file in the index file's own folder.
    const std::string dataName = adMetaDataFileName(index.dataFileName);
    if (dataName.empty())
        return kErrGeneral;
    fileT dataFile(indexFile);
    dataFile.setName(QString::fromUtf8(dataName.c_str()));
    AdDialog scratch;
    scratch.setFile(dataFile);
    setFile(dataFile);
    scratch.loadFile.set(dataFile);
    if (!scratch.loadFile.isExist())
        return kErrGeneral;
    if (statusT open = scratch.loadFile.open())
        return open;
    if (index.hasSettings) {
        storedOrigin[0] = index.windowX;
        storedOrigin[1] = index.windowY;
        storedSize[0] = index.windowWidth;
        storedSize[1] = index.windowHeight;
        for (int i = 0; i < 3; ++i)
            columnWidths[i] = index.columnWidths[i];
    }
    // Beyond 4 GiB the stored low 32 bits of a position are matched against the file's packets.
    std::vector<int64_t> packets;
    dataFile.setupURL();
    if (QFileInfo(dataFile.url.toLocalFile()).size() > int64_t(0xffffffff) && scratch.makeSeglist() == 0)
        for (int64_t i = 0; i < scratch.seglist()->count(); ++i)
            if (const ElOp::SeglistRec* e = scratch.seglist()->elementAt(i))
                packets.push_back(e->location.fpos);
    statusT result = st;
    for (const AdMetaIndex::Overlay& o : index.overlays) {
        if (result != 0 && result != st)
            break;
        AdMultiT* overlay = tree.addNew();
        if (!overlay) {
            result = -108;
            break;
        }
        overlay->rowOpen = o.rowOpen;
        overlay->name = cstring(QString::fromUtf8(o.name.c_str()));
        for (const AdMetaIndex::Group& g : o.groups) {
            if (result != 0 && result != st)
                break;
            AdMeanT* group = overlay->addNew();
            if (!group) {
                result = -108;
                break;
            }
            group->rowOpen = g.rowOpen;
            group->sweepBySweep = g.sweepBySweep;
            group->name = cstring(QString::fromUtf8(g.name.c_str()));
            for (uint32_t position : g.positions) {
                scratch.fpos = adMetaPacketPosition(position, packets);
                scratch.header_overwritable = false;
                if (statusT r = scratch.readPacket(1, 0, true, nullptr)) {
                    result = r;
                    break;
                }
                if (group->first() && !sameIntervalStep(*group->first(), scratch)) {
                    result = kErrGeneral;
                    break;
                }
                group->add(scratch);
            }
        }
    }
    scratch.loadFile.close();
    indexUnread_ = result != 0;
    return result;
}

statusT AdMeta::writeMetaFile(fileT& indexFile)
{
    AdMetaIndex index;
    fileT data(datafile);
    index.dataFileName = data.fileName().toUtf8().toStdString();
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    toAdConvHeader(&h);
    index.windowX = int16_t(loadU16(&h.dialogPosX, isIntel));
    index.windowY = int16_t(loadU16(&h.dialogPosY, isIntel));
    index.windowWidth = int16_t(loadU16(&h.winwidth, isIntel));
    index.windowHeight = int16_t(loadU16(&h.winheight, isIntel));
    for (int i = 0; i < 3; ++i)
        index.columnWidths[i] = columnWidths[i];
    if (QTreeView* v = metaBrowser()->browser.outlineView())
        for (int i = 0; i < 3; ++i)
            index.columnWidths[i] = v->columnWidth(i);
    for (int64_t i = 0; i < tree.count(); ++i) {
        const AdMultiT* o = tree.elementAt(i);
        AdMetaIndex::Overlay out;
        out.rowOpen = o->rowOpen;
        out.name = o->name.text();
        for (int64_t j = 0; j < o->count(); ++j) {
            const AdMeanT* g = o->elementAt(j);
            AdMetaIndex::Group gg;
            gg.rowOpen = g->rowOpen;
            gg.sweepBySweep = g->sweepBySweep;
            gg.name = g->name.text();
            for (int64_t k = 0; k < g->count(); ++k)
                gg.positions.push_back(uint32_t(g->elementAt(k)->fpos));
            out.groups.push_back(std::move(gg));
        }
        index.overlays.push_back(std::move(out));
    }
    return writeAdMetaIndexFile(indexFile, index);
}

statusT AdMeta::saveMetaFile()
{
    if (scanning)
        return 0;   // the tree is the scan's until it ends
    commitShownRecord();
    fileT data(datafile);
    fileT index = adMetaIndexFileFor(data);
    if (index.url.isEmpty())
        return 0;
    if (tree.isTrivial()) {
        // The scan rebuilds a trivial tree; an index that could not be read holds the user's
        // groups and names, which a scan does not.
        if (index.isExist() && !indexUnread_)
            index.deleteFile();
        return 0;
    }
    return writeMetaFile(index);
}

statusT AdMeta::scanDataFile(fileT& dataFile)
{
    stopScanAndWait();
    commitShownRecord();
    tree.deleteAll();
    shownOverlay_ = nullptr;
    recordShown = false;
    if (dataFile.url.isEmpty() && !dataFile.isFrefValid && !dataFile.isParentRefAndFnameValid)
        return kErrGeneral;
    if (!dataFile.isExist())
        return kErrGeneral;
    // The scratch record is a window object: it is made and deleted on the main thread only (its
    // worker leaves it to the end of the scan, or to whoever stops the scan).
    scanScratch_ = std::make_unique<AdDialog>();
    AdDialog* scratch = scanScratch_.get();
    scratch->setFile(dataFile);
    scratch->loadFile.set(dataFile);
    if (statusT st = scratch->loadFile.open()) {
        scanScratch_.reset();
        return st;
    }
    scanning = true;
    stopScan = false;
    setFile(dataFile);
    const uint64_t generation = ++scanGeneration_;
    scanCompleted_ = false;
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    dispatch_group_async(scanGroup_, dispatch_get_global_queue(0, 0), [this, scratch, alive, generation] {
        // A long scan blinks the loading indicator. The change is posted, not waited for: the
        // main thread may itself be waiting for this scan to end.
        const auto start = std::chrono::steady_clock::now();
        int posted = -1;
        auto blink = [&] {
            const int want = adMetaLoadingIndicatorState(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (want < 0 || want == posted)
                return;
            posted = want;
            dispatch_async(dispatch_get_main_queue(), [this, alive, generation, want] {
                if (alive->load() && generation == scanGeneration_)
                    setLoadingShown(want == 1);
            });
        };
        tree.scanPackets(*scratch, &stopScan, blink);
        scratch->loadFile.close();
        const bool stopped = stopScan;
        if (!stopped)
            scanCompleted_ = true;
        // The scan stays "running" until the main thread takes its end: a selection made in
        // between is then held for the end instead of reading the tree half-way through the
        // hand-over. A stopped scan is ended by the one who stopped it.
        if (!stopped)
            dispatch_async(dispatch_get_main_queue(), [this, alive, generation] {
                if (!alive->load() || generation != scanGeneration_)
                    return;
                scanScratch_.reset();
                scanning = false;
                scanEnded();
                setLoadingShown(false);
            });
    });
    return 0;
}

void AdMeta::scanEnded()
{
    metaBrowser()->browser.rebuild();
    if (selectWhenScanned_) {
        selectWhenScanned_ = false;
        // Rebuilding the outline may have shown another record meanwhile; the one asked for
        // is the one to show.
        fpos = positionToSelect_;
        readSweep(1, 0, 0);
    }
}

namespace {

QLabel* adMetaLoadingLabel(AdMeta& m)
{
    WindowNS* w = m.isOpen() ? m.window() : nullptr;
    return w ? w->findChild<QLabel*>(QStringLiteral("loadingPacketList")) : nullptr;
}

} // namespace

void AdMeta::setLoadingShown(bool shown)
{
    QLabel* label = adMetaLoadingLabel(*this);
    if (label && label->isVisibleTo(label->parentWidget()) != shown)
        label->setVisible(shown);
}

bool AdMeta::isLoadingShown()
{
    QLabel* label = adMetaLoadingLabel(*this);
    return label && label->isVisibleTo(label->parentWidget());
}

void AdMeta::waitForScan()
{
    dispatch_group_wait(scanGroup_, DISPATCH_TIME_FOREVER);
    qvDrainMainQueue();
}

statusT AdMeta::seekOverlay(int mode, int64_t step)
{
    const int64_t n = tree.count();
    if (mode == 0) {
        currentOverlay = 0;
    } else if (mode == 2) {
        currentOverlay = n - 1;
    } else if (mode == 1) {
        bool found = false;
        for (int64_t i = 0; i < n && !found; ++i) {
            AdMultiT* o = tree.elementAt(i);
            for (int64_t j = o->count() - 1; j >= 0 && !found; --j) {
                AdMeanT* g = o->elementAt(j);
                for (int64_t k = g->count() - 1; k >= 0; --k)
                    if (g->elementAt(k)->fpos == fpos) {
                        currentOverlay = i;
                        found = true;
                        break;
                    }
            }
        }
        if (!found) {
            currentOverlay = 0;
            return kErrGeneral;
        }
    }
    if (currentOverlay + step < 0 || currentOverlay + step > n - 1)
        return kErrBeep;
    currentOverlay += step;
    return 0;
}

namespace {

// A record's correlation analysis into another record (a deep copy: settings, scanning fields,
// curves and correlations); a record without one (a copy in the tree whose parameters held none)
// has the default analysis. The panel is the window's, not the record's: whether it is open and
// shown and its mode pop-up stay those of the record copied into.
void copyCorrelation(AdDialog& to, const AdDialog& from)
{
    if (&to == &from || (!from.correlation && !to.correlation))
        return;
    if (!to.correlation)
        to.correlation = std::make_unique<AdDialogCorrelation>();
    AdDialogCorrelation& c = *to.correlation;
    const bool open = c.panelOpen, shown = c.panelShown;
    const int32_t mode = c.mode;
    c = from.correlation ? *from.correlation : AdDialogCorrelation();
    c.panelOpen = open;
    c.panelShown = shown;
    c.mode = mode;
}

} // namespace

void AdMeta::commitShownRecord()
{
    if (!recordShown || scanning)
        return;
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    toAdConvHeader(&h);
    if (AdMeanT* g = groups.data())
        if (AdDialog* r = g->first()) {
            r->fromAdConvHeader(&h);
            copyCorrelation(*r, *this);
            if (saveBackHeaderNeeded_) {
                r->saveBackHeaderNeeded_ = true;
                r->saveBackHeader(false);
                saveBackHeaderNeeded_ = false;
            }
        }
    // The tree's copy of the overlay that was shown: the current index may already point at
    // the overlay about to be shown.
    AdMultiT* o = isInTree(shownOverlay_) ? shownOverlay_ : nullptr;
    // The correlation goes there too: the shown groups are copied from the tree at every show,
    // and a record's copy does not carry its correlation.
    if (o)
        if (AdMeanT* g = o->data())
            if (AdDialog* r = g->first()) {
                r->fromAdConvHeader(&h);
                copyCorrelation(*r, *this);
            }
}

void AdMeta::takeEditedComment(const AdDialog& record)
{
    if (!recordShown || !isInTree(shownOverlay_))
        return;
    const AdMeanT* g = shownOverlay_->data();
    if (!g || g->first() != &record)
        return;
    setComment(record.comment);
    if (AdMeanT* mine = groups.data())
        if (AdDialog* r = mine->first())
            r->setComment(record.comment);
    if (isOpen())
        setString(kTagComment, commentString());
}

bool AdMeta::isInTree(const AdMultiT* overlay) const
{
    if (!overlay)
        return false;
    for (const AdMetaT::Container* c = tree.head; c; c = c->next)
        if (&c->item == overlay)
            return true;
    return false;
}

void AdMeta::showCurrentOverlay(bool redraw, bool load)
{
    if (tree.count() == 0 || scanning)
        return;
    commitShownRecord();
    AdMultiT* overlay = tree.elementAt(currentOverlay);
    if (!overlay)
        return;
    groups = *overlay;
    // The first record's correlation as the tree keeps it (its parameter file, read with the
    // samples below, has the last word).
    if (AdMeanT* from = overlay->data())
        if (AdMeanT* to = groups.data())
            if (from->first() && to->first())
                copyCorrelation(*to->first(), *from->first());
    shownOverlay_ = overlay;
    currentGroup = 0;
    const AdWindowSettings& set = adWindowSettings();
    const bool takeSettings = recordShown && (set.keepDisplayOnRead || set.keepPeakSetOnRead);
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    if (takeSettings)
        toAdConvHeader(&h);
    recordShown = false;
    bool firstRecord = true;
    for (int64_t j = 0; j < groups.count(); ++j) {
        AdMeanT* g = groups.elementAt(j);
        for (int64_t k = 0; k < g->count(); ++k) {
            AdDialog* r = g->elementAt(k);
            if (takeSettings) {
                // The shown record's settings, but each record keeps its own comment.
                char own[sizeof r->comment];
                std::memcpy(own, r->comment, sizeof own);
                r->fromAdConvHeader(&h);
                std::memcpy(r->comment, own, sizeof own);
            }
            if (load) {
                // Reading the samples again must not undo what was edited in the tree's
                // copy (the display part of the header) since the packet was first read.
                AdConvHeader kept;
                std::memset(&kept, 0, sizeof kept);
                const bool hadHeader = r->fpos >= 0 && r->exp_time != 0;
                if (hadHeader)
                    r->toAdConvHeader(&kept);
                if (r->readSweepKeepingSettings(1, 0, 0) == 0 && hadHeader)
                    r->fromAdConvHeader(&kept);
            }
            if (firstRecord) {
                firstRecord = false;
                const int64_t position = r->fpos;
                AdConvHeader rh;
                std::memset(&rh, 0, sizeof rh);
                r->putHeader(&rh.eh);
                getHeader(&rh.eh);
                // The window's own record is the shown one: its sweep, text export and print
                // read its samples, so they come with the header.
                if (load && r->databuf_valid) {
                    samples = r->samples;
                    freeFilteredCopies();
                }
                recordShown = true;
                fpos = position;
                header_overwritable = false;
                copyCorrelation(*this, *r);
            }
        }
        if (load && g->count() >= 2) {
            g->computeMean();
            // The measures follow the mean just computed.
            measureAll();
        }
    }
    if (load) {
        databuf_valid = true;
        shownOverlayStale = false;
    } else {
        shownOverlayStale = true;
    }
    if (redraw) {
        updateLegend(true);
        adRunOnMainSync([this] {
            if (QWidget* v = mainView())
                v->update();
            // The peak plot draws its record cursor at the shown record's time.
            if (peakPlot.invalidate)
                peakPlot.invalidate();
            updatePeakDialog(false);
        });
        if (!isQuitting())
            postMessageToWindows(31015, reinterpret_cast<int64_t>(static_cast<windowT*>(this)), 0);
    }
}

statusT AdMeta::selectRecordAtPosition(int whence, int step, int flag)
{
    if (scanning) {
        selectWhenScanned_ = true;
        positionToSelect_ = fpos;
        return 0;
    }
    if (tree.count() == 0)
        return kErrGeneral;
    return readSweep(whence, step, flag);
}

void AdMeta::takeOverlayNumber()
{
    const int64_t v = sweepControlValue();
    if (v - 1 == currentOverlay || v < 1 || v > tree.count())
        return;
    currentOverlay = v - 1;
    AdMetaBrowser& b = metaBrowser()->browser;
    const int64_t row = b.rowOf(int32_t(currentOverlay), -1, -1);
    if (row >= 0) {
        currentRow = row + 1;
        b.selectItems(oneID(currentRow), 1);
    }
    showCurrentOverlay(true, true);
    needsRerender = 1;
    if (QWidget* v = mainView())
        v->update();
}

int64_t AdMeta::doCommand(messageT* msg)
{
    if (!msg)
        return 270;
    if (msg->code == 30013 || msg->code == 30014) {
        bool handled = false;
        const int64_t st = exportMenuCommand(msg, &handled);
        if (handled)
            return st;
    }
    switch (msg->code) {
    case cmd::willClose:
        commitShownRecord();
        groups.deleteAll();
        saveMetaFile();
        return 0;
    case cmd::logText: {
        auto* text = reinterpret_cast<cstring*>(msg->value1);
        if (!text)
            return 256;
        text->clear();
        text->append(headerText());
        AdMetaBrowser& b = metaBrowser()->browser;
        if (adWindowSettings().advanceAfterLog && b.root) {
            const listT<unsigned long> sel = b.selectedItemIDs(0, false);
            if (sel.count() > 0) {
                uint64_t lastTop = 0;
                for (int64_t i = 0; i < sel.count(); ++i)
                    lastTop = std::max<uint64_t>(lastTop, *sel.elementAt(i));
                for (int64_t id = int64_t(lastTop) + 1; id <= b.rows.count(); ++id)
                    if (b.rows.elementAt(id - 1)->parent == 0) {
                        b.selectItems(oneID(id), 1);
                        break;
                    }
            }
        }
        return 0;
    }
    default:
        return AdDialog::doCommand(msg);
    }
}

bool AdMeta::action(int64_t tag)
{
    if (tag == kTagOverlayNumber) {
        takeOverlayNumber();
        return true;
    }
    return AdDialogMultiSweep::action(tag);
}

statusT AdMeta::readSweep(int64_t whence, int step, int)
{
    if (scanning)
        return kErrGeneral;
    if (statusT st = seekOverlay(int(whence), step))
        return st;
    AdMetaBrowser& b = metaBrowser()->browser;
    const int64_t row = b.rowOf(int32_t(currentOverlay), -1, -1);
    if (row >= 0 && b.root) {
        currentRow = row + 1;
        b.selectItems(oneID(currentRow), 1);
    }
    showCurrentOverlay(true, true);
    return 0;
}

statusT AdMeta::readSweepKeepingSettings(int64_t whence, int step, int)
{
    if (scanning)
        return kErrGeneral;
    if (statusT st = seekOverlay(int(whence), step))
        return st;
    showCurrentOverlay(false, true);
    return 0;
}

statusT AdMeta::readPacket(int whence, int64_t count, bool, uint8_t*) { return readOverlayPacket(whence, count); }

statusT AdMeta::readFromFile(int whence, int64_t count, bool forkIsOpen)
{
    return readOverlayFromFile(whence, count, forkIsOpen);
}

statusT AdMeta::readOverlayPacket(int whence, int64_t count)
{
    // The worker appends to the tree while it scans; the overlays are counted only after it.
    if (scanning)
        return kErrGeneral;
    if (statusT st = seekOverlay(whence, count))
        return st;
    showCurrentOverlay(false, false);
    return 0;
}

statusT AdMeta::readOverlayFromFile(int whence, int64_t count, bool forkIsOpen)
{
    AdWindowSettings& set = adWindowSettings();
    const bool keepDisplay = set.keepDisplayOnRead, keepPeaks = set.keepPeakSetOnRead;
    set.keepDisplayOnRead = false;
    set.keepPeakSetOnRead = false;
    const int step = int(std::clamp<int64_t>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    const statusT st = readSweepKeepingSettings(whence, step, forkIsOpen ? 1 : 0);
    set.keepDisplayOnRead = keepDisplay;
    set.keepPeakSetOnRead = keepPeaks;
    return st;
}

void AdMeta::updateLegend(bool rerender)
{
    AdDialog::updateLegend(rerender);
    if (!isOpen())
        return;
    const int64_t n = scanning ? 0 : tree.count();
    if (n < 2) {
        hideControl(kTagOverlayNumber);
    } else {
        unhideControl(kTagOverlayNumber);
        // Through the sweep control's setter, so that the slider and stepper beside the box run
        // over the overlays as the box does.
        setSweepControl(1, n, currentOverlay + 1);
    }
}

void AdMeta::requestClose() { delete this; }

bool AdMeta::isTraceListed(const SweepParam& t) const
{
    return (selectedGroup < 0 || t.group == selectedGroup) && (t.sweep < 0 || t.sweep == selectedRecord);
}

bool AdMeta::isTraceDimmed(const SweepParam& t) const
{
    return (selectedGroup >= 0 && t.group != selectedGroup) || (selectedRecord >= 0 && t.sweep != selectedRecord);
}

bool AdMeta::selectsSingleSweeps() const
{
    const AdMeanT* g = groups.elementAt(selectedGroup);
    return groups.count() > 0 && g && (g->count() < 2 || selectedRecord >= 0);
}
