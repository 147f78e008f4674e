// The tracer's main record: tools and view planes with their buttons, check marks and messages,
// the palette, the measurement read-out, the jitter, and the opening and closing of an image
// (group names, settings kept with the source image or in the settings file, voxel sizes).

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsoptions.h"
#include "lib/QvNeuron/ns/src/gui/nsseriesnames.h"

#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "tests/lib/QvNeuron/ns/src/gui/nsToolFixtures.h"
#include "tests/support/pythonPeer.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Stands for the tracer window: records what the record does to menus, buttons and windows.
struct MainHostRecorder {
    std::map<int32_t, bool> checked, enabled;
    std::map<int32_t, bool> threeDChecked;   // the 3-D window's own menu items
    std::map<uint32_t, uint32_t> buttons;   // tag -> state shown
    std::vector<std::string> messages;      // "display 1027 0 2" (message, wParam, lParam), "3d 1027 2"
    int displayRepaints = 0, threeDRepaints = 0;
    int32_t mouseMode = -1;
    std::map<int, QString> status;
    QString title;
    bool hasRecord = true;
    QByteArray recordText;
    int recordStores = 0;
    std::vector<uint32_t> missingViews;

    void install(tagMainWindow& r)
    {
        MainWindowHost& h = r.host;
        h.checkMenuItem = [this](int32_t c, bool on) { checked[c] = on; };
        h.checkThreeDMenuItem = [this](int32_t c, bool on) { threeDChecked[c] = on; };
        h.isMenuItemChecked = [this](int32_t c) { return checked.count(c) && checked[c]; };
        h.enableMenuItem = [this](int32_t c, bool on) { enabled[c] = on; };
        h.enableAllMenuItems = [this](bool on) {
            for (auto& [c, e] : enabled)
                e = on;
            enabled[0] = on;
        };
        h.uncheckAllMenuItems = [this] { checked.clear(); };
        h.hasButtonView = [this](uint32_t tag) {
            return std::find(missingViews.begin(), missingViews.end(), tag) == missingViews.end();
        };
        h.showButton = [this](uint32_t tag, uint32_t state) { buttons[tag] = state; };
        h.sendToDisplay = [this](uint32_t m, intptr_t w, intptr_t l) {
            messages.push_back("display " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
            if (m == kMainMsgSetMouseMode)
                mouseMode = int32_t(l);
            return intptr_t(0);
        };
        h.sendToThreeD = [this](uint32_t m, intptr_t, intptr_t l) {
            messages.push_back("3d " + std::to_string(m) + " " + std::to_string(l));
            return intptr_t(0);
        };
        h.repaintDisplay = [this] { ++displayRepaints; };
        h.repaintThreeD = [this] { ++threeDRepaints; };
        h.displayMouseMode = [this] { return mouseMode; };
        h.statusBarSetField = [this](int f, const QString& t) { status[f] = t; };
        h.setTitle = [this](const QString& t) { title = t; };
        h.sourceSettingsText = [this](QByteArray* t) {
            if (hasRecord)
                *t = recordText;
            return hasRecord;
        };
        h.setSourceSettingsText = [this](const QByteArray& t) {
            recordText = t;
            ++recordStores;
            return true;
        };
    }
};

// A workspace stands in as an address only: the record does not look inside it here.
_WorkspaceResource* someWorkspace()
{
    static int placeholder;
    return reinterpret_cast<_WorkspaceResource*>(&placeholder);
}

struct MainWindowTest : NsPrintingTest {
    tagMainWindow record;
    MainHostRecorder host;
    QTemporaryDir dir;
    int32_t jitter[3] = {tracingOptions().jitterX.load(), tracingOptions().jitterY.load(), tracingOptions().jitterZ.load()};
    void SetUp() override
    {
        NsPrintingTest::SetUp();
        mainTracerState() = MainTracerState();
        guiSetGlobalError(0);
        host.install(record);
        ASSERT_EQ(mainLoadToolButtons(record), 0);
    }
    void TearDown() override
    {
        // The jitter read from a configuration is process-wide: later tests sample with the
        // one they started with.
        TracingOptions& o = tracingOptions();
        o.jitterX = jitter[0];
        o.jitterY = jitter[1];
        o.jitterZ = jitter[2];
        mainTracerState() = MainTracerState();
        NsPrintingTest::TearDown();
    }
};

} // namespace

TEST_F(MainWindowTest, invalidAreaRunsFromTheSmallerCorner)
{
    EXPECT_EQ(mainInvalidArea(10, 20, 4, 2), (MainInvalidArea{4, 2, 6, 18}));
    EXPECT_EQ(mainInvalidArea(1, 2, 3, 4), (MainInvalidArea{1, 2, 2, 2}));
    // State 2 highlights a button without changing its on/off state; other states do nothing.
    mainSetButtonState(record, 3, 1);
    mainSetButtonState(record, 3, 2);
    EXPECT_EQ(host.buttons[11003], 2u);
    mainSetButtonState(record, 3, 7);
    EXPECT_EQ(record.toolButtons[3].state, 2u);
}

