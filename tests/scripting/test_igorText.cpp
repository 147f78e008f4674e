// Igor Text hand-overs: the file text, the files written and read back, the command lines, the
// folder and the bridge's road into them.

#include "core/appleScript.h"
#include "core/qvStatus.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <random>

namespace {

template <class T>
IgorTextWave numericWave(const char* name, int32_t type, std::vector<int64_t> dims, const std::vector<T>& values)
{
    IgorTextWave w;
    w.name = QString::fromUtf8(name);
    w.numberType = type;
    for (size_t d = 0; d < dims.size(); ++d)
        w.dims[d] = dims[d];
    const auto* p = reinterpret_cast<const unsigned char*>(values.data());
    w.data.assign(p, p + values.size() * sizeof(T));
    return w;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole text of a hand-over, checked line by line against what Igor Pro reads.
TEST(IgorTextGolden, WavesAndCommandsInOrder)
{
    IgorTextHandOver h(QStringLiteral("golden"));
    IgorTextWave trace = numericWave<float>("trace 1", 2, {4}, {1.5f, -2.0f, NAN, 1e-7f});
    trace.xDelta = 0.1;
    trace.xUnits = QStringLiteral("ms");
    trace.dataUnits = QStringLiteral("pA");
    ASSERT_EQ(h.addWave(trace), 0);
    // A 3 × 2 image of 16-bit integers, rows fastest as Igor keeps them.
    ASSERT_EQ(h.addWave(numericWave<int16_t>("img", 16, {3, 2}, {1, 2, 3, -4, 5, 6})), 0);
    // Bytes sent signed and made unsigned afterwards become an unsigned block.
    ASSERT_EQ(h.addWave(numericWave<uint8_t>("mask", 8, {2}, {200, 7})), 0);
    h.addCommand(QStringLiteral("Redimension /B/U mask"));
    IgorTextWave names;
    names.name = QStringLiteral("labels");
    names.numberType = 0;
    names.dims[0] = 2;
    names.text = {QStringLiteral("say \"hi\""), QStringLiteral("two\nlines")};
    ASSERT_EQ(h.addWave(names), 0);
    h.addCommand(QStringLiteral("Display trace_1 as \"first\""));
    EXPECT_EQ(h.text(),
              "IGOR\n"
              "WAVES/S/O/N=(4)\ttrace_1\nBEGIN\n\t1.5\n\t-2\n\tNaN\n\t1e-07\nEND\n"
              "X SetScale/P x 0,0.1,\"ms\", trace_1; SetScale d 0,0,\"pA\", trace_1\n"
              "WAVES/W/O/N=(3,2)\timg\nBEGIN\n\t1\t-4\n\t2\t5\n\t3\t6\nEND\n"
              "X SetScale/P x 0,1,\"\", img; SetScale/P y 0,1,\"\", img\n"
              "WAVES/U/B/O/N=(2)\tmask\nBEGIN\n\t200\n\t7\nEND\n"
              "X SetScale/P x 0,1,\"\", mask\n"
              "WAVES/T/O/N=(2)\tlabels\nBEGIN\n\t\"say \\\"hi\\\"\"\n\t\"two\\nlines\"\nEND\n"
              "X SetScale/P x 0,1,\"\", labels\n"
              "X Display trace_1 as \"first\"\n");
}

// A 3-D wave of doubles and a 4-D wave of 32-bit integers, written into a folder, read back by
// the independent reader: names, dimensions and every value exactly.
TEST(IgorTextFile, MultiDimensionalWavesReadBackExactly)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> normal(0, 1e3);
    std::vector<double> stack(5 * 4 * 3);
    for (double& v : stack)
        v = normal(rng);
    stack[7] = -INFINITY;
    std::vector<int32_t> frames(2 * 3 * 2 * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int32_t(i * 100000) - 1000000;
    IgorTextHandOver h(QStringLiteral("stack"));
    ASSERT_EQ(h.addWave(numericWave<double>("stack", 4, {5, 4, 3}, stack)), 0);
    ASSERT_EQ(h.addWave(numericWave<int32_t>("frames", 32, {2, 3, 2, 2}, frames)), 0);
    QTemporaryDir dir;
    QString path;
    ASSERT_EQ(h.writeInto(dir.path(), &path), 0);
    EXPECT_EQ(path, dir.filePath(QStringLiteral("stack.itx")));
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_EQ(f.waves.size(), 2u);
    const ItxWave* s = f.wave("stack");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dims, (std::vector<long long>{5, 4, 3}));
    EXPECT_NE(s->flags.find("/D"), std::string::npos);
    ASSERT_EQ(s->values.size(), stack.size());
    for (size_t i = 0; i < stack.size(); ++i)
        EXPECT_EQ(s->values[i], stack[i]) << i;
    const ItxWave* fr = f.wave("frames");
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->dims, (std::vector<long long>{2, 3, 2, 2}));
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(fr->values[i], frames[i]) << i;
}

