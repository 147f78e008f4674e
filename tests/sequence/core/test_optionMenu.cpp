// The ROI items of the sequence option menus: enabling, checks and titles, the small dialogs'
// limits, the ROI-position text, duplicating, clearing and the plot-update toggle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/core/displayModes.h"
#include "core/pref.h"
#include "tests/support/cellposeStandIn.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace {

struct MenuImage {
    SeqImageOffline img{1};
    SeqOptionMenuHost host;
    std::vector<int64_t> posts, child;
    QString copied;
    explicit MenuImage(int frames = 1)
    {
        EXPECT_EQ(img.setupNewImage(vec2<int>(2, 2), 2, 100, 80, 1, frames, 1,
                                    [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
                  0);
        host.postToWindows = [this](int64_t c) { posts.push_back(c); };
        host.copyText = [this](const QString& t) { copied = t; };
        host.dataChanged = [] {};
        SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
            child.push_back(code);
        };
        seqRoiGlobals() = SeqRoiGlobals();
    }
    ~MenuImage() { SeqImage::hooks() = SeqImage::Hooks(); }
    void addRect(double x, double y, double w, double h) { img.roiList.add(Roi(rectT<double>(x, y, w, h))); }
};

// An interpreter that answers that Cellpose is there, named for the scope and already asked,
// so the Cellpose item depends on the display alone.
struct OptionMenuCellposeThere {
    QTemporaryDir dir;
    QString python = writeCellposeStandIn(dir.path(), QStringLiteral("python"), "import sys\nsys.exit(0)\n");
    CellposePythonScope scope{python};
    int answer = awaitCellposeAnswer(python);
};

} // namespace

TEST(SeqOptionMenu, ItemsNeedingRoisAndOtherTags)
{
    MenuImage m;
    SeqOptionItemState s;
    for (int32_t tag : {4013, 4047, 4048, 4049, 4060, 4061, 4062}) {
        ASSERT_TRUE(seqOptionMenuValidate(&m.img, tag, &s)) << tag;
        EXPECT_FALSE(s.enabled) << tag;
    }
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4050, &s));
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(seqOptionMenuValidate(&m.img, 4010, &s));
    EXPECT_FALSE(seqOptionMenuValidate(&m.img, 4104, &s));
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4013, m.host), 0);
    EXPECT_TRUE(m.copied.isEmpty());
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4999, m.host), 270);
    m.addRect(1, 1, 5, 5);
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4060, &s));
    EXPECT_TRUE(s.enabled);
    // Keep-params sub-items follow the master switches.
    const BioImage::KeepParamSwitches savedKeep = BioImage::keepParams;
    BioImage::keepParams = BioImage::KeepParamSwitches();
    BioImage::keepParams.rois = true;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4025, &s));
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.checked);
    BioImage::keepParams.master = true;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4025, &s));
    EXPECT_TRUE(s.enabled && s.checked);
    // "   ROI color" follows the same master switch (it once read a copy the window never set).
    seqRoiGlobals().keepRoiColour = true;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4030, &s));
    EXPECT_TRUE(s.enabled && s.checked);
    BioImage::keepParams.all = true;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4025, &s));
    EXPECT_FALSE(s.enabled);
    BioImage::keepParams = savedKeep;
}

