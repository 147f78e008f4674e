// The menus of the menu bar, each built on its own, with windows that record the command
// records they are sent.

#include "platform/gui/ApplicationNS.h"
#include "ui/MyTextEditWindow.h"
#include "platform/gui/WindowNS.h"
#include "app/appMenus.h"
#include "app/appShellHooks.h"
#include "core/appleScript.h"
#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "app/model/speechCommands.h"
#include "ui/wincNS.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QMenu>

#include <functional>
#include <map>
#include <memory>

namespace {

// A document window that answers the records it is given and remembers them.
class RecordingWindow : public MyTextEditWindow {
public:
    std::map<int64_t, int64_t> answers;   // code -> answer (missing: 270)
    std::vector<int64_t> received;
    menuT* copySpecialMenu = nullptr;
    bool pdf = false;
    bool listed = true;
    bool bold = false;
    QString listTitle;

    int64_t doCommand(messageT* m) override
    {
        received.push_back(m->code);
        if (m->code == 30034 && copySpecialMenu && m->pointer) {
            *m->pointer = reinterpret_cast<int64_t>(copySpecialMenu);
            return 0;
        }
        auto it = answers.find(m->code);
        return it == answers.end() ? 270 : it->second;
    }
    bool canExportPDF() override { return pdf; }
    bool isAppearInWindowMenu(QString* title, bool* b, bool*) override
    {
        *title = listTitle;
        *b = bold;
        return listed;
    }
    WindowNS* open(const QString& title)
    {
        openWindow(rectT<double>(50, 50, 200, 150), title, true);
        return window();
    }
    bool has(int64_t code) const { return std::find(received.begin(), received.end(), code) != received.end(); }
};

QStringList titlesOf(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions())
        out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

QAction* itemWithTag(QMenu* m, int64_t tag)
{
    for (QAction* a : m->actions())
        if (menuItemTag(a) == tag)
            return a;
    return nullptr;
}

} // namespace

