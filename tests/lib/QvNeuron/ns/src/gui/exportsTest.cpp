// The display window's exports without a window: headers and NeuronJ names by frame and
// channel, the spine text, and what each command hands on or keeps when a step fails or is
// cancelled.
#include "lib/QvNeuron/ns/src/gui/nsexports.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

ExportImage exportImage(int64_t frame, int64_t frames, int64_t channel, int64_t channels, const QString& dataId = {})
{
    ExportImage i;
    i.filePath = QStringLiteral("/data/cells/cell 7.lsm");
    i.dataIdText = dataId;
    i.frame = frame;
    i.frameCount = frames;
    i.channel = channel;
    i.channelCount = channels;
    return i;
}

TEST(TracerExports, HeadersAndNeuronJNamesFollowFramesAndChannels)
{
    struct Case {
        ExportImage image;
        bool neurites;
        QString header, base;
    };
    const Case cases[] = {
        {exportImage(0, 1, 0, 1, QStringLiteral("data id: 2024a")), true, "cell 7.lsm data id: 2024a neurite\n", "cell 7"},
        // Without a data id: the file name and one space, then the rest directly.
        {exportImage(0, 1, 0, 1), false, "cell 7.lsm  spine\n", "cell 7"},
        {exportImage(2, 5, 1, 2), true, "cell 7.lsm  frame:3 chan:2 neurite\n", "cell 7.fr3.ch2"},
        {exportImage(0, 1, 2, 3), false, "cell 7.lsm  chan:3 spine\n", "cell 7.ch3"},
        {exportImage(4, 9, 0, 1), true, "cell 7.lsm  frame:5 neurite\n", "cell 7.fr5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exportHeader(c.image, c.neurites), c.header);
        const NeuronJExchange x = neuronJExchange(c.image);
        EXPECT_EQ(x.base, c.base);
        EXPECT_EQ(x.folder, "/data/cells/" + c.base + ".NeuronJ");
        EXPECT_EQ(x.tiff, x.folder + "/" + c.base + ".tif");
        EXPECT_EQ(x.tiffStem + ".tif", x.tiff);
        EXPECT_EQ(x.tracing, x.folder + "/" + c.base + ".ndf");
    }
}

TEST(TracerExports, EveryCommaOfTheSpineTableBecomesATab)
{
    EXPECT_EQ(exportSpineText("ID,X,TYPE\n1,2.5,\"a,b\"\n"), QStringLiteral("ID\tX\tTYPE\n1\t2.5\t\"a\tb\"\n"));
    EXPECT_EQ(exportSpineText("no commas; \xc2\xb5m\n"), QStringLiteral("no commas; \u00b5m\n"));
}

TEST(TracerExports, TemporaryFilesAreUniqueAndInThisUsersOwnFolder)
{
    const QString a = exportTempFile("qvrn", ".csv"), b = exportTempFile("qvrn", ".csv");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(".csv"));
    const QFileInfo folder(QFileInfo(a).absolutePath());
    EXPECT_EQ(folder.ownerId(), ::getuid());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    EXPECT_NE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QFile::remove(a);
    QFile::remove(b);
}

// The hooks as recorders.
struct ExportRecorder {
    ExportHooks h;
    QString clipboard = QStringLiteral("before");
    QStringList workbooks, alerts, reports, imported, opened;
    QString tablePath, convertedFrom;
    float scale = 0, radius = -1, storedRadius = 1.5f;
    bool storeOk = true, answerRadius = true;
    QString radiusAnswer = QStringLiteral("2.25");
    QString shownRadius;
    QByteArray swc = "1 1 0 0 0 5 -1\n2 3 10 0 0 1 1\n3 3 20 0 0 1 2\n";
    QByteArray table = "ID,X\n1,2\n";
    statusT convertStatus = 0, tiffStatus = 0;
    QString tiffStem;
    bonfire::Analysis analysis;
    int redraws = 0;

