// HOC files as NEURON loads them: sections, 3-D points, parents and section lists; somas of one
// and of two origins; long sections split into blocks; two writers at once.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-hoc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Loads a hoc file into NEURON and lists every section: name, points "x,y,z,d", the parent
// segment, then the sizes of the named SectionLists that exist.
std::string neuronSections(const std::string& path, const std::string& lists)
{
    std::string out;
    const bool ok = runPython("-c 'import sys\n"
                              "from neuron import h\n"
                              "h.load_file(sys.argv[1])\n"
                              "for s in h.allsec():\n"
                              "    p = s.parentseg()\n"
                              "    pts = \" \".join(\"%g,%g,%g,%g\" % (s.x3d(i), s.y3d(i), s.z3d(i), s.diam3d(i)) "
                              "for i in range(int(s.n3d())))\n"
                              "    print(s.name(), pts, (\"%s(%g)\" % (p.sec.name(), p.x)) if p is not None else \"-\")\n"
                              "for n in sys.argv[2].split():\n"
                              "    print(n, len(list(getattr(h, n))))' '" +
                                  path + "' '" + lists + "' 2>/dev/null",
                              "", &out);
    return ok ? out : "ERROR " + out;
}

std::string slurpHoc(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Drop the header with its date.
    const size_t end = all.find("*/\n");
    return end == std::string::npos ? all : all.substr(end);
}

NsError writeHoc(NsModel* m, const std::string& path)
{
    NsVoxelInfo info;
    const NsVector3f one = {1, 1, 1};
    EXPECT_EQ(ns_voxel_info_construct(&info, &one), 0u);
    return ns_model_write_hoc(m, &info, path.c_str(), NS_HOC_ACCESS_SOMAS, "soma", "dend", "invalid", "unknown_tree",
                              "soma_not_used!!!", "basal_tree", "apical_tree", "axon");
}

void readSwc(NsModel* m, const std::string& text)
{
    ASSERT_EQ(ns_model_read_swc_buffer(m, nullptr, text.data(), text.size(), 0, nullptr), 0u);
}

class HocFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return QDir(dir_.path()).filePath(QString::fromLatin1(name)).toStdString(); }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(HocFile, neuronLoadsTheSectionsPointsParentsAndLists)
{
    NsModel m;
    readSwc(&m, "1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n3 3 20 0 0 1 2\n4 3 30 5 0 1 3\n5 3 40 10 0 1 4\n6 3 30 -5 0 1 3\n"
                "7 2 -10 0 0 0.5 1\n");
    ASSERT_EQ(writeHoc(&m, path("cell.hoc")), 0u);
    EXPECT_EQ(m.sectioning_type, 0u);   // the sectioning it had is back
    EXPECT_EQ(neuronSections(path("cell.hoc"), "basal_tree axon"),
              "soma 0,0,0,10 0,0,1,10 -\n"
              "dend[0] 0,0,1,10 10,0,0,2 20,0,0,2 soma(0.5)\n"
              "dend[1] 20,0,0,2 30,5,0,2 40,10,0,2 dend[0](1)\n"
              "dend[2] 20,0,0,2 30,-5,0,2 dend[0](1)\n"
              "dend[3] 0,0,1,10 -10,0,0,1 soma(0.5)\n"
              "basal_tree 3\n"
              "axon 1\n");
}

