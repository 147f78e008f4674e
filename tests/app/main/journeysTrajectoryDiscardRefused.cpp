// The 3-D trajectory view's list when a discard stops part-way: a time lapse of moving dots
// tracked with the QDot tracker's offered settings, one trajectory deleted into the garbage, a
// chunk of another split off with Shift-Delete into a trajectory listed after the garbage, then
// that trajectory and the garbage chosen together and deleted, and "discard gargage?" answered
// with Cancel. The split-off trajectory has gone into the garbage by then, and the list shows it so.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QTreeWidget>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTrajectoryDiscardRefused {

namespace {

SeqImageOnDisk* discardJourneyImage()
{
    return ImageDocumentList::shared().last();
}

size_t discardJourneySpots()
{
    const SeqImageOnDisk* image = discardJourneyImage();
    return image && image->tracker ? image->tracker->spots.size() : 0;
}

int64_t discardJourneyGarbage()
{
    const SeqImageOnDisk* image = discardJourneyImage();
    return image && image->tracker ? image->tracker->garbageSpot : -2;
}

} // namespace

JOURNEY(trajectory_list_follows_a_refused_garbage_discard)
{
    journeySteps::trackMovingDots();
    bringToFront(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("two trajectories or more listed"), [] {
        QTreeWidget* list = journeySteps::trajectoryList();
        return list && discardJourneySpots() >= 2 && list->topLevelItemCount() == int(discardJourneySpots());
    });

    step(QStringLiteral("delete trajectory 1 from the list's context menu"));
    const size_t before = onMain([] { return discardJourneySpots(); });
    const QPoint first = onMain([] { return journeySteps::trajectoryRowLabel(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("1"))); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, first);
    waitFor(QStringLiteral("trajectory 1 selected"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("1"));
        return row && row->isSelected();
    });
    chooseContextMenuItem([] { return journeySteps::trajectoryList()->viewport(); }, first, QStringLiteral("Delete"));
    waitFor(QStringLiteral("a garbage trajectory listed last"), [before] {
        return discardJourneySpots() == before && discardJourneyGarbage() == int64_t(before) - 1 &&
               journeySteps::trajectoryListRow(QStringLiteral("garbage")) != nullptr &&
               journeySteps::trajectoryList()->topLevelItemCount() == int(before);
    });

    step(QStringLiteral("open trajectory 1 and split its first chunk off with Shift-Delete"));
    const QPoint mark = onMain([] { return journeySteps::trajectoryRowMark(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("1"))); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, mark);
    waitFor(QStringLiteral("its chunk rows listed"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("1"));
        return row && row->isExpanded() && row->childCount() > 0;
    });
    const QPoint chunk = onMain([] { return journeySteps::trajectoryRowLabel(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("1"))->child(0)); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, chunk);
    waitFor(QStringLiteral("the chunk row selected"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("1"));
        return row && row->childCount() > 0 && row->child(0)->isSelected();
    });
    key(QStringLiteral("Qdot3D"), Qt::Key_Delete, Qt::ShiftModifier);
    // Trajectory 1 keeps its other chunks or, with only the one, leaves; either way the chunk
    // comes last, after the garbage.
    waitFor(QStringLiteral("the split-off trajectory listed after the garbage"), [] {
        const size_t n = discardJourneySpots();
        return n >= 2 && discardJourneyGarbage() >= 0 && discardJourneyGarbage() < int64_t(n) - 1 &&
               journeySteps::trajectoryListRow(QString::number(n)) != nullptr && journeySteps::trajectoryList()->topLevelItemCount() == int(n);
    });
    const size_t withSplit = onMain([] { return discardJourneySpots(); });
    const QString splitLabel = QString::number(withSplit);

    step(QStringLiteral("choose the garbage and the split-off trajectory, delete them, and cancel"));
    const QPoint garbageAt = onMain([] { return journeySteps::trajectoryRowLabel(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("garbage"))); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, garbageAt);
    const QPoint splitAt = onMain([&] { return journeySteps::trajectoryRowLabel(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(splitLabel)); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, splitAt, Qt::ControlModifier);
    waitFor(QStringLiteral("both rows selected"), [&] {
        QTreeWidgetItem* g = journeySteps::trajectoryListRow(QStringLiteral("garbage"));
        QTreeWidgetItem* s = journeySteps::trajectoryListRow(splitLabel);
        return g && s && g->isSelected() && s->isSelected() && journeySteps::trajectoryList()->selectedItems().size() == 2;
    });
    key(QStringLiteral("Qdot3D"), Qt::Key_Delete);
    const QString said = answerAlert(QStringLiteral("Cancel"));
    check(said.contains(QStringLiteral("discard gargage?")), QStringLiteral("the alert asked \"discard gargage?\" (%1)").arg(said));
    // The split-off trajectory went into the garbage before the question; the garbage stays.
    waitFor(QStringLiteral("the list without the split-off trajectory, the garbage still there"), [&] {
        QTreeWidget* list = journeySteps::trajectoryList();
        return discardJourneySpots() == withSplit - 1 && discardJourneyGarbage() >= 0 &&
               list->topLevelItemCount() == int(withSplit - 1) && !journeySteps::trajectoryListRow(splitLabel) &&
               journeySteps::trajectoryListRow(QStringLiteral("garbage"));
    });
    quit();
}

} // namespace qvj_journeysTrajectoryDiscardRefused
