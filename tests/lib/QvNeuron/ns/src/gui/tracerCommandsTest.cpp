// The tracer's command dispatch without windows: the registry's scopes and ranges, the radio
// groups and flags, the mouse modes and projections, the menu tables, the keyboard's table, the
// status bar text and the marking of SWC points.

#include "lib/QvNeuron/ns/src/gui/nscommands.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstatusbar.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <gtest/gtest.h>

#include <Qt>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The record of a tracer window with a workspace, its menus' check marks kept in a map.
struct CommandRecord {
    tagMainWindow record;
    std::map<int32_t, bool> checked;
    int repaints = 0;
    int32_t displayMode = -1;
    CommandRecord()
    {
        record.workspace = reinterpret_cast<_WorkspaceResource*>(uintptr_t(0x1000));   // never read here
        record.host.checkMenuItem = [this](int32_t c, bool on) { checked[c] = on; };
        record.host.isMenuItemChecked = [this](int32_t c) { return checked.count(c) && checked[c]; };
        record.host.repaintDisplay = [this] { ++repaints; };
        record.host.displayMouseMode = [this] { return displayMode; };
        record.host.sendToDisplay = [this](uint32_t message, intptr_t, intptr_t lParam) -> intptr_t {
            if (message == kMainMsgSetMouseMode)
                displayMode = int32_t(lParam);
            return 0;
        };
    }
    NsCommandContext context(int32_t command, int32_t notify = 0)
    {
        NsCommandContext c;
        c.record = &record;
        c.command = command;
        c.notify = notify;
        return c;
    }
};

struct TracerCommandsTest : ::testing::Test {
    NsCommandRegistryGuard registry;
    NsRenderOptions savedOptions = *ns_render_options();
    MainTracerState savedState = mainTracerState();
    // The workspaces some tests create need the library's pixel procedures.
    static void SetUpTestSuite() { ASSERT_FALSE(ns_error_is_failure(ns_library_init())); }
    void SetUp() override { installDispatcherCommands(); }
    void TearDown() override
    {
        *ns_render_options() = savedOptions;
        mainTracerState() = savedState;
    }
};

} // namespace

TEST_F(TracerCommandsTest, numbersOutsideTheirScopeReachNoHandler)
{
    int ran = 0;
    int observed = 0;
    const NsCommandHandler count = [&](const NsCommandContext&) { ++ran; };
    EXPECT_FALSE(nsRegisterCommand(NsCommandScope::Display, 4175, "test", count));
    EXPECT_FALSE(nsRegisterCommand(NsCommandScope::Display, 40388, "test", count));
    EXPECT_FALSE(nsRegisterCommand(NsCommandScope::Display, 11012, "test", count));
    EXPECT_FALSE(nsRegisterCommand(NsCommandScope::ThreeD, 11000, "test", count));
    EXPECT_FALSE(nsRegisterCommand(NsCommandScope::ThreeD, 4167, "test", count));
    const struct {
        NsCommandScope scope;
        int32_t command;
        bool inScope;
    } rows[] = {
        {NsCommandScope::Display, 40001, true}, {NsCommandScope::Display, 40387, true},
        {NsCommandScope::Display, 40000, false}, {NsCommandScope::Display, 40388, false},
        {NsCommandScope::Display, 11000, true}, {NsCommandScope::Display, 11011, true},
        {NsCommandScope::Display, 10999, false}, {NsCommandScope::Display, 11012, false},
        {NsCommandScope::Display, 4167, true},  {NsCommandScope::Display, 4174, true},
        {NsCommandScope::Display, 4175, false}, {NsCommandScope::Display, 4166, false},
        {NsCommandScope::ThreeD, 40378, true},  {NsCommandScope::ThreeD, 11001, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(nsCommandInScope(row.scope, row.command), row.inScope) << row.command;
    nsSetCommandObserver([&](NsCommandScope, const NsCommandContext&) { ++observed; });
    NsCommandContext c;
    c.command = 4175;
    EXPECT_FALSE(nsDispatchCommand(NsCommandScope::Display, c));
    EXPECT_EQ(observed, 0);
    // In range without a handler: seen, nothing done ("Colors..." and "Model Info...").
    for (const int32_t command : {40042, 40164}) {
        c.command = command;
        EXPECT_FALSE(nsDispatchCommand(NsCommandScope::Display, c));
    }
    EXPECT_EQ(observed, 2);
    EXPECT_EQ(ran, 0);
}

TEST_F(TracerCommandsTest, theLastRegistrationWinsAndTheGuardPutsTheFirstBack)
{
    std::vector<std::string> calls;
    nsRegisterCommand(NsCommandScope::Display, 40164, "first", [&](const NsCommandContext&) { calls.push_back("first"); });
    {
        NsCommandRegistryGuard inner;
        nsRegisterCommand(NsCommandScope::Display, 40164, "second",
                          [&](const NsCommandContext&) { calls.push_back("second"); });
        NsCommandContext c;
        c.command = 40164;
        EXPECT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
        EXPECT_STREQ(nsFindCommand(NsCommandScope::Display, 40164)->owner, "second");
    }
    NsCommandContext c;
    c.command = 40164;
    EXPECT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));
    // A handler may take itself away while it runs.
    nsRegisterCommand(NsCommandScope::Display, 40164, "once", [&](const NsCommandContext& ctx) {
        nsUnregisterCommand(NsCommandScope::Display, ctx.command);
        calls.push_back("once");
    });
    EXPECT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
    EXPECT_FALSE(nsDispatchCommand(NsCommandScope::Display, c));
    EXPECT_EQ(calls.back(), "once");
}

