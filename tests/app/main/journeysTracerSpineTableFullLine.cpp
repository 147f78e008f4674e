// File › Import Spines... reads a spine table in pieces of at most 1,024 characters and numbers
// the pieces as lines: a line of exactly 1,024 characters is one piece and its line end another,
// as a longer line is two pieces, so the alert for a bad line after it names the piece it is.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QByteArray>
#include <QFile>
#include <QString>

using namespace journey;

namespace qvj_journeysTracerSpineTableFullLine {

JOURNEY(tracer_spine_table_line_filling_the_reader_counts_its_end)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("full.tif")));
    const QString table = folder() + QStringLiteral("/full.txt");
    QByteArray spine("               0        4.000000       16.000000        4.000000");
    spine.append(QByteArray(1024 - spine.size(), ' '));
    const QByteArray text = QByteArray("              ID               X               Y               Z\n") + spine +
                            QByteArray("\n               1         garbage       16.000000        4.000000\n");
    {
        QFile f(table);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size(),
              QStringLiteral("write ") + table);
    }
    check(spine.size() == 1024, QStringLiteral("the spine line holds 1,024 characters"));
    // Piece 1 the header, 2 the full line, 3 its line end, 4 the bad line.
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("An error was found on line 4."), QStringLiteral("the bad line told: ") + said);
    quit();
}

} // namespace qvj_journeysTracerSpineTableFullLine
