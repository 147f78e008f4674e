// Scripting over D-Bus: a bus of the test's own (dbus-daemon), the program's objects on it, and
// gdbus calling them as a script would; the element lists built on the main thread.
#include "app/scriptingBus.h"
#include "tests/app/nativeImageWindow.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "app/model/imageDocuments.h"
#include "tests/app/openWindows.h"
#include "app/neuronTracingGlue.h"
#include "app/model/openerHooks.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "platform/dispatch/qvDispatch.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "ui/messageT.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace {

class ScriptingBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || QStandardPaths::findExecutable("gdbus").isEmpty())
            GTEST_SKIP() << "dbus-daemon or gdbus is not installed";
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(10000));
        while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) {
        }
        address = QString::fromUtf8(daemon.readLine().trimmed());
        ASSERT_FALSE(address.isEmpty());
        QDBusConnection bus = QDBusConnection::connectToBus(address, "qorvane-scripting-test");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(installScriptingBus(bus));
    }
    void TearDown() override
    {
        closeAllTestWindows();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        QDBusConnection::disconnectFromBus("qorvane-scripting-test");
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }
    struct Call {
        int exitCode = -1;
        QString out, err;
    };
    // gdbus call, the program's main thread answering meanwhile.
    Call call(const QString& path, const QString& method, const QStringList& args = {})
    {
        QProcess p;
        QStringList a{"call", "--address", address, "--dest", "org.qorvane.Qorvane", "--object-path", path,
                      "--method", method};
        p.start("gdbus", a + args);
        Call c;
        if (!p.waitForStarted(10000))
            return c;
        for (int i = 0; i < 3000 && !p.waitForFinished(10); ++i)
            flushImageWindowEvents();
        c.exitCode = p.exitCode();
        c.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        c.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        return c;
    }

    // A three-frame image opened in its window, shown.
    BioImageWindow* shownImageWindow(const QString& path)
    {
        makeThreeFrameImage(seq);
        BioImageWindow* w = openNativeImageInWindow(seq, path);
        if (w && w->window())
            w->window()->makeKeyAndOrderFront();
        flushImageWindowEvents();
        return w;
    }

    QProcess daemon;
    QString address;
    QTemporaryDir dir;
    SeqImageOffline seq;
};

} // namespace

TEST_F(ScriptingBusTest, ImagesAreListedAndTheirFrameIsReadAndSet)
{
    BioImageWindow* w = shownImageWindow(dir.filePath("cells.dts"));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->window(), nullptr);

    const Call images = call("/", "org.qorvane.Qorvane.Application.images");
    ASSERT_EQ(images.exitCode, 0) << images.err.toStdString();
    EXPECT_EQ(images.out, "(['/images/0'],)");
    const Call docs = call("/", "org.qorvane.Qorvane.Application.documents");
    EXPECT_TRUE(docs.out.contains("/documents/0")) << docs.out.toStdString();

    EXPECT_EQ(call("/images/0", "org.qorvane.Qorvane.Image.frame").out, "(1,)");
    ASSERT_EQ(call("/images/0", "org.qorvane.Qorvane.Image.setFrame", {"3"}).exitCode, 0);
    EXPECT_EQ(w->image->currentFrame, 2);
    // Beyond the last frame: the last frame.
    call("/images/0", "org.qorvane.Qorvane.Image.setFrame", {"99"});
    EXPECT_EQ(call("/images/0", "org.qorvane.Qorvane.Image.frame").out, "(3,)");
    EXPECT_EQ(call("/images/0", "org.qorvane.Qorvane.Image.zFrame").out, "(1,)");

    // An image that does not exist: the error with -1728 in its message.
    const Call none = call("/images/1", "org.qorvane.Qorvane.Image.frame");
    EXPECT_NE(none.exitCode, 0);
    EXPECT_TRUE(none.err.contains("org.qorvane.Qorvane.Error.NoSuchObject")) << none.err.toStdString();
    EXPECT_TRUE(none.err.contains("-1728 No such image.")) << none.err.toStdString();

    // Hidden windows are in no list.
    w->window()->orderOut();
    EXPECT_EQ(call("/", "org.qorvane.Qorvane.Application.images").out, "(@as [],)");
}