// The four radio groups keep the chosen command as the setting; the checked item again changes
// nothing and redraws nothing.
TEST_F(TracerCommandsTest, radioGroupsStoreTheChosenCommandAndMoveTheCheckMark)
{
    CommandRecord r;
    const struct {
        int32_t initial, chosen;
        uint32_t NsRenderOptions::*reg;
    } rows[] = {
        {40298, 40110, &NsRenderOptions::spine_shape},
        {40183, 40259, &NsRenderOptions::vertex_color_scheme},
        {40187, 40188, &NsRenderOptions::edge_color_scheme},
        {40230, 40328, &NsRenderOptions::spine_color_scheme},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(ns_render_options()->*row.reg, uint32_t(row.initial));
        r.checked[row.initial] = true;
        r.repaints = 0;
        ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, r.context(row.initial)));
        EXPECT_EQ(r.repaints, 0) << row.initial;
        EXPECT_TRUE(r.checked[row.initial]);
        ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, r.context(row.chosen)));
        EXPECT_EQ(ns_render_options()->*row.reg, uint32_t(row.chosen));
        EXPECT_FALSE(r.checked[row.initial]) << row.initial;
        EXPECT_TRUE(r.checked[row.chosen]);
        EXPECT_EQ(r.repaints, 1);
        EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, r.context(row.chosen)), std::optional<bool>(true));
        EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, r.context(row.initial)), std::optional<bool>(false));
    }
}

// Regression: the palette check mark stayed on the palette chosen for the last image, while the
// image opened since is drawn with its own ("Standard").
TEST_F(TracerCommandsTest, thePaletteCheckMarkFollowsThePaletteOfTheOpenImage)
{
    CommandRecord r;
    auto on = [&r](_WorkspaceResource* ws, int32_t command) {
        NsCommandContext c = r.context(command);
        c.workspace = ws;
        return c;
    };
    _WorkspaceResource* first = workspaceCreate(nullptr);
    ASSERT_NE(first, nullptr);
    r.record.workspace = first;
    ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, on(first, 40364)));   // Red
    ASSERT_EQ(workspacePaletteType(first), 6u);
    EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, on(first, 40364)), std::optional<bool>(true));
    EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, on(first, 40015)), std::optional<bool>(false));
    r.record.workspace = nullptr;
    workspaceStopProjections();
    workspaceFree(first);

    _WorkspaceResource* next = workspaceCreate(nullptr);
    ASSERT_NE(next, nullptr);
    r.record.workspace = next;
    EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, on(next, 40364)), std::optional<bool>(false));
    EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, on(next, 40015)), std::optional<bool>(true));
    ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, on(next, 40364)));
    EXPECT_EQ(workspacePaletteType(next), 6u);
    EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, on(next, 40364)), std::optional<bool>(true));
    r.record.workspace = nullptr;
    workspaceStopProjections();
    workspaceFree(next);
}

// Regression: View > Image was never checked, so every image opened with its layer shown under
// an unchecked item; the mark follows the layer of the open image.
TEST_F(TracerCommandsTest, theImageLayerCheckMarksFollowTheLayersOfTheOpenImage)
{
    CommandRecord r;
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    r.record.workspace = ws;
    const struct {
        int32_t command;
        uint32_t bits;
    } rows[] = {{40009, kWorkspaceImageLayer}, {40010, 2u}};
    for (const auto& row : rows) {
        NsCommandContext c = r.context(row.command);
        c.workspace = ws;
        ASSERT_EQ(workspaceDisplayFlag(ws, row.bits), 1) << row.command;
        EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, c), std::optional<bool>(true)) << row.command;
        ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
        ASSERT_EQ(workspaceDisplayFlag(ws, row.bits), 0) << row.command;
        EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, c), std::optional<bool>(false)) << row.command;
        ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
        EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, c), std::optional<bool>(true)) << row.command;
    }
    NsCommandContext none = r.context(40009);
    EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, none), std::optional<bool>(false));
    r.record.workspace = nullptr;
    workspaceStopProjections();
    workspaceFree(ws);
}

