// The SWC batch analyses of the sample tracings against networkx: each file built into a directed
// graph of its own parent ids (parent -> child, whatever the numbering and line order), its
// segments cut along the tree walked from the root, neurites starting at any soma point, their orders and planar lengths, the Sholl crossings
// of every edge and the folder's means and standard errors worked out there.
#include "lib/QvNeuron/ns/src/gui/bonfireFolderStats.h"
#include "tests/lib/QvNeuron/ns/src/gui/swcFixtures.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace bonfire;

namespace {

const char* const kNetworkxBatch = R"PY(
import math, os, sys
import networkx as nx

folder, scale, step, shells = sys.argv[1], float(sys.argv[2]), 13.5, 89
limits = (2, 3)

def parse(path):
    nodes = []
    for line in open(path, 'rb').read().decode('latin-1').split('\n'):
        if line.startswith('#'):
            continue
        t = line.split()
        if len(t) < 7:
            continue
        try:
            nodes.append((int(t[0]), int(t[1]), float(t[2]) * scale, float(t[3]) * scale, float(t[4]) * scale,
                          float(t[5]), int(t[6])))
        except ValueError:
            pass
    return nodes

def stat(v):
    if not v:
        return (0.0, 0.0)
    s, q, n = sum(v), sum(x * x for x in v), len(v)
    return (s / n, math.sqrt(max(0.0, q - s * s / n)) / n)

def group(k, lim):
    return 0 if k < lim[0] else (2 if k >= lim[1] else 1)

cells = []
for root, dirs, files in os.walk(folder):
    for name in sorted(files):
        if not name.lower().endswith('.swc'):
            continue
        rows = parse(os.path.join(root, name))
        n = len(rows)
        # The tree of the parent ids: one root, every parent a node, all reached from the root.
        by_id = {r[0]: r for r in rows}
        roots = [r[0] for r in rows if r[6] < 0]
        if n == 0 or len(by_id) != n or len(roots) != 1 or any(r[6] >= 0 and r[6] not in by_id for r in rows):
            print('file %s rejected' % name)
            continue
        g = nx.DiGraph()
        g.add_nodes_from(by_id)
        g.add_edges_from((r[6], r[0]) for r in rows if r[6] >= 0)
        top = roots[0]
        if len(nx.descendants(g, top)) != n - 1:
            print('file %s rejected' % name)
            continue
        types = {r[0]: r[1] for r in rows}
        nodes = {r[0]: r[1:] for r in rows}
        parent = {w: u for u, w in g.edges()}
        soma = lambda v: v == top or types[v] == 1
        bad = 0
        for v in g.nodes:
            if v == top:
                continue
            if types[v] != 1:
                bad += g.out_degree(v) >= 3
            else:
                bad += not soma(parent[v])
        if bad:
            print('file %s rejected' % name)
            continue
        seg_of, segs = {}, []   # segs: [parent segment, length, last node, child segments]
        for v in nx.dfs_preorder_nodes(g, top):
            if soma(v):
                continue
            u = parent[v]
            if soma(u) or g.out_degree(u) == 2:
                segs.append([seg_of.get(u) if not soma(u) else None, 0.0, v, []])
                if not soma(u):
                    segs[seg_of[u]][3].append(len(segs) - 1)
                seg_of[v] = len(segs) - 1
            else:
                seg_of[v] = seg_of[u]
                segs[seg_of[v]][2] = v
            a, b = nodes[u], nodes[v]
            segs[seg_of[v]][1] += math.hypot(b[1] - a[1], b[2] - a[2])
        orders = []
        for i, s in enumerate(segs):
            terminal = g.out_degree(s[2]) == 0
            co = 1 if s[0] is None else orders[s[0]][0] + 1
            rit = 1 if s[0] is None else (3 if terminal else 2)
            orders.append([co, rit, 1 if terminal else 0])
        for i in reversed(range(len(segs))):
            ch = [orders[c][2] for c in segs[i][3]]
            if len(ch) == 2:
                orders[i][2] = ch[0] + 1 if ch[0] == ch[1] else max(ch)
        c0 = nodes[top]
        radii = [s * step + c0[4] for s in range(shells)]
        def dist(p):
            dx, dy, dz = p[1] - c0[1], p[2] - c0[2], p[3] - c0[3]
            return math.sqrt(dx * dx + dy * dy + dz * dz)
        by_scheme = []
        for scheme in range(3):
            counts = {}
            for v, s in seg_of.items():
                k = orders[s][scheme]
                if k < 1:
                    continue
                d, p = dist(nodes[v]), dist(nodes[parent[v]])
                row = counts.setdefault(k, [0] * shells)
                for i, r in enumerate(radii):
                    if (p < r <= d) or (d <= r < p):
                        row[i] += 1
            by_scheme.append(counts)
        total = [sum(c[i] for c in by_scheme[1].values()) for i in range(shells)]
        groups = [[[sum(c[i] for k, c in by_scheme[s].items() if group(k, limits) == j) for j in range(3)]
                   for i in range(shells)] for s in range(3)]
        lengths = [[[segs[i][1] for i in range(len(segs)) if group(orders[i][s], limits) == j] for j in range(3)]
                   for s in range(3)]
        outside = [v for v in g.nodes if not soma(v)]
        bt = (sum(g.out_degree(v) == 2 for v in outside), sum(g.out_degree(v) == 0 for v in outside))
        seglen = [s[1] for s in segs]
        print('file %s accepted %d %d %d %d %.17g' % (name, n, len(segs), bt[0], bt[1], sum(seglen)))
        print('sholl %s %s' % (name, ' '.join(map(str, total))))
        cells.append(dict(total=total, groups=groups, lengths=lengths, bt=bt, nseg=len(segs),
                          total_len=sum(seglen), mean_len=sum(seglen) / len(segs) if segs else 0.0))

def out(key, v):
    print('stat %s %.17g %.17g' % ((key,) + stat(v)))
print('cells %d' % len(cells))
for i in range(shells):
    out('total/%d' % i, [c['total'][i] for c in cells])
    for s in range(3):
        for j in range(3):
            out('group/%d/%d/%d' % (s, i, j), [c['groups'][s][i][j] for c in cells])
out('summary/0', [c['nseg'] for c in cells])
out('summary/1', [c['mean_len'] for c in cells])
out('summary/2', [c['total_len'] for c in cells])
for s in range(3):
    for j in range(3):
        out('count/%d/%d' % (s, j), [len(c['lengths'][s][j]) for c in cells])
        out('length/%d/%d' % (s, j), [x for c in cells for x in c['lengths'][s][j]])
out('bt/0', [c['bt'][0] for c in cells])
out('bt/1', [c['bt'][1] for c in cells])
)PY";

