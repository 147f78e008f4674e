// "XY Slice Viewer" and its keys' steps within the ROI's slices, and "Contents...", reached
// through their commands.

#include "core/qvStatus.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nshelp.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceViewer.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// A record with a 6 x 5 x 8 volume whose slice z holds the value 10 z + 1; ROI slices 2 to 5.
struct SliceViewerFixture : ::testing::Test {
    NsCommandRegistryGuard registry;
    NsKeyHooks savedKeys = nsKeyHooks();
    tagMainWindow record;
    tagMainWindow* previous = nullptr;
    std::map<int32_t, bool> checks;
    std::map<int, QString> fields;
    int displayRepaints = 0;

    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        installSliceViewerCommands();
        _WorkspaceResource* ws = workspaceCreate("slices");
        ASSERT_EQ(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, 6, 5, 8, 1), 0u);
        NsImage* v = workspaceVolume(ws);
        for (uint64_t z = 0; z < 8; ++z)
            for (uint64_t i = 0; i < v->slice_bytes; ++i)
                static_cast<uint8_t*>(v->pixels.data)[z * v->slice_bytes + i] = uint8_t(10 * z + 1);
        ASSERT_EQ(workspaceAllocateProjections(ws), 0u);
        NsBox3s* roi = workspaceRoi(ws);
        roi->c1 = {0, 0, 2, 0};
        roi->c2 = {5, 4, 5, 0};
        record.workspace = ws;
        record.host.checkMenuItem = [this](int32_t c, bool on) { checks[c] = on; };
        record.host.statusBarSetField = [this](int field, const QString& text) { fields[field] = text; };
        record.host.repaintDisplay = [this] { ++displayRepaints; };
        previous = mainWindowRecord();
        setMainWindowRecord(&record);
        workspaceOptions().sliceViewer = false;
        workspaceOptions().currentSlice = 3;
    }
    void TearDown() override
    {
        if (workspaceOptions().sliceViewer.load())
            workspaceFreeSlice(record.workspace);
        workspaceOptions().sliceViewer = false;
        workspaceOptions().currentSlice = 0;
        setMainWindowRecord(previous);
        workspaceFree(record.workspace);
        nsKeyHooks() = savedKeys;
    }
    void command(int32_t number)
    {
        NsCommandContext c;
        c.record = &record;
        c.workspace = record.workspace;
        c.command = number;
        ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, c)) << number;
    }
    // The value the slice image shows (-1 without one).
    int shown()
    {
        const NsImage* s = workspaceSlice(record.workspace);
        return ns_image_pixels(s) ? int(static_cast<const uint8_t*>(ns_image_pixels(s))[0]) : -1;
    }
};

} // namespace

TEST_F(SliceViewerFixture, theViewerShowsTheSliceAtTheIndexLeftAndTurningItOffClearsItsField)
{
    command(40251);
    EXPECT_TRUE(workspaceOptions().sliceViewer.load());
    EXPECT_TRUE(checks.at(40251));
    EXPECT_EQ(shown(), 31);
    EXPECT_GT(displayRepaints, 0);
    NsCommandContext c;
    c.command = 40251;
    EXPECT_EQ(nsCommandChecked(NsCommandScope::Display, c), std::optional<bool>(true));
    fields[2] = QStringLiteral("Slice 4 of 8");
    command(40251);
    EXPECT_FALSE(workspaceOptions().sliceViewer.load());
    EXPECT_FALSE(checks.at(40251));
    EXPECT_EQ(fields.at(2), QString());
    EXPECT_EQ(shown(), -1);   // the slice image is freed
    // On again: the index from before.
    command(40251);
    EXPECT_EQ(shown(), 31);
}

TEST_F(SliceViewerFixture, theKeysStepWithinTheRoisSlicesAndStopAtItsEnds)
{
    struct Step {
        void (*key)();
        uint64_t index;
    };
    command(40251);
    const Step steps[] = {
        {showNextSlice, 4},  {showNextSlice, 5},     {showNextSlice, 5},      // the last: stays
        {showFirstSlice, 2}, {showPreviousSlice, 2}, {showLastSlice, 5},
        {showLastSlice, 5},  {showPreviousSlice, 4}, {showFirstSlice, 2},
    };
    for (const Step& s : steps) {
        s.key();
        EXPECT_EQ(workspaceOptions().currentSlice.load(), s.index);
        EXPECT_EQ(shown(), int(10 * s.index + 1));
    }
    // Home on the first slice does not build the slice again.
    const int repaints = displayRepaints;
    showFirstSlice();
    EXPECT_EQ(displayRepaints, repaints);
    // The display window's slice controls moved the index: reloaded there.
    workspaceOptions().currentSlice = 7;
    reloadSlice();
    EXPECT_EQ(shown(), 71);
}

