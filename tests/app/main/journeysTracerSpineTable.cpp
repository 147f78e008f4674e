// The spine table a fresh installation writes: a dendrite traced in the tracer, a spine added by
// hand with the Spine tool, and File › Export spines › Save Spines... into a ".txt" file, read
// back by Python. The shipped configuration chooses the columns: every one of them, in the order
// of the table's header.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysTracerSpineTable {

namespace tracerSpineTableJourney {

// A bright tube of radius about 3 pixels along x at y = 48, z = 8, with one spine head standing
// 8 pixels off it at x = 50, on a dark background with a little camera noise (seeded); 16-bit,
// written by tifffile as a z stack of 16 slices of 100 x 96.
QString writeDendriteWithOneSpine()
{
    const QString path = folder() + QStringLiteral("/onespine.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100].astype(float)\n"
                          "d = 2800 * numpy.exp(-((y - 48) ** 2 + (z - 8) ** 2) / 18.0) * ((x > 8) & (x < 92))\n"
                          "d += 2400 * numpy.exp(-((x - 50) ** 2 + (y - 56) ** 2 + (z - 8) ** 2) / 4.0)\n"
                          "d += 1800 * numpy.exp(-((x - 50) ** 2 + (z - 8) ** 2) / 2.0) * ((y > 48) & (y < 56))\n"
                          "d = numpy.clip(150 + d + numpy.random.default_rng(11).normal(0, 20, d.shape), 0, 65535)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

int spineCount()
{
    return onMain([] {
        tagMainWindow* r = mainWindowRecord();
        return r && r->workspace ? int(ns_model_num_spines(workspaceModel(r->workspace))) : 0;
    });
}

} // namespace tracerSpineTableJourney

using namespace tracerSpineTableJourney;

JOURNEY(tracer_spine_table_of_a_fresh_installation_holds_every_column)
{
    const QString tracer = journeySteps::openStackInTheTracer(writeDendriteWithOneSpine());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };

    // The dendrite traced from a seed on its axis.
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    clickAt(view, journeySteps::tracerViewPointOfPixel(30, 48));
    journeySteps::waitForTracerJob();
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Build Neurites")});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the neurites built"), [] {
        return onMain([] {
            tagMainWindow* r = mainWindowRecord();
            return r && r->workspace && ns_model_num_vertices(workspaceFilteredModel(r->workspace)) > 0;
        });
    });

    // A spine by hand: dragged from its head to the dendrite.
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Spine")});
    drag(view, journeySteps::tracerViewPointOfPixel(50, 56), journeySteps::tracerViewPointOfPixel(50, 49));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the spine added"), [] { return spineCount() == 1; });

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
