// Layout window objects and their controller: the front layout, titles, the save question, the
// close rules and the lab-notebook autosave.
#include "tests/layout/view/layoutViewTestSupport.h"
#include "tests/support/saveQuestionAnswerer.h"

#include "layout/LayoutElementFile.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/QVControl.h"
#include "platform/gui/ViewNS.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"
#include "core/appleScript.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace lvtest;

namespace {

// Answers the next save question by clicking the button with the tag; records the texts shown.
void answerSaveQuestion(int64_t tag, QString* message = nullptr, QString* informative = nullptr)
{
    clickSaveQuestionButton(tag, [=](QWidget* content) {
        if (message)
            *message = qobject_cast<QLabel*>(viewWithTagNS(content, 100))->text();
        if (informative)
            if (auto* info = qobject_cast<QLabel*>(viewWithTagNS(content, 101)))
                *informative = info->text();
    });
}

// A question nobody answered ends as Cancel.
struct CancellingWatchdog : QuestionWatchdog {
    CancellingWatchdog() : QuestionWatchdog(2) {}
};

class LayoutWindowTest : public LayoutWindowFixture {
protected:
    QTemporaryDir dir;
    QUrl url(const char* name) const { return QUrl::fromLocalFile(dir.filePath(QString::fromUtf8(name))); }

    static void addPicture(LayoutController* l, double x, double y)
    {
        const vec2<double> at(x, y);
        l->addImage(picture(100, 50), &at, false);
    }
};

} // namespace

TEST_F(LayoutWindowTest, FrontOneWithoutLayoutWindowIsTheGeneralOneShown)
{
    EXPECT_EQ(LayoutWindowController::existingGeneralOne(), nullptr);
    LayoutWindowController* c = LayoutWindowController::frontOne();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, LayoutWindowController::existingGeneralOne());
    EXPECT_TRUE(c->window()->isVisibleNS());
    EXPECT_EQ(c->window()->title(), "Layout");
    // Asked again: the same window, not a second one.
    EXPECT_EQ(LayoutWindowController::frontOne(), c);
    EXPECT_EQ(LayoutWindowController::generalOne(), c);
}

TEST_F(LayoutWindowTest, FrontOneIsTheFrontmostVisibleLayoutWindow)
{
    QVLayoutFile* a = newFileWindow();
    QVLayoutFile* b = newFileWindow();
    EXPECT_EQ(LayoutWindowController::frontOne(), b->layoutController());
    a->window()->makeKeyAndOrderFront();
    EXPECT_EQ(LayoutWindowController::frontOne(), a->layoutController());
    // No general window was needed.
    EXPECT_EQ(LayoutWindowController::existingGeneralOne(), nullptr);
}

TEST_F(LayoutWindowTest, FrontOneSkipsHiddenLayoutWindowsAndShowsTheGeneralOne)
{
    QVLayoutFile* hidden = newFileWindow();
    hidden->hide();
    LayoutWindowController* c = LayoutWindowController::frontOne();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, hidden->layoutController());
    EXPECT_EQ(c, LayoutWindowController::existingGeneralOne());
    EXPECT_TRUE(c->window()->isVisibleNS());
    EXPECT_FALSE(hidden->window()->isVisibleNS());
}

TEST_F(LayoutWindowTest, TitlesFollowTheDocument)
{
    LayoutWindowController* g = LayoutWindowController::generalOne();
    LayoutController* l = g->layout();
    addPicture(l, 40, 40);
    ASSERT_EQ(l->save(url("a.layout"), false, false), 0);
    EXPECT_EQ(g->window()->title(), "Layout(a.layout)");
    EXPECT_GE(g->fileWasSetCount(), 1);

    QVLayoutFile* f = newFileWindow();
    EXPECT_EQ(f->window()->title(), "untitled");
    ASSERT_EQ(f->openDocument(url("a.layout"), false), 0);
    ASSERT_TRUE(f->layout()->waitUntilLoaded());
    EXPECT_EQ(f->window()->title(), "a.layout");
    EXPECT_EQ(f->layout()->elements().size(), 1u);
    EXPECT_FALSE(f->layout()->isDirty());
}

