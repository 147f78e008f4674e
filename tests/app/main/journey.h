#pragma once
// Journeys: the program run as a user runs it. A journey is a script that runs on a thread of
// its own while the program runs on the main thread, started by the program's own start-up
// (runQorvane, as `main` calls it). The script starts the program, waits for the windows a user
// waits for, chooses menu items by their titles from the menu bar of the key window, clicks
// buttons, types into fields and drags the mouse in views, as the window system delivers those
// events, and quits through Qorvane › Quit Qorvane. The process's exit status is the journey's
// verdict: 0 only when every check held, the program quit by itself with 0, and (under the
// sanitizers) nothing was reported.
//
// Everything the script does to the program runs on the main thread: a query waits for its
// answer (a program that does not answer in time has hung, and the journey fails); an action is
// posted and not waited for, because it may run a modal loop of its own (a dialog), in which the
// script's next queries are answered.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>

class QWidget;

namespace journey {

using Body = void (*)();
struct Registration {
    Registration(const char* name, Body body);
};
// Runs the named journey's program in a time zone of its own (every other runs in UTC): one with
// summer time, where a wall-clock date converted as standard time shows.
struct TimeZoneOf {
    TimeZoneOf(const char* name, const char* zone);
};

// ---- the script's own steps ------------------------------------------------------------------
// Says what the journey does next (printed, and named when a check fails).
void step(const QString& what);
// Fails the journey: prints why, the windows on screen and the last step, and ends the process
// with status 1.
[[noreturn]] void fail(const QString& why);
inline void check(bool ok, const QString& what)
{
    if (!ok)
        fail(what);
}
// A private folder for the journey's files (the program's settings live beside it).
QString folder();
// Runs /usr/bin/python3 on `script` with `args`; fails the journey when it does not exit with 0.
// Answers what it printed.
QString python(const QString& script, const QStringList& args = {});
// Runs a program of the machine (its environment the journey's); fails the journey when it does
// not exit with 0. Answers what it printed.
QString run(const QString& program, const QStringList& args);
// The program the journeys start a second time (the real `qorvane` of this build).
QString programPath();

// ---- the program ---------------------------------------------------------------------------
// Starts the program as a terminal would, with `args` on its command line, and waits until it
// has launched.
void start(const QStringList& args = {});
// Starts the program a second time, as the desktop does when a file is opened while it runs;
// the second process must hand its files over and exit with 0. Answers what it printed.
QString startAgain(const QStringList& args, int timeoutMs = 30000);
// Quits through Qorvane › Quit Qorvane; the journey ends there and the program's exit decides.
void quit();
// The quit has been chosen already (a question about it answered): waits for the program to end;
// the program's exit decides.
void quitChosen();
// Sends the program a termination signal (as a desktop logout or `kill` does); the journey ends
// there and the program's exit decides.
void terminate(int signal);
// Sends the program a termination signal at the moment `cond` holds: `cond` is asked on the
// main thread, and the signal is raised there, before anything else of the program runs (work
// caught in the middle is still in the middle). Fails when `cond` does not hold within the time;
// otherwise as terminate.
void terminateWhen(int signal, const QString& what, const std::function<bool()>& cond, int timeoutMs = 60000);
// Runs `f` on the main thread when the program's loop ends (its quit has run, before its
// documents go): checks of what the quit left.
void atQuit(std::function<void()> f);
// The program has ended.
bool programEnded();

// ---- talking to the main thread -------------------------------------------------------------
// Runs `f` on the main thread and waits for it; a program that does not answer within the time
// has hung and fails the journey.
void runOnMain(const std::function<void()>& f, int timeoutMs = 60000);
template <class F>
auto onMain(F&& f) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        runOnMain([&] { f(); });
    } else {
        std::optional<R> r;
        runOnMain([&] { r.emplace(f()); });
        return std::move(*r);
    }
}
// Queues `f` on the main thread and returns at once.
void post(std::function<void()> f);
// Waits until `cond` (asked on the main thread) holds; fails the journey after `timeoutMs`.
void waitFor(const QString& what, const std::function<bool()>& cond, int timeoutMs = 60000);
// The same, answering whether it held (no failure).
bool waitUntil(const std::function<bool()>& cond, int timeoutMs);
// Sleeps on the journey's thread (the program goes on). Only for a span that is measured (see
// cpuSecondsOver): a journey never sleeps for something to happen.
void pause(int ms);
// Whether the program is back in its main loop with nothing under way: no dialog, modal session
// or work loop runs (main thread). A command that ran on the main thread has returned then.
bool programIdle();
// Waits until the program has written the file: it holds at least `minBytes` and the program is
// idle (the command that writes it has returned); fails after `timeoutMs`.
void waitFileWritten(const QString& path, qint64 minBytes = 1, int timeoutMs = 60000);

