#pragma once
// MyDataBrowser: the program's list-and-tree browser control. It drives an outline view (a
// QTreeView) through a tree of 64-bit item IDs; the browser holds no row data: the value of a
// cell, whether an item is a container, how two items compare, what a drag carries and what a
// drop does are asked of the derived browser through virtual hooks. Columns are identified by
// 32-bit property IDs (mostly four-character codes). A container's children are present only
// while it is expanded: the derived browser adds them in containerOpened, and they are dropped
// when it collapses.
//
// The tree is held by ListViewItem objects (the root has ID 0 and is never a row); the Qt model
// (DataBrowserModel) shows it to the view. Main thread only.

#include <cstdint>
#include <memory>

#include <QAbstractItemModel>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <QVariant>

#include "core/arrayT.h"
#include "ui/controlT.h"
#include "core/geometry.h"
#include "core/listT.h"
#include "core/sprintfNS.h"

class EventNS;
class PasteboardNS;
class MyDataBrowser;
class DataBrowserModel;
class MyOutlineView;

// Item states of itemsAtState.
inline constexpr uint32_t kDataBrowserItemAnyState = 0xFFFFFFFFu;
inline constexpr uint32_t kDataBrowserItemNoState = 0;
inline constexpr uint32_t kDataBrowserContainerIsOpen = 2;
// Property asked of itemData: whether the item is a container (a bool is stored).
inline constexpr uint32_t kDataBrowserItemIsContainerProperty = 4;
// Property type of a check-box column ('chbx'); any other type gives a text column. A cell
// value of -1 shows the mixed state, any other value on or off as a boolean.
inline constexpr uint32_t kDataBrowserCheckboxType = 0x63686278u;
// Column flag: the cells are editable.
inline constexpr uint32_t kDataBrowserPropertyIsEditable = 1u;

// One node of the tree of item IDs. The root owns the tree; an item never owns its parent or
// the browser.
class ListViewItem {
public:
    ListViewItem(uint64_t itemID, ListViewItem* parent, MyDataBrowser* browser);
    ~ListViewItem(); // deletes the children
    ListViewItem(const ListViewItem&) = delete;
    ListViewItem& operator=(const ListViewItem&) = delete;

    uint64_t itemID() const { return itemID_; }
    ListViewItem* parent() const { return parent_; }
    MyDataBrowser* myDataBrowser() const { return browser_; }
    ListViewItem* rootItem();
    QTreeView* outlineView() const;
    const QList<ListViewItem*>& children() const { return children_; }
    // Replaces the children (the old ones are deleted; the new ones become this item's).
    void setChildren(const QList<ListViewItem*>& children);

    // Depth-first search from this item (this item first, children in order); null when absent.
    ListViewItem* find(uint64_t itemID);
    // A new child with the ID appended to `under`'s children; returns it.
    ListViewItem* addUnder(uint64_t itemID, ListViewItem* under);
    // The same under the item with `parentID` (found from the root); null (nothing added) when
    // there is no such item.
    ListViewItem* addToParent(uint64_t itemID, uint64_t parentID);
    // Adds `num` IDs under the container (0: the top level). Returns 0.
    int64_t add(const uint64_t* itemIDs, int64_t num, uint64_t container);
    // Removes every child of the container whose ID is among the `num` IDs. Returns 0.
    int64_t remove(const uint64_t* itemIDs, int64_t num, uint64_t container);
    // Expands this item when it is not the root and has children, then its children in turn.
    void reExpand();
    // Whether an ancestor (not this item itself) has the ID.
    bool isSuccessorOf(uint64_t itemID) const;
    // The IDs of the children in a state (any, none: all children; open: only when this item is
    // expanded; other states: nothing), with `recurse` depth first, parents first.
    listT<unsigned long> itemsAtState(uint32_t state, bool recurse);
    // A drag that ended outside the view: receiveDrag(pasteBoardForDrag, 0, -1).
    void dragReleasedOutside();
    // Whether the view shows this item expanded (the root always is).
    bool isExpanded() const;

    // ---- what the outline view asks (data source and delegate) -------------------------
    int64_t numberOfChildren() const { return children_.size(); }
    ListViewItem* child(int64_t index) const;
    bool isItemExpandable();
    void itemWillExpand();   // containerOpened when it has no children yet
    void itemDidCollapse();  // containerClosed, then the children are dropped
    void sortDescriptorsDidChange();
    bool writeItems(const QList<ListViewItem*>& items, PasteboardNS* pasteboard);
    bool acceptDrop(PasteboardNS* pasteboard, ListViewItem* target, int64_t childIndex);

