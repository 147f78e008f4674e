#include "ui/MyDataBrowser.h"

#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <functional>

#include "platform/gui/EventNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"

namespace {

void appendID(listT<unsigned long>& list, unsigned long id)
{
    if (list.resize(list.count() + 1, false) == 0)
        *list.elementAt(list.count() - 1) = id;
}

// A stable merge sort that stays within bounds whatever the comparison answers, so a derived
// browser's inconsistent order cannot corrupt memory.
void stableSort(QList<ListViewItem*>& v, const std::function<int(ListViewItem*, ListViewItem*)>& cmp)
{
    const qsizetype n = v.size();
    if (n < 2)
        return;
    QList<ListViewItem*> tmp(n);
    for (qsizetype width = 1; width < n; width *= 2) {
        for (qsizetype lo = 0; lo < n; lo += 2 * width) {
            qsizetype mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            qsizetype i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = (cmp(v[j], v[i]) < 0) ? v[j++] : v[i++];
            while (i < mid)
                tmp[k++] = v[i++];
            while (j < hi)
                tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
}

} // namespace

// ==== ListViewItem ===========================================================================

ListViewItem::ListViewItem(uint64_t itemID, ListViewItem* parent, MyDataBrowser* browser)
    : itemID_(itemID), parent_(parent), browser_(browser)
{
}

ListViewItem::~ListViewItem()
{
    qDeleteAll(children_);
}

ListViewItem* ListViewItem::rootItem()
{
    ListViewItem* r = this;
    while (r->parent_)
        r = r->parent_;
    return r;
}

QTreeView* ListViewItem::outlineView() const
{
    return browser_ ? browser_->outlineView() : nullptr;
}

void ListViewItem::setChildren(const QList<ListViewItem*>& children)
{
    if (browser_ && browser_->model())
        browser_->model()->replaceChildren(this, children);
    else {
        for (ListViewItem* o : children_)
            if (!children.contains(o))
                delete o;
        children_ = children;
        for (ListViewItem* c : children_)
            c->parent_ = this;
    }
}

ListViewItem* ListViewItem::find(uint64_t itemID)
{
    if (itemID_ == itemID)
        return this;
    for (ListViewItem* c : children_)
        if (ListViewItem* f = c->find(itemID))
            return f;
    return nullptr;
}

ListViewItem* ListViewItem::addUnder(uint64_t itemID, ListViewItem* under)
{
    if (!under)
        return nullptr;
    if (browser_ && browser_->model())
        browser_->model()->insertChildren(under, {itemID});
    else
        under->children_.append(new ListViewItem(itemID, under, browser_));
    return under->children_.last();
}

ListViewItem* ListViewItem::addToParent(uint64_t itemID, uint64_t parentID)
{
    ListViewItem* p = rootItem()->find(parentID);
    if (!p)
        return nullptr;
    return addUnder(itemID, p);
}

int64_t ListViewItem::add(const uint64_t* itemIDs, int64_t num, uint64_t container)
{
    ListViewItem* p = rootItem()->find(container);
    if (!p || !itemIDs || num <= 0)
        return 0;
    QList<uint64_t> ids;
    ids.reserve(num);
    for (int64_t i = 0; i < num; ++i)
        ids.append(itemIDs[i]);
    if (browser_ && browser_->model())
        browser_->model()->insertChildren(p, ids);
    else
        for (uint64_t id : ids)
            p->children_.append(new ListViewItem(id, p, browser_));
    return 0;
}

int64_t ListViewItem::remove(const uint64_t* itemIDs, int64_t num, uint64_t container)
{
    ListViewItem* p = rootItem()->find(container);
    if (!p || !itemIDs || num <= 0)
        return 0;
    for (int64_t i = p->children_.size() - 1; i >= 0; --i) {
        const uint64_t id = p->children_[i]->itemID_;
        if (std::find(itemIDs, itemIDs + num, id) == itemIDs + num)
            continue;
        if (browser_ && browser_->model())
            browser_->model()->removeChild(p, i);
        else
            delete p->children_.takeAt(i);
    }
    return 0;
}

bool ListViewItem::isExpanded() const
{
    if (!parent_)
        return true;
    QTreeView* v = outlineView();
    if (!v || !browser_->model())
        return false;
    return v->isExpanded(browser_->model()->indexForItem(const_cast<ListViewItem*>(this)));
}

void ListViewItem::reExpand()
{
    if (parent_ && !children_.isEmpty()) {
        QTreeView* v = outlineView();
        if (v && browser_->model())
            v->expand(browser_->model()->indexForItem(this));
    }
    // The list may change while containers open.
    const QList<ListViewItem*> kids = children_;
    for (ListViewItem* c : kids)
        if (children_.contains(c))
            c->reExpand();
}

bool ListViewItem::isSuccessorOf(uint64_t itemID) const
{
    for (const ListViewItem* a = parent_; a; a = a->parent_)
        if (a->itemID_ == itemID)
            return true;
    return false;
}

listT<unsigned long> ListViewItem::itemsAtState(uint32_t state, bool recurse)
{
    listT<unsigned long> out(0, 1000);
    if (state == kDataBrowserContainerIsOpen) {
        if (!isExpanded())
            return out;
    } else if (state != kDataBrowserItemAnyState && state != kDataBrowserItemNoState) {
        return out;
    }
    for (ListViewItem* c : children_) {
        appendID(out, c->itemID_);
        if (recurse) {
            listT<unsigned long> sub = c->itemsAtState(state, true);
            if (sub.count() > 0)
                listInsertAll(out, sub, out.count() - 1);
        }
    }
    return out;
}

void ListViewItem::dragReleasedOutside()
{
    if (browser_)
        browser_->receiveDrag(rootItem()->pasteBoardForDrag, 0, -1);
}

ListViewItem* ListViewItem::child(int64_t index) const
{
    if (index < 0 || index >= children_.size())
        return nullptr;
    return children_[index];
}

bool ListViewItem::isItemExpandable()
{
    if (!parent_ || !browser_)
        return false;
    QVariant v;
    if (browser_->itemData(itemID_, kDataBrowserItemIsContainerProperty, &v, false) != 0)
        return false;
    return v.isValid() && v.toBool();
}

void ListViewItem::itemWillExpand()
{
    if (itemID_ != 0 && children_.isEmpty() && browser_)
        browser_->containerOpened(itemID_);
}

void ListViewItem::itemDidCollapse()
{
    if (itemID_ == 0 || !browser_)
        return;
    browser_->containerClosed(itemID_);
    if (browser_->model())
        browser_->model()->removeAllChildren(this);
    else {
        qDeleteAll(children_);
        children_.clear();
    }
}

void ListViewItem::sortChildren()
{
    if (children_.isEmpty() || !browser_)
        return;
    const QList<DataBrowserSortDescriptor> descriptors = browser_->sortDescriptors_;
    // Applied from the last to the first with a stable sort: the first ends as the primary key.
    for (qsizetype d = descriptors.size() - 1; d >= 0; --d) {
        const DataBrowserSortDescriptor desc = descriptors[d];
        MyDataBrowser* b = browser_;
        stableSort(children_, [b, desc](ListViewItem* a, ListViewItem* c) {
            const double v = b->compareItems(a->itemID_, c->itemID_, desc.property);
            int r = v > 0 ? 1 : (v < 0 ? -1 : 0);
            return desc.ascending ? r : -r;
        });
    }
    for (ListViewItem* c : children_)
        c->sortChildren();
}

void ListViewItem::sortDescriptorsDidChange()
{
    if (children_.isEmpty() || !browser_)
        return;
    if (browser_->model())
        browser_->model()->sortTree();
    else
        sortChildren();
}

bool ListViewItem::writeItems(const QList<ListViewItem*>& items, PasteboardNS* pasteboard)
{
    if (!browser_)
        return false;
    listT<unsigned long> ids(0, 1000);
    for (ListViewItem* it : items)
        appendID(ids, it->itemID_);
    rootItem()->pasteBoardForDrag = pasteboard;
    return browser_->addDragItems(ids, pasteboard);
}

bool ListViewItem::acceptDrop(PasteboardNS* pasteboard, ListViewItem* target, int64_t childIndex)
{
    if (!browser_)
        return false;
    return browser_->receiveDrag(pasteboard, target ? target->itemID_ : 0, childIndex);
}

// ==== MyDataBrowser ==========================================================================

MyDataBrowser::MyDataBrowser() = default;

MyDataBrowser::~MyDataBrowser()
{
    for (const QMetaObject::Connection& c : connections_)
        QObject::disconnect(c);
    if (view_) {
        if (auto* ov = qobject_cast<MyOutlineView*>(view_.data()))
            ov->setBrowser(nullptr);
        if (view_->model() == model_)
            view_->setModel(nullptr);
        if (auto* d = qobject_cast<DataBrowserDrawCellNS*>(view_->itemDelegate())) {
            view_->setItemDelegate(nullptr);
            delete d;
        }
    }
    delete model_;
    delete root;
}

int64_t MyDataBrowser::doCommand(messageT* msg)
{
    if (!msg)
        return kErrNotSupported;
    if (msg->code == cmd::selectAll)
        return selectAll(msg->value1, msg->value2) ? 1 : 0;
    if (msg->code == cmd::selectAll - 1)
        return 0;
    return kErrNotSupported;
}

bool MyDataBrowser::keyDown(const EventNS& event)
{
    // Backspace (the Mac "delete" key) and a PC keyboard's Delete key both delete the rows.
    const char16_t c = event.keyChar();
    if (c == 127 || c == 8 || c == keyNS::ForwardDelete)
        return deleteSelectedItems();
    return false;
}

bool MyDataBrowser::deleteSelectedItems() { return false; }

int64_t MyDataBrowser::itemData(uint64_t, uint32_t, QVariant*, bool) { return kErrPropertyNotSupported; }

double MyDataBrowser::compareItems(uint64_t itemA, uint64_t itemB, uint32_t)
{
    // A browser that defines no order keeps its items in item-ID order (a consistent order).
    return itemA < itemB ? -1.0 : (itemA > itemB ? 1.0 : 0.0);
}

int64_t MyDataBrowser::extraQuery() { return 0; }
bool MyDataBrowser::addDragItems(const listT<unsigned long>&, PasteboardNS*) { return false; }
bool MyDataBrowser::extraFlag() { return false; }
bool MyDataBrowser::receiveDrag(PasteboardNS*, uint64_t, int64_t) { return false; }
bool MyDataBrowser::drawItem(bool, uint64_t, uint32_t, uint32_t, rectT<double>*) { return false; }
void MyDataBrowser::itemSelected(uint64_t) {}
void MyDataBrowser::selectionChanged() {}
void MyDataBrowser::itemDoubleClicked(uint64_t) {}
void MyDataBrowser::containerOpened(uint64_t) {}
void MyDataBrowser::containerClosed(uint64_t) {}
int64_t MyDataBrowser::update(int64_t, int64_t) { return 0; }
bool MyDataBrowser::canSelectAll(int64_t, int64_t) { return false; }

bool MyDataBrowser::selectAll(int64_t arg1, int64_t arg2)
{
    if (!canSelectAll(arg1, arg2) || !root)
        return false;
    listT<unsigned long> all = root->itemsAtState(kDataBrowserItemAnyState, true);
    selectItems(all, 1);
    return all.count() > 0;
}

QTreeView* MyDataBrowser::setup(QTreeView* outlineView)
{
    if (!outlineView)
        return nullptr;
    view_ = outlineView;
    nsid_ = outlineView;
    if (!root)
        root = new ListViewItem(0, nullptr, this);
    if (!model_)
        model_ = new DataBrowserModel(this);
    if (auto* ov = qobject_cast<MyOutlineView*>(outlineView))
        ov->setBrowser(this);
    outlineView->setModel(model_);
    outlineView->setItemDelegate(new DataBrowserDrawCellNS(this, outlineView));
    outlineView->setSelectionBehavior(QAbstractItemView::SelectRows);
    outlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outlineView->setDragEnabled(true);
    outlineView->setAcceptDrops(true);
    outlineView->setDropIndicatorShown(true);
    outlineView->setDragDropMode(QAbstractItemView::DragDrop);
    outlineView->setDefaultDropAction(Qt::CopyAction);
    outlineView->setAllColumnsShowFocus(true);
    outlineView->header()->setSectionsClickable(true);
    outlineView->header()->setSortIndicatorShown(false);

    connections_.append(QObject::connect(outlineView, &QTreeView::expanded, outlineView, [this](const QModelIndex& i) {
        if (ListViewItem* it = model_->itemForIndex(i))
            it->itemWillExpand();
    }));
    connections_.append(QObject::connect(outlineView, &QTreeView::collapsed, outlineView, [this](const QModelIndex& i) {
        if (ListViewItem* it = model_->itemForIndex(i))
            it->itemDidCollapse();
    }));
    connections_.append(QObject::connect(outlineView, &QAbstractItemView::doubleClicked, outlineView,
                                         [this](const QModelIndex& i) {
                                             ListViewItem* it = model_->itemForIndex(i);
                                             if (it && it != root)
                                                 itemDoubleClicked(it->itemID());
                                         }));
    connections_.append(QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::selectionChanged,
                                         outlineView, [this](const QItemSelection&, const QItemSelection&) {
                                             onSelectionChanged();
                                         }));
    connections_.append(QObject::connect(outlineView->header(), &QHeaderView::sectionClicked, outlineView,
                                         [this](int section) { headerClicked(section); }));
    connections_.append(QObject::connect(outlineView->header(), &QHeaderView::sectionResized, outlineView,
                                         [this](int section, int, int size) {
                                             if (section < 0 || section >= model_->columns().size())
                                                 return;
                                             const auto& c = model_->columns()[section];
                                             int clamped = size;
                                             if (c.minWidth > 0)
                                                 clamped = std::max(clamped, c.minWidth);
                                             if (c.maxWidth > 0)
                                                 clamped = std::min(clamped, c.maxWidth);
                                             if (clamped == size || !view_)
                                                 return;
                                             // The header never makes a section narrower than its own
                                             // minimum: lower that first, or the resize below would come
                                             // back at the old size and start this over without end.
                                             QHeaderView* header = view_->header();
                                             if (clamped < header->minimumSectionSize())
                                                 header->setMinimumSectionSize(clamped);
                                             header->resizeSection(section, clamped);
                                         }));
    // Drags may go to other applications with any operation.
    return outlineView;
}

void MyDataBrowser::onSelectionChanged()
{
    if (quietSelection_)
        return;
    ListViewItem* recent = mostRecentlySelected();
    if (recent && recent->itemID() != 0)
        itemSelected(recent->itemID());
    selectionChanged();
}

ListViewItem* MyDataBrowser::mostRecentlySelected() const
{
    if (!view_ || !model_)
        return nullptr;
    QItemSelectionModel* sm = view_->selectionModel();
    const QModelIndex cur = sm->currentIndex();
    if (cur.isValid() && sm->isRowSelected(cur.row(), cur.parent()))
        return model_->itemForIndex(cur);
    ListViewItem* best = nullptr;
    int64_t bestRow = -1;
    const QModelIndexList rows = sm->selectedRows(0);
    for (const QModelIndex& i : rows) {
        ListViewItem* it = model_->itemForIndex(i);
        const int64_t r = rowForItem(it);
        if (r > bestRow) {
            bestRow = r;
            best = it;
        }
    }
    return best;
}

QList<ListViewItem*> MyDataBrowser::visibleRows() const
{
    QList<ListViewItem*> out;
    if (!root)
        return out;
    std::function<void(ListViewItem*)> walk = [&](ListViewItem* p) {
        for (ListViewItem* c : p->children()) {
            out.append(c);
            if (!c->children().isEmpty() && c->isExpanded())
                walk(c);
        }
    };
    walk(root);
    return out;
}

int64_t MyDataBrowser::rowForItem(ListViewItem* item) const
{
    if (!item || item == root)
        return -1;
    return visibleRows().indexOf(item);
}

void MyDataBrowser::reload()
{
    if (!view_ || !model_ || !root)
        return;
    const QModelIndex top = view_->indexAt(QPoint(1, 1));
    const int64_t firstRow = rowForItem(model_->itemForIndex(top));
    // The selection stays with its items, as the rows keep theirs.
    QList<ListViewItem*> selected;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows(0))
        selected.append(model_->itemForIndex(i));

