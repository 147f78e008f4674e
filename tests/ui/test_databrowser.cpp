#include "ui/MyDataBrowser.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMap>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"

namespace {

constexpr uint32_t fourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
constexpr uint32_t kName = fourCC("name");
constexpr uint32_t kGroup = fourCC("grup");
constexpr uint32_t kFlag = fourCC("flag");
constexpr uint32_t kDraw = fourCC("draw");

std::vector<unsigned long> toVector(const listT<unsigned long>& l)
{
    std::vector<unsigned long> v;
    for (int64_t i = 0; i < l.count(); ++i)
        v.push_back(*l.elementAt(i));
    return v;
}

listT<unsigned long> ids(std::initializer_list<unsigned long> in)
{
    listT<unsigned long> l;
    for (unsigned long id : in) {
        l.resize(l.count() + 1, false);
        *l.elementAt(l.count() - 1) = id;
    }
    return l;
}

// A browser over a small table of records; containers get their children when opened.
class TestBrowser : public MyDataBrowser {
public:
    struct Rec {
        QString name;
        int group = 0;
        bool container = false;
        bool flag = false;
        QList<uint64_t> kids;
    };
    QMap<uint64_t, Rec> recs;
    QList<uint64_t> opened, closed, selected, doubleClicked;
    int selectionChanges = 0;
    int deleteCalls = 0;
    bool allowSelectAll = false;
    bool allowDrag = true;
    bool takeDrop = true;
    QList<std::tuple<PasteboardNS*, uint64_t, int64_t, QString>> drops;
    PasteboardNS* lastDragPasteboard = nullptr;
    std::vector<unsigned long> lastDragIDs;

    int64_t itemData(uint64_t id, uint32_t property, QVariant* value, bool set) override
    {
        if (!recs.contains(id))
            return kErrPropertyNotSupported;
        Rec& r = recs[id];
        if (property == kDataBrowserItemIsContainerProperty) {
            *value = r.container;
            return 0;
        }
        if (property == kName) {
            if (set)
                r.name = value->toString();
            else
                setItemDataText(value, "%@", r.name);
            return 0;
        }
        if (property == kGroup) {
            *value = r.group;
            return 0;
        }
        if (property == kFlag) {
            if (set)
                r.flag = value->toBool();
            else
                *value = r.flag;
            return 0;
        }
        return kErrPropertyNotSupported;
    }
    double compareItems(uint64_t a, uint64_t b, uint32_t property) override
    {
        if (property == kName)
            return QString::compare(recs[a].name, recs[b].name);
        if (property == kGroup)
            return recs[a].group - recs[b].group;
        return 0;
    }
    void containerOpened(uint64_t id) override
    {
        opened.append(id);
        const QList<uint64_t> k = recs[id].kids;
        std::vector<uint64_t> v(k.begin(), k.end());
        root->add(v.data(), static_cast<int64_t>(v.size()), id);
    }
    void containerClosed(uint64_t id) override { closed.append(id); }
    void itemSelected(uint64_t id) override { selected.append(id); }
    void selectionChanged() override { ++selectionChanges; }
    void itemDoubleClicked(uint64_t id) override { doubleClicked.append(id); }
    bool deleteSelectedItems() override
    {
        ++deleteCalls;
        return false;
    }
    bool canSelectAll(int64_t, int64_t) override { return allowSelectAll; }
    bool addDragItems(const listT<unsigned long>& items, PasteboardNS* pb) override
    {
        lastDragIDs = toVector(items);
        lastDragPasteboard = pb;
        if (!allowDrag)
            return false;
        QStringList names;
        for (unsigned long id : lastDragIDs)
            names << recs[id].name;
        pb->clearContents();
        pb->declareTypes({pbNS::String});
        pb->setString(names.join(","), pbNS::String);
        return true;
    }
    bool receiveDrag(PasteboardNS* pb, uint64_t id, int64_t childIndex) override
    {
        drops.append({pb, id, childIndex, pb ? pb->stringForType(pbNS::String) : QString()});
        return takeDrop;
    }
    bool drawItem(bool askOnly, uint64_t, uint32_t property, uint32_t, rectT<double>* frame) override
    {
        if (property != kDraw)
            return false;
        if (askOnly)
            return true;
        if (GraphicsContextNS* ctx = GraphicsContextNS::current())
            ctx->painter().fillRect(QRectF(frame->o.x, frame->o.y, frame->s.x, frame->s.y), QColor(255, 0, 0));
        return true;
    }
};

// The outline view with the start of a drag (what pressing on a row and moving runs) open to the
// tests.
class DragOutlineView : public MyOutlineView {
public:
    using MyOutlineView::startDrag;
};

class DataBrowserTest : public ::testing::Test {
protected:
    DragOutlineView* view = nullptr;
    TestBrowser b;

