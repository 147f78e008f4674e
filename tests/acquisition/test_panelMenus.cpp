// The camera panel's pop-ups and their actions without a window: options, channel, exposure
// history and parameter sets; the auto-run controls, the cut-off drag and the preparation of
// every image of a panel.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"
#include "acquisition/ExpsetT.h"
#include "acquisition/LinkCCDAD.h"
#include "acquisition/acquisitionUtils.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/recordFixture.h"

#include <QStringList>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr size_t kSeqPrm = 886;

std::string asText(const rectT<int>& r)
{
    return std::to_string(r.o.x) + "," + std::to_string(r.o.y) + " " + std::to_string(r.s.x) + "x" +
           std::to_string(r.s.y);
}

class CountingWindow : public BioImageDialog::Window {
public:
    int refreshes = 0;
    int sequenceShown = 0;
    bool visible = false;
    bool isOpen() const override { return true; }
    bool isVisible() const override { return visible; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void bringToFront(BioImageDialog::Part part) override
    {
        if (part == BioImageDialog::Part::Sequence)
            ++sequenceShown;
    }
    void refresh() override { ++refreshes; }
    void setPanelVisible(bool on) override { visible = on; }
};

class PanelMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        for (int i = 0; i < 2; ++i)
            Pref(expsetKey(i)).setValue(QVariant());
        BioImageDialog::windowFactory() = [](BioImageDialog&) -> std::unique_ptr<BioImageDialog::Window> {
            return std::make_unique<CountingWindow>();
        };
    }
    void TearDown() override
    {
        BioImageDialog::windowFactory() = nullptr;
        BioImageDialog::expsetTitlePrompt() = nullptr;
        BioImageDialog::expsetMaskDialog() = nullptr;
        BioImageDialog::confirmSaveDialog() = nullptr;
        BioImageDialog::wviewMode = 0;
        LinkCCDAD::shared().isLinked = false;
        for (int i = 0; i < 2; ++i)
            Pref(expsetKey(i)).setValue(QVariant());
        Pref("FilterDrive_0").setValue(QVariant());
        PrefRecordRegistry::shared().reset();
    }
    static CountingWindow* windowOf(BioImageDialog& p)
    {
        p.ensureWindow();
        return static_cast<CountingWindow*>(p.window());
    }
    static QStringList titles(const std::vector<PanelMenuItem>& items)
    {
        QStringList t;
        for (const PanelMenuItem& i : items)
            t << (i.separator ? QStringLiteral("-") : i.title + "#" + QString::number(i.tag));
        return t;
    }
    static const PanelMenuItem* item(const std::vector<PanelMenuItem>& items, int tag)
    {
        for (const PanelMenuItem& i : items)
            if (!i.separator && i.tag == tag)
                return &i;
        return nullptr;
    }
};

// ---- the cut-off drag ------------------------------------------------------------------------

TEST(AutoGainCutoffDrag, MovesAndClampsBothCutoffs)
{
    const struct {
        int32_t low, high;
        double dx, dy;
        int32_t wantLow, wantHigh;
    } cases[] = {
        {10, 90, -30, 0, 40, 90},     // left raises the low cut-off
        {40, 90, -30, 0, 70, 90},
        {70, 90, -30, 0, 90, 90},     // held at the high one
        {10, 90, 50, 0, 0, 90},       // held at 0
        {10, 90, 0, 20, 10, 100},     // growing y raises the high one up to 100
        {10, 90, 0, -95, 10, 10},     // and it never falls below the old low one
        {10, 90, -0.7, 0.7, 10, 90},  // truncated toward zero: 10.7 and 90.7
        {10, 90, 0.7, -0.7, 9, 89},
        {-5, -20, -10, 0, 0, 0},      // a negative high cut-off: the low one keeps between it and 0,
        {-5, -20, 30, 0, -20, -20},   // and the high one above the low one
        {120, 150, 0, 0, 120, 120},   // a low cut-off above 99: the high one keeps between 100 and it
        {120, 150, 0, -80, 120, 100},
    };
    for (const auto& c : cases) {
        int32_t low = c.low, high = c.high;
        dragAutoGainCutoffs(&low, &high, c.dx, c.dy);
        EXPECT_EQ(low, c.wantLow) << c.low << "/" << c.high << " dx " << c.dx << " dy " << c.dy;
        EXPECT_EQ(high, c.wantHigh) << c.low << "/" << c.high << " dx " << c.dx << " dy " << c.dy;
    }
}

TEST(AutoGainCutoffDrag, LowNeverPassesHighFromOrderedPercentages)
{
    for (int low = 0; low <= 100; low += 10)
        for (int high = low; high <= 100; high += 15)
            for (double dx = -250; dx <= 250; dx += 35)
                for (double dy = -250; dy <= 250; dy += 45) {
                    int32_t l = low, h = high;
                    dragAutoGainCutoffs(&l, &h, dx, dy);
                    ASSERT_LE(l, h) << low << "/" << high << " " << dx << "," << dy;
                    ASSERT_GE(l, 0);
                    ASSERT_LE(h, 100);
                }
}

// Both cut-offs move in one drag: the high one is held above the low one the same drag gives,
// not above the one it started from (that left 15/0 after a drag up and to the left).
TEST(AutoGainCutoffDrag, DiagonalDragNeverLeavesLowAboveHigh)
{
    int32_t low = 0, high = 15;
    dragAutoGainCutoffs(&low, &high, -20, -20);
    EXPECT_EQ(low, 15);
    EXPECT_EQ(high, 15);
    low = 10, high = 50;
    dragAutoGainCutoffs(&low, &high, -40, -45);
    EXPECT_EQ(low, 50);
    EXPECT_EQ(high, 50);
    low = 50, high = 60;   // the low one falling lets the high one follow further down
    dragAutoGainCutoffs(&low, &high, 30, -35);
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 25);
}

