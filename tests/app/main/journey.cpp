#include "tests/app/main/journey.h"

#include "app/main/qorvaneMain.h"
#include "app/qvrn_cocoa.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ModalWorkNS.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCompleter>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QUrl>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QDropEvent>
#include <QFileDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <memory>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QV_JOURNEY_PROGRAM
#define QV_JOURNEY_PROGRAM "qorvane"
#endif

namespace journey {
namespace {

std::map<std::string, Body>& registry()
{
    static std::map<std::string, Body> r;
    return r;
}

std::map<std::string, std::string>& timeZones()
{
    static std::map<std::string, std::string> z;
    return z;
}

// What the two threads share.
std::mutex gLock;
std::condition_variable gChanged;
std::optional<QStringList> gStartArgs;
bool gLaunched = false;       // the program's loop runs: the journey may talk to it
bool gLaunchDone = false;     // launching has finished
bool gProgramEnding = false;   // the main loop has ended: nothing posted runs any more
bool gScriptEnded = false;
bool gQuitChosen = false;
QString gFolder;
QString gLastStep;
std::thread::id gScriptThread;

void say(const QString& text)
{
    std::fprintf(stderr, "journey: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Where every thread of the program stands, from the debugger when the machine has one: a
// journey that finds the program's main thread held says where it is held.
void sayWhereThreadsAre()
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return;
    // Where the kernel lets a process be traced only by its ancestors (Yama's ptrace scope 1, as
    // on many CI machines), the debugger, a child, is let in explicitly.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(gdb, {QStringLiteral("-p"), QString::number(getpid()), QStringLiteral("-batch"), QStringLiteral("-ex"),
                  QStringLiteral("thread apply all bt 40")});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    const QStringList lines = QString::fromLocal8Bit(p.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QStringLiteral("Thread ")))
            say(line);
}

QString normalised(QString text)
{
    // Menu and button texts carry mnemonics and, in menus, the shortcut after a tab.
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    // A single "&" marks a mnemonic and is not shown; "&&" is an "&" shown as it is.
    text.replace(QStringLiteral("&&"), QString(QChar(0xFFFF)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xFFFF), QLatin1Char('&'));
    return text.trimmed();
}

bool titleMatches(const QString& title, const QString& wanted)
{
    QString t = title;
    t.remove(QStringLiteral("[*]"));
    if (wanted.startsWith(QStringLiteral("re:")))
        return QRegularExpression(wanted.mid(3)).match(t).hasMatch();
    return t == wanted;
}

QMenuBar* menuBarOfKeyWindow()
{
    if (!ApplicationNS::exists())
        return nullptr;
    for (WindowNS* w : {NSApp()->keyWindow(), NSApp()->mainWindow()})
        if (w && w->isVisible() && w->menuBarNS())
            return w->menuBarNS();
    for (WindowNS* w : NSApp()->orderedWindows())
        if (w->isVisible() && w->menuBarNS())
            return w->menuBarNS();
    return nullptr;
}

QAction* findAction(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions)
        if (!a->isSeparator() && normalised(a->text()) == text)
            return a;
    return nullptr;
}

QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        if (!a->isSeparator())
            out << normalised(a->text()) + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    return out;
}

// Walks the menu path as a user opens the menus: each menu shows (its validation runs) before
// its items are read. Answers the item, or null with `why` said.
QAction* walkMenus(const QStringList& path, QString* why)
{
    QMenuBar* bar = menuBarOfKeyWindow();
    if (!bar) {
        *why = QStringLiteral("no window on screen shows the menu bar");
        return nullptr;
    }
    // A menu bar under a dialog's modal session takes no clicks (nor does its window's keys).
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != bar->window()) {
        *why = QStringLiteral("the dialog \"%1\" is up: no menu can be reached").arg(modal->windowTitle());
        return nullptr;
    }
    if (ModalLoopNS* session = ModalLoopNS::current(); session && !session->isForSession(bar)) {
        *why = QStringLiteral("a modal session is running: no menu can be reached");
        return nullptr;
    }
    QList<QAction*> items = bar->actions();
    QAction* item = nullptr;
    for (int i = 0; i < path.size(); ++i) {
        item = findAction(items, path[i]);
        // Two menus of one title (a window's own menus after the program's): the one that holds
        // the next item of the path.
        if (item && i + 1 < path.size())
            for (QAction* a : items)
                if (!a->isSeparator() && normalised(a->text()) == path[i] && a->menu()) {
                    emit a->menu()->aboutToShow();
                    if (findAction(a->menu()->actions(), path[i + 1])) {
                        item = a;
                        break;
                    }
                }
        if (!item || !item->isVisible()) {
            *why = QStringLiteral("the menu item \"%1\" is missing; the menu holds: %2")
                       .arg(path.mid(0, i + 1).join(QStringLiteral(" › ")), texts(items).join(QStringLiteral(", ")));
            return nullptr;
        }
        if (i + 1 < path.size()) {
            QMenu* menu = item->menu();
            if (!menu) {
                *why = QStringLiteral("\"%1\" opens no menu").arg(path[i]);
                return nullptr;
            }
            emit menu->aboutToShow();
            items = menu->actions();
        }
    }
    return item;
}

QWidget* frontmost(const QList<QWidget*>& candidates)
{
    // The key window first, then the active window (a window of Qt's own, such as a file panel),
    // then the window layer's front-to-back order. The headless platform makes every window it
    // shows active, a panel ordered front beside the key window too.
    if (ApplicationNS::exists())
        if (WindowNS* key = NSApp()->keyWindow(); key && candidates.contains(key))
            return key;
    if (QWidget* a = QApplication::activeWindow(); a && candidates.contains(a))
        return a;
    if (ApplicationNS::exists())
        for (WindowNS* w : NSApp()->orderedWindows())
            if (candidates.contains(w))
                return w;
    return candidates.isEmpty() ? nullptr : candidates.last();
}

// A mouse event as the window system delivers it: to the top-level window, which finds the
// widget under the mouse (or the one grabbing it) and keeps the application's button state.
// Delivered at once and nothing else with it, so that events posted one after another arrive in
// their order even when one of them starts a loop of its own.
Qt::MouseButtons gButtons;
int gMouseTime = 1000;

// At the time already set: a double click's clicks come close together.
void sendMouseAt(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton, int modifiers = 0)
{
    QWidget* top = w->window();
    QWindow* handle = top->windowHandle();
    if (!handle)
        return;
    const QPoint inWindow = w->mapTo(top, at);
    if (type == QEvent::MouseButtonPress)
        gButtons |= button;
    else if (type == QEvent::MouseButtonRelease)
        gButtons &= ~Qt::MouseButtons(button);
    qt_handleMouseEvent(handle, QPointF(inWindow), handle->mapToGlobal(QPointF(inWindow)), gButtons,
                        type == QEvent::MouseMove ? Qt::NoButton : button, type, Qt::KeyboardModifiers(modifiers),
                        gMouseTime);
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, int modifiers)
{
    // Far enough apart never to make a double click by chance.
    gMouseTime += type == QEvent::MouseButtonRelease ? 1000 : 20;
    sendMouseAt(w, type, at, button, modifiers);
}

