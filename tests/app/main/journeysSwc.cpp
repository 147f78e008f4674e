// Journeys of traced neurons kept as SWC files: a tracing handed to the program through
// File › Open goes to the neuron tracer of the image it belongs to; the Sholl summary of a folder
// of cells planned for it.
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
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using namespace journey;

namespace qvj_journeysSwc {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace swcjourney {

QString sample(const char* name)
{
    return QDir(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/../shared/samples/swc")).absoluteFilePath(
        QString::fromLatin1(name));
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
    const QString stack = journeySteps::writeNoisyCellStack();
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
    journeySteps::startAndOpenCellStack(stack);

    journeySteps::openSwcOverTheCellStack(swc);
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

// A tracing whose header carries a note longer than a line of the reader (as other programs
// write their provenance on one comment line), chosen in File › Open while its image is open:
// the whole note stays a comment and every node reaches the tracer, counted by numpy (its
// reader takes the file as any SWC reader does). The note's rest used to be read as a node line
// and the file refused with an error on line 2.
JOURNEY(swc_with_a_long_comment_opened_from_file_open)
{
    const QString stack = journeySteps::writeNoisyCellStack();
    const QString swc = folder() + QStringLiteral("/noted.swc");
    QString note;
    while (note.size() < 3000)
        note += QStringLiteral("3 3 1.5 2.5 0 1 1 ");
    {
        QFile f(swc);
        const QByteArray text = (QStringLiteral("# CREATURE rat\n# note ") + note +
                                 QStringLiteral("\n1 1 20 20 4 3 -1\n2 3 24 20 4 1 1\n3 3 28 22 4 1 2\n"
                                                "4 3 28 18 4 1 2\n5 3 16 20 4 1 1\n"))
                                    .toLatin1();
        check(f.open(QIODevice::WriteOnly) && f.write(text) == text.size(), QStringLiteral("write ") + swc);
    }
    const long long nodes = python(QStringLiteral("import sys, numpy\n"
                                                  "rows = numpy.loadtxt(sys.argv[1], comments='#', ndmin=2)\n"
                                                  "print(len(rows))\n"),
                                   {swc})
                                .trimmed()
                                .toLongLong();
    check(nodes == 5, QStringLiteral("numpy counts the file's five nodes: %1").arg(nodes));
    journeySteps::startAndOpenCellStack(stack);

    journeySteps::openSwcOverTheCellStack(swc);
    waitFor(QStringLiteral("the tracer's model holding the file's nodes"),
            [&] { return swcjourney::tracerVerticesOnMain() == nodes; });
    waitFor(QStringLiteral("the Log telling the import"),
            [] { return logWindow() && logWindow()->text().contains(QStringLiteral("read swc OK")); });
    quit();
}

namespace swcjourney {

// A cell of straight neurites leaving the soma point (0, 0, 0): each piece runs from a start at
// distance `from` of the soma to its end, its distance only growing, so that it crosses exactly
// the rings whose radii lie in (from, to]. A piece starts at the soma or at the end of the one
// before it (`branchOf`, its index), where the cell branches.
struct PlannedPiece {
    double dx, dy, dz;   // direction (unit)
    double length;
    int branchOf = -1;   // -1: from the soma
};

struct PlannedCell {
    QString name;
    std::vector<PlannedPiece> pieces;
    int branches = 0, terminals = 0;
};

// Writes the cell as SWC, nodes about every 4.1 µm along each piece; answers each piece's end
// distance from the soma and fills `pieceStart` with the distance each piece starts at.
std::vector<double> writePlannedCell(const QString& path, const PlannedCell& cell, std::vector<double>* pieceStart)
{
    QString text = QStringLiteral("# planned cell\n1 1 0 0 0 5 -1\n");
    int id = 1;
    std::vector<int> endId;
    std::vector<std::array<double, 3>> endAt;
    std::vector<double> ends;
    pieceStart->clear();
    for (const PlannedPiece& piece : cell.pieces) {
        std::array<double, 3> from{0, 0, 0};
        int parent = 1;
        if (piece.branchOf >= 0) {
            from = endAt[size_t(piece.branchOf)];
            parent = endId[size_t(piece.branchOf)];
        }
        pieceStart->push_back(std::sqrt(from[0] * from[0] + from[1] * from[1] + from[2] * from[2]));
        const int steps = int(std::ceil(piece.length / 4.1));
        std::array<double, 3> at = from;
        for (int k = 1; k <= steps; ++k) {
            const double t = piece.length * k / steps;
            at = {from[0] + t * piece.dx, from[1] + t * piece.dy, from[2] + t * piece.dz};
            text += QStringLiteral("%1 3 %2 %3 %4 1 %5\n")
                        .arg(++id)
                        .arg(at[0], 0, 'f', 4)
                        .arg(at[1], 0, 'f', 4)
                        .arg(at[2], 0, 'f', 4)
                        .arg(parent);
            parent = id;
        }
        endId.push_back(id);
        endAt.push_back(at);
        ends.push_back(std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]));
    }
    QFile f(path);
    check(f.open(QIODevice::WriteOnly) && f.write(text.toLatin1()) == text.toLatin1().size(),
          QStringLiteral("write ") + path);
    return ends;
}

// The Igor Text file's numeric waves by name, and the texts of its text waves joined by spaces.
std::map<QString, std::vector<double>> igorWaves(const QString& path, QString* texts)
{
    std::map<QString, std::vector<double>> waves;
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("read ") + path);
    QString name;
    bool inside = false;
    for (QString line : QString::fromLatin1(f.readAll()).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("WAVES"))) {
            name = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).last();
        } else if (line == QStringLiteral("BEGIN") && !name.isEmpty()) {
            inside = true;
            waves[name];
        } else if (line == QStringLiteral("END")) {
            inside = false;
            name.clear();
        } else if (inside && !line.isEmpty()) {
            if (line.startsWith(QLatin1Char('"')))
                *texts += line.mid(1, line.size() - 2) + QLatin1Char(' ');
            else
                waves[name].push_back(line.split(QRegularExpression(QStringLiteral("\\s+"))).first().toDouble());
        }
    }
    return waves;
}

} // namespace swcjourney