TEST_F(LayoutWindowTest, AskSaveIfModifiedAnswersZeroWithoutQuestionWhenUnmodified)
{
    QVLayoutFile* f = newFileWindow();
    EXPECT_FALSE(f->layout()->isDirty());
    EXPECT_EQ(f->askSaveIfModified(), 0);
}

TEST_F(LayoutWindowTest, SaveQuestionCancelDontSaveAndSave)
{
    CancellingWatchdog watchdog;
    QVLayoutFile* f = newFileWindow();
    LayoutController* l = f->layout();
    addPicture(l, 40, 40);
    ASSERT_EQ(l->save(url("q.layout"), false, false), 0);
    addPicture(l, 200, 40);
    ASSERT_TRUE(l->isDirty());

    QString message, informative;
    answerSaveQuestion(2, &message, &informative); // Cancel
    EXPECT_EQ(f->askSaveIfModified(), 257);
    EXPECT_EQ(message, "This layout has been modified.");
    EXPECT_EQ(informative, "Save it?");
    EXPECT_TRUE(l->isDirty());

    answerSaveQuestion(3); // Don't Save: nothing written
    EXPECT_EQ(f->askSaveIfModified(), 0);
    EXPECT_TRUE(l->isDirty());
    {
        LayoutController reread;
        ASSERT_EQ(reread.load(url("q.layout"), true), 0);
        ASSERT_TRUE(reread.waitUntilLoaded());
        EXPECT_EQ(reread.elements().size(), 1u);
    }

    answerSaveQuestion(1); // Save: to the bound file
    EXPECT_EQ(f->askSaveIfModified(), 0);
    EXPECT_FALSE(l->isDirty());
    LayoutController reread;
    ASSERT_EQ(reread.load(url("q.layout"), true), 0);
    ASSERT_TRUE(reread.waitUntilLoaded());
    EXPECT_EQ(reread.elements().size(), 2u);
}

TEST_F(LayoutWindowTest, SaveThroughACancelledPanelKeepsTheWindow)
{
    CancellingWatchdog watchdog;
    QVLayoutFile* f = newFileWindow();
    addPicture(f->layout(), 40, 40);
    int asked = 0;
    LayoutWindowController::setSavePanelChooser([&](LayoutWindowController*, bool*) {
        ++asked;
        return QUrl(); // the user cancels the panel
    });
    answerSaveQuestion(1);
    // Not bound to a file: the panel asks; its cancel must not count as saved.
    EXPECT_EQ(f->askSaveIfModified(), 257);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f->layout()->isDirty());
}

TEST_F(LayoutWindowTest, SavePanelChoosingLabNotebookStampsTheElements)
{
    QVLayoutFile* f = newFileWindow();
    LayoutController* l = f->layout();
    addPicture(l, 40, 40);
    l->elements().front()->setWrittenTime(1000);
    LayoutWindowController::setSavePanelChooser([&](LayoutWindowController*, bool* lab) {
        EXPECT_FALSE(*lab);
        *lab = true;
        return url("book"); // the extension comes from the kind chosen
    });
    ASSERT_EQ(l->save(QUrl(), false, false), 0);
    EXPECT_TRUE(l->isDizirez());
    EXPECT_TRUE(QFileInfo(dir.filePath("book.dizirez")).isDir());
    EXPECT_GT(l->elements().front()->writtenTime(), 1000);
    EXPECT_FALSE(l->isDirty());
}

TEST_F(LayoutWindowTest, ClosingAnUnmodifiedFileWindowAsksNothing)
{
    QVLayoutFile* f = newFileWindow();
    QPointer<WindowNS> w = f->window();
    f->requestClose(); // no question: a question would hang here without an answer
    flushEvents();
    EXPECT_TRUE(w.isNull() || w->isClosed());
}

