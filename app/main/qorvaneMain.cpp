#include "app/main/qorvaneMain.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ModalWorkNS.h"
#include "platform/gui/glSurfaceFormat.h"
#include "app/model/QVResFile.h"
#include "app/ResultWindow.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatchEnd.h"
#include "core/qvStatus.h"
#include "app/qvrn_cocoa.h"
#include "app/shellGlue.h"
#include "image/filters/libraryProbe.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &b, 1);
}

// The folder of the program's resources (the manual): "resources" beside the program in the
// build tree, else the installed data folder.
QString findResourcesFolder()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + "/resources", dir + "/../share/qorvane"})
        if (QFileInfo(candidate + "/Qorvane manual").isDir())
            return QDir(candidate).absolutePath();
    return dir;
}

// Ends the session once the cancelled dialogs' callers are back in the main loop; should a
// dialog that is no session of ours stay up, the end goes ahead after a second. A logout or a
// service stop cannot answer questions, and no window may refuse it (the Quit item's refusals
// are for the user at the keyboard): what is unsaved is kept where the user finds it again, and
// every dialog the quit sequence would open still ends as its Cancel does.
void quitOnceNoModalSessionRuns(qvrn_cocoa& delegate, int tries)
{
    // A cancelled work session waits for its work to stop while the main queue and the events
    // go on (this timer among them), and a nested loop means its caller is still on the stack:
    // closing the documents then would delete what the work and its caller are using.
    // The work itself is waited for however long its step takes: it has been told to stop.
    const bool inUse = ModalLoopNS::anyRunning() || QThread::currentThread()->loopLevel() > 1;
    if (modalWorkRunningNS() || (inUse && tries < 100)) {
        ModalLoopNS::cancelAll();
        QTimer::singleShot(10, &delegate, [&delegate, tries] { quitOnceNoModalSessionRuns(delegate, tries + 1); });
        return;
    }
    delegate.endSession();
}

} // namespace

int runQorvane(int argc, char** argv, const std::function<void(QObject* delegate)>& launched)
{
    // The 3-D views' surface format, before any window or context can be made.
    setProgramSurfaceFormat();
    QApplication app(argc, argv);
    // Numbers in files are never localised, whatever the desktop's locale says.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Qorvane"));
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList files = QApplication::arguments().mid(1);
    if (handFilesToRunningCopy(files, 1500))
        return 0;

    setResourcesFolder(findResourcesFolder());
    // Optional companion libraries (OpenCV) may come with the program in its own library folder.
    setLibraryProbeProgramFolder(QCoreApplication::applicationDirPath().toStdString());
    qvrn_cocoa delegate;
    installShellGlue();
    for (const QString& f : files)
        delegate.applicationOpenFile(f);

    // The end of the session (or Ctrl-C in a terminal) ends the program as the Quit item does,
    // without questions; it is heard before a later start can find this copy.
    if (::pipe2(gSignalPipe, O_CLOEXEC) == 0) {
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&delegate] {
            char b;
            [[maybe_unused]] ssize_t n = ::read(gSignalPipe[0], &b, 1);
            // Dialogs and sheets give way first, as their Cancel would end them, also those that
            // launching is still to open; the quit path then runs from the main loop.
            ModalLoopNS::cancelAll();
            // The end of the session closes windows and documents: never inside this slot.
            auto quit = [&delegate] { quitOnceNoModalSessionRuns(delegate, 0); };
            if (isLaunching())
                QObject::connect(&delegate, &qvrn_cocoa::launched, &delegate, quit, Qt::QueuedConnection);
            else
                QTimer::singleShot(0, &delegate, quit);
        });
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }

    QLocalServer* server = listenForLaterStarts([&delegate](const QStringList& list) {
        if (list.isEmpty()) {
            ResultWindow::shared().show();
            if (WindowNS* w = ResultWindow::shared().window())
                w->makeKeyAndOrderFront();
        }
        for (const QString& f : list)
            delegate.applicationOpenFile(f);
    });
    (void)server;

    if (launched)
        QTimer::singleShot(0, &delegate, [&delegate, launched] { launched(&delegate); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    app.exec();
    setQuitting();
    // Work handed to the pool runs to its end and the pool's threads are joined while the
    // application still stands: a block may wait for the main thread, and no thread of the
    // program is left running (or ending) after main returns.
    qvJoinDispatchThreads();
    return 0;
}
