// A native image whose record time holds a whole second in its fraction (65535 parts of 65535,
// as another program may store it) gives Edit › Log a note whose time ends in .999, three digits
// of milliseconds within the second it names, not .1000.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOffline.h"

#include <QDateTime>

using namespace journey;

namespace qvj_journeysRecordTimeWholeSecond {

JOURNEY(a_record_time_fraction_of_a_whole_second_logs_its_last_millisecond)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const uint32_t seconds = 1614834367;   // 2021-03-04 05:06:07 UTC
    const QString path = journeySteps::writeNativeU16Image(
        QStringLiteral("late.dts"), "lat0000001", 1, 8, 6, 1, 2, [](int, int, int) { return uint16_t(0); },
        [seconds](SeqImageOffline& seq) {
            seq.recordTimeSec = seconds;
            seq.recordTimeFraction = 65535;
        });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("late.dts"));
    journeySteps::bringImageWindowToFront(QStringLiteral("late.dts"));
    // The record time in the program's local time, as Qt's own calendar gives it.
    const QString when =
        QDateTime::fromSecsSinceEpoch(qint64(seconds)).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
    waitFor(QStringLiteral("the image's note in the Log"), [before] {
        return journeySteps::logText().mid(before.size()).contains(QStringLiteral("data id: lat0000001"));
    });
    const QString added = journeySteps::logText().mid(before.size());
    step(QStringLiteral("the note: ") + added.simplified());
    check(added.contains(when + QStringLiteral(".999,")), QStringLiteral("the time ends in .999: ") + added);
    check(!added.contains(QStringLiteral(".1000")), QStringLiteral("no fourth digit of milliseconds"));
    quit();
}

} // namespace qvj_journeysRecordTimeWholeSecond