// A multi-frame image sent as a plain list of signed 16-bit points and then reshaped and made
// unsigned becomes one block of its real type and three dimensions; a Redimension that would
// change values or does not fit stays a command.
TEST(IgorTextFold, RedimensionOfAHandedOverWaveShapesItsBlock)
{
    std::vector<uint16_t> pixels(2 * 3 * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(40000 + i);
    IgorTextHandOver h;
    ASSERT_EQ(h.addWave(numericWave<uint16_t>("frames", 16, {12}, pixels)), 0);
    h.addCommand(QStringLiteral("Redimension/W/U/N=(2,3,2) frames"));
    ASSERT_EQ(h.addWave(numericWave<float>("f", 2, {6}, {1, 2, 3, 4, 5, 6})), 0);
    h.addCommand(QStringLiteral("Redimension/N=(4,2) f"));       // 8 points: not a reshape
    h.addCommand(QStringLiteral("Redimension/B/U f"));           // a float wave: Igor converts
    h.addCommand(QStringLiteral("Redimension/N=(3,2) f"));       // a reshape
    h.addCommand(QStringLiteral("Redimension/N=(2,2) missing")); // no such wave here
    const ItxFile f = readItxText(h.text());
    ASSERT_TRUE(f.valid) << f.error;
    const ItxWave* frames = f.wave("frames");
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->flags, "/U/W/O/N=(2,3,2)");
    ASSERT_EQ(frames->values.size(), 12u);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(frames->values[i], pixels[i]) << i;
    EXPECT_EQ(f.wave("f")->dims, (std::vector<long long>{3, 2}));
    EXPECT_EQ(f.commands, (std::vector<std::string>{"SetScale/P x 0,1,\"\", frames; SetScale/P y 0,1,\"\", frames",
                                                    "SetScale/P x 0,1,\"\", f; SetScale/P y 0,1,\"\", f",
                                                    "Redimension/N=(4,2) f", "Redimension/B/U f",
                                                    "Redimension/N=(2,2) missing"}));
}

// The image senders reshape and scale a wave in one line: the reshape at its start folds into
// the block and the scaling after it stays a line; a line whose reshape does not fit stays whole.
TEST(IgorTextFold, AReshapeStartingALineFoldsAndTheRestStays)
{
    IgorTextHandOver h;
    ASSERT_EQ(h.addWave(numericWave<uint8_t>("img", 8, {6}, {1, 2, 3, 4, 5, 6})), 0);
    h.addCommand(QStringLiteral("Redimension /B/U img"));
    h.addCommand(QStringLiteral("Redimension/N=(3,2) img;SetScale/P y 0,1,\"\",img;DelayUpdate"));
    h.addCommand(QStringLiteral("Redimension/N=(4,2) img;SetScale/P y 0,1,\"\",img;DelayUpdate"));
    h.addCommand(QStringLiteral("Redimension/N=(2,2) gone;DelayUpdate"));
    const ItxFile f = readItxText(h.text());
    ASSERT_TRUE(f.valid) << f.error;
    const ItxWave* img = f.wave("img");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->dims, (std::vector<long long>{3, 2}));
    EXPECT_EQ(img->flags, "/U/B/O/N=(3,2)");
    EXPECT_EQ(img->values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.commands, (std::vector<std::string>{"SetScale/P x 0,1,\"\", img; SetScale/P y 0,1,\"\", img",
                                                    "SetScale/P y 0,1,\"\",img;DelayUpdate",
                                                    "Redimension/N=(4,2) img;SetScale/P y 0,1,\"\",img;DelayUpdate",
                                                    "Redimension/N=(2,2) gone;DelayUpdate"}));
}