    void SetUp() override
    {
        view = new DragOutlineView;
        view->resize(400, 300);
        b.setup(view);
        b.addColumn(kName, "Name", 40, 400, 150, 0, kDataBrowserPropertyIsEditable, 0, 0);
        b.addColumn(kGroup, "Group", 20, 100, 60, 0, 0, -1, 0);
        // 1 and 3 are containers; 11 is a container inside 1.
        b.recs[1] = {"delta", 2, true, false, {11, 12}};
        b.recs[11] = {"inner", 1, true, false, {111}};
        b.recs[111] = {"deepest", 1, false, false, {}};
        b.recs[12] = {"alpha", 1, false, false, {}};
        b.recs[2] = {"bravo", 1, false, true, {}};
        b.recs[3] = {"charlie", 2, true, false, {31}};
        b.recs[31] = {"echo", 5, false, false, {}};
        b.recs[4] = {"alpha", 2, false, false, {}};
        const uint64_t top[] = {1, 2, 3, 4};
        b.root->add(top, 4, 0);
    }
    void TearDown() override
    {
        // The browser lets go of the view first, as a window's document does.
        delete view;
        view = nullptr;
    }
    QModelIndex idx(uint64_t id, int col = 0) { return b.model()->indexForItem(b.root->find(id), col); }
    void expand(uint64_t id) { view->expand(idx(id)); }
    void collapse(uint64_t id) { view->collapse(idx(id)); }
    std::vector<uint64_t> topOrder()
    {
        std::vector<uint64_t> v;
        for (ListViewItem* c : b.root->children())
            v.push_back(c->itemID());
        return v;
    }
};

} // namespace

TEST_F(DataBrowserTest, ContainersAskForTheirChildrenEachTimeTheyOpen)
{
    EXPECT_EQ(b.model()->rowCount(), 4);
    EXPECT_TRUE(b.model()->hasChildren(idx(1))); // a container before it has children
    EXPECT_FALSE(b.model()->hasChildren(idx(2)));
    EXPECT_EQ(b.model()->rowCount(idx(1)), 0);

    expand(1);
    EXPECT_EQ(b.opened, QList<uint64_t>({1}));
    EXPECT_EQ(b.model()->rowCount(idx(1)), 2);
    EXPECT_EQ(b.model()->data(b.model()->index(1, 0, idx(1)), Qt::DisplayRole).toString(), "alpha");

    collapse(1);
    EXPECT_EQ(b.closed, QList<uint64_t>({1}));
    EXPECT_EQ(b.model()->rowCount(idx(1)), 0);
    EXPECT_EQ(b.root->find(11), nullptr);

    expand(1);
    EXPECT_EQ(b.opened, QList<uint64_t>({1, 1}));
    EXPECT_NE(b.root->find(12), nullptr);
}