TEST_F(MainWindowTest, missingButtonViewStopsTheLoadWithErrorEight)
{
    tagMainWindow other;
    MainHostRecorder h;
    h.missingViews = {11005};
    h.install(other);
    EXPECT_EQ(mainLoadToolButtons(other), 8);
    EXPECT_EQ(guiGlobalError(), 8u);
    // The views before it stay found; tag 11008 is never asked for.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(other.toolButtonViews[size_t(i)], i < 5) << i;
    EXPECT_STREQ(other.toolButtons[8].cursorName, "CUR_FORWARD");
    EXPECT_EQ(other.toolButtons[8].tag, 11009u);
}

TEST_F(MainWindowTest, menuTogglesTheToolAndKeysSelectWithoutPressing)
{
    record.workspace = someWorkspace();
    // The menu: choosing Track selects it and presses its button.
    mainToolCommand(record, 0, 40006, kToolTrack, 0);
    EXPECT_EQ(record.tool, kToolTrack);
    EXPECT_TRUE(host.checked[40006]);
    EXPECT_EQ(host.buttons[11001], 1u);
    EXPECT_EQ(host.messages.back(), "display 1027 0 1");
    EXPECT_EQ(mainTracerState().currentTool, kToolTrack);
    // Track is the display's mode now: choosing it again only presses the button.
    host.messages.clear();
    mainToolCommand(record, 0, 40006, kToolTrack, 0);
    EXPECT_TRUE(host.messages.empty());
    // With the display in another mode, the checked command selects no tool and releases.
    host.mouseMode = kToolZoom;
    mainToolCommand(record, 0, 40006, kToolTrack, 0);
    EXPECT_EQ(record.tool, kToolNone);
    EXPECT_FALSE(host.checked[40006]);
    EXPECT_EQ(host.buttons[11001], 0u);
    // A key with state 1 selects without pressing; with state 0 it selects no tool.
    mainToolCommand(record, 1, 40124, kToolMeasure, 1);
    EXPECT_EQ(record.tool, kToolMeasure);
    EXPECT_EQ(host.buttons.count(11003), 0u);
    host.mouseMode = kToolZoom;   // a display that did not follow
    mainToolCommand(record, 1, 40124, kToolMeasure, 0);
    EXPECT_EQ(record.tool, kToolNone);
    for (const auto& [tag, state] : host.buttons)
        EXPECT_EQ(state, 0u) << tag;
    // Without a workspace nothing happens.
    record.workspace = nullptr;
    mainToolCommand(record, 0, 40005, kToolZoom, 0);
    EXPECT_EQ(record.tool, kToolNone);
}

TEST_F(MainWindowTest, seedAndRoiRepaintBothWindowsAndTheThreeDModesFollow)
{
    record.threeDOpen = true;
    struct Step {
        int32_t tool, command;
        bool repaint;
    };
    const Step steps[] = {
        {kToolSeed, 40093, true},    // into Seed
        {kToolZoom, 40005, true},    // leaving Seed for Zoom
        {kToolTrack, 40006, false},  // Zoom to Track
        {kToolRoi, 40320, true},
        {kToolMagnet, 40373, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tool);
        const int before = host.displayRepaints, before3d = host.threeDRepaints;
        mainSetTool(record, s.tool, true, s.command);
        EXPECT_EQ(host.displayRepaints - before, s.repaint ? 1 : 0);
        EXPECT_EQ(host.threeDRepaints - before3d, s.repaint ? 1 : 0);
    }
    // The 3-D window's mode commands (tool + 40377) follow tools 1 to 6 only.
    EXPECT_FALSE(host.threeDChecked[40383]);   // ROI left
    EXPECT_EQ(host.threeDChecked.count(40384), 0u);
    EXPECT_TRUE(host.checked[40373]);
    EXPECT_EQ(host.messages.back(), "3d 1027 7");
}

