// "Import SWC..." against the way it used to build the model, kept here: the reader's numbers as
// the C library's strtoll/strtof read them, the duplicate vertices grouped in an ordered map, the
// imported model sectioned depth-first and copied into the window's model (ns_model_merge) and the
// components numbered by a depth-first walk. The model the window ends with must be the same, field by field, for every
// sample SWC file and for a synthetic tracing of 100,000 vertices.

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---- the former import, step by step ----

struct FormerLine {
    long long number = 0, type = 0, parent = 0;
    float x = 0, y = 0, z = 0, radius = 0;
    unsigned long long section = 0, order = 0;
    int fields = 0;
};

// The data lines of a file as the former reader split and read them: lines end at LF, CR or
// CR LF; blank lines and "#" comments are skipped; the numbers are read by strtoll/strtof.
std::vector<FormerLine> formerLines(const std::string& bytes)
{
    std::vector<FormerLine> out;
    std::string line;
    auto take = [&] {
        const char* p = line.c_str();
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p || *p == '#')
            return;
        FormerLine l;
        char* end = nullptr;
        for (long long* i : {&l.number, &l.type}) {
            *i = std::strtoll(p, &end, 10);
            if (end == p)
                return out.push_back(l);
            p = end;
            ++l.fields;
        }
        for (float* f : {&l.x, &l.y, &l.z, &l.radius}) {
            *f = std::strtof(p, &end);
            if (end == p)
                return out.push_back(l);
            p = end;
            ++l.fields;
        }
        l.parent = std::strtoll(p, &end, 10);
        if (end == p)
            return out.push_back(l);
        p = end;
        ++l.fields;
        for (unsigned long long* u : {&l.section, &l.order}) {
            *u = std::strtoull(p, &end, 10);
            if (end == p)
                return out.push_back(l);
            p = end;
            ++l.fields;
        }
        out.push_back(l);
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            take();
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        take();
    return out;
}

// The former grouping of duplicate vertices: an ordered map from (z, y, x) to the vertices there.
std::vector<std::pair<const NsModelVertex*, const NsModelVertex*>> formerDuplicates(const NsModel* model)
{
    struct Key {
        float z, y, x;
        bool operator<(const Key& o) const
        {
            if (z != o.z)
                return z < o.z;
            if (y != o.y)
                return y < o.y;
            return x < o.x;
        }
    };
    std::map<Key, std::vector<const NsModelVertex*>> groups;
    auto usable = [](const float* p) { return !std::isnan(p[0]) && !std::isnan(p[1]) && !std::isnan(p[2]); };
    for (const auto& v : model->vertices)
        if (usable(v->position))
            groups[Key{v->position[2], v->position[1], v->position[0]}].push_back(v.get());
    std::vector<std::pair<const NsModelVertex*, const NsModelVertex*>> pairs;
    for (const auto& v : model->vertices) {
        if (!usable(v->position))
            continue;
        for (const NsModelVertex* w : groups[Key{v->position[2], v->position[1], v->position[0]}])
            if (w != v.get())
                pairs.emplace_back(v.get(), w);
    }
    return pairs;
}

uint64_t formerNumberComponents(NsModel* model)
{
    for (const auto& v : model->vertices)
        v->color = 0;
    uint64_t count = 0;
    std::vector<NsModelVertex*> stack;
    for (const auto& start : model->vertices) {
        if (start->color != 0)
            continue;
        start->color = 1;
        stack.push_back(start.get());
        while (!stack.empty()) {
            NsModelVertex* v = stack.back();
            stack.pop_back();
            v->conn_comp = count;
            for (NsModelEdgeLink& e : v->edges)
                if (e.dest->color == 0) {
                    e.dest->color = 1;
                    stack.push_back(e.dest);
                }
        }
        ++count;
    }
    return count;
}