TEST(SeqOptionMenu, DialogValuesAreKeptWithinLimits)
{
    MenuImage m;
    struct IdCase {
        int32_t typed, stored;
    };
    for (const IdCase c : {IdCase{2, 5}, IdCase{250, 100}, IdCase{40, 40}}) {
        seqRoiGlobals().showRoiIds = false;
        m.host.roiIdDialog = [&](int32_t, int32_t* t) {
            *t = c.typed;
            return true;
        };
        EXPECT_EQ(seqOptionMenuDo(&m.img, 4017, m.host), 0);
        EXPECT_EQ(seqRoiGlobals().roiIdSize, c.stored);
        EXPECT_TRUE(seqRoiGlobals().showRoiIds);
    }
    // Chosen again while on: off at once, no dialog.
    m.host.roiIdDialog = nullptr;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4017, m.host), 0);
    EXPECT_FALSE(seqRoiGlobals().showRoiIds);
    EXPECT_EQ(m.posts.back(), kRedrawAllCommand);

    struct ThickCase {
        const char* typed;
        int32_t stored;
    };
    for (const ThickCase c : {ThickCase{"0", 1}, ThickCase{"-4", 1}, ThickCase{"3", 3}, ThickCase{"abc", 1},
                              // the whole number the text begins with, as C reads it
                              ThickCase{"3 px", 3}, ThickCase{" 4px", 4}, ThickCase{"2.7", 2}, ThickCase{"+5", 5},
                              ThickCase{"99999999999", 2147483647}}) {
        m.host.lineThicknessPrompt = [&](const QString&, QString* t) {
            *t = QString::fromLatin1(c.typed);
            return true;
        };
        EXPECT_EQ(seqOptionMenuDo(&m.img, 4021, m.host), 0);
        EXPECT_EQ(seqRoiGlobals().lineThickness, c.stored) << c.typed;
    }
    seqRoiGlobals().lineThickness = 3;
    SeqOptionItemState s;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4021, &s));
    EXPECT_EQ(s.title, QStringLiteral("ROI line thick: 3"));

    m.host.clickPlaceDialog = [](vec2<int>, vec2<int>* t) {
        *t = vec2<int>(0, 0);
        return true;
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4020, m.host), 0);
    EXPECT_TRUE(seqRoiGlobals().clickPlacement);
    EXPECT_EQ(seqRoiGlobals().clickSize, vec2<int>(1, 1));
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4020, m.host), 0);  // on: switched off, no dialog
    EXPECT_FALSE(seqRoiGlobals().clickPlacement);
    m.host.clickPlaceDialog = [](vec2<int>, vec2<int>*) { return false; };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4020, m.host), 0);
    EXPECT_FALSE(seqRoiGlobals().clickPlacement);  // cancelled: off again
}

TEST(SeqOptionMenu, RoiPositionText)
{
    MenuImage m(3);
    m.img.plotTimeUnit = -1;
    m.img.setLapseInterval(100);   // frames with times: the lapse in the plot's unit
    m.addRect(10, 20, 30, 41);    // centre (25, 40)
    m.addRect(50, 60, -10, -9);   // normalised (40, 51, 10, 9): centre (45, 55)
    QString t = seqRoiPositionText(&m.img, QStringLiteral("img1"));
    QStringList lines = t.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);  // one row: every ROI has one shape
    EXPECT_EQ(lines[0], QStringLiteral("img1\tlapse[msec]\t1(x)\t1(y)\t2(x)\t2(y)"));
    const QStringList row = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(row.size(), 6);
    EXPECT_EQ(row[0], QStringLiteral("1"));
    EXPECT_EQ(row.mid(2), (QStringList{"25", "40", "45", "55"}));
    // A ROI with a shape from frame 2 on gives one row per frame.
    Roi::Element e;
    e.startFrame = 2;
    e.rect = rectT<double>(0, 0, 4, 4);
    e.rectDirty = false;
    m.img.roiList.elementAt(0)->setShapeFrom(e, false, 3);
    t = seqRoiPositionText(&m.img, QStringLiteral("img1"));
    lines = t.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("3\t")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("\t2\t2\t45\t55")));
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4013, m.host), 0);
    EXPECT_TRUE(m.copied.endsWith(QStringLiteral("2\t2\t45\t55\n")));
}

// Regression: the ROI-position text began at frame 1 whatever the frame layout; its rows start
// at the first data frame, after the dark frame and the other leading extra frames.
TEST(SeqOptionMenu, RegressionRoiPositionRowsStartAtTheFirstDataFrame)
{
    MenuImage m(5);
    m.img.plotTimeUnit = -1;
    m.img.setLapseInterval(100);
    m.img.stored.frameLayoutFlags = 0x1 | 0x4;   // a dark frame and one more extra frame lead
    m.addRect(10, 20, 30, 41);
    QStringList lines = seqRoiPositionText(&m.img, QStringLiteral("img1")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("3\t"))) << lines[1].toStdString();
    Roi::Element e;
    e.startFrame = 3;
    e.rect = rectT<double>(0, 0, 4, 4);
    e.rectDirty = false;
    m.img.roiList.elementAt(0)->setShapeFrom(e, false, 5);
    lines = seqRoiPositionText(&m.img, QStringLiteral("img1")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);   // frames 3 to 5
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("3\t")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("5\t")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("\t2\t2")));
}

