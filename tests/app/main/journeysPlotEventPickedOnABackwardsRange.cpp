// A detected event of a time-course plot is picked by a click on its mark when the plot's time
// range was typed backwards (its start after its end): events detected on the raw1 plot of a
// time lapse of 600 frames with one ROI, the display-range dialog given 599 s to 0 s, and the
// second event's mark, drawn mirrored left of the third's, clicked. The hit test's tolerance of 4
// pixels, in frames, came out negative on such a range, so once the plot held more frames than a
// quarter of its pixel columns the marks it drew could not be picked.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetect.h"
#include "plot/view/PlotWindowT.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QPoint>
#include <QWidget>

#include <cmath>
#include <utility>
#include <vector>

using namespace journey;

namespace qvj_journeysPlotEventPickedOnABackwardsRange {

namespace plotEventBackwardsPick {

// 600 frames of 48 x 64 pixels, 1 s apart: 0 but for three events of 5 frames (2, 5, 8, 5, 2)
// around frames 100, 200 and 300, and 16 over the last eighty frames, so that the plot's axis
// leaves room for the marks above the events' peaks.
const char* const kThreeEvents = "import sys, numpy, tifffile\n"
                                 "v = numpy.zeros(600)\n"
                                 "for p in (100, 200, 300):\n"
                                 "    v[p - 3:p + 2] = [2, 5, 8, 5, 2]\n"
                                 "v[520:] = 16\n"
                                 "tifffile.imwrite(sys.argv[1], (v[:, None, None] * numpy.ones((600, 48, 64))).astype(numpy.uint16))\n";

// The raw1 plot window of the image opened (main thread).
SeqPlotWindowT* raw1Window() { return journeySteps::raw1PlotWindowOfLastImage(); }

// The detector of the plot's one ROI with its marks where the plot draws them (core view).
struct Marks {
    EventDetect* detector = nullptr;
    std::vector<SeqPlotEventMark> marks;
};

Marks marksOf(SeqPlotWindowT* w)
{
    Marks m;
    if (!w || !w->plot() || w->plot()->detectors.empty())
        return m;
    SeqPlotBase& plot = *w->plot();
    m.detector = plot.detectors[0].get();
    const PlotPixelMap px(w->plotRect(), plot.timeRange(), plot.yRange());
    m.marks = seqPlotEventMarks(plot, px, {});
    return m;
}

} // namespace plotEventBackwardsPick

using namespace plotEventBackwardsPick;

JOURNEY(plot_event_picked_by_its_mark_on_a_time_range_typed_backwards)
{
    const QString tif = folder() + QStringLiteral("/three.tif");
    python(QString::fromLatin1(kThreeEvents), {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("three.tif"), QStringLiteral("1"));
    const QString raw1 = journeySteps::drawFirstRoi(QStringLiteral("re:three"), QPoint(10, 8), QPoint(40, 30));

    step(QStringLiteral("events detected on the raw1 plot"));
    const int found = journeySteps::openPlotEventDetection(raw1);
    const QString dialog = QStringLiteral("re:^Event Detect");
    check(found >= 3, QStringLiteral("the offered settings find the 3 events (the last step may count): %1").arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the plot's marks"), [] { return onMain([] { return marksOf(raw1Window()).marks.size() >= 3; }); });

    step(QStringLiteral("the time range typed backwards, 599 s to 0 s"));
    const double unitSec = journeySteps::openPlotDisplayRange(journeySteps::plotGraphInFront(raw1));
    journeySteps::typePlotDisplayRangeSeconds(8, 599, unitSec);
    journeySteps::typePlotDisplayRangeSeconds(9, 0, unitSec);
    key(QStringLiteral("Display Range"), Qt::Key_Return);
    waitWindowGone(QStringLiteral("Display Range"));
    const std::pair<double, double> range =
        onMain([] { return raw1Window() && raw1Window()->plot() ? raw1Window()->plot()->timeRange() : std::pair<double, double>(NAN, NAN); });
    check(std::abs(range.first - 599) < 1e-9 && std::abs(range.second) < 1e-9,
          QStringLiteral("the plot's time range is the typed 599 .. 0 s: %1 .. %2").arg(range.first).arg(range.second));
    // The marks drawn mirrored: the later event left of the earlier, the first still selected.
    std::vector<SeqPlotEventMark> marks;
    int selected = -1;
    waitFor(QStringLiteral("the marks on the backwards range"), [&marks, &selected] {
        return onMain([&marks, &selected] {
                   const Marks m = marksOf(raw1Window());
                   marks = m.marks;
                   selected = m.detector ? int(m.detector->selectedEvent) : -1;
                   return marks.size() >= 3 && marks[2].x < marks[1].x && marks[1].x < marks[0].x;
               }) &&
               programIdle();
    });
    check(selected == 0, QStringLiteral("the first event is the selected one: %1").arg(selected));

    step(QStringLiteral("a click on the second event's mark"));
    const QPoint at(int(marks[1].x) + 2, int(marks[1].y) - 2);
    check(at.y() >= 9, QStringLiteral("the second event's mark lies inside the plot"));
    clickAt([] { return static_cast<QWidget*>(raw1Window() ? raw1Window()->coreView() : nullptr); }, at);
    waitFor(QStringLiteral("the second event selected"), [] {
        return onMain([] {
            const Marks m = marksOf(raw1Window());
            return m.detector && m.detector->selectedSet == 0 && m.detector->selectedEvent == 1;
        });
    });
    quit();
}

} // namespace qvj_journeysPlotEventPickedOnABackwardsRange
