// The whole launch sequence on the offscreen platform: what the files handed over while the
// program launches become, and in which order the user hears of them.

#include "platform/gui/ApplicationNS.h"
#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"
#include "ui/MyTextEditWindow.h"
#include "app/ResultWindow.h"
#include "platform/dispatch/qvAppFlags.h"
#include "core/qvStatus.h"
#include "app/qvrn_cocoa.h"
#include "app/cameraAdLinkGlue.h"
#include "ephys/online/view/AdOnline.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include "platform/gui/ModalLoopNS.h"

TEST(LaunchSequence, queuedFilesOpenAfterTheFreeSpaceCheckInTheirOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    QStringList alerts;
    setAlertHandler([&](const AlertRequest& r) {
        alerts << r.text;
        return false;
    });
    QString log;
    setLogAppender([&](const QString& text) { log += text; });
    struct LogGuard {
        ~LogGuard() { setLogAppender(nullptr); }
    } logGuard;
    qvrn_cocoa::setFreeSpaceProbe([] { return int64_t(5000000); });

    // The main menu's items as they were before the launch added its menus.
    const QList<QAction*> itemsBefore = NSApp()->mainMenu()->actions();
    setLaunching(true);
    qvrn_cocoa delegate;
    auto touch = [&](const char* name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return dir.filePath(name);
    };
    // Handed over while launching: queued, nothing opened yet.
    delegate.applicationOpenFile(touch("first.oib"));
    delegate.applicationOpenFile(touch("lab.QVPREF"));
    delegate.applicationOpenFile(touch("second.xyz"));
    EXPECT_EQ(delegate.launchQueue().size(), 3u);
    EXPECT_TRUE(alerts.isEmpty());

    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(isLaunching());
    EXPECT_TRUE(delegate.launchQueue().empty());
    // The free-space warning comes first; then the queued files in the order they came, each
    // answered on its own; the preference file was taken by the preference load, not opened.
    ASSERT_EQ(alerts.size(), 3) << alerts.join(" | ").toStdString();
    EXPECT_TRUE(alerts[0].startsWith("Free space of the startup disk is too short (5.0 Mbytes)"));
    EXPECT_EQ(alerts[1].toStdString(), "\"first.oib\" can not be opened: Olympus .oib format file cannot be read with this "
                                       "version of Qorvane. Ask the author for a version readable .oib format.");
    EXPECT_EQ(alerts[2], "\"second.xyz\" can not be opened: Qorvane does not recognise it as a file it reads.");
    fileT pref(delegate.preferenceFile());
    EXPECT_EQ(pref.fileName(), "lab.QVPREF");
    // The Log holds the start line of this run, and each refusal with the file's path: a refused
    // file was only ever told in an alert, gone once answered.
    EXPECT_TRUE(ResultWindow::shared().logPlainText().contains("Qorvane start"));
    qvDrainMainQueue();
    for (const char* name : {"first.oib", "second.xyz"})
        EXPECT_TRUE(log.contains(QString("open: \"%1\" can not be opened").arg(name)) && log.contains(dir.filePath(name)))
            << name << "\n" << log.toStdString();

    setAlertHandler(nullptr);
    qvrn_cocoa::setFreeSpaceProbe(nullptr);
    // The launch made the two camera panels; left alive they would be panels 0 and 1 of every
    // later test. It made the on-line A/D window and the filter drive too, and linked the A/D
    // window to panel 0: a launch runs once in a process, and the test run again would abandon
    // them.
    removeCameraAdLink();
    delete gCameraPanel[0];
    delete gCameraPanel[1];
    gCameraPanel[0] = gCameraPanel[1] = nullptr;
    delete gAdOnline;
    gAdOnline = nullptr;
    delete gFilterDrive;
    gFilterDrive = nullptr;
    // The launch's menus stay in the main menu for the rest of the process, and every later
    // window's menu bar holds them: the test run again would add another set each time, and
    // the bars of later windows would grow until they wrap and take height from the windows'
    // views. The menus themselves are kept for the run, as in the program.
    for (QAction* item : NSApp()->mainMenu()->actions())
        if (!itemsBefore.contains(item))
            NSApp()->mainMenu()->removeAction(item);
}

namespace {

class BusyWindow : public MyTextEditWindow {
public:
    bool refuseQuit() override { return true; }
};

} // namespace

TEST(QuitSequence, aRefusedQuitWritesNothingAndChangesNoFlag)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    setLaunching(true);
    qvrn_cocoa delegate;
    delegate.loadPreferenceFileAtLaunch();
    fileT pref(delegate.preferenceFile());
    pref.setupURL();
    const QString prefPath = pref.url.toLocalFile();
    setLaunching(false);

    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    log.replaceLogText("before\n");
    BusyWindow busy;
    busy.openWindow(rectT<double>(10, 10, 100, 100), "recording", true);

    EXPECT_FALSE(delegate.terminate());
    EXPECT_FALSE(isQuitting());
    EXPECT_EQ(log.logPlainText(), "before\n");   // no quit line
    EXPECT_FALSE(QFile::exists(prefPath));         // no setting stored
    busy.close();
}

