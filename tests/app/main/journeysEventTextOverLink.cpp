// Events: the Event Info window's Action › "Export to text files..." into a folder where the
// first set's document name is a link to a file elsewhere: the link is replaced by the table,
// and the file it pointed to keeps what it held.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysEventTextOverLink {

namespace eventTextOverLink {

QString textOfFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

} // namespace eventTextOverLink

using namespace eventTextOverLink;

JOURNEY(events_text_export_replaces_a_link_of_its_name)
{
    const QString notes = folder() + QStringLiteral("/elsewhere/notes.txt");
    const QString kept = QStringLiteral("notes of another experiment\n");
    check(QDir().mkpath(folder() + QStringLiteral("/elsewhere")), QStringLiteral("a folder for the other file"));
    {
        QFile f(notes);
        check(f.open(QIODevice::WriteOnly) && f.write(kept.toUtf8()) == kept.size(), QStringLiteral("the other file"));
    }
    const QString stem = folder() + QStringLiteral("/ramp");
    const QString first = stem + QStringLiteral(".1.txt");
    check(QFile::link(notes, first), QStringLiteral("ramp.1.txt links to the other file"));

    const int found = journeySteps::detectRampEvents();
    step(QStringLiteral("Action › Export to text files..."));
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Export to text files..."));
    answerSavePanel(stem);
    waitFileWritten(stem + QStringLiteral(".4.txt"));

    check(textOfFile(notes) == kept, QStringLiteral("the linked file keeps its text: ") + textOfFile(notes).left(80));
    check(!QFileInfo(first).isSymLink(), QStringLiteral("ramp.1.txt is a document of its own now"));
    // The table of set 1: a line of column titles, then one line per event, as many as numpy
    // found spikes in the sample.
    const QStringList lines = textOfFile(first).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == found + 1,
          QStringLiteral("ramp.1.txt holds a title line and %1 events (%2 lines)").arg(found).arg(lines.size()));
    quit();
}

} // namespace qvj_journeysEventTextOverLink