TEST(AutoGainCutoffDrag, NonNumericDistanceKeepsTheCutoffs)
{
    int32_t low = 12, high = 80;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    dragAutoGainCutoffs(&low, &high, nan, nan);
    EXPECT_EQ(low, 12);
    EXPECT_EQ(high, 80);
    dragAutoGainCutoffs(&low, &high, -1e300, 1e300);   // huge distances saturate into the range
    EXPECT_EQ(low, 80);
    EXPECT_EQ(high, 100);
}

// ---- options -----------------------------------------------------------------------------

TEST_F(PanelMenus, OptionsMenuWithoutWViewAndItsToggles)
{
    BioImageDialog p0(0);
    std::vector<PanelMenuItem> m = p0.buildOptionsMenu();
    EXPECT_EQ(titles(m), (QStringList{"options#0", "background subtraction...#100", "second CCD panel#101",
                                      "ratio and [Ca] parameters...#102", "select ROI colors#103",
                                      "Turn off Screen on exposrue#105", "Command output with the mark button...#110",
                                      "Do not confirm seq data save#111", "Movie recorder...#112"}));
    EXPECT_FALSE(item(m, 105)->marked);
    EXPECT_FALSE(item(m, 111)->marked);
    EXPECT_FALSE(item(m, 101)->marked);   // no panel 1

    p0.optionsAction(105);
    p0.optionsAction(111);
    EXPECT_TRUE(p0.dimmScreenOnExposure);
    EXPECT_TRUE(p0.seqImage.skipConfirmSave);
    m = p0.buildOptionsMenu();
    EXPECT_TRUE(item(m, 105)->marked);
    EXPECT_TRUE(item(m, 111)->marked);
    p0.optionsAction(105);
    EXPECT_FALSE(p0.dimmScreenOnExposure);
}

TEST_F(PanelMenus, SecondPanelItemShowsAndHidesPanelOne)
{
    BioImageDialog p0(0), p1(1);
    p0.optionsAction(101);
    ASSERT_NE(p1.window(), nullptr);
    EXPECT_TRUE(p1.isWindowVisible());
    EXPECT_TRUE(item(p0.buildOptionsMenu(), 101)->marked);
    // Panel 1's own menu hides it again.
    p1.optionsAction(101);
    EXPECT_FALSE(p1.isWindowVisible());
    EXPECT_FALSE(item(p1.buildOptionsMenu(), 101)->marked);
}

TEST_F(PanelMenus, ChoosingTheWViewModeAlreadySetSendsNothing)
{
    BioImageDialog p0(0);
    CountingWindow* w = windowOf(p0);
    p0.optionsAction(106);   // mode 0 already
    EXPECT_EQ(w->refreshes, 0);
    p0.optionsAction(108);
    EXPECT_EQ(BioImageDialog::wviewMode, 2);
    EXPECT_EQ(w->refreshes, 1);
    p0.optionsAction(108);
    EXPECT_EQ(w->refreshes, 1);
    // The parameters item without a dialog counts as cancelled.
    p0.optionsAction(109);
    EXPECT_EQ(w->refreshes, 1);
}

// ---- channel ---------------------------------------------------------------------------------

TEST_F(PanelMenus, ChannelMenuFollowsTheFilterDrive)
{
    BioImageDialog p0(0);
    std::vector<PanelMenuItem> m{PanelMenuItem{QStringLiteral("kept"), 9}};
    int selected = -7;
    // Without a drive, and with a drive that is not connected, the items stay.
    EXPECT_FALSE(p0.buildChannelMenu(&m, &selected));
    FilterDrive drive;
    EXPECT_FALSE(p0.buildChannelMenu(&m, &selected));
    EXPECT_EQ(titles(m), QStringList{"kept#9"});
    EXPECT_EQ(selected, -7);

    ASSERT_EQ(drive.connect(), 0);
    drive.useFilter = false;
    ASSERT_TRUE(p0.buildChannelMenu(&m, &selected));
    EXPECT_EQ(titles(m), (QStringList{"F1(#1", "dark(#0"}));
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(item(m, 1)->marked);

    drive.useFilter = true;
    p0.channelAction(2);
    ASSERT_TRUE(p0.buildChannelMenu(&m, &selected));
    EXPECT_EQ(titles(m), (QStringList{"F1#1", "F2#2", "dark#0"}));
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(item(m, 2)->marked);
    EXPECT_FALSE(item(m, 1)->marked);

    p0.channelAction(-1);   // a negative tag changes nothing
    EXPECT_EQ(p0.fullImage.focusFilterKind, 2);
    p0.channelAction(0);
    EXPECT_EQ(p0.fullImage.focusFilterKind, 0);
    drive.savePositionNames();
}

// ---- exposure history -----------------------------------------------------------------------