    quietSelection_ = true;
    model_->resetAll();
    root->reExpand();
    root->sortDescriptorsDidChange();
    QItemSelection sel;
    for (ListViewItem* it : selected) {
        if (rowForItem(it) < 0)
            continue;
        sel.select(model_->indexForItem(it, 0), model_->indexForItem(it, std::max(0, model_->columnCount() - 1)));
    }
    view_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    quietSelection_ = false;

    const QList<ListViewItem*> rows = visibleRows();
    if (firstRow >= 0 && firstRow < rows.size())
        view_->scrollTo(model_->indexForItem(rows[firstRow]), QAbstractItemView::PositionAtTop);
}

int64_t MyDataBrowser::addColumn(uint32_t property, const char* title, int minWidth, int maxWidth, int width,
                                 uint32_t type, uint32_t flags, int position, double fontSize)
{
    if (!model_)
        model_ = new DataBrowserModel(this);
    DataBrowserModel::Column c;
    c.property = property;
    c.title = title ? QString::fromUtf8(title) : QString();
    c.minWidth = minWidth;
    c.maxWidth = maxWidth;
    c.width = width;
    c.type = type;
    c.flags = flags;
    c.fontSize = fontSize;
    if (fontSize > 0) {
        QFont f = view_ ? view_->font() : QFont();
        f.setPointSizeF(fontSize);
        c.dataFont = f;
        c.hasDataFont = true;
    }
    const int count = static_cast<int>(model_->columns().size());
    const int at = (position < 1) ? count : std::min(position - 1, count);
    model_->insertColumnAt(at, c);
    if (view_ && width > 0)
        view_->header()->resizeSection(at, width);
    return 0;
}