// ImageOption(each image) › Analyze › QvNeuron › "Sholl (bonfire) summary" on a folder of cells
// planned for it, its folder panel answered with that folder and the Igor folder asked for. Each
// cell's neurites are straight pieces leaving the soma, so that their branch points, terminals
// and the rings each crosses (those whose radii lie between a piece's start and end distance;
// the rings are 13.5 µm apart from the soma's radius of 5 µm) are known as the cells are made;
// the lengths keep clear of the rings. Four files are not trees (two roots, a parent that is not
// in the file, a loop apart from the root, one id given twice) and are named among the skipped.
JOURNEY(swc_sholl_summary_of_a_folder_from_the_tracer_menu)
{
    const QString stack = journeySteps::writeNoisyCellStack();
    const QString cells = folder() + QStringLiteral("/cells");
    QDir().mkpath(cells);
    const double s = std::sqrt(0.5), c3 = std::sqrt(1.0 / 3.0);
    const std::vector<swcjourney::PlannedCell> planned = {
        {QStringLiteral("three.swc"), {{1, 0, 0, 30}, {-0.5, std::sqrt(0.75), 0, 47}, {-0.5, -std::sqrt(0.75), 0, 61}}, 0, 3},
        // One branch at 25 µm: the trunk goes on along x, the other arm leaves at 45 degrees,
        // its distance from the soma growing all along it.
        {QStringLiteral("branched.swc"), {{0, 1, 0, 80}, {1, 0, 0, 25}, {1, 0, 0, 65, 1}, {s, s, 0, 40, 1}}, 1, 3},
        {QStringLiteral("deep.swc"), {{c3, c3, c3, 104}}, 0, 1},
    };
    const int kShells = 89;
    const double kStep = 13.5, kSoma = 5;
    std::vector<double> rings(kShells, 0.0);
    double branches = 0, terminals = 0;
    for (const swcjourney::PlannedCell& cell : planned) {
        std::vector<double> from;
        const std::vector<double> to = swcjourney::writePlannedCell(QDir(cells).filePath(cell.name), cell, &from);
        for (size_t k = 0; k < to.size(); ++k)
            for (int i = 0; i < kShells; ++i) {
                const double r = kSoma + kStep * i;
                check(std::fabs(to[k] - r) > 0.5, QStringLiteral("%1 keeps clear of ring %2").arg(cell.name).arg(i));
                rings[size_t(i)] += from[k] < r && r <= to[k] ? 1.0 : 0.0;
            }
        branches += cell.branches;
        terminals += cell.terminals;
    }
    const double n = double(planned.size());
    for (double& r : rings)
        r /= n;
    const struct {
        const char* name;
        const char* text;
    } notTrees[] = {
        {"tworoots.swc", "1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n3 1 50 50 0 5 -1\n4 3 60 50 0 1 3\n"},
        {"orphan.swc", "1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n3 3 20 0 0 1 99\n"},
        {"loop.swc", "1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n3 3 20 0 0 1 4\n4 3 30 0 0 1 3\n"},
        {"sameid.swc", "1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n2 3 20 0 0 1 1\n3 3 30 0 0 1 2\n"},
    };
    for (const auto& bad : notTrees) {
        QFile f(QDir(cells).filePath(QString::fromLatin1(bad.name)));
        check(f.open(QIODevice::WriteOnly) && f.write(bad.text) == qint64(std::strlen(bad.text)),
              QStringLiteral("write ") + QString::fromLatin1(bad.name));
    }

    journeySteps::startAndOpenCellStack(stack);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("Sholl (bonfire) summary")});
    answerFolderPanel(QStringLiteral("Pick folders you want include in the result display."), cells);
    const QString itx = journeySteps::igorTextWritten();
    QString skipped;
    const std::map<QString, std::vector<double>> waves = swcjourney::igorWaves(itx, &skipped);
    auto wave = [&](const char* name) {
        const auto it = waves.find(QString::fromLatin1(name));
        return it == waves.end() ? std::vector<double>() : it->second;
    };
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); };
    const std::vector<double> bt = wave("T_B_total_1");
    check(bt.size() == 2 && near(bt[0], branches / n) && near(bt[1], terminals / n),
          QStringLiteral("the mean branch and terminal points, planned %1 and %2: %3 values, %4 %5")
              .arg(branches / n)
              .arg(terminals / n)
              .arg(bt.size())
              .arg(bt.empty() ? 0 : bt[0])
              .arg(bt.size() < 2 ? 0 : bt[1]));
    const std::vector<double> sholl = wave("sholl_total_1");
    check(sholl.size() == size_t(kShells), QStringLiteral("a mean for each of the %1 rings: %2").arg(kShells).arg(sholl.size()));
    for (int i = 0; i < kShells; ++i)
        check(near(sholl[size_t(i)], rings[size_t(i)]),
              QStringLiteral("ring %1 (%2 µm): %3 crossings, planned %4").arg(i).arg(kSoma + kStep * i).arg(sholl[size_t(i)]).arg(rings[size_t(i)]));
    for (const auto& bad : notTrees)
        check(skipped.contains(QString::fromLatin1(bad.name)),
              QStringLiteral("%1 is named among the skipped: %2").arg(QString::fromLatin1(bad.name), skipped));
    for (const swcjourney::PlannedCell& cell : planned)
        check(!skipped.contains(cell.name), QStringLiteral("%1 is taken: %2").arg(cell.name, skipped));
    // The commands Igor Pro runs when it loads the file (its X lines). Each legend, read as Igor
    // reads a string literal (a backslash takes the next character, the literal ends at a quote),
    // puts the trace-symbol escape "\s(wave)" before the group's name, the folder "cells"; every
    // order panel colours its traces by name, since an unnamed colour goes to every trace.
    QStringList commands;
    {
        QFile f(itx);
        check(f.open(QIODevice::ReadOnly), QStringLiteral("read ") + itx);
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("X ")))
                commands << line.mid(2).trimmed();
    }
    const QString legendStart = QStringLiteral("Legend/C/N=text0/F=0/A=RT \"");
    QStringList legends;
    for (const QString& c : commands)
        if (c.startsWith(legendStart)) {
            QString text;
            int i = int(legendStart.size());
            for (; i < c.size() && c[i] != QLatin1Char('"'); ++i)
                text += c[i] == QLatin1Char('\\') && i + 1 < c.size() ? c[++i] : c[i];
            check(i == c.size() - 1, QStringLiteral("the legend's literal ends at the command's end: ") + c);
            legends << text;
        }
    const QStringList legendWaves = {QStringLiteral("sholl_detail_2_1_1"), QStringLiteral("sholl_detail_3_1_1"),
                                     QStringLiteral("sholl_detail_4_1_1"), QStringLiteral("sholl_total_1"),
                                     QStringLiteral("num_proc_total_1_1_1"), QStringLiteral("num_proc_total_2_1_1"),
                                     QStringLiteral("num_proc_total_3_1_1"), QStringLiteral("T_B_total_1")};
    check(legends.size() == legendWaves.size(),
          QStringLiteral("a legend for each of the %1 graphs: %2").arg(legendWaves.size()).arg(legends.join(QStringLiteral(" | "))));
    for (const QString& w : legendWaves)
        check(legends.contains(QStringLiteral("\\s(%1) cells").arg(w)),
              QStringLiteral("the legend line of %1 draws its symbol: %2").arg(w, legends.join(QStringLiteral(" | "))));
    for (int window = 2; window <= 4; ++window)
        for (int order = 1; order <= 3; ++order) {
            const QString w = QStringLiteral("sholl_detail_%1_%2_1").arg(window).arg(order);
            check(commands.contains(QStringLiteral("ModifyGraph rgb(%1)=(0,0,0)").arg(w)),
                  QStringLiteral("%1 is coloured by its name").arg(w));
        }
    quit();
}