TEST_F(PanelMenus, HistoryEntryPlaneKindFromThePlaneLayout)
{
    const struct {
        uint16_t flags;
        int64_t chanN;
        bool firstF2;
        int lastF2;
        int64_t frames;
        int32_t kind;
    } cases[] = {
        {0x0001, 2, false, 0, 1, 0}, {0x0004, 1, false, 0, 1, 4}, {0x0008, 1, false, 0, 1, 5},
        {0x0010, 1, false, 0, 1, 6}, {0x000C, 1, false, 0, 1, 4}, {0x0000, 3, false, 0, 1, 1},
        // F2 is the kind of a single channel taken through it, as a focus through F2 lays its
        // frame out (first-F2, or last-F2 of one frame); two channels are F1 whatever their flags.
        {0x0000, 2, true, 0, 1, 1},  {0x0000, 2, false, 1, 1, 1}, {0x0000, 2, false, 1, 2, 1},
        {0x0000, 1, false, 1, 1, 2}, {0x0000, 1, true, 0, 1, 2},  {0x0000, 1, false, 0, 1, 1},
        {0x0000, 1, false, 1, 2, 1},
    };
    BioImageDialog p0(0);
    BioImageDialog::FullImageT& f = p0.fullImage;
    for (const auto& c : cases) {
        f.planeFlags = c.flags;
        f.chanN = c.chanN;
        f.stored.firstF2 = c.firstF2;
        f.stored.lastF2 = c.lastF2;
        f.imageFrameN = c.frames;
        EXPECT_EQ(f.currentHistoryEntry().focusFilterKind, c.kind)
            << "flags " << c.flags << " chan " << c.chanN << " firstF2 " << c.firstF2 << " lastF2 " << c.lastF2;
    }
}

TEST_F(PanelMenus, HistoryKeepsDistinctEntriesNewestFirstAndTheOldest)
{
    BioImageDialog p0(0);
    BioImageDialog::FullImageT& f = p0.fullImage;
    f.recordHistory();
    f.recordHistory();   // the same settings again: nothing changes
    ASSERT_EQ(f.history.size(), 1u);
    f.snapDurMsec = 20;
    f.recordHistory();
    f.snapDurMsec = 100;   // back to the first settings: moved to the front, not repeated
    f.recordHistory();
    ASSERT_EQ(f.history.size(), 2u);
    EXPECT_EQ(f.history[0].snapDurMsec, 100.0f);
    EXPECT_EQ(f.history[1].snapDurMsec, 20.0f);

    f.history.clear();
    for (int i = 0; i < 20; ++i) {
        f.snapDurMsec = float(i + 1);
        f.recordHistory();
    }
    ASSERT_EQ(f.history.size(), BioImageDialog::FullImageT::kHistoryLimit);
    EXPECT_EQ(f.history.front().snapDurMsec, 20.0f);
    EXPECT_EQ(f.history[13].snapDurMsec, 7.0f);   // the fourteen newest ...
    EXPECT_EQ(f.history.back().snapDurMsec, 1.0f);  // ... and the first ever recorded

    // A time that is not a number matches nothing, not even itself.
    f.snapDurMsec = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(f.matchesHistory(f.currentHistoryEntry()));
}

TEST_F(PanelMenus, HistoryMenuTitlesAndTheMatchingEntryDisabled)
{
    BioImageDialog p0(0);
    BioImageDialog::FullImageT& f = p0.fullImage;
    EXPECT_EQ(titles(p0.buildHistoryMenu()), QStringList{"hist#0"});

    f.snapDurMsec = 12.9f;
    f.focusDurMsec = 250.5f;
    f.binningX = 2;
    f.isAutoGain = false;
    f.recordHistory();
    f.isAutoGain = true;
    f.autoGainMinCut = 3;
    f.autoGainMaxCut = 97;
    f.recordHistory();
    std::vector<PanelMenuItem> m = p0.buildHistoryMenu();
    EXPECT_EQ(titles(m), (QStringList{"hist#0", "12/250 ms bin2x2 auto gain [3/97] #1", "12/250 ms bin2x2 fix gain #2"}));
    EXPECT_FALSE(item(m, 1)->enabled);   // the present settings
    EXPECT_TRUE(item(m, 2)->enabled);

    // With a connected filter drive the plane kind is named.
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    m = p0.buildHistoryMenu();
    EXPECT_EQ(item(m, 2)->title, "12/250 ms bin2x2 fix gain F1");
    drive.savePositionNames();
}

TEST_F(PanelMenus, ATakeRecordsItsSettingsInTheHistory)
{
    BioImageDialog p0(0);
    ASSERT_EQ(p0.startExposure(false), 0);
    p0.fullImage.snapDurMsec = 30;
    qvRunMainQueueUntil([&] { return p0.fullImage.runsEnded > 0; });
    ASSERT_EQ(p0.fullImage.history.size(), 1u);
    EXPECT_EQ(p0.fullImage.history[0].snapDurMsec, 100.0f);
}

// ---- auto-run --------------------------------------------------------------------------------

TEST_F(PanelMenus, AutoRunControls)
{
    BioImageDialog p0(0);
    CountingWindow* w = windowOf(p0);
    int32_t value = 0;
    auto valueOf = [&value](int) { return value; };
    BioImageDialog::AutoRunT& a = p0.autoRun;
    for (int32_t v : {0, -5, 1, 2, 7}) {
        value = v;
        EXPECT_TRUE(a.action(p0, 4002, valueOf));
        EXPECT_TRUE(a.action(p0, 4007, valueOf));
        EXPECT_EQ(a.intervalSec, v < 2 ? 1 : v);
        EXPECT_EQ(a.trainN, v < 2 ? 1 : v);
    }
    value = 1;
    EXPECT_TRUE(a.action(p0, 4004, valueOf));
    EXPECT_TRUE(a.autoSave);
    a.count = 4;
    EXPECT_TRUE(a.action(p0, 4003, valueOf));
    EXPECT_TRUE(a.on);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(w->refreshes, 1);
    EXPECT_TRUE(a.action(p0, 4006, valueOf));
    EXPECT_FALSE(a.isFreerun);
    EXPECT_TRUE(a.action(p0, 4005, valueOf));
    EXPECT_TRUE(a.isFreerun);
    a.interval = 5;
    const double before = BioImageOnline::now();
    EXPECT_TRUE(a.action(p0, 4011, valueOf));
    EXPECT_GE(a.startTime, before);
    EXPECT_EQ(a.interval, 0.0);
    for (int tag : {4009, 4010, 4001, 4012})
        EXPECT_FALSE(a.action(p0, tag, valueOf)) << tag;
}

