// Text collection of saved layout streams for desktop search: what each element kind gives, the
// old versions, damaged and hostile streams, the extractor program and Recoll finding a word.
#include "importer/layoutTextCollect.h"

#include "core/keyValueCoding.h"
#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "layout/layoutServices.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/support/addressSpaceCap.h"
#include "tests/support/testPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <random>

namespace {

class CollectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplicationObject::shared().setDelegate(&delegate);
        ASSERT_TRUE(dir.isValid());
        savedTmp = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir(dir.path()).mkpath("tmp"));
        qputenv("TMPDIR", dir.filePath("tmp").toUtf8());
    }
    void TearDown() override
    {
        qvDrainMainQueue();
        ApplicationObject::shared().setDelegate(nullptr);
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }
    // Saves the layout as a package and answers the path of its "parameters" stream.
    QString save(LayoutController& layout, const QString& name)
    {
        const QString package = dir.filePath(name);
        EXPECT_EQ(layout.save(QUrl::fromLocalFile(package), false, false), 0);
        return QDir(package).filePath("parameters");
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString collect(const QString& path, statusT* st = nullptr)
    {
        QString text;
        const statusT s = CollectTextForSpotlight(path, &text);
        if (st)
            *st = s;
        return text;
    }

    QVAppController delegate;
    QTemporaryDir dir;
    QByteArray savedTmp;
};

LayoutPicture smallPicture() { return LayoutPicture{QByteArray("%PDF-1.4 a picture"), {100, 100}}; }

std::shared_ptr<LayoutElementText> text(LayoutController& layout, const char* s, double y)
{
    return layout.addText(QString::fromUtf8(s), QByteArray(), vec2<double>(20, y), nullptr);
}

void putLE32(QByteArray& b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

TEST_F(CollectTest, EachElementKindGivesItsWordsInStoredOrder)
{
    LayoutController layout;
    text(layout, "alpha", 20);
    text(layout, "beta", 60);
    auto a = text(layout, "a", 100), b = text(layout, "b", 140), c = text(layout, "c", 180);
    layout.addGroup({a, b, c});
    const vec2<double> at(300, 300);
    layout.addImage(smallPicture(), &at, nullptr, false, QUrl::fromLocalFile("/data/rig/cell1.tif"), 1024,
                    QStringLiteral("D12"), false);
    layout.addBoxAt(vec2<double>(400, 500));
    layout.addLineAt(vec2<double>(20, 700));
    statusT st = -1;
    EXPECT_EQ(collect(save(layout, "all.layout"), &st), "alpha beta a b c cell1.tif D12 ");
    EXPECT_EQ(st, 0);
}

// A picture's source is named by the last component of its stored URL: a package or folder
// URL ending in '/' still has its name, and a URL without a path gives no name at all (only the
// data identifier), rather than a lone space.
TEST_F(CollectTest, PictureSourcesAreNamedByTheirLastPathComponent)
{
    struct Case {
        const char* url;
        const char* text;
    };
    const Case cases[] = {
        {"file:///data/rig/cell1.tif", "cell1.tif D7 "},
        {"file:///data/rig/exp%202.layout/", "exp 2.layout D7 "},
        {"file:///data/rig/stack//", "stack D7 "},
        {"http://example.org", "D7 "},
    };
    int n = 0;
    for (const Case& c : cases) {
        LayoutController layout;
        const vec2<double> at(300, 300);
        layout.addImage(smallPicture(), &at, nullptr, false, QUrl(QString::fromUtf8(c.url)), 1, QStringLiteral("D7"),
                        false);
        EXPECT_EQ(collect(save(layout, QStringLiteral("src%1.layout").arg(n++))), QString::fromUtf8(c.text)) << c.url;
    }
}

TEST_F(CollectTest, DrawingsAndLinesGiveNothing)
{
    LayoutController layout;
    layout.addBoxAt(vec2<double>(100, 100));
    layout.addCircleAt(vec2<double>(200, 200));
    layout.addRightArrowAt(vec2<double>(20, 400));
    EXPECT_EQ(collect(save(layout, "shapes.layout")), "");
}

TEST_F(CollectTest, LabNotebookElementsReadAlike)
{
    LayoutController layout;
    layout.setIsDizirez(true);
    text(layout, "notebook", 20);
    EXPECT_EQ(collect(save(layout, "nb.dizirez")), "notebook ");
}

TEST_F(CollectTest, OldVersionsShortFilesAndFoldersGiveNoText)
{
    struct Case {
        uint32_t version;
        statusT status;
    };
    for (const Case c : {Case{1, 256}, Case{2, 0}, Case{3, 0}, Case{0, 0}}) {
        QByteArray h(200, '\0');
        putLE32(h, 0, c.version);
        putLE32(h, 44, 1);
        statusT st = -1;
        EXPECT_EQ(collect(write(QStringLiteral("v%1").arg(c.version), h), &st), "");
        EXPECT_EQ(st, c.status) << c.version;
    }
    statusT st = 0;
    collect(write("short", QByteArray(99, '\0')), &st);
    EXPECT_EQ(st, kErrFileIO);
    collect(dir.path(), &st);
    EXPECT_NE(st, 0) << "a folder is no stream";
    collect(dir.filePath("missing"), &st);
    EXPECT_EQ(st, -43);
}

TEST_F(CollectTest, CutRecordsAndOverstatedCountsKeepTheTextBefore)
{
    LayoutController layout;
    text(layout, "one", 20);
    text(layout, "two", 60);
    text(layout, "three", 100);
    const QByteArray whole = read(save(layout, "cut.layout"));
    // The third record cut short.
    EXPECT_EQ(collect(write("cut", whole.left(whole.size() - 3))), "one two ");
    // A count far beyond the records: the end of the file ends it.
    QByteArray more = whole;
    putLE32(more, 44, 0xFFFFFFFFu);
    EXPECT_EQ(collect(write("more", more)), "one two three ");
}

TEST_F(CollectTest, HostileLengthsAndCountsAskForNoMemory)
{
    // The extractor runs unattended: lengths of up to 4 GiB, records shorter than their head and
    // a picture claiming gigabytes must neither allocate nor loop.
    LayoutController layout;
    text(layout, "first", 20);
    layout.addImage(smallPicture(), nullptr, false);
    text(layout, "last", 400);
    const QByteArray whole = read(save(layout, "hostile.layout"));
    const uint32_t first = uint32_t(uint8_t(whole[100])) | uint32_t(uint8_t(whole[101])) << 8 |
                           uint32_t(uint8_t(whole[102])) << 16 | uint32_t(uint8_t(whole[103])) << 24;
    const qsizetype second = 100 + 4 + qsizetype(first);
    addressspace::Cap cap(int64_t(256) << 20);
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0u, 4u, 7u}) {
        QByteArray b = whole;
        putLE32(b, second, length);
        EXPECT_EQ(collect(write("len", b)), "first ") << length;
    }
}

