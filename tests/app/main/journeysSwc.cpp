// Journeys of traced neurons kept as SWC files: a tracing handed to the program through
// File › Open goes to the neuron tracer of the image it belongs to.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "ui/MyTextEditWindow.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QDir>

using namespace journey;

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace swcjourney {

QString sample(const char* name)
{
    return QDir(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/../shared/samples/swc")).absoluteFilePath(
        QString::fromLatin1(name));
}

// A small z stack for the tracing to lie on (8-bit, tifffile, 8 slices of 64 x 64).
QString writeStack()
{
    const QString path = folder() + QStringLiteral("/cell.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.random.default_rng(1).integers(0, 40, (8, 64, 64)).astype(numpy.uint8)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

// The vertices of the model of the first open tracer window (-1 without one).
long long tracerVertices()
{
    return onMain([] {
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
                if (QvNeuronDisplayWindow* c = t->displayController(); c && c->model())
                    return (long long)ns_model_num_vertices(c->model());
        return -1LL;
    });
}

QString logText()
{
    return onMain([] {
        MyTextEditWindow* log = logWindow();
        return log ? log->text() : QString();
    });
}

} // namespace swcjourney

// NeuroM's artificial neuron (three-point soma, its neurites starting on the soma point), chosen
// in File › Open while its image is open, is imported into the image's tracer: the model holds
// every node of the file, counted by numpy, and the Log names no duplicate vertex.
JOURNEY(swc_opened_from_file_open_lands_in_the_tracer)
{
    const QString stack = swcjourney::writeStack();
    const QString swc = swcjourney::sample("neurom_Neuron.swc");
    const long long nodes =
        python(QStringLiteral("import sys, numpy\n"
                              "rows = numpy.loadtxt(sys.argv[1], comments='#', ndmin=2)\n"
                              "print(rows.shape[0])\n"),
               {swc})
            .trimmed()
            .toLongLong();
    check(nodes > 100, QStringLiteral("numpy counts the neuron's nodes: %1").arg(nodes));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({stack});
    openTiffAs(TiffPages::ZStack, QStringLiteral("cell.tif"));
    bringToFront(QStringLiteral("cell.tif"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({swc});
    waitWindow(QStringLiteral("cell.tif fr1 ch1 - QvNeuron"));
    waitFor(QStringLiteral("the tracer's model holding the file's nodes"),
            [&] { return swcjourney::tracerVertices() == nodes; });
    const QString log = swcjourney::logText();
    check(log.contains(QStringLiteral("read swc OK")), QStringLiteral("the Log tells the import"));
    check(!log.contains(QStringLiteral("duplicate vertex detected")),
          QStringLiteral("no duplicate vertex is logged for neurites starting on the soma point"));
    check(!log.contains(QStringLiteral("File can not be opened.")), QStringLiteral("the file was opened"));
    quit();
}