// Control 4008 chooses the full-frame image's file in the full save panel: a cancel keeps the
// file, a choice becomes the image's file and its compression, and nothing is written.
TEST_F(PanelMenus, AutoRunFileControlChoosesTheFullImagesFileWithoutWriting)
{
    BioImageDialog p0(0);
    QTemporaryDir dir;
    const QString chosen = dir.filePath("full.dts");
    int64_t answer = 257;
    int asked = 0;
    QString shown;
    BioImageDialog::fullSavePanel() = [&](BioImageDialog& panel, QString* path, bool* compress) -> int64_t {
        EXPECT_EQ(&panel, &p0);
        ++asked;
        shown = *path;
        *path = chosen;
        *compress = false;
        return answer;
    };
    auto valueOf = [](int) { return 0; };
    p0.fullImageURL = QUrl::fromLocalFile(dir.filePath("before.dts"));
    EXPECT_TRUE(p0.autoRun.action(p0, 4008, valueOf));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown, dir.filePath("before.dts"));
    EXPECT_EQ(p0.fullImageURL, QUrl::fromLocalFile(dir.filePath("before.dts")));
    EXPECT_TRUE(p0.fullImage.compressSave);
    answer = 0;
    EXPECT_TRUE(p0.autoRun.action(p0, 4008, valueOf));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(p0.fullImageURL, QUrl::fromLocalFile(chosen));
    EXPECT_FALSE(p0.fullImage.compressSave);
    EXPECT_FALSE(QFileInfo::exists(chosen));
    // An empty answer is a cancel.
    BioImageDialog::fullSavePanel() = [](BioImageDialog&, QString* path, bool*) -> int64_t {
        path->clear();
        return 0;
    };
    EXPECT_EQ(p0.chooseFullImageFile(), 257);
    EXPECT_EQ(p0.fullImageURL, QUrl::fromLocalFile(chosen));
    BioImageDialog::fullSavePanel() = nullptr;
    EXPECT_EQ(p0.chooseFullImageFile(), 257);
}

// ---- preparing the images ----------------------------------------------------------------------

TEST_F(PanelMenus, ReprepareWithoutGeometryOnlyCleansThePlaneFlags)
{
    BioImageDialog p0(0);
    p0.seqImage.planeFlags = 0x001D;
    p0.fullImage.setGeometry(8, 4, BioImage::kPixelU16, 1, 1, 1);
    p0.fullImage.planeFlags = 0x001D;
    ASSERT_EQ(p0.fullImage.clearData(), 0);
    std::memset(p0.fullImage.planeBytesAt(0, 0, 0), 0x5A, size_t(p0.fullImage.planeBytes()));
    p0.backgroundImages[3].planeFlags = 0x0004;
    p0.backgroundImages[4].planeFlags = 0x0002;   // not an extra-plane bit

    EXPECT_EQ(p0.reprepareImages(false), 0);
    EXPECT_EQ(p0.seqImage.planeFlags, 0x0001);   // the sequence keeps its dark plane
    EXPECT_EQ(p0.fullImage.planeFlags, 0);
    EXPECT_EQ(p0.backgroundImages[3].planeFlags, 0);
    EXPECT_EQ(p0.backgroundImages[4].planeFlags, 0x0002);
    // The full image held data: they are cleared.
    ASSERT_NE(p0.fullImage.planeBytesAt(0, 0, 0), nullptr);
    EXPECT_EQ(p0.fullImage.planeBytesAt(0, 0, 0)[0], 0);
}

TEST_F(PanelMenus, ReprepareWithGeometryResetsTheBackgrounds)
{
    BioImageDialog p0(0);
    BioImageOnline& b = p0.backgroundImages[5];
    b.setGeometry(4, 4, BioImage::kPixelU16, 3, 6, 1);
    ASSERT_EQ(b.clearData(), 0);
    b.stored.firstF2 = true;
    b.stored.lastF2 = 1;
    b.fastContinuous = true;
    EXPECT_EQ(p0.reprepareImages(true), 0);
    EXPECT_EQ(b.chanN, 2);
    EXPECT_EQ(b.imageFrameN, 1);
    EXPECT_FALSE(b.stored.firstF2);
    EXPECT_EQ(b.stored.lastF2, 0);
    EXPECT_FALSE(b.fastContinuous);
    EXPECT_EQ(b.data(), nullptr);   // prepared: its frames released
    EXPECT_EQ(b.stored.cameraType, 100u);
}

// Regression: preparing again with new geometry left the full frame's first region as it was; it
// becomes the whole frame, and without new geometry it is left alone.
TEST_F(PanelMenus, RegressionReprepareKeptTheOldFirstRegion)
{
    BioImageDialog p0(0);
    p0.fullImage.firstRegionRect = rectT<int>(3, 5, 7, 2);
    EXPECT_EQ(p0.reprepareImages(true), 0);
    const rectT<int> whole(0, 0, p0.fullImage.width * p0.fullImage.binningX, p0.fullImage.height * p0.fullImage.binningY);
    EXPECT_GT(whole.s.x, 0);
    EXPECT_GT(whole.s.y, 0);
    EXPECT_EQ(p0.fullImage.firstRegionRect.o, whole.o);
    EXPECT_EQ(p0.fullImage.firstRegionRect.s, whole.s);
    p0.fullImage.firstRegionRect = rectT<int>(3, 5, 7, 2);
    EXPECT_EQ(p0.reprepareImages(false), 0);
    EXPECT_EQ(p0.fullImage.firstRegionRect.o, vec2<int>(3, 5));
    EXPECT_EQ(p0.fullImage.firstRegionRect.s, vec2<int>(7, 2));
}

