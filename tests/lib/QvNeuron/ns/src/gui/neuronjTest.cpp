// NeuronJ tracings to SWC: a synthetic ".ndf" file with a soma outline, a process whose second
// segment repeats the first one's end, two branches starting next to that end and a process
// starting on an existing point. The SWC written is read back by NEURON's own SWC importer
// (python3-neuron), which must see the same points, parents and types, and the sections it
// builds must have the lengths of the tracing.

#include "lib/QvNeuron/ns/src/gui/nsneuronj.h"

#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

QByteArray njSegment(const std::vector<std::pair<int, int>>& points, int segment, int tracing)
{
    QByteArray s = QByteArray("// Segment ") + QByteArray::number(segment) + " of Tracing N" + QByteArray::number(tracing) + "\n";
    for (const auto& [x, y] : points)
        s += QByteArray::number(x) + "\n" + QByteArray::number(y) + "\n";
    return s;
}

QByteArray njTracing(int number, int type, const QByteArray& segments)
{
    return "// Tracing N" + QByteArray::number(number) + "\n" + QByteArray::number(number) + "\n" +
           QByteArray::number(type) + "\n0\nDefault\n" + segments;
}

// The header NeuronJ writes before its tracings, with the type names it lists.
const QByteArray kNjHeader = "// NeuronJ Data File - DO NOT CHANGE\n1.4.3\n// Parameters\n1\n2.0\n0.7\n5\n4\n5\n"
                             "// Type names and colors\nDefault\n4\nAxon\n8\nDendrite\n1\nPrimary\n7\nSecondary\n3\n"
                             "Tertiary\n5\nCell body\n2\n// Cluster names\nDefault\n";

QByteArray njSample()
{
    return kNjHeader + njTracing(1, 6, njSegment({{8, 8}, {12, 8}, {12, 12}, {8, 12}}, 1, 1)) +
           njTracing(2, 2, njSegment({{14, 10}, {20, 10}}, 1, 2) + njSegment({{20, 10}, {30, 10}}, 2, 2)) +
           njTracing(3, 3, njSegment({{30, 11}, {40, 20}}, 1, 3)) +
           njTracing(4, 3, njSegment({{30, 9}, {40, 0}}, 1, 4)) +
           njTracing(5, 2, njSegment({{40, 20}, {50, 25}, {60, 25}}, 1, 5)) + "// End of NeuronJ Data File\n";
}

struct NjExpected {
    int id, type;
    double x, y, radius;
    int parent;
};

// Worked out by hand from the conversion rules: the soma at the outline's centre with radius
// (4 + 4) / 2; the first process hangs from the soma (4 from its centre); its end forks into the
// two branches that start 1 away from it; the last process starts on an existing point, so its
// tree begins at its second point as a new root.
const std::vector<NjExpected> kNjExpected = {
    {1, 1, 10, 10, 4, -1}, {2, 3, 14, 10, 2, 1}, {3, 3, 20, 10, 2, 2}, {4, 5, 30, 10, 2, 3},
    {5, 3, 30, 11, 2, 4},  {6, 6, 40, 20, 2, 5}, {7, 3, 30, 9, 2, 4},  {8, 6, 40, 0, 2, 7},
    {9, 1, 50, 25, 2, -1}, {10, 6, 60, 25, 2, 9},
};

struct NeuronJTest : ::testing::Test {
    QTemporaryDir dir;
    QString image = dir.filePath(QStringLiteral("cell.tif"));
    QString swc = dir.filePath(QStringLiteral("cell.swc"));
    void writeNdf(const QByteArray& text, const QString& name = QStringLiteral("cell.ndf"))
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

} // namespace

TEST_F(NeuronJTest, sampleConvertsToTheTreeWorkedOutByHand)
{
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        std::vector<bonfire::SWCunitBonfire> v;
        ASSERT_EQ(neuronJVertices(parseNeuronJ(njSample()), scale, &v), 0);
        ASSERT_EQ(v.size(), kNjExpected.size());
        for (size_t i = 0; i < v.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i].id, kNjExpected[i].id);
            EXPECT_EQ(v[i].type, kNjExpected[i].type);
            EXPECT_DOUBLE_EQ(v[i].x, kNjExpected[i].x / scale);
            EXPECT_DOUBLE_EQ(v[i].y, kNjExpected[i].y / scale);
            EXPECT_EQ(v[i].z, 0);
            EXPECT_DOUBLE_EQ(v[i].radius, kNjExpected[i].radius / scale);
            EXPECT_EQ(v[i].parent, kNjExpected[i].parent);
        }
    }
    // The repeated point at the segment boundary is kept once.
    const NeuronJTracings t = parseNeuronJ(njSample());
    ASSERT_EQ(t.processes.size(), 4u);
    EXPECT_EQ(t.processes[0].x, (std::vector<int32_t>{14, 20, 30}));
    EXPECT_EQ(t.processes[0].y, (std::vector<int32_t>{10, 10, 10}));
    EXPECT_EQ(t.cellBodies.size(), 1u);
}

