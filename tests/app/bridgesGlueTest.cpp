// The bridges as the program's start-up connects them: the Log names each Igor Text file, and
// what is sent to Igor Pro outside an export's own hand-over is written when the main loop next
// runs, as one file.

#include "app/bridgesGlue.h"
#include "platform/dispatch/qvDispatch.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "scripting/spreadsheet.h"
#include "scripting/imageJBridge.h"
#include "tests/support/itxReader.h"
#include "ui/wincNS.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

TEST(BridgesGlue, LooseCommandsAreOneFileNamedInTheLog)
{
    HandOverFolders folders;
    QStringList logged;
    setLogAppender([&](const QString& text) { logged << text; });
    installBridgesGlue();
    EXPECT_EQ(igorDoScript(QStringLiteral("Make/O/N=3 w0"), nullptr, 0), 0);
    EXPECT_EQ(igorDoScript(QStringLiteral("Display w0"), nullptr, 0), 0);
    EXPECT_TRUE(folders.itxFiles().isEmpty()) << "written when the main loop runs";
    qvDrainMainQueue();
    QApplication::processEvents();
    qvDrainMainQueue();
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readItxFile(files[0]).commands, (std::vector<std::string>{"Make/O/N=3 w0", "Display w0"}));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], igorTextLogLine(files[0]));

    // The workbooks too are named in the Log.
    SpreadsheetOpenerRecorder recorder;
    SpreadsheetWorkbook book;
    book.setNumber(book.newSheet(QStringLiteral("s")), 1, 1, 1);
    QString path;
    ASSERT_EQ(excelSaveAndOpen(book, QStringLiteral("glue"), &path), 0);
    qvDrainMainQueue();
    EXPECT_EQ(logged.last(), excelLogLine(path));
    setLogAppender(nullptr);
    setIgorTextLogger(nullptr);
    setSpreadsheetLogger(nullptr);
    setIgorTextFolderAsker(nullptr);
    setExcelFolderAsker(nullptr);
}

} // namespace

// Start-up gives every ImageJ controller the program's wait hook, which keeps waiting while
// nothing asks to stop.
TEST(BridgesGlue, ImageJControllersTakeTheStartUpWaitHook)
{
    imagej::ImageJController::setDefaultWaitHook({});
    EXPECT_FALSE(bool(imagej::ImageJController::defaultWaitHook()));
    installBridgesGlue();
    const std::function<bool()> hook = imagej::ImageJController::defaultWaitHook();
    ASSERT_TRUE(bool(hook));
    EXPECT_TRUE(hook());
}
