// Every menu item and key of the neuron tracer's display window, from the program's start-up:
// the item found by its tag in its menu with its title and key, and the command reaching the
// handler the start-up registered for it, once, on the window's own record. The same for the
// tool buttons and the keyboard's commands (the display window's menus and the 3-D view's keys,
// the command dispatch, the tracer's keys).

#include "sequence/core/SeqImageOffline.h"

#include "app/BioImageWindow.h"
#include "app/model/openerHooks.h"
#include "app/neuronTracingGlue.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/lib/QvNeuron/ns/src/gui/nsMessageBoxAnswer.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Arrival {
    int32_t command;
    GuiWindow window;
    tagMainWindow* record;
    int32_t notify, fromKey;
};

struct TracerCommandTableTest : ::testing::Test {
    QTemporaryDir data;
    SeqImageOffline* image = nullptr;
    QvNeuronTracerWindow* tracer = nullptr;
    QvNeuronDisplayWindow* controller = nullptr;
    NsRenderOptions savedOptions = *ns_render_options();

    void SetUp() override
    {
        ApplicationNS::shared();
        BioImageWindow::install();
        // Started in this test's folder, whatever an earlier test of the process started.
        nsResetTracerStartup();
        nsSetTracerDataRoot(data.path());
        ns_platform_set_print_handler([](const char*) {});
        installNeuronTracingGlue();
        ns_platform_set_print_handler([](const char*) {});
        image = new SeqImageOffline(1);
        const QString title = QStringLiteral("table");
        ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                       &title, 0),
                  0);
        QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
        openerHooks().openNeuronTracing(image);
        const auto windows = neuronTracingWindowsOf(image);
        ASSERT_EQ(windows.size(), 1u);
        tracer = windows.front();
        controller = tracer->displayController();
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(tracer->workspace(), nullptr);
    }
    void TearDown() override
    {
        QvNeuronDisplayWindow::setOpenPanel({});
        delete image;
        qvDrainMainQueue();
        *ns_render_options() = savedOptions;
        openerHooks().openNeuronTracing = nullptr;
        ImageBase::setWindowHooks({});
        ns_platform_set_print_handler({});
        nsResetTracerStartup();
        nsSetTracerDataRoot(QString());
    }

    // Every registered handler of the display window is replaced by one that only notes its
    // arrival (the guard puts the real ones back).
    std::vector<Arrival> arrivals;
    void recordInsteadOfRunning()
    {
        for (const int32_t command : nsRegisteredCommands(NsCommandScope::Display)) {
            NsCommand entry = *nsFindCommand(NsCommandScope::Display, command);
            entry.run = [this](const NsCommandContext& c) {
                arrivals.push_back({c.command, c.window, c.record, c.notify, c.fromKey});
            };
            nsRegisterCommand(NsCommandScope::Display, command, entry);
        }
    }
    void key(int qtKey, Qt::KeyboardModifiers mods, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
        QApplication::sendEvent(tracer->window(), &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
        QApplication::sendEvent(tracer->window(), &release);
    }
};

// The commands the start-up carries out itself: each must have its handler.
const std::set<int32_t> kCoreCommands = {
    40005, 40006, 40093, 40124, 40234, 40240, 40320, 40373, 40039, 40040, 40041, 40009, 40015, 40019, 40026,
    40347, 40348, 40023, 40364, 40365, 40366, 40367, 40013, 40152, 40008, 40080, 40361, 40336, 40102, 40097,
    40098, 40104, 40196, 40203, 40212, 40253, 40254, 40360, 40384, 40131, 40133, 40132, 40136, 40137, 40035, 40333,
    40298, 40317, 40349, 40350, 40149, 40339, 40105, 40110, 40186, 40183, 40308, 40185, 40344, 40345, 40283,
    40259, 40187, 40309, 40279, 40184, 40188, 40229, 40230, 40231, 40307, 40328, 40033, 40094, 40001, 40002,
};

} // namespace

