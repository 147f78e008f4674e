// windowT and its controller: lifecycle, default operations, the controller's forwarding.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <csignal>
#include <functional>

#include <sys/resource.h>

#include "platform/gui/GeometryNS.h"
#include "platform/gui/ViewNS.h"
#include "core/cstring.h"
#include "core/qvStatus.h"
#include "ui/dialogT.h"
#include "ui/menuT.h"
#include "tests/ui/windowCoreSupport.h"
#include "ui/windowList.h"

using namespace wcore;

namespace {

TEST(WindowT, NeverOpenedWindowDiesWithoutPlatformObjects)
{
    auto* w = new RecWindow;
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(w->window(), nullptr);
    EXPECT_EQ(w->contentView(), nullptr);
    EXPECT_EQ(w->mainView(), nullptr);
    EXPECT_EQ(w->visibleRect().s.x, 0.0);
    w->show();
    w->hide();
    vec2<double> size(5, 500);
    w->resizeContent(size, false);
    EXPECT_EQ(size.x, 20.0); // still written back
    EXPECT_EQ(w->addHelpButton("page.html", 0), 256);
    EXPECT_EQ(w->writeToURL(QUrl::fromLocalFile("/tmp/never.pdf")), 270);
    delete w;
}

// A window made without a layout name (record copies that never show a window) has no
// controller and stays closed; a layout registered under the empty name is still the one such
// a window opens.
TEST(WindowT, NoLayoutNameLeavesTheWindowWithoutAController)
{
    {
        dialogT d(nullptr);
        EXPECT_FALSE(d.isOpen());
        EXPECT_EQ(d.nsWindowController, nullptr);
        EXPECT_EQ(d.controller(), nullptr);
        EXPECT_EQ(d.createController(nullptr), 256);
        EXPECT_EQ(d.nsWindowController, nullptr);
        EXPECT_EQ(d.barWidth, 15);
    }
    nibNS::registerNib(QString(), [](WindowControllerNS*) { return new WindowNS(QRectF(0, 0, 120, 80)); });
    {
        dialogT d(nullptr);
        EXPECT_TRUE(d.isOpen());
        EXPECT_NE(qobject_cast<dialogNS*>(d.controller()), nullptr);
    }
    // A name registered without a builder opens nothing.
    nibNS::registerNib(QString(), nullptr);
    dialogT d(nullptr);
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(d.nsWindowController, nullptr);
}

TEST(WindowT, CreateControllerFromANib)
{
    nibNS::registerNib("WindowCoreTestNib", [](WindowControllerNS*) {
        return new WindowNS(QRectF(100, 100, 250, 150), WindowNS::Titled | WindowNS::Closable);
    });
    struct Awake : RecWindow {
        int awakes = 0;
        void awake() override { ++awakes; }
    };
    Awake w;
    EXPECT_EQ(w.createController("NoSuchNib"), 256);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(w.createController("WindowCoreTestNib", nullptr, "help.html#x", -1), 0);
    ASSERT_TRUE(w.isOpen());
    EXPECT_EQ(w.awakes, 1);
    EXPECT_NE(qobject_cast<dialogNS*>(w.controller()), nullptr); // made when none is given
    EXPECT_EQ(w.totalR.s.x, 250.0);
    EXPECT_EQ(w.totalR.s.y, 150.0);
    EXPECT_STREQ(w.helpPartialURL.text(), "help.html#x");
    ASSERT_NE(w.helpControl.nsid_, nullptr);
    // The help button sits in the top-left corner of the content (y up: top = height - 15).
    EXPECT_EQ(geomNS::frame(w.helpControl.nsid_), QRectF(0, 150 - 15, 12, 15));
    // A new anchor-less help button leaves no page behind.
    EXPECT_EQ(w.addHelpButton(nullptr, -2), 0);
    EXPECT_TRUE(w.helpPartialURL.isEmpty());
    EXPECT_EQ(geomNS::frame(w.helpControl.nsid_), QRectF(250 - 12, 150 - 15, 12, 15));
    EXPECT_EQ(w.openHelpPage(), 256);
    // The nib-name constructor does the same without a help button.
    struct FromNib : windowT {
        FromNib() : windowT("WindowCoreTestNib") {}
    };
    FromNib n;
    EXPECT_TRUE(n.isOpen());
    EXPECT_EQ(n.helpControl.nsid_, nullptr);
}

TEST(WindowT, CloseTwiceAndParentsLeaveChildrenOpen)
{
    RecWindow* parent = openWindow();
    RecWindow* a = openWindow();
    RecWindow* b = openWindow();
    a->attachTo(parent, true, false, vec2<double>(0, 0));
    b->attachTo(parent, false, true, vec2<double>(0, 0));
    ASSERT_EQ(parent->moveTogether.children.count(), 2);
    parent->close();
    EXPECT_TRUE(parent->duringDisposeProcess);
    EXPECT_FALSE(parent->isOpen());
    EXPECT_EQ(parent->nsWindow, nullptr);
    EXPECT_EQ(parent->nsWindowController, nullptr);
    EXPECT_EQ(parent->moveTogether.children.count(), 0);
    EXPECT_EQ(a->moveTogether.parent_, nullptr);
    EXPECT_EQ(b->moveTogether.parent_, nullptr);
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(b->isOpen());
    parent->close(); // finds nothing and changes nothing
    EXPECT_FALSE(parent->isOpen());
    // A child that goes away leaves its parent's list.
    b->attachTo(a, false, false, vec2<double>(0, 0));
    delete b;
    EXPECT_EQ(a->moveTogether.children.count(), 0);
    delete a;
    delete parent;
    flushDeletes();
}

TEST(WindowT, ControllerDeallocationCutsTheLink)
{
    RecWindow* w = openWindow();
    wincNS* c = w->nsWindowController;
    ASSERT_NE(c, nullptr);
    delete c;
    EXPECT_EQ(w->nsWindowController, nullptr);
    EXPECT_EQ(w->nsWindow, nullptr);
    EXPECT_FALSE(w->isOpen());
    delete w;
}

TEST(WindowT, ACopySharesButReleasesNothing)
{
    RecWindow* w = openWindow();
    w->myRefCon = 77;
    w->startIdleTimer(1000);
    {
        windowT copy(*w);
        EXPECT_EQ(copy.myRefCon, 77);
        EXPECT_EQ(copy.window(), w->window());
        EXPECT_FALSE(copy.ownsPlatformObjects());
    }
    EXPECT_TRUE(w->isOpen());
    ASSERT_NE(w->idlingEventTimerNS, nullptr);
    EXPECT_TRUE(w->idlingEventTimerNS->isActive());
    delete w;
    flushDeletes();
}

TEST(WindowT, ResizeContentRaisesToTwentyAndKeepsTheTopEdge)
{
    RecWindow* w = openWindow(QRectF(100, 100, 300, 200), WindowNS::Titled | WindowNS::Closable);
    w->window()->show();
    const QRectF before = w->window()->frame();
    vec2<double> size(5, 500);
    w->resizeContent(size, true);
    EXPECT_EQ(size.x, 20.0);
    EXPECT_EQ(size.y, 500.0);
    EXPECT_EQ(w->contentView()->size(), QSize(20, 500));
    const QRectF after = w->window()->frame();
    EXPECT_DOUBLE_EQ(after.y() + after.height(), before.y() + before.height()); // top edge stays
    delete w;
    flushDeletes();
}

TEST(WindowT, DeleteKeyBeepsOnceWhenNothingIsDeleted)
{
    FlagsGuard guard;
    RecWindow* w = openWindow();
    struct Case {
        int key;
        bool canDelete;
        bool handled;
        int beeps;
    };
    const Case cases[] = {
        {Qt::Key_Backspace, false, false, 1},
        {Qt::Key_Backspace, true, true, 0},
        {Qt::Key_A, false, false, 0},
        {Qt::Key_Delete, false, false, 0}, // forward delete is another key
    };
    for (const Case& c : cases) {
        w->canDelete = c.canDelete;
        QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier, c.key == Qt::Key_A ? "a" : "");
        const int before = NSApp()->beepCount();
        // Through the controller, as the window delivers an unhandled key.
        const bool handled = w->controller()->keyDown(EventNS::fromKey(&e, w->window()));
        EXPECT_EQ(handled, c.handled) << c.key;
        EXPECT_EQ(NSApp()->beepCount() - before, c.beeps) << c.key;
    }
    delete w;
    flushDeletes();
}