TEST_F(ScriptingBusTest, ListsAskedFromAnotherThreadAreBuiltWhole)
{
    // A list asked off the main thread used to come back empty (built later on the main queue).
    ASSERT_NE(shownImageWindow(dir.filePath("other.dts")), nullptr);
    std::atomic<int> count{-1};
    std::thread asker([&] { count = int(scriptingElementList(30066).size()); });
    while (count.load() < 0)
        flushImageWindowEvents();
    asker.join();
    EXPECT_EQ(count.load(), 1);
}

TEST_F(ScriptingBusTest, ExportWritesOnlyToTheAbsolutePathItNames)
{
    ASSERT_NE(shownImageWindow(dir.filePath("cells.dts")), nullptr);
    // The reply comes once the file is written.
    const QString target = dir.filePath("out/../stack.tiff");
    QDir().mkpath(dir.filePath("out"));
    const Call done = call("/images/0", "org.qorvane.Qorvane.Image.export", {"tiff", target});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("stack.tiff")));
    // The name asked for is the name written: ".tif" stays ".tif".
    ASSERT_EQ(call("/images/0", "org.qorvane.Qorvane.Image.export", {"tiff", dir.filePath("short.tif")}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("short.tif")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("short.tiff")));
    // A relative path is refused: nothing is written in the program's working folder.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const Call relative = call("/images/0", "org.qorvane.Qorvane.Image.export", {"tiff", "relative.tiff"});
    QDir::setCurrent(cwd);
    EXPECT_NE(relative.exitCode, 0);
    EXPECT_TRUE(relative.err.contains("absolute path")) << relative.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("relative.tiff")));
    // Without a file: beside the image's data file.
    ASSERT_EQ(call("/images/0", "org.qorvane.Qorvane.Image.export", {"tiff", ""}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("cells.tiff")));
}

#include "ephys/data/ElOp.h"
#include "image/formats/ImageParamFile.h"
#include "tests/app/seqPlotChecks.h"

TEST_F(ScriptingBusTest, AnImagesPlotsAreReachedByName)
{
    installTimeCourseComputation();
    makeThreeFrameImage(seq);
    seq.roiList.add(Roi(rectT<double>(1, 1, 4, 3)));
    const QString params = dir.filePath(ElOp::paramFileNameFor("plots.dts", "TC01", true));
    fileT target{QUrl::fromLocalFile(params)};
    ASSERT_EQ(writeImageParamFile(seq, target), 0);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("plots.dts"));
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    ASSERT_TRUE(seqPlotsShown(seqPlotsWindowOf(w->image, 1001)));
    const Call plots = call("/images/0", "org.qorvane.Qorvane.Image.plots");
    ASSERT_EQ(plots.exitCode, 0) << plots.err.toStdString();
    EXPECT_TRUE(plots.out.contains("'/images/0/plots/plot_raw1'")) << plots.out.toStdString();
    EXPECT_EQ(call("/images/0/plots/plot_raw1", "org.qorvane.Qorvane.Plot.name").out, "('plot raw1',)");
    const Call none = call("/images/0/plots/plot_lambda", "org.qorvane.Qorvane.Plot.name");
    EXPECT_TRUE(none.err.contains("-1728")) << none.err.toStdString();
    ImageDocumentList::shared().closeAll();
    flushImageWindowEvents();
    SeqImageOnDisk::displayHooks() = {};
}

#include "app/adWindowsGlue.h"
#include "app/model/openerHooks.h"
#include "ephys/data/PacketLocation.h"
#include "ephys/windows/view/AdDialog.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "ui/windowList.h"

namespace {

// The A/D window the opener makes of the data file at `path`, shown in front; null when none
// opened.
AdDialogOffline* shownAdWindow(const QString& path)
{
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    if (!openerHooks().openAdData || openerHooks().openAdData(&loc, true) != 0)
        return nullptr;
    AdDialogOffline* ad = nullptr;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* a = dynamic_cast<AdDialogOffline*>(*all.elementAt(i)))
            ad = a;
    if (ad) {
        ad->window()->makeKeyAndOrderFront();
        flushImageWindowEvents();
    }
    return ad;
}

} // namespace