// Whether the window of `w` is the one a click would not change: the program's key window, or
// for a window of Qt's own the active one, or one focused by the window system (a dialog opened
// while launching gets the focus without becoming the widgets' active window).
bool windowClickedIsActive(QWidget* w)
{
    QWidget* top = w->window();
    if (auto* ns = qobject_cast<WindowNS*>(top); ns && ApplicationNS::exists() && ns->canBecomeKeyWindow())
        return NSApp()->keyWindow() == ns;
    return top->isActiveWindow() || (top->windowHandle() && QGuiApplication::focusWindow() == top->windowHandle());
}

} // namespace

// A click on a window that is not the active one makes it so first, as the window manager does;
// the program's windows become key as they do when the window manager activates them (the
// headless platform may call a panel it showed active while another window is key).
void activateWindowOf(const std::function<QWidget*()>& view)
{
    const bool active = onMain([&] {
        QWidget* w = view();
        return !w || windowClickedIsActive(w);
    });
    if (active)
        return;
    post([view] {
        QWidget* w = view();
        if (!w)
            return;
        if (auto* ns = qobject_cast<WindowNS*>(w->window()))
            ns->makeKeyWindow();
        else
            w->window()->activateWindow();
    });
    waitFor(QStringLiteral("the window clicked becoming the active one"), [view] {
        QWidget* w = view();
        return !w || windowClickedIsActive(w);
    });
}

namespace {

void clickWidget(QWidget* w, QPoint at)
{
    // The press may close a dialog (or begin a loop that does): the release goes only where the
    // widget still is.
    const QPointer<QWidget> still = w;
    sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, 0);
    if (still && still->isVisible())
        sendMouse(still, QEvent::MouseButtonRelease, at, Qt::LeftButton, 0);
}

// Queues `f` on the main thread and waits until it has run, or until it has started a session of
// its own (a dialog or a tracking loop that its events opened), in which the journey goes on.
void postAndWaitDelivered(const QString& what, std::function<void()> f)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    const ModalLoopNS* session = onMain([] { return ModalLoopNS::current(); });
    const QWidget* modal = onMain([] { return static_cast<const QWidget*>(QApplication::activeModalWidget()); });
    post([f = std::move(f), done] {
        f();
        done->store(true);
    });
    waitFor(what, [done, session, modal] {
        return done->load() || ModalLoopNS::current() != session || QApplication::activeModalWidget() != modal;
    });
}

// Two clicks at one point of the widget within the double-click time, as the window system queues
// them: each press and release is an event of its own, so that a press that starts a loop (a slide
// field's, a drag's) gets its release inside that loop. Waits until all four have been delivered,
// or until they have opened a session of their own (a dialog).
void postDoubleClick(const QString& what, const std::function<QWidget*()>& find, const std::function<QPoint(QWidget*)>& at,
                     int modifiers)
{
    auto delivered = std::make_shared<std::atomic<int>>(0);
    const ModalLoopNS* session = onMain([] { return ModalLoopNS::current(); });
    const QWidget* modal = onMain([] { return static_cast<const QWidget*>(QApplication::activeModalWidget()); });
    post([] { gMouseTime += 1000; });
    for (int i = 0; i < 4; ++i) {
        const QEvent::Type type = i % 2 == 0 ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
        post([find, at, modifiers, type, delivered] {
            if (QWidget* w = find()) {
                gMouseTime += 20;
                sendMouseAt(w, type, at(w), Qt::LeftButton, modifiers);
            }
            ++*delivered;
        });
    }
    // The next click is a click of its own.
    post([] { gMouseTime += 1000; });
    waitFor(what, [delivered, session, modal] {
        return delivered->load() == 4 || ModalLoopNS::current() != session || QApplication::activeModalWidget() != modal;
    });
}

void postMouse(const std::function<QWidget*()>& view, QEvent::Type type, QPoint at, Qt::MouseButton button,
               int modifiers)
{
    post([view, type, at, button, modifiers] {
        if (QWidget* w = view())
            sendMouse(w, type, at, button, modifiers);
        else if (type == QEvent::MouseButtonRelease)
            // The button is up although no window is left to hear of it: a later press must not
            // count it as still held (Qt then takes that press for a second button and drops its
            // release).
            gButtons &= ~Qt::MouseButtons(button);
    });
}

} // namespace

Registration::Registration(const char* name, Body body) { registry()[name] = body; }

TimeZoneOf::TimeZoneOf(const char* name, const char* zone) { timeZones()[name] = zone; }

void step(const QString& what)
{
    {
        std::lock_guard<std::mutex> hold(gLock);
        gLastStep = what;
    }
    say(QStringLiteral("— ") + what);
}

QStringList windowsDescribed();

void fail(const QString& why)
{
    QString last;
    {
        std::lock_guard<std::mutex> hold(gLock);
        last = gLastStep;
    }
    say(QStringLiteral("FAILED at \"%1\": %2").arg(last, why));
    bool ended;
    {
        std::lock_guard<std::mutex> hold(gLock);
        ended = gProgramEnding || !gLaunched;
    }
    if (!ended && std::this_thread::get_id() == gScriptThread) {
        // What the user would see, to tell where the road stopped; a program that hangs does not
        // answer, and then nothing more is said.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto titles = std::make_shared<QStringList>();
        QMetaObject::invokeMethod(qApp, [done, titles] {
            *titles = windowsDescribed();
            *done = true;
        }, Qt::QueuedConnection);
        for (int i = 0; i < 40 && !*done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (*done)
            say(QStringLiteral("windows on screen: ") + titles->join(QStringLiteral(" | ")));
    }
    say(QStringLiteral("the journey's files are kept in ") + gFolder);
    std::_Exit(1);
}

QString folder() { return gFolder; }

QString python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForStarted(30000))
        fail(QStringLiteral("python3 does not start"));
    p.closeWriteChannel();
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("the Python peer failed (exit %1)").arg(p.exitCode()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        fail(QStringLiteral("%1 does not start").arg(program));
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(120000);
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (!ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 %2 failed (exit %3): %4").arg(program, args.join(QLatin1Char(' '))).arg(p.exitCode()).arg(out));
    return out;
}

QString programPath() { return QStringLiteral(QV_JOURNEY_PROGRAM); }

// ---- the program ---------------------------------------------------------------------------

void start(const QStringList& args)
{
    step(QStringLiteral("start the program ") + args.join(QLatin1Char(' ')));
    std::unique_lock<std::mutex> hold(gLock);
    gStartArgs = args;
    gChanged.notify_all();
    if (!gChanged.wait_for(hold, std::chrono::seconds(120), [] { return gLaunched || gProgramEnding; })) {
        hold.unlock();
        fail(QStringLiteral("the program did not finish launching within 120 s"));
    }
    if (!gLaunched) {
        hold.unlock();
        fail(QStringLiteral("the program ended while launching"));
    }
    hold.unlock();
    // Launching opens the files of the command line, whose dialogs (read options) stop it until
    // they are answered: the journey goes on once launching is done or a dialog waits for it.
    waitFor(QStringLiteral("launching to finish or to ask"), [] {
        {
            std::lock_guard<std::mutex> h(gLock);
            if (gLaunchDone)
                return true;
        }
        return ModalLoopNS::anyRunning();
    }, 120000);
}

QString startAgain(const QStringList& args, int timeoutMs)
{
    step(QStringLiteral("start the program again with ") + args.join(QLatin1Char(' ')));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(QV_JOURNEY_PROGRAM), args);
    if (!p.waitForStarted(30000))
        fail(QStringLiteral("the second start does not start"));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        fail(QStringLiteral("the second start did not end within %1 s").arg(timeoutMs / 1000));
    }
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("the second start ended with %1: %2").arg(p.exitCode()).arg(out));
    return out;
}

