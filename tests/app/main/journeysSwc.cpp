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

// The vertices of the model of the first open tracer window (-1 without one). Asked on the main
// thread, as waitFor asks its condition.
long long tracerVerticesOnMain()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
            if (QvNeuronDisplayWindow* c = t->displayController(); c && c->model())
                return (long long)ns_model_num_vertices(c->model());
    return -1LL;
}

QString logText()
{
    return onMain([] {
        MyTextEditWindow* log = logWindow();
        return log ? log->text() : QString();
    });
}

} // namespace swcjourney

// NeuroM's artificial neuron (three-point soma, its four neurites starting on the soma point),
// chosen in File › Open while its image is open, is imported into the image's tracer: the model
// holds every node of the file, counted by numpy. The Log names as duplicates only the vertices
// that share a place without being one tree there: none at the soma point, where the neurites
// start, and every ordered pair of the neurites' second points, which coincide in this file,
// counted from the parent ids.
JOURNEY(swc_opened_from_file_open_lands_in_the_tracer)
{
    const QString stack = swcjourney::writeStack();
    const QString swc = swcjourney::sample("neurom_Neuron.swc");
    const QStringList counted =
        python(QStringLiteral("import sys, numpy, collections\n"
                              "rows = numpy.loadtxt(sys.argv[1], comments='#', ndmin=2)\n"
                              "ids = rows[:, 0].astype(int); parent = dict(zip(ids, rows[:, 6].astype(int)))\n"
                              "place = {i: tuple(numpy.float32(rows[k, 2:5])) for k, i in enumerate(ids)}\n"
                              "# nodes at one place joined by parent links between nodes at that place\n"
                              "root = {i: i for i in ids}\n"
                              "def find(i):\n"
                              "    while root[i] != i: i = root[i]\n"
                              "    return i\n"
                              "for i in ids:\n"
                              "    p = parent[i]\n"
                              "    if p in place and place[p] == place[i]: root[find(i)] = find(p)\n"
                              "groups = collections.defaultdict(collections.Counter)\n"
                              "for i in ids: groups[place[i]][find(i)] += 1\n"
                              "pairs = sum(sum(c.values()) ** 2 - sum(n * n for n in c.values()) for c in groups.values())\n"
                              "print(len(ids), pairs)\n"),
               {swc})
            .split(QLatin1Char(' '));
    check(counted.size() == 2, QStringLiteral("numpy counts the nodes and coincident pairs"));
    const long long nodes = counted[0].trimmed().toLongLong();
    const int pairs = counted[1].trimmed().toInt();
    check(nodes > 100, QStringLiteral("numpy counts the neuron's nodes: %1").arg(nodes));
    step(QStringLiteral("numpy: %1 nodes, %2 ordered pairs of separate nodes at one place").arg(nodes).arg(pairs));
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
            [&] { return swcjourney::tracerVerticesOnMain() == nodes; });
    waitFor(QStringLiteral("the Log telling the import's error figures"),
            [] { return logWindow() && logWindow()->text().contains(QStringLiteral(" 2D=")); });
    const QString log = swcjourney::logText();
    check(log.contains(QStringLiteral("read swc OK")), QStringLiteral("the Log tells the import"));
    check(!log.contains(QStringLiteral("duplicate vertex detected 0.000000,0.000000,0.000000,")),
          QStringLiteral("no duplicate vertex is logged for neurites starting on the soma point"));
    const int logged = int(log.count(QStringLiteral("duplicate vertex detected")));
    check(logged == pairs, QStringLiteral("the Log names %1 duplicate vertices, numpy %2").arg(logged).arg(pairs));
    check(!log.contains(QStringLiteral("File can not be opened.")), QStringLiteral("the file was opened"));
    quit();
}