// The scroll step is 8 points per wheel unit, clamped to the scrollable extent.
TEST(WindowT, ScrollWheelStepsAndClampsThenReports30052)
{
    struct Scroller : RecWindow {
        rectT<double> vis;
        std::vector<vec2<double>> origins;
        rectT<double> visibleRect() override { return vis; }
        void setMainViewOrigin(vec2<double> p) override { origins.push_back(p); }
    };
    Scroller* w = openWindow<Scroller>(QRectF(100, 100, 300, 200), WindowNS::Titled);
    auto* bar = new QScrollBar(Qt::Vertical, w->contentView());
    w->vScroll.nsid_ = bar;
    w->totalR.s = vec2<double>(300, 1000); // 800 points more than the content's height
    w->vis = rectT<double>(0, 100, 300, 200);
    EXPECT_TRUE(w->scrollWheel(nullptr, 0, 1, 3));
    ASSERT_EQ(w->origins.size(), 1u);
    EXPECT_EQ(w->origins[0].y, 100 - 24.0);
    EXPECT_EQ(w->origins[0].x, 0.0);
    EXPECT_EQ(w->count(30052), 1);
    // At the end of the extent it stays at the limit and still reports.
    w->vis = rectT<double>(0, 795, 300, 200);
    EXPECT_TRUE(w->scrollWheel(nullptr, 0, 1, -3));
    EXPECT_EQ(w->origins.back().y, 800.0);
    EXPECT_EQ(w->count(30052), 2);
    // No horizontal scroller, an unknown axis, a hidden or disabled scroller: not handled.
    EXPECT_FALSE(w->scrollWheel(nullptr, 0, 0, 1));
    EXPECT_FALSE(w->scrollWheel(nullptr, 0, 2, 1));
    bar->setEnabled(false);
    EXPECT_FALSE(w->scrollWheel(nullptr, 0, 1, 1));
    EXPECT_EQ(w->count(30052), 2);
    delete w;
    flushDeletes();
}