// The former import into an empty model, with the corrections the configuration gives.
void formerImport(const char* path, uint32_t fileNumber, std::array<float, 3> shrinkage, std::array<float, 3> translation,
                  NsModel* into)
{
    NsModel imported;
    ASSERT_EQ(ns_model_read_swc(&imported, nullptr, path, 0, nullptr), 0);
    for (const auto& v : imported.vertices)
        v->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
    for (const auto& v : imported.vertices)
        v->file_num = fileNumber;
    for (const auto& v : imported.vertices)
        for (int i = 0; i < 3; ++i)
            v->position[i] += translation[size_t(i)];
    const float fx = 100.0f / (100.0f - shrinkage[0]);
    const float fy = 100.0f / (100.0f - shrinkage[1]);
    const float fz = 100.0f / (100.0f - shrinkage[2]);
    for (const auto& v : imported.vertices) {
        v->position[0] *= fx;
        v->position[1] *= fy;
        v->position[2] *= fz;
        v->radius *= (fx + fy) / 2.0f;
    }
    ASSERT_EQ(ns_model_section(&imported, NS_MODEL_SECTIONING_DEPTH_FIRST, nullptr), 0);
    ASSERT_EQ(ns_model_merge(into, &imported), 0);
    formerNumberComponents(into);
}

// ---- comparing ----

uint32_t bitsOf(float f)
{
    uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

std::unordered_map<const NsModelVertex*, size_t> indexOf(const NsModel& m)
{
    std::unordered_map<const NsModelVertex*, size_t> index;
    for (const auto& v : m.vertices)
        index.emplace(v.get(), index.size());
    return index;
}

void expectSameModel(const NsModel& a, const NsModel& b)
{
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    const auto ia = indexOf(a), ib = indexOf(b);
    auto va = a.vertices.begin();
    auto vb = b.vertices.begin();
    for (size_t k = 0; k < a.vertices.size(); ++k, ++va, ++vb) {
        const NsModelVertex& x = **va;
        const NsModelVertex& y = **vb;
        SCOPED_TRACE("vertex " + std::to_string(k));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(bitsOf(x.position[i]), bitsOf(y.position[i]));
        ASSERT_EQ(bitsOf(x.radius), bitsOf(y.radius));
        ASSERT_EQ(x.flags, y.flags);
        ASSERT_EQ(x.function_type, y.function_type);
        ASSERT_EQ(x.file_num, y.file_num);
        ASSERT_EQ(x.conn_comp, y.conn_comp);
        ASSERT_EQ(x.color, y.color);
        ASSERT_EQ(x.owner, &a);
        ASSERT_EQ(y.owner, &b);
        ASSERT_EQ(&**x.slot, &x);
        ASSERT_EQ(x.edges.size(), y.edges.size());
        auto ea = x.edges.begin();
        auto eb = y.edges.begin();
        for (; ea != x.edges.end(); ++ea, ++eb) {
            ASSERT_EQ(ea->src, &x);
            ASSERT_EQ(ia.at(ea->dest), ib.at(eb->dest));
            ASSERT_EQ(ea->mirror->mirror, &*ea);
            ASSERT_EQ(ea->mirror->src, ea->dest);
            ASSERT_EQ(ea->data.section, eb->data.section);
            ASSERT_EQ(ea->data.order, eb->data.order);
            ASSERT_EQ(ea->data.function_type, eb->data.function_type);
            ASSERT_EQ(ea->data.flags, eb->data.flags);
        }
    }
    auto indices = [](const std::list<NsModelVertex*>& l, const std::unordered_map<const NsModelVertex*, size_t>& index) {
        std::vector<size_t> out;
        for (const NsModelVertex* v : l)
            out.push_back(index.at(v));
        return out;
    };
    EXPECT_EQ(indices(a.origins, ia), indices(b.origins, ib));
    EXPECT_EQ(indices(a.seeds, ia), indices(b.seeds, ib));
}

std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A tracing of n vertices on a spiral, each vertex's parent one of the 40 before it (seeded), a few
// roots, and a vertex now and then at the place of an earlier one.
std::string syntheticSwc(int n)
{
    std::mt19937 random(43);
    std::ostringstream out;
    out << "# ORIGINAL_SOURCE synthetic\n\n";
    std::vector<std::array<double, 3>> at;
    for (int i = 1; i <= n; ++i) {
        const double r = 500.0 * i / n;
        std::array<double, 3> p{r * std::cos(0.37 * i), r * std::sin(0.37 * i), double(i % 17) * 0.5};
        if (i > 10 && i % 997 == 0)
            p = at[size_t(random() % uint32_t(i - 1))];
        at.push_back(p);
        const long long parent = (i == 1 || i % 25000 == 0) ? -1 : i - 1 - long(random() % uint32_t(std::min(i - 1, 40)));
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %.4f %.4f %.4f %.3f %lld\n", i, i == 1 ? 1 : 2 + int(random() % 3), p[0],
                      p[1], p[2], 0.25 + double(random() % 100) / 97.0, parent);
        out << line;
    }
    return out.str();
}

