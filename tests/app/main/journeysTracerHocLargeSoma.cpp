// File › Import SWC... of a tracing whose soma is far larger than a voxel (radius 1000 on an image
// of one-unit voxels, with a small second soma sphere inside it), then File › Export neurites ›
// Save Neurites As... with a ".hoc" name: the file is written, and NEURON reads the soma's
// diameter as the large sphere's, rather than the save never ending.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFile>

using namespace journey;

namespace qvj_journeysTracerHocLargeSoma {

JOURNEY(tracer_hoc_save_of_a_soma_much_larger_than_a_voxel)
{
    const QString tracer = journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field.tif"), 40, 30, 120);
    const QString swc = folder() + QStringLiteral("/large.swc"), hoc = folder() + QStringLiteral("/large.hoc");
    {
        QFile f(swc);
        check(f.open(QIODevice::WriteOnly), QStringLiteral("the tracing written"));
        f.write("1 1 0 0 0 1000 -1\n2 1 2 0 0 1 1\n3 3 1200 0 0 1 2\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import SWC...")});
    answerOpenPanel({swc});
    waitFor(QStringLiteral("the import done"), [] { return programIdle(); });
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export neurites"), QStringLiteral("Save Neurites As...")});
    answerSavePanel(hoc);
    waitFor(QStringLiteral("the HOC file written"), [hoc] { return QFile::exists(hoc) && programIdle(); });
    const QString said = python(QStringLiteral("import sys\nfrom neuron import h\nh.load_file(sys.argv[1])\n"
                                               "print(round(h.soma.diam3d(0)))\n"),
                                {hoc});
    const double d = said.trimmed().toDouble();
    check(d > 1990 && d < 2010, QStringLiteral("NEURON reads the soma's diameter as 2000: ") + said);
    quit();
}

} // namespace qvj_journeysTracerHocLargeSoma