// ---- windows and controls (main thread) --------------------------------------------------
// The visible top-level window with this title, front-most first, or null. A title of the
// form "re:PATTERN" is a regular expression; "has:TEXT" finds the window by a label that shows
// TEXT (for windows without a title, as the program's questions are).
QWidget* window(const QString& title);
// Every visible top-level window with the title, front-most first.
QList<QWidget*> windows(const QString& title);
// Makes the window of the widget `view` gives the active one, as a click on it would.
void activateWindowOf(const std::function<QWidget*()>& view);
// Visible top-level windows' titles, front to back.
QStringList windowTitles();
// Waits until the dialog with the title takes input: its item loop (its modal session) is the
// innermost one and no work runs under a work loop over it (a preview being computed).
void waitDialogTakesInput(const QString& title, int timeoutMs = 60000);
// Waits until a window with the title is on screen; fails otherwise.
void waitWindow(const QString& title, int timeoutMs = 60000);
void waitWindowGone(const QString& title, int timeoutMs = 60000);
// Makes the window key and main, as a click on it does.
void bringToFront(const QString& title);
// The control with the tag (the program's item number), or the button with the text, in the
// window with the title, or null.
QWidget* control(const QString& title, int tag);
QWidget* button(const QString& title, const QString& text);

// ---- a user's actions ------------------------------------------------------------------------
// Chooses a menu item from the menu bar of the key window, e.g. {"File", "Open..."}: each menu
// is shown (its validation runs), and the journey fails when an item is missing or disabled.
void chooseMenu(const QStringList& path);
// The items of the menu at the path ({} for the menu bar), as it shows them now: their titles,
// " (disabled)" after those that are.
QStringList menuItems(const QStringList& path);
// Whether the item at the path shows its check mark in its menu, opened as a user opens it.
bool menuItemChecked(const QStringList& path);
// Whether the item is there and enabled, as the menu shows it now (nothing is chosen).
bool menuItemEnabled(const QStringList& path);
// Clicks the button with the tag or text.
void click(const QString& title, int tag);
void click(const QString& title, const QString& buttonText);
// Double-clicks the control with the tag (a slide field takes typing after one).
void doubleClick(const QString& title, int tag);
// Sets a check box or radio button with the tag, clicking it when it is not as asked.
void setChecked(const QString& title, int tag, bool on);
// Types into the field with the tag (its text replaced).
void type(const QString& title, int tag, const QString& text);
// Types a number into the number field (spin box) with the tag, its number replaced, and leaves
// the field as a user does; `decimals` as the field shows them.
void typeNumber(const QString& title, int tag, double value, int decimals);
// Presses a key in the window's focus widget.
void key(const QString& title, int qtKey, int modifiers = 0);
// The key pressed and held (a modifier key too: pressKey(title, Qt::Key_Meta) holds Control),
// and let go.
void pressKey(const QString& title, int qtKey, int modifiers = 0);
void releaseKey(const QString& title, int qtKey, int modifiers = 0);
// Answers the open panel: types the path into its name field and presses Open.
void answerOpenPanel(const QStringList& paths);
// Answers a folder chooser with the title: types the folder and presses Choose.
void answerFolderPanel(const QString& title, const QString& folder);
// Answers a save panel: types the name and presses Save.
void answerSavePanel(const QString& path);
// What the save panel that is up offers (waited for): the text of its name field and its folder
// (canonical).
struct SavePanelOffer {
    QString name, folder;
};
SavePanelOffer savePanelOffer();
// Answers the save panel that is the last question of a quit under way, then waits for the
// program to end: once the panel takes the name the program saves and quits, which may be before
// the panel is seen gone.
void answerSavePanelAndQuit(const QString& path);
// Answers an alert (the program's alert panel) with the button text, answering what it said.
QString answerAlert(const QString& buttonText = QStringLiteral("Ok"), int timeoutMs = 60000);
// Drags the left mouse button (or `button`) in `view` (a widget found on the main thread) from
// one point of its own coordinates to another, with a few moves between.
void drag(const std::function<QWidget*()>& view, QPoint from, QPoint to, int modifiers = 0,
          Qt::MouseButton button = Qt::LeftButton);
