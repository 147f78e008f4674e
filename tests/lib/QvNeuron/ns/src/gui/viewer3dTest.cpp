// The 3-D viewer without a window: its launch and settings, its menu commands with their check
// marks, the grid, the automatic rotation, the flashing, the volume rendering's configuration
// group and the threshold and opacity rules. The window side is a recording fake.

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// What the fake window saw.
struct V3dSeen {
    std::map<int32_t, bool> checks;
    int repaints = 0, deletes = 0, opens = 0, flashTimers = 0;
    bool openAnswer = true, timerAnswer = true;
    int32_t frame[4] = {0, 0, 0, 0};
    _OpenGLWindow ogl;
    QString configPath;
};
V3dSeen* g_v3dSeen = nullptr;

// A tracer record with a small workspace, the fake window and a configuration file.
struct V3dFixture : ::testing::Test {
    QTemporaryDir dir;
    V3dSeen seen;
    tagMainWindow record;
    tagMainWindow* previous = nullptr;
    std::vector<QString> boxes;
    int32_t boxAnswer = 6;
    std::map<int32_t, bool> enabled;

    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        g_v3dSeen = &seen;
        oglWindowInit(&seen.ogl, nullptr, nullptr);
        seen.configPath = dir.filePath(QStringLiteral("config"));
        writeConfig("");
        Viewer3dHooks h;
        h.mainFrame = [](tagMainWindow&, double f[4]) {
            f[0] = 100, f[1] = 50, f[2] = 801, f[3] = 601;
            return true;
        };
        h.openWindow = [](tagMainWindow&, const int32_t frame[4]) {
            ++g_v3dSeen->opens;
            std::copy(frame, frame + 4, g_v3dSeen->frame);
            return g_v3dSeen->openAnswer;
        };
        h.viewerRecord = [] { return &g_v3dSeen->ogl; };
        h.checkItem = [](int32_t c, bool on) { g_v3dSeen->checks[c] = on; };
        h.repaint = [] { ++g_v3dSeen->repaints; };
        h.deleteLists = [] { ++g_v3dSeen->deletes; };
        h.startFlashTimer = [](tagMainWindow&, int32_t) {
            ++g_v3dSeen->flashTimers;
            return g_v3dSeen->timerAnswer;
        };
        h.configPath = [] { return g_v3dSeen->configPath; };
        viewer3dSetHooks(&h);
        viewer3dResetForTest();
        record.host.messageBox = [this](const QString& text, const QString& caption, uint32_t) {
            EXPECT_EQ(caption, QStringLiteral("QvNeuron"));
            boxes.push_back(text);
            return boxAnswer;
        };
        record.host.enableMenuItem = [this](int32_t c, bool on) { enabled[c] = on; };
        previous = mainWindowRecord();
        setMainWindowRecord(&record);
    }
    void TearDown() override
    {
        setMainWindowRecord(previous);
        if (record.workspace)
            workspaceFree(record.workspace);
        viewer3dForgetRecord(&record);
        viewer3dResetForTest();
        viewer3dSetHooks(nullptr);
        g_v3dSeen = nullptr;
    }
    void writeConfig(const char* text)
    {
        QFile f(seen.configPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray configText()
    {
        QFile f(seen.configPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A 20 x 16 x 6 volume, dark but for a bright 4 x 4 x 2 block; voxels 0.5 x 0.5 x 1.
    void giveWorkspace()
    {
        _WorkspaceResource* ws = workspaceCreate("viewer");
        NsImage* v = workspaceVolume(ws);
        ASSERT_EQ(ns_image_allocate(v, NS_PIXEL_LUM_U8, 20, 16, 6, 1), 0u);
        auto* p = static_cast<uint8_t*>(v->pixels.data);
        for (uint64_t z = 0; z < 6; ++z)
            for (uint64_t y = 0; y < 16; ++y)
                for (uint64_t x = 0; x < 20; ++x)
                    p[z * v->slice_bytes + y * v->row_bytes + x] =
                        (x >= 8 && x < 12 && y >= 6 && y < 10 && z >= 2 && z < 4) ? 240 : 4;
        ASSERT_EQ(workspaceSetVoxelSize(ws, 0.5f, 0.5f, 1.0f), 0u);
        NsBox3s* roi = workspaceRoi(ws);
        roi->c1 = {2, 2, 0, 0};
        roi->c2 = {17, 13, 5, 0};
        ws->averageIntensity = 50.0;
        record.workspace = ws;
    }
    Viewer3dRecordSettings& settings() { return viewer3dRecordSettings(&record); }
};

} // namespace

TEST_F(V3dFixture, aLaunchSetsTheDefaultsChecksTheMenuAndDisablesTheCommand)
{
    giveWorkspace();
    launch3dViewer();
    EXPECT_EQ(seen.opens, 1);
    EXPECT_TRUE(boxes.empty());   // "Image" is on: no question
    // Origin + (64, 128), half the size rounded towards zero.
    EXPECT_EQ(seen.frame[0], 164);
    EXPECT_EQ(seen.frame[1], 178);
    EXPECT_EQ(seen.frame[2], 400);
    EXPECT_EQ(seen.frame[3], 300);
    EXPECT_EQ(settings().launched, 1);
    EXPECT_FALSE(enabled.at(40033));
    const std::map<int32_t, bool> expected = {
        {40088, true},  {40089, false}, {40090, false}, {40091, false}, {40325, true},  {40326, false},
        {40327, false}, {40062, false}, {40063, false}, {40324, false}, {40061, true},  {40126, false},
        {40163, false}, {40246, true},  {40376, false}, {40250, false}, {40066, true},  {40069, false},
        {40377, true},  {40220, true},  {40378, true},
    };
    for (const auto& [command, on] : expected) {
        ASSERT_TRUE(seen.checks.count(command)) << command;
        EXPECT_EQ(seen.checks[command], on) << command;
    }
    EXPECT_EQ(settings().light.position[2], 1.0f);
    EXPECT_EQ(settings().light.ambient[0], 0.1f);
    EXPECT_EQ(viewer3dRun().gridStep, -1.0f);
    // Rotation half a degree, translation half a voxel width per pixel.
    EXPECT_FLOAT_EQ(seen.ogl.camera.rotateSpeed, 0.5f);
    EXPECT_FLOAT_EQ(seen.ogl.camera.translateSpeed, 0.25f);
    // The volume rendering was made, from the block's surface.
    ASSERT_TRUE(viewer3dSplats().ready);
    EXPECT_GT(viewer3dSplats().splats.count, 0u);
    // The ROI's centre in micrometres.
    EXPECT_FLOAT_EQ(viewer3dSplats().roiCentre[0], 1.0f + (8.5f - 1.0f) * 0.5f);
    // A second launch does nothing while the first is open.
    launch3dViewer();
    EXPECT_EQ(seen.opens, 1);
}

TEST_F(V3dFixture, aRelaunchKeepsTheUsersChoicesButComplexityGridStepAndLight)
{
    giveWorkspace();
    launch3dViewer();
    viewer3dCommand(40062);   // Axes on
    viewer3dCommand(40070);   // Highest
    viewer3dCommand(40250);   // Solid Background (the run's)
    viewer3dRun().gridStep = 2.5f;
    viewer3dWorkspaceClosed(&record);
    EXPECT_EQ(settings().launched, 0);
    launch3dViewer();
    EXPECT_EQ(settings().axes, 1);
    EXPECT_EQ(viewer3dRun().solidBackground, 1);
    EXPECT_EQ(settings().complexity, 4);
    EXPECT_EQ(settings().complexityItem, 40066);
    EXPECT_EQ(viewer3dRun().gridStep, -1.0f);
    EXPECT_TRUE(seen.checks[40062]);
    EXPECT_TRUE(seen.checks[40250]);
}

// The question named the layer of a command without a menu item (40010), so unticking
// View > Image (40009) never brought it up.
TEST_F(V3dFixture, RegressionUntickingViewImageAsksBeforeTheVolumeRendering)
{
    giveWorkspace();
    installDispatcherCommands();
    NsCommandContext c;
    c.record = &record;
    c.workspace = record.workspace;
    c.command = 40009;   // View > Image
    ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
    boxAnswer = 7;
    launch3dViewer();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(viewer3dRun().volumeWanted, 0);
}

TEST_F(V3dFixture, answeringNoToTheImageQuestionMakesNoSplatsUntilTheNextLaunch)
{
    giveWorkspace();
    workspaceToggleDisplayFlag(record.workspace, kWorkspaceImageLayer);   // "View >> Image" off
    boxAnswer = 7;
    launch3dViewer();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("The menu item \"View >> Image\" is not checked.\n"
                                       "Do you want to generate the volume rendering?"));
    EXPECT_EQ(seen.opens, 1);
    EXPECT_EQ(viewer3dRun().volumeWanted, 0);
    EXPECT_FALSE(viewer3dSplats().ready);
    viewer3dCommand(40166);   // Regenerate
    EXPECT_FALSE(viewer3dSplats().ready);
    viewer3dWorkspaceClosed(&record);
    boxAnswer = 6;
    launch3dViewer();
    EXPECT_EQ(viewer3dRun().volumeWanted, 1);
    EXPECT_TRUE(viewer3dSplats().ready);
}

TEST_F(V3dFixture, aViewerThatCannotOpenSaysSoAndStaysUnlaunched)
{
    giveWorkspace();
    seen.openAnswer = false;
    launch3dViewer();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Couldnt launch 3D viewer"));
    EXPECT_EQ(settings().launched, 0);
    EXPECT_FALSE(enabled.count(40033));
    EXPECT_TRUE(seen.checks.empty());
}

TEST_F(V3dFixture, theTogglesFlipTheirFlagAndItsCheckMark)
{
    giveWorkspace();
    launch3dViewer();
    struct Case {
        int32_t command;
        int32_t* flag;
        bool checkedWhenOn;
    };
    Viewer3dRecordSettings& rs = settings();
    Viewer3dRunSettings& run = viewer3dRun();
    const Case cases[] = {
        {40061, &rs.lighting, true},         {40062, &rs.axes, true},
        {40063, &rs.imageBox, true},         {40324, &run.roiBox, true},
        {40126, &rs.usePalette, true},       {40163, &run.antiAliasing, true},
        {40246, &run.showVolume, true},      {40250, &run.solidBackground, true},
        {40377, &run.pointPreRendering, true}, {40376, &run.grid, true},
        {40220, &run.allLayers, false},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            const int32_t before = *c.flag;
            const int repaints = seen.repaints;
            viewer3dCommand(c.command);
            EXPECT_EQ(*c.flag, 1 - before) << c.command;
            EXPECT_EQ(seen.checks[c.command], (*c.flag != 0) == c.checkedWhenOn) << c.command;
            EXPECT_EQ(seen.repaints, repaints + 1) << c.command;
        }
    }
    // The grid's caption is its step text while the grid is on.
    viewer3dCommand(40376);
    EXPECT_EQ(rs.caption, run.gridText);
    viewer3dCommand(40376);
    EXPECT_EQ(rs.caption, nullptr);
}