// The record number of an A/D window is read and set: the data ID keeps its length while its
// last characters become the number; a number the file lacks changes nothing.
TEST_F(ScriptingBusTest, AnAdWindowsRecordNumberIsReadAndSet)
{
    adfix::useUtc();
    installAdWindowsGlue();
    const QString path = dir.filePath("slice.dta");
    adfix::writeFile(path, {adfix::rampPacket("slice10001", 0), adfix::rampPacket("slice10002", 50),
                            adfix::rampPacket("slice10012", 90)});
    AdDialogOffline* ad = shownAdWindow(path);
    ASSERT_NE(ad, nullptr);

    EXPECT_EQ(call("/", "org.qorvane.Qorvane.Application.ads").out, "(['/ads/0'],)");
    EXPECT_EQ(call("/ads/0", "org.qorvane.Qorvane.Ad.dataID").out, "(1,)");
    const struct {
        const char* number;
        const char* shownID;
        int shownNumber;
    } steps[] = {
        {"2", "slice10002", 2},
        {"12", "slice10012", 12},   // two characters replaced
        {"7", "slice10012", 12},    // "slice10017" is not in the file
        {"2", "slice10012", 12},    // from "slice10012", 2 names that same record
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.number);
        ASSERT_EQ(call("/ads/0", "org.qorvane.Qorvane.Ad.setDataID", {s.number}).exitCode, 0);
        EXPECT_EQ(call("/ads/0", "org.qorvane.Qorvane.Ad.dataID").out, QStringLiteral("(%1,)").arg(s.shownNumber));
        EXPECT_EQ(ad->dataIDString(), s.shownID);
    }
    delete ad;
    flushImageWindowEvents();
}

#include "tests/support/ffprobePeer.h"

namespace {

// The frame times (seconds) of a movie's video stream, as ffprobe decodes them, in order.
std::vector<double> scriptedMovieTimes(const QString& path)
{
    const ffpeer::ProbedMovie movie = ffpeer::probe(path);
    const ffpeer::ProbedStream* video = movie.first(QStringLiteral("video"));
    std::vector<double> t = video ? video->framePtsSec : std::vector<double>();
    std::sort(t.begin(), t.end());
    return t;
}

void expectTimes(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.002) << i;
}

} // namespace

// Movies of a three-segment image: one per segment numbered from 1 ("separatedSegment"), or one
// running through every segment from the first ("combinedSegments"); a speed that is not above 0
// plays as recorded, a speed of 2 twice as fast.
TEST_F(ScriptingBusTest, MovieExportWritesASegmentPerFileOrAllInOne)
{
    if (QStandardPaths::findExecutable("ffprobe").isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    const QString path = dir.filePath("movie.dts");
    makeThreeFrameImage(seq);
    for (int packet = 0; packet < 2; ++packet) {
        seq.setDataID(packet == 0 ? "TC01" : "TC02", false);
        seq.recordTimeSec = uint32_t(1000 + 2 * packet);
        ASSERT_EQ(appendNativeImagePacket(&seq, adfix::fileAt(path)), 0);
    }
    seq.setDataID("TC03", false);
    seq.recordTimeSec = 1004;
    BioImageWindow* w = openNativeImageInWindow(seq, path);
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    ASSERT_EQ(w->image->stepPacket(true, true), 0);   // the window shows the second segment

    const auto exportMovie = [&](const QString& file, const QString& options) {
        return call("/images/0", "org.qorvane.Qorvane.Image.export", {"movie", file, options});
    };
    const Call separated = exportMovie(dir.filePath("cut.mov"), "{'separatedSegment': <true>, 'speed': <0.0>}");
    ASSERT_EQ(separated.exitCode, 0) << separated.err.toStdString();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        expectTimes(scriptedMovieTimes(dir.filePath(QStringLiteral("cut.%1.mov").arg(n))), {0, 0.5, 1.0});
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cut.4.mov")));

    ASSERT_EQ(exportMovie(dir.filePath("fast.mov"), "{'separatedSegment': <true>, 'speed': <2.0>}").exitCode, 0);
    expectTimes(scriptedMovieTimes(dir.filePath("fast.1.mov")), {0, 0.25, 0.5});

    ASSERT_EQ(w->image->goToPacket(1, true), 0);   // away from the first segment again
    ASSERT_EQ(exportMovie(dir.filePath("all.mov"), "{'combinedSegments': <true>}").exitCode, 0);
    expectTimes(scriptedMovieTimes(dir.filePath("all.mov")), {0, 0.5, 1.0, 2.0, 2.5, 3.0, 4.0, 4.5, 5.0});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("all.1.mov")));
}