void clickAt(const std::function<QWidget*()>& view, QPoint at, int modifiers = 0);
// A click of the right button at a point of `view`, for views where it opens no menu.
void rightClickAt(const std::function<QWidget*()>& view, QPoint at);
void moveMouse(const std::function<QWidget*()>& view, QPoint at, int modifiers = 0);
// The two ends of a drag, for what shows while the button is down: the press of the left button
// at a point of `view` (moveMouse then drags) and its release.
void pressMouse(const std::function<QWidget*()>& view, QPoint at, int modifiers = 0);
void releaseMouse(const std::function<QWidget*()>& view, QPoint at, int modifiers = 0);
// Two clicks at one point of `view` within the double-click time.
void doubleClickAt(const std::function<QWidget*()>& view, QPoint at, int modifiers = 0);
// Drops files from a file browser onto `view` at a point of its own coordinates, with the
// modifier keys (Qt::KeyboardModifiers) held down during the drop and let go after it.
void dropFiles(const std::function<QWidget*()>& view, QPoint at, const QStringList& paths, int modifiers = 0);
// A pinch on the touchpad over a point of `view`: the gesture's magnification as the window
// system reports it (0.5 spreads the fingers by half).
void pinch(const std::function<QWidget*()>& view, QPoint at, double magnification);
// Right-clicks in `view` at a point of its own coordinates (the window system makes the context
// menu event of it) and clicks the item with the title in the menu that pops up; fails when no
// menu comes or the item is missing or disabled. Answers the titles the menu showed.
QStringList chooseContextMenuItem(const std::function<QWidget*()>& view, QPoint at, const QString& item);
// The same through submenus: every item of the path but the last opens a submenu.
QStringList chooseContextMenuPath(const std::function<QWidget*()>& view, QPoint at, const QStringList& path);

// ---- the program's common dialogs ---------------------------------------------------------
enum class TiffPages { TimeLapse, ZStack };
// Answers "TIFF read options" with the pages as one time lapse (`interval` seconds apart when
// given) or one z stack, then waits for the window `title` (the file's) and for the about box
// to be gone.
void openTiffAs(TiffPages pages, const QString& title, const QString& interval = {});

// ---- what the user sees ------------------------------------------------------------------
// The window's picture as the screen shows it.
QImage grab(const QString& title);
// Process CPU time used by the program in the next `ms` milliseconds while the journey sleeps.
double cpuSecondsOver(int ms);

} // namespace journey

#define JOURNEY(name)                                                                                   \
    static void journey_##name();                                                                       \
    static const journey::Registration journeyRegistration_##name(#name, &journey_##name);              \
    static void journey_##name()