namespace {

std::vector<std::string>* gQuitLog = nullptr;

class LoggedDevice : public DeviceElement {
public:
    explicit LoggedDevice(std::string name) : DeviceElement(true), name_(std::move(name)) {}
    ~LoggedDevice() override { gQuitLog->push_back("delete " + name_); }
    void savePositionNames() override { gQuitLog->push_back("names " + name_); }

private:
    std::string name_;
};

class QuitWatcher : public MyTextEditWindow {
public:
    int64_t doCommand(messageT* m) override
    {
        if (m->code == 30004)
            gQuitLog->push_back(std::string("30004 ") + (isQuitting() ? "after" : "before") + " the flag");
        return MyTextEditWindow::doCommand(m);
    }
};

} // namespace

TEST(QuitSequence, theQuitLineTheBroadcastThePreferenceFileAndTheDevicesInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    std::vector<std::string> log;
    gQuitLog = &log;
    setLaunching(true);
    qvrn_cocoa delegate;
    delegate.loadPreferenceFileAtLaunch();
    setLaunching(false);
    fileT pref(delegate.preferenceFile());
    pref.setupURL();
    ResultWindow& result = ResultWindow::shared();
    if (!result.isOpen())
        result.openAtLaunch();
    result.replaceLogText("earlier\n");

    QuitWatcher watcher;
    watcher.openWindow(rectT<double>(10, 10, 100, 100), "watcher", true);
    gFilterDrive = new FilterDrive;   // each deleted by the quit sequence as an element of the list
    new LoggedDevice("shutter");
    new LoggedDevice("stage");
    qvrn_cocoa::setClock([] { return QDateTime(QDate(2024, 3, 6), QTime(18, 5, 9)); });

    delegate.applicationWillTerminate();
    EXPECT_TRUE(isQuitting());
    EXPECT_EQ(log, (std::vector<std::string>{"30004 before the flag", "names shutter", "names stage", "delete shutter",
                                             "delete stage"}));
    EXPECT_TRUE(DeviceElement::list().empty());
    EXPECT_EQ(gFilterDrive, nullptr);
    EXPECT_EQ(gCameraPanel[0], nullptr);
    EXPECT_EQ(gAdOnline, nullptr);
    EXPECT_EQ(result.logPlainText(), "earlier\n\n03/06/2024 18:05:09 Qorvane quit");
    EXPECT_TRUE(QFile::exists(pref.url.toLocalFile()));   // written after the quit line

    qvrn_cocoa::setClock(nullptr);
    gQuittingFlag = false;   // the rest of this process goes on running
    watcher.close();
    gQuitLog = nullptr;
}

// A Quit chosen inside a nested loop (a long run whose progress window has not shown yet, its
// work reading the documents) closed the documents under the run and its caller: the run is now
// cancelled and the quit's end waits until the loop has returned.
TEST(QuitSequence, AQuitChosenInsideANestedLoopEndsOnceTheLoopHasReturned)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    setLaunching(true);
    bool endedInside = true, cancelledInside = false, endedWhenBack = true;
    {
        qvrn_cocoa delegate;
        delegate.loadPreferenceFileAtLaunch();
        setLaunching(false);
        QEventLoop program;   // the program's own loop
        QTimer::singleShot(0, &program, [&] {
            QEventLoop run;   // the long run's loop inside it
            QTimer::singleShot(0, &run, [&] {
                EXPECT_TRUE(delegate.terminate());
                endedInside = isQuitting();
                cancelledInside = ModalLoopNS::cancelling();
                run.quit();   // the run sees its cancel and returns
            });
            run.exec();
            endedWhenBack = isQuitting();
            // The quit's end comes from the program's loop, after this; its last step ends every
            // loop of the process for good, so the test leaves before it (the delegate takes its
            // pending end with it). The journeys quit through it.
            program.quit();
        });
        program.exec();
    }
    EXPECT_FALSE(endedInside);
    EXPECT_TRUE(cancelledInside);
    EXPECT_FALSE(endedWhenBack);
    ModalLoopNS::endCancelling();
    gQuittingFlag = false;
}

// The picture options chosen in one run come back in the next: written into the preference
// file at quit, read when the preference file is loaded at launch.
TEST(QuitSequence, thePictureOptionsOfOneRunAreThoseOfTheNext)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    SeqPictureOptions chosen = seqPictureOptionsDefault();
    chosen[0] = 0;
    chosen[2] = 1;
    chosen[19] = 1;
    {
        setLaunching(true);
        qvrn_cocoa delegate;
        delegate.loadPreferenceFileAtLaunch();
        setLaunching(false);
        seqPictureOptions() = chosen;
        delegate.applicationWillTerminate();
        gQuittingFlag = false;
    }
    seqPictureOptions() = seqPictureOptionsDefault();
    Pref(QStringLiteral("SeqImage_PictOption")).setValue(QVariant());
    {
        setLaunching(true);
        qvrn_cocoa delegate;
        delegate.loadPreferenceFileAtLaunch();
        setLaunching(false);
        EXPECT_EQ(seqPictureOptions(), chosen);
    }
    seqPictureOptions() = seqPictureOptionsDefault();
}