int64_t MyDataBrowser::removeColumn(uint32_t property)
{
    const int col = model_ ? model_->columnOfProperty(property) : -1;
    if (col < 0)
        return kErrGeneral;
    model_->removeColumnAt(col);
    return 0;
}

int64_t MyDataBrowser::setColumnTitle(uint32_t property, const char* title)
{
    const int col = model_ ? model_->columnOfProperty(property) : -1;
    if (col < 0)
        return kErrGeneral;
    model_->columnsRef()[col].title = (title && *title) ? QString::fromUtf8(title) : QString();
    model_->columnChanged(col);
    return 0;
}

int64_t MyDataBrowser::setOutlineColumn(uint32_t property)
{
    const int col = model_ ? model_->columnOfProperty(property) : -1;
    if (view_ && col >= 0)
        view_->setTreePosition(col);
    return 0;
}

int64_t MyDataBrowser::setColumnAlignment(uint32_t property, Qt::Alignment alignment)
{
    const int col = model_ ? model_->columnOfProperty(property) : -1;
    if (col < 0)
        return 256;
    model_->columnsRef()[col].alignment = alignment;
    model_->columnChanged(col);
    return 0;
}

int64_t MyDataBrowser::selectItems(const arrayT<unsigned long>& itemIDs, int op)
{
    if (!view_ || !model_ || !root || op < 0 || op > 3)
        return 0;
    QItemSelectionModel::SelectionFlags flags;
    switch (op) {
    case 0: flags = QItemSelectionModel::Select; break;
    case 1: flags = QItemSelectionModel::ClearAndSelect; break;
    case 2: flags = QItemSelectionModel::Toggle; break;
    default: flags = QItemSelectionModel::Deselect; break;
    }
    QList<ListViewItem*> listed;
    QItemSelection sel;
    const int lastCol = std::max(0, model_->columnCount() - 1);
    for (int64_t i = 0; i < itemIDs.count(); ++i) {
        ListViewItem* it = root->find(*itemIDs.elementAt(i));
        if (!it || it == root || rowForItem(it) < 0)
            continue; // no row: not in the tree, or inside a collapsed container
        if (listed.contains(it))
            continue;
        listed.append(it);
        sel.select(model_->indexForItem(it, 0), model_->indexForItem(it, lastCol));
    }
    view_->selectionModel()->select(sel, flags | QItemSelectionModel::Rows);
    if (op <= 2) {
        std::sort(listed.begin(), listed.end(),
                  [this](ListViewItem* a, ListViewItem* b) { return rowForItem(a) > rowForItem(b); });
        for (ListViewItem* it : listed) {
            const QModelIndex idx = model_->indexForItem(it);
            if (view_->selectionModel()->isRowSelected(idx.row(), idx.parent()))
                itemSelected(it->itemID());
        }
    }
    return 0;
}