TEST_F(TracerCommandTableTest, everyDisplayMenuItemReachesItsHandlerOnTheWindowsRecord)
{
    NsCommandRegistryGuard guard;
    recordInsteadOfRunning();
    std::vector<int32_t> unwired;
    for (const NsMenuItemInfo& row : nsMenuItems(nsDisplayMenuTables())) {
        SCOPED_TRACE(std::string(row.menu) + " " + row.title + " " + std::to_string(row.command));
        QAction* item = controller->getMenuItem(row.command);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(item->shortcut().toString(),
                  row.key ? QString(QChar::fromLatin1(row.key)).toUpper() : QString());
        arrivals.clear();
        controller->performAction("menuItem:", item);
        if (!nsFindCommand(NsCommandScope::Display, row.command)) {
            EXPECT_TRUE(arrivals.empty());
            unwired.push_back(row.command);
            EXPECT_EQ(kCoreCommands.count(row.command), 0u);
            continue;
        }
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].command, row.command);
        EXPECT_EQ(arrivals[0].window, guiWindowOf(controller));
        EXPECT_EQ(arrivals[0].record, &tracer->mainRecord());
        EXPECT_EQ(arrivals[0].notify, 0);
        EXPECT_EQ(arrivals[0].fromKey, 0);
    }
    for (const int32_t command : kCoreCommands)
        EXPECT_NE(nsFindCommand(NsCommandScope::Display, command), nullptr) << command;
    std::string left;
    for (const int32_t c : unwired)
        left += std::to_string(c) + " ";
    RecordProperty("menu commands without a handler", left);
}

// The tool buttons' action: the same dispatch with notify 1.
TEST_F(TracerCommandTableTest, toolButtonsReachTheirHandlersWithNotify)
{
    NsCommandRegistryGuard guard;
    recordInsteadOfRunning();
    for (const int32_t tag : {11000, 11001, 11002, 11003, 11004, 11005, 11006, 11007, 11009, 11010, 11011}) {
        QAction button;
        button.setData(qlonglong(tag));
        arrivals.clear();
        controller->performAction("action:", &button);
        ASSERT_EQ(arrivals.size(), 1u) << tag;
        EXPECT_EQ(arrivals[0].command, tag);
        EXPECT_EQ(arrivals[0].notify, 1);
    }
    // 11008 has no action, 4175 is no command at all.
    for (const int32_t tag : {11008, 4175, 40388}) {
        QAction button;
        button.setData(qlonglong(tag));
        arrivals.clear();
        controller->performAction("action:", &button);
        EXPECT_TRUE(arrivals.empty()) << tag;
    }
}