// The file is read by an Igor Pro without this export's layout: the first AppendToLayout makes
// the layout, later ones append to it; a hand-over that made its layout keeps its appends.
TEST(IgorTextLayouts, FirstAppendMakesTheLayout)
{
    IgorTextHandOver h;
    h.addCommand(QStringLiteral("AppendToLayout graph1(10,10,200,150)/F=0"));
    h.addCommand(QStringLiteral("AppendToLayout graph2/F=0"));
    IgorTextHandOver named;
    named.addCommand(QStringLiteral("Display w;Layout /C=1 graph0 as \"L\";DoWindow/C L"));
    named.addCommand(QStringLiteral("AppendToLayout graph1/F=0"));
    EXPECT_EQ(readItxText(h.text()).commands,
              (std::vector<std::string>{"Layout /C=1 graph1(10,10,200,150)/F=0", "AppendToLayout graph2/F=0"}));
    EXPECT_EQ(readItxText(named.text()).commands.back(), "AppendToLayout graph1/F=0");
}

TEST(IgorTextFile, SizeMismatchIsRefused)
{
    IgorTextHandOver h;
    EXPECT_EQ(h.addWave(numericWave<float>("w", 2, {3}, {1.0f, 2.0f})), 256);
    IgorTextWave t;
    t.numberType = 0;
    t.dims[0] = 2;
    t.text = {QStringLiteral("one")};
    EXPECT_EQ(h.addWave(t), 256);
    EXPECT_TRUE(h.isEmpty());
}