TEST_F(TracerCommandsTest, flagsFlipTheirSettingAndOnlyTwoOfThemRedraw)
{
    CommandRecord r;
    const struct {
        int32_t command;
        int32_t NsRenderOptions::*flag;
        int32_t initial;
        bool redraws;
    } rows[] = {
        {40123, &NsRenderOptions::grafter_switch, 1, false},
        {40252, &NsRenderOptions::grafter_chain_points, 1, false},
        {40265, &NsRenderOptions::unassigned_maxima, 0, true},
        {40266, &NsRenderOptions::unassigned_all, 0, true},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(ns_render_options()->*row.flag, row.initial) << row.command;
        r.repaints = 0;
        nsDispatchCommand(NsCommandScope::Display, r.context(row.command));
        EXPECT_EQ(ns_render_options()->*row.flag, 1 - row.initial);
        EXPECT_EQ(r.checked[row.command], row.initial == 0);
        EXPECT_EQ(r.repaints, row.redraws ? 1 : 0) << row.command;
        nsDispatchCommand(NsCommandScope::Display, r.context(row.command));
        EXPECT_EQ(ns_render_options()->*row.flag, row.initial);
    }
}

// A "Mode" item whose item is checked turns the mode off; the tool buttons select their mode,
// except the track button, which acts like its item.
TEST_F(TracerCommandsTest, modeItemsToggleAndToolButtonsSelect)
{
    CommandRecord r;
    nsDispatchCommand(NsCommandScope::Display, r.context(40124));
    EXPECT_EQ(r.displayMode, kToolMeasure);
    EXPECT_TRUE(r.checked[40124]);
    nsDispatchCommand(NsCommandScope::Display, r.context(40124));
    EXPECT_EQ(r.displayMode, kToolNone);
    EXPECT_FALSE(r.checked[40124]);
    // The measure button with notify 1 selects, twice over.
    for (int i = 0; i < 2; ++i) {
        nsDispatchCommand(NsCommandScope::Display, r.context(11003, 1));
        EXPECT_EQ(r.displayMode, kToolMeasure);
    }
    // The track button toggles like "Track".
    nsDispatchCommand(NsCommandScope::Display, r.context(11001, 1));
    EXPECT_EQ(r.displayMode, kToolTrack);
    nsDispatchCommand(NsCommandScope::Display, r.context(11001, 1));
    EXPECT_EQ(r.displayMode, kToolNone);
}

TEST_F(TracerCommandsTest, projectionItemsMoveTheirCheckMark)
{
    CommandRecord r;
    r.checked[40039] = true;
    nsDispatchCommand(NsCommandScope::Display, r.context(40040));
    EXPECT_EQ(r.record.viewPlane, kViewZY);
    EXPECT_FALSE(r.checked[40039]);
    EXPECT_TRUE(r.checked[40040]);
    nsDispatchCommand(NsCommandScope::Display, r.context(11011));
    EXPECT_EQ(r.record.viewPlane, kViewXZ);
    EXPECT_FALSE(r.checked[40040]);
    EXPECT_TRUE(r.checked[40041]);
}

// The menus as the display window and the 3-D window show them: every item once, with a title,
// keys only on the items that have them, each command in its window's scope.
TEST_F(TracerCommandsTest, menuTablesHoldEveryItemOnce)
{
    const std::vector<NsMenuItemInfo> display = nsMenuItems(nsDisplayMenuTables());
    const std::vector<NsMenuItemInfo> threeD = nsMenuItems(nsThreeDMenuTables());
    EXPECT_EQ(nsDisplayMenuTables().size(), 6u);
    EXPECT_EQ(nsThreeDMenuTables().size(), 2u);
    std::set<int32_t> seen;
    std::map<char, int32_t> keys;
    for (const NsMenuItemInfo& i : display) {
        EXPECT_TRUE(seen.insert(i.command).second) << i.command;
        EXPECT_TRUE(nsCommandInScope(NsCommandScope::Display, i.command)) << i.command;
        EXPECT_TRUE(i.title && *i.title);
        if (i.key)
            keys[i.key] = i.command;
    }
    EXPECT_EQ(keys, (std::map<char, int32_t>{{'j', 40257}, {'z', 40005}, {'t', 40006}, {'e', 40093}, {'m', 40124},
                                             {'i', 40234}, {'u', 40240}, {'r', 40320}, {'g', 40373}, {'n', 40008},
                                             {'s', 40080}}));
    EXPECT_EQ(display.size(), 179u);
    for (const NsMenuItemInfo& i : threeD)
        EXPECT_TRUE(nsCommandInScope(NsCommandScope::ThreeD, i.command)) << i.command;
    EXPECT_EQ(threeD.size(), 35u);
    // Submenus are closed in every table.
    for (const auto* tables : {&nsDisplayMenuTables(), &nsThreeDMenuTables()})
        for (const NsMenuTable& t : *tables) {
            int depth = 0;
            for (size_t k = 0; k < t.count; ++k) {
                depth += t.entries[k].kind == NsMenuEntry::Submenu;
                depth -= t.entries[k].kind == NsMenuEntry::SubmenuEnd;
                ASSERT_GE(depth, 0) << t.name;
            }
            EXPECT_EQ(depth, 0) << t.name;
        }
}

