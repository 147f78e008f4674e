// The SWC writer and the numbering spines refer to: file names per origin, line order and
// numbers, types, edge columns, and what NEURON and a plain Python reader make of the files.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"

#include "tests/support/pythonPeer.h"
#include "tests/support/commaLocale.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <clocale>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kWriterSamples = std::string(QV_SAMPLES_DIR) + "/swc/";

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file without its fifteen header lines.
std::string bodyOf(const std::string& path)
{
    const std::string all = slurp(path);
    size_t at = 0;
    for (int i = 0; i < 15 && at != std::string::npos; ++i)
        at = all.find('\n', at) + 1;
    return at == std::string::npos ? std::string() : all.substr(at);
}

void readInto(NsModel* m, const std::string& text)
{
    ASSERT_EQ(ns_model_read_swc_buffer(m, nullptr, text.data(), text.size(), 0, nullptr), 0u);
}

// A soma with a dendrite that forks at (20, 0, 0) and an axon: the tree NEURON's example uses.
const char* const kForkedCell = "1 1 0 0 0 5 -1\n"
                                "2 3 10 0 0 1 1\n"
                                "3 3 20 0 0 1 2\n"
                                "4 3 30 5 0 1 3\n"
                                "5 3 40 10 0 1 4\n"
                                "6 3 30 -5 0 1 3\n"
                                "7 2 -10 0 0 0.5 1\n";

class SwcWriter : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString(); }
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files, QDir::Name); }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(SwcWriter, headerThenTreesNumberedOnThroughOneFile)
{
    NsModel m;
    readInto(&m, std::string(kForkedCell) + "8 1 100 0 0 2 -1\n9 4 100 10 0 1 8\n");
    NsSwcHeader header;
    std::strcpy(header.fields[13], "1.0 1.0 1.0");
    ASSERT_EQ(ns_model_write_swc(&m, &header, path("cell.swc").c_str(), 0), 0u);
    const std::string all = slurp(path("cell.swc"));
    EXPECT_EQ(all.substr(0, 37), "# ORIGINAL_SOURCE \n# CREATURE \n# REGI");
    EXPECT_NE(all.find("\n# SCALE 1.0 1.0 1.0\n\n1 1 "), std::string::npos);
    EXPECT_EQ(bodyOf(path("cell.swc")), "1 1 0.000000 0.000000 0.000000 5.000000 -1\n"
                                        "2 3 10.000000 0.000000 0.000000 1.000000 1\n"
                                        "3 3 20.000000 0.000000 0.000000 1.000000 2\n"
                                        "4 3 30.000000 5.000000 0.000000 1.000000 3\n"
                                        "5 3 40.000000 10.000000 0.000000 1.000000 4\n"
                                        "6 3 30.000000 -5.000000 0.000000 1.000000 3\n"
                                        "7 2 -10.000000 0.000000 0.000000 0.500000 1\n"
                                        "8 1 100.000000 0.000000 0.000000 2.000000 -1\n"
                                        "9 4 100.000000 10.000000 0.000000 1.000000 8\n");
    // Read back, the model is the same.
    NsModel back;
    NsSwcHeader again;
    ASSERT_EQ(ns_model_read_swc(&back, &again, path("cell.swc").c_str(), 0, nullptr), 0u);
    EXPECT_STREQ(again.fields[13], "1.0 1.0 1.0");
    ASSERT_EQ(ns_model_num_vertices(&back), 9u);
    auto a = m.vertices.begin();
    for (auto b = back.vertices.begin(); b != back.vertices.end(); ++a, ++b) {
        EXPECT_EQ((*a)->position[0], (*b)->position[0]);
        EXPECT_EQ((*a)->position[1], (*b)->position[1]);
        EXPECT_EQ((*a)->radius, (*b)->radius);
        EXPECT_EQ((*a)->function_type, (*b)->function_type);
        EXPECT_EQ((*a)->edges.size(), (*b)->edges.size());
    }
}

