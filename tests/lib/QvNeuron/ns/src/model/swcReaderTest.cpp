// The SWC reader against files written by other programs (read in place) and small texts.
// Counts and coordinates are checked against a second, independent parse of the same file.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "tests/support/commaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kSamples = std::string(QV_SAMPLES_DIR) + "/swc/";

struct Row {
    long long number, type;
    double x, y, z, r;
    long long parent;
};

// A plain token parse: CR and LF both end lines, "#" lines and blank lines are skipped.
std::vector<Row> independentRows(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : all)
        if (c == '\r')
            c = '\n';
    std::istringstream lines(all);
    lines.imbue(std::locale::classic());
    std::vector<Row> rows;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string first;
        if (!(fields >> first) || first[0] == '#')
            continue;
        Row r{};
        r.number = std::stoll(first);
        fields >> r.type >> r.x >> r.y >> r.z >> r.r >> r.parent;
        rows.push_back(r);
    }
    return rows;
}

std::vector<NsModelVertex*> swcVertexList(NsModel& m)
{
    std::vector<NsModelVertex*> v;
    for (auto& p : m.vertices)
        v.push_back(p.get());
    return v;
}

NsError readText(NsModel* m, const std::string& text, int64_t* line = nullptr, NsSwcHeader* header = nullptr)
{
    return ns_model_read_swc_buffer(m, header, text.data(), text.size(), 0, line);
}

int indexOf(const std::vector<NsModelVertex*>& list, const NsModelVertex* v)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == v)
            return int(i);
    return -1;
}

} // namespace

// Whole files from other programs: every vertex with its position, radius and parent link, as a
// second parse of the same file gives them.
TEST(SwcSampleFiles, matchAnIndependentParse)
{
    for (const char* name : {"neurom_simple.swc", "neurom_Neuron.swc", "neurom_Single_apical.swc",
                             "morphio_simple-windows-eol.swc", "morphio_simple-trailing-space.swc",
                             "morphio_complexe.swc", "morphio_simple-all-types.swc", "neurom_three_pt_soma.swc",
                             "neurom_multiple_somata.swc", "morphio_no_soma.swc"}) {
        SCOPED_TRACE(name);
        const std::string path = kSamples + name;
        const std::vector<Row> rows = independentRows(path);
        ASSERT_FALSE(rows.empty());
        NsModel m;
        int64_t lines = -1;
        ASSERT_EQ(ns_model_read_swc(&m, nullptr, path.c_str(), 0, &lines), 0u);
        EXPECT_GT(lines, int64_t(rows.size()) - 1);
        const auto v = swcVertexList(m);
        ASSERT_EQ(v.size(), rows.size());
        size_t roots = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NEAR(v[i]->position[0], rows[i].x, 1e-4 * (1 + std::abs(rows[i].x)));
            EXPECT_NEAR(v[i]->position[1], rows[i].y, 1e-4 * (1 + std::abs(rows[i].y)));
            EXPECT_NEAR(v[i]->position[2], rows[i].z, 1e-4 * (1 + std::abs(rows[i].z)));
            EXPECT_NEAR(v[i]->radius, rows[i].r, 1e-5);
            if (rows[i].parent == -1) {
                ++roots;
                EXPECT_TRUE(ns_model_vertex_is_origin(v[i]));
            } else {
                // The edge to the parent is the first one the vertex got.
                ASSERT_FALSE(v[i]->edges.empty());
                EXPECT_EQ(indexOf(v, v[i]->edges.front().dest), int(rows[i].parent - 1));
                EXPECT_EQ(v[i]->edges.front().mirror->dest, v[i]);
            }
        }
        EXPECT_EQ(m.origins.size(), roots);
        EXPECT_EQ(ns_model_num_edges(&m), rows.size() - roots);
    }
}