TEST(WindowT, WheelEventsMakeOneCallPerAxisTruncatedTowardZero)
{
    struct Wheel : RecWindow {
        std::vector<std::pair<int, int>> calls;
        bool scrollWheel(const vec2<double>*, uint64_t, int16_t axis, int32_t delta) override
        {
            calls.emplace_back(axis, delta);
            return true;
        }
    };
    Wheel* w = openWindow<Wheel>();
    EventNS e;
    e.type = EventTypeNS::ScrollWheel;
    e.deltaY = 2.7;
    EXPECT_TRUE(w->controller()->scrollWheel(e));
    EXPECT_EQ(w->calls, (std::vector<std::pair<int, int>>{{1, 2}}));
    w->calls.clear();
    e.deltaY = 0;
    e.deltaX = 0.4;
    w->controller()->scrollWheel(e);
    EXPECT_EQ(w->calls, (std::vector<std::pair<int, int>>{{0, 0}}));
    delete w;
    flushDeletes();
}

TEST(WindowT, DialogActionDuringTheLoopKeepsItemsAndHelp)
{
    nibNS::registerNib("WindowCoreDialogNib", [](WindowControllerNS*) {
        auto* w = new WindowNS(QRectF(100, 100, 200, 100), WindowNS::Titled);
        auto* b = new QWidget(w->contentView());
        setViewTagNS(b, 9);
        return w;
    });
    dialogT d("WindowCoreDialogNib", nullptr, "page.html", 9);
    ASSERT_TRUE(d.isOpen());
    ASSERT_EQ(d.helpControl.nsid_, d.viewWithTag(9));
    d.modalRunning = true;
    d.itemHit = 4;
    d.action(0);
    EXPECT_EQ(d.itemHit, 4); // tag 0 changes nothing
    d.action(6);
    EXPECT_EQ(d.itemHit, 6);
    d.action(9);
    EXPECT_TRUE(d.helpHit);
    EXPECT_EQ(d.itemHit, 6);
    d.modalRunning = false;
    d.helpHit = false;
    d.action(7);
    EXPECT_EQ(d.itemHit, 6); // outside the loop nothing is recorded
}