TEST_F(LayoutWindowTest, ClosingTheEmptyGeneralWindowForgetsIt)
{
    LayoutWindowController* g = LayoutWindowController::generalOne();
    ASSERT_NE(g, nullptr);
    g->layoutWindow()->requestClose();
    flushEvents();
    EXPECT_EQ(LayoutWindowController::existingGeneralOne(), nullptr);
    // The next request makes a new one.
    EXPECT_NE(LayoutWindowController::generalOne(), nullptr);
}

TEST_F(LayoutWindowTest, QuitMarksAFileWindowCleanWhateverTheAnswer)
{
    CancellingWatchdog watchdog;
    QVLayoutFile* f = newFileWindow();
    addPicture(f->layout(), 40, 40);
    answerSaveQuestion(2); // Cancel
    messageT m;
    m.code = cmd::terminate;
    EXPECT_EQ(f->doCommand(&m), 0);
    EXPECT_FALSE(f->layout()->isDirty());
}

TEST_F(LayoutWindowTest, RefuseQuitAsksFirstAndCancelStopsTheQuit)
{
    CancellingWatchdog watchdog;
    QVLayoutFile* f = newFileWindow();
    addPicture(f->layout(), 40, 40);
    answerSaveQuestion(2); // Cancel: the program keeps running with the changes
    EXPECT_TRUE(f->refuseQuit());
    EXPECT_TRUE(f->layout()->isDirty());
    answerSaveQuestion(3); // Don't Save: quit goes on, and the broadcast asks no more
    EXPECT_FALSE(f->refuseQuit());
    EXPECT_FALSE(f->layout()->isDirty());
    messageT m;
    m.code = cmd::terminate;
    EXPECT_EQ(f->doCommand(&m), 0);
}

// A layout is read in the background and handed to its window in batches, each marking it
// changed until the reading's end says it is not: a quit (or a close) in between asked to save a
// layout nobody had changed, and Save would have written the part read so far over its file.
TEST_F(LayoutWindowTest, RegressionALayoutStillBeingReadIsNotAskedAbout)
{
    CancellingWatchdog watchdog;
    QVLayoutFile* f = newFileWindow();
    LayoutController* l = f->layout();
    // As the reading stands between two batches: an element handed over, the reading going on.
    addPicture(l, 40, 40);
    ASSERT_TRUE(l->isDirty());
    l->setLoading(true);
    // The reading's end, as it reaches the main queue: the layout as read, unchanged.
    dispatch_async(dispatch_get_main_queue(), [l] {
        l->setIsDirty(false);
        l->setLoading(false);
    });
    EXPECT_FALSE(f->refuseQuit());
    EXPECT_FALSE(l->loading());
    EXPECT_FALSE(l->isDirty());
}

// ---- autosave ----------------------------------------------------------------------------------------

TEST_F(LayoutWindowTest, AutosaveSavesOnlyADirtyBoundLabNotebookInAVisibleWindow)
{
    QVLayoutFile* f = newFileWindow();
    LayoutController* l = f->layout();
    addPicture(l, 40, 40);
    ASSERT_EQ(l->save(url("n.layout"), false, false), 0);
    addPicture(l, 200, 40);
    f->layoutController()->periodicAction();
    EXPECT_TRUE(l->isDirty()); // a plain layout is never autosaved

    ASSERT_EQ(l->save(url("n.dizirez"), true, false), 0);
    addPicture(l, 300, 40);
    f->hide();
    f->layoutController()->periodicAction();
    EXPECT_TRUE(l->isDirty()); // hidden: not saved

    f->show();
    f->layoutController()->periodicAction();
    EXPECT_FALSE(l->isDirty());
    // The lab notebook's PDF lies beside it.
    EXPECT_TRUE(QFile::exists(dir.filePath("n.pdf")));
}

