#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/StimParamOutline.h"
#include "tests/support/alertRecorder.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>

#include <memory>

namespace {

class ProtocolOutline : public ::testing::Test {
protected:
    AlertRecorder alerts;
    AdOnline a;
    StimParamOutline* o = nullptr;
    QTreeView* view = nullptr;

    void SetUp() override
    {
        a.bringWindowToFront();
        o = a.outline();
        ASSERT_NE(o, nullptr);
        view = qobject_cast<QTreeView*>(a.viewWithTag(AdOnline::kTagOutline));
        ASSERT_NE(view, nullptr);
    }
    void select(const void* item)
    {
        view->selectionModel()->select(o->indexOfItem(item), QItemSelectionModel::ClearAndSelect);
    }
    std::string titles() const
    {
        std::string out;
        for (const auto& b : a.stimparam.bunches) {
            out += b->title + ":";
            for (const auto& u : b->units)
                out += u->title + " ";
            out += "| ";
        }
        return out;
    }
    // A group "G" of units "u1", "u2", "u3".
    ParamBunch* groupOfThree()
    {
        ParamBunch* g = a.stimparam.newBunch();
        g->title = "G";
        for (int i = 1; i <= 3; ++i) {
            auto u = std::make_unique<StimParamUnit>();
            u->title = "u" + std::to_string(i);
            a.stimparam.addUnitToBunch(g, std::move(u));
        }
        o->reload();
        return g;
    }
    bool drop(const void* dragged, const QModelIndex& parent, int row)
    {
        std::unique_ptr<QMimeData> data(o->mimeData({o->indexOfItem(dragged)}));
        return o->dropMimeData(data.get(), Qt::MoveAction, row, 0, parent);
    }
};

TEST_F(ProtocolOutline, NewUnitGoesToTheChosenGroupOrANewOneAndIsChosen)
{
    StimParamUnit* first = o->newUnit();
    ASSERT_EQ(a.stimparam.bunches.size(), 1u);
    EXPECT_EQ(o->curUnit(), first);
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagUpdateUnit));
    StimParamUnit* second = o->newUnit();
    EXPECT_EQ(a.stimparam.bunches.size(), 1u);
    EXPECT_EQ(a.stimparam.findBunch(second), a.stimparam.findBunch(first));
    EXPECT_EQ(o->curUnit(), second);
    // The title is edited in place.
    EXPECT_TRUE(o->setData(o->indexOfItem(second), QStringLiteral("ramp"), Qt::EditRole));
    EXPECT_EQ(second->title, "ramp");
    EXPECT_EQ(o->data(o->indexOfItem(second), Qt::DisplayRole).toString(), QStringLiteral("ramp"));
}

// The panel's unit title stayed empty whatever unit was chosen.
TEST_F(ProtocolOutline, RegressionThePanelNeverNamedTheChosenUnit)
{
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QString());
    StimParamUnit* made = o->newUnit();
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QStringLiteral("untitled"));
    ASSERT_TRUE(o->setData(o->indexOfItem(made), QStringLiteral("ramp"), Qt::EditRole));
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QStringLiteral("ramp"));
    ParamBunch* g = groupOfThree();
    select(g->units[1].get());
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QStringLiteral("u2"));
    select(g);   // a group is no unit
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QString());
}

TEST_F(ProtocolOutline, ChoosingAUnitEndsTheSweepAndAppliesIt)
{
    Stimulator::setCommand(a.stimulator.da[1].param, "3,1");
    StimParamUnit* unit = o->newUnit();
    view->selectionModel()->clearSelection();
    Stimulator::setCommand(a.stimulator.da[1].param, "0");
    a.autoTrig = true;
    ASSERT_EQ(a.armSweep(true), 0);
    select(unit);
    EXPECT_FALSE(a.running);
    EXPECT_FALSE(a.autoTrig);
    EXPECT_STREQ(a.stimulator.da[1].param.cmdStr, "3,1");
    // Update stores the window's settings in the chosen unit, its title kept.
    unit->title = "kept";
    Stimulator::setCommand(a.stimulator.da[1].param, "4,1");
    a.action(AdOnline::kTagUpdateUnit);
    EXPECT_STREQ(unit->info2.stimParamDA[1].cmdStr, "4,1");
    EXPECT_EQ(unit->title, "kept");
}