struct NetworkxBatch {
    std::map<QString, bool> accepted;
    std::map<QString, QStringList> fileFacts;  // nodes, segments, branch, terminal, total length
    std::map<QString, std::vector<int32_t>> sholl;
    std::map<QString, Stat> stats;
    int cells = -1;
    QString error;
};

NetworkxBatch networkxBatch(const QString& folder, double scale)
{
    NetworkxBatch b;
    const QString out = pypeer::run(QString::fromUtf8(kNetworkxBatch), {folder, QString::number(scale, 'g', 17)});
    if (out.startsWith(QLatin1String("ERROR"))) {
        b.error = out;
        return b;
    }
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList w = line.split(QLatin1Char(' '));
        if (w[0] == QLatin1String("file")) {
            b.accepted[w[1]] = w[2] == QLatin1String("accepted");
            b.fileFacts[w[1]] = w.mid(3);
        } else if (w[0] == QLatin1String("sholl")) {
            for (qsizetype i = 2; i < w.size(); ++i)
                b.sholl[w[1]].push_back(w[i].toInt());
        } else if (w[0] == QLatin1String("stat")) {
            b.stats[w[1]] = {w[2].toDouble(), w[3].toDouble()};
        } else if (w[0] == QLatin1String("cells")) {
            b.cells = w[1].toInt();
        }
    }
    return b;
}

void expectStat(const std::map<QString, Stat>& peer, const QString& key, const Stat& ours)
{
    const auto it = peer.find(key);
    ASSERT_NE(it, peer.end()) << key.toStdString();
    const double tol = 1e-9 * std::max(1.0, std::fabs(it->second.mean));
    EXPECT_NEAR(ours.mean, it->second.mean, tol) << key.toStdString();
    EXPECT_NEAR(ours.sem, it->second.sem, 1e-9 * std::max(1.0, std::fabs(it->second.sem))) << key.toStdString();
}

} // namespace