// Frames without times (none recorded and no frame interval, as a TIFF stack opened with the
// offered interval 0) were written at one millisecond a frame under the lapse unit; they are
// counted under "lapse[frame]", and a frame interval set gives its times in the unit again.
TEST(SeqOptionMenu, RegressionRoiPositionsOfFramesWithoutTimesCountFrames)
{
    const struct {
        const char* what;
        int64_t intervalMs;   // 0: none set
        const char* heading;
        double lapse[3];
    } cases[] = {
        {"no frame times", 0, "lapse[frame]", {1, 2, 3}},
        {"frame interval 250 ms", 250, "lapse[sec]", {0, 0.25, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MenuImage m(3);
        m.img.plotTimeUnit = 0;
        m.img.timeStamps.clear();
        m.img.lapseIntervalSet = false;
        if (c.intervalMs > 0)
            m.img.setLapseInterval(c.intervalMs);
        ASSERT_EQ(m.img.hasFrameTimes(), c.intervalMs > 0);
        m.addRect(10, 20, 30, 41);
        Roi::Element e;
        e.startFrame = 1;
        e.rect = rectT<double>(0, 0, 4, 4);
        e.rectDirty = false;
        m.img.roiList.elementAt(0)->setShapeFrom(e, false, 3);   // per-frame shapes: a row a frame
        const QStringList lines = seqRoiPositionText(&m.img, QStringLiteral("img1")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], QStringLiteral("img1\t%1\t1(x)\t1(y)").arg(QLatin1String(c.heading)));
        for (int f = 0; f < 3; ++f) {
            const QStringList row = lines[f + 1].split(QLatin1Char('\t'));
            ASSERT_EQ(row.size(), 4);
            EXPECT_EQ(row[0].toInt(), f + 1);
            EXPECT_NEAR(row[1].toDouble(), c.lapse[f], 1e-6) << f;
        }
    }
}

TEST(SeqOptionMenu, DuplicateClearWholeImageAndEdit)
{
    MenuImage m(2);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4047, m.host), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("ROI is not selected."));
    m.addRect(10, 20, 30, 40);
    m.img.activeRoi = 0;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4047, m.host), 0);
    ASSERT_EQ(m.img.roiList.count(), 2);
    EXPECT_EQ(seqImageRoiRectInt(&m.img, 1, 0).o, vec2<int>(20, 30));
    EXPECT_EQ(m.img.activeRoi, 1);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4050, m.host), 0);
    ASSERT_EQ(m.img.roiList.count(), 3);
    EXPECT_EQ(seqImageRoiRectInt(&m.img, 2, 0).s, vec2<int>(200, 160));  // unbinned, 2 x 2 binning
    // Per-frame shapes block the table editor.
    Roi::Element e;
    e.startFrame = 1;
    e.rect = rectT<double>(0, 0, 4, 4);
    m.img.roiList.elementAt(0)->setShapeFrom(e, false, 2);
    QString alert;
    int tables = 0;
    m.host.criticalAlert = [&](const QString& a) { alert = a; };
    m.host.editRoiTable = [&] {
        ++tables;
        return statusT(0);
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4051, m.host), 0);
    EXPECT_EQ(alert, QStringLiteral("Because frames hold different ROI sets, ROIs can not be edited with this function."));
    EXPECT_EQ(tables, 0);
    m.img.activeRoi = 0;
    m.child.clear();
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4049, m.host), 0);
    EXPECT_EQ(m.img.roiList.count(), 0);
    EXPECT_EQ(m.img.activeRoi, -1);
    EXPECT_TRUE(m.img.saveBackHeaderNeeded);
    // The plots hear that the ROIs went and are closed.
    const auto sentToPlots = [&m](int64_t code) { return std::find(m.child.begin(), m.child.end(), code) != m.child.end(); };
    EXPECT_TRUE(sentToPlots(SeqImage::kRoiListChangedCommand));
    EXPECT_TRUE(sentToPlots(31050));
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4051, m.host), 0);
    EXPECT_EQ(tables, 1);
}

