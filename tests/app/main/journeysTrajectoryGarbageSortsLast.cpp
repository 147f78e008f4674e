// The 3-D trajectory view's list sorted downwards: a time lapse of moving dots tracked with the
// QDot tracker's offered settings, trajectory 1 chosen and deleted with the Delete key, which
// makes the garbage trajectory, then one click on the "#" column's header, which sorts the list
// by number from the highest down. The garbage trajectory stays the last row, under trajectories
// numbered from the highest down.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QHeaderView>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <cstddef>

using namespace journey;

namespace qvj_journeysTrajectoryGarbageSortsLast {

namespace {

const SeqImageOnDisk* garbageSortImage()
{
    return ImageDocumentList::shared().last();
}

size_t garbageSortSpots()
{
    const SeqImageOnDisk* image = garbageSortImage();
    return image && image->tracker ? image->tracker->spots.size() : 0;
}

// The labels of the list's trajectory rows, top to bottom.
QStringList garbageSortLabels()
{
    QStringList labels;
    if (QTreeWidget* list = journeySteps::trajectoryList())
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            labels << list->topLevelItem(i)->text(1);
    return labels;
}

} // namespace

JOURNEY(trajectory_list_sorted_downwards_keeps_the_garbage_last)
{
    journeySteps::trackMovingDots();
    bringToFront(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("three trajectories or more listed"), [] {
        QTreeWidget* list = journeySteps::trajectoryList();
        return list && garbageSortSpots() >= 3 && list->topLevelItemCount() == int(garbageSortSpots());
    });

    step(QStringLiteral("choose trajectory 1 and press Delete"));
    const size_t before = onMain([] { return garbageSortSpots(); });
    const QPoint first = onMain([] {
        return journeySteps::trajectoryRowLabel(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("1")));
    });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, first);
    waitFor(QStringLiteral("trajectory 1 selected"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("1"));
        return row && row->isSelected();
    });
    key(QStringLiteral("Qdot3D"), Qt::Key_Delete);
    waitFor(QStringLiteral("a garbage trajectory listed"), [before] {
        const SeqImageOnDisk* image = garbageSortImage();
        return image && image->tracker && image->tracker->garbageSpot >= 0 &&
               journeySteps::trajectoryListRow(QStringLiteral("garbage")) != nullptr &&
               journeySteps::trajectoryList()->topLevelItemCount() == int(garbageSortSpots()) &&
               garbageSortSpots() == before;
    });

    step(QStringLiteral("click the \"#\" column's header"));
    const QPoint header = onMain([] {
        QHeaderView* h = journeySteps::trajectoryList()->header();
        return QPoint(h->sectionViewportPosition(1) + h->sectionSize(1) / 2, h->height() / 2);
    });
    clickAt([] { return journeySteps::trajectoryList()->header()->viewport(); }, header);
    waitFor(QStringLiteral("the list sorted downwards"), [] {
        QTreeWidget* list = journeySteps::trajectoryList();
        return list && list->header()->sortIndicatorSection() == 1 &&
               list->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    });

    // What the list should show, from the tracker: every trajectory but the garbage by number
    // from the highest down, then the garbage.
    struct Listed {
        QStringList shown, expected;
    };
    const Listed listed = onMain([] {
        Listed l;
        l.shown = garbageSortLabels();
        const SeqImageOnDisk* image = garbageSortImage();
        for (int64_t s = int64_t(image->tracker->spots.size()) - 1; s >= 0; --s)
            if (s != image->tracker->garbageSpot)
                l.expected << QString::number(s + 1);
        l.expected << QStringLiteral("garbage");
        return l;
    });
    check(listed.shown == listed.expected, QStringLiteral("the rows read %1 (expected %2)")
                                               .arg(listed.shown.join(QLatin1Char(' ')), listed.expected.join(QLatin1Char(' '))));
    quit();
}

} // namespace qvj_journeysTrajectoryGarbageSortsLast