TEST_F(LayoutWindowTest, FailingAutosavesAlertAtMostOnceInFiveMinutes)
{
    double clock = 1000.0;
    LayoutWindowController::setClock([&] { return clock; });
    QVLayoutFile* f = newFileWindow();
    LayoutController* l = f->layout();
    addPicture(l, 40, 40);
    ASSERT_EQ(l->save(url("m.dizirez"), true, false), 0);
    // The location becomes unusable: a plain file where the package's folder should be.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QUrl blocked = QUrl::fromLocalFile(dir.filePath("blocker/m.dizirez"));
    l->setUrl(blocked);
    addPicture(l, 200, 40);

    LayoutWindowController* c = f->layoutController();
    // A failed save leaves the document dirty and still bound to its location, so every tick
    // tries again.
    auto tick = [&](double seconds) {
        clock += seconds;
        c->periodicAction();
        EXPECT_TRUE(l->isDirty());
        EXPECT_TRUE(l->isFileValid());
        EXPECT_EQ(l->url(), blocked);
    };
    tick(120); // within the first 300 s of the window: no alert
    EXPECT_EQ(c->autosaveAlertCount(), 0);
    tick(240); // 360 s
    EXPECT_EQ(c->autosaveAlertCount(), 1);
    tick(120); // 120 s after the alert
    EXPECT_EQ(c->autosaveAlertCount(), 1);
    tick(200);
    EXPECT_EQ(c->autosaveAlertCount(), 2);
}

TEST_F(LayoutWindowTest, FailedAutosaveIsRetriedOnTheNextTick)
{
    double clock = 1000.0;
    LayoutWindowController::setClock([&] { return clock; });
    QVLayoutFile* f = newFileWindow();
    LayoutController* l = f->layout();
    addPicture(l, 40, 40);
    const QUrl book = url("r.dizirez");
    ASSERT_EQ(l->save(book, true, false), 0);
    const QString params = dir.filePath("r.dizirez/parameters");
    const qint64 savedSize = QFileInfo(params).size();
    addPicture(l, 200, 40);
    ASSERT_TRUE(l->isDirty());

    // "parameters" cannot be replaced for a while (a folder stands in its place).
    ASSERT_TRUE(QFile::remove(params));
    ASSERT_TRUE(QDir().mkdir(params));
    LayoutWindowController* c = f->layoutController();
    clock += 120;
    c->periodicAction();
    EXPECT_TRUE(l->isDirty());
    EXPECT_TRUE(l->isFileValid());
    EXPECT_EQ(l->url(), book);
    EXPECT_EQ(c->autosaveAlertCount(), 0); // the window's first 300 s

    // The location works again: the next tick saves both pictures.
    ASSERT_TRUE(QDir().rmdir(params));
    clock += 120;
    c->periodicAction();
    EXPECT_FALSE(l->isDirty());
    EXPECT_TRUE(QFileInfo(params).isFile());
    EXPECT_GT(QFileInfo(params).size(), savedSize);
    EXPECT_TRUE(QFile::exists(dir.filePath("r.pdf")));
}

TEST_F(LayoutWindowTest, FailedOrCancelledSavePanelKeepsThePreviousLocation)
{
    QVLayoutFile* f = newFileWindow();
    LayoutController* l = f->layout();
    addPicture(l, 40, 40);
    const QUrl first = url("first.layout");
    ASSERT_EQ(l->save(first, false, false), 0);
    addPicture(l, 200, 40);
    // A plain file where the chosen package's parent folder should be.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Case {
        const char* name;
        QUrl chosen; // empty: the panel is cancelled
    };
    const Case cases[] = {{"cancelled", QUrl()},
                          {"unwritable location", QUrl::fromLocalFile(dir.filePath("blocker/second.layout"))}};
    int alerts = 0;
    setAlertHandler([&](const AlertRequest&) {
        ++alerts;
        return false;
    });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        alerts = 0;
        LayoutWindowController::setSavePanelChooser([&](LayoutWindowController*, bool*) { return k.chosen; });
        l->save(QUrl(), false, false);
        EXPECT_EQ(alerts, k.chosen.isEmpty() ? 0 : 1); // the panel shows its own failure
        EXPECT_EQ(l->url(), first);
        EXPECT_TRUE(l->isFileValid());
        EXPECT_TRUE(l->isDirty());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("blocker/second.layout")));
    }
    setAlertHandler({});
    // The plain Save still goes to the first location.
    LayoutWindowController::setSavePanelChooser([&](LayoutWindowController*, bool*) {
        ADD_FAILURE() << "a bound document is saved without the panel";
        return QUrl();
    });
    f->layoutView()->performAction("save:", nullptr);
    EXPECT_FALSE(l->isDirty());
    EXPECT_EQ(l->url(), first);
}

