// Event detection on the time course of a time lapse whose file gives no frame times (opened on
// the offered interval 0, so its plots count frames): the plot's Event detection... on the
// offered settings finds the planted events at their frames and leaves out a one-frame spike (the
// offered shortest event is 2 frames there, not 2 ms of a frame taken as a second), the dialog's
// headings say "frame", and the event table's text export gives the peak frames and the half
// widths in frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotView.h"

#include <QLabel>

#include <cmath>

using namespace journey;

namespace qvj_journeysEventsOfCountedFrames {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace countedFrameEvents {

// 60 frames of 32 x 40 pixels, 0 everywhere but for three events of 5 frames (2, 5, 8, 5, 2) that
// peak at the frames given (as the image window numbers them, from 1) and a spike of 8 in one
// frame; an ImageJ stack without a frame interval.
const char* const kEventStack =
    "import sys, numpy, tifffile\n"
    "peaks, spike = [int(p) for p in sys.argv[2].split(',')], int(sys.argv[3])\n"
    "v = numpy.zeros(60)\n"
    "for p in peaks:\n"
    "    v[p - 3:p + 2] = [2, 5, 8, 5, 2]\n"
    "v[spike - 1] = 8\n"
    "d = (v[:, None, None] * numpy.ones((60, 32, 40))).astype(numpy.uint16)\n"
    "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n";

SeqPlotView* countedPlotView(const QString& title)
{
    QWidget* w = window(title);
    return w ? w->findChild<SeqPlotView*>() : nullptr;
}

} // namespace countedFrameEvents

using namespace countedFrameEvents;

JOURNEY(time_course_of_frames_without_times_detects_events_in_frames)
{
    const int peaks[] = {15, 35, 50};
    const QString tif = folder() + QStringLiteral("/events.tif");
    python(QString::fromLatin1(kEventStack), {tif, QStringLiteral("15,35,50"), QStringLiteral("25")});
    journeyMovie::openMovie(tif, QStringLiteral("events.tif"), 60);
    check(onMain([] {
              SeqImageOnDisk* im = journeySteps::lastImage();
              return im && !im->hasFrameTimes();
          }),
          QStringLiteral("the file gives no frame times"));
    drag([] { return journeySteps::imageViewport(QStringLiteral("events.tif")); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    bringToFront(plot);
    const QPoint middle = onMain([plot] {
        SeqPlotView* v = countedPlotView(plot);
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint();
    });
    chooseContextMenuItem([plot] { return static_cast<QWidget*>(countedPlotView(plot)); }, middle,
                          QStringLiteral("Event detection..."));
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    const QString headings = onMain([dialog] {
        QStringList t;
        if (QWidget* d = window(dialog))
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("shortest event")) || l->text().startsWith(QStringLiteral("slope width")))
                    t << l->text();
        return t.join(QStringLiteral(", "));
    });
    step(QStringLiteral("the dialog's width headings: ") + headings);
    check(headings.contains(QStringLiteral("shortest event (frame)")) && headings.contains(QStringLiteral("slope width (frame)")),
          QStringLiteral("the widths are in frames: ") + headings);
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == 3, QStringLiteral("the offered settings find the 3 events, not the one-frame spike: %1").arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    const QStringList lines = journeySteps::exportedEventTableLines();
    step(QStringLiteral("the table: ") + lines.join(QStringLiteral(" | ")));
    check(!lines.isEmpty(), QStringLiteral("the table has a heading"));
    const QStringList head = lines.value(0).split(QLatin1Char('\t'));
    const int peakColumn = int(head.indexOf(QStringLiteral("peak time [frame]")));
    const int widthColumn = int(head.indexOf(QStringLiteral("half width [frame]")));
    check(peakColumn >= 0 && widthColumn >= 0, QStringLiteral("peak times and half widths in frames: ") + lines.value(0));
    // The event rows (the ROI's row holds its rectangle, the events' rows their number first).
    QStringList events;
    for (const QString& l : lines.mid(1))
        if (l.startsWith(QLatin1Char('\t')))
            events << l;
    check(events.size() == 3, QStringLiteral("3 event rows: %1").arg(events.size()));
    for (int e = 0; e < 3; ++e) {
        const QStringList cells = events.value(e).split(QLatin1Char('\t'));
        const double peak = cells.value(peakColumn).toDouble(), width = cells.value(widthColumn).toDouble();
        // The band of half the amplitude (4 to 8) holds the peak and its two neighbours: the first
        // frames outside lie 4 frames apart.
        check(std::fabs(peak - peaks[e]) < 1e-9 && std::fabs(width - 4) < 1e-9,
              QStringLiteral("event %1: peak at frame %2 (planted %3), half width %4 frames (4)")
                  .arg(e + 1)
                  .arg(peak)
                  .arg(peaks[e])
                  .arg(width));
    }
    quit();
}

} // namespace qvj_journeysEventsOfCountedFrames
