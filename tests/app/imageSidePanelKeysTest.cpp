// Keys typed while the image side panel is the key window: the panel has no menu bar of its own,
// yet the menus' key equivalents must still reach the image in front, and exactly once.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "image/tools/BioImageUtilDlg.h"
#include "app/BioImageWindow.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/gui/WindowNS.h"
#include "app/appMenus.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "image/core/memoOut.h"
#include "sequence/core/SeqImage.h"
#include "tests/app/nativeImageWindow.h"
#include "platform/dispatch/qvDispatch.h"
#include "app/qvrn_cocoa.h"
#include "tests/app/openWindows.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int64_t kTiledPlotsItem = 4103;

struct SidePanelKeysTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        // The menus hand a chosen item to the main window through the application delegate.
        delegate = std::make_unique<qvrn_cocoa>();
        savedDelegate = NSApp()->delegate();
        NSApp()->setDelegate(delegate.get());
        if (!miscOptionMenu().nsMenu)
            miscOptionMenu().build(nullptr);
        // In the bar whatever an earlier test left there (a launch's menus taken out again).
        miscOptionMenu().insertInMainMenu(nullptr, false);
        // An image menu of this test's own: its item runs the tiled-plots switch of the image
        // window that is main (as the option menu's "tiled plots" does) on Ctrl-J. A menu of
        // another window left in the bar by an earlier test that has Ctrl-J too is out meanwhile.
        QMenu* bar = NSApp()->mainMenu();
        for (QAction* a : bar->actions())
            if (a->menu() && carriesKey(a->menu(), key())) {
                takenOut.push_back(a);
                bar->removeAction(a);
            }
        keysMenu.create(QStringLiteral("Keys"), delegate.get());
        keysMenu.appendItemf(kTiledPlotsItem, "tiled plots/J");
        keysMenu.insertInMainMenu(nullptr, false);
    }
    void TearDown() override
    {
        keysMenu.removeFromMainMenu();
        installImageOptionMenus(false);
        BioImageUtilDlg::shared().attach(nullptr);
        closeAllTestWindows();
        qvDrainMainQueue();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        for (QAction* a : takenOut)
            NSApp()->mainMenu()->addAction(a);
        NSApp()->setDelegate(savedDelegate);
        delegate.reset();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    static QKeySequence key() { return QKeySequence(Qt::ControlModifier | Qt::Key_J); }
    static bool carriesKey(QMenu* menu, const QKeySequence& k)
    {
        for (QAction* a : menu->actions())
            if (a->shortcut() == k || (a->menu() && carriesKey(a->menu(), k)))
                return true;
        return false;
    }
    static void makeKey(WindowNS* w)
    {
        w->makeKeyAndOrderFront();
        QCoreApplication::processEvents();
    }
    // An image window in front (main and key), its image in the side panel; then the panel is
    // made the key window, as a click into its comment does. The image window stays main.
    BioImageWindow* openWithPanelKey()
    {
        SeqImageOffline seq(1);
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 4, 3, 1, 2, 1, nullptr, nullptr, 0), 0);
        BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("keys.dts"));
        if (!w)
            return nullptr;
        makeKey(w->window());
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        EXPECT_EQ(panel.currentImage(), static_cast<BioImage*>(w->image));
        makeKey(panel.window());
        EXPECT_EQ(NSApp()->keyWindow(), panel.window());
        EXPECT_EQ(NSApp()->mainWindow(), w->window());
        return w;
    }
    QTemporaryDir dir;
    BioImageMenuT keysMenu;
    std::vector<QAction*> takenOut;
    std::unique_ptr<qvrn_cocoa> delegate;
    QObject* savedDelegate = nullptr;
};

} // namespace