TEST_F(DataBrowserTest, ItemsAtStateFollowsExpansion)
{
    expand(1);
    expand(11);
    EXPECT_EQ(toVector(b.root->itemsAtState(kDataBrowserContainerIsOpen, true)),
              (std::vector<unsigned long>{1, 11, 111, 12, 2, 3, 4}));
    EXPECT_EQ(toVector(b.root->itemsAtState(kDataBrowserContainerIsOpen, false)),
              (std::vector<unsigned long>{1, 2, 3, 4}));
    EXPECT_EQ(toVector(b.root->find(1)->itemsAtState(kDataBrowserContainerIsOpen, true)),
              (std::vector<unsigned long>{11, 111, 12}));
    EXPECT_TRUE(toVector(b.root->find(3)->itemsAtState(kDataBrowserContainerIsOpen, true)).empty());
    EXPECT_TRUE(toVector(b.root->itemsAtState(1, true)).empty());
    EXPECT_EQ(toVector(b.root->itemsAtState(kDataBrowserItemAnyState, true)),
              (std::vector<unsigned long>{1, 11, 111, 12, 2, 3, 4}));

    // Children placed under a collapsed container are found by state "any" but not "open".
    const uint64_t k[] = {31};
    b.root->add(k, 1, 3);
    EXPECT_EQ(toVector(b.root->find(3)->itemsAtState(kDataBrowserItemAnyState, false)), (std::vector<unsigned long>{31}));
    EXPECT_TRUE(toVector(b.root->find(3)->itemsAtState(kDataBrowserContainerIsOpen, false)).empty());
}

TEST_F(DataBrowserTest, TreeOperationsFindAddRemoveAndAncestry)
{
    expand(1);
    expand(11);
    ListViewItem* deepest = b.root->find(111);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->rootItem(), b.root);
    EXPECT_TRUE(deepest->isSuccessorOf(1));
    EXPECT_TRUE(deepest->isSuccessorOf(0));
    EXPECT_FALSE(deepest->isSuccessorOf(111)); // not itself
    EXPECT_EQ(b.root->addToParent(99, 12345), nullptr);
    ASSERT_NE(b.root->addToParent(99, 12), nullptr);
    EXPECT_EQ(b.model()->rowCount(idx(12)), 1);

    const uint64_t gone[] = {2, 4, 777};
    b.root->remove(gone, 3, 0);
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(b.model()->rowCount(), 2);
}

TEST_F(DataBrowserTest, SortsByTwoKeysStablyAndRecursively)
{
    expand(1);
    // Group ascending first, then name descending.
    b.setSortDescriptors({{kGroup, true}, {kName, false}});
    // Groups: 2 bravo(1); 1 delta(2), 3 charlie(2), 4 alpha(2) -> names descending in group 2.
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{2, 1, 3, 4}));
    // Children of 1: inner(1), alpha(1) -> group equal, name descending: inner, alpha.
    std::vector<uint64_t> kids;
    for (ListViewItem* c : b.root->find(1)->children())
        kids.push_back(c->itemID());
    EXPECT_EQ(kids, (std::vector<uint64_t>{11, 12}));

    // Equal keys keep their order: sorting by group alone keeps 1, 3, 4 as they stood.
    b.setSortDescriptors({{kGroup, true}});
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{2, 1, 3, 4}));
    b.setSortDescriptors({{kGroup, false}});
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{1, 3, 4, 2}));

    // Header clicks: the clicked column becomes the primary key; a second click reverses it.
    b.setSortDescriptors({});
    b.headerClicked(0); // name ascending
    b.headerClicked(1); // group ascending, then name ascending
    ASSERT_EQ(b.sortDescriptors().size(), 2);
    EXPECT_EQ(b.sortDescriptors()[0], (DataBrowserSortDescriptor{kGroup, true}));
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{2, 4, 3, 1})); // group 2: alpha, charlie, delta
    b.headerClicked(1);
    EXPECT_FALSE(b.sortDescriptors()[0].ascending);
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{4, 3, 1, 2}));
}

