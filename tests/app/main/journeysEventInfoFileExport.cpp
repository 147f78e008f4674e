// Events: with the event information in front after a detection in an A/D window, the File
// menu's export of the detected events is the A/D window's, as a user finds it there.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFile>
#include <QStringList>

using namespace journey;

namespace qvj_journeysEventInfoFileExport {

JOURNEY(events_info_in_front_exports_the_ad_windows_events_as_text)
{
    const int found = journeySteps::detectRampEvents();
    bringToFront(QStringLiteral("Event Info"));
    const QStringList exportItems = menuItems({QStringLiteral("File"), QStringLiteral("Export")});
    check(exportItems.contains(QStringLiteral("Detected Events (text)")),
          QStringLiteral("File › Export offers the A/D window's detected events: %1").arg(exportItems.join(QStringLiteral(", "))));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Detected Events (text)")});
    const QString stem = folder() + QStringLiteral("/ramp events");
    answerSavePanel(stem);
    const QString table = stem + QStringLiteral(".1.txt");
    waitFileWritten(table);
    // The table of set 1: a line of column titles, then one line per event, as many as numpy
    // found spikes in the sample.
    QFile f(table);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("the table of set 1 opens"));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == found + 1,
          QStringLiteral("the table holds a title line and %1 events (%2 lines)").arg(found).arg(lines.size()));
    quit();
}

} // namespace qvj_journeysEventInfoFileExport
