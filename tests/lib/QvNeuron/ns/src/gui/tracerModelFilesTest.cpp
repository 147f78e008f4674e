// "Save Neurites", "Save Neurites As..." and the SWC header dialog's defaults, reached by their
// command numbers; the files are read back by NEURON (python3-neuron), the format's own reader.
#include "tests/lib/QvNeuron/ns/src/gui/tracerFileCommandsTest.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "tests/support/pythonPeer.h"

#include <QDate>
#include <QFileInfo>

namespace {

using tfix::TracerRecordTest;

// NEURON's SWC importer: the points it read (count) and the section count once instantiated.
const char* const kNeuronSwc = R"PY(
import sys
from neuron import h
h.load_file('stdlib.hoc'); h.load_file('import3d.hoc')
r = h.Import3d_SWC_read(); r.quiet = 1; r.input(sys.argv[1])
print('points', int(r.x.size()))
print('xy', ' '.join('%g,%g' % (r.x.x[i], r.y.x[i]) for i in range(int(r.x.size()))))
g = h.Import3d_GUI(r, 0); g.instantiate(None)
print('sections', sum(1 for s in h.allsec()))
)PY";

// NEURON loading a HOC file: its sections with their point counts.
const char* const kNeuronHoc = R"PY(
import sys
from neuron import h
h.load_file('stdlib.hoc')
h.load_file(sys.argv[1])
print('sections', sum(1 for s in h.allsec()), 'points', sum(int(s.n3d()) for s in h.allsec()))
print('names', ' '.join(sorted(set(s.name().split('[')[0] for s in h.allsec()))))
print('far', '%.3f' % max(max(abs(s.x3d(i)) + abs(s.y3d(i)) for i in range(int(s.n3d()))) for s in h.allsec() if s.n3d()))
)PY";

QString readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ModelFilesTest : public TracerRecordTest {};

