// The event search over ROI sizes, reached from a time-course plot's context menu, on an image
// whose corner square carries two events, the larger one first: Run on the offered preferences
// lists the square's event rows by peak value, the later, smaller event on top, and clicking
// that row shows the frame at which numpy planted its peak; the Delete key then takes the square
// out of the list.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotView.h"

#include <QAbstractButton>
#include <QTreeWidget>

using namespace journey;

namespace qvj_journeysEventSearchEventRows {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventSearchEventRows {

// 60 frames of 32 x 40 pixels, 0 everywhere but for the 8 x 8 block of rows 24-31 and columns
// 32-39, which carries an event (200, 500, 1000, 500, 200) peaking at frame argv[2] and a
// smaller one (100, 250, 500, 250, 100) peaking at frame argv[3].
const char* const kTwoEventStack =
    "import sys, numpy, tifffile\n"
    "p, q = int(sys.argv[2]), int(sys.argv[3])\n"
    "d = numpy.zeros((60, 32, 40), numpy.uint16)\n"
    "d[p - 2:p + 3, 24:32, 32:40] = numpy.array([200, 500, 1000, 500, 200], numpy.uint16)[:, None, None]\n"
    "d[q - 2:q + 3, 24:32, 32:40] = numpy.array([100, 250, 500, 250, 100], numpy.uint16)[:, None, None]\n"
    "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n";

constexpr int kLargePeak = 15, kSmallPeak = 42;  // 0-based, as the image counts its frames
const QString kSearch = QStringLiteral("re:^Search events");
const QString kSquare = QStringLiteral("8x8(32,24) 2 events");

SeqPlotView* plotViewOf(const QString& title)
{
    QWidget* w = window(title);
    return w ? w->findChild<SeqPlotView*>() : nullptr;
}

QTreeWidget* resultTree()
{
    QWidget* w = window(kSearch);
    return w ? w->findChild<QTreeWidget*>() : nullptr;
}

QString runButtonText()
{
    auto* b = window(kSearch) ? qobject_cast<QAbstractButton*>(control(kSearch, 1)) : nullptr;
    return b ? b->text() : QString();
}

QTreeWidgetItem* squareRow()
{
    QTreeWidget* tree = resultTree();
    if (!tree)
        return nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == kSquare)
            return tree->topLevelItem(i);
    return nullptr;
}

QStringList rowTitles()
{
    QStringList t;
    if (QTreeWidget* tree = resultTree())
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            t << tree->topLevelItem(i)->text(0);
    return t;
}

} // namespace eventSearchEventRows

using namespace eventSearchEventRows;

JOURNEY(event_search_lists_event_rows_by_peak)
{
    const QString tif = folder() + QStringLiteral("/twoevents.tif");
    python(QString::fromLatin1(kTwoEventStack), {tif, QString::number(kLargePeak), QString::number(kSmallPeak)});
    journeyMovie::openMovie(tif, QStringLiteral("twoevents.tif"), 60);
    drag([] { return journeySteps::imageViewport(QStringLiteral("twoevents.tif")); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    bringToFront(plot);
    const QPoint middle = onMain([plot] {
        SeqPlotView* v = plotViewOf(plot);
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint();
    });
    chooseContextMenuItem([plot] { return static_cast<QWidget*>(plotViewOf(plot)); }, middle,
                          QStringLiteral("Search events by scanning entire image over time cousse ..."));
    waitWindow(kSearch);
    click(kSearch, 1);  // Run, on the offered preferences
    waitFor(QStringLiteral("the run's end with its squares listed"),
            [] { return runButtonText() == QStringLiteral("Run") && !rowTitles().isEmpty(); }, 300000);
    const QStringList rows = onMain([] { return rowTitles(); });
    step(QStringLiteral("the squares after the run's trim: ") + rows.join(QStringLiteral(" | ")));
    check(rows.contains(kSquare), QStringLiteral("the block's square with both events is found"));

    // The square's row chosen, then opened with the Right arrow key, as a user opens a row.
    const QPoint at = onMain([] {
        QTreeWidgetItem* row = squareRow();
        return row ? resultTree()->visualItemRect(row).center() : QPoint();
    });
    clickAt([] { return resultTree() ? resultTree()->viewport() : nullptr; }, at);
    waitFor(QStringLiteral("the square shown at its larger event's frame"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->currentFrame == kLargePeak;
    });
    key(kSearch, Qt::Key_Right);
    waitFor(QStringLiteral("the square's event rows shown"), [] {
        QTreeWidgetItem* row = squareRow();
        return row && row->isExpanded() && row->childCount() == 2;
    });
    const QStringList peaks = onMain([] {
        QTreeWidgetItem* row = squareRow();
        return QStringList{row->child(0)->text(1), row->child(1)->text(1)};
    });
    step(QStringLiteral("the event rows' peak values: ") + peaks.join(QStringLiteral(", ")));
    check(qAbs(peaks.value(0).toDouble() - 500.0) < 1.0 && qAbs(peaks.value(1).toDouble() - 1000.0) < 1.0,
          QStringLiteral("the smaller event is listed first: ") + peaks.join(QStringLiteral(", ")));

    const QPoint first = onMain([] {
        QTreeWidgetItem* row = squareRow();
        return row ? resultTree()->visualItemRect(row->child(0)).center() : QPoint();
    });
    clickAt([] { return resultTree() ? resultTree()->viewport() : nullptr; }, first);
    waitFor(QStringLiteral("the first event row shown at the smaller event's frame"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->currentFrame == kSmallPeak;
    });

    // The square's row chosen again and taken out with the Delete key of a PC keyboard: the
    // list is empty, the first ROI the empty rectangle at the origin, the image at frame 0.
    clickAt([] { return resultTree() ? resultTree()->viewport() : nullptr; }, at);
    waitFor(QStringLiteral("the square's row chosen again"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->currentFrame == kLargePeak && squareRow() && squareRow()->isSelected();
    });
    key(kSearch, Qt::Key_Delete);
    waitFor(QStringLiteral("the square deleted, nothing shown"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im || !rowTitles().isEmpty() || im->roiList.count() < 1 || im->currentFrame != 0)
            return false;
        const rectT<int> r = seqImageRoiRectInt(im, 0, 0);
        return r.o.x == 0 && r.o.y == 0 && r.s.x == 0 && r.s.y == 0;
    });
    quit();
}

} // namespace qvj_journeysEventSearchEventRows