TEST_F(LayoutWindowTest, CollectionHidesOnCloseAndSavesSilentlyBeforeThePreferences)
{
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QVLayoutCollection* c = QVLayoutCollection::shared();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(QVLayoutCollection::shared(), c);
    EXPECT_EQ(c->window()->title(), "collection");
    EXPECT_TRUE(c->layout()->elements().empty()); // no collection yet: empty
    addPicture(c->layout(), 40, 40);
    c->requestClose();
    EXPECT_FALSE(c->window()->isVisibleNS());
    EXPECT_FALSE(c->window()->isClosed());
    messageT m;
    m.code = cmd::storeSettings;
    EXPECT_EQ(c->doCommand(&m), 0);
    EXPECT_FALSE(c->layout()->isDirty());
    const QString saved = dir.filePath("Qorvane/qvrn_layoutcollection.layout/parameters");
    EXPECT_TRUE(QFile::exists(saved));
    // Closed for good (end of the run), then made again: the same content comes back.
    c->close();
    delete c;
    c = QVLayoutCollection::shared();
    ASSERT_TRUE(c->layout()->waitUntilLoaded());
    EXPECT_EQ(c->layout()->elements().size(), 1u);
    EXPECT_EQ(c->window()->title(), "collection");
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

#include <QSplitter>
#include <QTreeWidget>

TEST_F(LayoutWindowFixture, LabNotebookBrowsersMoveBetweenNotebooks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("day1"));
    const QString first = dir.filePath("day1/exp.dizirez"), second = dir.filePath("day1/exp2.dizirez");
    for (const QString& path : {first, second}) {
        LayoutController notebook;
        notebook.setIsDizirez(true);
        notebook.addText(QFileInfo(path).fileName(), QByteArray(), vec2<double>(20, 20), nullptr);
        ASSERT_EQ(notebook.save(QUrl::fromLocalFile(path), false, false), 0);
    }
    {
        QFile fig(dir.filePath("day1/fig.pdf"));
        ASSERT_TRUE(fig.open(QIODevice::WriteOnly));
        fig.write("%PDF-1.4");
    }
    QVLayoutFile* f = newFileWindow();
    ASSERT_EQ(f->openDocument(QUrl::fromLocalFile(first), true), 0);
    ASSERT_TRUE(f->layout()->waitUntilLoaded(30));
    LayoutWindowController* c = f->layoutController();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dirBrowserRoot(), QUrl::fromLocalFile(dir.path()));
    auto* split = f->window()->findChild<QSplitter*>("layoutSplit");
    ASSERT_NE(split, nullptr);
    EXPECT_GT(split->sizes().value(0), 0) << "a lab notebook shows its browsers";
    auto* dirs = f->window()->findChild<QTreeWidget*>("layoutDirBrowser");
    auto* files = f->window()->findChild<QTreeWidget*>("layoutFileBrowser");
    ASSERT_EQ(dirs->topLevelItemCount(), 1);
    EXPECT_EQ(dirs->topLevelItem(0)->text(0), "day1");
    EXPECT_FALSE(dirs->topLevelItem(0)->flags() & Qt::ItemIsSelectable);
    // A double click on the folder goes into it.
    c->doubleClickInDirBrowser(dirs->topLevelItem(0)->data(0, Qt::UserRole).toUrl());
    ASSERT_EQ(dirs->topLevelItemCount(), 2);
    EXPECT_EQ(dirs->headerItem()->text(0), "day1");
    // Choosing the other notebook loads it into this window; the files beside it are listed.
    dirs->topLevelItem(1)->setSelected(true);
    ASSERT_TRUE(f->layout()->waitUntilLoaded(30));
    EXPECT_EQ(f->layout()->url(), QUrl::fromLocalFile(second));
    ASSERT_EQ(files->topLevelItemCount(), 1);
    EXPECT_EQ(files->topLevelItem(0)->text(0), "fig.pdf");
    // The header goes one folder up.
    c->dirBrowserUp();
    EXPECT_EQ(c->dirBrowserRoot(), QUrl::fromLocalFile(dir.path()));
}

