// Keys typed while the image side panel is the key window: the panel has no menu bar of its own,
// yet the menus' key equivalents must still reach the image in front, and exactly once.
#include "ApplicationNS.h"
#include "BioImageOptionMenus.h"
#include "BioImageUtilDlg.h"
#include "BioImageWindow.h"
#include "NativeImageFile.h"
#include "SeqImageOffline.h"
#include "WindowNS.h"
#include "appMenus.h"
#include "imageDocuments.h"
#include "messageT.h"
#include "nativeImageWindow.h"
#include "qvDispatch.h"
#include "qvrn_cocoa.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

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
    }
    void TearDown() override
    {
        installImageOptionMenus(false);
        BioImageUtilDlg::shared().attach(nullptr);
        ImageDocumentList::shared().closeAll();
        qvDrainMainQueue();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        NSApp()->setDelegate(savedDelegate);
        delegate.reset();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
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
        w->window()->makeKeyAndOrderFront();
        QCoreApplication::processEvents();
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        EXPECT_EQ(panel.currentImage(), static_cast<BioImage*>(w->image));
        panel.window()->makeKeyAndOrderFront();
        QCoreApplication::processEvents();
        EXPECT_EQ(NSApp()->keyWindow(), panel.window());
        EXPECT_EQ(NSApp()->mainWindow(), w->window());
        return w;
    }
    QTemporaryDir dir;
    std::unique_ptr<qvrn_cocoa> delegate;
    QObject* savedDelegate = nullptr;
};

} // namespace

// "tiled plots/T" flips a switch of the image: one run turns it over, a second would turn it
// back, so the switch shows that the key reached the image once.
TEST_F(SidePanelKeysTest, AKeyEquivalentTypedInThePanelRunsOnceOnTheImageInFront)
{
    BioImageWindow* w = openWithPanelKey();
    ASSERT_NE(w, nullptr);
    const bool before = w->image->tiledPlots;
    QTest::keyClick(BioImageUtilDlg::shared().window(), Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_NE(w->image->tiledPlots, before);
    // The same key in the image window itself, which carries the menu bar.
    w->window()->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    ASSERT_EQ(NSApp()->keyWindow(), w->window());
    QTest::keyClick(w->window(), Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->image->tiledPlots, before);
    BioImageUtilDlg::shared().window()->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    QTest::keyClick(BioImageUtilDlg::shared().window(), Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_NE(w->image->tiledPlots, before);
    // Typed into the comment, the same key reaches the image too (the text view has no use for it).
    auto* comment = BioImageUtilDlg::shared().window()->findChild<QTextEdit*>(QStringLiteral("commentTE"));
    ASSERT_NE(comment, nullptr);
    comment->setFocus();
    QTest::keyClick(comment, Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->image->tiledPlots, before);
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