TEST(SeqOptionMenu, HaltedPlotsGetOneUpdateWhenResumed)
{
    MenuImage m;
    m.img.dataLoaded = true;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4055, m.host), 0);
    EXPECT_TRUE(m.img.haltPlotUpdate);
    EXPECT_TRUE(m.child.empty());
    m.img.plotUpdatePending = true;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4055, m.host), 0);
    EXPECT_EQ(m.child, (std::vector<int64_t>{SeqImage::kFrameDataChangedCommand}));
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4055, m.host), 0);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4055, m.host), 0);  // nothing pending now
    EXPECT_EQ(m.child.size(), 1u);
}

TEST(SeqOptionMenu, RoisFromPastedText)
{
    MenuImage m;
    m.addRect(1, 1, 5, 5);
    m.host.pasteboardText = [] { return QStringLiteral("3 4"); };
    m.host.roiImportFormat = [](int* f, bool*) {
        *f = 2;
        return true;
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4063, m.host), 266);
    EXPECT_EQ(m.img.roiList.count(), 1);
    m.host.pasteboardText = [] { return QStringLiteral("10 10 50 60\n"); };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4063, m.host), 0);
    ASSERT_EQ(m.img.roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(&m.img, 0, 0).s, vec2<int>(40, 50));
    m.host.roiImportFormat = [](int*, bool*) { return false; };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4063, m.host), 257);
}

namespace {

// A time-course plot with data whose window is two flags; it counts how it was opened.
struct PastedRoiPlot : SeqImagePlotEntry {
    explicit PastedRoiPlot(int32_t kind, int* shownOpenings) : SeqImagePlotEntry(kind), shownOpenings(shownOpenings) {}
    int* shownOpenings;
    bool open = false, visible = false;
    bool hasData() const override { return true; }
    bool isOpen() const override { return open; }
    bool isVisible() const override { return visible; }
    statusT openWindow(bool v) override
    {
        open = true, visible = v;
        if (v)
            ++*shownOpenings;
        return 0;
    }
    void show() override { visible = true; }
    int64_t firstFrameAtOrAfter(float) const override { return 0; }
    int64_t lastFrameAtOrBefore(float) const override { return 0; }
};

} // namespace

// Regression: ROIs taken from the clipboard were computed and drawn, but their time-course plot
// windows stayed closed; they are brought up shown, and a refused or cancelled paste opens none.
TEST(SeqOptionMenu, RegressionPastedRoisDidNotBringUpTheirPlotWindows)
{
    MenuImage m;
    int shown = 0;
    SeqImage::hooks().makePlot = [&shown](SeqImage*, int32_t kind) -> std::unique_ptr<SeqImagePlotEntry> {
        return std::make_unique<PastedRoiPlot>(kind, &shown);
    };
    int changed = 0;
    m.host.dataChanged = [&changed] { ++changed; };
    m.host.roiImportFormat = [](int* f, bool*) {
        *f = 2;
        return true;
    };
    m.host.pasteboardText = [] { return QStringLiteral("3 4"); };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4063, m.host), 266);
    m.host.roiImportFormat = [](int*, bool*) { return false; };
    m.host.pasteboardText = [] { return QStringLiteral("10 10 50 60\n"); };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4063, m.host), 257);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(m.img.plotsShown);

    m.host.roiImportFormat = [](int* f, bool*) {
        *f = 2;
        return true;
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4063, m.host), 0);
    ASSERT_EQ(m.img.roiList.count(), 1);
    ASSERT_FALSE(m.img.plotList().empty());
    EXPECT_EQ(shown, int(m.img.plotList().size()));
    for (const auto& p : m.img.plotList())
        EXPECT_TRUE(p->isVisible()) << p->kind();
    EXPECT_TRUE(m.img.plotsShown);
    EXPECT_EQ(changed, 1);
}

// Regression: without a data ID the ROI-position text began with an empty cell; the window's
// title names the columns then, and a data ID still goes first when there is one.
TEST(SeqOptionMenu, RegressionRoiPositionHeaderWasEmptyWithoutADataId)
{
    MenuImage m;
    m.addRect(10, 20, 30, 40);
    m.img.windowTitle = QStringLiteral("cells 3");
    struct Case {
        const char* id;
        const char* first;
    } cases[] = {{"", "cells 3"}, {"A0012", "A0012"}};
    for (const Case& c : cases) {
        std::fill(std::begin(m.img.dataID), std::end(m.img.dataID), '\0');
        std::copy(c.id, c.id + std::strlen(c.id), m.img.dataID);
        m.copied.clear();
        EXPECT_EQ(seqOptionMenuDo(&m.img, 4013, m.host), 0);
        EXPECT_EQ(m.copied.section(QLatin1Char('\t'), 0, 0), QString::fromLatin1(c.first)) << c.id;
    }
}