#include "tests/support/pythonPeer.h"

// "tiffFormat" picks the stored form, read back by tifffile; a name the table lacks lets the
// writer choose (8-bit gray for this 8-bit image).
TEST_F(ScriptingBusTest, TiffExportStoresTheFormatNamed)
{
    ASSERT_NE(shownImageWindow(dir.filePath("cells.dts")), nullptr);
    const struct {
        const char* format;
        const char* dtype;
    } cases[] = {{"gray 16", "uint16 3"}, {"gray 32 float", "float32 3"}, {"gray 8", "uint8 3"}, {"grey 16", "uint8 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString target = dir.filePath(QStringLiteral("f %1.tiff").arg(QString::fromLatin1(c.format)));
        const Call done = call("/images/0", "org.qorvane.Qorvane.Image.export",
                               {"tiff", target, QStringLiteral("{'tiffFormat': <'%1'>}").arg(c.format)});
        ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
        std::string out;
        ASSERT_TRUE(runPython("-c 'import sys, tifffile; a = tifffile.imread(sys.stdin.readline().strip()); "
                              "print(a.dtype, a.shape[0])'",
                              target.toStdString() + "\n", &out));
        EXPECT_EQ(QString::fromStdString(out).trimmed(), c.dtype);
    }
}

// Options in another form than the interface's dictionary of variants (a dictionary of strings,
// as gdbus writes {'key': 'value'}) are refused and nothing is written: read as the dictionary of
// variants, they ended the program. Now that the service is introspected, gdbus itself refuses
// to send them; the program's own refusal of such a call is readScriptRequest's.
TEST_F(ScriptingBusTest, ExportOptionsOfAnotherFormAreRefused)
{
    ASSERT_NE(shownImageWindow(dir.filePath("cells.dts")), nullptr);
    const QString target = dir.filePath("other.tiff");
    const Call done = call("/images/0", "org.qorvane.Qorvane.Image.export", {"tiff", target, "{'tiffFormat': 'gray 16'}"});
    EXPECT_NE(done.exitCode, 0);
    EXPECT_TRUE(done.err.contains("a{sv}")) << done.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

#include "tests/support/itxReader.h"

// "excel" of an image writes its workbook at exactly the path named, its extension kept, with
// no folder asked and no program opened (it once asked for the workbook folder, timed out and
// wrote "<folder>/<title>.xlsx"); without a file, beside the data file. An unknown type does
// nothing and answers without an error.
TEST_F(ScriptingBusTest, SpreadsheetExportWritesTheWorkbookAtThePathNamed)
{
    ASSERT_NE(shownImageWindow(dir.filePath("cells.dts")), nullptr);
    HandOverFolders folders;
    SpreadsheetOpenerRecorder opener;
    const QString target = dir.filePath("book.workbook.xlsx");
    const Call done = call("/images/0", "org.qorvane.Qorvane.Image.export", {"excel", target});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, openpyxl; wb = openpyxl.load_workbook(sys.stdin.readline().strip()); "
                          "print(len(wb.sheetnames))'",
                          target.toStdString() + "\n", &out))
        << "python3-openpyxl is needed";
    EXPECT_EQ(QString::fromStdString(out).trimmed(), QStringLiteral("1"));
    EXPECT_TRUE(folders.xlsxFiles().isEmpty()) << "nothing in the workbook folder";
    EXPECT_TRUE(opener.opened.isEmpty()) << "no program opened at the screen";
    ASSERT_EQ(call("/images/0", "org.qorvane.Qorvane.Image.export", {"excel", ""}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("cells.xlsx")));
    const Call other = call("/documents/0", "org.qorvane.Qorvane.Document.export", {"gif", ""});
    EXPECT_EQ(other.exitCode, 0) << other.err.toStdString();
}

#include "sequence/plots/view/SeqPlotToIgorDialog.h"
#include "ui/MyTextEditWindow.h"
#include "sequence/plots/SeqIgorLayout.h"

#include <QTimer>