    ExportRecorder()
    {
        h.storeState = [this] { return storeOk; };
        h.modelSwc = [this] { return swc; };
        h.writeSpineTable = [this](const QString& path, float r) {
            tablePath = path;
            radius = r;
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(table) == table.size();
        };
        h.setClipboard = [this](const QString& text) { clipboard = text; };
        h.sendToSpreadsheet = [this](const QString& text, const QString& title) {
            workbooks << title + "|" + text;
            return statusT(0);
        };
        h.askRadius = [this](const QString& shown, QString* answer) {
            shownRadius = shown;
            *answer = radiusAnswer;
            return answerRadius;
        };
        h.storedRadius = [this] { return storedRadius; };
        h.storeRadius = [this](float r) { storedRadius = r; };
        h.saveTiff = [this](const QString& stem) {
            tiffStem = stem;
            return tiffStatus;
        };
        h.openInImageJ = [this](const QString& tiff) {
            opened << tiff;
            return statusT(0);
        };
        h.convertNeuronJ = [this](const QString& tiff, const QString& swcPath, float s) {
            convertedFrom = tiff;
            scale = s;
            EXPECT_TRUE(QFileInfo::exists(swcPath));
            return convertStatus;
        };
        h.importSwc = [this](const QString& path) { imported << path; };
        h.alertError = [this](statusT code) { alerts << QString::number(code); };
        h.shollAnalysis = [this] { return &analysis; };
        h.report = [this](const QString& line) { reports << line; };
        h.redrawImage = [this] { ++redraws; };
    }
};

TEST(TracerExports, NeuritesGoToTheClipboardAndForExcelIntoAWorkbookToo)
{
    ExportRecorder r;
    const ExportImage image = exportImage(0, 1, 0, 1);
    EXPECT_TRUE(runExportCommand(kCmdExportNeuritesClipboard, image, r.h));
    EXPECT_EQ(r.clipboard, "cell 7.lsm  neurite\n" + QString::fromUtf8(r.swc));
    EXPECT_TRUE(r.workbooks.isEmpty());
    EXPECT_TRUE(runExportCommand(kCmdExportNeuritesExcel, image, r.h));
    ASSERT_EQ(r.workbooks.size(), 1);
    EXPECT_EQ(r.workbooks[0], "cell 7 neurites|" + r.clipboard);
    // A record that cannot be brought up to date: the clipboard keeps what it had.
    r.storeOk = false;
    r.clipboard = QStringLiteral("kept");
    EXPECT_TRUE(runExportCommand(kCmdExportNeuritesExcel, image, r.h));
    EXPECT_EQ(r.clipboard, "kept");
    EXPECT_EQ(r.workbooks.size(), 1);
    EXPECT_FALSE(runExportCommand(4166, image, r.h));
    EXPECT_FALSE(runExportCommand(4175, image, r.h));
}

TEST(TracerExports, SpinesAreWrittenAsideReadBackAndTheFileRemoved)
{
    ExportRecorder r;
    const ExportImage image = exportImage(2, 5, 1, 2);
    EXPECT_TRUE(runExportCommand(kCmdExportSpinesClipboard, image, r.h));
    EXPECT_EQ(r.radius, 0.0f);
    EXPECT_EQ(r.clipboard, QStringLiteral("cell 7.lsm  frame:3 chan:2 spine\nID\tX\n1\t2\n"));
    EXPECT_TRUE(r.workbooks.isEmpty());
    EXPECT_TRUE(r.tablePath.endsWith(".csv"));
    EXPECT_FALSE(QFileInfo::exists(r.tablePath));
    EXPECT_TRUE(runExportCommand(kCmdExportSpinesExcel, image, r.h));
    EXPECT_EQ(r.workbooks.size(), 1);
    EXPECT_TRUE(r.workbooks[0].startsWith("cell 7 spines|"));
    // With the intensity radius: asked with the stored one, kept for the next time.
    EXPECT_TRUE(runExportCommand(kCmdExportSpinesIntensity, image, r.h));
    EXPECT_EQ(r.shownRadius, "1.50");
    EXPECT_FLOAT_EQ(r.radius, 2.25f);
    EXPECT_FLOAT_EQ(r.storedRadius, 2.25f);
    EXPECT_EQ(r.workbooks.size(), 2);
}