// The keys that stand for menu commands, with the conditions the keyboard's table sets.
TEST_F(TracerCommandsTest, keysSendTheirMenuCommands)
{
    const struct {
        uint32_t key;
        bool control;
        int32_t mode;
        bool workspace;
        int32_t command;
    } rows[] = {
        {27, false, 0, true, 40247},  {46, false, 0, true, 40239},  {'A', true, 0, true, 40248},
        {'A', false, 0, true, 40152}, {'C', false, 0, true, 40236}, {'E', false, 0, true, 40093},
        {'F', false, 0, true, 40013}, {'G', false, 0, true, 40373}, {'I', false, 0, true, 40234},
        {'J', false, 5, true, 40257}, {'J', false, 7, true, 40257}, {'J', false, 0, true, 0},
        {'J', false, 3, true, 0},     {'M', false, 0, true, 40124}, {'N', false, 0, true, 40008},
        {'O', true, 0, false, 40001}, {'O', true, 0, true, 0},      {'O', false, 0, false, 0},
        {'R', false, 0, true, 40320}, {'S', false, 0, true, 40080}, {'S', true, 0, true, 40032},
        {'T', false, 0, true, 40006}, {'U', false, 0, true, 40240}, {'V', false, 0, true, 0},
        {'Z', false, 0, true, 40005}, {112, false, 0, false, 40034}, {114, false, 0, true, 40346},
        {115, false, 0, true, 40318}, {116, false, 0, true, 40155}, {119, false, 0, true, 40132},
        {120, false, 0, true, 40323}, {'N', false, 0, false, 0},    {'L', false, 0, true, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(nsKeyCommand(row.key, row.control, row.mode, row.workspace), row.command)
            << row.key << " control " << row.control << " mode " << row.mode;
}

TEST_F(TracerCommandsTest, qtKeysAndTypedCharactersBecomeVirtualKeys)
{
    EXPECT_EQ(nsKeyVirtualCode(Qt::Key_N, false), 'N');
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_N, false), 0);   // letters arrive as characters
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_F1, false), 112);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_F12, false), 123);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_PageUp, false), 33);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_Home, false), 36);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_Delete, false), 46);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_Plus, true), 107);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_Minus, true), 109);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_Plus, false), 0);
    EXPECT_EQ(nsKeySpecialVirtualCode(Qt::Key_Alt, false), 18);
    EXPECT_EQ(nsKeyFromCharacter('s'), uint32_t('S'));
    EXPECT_EQ(nsKeyFromCharacter('+'), 187u);
    EXPECT_EQ(nsKeyFromCharacter('='), 187u);
    EXPECT_EQ(nsKeyFromCharacter('-'), 189u);
    // Characters that share a code with a key stand for nothing: "." is no Delete, "p" no F1.
    EXPECT_EQ(nsKeyFromCharacter('.'), 0u);
    EXPECT_EQ(nsKeyFromCharacter('p' - 'a' + 'A'), uint32_t('P'));
    EXPECT_EQ(nsKeyFromCharacter('!'), 0u);
}

// The status bar: part 0, then a blank and each of parts 1 to 8, empty ones too.
TEST_F(TracerCommandsTest, statusBarPartsKeepTheirBlanks)
{
    QStringList parts;
    for (int i = 0; i < kNsStatusParts; ++i)
        parts << QString();
    parts[3] = QStringLiteral("abc");
    EXPECT_EQ(nsStatusBarText(parts), QStringLiteral("   abc     "));
    EXPECT_EQ(nsStatusBarText({}), QString(8, QLatin1Char(' ')));
    parts[0] = QStringLiteral("x");
    parts[8] = QStringLiteral("y");
    EXPECT_EQ(nsStatusBarText(parts), QStringLiteral("x   abc     y"));
}

TEST_F(TracerCommandsTest, setStatusBarTextReachesOnlyPartsZeroToEight)
{
    const NsDisplayHooks saved = displayHooks();
    std::vector<std::pair<int, std::string>> set;
    NsDisplayHooks h = saved;
    static std::vector<std::pair<int, std::string>>* sink = nullptr;
    sink = &set;
    h.statusField = [](const char* text, int part) { sink->emplace_back(part, text); };
    displaySetHooks(h);
    setStatusBarText("seed", 0);
    setStatusBarText(nullptr, 8);
    setStatusBarText("never", 9);
    setStatusBarText("never", -1);
    setStatusBarTextf(2, "%d voxels", 12);
    displaySetHooks(saved);
    sink = nullptr;
    EXPECT_EQ(set, (std::vector<std::pair<int, std::string>>{{0, "seed"}, {8, ""}, {2, "12 voxels"}}));
}