// The documented drawing of NeuroM's simple neuron: a soma at the origin, a basal dendrite up
// to a fork at (0, 5) and an axon down to a fork at (0, -4).
TEST(SwcSampleFiles, simpleNeuronHasItsDocumentedShapeAndFunctions)
{
    NsModel m;
    ASSERT_EQ(ns_model_read_swc(&m, nullptr, (kSamples + "neurom_simple.swc").c_str(), 0, nullptr), 0u);
    const auto v = swcVertexList(m);
    ASSERT_EQ(v.size(), 9u);
    const float fork[2][2] = {{0, 5}, {0, -4}};
    EXPECT_EQ(v[2]->position[0], fork[0][0]);
    EXPECT_EQ(v[2]->position[1], fork[0][1]);
    EXPECT_EQ(v[6]->position[1], fork[1][1]);
    EXPECT_EQ(v[3]->position[0], -5.0f);
    EXPECT_EQ(v[3]->radius, 0.0f);
    EXPECT_EQ(v[0]->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    for (int i : {1, 2, 3, 4})
        EXPECT_EQ(v[i]->function_type, uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE)) << i;
    for (int i : {5, 6, 7, 8})
        EXPECT_EQ(v[i]->function_type, uint32_t(NS_MODEL_FUNCTION_AXON)) << i;
    // Edges take the function of the non-soma end: the soma's two edges are basal and axon.
    ASSERT_EQ(v[0]->edges.size(), 2u);
    EXPECT_EQ(v[0]->edges.front().data.function_type, uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE));
    EXPECT_EQ(v[0]->edges.back().data.function_type, uint32_t(NS_MODEL_FUNCTION_AXON));
    EXPECT_EQ(v[2]->edges.size(), 3u);   // the fork
    for (const auto& p : m.vertices)
        EXPECT_EQ(p->flags & NS_MODEL_VERTEX_FLAG_ORIGIN_OK, uint64_t(NS_MODEL_VERTEX_FLAG_ORIGIN_OK));
}

// Files from other programs that break the numbering rules: refused at the first bad line, what
// came before stays.
TEST(SwcSampleFiles, badNumberingIsRefusedAtItsLine)
{
    struct Case {
        const char* name;
        size_t kept;
    };
    for (const Case c : {Case{"neurom_sample_disordered.swc", 0}, Case{"neurom_Neuron_missing_ids.swc", 6},
                         Case{"neurom_bifurcating_soma.swc", 0}}) {
        SCOPED_TRACE(c.name);
        const std::string path = kSamples + c.name;
        NsModel m;
        int64_t line = 0;
        const NsError e = ns_model_read_swc(&m, nullptr, path.c_str(), 0, &line);
        EXPECT_EQ(ns_error_code(e), uint32_t(NS_ERROR_INVAL));
        EXPECT_EQ(ns_error_level(e), uint32_t(NS_ERROR_LEVEL_RECOVERABLE));
        EXPECT_STREQ(ns_error_code_to_string(e), "Invalid argument.");
        EXPECT_EQ(m.vertices.size(), c.kept);
        // The counter names the refused line: it holds the first data line after the kept ones.
        std::ifstream in(path);
        std::string text;
        size_t data = 0;
        int64_t at = 0;
        while (std::getline(in, text)) {
            ++at;
            const auto first = text.find_first_not_of(" \t\r");
            if (first == std::string::npos || text[first] == '#')
                continue;
            if (data++ == c.kept)
                break;
        }
        EXPECT_EQ(line, at);
    }
}

TEST(SwcReader, missingFileIsNoSuchFile)
{
    NsModel m;
    int64_t line = 7;
    const NsError e = ns_model_read_swc(&m, nullptr, "/nonexistent/dir/cell.swc", 0, &line);
    EXPECT_EQ(ns_error_code(e), uint32_t(NS_ERROR_NOENT));
    EXPECT_STREQ(ns_error_code_to_string(e), "No such file or directory.");
    EXPECT_EQ(line, 0);
    EXPECT_TRUE(m.vertices.empty());
}

// Every failure to open or read gave "No such file or directory." or "Input/output error.",
// whatever the cause; the file layer's error says why. A directory opens but cannot be read.
TEST(SwcReader, aFileThatCannotBeReadSaysWhy)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "swcReaderDir.swc";
    std::filesystem::create_directories(dir);
    NsModel m;
    int64_t line = 7;
    const NsError e = ns_model_read_swc(&m, nullptr, dir.c_str(), 0, &line);
    EXPECT_EQ(ns_error_code(e), uint32_t(NS_ERROR_ISDIR));
    EXPECT_STREQ(ns_error_code_to_string(e), "Is a directory.");
    EXPECT_EQ(line, 0);
    EXPECT_TRUE(m.vertices.empty());
    std::filesystem::remove(dir);
}