TEST_F(V3dFixture, complexityOctreeAndCentreChangeOnlyForANewChoice)
{
    giveWorkspace();
    launch3dViewer();
    struct Case {
        int32_t command;
        int32_t level;
    };
    const Case levels[] = {{40069, 2}, {40066, 4}, {40067, 8}, {40068, 12}, {40070, 16}};
    for (const Case& c : levels) {
        EXPECT_EQ(viewer3dComplexityOf(c.command), c.level);
        const int deletes = seen.deletes;
        const bool change = settings().complexity != c.level;
        viewer3dCommand(c.command);
        EXPECT_EQ(settings().complexity, c.level);
        EXPECT_EQ(seen.deletes, deletes + (change ? 1 : 0)) << c.command;
        EXPECT_TRUE(seen.checks[c.command]);
    }
    EXPECT_FALSE(seen.checks[40069]);
    // The same item again: no lists deleted, but a repaint.
    const int repaints = seen.repaints, deletes = seen.deletes;
    viewer3dCommand(40070);
    EXPECT_EQ(seen.deletes, deletes);
    EXPECT_EQ(seen.repaints, repaints + 1);

    seen.checks.clear();
    viewer3dCommand(40088);   // already Off
    EXPECT_TRUE(seen.checks.empty());
    viewer3dCommand(40091);
    EXPECT_EQ(settings().octree, 40091);
    EXPECT_FALSE(seen.checks.at(40088));
    EXPECT_TRUE(seen.checks.at(40091));

    seen.checks.clear();
    viewer3dCommand(40325);   // already Image
    EXPECT_TRUE(seen.checks.empty());
    viewer3dCommand(40327);
    EXPECT_EQ(viewer3dRun().centreMode, 40327);
    EXPECT_FALSE(seen.checks.at(40325));
    EXPECT_TRUE(seen.checks.at(40327));
}