TEST_F(CollectTest, DeeplyNestedGroupsEndWithoutExhaustingTheStack)
{
    LayoutController layout;
    LayoutElementRef g = text(layout, "deep", 20);
    for (int i = 0; i < 400; ++i)
        g = layout.addGroup({g});
    text(layout, "after", 500);
    const QString path = save(layout, "deep.layout");
    const QString t = collect(path);
    EXPECT_TRUE(t.endsWith("after ")) << t.toStdString();
}

TEST_F(CollectTest, RandomDamageNeverCrashesOrHangs)
{
    LayoutController layout;
    text(layout, "alpha", 20);
    auto a = text(layout, "a", 100), b = text(layout, "b", 140);
    layout.addGroup({a, b});
    layout.addImage(smallPicture(), nullptr, nullptr, false, QUrl::fromLocalFile("/d/c.tif"), 3,
                    QStringLiteral("id"), false);
    layout.addBoxAt(vec2<double>(300, 300));
    const QByteArray whole = read(save(layout, "fuzz.layout"));
    std::mt19937 rng(20261219);
    addressspace::Cap cap(int64_t(512) << 20);
    for (int round = 0; round < 400; ++round) {
        QByteArray b = whole;
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            const qsizetype at = 100 + qsizetype(rng() % uint32_t(b.size() - 100));
            b[at] = char(rng() & 0xFF);
        }
        if (rng() % 4 == 0)
            b.truncate(100 + qsizetype(rng() % uint32_t(b.size() - 100)));
        QString t;
        CollectTextForSpotlight(write("f", b), &t);
    }
}

TEST_F(CollectTest, StreamRecognition)
{
    LayoutController layout;
    text(layout, "x", 20);
    EXPECT_TRUE(isLayoutStream(save(layout, "r.layout")));
    EXPECT_FALSE(isLayoutStream(write("plain.txt", "just some text, long enough to fill a header")));
    EXPECT_FALSE(isLayoutStream(dir.path()));
}

// ---- the extractor program ----------------------------------------------------------------------

