// "Save Spines..." with the columns the configuration file chooses and "Import Spines...", by
// command number; the comma-separated table is read back by Python's csv module.
#include "tests/lib/QvNeuron/ns/src/gui/tracerFileCommandsTest.h"

#include "lib/QvNeuron/ns/src/gui/nsspinefiles.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "tests/support/pythonPeer.h"

namespace {

using tfix::TracerRecordTest;

class SpineFilesTest : public TracerRecordTest {
protected:
    // Three spines with known places, types and head diameters, and valid angles.
    void addSpines()
    {
        for (int i = 0; i < 3; ++i) {
            NsSpinePos s;
            ASSERT_FALSE(ns_error_is_failure(ns_model_append_spine(model(), &s)));
            NsSpine& spine = **s;
            spine.id = uint32_t(i + 1);
            spine.position = {float(i), float(2 * i) + 0.5f, 1.25f};
            spine.type = uint32_t(i + 1);
            spine.head_diameter = 0.5 + i;
            spine.xyplane_angle = 10.0 * i;
            spine.is_auto = 1;
        }
    }
};

TEST_F(SpineFilesTest, TheColumnsAreTheKeysThatArePresentAndTrue)
{
    struct Case {
        const char* name;
        const char* config;   // null: no file
        uint32_t flags;
    };
    const Case cases[] = {
        {"no file", nullptr, 0},
        {"no group", "[other]\nid=true\n", 0},
        {"true, false and absent", "[file-spines]\nid=true\nx=false\nhead_diameter=true\nneck_center_z=true\n",
         (1u << 0) | (1u << 17) | (1u << 31)},
        {"the soma distance", "[file-spines]\nsoma_distance=true\n", 1u << 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("config"));
        if (c.config)
            writeText(path("config"), c.config);
        uint32_t flags = 0;
        readSpineColumnFlags(path("config"), &flags);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(SpineFilesTest, ACsvTableHoldsTheChosenColumnsInTheWritersOrder)
{
    QV_REQUIRE_PYTHON_MODULES("csv");
    loadFork();
    addSpines();
    // head_diameter (bit 17) comes after "Z" although its bit is higher than "TYPE"'s.
    writeText(path("config"), "[file-spines]\nid=true\ntype=true\nhead_diameter=true\nx=true\ny=true\nz=true\n");
    savePath_ = path("spines.csv");
    ASSERT_TRUE(run(40099));
    EXPECT_EQ(panelTitles_, (std::vector<std::string>{"Save Spines"}));
    EXPECT_EQ(panelTypes_[0], "txt,csv");
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(mainTracerState().spineTableBase, savePath_);
    const QString out = pypeer::run(QStringLiteral(R"PY(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
print('|'.join(c.strip() for c in rows[0]))
for r in rows[1:]:
    print('|'.join(c.strip() for c in r))
)PY"),
                                    {savePath_});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ID|X|Y|Z|HEAD-DIAMETER|TYPE"));
    for (int i = 0; i < 3; ++i) {
        const QStringList cells = lines[i + 1].split(QLatin1Char('|'));
        ASSERT_EQ(cells.size(), 6) << lines[i + 1].toStdString();
        EXPECT_EQ(cells[0].toInt(), i + 1);
        EXPECT_NEAR(cells[1].toDouble(), i, 1e-5);
        EXPECT_NEAR(cells[2].toDouble(), 2 * i + 0.5, 1e-5);
        EXPECT_NEAR(cells[3].toDouble(), 1.25, 1e-5);
        EXPECT_NEAR(cells[4].toDouble(), 0.5 + i, 1e-5);
    }
}

TEST_F(SpineFilesTest, ATxtNameInCapitalsWritesTheTextFormThatImportsBack)
{
    loadFork();
    addSpines();
    writeText(path("config"),
              "[file-spines]\nid=true\nx=true\ny=true\nz=true\ntype=true\nauto=true\nhead_diameter=true\n"
              "xyplane_angle=true\n");
    savePath_ = path("SPINES.TXT");
    ASSERT_TRUE(run(40099));
    ASSERT_TRUE(messages_.empty());
    const QString text = [&] {
        QFile f(savePath_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    EXPECT_FALSE(text.contains(QLatin1Char(','))) << text.toStdString();

    ns_model_clear_spines(model(), nullptr, nullptr);
    ASSERT_EQ(ns_model_num_spines(model()), 0u);
    openPath_ = savePath_;
    const int redraws = displayRedraws_;
    ASSERT_TRUE(run(40297));
    EXPECT_EQ(panelTitles_.back(), "Import Spines");
    EXPECT_EQ(panelTypes_.back(), "txt");
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    ASSERT_EQ(ns_model_num_spines(model()), 3u);
    int i = 0;
    for (auto s = ns_model_begin_spines(model()); s != ns_model_end_spines(model()); ++s, ++i) {
        EXPECT_NEAR((*s)->position.y, 2 * i + 0.5, 1e-4);
        EXPECT_NEAR((*s)->head_diameter, 0.5 + i, 1e-4);
    }
    EXPECT_EQ(displayRedraws_, redraws + 1);
}

TEST_F(SpineFilesTest, ANameWithoutATableExtensionWritesNothingAndSaysSo)
{
    loadFork();
    addSpines();
    writeText(path("config"), "[file-spines]\nid=true\n");
    for (const char* name : {"spines", "spines.xls"}) {
        SCOPED_TRACE(name);
        messages_.clear();
        savePath_ = path(name);
        ASSERT_TRUE(run(40099));
        EXPECT_FALSE(QFile::exists(savePath_));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find("were not saved"), std::string::npos) << messages_[0];
        EXPECT_EQ(types_.back(), 16u);
    }
}

TEST_F(SpineFilesTest, AFailedWriteAndABadTableAreTold)
{
    loadFork();
    addSpines();
    savePath_ = path("no-folder/spines.csv");
    ASSERT_TRUE(run(40099));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "There was an error saving the spines to file. Try again.");

    // A table whose second spine line is cut short.
    writeText(path("bad.txt"), "ID              X               Y\n1               2.0             3.0\n2   garbage\n");
    openPath_ = path("bad.txt");
    const int redraws = displayRedraws_;
    ASSERT_TRUE(run(40297));
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].rfind("An error was found on line ", 0), 0u) << messages_[1];
    // The redraw follows whatever the outcome.
    EXPECT_EQ(displayRedraws_, redraws + 1);
}

TEST_F(SpineFilesTest, TheSurfaceQuestionIsAskedThroughTheCallbackAndNoWritesNothing)
{
    loadFork();
    addSpines();
    (*ns_model_begin_spines(model()))->attach_sa = 5;
    (*ns_model_begin_spines(model()))->non_attach_sa = 1;
    writeText(path("config"), "[file-spines]\nid=true\nattach_sa=true\n");
    savePath_ = path("asked.csv");
    answer_ = 7;
    ASSERT_TRUE(run(40099));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "One or more spines has a surface area that\nis less than its attachment area.\n\n"
                            "Would you like to save this file?");
    EXPECT_EQ(types_[0], 4u | 48u);
    EXPECT_FALSE(QFile::exists(savePath_));
}

} // namespace