namespace {
NsSwcPoint swcPoint(int32_t index, int32_t type, double x, double y, int32_t parent)
{
    NsSwcPoint p;
    p.index = index;
    p.type = type;
    p.x = x;
    p.y = y;
    p.parent = parent;
    return p;
}
} // namespace

TEST_F(TracerCommandsTest, swcPointsAreMarkedAsEndsForksAndBranches)
{
    // 1 soma; 2 has two children (a fork); 3 three children (listed); the leaves become ends.
    std::vector<NsSwcPoint> points = {
        swcPoint(1, 1, 0, 0, -1), swcPoint(2, 3, 1, 0, 1), swcPoint(3, 3, 2, 0, 2), swcPoint(4, 3, 2, 5, 2),
        swcPoint(5, 3, 3, 0, 3),  swcPoint(6, 3, 3, 1, 3), swcPoint(7, 3, 3, 2, 3),
    };
    NsSwcBranchPoints branches;
    EXPECT_EQ(markSwcPoints(points, &branches), 0);
    std::vector<int32_t> types;
    for (const NsSwcPoint& p : points)
        types.push_back(p.type);
    EXPECT_EQ(types, (std::vector<int32_t>{1, 5, 3, 6, 6, 6, 6}));
    EXPECT_EQ(branches.points, (std::vector<std::pair<double, double>>{{2, 0}}));

    // One soma and a point with two children: the point is a fork, nothing listed.
    std::vector<NsSwcPoint> simple = {swcPoint(1, 1, 0, 0, -1), swcPoint(2, 3, 1, 1, 1), swcPoint(3, 3, 2, 2, 2),
                                      swcPoint(4, 3, 3, 3, 2)};
    NsSwcBranchPoints none;
    markSwcPoints(simple, &none);
    EXPECT_EQ(simple[1].type, 5);
    EXPECT_TRUE(none.points.empty());

    // The second and third soma points are listed.
    std::vector<NsSwcPoint> somas = {swcPoint(1, 1, 0, 0, -1), swcPoint(2, 1, 4, 4, 1), swcPoint(3, 1, 5, 5, 2),
                                     swcPoint(4, 3, 6, 6, 3)};
    NsSwcBranchPoints listed;
    markSwcPoints(somas, &listed);
    EXPECT_EQ(listed.points, (std::vector<std::pair<double, double>>{{4, 4}, {5, 5}}));
    EXPECT_EQ(somas[3].type, 6);
    // A list that reports an error answers 256.
    NsSwcBranchPoints failed;
    failed.errors = 1;
    EXPECT_EQ(markSwcPoints(somas, &failed), 256);
}

// A click on the viewport's top row is unprojected at window y' = height - 1.
TEST_F(TracerCommandsTest, pickRayOfTheTopRowUsesTheLastWindowRow)
{
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int32_t viewport[4] = {0, 0, 100, 50};
    NsRay3d ray;
    NsSegment3d segment;
    ASSERT_TRUE(unprojectRaySegment(10, 0, identity, identity, viewport, &ray, &segment));
    // With identity matrices window y' = 49 is NDC 2 * 49 / 50 - 1.
    EXPECT_DOUBLE_EQ(segment.P1.y, 2.0 * 49 / 50 - 1);
    EXPECT_DOUBLE_EQ(segment.P1.x, 2.0 * 10 / 100 - 1);
    EXPECT_DOUBLE_EQ(segment.P1.z, -1);
    EXPECT_DOUBLE_EQ(segment.P2.z, 1);
    EXPECT_DOUBLE_EQ(ray.D.z, 1);
    NsRay3d only;
    ASSERT_TRUE(unprojectRay(10, 0, identity, identity, viewport, &only));
    EXPECT_DOUBLE_EQ(only.O.y, segment.P1.y);
}

