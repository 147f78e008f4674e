// The SWC batch commands as a user reaches them in the started program: the Misc Option menu
// opened, "Sholl (bonfire) export" or "Sholl (bonfire) summary" chosen, a folder of tracings picked
// in the folder panel the program shows; the workbooks land in that folder, the summary in one
// Igor Text file.
#include "tests/app/startup/startedProgram.h"

#include "tests/lib/QvNeuron/ns/src/gui/swcFixtures.h"
#include "tests/support/eventWait.h"
#include "tests/support/itxReader.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Answers the folder panel titled `prompt` once it shows: the folder chosen, or the panel
// cancelled (empty folder).
void answerFolderPanel(const QString& prompt, const QString& folder, std::shared_ptr<int> shown)
{
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    QObject::connect(poll, &QTimer::timeout, poll, [poll, prompt, folder, shown] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(top);
            if (!d || !d->isVisible() || d->windowTitle() != prompt)
                continue;
            ++*shown;
            if (folder.isEmpty()) {
                d->reject();
            } else {
                // Into the folder, then its choose button, as a user picks the folder shown.
                d->setDirectory(folder);
                static_cast<QDialog*>(d)->accept();  // the panel's own accept, as its button
            }
            poll->stop();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
}

// The Misc Option menu opened as a user opens it (its items are made then), and its item. Looked
// for in that menu only: the image option menu's QvNeuron submenu has items of the same texts,
// which act on the front image window.
QAction* miscOptionItem(const QString& text)
{
    QAction* menuAction = startedProgram::menuItem(QStringLiteral("Misc Option"));
    if (!menuAction || !menuAction->menu())
        return nullptr;
    emit menuAction->menu()->aboutToShow();
    for (QAction* a : menuAction->menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Chooses the Misc Option item with its folder panel answered (cancelled for an empty folder);
// true once the panel has shown and been answered.
bool chooseWithFolder(const QString& itemText, const QString& prompt, const QString& folder)
{
    QAction* item = miscOptionItem(itemText);
    if (!item)
        return false;
    // Shared with the poll, which outlives this call when the panel never shows.
    auto shown = std::make_shared<int>(0);
    answerFolderPanel(prompt, folder, shown);
    item->trigger();
    return waitForEvents([&] { return *shown == 1; }, 10000);
}

const char* const kExportPrompt = "Pick folders you want included in the results display.";
const char* const kSummaryPrompt = "Pick folders you want include in the result display.";

// A group of three tracings, one in a subfolder.
struct TracingFolder {
    QTemporaryDir dir;
    QString group;
    TracingFolder() : group(dir.filePath(QStringLiteral("groupA")))
    {
        swcfix::writeFile(group + "/a.swc", swcfix::kFork);
        swcfix::writeFile(group + "/b.swc", swcfix::kTwoDendrites);
        swcfix::writeFile(group + "/sub/c.SWC", swcfix::kFork);
    }
};

} // namespace

TEST(BonfireStartUp, theExportItemWritesTheFoldersWorkbooksIntoIt)
{
    startedProgram::delegate();
    TracingFolder tracings;
    SpreadsheetOpenerRecorder opened;
    ASSERT_TRUE(chooseWithFolder(QStringLiteral("Sholl (bonfire) export"), kExportPrompt, tracings.group));
    const QString base = QDir(tracings.group).absolutePath() + "/groupA_";
    const QStringList expected = {base + "Center-Out.xlsx", base + "RIT.xlsx", base + "Tips-In.xlsx",
                                  base + "Scheme_Independent.xlsx"};
    ASSERT_EQ(opened.opened.size(), 4) << opened.opened.join(", ").toStdString();
    EXPECT_EQ(opened.opened, expected) << opened.opened.join(", ").toStdString();
    for (const QString& p : expected)
        EXPECT_TRUE(QFileInfo(p).isFile()) << p.toStdString();
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());

    // Cancelled: nothing more is written or opened.
    ASSERT_TRUE(chooseWithFolder(QStringLiteral("Sholl (bonfire) export"), kExportPrompt, QString()));
    EXPECT_EQ(opened.opened.size(), 4);
}

// A workbook that cannot be written (a folder stands at its place) was a silent failure of the
// menu item: the user is told which workbook it was, and nothing after it is written.
TEST(BonfireStartUp, aWorkbookThatCannotBeWrittenIsShown)
{
    startedProgram::delegate();
    TracingFolder tracings;
    SpreadsheetOpenerRecorder opened;
    const QString blocked = QDir(tracings.group).absoluteFilePath("groupA_RIT.xlsx");
    ASSERT_TRUE(QDir().mkpath(blocked));
    // A workbook already there is replaced.
    swcfix::writeFile(QDir(tracings.group).absoluteFilePath("groupA_Center-Out.xlsx"), "not a workbook");
    startedProgram::takeAlerts();
    ASSERT_TRUE(chooseWithFolder(QStringLiteral("Sholl (bonfire) export"), kExportPrompt, tracings.group));
    EXPECT_EQ(startedProgram::takeAlerts(), QStringList{"The workbook \"" + blocked + "\" could not be written."});
    EXPECT_EQ(opened.opened, QStringList{QDir(tracings.group).absoluteFilePath("groupA_Center-Out.xlsx")});
    EXPECT_GT(QFileInfo(opened.opened.value(0)).size(), 1000);
    EXPECT_FALSE(QFileInfo::exists(QDir(tracings.group).absoluteFilePath("groupA_Tips-In.xlsx")));
}

TEST(BonfireStartUp, theSummaryItemHandsTheGroupToIgorAsOneIgorTextFile)
{
    startedProgram::delegate();
    TracingFolder tracings;
    HandOverFolders folders;
    ASSERT_TRUE(chooseWithFolder(QStringLiteral("Sholl (bonfire) summary"), kSummaryPrompt, tracings.group));
    ASSERT_EQ(folders.itxFiles().size(), 1);
    const ItxFile f = readItxFile(folders.itxFiles()[0]);
    ASSERT_TRUE(f.valid) << f.error;
    // One group of three cells: two forks (one branch point each) and the two dendrites.
    const ItxWave* bt = f.wave("T_B_total_1");
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(bt->values.size(), 2u);
    EXPECT_DOUBLE_EQ(bt->values[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(bt->values[1], 2);
    const ItxWave* ring = f.wave("ring_dist");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->values.size(), 89u);
    // The group is named after its folder in the legends.
    EXPECT_NE(std::find_if(f.commands.begin(), f.commands.end(),
                           [](const std::string& c) {
                               return c.rfind("Legend/C/N=text0/F=0/A=RT", 0) == 0 &&
                                      c.find("(sholl_total_1) groupA") != std::string::npos;
                           }),
              f.commands.end());
}
