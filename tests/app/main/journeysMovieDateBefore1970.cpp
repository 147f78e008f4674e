// A movie that names Qorvane as its software and 1965 as its creation date: its image keeps the
// record time it has without a date, so Edit › Log names no time for it, rather than a date in
// 2101 that the 1965 one wrapped round to.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysMovieDateBefore1970 {

JOURNEY(a_movie_dated_before_1970_keeps_its_record_time)
{
    const QString movie = folder() + QStringLiteral("/dated_early.mov");
    // FFmpeg writes the movie with the QuickTime keys a Mac writes, and reads them back.
    const QString probed = python(
        QStringLiteral("import sys, subprocess\n"
                       "subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i',\n"
                       "    'testsrc=size=64x48:rate=10', '-t', '1', '-c:v', 'mpeg4', '-metadata',\n"
                       "    'com.apple.quicktime.software=Qorvane', '-metadata',\n"
                       "    'com.apple.quicktime.creationdate=1965-06-01T12:00:00Z', '-movflags', 'use_metadata_tags',\n"
                       "    sys.argv[1]], check=True)\n"
                       "print(subprocess.run(['ffprobe', '-v', 'error', '-show_entries',\n"
                       "    'format_tags=com.apple.quicktime.creationdate', '-of', 'csv=p=0', sys.argv[1]],\n"
                       "    capture_output=True, text=True, check=True).stdout.strip())\n"),
        QStringList{movie});
    step(QStringLiteral("the movie's creation date by FFmpeg: ") + probed.trimmed());
    check(probed.trimmed().startsWith(QStringLiteral("1965-06-01")), QStringLiteral("the movie is dated 1965"));

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({movie});
    waitWindow(QStringLiteral("dated_early.mov"));
    journeySteps::bringImageWindowToFront(QStringLiteral("dated_early.mov"));
    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
    waitFor(QStringLiteral("the movie's note in the Log"), [before] {
        return journeySteps::logText().mid(before.size()).contains(QStringLiteral("disp range"));
    });
    const QString added = journeySteps::logText().mid(before.size());
    step(QStringLiteral("the note: ") + added.simplified());
    check(!added.contains(QStringLiteral("2101")), QStringLiteral("no date in 2101: ") + added);
    check(!added.contains(QStringLiteral("1965")), QStringLiteral("no date the record cannot hold: ") + added);
    quit();
}

} // namespace qvj_journeysMovieDateBefore1970