namespace {

QString extractor() { return QDir(QV_BINARY_DIR).filePath("importer/extract/qorvane-layout-extract"); }

struct ExtractorRun {
    int exitCode = -1;
    QByteArray out;
};

ExtractorRun runExtractor(const QStringList& args)
{
    QProcess p;
    p.start(extractor(), args);
    ExtractorRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
}

} // namespace

TEST_F(CollectTest, ExtractorPrintsTitleAndTextOfPackagesAndStreams)
{
    LayoutController layout;
    text(layout, "glutamate uncaging <b>", 20);
    const QString stream = save(layout, "Figure 3.layout");
    const ExtractorRun byPackage = runExtractor({dir.filePath("Figure 3.layout")});
    EXPECT_EQ(byPackage.exitCode, 0);
    EXPECT_EQ(byPackage.out, "Figure 3.layout\nglutamate uncaging <b> \n");
    const ExtractorRun byStream = runExtractor({stream});
    EXPECT_EQ(byStream.out, byPackage.out);
    const ExtractorRun html = runExtractor({"--html", stream});
    EXPECT_TRUE(html.out.contains("<title>Figure 3.layout</title>"));
    EXPECT_TRUE(html.out.contains("glutamate uncaging &lt;b&gt; ")) << html.out.toStdString();
    const ExtractorRun none = runExtractor({write("empty.txt", "nothing")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(runExtractor({}).exitCode, 2);
}

TEST_F(CollectTest, ExtractorTypesLayoutStreamsAndAsksFileAboutTheRest)
{
    LayoutController layout;
    text(layout, "x", 20);
    const QString stream = save(layout, "t.layout");
    EXPECT_EQ(runExtractor({"--mime-type", stream}).out, QByteArray(kLayoutStreamMimeType) + "\n");
    if (QStandardPaths::findExecutable("file").isEmpty())
        GTEST_SKIP() << "file is not installed";
    // A name that looks like an option is still only a name.
    const QString odd = write("-v; echo pwned", "plain words here\n");
    const ExtractorRun r = runExtractor({"--mime-type", odd});
    EXPECT_EQ(r.out, "text/plain\n");
}

TEST_F(CollectTest, RecollFindsAWordOfASavedLayout)
{
    const QString recollindex = QStandardPaths::findExecutable("recollindex");
    const QString recollq = QStandardPaths::findExecutable("recollq");
    if (recollindex.isEmpty() || recollq.isEmpty())
        GTEST_SKIP() << "Recoll is not installed";
    const QString docs = dir.filePath("docs");
    ASSERT_TRUE(QDir().mkpath(docs));
    LayoutController layout;
    text(layout, "photobleaching zymogram", 20);
    ASSERT_EQ(layout.save(QUrl::fromLocalFile(QDir(docs).filePath("exp.layout")), false, false), 0);
    LayoutController notebook;
    notebook.setIsDizirez(true);
    text(notebook, "quinacrine", 20);
    ASSERT_EQ(notebook.save(QUrl::fromLocalFile(QDir(docs).filePath("day.dizirez")), false, false), 0);

    // A Recoll configuration with the installed lines of the program.
    const QString conf = dir.filePath("recoll");
    ASSERT_TRUE(QDir().mkpath(conf));
    const QString src = QDir(QV_SOURCE_DIR).filePath("importer/extract/recoll");
    QByteArray rc = read(QDir(src).filePath("recoll.conf"));
    rc += "topdirs = " + docs.toUtf8() + "\nloglevel = 2\n";
    {
        QFile f(QDir(conf).filePath("recoll.conf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rc);
    }
    for (const char* name : {"mimeconf", "mimemap"})
        ASSERT_TRUE(QFile::copy(QDir(src).filePath(name), QDir(conf).filePath(name)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QFileInfo(extractor()).absolutePath() + ":" + src + ":" + env.value("PATH"));
    env.insert("HOME", dir.path());
    QProcess index;
    index.setProcessEnvironment(env);
    index.start(recollindex, {"-c", conf});
    ASSERT_TRUE(index.waitForFinished(120000));
    ASSERT_EQ(index.exitCode(), 0) << index.readAllStandardError().toStdString();
    for (const char* word : {"zymogram", "quinacrine"}) {
        QProcess q;
        q.setProcessEnvironment(env);
        q.start(recollq, {"-c", conf, "-b", word});
        ASSERT_TRUE(q.waitForFinished(60000));
        const QByteArray found = q.readAllStandardOutput();
        EXPECT_TRUE(found.contains("parameters")) << word << ": " << found.toStdString()
                                                  << q.readAllStandardError().toStdString();
    }
}
