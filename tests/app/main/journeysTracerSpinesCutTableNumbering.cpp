// File › Import Spines... of a table with a bad line keeps the spines read before it; a spine
// added by hand afterwards with the Spine tool takes the number after the largest one read, not
// the number of a spine already there.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

using namespace journey;

namespace qvj_journeysTracerSpinesCutTableNumbering {

namespace cutTableNumberingJourney {

// A bright tube along x at y = 48, z = 8 with one spine head 8 pixels off it at x = 50; 16-bit,
// written by tifffile as a z stack of 16 slices of 100 x 96.
QString writeDendriteWithAHead()
{
    const QString path = folder() + QStringLiteral("/cuthead.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100].astype(float)\n"
                          "d = 2800 * numpy.exp(-((y - 48) ** 2 + (z - 8) ** 2) / 18.0) * ((x > 8) & (x < 92))\n"
                          "d += 2400 * numpy.exp(-((x - 50) ** 2 + (y - 56) ** 2 + (z - 8) ** 2) / 4.0)\n"
                          "d += 1800 * numpy.exp(-((x - 50) ** 2 + (z - 8) ** 2) / 2.0) * ((y > 48) & (y < 56))\n"
                          "d = numpy.clip(150 + d + numpy.random.default_rng(5).normal(0, 20, d.shape), 0, 65535)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

std::vector<uint32_t> spineNumbers()
{
    return onMain([] {
        std::vector<uint32_t> ids;
        tagMainWindow* r = mainWindowRecord();
        NsModel* m = r && r->workspace ? workspaceModel(r->workspace) : nullptr;
        if (m)
            for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s)
                ids.push_back((*s)->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    });
}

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
    const QString tracer = journeySteps::openStackInTheTracer(writeDendriteWithAHead());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };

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
    waitFor(QStringLiteral("the two spines before the bad line kept"), [] { return spineNumbers().size() == 2; });
    check(spineNumbers() == std::vector<uint32_t>{4, 7}, QStringLiteral("spines read: ") + listed(spineNumbers()));

    // A spine by hand: dragged from its head to the dendrite.
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Spine")});
    drag(view, journeySteps::tracerViewPointOfPixel(50, 56), journeySteps::tracerViewPointOfPixel(50, 49));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the spine added"), [] { return spineNumbers().size() == 3; });
    const std::vector<uint32_t> ids = spineNumbers();
    step(QStringLiteral("spine numbers: ") + listed(ids));
    // The largest number in the table is 7: the hand spine is 8.
    check(ids == std::vector<uint32_t>{4, 7, 8}, QStringLiteral("the hand spine follows the table: ") + listed(ids));
    quit();
}

} // namespace qvj_journeysTracerSpinesCutTableNumbering