TEST(SwcReader, refusesLinesThatBreakTheRules)
{
    struct Case {
        const char* what;
        const char* text;
        size_t kept;
        int64_t line;
    };
    const Case cases[] = {
        {"numbers start at 0", "0 1 0 0 0 1 -1\n", 0, 1},
        {"a number is skipped", "1 1 0 0 0 1 -1\n3 3 1 0 0 1 1\n", 1, 2},
        {"a number repeats", "1 1 0 0 0 1 -1\n1 3 1 0 0 1 1\n", 1, 2},
        {"parent 0", "1 1 0 0 0 1 -1\n2 3 1 0 0 1 0\n", 1, 2},
        {"parent is the line itself", "1 1 0 0 0 1 -1\n2 3 1 0 0 1 2\n", 1, 2},
        {"parent comes later", "1 1 0 0 0 1 -1\n2 3 1 0 0 1 3\n3 3 1 0 0 1 1\n", 1, 2},
        {"parent below -1", "1 1 0 0 0 1 -2\n", 0, 1},
        {"six fields", "1 1 0 0 0 1 -1\n2 3 1 0 0 1\n", 1, 2},
        {"a word where a number goes", "# c\n1 1 0 0 0 1 -1\n2 axon 1 0 0 1 1\n", 1, 3},
        {"a field is not a number", "1 1 0 0 zero 1 -1\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NsModel m;
        int64_t line = 0;
        EXPECT_EQ(ns_error_code(readText(&m, c.text, &line)), uint32_t(NS_ERROR_INVAL));
        EXPECT_EQ(m.vertices.size(), c.kept);
        EXPECT_EQ(line, c.line);
    }
}

TEST(SwcReader, lineEndsOfEveryKindAndNoEndAtAll)
{
    for (const char* text : {"1 1 0 0 0 1 -1\n2 3 4 5 6 0.5 1\n3 3 7 8 9 0.25 2\n",
                             "1 1 0 0 0 1 -1\r\n2 3 4 5 6 0.5 1\r\n3 3 7 8 9 0.25 2\r\n",
                             "1 1 0 0 0 1 -1\r2 3 4 5 6 0.5 1\r3 3 7 8 9 0.25 2\r",
                             "1 1 0 0 0 1 -1\n2 3 4 5 6 0.5 1\r\n3 3 7 8 9 0.25 2"}) {
        NsModel m;
        int64_t line = 0;
        ASSERT_EQ(readText(&m, text, &line), 0u) << text;
        EXPECT_EQ(line, 3);
        const auto v = swcVertexList(m);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[2]->position[0], 7.0f);
        EXPECT_EQ(v[2]->position[2], 9.0f);
        EXPECT_EQ(v[2]->radius, 0.25f);
        EXPECT_EQ(v[2]->edges.front().dest, v[1]);
    }
}

TEST(SwcReader, commentsFillTheHeaderFieldsTheyName)
{
    NsSwcHeader header;
    std::strcpy(header.fields[1], "kept");
    const std::string text = "#   SCALE 1.0 1.0 1.0\n"
                             "# ORIGINAL_SOURCE  lab scope \n"
                             "#FIELD/LAYER L2/3\n"
                             "# TYPEXYZ pyramidal\n"
                             "# creature mouse\n"
                             "# just a note\n"
                             "1 1 0 0 0 1 -1\n";
    NsModel m;
    ASSERT_EQ(readText(&m, text, nullptr, &header), 0u);
    EXPECT_STREQ(header.fields[13], "1.0 1.0 1.0");
    EXPECT_STREQ(header.fields[0], "lab scope ");
    EXPECT_STREQ(header.fields[3], "L2/3");
    // Keys are matched over their own length, case-sensitively.
    EXPECT_STREQ(header.fields[4], "XYZ pyramidal");
    EXPECT_STREQ(header.fields[1], "kept");
    EXPECT_EQ(m.vertices.size(), 1u);
    EXPECT_STREQ(ns_swc_header_key(10), "SHINKAGE_CORRECTION");
    EXPECT_EQ(ns_swc_header_key(14), nullptr);
}