// An earlier file at `path` for a PDF to be written over: "old content".
void writeEarlierFile(const QString& path)
{
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
}

TEST(WindowT, WriteToURLWritesAOnePagePdf)
{
    RecWindow* w = openWindow();
    QTemporaryDir dir;
    const QString path = dir.filePath("win.pdf");
    ASSERT_NO_FATAL_FAILURE(writeEarlierFile(path));
    EXPECT_EQ(w->writeToURL(QUrl::fromLocalFile(path)), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));
    w->exportImage = false;
    EXPECT_EQ(w->writeToURL(QUrl::fromLocalFile(dir.filePath("none.pdf"))), 270);
    w->exportImage = true;
    EXPECT_EQ(w->writeToURL(QUrl::fromLocalFile(dir.filePath("no/such/folder/x.pdf"))), 256);
    delete w;
    flushDeletes();
}

// A PDF written over an existing file replaces it only once the whole PDF is written: a write
// that fails part way (a full disk, here a file-size limit) leaves the earlier file as it was and
// nothing beside it. What the save could not rename over (a link, a read-only file) is removed
// first, and the new PDF takes its place.
TEST(WindowT, WriteToURLKeepsTheEarlierFileWhenTheWriteFails)
{
    RecWindow* w = openWindow();
    QTemporaryDir dir;
    const QString path = dir.filePath("win.pdf");
    ASSERT_NO_FATAL_FAILURE(writeEarlierFile(path));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 64; // far below any PDF of a window
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int64_t st = w->writeToURL(QUrl::fromLocalFile(path));
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(st, kErrDiskFull);
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"win.pdf"});

    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
    };
    const QString target = dir.filePath("target.txt");
    const Case cases[] = {
        {"a writable file", [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("old");
         }},
        {"a read-only file", [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("old");
             f.close();
             ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner));
         }},
        {"a link to another file", [&target](const QString& p) {
             QFile t(target);
             ASSERT_TRUE(t.open(QIODevice::WriteOnly));
             t.write("target");
             t.close();
             ASSERT_TRUE(QFile::link(target, p));
         }},
    };
    for (const Case& c : cases) {
        const QString p = dir.filePath(QStringLiteral("case.pdf"));
        QFile::remove(p);
        c.make(p);
        EXPECT_EQ(w->writeToURL(QUrl::fromLocalFile(p)), 0) << c.what;
        const QFileInfo info(p);
        EXPECT_TRUE(info.isFile() && !info.isSymLink()) << c.what;
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.what;
        EXPECT_TRUE(f.readAll().startsWith("%PDF")) << c.what;
    }
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("target")); // the link went, not the file it named
    delete w;
    flushDeletes();
}

// A failed write answers the code whose message says why, so the export's alert tells the user:
// a disk that takes no more is a full disk, and an item that could not be removed and stood in
// the way is named by the text stored for it.
TEST(WindowT, WriteToURLFailuresAnswerTheirReason)
{
    RecWindow* w = openWindow();
    QTemporaryDir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    const QString inTheWay = dir.filePath("folder.pdf");
    ASSERT_TRUE(QDir().mkpath(inTheWay + "/inside"));
    struct Case {
        const char* what;
        QString path;
        rlim_t sizeLimit; // 0: none
        statusT status;
        QString text;
    };
    const Case cases[] = {
        {"a disk that takes no more", dir.filePath("full.pdf"), 64, kErrDiskFull, "Disk space full!"},
        {"a folder that is not there", dir.filePath("no/such/folder/x.pdf"), 0, kErrGeneral,
         "An error occured. (type: general error)"},
        {"a folder in the way that cannot be removed", inTheWay, 0, kErrMessage,
         QString("Could not remove the existing file \"%1\".").arg(inTheWay)},
    };
    for (const Case& c : cases) {
        errorMessageText(QString());
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        if (c.sizeLimit) {
            rlimit small = before;
            small.rlim_cur = c.sizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const int64_t st = w->writeToURL(QUrl::fromLocalFile(c.path));
        setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(st, c.status) << c.what;
        EXPECT_GE(errorMessageForCode(st), kSeverityNote) << c.what;
        EXPECT_EQ(currentErrorText(), c.text) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("full.pdf")));
    EXPECT_TRUE(QFileInfo(inTheWay + "/inside").isDir()); // the folder is left as it was
    delete w;
    flushDeletes();
}

