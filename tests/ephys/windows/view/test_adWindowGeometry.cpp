#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/windowFixture.h"
#include "ui/windowList.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

struct AdGeometryTest : adfix::WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The bar holds a menu of its own, as the program's always does: the "A/D Option" menu
        // that comes and goes with the main A/D window then takes no room from the content (an
        // empty bar takes none, one with menus its row).
        standingItem = NSApp()->mainMenu()->addMenu(&standing);
        adWindowSettings().autoSaveBackHeader = false;
        path = dir.filePath(QStringLiteral("geo.DTA"));
        adfix::writeFile(path, {adfix::rampPacket("g0001", 0), adfix::rampPacket("g0002", 5),
                                adfix::rampPacket("g0003", 9)});
    }
    void TearDown() override
    {
        NSApp()->mainMenu()->removeAction(standingItem);
        delete standingItem;
        WindowFixture::TearDown();
    }
    static QSizeF sizeOf(QWidget* v) { return v ? QSizeF(v->size()) : QSizeF(); }
    static void settle() { QCoreApplication::processEvents(); }

    QMenu standing{QStringLiteral("File")};
    QAction* standingItem = nullptr;
    QTemporaryDir dir;
    QString path;
};

// Closing keeps the place and the size of the window: the stored origin is where its content
// stood, the stored size that of its content, the header carries the same values as it did
// while the window was open, and opening the window again brings back the size.
TEST_F(AdGeometryTest, closingKeepsThePlaceAndSizeForTheNextOpening)
{
    AdDialogOffline w(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(&w, &loc));
    w.show();
    vec2<double> size(640, 430);
    w.resizeContent(size, true);
    w.moveTo(vec2<double>(140, 120));
    settle();
    auto* ctl = qobject_cast<AdDialogNS*>(w.controller());
    ASSERT_NE(nullptr, ctl);
    ASSERT_EQ(w.window()->contentView(), ctl->viewForInitialSize());
    const rectT<double> frame = windowT::getRect(&w, 0x21);
    const QSizeF content = sizeOf(ctl->viewForInitialSize());
    AdConvHeader open;
    std::memset(&open, 0, sizeof open);
    w.toAdConvHeader(&open);

    w.closeKeepingGeometry();
    EXPECT_FALSE(w.isOpen());
    EXPECT_DOUBLE_EQ(frame.o.x, w.storedOrigin[0]);
    EXPECT_DOUBLE_EQ(frame.o.y, w.storedOrigin[1]);
    EXPECT_DOUBLE_EQ(content.width(), w.storedSize[0]);
    EXPECT_DOUBLE_EQ(content.height(), w.storedSize[1]);
    EXPECT_GT(w.storedSize[0], 300);
    EXPECT_GT(w.storedSize[1], 300);
    AdConvHeader closed;
    std::memset(&closed, 0, sizeof closed);
    w.toAdConvHeader(&closed);
    EXPECT_EQ(open.dialogPosX, closed.dialogPosX);
    EXPECT_EQ(open.dialogPosY, closed.dialogPosY);
    EXPECT_EQ(open.winwidth, closed.winwidth);
    EXPECT_EQ(open.winheight, closed.winheight);

    // Closing a closed window changes nothing.
    w.storedSize[0] = 123;
    w.closeKeepingGeometry();
    EXPECT_EQ(123, w.storedSize[0]);
    w.storedSize[0] = content.width();

    ASSERT_EQ(0, w.openSidePanels());
    w.show();
    settle();
    EXPECT_NEAR(content.width(), w.window()->contentView()->width(), 1);
    EXPECT_NEAR(content.height(), w.window()->contentView()->height(), 1);
}

// The record browser keeps the size of its sweep pane, not of the whole window: opened again
// the pane gets the stored size back and the record list keeps its width. (The whole content was
// stored and given back as the pane would have been, so the window grew by the list's width
// from one opening to the next.)
TEST_F(AdGeometryTest, theRecordBrowserKeepsItsSweepPaneSize)
{
    AdMeta m;
    fileT f = adfix::fileAt(path);
    ASSERT_EQ(0, m.scanDataFile(f));
    m.waitForScan();
    ASSERT_EQ(0, m.createWindow());
    m.show();
    vec2<double> size(900, 460);
    m.resizeContent(size, true);
    settle();
    auto* ctl = qobject_cast<AdDialogNS*>(m.controller());
    ASSERT_NE(nullptr, ctl);
    QWidget* pane = ctl->viewForInitialSize();
    ASSERT_NE(nullptr, pane);
    ASSERT_NE(m.window()->contentView(), pane);
    EXPECT_TRUE(pane->isAncestorOf(ctl->mainSweep));
    const QSizeF paneSize = sizeOf(pane);
    const double contentWidth = m.window()->contentView()->width();
    EXPECT_LT(paneSize.width(), contentWidth);

    m.closeKeepingGeometry();
    EXPECT_DOUBLE_EQ(paneSize.width(), m.storedSize[0]);
    EXPECT_DOUBLE_EQ(paneSize.height(), m.storedSize[1]);

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(0, m.createWindow());
        m.show();
        settle();
        auto* again = qobject_cast<AdDialogNS*>(m.controller());
        ASSERT_NE(nullptr, again);
        EXPECT_NEAR(paneSize.width(), again->viewForInitialSize()->width(), 2) << round;
        EXPECT_NEAR(paneSize.height(), again->viewForInitialSize()->height(), 2) << round;
        EXPECT_NEAR(contentWidth, m.window()->contentView()->width(), 2) << round;
        m.closeKeepingGeometry();
    }
}

} // namespace