TEST_F(ModelFilesTest, SaveAsSwcWritesTheHeaderTheDialogFilledAndNeuronReadsTheTree)
{
    QV_REQUIRE_PYTHON_MODULES("neuron");
    loadFork();
    savePath_ = path("cell.swc");
    ASSERT_TRUE(run(40256));
    ASSERT_EQ(panelTitles_, (std::vector<std::string>{"Save Neurites"}));
    EXPECT_EQ(panelMessages_[0], "Use \".swc\" or \".hoc\" as an extension.");
    EXPECT_EQ(panelTypes_[0], "swc,hoc");
    ASSERT_EQ(swcDialogs_, 1);
    // The dialog opened on the defaults and today's date.
    EXPECT_STREQ(dialogHeader_.fields[0], "QvNeuron 0.9.92");
    EXPECT_STREQ(dialogHeader_.fields[10], "1.0 1.0 1.0");
    EXPECT_STREQ(dialogHeader_.fields[11], "1.0");
    EXPECT_STREQ(dialogHeader_.fields[13], "1.0 1.0 1.0");
    EXPECT_EQ(QString::fromUtf8(dialogHeader_.fields[12]), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QString text = readAll(savePath_);
    EXPECT_TRUE(text.contains(QStringLiteral("# ORIGINAL_SOURCE QvNeuron 0.9.92"))) << text.toStdString();

    const QString out = pypeer::run(QString::fromUtf8(kNeuronSwc), {savePath_});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("points 5\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("xy 0,0 0,3 0,6 4,9 -4,9\n"))) << out.toStdString();
    // The soma and the stem with its two branches.
    EXPECT_TRUE(out.contains(QStringLiteral("sections 4\n"))) << out.toStdString();
    // Remembered: the status bar names the file.
    EXPECT_TRUE(mainTracerState().neuritesSaved);
    EXPECT_EQ(mainTracerState().neuriteFileBase, savePath_);
    EXPECT_EQ(status_[1], "cell.swc");
}

TEST_F(ModelFilesTest, QuickSaveWritesTheRememberedFileAgainWithItsSectionColumns)
{
    loadFork();
    // Before anything was saved, "Save Neurites" asks like "Save Neurites As...".
    savePath_ = path("quick.swc");
    swcSectioning_ = true;
    ASSERT_TRUE(run(40032));
    ASSERT_EQ(panelTitles_.size(), 1u);
    ASSERT_TRUE(QFile::remove(savePath_));

    savePath_.clear();   // a panel now would write nothing
    ASSERT_TRUE(run(40032));
    EXPECT_EQ(panelTitles_.size(), 1u);
    EXPECT_EQ(swcDialogs_, 1);
    EXPECT_EQ(status_[0], ("Saved " + path("quick.swc")).toStdString());
    EXPECT_EQ(status_[1], "quick.swc");
    // The sectioning choice is remembered: every vertex line has section and order.
    const QStringList lines = readAll(path("quick.swc")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int vertexLines = 0;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        ++vertexLines;
        EXPECT_EQ(line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 9) << line.toStdString();
    }
    EXPECT_EQ(vertexLines, 5);
    // Writing with section numbers divided a model without a sectioning type depth-first.
    EXPECT_EQ(model()->sectioning_type, 1u);
}

TEST_F(ModelFilesTest, SaveAsHocAsksNoHeaderAndNeuronLoadsTheSections)
{
    QV_REQUIRE_PYTHON_MODULES("neuron");
    loadFork();
    savePath_ = path("cell.hoc");
    ASSERT_TRUE(run(40256));
    EXPECT_EQ(swcDialogs_, 0);
    EXPECT_EQ(mainTracerState().neuriteSaveType, kNeuriteFileHoc);
    const QString out = pypeer::run(QString::fromUtf8(kNeuronHoc), {savePath_});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    // One soma and the sections of the depth-first sectioning HOC files are always written with.
    EXPECT_TRUE(out.startsWith(QStringLiteral("sections "))) << out.toStdString();
    EXPECT_NE(out.split(QLatin1Char(' ')).value(1).toInt(), 0) << out.toStdString();
    // The tracer's section names, and the fork's tips (|x| + |y| = 13) among the points.
    EXPECT_TRUE(out.contains(QStringLiteral("names dend soma\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("far 13.000\n"))) << out.toStdString();
}

TEST_F(ModelFilesTest, NothingIsWrittenOrRememberedUnlessAPanelAndADialogAgree)
{
    struct Case {
        const char* name;
        const char* file;   // empty: the panel is cancelled
        bool dialog;
        int dialogs;
        bool told;   // a name the format does not take is told, naming the file
    };
    const Case cases[] = {
        {"panel cancelled", "", true, 0, false},
        {"extension in mixed case", "cell.Swc", true, 0, true},
        {"other extension", "cell.txt", true, 0, true},
        {"no extension", "cell", true, 0, true},
        {"header dialog cancelled", "cell.swc", false, 1, false},
    };
    loadFork();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swcDialogs_ = 0;
        savePath_ = *c.file ? path(c.file) : QString();
        swcAnswer_ = c.dialog;
        status_.clear();
        messages_.clear();
        types_.clear();
        ASSERT_TRUE(run(40256));
        EXPECT_EQ(swcDialogs_, c.dialogs);
        if (c.told) {
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0], "The neurites were not saved: use \".swc\" or \".hoc\" as the extension of \"" +
                                        savePath_.toStdString() + "\".");
            EXPECT_EQ(types_[0], 16u);
        } else {
            EXPECT_TRUE(messages_.empty());
        }
        EXPECT_FALSE(*c.file && QFile::exists(savePath_));
        EXPECT_FALSE(mainTracerState().neuritesSaved);
        EXPECT_TRUE(mainTracerState().neuriteFileBase.isEmpty());
        EXPECT_EQ(status_[1], "");
    }
}

TEST_F(ModelFilesTest, AnUnknownFunctionTypeAsksAndNoWritesNothing)
{
    loadFork();
    // One edge of unknown function is enough for the question.
    NsModelVertex* tip = model()->vertices.back().get();
    ASSERT_FALSE(tip->edges.empty());
    tip->edges.front().data.function_type = 0;
    ASSERT_FALSE(ns_model_functions_known(model()));
    savePath_ = path("unknown.swc");
    answer_ = 7;
    ASSERT_TRUE(run(40256));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              "One or more of the vertices and/or edges of the model still has a function\ntype of \"unknown\". The "
              "format of the saved file will be affected.\n\nAre you sure you want to proceed?");
    EXPECT_EQ(captions_[0], "QvNeuron");
    EXPECT_EQ(types_[0], 4u | 64u);
    EXPECT_TRUE(panelTitles_.empty());
    EXPECT_TRUE(status_.empty());

    answer_ = 6;
    ASSERT_TRUE(run(40256));
    EXPECT_TRUE(QFile::exists(savePath_));
}

TEST_F(ModelFilesTest, AnEmptyModelIsSavedWithoutAQuestion)
{
    savePath_ = path("empty.swc");
    ASSERT_TRUE(run(40256));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(QFile::exists(savePath_));
}

TEST_F(ModelFilesTest, AFailedWriteShowsTheLibraryErrorAndIsNotRemembered)
{
    loadFork();
    savePath_ = path("missing-folder/cell.swc");
    ASSERT_TRUE(run(40256));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_FALSE(messages_[0].empty());
    EXPECT_EQ(types_[0], 16u);
    EXPECT_FALSE(mainTracerState().neuritesSaved);
}

TEST_F(ModelFilesTest, SectioningRedrawsOnlyViewsThatShowSectionColours)
{
    struct Case {
        uint32_t vertexShape, vertexColours, edgeShape, edgeColours;
        bool sectioning;
        int redraws;
    };
    const Case cases[] = {
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_SECTION, NS_RENDER_ID_EDGE_LINE,
         NS_RENDER_ID_EDGE_COLOR_SINGLE, true, 1},
        // Coloured by section but not shown.
        {NS_RENDER_ID_VERTEX_OFF, NS_RENDER_ID_VERTEX_COLOR_SECTION, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_EDGE_COLOR_SINGLE,
         true, 0},
        {NS_RENDER_ID_VERTEX_OFF, NS_RENDER_ID_VERTEX_COLOR_TYPE, NS_RENDER_ID_EDGE_LINE, NS_RENDER_ID_EDGE_COLOR_SECTION,
         true, 1},
        {NS_RENDER_ID_VERTEX_OFF, NS_RENDER_ID_VERTEX_COLOR_TYPE, NS_RENDER_ID_EDGE_OFF, NS_RENDER_ID_EDGE_COLOR_SECTION,
         true, 0},
        // Without section columns nothing is sectioned.
        {NS_RENDER_ID_VERTEX_SOLID_ELLIPSE, NS_RENDER_ID_VERTEX_COLOR_SECTION, NS_RENDER_ID_EDGE_LINE,
         NS_RENDER_ID_EDGE_COLOR_SECTION, false, 0},
    };
    loadFork();
    NsRenderOptions* o = ns_render_options();
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        o->vertex_shape = c.vertexShape;
        o->vertex_color_scheme = c.vertexColours;
        o->edge_shape = c.edgeShape;
        o->edge_color_scheme = c.edgeColours;
        mainTracerState().neuritesSaved = false;
        savePath_ = path(("sections" + std::to_string(k++) + ".swc").c_str());
        swcSectioning_ = c.sectioning;
        displayRedraws_ = threeDRedraws_ = 0;
        ASSERT_TRUE(run(40256));
        ASSERT_TRUE(QFile::exists(savePath_));
        EXPECT_EQ(displayRedraws_, c.redraws);
        EXPECT_EQ(threeDRedraws_, c.redraws);
    }
}

TEST(SwcDialogFields, AFieldIsCutAtTheFieldSizeWithoutSplittingACharacterOrKeepingALineBreak)
{
    NsSwcHeader header;
    swcDialogSetField(&header, 1, QString(300, QLatin1Char('a')));
    EXPECT_EQ(std::strlen(header.fields[1]), 255u);
    // 127 two-byte characters and one more that would straddle the end.
    swcDialogSetField(&header, 2, QString(128, QChar(0x00E9)));
    EXPECT_EQ(std::strlen(header.fields[2]), 254u);
    swcDialogSetField(&header, 3, QStringLiteral("mouse\ncortex"));
    EXPECT_STREQ(header.fields[3], "mouse cortex");
    // An old date is replaced, a source kept.
    std::snprintf(header.fields[12], 256, "1999-01-01");
    std::snprintf(header.fields[0], 256, "my lab");
    swcDialogOpen(&header, QDate(2026, 3, 7));
    EXPECT_STREQ(header.fields[12], "2026-03-07");
    EXPECT_STREQ(header.fields[0], "my lab");
}

} // namespace
