// The spine table: "N/A" cells written and read back, the comma-separated form as Python's csv
// reads it, header checks, unknown types and the numbering of tables read into a model.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

class SpineTable : public ::testing::Test {
protected:
    std::string path(const char* name) const { return QDir(dir_.path()).filePath(QString::fromLatin1(name)).toStdString(); }
    std::string file(const char* name, const std::string& text) const
    {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    NsSpinePos add(NsModel* m, float x)
    {
        NsSpinePos s;
        EXPECT_EQ(ns_model_add_spine(m, &s), 0u);
        ns_spine_set_position(s, x, 2.5f, -1);
        return s;
    }
    NsPrintCapture quiet_;
    QTemporaryDir dir_;
};

} // namespace

TEST_F(SpineTable, notAvailableCellsGoAndComeBack)
{
    NsModel m;
    NsSpinePos plain = add(&m, 1);
    (*plain)->min_dts = -1;
    (*plain)->max_dts = -1;
    NsSpinePos full = add(&m, 2);
    NsSpine& f = **full;
    f.section_number = 4;
    f.branch_order = 2;
    f.has_neck = 1;
    f.neck_diameter = 0.25;
    f.head_diameter = 0.5;
    f.min_dts = 0.1f;
    f.max_dts = 0.9f;
    f.xyplane_angle = 30;
    f.has_head_center = 1;
    f.head_center = {1, 2, 3};
    f.type = NS_SPINE_MUSHROOM;
    f.is_auto = 1;
    f.swc_node_id = 17;
    ASSERT_EQ(ns_model_write_spines_text(&m, path("s.txt").c_str(), NS_SPINE_COLUMN_ALL, nullptr, nullptr), 0u);
    NsModel back;
    int64_t line = 0;
    ASSERT_EQ(ns_model_read_spines(&back, path("s.txt").c_str(), &line), 0u);
    EXPECT_EQ(line, 3);
    ASSERT_EQ(ns_model_num_spines(&back), 2u);
    const NsSpine& p = **ns_model_begin_spines(&back);
    EXPECT_EQ(p.section_number, 0u);
    EXPECT_EQ(p.branch_order, 0u);
    EXPECT_EQ(p.has_neck, 0);
    EXPECT_EQ(p.neck_diameter, -1.0);
    EXPECT_EQ(p.min_dts, -1.0f);
    EXPECT_EQ(p.xyplane_angle, 1000.0);
    EXPECT_EQ(p.has_head_center, 0);
    EXPECT_EQ(p.type, uint32_t(NS_SPINE_OTHER));
    const NsSpine& q = **std::next(ns_model_begin_spines(&back));
    EXPECT_EQ(q.id, 1u);
    EXPECT_EQ(q.section_number, 4u);
    EXPECT_EQ(q.branch_order, 2u);
    EXPECT_EQ(q.has_neck, 1);
    EXPECT_DOUBLE_EQ(q.neck_diameter, 0.25);
    EXPECT_DOUBLE_EQ(q.xyplane_angle, 30);
    EXPECT_EQ(q.head_center.z, 3.0f);
    EXPECT_EQ(q.type, uint32_t(NS_SPINE_MUSHROOM));
    EXPECT_EQ(q.is_auto, 1);
    EXPECT_EQ(q.swc_node_id, 17);
    EXPECT_EQ(q.position.y, 2.5f);
    EXPECT_NEAR(q.bounds.width, 0.3, 1e-12);
    EXPECT_EQ(back.spines->next_id, 2u);
}

TEST_F(SpineTable, theCommaSeparatedFormAsPythonsCsvReadsIt)
{
    NsModel m;
    NsSpinePos s = add(&m, 1.5f);
    (*s)->min_dts = -1;
    ASSERT_EQ(ns_model_write_spines_csv(&m, path("s.csv").c_str(), NS_SPINE_COLUMN_ID | NS_SPINE_COLUMN_SECTION_NUMBER |
                                                                         NS_SPINE_COLUMN_X | 0x2000 | NS_SPINE_COLUMN_AUTO,
                                        nullptr, nullptr, 0),
              0u);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import csv, sys\n"
                          "rows = list(csv.reader(open(sys.argv[1])))\n"
                          "print(rows)' '" + path("s.csv") + "'",
                          "", &out));
    EXPECT_EQ(out, "[['ID', 'SECTION-NUMBER', 'X', 'MIN-DTS', 'AUTO'], ['0', 'N/A', '1.500000', 'N/A', 'no']]\n");
}