TEST(SwcReader, longHeaderValueIsCutTo255Characters)
{
    NsSwcHeader header;
    const std::string text = "# CONTRIBUTOR " + std::string(600, 'a') + "\n1 1 0 0 0 1 -1\n";
    NsModel m;
    ASSERT_EQ(readText(&m, text, nullptr, &header), 0u);
    EXPECT_EQ(std::strlen(header.fields[5]), 255u);
}

// A line longer than the 1023-character buffer is read in pieces: its rest becomes a line.
TEST(SwcReader, overlongLineIsReadInPieces)
{
    const std::string pad(1100, ' ');
    const std::string text = "1 1 0 0 0 1 -1\n" + pad + "2 3 1 0 0 1 1\n";
    NsModel m;
    int64_t line = 0;
    ASSERT_EQ(readText(&m, text, &line), 0u);
    EXPECT_EQ(m.vertices.size(), 2u);
    EXPECT_EQ(line, 3);
}

// A comment longer than the buffer: its rest was read as a vertex line and the file refused.
// The rest is still the comment, however many pieces it takes, and the header field keeps its
// first 255 characters.
TEST(SwcReader, overlongCommentStaysAComment)
{
    const std::string words = "1 1 0 0 0 1 -1 ";
    std::string longText;
    while (longText.size() < 2500)
        longText += words;
    const std::string text = "# CREATURE " + longText + "\n# " + longText + "\r\n1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n";
    NsSwcHeader header;
    NsModel m;
    ASSERT_EQ(readText(&m, text, nullptr, &header), 0u);
    ASSERT_EQ(m.vertices.size(), 2u);
    EXPECT_EQ(m.origins.size(), 1u);
    EXPECT_EQ(std::string(header.fields[1]), longText.substr(0, 255));
}

TEST(SwcReader, edgeColumnsAndTypes)
{
    const std::string text = "1 2 0 0 0 1 -1\n"     // an origin of type 2 becomes an axon origin
                             "2 7 1 0 0 1 1 5 3\n"  // type 7: unknown function; section 5, order 3
                             "3 4 2 0 0 1 2 70000 65539\n"
                             "4 9 3 0 0 1 -1\n";    // an origin of another type stays soma
    NsModel m;
    ASSERT_EQ(readText(&m, text), 0u);
    const auto v = swcVertexList(m);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0]->function_type, uint32_t(NS_MODEL_FUNCTION_AXON));
    EXPECT_EQ(v[1]->function_type, uint32_t(NS_MODEL_FUNCTION_UNKNOWN));
    EXPECT_EQ(v[2]->function_type, uint32_t(NS_MODEL_FUNCTION_APICAL_DENDRITE));
    EXPECT_EQ(v[3]->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    EXPECT_EQ(m.origins.size(), 2u);
    const NsModelEdgeLink& e12 = v[1]->edges.front();
    EXPECT_EQ(e12.data.section, 5u);
    EXPECT_EQ(e12.data.order, 3u);
    EXPECT_EQ(e12.mirror->data.section, 5u);
    EXPECT_EQ(e12.mirror->data.order, 3u);
    // The order keeps its low 16 bits.
    EXPECT_EQ(v[2]->edges.front().data.section, 70000u);
    EXPECT_EQ(v[2]->edges.front().data.order, 3u);
}

TEST(SwcReader, decimalPointIsAPointWhateverTheLocale)
{
    // A German desktop's locale would read "0.5" as 0; the reader must not care.
    NsModel m;
    NsError e = 0;
    {
        const testlocale::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << "localedef made no German locale";
        e = readText(&m, "1 1 0.5 1.25 2 0.75 -1\n");
    }
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(m.vertices.front()->position[0], 0.5f);
    EXPECT_EQ(m.vertices.front()->radius, 0.75f);
}

TEST(SwcReader, readingAddsToAModelAndIdsKeepRising)
{
    NsModel m;
    ASSERT_EQ(readText(&m, "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n"), 0u);
    ASSERT_EQ(readText(&m, "1 1 5 0 0 1 -1\n"), 0u);
    const auto v = swcVertexList(m);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(m.origins.size(), 2u);
    EXPECT_LT(v[0]->id, v[1]->id);
    EXPECT_LT(v[1]->id, v[2]->id);
    EXPECT_GE(v[0]->id, 101u);
}