TEST(SeqOptionMenu, WatershedItemsOpenTheirToolsAndCheckTheShownWindow)
{
    MenuImage m;
    int opened = 0, placed = 0;
    bool shown = false;
    SeqOptionItemState st;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4058, &st));
    EXPECT_FALSE(st.checked) << "without a host nothing is checked";
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4058, m.host), 0) << "a missing tool counts as Cancel";
    m.host.openWatershedSegmentation = [&] {
        ++opened;
        shown = true;
        return statusT(0);
    };
    m.host.autoPlaceWatershed = [&] {
        ++placed;
        return statusT(257);
    };
    m.host.watershedSegmentationVisible = [&] { return shown; };
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4058, &st, &m.host));
    EXPECT_FALSE(st.checked);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4058, m.host), 0);
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4058, &st, &m.host));
    EXPECT_TRUE(st.checked);
    EXPECT_TRUE(st.enabled);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4059, m.host), 257);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(placed, 1);
}

// Regression: every item listed before the watershed item took its check mark while the
// segmentation window was shown.
TEST(SeqOptionMenu, watershedCheckMarkStaysOnItsOwnItem)
{
    MenuImage m;
    m.host.watershedSegmentationVisible = [] { return true; };
    SeqOptionItemState st;
    for (int32_t tag : {4011, 4012, 4031, 4036, 4037, 4050, 4051}) {
        ASSERT_TRUE(seqOptionMenuValidate(&m.img, tag, &st, &m.host)) << tag;
        EXPECT_FALSE(st.checked) << tag;
        EXPECT_TRUE(st.enabled) << tag;
    }
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4058, &st, &m.host));
    EXPECT_TRUE(st.checked);
}

TEST(SeqOptionMenu, pictureOptionItemsCopyOnlyAfterOk)
{
    const struct {
        int32_t tag;
        statusT dialog;
        bool copied;
        statusT result;
    } cases[] = {
        {4012, 0, true, 0},
        {4012, 257, false, 0},   // cancelled quietly
        {4012, 256, false, 256},
        {4031, 0, false, 0},     // the export item only edits the options
        {4031, 257, false, 0},
    };
    for (const auto& c : cases) {
        MenuImage m;
        int dialogs = 0;
        std::vector<int64_t> commands;
        m.host.pictureOptionsDialog = [&] {
            ++dialogs;
            return c.dialog;
        };
        m.host.windowCommand = [&](int64_t code) { commands.push_back(code); };
        EXPECT_EQ(seqOptionMenuDo(&m.img, c.tag, m.host), c.result) << c.tag << " " << c.dialog;
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(commands, c.copied ? std::vector<int64_t>{30031} : std::vector<int64_t>{}) << c.tag;
    }
    MenuImage bare;
    EXPECT_EQ(seqOptionMenuDo(&bare.img, 4012, bare.host), 0) << "a missing dialog counts as Cancel";
}

TEST(SeqOptionMenu, tomographyItemNeedsPlanesOrFramesAndTogglesIt)
{
    SeqOptionItemState st;
    {
        MenuImage one;
        ASSERT_TRUE(seqOptionMenuValidate(&one.img, 4148, &st));
        EXPECT_FALSE(st.enabled);
        one.img.zCount = 3;
        ASSERT_TRUE(seqOptionMenuValidate(&one.img, 4148, &st));
        EXPECT_TRUE(st.enabled);
    }
    MenuImage m(4);
    bool open = false;
    m.host.tomographyOpen = [&] { return open; };
    m.host.toggleTomography = [&] {
        open = !open;
        return statusT(0);
    };
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4148, &st, &m.host));
    EXPECT_TRUE(st.enabled);
    EXPECT_FALSE(st.checked);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4148, m.host), 0);
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4148, &st, &m.host));
    EXPECT_TRUE(st.checked);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4148, m.host), 0);
    EXPECT_FALSE(open);
}

