// The spine table a fresh installation writes: a dendrite traced in the tracer, a spine added by
// hand with the Spine tool, and File › Export spines › Save Spines... into a ".txt" file, read
// back by Python. The shipped configuration chooses the columns: every one of them, in the order
// of the table's header.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QApplication>
#include <QFile>
#include <QPoint>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysTracerSpineTable {

JOURNEY(tracer_spine_table_of_a_fresh_installation_holds_every_column)
{
    // The dendrite with one spine head beside it.
    const QString stack = journeySteps::writeTracerDendrite(QStringLiteral("onespine.tif"), true, 11);
    const QString tracer = journeySteps::openStackInTheTracer(stack);

    // The dendrite traced from a seed on its axis.
    journeySteps::seedAndBuildNeurites(tracer, QPoint(30, 48));

    // A spine by hand: dragged from its head to the dendrite.
    journeySteps::dragSpineByHand(tracer, QPoint(50, 56), QPoint(50, 49));
    waitFor(QStringLiteral("the spine added"), [] { return journeySteps::tracerSpineNumbers().size() == 1; });

    const QString table = folder() + QStringLiteral("/spines.txt");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export spines"), QStringLiteral("Save Spines...")});
    answerSavePanel(table);
    // With the surface-area columns chosen the writer asks when a spine's surface is smaller than
    // its attachment; the table is wanted.
    waitFor(QStringLiteral("the table written or the question asked"), [table] {
        if (QFile::exists(table) && QFile(table).size() > 0)
            return true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QMessageBox"))
                return true;
        return false;
    });
    if (!QFile::exists(table) || QFile(table).size() == 0)
        answerAlert(QStringLiteral("Yes"));
    waitFor(QStringLiteral("the table written"), [table] { return QFile::exists(table) && QFile(table).size() > 0; });
    journeySteps::waitForTracerJob();

    // The header names every column, in the table's order; the one spine's row has a value for
    // each and stands at the head (x 50, y 56 pixels; one unit a pixel).
    const QString said = python(
        QStringLiteral("import sys\n"
                       "lines = [l for l in open(sys.argv[1]).read().splitlines() if l.strip()]\n"
                       "want = ('ID SECTION-NUMBER SECTION-LENGTH BRANCH-ORDER RAYBURST-VOLUME VOXEL-VOLUME '\n"
                       "        'LAYERS-VOLUME NON-ATTACH-SA ATTACH-SA LAYERS-SA X Y Z HEAD-DIAMETER NECK-DIAMETER '\n"
                       "        'MIN-DTS MAX-DTS TYPE AUTO XYPLANE-ANGLE SWC-NODE-ID SWC-NODE-OFFSET ATTACH-X '\n"
                       "        'ATTACH-Y ATTACH-Z SOMA-DISTANCE HEAD-CENTER-X HEAD-CENTER-Y HEAD-CENTER-Z '\n"
                       "        'NECK-CENTER-X NECK-CENTER-Y NECK-CENTER-Z').split()\n"
                       "head = lines[0].split() if lines else []\n"
                       "row = lines[1].split() if len(lines) > 1 else []\n"
                       "x = float(row[head.index('X')]) if len(row) == len(head) else -1\n"
                       "y = float(row[head.index('Y')]) if len(row) == len(head) else -1\n"
                       "print(head == want, len(lines) - 1, len(row) == len(want), round(x, 1), round(y, 1))\n"),
        {table});
    step(QStringLiteral("header as wanted, rows, full row, x, y: ") + said.trimmed());
    const QStringList s = said.trimmed().split(QLatin1Char(' '));
    check(s.size() == 5 && s[0] == QStringLiteral("True"), QStringLiteral("the header names all 32 columns in order: ") + said);
    check(s.size() == 5 && s[1] == QStringLiteral("1") && s[2] == QStringLiteral("True"),
          QStringLiteral("one row with a value in every column: ") + said);
    check(s.size() == 5 && std::abs(s[3].toDouble() - 50) <= 3 && std::abs(s[4].toDouble() - 56) <= 4,
          QStringLiteral("the spine stands at its head: ") + said);
    quit();
}

} // namespace qvj_journeysTracerSpineTable