TEST_F(HocFile, twoOriginsGiveTwoSomasAndTwoProcedures)
{
    NsModel m;
    readSwc(&m, "1 1 0 0 0 2 -1\n2 3 5 0 0 1 1\n3 1 50 0 0 3 -1\n4 4 50 5 0 1 3\n5 4 50 9 0 1 4\n");
    ASSERT_EQ(writeHoc(&m, path("two.hoc")), 0u);
    const std::string text = slurpHoc(path("two.hoc"));
    EXPECT_NE(text.find("create soma[2]\n"), std::string::npos);
    EXPECT_NE(text.find("access soma[0]\naccess soma[1]\n"), std::string::npos);
    EXPECT_NE(text.find("section_lists0()\n"), std::string::npos);
    EXPECT_NE(text.find("section_lists1()\n"), std::string::npos);
    EXPECT_EQ(neuronSections(path("two.hoc"), "basal_tree0 apical_tree1"),
              "soma[0] 0,0,0,4 0,0,1,4 -\n"
              "soma[1] 50,0,0,6 50,0,1,6 -\n"
              "dend[0] 0,0,1,4 5,0,0,2 soma[0](0.5)\n"
              "dend[1] 50,0,1,6 50,5,0,2 50,9,0,2 soma[1](0.5)\n"
              "basal_tree0 1\n"
              "apical_tree1 1\n");
}

// A section of more than 400 points continues in further blocks of the same name.
TEST_F(HocFile, longSectionsContinueInBlocks)
{
    NsModel m;
    std::string swc = "1 1 0 0 0 2 -1\n";
    for (int i = 2; i <= 451; ++i)
        swc += std::to_string(i) + " 3 " + std::to_string(i) + " 0 0 1 " + std::to_string(i - 1) + "\n";
    readSwc(&m, swc);
    ASSERT_EQ(writeHoc(&m, path("long.hoc")), 0u);
    const std::string text = slurpHoc(path("long.hoc"));
    EXPECT_NE(text.find("\t}\n\ndend[0] {\n\tpt3dadd"), std::string::npos);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys\nfrom neuron import h\nh.load_file(sys.argv[1])\nprint(int(h.dend[0].n3d()))' '" +
                              path("long.hoc") + "' 2>/dev/null",
                          "", &out));
    EXPECT_EQ(out, "451\n");
}

// The point counter was shared by the process: two files written at once split their blocks at
// each other's counts.
TEST_F(HocFile, twoWritersAtOnceWriteWhatEachWritesAlone)
{
    NsModel a, b;
    std::string swc = "1 1 0 0 0 2 -1\n";
    for (int i = 2; i <= 900; ++i)
        swc += std::to_string(i) + " 3 " + std::to_string(i) + " 0 0 1 " + std::to_string(i - 1) + "\n";
    readSwc(&a, swc);
    readSwc(&b, swc);
    ASSERT_EQ(writeHoc(&a, path("alone.hoc")), 0u);
    NsError ea = 1, eb = 1;
    std::thread ta([&] { ea = writeHoc(&a, path("a.hoc")); });
    std::thread tb([&] { eb = writeHoc(&b, path("b.hoc")); });
    ta.join();
    tb.join();
    EXPECT_EQ(ea, 0u);
    EXPECT_EQ(eb, 0u);
    EXPECT_EQ(slurpHoc(path("a.hoc")), slurpHoc(path("alone.hoc")));
    EXPECT_EQ(slurpHoc(path("b.hoc")), slurpHoc(path("alone.hoc")));
}

TEST_F(HocFile, aModelWithoutOriginsHasNoSomaAndNoLists)
{
    NsModel m;
    readSwc(&m, "1 3 0 0 0 1 -1\n2 3 1 0 0 1 1\n");
    ns_model_remove_origin(&m, m.vertices.front().get());
    ASSERT_EQ(writeHoc(&m, path("none.hoc")), 0u);
    const std::string text = slurpHoc(path("none.hoc"));
    EXPECT_EQ(text.find("soma"), std::string::npos);
    EXPECT_EQ(text.find("section_lists"), std::string::npos);
}