TEST_F(V3dFixture, theModeItemsChooseTheToolOrNoneWhenItsItemIsChecked)
{
    giveWorkspace();
    std::map<int32_t, bool> displayChecks;
    record.host.isMenuItemChecked = [&](int32_t c) { return displayChecks[c]; };
    record.host.checkMenuItem = [&](int32_t c, bool on) { displayChecks[c] = on; };
    const int32_t items[6] = {40006, 40093, 40124, 40234, 40240, 40320};
    for (int32_t k = 1; k <= 6; ++k) {
        viewer3dCommand(40377 + k);
        EXPECT_EQ(record.tool, k) << k;
        EXPECT_TRUE(displayChecks[items[k - 1]]) << k;
    }
    // ROI's item is checked: choosing it again chooses no tool.
    viewer3dCommand(40383);
    EXPECT_EQ(record.tool, kToolNone);
    // Without a workspace the items only repaint.
    workspaceFree(record.workspace);
    record.workspace = nullptr;
    const int repaints = seen.repaints;
    viewer3dCommand(40379);
    EXPECT_EQ(record.tool, kToolNone);
    EXPECT_EQ(seen.repaints, repaints + 1);
}

TEST(Viewer3dGrid, theStepIsTheCandidateNearestATenthOfTheSmallestExtent)
{
    struct Case {
        float x, y, z, step;
    };
    const Case cases[] = {
        {50, 40, 12, 1},             // 12 / 1 = 12 scores 2, the least
        {0.005f, 3, 3, 0.005f},      // below 0.01: the extent itself
        {100, 100, 100, 10},         // exactly ten steps
        {0.3f, 0.3f, 0.3f, 0.025f},  // 12 scores 2 against 0.05's 4
        {1e6f, 1e6f, 1e6f, 1000},    // the largest candidate
        {0.01f, 1, 1, 0.01f},        // only the first candidate fits
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(viewer3dChooseGridStep(c.x, c.y, c.z), c.step) << c.x << " " << c.y << " " << c.z;
}

TEST(Viewer3dGrid, aZeroOrBrokenExtentGivesNoStepAndNoGrid)
{
    // A voxel size of 0 made the step 0, and the drawing loop never ended.
    for (const float bad : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        EXPECT_EQ(viewer3dChooseGridStep(bad, 5, 5), 0.0f) << bad;
        EXPECT_TRUE(viewer3dGridLines(bad, 5, 5, 0.0f).empty());
    }
    EXPECT_TRUE(viewer3dGridLines(5, 5, 5, 0.0f).empty());
    EXPECT_TRUE(viewer3dGridLines(5, 5, 5, -1.0f).empty());
    viewer3dResetForTest();
    EXPECT_FALSE(viewer3dPrepareGrid(0, 40, 12));
    EXPECT_EQ(viewer3dRun().gridStep, 0.0f);
    // A step so fine that the grid would take more than a million lines is not drawn.
    EXPECT_TRUE(viewer3dGridLines(1e6f, 1e6f, 1e6f, 0.5f).empty());
    viewer3dResetForTest();
}

TEST(Viewer3dGrid, theLinesRunEveryStepWithOneMoreAtTheExtent)
{
    const std::vector<Viewer3dLine> lines = viewer3dGridLines(2.5f, 2, 1, 1);
    // x: 0, 1, 2 and 2.5; y: 0, 1, 2 and 2; then x again; z: 0, 1 and 1.
    ASSERT_EQ(lines.size(), 4u + 4u + 4u + 3u);
    auto same = [](const float* p, float x, float y, float z) { return p[0] == x && p[1] == y && p[2] == z; };
    EXPECT_TRUE(same(lines[0].a, 0, 2, 1) && same(lines[0].b, 0, 0, 1));
    EXPECT_TRUE(same(lines[3].a, 2.5f, 2, 1) && same(lines[3].b, 2.5f, 0, 1));
    EXPECT_TRUE(same(lines[4].a, 0, 0, 1) && same(lines[4].b, 2.5f, 0, 1));
    EXPECT_TRUE(same(lines[8].a, 0, 2, 0) && same(lines[8].b, 0, 2, 1));
    EXPECT_TRUE(same(lines[14].a, 0, 2, 1) && same(lines[14].b, 2.5f, 2, 1));
    viewer3dResetForTest();
    ASSERT_TRUE(viewer3dPrepareGrid(50, 40, 12));
    EXPECT_STREQ(viewer3dRun().gridText, "Grip Step: 1.0 \xc2\xb5m");
    viewer3dResetForTest();
}

TEST(Viewer3dBox, cornersFollowTheirBitsAndTheListsHaveTheirCounts)
{
    const float mn[3] = {1, 2, 3}, mx[3] = {4, 5, 6};
    float c[8][3];
    viewer3dBoxCorners(mn, mx, c);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(c[i][0], (i & 1) ? 4.0f : 1.0f);
        EXPECT_EQ(c[i][1], (i & 2) ? 5.0f : 2.0f);
        EXPECT_EQ(c[i][2], (i & 4) ? 6.0f : 3.0f);
    }
    // Every edge joins corners one bit apart; the faces are the six sides, then two empty ones.
    for (int k = 0; k < 32; k += 2) {
        const uint32_t d = kViewer3dBoxEdges[k] ^ kViewer3dBoxEdges[k + 1];
        EXPECT_TRUE(d == 1 || d == 2 || d == 4) << k;
    }
    for (int f = 0; f < 6; ++f) {
        uint32_t common = 7, value = kViewer3dBoxFaces[4 * f];
        for (int v = 1; v < 4; ++v)
            common &= ~(kViewer3dBoxFaces[4 * f + v] ^ value);
        EXPECT_NE(common, 0u) << f;   // the four corners share a bit: one side of the box
    }
    for (int k = 24; k < 32; ++k)
        EXPECT_EQ(kViewer3dBoxFaces[k], 0u);
}

