// The 3-D trajectory view's list as a user walks it: a time lapse of moving dots tracked with the
// QDot tracker's offered settings, a trajectory row opened to its chunks and a chunk to its
// points by their disclosure marks, a point row chosen, and "Set to Verified" from the list's
// context menu, after which the same point row is still the selected one.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QTreeWidget>
#include <QWidget>

#include <algorithm>

using namespace journey;

namespace qvj_journeysTrajectoryListRows {

namespace {

SeqImageOnDisk* listRowsJourneyImage()
{
    return ImageDocumentList::shared().last();
}

QTreeWidget* listRowsJourneyList()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
}

// Where a user clicks: the row's disclosure mark (left of its first column's text) or the
// middle of its label.
QPoint listRowsJourneyMark(QTreeWidget* list, QTreeWidgetItem* item)
{
    const QRect r = list->visualItemRect(item);
    return QPoint(r.left() - list->indentation() / 2, r.center().y());
}

QPoint listRowsJourneyLabel(QTreeWidget* list, QTreeWidgetItem* item)
{
    list->scrollToItem(item);
    const QRect r = list->visualItemRect(item);
    return QPoint(list->columnViewportPosition(1) + list->columnWidth(1) / 2, r.center().y());
}

// The first listed trajectory row whose trajectory has a chunk of at least three points, with
// its label.
QTreeWidgetItem* listRowsJourneySpot(QString* label)
{
    QTreeWidget* list = listRowsJourneyList();
    SeqImageOnDisk* image = listRowsJourneyImage();
    if (!list || !image || !image->tracker)
        return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        bool ok = false;
        const int ordinal = item->text(1).toInt(&ok) - 1;
        if (!ok || ordinal < 0 || size_t(ordinal) >= image->tracker->spots.size())
            continue;
        const spotT& s = image->tracker->spots[size_t(ordinal)];
        if (!s.verified && !s.segments.empty() && s.segments[0].points.size() >= 3) {
            *label = item->text(1);
            return item;
        }
    }
    return nullptr;
}

} // namespace

JOURNEY(trajectory_list_keeps_a_verified_point_row_selected)
{
    journeySteps::trackMovingDots();
    bringToFront(QStringLiteral("Qdot3D"));
    QString spotLabel;
    waitFor(QStringLiteral("an unverified trajectory of three points or more listed"),
            [&] { return listRowsJourneySpot(&spotLabel) != nullptr; });

    step(QStringLiteral("open the trajectory row by its disclosure mark"));
    const QPoint spotMark = onMain([&] { return listRowsJourneyMark(listRowsJourneyList(), listRowsJourneySpot(&spotLabel)); });
    clickAt([] { return listRowsJourneyList()->viewport(); }, spotMark);
    waitFor(QStringLiteral("its chunk rows listed"), [&] {
        QTreeWidgetItem* spot = listRowsJourneySpot(&spotLabel);
        return spot && spot->isExpanded() && spot->childCount() > 0;
    });

    step(QStringLiteral("open its first chunk row by its disclosure mark"));
    const QPoint chunkMark = onMain([&] {
        QTreeWidgetItem* spot = listRowsJourneySpot(&spotLabel);
        return listRowsJourneyMark(listRowsJourneyList(), spot->child(0));
    });
    clickAt([] { return listRowsJourneyList()->viewport(); }, chunkMark);
    waitFor(QStringLiteral("the chunk's point rows listed"), [&] {
        QTreeWidgetItem* spot = listRowsJourneySpot(&spotLabel);
        return spot && spot->childCount() > 0 && spot->child(0)->isExpanded() && spot->child(0)->childCount() >= 3;
    });

    step(QStringLiteral("choose the chunk's third point row"));
    struct Chosen {
        QPoint at;
        QString frame;
    };
    const Chosen chosen = onMain([&] {
        QTreeWidgetItem* point = listRowsJourneySpot(&spotLabel)->child(0)->child(2);
        return Chosen{listRowsJourneyLabel(listRowsJourneyList(), point), point->text(1)};
    });
    clickAt([] { return listRowsJourneyList()->viewport(); }, chosen.at);
    waitFor(QStringLiteral("the point row selected"), [] {
        const SeqImageOnDisk* image = listRowsJourneyImage();
        return image && image->tracker && image->tracker->view3d.currentPoint >= 0;
    });
    const int ordinal = spotLabel.toInt() - 1;

    step(QStringLiteral("\"Set to Verified\" from the list's context menu"));
    const QPoint row = onMain([&] {
        QTreeWidget* list = listRowsJourneyList();
        return listRowsJourneyLabel(list, list->selectedItems().constFirst());
    });
    chooseContextMenuItem([] { return listRowsJourneyList()->viewport(); }, row, QStringLiteral("Set to Verified"));
    waitFor(QStringLiteral("trajectory %1 verified").arg(spotLabel), [ordinal] {
        const SeqImageOnDisk* image = listRowsJourneyImage();
        return image && image->tracker && size_t(ordinal) < image->tracker->spots.size() &&
               image->tracker->spots[size_t(ordinal)].verified;
    });
    struct Selection {
        int count = 0;
        bool pointRow = false;
        QString frame, spot;
    };
    const Selection sel = onMain([] {
        Selection s;
        const QList<QTreeWidgetItem*> items = listRowsJourneyList()->selectedItems();
        s.count = int(items.size());
        if (s.count == 1) {
            QTreeWidgetItem* item = items.front();
            s.pointRow = item->parent() && item->parent()->parent();
            s.frame = item->text(1);
            if (s.pointRow)
                s.spot = item->parent()->parent()->text(1);
        }
        return s;
    });
    check(sel.count == 1 && sel.pointRow && sel.frame == chosen.frame && sel.spot == spotLabel,
          QStringLiteral("after the rebuild the point row of frame %1 of trajectory %2 is selected (%3 rows, "
                         "point row %4, frame %5, trajectory %6)")
              .arg(chosen.frame, spotLabel)
              .arg(sel.count)
              .arg(sel.pointRow)
              .arg(sel.frame, sel.spot));
    quit();
}

} // namespace qvj_journeysTrajectoryListRows