// The keys typed in the display window send the menu commands of the keyboard's table, each
// once (a key sent twice would choose a mode and leave it again).
TEST_F(TracerCommandTableTest, keysReachTheirMenuCommandsOnce)
{
    NsCommandRegistryGuard guard;
    recordInsteadOfRunning();
    const struct {
        int qtKey;
        const char* text;
        bool control;
        int32_t mode;
        int32_t command;
    } rows[] = {
        {Qt::Key_Escape, "\x1b", false, 1, 40247}, {Qt::Key_Delete, "", false, 1, 40239},
        {Qt::Key_A, "a", true, 1, 40248},          {Qt::Key_A, "a", false, 1, 40152},
        {Qt::Key_C, "c", false, 1, 40236},         {Qt::Key_E, "e", false, 1, 40093},
        {Qt::Key_F, "f", false, 1, 40013},         {Qt::Key_G, "g", false, 1, 40373},
        {Qt::Key_I, "i", false, 1, 40234},         {Qt::Key_J, "j", false, 5, 40257},
        {Qt::Key_J, "j", false, 7, 40257},         {Qt::Key_J, "j", false, 1, 0},
        {Qt::Key_M, "m", false, 1, 40124},         {Qt::Key_N, "n", false, 1, 40008},
        {Qt::Key_O, "o", true, 1, 0},              {Qt::Key_R, "r", false, 1, 40320},
        {Qt::Key_S, "s", false, 1, 40080},         {Qt::Key_S, "s", true, 1, 40032},
        {Qt::Key_T, "t", false, 1, 40006},         {Qt::Key_U, "u", false, 1, 40240},
        {Qt::Key_V, "v", false, 1, 0},             {Qt::Key_Z, "z", false, 1, 40005},
        {Qt::Key_F1, "", false, 1, 40034},         {Qt::Key_F3, "", false, 1, 40346},
        {Qt::Key_F4, "", false, 1, 40318},         {Qt::Key_F5, "", false, 1, 40155},
        {Qt::Key_F8, "", false, 1, 40132},         {Qt::Key_F9, "", false, 1, 40323},
        {Qt::Key_Period, ".", false, 1, 0},        {Qt::Key_P, "p", false, 1, 0},
    };
    NsDisplayState& s = displayState();
    const int32_t savedMode = s.mouseMode;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " key " + std::to_string(row.qtKey) + (row.control ? " control" : ""));
        // The handlers do not run here, so the mode is the row's.
        s.mouseMode = row.mode;
        ApplicationNS::shared()->overrideModifierFlags(row.control ? int64_t(modNS::Control) : 0);
        arrivals.clear();
        key(row.qtKey, row.control ? Qt::MetaModifier : Qt::NoModifier, QString::fromLatin1(row.text));
        ApplicationNS::shared()->overrideModifierFlags(-1);
        // "Contents...", "Regenerate" and "Visualize ROI" reach a handler once one is registered.
        if (row.command == 0 || !nsFindCommand(NsCommandScope::Display, row.command)) {
            EXPECT_TRUE(arrivals.empty());
            continue;
        }
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].command, row.command);
        EXPECT_EQ(arrivals[0].fromKey, 1);
        EXPECT_EQ(arrivals[0].record, &tracer->mainRecord());
    }
    // While a drag is tracked every key is ignored, F1 too.
    s.mouseMode = 1;
    s.buttonDown = 1;
    arrivals.clear();
    key(Qt::Key_F1, Qt::NoModifier, QString());
    key(Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
    s.buttonDown = 0;
    s.mouseMode = savedMode;
    EXPECT_TRUE(arrivals.empty());
}