TEST_F(ProtocolOutline, DraggingMovesTheFirstItemAndDropsOntoUnitsAreIgnored)
{
    ParamBunch* g = groupOfThree();
    const QModelIndex group = o->indexOfItem(g);
    EXPECT_TRUE(drop(g->units[0].get(), group, 3));
    EXPECT_EQ(titles(), "G:u2 u3 u1 | ");
    EXPECT_TRUE(drop(g->units[0].get(), o->indexOfItem(g->units[1].get()), -1));
    EXPECT_EQ(titles(), "G:u2 u3 u1 | ");
    // Without the outline's own drag data nothing is taken.
    QMimeData foreign;
    foreign.setText(QStringLiteral("u1"));
    EXPECT_FALSE(o->dropMimeData(&foreign, Qt::MoveAction, 0, 0, group));
}

// A unit dropped on the middle of another unit (not between two) moved all the same: the view
// made the drop one just below that unit, since units took no drops.
TEST_F(ProtocolOutline, RegressionADropOnTheMiddleOfAUnitMovedIt)
{
    ParamBunch* g = groupOfThree();
    view->expand(o->indexOfItem(g));
    // A drop made here has no drag behind it, which the outline's own-drags-only mode refuses
    // outright; the view places a drop the same way in either mode.
    view->setDragDropMode(QAbstractItemView::DragDrop);
    auto dropAt = [&](const void* dragged, const void* target, bool onTheMiddle) {
        const QModelIndex at = o->indexOfItem(target);
        view->scrollTo(at);
        const QRect row = view->visualRect(at);
        const QPoint p = onTheMiddle ? row.center() : QPoint(row.center().x(), row.top() + 1);
        std::unique_ptr<QMimeData> data(o->mimeData({o->indexOfItem(dragged)}));
        // The drag comes in over the view first, which makes the view the drop's target.
        QDragEnterEvent enter(p, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDropEvent drop(QPointF(p), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(view->viewport(), &drop);
        return enter.isAccepted() && drop.isAccepted();
    };
    EXPECT_TRUE(dropAt(g->units[0].get(), g->units[2].get(), true));
    EXPECT_EQ(titles(), "G:u1 u2 u3 | ");
    // At a unit's top edge the drop is one between two units, and the unit moves there.
    EXPECT_TRUE(dropAt(g->units[0].get(), g->units[2].get(), false));
    EXPECT_EQ(titles(), "G:u2 u1 u3 | ");
}

TEST_F(ProtocolOutline, DeletingAGroupTakesItsUnitsAndDeleteNeedsAChoice)
{
    ParamBunch* g = groupOfThree();
    view->selectionModel()->clearSelection();
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagDeleteParam));
    a.action(AdOnline::kTagDeleteParam);   // nothing chosen: only reloads
    EXPECT_EQ(titles(), "G:u1 u2 u3 | ");
    select(g->units[1].get());
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagDeleteParam));
    a.action(AdOnline::kTagDeleteParam);
    EXPECT_EQ(titles(), "G:u1 u3 | ");
    select(g);
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagUpdateUnit));
    a.action(AdOnline::kTagDeleteParam);
    EXPECT_EQ(titles(), "");
}

TEST_F(ProtocolOutline, GroupsReopenAsTheyWereAfterAReload)
{
    ParamBunch* g = groupOfThree();
    view->collapse(o->indexOfItem(g));
    EXPECT_FALSE(g->isContainerOpen);
    a.action(AdOnline::kTagNewGroup);
    EXPECT_FALSE(view->isExpanded(o->indexOfItem(g)));
    view->expand(o->indexOfItem(g));
    a.action(AdOnline::kTagNewGroup);
    EXPECT_TRUE(view->isExpanded(o->indexOfItem(g)));
    EXPECT_EQ(a.stimparam.bunches.size(), 3u);
}