namespace {

class SpineAttachTest : public SpineFilesTest {};

TEST_F(SpineAttachTest, ATableWithoutAnglesHasItsAttachmentsComputedAgain)
{
    loadFork();
    addSpines();
    // Spines beside the stem; the table keeps their places but no angle.
    int i = 0;
    for (auto s = ns_model_begin_spines(model()); s != ns_model_end_spines(model()); ++s, ++i)
        (*s)->position = {1.0f, 1.0f + float(i), 0.0f};
    writeText(path("config"), "[file-spines]\nid=true\nx=true\ny=true\nz=true\n");
    savePath_ = path("no-angles.txt");
    ASSERT_TRUE(run(40099));
    ns_model_clear_spines(model(), nullptr, nullptr);
    openPath_ = savePath_;
    ASSERT_TRUE(run(40297));
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    ASSERT_EQ(ns_model_num_spines(model()), 3u);
    for (auto s = ns_model_begin_spines(model()); s != ns_model_end_spines(model()); ++s) {
        EXPECT_GE((*s)->xyplane_angle, -90.0);
        EXPECT_LE((*s)->xyplane_angle, 90.0);
    }
}

} // namespace

namespace {

class SpineSomaTest : public SpineFilesTest {};

TEST_F(SpineSomaTest, TheSomaDistanceColumnRunsTheNodeJobFirst)
{
    loadFork();
    addSpines();
    int i = 0;
    for (auto s = ns_model_begin_spines(model()); s != ns_model_end_spines(model()); ++s, ++i)
        (*s)->position = {0.75f, 1.0f + 2.0f * float(i), 0.0f};
    writeText(path("config"), "[file-spines]\nid=true\nswc_node_id=true\nsoma_distance=true\n");
    savePath_ = path("soma.csv");
    ASSERT_TRUE(run(40099));
    ASSERT_TRUE(messages_.empty()) << messages_.front();
    QFile f(savePath_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].simplified().remove(QLatin1Char(' ')), QStringLiteral("ID,SWC-NODE-ID,SOMA-DISTANCE"));
    double last = -1;
    for (int k = 1; k < 4; ++k) {
        const QStringList cells = lines[k].split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 3) << lines[k].toStdString();
        bool ok = false;
        const double node = cells[1].trimmed().toDouble(&ok);
        EXPECT_TRUE(ok && node >= 1) << lines[k].toStdString();
        const double soma = cells[2].trimmed().toDouble(&ok);
        ASSERT_TRUE(ok) << lines[k].toStdString();
        // Further up the stem, further from the soma.
        EXPECT_GT(soma, last);
        last = soma;
    }
}

} // namespace