// ---- parameter sets -----------------------------------------------------------------------------

TEST_F(PanelMenus, ExpsetMenuEnablesUpdateAndRemoveOnlyWithACurrentSet)
{
    BioImageDialog p0(0);
    std::vector<PanelMenuItem> m = p0.buildExpsetMenu();
    EXPECT_EQ(titles(m), (QStringList{"exp.set#0", "update#-1", "new#-2", "remove#-3"}));
    EXPECT_FALSE(item(m, -1)->enabled);
    EXPECT_TRUE(item(m, -2)->enabled);
    EXPECT_FALSE(item(m, -3)->enabled);
    EXPECT_TRUE(item(m, -2)->emphasized);

    ExpsetT a, b;
    a.title = "cells";
    b.title = "slices";
    storeExpsets(0, {a, b});
    p0.expsetIndex = 1;
    m = p0.buildExpsetMenu();
    EXPECT_EQ(titles(m).mid(4), (QStringList{"cells#1", "slices#2"}));
    EXPECT_TRUE(item(m, -1)->enabled);
    EXPECT_TRUE(item(m, -3)->enabled);
    EXPECT_FALSE(item(m, 1)->marked);
    EXPECT_TRUE(item(m, 2)->marked);
}

TEST_F(PanelMenus, NewSetStepsThatStopChangeNothing)
{
    BioImageDialog p0(0);
    CountingWindow* w = windowOf(p0);
    int dialogs = 0;
    BioImageDialog::expsetMaskDialog() = [&](BioImageDialog&, uint32_t*) {
        ++dialogs;
        return false;
    };
    // No prompt installed, a cancelled prompt and an empty title: no dialog, nothing stored.
    p0.expsetIndex = 0;
    p0.expsetAction(-2);
    BioImageDialog::expsetTitlePrompt() = [](BioImageDialog&, QString*) { return false; };
    p0.expsetAction(-2);
    BioImageDialog::expsetTitlePrompt() = [](BioImageDialog&, QString* t) {
        t->clear();
        return true;
    };
    p0.expsetAction(-2);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(p0.expsetIndex, 0);
    // A title given, then the set dialog cancelled: no set, none current, no refresh.
    BioImageDialog::expsetTitlePrompt() = [](BioImageDialog&, QString* t) {
        *t = "dendrites";
        return true;
    };
    p0.expsetAction(-2);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(p0.expsetIndex, -1);
    EXPECT_TRUE(loadExpsets(0).empty());
    EXPECT_EQ(w->refreshes, 0);
}

TEST_F(PanelMenus, NewUpdateAndRemoveKeepTheStoredList)
{
    BioImageDialog p0(0);
    CountingWindow* w = windowOf(p0);
    uint32_t offered = 0, answer = 0x0018;
    BioImageDialog::expsetTitlePrompt() = [](BioImageDialog&, QString* t) {
        *t = "spines";
        return true;
    };
    BioImageDialog::expsetMaskDialog() = [&](BioImageDialog&, uint32_t* mask) {
        offered = *mask;
        *mask = answer;
        return true;
    };
    p0.expsetMask = 0x0401;
    p0.dimmScreenOnExposure = true;
    LinkCCDAD::shared().isLinked = true;
    p0.expsetAction(-2);
    EXPECT_EQ(offered, 0x0401u);   // the last confirmed mask
    EXPECT_EQ(p0.expsetMask, 0x0018u);
    std::vector<ExpsetT> sets = loadExpsets(0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].title, "spines");
    EXPECT_EQ(sets[0].paramMask, 0x0018u);
    RawRecord prm(bdp::kSize);
    std::memcpy(prm.b.data(), sets[0].prm.data(), bdp::kSize);
    EXPECT_EQ(prm.s16(2208), 1);              // dimmScreenOnExposure of the panel
    EXPECT_EQ(sets[0].linkad[0], 1);          // isLinked of the link record
    EXPECT_EQ(p0.expsetIndex, 0);
    EXPECT_TRUE(item(p0.buildExpsetMenu(), 1)->marked);
    EXPECT_EQ(w->refreshes, 1);

    // Update opens with the set's own mask and takes the present settings.
    p0.expsetMask = 0;
    p0.dimmScreenOnExposure = false;
    answer = 0x0003;
    p0.expsetAction(-1);
    EXPECT_EQ(offered, 0x0018u);
    sets = loadExpsets(0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].paramMask, 0x0003u);
    std::memcpy(prm.b.data(), sets[0].prm.data(), bdp::kSize);
    EXPECT_EQ(prm.s16(2208), 0);

    p0.expsetAction(-3);
    EXPECT_EQ(p0.expsetIndex, -1);
    EXPECT_TRUE(loadExpsets(0).empty());
    // Update without a current set does nothing.
    offered = 0xFFFF;
    p0.expsetAction(-1);
    EXPECT_EQ(offered, 0xFFFFu);
}