TEST_F(SliceViewerFixture, thePageKeysReachTheStepsThroughTheKeyboard)
{
    command(40251);
    struct Key {
        uint64_t key;
        uint64_t index;
    };
    // Page Down, Page Down, End, Page Up, Home (the keys' virtual codes).
    const Key keys[] = {{34, 4}, {34, 5}, {35, 5}, {33, 4}, {36, 2}};
    for (const Key& k : keys) {
        appKeyDown(k.key);
        EXPECT_EQ(workspaceOptions().currentSlice.load(), k.index) << k.key;
        EXPECT_EQ(shown(), int(10 * k.index + 1)) << k.key;
    }
}

TEST_F(SliceViewerFixture, theKeysDoNothingWhileTheViewerIsOff)
{
    for (void (*key)() : {showNextSlice, showPreviousSlice, showFirstSlice, showLastSlice}) {
        key();
        EXPECT_EQ(workspaceOptions().currentSlice.load(), 3u);
    }
    for (uint64_t key : {33u, 34u, 35u, 36u}) {
        appKeyDown(key);
        EXPECT_EQ(workspaceOptions().currentSlice.load(), 3u) << key;
    }
    EXPECT_EQ(displayRepaints, 0);
}

TEST_F(SliceViewerFixture, aSliceTooLargeForMemoryLeavesTheViewerOffWithItsMessage)
{
    // Projections of an impossible width make the slice allocation fail.
    std::vector<QString> boxes;
    record.host.messageBox = [&](const QString& text, const QString& caption, uint32_t) {
        EXPECT_EQ(caption, QStringLiteral("QvNeuron"));
        boxes.push_back(text);
        return 1;
    };
    NsImage* xy = &record.workspace->projection[0];
    const uint64_t width = xy->width;
    xy->width = uint64_t(1) << 62;
    command(40251);
    xy->width = width;
    EXPECT_FALSE(workspaceOptions().sliceViewer.load());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Not enough memory to create slice viewer."));
    EXPECT_FALSE(checks.count(40251));
}

namespace {

QString g_helpOpened;

struct HelpFixture : ::testing::Test {
    NsCommandRegistryGuard registry;
    NsKeyHooks savedKeys = nsKeyHooks();
    QTemporaryDir dir;
    QString previousResources;
    HelpOpener previousOpener = nullptr;
    void SetUp() override
    {
        previousResources = resourcesFolder();
        previousOpener = helpOpener();
        installSliceViewerCommands();
        helpSetOpener([](const QString& path) {
            g_helpOpened = path;
            return true;
        });
        g_helpOpened.clear();
        setResourcesFolder(dir.path());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("QvNeuron/help")));
    }
    void TearDown() override
    {
        setResourcesFolder(previousResources);
        helpSetOpener(previousOpener);
        nsKeyHooks() = savedKeys;
    }
    QString page() const { return dir.filePath(QStringLiteral("QvNeuron/help/index.html")); }
    void contents()
    {
        NsCommandContext c;
        c.command = 40034;
        ASSERT_TRUE(nsDispatchCommand(NsCommandScope::Display, c));
    }
};

} // namespace

TEST_F(HelpFixture, contentsOpensTheStartPageOfTheResources)
{
    QFile f(page());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body>QvNeuron</body></html>");
    f.close();
    EXPECT_EQ(helpContentsPath(), page());
    contents();
    EXPECT_EQ(g_helpOpened, QFileInfo(page()).canonicalFilePath());
}

TEST_F(HelpFixture, aProgramALauncherOrAMissingPageIsNeverOpened)
{
    struct Case {
        const char* what;
        void (*make)(const QString& page, const QString& dir);
    };
    const Case cases[] = {
        {"missing", [](const QString&, const QString&) {}},
        {"a folder", [](const QString& p, const QString&) { QDir().mkpath(p); }},
        {"executable",
         [](const QString& p, const QString&) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write("#!/bin/sh\n");
             f.close();
             f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
         }},
        {"a link to a program", [](const QString& p, const QString&) { QFile::link(QStringLiteral("/bin/sh"), p); }},
        {"a link to a launcher",
         [](const QString& p, const QString& d) {
             const QString launcher = d + QStringLiteral("/start.desktop");
             QFile f(launcher);
             f.open(QIODevice::WriteOnly);
             f.write("[Desktop Entry]\nExec=sh\n");
             f.close();
             QFile::link(launcher, p);
         }},
    };
    for (const Case& c : cases) {
        QFileInfo info(page());
        if (info.isDir())
            QDir(page()).removeRecursively();
        else
            QFile::remove(page());
        c.make(page(), dir.path());
        g_helpOpened.clear();
        contents();
        EXPECT_TRUE(g_helpOpened.isEmpty()) << c.what;
        EXPECT_FALSE(helpPageIsSafe(page())) << c.what;
    }
}
