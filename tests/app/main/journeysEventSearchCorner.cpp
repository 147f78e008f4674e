// The event search over ROI sizes, as a user reaches it from a time-course plot's context menu:
// Run on the offered preferences finds an event planted in the 8 x 8 pixels of the image's
// bottom-right corner at that very square (the last row and column at which a square fits are
// searched); clicking the square's row shows it on the image as the first ROI at the event's
// frame, and "Keep selected" leaves it as the image's ROI.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotView.h"

#include <QAbstractButton>
#include <QTreeWidget>

using namespace journey;

namespace qvj_journeysEventSearchCorner {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventSearchCorner {

// 60 frames of 32 x 40 pixels, 0 everywhere but for the 8 x 8 block of rows 24-31 and columns
// 32-39, which carries one event (200, 500, 1000, 500, 200) peaking at frame index argv[2].
const char* const kCornerStack =
    "import sys, numpy, tifffile\n"
    "p = int(sys.argv[2])\n"
    "d = numpy.zeros((60, 32, 40), numpy.uint16)\n"
    "d[p - 2:p + 3, 24:32, 32:40] = numpy.array([200, 500, 1000, 500, 200], numpy.uint16)[:, None, None]\n"
    "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n";

constexpr int kPeakFrame = 30;  // 0-based, as the image counts its frames
const QString kSearch = QStringLiteral("re:^Search events");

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
    QWidget* w = window(kSearch);
    auto* b = w ? qobject_cast<QAbstractButton*>(control(kSearch, 1)) : nullptr;
    return b ? b->text() : QString();
}

QStringList rowTitles()
{
    QStringList t;
    if (QTreeWidget* tree = resultTree())
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            t << tree->topLevelItem(i)->text(0);
    return t;
}

// "x,y,w,h" of the image's first ROI at frame 0, and the count of ROIs.
QString firstRoi()
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    if (!im || im->roiList.count() < 1)
        return QString();
    const rectT<int> r = seqImageRoiRectInt(im, 0, 0);
    return QStringLiteral("%1,%2,%3,%4 of %5").arg(r.o.x).arg(r.o.y).arg(r.s.x).arg(r.s.y).arg(im->roiList.count());
}

} // namespace eventSearchCorner

using namespace eventSearchCorner;

JOURNEY(event_search_finds_and_shows_the_square_in_the_far_corner)
{
    const QString tif = folder() + QStringLiteral("/corner.tif");
    python(QString::fromLatin1(kCornerStack), {tif, QString::number(kPeakFrame)});
    journeyMovie::openMovie(tif, QStringLiteral("corner.tif"), 60);
    drag([] { return journeySteps::imageViewport(QStringLiteral("corner.tif")); }, QPoint(10, 8), QPoint(34, 26));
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
    // The block's own square wins every overlap (its mean is the block's); it ends at the image's
    // right and bottom edges.
    const QString corner = QStringLiteral("8x8(32,24) 1 events");
    check(rows.contains(corner), QStringLiteral("the corner square is found: ") + rows.join(QStringLiteral(", ")));

    const QPoint at = onMain([corner] {
        QTreeWidget* tree = resultTree();
        if (!tree)
            return QPoint();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == corner)
                return tree->visualItemRect(tree->topLevelItem(i)).center();
        return QPoint();
    });
    clickAt([] { return resultTree() ? resultTree()->viewport() : nullptr; }, at);
    waitFor(QStringLiteral("the square shown as the first ROI at the event's frame"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && firstRoi().startsWith(QStringLiteral("32,24,8,8 ")) && im->currentFrame == kPeakFrame;
    });
    step(QStringLiteral("shown: ROI %1 at frame %2")
             .arg(onMain([] { return firstRoi(); }))
             .arg(onMain([] { return journeySteps::lastImage()->currentFrame; })));

    click(kSearch, 3);  // keep the selected squares
    waitWindowGone(kSearch);
    waitFor(QStringLiteral("the square kept as the image's only ROI"),
            [] { return firstRoi() == QStringLiteral("32,24,8,8 of 1"); });
    quit();
}

} // namespace qvj_journeysEventSearchCorner
