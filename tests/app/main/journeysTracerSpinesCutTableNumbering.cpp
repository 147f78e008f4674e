// File › Import Spines... of a table with a bad line keeps the spines read before it; a spine
// added by hand afterwards with the Spine tool takes the number after the largest one read, not
// the number of a spine already there.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QByteArray>
#include <QFile>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysTracerSpinesCutTableNumbering {

namespace cutTableNumberingJourney {

QString listed(const std::vector<uint32_t>& ids)
{
    QStringList s;
    for (uint32_t id : ids)
        s << QString::number(id);
    return s.join(QLatin1Char(' '));
}

} // namespace cutTableNumberingJourney

using namespace cutTableNumberingJourney;

JOURNEY(tracer_spine_added_after_a_table_cut_short_takes_a_new_number)
{
    // The dendrite with one spine head beside it.
    const QString stack = journeySteps::writeTracerDendrite(QStringLiteral("cuthead.tif"), true, 5);
    const QString tracer = journeySteps::openStackInTheTracer(stack);
    journeySteps::seedAndBuildNeurites(tracer, QPoint(30, 48));

    // Spines 4 and 7 away from the head, then a line whose number is no number.
    const QString table = folder() + QStringLiteral("/cut.txt");
    const QByteArray text("ID X Y Z\n4 20 40 8\n7 80 40 8\nx 60 40 8\n");
    {
        QFile f(table);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size(),
              QStringLiteral("write ") + table);
    }
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("An error was found on line 4."), QStringLiteral("the bad line told: ") + said);
    waitFor(QStringLiteral("the two spines before the bad line kept"), [] { return journeySteps::tracerSpineNumbers().size() == 2; });
    check(journeySteps::tracerSpineNumbers() == std::vector<uint32_t>{4, 7}, QStringLiteral("spines read: ") + listed(journeySteps::tracerSpineNumbers()));

    // A spine by hand: dragged from its head to the dendrite.
    journeySteps::dragSpineByHand(tracer, QPoint(50, 56), QPoint(50, 49));
    waitFor(QStringLiteral("the spine added"), [] { return journeySteps::tracerSpineNumbers().size() == 3; });
    const std::vector<uint32_t> ids = journeySteps::tracerSpineNumbers();
    step(QStringLiteral("spine numbers: ") + listed(ids));
    // The largest number in the table is 7: the hand spine is 8.
    check(ids == std::vector<uint32_t>{4, 7, 8}, QStringLiteral("the hand spine follows the table: ") + listed(ids));
    quit();
}

} // namespace qvj_journeysTracerSpinesCutTableNumbering
