// The tracer window's file, edit and option commands reached as a user reaches them: the display
// window's menu action with the item's command number, on the window of an image with an
// imported tracing. The table lists every number these commands answer; each reaches its
// handler through the window's dispatch.

#include "sequence/core/SeqImageOffline.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nsoptions.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronFilePanels.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSaveDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/lib/QvNeuron/ns/src/gui/view/tracerRampImage.h"
#include "tests/support/alertRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::unique_ptr<SeqImageOffline> makeFileMenuImage() { return makeTracerRampImage(QStringLiteral("ramp"), 1.0f); }

struct TracerFileMenuTest : ::testing::Test {
    QTemporaryDir dir;
    NsCommandRegistryGuard registry;
    std::unique_ptr<SeqImageOffline> img;
    QvNeuronTracerWindow* tracer = nullptr;
    std::vector<std::string> asked;
    int answer = 6;
    NsRenderOptions renderOptions = *ns_render_options();
    uint32_t kernels[4] = {tracingOptions().kernelType, tracingOptions().interpType, tracingOptions().spineKernelType,
                           tracingOptions().spineInterpType};
    uint64_t cpuCount = tracingCpuCount();
    QString configPath = mainTracerState().configPath;
    NsThreeDTracerHooks threeDHooks = nsThreeDTracerHooks();

    void SetUp() override
    {
        ApplicationNS::shared();
        ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
        QvNeuronDisplayWindow::setConfigPath(dir.filePath(QStringLiteral("config")));
        mainTracerState().configPath.clear();
        installQvNeuronTracerWindows();
        qvNeuronInstallGuiBridge();
        qvNeuronInstallFilePanels();
        qvNeuronSetMessageBoxAsker([this](const QString& text, uint32_t) {
            asked.push_back(text.toStdString());
            return answer;
        });
        img = makeFileMenuImage();
        tracer = openNeuronTracingWindow(img.get());
        ASSERT_NE(tracer, nullptr);
        ASSERT_NE(tracer->workspace(), nullptr);
        workspaceWaitProjections();
        tracer->displayController()->importSwc(QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/neurom_simple.swc"));
        ASSERT_GT(ns_model_num_vertices(tracer->displayController()->model()), 0u);
    }
    void TearDown() override
    {
        closeNeuronTracingWindowsOf(img.get());
        qvDrainMainQueue();
        qvNeuronSetMessageBoxAsker({});
        nsSetFilePanels({});
        nsSetOrderDialog({});
        nsResetOptions();
        *ns_render_options() = renderOptions;
        tracingOptions().kernelType = kernels[0];
        tracingOptions().interpType = kernels[1];
        tracingOptions().spineKernelType = kernels[2];
        tracingOptions().spineInterpType = kernels[3];
        tracingSetCpuCount(cpuCount);
        mainTracerState().configPath = configPath;
        nsSetThreeDTracerHooks(&threeDHooks);
        QvNeuronDisplayWindow::setConfigPath(QString());
    }
    void choose(int64_t tag)
    {
        QAction item;   // untitled, as a menu item of the window carries only its tag
        item.setData(qlonglong(tag));
        tracer->displayController()->performAction("menuItem:", &item);
    }
    NsModel* model() { return tracer->displayController()->model(); }
};

TEST_F(TracerFileMenuTest, SaveNeuritesAsThroughTheMenuWritesTheFileAndNamesItInTheStatusBar)
{
    const QString file = dir.filePath(QStringLiteral("traced.swc"));
    NsFilePanels panels = nsFilePanels();
    panels.savePanel = [&](GuiWindow, const QString&, const QString&, const QStringList&) { return file; };
    nsSetFilePanels(panels);
    // The program's own SWC dialog, answered as a user does: a creature typed in, OK.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QvNeuronSwcDialog*>(w)) {
                d->findChild<QLineEdit*>(QStringLiteral("1028"))->setText(QStringLiteral("mouse"));
                d->findChild<QCheckBox*>(QStringLiteral("1117"))->setChecked(true);
                d->accept();
            }
    });
    choose(40256);
    ASSERT_TRUE(QFile::exists(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("# CREATURE mouse"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("# ORIGINAL_SOURCE QvNeuron 0.9.92"))) << text.toStdString();
    EXPECT_EQ(tracer->displayController()->statusBarText().value(1), QStringLiteral("traced.swc"));

    // Control-S's command now writes the same file without asking.
    ASSERT_TRUE(QFile::remove(file));
    panels.savePanel = [](GuiWindow, const QString&, const QString&, const QStringList&) { return QString(); };
    nsSetFilePanels(panels);
    choose(40032);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(tracer->displayController()->statusBarText().value(0), QStringLiteral("Saved ") + file);
}