TEST(SwcReader, emptyAndCommentOnlyInputsGiveAnEmptyModel)
{
    for (const char* text : {"", "\n\n", "# only\r\n#\n   \t\n"}) {
        NsModel m;
        EXPECT_EQ(readText(&m, text), 0u);
        EXPECT_TRUE(m.vertices.empty());
    }
    NsModel m;
    EXPECT_EQ(ns_model_read_swc_buffer(&m, nullptr, nullptr, 0, 0, nullptr), 0u);
    EXPECT_EQ(ns_error_code(ns_model_read_swc_buffer(nullptr, nullptr, "", 0, 0, nullptr)), uint32_t(NS_ERROR_INVAL));
}

namespace {

std::vector<uint32_t> edgeFunctions(const NsModel& m)
{
    std::vector<uint32_t> out;
    for (const auto& v : m.vertices)
        for (const NsModelEdgeLink& e : v->edges)
            out.push_back(e.data.function_type);
    return out;
}

} // namespace

// Each edge is typed as it is read into an empty model: the same functions as the pass over the
// finished model gives them (which the reader ran last before), on every sample and on a text
// with every pair of soma and non-soma ends.
TEST(SwcReader, edgesTypedAsReadMatchThePassOverTheModel)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kSamples))
        if (entry.path().extension() == ".swc")
            files.push_back(entry.path().string());
    const std::string text = "1 1 0 0 0 1 -1\n"
                             "2 1 1 0 0 1 1\n"
                             "3 3 2 0 0 1 2\n"
                             "4 1 3 0 0 1 3\n"
                             "5 4 4 0 0 1 4\n"
                             "6 2 5 0 0 1 1\n"
                             "7 7 6 0 0 1 6\n"
                             "8 1 7 0 0 1 7\n"
                             "9 3 8 0 0 1 -1\n"
                             "10 1 9 0 0 1 9\n";
    int checked = 0;
    auto check = [&checked](NsModel& m) {
        const std::vector<uint32_t> read = edgeFunctions(m);
        ns_model_edges_function_from_vertices(&m);
        EXPECT_EQ(read, edgeFunctions(m));
        ++checked;
    };
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        NsModel m;
        if (ns_model_read_swc(&m, nullptr, f.c_str(), 0, nullptr) == 0)
            check(m);
    }
    NsModel m;
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, text.data(), text.size(), 0, nullptr), 0);
    check(m);
    EXPECT_GT(checked, 1);
    // A soma line after a dendrite keeps the dendrite's function on their edge (3 to 4); a
    // dendrite or an unknown type after a soma gives its own (4 to 5, 1 to 6, 7 to 8); two somata
    // give the soma (1 to 2); an origin typed as a dendrite is no soma (9 to 10).
    std::vector<NsModelVertex*> v;
    for (const auto& p : m.vertices)
        v.push_back(p.get());
    ASSERT_EQ(v.size(), 10u);
    const auto functionOf = [&v](int a, int b) {
        const NsModelEdgeLink* e = ns_model_vertex_find_edge(v[size_t(a - 1)], v[size_t(b - 1)]);
        EXPECT_NE(e, nullptr);
        return e ? e->data.function_type : ~0u;
    };
    EXPECT_EQ(functionOf(1, 2), uint32_t(NS_MODEL_FUNCTION_SOMA));
    EXPECT_EQ(functionOf(2, 3), uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE));
    EXPECT_EQ(functionOf(3, 4), uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE));
    EXPECT_EQ(functionOf(4, 5), uint32_t(NS_MODEL_FUNCTION_APICAL_DENDRITE));
    EXPECT_EQ(functionOf(1, 6), uint32_t(NS_MODEL_FUNCTION_AXON));
    EXPECT_EQ(functionOf(6, 7), uint32_t(NS_MODEL_FUNCTION_UNKNOWN));
    EXPECT_EQ(functionOf(7, 8), uint32_t(NS_MODEL_FUNCTION_UNKNOWN));
    EXPECT_EQ(functionOf(9, 10), uint32_t(NS_MODEL_FUNCTION_BASAL_DENDRITE));
}