listT<unsigned long> MyDataBrowser::selectedItemIDs(uint64_t parentID, bool descendants)
{
    listT<unsigned long> out(0, 1000);
    if (!view_ || !model_)
        return out;
    QList<ListViewItem*> sel;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows(0))
        if (ListViewItem* it = model_->itemForIndex(i))
            sel.append(it);
    std::sort(sel.begin(), sel.end(), [this](ListViewItem* a, ListViewItem* b) { return rowForItem(a) > rowForItem(b); });
    for (ListViewItem* it : sel) {
        const uint64_t pid = it->parent() ? it->parent()->itemID() : 0;
        if (pid == parentID || (descendants && it->isSuccessorOf(parentID)))
            appendID(out, it->itemID());
    }
    return out;
}

void MyDataBrowser::setItemDataTextRaw(QVariant* value, const char* utf8)
{
    if (!value)
        return;
    *value = (utf8 && *utf8) ? QString::fromUtf8(utf8) : QString(QLatin1String(""));
}

void MyDataBrowser::setSortDescriptors(const QList<DataBrowserSortDescriptor>& descriptors)
{
    sortDescriptors_ = descriptors;
    if (view_ && model_ && !descriptors.isEmpty()) {
        const int col = model_->columnOfProperty(descriptors.first().property);
        if (col >= 0) {
            view_->header()->setSortIndicatorShown(true);
            view_->header()->setSortIndicator(col, descriptors.first().ascending ? Qt::AscendingOrder
                                                                                 : Qt::DescendingOrder);
        }
    }
    if (root)
        root->sortDescriptorsDidChange();
}