// The program's own save panel, answered with a name typed as a user types it: a name without an
// extension gets the command's first type, so the command writes its file; a name with an
// extension of its own keeps it (one in another case is not the format's and writes nothing).
TEST_F(TracerFileMenuTest, ANameTypedWithoutAnExtensionInTheSavePanelGetsTheFirstType)
{
    struct Case {
        int64_t command;
        const char* typed;
        const char* written;   // empty: nothing is written
        bool header;           // the SWC header dialog is asked
    } const cases[] = {
        {40256, "cell", "cell.swc", true},
        {40256, "tree.hoc", "tree.hoc", false},
        {40256, "mixed.Swc", "", false},
        {40073, "labels", "labels.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = dir.filePath(QString::fromLatin1(c.typed));
        bool panelAnswered = false, headerAnswered = false;
        // Each window stays until it is answered, so the timer answers whichever is open.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (auto* panel = qobject_cast<QFileDialog*>(w); panel && !panelAnswered) {
                    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    ASSERT_NE(name, nullptr);
                    name->setText(typed);
                    panelAnswered = true;
                    auto* buttons = panel->findChild<QDialogButtonBox*>();
                    ASSERT_NE(buttons, nullptr);
                    QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
                } else if (auto* header = qobject_cast<QvNeuronSwcDialog*>(w); header && !headerAnswered) {
                    headerAnswered = true;
                    header->accept();
                }
            }
        });
        answerer.start(10);
        choose(c.command);
        answerer.stop();
        EXPECT_TRUE(panelAnswered);
        EXPECT_EQ(headerAnswered, c.header);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        if (*c.written)
            EXPECT_TRUE(files.contains(QString::fromLatin1(c.written))) << files.join(' ').toStdString();
        else
            EXPECT_FALSE(QFile::exists(typed));
    }
}

TEST_F(TracerFileMenuTest, DeleteNeuritesAsksInTheWindowsBoxAndClearsTheShownModel)
{
    answer = 7;
    choose(40120);
    ASSERT_EQ(asked, (std::vector<std::string>{"Are you sure you want to delete the neurites?"}));
    EXPECT_GT(ns_model_num_vertices(model()), 0u);
    answer = 6;
    choose(40120);
    EXPECT_EQ(ns_model_num_vertices(model()), 0u);
}

TEST_F(TracerFileMenuTest, AnOptionsMenuItemCarriesTheCheckMarkOfItsValue)
{
    choose(40228);
    EXPECT_EQ(nsOptionFlag(40228), 1);
    EXPECT_EQ(ns_render_options()->spine_axes, 1);
    if (QAction* item = tracer->displayController()->getMenuItem(40228)) {
        EXPECT_TRUE(item->isChecked());
        choose(40228);
        EXPECT_FALSE(item->isChecked());
    }
}