TEST(BonfireNetworkx, EverySampleTracingMatchesItsNetworkxTree)
{
    QV_REQUIRE_PYTHON_MODULES("networkx");
    const QString folder = QDir(swcfix::samplePath("")).absolutePath();
    // At scale 20 the small samples reach across many shells.
    for (const double scale : {1.0, 20.0}) {
        const NetworkxBatch peer = networkxBatch(folder, scale);
        ASSERT_TRUE(peer.error.isEmpty()) << peer.error.toStdString();
        ASSERT_GE(peer.accepted.size(), 10u);
        int accepted = 0, crossings = 0;
        for (const auto& [name, ok] : peer.accepted) {
            Analysis a;
            a.coordinateScale = scale;
            const statusT st = bonfireAnalyseBytes(a, swcfix::readSample(name.toUtf8().constData()));
            EXPECT_EQ(st == 0, ok) << name.toStdString();
            if (st != 0 || !ok)
                continue;
            ++accepted;
            const QStringList f = peer.fileFacts.at(name);
            EXPECT_EQ(qsizetype(a.nodes.size()), f[0].toLongLong()) << name.toStdString();
            EXPECT_EQ(qsizetype(a.segments.size()), f[1].toLongLong()) << name.toStdString();
            EXPECT_EQ(bonfireBranchTerminalCount(a), (std::array<int32_t, 2>{f[2].toInt(), f[3].toInt()})) << name.toStdString();
            double total = 0;
            for (const PSWCunit& s : a.segments)
                total += s.length;
            EXPECT_NEAR(total, f[4].toDouble(), 1e-9 * std::max(1.0, total)) << name.toStdString();
            ASSERT_FALSE(a.shollByOrder[1].empty());
            EXPECT_EQ(a.shollByOrder[1][0], peer.sholl.at(name)) << name.toStdString();
            for (int32_t c : a.shollByOrder[1][0])
                crossings += c > 0;
        }
        // Files with segments and crossings are among them, not only the degenerate ones.
        EXPECT_GE(accepted, 5);
        EXPECT_GE(crossings, scale > 1 ? 40 : 5) << scale;
    }
}

TEST(BonfireNetworkx, TheSampleFolderSummaryMatchesNetworkx)
{
    QV_REQUIRE_PYTHON_MODULES("networkx");
    const QString folder = QDir(swcfix::samplePath("")).absolutePath();
    for (const double scale : {1.0, 20.0}) {
        const NetworkxBatch peer = networkxBatch(folder, scale);
        ASSERT_TRUE(peer.error.isEmpty()) << peer.error.toStdString();
        ASSERT_GE(peer.cells, 2);

        Analysis a;
        a.coordinateScale = scale;
        ASSERT_EQ(collectSwcFolderStats(a, {QUrl::fromLocalFile(folder)}), 0);
        ASSERT_EQ(a.folderCellCounts, std::vector<int32_t>{peer.cells});
        EXPECT_EQ(a.folderNames, QStringList{"swc"});
        ASSERT_EQ(a.shollTotalStats[0].size(), 89u);
        for (size_t i = 0; i < 89; ++i) {
            expectStat(peer.stats, QStringLiteral("total/%1").arg(i), a.shollTotalStats[0][i]);
            for (size_t s = 0; s < 3; ++s)
                for (size_t j = 0; j < 3; ++j)
                    expectStat(peer.stats, QStringLiteral("group/%1/%2/%3").arg(s).arg(i).arg(j), a.shollGroupStats[s][0][i][j]);
        }
        for (size_t j = 0; j < 3; ++j)
            expectStat(peer.stats, QStringLiteral("summary/%1").arg(j), a.segmentSummaryStats[0][j]);
        for (size_t s = 0; s < 3; ++s)
            for (size_t j = 0; j < 3; ++j) {
                expectStat(peer.stats, QStringLiteral("count/%1/%2").arg(s).arg(j), a.segmentCountStats[s][0][j]);
                expectStat(peer.stats, QStringLiteral("length/%1/%2").arg(s).arg(j), a.segmentLengthStats[s][0][j]);
            }
        expectStat(peer.stats, QStringLiteral("bt/0"), a.branchTerminalStats[0][0]);
        expectStat(peer.stats, QStringLiteral("bt/1"), a.branchTerminalStats[0][1]);
    }
}
