// The slope of detected events as the text export gives it: an A/D record sampled every 0.3 ms
// with ramps of a planned slope, its events detected from the A/D window's menu with the values
// the dialog offers (the slope over 2 ms, which is 6 samples, 1.8 ms, at this rate) and exported
// from the event information's Action menu as text and to Igor Pro; the event information's own
// slope field too.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/itxNumpy.h"

#include <QDir>
#include <QLabel>

#include <cmath>

using namespace journey;

namespace qvj_journeysEventSlope {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventSlopeJourney {

// 3,000 samples at 0 mV with three ramps rising 30 counts (0.3 mV) a sample, 1 mV/ms at 0.3 ms a
// sample, for 20 samples to 6 mV, then 20 samples flat at 6 mV.
const char* const kRampRecord =
    "import sys, numpy as np\n"
    "c = np.zeros(3000, '<i2')\n"
    "for first in (500, 1400, 2300):\n"
    "    c[first:first + 20] = 30 * np.arange(1, 21)\n"
    "    c[first + 20:first + 40] = 600\n"
    "write_ad_record(sys.argv[1], c, b'ramps001', b'ramps')\n";

} // namespace eventSlopeJourney

using namespace eventSlopeJourney;

JOURNEY(event_slope_in_the_text_export_of_planned_ramps)
{
    // The record writer's interval of 5 clock ticks of 10 us, made 30 (0.3 ms).
    QString writer = journeySteps::adRecordWriterPython();
    const QString tick5 = QStringLiteral("interval = 5 * 0.01e-3"), count5 = QStringLiteral("180, 5, n");
    check(writer.contains(tick5) && writer.contains(count5), QStringLiteral("the record writer's interval fields"));
    writer.replace(tick5, QStringLiteral("interval = 30 * 0.01e-3")).replace(count5, QStringLiteral("180, 30, n"));
    const QString record = folder() + QStringLiteral("/ramps.DTA");
    python(writer + QString::fromLatin1(kRampRecord), {record});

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
    const QStringList lines = journeySteps::exportedEventTableLines();
    check(lines.size() == 4, QStringLiteral("a header and 3 events: %1").arg(lines.join(QStringLiteral(" | "))));
    const int column = int(lines[0].split(QLatin1Char('\t')).indexOf(QStringLiteral("slope [mV/ms]")));
    check(column >= 0, QStringLiteral("a slope column: ") + lines[0]);
    for (int e = 0; e < 3; ++e) {
        const double got = lines[e + 1].split(QLatin1Char('\t')).value(column).toDouble();
        check(std::fabs(got - 1.0) <= 1e-5,
              QStringLiteral("ramp %1: slope %2 mV/ms, planned 1 mV/ms").arg(e + 1).arg(got, 0, 'g', 9));
    }
    // The event information shows the selected event's slope, the same over the same 1.8 ms.
    // (a line of text without a control of its own: the label that gives a slope in mV/msec)
    const QString slope = onMain([] {
        for (QWidget* w : windows(QStringLiteral("Event Info")))
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->isVisible() && l->text().endsWith(QStringLiteral("[mV/msec]")))
                    return l->text();
        return QString();
    });
    check(slope == QStringLiteral("1.000 [mV/msec]"), QStringLiteral("the event information's slope: ") + slope);

    // The Igor export of the slopes (the slope box ticked, the rest as offered), read by numpy.
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"),
                                 QStringLiteral("Export to Igor..."));
    const QString igorDialog = QStringLiteral("Send detected events to Igor Pro");
    waitWindow(igorDialog);
    setChecked(igorDialog, 18, true);   // slope
    click(igorDialog, QStringLiteral("OK"));
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    waitFor(QStringLiteral("the Igor Text file written"),
            [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = igor + QLatin1Char('/') + QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst();
    waitFileWritten(itx);
    const ItxByNumpy f = readItxWithNumpy(itx);
    check(f.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(f.error));
    const auto wave = f.waves.find("ramps001_1_slope");
    check(wave != f.waves.end() && wave->second.size() == 3, QStringLiteral("three slopes in ramps001_1_slope"));
    for (size_t e = 0; e < 3; ++e)
        check(std::fabs(wave->second[e] - 1.0) <= 1e-5,
              QStringLiteral("ramp %1: Igor slope %2 mV/ms, planned 1 mV/ms").arg(e + 1).arg(wave->second[e], 0, 'g', 9));
    quit();
}

} // namespace qvj_journeysEventSlope