TEST_F(SwcWriter, oneFilePerOriginNamesAndRestartsTheNumbers)
{
    NsModel m;
    readInto(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 1 9 0 0 1 -1\n4 3 9 1 0 1 3\n5 3 9 2 0 1 4\n");
    struct Case {
        uint64_t flags;
        const char* first;
        const char* second;
    } cases[] = {
        {NS_SWC_FILE_PER_ORIGIN | NS_SWC_ZERO_PAD, "cell0000.swc", "cell0001.swc"},
        {NS_SWC_FILE_PER_ORIGIN | NS_SWC_NUMBER_FROM_ONE, "cell1.swc", "cell2.swc"},
        {NS_SWC_FILE_PER_ORIGIN, "cell0.swc", "cell1.swc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        ASSERT_EQ(ns_model_write_swc(&m, nullptr, path("cell.swc").c_str(), c.flags), 0u);
        EXPECT_EQ(files(), (QStringList{QString::fromLatin1(c.first), QString::fromLatin1(c.second)}));
        EXPECT_EQ(bodyOf(path(c.first)), "1 1 0.000000 0.000000 0.000000 1.000000 -1\n"
                                         "2 3 1.000000 0.000000 0.000000 1.000000 1\n");
        EXPECT_EQ(bodyOf(path(c.second)), "1 1 9.000000 0.000000 0.000000 1.000000 -1\n"
                                          "2 3 9.000000 1.000000 0.000000 1.000000 1\n"
                                          "3 3 9.000000 2.000000 0.000000 1.000000 2\n");
    }
}

TEST_F(SwcWriter, perOriginBaseNamesAndModelsWithoutOrigins)
{
    NsModel one;
    readInto(&one, "1 1 0 0 0 1 -1\n");
    ASSERT_EQ(ns_model_write_swc(&one, nullptr, path("cell.SWC").c_str(), NS_SWC_FILE_PER_ORIGIN | NS_SWC_ZERO_PAD), 0u);
    ASSERT_EQ(ns_model_write_swc(&one, nullptr, path("plain").c_str(), NS_SWC_FILE_PER_ORIGIN), 0u);
    EXPECT_EQ(files(), (QStringList{QStringLiteral("cell.SWC.swc"), QStringLiteral("plain.swc")}));

    NsModel none;
    readInto(&none, "");
    ASSERT_EQ(ns_model_write_swc(&none, nullptr, path("empty.swc").c_str(), NS_SWC_FILE_PER_ORIGIN), 0u);
    EXPECT_EQ(files().size(), 2);
    ASSERT_EQ(ns_model_write_swc(&none, nullptr, path("empty.swc").c_str(), 0), 0u);
    EXPECT_EQ(bodyOf(path("empty.swc")), "");
    EXPECT_EQ(slurp(path("empty.swc")).size(), slurp(path("plain.swc")).size() - bodyOf(path("plain.swc")).size());
}

TEST_F(SwcWriter, overlongPerOriginNameIsRefusedBeforeAnyFile)
{
    NsModel m;
    readInto(&m, "1 1 0 0 0 1 -1\n2 1 5 0 0 1 -1\n");
    // 1024 - 4 (".swc") - 1 (the file number "2") characters reach the limit.
    std::string name = dir_.path().toStdString() + "/";
    name += std::string(1024 - 5 - name.size(), 'n');
    EXPECT_EQ(ns_model_write_swc(&m, nullptr, name.c_str(), NS_SWC_FILE_PER_ORIGIN),
              ns_error_make(NS_ERROR_NAMETOOLONG, NS_ERROR_LEVEL_RECOVERABLE));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_NE(ns_error_code(ns_model_write_swc(&m, nullptr, path("no/such/folder.swc").c_str(), 0)), 0u);
}

TEST_F(SwcWriter, unknownFunctionTypesFollowTheEdgeCount)
{
    NsModel m;
    // Type 7 is no function: an origin writes 1, a fork 5, a line 3, a leaf 6.
    readInto(&m, "1 7 0 0 0 1 -1\n2 7 1 0 0 1 1\n3 7 2 0 0 1 2\n4 7 3 1 0 1 3\n5 7 3 -1 0 1 3\n");
    m.origins.front()->function_type = NS_MODEL_FUNCTION_UNKNOWN;
    (*std::next(m.vertices.begin(), 4))->function_type = 9;   // no function at all writes 0
    ASSERT_EQ(ns_model_write_swc(&m, nullptr, path("t.swc").c_str(), 0), 0u);
    std::istringstream lines(bodyOf(path("t.swc")));
    std::vector<int> types;
    std::string line;
    while (std::getline(lines, line))
        types.push_back(std::stoi(line.substr(line.find(' ') + 1)));
    EXPECT_EQ(types, (std::vector<int>{1, 3, 5, 6, 0}));
}

TEST_F(SwcWriter, edgeColumnsCarrySectionAndOrderBack)
{
    NsModel m;
    readInto(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1 4 2\n3 3 2 0 0 1 2 70000 65537\n");
    ASSERT_EQ(ns_model_write_swc(&m, nullptr, path("e.swc").c_str(), NS_SWC_EDGE_COLUMNS), 0u);
    EXPECT_EQ(bodyOf(path("e.swc")), "1 1 0.000000 0.000000 0.000000 1.000000 -1 0 0\n"
                                     "2 3 1.000000 0.000000 0.000000 1.000000 1 4 2\n"
                                     "3 3 2.000000 0.000000 0.000000 1.000000 2 70000 1\n");
}

// The numbers stored for spines are the writer's line numbers, per file or through one file.
TEST_F(SwcWriter, numberingMatchesTheLinesWritten)
{
    NsModel m;
    readInto(&m, std::string(kForkedCell) + "8 1 100 0 0 2 -1\n9 4 100 10 0 1 8\n");
    // An edge added after reading changes the walk's order: numbers must follow it.
    NsModelVertex* last = m.vertices.back().get();
    NsModelVertex* first = m.vertices.front().get();
    NsModelVertex* extra = ns_model_new_vertex(&m);
    extra->position[0] = -3;
    ASSERT_EQ(ns_model_vertex_add_edge(first, extra, nullptr, nullptr), 0u);
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        ns_model_set_swc_numbers(&m, restart);
        EXPECT_EQ(first->scratch, 1u);
        EXPECT_EQ(extra->scratch, 8u);
        EXPECT_EQ(last->scratch, restart ? 2u : 10u);
    }
    ASSERT_EQ(ns_model_write_swc(&m, nullptr, path("n.swc").c_str(), 0), 0u);
    EXPECT_NE(bodyOf(path("n.swc")).find("\n8 6 -3.000000 0.000000 0.000000 0.000000 1\n"), std::string::npos);
}

// A long neurite written by recursion overflowed a worker's stack; a ring left by editing must
// still end, each vertex written once.
TEST_F(SwcWriter, longNeuritesAndRingsAreWrittenWhole)
{
    NsModel m;
    NsModelVertex* prev = ns_model_new_vertex(&m);
    ASSERT_EQ(ns_model_add_origin(&m, prev), 0u);
    NsModelVertex* root = prev;
    for (int i = 1; i < 200000; ++i) {
        NsModelVertex* v = ns_model_new_vertex(&m);
        v->position[0] = float(i);
        ASSERT_EQ(ns_model_vertex_add_edge(v, prev, nullptr, nullptr), 0u);
        prev = v;
    }
    ASSERT_EQ(ns_model_vertex_add_edge(prev, root, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_write_swc(&m, nullptr, path("long.swc").c_str(), 0), 0u);
    NsModel back;
    ASSERT_EQ(ns_model_read_swc(&back, nullptr, path("long.swc").c_str(), 0, nullptr), 0u);
    EXPECT_EQ(ns_model_num_vertices(&back), 200000u);
    EXPECT_EQ(ns_model_num_edges(&back), 199999u);
    ns_model_set_swc_numbers(&m, false);
    EXPECT_EQ(prev->scratch, 200000u);
}

TEST_F(SwcWriter, decimalPointIsAPointWhateverTheLocale)
{
    NsModel m;
    readInto(&m, "1 1 0.5 0 0 1.25 -1\n");
    NsError e = 0;
    {
        const testlocale::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << "localedef made no German locale";
        e = ns_model_write_swc(&m, nullptr, path("l.swc").c_str(), 0);
    }
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(bodyOf(path("l.swc")), "1 1 0.500000 0.000000 0.000000 1.250000 -1\n");
}

// NEURON's own SWC import of a written file: its sections and their 3-D points are the
// unbranched runs of the tree, each child starting at its parent's end.
TEST_F(SwcWriter, neuronImportsTheWrittenFileAsItsSections)
{
    NsModel m;
    readInto(&m, kForkedCell);
    ASSERT_EQ(ns_model_write_swc(&m, nullptr, path("fork.swc").c_str(), 0), 0u);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys\n"
                          "from neuron import h\n"
                          "h.load_file(\"stdlib.hoc\"); h.load_file(\"import3d.hoc\")\n"
                          "r = h.Import3d_SWC_read(); r.input(sys.argv[1])\n"
                          "h.Import3d_GUI(r, 0).instantiate(None)\n"
                          "for s in h.allsec():\n"
                          "    pts = \" \".join(\"%g,%g,%g,%g\" % (s.x3d(i), s.y3d(i), s.z3d(i), s.diam3d(i)) "
                          "for i in range(int(s.n3d())))\n"
                          "    print(s.name(), int(s.n3d()), pts)\n' '" +
                              path("fork.swc") + "' 2>/dev/null",
                          "", &out));
    EXPECT_EQ(out, "soma[0] 3 -5,0,0,10 0,0,0,10 5,0,0,10\n"
                   "axon[0] 2 0,0,0,1 -10,0,0,1\n"
                   "dend[0] 2 10,0,0,2 20,0,0,2\n"
                   "dend[1] 3 20,0,0,2 30,5,0,2 40,10,0,2\n"
                   "dend[2] 2 20,0,0,2 30,-5,0,2\n");
}

// Files from other programs read and written again: a plain Python reader finds the same
// points, radii, parent links and (for types 1 to 4) types, however the lines were numbered.
TEST_F(SwcWriter, sampleFilesSurviveReadingAndWriting)
{
    for (const char* name : {"neurom_simple.swc", "neurom_Neuron.swc", "morphio_complexe.swc",
                             "morphio_simple-all-types.swc", "neurom_multiple_somata.swc"}) {
        SCOPED_TRACE(name);
        NsModel m;
        ASSERT_EQ(ns_model_read_swc(&m, nullptr, (kWriterSamples + name).c_str(), 0, nullptr), 0u);
        ASSERT_EQ(ns_model_write_swc(&m, nullptr, path("again.swc").c_str(), 0), 0u);
        std::string out;
        ASSERT_TRUE(runPython("-c 'import sys, collections\n"
                              "def rows(p):\n"
                              "    t = open(p, \"rb\").read().decode().replace(\"\\r\", \"\\n\")\n"
                              "    r = {}\n"
                              "    for l in t.split(\"\\n\"):\n"
                              "        f = l.split()\n"
                              "        if not f or f[0].startswith(\"#\"): continue\n"
                              "        r[int(f[0])] = (int(f[1]), tuple(round(float(v), 3) for v in f[2:6]), int(f[6]))\n"
                              "    return [(t, p, r[q][1] if q != -1 else None) for t, p, q in r.values()]\n"
                              "a = rows(sys.argv[1]); b = rows(sys.argv[2])\n"
                              "links = collections.Counter((p, q) for t, p, q in a) == collections.Counter((p, q) for t, p, q in b)\n"
                              "typed = set((p, q) for t, p, q in a if 1 <= t <= 4)\n"
                              "types = collections.Counter(x for x in a if (x[1], x[2]) in typed) == "
                              "collections.Counter(x for x in b if (x[1], x[2]) in typed)\n"
                              "print(len(a), len(b), links, types)' '" +
                                  kWriterSamples + name + "' '" + path("again.swc") + "'",
                              "", &out));
        const size_t n = ns_model_num_vertices(&m);
        EXPECT_EQ(out, std::to_string(n) + " " + std::to_string(n) + " True True\n");
    }
}