// "igor" on a window that is not an image hands its picture over: the Igor Text at exactly the
// path named, the PDF it loads beside it, named after the window; no Igor folder is asked for.
TEST_F(ScriptingBusTest, IgorExportOfAWindowWithoutItsOwnHandsItsPictureOver)
{
    HandOverFolders folders;
    MyTextEditWindow notes;
    notes.openWindow(rectT<double>(60, 60, 220, 160), QStringLiteral("bath notes"), true);
    ASSERT_NE(notes.window(), nullptr);
    notes.window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    const Call listed = call("/", "org.qorvane.Qorvane.documents");
    ASSERT_TRUE(listed.out.contains("/documents/0")) << listed.out.toStdString() << listed.err.toStdString();
    const QString target = dir.filePath("notes.itx");
    const Call done = call("/documents/0", "org.qorvane.Qorvane.Document.export", {"igor", target});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_TRUE(folders.itxFiles().isEmpty()) << "nothing in the Igor folder";
    const QStringList pdfs = HandOverFolders::files(dir.path(), QStringLiteral("*.pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    const ItxFile itx = readItxFile(target);
    ASSERT_TRUE(itx.valid) << itx.error;
    EXPECT_TRUE(itxLoadsPictureFirst(itx, QFileInfo(pdfs[0]).fileName()));
    QFile pdf(pdfs[0]);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    notes.window()->close();
    flushImageWindowEvents();
}

// "igor" on an image window asks nothing (it once opened the export dialog and the call timed
// out): an Igor packed experiment at exactly the path named, a wave per plane of the image's
// size and stored values, as python3-igor reads it; no dialog is shown.
TEST_F(ScriptingBusTest, IgorExportOfAnImageWritesAPackedExperimentWithoutADialog)
{
    ASSERT_NE(shownImageWindow(dir.filePath("cells.dts")), nullptr);
    bool dialogShown = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (WindowNS* w : NSApp()->windows()) {
            auto* c = qobject_cast<wincNS*>(w->windowController());
            if (auto* d = c ? dynamic_cast<DialogSeqPlotToIgor*>(c->windowt()) : nullptr) {
                dialogShown = true;
                d->action(2);
            }
        }
    });
    watch.start();
    const QString target = dir.filePath("cells.pxp");
    const Call done = call("/images/0", "org.qorvane.Qorvane.Image.export", {"igor", target});
    watch.stop();
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_FALSE(dialogShown);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys; from igor import packed; r, fs = packed.load(sys.stdin.readline().strip()); "
                          "w = {k.decode(): v.wave[\"wave\"][\"wData\"] for k, v in fs[\"root\"].items()}; "
                          "print(sorted(w), [(a.shape, int(a.min()), int(a.max())) for k, a in sorted(w.items())])'",
                          target.toStdString() + "\n", &out))
        << "python3-igor is needed";
    EXPECT_EQ(QString::fromStdString(out).trimmed(),
              QStringLiteral("['C1_Z1_T1', 'C1_Z1_T2', 'C1_Z1_T3'] [((8, 6), 10, 10), ((8, 6), 20, 20), ((8, 6), 30, 30)]"));
}

// "igor" on an A/D window asks nothing and hands over no picture: the sweep shown as one wave
// per channel with its units and sampling interval, in a packed experiment at exactly the path
// named, as python3-igor reads it.
TEST_F(ScriptingBusTest, IgorExportOfAnAdWindowWritesTheSweepsWaves)
{
    adfix::useUtc();
    installAdWindowsGlue();
    const QString path = dir.filePath("ramp.dta");
    adfix::writeFile(path, {adfix::rampPacket("slice10001", 100)});
    AdDialogOffline* ad = shownAdWindow(path);
    ASSERT_NE(ad, nullptr);
    HandOverFolders folders;
    const QString target = dir.filePath("ramp waves.pxp");
    const Call done = call("/ads/0", "org.qorvane.Qorvane.Document.export", {"igor", target});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_TRUE(folders.itxFiles().isEmpty()) << "no Igor Text hand-over";
    EXPECT_TRUE(HandOverFolders::files(dir.path(), QStringLiteral("*.pdf")).isEmpty()) << "no picture";
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys; from igor import packed; r, fs = packed.load(sys.stdin.readline().strip()); "
                          "w = {k.decode(): v.wave[\"wave\"] for k, v in fs[\"root\"].items()}; "
                          "print([(k, len(x[\"wData\"]), float(x[\"wData\"][0]), float(x[\"wData\"][-1]), "
                          "(x[\"data_units\"] or bytes(x[\"wave_header\"][\"dataUnits\"]).split(b\"\\0\")[0]).decode(), round(float(x[\"wave_header\"][\"sfA\"][0]), 6)) for k, x in sorted(w.items())])'",
                          target.toStdString() + "\n", &out))
        << "python3-igor is needed";
    // Channel 0 counts up from 100, channel 1 down, 0.5 mV a count, one sample each 0.1 ms.
    EXPECT_EQ(QString::fromStdString(out).trimmed().toStdString(),
              "[('slice10001_1', 200, 50.0, 149.5, 'mV', 0.1), ('slice10001_2', 200, 50.0, -49.5, 'mV', 0.1)]");
    delete ad;
    flushImageWindowEvents();
}