// Regression: "Tomography" was offered for two frames of which one is the dark frame; it needs
// two data frames (or two z slices).
TEST(SeqOptionMenu, RegressionTomographyCountsDataFramesOnly)
{
    struct Case {
        int frames;
        uint16_t layout;
        bool enabled;
    };
    const Case cases[] = {{2, 0, true}, {2, 0x1, false}, {3, 0x1, true}, {3, 0x5, false}};
    for (const Case& c : cases) {
        MenuImage m(c.frames);
        m.img.stored.frameLayoutFlags = c.layout;
        SeqOptionItemState st;
        ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4148, &st));
        EXPECT_EQ(st.enabled, c.enabled) << c.frames << " frames, layout " << c.layout;
    }
}

TEST(SeqOptionMenu, parameterFileItemsMarkTheHeaderAndRememberTheTicks)
{
    MenuImage m;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4011, m.host), 0);
    EXPECT_TRUE(m.img.saveBackHeaderNeeded) << "marked whether the panel ended with OK or not";
    m.img.saveBackHeaderNeeded = false;
    ExternalPrefFile::Param entry;
    entry.name = "MenuTestEntry";
    entry.tag = 4321;
    entry.enabled = true;
    m.host.chooseParamEntries = [&](ExternalPrefFile* f) {
        f->params.push_back(entry);
        return true;
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4011, m.host), 0);
    EXPECT_TRUE(m.img.saveBackHeaderNeeded);
    EXPECT_TRUE(Pref(ExternalPrefFile::enabledKey(entry)).getBool(false));
    Pref(ExternalPrefFile::enabledKey(entry)).setValue(QVariant());
    int asked = 0;
    m.host.chooseRoiParamFile = [&](ExternalPrefFile*) {
        ++asked;
        return false;
    };
    m.posts.clear();
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4064, m.host), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m.posts.empty()) << "cancelled: nothing redrawn";
}

// "import polygon ROIs from a text file..." reads the chosen outline file into polygon ROIs;
// Cancel (no file) changes nothing. "automatic ROI set by cellpose" opens the window's dialog,
// and without one counts as Cancel.
TEST(SeqOptionMenu, PolygonFileAndCellposeItemsReachTheirTools)
{
    OptionMenuCellposeThere cellpose;
    ASSERT_EQ(cellpose.answer, 1);
    MenuImage m;
    SeqOptionItemState st;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4057, &st));
    EXPECT_TRUE(st.enabled);
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4054, &st));
    EXPECT_TRUE(st.enabled);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("outlines.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1,1,9,1,9,9\n20,20,30,20,30,30,20,30\n5,5\n");
    }
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4054, m.host), 257);
    m.host.choosePolygonFile = [] { return QString(); };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4054, m.host), 257);
    EXPECT_EQ(m.img.roiList.count(), 0);
    m.host.choosePolygonFile = [&path] { return path; };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4054, m.host), 0);
    ASSERT_EQ(m.img.roiList.count(), 2);   // the two-point line is no outline
    // Binning 2: the file's points are in binned pixels, the ROIs in unbinned ones.
    EXPECT_EQ(seqImageRoiRectInt(&m.img, 1, 0).o, vec2<int>(40, 40));

    EXPECT_EQ(seqOptionMenuDo(&m.img, 4057, m.host), 257);
    int opened = 0;
    m.host.cellposeDialog = [&opened] {
        ++opened;
        return statusT(0);
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4057, m.host), 0);
    EXPECT_EQ(opened, 1);
}

TEST(SeqOptionMenu, CellposeItemNeedsMergeOrOnePlaneOnDisplay)
{
    // Cellpose reads one plane a frame: merged colour, or a mode that shows one plane.
    OptionMenuCellposeThere cellpose;
    ASSERT_EQ(cellpose.answer, 1);
    MenuImage m;
    m.img.chanN = 2;   // a display mode may show both planes
    struct Case {
        int mode;
        bool enabled;
    };
    const Case cases[] = {{dispModes::kMerge, true}, {dispModes::kRaw, false}, {dispModes::kF1, true},
                          {dispModes::kF2, true},    {dispModes::kRatio, true}};
    for (const Case& c : cases) {
        m.img.dispMode = c.mode;
        SeqOptionItemState st;
        ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4057, &st));
        EXPECT_EQ(st.enabled, c.enabled) << c.mode;
        EXPECT_EQ(st.toolTip, c.enabled ? QStringLiteral("cellpose must be installed.")
                                        : QStringLiteral("cellpose must be installed. Single panel imaeg display "
                                                         "(F1~F3 or Raw (in single channel image) or Ratio)"))
            << c.mode;
    }
}

