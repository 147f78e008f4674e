// A native image whose record time holds a whole second in its fraction (65535 parts of 65535,
// as another program may store it) gives Edit › Log a note whose time ends in .999, three digits
// of milliseconds within the second it names, not .1000.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QDateTime>
#include <QUrl>

using namespace journey;

namespace qvj_journeysRecordTimeWholeSecond {

JOURNEY(a_record_time_fraction_of_a_whole_second_logs_its_last_millisecond)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/late.dts");
    const uint32_t seconds = 1614834367;   // 2021-03-04 05:06:07 UTC
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 2, 1, nullptr, nullptr, 0))
            return s;
        seq.setDataID("lat0000001", false);
        seq.recordTimeSec = seconds;
        seq.recordTimeFraction = 65535;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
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
