// The selected event of a time-course plot blinks with the program's clock on an image of one
// ROI, where the active ROI never flashes in the plots: events detected on the raw1 plot of a
// time lapse with one ROI drawn, the second event picked by a click on its mark; its mark is
// drawn in the clock's off phase and hidden in the on phase, read with the drawn pixels in one
// turn of the main thread, while the first event's mark stays drawn beside it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "plot/view/PlotWindowT.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <cstdlib>
#include <vector>

using namespace journey;

namespace qvj_journeysPlotEventBlinkOneRoi {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace plotEventBlinkOneRoi {

// 60 frames of two channels, 32 x 40 pixels: channel 1 is 0 but for three events of 5 frames
// (2, 5, 8, 5, 2) peaking at frames 10, 20 and 30, and 16 over its last eight frames, so that
// the plot's axis leaves room for the marks above the events' peaks; channel 2 is 600.
const char* const kThreeEvents =
    "import sys, numpy, tifffile\n"
    "v = numpy.zeros(60)\n"
    "for p in (10, 20, 30):\n"
    "    v[p - 3:p + 2] = [2, 5, 8, 5, 2]\n"
    "v[52:] = 16\n"
    "c1 = v[:, None, None] * numpy.ones((60, 32, 40))\n"
    "c2 = 600 * numpy.ones((60, 32, 40))\n"
    "d = numpy.stack([c1, c2], axis=1).astype(numpy.uint16)\n"
    "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TCYX'})\n";

// The raw1 plot window of the image opened (main thread).
SeqPlotWindowT* raw1Window() { return journeySteps::raw1PlotWindowOfLastImage(); }

// The detector of the plot's one ROI, with its marks where the plot draws them.
struct Marks {
    EventDetect* detector = nullptr;
    std::vector<SeqPlotEventMark> marks;
};

Marks marksOf(SeqPlotWindowT* w) {
    Marks m;
    if (!w || !w->plot() || w->plot()->detectors.empty())
        return m;
    SeqPlotBase& plot = *w->plot();
    m.detector = plot.detectors[0].get();
    const PlotPixelMap px(w->plotRect(), plot.timeRange(), plot.yRange());
    m.marks = seqPlotEventMarks(plot, px, {});
    return m;
}

// The set's ink in a box around a mark's triangle of the grabbed core view.
int inkAround(const QImage& shot, const SeqPlotEventMark& mark, const QColor& ink) {
    int n = 0;
    for (int y = int(mark.y) - 9; y <= int(mark.y) + 3; ++y)
        for (int x = int(mark.x) - 6; x <= int(mark.x) + 6; ++x) {
            if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height())
                continue;
            const QColor c = shot.pixelColor(x, y);
            n += std::abs(c.red() - ink.red()) < 24 && std::abs(c.green() - ink.green()) < 24 &&
                         std::abs(c.blue() - ink.blue()) < 24
                     ? 1
                     : 0;
        }
    return n;
}

// One look, in one turn of the main thread: the window's blink phase and the drawn ink of the
// picked mark (the second) and of the first beside it.
struct Look {
    bool ok = false, hidden = false;
    int picked = 0, other = 0;
};

Look look() {
    Look l;
    SeqPlotWindowT* w = raw1Window();
    const Marks m = marksOf(w);
    if (!w || !m.detector || m.marks.size() < 2 || !w->coreView())
        return l;
    const RGBColor col = m.detector->sets[0].col;
    const QColor ink(col.red >> 8, col.green >> 8, col.blue >> 8);
    const QImage shot = w->coreView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    l.hidden = w->eventBlinkPhase();
    l.picked = inkAround(shot, m.marks[1], ink);
    l.other = inkAround(shot, m.marks[0], ink);
    l.ok = true;
    return l;
}

void checkLook(const Look& l) {
    step(QStringLiteral("phase %1: picked mark %2 ink pixels, first mark %3")
             .arg(l.hidden ? QStringLiteral("on") : QStringLiteral("off"))
             .arg(l.picked)
             .arg(l.other));
    check(l.ok, QStringLiteral("the plot and its marks were read"));
    check(l.other >= 8, QStringLiteral("the first event's mark is drawn"));
    if (l.hidden)
        check(l.picked <= l.other - 8, QStringLiteral("the picked event's mark is hidden in the on phase"));
    else
        check(std::abs(l.picked - l.other) <= 4, QStringLiteral("the picked event's mark is drawn in the off phase"));
}

} // namespace plotEventBlinkOneRoi

using namespace plotEventBlinkOneRoi;

JOURNEY(plot_selected_event_blinks_on_an_image_of_one_roi)
{
    const QString tif = folder() + QStringLiteral("/oneroi.tif");
    python(QString::fromLatin1(kThreeEvents), {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAsOfferedWithOneRoi(tif, QStringLiteral("oneroi.tif"));
    const QString raw1 = QStringLiteral("re: raw1 plot$");
    waitWindow(raw1);

    const int found = journeySteps::openPlotEventDetection(raw1);
    const QString dialog = QStringLiteral("re:^Event Detect");
    check(found >= 3, QStringLiteral("the offered settings find the 3 events (the last step may count): %1")
                          .arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the plot's marks"),
            [] { return onMain([] { return marksOf(raw1Window()).marks.size() >= 3; }); });

    step(QStringLiteral("a click on the second event's mark"));
    const QPoint at = onMain([] {
        const Marks m = marksOf(raw1Window());
        return QPoint(int(m.marks[1].x) + 2, int(m.marks[1].y) - 2);
    });
    check(at.y() >= 9, QStringLiteral("the second event's mark lies inside the plot"));
    clickAt([] { return static_cast<QWidget*>(raw1Window() ? raw1Window()->coreView() : nullptr); }, at);
    waitFor(QStringLiteral("the second event selected"), [] {
        return onMain([] {
            const Marks m = marksOf(raw1Window());
            return m.detector && m.detector->selectedSet == 0 && m.detector->selectedEvent == 1;
        });
    });

    const Look first = onMain(look);
    checkLook(first);
    // The clock turns by itself: wait (generously) for a look in the other phase.
    Look second;
    waitFor(QStringLiteral("a look in the other phase"), [&second, &first] {
        const Look l = onMain(look);
        if (!l.ok || l.hidden == first.hidden)
            return false;
        second = l;
        return true;
    });
    checkLook(second);
    quit();
}

} // namespace qvj_journeysPlotEventBlinkOneRoi
