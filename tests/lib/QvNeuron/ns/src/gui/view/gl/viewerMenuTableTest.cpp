// Every item of the 3-D viewer's menus reaches the viewer's handler through the 3-D window's
// command dispatch (one row per item), and the display window's viewer commands are the
// viewer's.

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewer3d.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "tests/lib/QvNeuron/ns/src/gui/view/gl/viewerConfigFixture.h"

#include "platform/gui/WindowNS.h"
#include "platform/gui/glSurfaceFormat.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

std::vector<int32_t> g_menuTableSeen;

void cancelDialog(QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("2"))->click(); }

void collectItems(QMenu* menu, std::vector<QAction*>* out)
{
    for (QAction* a : menu->actions()) {
        if (a->menu())
            collectItems(a->menu(), out);
        else if (!a->isSeparator())
            out->push_back(a);
    }
}

} // namespace

TEST(ViewerMenuTable, everyItemOfTheViewersMenusReachesTheViewersHandler)
{
    ViewerConfigFile config;
    NsCommandRegistryGuard registry;
    ViewerHooksGuard hooks;
    // Every item is chosen, Anti-Aliasing and the other display options too: the program-wide
    // options come back at the end for the tests that draw after this one.
    struct RenderOptionsKept {
        NsRenderOptions saved = *ns_render_options();
        ~RenderOptionsKept() { *ns_render_options() = saved; }
    } options;
    installViewer3dCommands();
    setProgramSurfaceFormat();
    oglState() = NsThreeDState{};
    ASSERT_EQ(ns_library_init(), 0u);
    _WorkspaceResource* ws = workspaceCreate("menus");
    ASSERT_EQ(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, 16, 16, 4, 1), 0u);
    ASSERT_EQ(workspaceSetVoxelSize(ws, 1.0f, 1.0f, 1.0f), 0u);
    QvNeuronOpenGLWindowController* c = qvNeuronShowThreeDView(ws, nullptr);
    ASSERT_NE(c, nullptr);
    viewer3dSetDialogProbe(cancelDialog);
    nsSetCommandObserver([](NsCommandScope scope, const NsCommandContext& context) {
        if (scope == NsCommandScope::ThreeD)
            g_menuTableSeen.push_back(context.command);
    });

    // The viewer's menus as the tracer lists them.
    const std::map<int32_t, const char*> rows = {
        {40061, "Lighting"},        {40163, "Anti-Aliasing"},  {40250, "Solid Background"},
        {40062, "Axes"},            {40376, "Grid"},           {40069, "Lowest"},
        {40066, "Low"},             {40067, "Medium"},         {40068, "High"},
        {40070, "Highest"},         {40063, "Image"},          {40324, "R.O.I."},
        {40325, "Image"},           {40326, "ROI."},           {40327, "Seed"},
        {40089, "Empty Nodes"},     {40090, "Non-Empty Nodes"}, {40091, "All Nodes"},
        {40088, "Off"},             {40335, "Reset XY (Axial)"}, {40340, "Reset ZY (Side)"},
        {40341, "Reset XZ (Side)"}, {40378, "Track"},          {40379, "Seed"},
        {40380, "Measure"},         {40381, "Spine"},          {40382, "Neurite"},
        {40383, "ROI"},             {40246, "Show"},           {40220, "Surface Only"},
        {40126, "Use Palette"},     {40377, "Use Point Pre-Rendering"}, {40353, "Threshold..."},
        {40362, "Opacity..."},      {40166, "Regenerate"},
    };
    std::vector<QAction*> items;
    collectItems(c->viewMenu(), &items);
    collectItems(c->volumeRenderingMenu(), &items);
    // In the tracer's order, with its titles and the Mode items' bare letters.
    const std::vector<NsMenuItemInfo> listed = nsMenuItems(nsThreeDMenuTables());
    ASSERT_EQ(items.size(), listed.size());
    for (size_t k = 0; k < items.size(); ++k) {
        EXPECT_EQ(items[k]->data().toInt(), listed[k].command) << k;
        EXPECT_EQ(items[k]->text(), QString::fromUtf8(listed[k].title)) << k;
        const QString key = listed[k].key ? QString(QChar::fromLatin1(listed[k].key)).toUpper() : QString();
        EXPECT_EQ(items[k]->shortcut().toString(), key) << listed[k].title;
    }
    EXPECT_EQ(c->volumeRenderingMenu()->actions().front()->text(), QStringLiteral("Threshold..."));
    std::set<int32_t> found;
    for (QAction* a : items) {
        const int32_t tag = a->data().toInt();
        found.insert(tag);
        ASSERT_TRUE(rows.count(tag)) << "an item the viewer does not list: " << tag;
        EXPECT_EQ(a->text(), QString::fromUtf8(rows.at(tag))) << tag;
        g_menuTableSeen.clear();
        a->trigger();
        EXPECT_EQ(g_menuTableSeen, std::vector<int32_t>{tag}) << rows.at(tag);
        const NsCommand* entry = nsFindCommand(NsCommandScope::ThreeD, tag);
        ASSERT_NE(entry, nullptr) << tag;
        EXPECT_STREQ(entry->owner, "viewer") << tag;
    }
    EXPECT_EQ(found.size(), rows.size());
    for (int32_t display : {40033, 40318, 40346}) {
        const NsCommand* entry = nsFindCommand(NsCommandScope::Display, display);
        ASSERT_NE(entry, nullptr) << display;
        EXPECT_STREQ(entry->owner, "viewer") << display;
    }

    viewer3dSetDialogProbe(nullptr);
    c->window()->close();
    delete c;
    oglState() = NsThreeDState{};
    workspaceFree(ws);
}