struct SwcImportFormerPathTest : ::testing::Test {
    QTemporaryDir dir;
    QString config;
    void SetUp() override
    {
        // The window reads its corrections through the library's configuration files, which
        // need the library started, as the program starts it; run alone, the test had them
        // read as missing and compared an import without its corrections.
        ASSERT_EQ(ns_library_init(), 0u);
        config = dir.filePath(QStringLiteral("config"));
        QvNeuronDisplayWindow::setConfigPath(config);
    }
    void TearDown() override { QvNeuronDisplayWindow::setConfigPath(QString()); }
    // A file of the test's folder with the text; its path.
    QString writeFile(const char* name, const std::string& text)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << text;
        return path;
    }
    void writeConfig(const char* text)
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The window's import and the former one of the same file, compared.
    void compareImports(const QString& path, std::array<float, 3> shrinkage, std::array<float, 3> translation)
    {
        SCOPED_TRACE(path.toStdString());
        const QByteArray name = QFile::encodeName(path);
        {
            NsModel probe;
            if (ns_model_read_swc(&probe, nullptr, name.constData(), 0, nullptr) != 0)
                return;   // refused by both (the window says where)
            EXPECT_EQ(ns_model_duplicate_vertices(&probe), formerDuplicates(&probe));
        }
        // The reader's numbers, against strtoll/strtof of the same lines.
        {
            NsModel read;
            ASSERT_EQ(ns_model_read_swc(&read, nullptr, name.constData(), 0, nullptr), 0);
            const std::vector<FormerLine> lines = formerLines(readAll(path));
            ASSERT_EQ(lines.size(), read.vertices.size());
            auto v = read.vertices.begin();
            for (const FormerLine& l : lines) {
                const NsModelVertex& w = **v++;
                ASSERT_EQ(bitsOf(w.position[0]), bitsOf(l.x)) << l.number;
                ASSERT_EQ(bitsOf(w.position[1]), bitsOf(l.y)) << l.number;
                ASSERT_EQ(bitsOf(w.position[2]), bitsOf(l.z)) << l.number;
                ASSERT_EQ(bitsOf(w.radius), bitsOf(l.radius)) << l.number;
                // The line's own edge, to its parent, is the first of the vertex's edges.
                if (l.parent != -1) {
                    ASSERT_FALSE(w.edges.empty());
                    EXPECT_EQ(w.edges.front().data.section, l.fields >= 8 ? l.section : 0u) << l.number;
                    EXPECT_EQ(w.edges.front().data.order, uint16_t((l.fields >= 9 ? l.order : 0u) & 0xFFFFu)) << l.number;
                }
            }
        }
        auto window = std::make_unique<QvNeuronDisplayWindow>();
        window->importSwc(path);
        const NsModel* now = window->model();
        ASSERT_FALSE(now->vertices.empty());
        NsModel former;
        formerImport(name.constData(), now->vertices.front()->file_num, shrinkage, translation, &former);
        expectSameModel(*now, former);
    }
};

} // namespace