// The tracer's configuration edited by hand to shrink imported tracings by 10 % in x, with a note
// after the shrinkage keys: a file the tracer's configuration reader refuses (a comment may only
// come before a group's keys), so Save Spines, Build Spines and the Sholl analysis all take it as
// unreadable. File › Import SWC... in the tracer window takes it so too: the imported tracing
// keeps the x extent numpy reads from the file (shrunk, it would be 100/90 times as wide), and the
// Log tells no shrinkage.
JOURNEY(swc_import_takes_no_correction_from_a_configuration_the_tracer_cannot_read)
{
    const QString tracer = journeySteps::openStackInTheTracer(journeySteps::writeNoisyCellStack());
    const QString config = onMain([] { return QvNeuronDisplayWindow::configPath(); });
    QByteArray text;
    {
        QFile f(config);
        check(f.open(QIODevice::ReadOnly), QStringLiteral("the tracer's configuration is there: ") + config);
        text = f.readAll();
    }
    const QByteArray shipped("[shrinkage]\nx=0\ny=0\nz=0\n");
    check(text.contains(shipped), QStringLiteral("the configuration holds the shrinkage group"));
    text.replace(shipped, QByteArray("[shrinkage]\nx=10\ny=0\nz=0\n# measured on the slices\n"));
    {
        QFile f(config);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size(),
              QStringLiteral("write ") + config);
    }
    const QString swc = swcjourney::sample("neurom_Neuron.swc");
    const QStringList read = python(QStringLiteral("import sys, numpy\n"
                                                   "rows = numpy.loadtxt(sys.argv[1], comments='#', ndmin=2)\n"
                                                   "x = rows[:, 2].astype(numpy.float32)\n"
                                                   "print(len(rows), repr(float(x.max() - x.min())))\n"),
                                    {swc})
                                 .trimmed()
                                 .split(QLatin1Char(' '));
    check(read.size() == 2, QStringLiteral("numpy reads the file"));
    const long long nodes = read[0].toLongLong();
    const double width = read[1].toDouble();
    check(nodes > 100 && width > 10, QStringLiteral("numpy: %1 nodes, %2 wide in x").arg(nodes).arg(width));

    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import SWC...")});
    answerOpenPanel({swc});
    waitFor(QStringLiteral("the tracer's model holding the file's nodes"),
            [&] { return swcjourney::tracerVerticesOnMain() == nodes; });
    const double imported = onMain([] {
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
                if (QvNeuronDisplayWindow* c = t->displayController(); c && c->model() && !c->model()->vertices.empty()) {
                    float lo = c->model()->vertices.front()->position[0], hi = lo;
                    for (const auto& v : c->model()->vertices) {
                        lo = std::min(lo, v->position[0]);
                        hi = std::max(hi, v->position[0]);
                    }
                    return double(hi) - double(lo);
                }
        return -1.0;
    });
    check(std::fabs(imported - width) <= 1e-3 * width,
          QStringLiteral("the imported tracing is %1 wide in x, the file %2 (shrunk: %3)").arg(imported).arg(width).arg(width / 0.9));
    waitFor(QStringLiteral("the Log telling the shrinkage applied"),
            [] { return logWindow() && logWindow()->text().contains(QStringLiteral("applying SHRINKAGE")); });
    check(swcjourney::logText().contains(QStringLiteral("applying SHRINKAGE 0.000000%, 0.000000%, 0.000000%")),
          QStringLiteral("the Log tells no shrinkage"));
    quit();
}

} // namespace qvj_journeysSwc