void MyDataBrowser::headerClicked(int column)
{
    if (!model_ || column < 0 || column >= model_->columns().size())
        return;
    const uint32_t p = model_->propertyOfColumn(column);
    QList<DataBrowserSortDescriptor> d = sortDescriptors_;
    if (!d.isEmpty() && d.first().property == p) {
        d.first().ascending = !d.first().ascending;
    } else {
        d.removeIf([p](const DataBrowserSortDescriptor& x) { return x.property == p; });
        d.prepend({p, true});
    }
    setSortDescriptors(d);
}

QFont MyDataBrowser::headerFont(uint32_t property) const
{
    const int col = model_ ? model_->columnOfProperty(property) : -1;
    if (col >= 0 && model_->columns()[col].hasHeaderFont)
        return model_->columns()[col].headerFont;
    return view_ ? view_->header()->font() : QFont();
}

void MyDataBrowser::setHeaderFont(uint32_t property, const QFont& font)
{
    const int col = model_ ? model_->columnOfProperty(property) : -1;
    if (col < 0)
        return;
    model_->columnsRef()[col].headerFont = font;
    model_->columnsRef()[col].hasHeaderFont = true;
    model_->columnChanged(col);
}

void MyDataBrowser::selectNext()
{
    if (!view_ || !model_)
        return;
    const QList<ListViewItem*> rows = visibleRows();
    int64_t first = -1;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows(0)) {
        const int64_t r = rows.indexOf(model_->itemForIndex(i));
        if (r >= 0 && (first < 0 || r < first))
            first = r;
    }
    if (first < 0 || first + 1 >= rows.size())
        return;
    ListViewItem* next = rows[first + 1];
    const unsigned long id = next->itemID();
    QItemSelection sel(model_->indexForItem(next, 0),
                       model_->indexForItem(next, std::max(0, model_->columnCount() - 1)));
    view_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    (void)id;
}

// ==== DataBrowserModel =======================================================================

DataBrowserModel::DataBrowserModel(MyDataBrowser* browser) : b_(browser) {}

ListViewItem* DataBrowserModel::itemForIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return b_->root;
    return static_cast<ListViewItem*>(index.internalPointer());
}

QModelIndex DataBrowserModel::indexForItem(ListViewItem* item, int column) const
{
    if (!item || !item->parent())
        return QModelIndex();
    const qsizetype row = item->parent()->children().indexOf(item);
    if (row < 0)
        return QModelIndex();
    return createIndex(static_cast<int>(row), column, item);
}

