// The half width of detected events as the text export gives it: an A/D record of flat-topped
// pulses written for the journey, whose widths in samples are planned, its events detected from
// the A/D window's menu and exported from the event information's Action menu.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"


#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysEventHalfWidth {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventHalfWidthJourney {

// An A/D record of 6,000 samples at 0 mV with flat pulses of 5 mV: argv[2:] gives each pulse's
// first sample and width.
const char* const kPulseRecord =
    "import sys, numpy as np\n"
    "c = np.zeros(6000, '<i2')\n"
    "for first, width in zip(sys.argv[2::2], sys.argv[3::2]):\n"
    "    c[int(first):int(first) + int(width)] = 500\n"
    "write_ad_record(sys.argv[1], c, b'pulses01', b'pulses')\n";

} // namespace eventHalfWidthJourney

using namespace eventHalfWidthJourney;

// A flat pulse of N samples at 5 mV on 0 mV: every sample of it lies in the half-amplitude band
// and its neighbours outside, so the first samples outside lie N + 1 samples apart, and the half
// width is the record's time of that sample count: (N + 1) x 0.05 ms from the record's start,
// given in seconds.
JOURNEY(event_half_width_in_the_text_export_of_planned_pulses)
{
    const struct {
        int first, width;
    } pulses[] = {{1000, 40}, {2500, 61}, {4000, 100}};
    QStringList args{folder() + QStringLiteral("/pulses.DTA")};
    for (const auto& p : pulses)
        args << QString::number(p.first) << QString::number(p.width);
    python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kPulseRecord), args);

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({args[0]});
    waitWindow(QStringLiteral("pulses"));
    bringToFront(QStringLiteral("pulses"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    type(dialog, 27, QStringLiteral("1"));   // set 1: threshold 1 mV
    type(dialog, 28, QStringLiteral("1"));   // shortest event 1 ms
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == 3, QStringLiteral("set 1 finds the 3 pulses: %1").arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    const QStringList lines = journeySteps::exportedEventTableLines();
    check(lines.size() == 4, QStringLiteral("a header and 3 events: %1").arg(lines.join(QStringLiteral(" | "))));
    // The tables give their times in seconds, as the A/D window's own File › Export does.
    const int column = int(lines[0].split(QLatin1Char('\t')).indexOf(QStringLiteral("half width [s]")));
    check(column >= 0, QStringLiteral("a half width column: ") + lines[0]);
    for (int e = 0; e < 3; ++e) {
        const double got = lines[e + 1].split(QLatin1Char('\t')).value(column).toDouble();
        const double want = (pulses[e].width + 1) * 0.05e-3;
        check(std::fabs(got - want) <= 1e-9, QStringLiteral("pulse of %1 samples: half width %2 s, planned %3 s")
                                                 .arg(pulses[e].width)
                                                 .arg(got, 0, 'g', 9)
                                                 .arg(want, 0, 'g', 9));
    }
    quit();
}

} // namespace qvj_journeysEventHalfWidth