// The image's "show" of the neuron tracer, as the script command does it: one tracing window per
// channel opens; a window that is not an image has no such method.
TEST_F(ScriptingBusTest, ShowQvNeuronOpensTheImageInTheTracer)
{
    installNeuronTracingGlue();
    QvNeuronDisplayWindow::setConfigPath(QStringLiteral("/nonexistent/QvNeuron/config"));
    ns_platform_set_print_handler([](const char*) {});
    BioImageWindow* w = shownImageWindow(dir.filePath("cells.dts"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(neuronTracingWindowsOf(w->image).empty());
    const Call show = call("/images/0", "org.qorvane.Qorvane.Image.showQvNeuron");
    EXPECT_EQ(show.exitCode, 0) << show.err.toStdString();
    EXPECT_EQ(neuronTracingWindowsOf(w->image).size(), 1u);
    const Call none = call("/images/5", "org.qorvane.Qorvane.Image.showQvNeuron");
    EXPECT_TRUE(none.err.contains("-1728 No such image.")) << none.err.toStdString();
    messageT noShow{31030, 4083, 0, nullptr};
    w->doCommand(&noShow);
    qvDrainMainQueue();
    ns_platform_set_print_handler({});
    openerHooks().openNeuronTracing = nullptr;
}

// The service once answered Introspect as an unknown method: introspected from "/", it names its
// objects (numbered from 0) and each method with its arguments.
TEST_F(ScriptingBusTest, TheServiceIsIntrospectable)
{
    ASSERT_NE(shownImageWindow(dir.filePath("cells.dts")), nullptr);
    QProcess p;
    p.start("gdbus", {"introspect", "--address", address, "--dest", "org.qorvane.Qorvane", "--object-path", "/", "--recurse"});
    ASSERT_TRUE(p.waitForStarted(10000));
    for (int i = 0; i < 3000 && !p.waitForFinished(10); ++i)
        flushImageWindowEvents();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (const char* expected : {"interface org.qorvane.Qorvane.Application", "images(out as paths);", "node /images/0",
                                 "interface org.qorvane.Qorvane.Image", "setFrame(in  i frame);",
                                 "export(in  s fileType,", "in  a{sv} options);", "node /documents/0"})
        EXPECT_TRUE(out.contains(QLatin1String(expected))) << expected << "\n" << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("node /images/1"))) << "one image, numbered 0";
}

// An export that cannot be made answers an error that says why, and writes nothing: over the
// file the image was read from (left as it was), into a folder that does not exist, and a movie
// of a window that shows no image.
TEST_F(ScriptingBusTest, AnExportThatCannotBeMadeAnswersItsReason)
{
    const QString source = dir.filePath("cells.dts");
    ASSERT_NE(shownImageWindow(source), nullptr);
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray kept = f.readAll();
    f.close();
    const struct {
        const char* type;
        QString file;
        const char* reason;
    } cases[] = {{"tiff", source, "window was read from"},
                 {"igor", source, "window was read from"},
                 {"tiff", dir.filePath("no/such/folder/x.tif"), "does not exist"},
                 {"tiff", dir.filePath("cells.tif"), nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const Call done = call("/images/0", "org.qorvane.Qorvane.Image.export", {QLatin1String(c.type), c.file});
        if (!c.reason) {
            EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
            continue;
        }
        EXPECT_NE(done.exitCode, 0);
        EXPECT_TRUE(done.err.contains(QLatin1String(c.reason))) << done.err.toStdString();
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kept);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("no")));
}

