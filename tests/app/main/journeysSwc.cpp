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
#include <QFile>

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

// ImageOption(each image) › Analyze › QvNeuron › "Sholl (bonfire) summary" on a folder holding
// every SWC sample, its folder panel answered with that folder and the Igor folder asked for: the
// Igor Text file holds the group's mean branch and terminal points and its mean Sholl crossings
// at every ring, equal to a count made in Python from each file's parent ids (the same cells
// taken, the others named among the skipped ones).
JOURNEY(swc_sholl_summary_of_a_folder_from_the_tracer_menu)
{
    const QString stack = swcjourney::writeStack();
    const QString cells = folder() + QStringLiteral("/cells");
    QDir().mkpath(cells);
    const QDir samples(swcjourney::sample(""));
    for (const QString& name : samples.entryList({QStringLiteral("*.swc")}, QDir::Files))
        check(QFile::copy(samples.filePath(name), QDir(cells).filePath(name)), QStringLiteral("copy ") + name);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({stack});
    openTiffAs(TiffPages::ZStack, QStringLiteral("cell.tif"));
    bringToFront(QStringLiteral("cell.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("Sholl (bonfire) summary")});
    answerFolderPanel(QStringLiteral("Pick folders you want include in the result display."), cells);
    const QString itx = journeySteps::igorTextWritten();
    const QString verdict = python(QStringLiteral(R"PY(
import math, os, sys
folder, itx = sys.argv[1], sys.argv[2]

# The Igor Text file's waves: numbers, and the texts of text waves.
waves, name, values = {}, None, None
for line in open(itx, encoding='utf-8', errors='replace').read().replace('\r', '\n').split('\n'):
    line = line.strip()
    if line.startswith('WAVES'):
        name = line.split()[-1]
    elif line == 'BEGIN' and name:
        values = []
    elif line == 'END' and values is not None:
        waves[name], name, values = values, None, None
    elif values is not None and line:
        values.append(line.strip('"') if line.startswith('"') else float(line.split()[0]))

# Every file by its parent ids: one root, every parent a node, every node reached from the root;
# a neurite node has at most two children and a soma node no neurite parent.
step, shells = 13.5, 89
accepted, rejected = [], []
for name in sorted(os.listdir(folder)):
    rows = []
    for line in open(os.path.join(folder, name), 'rb').read().decode('latin-1').split('\n'):
        t = line.split()
        if line.startswith('#') or len(t) < 7:
            continue
        try:
            rows.append((int(t[0]), int(t[1]), float(t[2]), float(t[3]), float(t[4]), float(t[5]), int(t[6])))
        except ValueError:
            pass
    node = {r[0]: r for r in rows}
    roots = [r[0] for r in rows if r[6] < 0]
    children = {i: [] for i in node}
    for r in rows:
        if r[6] in node:
            children[r[6]].append(r[0])
    ok = rows and len(node) == len(rows) and len(roots) == 1 and all(r[6] < 0 or r[6] in node for r in rows)
    if ok:
        seen, todo = set(), [roots[0]]
        while todo:
            v = todo.pop()
            seen.add(v)
            todo.extend(children[v])
        ok = len(seen) == len(rows)
    if ok:
        top = roots[0]
        soma = lambda v: v == top or node[v][1] == 1
        ok = all(len(children[v]) < 3 if not soma(v) else soma(node[v][6]) for v in node if v != top)
    if not ok:
        rejected.append(name)
        continue
    c = node[top]
    dist = lambda r: math.sqrt((r[2] - c[2]) ** 2 + (r[3] - c[3]) ** 2 + (r[4] - c[4]) ** 2)
    radii = [s * step + c[5] for s in range(shells)]
    rings = [0] * shells
    for v in node:
        if soma(v):
            continue
        d, p = dist(node[v]), dist(node[node[v][6]])
        for i, r in enumerate(radii):
            rings[i] += (p < r <= d) or (d <= r < p)
    neurite = [v for v in node if not soma(v)]
    accepted.append((sum(len(children[v]) == 2 for v in neurite), sum(len(children[v]) == 0 for v in neurite), rings))

n = len(accepted)
bt = [sum(a[0] for a in accepted) / n, sum(a[1] for a in accepted) / n]
rings = [sum(a[2][i] for a in accepted) / n for i in range(shells)]
close = lambda a, b: len(a) == len(b) and all(abs(x - y) <= 1e-6 * max(1.0, abs(y)) for x, y in zip(a, b))
skipped = ' '.join(str(s) for s in waves.get('sholl_skipped', []))
print(n, len(rejected), close(waves.get('T_B_total_1', []), bt), close(waves.get('sholl_total_1', []), rings),
      all(r in skipped for r in rejected), sum(rings) > 0)
print('python', bt, rings[:6], rejected)
print('itx', waves.get('T_B_total_1'), waves.get('sholl_total_1', [])[:6], skipped)
)PY"),
                                   {cells, itx});
    const QStringList lines = verdict.trimmed().split(QLatin1Char('\n'));
    step(QStringLiteral("Python counts: ") + verdict.trimmed());
    const QStringList f = lines.value(0).split(QLatin1Char(' '));
    check(f.size() == 6 && f[0].toInt() >= 10, QStringLiteral("most samples are whole trees: ") + lines.value(0));
    check(f.value(2) == QStringLiteral("True"),
          QStringLiteral("the mean branch and terminal points as counted from the parent ids: ") + lines.value(1) +
              QStringLiteral(" / ") + lines.value(2));
    check(f.value(3) == QStringLiteral("True"),
          QStringLiteral("the mean Sholl crossings at every ring as counted from the parent ids: ") + lines.value(1) +
              QStringLiteral(" / ") + lines.value(2));
    check(f.value(4) == QStringLiteral("True"), QStringLiteral("every cell left out is named: ") + lines.value(2));
    check(f.value(5) == QStringLiteral("True"), QStringLiteral("the cells cross rings"));
    quit();
}