void quit()
{
    step(QStringLiteral("quit through Qorvane › Quit Qorvane"));
    {
        std::lock_guard<std::mutex> hold(gLock);
        gQuitChosen = true;
    }
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    std::unique_lock<std::mutex> hold(gLock);
    if (!gChanged.wait_for(hold, std::chrono::seconds(120), [] { return gProgramEnding; })) {
        hold.unlock();
        fail(QStringLiteral("the program did not quit within 120 s"));
    }
}

void quitChosen()
{
    step(QStringLiteral("wait for the program to quit"));
    {
        std::lock_guard<std::mutex> hold(gLock);
        gQuitChosen = true;
    }
    std::unique_lock<std::mutex> hold(gLock);
    if (!gChanged.wait_for(hold, std::chrono::seconds(120), [] { return gProgramEnding; })) {
        hold.unlock();
        fail(QStringLiteral("the program did not quit within 120 s"));
    }
}

void terminate(int signal)
{
    step(QStringLiteral("send the program signal %1").arg(signal));
    {
        std::lock_guard<std::mutex> hold(gLock);
        gQuitChosen = true;
    }
    ::kill(::getpid(), signal);
    std::unique_lock<std::mutex> hold(gLock);
    if (!gChanged.wait_for(hold, std::chrono::seconds(120), [] { return gProgramEnding; })) {
        hold.unlock();
        fail(QStringLiteral("the program did not end within 120 s of the signal"));
    }
}

void terminateWhen(int signal, const QString& what, const std::function<bool()>& cond, int timeoutMs)
{
    step(QStringLiteral("send the program signal %1 once %2").arg(signal).arg(what));
    {
        std::lock_guard<std::mutex> hold(gLock);
        gQuitChosen = true;
    }
    const bool sent = waitUntil([cond, signal] {
        if (!cond())
            return false;
        ::kill(::getpid(), signal);
        return true;
    }, timeoutMs);
    if (!sent)
        fail(QStringLiteral("%1 did not happen within %2 s").arg(what).arg(timeoutMs / 1000));
    std::unique_lock<std::mutex> hold(gLock);
    if (!gChanged.wait_for(hold, std::chrono::seconds(120), [] { return gProgramEnding; })) {
        hold.unlock();
        fail(QStringLiteral("the program did not end within 120 s of the signal"));
    }
}

void atQuit(std::function<void()> f)
{
    onMain([f = std::move(f)] { QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, f); });
}

bool programEnded()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gProgramEnding;
}

// ---- talking to the main thread -------------------------------------------------------------

namespace {
enum class MainCall { done, notRunning, endedDuring };

// Runs `f` on the main thread and waits for it: what became of the call.
MainCall callOnMain(const std::function<void()>& f, int timeoutMs)
{
    // The call may reach the main thread after the program's end was seen here (the loop that
    // joins the program's threads still delivers what was posted): by then the caller has gone
    // on and what `f` refers to in its frame is gone, so a call given up is not run, and one
    // already running is waited for.
    struct Call {
        std::function<void()> f;
        bool running = false;
        bool done = false;
        bool givenUp = false;
    };
    auto call = std::make_shared<Call>();
    call->f = f;
    std::unique_lock<std::mutex> hold(gLock);
    if (gProgramEnding || !gLaunched)
        return MainCall::notRunning;
    QMetaObject::invokeMethod(qApp, [call] {
        {
            std::lock_guard<std::mutex> h(gLock);
            if (call->givenUp)
                return;
            call->running = true;
        }
        call->f();
        std::lock_guard<std::mutex> h(gLock);
        call->done = true;
        gChanged.notify_all();
    }, Qt::QueuedConnection);
    if (!gChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return call->done || (gProgramEnding && !call->running); })) {
        hold.unlock();
        sayWhereThreadsAre();
        fail(QStringLiteral("the program did not answer for %1 s: its main thread is busy or stuck").arg(timeoutMs / 1000));
    }
    if (call->done)
        return MainCall::done;
    call->givenUp = true;
    return MainCall::endedDuring;
}
} // namespace

void runOnMain(const std::function<void()>& f, int timeoutMs)
{
    // Asked from the main thread already (a waitFor condition calling a helper that asks the
    // main thread itself): queued, it would wait on itself until the deadline and blame the program.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    switch (callOnMain(f, timeoutMs)) {
    case MainCall::done:
        return;
    case MainCall::notRunning:
        fail(QStringLiteral("the program is not running"));
    case MainCall::endedDuring:
        fail(QStringLiteral("the program ended while the journey went on"));
    }
}

void post(std::function<void()> f)
{
    std::lock_guard<std::mutex> hold(gLock);
    if (gProgramEnding)
        return;
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (onMain(cond))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

void waitFor(const QString& what, const std::function<bool()>& cond, int timeoutMs)
{
    if (!waitUntil(cond, timeoutMs))
        fail(QStringLiteral("%1 did not happen within %2 s").arg(what).arg(timeoutMs / 1000));
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool programIdle() { return !ModalLoopNS::anyRunning() && !modalWorkRunningNS() && !QApplication::activePopupWidget(); }

void waitFileWritten(const QString& path, qint64 minBytes, int timeoutMs)
{
    waitFor(QStringLiteral("the file %1 written").arg(path), [path, minBytes] {
        return programIdle() && QFileInfo(path).size() >= minBytes;
    }, timeoutMs);
}

// ---- windows and controls ------------------------------------------------------------------

bool showsText(QWidget* w, const QString& text)
{
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisible() && l->text().contains(text))
            return true;
    return false;
}

QList<QWidget*> windows(const QString& title)
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()
            && (title.startsWith(QStringLiteral("has:")) ? showsText(w, title.mid(4)) : titleMatches(w->windowTitle(), title)))
            found << w;
    if (QWidget* front = frontmost(found)) {
        found.removeOne(front);
        found.prepend(front);
    }
    return found;
}

QWidget* window(const QString& title)
{
    const QList<QWidget*> found = windows(title);
    return found.isEmpty() ? nullptr : found.front();
}