    PasteboardNS* pasteBoardForDrag = nullptr; // the pasteboard of the last drag (not owned)

private:
    friend class DataBrowserModel;
    void sortChildren(); // by the browser's descriptors, recursively

    uint64_t itemID_ = 0;
    ListViewItem* parent_ = nullptr;
    QList<ListViewItem*> children_;
    MyDataBrowser* browser_ = nullptr;
};

// A sort key: the column's property and its direction. The first descriptor is the primary key.
struct DataBrowserSortDescriptor {
    uint32_t property = 0;
    bool ascending = true;
    bool operator==(const DataBrowserSortDescriptor&) const = default;
};

class MyDataBrowser : public controlT {
public:
    ListViewItem* root = nullptr; // ID 0; owned

    MyDataBrowser();
    ~MyDataBrowser() override;
    MyDataBrowser(const MyDataBrowser&) = delete;
    MyDataBrowser& operator=(const MyDataBrowser&) = delete;

    // ---- virtual operations -------------------------------------------------------------
    // 30047 (select all): selectAll with the record's two argument words, answered as 1 or 0;
    // 30046: 0 (enabled); any other code: 270.
    int64_t doCommand(messageT* msg) override;
    // Delete (127), Backspace (8) or a PC keyboard's Delete key (forward delete):
    // deleteSelectedItems; other keys: not handled.
    virtual bool keyDown(const EventNS& event);
    virtual bool deleteSelectedItems();
    // Reads (set false: the value is stored at `value`) or writes (set true: `value` holds the
    // new value) one cell; property 4 asks whether the item is a container (a bool).
    // -4979 (property not supported) by default.
    virtual int64_t itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set);
    // Positive when A sorts after B, negative before, 0 equal. The default orders by item ID.
    virtual double compareItems(uint64_t itemA, uint64_t itemB, uint32_t property);
    virtual int64_t extraQuery();
    // Writes the dragged items to the pasteboard; whether a drag may start (default no).
    virtual bool addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard);
    virtual bool extraFlag();
    // A drop on item `itemID` (0: top level) at `childIndex` (-1: onto the item itself); whether
    // it was taken (default no).
    virtual bool receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t childIndex);
    // askOnly: whether the browser draws the cell itself; otherwise draws it in `frame` (the
    // cell in the view's coordinates, y down) into GraphicsContextNS::current(). Default no.
    virtual bool drawItem(bool askOnly, uint64_t itemID, uint32_t property, uint32_t itemState, rectT<double>* frame);
    virtual void itemSelected(uint64_t itemID);
    virtual void selectionChanged();
    virtual void itemDoubleClicked(uint64_t itemID);
    // The container is being expanded and has no children yet: add them now.
    virtual void containerOpened(uint64_t itemID);
    // The container was collapsed; its children are dropped right after.
    virtual void containerClosed(uint64_t itemID);
    virtual int64_t update(int64_t arg1 = 0, int64_t arg2 = 0);
    virtual bool canSelectAll(int64_t arg1 = 0, int64_t arg2 = 0);
    // When canSelectAll agrees: selects every item of the tree; true when there was one.
    virtual bool selectAll(int64_t arg1 = 0, int64_t arg2 = 0);

    // ---- operations ---------------------------------------------------------------------
    // Binds the outline view: creates the root and the model and takes the view's signals.
    QTreeView* setup(QTreeView* outlineView);
    QTreeView* outlineView() const { return view_; }
    DataBrowserModel* model() const { return model_; }
    // Reloads every row, re-expands the containers that have children, sorts again and
    // scrolls the first visible row back into view.
    void reload();
    // position: 1-based column index, < 1 appends. fontSize > 0: data cells use the view's
    // font at that size. Returns 0.
    int64_t addColumn(uint32_t property, const char* title, int minWidth, int maxWidth, int width, uint32_t type,
                      uint32_t flags, int position, double fontSize);
    // 256 when there is no column with the property.
    int64_t removeColumn(uint32_t property);
    // 256 when there is no column with the property.
    int64_t setColumnTitle(uint32_t property, const char* title);
    int64_t setOutlineColumn(uint32_t property);
    // How the data cells of a column align their text; 256 when there is no such column.
    int64_t setColumnAlignment(uint32_t property, Qt::Alignment alignment);
    // op: 0 add, 1 replace, 2 toggle, 3 remove; IDs without a visible row are skipped. After 0,
    // 1 or 2 itemSelected runs for every listed row then selected, from the last row to the
    // first. Returns 0.
    int64_t selectItems(const arrayT<unsigned long>& itemIDs, int op);
    // IDs of the selected rows (last row first) whose parent has parentID, or with
    // `descendants` any successor of parentID.
    listT<unsigned long> selectedItemIDs(uint64_t parentID, bool descendants);
    // Formats a cell's text (1,024-byte buffer, UTF-8) into *value.
    template <class... A>
    static void setItemDataText(QVariant* value, const char* format, const A&... args)
    {
        char buf[1024];
        qvfmt::formatToBuffer(buf, sizeof buf, format, args...);
        setItemDataTextRaw(value, buf);
    }
    static void setItemDataTextRaw(QVariant* value, const char* utf8);

    QList<DataBrowserSortDescriptor> sortDescriptors() const { return sortDescriptors_; }
    // Replaces the descriptors and sorts the tree with them.
    void setSortDescriptors(const QList<DataBrowserSortDescriptor>& descriptors);
    // A click on a column header: that column becomes the primary key (its direction flips
    // when it already was).
    void headerClicked(int column);

    // Header of a column: its own font, and the header's height (0 without a header).
    QFont headerFont(uint32_t property) const;
    void setHeaderFont(uint32_t property, const QFont& font);

    // The view rows in display order: items whose ancestors are all expanded.
    QList<ListViewItem*> visibleRows() const;
    int64_t rowForItem(ListViewItem* item) const; // -1 when not visible

    // Selects the row after the first selected row (nothing without a selection or at the end).
    void selectNext();