QModelIndex DataBrowserModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= columnCount())
        return QModelIndex();
    ListViewItem* p = itemForIndex(parent);
    if (!p)
        return QModelIndex();
    ListViewItem* c = p->child(row);
    return c ? createIndex(row, column, c) : QModelIndex();
}

QModelIndex DataBrowserModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    ListViewItem* it = itemForIndex(index);
    return it ? indexForItem(it->parent(), 0) : QModelIndex();
}

int DataBrowserModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    ListViewItem* p = itemForIndex(parent);
    return p ? static_cast<int>(p->numberOfChildren()) : 0;
}

int DataBrowserModel::columnCount(const QModelIndex&) const
{
    return static_cast<int>(columns_.size());
}

bool DataBrowserModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return false;
    ListViewItem* p = itemForIndex(parent);
    if (!p)
        return false;
    if (p->numberOfChildren() > 0)
        return true;
    return p->isItemExpandable();
}

int DataBrowserModel::columnOfProperty(uint32_t property) const
{
    for (qsizetype i = 0; i < columns_.size(); ++i)
        if (columns_[i].property == property)
            return static_cast<int>(i);
    return -1;
}

uint32_t DataBrowserModel::propertyOfColumn(int column) const
{
    return (column >= 0 && column < columns_.size()) ? columns_[column].property : 0;
}

QVariant DataBrowserModel::data(const QModelIndex& index, int role) const
{
    ListViewItem* it = itemForIndex(index);
    if (!index.isValid() || !it || it == b_->root || index.column() >= columns_.size())
        return QVariant();
    const Column& c = columns_[index.column()];
    const bool checkbox = c.type == kDataBrowserCheckboxType;
    if (role == Qt::FontRole && c.hasDataFont)
        return c.dataFont;
    if (role == Qt::TextAlignmentRole && c.alignment)
        return QVariant::fromValue(c.alignment);
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && !checkbox) {
        QVariant v;
        if (b_->itemData(it->itemID(), c.property, &v, false) != 0)
            return QVariant();
        return v;
    }
    if (role == Qt::CheckStateRole && checkbox) {
        QVariant v;
        if (b_->itemData(it->itemID(), c.property, &v, false) != 0)
            return QVariant();
        if (v.typeId() != QMetaType::Bool && v.canConvert<int>() && v.toInt() == -1)
            return Qt::PartiallyChecked;
        return v.toBool() ? Qt::Checked : Qt::Unchecked;
    }
    return QVariant();
}

bool DataBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ListViewItem* it = itemForIndex(index);
    if (!index.isValid() || !it || it == b_->root || index.column() >= columns_.size())
        return false;
    const Column& c = columns_[index.column()];
    QVariant v = value;
    if (c.type == kDataBrowserCheckboxType) {
        if (role != Qt::CheckStateRole)
            return false;
        v = QVariant(value.toInt() == Qt::Checked);
    } else if (role != Qt::EditRole) {
        return false;
    }
    const bool ok = b_->itemData(it->itemID(), c.property, &v, true) == 0;
    emit dataChanged(index, index);
    return ok;
}

Qt::ItemFlags DataBrowserModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (index.column() < columns_.size()) {
        const Column& c = columns_[index.column()];
        if (c.type == kDataBrowserCheckboxType)
            f |= Qt::ItemIsUserCheckable;
        else if (c.flags & kDataBrowserPropertyIsEditable)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant DataBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QVariant();
    const Column& c = columns_[section];
    if (role == Qt::DisplayRole)
        return c.title;
    if (role == Qt::FontRole && c.hasHeaderFont)
        return c.headerFont;
    if (role == Qt::UserRole) // the column's identifier: its property as decimal text
        return QString::number(c.property);
    return QVariant();
}

void DataBrowserModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columns_.size())
        return;
    const uint32_t p = columns_[column].property;
    QList<DataBrowserSortDescriptor> d = b_->sortDescriptors();
    d.removeIf([p](const DataBrowserSortDescriptor& x) { return x.property == p; });
    d.prepend({p, order == Qt::AscendingOrder});
    b_->setSortDescriptors(d);
}

QStringList DataBrowserModel::mimeTypes() const
{
    return {pbNS::ContainerMime};
}

QMimeData* DataBrowserModel::mimeData(const QModelIndexList& indexes) const
{
    QList<ListViewItem*> items;
    for (const QModelIndex& i : indexes) {
        ListViewItem* it = itemForIndex(i);
        if (it && it != b_->root && !items.contains(it))
            items.append(it);
    }
    if (items.isEmpty())
        return nullptr;
    b_->dragPasteboard_ = PasteboardNS::makeUnique();
    if (!b_->root->writeItems(items, b_->dragPasteboard_.get()))
        return nullptr;
    return PasteboardNS::mimeDataForItems(b_->dragPasteboard_->pasteboardItems());
}