// The picked voxel lies in the middle of the bright slab along the ray: the splat on the slab's
// top gives the hit, the target burst runs down through the slab to where it ends.
TEST(TracerPickVolumeVoxel, pickedVoxelIsTheMiddleOfTheBrightStructureAlongTheRay)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    ASSERT_FALSE(ns_error_is_failure(ns_rayburst_init_tables()));
    NsImage volume;
    ns_image_construct(&volume);
    ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(&volume, NS_PIXEL_LUM_U8, 40, 40, 20, 1)));
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&volume));
    for (uint64_t z = 0; z < 20; ++z)
        for (uint64_t y = 0; y < 40; ++y)
            for (uint64_t x = 0; x < 40; ++x)
                p[(z * 40 + y) * 40 + x] = x >= 15 && x <= 25 && y >= 15 && y <= 25 && z >= 6 && z <= 13 ? 200 : 10;
    NsVoxelInfo info;
    const NsVector3f size = {1.0f, 1.0f, 1.0f};
    ns_voxel_info_construct(&info, &size);
    NsSplat top = {};
    top.x = 20, top.y = 20, top.z = 13;
    NsSplats set;
    ns_splats_construct(&set);
    set.sorted[0] = &top;
    set.count = 1;
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, nullptr, nullptr, nullptr, nullptr);
    const NsRay3d down = {{20.0, 20.0, 100.0}, {0, 0, -1}};
    const NsBox3s all = {{0, 0, 0, 0}, {39, 39, 19, 0}};
    int16_t v[3] = {-1, -1, -1};
    int32_t found = 7;
    EXPECT_EQ(pickVolumeVoxel(&info, &volume, &all, &set, &down, v, &found, &progress), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(v[0], 20);
    EXPECT_EQ(v[1], 20);
    // Between the top (13) and the bottom (6) of the slab, near its middle.
    EXPECT_GE(v[2], 8);
    EXPECT_LE(v[2], 11);
    // A region that leaves out the hit voxel picks nothing.
    const NsBox3s lower = {{0, 0, 0, 0}, {39, 39, 12, 0}};
    EXPECT_EQ(pickVolumeVoxel(&info, &volume, &lower, &set, &down, v, &found, &progress), 0u);
    EXPECT_EQ(found, 0);
    // A ray that meets no splat picks nothing.
    const NsRay3d away = {{2.0, 2.0, 100.0}, {0, 0, -1}};
    EXPECT_EQ(pickVolumeVoxel(&info, &volume, &all, &set, &away, v, &found, &progress), 0u);
    EXPECT_EQ(found, 0);
    set.sorted[0] = nullptr;
    set.count = 0;
    ns_splats_destruct(&set);
    ns_image_destruct(&volume);
}

// The 3-D tools' finder job, as the viewer's host runs it on the tracer's workspace: a click on a
// bright slab seen from above lands in the slab's middle, not on its top face where the ray first
// meets a splat, and never outside the region the rendering was projected from.
TEST(TracerPickVolumeVoxel, theViewersFinderJobPicksTheMiddleOfTheSlabInTheProjectedRegion)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    ASSERT_FALSE(ns_error_is_failure(ns_rayburst_init_tables()));
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    NsImage* volume = workspaceVolume(ws);
    ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(volume, NS_PIXEL_LUM_U8, 40, 40, 20, 1)));
    auto* p = static_cast<uint8_t*>(ns_image_pixels(volume));
    for (uint64_t z = 0; z < 20; ++z)
        for (uint64_t y = 0; y < 40; ++y)
            for (uint64_t x = 0; x < 40; ++x)
                p[(z * 40 + y) * 40 + x] = x >= 15 && x <= 25 && y >= 15 && y <= 25 && z >= 6 && z <= 13 ? 200 : 10;
    ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws, 1.0f, 1.0f, 1.0f)));
    *workspaceRoi(ws) = {{0, 0, 0, 0}, {39, 39, 19, 0}};
    *workspaceProjectedRoi(ws) = {{0, 0, 0, 0}, {39, 39, 19, 0}};

    // The rendering's splat on the slab's top face, under the ray.
    Viewer3dSplatState& rendered = viewer3dSplats();
    const Viewer3dSplatState saved = rendered;
    NsSplat top = {};
    top.x = 20, top.y = 20, top.z = 13;
    ns_splats_construct(&rendered.splats);
    rendered.splats.sorted[0] = &top;
    rendered.splats.count = 1;
    rendered.ready = true;

    NsWorkspaceThreeDHost host(ws);
    _OpenGLWindow r;
    oglWindowInit(&r, nullptr, nullptr);
    r.ray = {{20.0, 20.0, 100.0}, {0, 0, -1}};
    ASSERT_TRUE(host.runFinderJob(&r));
    EXPECT_EQ(r.pickFound, 1);
    EXPECT_EQ(r.pickVoxel[0], 20);
    EXPECT_EQ(r.pickVoxel[1], 20);
    EXPECT_GE(r.pickVoxel[2], 8);
    EXPECT_LE(r.pickVoxel[2], 11);

    // The projections were made of slices 0 to 12 only: the top face lies outside, nothing is found.
    workspaceProjectedRoi(ws)->c2.z = 12;
    r.pickVoxel[0] = r.pickVoxel[1] = r.pickVoxel[2] = -1;
    ASSERT_TRUE(host.runFinderJob(&r));
    EXPECT_EQ(r.pickFound, 0);

    rendered.splats.sorted[0] = nullptr;
    rendered.splats.count = 0;
    ns_splats_destruct(&rendered.splats);
    rendered = saved;
    workspaceFree(ws);
}

