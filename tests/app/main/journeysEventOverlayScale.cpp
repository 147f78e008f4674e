// The event information's peak graph with another channel overlaid: events detected on the raw1
// plot of a two-channel time lapse, the ratioF2 plot chosen from the peak graph's context menu.
// Channel 2 is 600 but for its last five frames at 700, far from the events: around an event the
// overlay's axis is centred on 600, and it spans what the ratioF2 window shows over its height,
// scaled to the peak graph's height: the overlay is drawn at its own window's scale rather than
// stretched over the graph.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventDetectInfoWindow.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysEventOverlayScale {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventOverlayScale {

// 60 frames of two channels, 32 x 40 pixels, no frame interval: channel 1 is 0 but for three
// events of 5 frames (2, 5, 8, 5, 2) peaking at frames 10, 20 and 30; channel 2 is 600, its last
// five frames 700.
const char* const kTwoChannelEvents =
    "import sys, numpy, tifffile\n"
    "v = numpy.zeros(60)\n"
    "for p in (10, 20, 30):\n"
    "    v[p - 3:p + 2] = [2, 5, 8, 5, 2]\n"
    "c1 = v[:, None, None] * numpy.ones((60, 32, 40))\n"
    "c2 = 600 * numpy.ones((60, 32, 40))\n"
    "c2[55:] = 700\n"
    "d = numpy.stack([c1, c2], axis=1).astype(numpy.uint16)\n"
    "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TCYX'})\n";

struct AxisState {
    bool ok = false;
    double low = 0, high = 0;
    double ySpan = 0, windowHeight = 0, graphHeight = 0;
};

} // namespace eventOverlayScale

using namespace eventOverlayScale;

JOURNEY(event_overlay_of_another_channel_takes_its_windows_scale)
{
    const QString tif = folder() + QStringLiteral("/twochannel.tif");
    python(QString::fromLatin1(kTwoChannelEvents), {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAsOfferedWithOneRoi(tif, QStringLiteral("twochannel.tif"));
    const QString raw1 = QStringLiteral("re: raw1 plot$"), ratioF2 = QStringLiteral("re: ratioF2 plot$");
    waitWindow(raw1);
    waitWindow(ratioF2);

    const int found = journeySteps::openPlotEventDetection(raw1);
    const QString dialog = QStringLiteral("re:^Event Detect");
    check(found == 3, QStringLiteral("the offered settings find the 3 events: %1").arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitWindow(QStringLiteral("Event Info"));
    waitFor(QStringLiteral("the event information shown with an event"), [] {
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        return d && d->selectedEvent >= 0 && EventDetectInfoWindow::shared()->isVisible() &&
               EventDetectInfoWindow::shared()->peakGraph();
    });

    step(QStringLiteral("\"overlay: ratioF2 plot\" from the peak graph's context menu"));
    const auto graph = [] { return static_cast<QWidget*>(EventDetectInfoWindow::shared()->peakGraph()); };
    const QPoint graphAt = onMain([graph] { return QPoint(graph()->width() / 2, graph()->height() / 2); });
    chooseContextMenuItem(graph, graphAt, QStringLiteral("overlay: ratioF2 plot"));

    const auto state = [] {
        AxisState s;
        GraphViewNS* view = EventDetectInfoWindow::shared()->peakGraph();
        graph::Graph* g = view ? view->graph() : nullptr;
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!g || !im || g->yAxes.count() < 2 || g->plots.count() < 2)
            return s;
        for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
            if (w->plot() && w->plot()->title() == QStringLiteral("ratioF2")) {
                const auto [lo, hi] = w->plot()->yRange();
                s.ySpan = std::fabs(hi - lo);
                s.windowHeight = std::fabs(w->visibleRect().s.y);
            }
        s.graphHeight = std::fabs(g->viewBounds().s.y);
        const graph::Axis* a = g->yAxes.elementAt(1);
        s.low = a->start;
        s.high = a->start + a->length;
        s.ok = s.windowHeight > 0 && s.graphHeight > 0 && s.ySpan > 0;
        return s;
    };
    waitFor(QStringLiteral("the overlay's axis set up"), [state] { return state().ok; });
    const AxisState s = onMain(state);
    const double span = s.ySpan / s.windowHeight * s.graphHeight;
    step(QStringLiteral("overlay axis %1 to %2; ratioF2 window %3 over %4 px, graph %5 px")
             .arg(s.low)
             .arg(s.high)
             .arg(s.ySpan)
             .arg(s.windowHeight)
             .arg(s.graphHeight));
    check(std::fabs((s.low + s.high) / 2 - 600) < 1e-6, QStringLiteral("the overlay's axis is centred on channel 2's 600"));
    check(std::fabs((s.high - s.low) - span) < 1e-6 * span,
          QStringLiteral("the overlay's axis spans the ratioF2 window's scale (%1, expected %2)").arg(s.high - s.low).arg(span));
    quit();
}

} // namespace qvj_journeysEventOverlayScale