#include <QMenu>
#include <QToolButton>

TEST_F(LayoutWindowFixture, ToolbarAddsShapesAtTheVisibleCentreAndTogglesTheCollection)
{
    QVLayoutFile* f = newFileWindow();
    f->window()->resize(600, 600);
    flushEvents();
    auto* add = f->window()->findChild<QToolButton*>("toolbarAddMenu");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->menu(), nullptr);
    QAction* box = nullptr;
    for (QAction* a : add->menu()->actions())
        if (a->text() == "box")
            box = a;
    ASSERT_NE(box, nullptr);
    box->trigger();
    ASSERT_EQ(f->layout()->elements().size(), 1u);
    const QRectF vis = f->layoutView()->visibleRectNS();
    const rectT<double> r = f->layout()->elements()[0]->destRect();
    EXPECT_NEAR(r.o.x + r.s.x / 2, vis.center().x(), 1.0);
    EXPECT_NEAR(r.o.y + r.s.y / 2, vis.center().y(), 1.0);

    auto* collection = f->window()->findChild<QToolButton*>("toolbarCollection");
    ASSERT_NE(collection, nullptr);
    collection->click();
    WindowNS* cw = QVLayoutCollection::shared()->window();
    EXPECT_TRUE(cw->isVisibleNS());
    collection->click();
    EXPECT_FALSE(cw->isVisibleNS());
}

TEST_F(LayoutWindowFixture, RegressionTheCollectionButtonShowsACollectionMadeAgainAfterItWasClosed)
{
    // The button once remembered for the whole run that it had made the collection, so the
    // first click after the collection was closed for good and made again hid it.
    QVLayoutFile* f = newFileWindow();
    auto* collection = f->window()->findChild<QToolButton*>("toolbarCollection");
    ASSERT_NE(collection, nullptr);
    for (int round = 0; round < 2; ++round) {
        collection->click();
        QVLayoutCollection* c = QVLayoutCollection::existing();
        ASSERT_NE(c, nullptr) << "round " << round;
        EXPECT_TRUE(c->window()->isVisibleNS()) << "round " << round;
        collection->click();
        EXPECT_FALSE(c->window()->isVisibleNS()) << "round " << round;
        c->close();
        delete c;
        EXPECT_EQ(QVLayoutCollection::existing(), nullptr);
    }
}

TEST_F(LayoutWindowFixture, HelpButtonOpensTheLayoutOrLabNotebookPageAndTheToolbarHides)
{
    QStringList scripts;
    registerAppleScriptHandler("Safari", [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply{};
    });
    QVLayoutFile* f = newFileWindow();
    auto* help = f->window()->findChild<QToolButton*>("toolbarHelp");
    ASSERT_NE(help, nullptr);
    help->click();
    f->layout()->setIsDizirez(true);
    f->layoutController()->performAction("help:", nullptr);
    registerAppleScriptHandler("Safari", {});
    ASSERT_EQ(scripts.size(), 2);
    for (const QString& s : scripts)
        EXPECT_TRUE(s.startsWith("tell application \"Safari\" to tell (make new document) to set URL to \"file:"))
            << s.toStdString();
    EXPECT_TRUE(scripts[0].endsWith("Qorvane manual/general.html#layoutwindow\"")) << scripts[0].toStdString();
    EXPECT_TRUE(scripts[1].endsWith("Qorvane manual/general.html#labnote\"")) << scripts[1].toStdString();

    // The toolbar's one context-menu item hides it; the page's context menu brings it back.
    auto* item = f->window()->findChild<QAction*>("showHideToolbar");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "hide toolbar");
    EXPECT_TRUE(f->layoutController()->isToolbarVisible());
    item->trigger();
    EXPECT_FALSE(f->layoutController()->isToolbarVisible());
    EXPECT_EQ(item->text(), "show toolbar");
    QMenu* page = f->layoutView()->contextMenuAt(vec2<double>(10, 10));
    ASSERT_NE(page, nullptr);
    QAction* show = nullptr;
    for (QAction* a : page->actions())
        if (a->text() == "show toolbar")
            show = a;
    ASSERT_NE(show, nullptr);
    show->trigger();
    EXPECT_TRUE(f->layoutController()->isToolbarVisible());
    EXPECT_EQ(item->text(), "hide toolbar");
}