bool DataBrowserModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const
{
    return true; // every operation is allowed everywhere; the browser decides on the drop
}

bool DataBrowserModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    b_->dropPasteboard_ = PasteboardNS::makeUnique();
    PasteboardWritersNS writers;
    for (const PasteboardItemNS& item : PasteboardNS::itemsFromMimeData(data))
        writers.append(PasteboardWriterNS::item(item));
    b_->dropPasteboard_->clearContents();
    if (!writers.isEmpty())
        b_->dropPasteboard_->writeObjects(writers);
    ListViewItem* target = itemForIndex(parent);
    return b_->root->acceptDrop(b_->dropPasteboard_.get(), target, row);
}

Qt::DropActions DataBrowserModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions DataBrowserModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

void DataBrowserModel::insertChildren(ListViewItem* parent, const QList<uint64_t>& ids)
{
    if (!parent || ids.isEmpty())
        return;
    const int first = static_cast<int>(parent->children_.size());
    const QModelIndex pi = indexForItem(parent);
    // A parent that has no index (not reachable from the root) is changed without notice.
    const bool notify = parent == b_->root || pi.isValid();
    if (notify)
        beginInsertRows(pi, first, first + static_cast<int>(ids.size()) - 1);
    for (uint64_t id : ids)
        parent->children_.append(new ListViewItem(id, parent, b_));
    if (notify)
        endInsertRows();
}

void DataBrowserModel::removeChild(ListViewItem* parent, int64_t row)
{
    if (!parent || row < 0 || row >= parent->children_.size())
        return;
    const QModelIndex pi = indexForItem(parent);
    const bool notify = parent == b_->root || pi.isValid();
    if (notify)
        beginRemoveRows(pi, static_cast<int>(row), static_cast<int>(row));
    delete parent->children_.takeAt(row);
    if (notify)
        endRemoveRows();
}

void DataBrowserModel::removeAllChildren(ListViewItem* parent)
{
    if (!parent || parent->children_.isEmpty())
        return;
    const QModelIndex pi = indexForItem(parent);
    const bool notify = parent == b_->root || pi.isValid();
    if (notify)
        beginRemoveRows(pi, 0, static_cast<int>(parent->children_.size()) - 1);
    qDeleteAll(parent->children_);
    parent->children_.clear();
    if (notify)
        endRemoveRows();
}

void DataBrowserModel::replaceChildren(ListViewItem* parent, const QList<ListViewItem*>& children)
{
    if (!parent)
        return;
    const QModelIndex pi = indexForItem(parent);
    const bool notify = parent == b_->root || pi.isValid();
    // Old children that stay in the new list are kept alive; the others are deleted.
    const QList<ListViewItem*> old = parent->children_;
    if (!old.isEmpty()) {
        if (notify)
            beginRemoveRows(pi, 0, static_cast<int>(old.size()) - 1);
        parent->children_.clear();
        if (notify)
            endRemoveRows();
        for (ListViewItem* o : old)
            if (!children.contains(o))
                delete o;
    }
    if (children.isEmpty())
        return;
    if (notify)
        beginInsertRows(pi, 0, static_cast<int>(children.size()) - 1);
    parent->children_ = children;
    for (ListViewItem* c : parent->children_) {
        c->parent_ = parent;
        c->browser_ = b_;
    }
    if (notify)
        endInsertRows();
}

void DataBrowserModel::insertColumnAt(int index, const Column& column)
{
    beginInsertColumns(QModelIndex(), index, index);
    columns_.insert(index, column);
    endInsertColumns();
}

void DataBrowserModel::removeColumnAt(int index)
{
    beginRemoveColumns(QModelIndex(), index, index);
    columns_.removeAt(index);
    endRemoveColumns();
}