// The windows on screen as a failed journey reports them: each by its title, and one without a
// title (an alert, a borderless panel) by its class and the texts it shows, so that a question
// left standing is named in the report.
QStringList windowsDescribed()
{
    QStringList out;
    for (const QString& title : windowTitles())
        out << title;
    if (!ApplicationNS::exists())
        return out;
    int untitled = 0;
    for (WindowNS* w : NSApp()->orderedWindows()) {
        if (!w->isVisible() || !w->windowTitle().isEmpty())
            continue;
        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text().left(120);
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isVisible() && !b->text().isEmpty())
                texts << QStringLiteral("[") + b->text() + QStringLiteral("]");
        out << QStringLiteral("untitled %1: %2 %3")
                   .arg(++untitled)
                   .arg(QString::fromLatin1(w->metaObject()->className()), texts.join(QStringLiteral(" / ")));
    }
    return out;
}

QStringList windowTitles()
{
    QStringList out;
    if (ApplicationNS::exists())
        for (WindowNS* w : NSApp()->orderedWindows())
            if (w->isVisible())
                out << w->windowTitle();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<WindowNS*>(w) && w->windowType() != Qt::Popup
            && w->windowType() != Qt::ToolTip)
            out << QStringLiteral("[%1] %2").arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
    return out;
}

void waitDialogTakesInput(const QString& title, int timeoutMs)
{
    waitFor(QStringLiteral("the dialog \"%1\" taking input").arg(title), [title] {
        QWidget* w = window(title);
        ModalLoopNS* session = ModalLoopNS::current();
        // A session that an item is ending is not taking input: the dialog acts on the item
        // first (a control's change may recompute a preview as modal work, which drops a click
        // given meanwhile), then runs its next session.
        return w && session && !session->isStopping() && session->isForSession(w) && !modalWorkRunningNS();
    }, timeoutMs);
}

void waitWindow(const QString& title, int timeoutMs)
{
    waitFor(QStringLiteral("the window \"%1\" opening").arg(title), [title] { return window(title) != nullptr; },
            timeoutMs);
}

namespace {
// What the message boxes on screen say: a box that holds a window names why it stays.
QString messageBoxesSay()
{
    QStringList said;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            said << QStringLiteral("the message box \"%1\" says \"%2\"")
                        .arg(box->windowTitle(), box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
    return said.join(QStringLiteral("; "));
}
} // namespace

void waitWindowGone(const QString& title, int timeoutMs)
{
    if (waitUntil([title] { return window(title) == nullptr; }, timeoutMs))
        return;
    const QString boxes = onMain(messageBoxesSay);
    fail(QStringLiteral("the window \"%1\" closing did not happen within %2 s").arg(title).arg(timeoutMs / 1000) +
         (boxes.isEmpty() ? QString() : QStringLiteral(": ") + boxes));
}

void bringToFront(const QString& title)
{
    step(QStringLiteral("bring \"%1\" to the front").arg(title));
    const bool there = onMain([title] { return window(title) != nullptr; });
    check(there, QStringLiteral("no window \"%1\" is on screen").arg(title));
    // Of windows sharing the title (an image window and its side panel) the user clicks the
    // document's.
    auto target = [title]() -> QWidget* {
        const QList<QWidget*> found = windows(title);
        for (QWidget* w : found)
            if (auto* ns = qobject_cast<WindowNS*>(w); ns && !ns->isPanel())
                return w;
        return found.isEmpty() ? nullptr : found.front();
    };
    post([target] {
        if (QWidget* w = target()) {
            if (auto* ns = qobject_cast<WindowNS*>(w))
                ns->makeKeyAndOrderFront();
            else {
                w->raise();
                w->activateWindow();
            }
        }
    });
    waitFor(QStringLiteral("\"%1\" becoming the key window").arg(title), [target] {
        QWidget* w = target();
        auto* ns = qobject_cast<WindowNS*>(w);
        return w && (ns ? ns->isKeyWindow() || ns->isMainWindow() : w->isActiveWindow());
    });
}

// Controls are looked for in the windows of that title front to back: an image's side panel
// carries the image's title.
QWidget* control(const QString& title, int tag)
{
    for (QWidget* w : windows(title))
        for (QWidget* c : w->findChildren<QWidget*>()) {
            const QVariant t = c->property("tag");
            if (t.isValid() && t.toLongLong() == tag && c->isVisible())
                return c;
        }
    return nullptr;
}

QWidget* button(const QString& title, const QString& text)
{
    for (QWidget* w : windows(title))
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isVisible() && normalised(b->text()) == text)
                return b;
    return nullptr;
}

// ---- a user's actions ------------------------------------------------------------------------

void chooseMenu(const QStringList& path)
{
    step(QStringLiteral("choose ") + path.join(QStringLiteral(" › ")));
    QString why;
    const bool ok = onMain([&] {
        QAction* a = walkMenus(path, &why);
        if (!a)
            return false;
        if (!a->isEnabled()) {
            why = QStringLiteral("the menu item \"%1\" is disabled").arg(path.join(QStringLiteral(" › ")));
            return false;
        }
        return true;
    });
    check(ok, why);
    // Chosen from the main loop, as the menu does once it has closed: what the item starts (a
    // dialog, a long job) runs its own loops there, while the journey looks on.
    post([path] {
        QString ignored;
        if (QAction* a = walkMenus(path, &ignored); a && a->isEnabled())
            a->activate(QAction::Trigger);
    });
}

QStringList menuItems(const QStringList& path)
{
    QString why;
    const QStringList items = onMain([&] {
        if (path.isEmpty()) {
            QMenuBar* bar = menuBarOfKeyWindow();
            return bar ? texts(bar->actions()) : QStringList();
        }
        QAction* a = walkMenus(path, &why);
        if (!a || !a->menu())
            return QStringList();
        emit a->menu()->aboutToShow();
        return texts(a->menu()->actions());
    });
    check(!items.isEmpty() || why.isEmpty(), why);
    return items;
}

bool menuItemChecked(const QStringList& path)
{
    QString why;
    const bool checked = onMain([&] {
        QAction* menu = path.size() >= 2 ? walkMenus(path.mid(0, path.size() - 1), &why) : nullptr;
        if (menu && menu->menu())
            emit menu->menu()->aboutToShow();
        QAction* a = walkMenus(path, &why);
        return a && a->isChecked();
    });
    check(why.isEmpty(), why);
    return checked;
}

bool menuItemEnabled(const QStringList& path)
{
    return onMain([&] {
        QString why;
        QAction* a = walkMenus(path, &why);
        return a && a->isEnabled();
    });
}

namespace {
void clickFound(const QString& what, const std::function<QWidget*()>& find)
{
    const bool ok = onMain([&] {
        QWidget* w = find();
        return w && w->isEnabled();
    });
    check(ok, what + QStringLiteral(" is not there or not enabled"));
    activateWindowOf(find);
    // A check box or radio button takes a click on its box and label only, which a wide layout
    // cell leaves short of the widget's middle: it is clicked on its box, as a user does.
    post([find] {
        if (QWidget* w = find(); w && w->isEnabled())
            clickWidget(w, qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ? QPoint(4, w->height() / 2)
                                                                                         : w->rect().center());
    });
}
} // namespace