// ---- the end of the session ---------------------------------------------------------------------

#include "ui/wincNS.h"

namespace {

// An environment variable set for the scope of a test, then put back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

// A logout asks nothing: each modified layout is saved as a new package in the desktop folder
// (a second one beside the first under its own name), the Log names it, and an unmodified layout
// writes nothing.
TEST_F(LayoutWindowTest, TheSessionsEndKeepsModifiedLayoutsInTheDesktopFolderUnasked)
{
    ScopedEnv home("HOME", dir.path().toLocal8Bit());
    ScopedEnv config("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QStringList log;
    setLogAppender([&log](const QString& text) { log << text; });
    // A question would be answered Cancel (and the layout not kept).
    CancellingWatchdog watchdog;

    QVLayoutFile* first = newFileWindow();
    addPicture(first->layout(), 40, 40);
    QVLayoutFile* second = newFileWindow();
    addPicture(second->layout(), 10, 10);
    QVLayoutFile* clean = newFileWindow();
    first->keepAtSessionEnd();
    second->keepAtSessionEnd();
    clean->keepAtSessionEnd();
    setLogAppender({});

    const QString desktop = dir.filePath(QStringLiteral("Desktop"));
    const QStringList kept = {desktop + QStringLiteral("/layout backup (untitled).layout"),
                              desktop + QStringLiteral("/layout backup (untitled) 2.layout")};
    for (const QString& path : kept)
        EXPECT_GT(QFileInfo(path + QStringLiteral("/parameters")).size(), 0) << path.toStdString();
    EXPECT_EQ(QDir(desktop).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
    EXPECT_FALSE(first->layout()->isDirty());
    EXPECT_FALSE(second->layout()->isDirty());
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(kept[0])) << log[0].toStdString();
    EXPECT_TRUE(log[1].contains(kept[1])) << log[1].toStdString();
}

// ---- the collection at quit ------------------------------------------------------------------------

// Quitting asked every window first, and the collection's answer marked it saved: the quit
// broadcast that saves it then found nothing to save, and its changes were lost.
TEST_F(LayoutWindowTest, CollectionChangesWereLostWhenTheQuitAskedFirst)
{
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    CancellingWatchdog watchdog; // a question would be answered Cancel (and refuse the quit)
    QVLayoutCollection* c = QVLayoutCollection::shared();
    addPicture(c->layout(), 40, 40);
    EXPECT_FALSE(c->refuseQuit());
    EXPECT_TRUE(c->layout()->isDirty());
    messageT m;
    m.code = cmd::terminate;
    EXPECT_EQ(c->doCommand(&m), 0);
    EXPECT_FALSE(c->layout()->isDirty());
    c->close();
    delete c;
    LayoutController back;
    ASSERT_EQ(back.load(QVLayoutCollection::collectionURL(), true), 0);
    ASSERT_TRUE(back.waitUntilLoaded(30));
    EXPECT_EQ(back.elements().size(), 1u);
}

// A collection whose file was cut off is never saved over (what could not be read stays in the
// file), but its changes were dropped silently at quit. Now quitting asks the file window's
// question: Cancel keeps the program running with the changes; Save goes through the save panel
// to another file; at the session's end they are kept in the desktop folder.
TEST_F(LayoutWindowTest, DamagedCollectionChangesWereLostSilentlyAtQuit)
{
    ScopedEnv home("HOME", dir.path().toLocal8Bit());
    ScopedEnv config("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString stream = QVLayoutCollection::collectionURL().toLocalFile() + QStringLiteral("/parameters");
    {
        LayoutController whole;
        addPicture(&whole, 40, 40);
        addPicture(&whole, 200, 40);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QVLayoutCollection::collectionURL().toLocalFile()).absolutePath()));
        ASSERT_EQ(whole.save(QVLayoutCollection::collectionURL(), false, false), 0);
    }
    QFile file(stream);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - 1)); // the second element is cut off
    file.close();
    auto streamBytes = [&] {
        QFile f(stream);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray damaged = streamBytes();
    int alerts = 0;
    setAlertHandler([&](const AlertRequest&) {
        ++alerts;
        return false; // "Save As now?": not now
    });
    QStringList log;
    setLogAppender([&log](const QString& text) { log << text; });

    QVLayoutCollection* c = QVLayoutCollection::shared();
    LayoutController* l = c->layout();
    ASSERT_TRUE(l->waitUntilLoaded(30));
    ASSERT_TRUE(l->isDamaged());
    flushEvents();
    EXPECT_EQ(alerts, 1); // told once, as it was read
    addPicture(l, 300, 40);
    messageT m;
    m.code = cmd::storeSettings;
    EXPECT_EQ(c->doCommand(&m), 0);
    EXPECT_EQ(streamBytes(), damaged);
    EXPECT_TRUE(l->isDirty());

    // Quit: Cancel keeps the program running with the changes.
    answerSaveQuestion(2);
    EXPECT_TRUE(c->refuseQuit());
    EXPECT_TRUE(l->isDirty());
    // Save: the panel chooses another file, which receives what was read and the change.
    const QUrl elsewhere = url("kept.layout");
    LayoutWindowController::setSavePanelChooser([&](LayoutWindowController*, bool*) { return elsewhere; });
    answerSaveQuestion(1);
    EXPECT_FALSE(c->refuseQuit());
    LayoutWindowController::setSavePanelChooser({});
    EXPECT_FALSE(l->isDirty());
    m.code = cmd::terminate;
    EXPECT_EQ(c->doCommand(&m), 0);
    EXPECT_EQ(streamBytes(), damaged);
    {
        LayoutController back;
        ASSERT_EQ(back.load(elsewhere, true), 0);
        ASSERT_TRUE(back.waitUntilLoaded(30));
        EXPECT_EQ(back.elements().size(), 2u);
    }

    // The session's end asks nothing: the changes go to the desktop folder, named in the Log.
    CancellingWatchdog watchdog;
    ASSERT_EQ(l->load(QVLayoutCollection::collectionURL(), true), 0);
    ASSERT_TRUE(l->waitUntilLoaded(30));
    ASSERT_TRUE(l->isDamaged());
    addPicture(l, 300, 40);
    log.clear();
    c->keepAtSessionEnd();
    m.code = cmd::terminate;
    EXPECT_EQ(c->doCommand(&m), 0);
    EXPECT_EQ(streamBytes(), damaged);
    const QString kept = dir.filePath(QStringLiteral("Desktop/layout backup (qvrn_layoutcollection).layout"));
    {
        LayoutController back;
        ASSERT_EQ(back.load(QUrl::fromLocalFile(kept), true), 0);
        ASSERT_TRUE(back.waitUntilLoaded(30));
        EXPECT_EQ(back.elements().size(), 2u);
    }
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().contains(kept)) << log.last().toStdString();
    setLogAppender({});
    setAlertHandler({});
    flushEvents();
    c->close();
    delete c;
}

// The close question's Save with a save panel that is cancelled: the window stays open and the
// changes stay in it.
TEST_F(LayoutWindowTest, CancelledSavePanelOfTheCloseQuestionKeepsTheWindowAndItsChanges)
{
    CancellingWatchdog watchdog;
    QVLayoutFile* f = newFileWindow();
    QPointer<WindowNS> w = f->window();
    addPicture(f->layout(), 40, 40);
    LayoutWindowController::setSavePanelChooser([](LayoutWindowController*, bool*) { return QUrl(); });
    answerSaveQuestion(1);
    f->requestClose();
    LayoutWindowController::setSavePanelChooser({});
    flushEvents();
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isClosed());
    EXPECT_TRUE(f->layout()->isDirty());
    EXPECT_EQ(f->layout()->elements().size(), 1u);
}