TEST_F(TracerFileMenuTest, EveryFileEditAndOptionCommandReachesItsHandler)
{
    // By piece: neurite files and their SWC/HOC save (both names), spine tables, table saves,
    // deleting and converting, selecting and editing, display and tracer options.
    const std::vector<int32_t> commands = {
        40032, 40256,                                                   // neurite files, SWC/HOC save
        40099, 40297,                                                   // spine tables
        40073, 40135, 40358, 40129, 40209,                              // table and image saves
        40120, 40121, 40198, 40127, 40197, 40239, 40248, 40247, 40236,  // deleting and converting
        40303, 40305, 40306, 40304, 40315, 40311, 40312, 40313, 40314, 40299, 40300, 40301, 40302, 40278, 40343,
        40281, 40310, 40337, 40284, 40285, 40372, 40291, 40292, 40293, 40294, 40295, 40296, 40257, 40262, 40342,
        40359, 40368,                                                   // selecting and editing
        40228, 40386, 40101, 40282, 40321, 40322, 40329, 40351, 40374, 40369, 40263, 40154, 40255, 40232, 40233,
        40235, 40249, 40267, 40268, 40271, 40237, 40165, 40059, 40161, 40241, 40189, 40055, 40060, 40180, 40190,
        40074, 40075, 40076, 40077, 40078, 40079, 40117, 40118, 40119, 40221, 40222, 40223, 40224, 40225, 40226,
        40227, 40140, 40141, 40142, 40143, 40144, 40145, 40146, 40191, 40192, 40193, 40213, 40214, 40215, 40216,
        40217, 40194, 40195, 40205, 40206, 40207, 40208, 40155, 40370, 40371,   // options
    };
    EXPECT_EQ(std::set<int32_t>(commands.begin(), commands.end()).size(), commands.size());
    // Every panel and question answered "cancel": the commands run without changing files.
    nsSetFilePanels({});
    nsSetOrderDialog({});
    answer = 7;
    // The image saves' own dialogs are cancelled as they open.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    cancel.start(10);
    std::vector<int32_t> arrived;
    const NsCommandObserver previous = nsSetCommandObserver(
        [&](NsCommandScope, const NsCommandContext& c) { arrived.push_back(c.command); });
    for (int32_t command : commands) {
        SCOPED_TRACE(command);
        const NsCommand* entry = nsFindCommand(NsCommandScope::Display, command);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->owner, "files");
        choose(command);
        ASSERT_FALSE(arrived.empty());
        EXPECT_EQ(arrived.back(), command);
        workspaceWaitProjections();
    }
    nsSetCommandObserver(previous);
    EXPECT_EQ(arrived.size(), commands.size());
}

} // namespace

namespace {

TEST_F(TracerFileMenuTest, TheImageSavesDoNothingWithoutAnImage)
{
    // A window's record without an image: neither save opens its dialog.
    tagMainWindow empty;
    bool dialogOpened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogOpened = true;
            d->reject();
        }
    });
    watch.start(5);
    for (int32_t command : {40129, 40209}) {
        NsCommandContext c;
        c.record = &empty;
        c.command = command;
        EXPECT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(dialogOpened);
}

} // namespace

namespace {

// A save into a folder that cannot be made (it would sit under a regular file) writes nothing:
// each command tells the user in an alert with the writer's error text, not only in the Log.
TEST_F(TracerFileMenuTest, AnImageSaveThatCannotWriteShowsTheWriteError)
{
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString folder = plain + QStringLiteral("/sub");
    struct Case {
        int32_t command;
        const char* what;
    } cases[] = {{40129, "Save Image..."}, {40209, "Save Projections..."}};
    for (const Case& c : cases) {
        AlertRecorder alerts;
        bool answered = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QvNeuronSaveDialog*>(w); d && d->isVisible()) {
                    auto* field = d->findChild<QLineEdit*>(QStringLiteral("1022"));
                    field->selectAll();
                    QTest::keyClicks(field, folder);
                    QTest::mouseClick(d->findChild<QAbstractButton*>(QStringLiteral("1")), Qt::LeftButton);
                    answered = true;
                }
        });
        choose(c.command);
        EXPECT_TRUE(answered) << c.what;
        EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Could not write all or part of a file")}) << c.what;
    }
}

} // namespace