void click(const QString& title, int tag)
{
    step(QStringLiteral("click item %1 of \"%2\"").arg(tag).arg(title));
    clickFound(QStringLiteral("item %1 of \"%2\"").arg(tag).arg(title), [title, tag] { return control(title, tag); });
}

void click(const QString& title, const QString& buttonText)
{
    step(QStringLiteral("click \"%1\" in \"%2\"").arg(buttonText, title));
    clickFound(QStringLiteral("the button \"%1\" of \"%2\"").arg(buttonText, title),
               [title, buttonText] { return button(title, buttonText); });
}

void doubleClick(const QString& title, int tag)
{
    step(QStringLiteral("double-click item %1 of \"%2\"").arg(tag).arg(title));
    auto find = [title, tag] { return control(title, tag); };
    check(onMain([&] { return find() != nullptr; }), QStringLiteral("item %1 of \"%2\" is not there").arg(tag).arg(title));
    activateWindowOf(find);
    postDoubleClick(QStringLiteral("the double click delivered"), find, [](QWidget* w) { return w->rect().center(); }, 0);
}

void setChecked(const QString& title, int tag, bool on)
{
    step(QStringLiteral("set item %1 of \"%2\" %3").arg(tag).arg(title, on ? "on" : "off"));
    auto state = [title, tag]() -> int {
        auto* b = qobject_cast<QAbstractButton*>(control(title, tag));
        return b ? (b->isChecked() ? 1 : 0) : -1;
    };
    const int now = onMain(state);
    check(now >= 0, QStringLiteral("item %1 of \"%2\" is no check box or radio button").arg(tag).arg(title));
    if (now == int(on))
        return;
    // One click, as a user makes it; a second one made while the first is still on its way would
    // undo it.
    post([title, tag] {
        if (QWidget* w = control(title, tag); w && w->isEnabled())
            clickWidget(w, QPoint(4, w->height() / 2));
    });
    waitFor(QStringLiteral("item %1 of \"%2\" turning %3").arg(tag).arg(title, on ? "on" : "off"),
            [state, on] { return state() == int(on); });
}

void type(const QString& title, int tag, const QString& text)
{
    step(QStringLiteral("type \"%1\" into item %2 of \"%3\"").arg(text).arg(tag).arg(title));
    const bool ok = onMain([&] { return qobject_cast<QLineEdit*>(control(title, tag)) != nullptr; });
    check(ok, QStringLiteral("item %1 of \"%2\" is no text field").arg(tag).arg(title));
    post([title, tag, text] {
        if (auto* e = qobject_cast<QLineEdit*>(control(title, tag))) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, text);
        }
    });
    waitFor(QStringLiteral("the text reaching item %1").arg(tag), [title, tag, text] {
        auto* e = qobject_cast<QLineEdit*>(control(title, tag));
        return e && e->text() == text;
    });
}

void typeNumber(const QString& title, int tag, double value, int decimals)
{
    const QString text = QString::number(value, 'f', decimals);
    step(QStringLiteral("type %1 into the number field %2 of \"%3\"").arg(text).arg(tag).arg(title));
    const bool ok = onMain([&] { return qobject_cast<QAbstractSpinBox*>(control(title, tag)) != nullptr; });
    check(ok, QStringLiteral("item %1 of \"%2\" is no number field").arg(tag).arg(title));
    post([title, tag, text] {
        if (auto* e = qobject_cast<QAbstractSpinBox*>(control(title, tag))) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, text);
            // Tab leaves the field, which ends the editing as a user's next click does (Return
            // would also press the dialog's default button).
            QTest::keyClick(e, Qt::Key_Tab);
        }
    });
    waitFor(QStringLiteral("the number reaching item %1").arg(tag), [title, tag, value, decimals] {
        auto* e = qobject_cast<QAbstractSpinBox*>(control(title, tag));
        return e && !e->hasFocus() && std::abs(e->locale().toDouble(e->text().section(QLatin1Char(' '), -1)) - value) <= 0.5 * std::pow(10.0, -decimals);
    });
}

void key(const QString& title, int qtKey, int modifiers)
{
    step(QStringLiteral("press key %1 in \"%2\"").arg(QKeySequence(qtKey | modifiers).toString(), title));
    check(onMain([&] { return window(title) != nullptr; }), QStringLiteral("no window \"%1\"").arg(title));
    post([title, qtKey, modifiers] {
        QWidget* w = window(title);
        if (!w)
            return;
        QWidget* target = w->focusWidget() ? w->focusWidget() : w;
        QTest::keyClick(target, Qt::Key(qtKey), Qt::KeyboardModifiers(modifiers));
    });
}

namespace {
void postKey(const QString& title, int qtKey, int modifiers, bool press)
{
    check(onMain([&] { return window(title) != nullptr; }), QStringLiteral("no window \"%1\"").arg(title));
    post([title, qtKey, modifiers, press] {
        QWidget* w = window(title);
        if (!w)
            return;
        QWidget* target = w->focusWidget() ? w->focusWidget() : w;
        if (press)
            QTest::keyPress(target, Qt::Key(qtKey), Qt::KeyboardModifiers(modifiers));
        else
            QTest::keyRelease(target, Qt::Key(qtKey), Qt::KeyboardModifiers(modifiers));
    });
}
} // namespace

void pressKey(const QString& title, int qtKey, int modifiers)
{
    step(QStringLiteral("hold key %1 down in \"%2\"").arg(QKeySequence(qtKey).toString(), title));
    postKey(title, qtKey, modifiers, true);
}

void releaseKey(const QString& title, int qtKey, int modifiers)
{
    step(QStringLiteral("let key %1 go in \"%2\"").arg(QKeySequence(qtKey).toString(), title));
    postKey(title, qtKey, modifiers, false);
}

namespace {
QFileDialog* openFileDialog()
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog*>(w) && w->isVisible())
            found << w;
    return qobject_cast<QFileDialog*>(frontmost(found));
}

// Waits until `cond` holds on the main thread: true. False at the deadline, or when the program
// ended first and `mayEnd` says that is the step's outcome (a panel that ends the quit); an end
// not foreseen fails.
enum class Waited { held, ended, timedOut };
Waited waitUnlessEnded(const std::function<bool()>& cond, int timeoutMs, bool mayEnd)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool held = false;
        if (callOnMain([&] { held = cond(); }, 30000) != MainCall::done) {
            if (!mayEnd)
                fail(QStringLiteral("the program ended while the journey went on"));
            return Waited::ended;
        }
        if (held)
            return Waited::held;
        if (std::chrono::steady_clock::now() >= end)
            return Waited::timedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// Answers the file panel with `text`. With `endsTheQuit` the panel is the last question of a quit