// A set stored the sequence's parameter record as the panel had loaded it at start: recalling a
// set gave back the settings of the start, not the ones it was stored with.
TEST_F(PanelMenus, NewSetHoldsTheSequencesPresentExposureAndBinning)
{
    BioImageDialog p0(0);
    BioImageDialog::expsetTitlePrompt() = [](BioImageDialog&, QString* t) {
        *t = "now";
        return true;
    };
    BioImageDialog::expsetMaskDialog() = [](BioImageDialog&, uint32_t* mask) {
        *mask = 0x0001 | 0x0008;   // binning, exposure and interval
        return true;
    };
    auto& seq = p0.seqImage;
    ASSERT_EQ(seq.setGeometry(32, 32, BioImage::kPixelU16, 1, 4, 1), 0);
    seq.setBinningX(2);
    seq.setBinningY(2);
    seq.setExposureCount(333);
    seq.setFrameIntervalCount(1000);
    p0.expsetAction(-2);
    ASSERT_EQ(loadExpsets(0).size(), 1u);
    seq.setBinningX(1);
    seq.setBinningY(1);
    seq.setExposureCount(5);
    seq.setFrameIntervalCount(50);
    p0.expsetAction(1);
    EXPECT_EQ(seq.binningX, 2);
    EXPECT_EQ(seq.binningY, 2);
    EXPECT_EQ(seq.exposureCount(), 333);
    EXPECT_EQ(seq.frameIntervalCount(), 1000);
}

// A set's exposure and interval come back as the set holds them, whichever way the sequence now
// runs. Recalled into a continuous sequence, the set's interval went through the continuous
// bookkeeping and became the exposure: a set of 10 ms frames every 50 ms came back as 50 ms
// exposures, and a continuous z stack of three slices as three times its exposure.
TEST_F(PanelMenus, RecalledExposureIsTheSetsWhateverTheSequencesMode)
{
    struct Case {
        const char* what;
        bool continuousWhenStored;
        int64_t slices;
        bool continuousWhenRecalled;
        int64_t exposure;   // the stored set's, in time units
        int64_t interval;   // the sequence's interval after the recall
    };
    const Case cases[] = {
        {"frame by frame, recalled frame by frame", false, 1, false, 10, 50},
        {"frame by frame, recalled continuous", false, 1, true, 10, 10},
        {"continuous z stack, recalled continuous", true, 3, true, 10, 30},
        {"continuous z stack, recalled frame by frame", true, 3, false, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BioImageDialog p0(0);
        BioImageDialog::SeqImageT& seq = p0.seqImage;
        ASSERT_EQ(seq.setGeometry(32, 32, BioImage::kPixelU16, 1, 4, c.slices), 0);
        seq.fastContinuous = false;
        seq.setExposureCount(10);
        seq.setFrameIntervalCount(50);
        if (c.continuousWhenStored)
            seq.setFastContinuous(false);
        ExpsetT s;
        s.paramMask = 0x0008;   // exposure and interval
        p0.storeParam(s.prm.data());
        // Other settings since: another exposure and interval, and the mode of the recall.
        seq.fastContinuous = false;
        seq.setExposureCount(3);
        seq.setFrameIntervalCount(7);
        if (c.continuousWhenRecalled)
            seq.setFastContinuous(false);
        p0.recallExpset(s);
        EXPECT_EQ(seq.exposureCount(), c.exposure);
        EXPECT_EQ(seq.frameIntervalCount(), c.interval);
        EXPECT_EQ(seq.fastContinuous, c.continuousWhenRecalled);
    }
}

// A recalled frame layout of two channels ends a continuous sequence's continuous mode, as the
// channel boxes do: the channels are taken one exposure after the other. One channel keeps it.
TEST_F(PanelMenus, RecalledChannelsEndContinuousModeAsTheChannelBoxesDo)
{
    struct Case {
        int16_t channelsMinusOne;
        bool continuous;
    };
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        BioImageDialog p0(0);
        BioImageDialog::SeqImageT& seq = p0.seqImage;
        ASSERT_EQ(seq.setGeometry(32, 32, BioImage::kPixelU16, 1, 4, 1), 0);
        seq.setFastContinuous(true);
        ExpsetT s;
        s.paramMask = 0x0020;   // the frame layout alone
        RecordView(s.prm.data(), s.prm.size()).set<int16_t>(kSeqPrm + 4, c.channelsMinusOne);
        p0.recallExpset(s);
        EXPECT_EQ(seq.chanN, c.channelsMinusOne + 1);
        EXPECT_EQ(seq.fastContinuous, c.continuous) << c.channelsMinusOne;
    }
}

TEST_F(PanelMenus, RecallWithMaskZeroStillRestartsTheSequence)
{
    BioImageDialog p0(0);
    CountingWindow* w = windowOf(p0);
    ExpsetT s;
    s.title = "none";
    storeExpsets(0, {s});
    p0.seqImage.setGeometry(4, 4, BioImage::kPixelU8, 1, 2, 1);
    ASSERT_EQ(p0.seqImage.clearData(), 0);
    std::memset(p0.seqImage.planeBytesAt(1, 0, 0), 7, 16);
    p0.seqImage.newFrame = true;
    p0.expsetAction(1);
    EXPECT_EQ(p0.expsetIndex, 0);
    EXPECT_TRUE(p0.seqImage.seriesRestart);
    EXPECT_FALSE(p0.seqImage.newFrame);
    ASSERT_NE(p0.seqImage.planeBytesAt(1, 0, 0), nullptr);
    EXPECT_EQ(p0.seqImage.planeBytesAt(1, 0, 0)[15], 0);
    EXPECT_EQ(w->sequenceShown, 1);
    EXPECT_GE(w->refreshes, 1);
    EXPECT_EQ(p0.seqImage.requestedFrameN, 10);   // frames are not in the mask

    // A tag past the list only refreshes.
    p0.expsetIndex = -1;
    p0.expsetAction(5);
    EXPECT_EQ(p0.expsetIndex, -1);
}