TEST_F(SwcImportFormerPathTest, everySampleFileImportsAsTheFormerPathBuiltIt)
{
    const QDir samples(QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc"));
    const QStringList files = samples.entryList({QStringLiteral("*.swc")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    struct Corrections {
        const char* config;
        std::array<float, 3> shrinkage, translation;
    };
    const Corrections cases[] = {
        {"", {0, 0, 0}, {0, 0, 0}},
        {"[shrinkage]\nx=10\ny=5\nz=20\n[translate]\nx=1.5\ny=-2\nz=0.25\n", {10, 5, 20}, {1.5f, -2, 0.25f}},
    };
    for (const Corrections& c : cases) {
        writeConfig(c.config);
        for (const QString& f : files)
            compareImports(samples.filePath(f), c.shrinkage, c.translation);
    }
}

TEST_F(SwcImportFormerPathTest, aHundredThousandVerticesImportAsTheFormerPathBuiltThem)
{
    const QString path = writeFile("synthetic.swc", syntheticSwc(100000));
    writeConfig("");
    compareImports(path, {0, 0, 0}, {0, 0, 0});
}

// Numbers in every form the C functions read (signs, exponents, hex, a number run into letters,
// values out of range, an order beyond 16 bits, tabs, CR and CR LF line ends), and positions
// shared by zeros of both signs and by NaN, which equals nothing.
TEST_F(SwcImportFormerPathTest, unusualNumbersAndSharedPlacesReadAsTheCFunctionsReadThem)
{
    const QString path = writeFile("unusual.swc",
                                   "# odd numbers\r\n"
                                   "1 1 +1.5 1e3 0x1p3 .5 -1\r\n"
                                   "2\t3\t-0\t5.\t2.5E-2\t1e-50\t1\n"
                                   "3 3 0 0 0 3e39 2\r"
                                   "4 3 0.0 -0.0 0 0.75 3 12abc\n"
                                   "+5 4 nan 1 2 1 4\n"
                                   "6 4 nan 1 2 1 5\n"
                                   "7 2 1.5 1000 8 0.5 6 12 +3\n"
                                   "8 2 -7.25e+1 123456789.123456789 -0.000001 0.1 7 99999999999999999999999 70000\n");
    writeConfig("");
    compareImports(path, {0, 0, 0}, {0, 0, 0});
    NsModel m;
    ASSERT_EQ(ns_model_read_swc(&m, nullptr, QFile::encodeName(path).constData(), 0, nullptr), 0);
    // 1 and 7 share a place, 3 and 4 (zeros of both signs); the NaN vertices share none.
    const auto pairs = ns_model_duplicate_vertices(&m);
    EXPECT_EQ(pairs.size(), 4u);
}

// The import sections the read model depth-first before it joins the window's: the section
// columns of the file give way to the stem and branch numbering.
TEST_F(SwcImportFormerPathTest, importedEdgesAreSectionedDepthFirst)
{
    // A soma, a stem of two edges, then a branch point with two children of two edges each; every
    // line's section column says 9.
    const QString path = writeFile("sectioned.swc",
                                   "1 1 0 0 0 1 -1\n"
                                   "2 3 1 0 0 1 1 9 0\n"
                                   "3 3 2 0 0 1 2 9 0\n"
                                   "4 3 3 1 0 1 3 9 0\n"
                                   "5 3 4 2 0 1 4 9 0\n"
                                   "6 3 3 -1 0 1 3 9 0\n"
                                   "7 3 4 -2 0 1 6 9 0\n");
    writeConfig("");
    auto window = std::make_unique<QvNeuronDisplayWindow>();
    window->importSwc(path);
    const NsModel* m = window->model();
    ASSERT_EQ(m->vertices.size(), 7u);
    // Each vertex's edge to its parent (its first edge), in file order: the stem is section 1, the
    // two branches 2 and 3.
    std::vector<uint64_t> sections;
    for (const auto& v : m->vertices)
        if (v.get() != m->vertices.front().get())
            sections.push_back(v->edges.front().data.section);
    EXPECT_EQ(sections, (std::vector<uint64_t>{1, 1, 2, 2, 3, 3}));
}

// Imports into a window that already holds a model: its components keep their numbers and the
// imported ones follow, as the former path's numbering of the joined model gave them.
TEST_F(SwcImportFormerPathTest, importsIntoAWindowHoldingAModelJoinItAsTheFormerPathJoinedThem)
{
    const QDir samples(QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc"));
    const QStringList files = {samples.filePath(QStringLiteral("morphio_disconnected_neurite.swc")),
                               samples.filePath(QStringLiteral("neurom_Neuron.swc")),
                               samples.filePath(QStringLiteral("neurom_multiple_somata.swc")),
                               writeFile("synthetic.swc", syntheticSwc(5000))};
    writeConfig("[shrinkage]\nx=10\ny=5\nz=20\n[translate]\nx=1.5\ny=-2\nz=0.25\n");
    auto window = std::make_unique<QvNeuronDisplayWindow>();
    NsModel former;
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        window->importSwc(f);
        const NsModel* now = window->model();
        ASSERT_FALSE(now->vertices.empty());
        formerImport(QFile::encodeName(f).constData(), now->vertices.back()->file_num, {10, 5, 20}, {1.5f, -2, 0.25f},
                     &former);
        expectSameModel(*now, former);
    }
    // Several components in all, numbered from 0 in list order.
    EXPECT_GT(window->model()->vertices.back()->conn_comp, 3u);
}