TEST_F(DataBrowserTest, SortingKeepsTheSelectionOnItsItems)
{
    b.selectItems(ids({3}), 1);
    b.setSortDescriptors({{kName, false}});
    EXPECT_EQ(toVector(b.selectedItemIDs(0, false)), (std::vector<unsigned long>{3}));
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(b.model()->itemForIndex(rows[0])->itemID(), 3u);
}

TEST_F(DataBrowserTest, SelectItemsByIdWithEveryOperation)
{
    expand(1);
    b.selected.clear();
    b.selectItems(ids({2, 12, 555}), 1); // 555 has no row
    EXPECT_EQ(toVector(b.selectedItemIDs(0, true)), (std::vector<unsigned long>{2, 12}));
    // itemSelected for the listed rows from the last row to the first (12 is row 2, 2 is row 3).
    ASSERT_GE(b.selected.size(), 2);
    EXPECT_EQ(b.selected.mid(b.selected.size() - 2), QList<uint64_t>({2, 12}));

    b.selectItems(ids({4}), 0);
    EXPECT_EQ(toVector(b.selectedItemIDs(0, true)), (std::vector<unsigned long>{4, 2, 12}));
    b.selectItems(ids({4, 3}), 2); // toggle: 4 off, 3 on
    EXPECT_EQ(toVector(b.selectedItemIDs(0, true)), (std::vector<unsigned long>{3, 2, 12}));
    b.selectItems(ids({2}), 3);
    EXPECT_EQ(toVector(b.selectedItemIDs(0, true)), (std::vector<unsigned long>{3, 12}));
    // Only children of a parent, or any successor of it.
    EXPECT_EQ(toVector(b.selectedItemIDs(0, false)), (std::vector<unsigned long>{3}));
    EXPECT_EQ(toVector(b.selectedItemIDs(1, false)), (std::vector<unsigned long>{12}));

    // An item inside a collapsed container has no row.
    const uint64_t k[] = {31};
    b.root->add(k, 1, 3);
    b.selectItems(ids({31}), 1);
    EXPECT_TRUE(toVector(b.selectedItemIDs(0, true)).empty());

    b.selectItems(ids({2}), 1);
    b.selectItems(ids({}), 1);
    EXPECT_TRUE(toVector(b.selectedItemIDs(0, true)).empty());
    b.selectItems(ids({2}), 7); // unknown operation
    EXPECT_TRUE(toVector(b.selectedItemIDs(0, true)).empty());
}