TEST_F(PanelMenus, RecallAppliesTheSelectedGroups)
{
    BioImageDialog p0(0);
    RawRecord prm(bdp::kSize);
    prm.put<int16_t>(kSeqPrm + 28, 2);            // binx
    prm.put<int16_t>(kSeqPrm + 30, 4);            // biny
    prm.put<int32_t>(kSeqPrm + 32, 2);            // two sub-regions
    const int16_t r0[4] = {40, 100, 8, 20};       // top, left, bottom, right: reversed corners
    const int16_t r1[4] = {0, 100, 16, 160};      // partly right of the frame
    std::memcpy(prm.b.data() + kSeqPrm + 36, r0, 8);
    std::memcpy(prm.b.data() + kSeqPrm + 44, r1, 8);
    prm.put<int32_t>(kSeqPrm + 202, 7);           // durationUnit
    prm.put<int32_t>(kSeqPrm + 206, 90);          // intervalUnit
    prm.put<int32_t>(kSeqPrm + 198, 0);           // frameN 0: one frame
    prm.put<uint16_t>(kSeqPrm + 2, 0x0005);       // dark and extra 1
    prm.put<int16_t>(kSeqPrm + 4, 2);             // three channels
    prm.put<uint16_t>(kSeqPrm + 6, (4 << 1) | 1); // first-F2, five z slices
    prm.put<int16_t>(kSeqPrm + 8, 1);             // last-F2
    prm.put<int16_t>(2276, 1);                    // isSegmentsSeq
    prm.put<int16_t>(2294, 1);                    // isSegmentsTrain
    prm.put<int16_t>(2296, 6);                    // segmentsTrainN
    prm.put<int32_t>(2226, 1500);                 // segmentsIntervalMsec
    prm.put<int16_t>(2286, 1);                    // isFullLinkWithSeq
    ExpsetT s;
    s.paramMask = 0x03FB;   // all but fast continuous and the filter drive
    std::memcpy(s.prm.data(), prm.b.data(), bdp::kSize);
    s.linkad[0] = 1;
    p0.seqImage.setGeometry(256, 256, BioImage::kPixelU16, 1, 10, 1);
    p0.seqImage.currentFrame = 8;
    p0.recallExpset(s);

    BioImageDialog::SeqImageT& q = p0.seqImage;
    EXPECT_EQ(q.binningX, 2);
    EXPECT_EQ(q.binningY, 4);
    // The 256 x 256 chip stays: 128 x 64 binned pixels.
    EXPECT_EQ(q.width, 128);
    EXPECT_EQ(q.height, 64);
    ASSERT_EQ(q.subregions.size(), 2u);
    // Binned pixels, cut to the 128 x 64 binned frame.
    EXPECT_EQ(asText(q.subregions[0]), "20,8 80x32");
    EXPECT_EQ(asText(q.subregions[1]), "100,0 28x16");
    EXPECT_EQ(q.exposureCount(), 7);
    EXPECT_EQ(q.requestedFrameN, 1);
    EXPECT_EQ(q.currentFrame, 0);
    EXPECT_EQ(q.planeFlags, 0x0005);
    EXPECT_EQ(q.chanN, 3);
    EXPECT_TRUE(q.stored.firstF2);
    EXPECT_EQ(q.stored.lastF2, 1);
    EXPECT_EQ(q.zCount, 5);
    EXPECT_TRUE(q.isSegmentsSeq);
    EXPECT_TRUE(q.isSegmentsTrain);
    EXPECT_EQ(q.segmentsTrainN, 6);
    EXPECT_EQ(q.segmentsIntervalMsec, 1500);
    EXPECT_TRUE(p0.isFullLinkWithSeq);
    EXPECT_TRUE(LinkCCDAD::shared().isLinked);
}

// A recalled binning keeps the frame on the chip, and the regions follow it as they do at the
// binning fields. Recalled binning 1 on a panel binned 2 x 2 used to leave the 512 x 512 chip a
// 256 x 256 one and each region at half its place and size on the chip.
TEST_F(PanelMenus, RecalledBinningKeepsTheChipAndRescalesTheRegions)
{
    BioImageDialog p0(0);
    BioImageDialog::SeqImageT& q = p0.seqImage;
    ASSERT_EQ(q.setGeometry(512, 512, BioImage::kPixelU16, 1, 10, 1), 0);
    q.subregions = {rectT<int>(100, 60, 200, 120)};
    ExpsetT s;
    s.paramMask = 0x0001;   // the binning alone
    p0.storeParam(s.prm.data());
    p0.isBinXEqBinY = true;
    ASSERT_EQ(p0.seqBinningField(11, 2), 0);
    ASSERT_EQ(asText(q.subregions[0]), "50,30 100x60");
    p0.recallExpset(s);
    EXPECT_EQ(q.binningX, 1);
    EXPECT_EQ(q.binningY, 1);
    EXPECT_EQ(q.width, 512);
    EXPECT_EQ(q.height, 512);
    ASSERT_EQ(q.subregions.size(), 1u);
    EXPECT_EQ(asText(q.subregions[0]), "100,60 200x120");
}

