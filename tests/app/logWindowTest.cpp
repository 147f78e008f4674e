// The Log window: what is appended for the user, its direct save, and "to Excel" with a selection.

#include "app/ResultWindow.h"
#include "scripting/spreadsheet.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"
#include "ui/TextViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCursor>

namespace {

ResultWindow& openLog()
{
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    return log;
}

// Every alert's text goes into `alerts`, each answered with its default button, until the handler
// is taken away.
void recordAlertsInto(QStringList& alerts)
{
    setAlertHandler([&alerts](const AlertRequest& r) {
        alerts << r.text;
        return false;
    });
}

} // namespace

TEST(LogWindowOutput, appendedTextShowsAHiddenLogAndMarksItChanged)
{
    ResultWindow& log = openLog();
    log.replaceLogText("start\n");
    log.isDirty_ = false;
    log.hide();
    ASSERT_FALSE(log.window()->isVisibleNS());
    log.appendAndShow("segment 1\n");
    EXPECT_TRUE(log.window()->isVisibleNS());
    EXPECT_TRUE(log.isDirty_);
    EXPECT_EQ(log.logPlainText(), "start\nsegment 1\n");
}

TEST(LogWindowOutput, saveWritesToTheLogsOwnFileWithoutAPanel)
{
    // Once the Log's file names another file than "Qorvane Log.rtfd" (after an export of the
    // user's choice), Save writes rich text there at once; with an empty Log it does nothing.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResultWindow& log = openLog();
    const fileT before(log.file);
    const QString target = dir.filePath("kept log.rtfd");
    log.file = fileT(QUrl::fromLocalFile(target));
    QStringList alerts;
    recordAlertsInto(alerts);

    log.replaceLogText(QString());
    messageT save{30006};
    EXPECT_EQ(log.doCommand(&save), 0);
    EXPECT_FALSE(QFileInfo::exists(target));

    log.replaceLogText("measured 2.5\n");
    EXPECT_EQ(log.doCommand(&save), 0);
    EXPECT_TRUE(QFileInfo(target).isDir()) << "an RTFD package";
    EXPECT_TRUE(QFileInfo::exists(target + "/TXT.rtf"));
    EXPECT_FALSE(log.isDirty_);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("|").toStdString();

    setAlertHandler(nullptr);
    log.file = before;
}

// A direct Save once the Log names a file of its own (after an export of the user's choice) left
// the window titled with the name cut before its extension ("run log" for "run log.txt"), where
// the export had titled it with the whole name; the title now stays the file's name.
TEST(LogWindowOutput, aDirectSaveKeepsTheFilesWholeNameAsTheTitle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResultWindow& log = openLog();
    const fileT before(log.file);
    const QString titleBefore = log.window()->title();
    QStringList alerts;
    recordAlertsInto(alerts);
    struct Row {
        const char* name;
        bool package;   // written as an RTFD package, else as plain text
    };
    for (const Row& row : {Row{"run log.txt", false}, Row{"kept log.rtfd", true}, Row{"notes.text", false}}) {
        SCOPED_TRACE(row.name);
        const QString target = dir.filePath(QString::fromLatin1(row.name));
        log.file = fileT(QUrl::fromLocalFile(target));
        log.replaceLogText(QStringLiteral("measured 2.5\n"));
        log.window()->setTitle(QString::fromLatin1(row.name));
        messageT save{30006};
        EXPECT_EQ(log.doCommand(&save), 0);
        EXPECT_EQ(QFileInfo(target).isDir(), row.package);
        EXPECT_TRUE(QFileInfo::exists(row.package ? target + "/TXT.rtf" : target));
        EXPECT_EQ(log.window()->title(), QString::fromLatin1(row.name));
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("|").toStdString();
    setAlertHandler(nullptr);
    log.file = before;
    log.window()->setTitle(titleBefore);
}

TEST(LogWindowOutput, toExcelSendsTheSelectionOnlyAndNothingForAnEmptyLog)
{
    ResultWindow& log = openLog();
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    const QStringList& opened = recorder.opened;
    QStringList alerts;
    recordAlertsInto(alerts);
    log.replaceLogText("line one\t2.5\nline two\t-3\n");
    QTextCursor c(log.textview->document());
    c.setPosition(5);
    c.setPosition(21, QTextCursor::KeepAnchor);   // "one\t2.5\nline two" across the line break
    log.textview->setTextCursor(c);
    EXPECT_TRUE(log.command(ResultWindow::kToExcelTag));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], folders.excel() + "/Log.xlsx");
    // The selection's cells, the number as a number.
    const QString cells = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                     "ws = openpyxl.load_workbook(sys.argv[1])['Log']\n"
                                                     "print(repr([[c for c in r] for r in ws.iter_rows(values_only=True)]))"),
                                      {opened[0]});
    EXPECT_EQ(cells.trimmed(), QStringLiteral("[['one', 2.5], ['line two', None]]"));

    // An empty Log writes nothing.
    log.replaceLogText(QString());
    EXPECT_TRUE(log.command(ResultWindow::kToExcelTag));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(folders.xlsxFiles().size(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("|").toStdString();
    setAlertHandler(nullptr);
}

// A write that failed (a folder that is a file, a full disk) made the failed file the Log's own,
// although its title still named the earlier one: Save then wrote straight to the file that had
// just failed, again and again, instead of to the Log's file or through its save panel. A failed
// write now leaves the Log's file, title and changed mark as they were.
TEST(LogWindowOutput, aFailedWriteLeavesTheLogsFileAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResultWindow& log = openLog();
    const fileT before(log.file);
    const QString titleBefore = log.window()->title();
    QStringList alerts;
    recordAlertsInto(alerts);
    // A place no one can write to, the super-user included: its folder is a plain file.
    QFile notAFolder(dir.filePath("not a folder"));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    const QString kept = dir.filePath("kept log.txt");
    struct Row {
        const char* failed;
        bool asPlainText;
    };
    for (const Row& row : {Row{"run log.txt", true}, Row{"run log.rtfd", false}, Row{"run log.rtf", false}}) {
        SCOPED_TRACE(row.failed);
        QFile::remove(kept);
        log.file = fileT(QUrl::fromLocalFile(kept));
        log.window()->setTitle(QStringLiteral("kept log.txt"));
        log.replaceLogText(QStringLiteral("measured 2.5\n"));
        log.isDirty_ = true;
        const QString failed = dir.filePath("not a folder/" + QString::fromLatin1(row.failed));
        EXPECT_NE(log.saveToFile(fileT(QUrl::fromLocalFile(failed)), row.asPlainText), 0);
        EXPECT_EQ(log.file.fileName(), QStringLiteral("kept log.txt"));
        EXPECT_EQ(log.window()->title(), QStringLiteral("kept log.txt"));
        EXPECT_TRUE(log.isDirty_);
        // Save goes on to write the Log's own file.
        messageT save{30006};
        EXPECT_EQ(log.doCommand(&save), 0);
        QFile written(kept);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("measured 2.5\n"));
        EXPECT_FALSE(log.isDirty_);
    }
    setAlertHandler(nullptr);
    log.file = before;
    log.window()->setTitle(titleBefore);
}