// under way: once it takes the name the program may save and end before the panel is seen gone.
void answerFileDialog(const QString& text, bool endsTheQuit = false)
{
    waitFor(QStringLiteral("the file panel opening"), [] { return openFileDialog() != nullptr; });
    const QPointer<QFileDialog> answered = onMain([] { return QPointer<QFileDialog>(openFileDialog()); });
    const auto acceptButton = [answered]() -> QAbstractButton* {
        QFileDialog* d = answered.data();
        if (!d)
            return nullptr;
        if (auto* box = d->findChild<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isEnabled())
                    return b;
        return nullptr;
    };
    // The name's completion list pops up over the field when the folder's listing comes in,
    // which on a busy machine can be after the name is typed, and then takes a Return for
    // itself: the panel's button is pressed instead, as a user clicks it.
    const auto press = [answered, acceptButton] {
        QFileDialog* d = answered.data();
        auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name)
            return;
        if (QCompleter* c = name->completer(); c && c->popup() && c->popup()->isVisible())
            c->popup()->hide();
        if (QAbstractButton* accept = acceptButton())
            accept->click();
        else
            QTest::keyClick(name, Qt::Key_Return);
    };
    // A user's keys reach the panel once it is the active window (a window manager activates it
    // after mapping it). Typed before, the panel's name field has no focus, and the panel keeps
    // the entries it selected for the first characters (the folder "/" of a full path) beside
    // the file: Open then steps into that folder instead of opening the file.
    waitFor(QStringLiteral("the file panel taking the keys"), [answered] { return !answered || answered->isActiveWindow(); });
    auto pressed = std::make_shared<std::atomic<bool>>(false);
    post([text, answered, acceptButton, press, pressed] {
        if (QFileDialog* d = answered.data())
            if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setFocus(Qt::MouseFocusReason);
                name->selectAll();
                // A letter outside ASCII comes as a key whose event carries it as text, as a
                // keyboard's own key for it (or its dead-key pair) delivers it.
                for (const QChar c : text) {
                    if (c.unicode() < 0x80)
                        QTest::keyClick(name, char(c.unicode()));
                    else
                        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
                }
                if (acceptButton()) {
                    // Marked before the press: a panel that asks about the name (a file to
                    // replace) holds the press in the question's loop, and the button must not
                    // be pressed a second time under the question.
                    *pressed = true;
                    press();
                }
            }
    });
    // An open panel enables its Open button for a typed name only once its folder's listing has
    // come in and holds the file, which on a busy machine is later than the typing: then the
    // button is pressed when the panel offers it.
    const Waited offered = waitUnlessEnded(
        [answered, pressed, acceptButton] { return !answered || *pressed || acceptButton() != nullptr; }, 60000,
        endsTheQuit);
    if (offered == Waited::ended)
        return;
    if (offered == Waited::timedOut || !*pressed)
        post(press);
    // The panel has taken the name: it is gone, or it asks about the name (a file to replace).
    const Waited taken = waitUnlessEnded([answered] {
        if (!answered || !answered->isVisible())
            return true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    }, 60000, endsTheQuit);
    if (taken == Waited::ended)
        return;
    if (taken == Waited::timedOut) {
        // What the panel shows says which side held it: the name, its button, what holds the input.
        const QString state = onMain([answered, pressed] {
            QFileDialog* d = answered.data();
            auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            QAbstractButton* accept = nullptr;
            if (auto* box = d ? d->findChild<QDialogButtonBox*>() : nullptr)
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                        accept = b;
            const auto named = [](QWidget* w) {
                return w ? QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(w->metaObject()->className()), w->windowTitle())
                         : QStringLiteral("none");
            };
            return QStringLiteral("name \"%1\", %2 button %3, pressed %4, selected %5, popup %6, modal %7, active %8")
                .arg(name ? name->text() : QStringLiteral("(no field)"), accept ? accept->text() : QStringLiteral("no"),
                     accept ? (accept->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled")) : QString(),
                     *pressed ? QStringLiteral("yes") : QStringLiteral("no"),
                     d ? d->selectedFiles().join(QStringLiteral(", ")) : QString(), named(QApplication::activePopupWidget()),
                     named(QApplication::activeModalWidget()), named(QApplication::activeWindow()));
        });
        fail(QStringLiteral("the file panel taking the name did not happen within 60 s: ") + state);
    }
    QString boxes;
    if (callOnMain([&boxes] { boxes = messageBoxesSay(); }, 30000) != MainCall::done) {
        if (!endsTheQuit)
            fail(QStringLiteral("the program ended while the journey went on"));
        return;
    }
    if (!boxes.isEmpty())
        say(QStringLiteral("the file panel answers the name: ") + boxes);
}
} // namespace

void answerOpenPanel(const QStringList& paths)
{
    step(QStringLiteral("choose %1 in the open panel").arg(paths.join(QStringLiteral(", "))));
    QString text;
    if (paths.size() == 1) {
        text = paths.front();
    } else {
        // Several files of one folder, as the panel's name field takes them.
        for (const QString& p : paths)
            text += QLatin1Char('"') + p + QStringLiteral("\" ");
    }
    answerFileDialog(text.trimmed());
}

void answerFolderPanel(const QString& title, const QString& folder)
{
    step(QStringLiteral("choose the folder %1 in \"%2\"").arg(folder, title));
    waitWindow(title);
    answerFileDialog(folder);
}

void answerSavePanel(const QString& path)
{
    step(QStringLiteral("save as %1").arg(path));
    answerFileDialog(path);
}

SavePanelOffer savePanelOffer()
{
    const auto savePanel = [] {
        QFileDialog* d = openFileDialog();
        return d && d->acceptMode() == QFileDialog::AcceptSave ? d : nullptr;
    };
    waitFor(QStringLiteral("the save panel"), [savePanel] { return savePanel() != nullptr; });
    return onMain([savePanel] {
        QFileDialog* d = savePanel();
        auto* field = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        return SavePanelOffer{field ? field->text() : QString(), d ? QDir(d->directory().absolutePath()).canonicalPath() : QString()};
    });
}

void answerSavePanelAndQuit(const QString& path)
{
    step(QStringLiteral("save as %1, the quit's last question").arg(path));
    {
        std::lock_guard<std::mutex> hold(gLock);
        gQuitChosen = true;
    }
    answerFileDialog(path, true);
    quitChosen();
}

QString answerAlert(const QString& buttonText, int timeoutMs)
{
    step(QStringLiteral("answer the alert with \"%1\"").arg(buttonText));
    auto box = [] {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                found << w;
        return qobject_cast<QMessageBox*>(frontmost(found));
    };
    waitFor(QStringLiteral("an alert"), [box] { return box() != nullptr; }, timeoutMs);
    const QString text = onMain([box] { return box() ? box()->text() : QString(); });
    say(QStringLiteral("the alert says: ") + text);
    clickFound(QStringLiteral("the alert's button \"%1\"").arg(buttonText), [box, buttonText]() -> QWidget* {
        QMessageBox* b = box();
        if (!b)
            return nullptr;
        for (QAbstractButton* k : b->buttons())
            if (normalised(k->text()) == buttonText)
                return k;
        return nullptr;
    });
    return text;
}