private:
    friend class ListViewItem;
    friend class DataBrowserModel;
    void onSelectionChanged();
    ListViewItem* mostRecentlySelected() const;

    QPointer<QTreeView> view_;
    DataBrowserModel* model_ = nullptr;
    QList<DataBrowserSortDescriptor> sortDescriptors_;
    std::unique_ptr<PasteboardNS> dragPasteboard_;
    std::unique_ptr<PasteboardNS> dropPasteboard_;
    bool quietSelection_ = false;
    QList<QMetaObject::Connection> connections_;
};

// The Qt model of a browser: rows are ListViewItems, columns the browser's columns.
class DataBrowserModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Column {
        uint32_t property = 0;
        QString title;
        int minWidth = 0;
        int maxWidth = 0;
        int width = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        double fontSize = 0;
        QFont headerFont;
        bool hasHeaderFont = false;
        bool hasDataFont = false;
        QFont dataFont;
        Qt::Alignment alignment = {};   // none: the view's default
    };

    explicit DataBrowserModel(MyDataBrowser* browser);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    ListViewItem* itemForIndex(const QModelIndex& index) const;
    QModelIndex indexForItem(ListViewItem* item, int column = 0) const;
    int columnOfProperty(uint32_t property) const; // -1 when absent
    uint32_t propertyOfColumn(int column) const;
    const QList<Column>& columns() const { return columns_; }
    QList<Column>& columnsRef() { return columns_; }

    // Tree changes, with the notifications the view needs.
    void insertChildren(ListViewItem* parent, const QList<uint64_t>& ids);
    void removeChild(ListViewItem* parent, int64_t row);
    void removeAllChildren(ListViewItem* parent);
    void replaceChildren(ListViewItem* parent, const QList<ListViewItem*>& children);
    void insertColumnAt(int index, const Column& column);
    void removeColumnAt(int index);
    void sortTree();
    void resetAll();
    void columnChanged(int column);

private:
    MyDataBrowser* b_;
    QList<Column> columns_;
};

// The outline view of a browser: offers keys to the browser first, never lets Delete fall
// through to the window (no beep), and tells the browser when a drag ends outside it.
class MyOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit MyOutlineView(QWidget* parent = nullptr);
    MyDataBrowser* browser() const { return browser_; }
    void setBrowser(MyDataBrowser* b) { browser_ = b; }
    void selectNext();
    // Checks where a drag ended (screen point in Qt global coordinates).
    void dragEndedAt(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    MyDataBrowser* browser_ = nullptr;
};

// A plain table view with the same end-of-drag rule.
class MyTableView : public QTableView {
    Q_OBJECT
public:
    explicit MyTableView(QWidget* parent = nullptr);
    void dragEndedAt(const QPoint& globalPos);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};

// The cell that lets a browser draw its own cells (drawItem).
class DataBrowserDrawCellNS : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DataBrowserDrawCellNS(MyDataBrowser* browser, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    MyDataBrowser* browser_;
};

// The height of a table's or outline's header view (0 without one), and setting it.
double headerHeight(QAbstractItemView* view);
void setHeaderHeight(QAbstractItemView* view, double height);

// When the control drives a table or outline view, the font of every column's data cells;
// otherwise the control's own font.
void setTableColumnsFont(controlT* control, const QFont& font);
