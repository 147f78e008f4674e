// The event information's peak graph: the average of the detected events saved as a text file
// from the graph's context menu, into a folder that is not there; the failure is told in an
// alert and no file appears. And the time axis dragged past the peak, then the average copied as
// text: the text holds the shown range's points only.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventDetectInfoWindow.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"
#include "core/geometry.h"
#include "platform/gui/GeometryNS.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include <cmath>
#include <utility>
#include <vector>

using namespace journey;

namespace qvj_journeysEventPeakGraph {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventPeakGraphJourney {

// 3,000 samples at 0 with three ramps rising 30 counts a sample for 20 samples, then 20 samples
// flat: three events the dialog's offered values find.
const char* const kPeakGraphRamps =
    "import sys, numpy as np\n"
    "c = np.zeros(3000, '<i2')\n"
    "for first in (500, 1400, 2300):\n"
    "    c[first:first + 20] = 30 * np.arange(1, 21)\n"
    "    c[first + 20:first + 40] = 600\n"
    "write_ad_record(sys.argv[1], c, b'ramps001', b'ramps')\n";


// The ramps record opened, its events detected with the offered settings and "average" ticked
// under the peak graph.
void openRampsWithTheAverage()
{
    // The record writer's interval of 5 clock ticks of 10 us, made 30 (0.3 ms), at which the
    // offered settings find the ramps.
    QString writer = journeySteps::adRecordWriterPython();
    const QString tick5 = QStringLiteral("interval = 5 * 0.01e-3"), count5 = QStringLiteral("180, 5, n");
    check(writer.contains(tick5) && writer.contains(count5), QStringLiteral("the record writer's interval fields"));
    writer.replace(tick5, QStringLiteral("interval = 30 * 0.01e-3")).replace(count5, QStringLiteral("180, 30, n"));
    const QString record = folder() + QStringLiteral("/ramps.DTA");
    python(writer + QString::fromLatin1(kPeakGraphRamps), {record});

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("ramps"));
    bringToFront(QStringLiteral("ramps"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == 3, QStringLiteral("set 1 finds the 3 ramps: %1").arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    const auto averageBox = [] {
        return EventDetectInfoWindow::shared()->findChild<QCheckBox*>(QStringLiteral("peakDispAverage"));
    };
    waitFor(QStringLiteral("the event information shown with an event"), [averageBox] {
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        return d && d->selectedEvent >= 0 && EventDetectInfoWindow::shared()->isVisible() && averageBox() &&
               averageBox()->isVisible();
    });
    step(QStringLiteral("\"average\" ticked under the peak graph"));
    const QPoint boxAt = onMain([averageBox] { return QPoint(6, averageBox()->height() / 2); });
    clickAt([averageBox] { return static_cast<QWidget*>(averageBox()); }, boxAt);
    waitFor(QStringLiteral("the average box ticked"), [averageBox] { return averageBox()->isChecked(); });
}

QWidget* peakGraphView() { return EventDetectInfoWindow::shared()->peakGraph(); }

} // namespace eventPeakGraphJourney

JOURNEY(event_peak_graph_average_that_cannot_be_saved_is_told)
{
    eventPeakGraphJourney::openRampsWithTheAverage();
    step(QStringLiteral("\"save average as a text file\" from the graph's context menu, into a folder that is not there"));
    const auto graph = [] { return static_cast<QWidget*>(EventDetectInfoWindow::shared()->peakGraph()); };
    const QPoint graphAt = onMain([graph] { return QPoint(graph()->width() / 2, graph()->height() / 2); });
    chooseContextMenuItem(graph, graphAt, QStringLiteral("save average as a text file"));
    const QString target = folder() + QStringLiteral("/no such folder/average.txt");
    answerSavePanel(target);
    const QString said = answerAlert();
    check(said == QStringLiteral("An error occured. (type: general error)"),
          QStringLiteral("the failed save is told: ") + said);
    check(!QFile::exists(target), QStringLiteral("no average file appeared"));
    quit();
}

JOURNEY(event_peak_graph_range_beside_the_peak_copies_its_own_points)
{
    eventPeakGraphJourney::openRampsWithTheAverage();
    const auto graph = [] { return eventPeakGraphJourney::peakGraphView(); };
    const auto timeAxis = [] { return EventDetectInfoWindow::shared()->peakGraph()->graph()->xAxes.elementAt(0); };

    step(QStringLiteral("the time axis dragged left by three quarters of its length, past the peak"));
    const auto [from, to] = onMain([timeAxis, graph] {
        graph::Axis* a = timeAxis();
        const rectT<double> hit = a->hitArea();
        const double y = hit.o.y + hit.s.y / 2;
        const QPointF at = geomNS::widgetFromView(graph(), QPointF(a->pixelStart + 0.85 * a->pixelLength, y));
        const QPointF end = geomNS::widgetFromView(graph(), QPointF(a->pixelStart + 0.1 * a->pixelLength, y));
        return std::pair<QPoint, QPoint>(at.toPoint(), end.toPoint());
    });
    const double before = onMain([timeAxis] { return timeAxis()->start; });
    check(before < 0, QStringLiteral("the axis starts before the peak: %1").arg(before));
    drag(graph, from, to);
    waitFor(QStringLiteral("the time axis starting after the peak"), [timeAxis] { return timeAxis()->start > 0; });
    const auto [x0, x1] = onMain([timeAxis] {
        const graph::Axis* a = timeAxis();
        return std::pair<double, double>(std::min(a->start, a->start + a->length),
                                         std::max(a->start, a->start + a->length));
    });

    step(QStringLiteral("\"copy average as text\" from the graph's context menu"));
    onMain([] { QGuiApplication::clipboard()->clear(); });
    const QPoint graphAt = onMain([graph] { return QPoint(graph()->width() / 2, graph()->height() / 2); });
    chooseContextMenuItem(graph, graphAt, QStringLiteral("copy average as text"));
    waitFor(QStringLiteral("the average on the clipboard"),
            [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    std::vector<double> xs;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        xs.push_back(line.section(QLatin1Char('\t'), 0, 0).toDouble());
    check(xs.size() >= 2, QStringLiteral("the average has points: ") + text.left(200));
    // Whole samples from the range's start (at most one sample span before it) to its end.
    const double span = xs[1] - xs[0];
    check(span > 0 && xs.front() > x0 - span && xs.front() <= x0 + 1e-6,
          QStringLiteral("the average starts at the shown range (%1 … %2), not at the peak: %3")
              .arg(x0).arg(x1).arg(xs.front()));
    check(xs.back() <= x1 + 1e-6 && xs.back() > x1 - span,
          QStringLiteral("the average ends at the shown range's end %1: %2").arg(x1).arg(xs.back()));
    quit();
}

} // namespace qvj_journeysEventPeakGraph