// A write that fails (here: the file cannot be created) used to return with the model left in
// the writer's depth-first sectioning, so the SWC and spine-table exports after it carried
// other section numbers. The sectioning the model had is back, numbers and all.
TEST_F(HocFile, aFailedWriteRestoresTheModelsSectioning)
{
    NsModel m;
    readSwc(&m, "1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n3 3 20 0 0 1 2\n4 3 30 5 0 1 3\n5 3 40 10 0 1 4\n6 3 30 -5 0 1 3\n"
                "7 2 -10 0 0 0.5 1\n8 3 20 -10 0 1 3\n");
    ASSERT_EQ(ns_model_section(&m, NS_MODEL_SECTIONING_BREADTH_FIRST, nullptr), 0u);
    std::vector<uint64_t> before;
    for (const auto& v : m.vertices)
        for (const auto& e : v->edges)
            before.push_back(e.data.section);
    const NsError e = writeHoc(&m, path("no/such/folder/cell.hoc"));
    EXPECT_TRUE(ns_error_is_failure(e));
    EXPECT_EQ(m.sectioning_type, uint32_t(NS_MODEL_SECTIONING_BREADTH_FIRST));
    std::vector<uint64_t> after;
    for (const auto& v : m.vertices)
        for (const auto& e : v->edges)
            after.push_back(e.data.section);
    EXPECT_EQ(after, before);
}

// A soma of several soma vertices is one section at their radius-weighted centre whose volume is
// that of the union of their spheres: a small sphere inside a large one adds nothing, two apart
// add up (4/3 pi r^3 each), within what a one-micrometre voxel grid resolves.
TEST_F(HocFile, aSomaOfSeveralSpheresTakesTheirUnionsVolume)
{
    const struct {
        const char* swc;
        double centre, diameter;
    } cases[] = {
        {"1 1 0 0 0 5 -1\n2 1 2 0 0 1 1\n3 3 20 0 0 1 2\n", 2.0 / 6, 10.0},
        {"1 1 0 0 0 4 -1\n2 1 10 0 0 3 1\n3 3 20 0 0 1 2\n", 30.0 / 7, 2 * std::cbrt(64.0 + 27.0)},
    };
    for (const auto& c : cases) {
        NsModel m;
        readSwc(&m, c.swc);
        ASSERT_EQ(writeHoc(&m, path("somas.hoc")), 0u);
        std::string out;
        ASSERT_TRUE(runPython("-c 'import sys\nfrom neuron import h\nh.load_file(sys.argv[1])\ns = h.soma\n"
                              "print(int(s.n3d()), s.x3d(0), s.y3d(0), s.z3d(0), s.z3d(1), s.diam3d(0), s.diam3d(1))' '" +
                                  path("somas.hoc") + "' 2>/dev/null",
                              "", &out))
            << c.swc;
        std::istringstream in(out);
        int n = 0;
        double x = 0, y = 0, z0 = 0, z1 = 0, d0 = 0, d1 = 0;
        in >> n >> x >> y >> z0 >> z1 >> d0 >> d1;
        EXPECT_EQ(n, 2) << c.swc;
        EXPECT_NEAR(x, c.centre, 1e-5) << c.swc;
        EXPECT_NEAR(y, 0.0, 1e-6) << c.swc;
        EXPECT_NEAR(z0, 0.0, 1e-6) << c.swc;
        EXPECT_NEAR(z1, 1.0, 1e-6) << c.swc;   // one voxel z size above
        EXPECT_NEAR(d0, c.diameter, 0.1) << c.swc;
        EXPECT_NEAR(d1, d0, 1e-6) << c.swc;
    }
}

TEST_F(HocFile, aSomaMuchLargerThanAVoxelIsWrittenWithItsVolume)
{
    // A soma of radius 1000 voxels holding a small second sphere: its union is the large sphere.
    NsModel m;
    readSwc(&m, "1 1 0 0 0 1000 -1\n2 1 2 0 0 1 1\n3 3 1200 0 0 1 2\n");
    ASSERT_EQ(writeHoc(&m, path("large.hoc")), 0u);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys\nfrom neuron import h\nh.load_file(sys.argv[1])\ns = h.soma\n"
                          "print(s.x3d(0), s.diam3d(0))' '" +
                              path("large.hoc") + "' 2>/dev/null",
                          "", &out));
    std::istringstream in(out);
    double x = 0, d = 0;
    in >> x >> d;
    EXPECT_NEAR(x, 2.0 / 1001, 1e-5);
    EXPECT_NEAR(d, 2000.0, 10.0);
}