TEST_F(MainWindowTest, RegressionTheThreeDModeMarksAreSetInTheThreeDWindowsMenus)
{
    record.threeDOpen = true;
    // After each tool, the 3-D window's Mode items Track (40378) ... ROI (40383) as they show.
    struct Step {
        int32_t tool, command;
        std::map<int32_t, bool> marks;
    };
    const Step steps[] = {
        {kToolTrack, 40006, {{40378, true}}},
        {kToolSeed, 40093, {{40378, false}, {40379, true}}},
        {kToolZoom, 40005, {{40378, false}, {40379, false}}},   // Zoom has no 3-D mode
        {kToolRoi, 40320, {{40378, false}, {40379, false}, {40383, true}}},
        {kToolMagnet, 40373, {{40378, false}, {40379, false}, {40383, false}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tool);
        mainSetTool(record, s.tool, true, s.command);
        EXPECT_EQ(host.threeDChecked, s.marks);
    }
    // The main window's menus hold no 3-D mode item: none is asked of them.
    for (int32_t c = 40378; c <= 40383; ++c)
        EXPECT_EQ(host.checked.count(c), 0u) << c;
}

TEST_F(MainWindowTest, viewPlanesMoveTheirButtonsAndMarks)
{
    mainSetViewPlane(record, kViewZY, true, 40040);
    EXPECT_EQ(record.viewPlane, kViewZY);
    EXPECT_EQ(host.buttons[11009], 0u);
    EXPECT_EQ(host.buttons[11010], 1u);
    EXPECT_FALSE(host.checked[40039]);
    EXPECT_TRUE(host.checked[40040]);
    EXPECT_EQ(host.messages.back(), "display 1029 0 1");
    // The same plane again only presses its button.
    host.messages.clear();
    host.buttons[11010] = 0;
    mainSetViewPlane(record, kViewZY, false, 40040);
    EXPECT_EQ(host.buttons[11010], 1u);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(MainWindowTest, paletteAndOptionsCarryTheirChecks)
{
    std::vector<uint32_t> applied;
    mainSetPalette(record, 7, mainPaletteCommand(7), [&](uint32_t t) { applied.push_back(t); });
    EXPECT_TRUE(host.checked[40365]);
    EXPECT_FALSE(host.checked[40015]);
    mainSetPalette(record, 7, 40365, [&](uint32_t t) { applied.push_back(t); });
    EXPECT_EQ(applied, std::vector<uint32_t>{7});
    EXPECT_EQ(mainPaletteCommand(0), 40015);
    EXPECT_EQ(mainPaletteCommand(12), 40015);
    mainSetOptionA(record, true);
    EXPECT_TRUE(host.checked[40158]);
    EXPECT_FALSE(host.checked[40159]);
    mainSetOptionB(record, false);
    EXPECT_TRUE(host.checked[40243]);
    EXPECT_FALSE(host.checked[40244]);
}

TEST_F(MainWindowTest, measurementShowsTheLastSampleOrNothing)
{
    host.status[5] = QStringLiteral("L: 1");
    mainShowMeasurement(record, nullptr);
    EXPECT_EQ(host.status[5], QString());
    NsSampler sampler;
    ns_sampler_construct(&sampler);
    mainShowMeasurement(record, &sampler);
    EXPECT_EQ(host.status[8], QString());
    ns_sampler_destruct(&sampler);
}

// The read-out is of the last sample: its length, twice its radius (the width), its volume and
// its surface area, three decimals each.
TEST_F(MainWindowTest, measurementReadsOutTheLastSampleWithItsWidth)
{
    NsSampler sampler;
    ns_sampler_construct(&sampler);
    const struct {
        float length, radius;
        double volume, area;
    } samples[] = {{9.0f, 4.0f, 99.0, 88.0}, {3.5f, 1.25f, 17.25, 27.5}};
    for (const auto& v : samples) {
        nssamplertype node = nullptr;
        ASSERT_EQ(ns_sampler_add(&sampler, &node), 0u);
        NsSample* s = ns_sample(node);
        s->length = v.length;
        s->radius = v.radius;
        s->volume = v.volume;
        s->surface_area = v.area;
    }
    mainShowMeasurement(record, &sampler);
    EXPECT_EQ(host.status[5], QStringLiteral("L: 3.500"));
    EXPECT_EQ(host.status[6], QStringLiteral("W: 2.500"));
    EXPECT_EQ(host.status[7], QStringLiteral("V: 17.250"));
    EXPECT_EQ(host.status[8], QStringLiteral("SA: 27.500"));
    // Once the samples are gone the four fields are emptied.
    ns_sampler_clear(&sampler);
    mainShowMeasurement(record, &sampler);
    for (int field = 5; field <= 8; ++field)
        EXPECT_EQ(host.status[field], QString()) << field;
    ns_sampler_destruct(&sampler);
}

TEST_F(MainWindowTest, jitterComesFromItsGroupOrStays)
{
    MainTracerState& s = mainTracerState();
    TracingOptions& o = tracingOptions();
    o.jitterX = 0;
    o.jitterY = 0;
    o.jitterZ = 3;
    s.configPath = dir.filePath(QStringLiteral("config"));
    mainReadJitter();
    EXPECT_EQ(printed, "JITTER=0,0,3\n");
    QFile f(s.configPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[jitter]\nx=2\ny=-1\n");
    f.close();
    mainReadJitter();   // z missing: all three stay
    EXPECT_EQ(tracingOptions().jitterZ.load(), 3);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[jitter]\nx=2\ny=-1\nz=5\n");
    f.close();
    printed.clear();
    mainReadJitter();
    EXPECT_EQ(printed, "JITTER=2,-1,5\n");
}

TEST_F(MainWindowTest, groupNamesShareASeriesAndEscapeWhatBreaksTheFile)
{
    struct Case {
        const char* path;
        int position;
        const char* group;
    };
    const Case cases[] = {
        {"/d/cell/img0012.tif", 3, "/d/cell/img0.tif"},
        {"/d/x/2cells.tif", 0, "/d/x/0cells.tif"},
        {"/d/[a]/b.tif", 0, "/d/_a_/0b.tif"},
        {"/d/img2.tif", 3, "/d/img0.tif"},
        {"/d/img10.tif", 3, "/d/img0.tif"},
        // Regression: a newline in a path split the group's line in the settings file; an '='
        // means nothing in a group's name.
        {"/d/a=b/c\nd.tif", 0, "/d/a=b/0c_d.tif"},
        {"noslash.tif", 0, "0noslash.tif"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(mainSettingsGroupName(QString::fromUtf8(k.path), k.position), QString::fromUtf8(k.group)) << k.path;
    EXPECT_NE(printed.find("The SETTINGS FILE entry will be named /d/cell/img0.tif"), std::string::npos);
    EXPECT_EQ(mainWindowTitle(mainSourceTitle(QStringLiteral("cell"), 0, 1)), QStringLiteral("cell fr1 ch2 - QvNeuron"));
}

// Regression: sizes of 0 or NaN gave infinite reciprocals; they are refused wherever they come from.
TEST_F(MainWindowTest, voxelSizesOfZeroOrNaNAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double pixel;
        int bx, by;
        double z;
        int64_t slices;
        float x, y, zz;
    };
    const Case cases[] = {
        {"binned pixels", 0.2, 2, 3, 0.5, 10, 0.4f, 0.6f, 0.5f},
        {"pixel size 0", 0, 1, 1, 0.5, 10, 1, 1, 0.5f},
        {"pixel size NaN", nan, 2, 2, 0.5, 10, 2, 2, 0.5f},
        {"z interval NaN", 0.1, 1, 1, nan, 10, 0.1f, 0.1f, 1},
        {"z interval 0", 0.1, 1, 1, 0, 10, 0.1f, 0.1f, 1},
        {"one slice", 0.1, 1, 1, 0.7, 1, 0.1f, 0.1f, 1},
        {"infinite pixel", std::numeric_limits<double>::infinity(), 1, 1, 1, 2, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const NsVector3f v = mainImageVoxelSize(k.pixel, k.bx, k.by, k.z, k.slices);
        EXPECT_FLOAT_EQ(v.x, k.x);
        EXPECT_FLOAT_EQ(v.y, k.y);
        EXPECT_FLOAT_EQ(v.z, k.zz);
    }
    NsSettings s;
    ns_settings_get_defaults(&s);
    double info[16] = {};
    info[5] = 0.3;
    info[6] = nan;
    info[7] = 1;
    const NsVector3f before = s.voxel_info.size;
    EXPECT_FALSE(mainApplyInfoVoxelSize(&s, info));
    EXPECT_EQ(s.voxel_info.size.x, before.x);
    info[6] = 0.3;
    EXPECT_TRUE(mainApplyInfoVoxelSize(&s, info));
    EXPECT_FLOAT_EQ(s.voxel_info.size.y, 0.3f);
    EXPECT_FLOAT_EQ(s.voxel_info.one_over_size.y, 1 / 0.3f);
}

TEST_F(MainWindowTest, settingsFollowTheSeriesInTheSettingsFile)
{
    MainTracerState& st = mainTracerState();
    st.settingsPath = dir.filePath(QStringLiteral("settings"));
    QFile(st.settingsPath).open(QIODevice::WriteOnly);
    record.settingsGroup = mainSettingsGroupName(QStringLiteral("/d/img2.tif"), 3);
    NsSettings s;
    ns_settings_get_defaults(&s);
    s.threshold.multiplier = 1.75f;
    NsVector3f size;
    size.x = 0.25f;
    size.y = 0.25f;
    size.z = 0.8f;
    ns_voxel_info_construct(&s.voxel_info, &size);
    ASSERT_EQ(mainSaveFileSettings(record, &s), 0u);
    // img10.tif of the same series finds them.
    record.settingsGroup = mainSettingsGroupName(QStringLiteral("/d/img10.tif"), 3);
    NsSettings back;
    ns_settings_get_defaults(&back);
    mainLoadFileSettings(record, &back, NS_PIXEL_LUM_U16);
    EXPECT_FLOAT_EQ(back.threshold.multiplier, 1.75f);
    EXPECT_FLOAT_EQ(back.voxel_info.size.z, 0.8f);
    // Another image gets the defaults with the fixed threshold on its own scale.
    NsSettings defaults;
    ns_settings_get_defaults(&defaults);
    for (const auto& [type, factor] : std::vector<std::pair<uint32_t, float>>{{NS_PIXEL_LUM_U12, 16}, {NS_PIXEL_LUM_U16, 256}}) {
        record.settingsGroup = QStringLiteral("/other/0.tif");
        NsSettings fresh;
        ns_settings_get_defaults(&fresh);
        mainLoadFileSettings(record, &fresh, type);
        EXPECT_NEAR(fresh.threshold.fixed_value, defaults.threshold.fixed_value * factor, factor) << type;
    }
}

TEST_F(MainWindowTest, settingsOfASourceImageLiveInItsRecord)
{
    record.hasSourceImage = true;
    record.settingsGroup = QStringLiteral("/d/cell fr1 ch1");
    mainTracerState().settingsPath = dir.filePath(QStringLiteral("settings"));
    NsSettings s;
    ns_settings_get_defaults(&s);
    s.spine.elim_height = 2.5f;
    ASSERT_EQ(mainSaveFileSettings(record, &s), 0u);
    EXPECT_EQ(host.recordStores, 1);
    EXPECT_TRUE(host.recordText.contains("[/d/cell fr1 ch1]"));
    EXPECT_FALSE(QFile::exists(mainTracerState().settingsPath));
    NsSettings back;
    ns_settings_get_defaults(&back);
    mainLoadFileSettings(record, &back, NS_PIXEL_LUM_U8);
    EXPECT_FLOAT_EQ(back.spine.elim_height, 2.5f);

    // A stored text whose voxel sizes are 0 is refused: the sizes the settings had stay.
    host.recordText.replace("vsx=", "vsx=0\nold_vsx=");
    NsSettings kept;
    ns_settings_get_defaults(&kept);
    const float x = kept.voxel_info.size.x;
    mainLoadFileSettings(record, &kept, NS_PIXEL_LUM_U8);
    EXPECT_FLOAT_EQ(kept.voxel_info.size.x, x);
    EXPECT_TRUE(std::isfinite(kept.voxel_info.one_over_size.x));
    // The rest of the stored settings are still the image's, not the defaults.
    EXPECT_FLOAT_EQ(kept.spine.elim_height, 2.5f);

    // Without a record the settings file takes them.
    host.hasRecord = false;
    QFile(mainTracerState().settingsPath).open(QIODevice::WriteOnly);
    ASSERT_EQ(mainSaveFileSettings(record, &s), 0u);
    EXPECT_EQ(host.recordStores, 1);
    QFile f(mainTracerState().settingsPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("[/d/cell fr1 ch1]"));
}

TEST_F(MainWindowTest, fileNamesAndClosingResetTheWindow)
{
    const char* cases[][2] = {{"/d/cell.TIFF", "/d/cell"}, {"/d/cell.raw", "/d/cell"}, {"/d/cell.lsm", "/d/cell.lsm"},
                              {"/d/a.b/cell", "/d/a.b/cell"}};
    for (const auto& c : cases) {
        record.path = QString::fromLatin1(c[0]);
        mainResetFileNames(record, true);
        EXPECT_EQ(mainTracerState().neuriteFileBase, QString::fromLatin1(c[1]));
        EXPECT_EQ(mainTracerState().spineTableBase, QString::fromLatin1(c[1]));
    }
    record.workspace = someWorkspace();
    mainSetTool(record, kToolTrack, true, 40006);
    host.status[6] = QStringLiteral("W: 2");
    bool stopped = false;
    mainCloseImage(record, [&] { stopped = true; });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(record.workspace, nullptr);
    EXPECT_EQ(record.tool, kToolNone);
    EXPECT_EQ(host.buttons[11001], 0u);
    EXPECT_EQ(host.buttons[11009], 0u);
    EXPECT_EQ(host.title, QStringLiteral("QvNeuron"));
    EXPECT_TRUE(host.enabled[40001]);
    EXPECT_FALSE(host.enabled[0]);
    EXPECT_EQ(host.status[6], QString());
    EXPECT_EQ(mainTracerState().neuriteFileBase, QString());
    EXPECT_EQ(host.messages.back(), "display 1025 0 0");
}

TEST_F(MainWindowTest, seriesQuestionNamesTheFirstAndLastFile)
{
    for (const char* n : {"img1.tif", "img2.tif", "img10.tif", "single.tif"})
        QFile(dir.filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    QString asked;
    uint32_t askedType = 0;
    record.host.messageBox = [&](const QString& text, const QString& caption, uint32_t type) {
        asked = text;
        askedType = type;
        EXPECT_EQ(caption, QStringLiteral("QvNeuron"));
        return int32_t(2);
    };
    record.path = dir.filePath(QStringLiteral("img2.tif"));
    QStringList files;
    int at = -1;
    EXPECT_EQ(mainAskSeries(record, dir.path(), &files, &at), 2);
    EXPECT_EQ(files, (QStringList{"img1.tif", "img2.tif", "img10.tif"}));
    EXPECT_EQ(at, 3);
    EXPECT_EQ(asked, QStringLiteral("Series detected.\n\nWould you like to open ALL files img1.tif ... img10.tif\n"
                                    "instead of just file img2.tif?"));
    EXPECT_EQ(askedType, 0x43u);
    // A name without a number and without siblings opens as one file, unasked.
    asked.clear();
    record.path = dir.filePath(QStringLiteral("single.tif"));
    EXPECT_EQ(mainAskSeries(record, dir.path(), &files, &at), 7);
    EXPECT_TRUE(asked.isEmpty());
    // Without a message box the series is taken.
    record.host.messageBox = nullptr;
    record.path = dir.filePath(QStringLiteral("img10.tif"));
    EXPECT_EQ(mainAskSeries(record, dir.path(), &files, &at), 6);
}

// A read refused because another job ran showed a critical box saying "No errors" when that
// job had left no error: the refusal read nothing and failed at nothing.
TEST_F(MainWindowTest, RegressionAReadRefusedByARunningJobWithoutAnErrorShowsNoAlert)
{
    QStringList boxes;
    record.host.messageBox = [&](const QString& text, const QString&, uint32_t type) {
        EXPECT_EQ(type, 0x10u);
        boxes << text;
        return int32_t(1);
    };
    struct Case {
        uint32_t code, left;
        QStringList shown;
    };
    const Case cases[] = {
        {3, 0, {QStringLiteral("Could not read all or part of a file")}},
        {GUI_JOB_BUSY, 13, {QStringLiteral("Maximum size exceeded")}},
        {GUI_JOB_BUSY, 0, {}},
    };
    for (const Case& c : cases) {
        boxes.clear();
        guiSetGlobalError(c.left);
        mainShowReadFailure(record, c.code);
        EXPECT_EQ(boxes, c.shown) << c.code << " " << c.left;
        EXPECT_EQ(guiGlobalError(), 0u);
    }
    record.host.messageBox = nullptr;
}

TEST_F(MainWindowTest, anOpenedImageGetsItsWorkspaceFittedViewsAndTheTrackTool)
{
    record.workspace = someWorkspace();
    record.path = QStringLiteral("/d/cell.tif");
    host.checked[40282] = false;
    mainImageOpened(record);
    std::vector<std::string> expected = {
        "display 1025 0 " + std::to_string(intptr_t(someWorkspace())),
        "display 1029 1 1", "display 1028 0 0", "display 1029 1 2", "display 1028 0 0",
        "display 1029 1 0", "display 1028 0 0", "display 1030 0 1", "display 1027 0 1"};
    EXPECT_EQ(host.messages, expected);
    EXPECT_FALSE(host.checked[40282]);   // the option as it was
    EXPECT_TRUE(host.checked[40006]);
    EXPECT_EQ(record.tool, kToolTrack);
    EXPECT_EQ(record.viewPlane, kViewXY);
    EXPECT_EQ(host.buttons[11009], 1u);
    EXPECT_EQ(host.buttons[11001], 1u);
    EXPECT_EQ(mainTracerState().neuriteFileBase, QStringLiteral("/d/cell"));
    // With Track already the display's mode, only its button is pressed.
    host.messages.clear();
    mainImageOpened(record);
    EXPECT_EQ(host.messages.back(), "display 1030 0 1");
}

// The saving dialogs kept the folder and name last saved to for as long as the program ran, so the
// tracer of another image offered the first image's folder and name.
TEST_F(MainWindowTest, RegressionOpeningAnImageForgetsTheFolderAndNameLastSavedTo)
{
    imageSavingMemory().lastFolder = "/d/first";
    imageSavingMemory().lastName = "first";
    imageSavingMemory().lastFileType = 1;
    record.workspace = someWorkspace();
    record.path = QStringLiteral("/d/second.tif");
    mainImageOpened(record);
    EXPECT_EQ(imageSavingMemory().lastFolder, "");
    EXPECT_EQ(imageSavingMemory().lastName, "");
    // The choices of file type and the like stay from run to run.
    EXPECT_EQ(imageSavingMemory().lastFileType, 1);
    imageSavingMemory() = ImageSavingMemory{};
}

// The line width is chosen for the whole tracer, but a window opened after the choice drew its
// lines 1 pixel wide under the chosen width's check mark: every image opened takes the chosen
// width onto its window's display.
TEST_F(MainWindowTest, RegressionAnOpenedImageDrawsWithTheChosenLineWidth)
{
    const std::string setWidth = "display " + std::to_string(nsMsg::SetLineWidth) + " 0 ";
    tagMainWindow chooser;   // the window the width is chosen in
    MainHostRecorder chooserHost;
    chooserHost.install(chooser);
    struct Case {
        int32_t command;
        int width;
    };
    for (const Case c : {Case{40076, 3}, Case{40118, 8}, Case{40074, 1}}) {
        cmdSetLineSize(chooser, c.command);
        record.workspace = someWorkspace();
        record.path = QStringLiteral("/d/cell.tif");
        host.messages.clear();
        mainImageOpened(record);
        EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), setWidth + std::to_string(c.width)), 1)
            << c.command;
    }
    nsResetOptions();
}

// "Open..." on a numbered series written by tifffile: the whole series or the one file, as the
// user answers; a file that cannot be read shows the application's error text.
TEST_F(MainWindowTest, openingFilesReadsTheSeriesOrTheOneFile)
{
    QV_REQUIRE_PYTHON_MODULES("tifffile, numpy");
    const QString out = pypeer::run(QStringLiteral(R"PY(
import sys, numpy, tifffile
for i in (1, 2, 10):
    tifffile.imwrite('%s/img%d.tif' % (sys.argv[1], i), numpy.full((12, 16), i * 10, numpy.uint8))
print('ok')
)PY"),
                                    {dir.path()});
    ASSERT_TRUE(out.contains(QStringLiteral("ok"))) << out.toStdString();
    mainTracerState().settingsPath = dir.filePath(QStringLiteral("settings"));
    QString picked = dir.filePath(QStringLiteral("img2.tif"));
    record.host.openPanel = [&] { return picked; };
    int32_t answer = 6;
    QStringList boxes;
    record.host.messageBox = [&](const QString& text, const QString&, uint32_t) {
        boxes << text;
        return answer;
    };
    NsSettings settings;
    ns_settings_get_defaults(&settings);
    ASSERT_EQ(mainOpenFiles(record, nullptr, &settings), 0u);
    ASSERT_NE(record.workspace, nullptr);
    const NsImage* volume = workspaceVolume(record.workspace);
    EXPECT_EQ(ns_image_width(volume), 16u);
    EXPECT_EQ(ns_image_length(volume), 3u);
    EXPECT_EQ(static_cast<const uint8_t*>(ns_image_slice_pixels(volume, 2))[0], 100);   // img10 last
    EXPECT_EQ(host.title, dir.filePath(QStringLiteral("img2.tif")) + QStringLiteral(" - QvNeuron"));
    EXPECT_EQ(record.settingsGroup, dir.filePath(QStringLiteral("img0.tif")));
    EXPECT_EQ(record.tool, kToolTrack);

    answer = 7;   // the one file
    ASSERT_EQ(mainOpenFiles(record, nullptr, &settings), 0u);
    EXPECT_EQ(ns_image_length(workspaceVolume(record.workspace)), 1u);
    // Regression: the one file of a series took a group of its own ("0img2.tif"), so the
    // settings saved while the series was open were not found.
    EXPECT_EQ(record.settingsGroup, dir.filePath(QStringLiteral("img0.tif")));
    answer = 2;   // cancelled: the workspace stays
    _WorkspaceResource* kept = record.workspace;
    EXPECT_EQ(mainOpenFiles(record, nullptr, &settings), 2u);
    EXPECT_EQ(record.workspace, kept);
    // A file that is no image: its error is shown and the workspace stays.
    picked = dir.filePath(QStringLiteral("settings"));
    QFile(picked).open(QIODevice::WriteOnly);
    boxes.clear();
    EXPECT_NE(mainOpenFiles(record, nullptr, &settings), 0u);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes.front().isEmpty());
    EXPECT_EQ(guiGlobalError(), 0u);
    EXPECT_EQ(record.workspace, kept);
    // Cancelling the panel changes nothing.
    picked.clear();
    EXPECT_EQ(mainOpenFiles(record, nullptr, &settings), 0u);
    EXPECT_EQ(record.workspace, kept);
    workspaceStopProjections();
    workspaceFree(record.workspace);
    record.workspace = nullptr;
}

TEST_F(MainWindowTest, displayFlagsInfoLinesAndPaletteActOnTheWorkspace)
{
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    record.workspace = ws;
    const int before = workspaceDisplayFlag(ws, 4);
    mainToggleDisplayFlag(record, 4, 40228);
    EXPECT_NE(workspaceDisplayFlag(ws, 4), before);
    EXPECT_EQ(host.checked[40228], workspaceDisplayFlag(ws, 4) != 0);
    mainAddInfoLine(record, "SOFTWARE:\n", "Zen\t2.3");
    mainAddInfoLine(record, "SOFTWARE:\n", "other");    // the label is there already
    mainAddInfoLine(record, "ARTIST:\n", nullptr);      // no value
    NsList* lines = workspaceInfoList(ws);
    ASSERT_EQ(ns_list_size(lines), 1u);
    EXPECT_STREQ(static_cast<const char*>(ns_list_iter_get_object(ns_list_begin(lines))), "SOFTWARE:\nZen   2.3");
    mainSetPalette(record, 2, 40026, [ws](uint32_t t) { workspaceSetPaletteType(ws, t); });
    EXPECT_TRUE(host.checked[40026]);
    record.workspace = nullptr;
    workspaceStopProjections();
    workspaceFree(ws);
}

// Regression: the palette chosen for one image was taken as the palette of the next image the
// window opened (a new workspace, drawn "Standard"), so choosing it again did nothing and the
// menu kept the old check mark.
TEST_F(MainWindowTest, aNewImageTakesThePaletteChosenForTheLastOneAgain)
{
    auto apply = [](_WorkspaceResource* ws) { return [ws](uint32_t t) { workspaceSetPaletteType(ws, t); }; };
    _WorkspaceResource* first = workspaceCreate(nullptr);
    ASSERT_NE(first, nullptr);
    record.workspace = first;
    mainSetPalette(record, 6, 40364, apply(first));   // Red
    EXPECT_EQ(workspacePaletteType(first), 6u);
    record.workspace = nullptr;
    workspaceStopProjections();
    workspaceFree(first);

    _WorkspaceResource* next = workspaceCreate(nullptr);
    ASSERT_NE(next, nullptr);
    record.workspace = next;
    ASSERT_EQ(workspacePaletteType(next), 0u);
    host.checked.clear();
    mainSetPalette(record, 6, 40364, apply(next));
    EXPECT_EQ(workspacePaletteType(next), 6u);
    EXPECT_TRUE(host.checked[40364]);
    // The palette the image was drawn with, "Standard", loses its check mark.
    ASSERT_TRUE(host.checked.count(40015));
    EXPECT_FALSE(host.checked[40015]);
    record.workspace = nullptr;
    workspaceStopProjections();
    workspaceFree(next);
}

// The spine table's intensity columns read the image of the window whose record the save hands
// the writer, channel by channel.
TEST_F(MainWindowTest, spineTablesMeasureIntensityOnTheRecordsImage)
{
    const NsSpineIntensityHooks saved = ns_spine_intensity_hooks();
    mainInstallSpineIntensity();
    std::vector<int32_t> asked;
    record.host.imageChannels = [] { return 3; };
    record.host.imageIntensityAround = [&](const NsVector3f& at, float radius, int32_t channel) {
        asked.push_back(channel);
        return double(at.x) * 10 + radius + channel;
    };
    NsModel model;
    NsSpinePos s;
    ASSERT_EQ(ns_model_add_spine(&model, &s), 0u);
    ns_spine_set_position(s, 2, 0, 0);
    const QString path = dir.filePath(QStringLiteral("s.csv"));
    ASSERT_EQ(ns_model_write_spines_csv(&model, QFile::encodeName(path).constData(), NS_SPINE_COLUMN_ID, nullptr, &record, 0.5f), 0u);
    // A record whose window shows no image gives no intensity columns.
    tagMainWindow bare;
    const QString plain = dir.filePath(QStringLiteral("plain.csv"));
    ASSERT_EQ(ns_model_write_spines_csv(&model, QFile::encodeName(plain).constData(), NS_SPINE_COLUMN_ID, nullptr, &bare, 0.5f), 0u);
    ns_spine_intensity_hooks() = saved;
    QFile f(path), g(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ID,intensity(r[0.50um] ch[1],intensity(r[0.50um] ch[2],intensity(r[0.50um] ch[3]\n"
                                      "0,20.500000,21.500000,22.500000\n"));
    EXPECT_EQ(g.readAll(), QByteArray("ID\n0\n"));
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2}));
}

// A path with '=' keeps it in its group name ("[" and "]" alone are the settings file's own), and
// the settings saved under that name are found again.
TEST_F(MainWindowTest, groupNameKeepsAnEqualsSignAndFindsItsSettings)
{
    MainTracerState& st = mainTracerState();
    st.settingsPath = dir.filePath(QStringLiteral("settings"));
    QFile(st.settingsPath).open(QIODevice::WriteOnly);
    record.settingsGroup = mainSettingsGroupName(QStringLiteral("/d/a=b/img2.tif"), 3);
    EXPECT_EQ(record.settingsGroup, QStringLiteral("/d/a=b/img0.tif"));
    NsSettings s;
    ns_settings_get_defaults(&s);
    s.threshold.multiplier = 1.25f;
    ASSERT_EQ(mainSaveFileSettings(record, &s), 0u);
    NsSettings back;
    ns_settings_get_defaults(&back);
    mainLoadFileSettings(record, &back, NS_PIXEL_LUM_U8);
    EXPECT_FLOAT_EQ(back.threshold.multiplier, 1.25f);
}

// Neither opening nor closing an image switched the XY slice viewer off: a new image could open in
// slice mode on a slice past its depth, and a blank view.
TEST_F(MainWindowTest, RegressionOpeningAndClosingSwitchTheSliceViewerOff)
{
    WorkspaceOptions& o = workspaceOptions();
    struct Case {
        const char* what;
        bool open;
    };
    for (const Case k : {Case{"opened", true}, Case{"closed", false}}) {
        SCOPED_TRACE(k.what);
        record.workspace = someWorkspace();
        record.path = QStringLiteral("/d/cell.tif");
        o.sliceViewer = true;
        o.currentSlice = 7;
        host.checked[40251] = true;
        host.status[2] = QStringLiteral("XY Slice = 8");
        if (k.open)
            mainImageOpened(record);
        else
            mainCloseImage(record, {});
        const bool viewer = o.sliceViewer.load();
        const uint64_t slice = o.currentSlice.load();
        o.sliceViewer = false;
        o.currentSlice = 0;
        EXPECT_FALSE(viewer);
        EXPECT_FALSE(host.checked[40251]);
        EXPECT_EQ(host.status[2], QString());
        EXPECT_EQ(slice, k.open ? 0u : 7u);
    }
    record.workspace = nullptr;
}