TEST_F(NeuronJTest, neuronReadsTheWrittenFileAsTheSameTree)
{
    QV_REQUIRE_PYTHON_MODULES("neuron");
    writeNdf(njSample());
    ASSERT_EQ(neuronJToSwc(QUrl::fromLocalFile(image), QUrl::fromLocalFile(swc), 1.0f), 0);
    // The points as NEURON's importer reads them, then the sections it instantiates (without
    // the second root, which NEURON would take for a second soma).
    const QString script = QStringLiteral(R"PY(
import sys
from neuron import h
h.load_file('stdlib.hoc'); h.load_file('import3d.hoc')
r = h.Import3d_SWC_read(); r.quiet = 1; r.input(sys.argv[1])
for i in range(int(r.id.size())):
    print('%d %d %g %g %g %g %d' % (r.id[i], r.type[i], r.x[i], r.y[i], r.z[i], r.d[i] / 2, r.pid[i]))
lines = [l for l in open(sys.argv[1]) if int(l.split()[0]) < 9]
open(sys.argv[2], 'w').writelines(lines)
r = h.Import3d_SWC_read(); r.quiet = 1; r.input(sys.argv[2])
g = h.Import3d_GUI(r, 0); g.instantiate(None)
print('sections', sum(1 for s in h.allsec()), 'dendrite %.6f' % sum(s.L for s in h.allsec() if not s.name().startswith('soma')))
)PY");
    const QString out = pypeer::run(script, {swc, dir.filePath(QStringLiteral("trunk.swc"))});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // NEURON prints its "no DISPLAY" notice on standard output.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& l) { return !l.at(0).isDigit() && !l.startsWith(QStringLiteral("sections")); }),
                lines.end());
    ASSERT_EQ(lines.size(), qsizetype(kNjExpected.size() + 1)) << out.toStdString();
    for (size_t i = 0; i < kNjExpected.size(); ++i) {
        const NjExpected& e = kNjExpected[i];
        EXPECT_EQ(lines[qsizetype(i)], QStringLiteral("%1 %2 %3 %4 0 %5 %6")
                                           .arg(e.id)
                                           .arg(e.type)
                                           .arg(e.x)
                                           .arg(e.y)
                                           .arg(e.radius)
                                           .arg(e.parent));
    }
    // NEURON builds the soma and at least the trunk and the two branches; their length is the sum
    // of every edge that does not start at the soma (a section begins at the soma's child).
    double dendrite = 0;
    for (const NjExpected& e : kNjExpected) {
        if (e.parent <= 1 || e.id >= 9)
            continue;
        const NjExpected& p = kNjExpected[size_t(e.parent - 1)];
        dendrite += std::hypot(e.x - p.x, e.y - p.y);
    }
    const QStringList last = lines.back().split(QLatin1Char(' '));
    ASSERT_EQ(last.size(), 4);
    EXPECT_GE(last[1].toInt(), 4);
    EXPECT_NEAR(last[3].toDouble(), dendrite, 1e-4);
}

TEST_F(NeuronJTest, missingTracingsAndFilesAreReported)
{
    struct Case {
        const char* what;
        QByteArray ndf;   // empty: no file
        const char* message;
    };
    const Case cases[] = {
        {"no file", QByteArray(), "No cell body found."},
        {"only processes", kNjHeader + njTracing(1, 2, njSegment({{1, 1}, {5, 5}}, 1, 1)), "No cell body found."},
        {"only cell bodies", kNjHeader + njTracing(1, 6, njSegment({{1, 1}, {5, 5}}, 1, 1)) +
                                 njTracing(2, 7, njSegment({{2, 2}}, 1, 2)),
         "No process found."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QFile::remove(dir.filePath(QStringLiteral("cell.ndf")));
        QFile::remove(swc);
        if (!k.ndf.isEmpty())
            writeNdf(k.ndf);
        EXPECT_EQ(neuronJToSwc(QUrl::fromLocalFile(image), QUrl::fromLocalFile(swc), 1.0f), 266);
        EXPECT_EQ(currentErrorText(), QString::fromLatin1(k.message));
        EXPECT_FALSE(QFile::exists(swc));
    }
}

// The output that cannot be written used to return success with no file; now it is reported.
TEST_F(NeuronJTest, unwritableOutputIsReportedNotSilent)
{
    writeNdf(njSample());
    const QString target = dir.filePath(QStringLiteral("no such folder/cell.swc"));
    EXPECT_EQ(neuronJToSwc(QUrl::fromLocalFile(image), QUrl::fromLocalFile(target), 1.0f), 266);
    EXPECT_TRUE(currentErrorText().contains(QStringLiteral("could not be written")));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(NeuronJTest, fileIsFoundByTheImageNameWithoutItsExtension)
{
    writeNdf(njSample(), QStringLiteral("cell.v2.ndf"));
    const QString other = dir.filePath(QStringLiteral("cell.v2.lsm"));
    ASSERT_EQ(neuronJToSwc(QUrl::fromLocalFile(other), QUrl::fromLocalFile(swc), 1.0f), 0);
    QFile f(swc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = f.readAll().split('\n');
    EXPECT_EQ(rows.front(), QByteArray("1\t1\t10.000000\t10.000000\t0.000000\t4.000000\t-1"));
    EXPECT_EQ(rows.size(), qsizetype(kNjExpected.size() + 1));   // the last line ends with its newline
}
