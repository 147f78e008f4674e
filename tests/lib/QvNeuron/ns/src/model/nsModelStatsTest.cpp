// Branch statistics by centrifugal order against a Python walk of the same SWC, and the table's
// layout on small trees.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-stats.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The branches of every soma exit, orders growing by one below each fork, as "order length
// diameter" lines sorted.
const char* const kPythonBranches =
    "-c 'import sys, math\n"
    "rows = {}\n"
    "for l in open(sys.argv[1]).read().replace(\"\\r\", \"\\n\").split(\"\\n\"):\n"
    "    f = l.split()\n"
    "    if f and not f[0].startswith(\"#\"): rows[int(f[0])] = (int(f[1]), [float(x) for x in f[2:5]], float(f[5]), int(f[6]))\n"
    "kids = {n: [] for n in rows}\n"
    "for n, r in rows.items():\n"
    "    if r[3] != -1: kids[r[3]].append(n)\n"
    "out = []\n"
    "def walk(n, o, start):\n"
    "    stack = [(n, o, start, 0.0, 0, 0.0)]\n"
    "    while stack:\n"
    "        n, o, prev, L, c, d = stack.pop()\n"
    "        t, p, r, _ = rows[n]\n"
    "        L += math.dist(prev, p); c += 1; d += 2 * r\n"
    "        k = kids[n]\n"
    "        if not k: out.append((o, L + r, d / c)); continue\n"
    "        if len(k) == 1: stack.append((k[0], o, p, L, c, d)); continue\n"
    "        out.append((o, L, d / c))\n"
    "        for m in k: stack.append((m, o + 1, p, 0.0, 0, 0.0))\n"
    "for n, r in rows.items():\n"
    "    if r[3] == -1:\n"
    "        soma = [n]; i = 0\n"
    "        while i < len(soma):\n"
    "            for m in kids[soma[i]]:\n"
    "                if rows[m][0] == 1: soma.append(m)\n"
    "                else: walk(m, 1, rows[soma[i]][1])\n"
    "            i += 1\n"
    "for o, L, d in sorted(out): print(\"%d %.2f %.2f\" % (o, L, d))' ";

std::vector<std::string> branchLines(const std::string& statsFile)
{
    std::ifstream in(statsFile);
    std::string line;
    struct Row {
        long long o;
        double len, diam;
    };
    std::vector<Row> rows;
    bool second = false;
    while (std::getline(in, line)) {
        if (line.find("LENGTH") != std::string::npos) {
            second = true;
            continue;
        }
        unsigned long long c = 0;
        long long o = 0;
        double len = 0, diam = 0;
        if (second && std::sscanf(line.c_str(), "%llu %lld %lf %lf", &c, &o, &len, &diam) == 4)
            rows.push_back(Row{o, len, diam});
    }
    // Python sorts the tuples numerically: so do we.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.o != b.o ? a.o < b.o : a.len != b.len ? a.len < b.len : a.diam < b.diam;
    });
    std::vector<std::string> out;
    for (const Row& r : rows) {
        char text[64];
        std::snprintf(text, sizeof text, "%lld %.2f %.2f", r.o, r.len, r.diam);
        out.push_back(text);
    }
    return out;
}

class ModelStats : public ::testing::Test {
protected:
    std::string path(const char* name) const { return QDir(dir_.path()).filePath(QString::fromLatin1(name)).toStdString(); }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(ModelStats, branchesMatchAPythonWalkOfTheSameFile)
{
    const std::string samples = std::string(QV_SAMPLES_DIR) + "/swc/";
    for (const char* name : {"neurom_simple.swc", "neurom_Neuron.swc", "morphio_complexe.swc"}) {
        SCOPED_TRACE(name);
        NsModel m;
        ASSERT_EQ(ns_model_read_swc(&m, nullptr, (samples + name).c_str(), 0, nullptr), 0u);
        ASSERT_EQ(ns_model_label_edges(&m, NS_MODEL_EDGE_LABELING_CENTRIFUGAL), 0u);
        NsModelStats stats;
        ASSERT_EQ(ns_model_stats_construct(&stats, &m), 0u);
        ASSERT_EQ(ns_model_stats_write(&stats, path("stats.txt").c_str()), 0u);
        ns_model_stats_destruct(&stats);
        std::string out;
        ASSERT_TRUE(runPython(std::string(kPythonBranches) + "'" + samples + name + "'", "", &out)) << out;
        std::string mine;
        for (const std::string& l : branchLines(path("stats.txt")))
            mine += l + "\n";
        EXPECT_EQ(mine, out);
        EXPECT_FALSE(out.empty());
    }
}

TEST_F(ModelStats, aForkGivesTheStemAndTwoTipsAndEmptyOrdersGetZeroRows)
{
    NsModel m;
    const std::string swc = "1 1 0 0 0 3 -1\n2 3 3 0 0 1 1\n3 3 6 0 0 1 2\n4 3 9 4 0 0.5 3\n5 3 6 4 0 0.5 3\n";
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
    ASSERT_EQ(ns_model_label_edges(&m, NS_MODEL_EDGE_LABELING_CENTRIFUGAL), 0u);
    // Relabel the tips 3 to leave order 2 empty.
    for (const auto& v : m.vertices)
        for (NsModelEdgeLink& e : v->edges)
            if (e.data.order == 2)
                e.data.order = 3;
    NsModelStats stats;
    ASSERT_EQ(ns_model_stats_construct(&stats, &m), 0u);
    ASSERT_EQ(stats.lists.size(), 1u);
    ASSERT_EQ(stats.lists[0].size(), 3u);
    EXPECT_FLOAT_EQ(stats.lists[0][0].length, 6);          // stem to the fork, no radius added
    EXPECT_FLOAT_EQ(stats.lists[0][0].mean_diameter, 2);
    EXPECT_FLOAT_EQ(stats.lists[0][1].length, 5.5f);       // 5 plus the tip's radius
    EXPECT_FLOAT_EQ(stats.lists[0][2].length, 4.5f);
    ASSERT_EQ(ns_model_stats_write(&stats, path("s.txt").c_str()), 0u);
    ns_model_stats_destruct(&stats);
    std::ifstream in(path("s.txt"));
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("     0\t     1\t     1\t      6.00\t      0.00\t      2.00\t      0.00\n"
                       "     0\t     2\t     0\t      0.00\t      0.00\t      0.00\t      0.00\n"
                       "     0\t     3\t     2\t      5.00\t      0.50\t      1.00\t      0.00\n"),
              std::string::npos)
        << all;

    NsModel none;
    NsModelStats empty;
    ASSERT_EQ(ns_model_stats_construct(&empty, &none), 0u);
    ASSERT_EQ(ns_model_stats_write(&empty, path("e.txt").c_str()), 0u);
    std::ifstream e(path("e.txt"));
    std::string text((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);   // header, blank line, second header
}
