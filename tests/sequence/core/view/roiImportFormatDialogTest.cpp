// The format dialog of pasted ROI text: the remembered format preset, the per-frame box offered
// only when the text has two records per frame, OK and Cancel; and the option-menu import that
// runs it in the program.

#include "sequence/core/view/RoiImportFormatDialog.h"
#include "sequence/core/SeqImageRoiText.h"
#include "tests/sequence/core/view/dialogPassScript.h"
#include "ui/dialogT.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

TEST(RoiImportFormatDialog, PresetOfferAndAnswers)
{
    struct Case {
        int preset;
        bool offered;
        int pick;          // the cell chosen before the ending item
        bool tick;         // the per-frame box ticked
        int64_t ending;    // 1 OK, 2 Cancel
        bool ok;
        int format;
        bool perFrame;
    } cases[] = {
        {1, true, 2, true, 1, true, 2, true},
        {2, false, 2, true, 1, true, 2, false},   // a box not offered is never on
        {2, true, 1, false, 1, true, 1, false},
        {1, true, 2, true, 2, false, 1, false},   // Cancel changes nothing
    };
    for (const Case& c : cases) {
        int format = c.preset;
        bool perFrame = false;
        int shownFormat = 0;
        bool boxEnabled = !c.offered;
        const bool ok = roiImportFormatDialogWith(&format, &perFrame, c.offered,
                                                  dialogPassScript({[&](dialogT& d) -> int64_t {
                                                      shownFormat = d.getInt(3);
                                                      if (QWidget* box = d.viewWithTag(4))
                                                          boxEnabled = box->isEnabled();
                                                      d.setInt(3, c.pick);
                                                      d.setInt(4, c.tick ? 1 : 0);
                                                      return c.ending;
                                                  }}));
        EXPECT_EQ(ok, c.ok) << c.preset << c.pick;
        EXPECT_EQ(shownFormat, c.preset);
        EXPECT_EQ(boxEnabled, c.offered);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(perFrame, c.perFrame);
    }
}

TEST(RoiImportFormatDialog, InstalledPasteboardIsTheSystemClipboard)
{
    installRoiTextPasteboard();
    const RoiTextPasteboard& board = roiTextPasteboard();
    ASSERT_TRUE(board.setString && board.string && board.chooseFormat);
    board.setString(QStringLiteral("1\t2\t3\t4\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1\t2\t3\t4\n"));
    QGuiApplication::clipboard()->setText(QStringLiteral("5 6 7 8"));
    EXPECT_EQ(board.string(), QStringLiteral("5 6 7 8"));
    roiTextPasteboard() = RoiTextPasteboard();
}