TEST(AppMenus, fileMenuItemsAndKeys)
{
    auto* file = keptForTheRun(new FileMenu);   // menu objects live for the run
    file->build(nullptr);
    // Built into the main menu, and with it into the bar of every window opened later in the
    // process: out again, or each run of the test would add one more.
    file->removeFromMainMenu();
    EXPECT_EQ(titlesOf(file->nsMenu),
              (QStringList{"New", "Open", "Close", "Save", "Save as...", "-", "Duplicate Data", "-", "Import", "Export", "-",
                           "Page Setup...", "Print...", "-", "Update Preference file", "Save Preference as...", "-",
                           "List Segments info..."}));
    EXPECT_EQ(itemWithTag(file->nsMenu, 1101)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(itemWithTag(file->nsMenu, 1103)->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(itemWithTag(file->nsMenu, 1109)->shortcut(), QKeySequence("Ctrl+Shift+P"));
    EXPECT_EQ(ApplicationNS::itemAction(itemWithTag(file->nsMenu, 1101)), "openFile:");
    EXPECT_EQ(ApplicationNS::itemAction(itemWithTag(file->nsMenu, 1112)), "listSegmentsInfo:");
    EXPECT_EQ(itemWithTag(file->nsMenu, 1115)->menu(), fileNewSubmenu().nsMenu);
    EXPECT_EQ(titlesOf(fileNewSubmenu().nsMenu),
              (QStringList{"Layout", "Dizirez", "from Clipboard", "Configured Image",
                           "Correlation Viewer from data in clipboard"}));
    EXPECT_TRUE(itemWithTag(fileNewSubmenu().nsMenu, 1119)->toolTip().startsWith("Creates a correlation viewer"));
    EXPECT_EQ(fileNewSubmenu().doMenuCommand(1200), 0);   // outside 1116-1120: nothing
}

TEST(AppMenus, importAndExportAskTheMainWindow)
{
    RecordingWindow w;
    WindowNS* win = w.open("data");
    ASSERT_NE(win, nullptr);
    fileImportSubmenu().create(QString(""), nullptr);
    fileImportSubmenu().mainWindow = win;
    fileImportSubmenu().update();
    EXPECT_EQ(titlesOf(fileImportSubmenu().nsMenu),
              (QStringList{"from Igor", "image data as text", "auto correlation data as text"}));
    EXPECT_TRUE(w.has(30011));

    w.answers = {{30019, 0}, {30017, 0}};
    w.pdf = true;
    fileExportSubmenu().create(QString(""), nullptr);
    fileExportSubmenu().mainWindow = win;
    fileExportSubmenu().update();
    QMenu* m = fileExportSubmenu().nsMenu;
    EXPECT_EQ(titlesOf(m), (QStringList{"to Igor/E", "to Excel", "to R", "a PDF file", "Text to Clipboard", "Text as File"}));
    EXPECT_TRUE(itemWithTag(m, 30020)->isEnabled());
    EXPECT_FALSE(itemWithTag(m, 30025)->isEnabled());
    EXPECT_TRUE(itemWithTag(m, 30023)->isEnabled());
    EXPECT_TRUE(itemWithTag(m, 30018)->isEnabled());
    EXPECT_FALSE(itemWithTag(m, 30016)->isEnabled());
    EXPECT_TRUE(w.has(30013));
    // items a window added go back to it with record 30014
    w.received.clear();
    fileExportSubmenu().doMenuCommand(31555);
    EXPECT_TRUE(w.has(30014));
    EXPECT_EQ(fileExportSubmenu().doMenuCommand(30018), 270);

    // without a main window every item but the PDF one is enabled
    fileExportSubmenu().mainWindow = nullptr;
    fileExportSubmenu().update();
    EXPECT_TRUE(itemWithTag(m, 30025)->isEnabled());
    EXPECT_FALSE(itemWithTag(m, 30023)->isEnabled());
    w.close();
}

TEST(AppMenus, editMenuCopySpecialFollowsTheWindow)
{
    auto* edit = keptForTheRun(new EditMenu);
    edit->build(nullptr);
    // Built into the main menu, and with it into the bar of every window opened later in the
    // process: out again, or each run of the test would add one more.
    edit->removeFromMainMenu();
    QMenu* m = edit->nsMenu;
    EXPECT_EQ(itemWithTag(m, 1015)->shortcut(), QKeySequence("Ctrl+Alt+C"));
    EXPECT_EQ(itemWithTag(m, 1009)->shortcut(), QKeySequence("Ctrl+N"));
    RecordingWindow w;
    WindowNS* win = w.open("data");
    auto* special = keptForTheRun(new menuT);
    special->create(QStringLiteral("Special"), nullptr);
    w.copySpecialMenu = special;
    edit->mainWindow = win;
    itemWithTag(m, 1012)->setText("Undo Typing");
    edit->update();
    EXPECT_EQ(itemWithTag(m, 1012)->text(), "Undo");
    QAction* cs = itemWithTag(m, 1003);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->text(), "Copy Special");
    EXPECT_EQ(cs->menu(), special->nsMenu);
    EXPECT_EQ(m->actions().indexOf(cs), m->actions().indexOf(itemWithTag(m, 1002)) + 1);
    // a window without one: the plain item comes back
    w.copySpecialMenu = nullptr;
    edit->update();
    cs = itemWithTag(m, 1003);
    EXPECT_EQ(cs->text(), "Copy Special...");
    EXPECT_EQ(cs->shortcut(), QKeySequence("Ctrl+Shift+C"));
    EXPECT_EQ(ApplicationNS::itemAction(cs), "copySpecial:");
    EXPECT_EQ(m->actions().size(), 15);
    w.close();
}

TEST(AppMenus, editCommandsGoToTheMainWindow)
{
    EditMenu edit;
    if (!NSApp()->mainWindow()) {
        EXPECT_EQ(edit.doMenuCommand(1015), kErrNotHandled);
    }
    RecordingWindow w;
    w.open("main");
    NSApp()->windowActivated(w.window());
    ASSERT_EQ(NSApp()->mainWindow(), w.window());
    for (auto [tag, code] : std::vector<std::pair<int, int>>{{1015, 30032}, {1005, 30039}, {1006, 30041}}) {
        w.received.clear();
        edit.doMenuCommand(tag);
        EXPECT_TRUE(w.has(code)) << tag;
    }
    EXPECT_EQ(edit.doMenuCommand(999), kErrNotHandled);
    w.close();
}

TEST(AppMenus, windowMenuListsBoldFirstThenByTitle)
{
    // The image side panel is listed first when the image glue gives one; this test chooses.
    struct BrowserHookKept {
        std::function<QWidget*()> kept = appShellHooks().imageBrowserWindow;
        ~BrowserHookKept() { appShellHooks().imageBrowserWindow = kept; }
    } browserHookKept;
    appShellHooks().imageBrowserWindow = nullptr;
    RecordingWindow a, b, c;
    a.listTitle = "zeta";
    b.listTitle = "alpha";
    c.listTitle = "Log";
    c.bold = true;
    a.open("A");
    b.open("B");
    c.open("C");
    std::vector<WinListUnit> plain, bold;
    createDataWindowList(&plain, &bold, false);
    ASSERT_GE(plain.size(), 2u);
    std::vector<QString> names;
    for (auto& u : plain)
        if (u.title == "alpha" || u.title == "zeta")
            names.push_back(u.title);
    EXPECT_EQ(names, (std::vector<QString>{"alpha", "zeta"}));
    // Other windows of the run (the program's own Log among them) may be listed too: what counts
    // is where these three go.
    auto times = [](const std::vector<WinListUnit>& list, RecordingWindow& w) {
        return std::count_if(list.begin(), list.end(), [&](const WinListUnit& u) { return u.win == w.window(); });
    };
    EXPECT_EQ(times(bold, c), 1);
    EXPECT_EQ(times(plain, c), 0);
    EXPECT_EQ(times(bold, a) + times(bold, b), 0);
    EXPECT_EQ(times(plain, a) + times(plain, b), 2);
    // without a bold list the bold window is left out
    std::vector<WinListUnit> onlyPlain;
    createDataWindowList(&onlyPlain, nullptr, false);
    for (auto& u : onlyPlain)
        EXPECT_NE(u.title, "Log");

    auto* wm = keptForTheRun(new WindowMenu);
    wm->build(nullptr);
    // Built into the main menu, and with it into the bar of every window opened later in the
    // process: out again, or each run of the test would add one more.
    wm->removeFromMainMenu();
    wm->update();
    const QStringList t = titlesOf(wm->nsMenu);
    ASSERT_GE(t.size(), 7);
    EXPECT_EQ(t[0], "Minimize");
    EXPECT_EQ(t[1], "Zoom");
    EXPECT_EQ(t[2], "Rearrange windows...");
    EXPECT_EQ(t[4], "Log");
    EXPECT_LT(t.indexOf("alpha"), t.indexOf("zeta"));
    EXPECT_TRUE(wm->nsMenu->actions()[0]->isEnabled());
    // With the side panel's window it comes first, in bold, before the bold windows.
    auto browser = std::make_unique<WindowNS>(QRectF(10, 10, 100, 80));
    appShellHooks().imageBrowserWindow = [w = browser.get()]() -> QWidget* { return w; };
    wm->update();
    const QStringList withBrowser = titlesOf(wm->nsMenu);
    ASSERT_GE(withBrowser.size(), 8);
    EXPECT_EQ(withBrowser[4], "image browser");
    EXPECT_TRUE(wm->nsMenu->actions()[4]->font().bold());
    EXPECT_EQ(withBrowser[5], "Log");
    appShellHooks().imageBrowserWindow = nullptr;
    wm->update();
    a.close();
    b.close();
    c.close();
}

TEST(AppMenus, rearrangeGrid)
{
    const QRectF screen(0, 0, 1204, 838);
    const GridPlacement g = rearrangeGrid(screen, 3, int(std::ceil(std::sqrt(3.0))));
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(g.rows, 2);
    ASSERT_EQ(g.corners.size(), 3u);
    // Top-left corners, y up: the first row hangs 38 points below the top edge.
    EXPECT_EQ(g.corners[0], QPointF(4, 838 - 38));
    EXPECT_EQ(g.corners[1], QPointF(4 + 600, 838 - 38));
    EXPECT_EQ(g.corners[2], QPointF(4, 838 - 38 - 400));   // the third starts the second row, below
    // A screen that does not start at the origin: its own edges.
    const GridPlacement beside = rearrangeGrid(QRectF(100, 50, 404, 238), 2, 2);
    ASSERT_EQ(beside.corners.size(), 2u);
    EXPECT_EQ(beside.corners[0], QPointF(104, 250));
    EXPECT_EQ(beside.corners[1], QPointF(304, 250));
    EXPECT_EQ(rearrangeGrid(screen, 5, 0).columns, 1);
    EXPECT_EQ(rearrangeGrid(screen, 5, -3).columns, 1);
    EXPECT_EQ(rearrangeGrid(screen, 5, 0).rows, 5);
}

TEST(AppMenus, manualPagesGoToTheBrowser)
{
    QString script;
    registerAppleScriptHandler("Safari", [&](const QString& s) -> std::optional<AppleScriptReply> {
        script = s;
        return AppleScriptReply::text(QString());
    });
    setResourcesFolder("/opt/qv");
    HelpMenu help;
    EXPECT_EQ(help.doMenuCommand(0), 256);
    EXPECT_EQ(help.doMenuCommand(12), 256);
    EXPECT_EQ(help.doMenuCommand(9), 0);
    EXPECT_EQ(script, "tell application \"Safari\" to tell (make new document) to set URL to "
                      "\"file:/opt/qv/Qorvane manual/imaging.html#localImageOptionImageBrowser\"");
    EXPECT_EQ(HelpMenu::pageFor(7), "general.html#anchor6194491");
    EXPECT_EQ(HelpMenu::pageFor(11), "history.html");
    registerAppleScriptHandler("Safari", nullptr);
}

TEST(AppMenus, speechRecognitionItem)
{
    SpeechCommandSet::shared().stop();
    miscOptionMenu().build(nullptr);
    miscOptionMenu().update();
    QMenu* m = miscOptionMenu().nsMenu;
    EXPECT_EQ(titlesOf(m), (QStringList{"Speech Recognition", "Sholl (bonfire) summary", "Sholl (bonfire) export"}));
    EXPECT_FALSE(itemWithTag(m, 33000)->isChecked());
    miscOptionMenu().doMenuCommand(33000);
    EXPECT_TRUE(SpeechCommandSet::shared().isOn());
    EXPECT_TRUE(Pref("SpeechRecognition").getBool(false));
    miscOptionMenu().update();
    EXPECT_TRUE(itemWithTag(m, 33000)->isChecked());
    miscOptionMenu().doMenuCommand(33000);   // twice: off again
    EXPECT_FALSE(SpeechCommandSet::shared().isOn());
    EXPECT_FALSE(Pref("SpeechRecognition").getBool(true));
}