TEST(WindowT, ExportItemsAreOfferedByValidation)
{
    RecWindow* w = openWindow();
    w->answers[30019] = 0;   // Igor export available
    w->answers[30024] = 270; // Excel not
    w->copyText = true;      // 30017 answers 0
    menuT menu;
    menu.create(QString(), nullptr);
    EXPECT_TRUE(w->addExportItems(true, &menu));
    EXPECT_TRUE(menu.nsMenu->actions().isEmpty()); // test only
    EXPECT_TRUE(w->addExportItems(false, &menu));
    QStringList titles;
    for (QAction* a : menu.nsMenu->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Export to Igor", "Copy as text"}));
    // Items already there (by tag) are not added again.
    EXPECT_FALSE(w->addExportItems(false, &menu));
    // A menu with an "Export" item gets none of the three.
    menuT other;
    other.create(QString(), nullptr);
    other.appendItemf(1, "Export");
    EXPECT_FALSE(w->addExportItems(false, &other));
    EXPECT_EQ(other.nsMenu->actions().size(), 1);
    delete w;
    flushDeletes();
}

TEST(WincNS, CloseBoxAsksTheWindowObjectUnlessQuitting)
{
    FlagsGuard guard;
    RecWindow* w = openWindow();
    WindowNS* win = w->window();
    win->show();
    win->close(); // the window manager's close box
    EXPECT_EQ(w->requestCloses, 1);
    EXPECT_TRUE(win->isVisible()); // the default requestClose does nothing
    EXPECT_EQ(w->count(30054), 0);
    gQuittingFlag = true;
    win->close();
    EXPECT_EQ(w->requestCloses, 1); // not asked
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(w->count(30054), 0); // no will-close record while quitting
    delete w;
    flushDeletes();
}

TEST(WincNS, WillCloseSendsItsRecord)
{
    RecWindow* w = openWindow();
    w->window()->show();
    w->window()->closeNS();
    EXPECT_EQ(w->count(30054), 1);
    delete w;
    flushDeletes();
}

TEST(WincNS, OptionCloseSkipsWindowsClosedOnTheWay)
{
    FlagsGuard guard;
    struct ClosingWindow : RecWindow {
        std::function<void()> hook;
        void requestClose() override
        {
            RecWindow::requestClose();
            if (hook)
                hook();
        }
    };
    auto* first = openWindow<ClosingWindow>();
    RecWindow* second = openWindow();
    RecWindow* third = openWindow();
    first->hook = [&] { third->close(); }; // closing the first also closes the third
    NSApp()->overrideModifierFlags(modNS::Option);
    first->controller()->performAction("closeWindow:", nullptr);
    EXPECT_EQ(first->requestCloses, 1);
    EXPECT_EQ(second->requestCloses, 1);
    EXPECT_EQ(third->requestCloses, 0);
    EXPECT_EQ(first->activations, (std::vector<bool>{false}));
    // Without Option only this window is asked.
    NSApp()->overrideModifierFlags(0);
    second->controller()->performAction("closeWindow:", nullptr);
    EXPECT_EQ(second->requestCloses, 2);
    EXPECT_EQ(first->requestCloses, 1);
    delete first;
    delete second;
    delete third;
    flushDeletes();
}

TEST(WincNS, WindowMenuItemAndLogAction)
{
    RecWindow* w = openWindow();
    w->window()->setTitle("Cell 7");
    std::unique_ptr<QAction> item(menuItemForWindowMenuWithTitle(w->window(), QString()));
    EXPECT_EQ(item->text(), "Cell 7");
    std::unique_ptr<QAction> named(menuItemForWindowMenuWithTitle(w->window(), "Other"));
    EXPECT_EQ(named->text(), "Other");

    QStringList logged;
    setLogAppender([&](const QString& s) { logged << s; });
    w->answers[30060] = 270;
    w->controller()->performAction("log:", nullptr);
    EXPECT_TRUE(logged.isEmpty()); // 270: nothing appended
    w->answers.erase(30060);
    w->onCommand = [](messageT* m) {
        if (m->code == 30060)
            reinterpret_cast<cstring*>(m->value1)->append("segment 1\n");
    };
    w->answers[30060] = 0;
    w->controller()->performAction("log:", nullptr);
    EXPECT_EQ(logged, QStringList{"segment 1\n"});
    setLogAppender(nullptr);
    delete w;
    flushDeletes();
}

TEST(WincNS, ValidationUsesCodeMinusOneAndCloseUsesHasOwnClose)
{
    RecWindow* w = openWindow();
    QAction save("Save"), close("Close"), other("Other");
    ApplicationNS::setItemAction(&save, "save:");
    ApplicationNS::setItemAction(&close, "closeWindow:");
    ApplicationNS::setItemAction(&other, "somethingElse:");
    w->answers[30005] = 0;
    EXPECT_TRUE(w->controller()->validateMenuItem(&save));
    EXPECT_EQ(w->commands.back(), 30005);
    w->answers[30005] = 270;
    EXPECT_FALSE(w->controller()->validateMenuItem(&save));
    const size_t n = w->commands.size();
    EXPECT_FALSE(w->controller()->validateMenuItem(&close)); // no record is sent
    w->ownClose = true;
    EXPECT_TRUE(w->controller()->validateMenuItem(&close));
    EXPECT_EQ(w->commands.size(), n);
    EXPECT_TRUE(w->controller()->validateMenuItem(&other));
    // Save sends its record with the creator code.
    int64_t creator = 0;
    w->onCommand = [&](messageT* m) {
        if (m->code == 30006)
            creator = m->value1;
    };
    w->controller()->performAction("save:", nullptr);
    EXPECT_EQ(creator, kQvCreatorCode);
    delete w;
    flushDeletes();
}

TEST(WincNS, NotificationsBecomeRecordsAndActivation)
{
    FlagsGuard guard;
    RecWindow* w = openWindow();
    w->controller()->windowDidMove();
    w->controller()->windowDidResize();
    w->controller()->windowDidEndLiveResize();
    EXPECT_EQ(w->count(30000), 1);
    EXPECT_EQ(w->count(30001), 1);
    EXPECT_EQ(w->count(30002), 1);
    w->controller()->windowDidBecomeMain();
    w->controller()->windowDidResignMain();
    EXPECT_EQ(w->activations, (std::vector<bool>{true, false}));
    gQuittingFlag = true;
    w->controller()->windowDidBecomeMain();
    EXPECT_EQ(w->activations.size(), 2u); // no main-window changes while quitting
    delete w;
    flushDeletes();
}

TEST(WincNS, MouseDownReachesTheWindowObjectThroughTheHitTest)
{
    struct Clicks : RecWindow {
        int downs = 0;
        bool mouseDown(const EventNS&) override
        {
            ++downs;
            return true;
        }
    };
    Clicks* w = openWindow<Clicks>(QRectF(100, 100, 300, 200), WindowNS::Titled);
    w->window()->show();
    EventNS inside;
    inside.type = EventTypeNS::LeftMouseDown;
    inside.locationInWindow = geomNS::convertPoint(QPointF(10, 10), w->contentView(), nullptr);
    EXPECT_TRUE(w->controller()->mouseDownTI(inside));
    EventNS outside = inside;
    outside.locationInWindow = QPointF(-50, -50);
    EXPECT_FALSE(w->controller()->mouseDownTI(outside));
    EXPECT_EQ(w->downs, 1);
    delete w;
    flushDeletes();
}

} // namespace