void drag(const std::function<QWidget*()>& view, QPoint from, QPoint to, int modifiers, Qt::MouseButton button)
{
    step(QStringLiteral("drag%5 from (%1, %2) to (%3, %4)")
             .arg(from.x())
             .arg(from.y())
             .arg(to.x())
             .arg(to.y())
             .arg(button == Qt::LeftButton ? QString() : QStringLiteral(" with the other button")));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to drag in is not there"));
    activateWindowOf(view);
    postMouse(view, QEvent::MouseButtonPress, from, button, modifiers);
    for (int i = 1; i <= 4; ++i) {
        const QPoint at = from + (to - from) * i / 4;
        postMouse(view, QEvent::MouseMove, at, Qt::NoButton, modifiers);
    }
    postMouse(view, QEvent::MouseButtonRelease, to, button, modifiers);
}

void clickAt(const std::function<QWidget*()>& view, QPoint at, int modifiers)
{
    step(QStringLiteral("click at (%1, %2)").arg(at.x()).arg(at.y()));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to click in is not there"));
    activateWindowOf(view);
    postMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    postMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
}

void rightClickAt(const std::function<QWidget*()>& view, QPoint at)
{
    step(QStringLiteral("right-click at (%1, %2)").arg(at.x()).arg(at.y()));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to click in is not there"));
    activateWindowOf(view);
    postMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton, 0);
    postMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton, 0);
}

void moveMouse(const std::function<QWidget*()>& view, QPoint at, int modifiers)
{
    postMouse(view, QEvent::MouseMove, at, Qt::NoButton, modifiers);
}

void pressMouse(const std::function<QWidget*()>& view, QPoint at, int modifiers)
{
    step(QStringLiteral("press the mouse at (%1, %2)").arg(at.x()).arg(at.y()));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to press in is not there"));
    activateWindowOf(view);
    postMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
}

void releaseMouse(const std::function<QWidget*()>& view, QPoint at, int modifiers)
{
    postMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
}

void doubleClickAt(const std::function<QWidget*()>& view, QPoint at, int modifiers)
{
    step(QStringLiteral("double-click at (%1, %2)").arg(at.x()).arg(at.y()));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to double-click in is not there"));
    activateWindowOf(view);
    postDoubleClick(QStringLiteral("the double click delivered"), view, [at](QWidget*) { return at; }, modifiers);
}

void dropFiles(const std::function<QWidget*()>& view, QPoint at, const QStringList& paths, int modifiers)
{
    step(QStringLiteral("drop %1 at (%2, %3)").arg(paths.join(QStringLiteral(", "))).arg(at.x()).arg(at.y()));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to drop on is not there"));
    activateWindowOf(view);
    // The keys go down through the window system, so the program sees them held.
    const std::pair<int, int> keys[] = {{Qt::ShiftModifier, Qt::Key_Shift},
                                        {Qt::ControlModifier, Qt::Key_Control},
                                        {Qt::AltModifier, Qt::Key_Alt},
                                        {Qt::MetaModifier, Qt::Key_Meta}};
    runOnMain([&] {
        QWidget* w = view();
        QWindow* handle = w ? w->window()->windowHandle() : nullptr;
        if (!handle)
            return;
        Qt::KeyboardModifiers held;
        for (const auto& k : keys)
            if (modifiers & k.first) {
                held |= Qt::KeyboardModifier(k.first);
                QTest::keyPress(handle, Qt::Key(k.second), held);
            }
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        QMimeData mime;
        mime.setUrls(urls);
        const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, held);
        QCoreApplication::sendEvent(w, &enter);
        QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, held);
        QCoreApplication::sendEvent(w, &move);
        QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, held);
        QCoreApplication::sendEvent(w, &drop);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            if (modifiers & it->first) {
                held &= ~Qt::KeyboardModifiers(Qt::KeyboardModifier(it->first));
                QTest::keyRelease(handle, Qt::Key(it->second), held);
            }
    });
}

void pinch(const std::function<QWidget*()>& view, QPoint at, double magnification)
{
    step(QStringLiteral("pinch by %1 at (%2, %3)").arg(magnification).arg(at.x()).arg(at.y()));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to pinch is not there"));
    activateWindowOf(view);
    postAndWaitDelivered(QStringLiteral("the pinch delivered"), [view, at, magnification] {
        QWidget* w = view();
        if (!w)
            return;
        const QPointF global = w->mapToGlobal(QPointF(at));
        const QPointingDevice* pad = QPointingDevice::primaryPointingDevice();
        QNativeGestureEvent begin(Qt::BeginNativeGesture, pad, 2, QPointF(at), QPointF(at), global, 0, QPointF());
        QCoreApplication::sendEvent(w, &begin);
        QNativeGestureEvent zoom(Qt::ZoomNativeGesture, pad, 2, QPointF(at), QPointF(at), global, magnification,
                                 QPointF());
        QCoreApplication::sendEvent(w, &zoom);
        QNativeGestureEvent end(Qt::EndNativeGesture, pad, 2, QPointF(at), QPointF(at), global, 0, QPointF());
        QCoreApplication::sendEvent(w, &end);
    });
}

QStringList chooseContextMenuItem(const std::function<QWidget*()>& view, QPoint at, const QString& item)
{
    return chooseContextMenuPath(view, at, {item});
}

QStringList chooseContextMenuPath(const std::function<QWidget*()>& view, QPoint at, const QStringList& path)
{
    step(QStringLiteral("right-click at (%1, %2) and choose \"%3\"").arg(at.x()).arg(at.y()).arg(path.join(QStringLiteral(" › "))));
    check(!path.isEmpty(), QStringLiteral("a context menu item to choose"));
    check(onMain([&] { return view() != nullptr; }), QStringLiteral("the view to right-click in is not there"));
    activateWindowOf(view);
    // The press opens the menu (its loop runs inside it); the release follows once it is gone, to
    // the view the press went to, as the window system sends it. Found again by its window's title,
    // it could be another window by then: a dialog the item opened whose title matches as well.
    const QPointer<QWidget> pressed = onMain([&] { return QPointer<QWidget>(view()); });
    postMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton, 0);
    auto popup = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    waitFor(QStringLiteral("the context menu"), [popup] { return popup() && popup()->isVisible(); }, 10000);
    QStringList shown;
    for (qsizetype level = 0; level < path.size(); ++level) {
        const QString& item = path[level];
        const bool last = level + 1 == path.size();
        QString why;
        QPointer<QMenu> opened;
        const QPoint target = onMain([&] {
            QMenu* menu = popup();
            if (!menu)
                return QPoint(-1, -1);
            if (level == 0)
                shown = texts(menu->actions());
            for (QAction* a : menu->actions())
                if (a->text() == item) {
                    if (!a->isEnabled()) {
                        why = QStringLiteral("the context menu item \"%1\" is disabled").arg(item);
                        return QPoint(-1, -1);
                    }
                    if (!last && !a->menu()) {
                        why = QStringLiteral("the context menu item \"%1\" has no submenu").arg(item);
                        return QPoint(-1, -1);
                    }
                    opened = a->menu();
                    return menu->actionGeometry(a).center();
                }
            why = QStringLiteral("the context menu has no item \"%1\" (it shows: %2)")
                      .arg(item, texts(menu->actions()).join(QStringLiteral(", ")));
            return QPoint(-1, -1);
        });
        check(target.x() >= 0, why.isEmpty() ? QStringLiteral("the context menu went") : why);
        const QPointer<QMenu> current = onMain([popup] { return QPointer<QMenu>(popup()); });
        const std::function<QWidget*()> menuView = [current]() -> QWidget* { return current.data(); };
        postMouse(menuView, QEvent::MouseMove, target, Qt::NoButton, 0);
        postMouse(menuView, QEvent::MouseButtonPress, target, Qt::LeftButton, 0);
        postMouse(menuView, QEvent::MouseButtonRelease, target, Qt::LeftButton, 0);
        if (!last)
            // A click on a submenu's item opens the submenu, which takes the keys and the mouse.
            waitFor(QStringLiteral("the submenu \"%1\"").arg(item),
                    [popup, opened] { return opened && popup() == opened.data() && opened->isVisible(); }, 10000);
    }
    waitFor(QStringLiteral("the context menu closing"), [popup] { return !popup(); }, 10000);
    postMouse([pressed]() -> QWidget* { return pressed.data(); }, QEvent::MouseButtonRelease, at, Qt::RightButton, 0);
    return shown;
}

