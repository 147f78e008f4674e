// The event information's peak graph: the average of the detected events saved as a text file
// from the graph's context menu, into a folder that is not there; the failure is told in an
// alert and no file appears.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventDetectInfoWindow.h"
#include "plot/view/GraphViewNS.h"

#include <QCheckBox>
#include <QFile>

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

} // namespace eventPeakGraphJourney


JOURNEY(event_peak_graph_average_that_cannot_be_saved_is_told)
{
    // The record writer's interval of 5 clock ticks of 10 us, made 30 (0.3 ms), at which the
    // offered settings find the ramps.
    QString writer = journeySteps::adRecordWriterPython();
    const QString tick5 = QStringLiteral("interval = 5 * 0.01e-3"), count5 = QStringLiteral("180, 5, n");
    check(writer.contains(tick5) && writer.contains(count5), QStringLiteral("the record writer's interval fields"));
    writer.replace(tick5, QStringLiteral("interval = 30 * 0.01e-3")).replace(count5, QStringLiteral("180, 30, n"));
    const QString record = folder() + QStringLiteral("/ramps.DTA");
    python(writer + QString::fromLatin1(eventPeakGraphJourney::kPeakGraphRamps), {record});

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

} // namespace qvj_journeysEventPeakGraph