// "+" and "-" in Measure mode scale the last sample's section width to 105 % and 95 %; arrows do
// nothing in Zoom mode; no key acts while a drag is tracked.
TEST(TracerKeys, plusAndMinusScaleTheLastSampleInMeasureModeOnly)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    tagMainWindow record;
    record.workspace = ws;
    tagMainWindow* savedRecord = mainWindowRecord();
    setMainWindowRecord(&record);
    NsDisplayState& s = displayState();
    const int32_t savedMode = s.mouseMode;
    NsSampler* sampler = workspaceSampler(ws);
    ASSERT_NE(sampler, nullptr);
    nssamplertype node = nullptr;
    ASSERT_FALSE(ns_error_is_failure(ns_sampler_add(sampler, &node)));
    ns_sample(node)->radius = 10.0f;

    s.mouseMode = DISPLAY_TOOL_MEASURE;
    EXPECT_EQ(appKeyDown(107), 0);
    EXPECT_FLOAT_EQ(ns_sample_get_radius(node), 10.5f);
    appKeyDown(189);
    EXPECT_FLOAT_EQ(ns_sample_get_radius(node), 10.5f * 0.95f);
    s.mouseMode = DISPLAY_TOOL_ZOOM;
    const float before = ns_sample_get_radius(node);
    for (const uint64_t key : {37u, 38u, 39u, 40u, 107u, 187u})
        appKeyDown(key);
    EXPECT_FLOAT_EQ(ns_sample_get_radius(node), before);
    s.mouseMode = DISPLAY_TOOL_MEASURE;
    s.buttonDown = 1;
    appKeyDown(107);
    s.buttonDown = 0;
    EXPECT_FLOAT_EQ(ns_sample_get_radius(node), before);
    // Option: 1 outside Zoom mode, 0 in it; without an image 1.
    EXPECT_EQ(appKeyDown(18), 1);
    EXPECT_EQ(appKeyUp(18), 1);
    s.mouseMode = DISPLAY_TOOL_ZOOM;
    EXPECT_EQ(appKeyDown(18), 0);
    EXPECT_EQ(appKeyUp(18), 0);
    EXPECT_EQ(appKeyUp(65), 0);
    record.workspace = nullptr;
    EXPECT_EQ(appKeyDown(18), 1);

    s.mouseMode = savedMode;
    s.optionDown = 0;
    s.zoomOut = 0;
    setMainWindowRecord(savedRecord);
    workspaceFree(ws);
}

// "-" in Measure mode shrinks the last sample's section no narrower than half the smallest voxel
// size, whatever its depth.
TEST(TracerKeys, minusNeverTakesTheSectionBelowHalfTheSmallestVoxel)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    const NsVector3f size = {0.2f, 0.25f, 0.6f};
    ASSERT_FALSE(ns_error_is_failure(ns_voxel_info_construct(&workspaceSettings(ws)->voxel_info, &size)));
    tagMainWindow record;
    record.workspace = ws;
    tagMainWindow* savedRecord = mainWindowRecord();
    setMainWindowRecord(&record);
    NsDisplayState& s = displayState();
    const int32_t savedMode = s.mouseMode;
    nssamplertype node = nullptr;
    ASSERT_FALSE(ns_error_is_failure(ns_sampler_add(workspaceSampler(ws), &node)));
    ns_sample(node)->radius = 1.0f;
    s.mouseMode = DISPLAY_TOOL_MEASURE;
    for (int i = 0; i < 100; ++i)
        appKeyDown(109);
    EXPECT_FLOAT_EQ(2.0f * ns_sample_get_radius(node), 0.1f);
    appKeyDown(187);
    EXPECT_FLOAT_EQ(2.0f * ns_sample_get_radius(node), 0.105f);
    s.mouseMode = savedMode;
    setMainWindowRecord(savedRecord);
    workspaceFree(ws);
}

namespace {
int g_viewerOptionCallbacks = 0;
void countViewerOption(_OpenGLWindow*, void*) { ++g_viewerOptionCallbacks; }
} // namespace

