// Sheets: a window shown window-modal on its parent, and the parent taking input again once the
// sheet is gone.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRectF>
#include <QWindow>

#include "platform/gui/WindowNS.h"

// Made modeless before it was hidden, an ended sheet stayed the application's modal window: its
// parent (an image window after its scale sheet) refused every click and key from then on.
TEST(Sheets, AnEndedSheetLeavesItsParentTakingInputAgain)
{
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "closed" : "ended");
        WindowNS parent(QRectF(100, 100, 400, 300), WindowNS::Titled);
        parent.makeKeyAndOrderFront();
        auto* sheet = new WindowNS(QRectF(0, 0, 200, 100), WindowNS::Titled);
        sheet->beginSheetOn(&parent);
        ASSERT_TRUE(sheet->isSheet());
        EXPECT_EQ(sheet->sheetParent(), &parent);
        ASSERT_NE(sheet->windowHandle(), nullptr);
        EXPECT_EQ(QGuiApplication::modalWindow(), sheet->windowHandle());
        if (byClose)
            sheet->close();
        else
            sheet->endSheet();
        EXPECT_FALSE(sheet->isSheet());
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
        delete sheet;
    }
}