// The train length is a 32-bit field of the record: a set keeps a train of 40,000 segments,
// which the low 16 bits alone read as -25,536.
TEST_F(PanelMenus, RegressionRecallReadsTheWholeTrainLength)
{
    BioImageDialog p0(0);
    RawRecord prm(bdp::kSize);
    prm.put<int16_t>(2276, 1);        // isSegmentsSeq
    prm.put<int16_t>(2294, 1);        // isSegmentsTrain
    prm.put<int32_t>(2296, 40000);    // segmentsTrainN
    ExpsetT s;
    s.paramMask = 0x0040;
    std::memcpy(s.prm.data(), prm.b.data(), bdp::kSize);
    p0.recallExpset(s);
    EXPECT_EQ(p0.seqImage.segmentsTrainN, 40000);
    EXPECT_TRUE(p0.seqImage.isSegmentsTrain);
}

// The link dialog's window, noting what a recall does with it.
class RecallLinkWindow : public LinkCCDAD::Window {
public:
    bool open = true, visible = false;
    int selects = 0;
    bool isOpen() const override { return open; }
    bool isVisible() const override { return visible; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void select() override { ++selects; }
};

// A recalled link switch brings an open link dialog along: shown in front when on, hidden when
// off; a closed one stays closed.
TEST_F(PanelMenus, RecalledLinkSwitchShowsOrHidesTheOpenLinkDialog)
{
    BioImageDialog p0(0);
    LinkCCDAD& link = LinkCCDAD::shared();
    RecallLinkWindow win;
    link.window = &win;
    ExpsetT on, off;
    on.paramMask = off.paramMask = 0x0200;
    on.linkad[0] = 1;
    p0.recallExpset(on);
    EXPECT_TRUE(link.isLinked);
    EXPECT_TRUE(win.visible);
    EXPECT_EQ(win.selects, 1);
    p0.recallExpset(off);
    EXPECT_FALSE(link.isLinked);
    EXPECT_FALSE(win.visible);
    EXPECT_EQ(win.selects, 1);
    win.open = false;
    p0.recallExpset(on);
    EXPECT_TRUE(link.isLinked);
    EXPECT_FALSE(win.visible);
    EXPECT_EQ(win.selects, 1);
    link.window = nullptr;
    link.isLinked = false;
}

TEST_F(PanelMenus, RecallOfBadBinningAndTooManyRegions)
{
    BioImageDialog p0(0);
    RawRecord prm(bdp::kSize);
    prm.put<int16_t>(kSeqPrm + 28, 0);
    prm.put<int16_t>(kSeqPrm + 30, -3);
    prm.put<int32_t>(kSeqPrm + 32, 1000);   // more than the seven stored rectangles
    for (int i = 0; i < 7; ++i) {
        const int16_t r[4] = {0, int16_t(i), 4, int16_t(i + 4)};
        std::memcpy(prm.b.data() + kSeqPrm + 36 + 8 * i, r, 8);
    }
    prm.put<int16_t>(2198, 1);   // isSeqFastContinuous
    ExpsetT s;
    s.paramMask = 0x0007;
    std::memcpy(s.prm.data(), prm.b.data(), bdp::kSize);
    p0.seqImage.setGeometry(64, 64, BioImage::kPixelU16, 2, 4, 1);
    p0.recallExpset(s);
    EXPECT_EQ(p0.seqImage.binningX, 1);
    EXPECT_EQ(p0.seqImage.binningY, 1);
    EXPECT_EQ(p0.seqImage.subregions.size(), 7u);
    // Fast continuous with two channels taken one after the other: one channel.
    EXPECT_EQ(p0.seqImage.chanN, 1);
    EXPECT_TRUE(p0.seqImage.fastContinuous);
    EXPECT_TRUE(p0.seqImage.isFastArmed);
}

TEST_F(PanelMenus, RecallAsksBeforeUnsavedFramesGo)
{
    BioImageDialog p0(0);
    ExpsetT s;
    s.paramMask = 0x0010;
    RecordView(s.prm.data(), s.prm.size()).set<int32_t>(kSeqPrm + 198, 33);
    storeExpsets(0, {s});
    p0.seqImage.dataLoaded = true;
    p0.seqImage.hasUnsavedRun = true;
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        ++asked;
        return 6;   // keep the frames
    };
    p0.expsetIndex = -1;
    p0.expsetAction(1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p0.expsetIndex, -1);
    EXPECT_EQ(p0.seqImage.requestedFrameN, 10);
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { return 1; };   // discard
    p0.expsetAction(1);
    EXPECT_EQ(p0.expsetIndex, 0);
    EXPECT_EQ(p0.seqImage.requestedFrameN, 33);
}

TEST_F(PanelMenus, RecallOfTheFilterGroupTakesTheDriveSettings)
{
    FilterDrive drive;
    BioImageDialog p0(0);
    RawRecord prm(bdp::kSize);
    prm.put<int16_t>(2216, 1);         // useFilter
    prm.put<int16_t>(2218, 1);         // useShutter
    prm.put<float>(2546, 2.5f);        // exposure factors
    prm.put<float>(2550, -1.0f);
    ExpsetT s;
    s.paramMask = 0x0400;
    std::memcpy(s.prm.data(), prm.b.data(), bdp::kSize);
    BioImageDialog::shutterUse = false;
    p0.recallExpset(s);
    EXPECT_TRUE(BioImageDialog::shutterUse);
    EXPECT_TRUE(drive.useFilter);
    EXPECT_EQ(drive.exposeTimeFactor[0], 2.5f);
    EXPECT_EQ(drive.exposeTimeFactor[1], 1.0f);
    EXPECT_TRUE(drive.isOnline());     // connected and moved to position 0
    EXPECT_EQ(drive.position(), 0);
    drive.savePositionNames();
    BioImageDialog::shutterUse = false;
}

} // namespace