TEST(SeqOptionMenu, RatioParametersCancelRestoresTheRecordAndOkRefreshesEverything)
{
    MenuImage m;
    SeqOptionItemState s;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4037, &s));
    EXPECT_TRUE(s.enabled);
    m.img.ratio.fura.Kd = 150;
    // The dialog changes the record in place, then is cancelled: the record is as before.
    m.host.ratioCaParamDialog = [](BioImage::Ratio* r) {
        r->calcium = 1;
        r->ratioMode = 4;
        r->fura.Kd = 1;
        return statusT(257);
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4037, m.host), 0);
    EXPECT_EQ(m.img.ratio.calcium, 0);
    EXPECT_EQ(m.img.ratio.ratioMode, 0);
    EXPECT_EQ(m.img.ratio.fura.Kd, 150);
    EXPECT_EQ(m.img.ratio.image, &m.img);
    EXPECT_TRUE(m.child.empty());
    EXPECT_FALSE(m.img.saveBackHeaderNeeded);

    std::vector<bool> cursor;
    m.host.waitCursor = [&cursor](bool on) { cursor.push_back(on); };
    m.host.ratioCaParamDialog = [](BioImage::Ratio* r) {
        r->ratioMode = 5;
        return statusT(0);
    };
    m.img.plotUpdatePending = false;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4037, m.host), 0);
    EXPECT_EQ(m.img.ratio.ratioMode, 5);
    EXPECT_NE(std::find(m.child.begin(), m.child.end(), SeqImage::kFrameDataChangedCommand), m.child.end());
    EXPECT_TRUE(m.img.plotUpdatePending);
    EXPECT_TRUE(m.img.saveBackHeaderNeeded);
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));

    // Without a dialog the item counts as cancelled.
    m.host.ratioCaParamDialog = nullptr;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4037, m.host), 0);
    EXPECT_EQ(m.img.ratio.ratioMode, 5);
}

TEST(SeqOptionMenu, PsfFitNeedsTwoSlicesAndShiningDotToggles)
{
    MenuImage m;
    SeqOptionItemState s;
    int psf = 0, dot = 0;
    m.host.psfFitDialog = [&psf] { ++psf; return statusT(0); };
    m.host.toggleShiningDot = [&dot] { ++dot; return statusT(0); };
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4094, &s));
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4094, m.host), 0);
    EXPECT_EQ(psf, 0) << "one slice: nothing to fit";
    m.img.zCount = 2;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4094, &s));
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4094, m.host), 0);
    EXPECT_EQ(psf, 1);
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4092, &s));
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4092, m.host), 0);
    EXPECT_EQ(dot, 1);
}

TEST(SeqOptionMenu, AnalyzeMeasuresTheWholeImageWhenThereIsNoRoi)
{
    struct Case {
        bool withRoi, withTool;
        statusT toolStatus, expected;
        int64_t roisAfter;
    };
    const Case cases[] = {
        {false, true, 0, 0, 1},     // a whole-image ROI first, then the dialog and report
        {true, true, 0, 0, 1},      // the ROI there is measured
        {true, true, 257, 257, 1},  // Cancel in the dialog
        {false, false, 0, 257, 1},  // no tool: as Cancel, the whole-image ROI stays
    };
    for (const Case& c : cases) {
        MenuImage m(2);
        if (c.withRoi)
            m.addRect(4, 4, 10, 10);
        int runs = 0;
        int64_t roisSeen = -1;
        if (c.withTool)
            m.host.analyze = [&] {
                ++runs;
                roisSeen = m.img.roiList.count();
                return c.toolStatus;
            };
        EXPECT_EQ(seqOptionMenuDo(&m.img, 4068, m.host), c.expected);
        EXPECT_EQ(m.img.roiList.count(), c.roisAfter);
        EXPECT_EQ(runs, c.withTool ? 1 : 0);
        if (c.withTool) {
            EXPECT_EQ(roisSeen, 1);
        }
        if (!c.withRoi) {
            EXPECT_EQ(seqImageRoiRectInt(&m.img, 0, 0).s, vec2<int>(200, 160));
        }
    }
}