void DataBrowserModel::sortTree()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<QPair<ListViewItem*, int>> held;
    held.reserve(before.size());
    for (const QModelIndex& i : before)
        held.append({itemForIndex(i), i.column()});
    b_->root->sortChildren();
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& h : held)
        after.append(h.first ? indexForItem(h.first, h.second) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void DataBrowserModel::resetAll()
{
    beginResetModel();
    endResetModel();
}

void DataBrowserModel::columnChanged(int column)
{
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// ==== views ==================================================================================

MyOutlineView::MyOutlineView(QWidget* parent) : QTreeView(parent) {}

void MyOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (browser_) {
        const EventNS e = EventNS::fromKey(event, this);
        if (browser_->keyDown(e)) {
            event->accept();
            return;
        }
        const char16_t c = e.keyChar();
        if (c == 127 || c == 8 || c == keyNS::ForwardDelete) {
            // Delete never falls back to a standard action (and never reaches the window).
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void MyOutlineView::selectNext()
{
    if (browser_)
        browser_->selectNext();
}

void MyOutlineView::dragEndedAt(const QPoint& globalPos)
{
    if (!rect().contains(mapFromGlobal(globalPos)) && browser_ && browser_->root)
        browser_->root->dragReleasedOutside();
}

namespace {
// The rows from the top level down to an index: compared as lists, they order indexes as the
// view lists them (a parent before its children, siblings by row).
QList<int> rowPath(QModelIndex index)
{
    QList<int> path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.row());
    return path;
}

// Drags the selected, draggable items of an outline or table view as the model's pasteboard
// data; answers whether a drag ran, so that the view can tell where it ended.
bool dragSelectedItems(QAbstractItemView* view, const QModelIndexList& selected, Qt::DropActions supportedActions)
{
    QModelIndexList indexes;
    for (const QModelIndex& i : selected)
        if (view->model()->flags(i) & Qt::ItemIsDragEnabled)
            indexes.append(i);
    if (indexes.isEmpty())
        return false;
    // The selection comes in the order its rows were clicked; the items go in the order of the
    // list, so that the window they are dropped on takes them as the list shows them.
    std::stable_sort(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) {
        const QList<int> pa = rowPath(a), pb = rowPath(b);
        return pa != pb ? pa < pb : a.column() < b.column();
    });
    QMimeData* mime = view->model()->mimeData(indexes);
    if (!mime)
        return false;
    auto* drag = new QDrag(view);
    drag->setMimeData(mime);
    drag->exec(supportedActions, Qt::CopyAction);
    return true;
}
} // namespace

void MyOutlineView::startDrag(Qt::DropActions supportedActions)
{
    if (dragSelectedItems(this, selectedIndexes(), supportedActions))
        dragEndedAt(QCursor::pos());
}

MyTableView::MyTableView(QWidget* parent) : QTableView(parent) {}

void MyTableView::dragEndedAt(const QPoint& globalPos)
{
    if (rect().contains(mapFromGlobal(globalPos)))
        return;
    if (auto* m = qobject_cast<DataBrowserModel*>(model()))
        if (ListViewItem* r = m->itemForIndex(QModelIndex()))
            r->dragReleasedOutside();
}

void MyTableView::startDrag(Qt::DropActions supportedActions)
{
    if (dragSelectedItems(this, selectedIndexes(), supportedActions))
        dragEndedAt(QCursor::pos());
}

DataBrowserDrawCellNS::DataBrowserDrawCellNS(MyDataBrowser* browser, QObject* parent)
    : QStyledItemDelegate(parent), browser_(browser)
{
}

void DataBrowserDrawCellNS::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    DataBrowserModel* m = browser_ ? browser_->model() : nullptr;
    ListViewItem* it = m ? m->itemForIndex(index) : nullptr;
    if (index.isValid() && it && it != browser_->root) {
        const uint32_t prop = m->propertyOfColumn(index.column());
        rectT<double> zero(0, 0, 0, 0);
        if (browser_->drawItem(true, it->itemID(), prop, 0, &zero)) {
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            opt.text.clear();
            opt.icon = QIcon();
            const QWidget* w = opt.widget;
            QStyle* style = w ? w->style() : nullptr;
            if (style)
                style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
            rectT<double> frame(opt.rect.x(), opt.rect.y(), opt.rect.width(), opt.rect.height());
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            {
                GraphicsContextNS ctx(*painter, GraphicsContextNS::Destination::Screen, true);
                browser_->drawItem(false, it->itemID(), prop, 0, &frame);
            }
            painter->restore();
            return;
        }
    }
    QStyledItemDelegate::paint(painter, option, index);
}

double headerHeight(QAbstractItemView* view)
{
    QHeaderView* h = nullptr;
    if (auto* t = qobject_cast<QTreeView*>(view))
        h = t->header();
    else if (auto* tv = qobject_cast<QTableView*>(view))
        h = tv->horizontalHeader();
    if (!h || h->isHidden())
        return 0.0;
    if (h->minimumHeight() == h->maximumHeight() && h->maximumHeight() < QWIDGETSIZE_MAX)
        return h->maximumHeight(); // a height that was set
    return h->isVisible() ? h->height() : h->sizeHint().height();
}

void setHeaderHeight(QAbstractItemView* view, double height)
{
    QHeaderView* h = nullptr;
    if (auto* t = qobject_cast<QTreeView*>(view))
        h = t->header();
    else if (auto* tv = qobject_cast<QTableView*>(view))
        h = tv->horizontalHeader();
    if (!h)
        return;
    const int ht = static_cast<int>(std::lround(std::max(0.0, height)));
    h->setFixedHeight(ht);
    h->resize(h->width(), ht);
}

void setTableColumnsFont(controlT* control, const QFont& font)
{
    if (!control || !control->nsid_)
        return;
    QWidget* w = control->nsid_;
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
        if (auto* m = qobject_cast<DataBrowserModel*>(v->model())) {
            for (int c = 0; c < m->columns().size(); ++c) {
                m->columnsRef()[c].dataFont = font;
                m->columnsRef()[c].hasDataFont = true;
            }
            if (m->rowCount() > 0)
                emit m->dataChanged(m->index(0, 0), m->index(m->rowCount() - 1, std::max(0, m->columnCount() - 1)));
        }
        v->setFont(font);
        return;
    }
    w->setFont(font);
}