// Regression: an image or A/D window answered its window title as its name (a data ID, a
// frame count, a read-only mark); a script that asks it for the window's data file got
// something else. Any other window keeps its title.
TEST_F(ScriptingBusTest, ImageAndAdWindowsAreNamedByTheirDataFiles)
{
    BioImageWindow* w = shownImageWindow(dir.filePath("cells.dts"));
    ASSERT_NE(w, nullptr);
    adfix::useUtc();
    installAdWindowsGlue();
    const QString path = dir.filePath("slice.dta");
    adfix::writeFile(path, {adfix::rampPacket("slice10001", 0)});
    AdDialogOffline* ad = shownAdWindow(path);
    ASSERT_NE(ad, nullptr);
    w->window()->setTitle("a title of its own");
    ad->window()->setTitle("another title");

    EXPECT_EQ(call("/images/0", "org.qorvane.Qorvane.Document.name").out, "('cells.dts',)");
    EXPECT_EQ(call("/ads/0", "org.qorvane.Qorvane.Document.name").out, "('slice.dta',)");
    // The same windows reached as documents answer the same names.
    QStringList names;
    for (int i = 0; i < 2; ++i)
        names << call(QStringLiteral("/documents/%1").arg(i), "org.qorvane.Qorvane.Document.name").out;
    names.sort();
    EXPECT_EQ(names, (QStringList{"('cells.dts',)", "('slice.dta',)"}));
    delete ad;
    flushImageWindowEvents();
}

#include "app/seqPlotGlue.h"

// Regression: an export without a file put an A/D window's and a plot's file into the desktop
// folder as "qvrn output"; they go beside the data file, the A/D window's own and for a plot its
// image's, named after the plot. The image's own was right already.
TEST_F(ScriptingBusTest, AnExportWithoutAFileGoesBesideTheWindowsDataFile)
{
    // A home of the test's own, so that its desktop folder is one the test can look into.
    struct HomeOfItsOwn {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        ~HomeOfItsOwn()
        {
            qputenv("HOME", home);
            if (hadConfig)
                qputenv("XDG_CONFIG_HOME", config);
        }
    } keep;
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    ASSERT_TRUE(QDir(user.path()).mkpath(QStringLiteral("Desktop")));
    qputenv("HOME", QFile::encodeName(user.path()));
    qunsetenv("XDG_CONFIG_HOME");

    installTimeCourseComputation();
    // The program's plot hooks: a plot finds the image window it belongs to.
    installSeqPlotGlue();
    makeThreeFrameImage(seq);
    seq.roiList.add(Roi(rectT<double>(1, 1, 4, 3)));
    fileT params{QUrl::fromLocalFile(dir.filePath(ElOp::paramFileNameFor("plots.dts", "TC01", true)))};
    ASSERT_EQ(writeImageParamFile(seq, params), 0);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("plots.dts"));
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(w->image, 1001);
    ASSERT_TRUE(seqPlotsShown(raw1));
    adfix::useUtc();
    installAdWindowsGlue();
    adfix::writeFile(dir.filePath("slice.dta"), {adfix::rampPacket("slice10001", 0)});
    AdDialogOffline* ad = shownAdWindow(dir.filePath("slice.dta"));
    ASSERT_NE(ad, nullptr);

    // Each window as a document, by the name it answers.
    const int documents = int(call("/", "org.qorvane.Qorvane.Application.documents").out.count("/documents/"));
    const struct {
        QString name;
        const char* written;
    } cases[] = {{QStringLiteral("plots.dts"), "plots.pdf"},
                 {raw1->window()->title(), "plots.plot raw1.pdf"},
                 {QStringLiteral("slice.dta"), "slice.pdf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        QString path;
        for (int i = 0; i < documents && path.isEmpty(); ++i)
            if (call(QStringLiteral("/documents/%1").arg(i), "org.qorvane.Qorvane.Document.name").out ==
                QStringLiteral("('%1',)").arg(c.name))
                path = QStringLiteral("/documents/%1").arg(i);
        ASSERT_FALSE(path.isEmpty()) << c.name.toStdString();
        const Call done = call(path, "org.qorvane.Qorvane.Document.export", {"pdf", ""});
        EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
        QFile pdf(dir.filePath(QLatin1String(c.written)));
        EXPECT_TRUE(pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-");
    }
    EXPECT_TRUE(QDir(user.filePath(QStringLiteral("Desktop"))).entryList(QDir::Files).isEmpty());
    delete ad;
    ImageDocumentList::shared().closeAll();
    flushImageWindowEvents();
    SeqImageOnDisk::displayHooks() = {};
}