// ---- the program's common dialogs ---------------------------------------------------------

void openTiffAs(TiffPages pages, const QString& title, const QString& interval)
{
    const QString options = QStringLiteral("TIFF read options");
    waitWindow(options);
    setChecked(options, pages == TiffPages::TimeLapse ? 13 : 21, true);
    setChecked(options, 20, true);
    if (!interval.isEmpty())
        type(options, 12, interval);
    click(options, 1);
    waitWindowGone(options);
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
}

// ---- what the user sees ------------------------------------------------------------------

QImage grab(const QString& title)
{
    return onMain([title] {
        QWidget* w = window(title);
        return w ? w->grab().toImage() : QImage();
    });
}

double cpuSecondsOver(int ms)
{
    auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const double before = cpu();
    // The one fixed sleep of the journeys: it is the span measured, nothing is assumed to happen
    // in it.
    pause(ms);
    return cpu() - before;
}

} // namespace journey

// ---- the runner ------------------------------------------------------------------------------

namespace {

// Where the journeys' folders go: TMPDIR when it names a folder, as for any program's temporary
// files (a machine whose /tmp is small or shared points it elsewhere), else /tmp.
QByteArray temporaryRoot()
{
    const QByteArray dir = qgetenv("TMPDIR");
    struct stat st{};
    if (dir.startsWith('/') && ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return dir.endsWith('/') && dir.size() > 1 ? dir.chopped(1) : dir;
    return QByteArrayLiteral("/tmp");
}

QString gFolderPattern;

QString makeFolder()
{
    QByteArray name = temporaryRoot() + "/qvJourneyXXXXXX";
    if (!mkdtemp(name.data()))
        return QString();
    const QString f = QString::fromLocal8Bit(name);
    gFolderPattern = f.left(f.size() - 6);
    for (const char* sub : {"home", "config", "data", "cache", "run"})
        ::mkdir((f + QLatin1Char('/') + QLatin1String(sub)).toLocal8Bit().constData(), 0700);
    return f;
}

void removeFolder(const QString& f)
{
    // Only the folder this run made, whatever the environment says by now.
    if (!gFolderPattern.isEmpty() && f.startsWith(gFolderPattern) && f.size() == gFolderPattern.size() + 6)
        QDir(f).removeRecursively();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace journey;
    if (argc < 2 || !registry().count(argv[1])) {
        std::fprintf(stderr, "usage: %s JOURNEY\njourneys:", argv[0]);
        for (const auto& [name, body] : registry())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const Body body = registry()[argv[1]];
    gFolder = makeFolder();
    if (gFolder.isEmpty())
        return 2;
    // The program's settings, documents and caches go to the journey's own folder, so journeys
    // run side by side (each is its own running copy) and leave nothing behind.
    const QByteArray f = gFolder.toLocal8Bit();
    setenv("HOME", (f + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (f + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (f + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (f + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (f + "/run").constData(), 1);
    const auto zone = timeZones().find(argv[1]);
    setenv("TZ", zone == timeZones().end() ? "UTC" : zone->second.c_str(), 1);

    // Qt takes the first thread that asks for its thread data for the program's main thread: this
    // one, before the script's thread makes the journey's files with Qt's classes. (The program
    // used to link a library whose start-up asked for it while the program was loaded.)
    (void)QThread::currentThread();
    std::thread script([body] {
        body();
        std::lock_guard<std::mutex> hold(gLock);
        gScriptEnded = true;
        gChanged.notify_all();
    });
    gScriptThread = script.get_id();
    QStringList args;
    {
        std::unique_lock<std::mutex> hold(gLock);
        gChanged.wait(hold, [] { return gStartArgs.has_value() || gScriptEnded; });
        if (!gStartArgs) {
            hold.unlock();
            script.join();
            say(QStringLiteral("FAILED: the journey never started the program"));
            return 1;
        }
        args = *gStartArgs;
    }
    std::vector<QByteArray> words{QByteArray(argv[0])};
    for (const QString& a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> av;
    for (QByteArray& w : words)
        av.push_back(w.data());
    av.push_back(nullptr);
    const int status = runQorvane(int(words.size()), av.data(), [](QObject* delegate) {
        QObject::connect(static_cast<qvrn_cocoa*>(delegate), &qvrn_cocoa::launched, [] {
            std::lock_guard<std::mutex> hold(gLock);
            gLaunchDone = true;
            gChanged.notify_all();
        });
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            std::lock_guard<std::mutex> hold(gLock);
            gProgramEnding = true;
            gChanged.notify_all();
        });
        std::lock_guard<std::mutex> hold(gLock);
        gLaunched = true;
        gChanged.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(gLock);
        gProgramEnding = true;
        gChanged.notify_all();
        if (!gChanged.wait_for(hold, std::chrono::seconds(30), [] { return gScriptEnded; })) {
            hold.unlock();
            say(QStringLiteral("FAILED: the program ended with %1 before the journey did (at \"%2\")")
                    .arg(status)
                    .arg(gLastStep));
            std::_Exit(1);
        }
    }
    script.join();
    if (!gQuitChosen) {
        say(QStringLiteral("FAILED: the program ended with %1 though nobody quit it").arg(status));
        return 1;
    }
    if (status != 0) {
        say(QStringLiteral("FAILED: the program's exit status is %1").arg(status));
        return status;
    }
    removeFolder(gFolder);
    say(QStringLiteral("every step held and the program returned 0; what remains is its exit"));
    return 0;
}