// With a radius the comma-separated form carries one intensity column per channel of the user
// data's image (its header opens a parenthesis it never closes, as tables already written have
// it), each value preceded by a comma; without a radius, or in the fixed-width form, none.
TEST_F(SpineTable, intensityColumnsComeFromTheUserDatasImageWithARadius)
{
    NsModel m;
    add(&m, 1.5f);
    add(&m, 4.0f);
    int window = 0;
    std::vector<float> radii;
    NsSpineIntensityHooks& hooks = ns_spine_intensity_hooks();
    const NsSpineIntensityHooks saved = hooks;
    hooks.channels = [&](void* user) { return user == &window ? 2 : 0; };
    hooks.intensity = [&](void*, const NsVector3f& at, float radius, int32_t channel) {
        radii.push_back(radius);
        return 100.0 * (channel + 1) + at.x;
    };
    const uint64_t columns = NS_SPINE_COLUMN_ID | NS_SPINE_COLUMN_X;
    ASSERT_EQ(ns_model_write_spines_csv(&m, path("i.csv").c_str(), columns, nullptr, &window, 1.5f), 0u);
    ASSERT_EQ(ns_model_write_spines_csv(&m, path("none.csv").c_str(), columns, nullptr, &window, 0), 0u);
    ASSERT_EQ(ns_model_write_spines_text(&m, path("t.txt").c_str(), columns, nullptr, &window), 0u);
    hooks = saved;
    EXPECT_EQ(radii, std::vector<float>(4, 1.5f));
    std::string out;
    ASSERT_TRUE(runPython("-c 'import csv, sys\n"
                          "for f in sys.argv[1:]: print(list(csv.reader(open(f))))' '" +
                              path("i.csv") + "' '" + path("none.csv") + "'",
                          "", &out));
    EXPECT_EQ(out, "[['ID', 'X', 'intensity(r[1.50um] ch[1]', 'intensity(r[1.50um] ch[2]'], "
                   "['0', '1.500000', '101.500000', '201.500000'], ['1', '4.000000', '104.000000', '204.000000']]\n"
                   "[['ID', 'X'], ['0', '1.500000'], ['1', '4.000000']]\n");
    std::ifstream text(path("t.txt"));
    std::string header;
    std::getline(text, header);
    EXPECT_EQ(header.find("intensity"), std::string::npos);
}

TEST_F(SpineTable, headersMustNameColumnsOnceAndValuesMustBeNumbers)
{
    NsModel m;
    int64_t line = 0;
    EXPECT_EQ(ns_model_read_spines(&m, file("a.txt", "ID X XY\n0 1 2\n").c_str(), &line), ns_error_inval());
    EXPECT_EQ(line, 1);
    EXPECT_EQ(ns_model_read_spines(&m, file("b.txt", "ID X ID\n").c_str(), &line), ns_error_inval());
    EXPECT_EQ(ns_model_read_spines(&m, file("c.txt", "\n  \nID X AUTO\n0 1 yes\n1 x no\n").c_str(), &line), ns_error_inval());
    EXPECT_EQ(line, 5);
    EXPECT_EQ(ns_model_num_spines(&m), 1u);   // the line before the bad one stays
    EXPECT_EQ(ns_model_read_spines(&m, file("d.txt", "ID AUTO\n0 maybe\n").c_str(), &line), ns_error_inval());
}

TEST_F(SpineTable, unknownTypesAreCollectedOnceAndReadsIntoSpinesShiftTheirNumbers)
{
    NsModel m;
    ASSERT_EQ(ns_model_read_spines(&m, file("t.txt", "ID TYPE X XYPLANE-ANGLE\n3 stubbyish 0 5\n8 funny 0 5\n9 funny 0 5\n"
                                                     "10 weird 0 N/A\n")
                                           .c_str(),
                                   nullptr),
              0u);
    EXPECT_STREQ(ns_model_spines_unknown_types(), "funny, weird");
    EXPECT_EQ((*ns_model_begin_spines(&m))->type, uint32_t(NS_SPINE_STUBBY));
    EXPECT_EQ((*ns_model_begin_spines(&m))->xyplane_angle, 5.0);
    EXPECT_EQ(m.spines->next_id, 11u);
    ASSERT_EQ(ns_model_read_spines(&m, file("u.txt", "ID X\n3 1\n").c_str(), nullptr), 0u);
    EXPECT_EQ((*std::prev(ns_model_end_spines(&m)))->id, 1000003u);
    EXPECT_EQ(m.spines->next_id, 11u);
}