TEST_F(DataBrowserTest, UserSelectionReportsTheItemAndTheChange)
{
    b.selected.clear();
    b.selectionChanges = 0;
    view->selectionModel()->setCurrentIndex(idx(3), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(b.selected, QList<uint64_t>({3}));
    EXPECT_GE(b.selectionChanges, 1);
    view->selectNext();
    EXPECT_EQ(toVector(b.selectedItemIDs(0, false)), (std::vector<unsigned long>{4}));
    view->selectNext(); // at the last row nothing changes
    EXPECT_EQ(toVector(b.selectedItemIDs(0, false)), (std::vector<unsigned long>{4}));
    view->clearSelection();
    view->selectNext(); // nothing selected: nothing happens
    EXPECT_TRUE(toVector(b.selectedItemIDs(0, false)).empty());
}

TEST_F(DataBrowserTest, SelectAllCommandAsksTheBrowser)
{
    messageT m;
    m.code = 30047;
    EXPECT_EQ(b.doCommand(&m), 0);
    EXPECT_TRUE(toVector(b.selectedItemIDs(0, true)).empty());
    b.allowSelectAll = true;
    expand(1);
    EXPECT_EQ(b.doCommand(&m), 1);
    EXPECT_EQ(toVector(b.selectedItemIDs(0, true)), (std::vector<unsigned long>{4, 3, 2, 12, 11, 1}));
    m.code = 30046;
    EXPECT_EQ(b.doCommand(&m), 0);
    m.code = 30031;
    EXPECT_EQ(b.doCommand(&m), 270);
}

TEST_F(DataBrowserTest, ColumnsByPositionTitlesAndIdentifiers)
{
    b.addColumn(kFlag, "On", 16, 30, 20, kDataBrowserCheckboxType, 0, 1, 0);
    ASSERT_EQ(b.model()->columnCount(), 3);
    EXPECT_EQ(b.model()->propertyOfColumn(0), kFlag);
    EXPECT_EQ(b.model()->propertyOfColumn(1), kName);
    EXPECT_EQ(b.model()->propertyOfColumn(2), kGroup);
    EXPECT_EQ(b.model()->headerData(0, Qt::Horizontal, Qt::UserRole).toString(), QString::number(kFlag));
    EXPECT_EQ(b.setColumnTitle(kGroup, "Gruppe"), 0);
    EXPECT_EQ(b.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Gruppe");
    EXPECT_EQ(b.setColumnTitle(kGroup, nullptr), 0);
    EXPECT_EQ(b.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "");
    EXPECT_EQ(b.setColumnTitle(fourCC("none"), "x"), 256);
    EXPECT_EQ(b.setOutlineColumn(kName), 0);
    EXPECT_EQ(view->treePosition(), 1);
}

TEST_F(DataBrowserTest, CheckBoxAndEditableCellsWriteThroughItemData)
{
    b.addColumn(kFlag, "On", 16, 30, 20, kDataBrowserCheckboxType, 0, 0, 0);
    const QModelIndex flag2 = idx(2, 2), flag3 = idx(3, 2);
    EXPECT_EQ(b.model()->data(flag2, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(b.model()->data(flag3, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(b.model()->flags(flag3) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(b.model()->setData(flag3, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(b.recs[3].flag);

    EXPECT_TRUE(b.model()->flags(idx(3, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(b.model()->flags(idx(3, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(b.model()->setData(idx(3, 0), QString("renamed"), Qt::EditRole));
    EXPECT_EQ(b.recs[3].name, "renamed");
    // A cell the browser does not answer shows nothing.
    b.recs.remove(4);
    EXPECT_FALSE(b.model()->data(idx(4, 0), Qt::DisplayRole).isValid());
}

TEST_F(DataBrowserTest, DragWritesItemsAndDropsReachTheBrowser)
{
    expand(1);
    QModelIndexList drag{idx(2, 0), idx(2, 1), idx(12, 0)};
    std::unique_ptr<QMimeData> mime(b.model()->mimeData(drag));
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(b.lastDragIDs, (std::vector<unsigned long>{2, 12}));
    EXPECT_EQ(b.root->pasteBoardForDrag, b.lastDragPasteboard);

    EXPECT_TRUE(b.model()->dropMimeData(mime.get(), Qt::CopyAction, -1, 0, idx(1)));
    ASSERT_EQ(b.drops.size(), 1);
    EXPECT_EQ(std::get<1>(b.drops[0]), 1u);
    EXPECT_EQ(std::get<2>(b.drops[0]), -1);
    EXPECT_EQ(std::get<3>(b.drops[0]), "bravo,alpha");
    b.takeDrop = false;
    EXPECT_FALSE(b.model()->dropMimeData(mime.get(), Qt::CopyAction, 2, 0, QModelIndex()));
    EXPECT_EQ(std::get<1>(b.drops[1]), 0u);
    EXPECT_EQ(std::get<2>(b.drops[1]), 2);

    // A drag released outside the view reaches receiveDrag with item 0 and index -1.
    view->dragEndedAt(view->mapToGlobal(QPoint(-50, -50)));
    ASSERT_EQ(b.drops.size(), 3);
    EXPECT_EQ(std::get<0>(b.drops[2]), b.lastDragPasteboard);
    EXPECT_EQ(std::get<1>(b.drops[2]), 0u);
    EXPECT_EQ(std::get<2>(b.drops[2]), -1);
    view->dragEndedAt(view->mapToGlobal(QPoint(10, 10))); // inside: nothing
    EXPECT_EQ(b.drops.size(), 3);

    b.allowDrag = false;
    std::unique_ptr<QMimeData> refused(b.model()->mimeData({idx(2)}));
    EXPECT_EQ(refused, nullptr);
}

TEST_F(DataBrowserTest, DraggedRowsGoInListOrderWhateverTheClickOrder)
{
    expand(1); // rows: delta (1), inner (11), alpha (12), bravo (2), charlie (3), alpha (4)
    // Control-clicks from the bottom of the list up, as a user picks records to drag.
    QItemSelectionModel* sm = view->selectionModel();
    for (uint64_t id : {4, 2, 12})
        sm->setCurrentIndex(idx(id), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    view->startDrag(Qt::CopyAction);
    EXPECT_EQ(b.lastDragIDs, (std::vector<unsigned long>{12, 2, 4}));
    ASSERT_NE(b.lastDragPasteboard, nullptr);
    EXPECT_EQ(b.lastDragPasteboard->stringForType(pbNS::String), "alpha,bravo,alpha");
}

TEST_F(DataBrowserTest, DeleteKeyGoesToTheBrowserAndNeverBeeps)
{
    int beeps = 0;
    setBeepHandler([&] { ++beeps; });
    QWidget parent;
    struct Spy : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++keys;
            return false;
        }
    } spy;
    view->setParent(&parent);
    parent.installEventFilter(&spy);
    QKeyEvent bs(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(view, &bs);
    EXPECT_EQ(b.deleteCalls, 1);
    EXPECT_TRUE(bs.isAccepted());
    EXPECT_EQ(spy.keys, 0); // did not travel on to the window
    EXPECT_EQ(beeps, 0);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(view, &other);
    EXPECT_EQ(b.deleteCalls, 1);
    setBeepHandler({});
    view->setParent(nullptr);
}

TEST_F(DataBrowserTest, ReloadKeepsOpenContainersSelectionAndOrder)
{
    expand(1);
    expand(11);
    b.setSortDescriptors({{kName, true}});
    b.selectItems(ids({12}), 1);
    b.opened.clear();
    b.recs[4].name = "zulu"; // the data changed behind the browser
    b.reload();
    EXPECT_TRUE(view->isExpanded(idx(1)));
    EXPECT_TRUE(view->isExpanded(idx(11)));
    EXPECT_TRUE(b.opened.isEmpty()); // containers with children are not asked again
    EXPECT_EQ(toVector(b.selectedItemIDs(0, true)), (std::vector<unsigned long>{12}));
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{2, 3, 1, 4})); // bravo charlie delta zulu
}

TEST_F(DataBrowserTest, DoubleClickNamesTheRow)
{
    view->show();
    QApplication::processEvents();
    const QRect r = view->visualRect(idx(3));
    ASSERT_TRUE(r.isValid());
    const QPointF p = r.center();
    QMouseEvent press(QEvent::MouseButtonPress, p, view->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, view->viewport()->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, view->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QApplication::sendEvent(view->viewport(), &release);
    QApplication::sendEvent(view->viewport(), &dbl);
    EXPECT_EQ(b.doubleClicked, QList<uint64_t>({3}));
}

TEST_F(DataBrowserTest, BrowserDrawnCellsAreDrawnByTheBrowser)
{
    b.addColumn(kDraw, "Plot", 20, 200, 60, 0, 0, -1, 0);
    view->show();
    QApplication::processEvents();
    const QRect cell = view->visualRect(idx(2, 2));
    ASSERT_TRUE(cell.isValid());
    const QImage img = view->viewport()->grab().toImage();
    const QColor c = img.pixelColor(cell.center() * img.devicePixelRatio());
    EXPECT_EQ(c, QColor(255, 0, 0));
    // A text column is drawn as text, not by the browser.
    const QRect nameCell = view->visualRect(idx(2, 1));
    EXPECT_NE(img.pixelColor(nameCell.center() * img.devicePixelRatio()), QColor(255, 0, 0));
}

TEST_F(DataBrowserTest, HeaderHeightAndFonts)
{
    setHeaderHeight(view, 31);
    EXPECT_EQ(headerHeight(view), 31.0);
    view->header()->hide();
    EXPECT_EQ(headerHeight(view), 0.0);
    QTableView plain;
    plain.horizontalHeader()->hide();
    EXPECT_EQ(headerHeight(&plain), 0.0);

    QFont f("DejaVu Sans", 15);
    b.setHeaderFont(kGroup, f);
    EXPECT_EQ(b.headerFont(kGroup).pointSize(), 15);
    EXPECT_EQ(b.model()->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().pointSize(), 15);

    QFont cells("DejaVu Sans", 7);
    setTableColumnsFont(&b, cells);
    EXPECT_EQ(b.model()->data(idx(2, 0), Qt::FontRole).value<QFont>().pointSize(), 7);
}

TEST(DataBrowser, DestroyingTheBrowserLeavesTheViewUsable)
{
    MyOutlineView v;
    {
        TestBrowser b;
        b.setup(&v);
        b.addColumn(kName, "Name", 0, 0, 0, 0, 0, 0, 0);
        const uint64_t top[] = {5};
        b.recs[5] = {"x", 0, false, false, {}};
        b.root->add(top, 1, 0);
    }
    EXPECT_EQ(v.model(), nullptr);
    QKeyEvent bs(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&v, &bs); // no browser to ask: no crash
}

TEST(DataBrowser, SetItemDataTextFormatsUtf8AndEmpty)
{
    QVariant v;
    MyDataBrowser::setItemDataText(&v, "%d µm", 12);
    EXPECT_EQ(v.toString(), QString::fromUtf8("12 µm"));
    MyDataBrowser::setItemDataText(&v, "%s", "");
    EXPECT_TRUE(v.toString().isEmpty());
    std::string longText(3000, 'x');
    MyDataBrowser::setItemDataText(&v, "%s", longText.c_str());
    EXPECT_EQ(v.toString().size(), 1023);
}

TEST_F(DataBrowserTest, SetChildrenKeepsReusedItemsAndDropsTheRest)
{
    ListViewItem* keep = b.root->find(2);
    auto* fresh = new ListViewItem(9, nullptr, &b);
    b.recs[9] = {"new", 0, false, false, {}};
    b.root->setChildren({fresh, keep});
    EXPECT_EQ(topOrder(), (std::vector<uint64_t>{9, 2}));
    EXPECT_EQ(keep->parent(), b.root);
    EXPECT_EQ(fresh->parent(), b.root);
    EXPECT_EQ(b.model()->rowCount(), 2);
    EXPECT_EQ(b.model()->data(idx(2, 0), Qt::DisplayRole).toString(), "bravo"); // still alive
}

TEST_F(DataBrowserTest, ColumnNarrowerThanTheHeaderMinimumKeepsItsWidth)
{
    // A colour-dot column of at most 24 pixels: below the header's own minimum section size,
    // which used to make the width clamp resize the section back and forth without end.
    view->header()->setMinimumSectionSize(30);
    b.addColumn(kDraw, "", 16, 24, 20, 0, 0, -1, 0);
    const int col = view->header()->count() - 1;
    view->header()->resizeSection(col, 80);
    EXPECT_EQ(view->header()->sectionSize(col), 24);
    view->header()->resizeSection(col, 2);
    EXPECT_GE(view->header()->sectionSize(col), 16);
    EXPECT_LE(view->header()->sectionSize(col), 24);
}