TEST_F(V3dFixture, theSplatsGroupIsReadAndTheThresholdsOnlyAtTheFirstCreation)
{
    writeConfig("[splats]\ncreate=1\ntype=2\nclip=true\ndefault_threshold=30\ncurrent_threshold=40\n");
    ASSERT_TRUE(viewer3dReadSplatConfig(QFile::encodeName(seen.configPath).constData()));
    Viewer3dSplatState& s = viewer3dSplats();
    EXPECT_EQ(s.creation, 1);
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.clip, 1);
    EXPECT_EQ(s.defaultThreshold, 30u);
    EXPECT_EQ(s.currentThreshold, 40u);
    writeConfig("[splats]\ncreate=0\ndefault_threshold=1\ncurrent_threshold=2\n");
    ASSERT_TRUE(viewer3dReadSplatConfig(QFile::encodeName(seen.configPath).constData()));
    EXPECT_EQ(s.creation, 0);
    EXPECT_EQ(s.type, 0);   // absent: 0
    EXPECT_EQ(s.clip, 0);
    EXPECT_EQ(s.currentThreshold, 40u);   // read once a run
    // An unreadable file: the creation makes nothing.
    EXPECT_FALSE(viewer3dReadSplatConfig(dir.filePath(QStringLiteral("missing")).toUtf8().constData()));
}

