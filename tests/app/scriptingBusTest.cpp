// Scripting over D-Bus: a bus of the test's own (dbus-daemon), the program's objects on it, and
// gdbus calling them as a script would; the element lists built on the main thread.
#include "app/scriptingBus.h"
#include "tests/app/nativeImageWindow.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "app/model/imageDocuments.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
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
        ImageDocumentList::shared().closeAll();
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