// Outside text inside a command (a note, a file name) cannot add lines of another kind to the
// file: line breaks outside a string start a new command, inside one they become escapes.
TEST(IgorTextCommands, LineBreaksNeverMakeOtherLines)
{
    struct Case {
        const char* command;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Make/O w; Display w", {"Make/O w; Display w"}},
        {"Make/O a\rDisplay a\r\n", {"Make/O a", "Display a"}},
        {"Textbox \"line 1\rEND\nWAVES x\"", {"Textbox \"line 1\\rEND\\nWAVES x\""}},
        {"Print \"a \\\"quoted\\\" word\"", {"Print \"a \\\"quoted\\\" word\""}},
        {"Print \"open", {"Print \"open\""}},
        {"Beep\x01\x1b", {"Beep"}},
        {"\n\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(igorTextCommandLines(QString::fromUtf8(c.command)), c.lines) << c.command;

    IgorTextHandOver h;
    h.addCommand(QStringLiteral("Textbox \"a\nEND\nWAVES/D w\nBEGIN\""));
    const ItxFile f = readItxText(h.text());
    ASSERT_TRUE(f.valid) << f.error;
    EXPECT_TRUE(f.waves.empty());
    ASSERT_EQ(f.commands.size(), 1u);
}

TEST(IgorTextNames, FileNamesCannotLeaveTheFolder)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"cell 3 sweep 2", "cell 3 sweep 2"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..", "Igor export"},
        {".hidden", "hidden"},
        {"-rf", "rf"},
        {"a\nb:c\\d", "a_b_c_d"},
        {"", "Igor export"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(igorTextSafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    QTemporaryDir dir;
    IgorTextHandOver h(QStringLiteral("../outside"));
    h.addCommand(QStringLiteral("Beep"));
    QString path;
    ASSERT_EQ(h.writeInto(dir.filePath(QStringLiteral("in")), &path), 0);
    EXPECT_EQ(QFileInfo(path).absolutePath(), dir.filePath(QStringLiteral("in")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("outside.itx"))));
}

// A file already in the folder is never written over: the next hand-over of the same name
// gets a number, and no temporary file is left behind.
TEST(IgorTextFile, ExistingFilesAreKept)
{
    QTemporaryDir dir;
    QFile old(dir.filePath(QStringLiteral("sweeps.itx")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();
    IgorTextHandOver h(QStringLiteral("sweeps"));
    h.addCommand(QStringLiteral("Beep"));
    QString first, second;
    ASSERT_EQ(h.writeInto(dir.path(), &first), 0);
    ASSERT_EQ(h.writeInto(dir.path(), &second), 0);
    EXPECT_EQ(first, dir.filePath(QStringLiteral("sweeps 2.itx")));
    EXPECT_EQ(second, dir.filePath(QStringLiteral("sweeps 3.itx")));
    EXPECT_EQ(readAll(old.fileName()), QByteArray("keep me"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(IgorTextFile, UnwritableFolderFailsAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    IgorTextHandOver h(QStringLiteral("x"));
    h.addPicture(QStringLiteral("pic"), QByteArray("%PDF-1.4"));
    h.addCommand(QStringLiteral("Beep"));
    QString path = QStringLiteral("untouched");
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_NE(h.writeInto(locked, &path), 0);
        EXPECT_EQ(path, QStringLiteral("untouched"));
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // A plain file where the folder should be.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NE(h.writeInto(blocker.fileName(), &path), 0);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class IgorHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerAppleScriptHandler(QStringLiteral("Igor Pro"), nullptr);
        setIgorTextLogger([this](const QString& line) { log << line; });
    }
    void TearDown() override
    {
        setIgorTextLogger(nullptr);
        setIgorTextFolderAsker(nullptr);
    }
    HandOverFolders folders;
    QStringList log;
};

// One export: its waves and commands in one file, named in the Log, status 0.
TEST_F(IgorHandOverTest, ScopeWritesOneFileNamedInTheLog)
{
    QString path;
    {
        IgorHandOverScope outer(QStringLiteral("cell 12"));
        IgorTextWave w;
        w.name = QStringLiteral("sweep1");
        const std::vector<double> values = {0.25, 0.5};
        w.setNumeric(4, 2, values.data());
        ASSERT_EQ(igorTextWave(w), 0);
        {
            IgorHandOverScope inner(QStringLiteral("nested"));
            EXPECT_EQ(igorDoScriptf("Display %s", "sweep1"), 0);
            QString none = QStringLiteral("x");
            EXPECT_EQ(inner.finish(&none), 0);
            EXPECT_TRUE(none.isEmpty());  // the outer scope writes
        }
        EXPECT_TRUE(folders.itxFiles().isEmpty());
        ASSERT_EQ(outer.finish(&path), 0);
    }
    EXPECT_EQ(folders.itxFiles(), QStringList{path});
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("cell 12.itx"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], igorTextLogLine(path));
    EXPECT_TRUE(log[0].contains(path));
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_NE(f.wave("sweep1"), nullptr);
    EXPECT_EQ(f.wave("sweep1")->values, (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(f.commands.back(), "Display sweep1");
}

TEST_F(IgorHandOverTest, EmptyScopeWritesNothing)
{
    IgorHandOverScope scope(QStringLiteral("nothing"));
    QString path = QStringLiteral("x");
    EXPECT_EQ(scope.finish(&path), 0);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(folders.itxFiles().isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

// What needs Igor Pro to answer cannot be handed over.
TEST_F(IgorHandOverTest, RepliesAnswerNotFound)
{
    IgorHandOverScope scope(QStringLiteral("query"));
    QString reply = QStringLiteral("stale");
    EXPECT_EQ(igorDoScript(QStringLiteral("fprintf 0, \"%d\", 1"), &reply, 0), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Igor Pro is not found in this computer."));
    EXPECT_TRUE(reply.isEmpty());
}

// The bridge's commands travel as Igor receives them: no backslash before a quote.
TEST_F(IgorHandOverTest, CommandsAsIgorReceivesThem)
{
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("quotes"));
        EXPECT_EQ(igorDoScript(QStringLiteral("Print \"a\\\\b\""), nullptr, 0), 0);
        scope.finish(&path);
    }
    EXPECT_EQ(readItxFile(path).commands, (std::vector<std::string>{"Print \"a\\\\b\""}));
}

// The folder is asked for once, with the default suggested, and kept.
TEST_F(IgorHandOverTest, FolderAskedOnceAndKept)
{
    Pref(QStringLiteral("igorTextFolder")).setValue(QVariant());
    QStringList suggestions;
    setIgorTextFolderAsker([&](const QString& suggested) {
        suggestions << suggested;
        return folders.igor() + QStringLiteral("/chosen");
    });
    for (int i = 0; i < 2; ++i) {
        IgorHandOverScope scope(QStringLiteral("f"));
        igorTextCommand(QStringLiteral("Beep"));
        QString path;
        ASSERT_EQ(scope.finish(&path), 0);
        EXPECT_EQ(QFileInfo(path).absolutePath(), folders.igor() + QStringLiteral("/chosen"));
    }
    EXPECT_EQ(suggestions, QStringList{igorTextDefaultFolder()});
    EXPECT_TRUE(igorTextDefaultFolder().endsWith(QStringLiteral("/Qorvane Igor")));
    EXPECT_EQ(Pref(QStringLiteral("igorTextFolder")).value().toString(), folders.igor() + QStringLiteral("/chosen"));
}

TEST_F(IgorHandOverTest, CancelledFolderWritesNothing)
{
    Pref(QStringLiteral("igorTextFolder")).setValue(QVariant());
    setIgorTextFolderAsker([](const QString&) { return QString(); });
    IgorHandOverScope scope(QStringLiteral("f"));
    igorTextCommand(QStringLiteral("Beep"));
    EXPECT_EQ(scope.finish(), kErrCancel);
    EXPECT_EQ(igorTextLastWriteStatus(), kErrCancel);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(Pref(QStringLiteral("igorTextFolder")).value().isValid());
}

// A picture travels as a PDF file beside the .itx under its name; LoadPICT names that file.
TEST_F(IgorHandOverTest, PictureBesideTheFile)
{
    const QByteArray pdf("%PDF-1.4 picture bytes");
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("plot"));
        const rectT<double> place(100, 50, -40, 30);
        ASSERT_EQ(igorAppendPictureToLayout("trace view", pdf, true, "", &place), 0);
        ASSERT_EQ(igorAppendPictureToLayout("trace view", pdf, false, nullptr, nullptr), 0);
        ASSERT_EQ(scope.finish(&path), 0);
    }
    const QString first = folders.igor() + QStringLiteral("/trace_view.pdf");
    const QString second = folders.igor() + QStringLiteral("/trace_view 2.pdf");
    EXPECT_EQ(readAll(first), pdf);
    EXPECT_EQ(readAll(second), pdf);
    const std::vector<std::string> commands = readItxFile(path).commands;
    const QString colon = first.split('/', Qt::SkipEmptyParts).join(':');
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], QStringLiteral("LoadPICT /Q/O \"%1\", trace_view").arg(colon).toStdString());
    EXPECT_EQ(commands[1], "Layout /C=1 trace_view(60,50,100,80)/O=8/F=0 as \"layout_a\";DoWindow/C layout_a");
    EXPECT_EQ(commands[2].rfind("LoadPICT /Q/O \"", 0), 0u);
    EXPECT_NE(commands[2].find("trace_view 2.pdf\""), std::string::npos);
    EXPECT_EQ(igorAppendPictureToLayout("x", QByteArray(), false, nullptr, nullptr), 256);
}

// A layout named after a window title: the title is quoted as Igor Pro reads it back, and the
// layout's window takes the legal Igor name of it (a title with blanks, dots or quotes would
// otherwise stop the file at DoWindow/C).
TEST_F(IgorHandOverTest, NamedLayoutTakesALegalWindowName)
{
    const QByteArray pdf("%PDF-1.4 picture bytes");
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("plot"));
        ASSERT_EQ(igorAppendPictureToLayout("cell 2.tif", pdf, true, "cell 2 \"left\".tif", nullptr), 0);
        ASSERT_EQ(scope.finish(&path), 0);
    }
    const std::vector<std::string> commands = readItxFile(path).commands;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1],
              "Layout /C=1 cell_2_tif/O=8/F=0 as \"cell 2 \\\"left\\\".tif\";DoWindow/C cell_2__left__tif");
}

// Outside a scope (no main loop here) each command is handed over at once.
TEST_F(IgorHandOverTest, CommandsOutsideAScopeAreWrittenToo)
{
    EXPECT_EQ(igorDoScriptf("Make/O/N=%d wave0", 10), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readItxFile(files[0]).commands, (std::vector<std::string>{"Make/O/N=10 wave0"}));
    EXPECT_EQ(log.size(), 1);
}

} // namespace