// The 3-D viewer's keys are the tracer's: a typed letter and a function key sent to the viewer's
// window reach their display window command once, F11 starts the rotation, and Option is the
// shared handler's (outside Zoom mode it answers 1, so the viewer's own key callback is skipped).
TEST(TracerKeys, theViewersKeysReachTheTracersCommandsOnce)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    tagMainWindow record;
    record.workspace = ws;
    tagMainWindow* savedRecord = mainWindowRecord();
    setMainWindowRecord(&record);
    NsKeyHooks& hooks = nsKeyHooks();
    const NsKeyHooks savedHooks = hooks;
    hooks = NsKeyHooks{};
    std::vector<int32_t> sent;
    int spins = 0;
    hooks.sendCommand = [&sent](int32_t command) { sent.push_back(command); };
    hooks.startSpin = [&spins] { ++spins; };
    NsDisplayState& s = displayState();
    const int32_t savedMode = s.mouseMode;
    s.mouseMode = DISPLAY_TOOL_TRACK;
    {
        NsWorkspaceThreeDHost host(ws);
        _OpenGLWindow r;
        oglWindowInit(&r, nullptr, nullptr);
        oglState() = NsThreeDState{};
        oglState().current = &r;
        oglState().host = &host;
        r.keyHandlers[18] = countViewerOption;
        g_viewerOptionCallbacks = 0;

        const struct {
            uint32_t message;
            uint64_t key;
            std::vector<int32_t> commands;
        } rows[] = {
            {uint32_t(nsMsg::KeyDown), 'e', {40093}},       {uint32_t(nsMsg::KeyDown), 'N', {40008}},
            {uint32_t(nsMsg::SpecialKeyDown), 116, {40155}}, {uint32_t(nsMsg::SpecialKeyDown), 46, {40239}},
            {uint32_t(nsMsg::KeyUp), 'e', {}},              {uint32_t(nsMsg::KeyDown), '.', {}},
            {uint32_t(nsMsg::KeyDown), 'j', {}},            {uint32_t(nsMsg::KeyDown), 'p', {}},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(row.message) + " key " + std::to_string(row.key));
            sent.clear();
            oglWindowProc(&r, row.message, row.key, 0);
            EXPECT_EQ(sent, row.commands);
        }
        oglWindowProc(&r, uint32_t(nsMsg::SpecialKeyDown), 122, 0);
        EXPECT_EQ(spins, 1);

        EXPECT_EQ(oglWindowProc(&r, uint32_t(nsMsg::SpecialKeyDown), 18, 0), 0);
        EXPECT_EQ(s.optionDown, 1);
        EXPECT_EQ(g_viewerOptionCallbacks, 0);
        oglWindowProc(&r, uint32_t(nsMsg::SpecialKeyUp), 18, 0);
        EXPECT_EQ(s.optionDown, 0);
        s.mouseMode = DISPLAY_TOOL_ZOOM;
        oglWindowProc(&r, uint32_t(nsMsg::SpecialKeyDown), 18, 0);
        EXPECT_EQ(g_viewerOptionCallbacks, 1);
        oglWindowProc(&r, uint32_t(nsMsg::SpecialKeyUp), 18, 0);
        oglState() = NsThreeDState{};
    }
    s.mouseMode = savedMode;
    s.optionDown = 0;
    s.zoomOut = 0;
    hooks = savedHooks;
    setMainWindowRecord(savedRecord);
    workspaceFree(ws);
}

namespace {

// A workspace of a 40 x 30 x 20 volume with voxels of 0.5 x 0.5 x 2 micrometres for the 3-D
// view's host, and what the display window's status field 5 is told.
struct ThreeDReadoutTest : ::testing::Test {
    _WorkspaceResource* ws = nullptr;
    NsDisplayHooks savedHooks;
    NsThreeDTracerHooks savedTracerHooks;
    static std::string& field5()
    {
        static std::string text;
        return text;
    }
    void SetUp() override
    {
        ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
        savedHooks = displayHooks();
        savedTracerHooks = nsThreeDTracerHooks();
        // The hooks the start-up installs for the 3-D view.
        nsInstallThreeDTracerHooks();
        NsDisplayHooks h;
        h.statusField = [](const char* text, int field) {
            if (field == 5)
                field5() = text;
        };
        displaySetHooks(h);
        field5().clear();
        ws = workspaceCreate(nullptr);
        ASSERT_NE(ws, nullptr);
        ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, 40, 30, 20, 1)));
        ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws, 0.5f, 0.5f, 2.0f)));
        *workspaceRoi(ws) = {{0, 0, 0, 0}, {39, 29, 19, 0}};
    }
    void TearDown() override
    {
        displaySetHooks(savedHooks);
        nsSetThreeDTracerHooks(&savedTracerHooks);
        workspaceFree(ws);
    }
};

} // namespace

// A seed placed by a click in the 3-D view showed no read-out: the host's read-out reached a hook
// nothing installed.
TEST_F(ThreeDReadoutTest, RegressionTheThreeDSeedShowsItsReadout)
{
    NsWorkspaceThreeDHost host(ws);
    const int16_t seed[3] = {12, 7, 5};
    host.setSeed(seed);
    host.displaySeedReadout();
    EXPECT_EQ(field5(), "seed{(x,y,z) = 12,7,5 : 6.0000,3.5000,10.0000}");
}

// A face of the ROI dragged in the 3-D view left the XY slice viewer on a slice outside the box
// and the ROI read-out unchanged: both went to hooks nothing installed.
TEST_F(ThreeDReadoutTest, RegressionTheThreeDRoiFaceTakesTheSliceAndTheReadout)
{
    NsWorkspaceThreeDHost host(ws);
    struct Case {
        int16_t z1, z2;
        uint64_t before, after;
    };
    const Case cases[] = {{4, 9, 15, 9}, {6, 12, 2, 6}, {0, 19, 7, 7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        *workspaceRoi(ws) = {{2, 3, k.z1, 0}, {30, 20, k.z2, 0}};
        workspaceOptions().currentSlice = k.before;
        host.displayClampSliceToRoi();
        const uint64_t slice = workspaceOptions().currentSlice.load();
        workspaceOptions().currentSlice = 0;
        EXPECT_EQ(slice, k.after);
    }
    host.displayRoiReadout();
    EXPECT_EQ(field5(), "roi{(x,y,z) = 2,3,0 (w,h,l) = 29,18,20}");
}