TEST(TracerExports, CancellingTheRadiusLeavesClipboardPreferenceAndWorkbooksAlone)
{
    ExportRecorder r;
    r.answerRadius = false;
    EXPECT_TRUE(runExportCommand(kCmdExportSpinesIntensity, exportImage(0, 1, 0, 1), r.h));
    EXPECT_EQ(r.clipboard, "before");
    EXPECT_FLOAT_EQ(r.storedRadius, 1.5f);
    EXPECT_TRUE(r.workbooks.isEmpty());
    EXPECT_TRUE(r.tablePath.isEmpty());
}

TEST(TracerExports, ATableThatWasNotWrittenStopsTheExportSilently)
{
    ExportRecorder r;
    r.h.writeSpineTable = [&](const QString& path, float) {
        r.tablePath = path;
        return false;
    };
    EXPECT_TRUE(runExportCommand(kCmdExportSpinesExcel, exportImage(0, 1, 0, 1), r.h));
    EXPECT_EQ(r.clipboard, "before");
    EXPECT_TRUE(r.workbooks.isEmpty());
    EXPECT_TRUE(r.alerts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(r.tablePath));
}

TEST(TracerExports, TheNeuronJExportWritesTheImageIntoTheExchangeFolderAndOpensIt)
{
    QTemporaryDir dir;
    ExportRecorder r;
    ExportImage image = exportImage(0, 3, 0, 1);
    image.filePath = dir.filePath(QStringLiteral("stack.tif"));
    EXPECT_TRUE(runExportCommand(kCmdExportNeuronJ, image, r.h));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("stack.fr1.NeuronJ"))).isDir());
    EXPECT_EQ(r.tiffStem, dir.filePath(QStringLiteral("stack.fr1.NeuronJ/stack.fr1")));
    EXPECT_EQ(r.opened, QStringList{dir.filePath(QStringLiteral("stack.fr1.NeuronJ/stack.fr1.tif"))});
    // A failed save is told and ImageJ is not started.
    r.tiffStatus = 256;
    r.opened.clear();
    EXPECT_TRUE(runExportCommand(kCmdExportNeuronJ, image, r.h));
    EXPECT_EQ(r.alerts, QStringList{"256"});
    EXPECT_TRUE(r.opened.isEmpty());
}

TEST(TracerExports, TheNeuronJImportConvertsWithTheVoxelSizeAndImportsOnlyOnSuccess)
{
    ExportRecorder r;
    ExportImage image = exportImage(0, 1, 1, 2);
    image.xVoxelSize = 0.25;
    EXPECT_TRUE(runExportCommand(kCmdImportNeuronJ, image, r.h));
    EXPECT_EQ(r.convertedFrom, "/data/cells/cell 7.ch2.NeuronJ/cell 7.ch2.tif");
    EXPECT_FLOAT_EQ(r.scale, 4.0f);
    ASSERT_EQ(r.imported.size(), 1);
    EXPECT_TRUE(r.imported[0].endsWith(".swc"));
    EXPECT_FALSE(QFileInfo::exists(r.imported[0]));
    EXPECT_TRUE(r.alerts.isEmpty());
    r.convertStatus = 266;
    EXPECT_TRUE(runExportCommand(kCmdImportNeuronJ, image, r.h));
    EXPECT_EQ(r.imported.size(), 1);
    EXPECT_EQ(r.alerts, QStringList{"266"});
}

TEST(TracerExports, TheShollAnalysisCountsTheShellsOfTheNeuritesAndRedraws)
{
    ExportRecorder r;
    r.analysis.radiusCount = 3;
    r.analysis.shellStep = 5;
    EXPECT_TRUE(runExportCommand(kCmdShollBonfire, exportImage(0, 1, 0, 1), r.h));
    EXPECT_EQ(r.redraws, 1);
    // Shells at 0, 5 and 10 (index times step): a straight neurite of 20 from the soma crosses
    // those at 5 and 10 once each.
    ASSERT_EQ(r.reports.size(), 4);
    EXPECT_EQ(r.reports[2], "5.00\t1");
    EXPECT_EQ(r.reports[3], "10.00\t1");
    // No tracing: nothing reported, the image is still redrawn.
    r.swc.clear();
    r.reports.clear();
    EXPECT_TRUE(runExportCommand(kCmdShollBonfire, exportImage(0, 1, 0, 1), r.h));
    EXPECT_TRUE(r.reports.isEmpty());
    EXPECT_EQ(r.redraws, 2);
}

} // namespace