// Regression: the display window handed each special key to the keyboard's handler twice when
// the first call answered 0, so "E" chose the seed tool and at once left it again.
TEST_F(TracerCommandTableTest, aModeKeyChoosesItsModeOnce)
{
    key(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
    EXPECT_EQ(displayState().mouseMode, DISPLAY_TOOL_SEED);
    EXPECT_TRUE(controller->IsMenuItemChecked(40093));
    key(Qt::Key_F12, Qt::NoModifier, QString());   // a special key, sent once too
    key(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
    EXPECT_EQ(displayState().mouseMode, DISPLAY_TOOL_NONE);
}

// From the menu: "Spine Shape" > "Off" after the default unchecks "Solid Ellipse", checks "Off"
// and stores 40110; choosing it again changes nothing. "Mode" items toggle their mode: a regression
// test too, since Qt flipped a checked item before reporting it, so that the mode never went off.
TEST_F(TracerCommandTableTest, renderMenuRadioItemsAndModeItemsFromTheMenu)
{
    QAction* solid = controller->getMenuItem(40298);
    QAction* off = controller->getMenuItem(40110);
    ASSERT_TRUE(solid && off);
    controller->refreshCommandStates();
    EXPECT_TRUE(solid->isChecked());
    off->trigger();
    EXPECT_EQ(ns_render_options()->spine_shape, 40110u);
    EXPECT_FALSE(solid->isChecked());
    EXPECT_TRUE(off->isChecked());
    mainTracerState().needsRedraw = false;
    off->trigger();
    EXPECT_FALSE(mainTracerState().needsRedraw);
    EXPECT_EQ(ns_render_options()->spine_shape, 40110u);

    // The palette and projection items show the current choice.
    EXPECT_TRUE(controller->getMenuItem(40015)->isChecked());
    controller->getMenuItem(40026)->trigger();
    EXPECT_FALSE(controller->getMenuItem(40015)->isChecked());
    EXPECT_TRUE(controller->getMenuItem(40026)->isChecked());
    EXPECT_EQ(workspacePaletteType(tracer->workspace()), 2u);
    controller->getMenuItem(40015)->trigger();
    EXPECT_TRUE(controller->getMenuItem(40039)->isChecked());
    controller->getMenuItem(40041)->trigger();
    EXPECT_EQ(tracer->mainRecord().viewPlane, kViewXZ);
    EXPECT_FALSE(controller->getMenuItem(40039)->isChecked());
    EXPECT_TRUE(controller->getMenuItem(40041)->isChecked());
    controller->getMenuItem(40039)->trigger();

    QAction* measure = controller->getMenuItem(40124);
    ASSERT_NE(measure, nullptr);
    measure->trigger();
    EXPECT_EQ(displayState().mouseMode, DISPLAY_TOOL_MEASURE);
    EXPECT_TRUE(measure->isChecked());
    measure->trigger();
    EXPECT_EQ(displayState().mouseMode, DISPLAY_TOOL_NONE);
    EXPECT_FALSE(measure->isChecked());
}

// With an image loaded every item is enabled but "Open..."; "Voxels" only when the
// configuration keeps spine voxels; "Brightness/Contrast..." for 8-bit images (this one is 16-bit).
TEST_F(TracerCommandTableTest, itemsEnabledWithAnImage)
{
    EXPECT_FALSE(controller->GetMenuItemEnabled(40001));
    EXPECT_FALSE(controller->GetMenuItemEnabled(40105));
    EXPECT_FALSE(controller->GetMenuItemEnabled(40104));
    for (const int64_t command : {40002, 40008, 40080, 40094, 40124, 40110, 40034, 40035})
        EXPECT_TRUE(controller->GetMenuItemEnabled(command)) << command;
    EXPECT_TRUE(controller->IsMenuItemChecked(40143));
}

// Regression: a start-up that failed went on to make the tracer window; now no window is made,
// and the next try after the configuration is mended opens it.
TEST_F(TracerCommandTableTest, failedStartUpMakesNoWindow)
{
    delete image;
    image = nullptr;
    qvDrainMainQueue();
    nsResetTracerStartup();
    QFile config(data.path() + QStringLiteral("/QvNeuron/config"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("[cpu]\ncount=99999999999\n");
    config.close();
    image = new SeqImageOffline(1);
    const QString title = QStringLiteral("refused");
    ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                   &title, 0),
              0);
    {
        NsMessageBoxAnswer ok(nsMb::IdOk);
        EXPECT_EQ(openNeuronTracingWindow(image), nullptr);
        ASSERT_EQ(ok.texts.size(), 1u);
        EXPECT_EQ(ok.texts[0].rfind("Unable to find program initialization data.", 0), 0u);
    }
    EXPECT_TRUE(neuronTracingWindowsOf(image).empty());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("[cpu]\ncount=1\n");
    config.close();
    EXPECT_NE(openNeuronTracingWindow(image), nullptr);
}

// "Close" from the menu: the window keeps only "Open...", "Contents..." and "About..."; "Open..."
// then reads the file the user picks into a new workspace, and the items come back.
TEST_F(TracerCommandTableTest, closeAndOpenFromTheFileMenu)
{
    controller->getMenuItem(40002)->trigger();
    qvDrainMainQueue();
    EXPECT_EQ(tracer->workspace(), nullptr);
    EXPECT_EQ(tracer->mainRecord().workspace, nullptr);
    for (const int64_t command : {40001, 40034, 40035})
        EXPECT_TRUE(controller->GetMenuItemEnabled(command)) << command;
    for (const int64_t command : {40002, 40008, 40124, 40094})
        EXPECT_FALSE(controller->GetMenuItemEnabled(command)) << command;
    const QString lsm = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/lsm/jimpipeline_test.lsm");
    QStringList asked;
    QvNeuronDisplayWindow::setOpenPanel([&](WindowNS*, const QString& title, const QStringList&) {
        asked << title;
        return lsm;
    });
    controller->getMenuItem(40001)->trigger();
    workspaceWaitProjections();
    qvDrainMainQueue();
    EXPECT_EQ(asked.size(), 1);
    ASSERT_NE(tracer->workspace(), nullptr);
    EXPECT_GT(ns_image_width(workspaceVolume(tracer->workspace())), 0u);
    EXPECT_FALSE(controller->GetMenuItemEnabled(40001));
    EXPECT_TRUE(controller->GetMenuItemEnabled(40002));
    EXPECT_EQ(tracer->window()->title(), lsm + QStringLiteral(" - QvNeuron"));
}

// A window whose image no longer keeps the record of its frame and channel takes no menu command.
TEST_F(TracerCommandTableTest, menuItemsOfAWindowWithoutItsRecordDoNothing)
{
    NsCommandRegistryGuard guard;
    recordInsteadOfRunning();
    QAction* item = controller->getMenuItem(40124);
    ASSERT_NE(item, nullptr);
    controller->performAction("menuItem:", item);
    EXPECT_EQ(arrivals.size(), 1u);
    for (int64_t i = 0; i < image->tracerRecords.count(); ++i)
        if (image->tracerRecords.elementAt(i)->channel == 0)
            image->tracerRecords.deleteAt(i--);
    arrivals.clear();
    controller->performAction("menuItem:", item);
    EXPECT_TRUE(arrivals.empty());
}

// The model jobs of the Run and Edit menus run behind the window's sheet on the workspace's model:
// with nothing to do they finish without a message.
TEST_F(TracerCommandTableTest, modelJobsFromTheMenusRunOnTheWorkspacesModel)
{
    NsMessageBoxAnswer boxes(nsMb::IdOk);
    for (const int64_t command : {40361, 40336}) {
        QAction* item = controller->getMenuItem(command);
        ASSERT_NE(item, nullptr);
        item->trigger();
        qvDrainMainQueue();
    }
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(guiProgressJobIsRunning());
}

// After "Close" no item of the window can be chosen but "Open..." and the help's two: nothing
// else has an image to work on, whatever query an item's command answers its enabling with.
TEST_F(TracerCommandTableTest, afterCloseOnlyOpenAndTheHelpItemsAreEnabled)
{
    controller->getMenuItem(40002)->trigger();
    qvDrainMainQueue();
    ASSERT_EQ(tracer->workspace(), nullptr);
    const std::set<int32_t> kept = {40001, 40034, 40035};
    for (const NsMenuItemInfo& row : nsMenuItems(nsDisplayMenuTables())) {
        QAction* item = controller->getMenuItem(row.command);
        ASSERT_NE(item, nullptr) << row.command;
        EXPECT_EQ(item->isEnabled(), kept.count(row.command) == 1) << row.command << " " << row.title;
    }
}

// Regression: closing the image cleared every check mark, but the refresh that follows each
// command and each menu's opening put those of the options back (palette, projection, the radio
// groups, the line width), so the disabled menus of a window without an image still showed them.
TEST_F(TracerCommandTableTest, RegressionAfterCloseNoItemIsChecked)
{
    ASSERT_TRUE(controller->getMenuItem(40015)->isChecked());
    controller->getMenuItem(40002)->trigger();
    qvDrainMainQueue();
    ASSERT_EQ(tracer->workspace(), nullptr);
    controller->refreshCommandStates();   // as when a menu opens
    for (const NsMenuItemInfo& row : nsMenuItems(nsDisplayMenuTables())) {
        QAction* item = controller->getMenuItem(row.command);
        ASSERT_NE(item, nullptr) << row.command;
        EXPECT_FALSE(item->isChecked()) << row.command << " " << row.title;
    }
    // The next image brings the marks of the options back.
    const QString lsm = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/lsm/jimpipeline_test.lsm");
    QvNeuronDisplayWindow::setOpenPanel([&](WindowNS*, const QString&, const QStringList&) { return lsm; });
    controller->getMenuItem(40001)->trigger();
    workspaceWaitProjections();
    qvDrainMainQueue();
    ASSERT_NE(tracer->workspace(), nullptr);
    for (const int64_t command : {40015, 40039, 40074})
        EXPECT_TRUE(controller->getMenuItem(command)->isChecked()) << command;
}