// The item flips a switch of the image: one run turns it over, a second would turn it back, so
// the switch shows that each key reached the image exactly once.
TEST_F(SidePanelKeysTest, AKeyEquivalentTypedInThePanelRunsOnceOnTheImageInFront)
{
    BioImageWindow* w = openWithPanelKey();
    ASSERT_NE(w, nullptr);
    WindowNS* panel = BioImageUtilDlg::shared().window();
    const bool before = w->image->tiledPlots;
    QTest::keyClick(panel, Qt::Key_J, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_NE(w->image->tiledPlots, before);
    // The same key in the image window itself, which carries the menu bar.
    makeKey(w->window());
    ASSERT_EQ(NSApp()->keyWindow(), w->window());
    QTest::keyClick(w->window(), Qt::Key_J, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->image->tiledPlots, before);
    // Typed into the panel's comment, the key reaches the image too (the text view has no use
    // for it).
    makeKey(panel);
    auto* comment = panel->findChild<QTextEdit*>(QStringLiteral("commentTE"));
    ASSERT_NE(comment, nullptr);
    comment->setFocus();
    QTest::keyClick(comment, Qt::Key_J, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_NE(w->image->tiledPlots, before);
}

// Text keys stay with the panel's text views: Ctrl-A selects the comment, it runs no menu item.
TEST_F(SidePanelKeysTest, TheCommentKeepsItsOwnEditingKeys)
{
    BioImageWindow* w = openWithPanelKey();
    ASSERT_NE(w, nullptr);
    auto* comment = BioImageUtilDlg::shared().window()->findChild<QTextEdit*>(QStringLiteral("commentTE"));
    ASSERT_NE(comment, nullptr);
    comment->setFocus();
    QTest::keyClicks(comment, QStringLiteral("cell 3"));
    QTest::keyClick(comment, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(comment->textCursor().selectedText(), QStringLiteral("cell 3"));
    EXPECT_EQ(w->image->commentText(), QStringLiteral("cell 3"));
}

// The panel showed the sequence's information text plainly, its ROI numbers without their colours.
TEST_F(SidePanelKeysTest, ThePanelShowsEachRoiNumberInItsRoiColour)
{
    BioImageWindow* w = openWithPanelKey();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const rectT<double> a(0, 0, 2, 2), b(1, 1, 2, 1);
    ASSERT_EQ(roiSetAddRect(img, &a, -1), 0);
    ASSERT_EQ(roiSetAddRect(img, &b, -1), 0);
    img->roiColors = {RGBColor{0, 65535, 0}, RGBColor{0, 0, 65535}};
    BioImageUtilDlg::shared().attach(img, true);
    QCoreApplication::processEvents();
    auto* info = BioImageUtilDlg::shared().window()->findChild<QTextEdit*>(QStringLiteral("infoTE"));
    ASSERT_NE(info, nullptr);
    const QString shown = info->toPlainText();
    EXPECT_EQ(shown, img->infoText(nullptr));
    const struct {
        const char* number;
        QColor colour;
    } cases[] = {{", 1:", QColor(0, 255, 0)}, {", 2:", QColor(0, 0, 255)}};
    for (const auto& c : cases) {
        const qsizetype at = shown.indexOf(QString::fromLatin1(c.number));
        ASSERT_GE(at, 0) << c.number;
        QTextCursor cursor(info->document());
        cursor.setPosition(int(at + 3));   // inside the number, after its separator
        EXPECT_EQ(cursor.charFormat().foreground().color(), c.colour) << c.number;
        cursor.setPosition(int(at + 1));   // the separator keeps the text's own colour
        EXPECT_NE(cursor.charFormat().foreground().color(), c.colour) << c.number;
    }
}

// Regression: the panel's coloured information text of a sequence followed the user's memo
// options (its separator, its items), which are for the notes only.
TEST_F(SidePanelKeysTest, ThePanelsInformationTextKeepsEveryItemAndCommasWhateverTheMemoOptions)
{
    BioImageWindow* w = openWithPanelKey();
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const rectT<double> a(0, 0, 2, 2);
    ASSERT_EQ(roiSetAddRect(img, &a, -1), 0);
    BioImageUtilDlg::shared().attach(img, true);
    QCoreApplication::processEvents();
    auto* info = BioImageUtilDlg::shared().window()->findChild<QTextEdit*>(QStringLiteral("infoTE"));
    ASSERT_NE(info, nullptr);
    const QString before = info->toPlainText();
    ASSERT_TRUE(before.contains(QStringLiteral(", 1:"))) << before.toStdString();
    const MemoOutOption saved = globalMemoOutOption();
    MemoOutOption& user = globalMemoOutOption();
    user.delimiter = 2;
    user.roiNumbers = 0;
    user.dataId = 0;
    BioImageUtilDlg::shared().setInfoText();
    const QString after = info->toPlainText();
    globalMemoOutOption() = saved;
    EXPECT_EQ(after.toStdString(), before.toStdString());
    EXPECT_FALSE(after.contains(QLatin1Char('\t')));
}