TEST(SeqOptionMenu, ParticleAutoRoiItemFollowsOpenCvAndReachesItsTool)
{
    MenuImage m;
    SeqOptionItemState s;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4056, &s));
    EXPECT_EQ(s.enabled, openCvAvailable());
    EXPECT_EQ(s.toolTip.isEmpty(), openCvAvailable());
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4056, m.host), 257) << "no tool: as Cancel";
    int runs = 0;
    m.host.autoRoisByParticles = [&] {
        ++runs;
        return statusT(0);
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4056, m.host), 0);
    EXPECT_EQ(runs, 1);
}

// "Fourier Transform filter...": the filter runs only after its dialog is confirmed; a Cancel
// or a missing dialog answers 257 and runs nothing.
TEST(SeqOptionMenu, FourierFilterRunsOnlyAfterItsDialogIsConfirmed)
{
    MenuImage m;
    int runs = 0;
    m.host.fft3dFilterRun = [&runs] {
        ++runs;
        return statusT(0);
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4072, m.host), 257);
    for (const statusT answer : {statusT(257), statusT(270), statusT(0)}) {
        m.host.fft3dFilterDialog = [answer] { return answer; };
        EXPECT_EQ(seqOptionMenuDo(&m.img, 4072, m.host), answer);
    }
    EXPECT_EQ(runs, 1);
    m.host.fft3dFilterRun = [] { return statusT(-108); };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4072, m.host), -108);
}

// "Deconvolution 3D..." needs 2 or more z slices and runs the window's dialog; without one it
// counts as Cancel.
TEST(SeqOptionMenu, DeconvolutionNeedsSlicesAndReachesItsDialog)
{
    for (const int32_t tag : {4097, 4098}) {
        MenuImage m;
        SeqOptionItemState st;
        m.img.zCount = 1;
        ASSERT_TRUE(seqOptionMenuValidate(&m.img, tag, &st));
        EXPECT_FALSE(st.enabled) << tag;
        m.img.zCount = 4;
        ASSERT_TRUE(seqOptionMenuValidate(&m.img, tag, &st));
        EXPECT_TRUE(st.enabled) << tag;
        EXPECT_EQ(seqOptionMenuDo(&m.img, tag, m.host), 257) << tag;
        int opened = 0;
        auto open = [&opened] {
            ++opened;
            return statusT(0);
        };
        (tag == 4097 ? m.host.deconvolution3DWithPsfDialog : m.host.deconvolution3DDialog) = open;
        EXPECT_EQ(seqOptionMenuDo(&m.img, tag, m.host), 0) << tag;
        EXPECT_EQ(opened, 1) << tag;
    }
}

// The AFM analysis runs for any item of tag 4078; its own status (Cancel, no Igor Pro) is not
// the item's. It is offered for single-channel images only.
TEST(SeqOptionMenu, AfmAnalysisRunsAndItsStatusIsNotPassedOn)
{
    MenuImage m;
    SeqOptionItemState st;
    m.img.chanN = 2;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4078, &st));
    EXPECT_FALSE(st.enabled);
    m.img.chanN = 1;
    ASSERT_TRUE(seqOptionMenuValidate(&m.img, 4078, &st));
    EXPECT_TRUE(st.enabled);
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4078, m.host), 0);
    int runs = 0;
    m.host.afmAnalysisDialog = [&runs] {
        ++runs;
        return statusT(266);
    };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4078, m.host), 0);
    EXPECT_EQ(runs, 1);
}

// Regression: a background chosen in "Average, Bleach, Autofluorescence..." and confirmed left
// the ROI time courses as they were measured before it: OK has them measured again, Cancel
// (the image's settings put back) does not.
TEST(SeqOptionMenu, RegressionABackgroundConfirmedMeasuresTheTimeCoursesAgain)
{
    MenuImage m;
    int changed = 0;
    m.host.dataChanged = [&changed] { ++changed; };
    statusT answer = kErrCancel;
    m.host.backgroundDialog = [&answer] { return answer; };
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4036, m.host), kErrCancel);
    EXPECT_EQ(changed, 0);
    answer = 0;
    EXPECT_EQ(seqOptionMenuDo(&m.img, 4036, m.host), 0);
    EXPECT_EQ(changed, 1);
}
