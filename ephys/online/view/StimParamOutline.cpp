#include "ephys/online/view/StimParamOutline.h"

#include "ephys/online/view/AdOnline.h"
#include "ephys/online/StimParam.h"

#include <QMimeData>
#include <QTreeView>

StimParamOutline::StimParamOutline(StimParam* list, AdOnline* window, QObject* parent)
    : QAbstractItemModel(parent), list_(list), window_(window)
{
}

ParamBunch* StimParamOutline::bunchOf(const void* item) const
{
    for (const auto& b : list_->bunches)
        if (b.get() == item)
            return b.get();
    return nullptr;
}

QModelIndex StimParamOutline::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return size_t(row) < list_->bunches.size() ? createIndex(row, 0, list_->bunches[size_t(row)].get()) : QModelIndex();
    ParamBunch* b = bunchOf(parent.internalPointer());
    if (!b || size_t(row) >= b->units.size())
        return {};
    return createIndex(row, 0, b->units[size_t(row)].get());
}

QModelIndex StimParamOutline::parent(const QModelIndex& child) const
{
    if (!child.isValid() || bunchOf(child.internalPointer()))
        return {};
    const auto* unit = static_cast<const StimParamUnit*>(child.internalPointer());
    ParamBunch* b = list_->findBunch(unit);
    for (size_t i = 0; b && i < list_->bunches.size(); ++i)
        if (list_->bunches[i].get() == b)
            return createIndex(int(i), 0, b);
    return {};
}

int StimParamOutline::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(list_->bunches.size());
    ParamBunch* b = bunchOf(parent.internalPointer());
    return b ? int(b->units.size()) : 0;
}

int StimParamOutline::columnCount(const QModelIndex&) const { return 1; }

QModelIndex StimParamOutline::indexOfItem(const void* item) const
{
    for (size_t i = 0; i < list_->bunches.size(); ++i) {
        ParamBunch* b = list_->bunches[i].get();
        if (b == item)
            return createIndex(int(i), 0, b);
        for (size_t j = 0; j < b->units.size(); ++j)
            if (b->units[j].get() == item)
                return createIndex(int(j), 0, b->units[j].get());
    }
    return {};
}

QVariant StimParamOutline::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (ParamBunch* b = bunchOf(index.internalPointer()))
        return QString::fromStdString(b->title);
    return QString::fromStdString(static_cast<StimParamUnit*>(index.internalPointer())->title);
}

bool StimParamOutline::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const std::string title = value.toString().toStdString();
    if (ParamBunch* b = bunchOf(index.internalPointer()))
        b->title = title;
    else
        static_cast<StimParamUnit*>(index.internalPointer())->title = title;
    emit dataChanged(index, index);
    window_->refreshOutlineButtons();   // the panel names the chosen unit
    return true;
}

Qt::ItemFlags StimParamOutline::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Units take drops too: a drop on the middle of a unit is a drop onto it, which moves
    // nothing. Were they no drop targets, the view would turn it into a drop just above or below
    // the unit and move the dragged item there.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

QStringList StimParamOutline::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

QMimeData* StimParamOutline::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // The items themselves stay here; the data only says that a drag of this list is on.
    const_cast<StimParamOutline*>(this)->dragged_ = indexes.first().internalPointer();
    auto* m = new QMimeData;
    m->setData(QString::fromLatin1(kMimeType), QByteArray());
    return m;
}

bool StimParamOutline::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)) || !dragged_)
        return false;
    const int64_t at = row < 0 ? 0 : row;
    void* item = dragged_;
    if (bunchOf(item)) {
        // Groups move only at the top level.
        if (!parent.isValid())
            list_->dropBunch(bunchOf(item), at);
    } else if (ParamBunch* target = parent.isValid() ? bunchOf(parent.internalPointer()) : nullptr) {
        list_->dropUnit(static_cast<StimParamUnit*>(item), target, at);
    }
    reload();
    return true;
}

void StimParamOutline::attachView(QTreeView* view)
{
    view_ = view;
    view->setModel(this);
    view->setHeaderHidden(true);
    view->setDragDropMode(QAbstractItemView::InternalMove);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    connect(view, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (ParamBunch* b = bunchOf(i.internalPointer()))
            b->expanded();
    });
    connect(view, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (ParamBunch* b = bunchOf(i.internalPointer()))
            b->collapsed();
    });
    restoreExpansion();
}

void StimParamOutline::restoreExpansion()
{
    if (!view_)
        return;
    for (size_t i = 0; i < list_->bunches.size(); ++i) {
        const bool open = list_->bunches[i]->isContainerOpen;
        view_->setExpanded(index(int(i), 0), open);
        list_->bunches[i]->isContainerOpen = open;   // setExpanded reports back; keep the stored flag
    }
}

void StimParamOutline::reload()
{
    // The view forgets its selection in the reset: the chosen item, wherever it now stands, is
    // chosen again quietly, as it is the window's state already (a sweep goes on).
    void* chosen = selectedItem();
    beginResetModel();
    endResetModel();
    restoreExpansion();
    if (view_ && chosen) {
        const QModelIndex i = indexOfItem(chosen);
        if (i.isValid()) {
            QSignalBlocker quiet(view_->selectionModel());
            view_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
            view_->setCurrentIndex(i);
        }
    }
    window_->refreshOutlineButtons();
}

void StimParamOutline::replaceList(const std::function<void()>& change)
{
    if (view_ && view_->selectionModel())
        view_->selectionModel()->clear();
    beginResetModel();
    change();
    endResetModel();
    restoreExpansion();
    window_->refreshOutlineButtons();
}

void* StimParamOutline::selectedItem() const
{
    if (!view_ || !view_->selectionModel())
        return nullptr;
    const QModelIndexList rows = view_->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : rows.first().internalPointer();
}

StimParamUnit* StimParamOutline::curUnit() const
{
    void* item = selectedItem();
    return item && !bunchOf(item) ? static_cast<StimParamUnit*>(item) : nullptr;
}

ParamBunch* StimParamOutline::curBunch() const
{
    if (StimParamUnit* u = curUnit())
        if (ParamBunch* b = list_->findBunch(u))
            return b;
    return bunchOf(selectedItem());
}

void StimParamOutline::selectionChanged()
{
    if (StimParamUnit* u = curUnit())
        window_->chooseStimUnit(*u);
    window_->refreshOutlineButtons();
}

void StimParamOutline::newGroup()
{
    list_->newBunch();
    reload();
}

StimParamUnit* StimParamOutline::newUnit()
{
    auto unit = std::make_unique<StimParamUnit>();
    window_->fillStimUnit(unit.get());
    StimParamUnit* made = list_->addUnitToBunch(curBunch(), std::move(unit));
    reload();
    if (view_) {
        const QModelIndex i = indexOfItem(made);
        view_->setExpanded(i.parent(), true);
        QSignalBlocker quiet(view_->selectionModel());   // the new unit is the window's state already
        view_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
        view_->setCurrentIndex(i);
    }
    window_->refreshOutlineButtons();
    return made;
}

void StimParamOutline::update()
{
    if (StimParamUnit* u = curUnit())
        window_->fillStimUnit(u);
}

void StimParamOutline::deleteItem()
{
    void* item = selectedItem();
    if (item) {
        if (view_)
            view_->selectionModel()->clearSelection();
        list_->removeItem(item);
    }
    reload();
}