// A file refused part of the way leaves the edges read so far untyped, as before (the pass ran
// only after the last line); reading into a model that holds vertices still types them all.
TEST(SwcReader, edgesOfAFileReadInPartStayUntyped)
{
    const std::string bad = "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n5 3 3 0 0 1 3\n";
    NsModel m;
    int64_t line = 0;
    EXPECT_NE(ns_model_read_swc_buffer(&m, nullptr, bad.data(), bad.size(), 0, &line), 0);
    EXPECT_EQ(line, 4);
    ASSERT_EQ(m.vertices.size(), 3u);
    for (uint32_t f : edgeFunctions(m))
        EXPECT_EQ(f, uint32_t(NS_MODEL_FUNCTION_UNKNOWN));

    const std::string good = "1 1 0 0 0 1 -1\n2 4 1 0 0 1 1\n";
    NsModel into;
    ASSERT_EQ(ns_model_read_swc_buffer(&into, nullptr, good.data(), good.size(), 0, nullptr), 0);
    // The earlier vertices' edges are typed again from their vertices by the pass.
    into.vertices.front()->edges.front().data.function_type = NS_MODEL_FUNCTION_AXON;
    into.vertices.front()->edges.front().mirror->data.function_type = NS_MODEL_FUNCTION_AXON;
    ASSERT_EQ(ns_model_read_swc_buffer(&into, nullptr, good.data(), good.size(), 0, nullptr), 0);
    EXPECT_EQ(edgeFunctions(into),
              (std::vector<uint32_t>{NS_MODEL_FUNCTION_APICAL_DENDRITE, NS_MODEL_FUNCTION_APICAL_DENDRITE,
                                     NS_MODEL_FUNCTION_APICAL_DENDRITE, NS_MODEL_FUNCTION_APICAL_DENDRITE}));
}

// Files of several blocks: the byte a block ends on falls, from one shift of the text to the
// next, on each byte of the lines around it (inside a number, on a CR whose LF opens the next
// block, inside a comment). Every vertex is read as a second parse of the same file gives it, the
// header field as written, and the lines counted as their ends are (CR LF once).
TEST(SwcReader, filesOfManyBlocksReadEveryLineWhereverABlockEnds)
{
    const char* const ends[] = {"\n", "\r\n", "\r"};
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "swcReaderBlocks.swc";
    for (size_t shift = 0; shift < 48; ++shift) {
        SCOPED_TRACE(shift);
        std::string text = "#" + std::string(shift, ' ') + " CREATURE shifted\n";
        for (int i = 1; text.size() < 200000; ++i) {
            if (i % 500 == 0)
                text += "# a note on the vertices that follow, long enough to cross a block end" + std::string(i % 37, '.') +
                        ends[i % 3];
            char line[160];
            // Multiples of 1/8 with three decimals: the numbers are exact in floats and doubles.
            std::snprintf(line, sizeof line, "%d %d %.3f %.3f %d %.3f %d%s", i, i == 1 ? 1 : 3 + i % 2, i * 0.125,
                          -(i % 1000) * 0.375, i % 17, 0.5 + (i % 7) * 0.25, i == 1 ? -1 : i % 5 == 0 ? i - 2 : i - 1,
                          ends[(i + shift) % 3]);
            text += line;
        }
        text += "\n";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        int64_t expectedLines = 0;
        for (size_t k = 0; k < text.size(); ++k)
            if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n')))
                ++expectedLines;
        const std::vector<Row> rows = independentRows(path.string());
        NsModel m;
        NsSwcHeader header;
        int64_t line = 0;
        ASSERT_EQ(ns_model_read_swc(&m, &header, path.c_str(), 0, &line), 0u);
        EXPECT_EQ(line, expectedLines);
        EXPECT_STREQ(header.fields[1], "shifted");
        const auto v = swcVertexList(m);
        ASSERT_EQ(v.size(), rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            const Row& r = rows[k];
            ASSERT_EQ(r.number, (long long)(k + 1));
            EXPECT_EQ(v[k]->position[0], float(r.x)) << k;
            EXPECT_EQ(v[k]->position[1], float(r.y)) << k;
            EXPECT_EQ(v[k]->position[2], float(r.z)) << k;
            EXPECT_EQ(v[k]->radius, float(r.r)) << k;
            if (r.parent == -1) {
                EXPECT_TRUE(ns_model_vertex_is_origin(v[k])) << k;
            } else {
                ASSERT_FALSE(v[k]->edges.empty()) << k;
                EXPECT_EQ(v[k]->edges.front().dest, v[size_t(r.parent - 1)]) << k;
            }
        }
    }
    std::filesystem::remove(path);
}
