// Events: the Event Info window's Action › "Export to text files..." of a record whose data ID
// holds a "/" (a date): the save panel offers the whole ID as one name, in the panel's own
// folder, and the tables are written under that name.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysExportNameOfDataID {

namespace exportnameofdataid {

QStringList linesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
}

} // namespace exportnameofdataid

JOURNEY(events_text_export_offers_a_slashed_data_id_as_one_name)
{
    const int found = journeySteps::detectRampEvents(QByteArrayLiteral("05/17 c3"));
    step(QStringLiteral("Action › Export to text files..."));
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Export to text files..."));
    const SavePanelOffer offer = savePanelOffer();
    step(QStringLiteral("the panel offers \"%1\" in %2").arg(offer.name, offer.folder));
    check(offer.name == QStringLiteral("05_17 c3 event detect"),
          QStringLiteral("the panel offers the data ID as one name: \"%1\"").arg(offer.name));
    check(!offer.folder.isEmpty() && !offer.folder.endsWith(QStringLiteral("/05")),
          QStringLiteral("the panel's folder is none the ID made: %1").arg(offer.folder));
    // Saved as offered, in the journey's folder.
    const QString stem = folder() + QLatin1Char('/') + offer.name;
    answerSavePanel(stem);
    waitFileWritten(stem + QStringLiteral(".4.txt"));
    const QStringList lines = exportnameofdataid::linesOf(stem + QStringLiteral(".1.txt"));
    check(lines.size() == found + 1,
          QStringLiteral("set 1's table holds a title line and %1 events (%2 lines)").arg(found).arg(lines.size()));
    quit();
}

} // namespace qvj_journeysExportNameOfDataID
