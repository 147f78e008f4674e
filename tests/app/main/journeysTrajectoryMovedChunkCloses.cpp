// The 3-D trajectory view's list when an open chunk is deleted: a time lapse of moving dots
// tracked with the QDot tracker's offered settings, trajectory 1 and its first chunk opened by
// their disclosure marks, that chunk chosen and "Delete" from the list's context menu, then the
// new garbage trajectory opened. The chunk is listed there with its frames and point count, and
// closed: it came up open, as its row had been in trajectory 1.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QString>
#include <QTreeWidget>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTrajectoryMovedChunkCloses {

namespace {

SeqImageOnDisk* movedChunkImage()
{
    return ImageDocumentList::shared().last();
}

// Trajectory 1's first chunk as the tracker holds it: "first-last" frames counted from 1 and
// its point count; empty while there is none of two points or more.
QString movedChunkOfTrajectoryOne()
{
    const SeqImageOnDisk* image = movedChunkImage();
    if (!image || !image->tracker || image->tracker->spots.empty() || image->tracker->spots[0].segments.empty())
        return QString();
    const segmentT& g = image->tracker->spots[0].segments[0];
    if (g.points.size() < 2)
        return QString();
    return QStringLiteral("%1-%2 %3").arg(g.points.front().frame + 1).arg(g.points.back().frame + 1).arg(g.points.size());
}

} // namespace

JOURNEY(trajectory_list_shows_a_deleted_open_chunk_closed_in_the_garbage)
{
    journeySteps::trackMovingDots();
    bringToFront(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("trajectory 1 listed with a chunk of two points or more"), [] {
        return journeySteps::trajectoryListRow(QStringLiteral("1")) != nullptr && !movedChunkOfTrajectoryOne().isEmpty() &&
               movedChunkImage()->tracker->garbageSpot < 0;
    });
    const QString chunk = onMain([] { return movedChunkOfTrajectoryOne(); });
    step(QStringLiteral("trajectory 1's first chunk: frames and points ") + chunk);

    step(QStringLiteral("open trajectory 1 and its first chunk by their disclosure marks"));
    const QPoint spotMark = onMain([] { return journeySteps::trajectoryRowMark(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("1"))); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, spotMark);
    waitFor(QStringLiteral("its chunk rows listed"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("1"));
        return row && row->isExpanded() && row->childCount() > 0;
    });
    const QPoint chunkMark = onMain([] { return journeySteps::trajectoryRowMark(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("1"))->child(0)); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, chunkMark);
    waitFor(QStringLiteral("the chunk's point rows listed"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("1"));
        return row && row->childCount() > 0 && row->child(0)->isExpanded() && row->child(0)->childCount() >= 2;
    });

    step(QStringLiteral("choose the open chunk row and \"Delete\" from the list's context menu"));
    const QPoint chunkAt = onMain([] { return journeySteps::trajectoryRowLabel(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("1"))->child(0)); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, chunkAt);
    waitFor(QStringLiteral("the chunk row selected"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("1"));
        return row && row->childCount() > 0 && row->child(0)->isSelected();
    });
    chooseContextMenuItem([] { return journeySteps::trajectoryList()->viewport(); }, chunkAt, QStringLiteral("Delete"));
    waitFor(QStringLiteral("a garbage trajectory listed"), [] {
        const SeqImageOnDisk* image = movedChunkImage();
        return image && image->tracker && image->tracker->garbageSpot >= 0 &&
               journeySteps::trajectoryListRow(QStringLiteral("garbage")) != nullptr;
    });

    step(QStringLiteral("open the garbage trajectory by its disclosure mark"));
    const QPoint garbageMark = onMain([] { return journeySteps::trajectoryRowMark(journeySteps::trajectoryList(), journeySteps::trajectoryListRow(QStringLiteral("garbage"))); });
    clickAt([] { return journeySteps::trajectoryList()->viewport(); }, garbageMark);
    waitFor(QStringLiteral("the garbage's chunk row listed"), [] {
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("garbage"));
        return row && row->isExpanded() && row->childCount() > 0;
    });
    struct Shown {
        int chunks = 0;
        QString text;
        bool open = true;
        int pointRows = 0;
    };
    const Shown shown = onMain([] {
        Shown s;
        QTreeWidgetItem* row = journeySteps::trajectoryListRow(QStringLiteral("garbage"));
        s.chunks = row->childCount();
        QTreeWidgetItem* c = row->child(0);
        s.text = c->text(2) + QLatin1Char(' ') + c->text(3);
        s.open = c->isExpanded();
        s.pointRows = c->childCount();
        return s;
    });
    check(shown.chunks == 1 && shown.text == chunk,
          QStringLiteral("the garbage lists the one chunk deleted, frames and points %1 (%2 chunk rows, the first %3)")
              .arg(chunk)
              .arg(shown.chunks)
              .arg(shown.text));
    check(!shown.open, QStringLiteral("the moved chunk's row is closed (open: %1, %2 point rows)").arg(int(shown.open)).arg(shown.pointRows));
    quit();
}

} // namespace qvj_journeysTrajectoryMovedChunkCloses