// Under a classifier the TYPE column holds its class names, whose values (1, 2, ... in the
// classifier's order) need not be those of the built-in names they may begin with: a table
// written and read back under the same classifier keeps every spine's class, and a table of
// built-in names still reads.
TEST_F(SpineTable, classNamesOfTheCurrentClassifierComeBackAsTheirClasses)
{
    NsSpinesClassifier* sc = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, "c", "thin neck, stubby, mushroom"), 0u);
    ns_spines_classifier_set_current(sc);
    NsModel m;
    for (uint32_t value : {1u, 2u, 3u})
        (*add(&m, float(value)))->type = value;
    const std::string out = path("classes.txt");
    ASSERT_EQ(ns_model_write_spines_text(&m, out.c_str(), NS_SPINE_COLUMN_ID | NS_SPINE_COLUMN_X | NS_SPINE_COLUMN_TYPE,
                                         nullptr, nullptr),
              0u);
    NsModel back;
    ASSERT_EQ(ns_model_read_spines(&back, out.c_str(), nullptr), 0u);
    std::vector<uint32_t> types;
    for (auto s = ns_model_begin_spines(&back); s != ns_model_end_spines(&back); ++s)
        types.push_back((*s)->type);
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_STREQ(ns_model_spines_unknown_types(), "");
    NsModel builtin;
    ASSERT_EQ(ns_model_read_spines(&builtin, file("builtin.txt", "ID TYPE\n0 other\n1 invalid\n").c_str(), nullptr), 0u);
    EXPECT_EQ((*ns_model_begin_spines(&builtin))->type, uint32_t(NS_SPINE_OTHER));
    EXPECT_EQ((*std::next(ns_model_begin_spines(&builtin)))->type, uint32_t(NS_SPINE_INVALID));
    ns_spines_classifier_set_current(nullptr);
    ns_spines_classifier_delete(&sc);
}

// A bad line ends the read but leaves the spines read before it; a spine added by hand afterwards
// takes the number after the largest one read, as after a whole table, not one already used.
TEST_F(SpineTable, handNumberingGoesOnAfterATableCutShortByABadLine)
{
    NsModel m;
    int64_t line = 0;
    EXPECT_EQ(ns_model_read_spines(&m, file("bad.txt", "ID X\n4 1\n7 2\nx 3\n").c_str(), &line), ns_error_inval());
    EXPECT_EQ(line, 4);
    ASSERT_EQ(ns_model_num_spines(&m), 2u);
    NsSpinePos s;
    ASSERT_EQ(ns_model_add_spine(&m, &s), 0u);
    EXPECT_EQ((*s)->id, 8u);
}

// A class whose name begins with the name of another class (thin and thin neck) keeps its own
// class when the table is read back under the same classifier: the longest class name a value
// begins with is the one taken, not the first shorter one, in whichever order the classifier
// holds its classes. A value going on past a name still reads as that name's class.
TEST_F(SpineTable, RegressionAClassNamedAfterTheBeginningOfAnotherKeepsItsOwnClass)
{
    struct Case {
        const char* classes;
        uint32_t thin, thinNeck;
    };
    for (const Case c : {Case{"thin, thin neck, thin neck long, stubby", 1, 2}, Case{"thin neck long, thin neck, thin, stubby", 3, 2}}) {
        NsSpinesClassifier* sc = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, "c", c.classes), 0u);
        ns_spines_classifier_set_current(sc);
        NsModel m;
        for (uint32_t value : {1u, 2u, 3u, 4u})
            (*add(&m, float(value)))->type = value;
        const std::string out = path("prefixes.txt");
        ASSERT_EQ(ns_model_write_spines_text(&m, out.c_str(), NS_SPINE_COLUMN_ID | NS_SPINE_COLUMN_TYPE, nullptr, nullptr), 0u);
        NsModel back;
        ASSERT_EQ(ns_model_read_spines(&back, out.c_str(), nullptr), 0u);
        std::vector<uint32_t> types;
        for (auto s = ns_model_begin_spines(&back); s != ns_model_end_spines(&back); ++s)
            types.push_back((*s)->type);
        EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 3, 4})) << c.classes;
        NsModel longer;
        ASSERT_EQ(ns_model_read_spines(&longer, file("longer.txt", "ID TYPE\n0 thin-neckish\n1 thinly\n").c_str(), nullptr), 0u);
        ASSERT_EQ(ns_model_num_spines(&longer), 2u);
        EXPECT_EQ((*ns_model_begin_spines(&longer))->type, c.thinNeck) << c.classes;
        EXPECT_EQ((*std::next(ns_model_begin_spines(&longer)))->type, c.thin) << c.classes;
        EXPECT_STREQ(ns_model_spines_unknown_types(), "");
        ns_spines_classifier_set_current(nullptr);
        ns_spines_classifier_delete(&sc);
    }
}