// Adding a group or moving an item by a drop let go of the chosen item: Update and Delete greyed,
// and "New" after "New Group" made a group of its own instead of joining the chosen unit's group.
// The chosen item stays chosen, at its new place after a drop, and is not applied again.
TEST_F(ProtocolOutline, RegressionAReloadLetGoOfTheChosenItem)
{
    ParamBunch* g = groupOfThree();
    StimParamUnit* u1 = g->units[0].get();
    StimParamUnit* u2 = g->units[1].get();
    select(u2);
    ASSERT_EQ(a.armSweep(true), 0);
    a.action(AdOnline::kTagNewGroup);
    EXPECT_EQ(o->curUnit(), u2);
    EXPECT_TRUE(a.running);   // not chosen anew: the sweep goes on
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagUpdateUnit));
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagDeleteParam));
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QStringLiteral("u2"));
    StimParamUnit* made = o->newUnit();
    EXPECT_EQ(a.stimparam.findBunch(made), g);
    EXPECT_EQ(a.stimparam.bunches.size(), 2u);

    select(u1);
    ASSERT_EQ(a.armSweep(true), 0);
    EXPECT_TRUE(drop(u1, o->indexOfItem(g), 3));
    EXPECT_EQ(titles(), "G:u2 u3 u1 untitled | untitled group:| ");
    EXPECT_EQ(o->curUnit(), u1);
    EXPECT_EQ(view->currentIndex(), o->indexOfItem(u1));
    EXPECT_TRUE(a.running);
    // A chosen group moved among the groups stays chosen too.
    ParamBunch* second = a.stimparam.bunches[1].get();
    select(second);
    EXPECT_TRUE(drop(second, QModelIndex(), 0));
    EXPECT_EQ(a.stimparam.bunches[0].get(), second);
    EXPECT_EQ(o->selectedItem(), second);
    EXPECT_TRUE(a.isControlEnabled(AdOnline::kTagDeleteParam));
}

// A preference file opened as a document replaced the list under an open outline, which went on
// showing and choosing the deleted groups and units: the panel named a unit that no longer
// existed and Update stayed offered for it.
TEST_F(ProtocolOutline, RegressionAListFromAPreferenceFileLeftTheOutlineOnTheDeletedOne)
{
    ParamBunch* g = groupOfThree();
    select(g->units[1].get());
    ASSERT_NE(o->curUnit(), nullptr);
    ASSERT_EQ(a.getString(AdOnline::kTagUnitTitle), QStringLiteral("u2"));
    // The stored list: a closed group "P" with one unit "p1", and an open group "Q".
    StimParam stored;
    ParamBunch* p = stored.newBunch();
    p->title = "P";
    p->collapsed();
    auto unit = std::make_unique<StimParamUnit>();
    unit->title = "p1";
    stored.addUnitToBunch(p, std::move(unit));
    stored.newBunch()->title = "Q";
    taggedBlockT block;
    ASSERT_EQ(stored.flatten(&block), 0);
    a.takePrefRecord(prefrec::kTypeStimulus, prefrec::kStimulusId, taggedBlockPayload(block));

    EXPECT_EQ(titles(), "P:p1 | Q:| ");
    EXPECT_EQ(o->selectedItem(), nullptr);
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagUpdateUnit));
    EXPECT_FALSE(a.isControlEnabled(AdOnline::kTagDeleteParam));
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QString());
    QAbstractItemModel* shown = view->model();
    ASSERT_EQ(shown->rowCount(), 2);
    const QModelIndex first = shown->index(0, 0);
    EXPECT_EQ(first.data().toString(), QStringLiteral("P"));
    EXPECT_EQ(shown->rowCount(first), 1);
    EXPECT_EQ(shown->index(0, 0, first).data().toString(), QStringLiteral("p1"));
    EXPECT_FALSE(view->isExpanded(first));
    EXPECT_TRUE(view->isExpanded(shown->index(1, 0)));
    // Choosing its unit applies it.
    select(a.stimparam.bunches[0]->units[0].get());
    EXPECT_EQ(a.getString(AdOnline::kTagUnitTitle), QStringLiteral("p1"));
}

} // namespace