TEST_F(V3dFixture, aGroupWithoutThresholdKeysGivesTwentyAndNoGroupGivesZero)
{
    writeConfig("[splats]\ncreate=0\n");
    ASSERT_TRUE(viewer3dReadSplatConfig(QFile::encodeName(seen.configPath).constData()));
    EXPECT_EQ(viewer3dSplats().currentThreshold, 20u);
    EXPECT_EQ(viewer3dSplats().defaultThreshold, 20u);
    viewer3dResetForTest();
    writeConfig("[other]\nx=1\n");
    ASSERT_TRUE(viewer3dReadSplatConfig(QFile::encodeName(seen.configPath).constData()));
    EXPECT_EQ(viewer3dSplats().currentThreshold, 0u);
    EXPECT_EQ(viewer3dSplats().defaultThreshold, 0u);
}

TEST(Viewer3dThreshold, theEntryIsASignedNumberAndAnythingAbove255Is255)
{
    struct Case {
        const char* text;
        uint64_t value;
    };
    const Case cases[] = {{"42", 42},  {"300", 255}, {"-5", 255}, {"abc", 0},
                          {" 7", 7},   {"0", 0},     {"255", 255}, {"99999999999", 255}};
    for (const Case& c : cases)
        EXPECT_EQ(viewer3dThresholdFromText(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST_F(V3dFixture, aNewThresholdIsSavedAndRemakesTheSplatsOnlyWithRegenerate)
{
    giveWorkspace();
    writeConfig("[splats]\ncurrent_threshold=20\n");
    launch3dViewer();
    ASSERT_TRUE(viewer3dSplats().ready);
    const uint64_t atTwenty = viewer3dSplats().splats.count;
    // The same value: nothing written (the file keeps its own spacing), nothing remade.
    writeConfig("[splats]\ncurrent_threshold =   20\n");
    const QByteArray asWritten = configText();
    viewer3dApplyThreshold(20, true);
    EXPECT_EQ(configText(), asWritten);
    EXPECT_EQ(viewer3dSplats().splats.count, atTwenty);
    // Without regenerate: saved, the splats stay.
    viewer3dApplyThreshold(250, false);
    EXPECT_EQ(viewer3dSplats().currentThreshold, 250u);
    EXPECT_TRUE(configText().contains("current_threshold"));
    EXPECT_TRUE(configText().contains("250"));
    EXPECT_EQ(viewer3dSplats().splats.count, atTwenty);
    // With regenerate: remade at the new threshold (above the block: none).
    viewer3dApplyThreshold(251, true);
    EXPECT_EQ(viewer3dSplats().currentThreshold, 251u);
    EXPECT_LT(viewer3dSplats().splats.count, atTwenty);
}

TEST_F(V3dFixture, aFileWithoutTheThresholdKeyIsLeftAlone)
{
    writeConfig("[splats]\ncreate=0\n");
    const QByteArray text = configText();
    viewer3dApplyThreshold(33, false);
    EXPECT_EQ(viewer3dSplats().currentThreshold, 33u);
    EXPECT_EQ(configText(), text);
}

TEST(Viewer3dOpacity, theSliderGivesHundredthsAndItsPercentText)
{
    EXPECT_FLOAT_EQ(viewer3dOpacityFromSlider(37), 0.37f);
    EXPECT_EQ(viewer3dOpacityText(0.37f), QStringLiteral("37%"));
    EXPECT_FLOAT_EQ(viewer3dOpacityFromSlider(140), 1.0f);
    EXPECT_FLOAT_EQ(viewer3dOpacityFromSlider(-3), 0.0f);
    EXPECT_EQ(viewer3dOpacityText(1.5f), QStringLiteral("100%"));
    EXPECT_EQ(viewer3dSliderFromOpacity(1.0f), 100);
    EXPECT_EQ(viewer3dSliderFromOpacity(0.25f), 25);
}

TEST_F(V3dFixture, theSplatFlagsFollowOpacityPaletteLightingAndMotion)
{
    launch3dViewer();
    EXPECT_EQ(viewer3dSplatFlags(false, false, false), 0u);
    EXPECT_EQ(viewer3dSplatFlags(true, false, false), 4u);
    EXPECT_EQ(viewer3dSplatFlags(false, true, false), 8u);
    EXPECT_EQ(viewer3dSplatFlags(false, false, true), 8u);
    viewer3dRun().opacityOn = 1;
    viewer3dCommand(40126);   // Use Palette
    EXPECT_EQ(viewer3dSplatFlags(true, true, false), 1u + 2u + 4u + 8u);
    viewer3dCommand(40377);   // no point pre-rendering
    EXPECT_EQ(viewer3dSplatFlags(false, true, true), 3u);
}

TEST_F(V3dFixture, eachRotationTickTurnsTheCameraByHalfADegreePerStep)
{
    launch3dViewer();
    _Interactor& c = seen.ogl.camera;
    ns_gl_camera_init(&c);
    ns_gl_camera_set_rotate_speed(&c, 0.5f);
    ns_gl_camera_set_size(&c, 400, 400);
    viewer3dRun().rotationPosition = 0;
    for (int k = 0; k < 4; ++k)
        viewer3dAutoRotateTick(&seen.ogl, 8);
    EXPECT_EQ(viewer3dRun().rotationPosition, -32);
    // 32 pixels to the left at half a degree each: 16 degrees about the vertical axis.
    const double a = std::atan2(double(c.rotation[8]), double(c.rotation[0])) * 180.0 / M_PI;
    EXPECT_NEAR(std::fabs(a), 16.0, 1e-3);
    EXPECT_NEAR(c.rotation[5], 1.0, 1e-6);
    EXPECT_EQ(c.active, 0);
}

TEST_F(V3dFixture, theFlashLastsUntilItsTimerAndIsRefusedForAnotherWindow)
{
    tagMainWindow other;
    flashModel(&other);
    EXPECT_EQ(viewer3dRun().flashModel, 0);
    EXPECT_EQ(seen.flashTimers, 0);
    flashModel(&record);
    EXPECT_EQ(viewer3dRun().flashModel, 1);
    EXPECT_EQ(seen.flashTimers, 1);
    flashModel(&record);   // already flashing
    EXPECT_EQ(seen.flashTimers, 1);
    viewer3dFlashTimerFired(&record, 79);
    EXPECT_EQ(viewer3dRun().flashModel, 0);
    // A window that cannot start timers: the flash ends at once.
    seen.timerAnswer = false;
    flashHidden(&record);
    EXPECT_EQ(viewer3dRun().flashHidden, 0);
    EXPECT_EQ(seen.flashTimers, 2);
    // No window: the flag is cleared.
    viewer3dRun().flashHidden = 1;
    flashHidden(nullptr);
    EXPECT_EQ(viewer3dRun().flashHidden, 0);
    viewer3dForgetRecord(&other);
}
