// The sequence's own plot list and what it answers its window: opening the plots, the frames
// they show, removing every ROI, data changes, the pixel-layout match of two images, the
// external F0 notice and the tiled-plots switch in the stored settings.
#include <gtest/gtest.h>

#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/BioImageParam.h"
#include "image/core/ImageBase.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the fake plots and the hooks saw, in order.
std::vector<std::string> gPlotLog;
std::vector<int64_t> gPostedCodes;
std::vector<int64_t> gPostedImages;
int gPlotsDestroyed = 0;

void seqPlotsRecordPost(int64_t code, int64_t v1, int64_t) { gPostedCodes.push_back(code), gPostedImages.push_back(v1); }

// A plot whose window is a few flags; its frame conversions are t x 10 (and one more for the last).
struct FakePlot : SeqImagePlotEntry {
    FakePlot(int32_t kind, SeqImage* image) : SeqImagePlotEntry(kind), image(image) {}
    ~FakePlot() override { ++gPlotsDestroyed; }
    SeqImage* image;
    bool data = false, open = false, visible = false;
    // The plot's data are those of the image's ROIs: none without a ROI.
    bool dataOfRois = false;
    statusT openStatus = 0;
    bool hasData() const override { return data && (!dataOfRois || image->roiList.count() > 0); }
    bool isOpen() const override { return open; }
    bool isVisible() const override { return visible; }
    statusT openWindow(bool v) override
    {
        gPlotLog.push_back("open " + std::to_string(kind()) + (image->tiledPlots ? " tiled" : ""));
        if (openStatus == 0)
            open = true, visible = v;
        return openStatus;
    }
    void show() override { visible = true; }
    void closeWindow() override
    {
        gPlotLog.push_back("close " + std::to_string(kind()) + (image->tiledPlots ? " tiled" : ""));
        open = visible = false;
    }
    void command(int64_t code, int64_t, int64_t) override
    {
        gPlotLog.push_back("file " + std::to_string(code));
    }
    int64_t firstFrameAtOrAfter(float t) const override { return int64_t(t * 10); }
    int64_t lastFrameAtOrBefore(float t) const override { return int64_t(t * 10) + 1; }
};

struct SeqImagePlotsTest : ::testing::Test {
    SeqImage::Hooks saved;
    qvWindowPosterFn previousPoster = nullptr;
    void SetUp() override
    {
        saved = SeqImage::hooks();
        previousPoster = qvWindowPoster();
        qvSetWindowPoster(&seqPlotsRecordPost);
        gPlotLog.clear();
        gPostedCodes.clear();
        gPostedImages.clear();
        gPlotsDestroyed = 0;
        SeqImage::Hooks& h = SeqImage::hooks();
        h.makePlot = [](SeqImage* image, int32_t kind) -> std::unique_ptr<SeqImagePlotEntry> {
            return std::make_unique<FakePlot>(kind, image);
        };
        h.sendToChildWindows = [](SeqImage* image, int64_t code, int64_t, int64_t, int64_t, bool) {
            gPlotLog.push_back("plots " + std::to_string(code) + (image->tiledPlots ? " tiled" : ""));
            if (code == 31050)
                for (const auto& p : image->plotList())
                    if (p->isOpen())
                        p->closeWindow();
        };
        h.arrangeChildWindows = [](SeqImage* image) {
            gPlotLog.push_back(std::string("arrange") + (image->tiledPlots ? " tiled" : ""));
        };
        h.hideOverlaySwitch = [](SeqImage*) { gPlotLog.push_back("hide overlay switch"); };
        h.reanalyzeWatershed = [](SeqImage*) { gPlotLog.push_back("watershed"); };
    }
    void TearDown() override
    {
        SeqImage::hooks() = saved;
        qvSetWindowPoster(previousPoster);
    }
};

FakePlot* fakePlot(SeqImage& image, int32_t kind) { return static_cast<FakePlot*>(image.plotOfKind(kind)); }

int64_t imageWord(SeqImage& image) { return int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&image))); }

} // namespace

TEST_F(SeqImagePlotsTest, PlotsAreMadeInOrderOnceAndGoWithTheImage)
{
    {
        SeqImageOffline image;
        std::vector<int32_t> kinds;
        for (const auto& p : image.plotList())
            kinds.push_back(p->kind());
        EXPECT_EQ(kinds, (std::vector<int32_t>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}));
        ASSERT_NE(image.filePlot(), nullptr) << "the file plot is made but is not in the plot list";
        EXPECT_EQ(image.filePlot()->kind(), 1011);
        EXPECT_EQ(image.plotOfKind(1011), image.filePlot());
        EXPECT_EQ(&image.plotList(), &image.plotList());
        EXPECT_EQ(image.plotList().size(), size_t(10)) << "asking again makes nothing new";
        EXPECT_EQ(gPlotsDestroyed, 0);
    }
    EXPECT_EQ(gPlotsDestroyed, 11);
}

TEST_F(SeqImagePlotsTest, WithoutAFactoryTheImageHasNoPlots)
{
    SeqImage::hooks().makePlot = nullptr;
    SeqImageOffline image;
    EXPECT_TRUE(image.plotList().empty());
    EXPECT_EQ(image.filePlot(), nullptr);
    EXPECT_EQ(image.openPlots(true, true, 1, 2), 0);
    EXPECT_EQ(image.displayedFrameRange(), (std::pair<int64_t, int64_t>(0, 0)));
}

TEST_F(SeqImagePlotsTest, ReleasedPlotsCloseTheirWindowsAndAreMadeAgainOnNextUse)
{
    SeqImageOffline image;
    fakePlot(image, 1001)->open = true;
    image.tiledPlots = true;
    image.releasePlots();
    EXPECT_EQ(gPlotLog, (std::vector<std::string>{"close 1001"})) << "closing does not tile the others";
    EXPECT_TRUE(image.tiledPlots);
    EXPECT_EQ(gPlotsDestroyed, 11);
    EXPECT_EQ(image.plotList().size(), size_t(10));
    EXPECT_FALSE(fakePlot(image, 1001)->open);
}

TEST_F(SeqImagePlotsTest, OpenPlotsFollowsShowAllAndDataAndTilesOnceAtTheEnd)
{
    struct Step {
        const char* what;
        bool show, all;
        bool rawOpen, rawVisible, ratioOpen;
    };
    // raw1 has data and ratio none, on one image, step after step.
    const Step steps[] = {
        {"hidden opening", false, false, true, false, false},
        {"show makes the hidden window visible", true, false, true, true, false},
        {"without show an open window stays", false, false, true, true, false},
        {"all opens a plot without data", false, true, true, true, true},
        {"without all a plot without data closes", true, false, true, true, false},
    };
    SeqImageOffline image;
    image.tiledPlots = true;
    fakePlot(image, 1001)->data = true;
    uint8_t flag = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        gPlotLog.clear();
        ASSERT_EQ(image.openPlots(s.show, s.all, flag, uint8_t(flag + 1)), 0);
        const FakePlot* raw1 = fakePlot(image, 1001);
        const FakePlot* ratio = fakePlot(image, 1005);
        EXPECT_EQ(raw1->open, s.rawOpen);
        EXPECT_EQ(raw1->visible, s.rawVisible);
        EXPECT_EQ(ratio->open, s.ratioOpen);
        EXPECT_EQ(raw1->flagA, flag);
        EXPECT_EQ(raw1->flagB, flag + 1);
        EXPECT_TRUE(image.tiledPlots);
        ASSERT_FALSE(gPlotLog.empty());
        EXPECT_EQ(gPlotLog.back(), "arrange tiled") << "one arrangement, with the switch restored";
        for (size_t i = 0; i + 1 < gPlotLog.size(); ++i)
            EXPECT_EQ(gPlotLog[i].find("tiled"), std::string::npos) << gPlotLog[i];
        flag = uint8_t(flag + 2);
    }
    EXPECT_FALSE(fakePlot(image, 1011)->open) << "the file plot is not in the plot list";
}

TEST_F(SeqImagePlotsTest, OpenPlotsStopsAtTheFirstFailure)
{
    SeqImageOffline image;
    for (const auto& p : image.plotList())
        static_cast<FakePlot*>(p.get())->data = true;
    fakePlot(image, 1003)->openStatus = 263;
    EXPECT_EQ(image.openPlots(true, false, 7, 8), 263);
    EXPECT_TRUE(fakePlot(image, 1002)->open);
    EXPECT_EQ(fakePlot(image, 1002)->flagA, 7);
    EXPECT_FALSE(fakePlot(image, 1003)->open);
    EXPECT_EQ(fakePlot(image, 1003)->flagA, 0) << "a plot that failed takes no option bytes";
    EXPECT_FALSE(fakePlot(image, 1004)->open) << "the plots after the failure are left as they were";
    EXPECT_EQ(fakePlot(image, 1004)->flagA, 0);
}

// Edit > Undo back to settings kept before the first ROI took the ROI away but left its plot
// windows open over it, and the plots were never told. The undone settings' ROIs go through the
// ROI change: the plots hear it and a plot left without data closes; one with data stays.
TEST_F(SeqImagePlotsTest, RegressionUndoToSettingsWithoutRoisClosesThePlotsThatHaveNoData)
{
    SeqImageOffline image;
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 16, 12, 1, 3, 1, nullptr, nullptr, 0), 0);
    image.windowOpen = true;
    ASSERT_EQ(image.pushParamUndo(), 0);
    image.roiList.add(Roi(rectT<double>(2, 2, 5, 5)));
    FakePlot* raw1 = fakePlot(image, 1001);
    raw1->data = raw1->dataOfRois = true;
    raw1->open = raw1->visible = true;
    FakePlot* sparse = fakePlot(image, 1010);
    sparse->data = true;
    sparse->open = sparse->visible = true;
    gPlotLog.clear();
    ASSERT_EQ(image.undoParam(), 0);
    EXPECT_EQ(image.roiList.count(), 0);
    EXPECT_FALSE(raw1->open) << "the raw1 plot has nothing left to plot";
    EXPECT_TRUE(sparse->open && sparse->visible) << "a plot with data stays";
    EXPECT_NE(std::find(gPlotLog.begin(), gPlotLog.end(), "plots 31048"), gPlotLog.end());
    // Redo brings the ROI back, and its plot with it.
    ASSERT_EQ(image.redoParam(), 0);
    EXPECT_EQ(image.roiList.count(), 1);
    EXPECT_TRUE(raw1->open && raw1->visible);
}

TEST_F(SeqImagePlotsTest, DisplayedFrameRangeComesFromTheFirstVisiblePlot)
{
    SeqImageOffline image;
    image.frameCount = 50;
    image.plotTimeRange[0] = 1.0;
    image.plotTimeRange[1] = 2.5;
    EXPECT_EQ(image.displayedFrameRange(), (std::pair<int64_t, int64_t>(0, 49))) << "no visible plot";
    fakePlot(image, 1002)->open = true;   // open but hidden: not counted
    EXPECT_EQ(image.displayedFrameRange(), (std::pair<int64_t, int64_t>(0, 49)));
    fakePlot(image, 1002)->visible = true;
    // Both ends are the plot's first point at or after the time (t x 10 here), not the last one
    // before the end (which the fake answers one higher).
    EXPECT_EQ(image.displayedFrameRange(), (std::pair<int64_t, int64_t>(10, 25)));
}

TEST_F(SeqImagePlotsTest, RemovingAllRoisClosesThePlotsWithoutTilingInBetween)
{
    SeqImageOffline image;
    image.tiledPlots = true;
    for (int i = 0; i < 3; ++i) {
        const rectT<double> r(i, i, 2, 2);
        image.roiList.add(Roi(r));
    }
    image.activeRoi = 2;
    fakePlot(image, 1001)->open = true;
    fakePlot(image, 1005)->open = true;
    image.removeAllRois();
    EXPECT_EQ(image.roiList.count(), 0);
    EXPECT_EQ(image.activeRoi, -1);
    EXPECT_TRUE(image.tiledPlots);
    const std::vector<std::string> expected = {"plots 31048 tiled", "plots 31050", "close 1001", "close 1005",
                                               "hide overlay switch", "plots 31047 tiled", "file 31047", "watershed"};
    EXPECT_EQ(gPlotLog, expected);
    ASSERT_EQ(gPostedCodes, (std::vector<int64_t>{31058, 31059}));
    EXPECT_EQ(gPostedImages[0], imageWord(image));
}

TEST_F(SeqImagePlotsTest, DataChangedTellsPlotsAndWindowsByTheWindowAndHaltSwitch)
{
    struct Case {
        const char* what;
        bool windowOpen, halt;
        std::vector<std::string> log;
        std::vector<int64_t> posted;
        int redraws;
    };
    const Case cases[] = {
        {"window open",
         true,
         false,
         {"plots 31052", "hide overlay switch", "plots 31047", "file 31047", "watershed"},
         {31059},
         1},
        {"no window", false, false, {"hide overlay switch", "plots 31047", "file 31047", "watershed"}, {31059}, 0},
        {"plot updates halted", true, true,
         {"plots 31052", "hide overlay switch", "plots 31047", "file 31047", "watershed"}, {}, 1},
    };
    struct RedrawCounting : SeqImageOffline {
        int redraws = 0;
        void markViewForRedraw() override { ++redraws; }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RedrawCounting image;
        image.filePlot();
        image.windowOpen = c.windowOpen;
        image.haltPlotUpdate = c.halt;
        image.timeCoursesStale = false;
        image.showParticleResults = true;
        gPlotLog.clear();
        gPostedCodes.clear();
        gPostedImages.clear();
        image.dataChanged();
        EXPECT_EQ(gPlotLog, c.log);
        EXPECT_EQ(gPostedCodes, c.posted);
        if (!c.posted.empty()) {
            EXPECT_EQ(gPostedImages[0], imageWord(image));
        }
        EXPECT_EQ(image.redraws, c.redraws);
        EXPECT_EQ(image.timeCoursesStale, c.windowOpen);
        EXPECT_TRUE(image.headerNeedsSaving);
        EXPECT_FALSE(image.showParticleResults);
        EXPECT_TRUE(image.showAnalysisResults) << "the overlay switch itself stays";
    }
}

// The frame's background taken from the last ROI's mean moves with the ROIs: a data change
// renders the open window's frame again; any other background keeps the rendered frame.
TEST_F(SeqImagePlotsTest, DataChangedRendersTheFrameAgainWhileTheLastRoiIsTheBackground)
{
    struct Case {
        const char* what;
        bool windowOpen, roiBackground, stale;
    };
    const Case cases[] = {
        {"window open, background from the last ROI", true, true, true},
        {"window open, another background", true, false, false},
        {"no window", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline image;
        image.roiList.add(Roi(rectT<double>(1, 1, 4, 4)));
        image.setBackgroundFromLastRoi(c.roiBackground);
        image.windowOpen = c.windowOpen;
        image.dispBufferStale = false;
        image.dataChanged();
        EXPECT_EQ(image.dispBufferStale, c.stale);
    }
}

namespace {

// An image of a pixel layout: type, binning, frame, sub-rectangles, tile counts and gap.
struct LayoutSpec {
    int pixelType = 2;
    vec2<int> binning{1, 1};
    rectT<int> frame{0, 0, 64, 32};
    std::vector<rectT<int>> subRects;
    int tileColumns = 0, tileRows = 0, gapX = 0;
};

void applyLayout(SeqImageOffline& image, const LayoutSpec& s)
{
    image.pixelType = s.pixelType;
    image.binning = s.binning;
    image.fullRect = s.frame;
    image.subRects = s.subRects;
    image.stored.tileColumns = s.tileColumns;
    image.stored.tileRows = s.tileRows;
    image.stored.tileOverlapX = s.gapX;
}

} // namespace

TEST(SeqImageFormat, SameFormatComparesTypeBinningFrameAndEachSubregion)
{
    const rectT<int> a(0, 0, 10, 10), b(20, 0, 10, 10);
    LayoutSpec tiled;
    tiled.subRects = {a};
    tiled.tileColumns = 2;
    tiled.tileRows = 1;
    LayoutSpec tiledGap = tiled;
    tiledGap.gapX = 2;
    struct Case {
        const char* what;
        LayoutSpec other;
        bool same;
    };
    LayoutSpec base;
    base.subRects = {a, b};
    auto with = [&base](auto change) {
        LayoutSpec s = base;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"identical", base, true},
        {"pixel type", with([](LayoutSpec& s) { s.pixelType = 1; }), false},
        {"horizontal binning", with([](LayoutSpec& s) { s.binning.x = 2; }), false},
        {"vertical binning", with([](LayoutSpec& s) { s.binning.y = 2; }), false},
        {"frame origin", with([](LayoutSpec& s) { s.frame.o.x = 1; }), false},
        {"frame height", with([](LayoutSpec& s) { s.frame.s.y = 31; }), false},
        {"sub-rectangles swapped", with([&](LayoutSpec& s) { s.subRects = {b, a}; }), false},
        {"one sub-rectangle less", with([&](LayoutSpec& s) { s.subRects = {a}; }), false},
        {"a sub-rectangle one wider", with([&](LayoutSpec& s) { s.subRects = {a, rectT<int>(20, 0, 11, 10)}; }), false},
        {"tiled 2 x 1 as the same two rectangles, different steps", tiled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline one, other;
        applyLayout(one, base);
        applyLayout(other, c.other);
        EXPECT_EQ(one.isSameFormat(&other), c.same);
        EXPECT_EQ(other.isSameFormat(&one), c.same);
    }
    SeqImageOffline one;
    applyLayout(one, base);
    EXPECT_FALSE(one.isSameFormat(nullptr));
    // Tiles step by the tile's width less the gap: 10 - 2 puts the second tile at x 8.
    SeqImageOffline gapped, listed, untiled;
    applyLayout(gapped, tiledGap);
    LayoutSpec asList = base;
    asList.subRects = {a, rectT<int>(8, 0, 10, 10)};
    applyLayout(listed, asList);
    EXPECT_TRUE(gapped.isSameFormat(&listed));
    // A tiled image with one tile against an untiled image of the same frame: one region each,
    // but the tile is 10 x 10 and the whole frame 64 x 32.
    LayoutSpec oneTile = tiled;
    oneTile.tileColumns = 1;
    SeqImageOffline single;
    applyLayout(single, oneTile);
    applyLayout(untiled, LayoutSpec{});
    EXPECT_FALSE(single.isSameFormat(&untiled));
    // An untiled image without sub-rectangles is its frame divided by the binning, the same
    // region as one listed rectangle over the whole frame (sensor pixels).
    LayoutSpec binned;
    binned.binning = {2, 2};
    LayoutSpec binnedListed = binned;
    binnedListed.subRects = {rectT<int>(0, 0, 64, 32)};
    SeqImageOffline p, q;
    applyLayout(p, binned);
    applyLayout(q, binnedListed);
    EXPECT_TRUE(p.isSameFormat(&q));
}

TEST(SeqImageFormat, BinnedImagesCompareTheirSubregionsInBinnedPixels)
{
    // Sub-rectangles are kept in sensor pixels and a binned image's planes hold them binned:
    // under 2 x 2 binning a listed (0, 0, 32, 16) is a 16 x 8 plane, the whole 64 x 32 frame
    // without a list a 32 x 16 one.
    struct Case {
        const char* what;
        LayoutSpec one, other;
        bool same;
    };
    LayoutSpec whole;
    whole.binning = {2, 2};
    LayoutSpec quarter = whole;
    quarter.subRects = {rectT<int>(0, 0, 32, 16)};
    // Two tiles of 20 sensor pixels overlapping by 4: 10 binned pixels each, the second at x 8.
    LayoutSpec tiles = whole;
    tiles.subRects = {rectT<int>(0, 0, 20, 20)};
    tiles.tileColumns = 2;
    tiles.tileRows = 1;
    tiles.gapX = 4;
    LayoutSpec tilesListed = whole;
    tilesListed.subRects = {rectT<int>(0, 0, 20, 20), rectT<int>(16, 0, 20, 20)};
    LayoutSpec tilesListedApart = whole;
    tilesListedApart.subRects = {rectT<int>(0, 0, 20, 20), rectT<int>(20, 0, 20, 20)};
    const Case cases[] = {
        {"a listed quarter against the whole frame", whole, quarter, false},
        {"tiles against the same two rectangles listed", tiles, tilesListed, true},
        {"tiles against two rectangles side by side", tiles, tilesListedApart, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline one, other;
        applyLayout(one, c.one);
        applyLayout(other, c.other);
        EXPECT_EQ(one.isSameFormat(&other), c.same);
        EXPECT_EQ(other.isSameFormat(&one), c.same);
    }
}

TEST(SeqImageFormat, ExternalF0NoticeNamesWhyTheF0ImageCannotBeUsed)
{
    struct Case {
        const char* what;
        int dispMode, ratioMode, f0mode;
        int64_t channels;
        int f0;   // 0 none, 1 not loaded, 2 loaded, other binning, 3 loaded, same format
        const char* notice;
    };
    const Case cases[] = {
        {"no F0 image", 3, 1, 3, 2, 0, "External F0 image is not Loaded!"},
        {"F0 image not loaded", 6, 2, 3, 2, 1, "External F0 image is not Loaded!"},
        {"other binning", 13, 3, 3, 2, 2, "External F0 image format Incompatible!"},
        {"usable F0 image", 14, 1, 3, 2, 3, ""},
        {"not a ratio display", 0, 1, 3, 2, 0, ""},
        {"another F0 source", 3, 1, 0, 2, 0, ""},
        {"ratio mode 4 of two channels needs no F0", 3, 4, 3, 2, 0, ""},
        {"ratio mode 4 of one channel", 3, 4, 3, 1, 0, "External F0 image is not Loaded!"},
        {"no ratio", 3, 0, 3, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline image, f0;
        image.dispMode = c.dispMode;
        image.chanN = c.channels;
        image.ratio.ratioMode = c.ratioMode;
        image.ratio.f0mode = c.f0mode;
        image.fullRect = f0.fullRect = rectT<int>(0, 0, 16, 16);
        f0.pixelType = image.pixelType;
        f0.dataLoaded = c.f0 >= 2;
        if (c.f0 == 2)
            f0.binning = {2, 2};
        image.f0Image = c.f0 ? &f0 : nullptr;
        EXPECT_EQ(image.externalF0Notice().toStdString(), std::string(c.notice));
        image.f0Image = nullptr;
    }
}

// Regression: a binned F0 image whose one sub-rectangle covers a quarter of the frame passed
// for the sequence's layout, and the ratio display read the sequence's 32 x 16 plane out of the
// F0 image's 16 x 8 one, past its end. It is named incompatible and nothing is drawn from it.
TEST(SeqImageFormat, ABinnedF0ImageOfAQuarterSubRectangleIsNotDividedBy)
{
    SeqImageOffline image, f0;
    ASSERT_EQ(image.setupNewImage(vec2<int>(2, 2), 2, 32, 16, 1, 1, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(f0.setupNewImage(vec2<int>(2, 2), 2, 32, 16, 1, 1, 1, nullptr, nullptr, 0), 0);
    // The sequence as a file without sub-rectangles gives it: its frame is its one region.
    image.subRects.clear();
    f0.subRects = {rectT<int>(0, 0, 32, 16)};
    ASSERT_EQ(f0.clearData(), 0);
    f0.setDataLoaded(true);
    ASSERT_EQ(f0.subregionPixels(0), 16 * 8);
    ASSERT_EQ(image.subregionPixels(0), 32 * 16);
    image.dispMode = 3;
    image.ratio.ratioMode = 1;
    image.ratio.f0mode = 3;
    image.f0Image = &f0;
    ASSERT_TRUE(image.ratio.usesExternalF0());
    EXPECT_FALSE(image.isSameFormat(&f0));
    EXPECT_EQ(image.externalF0Notice().toStdString(), std::string("External F0 image format Incompatible!"));
    heapT<float> out;
    EXPECT_NE(image.renderDisplayBuffer(3, 0, 0, 0, out, nullptr, nullptr), 0);
    image.f0Image = nullptr;
}

// Regression: an F0 image fitted to a tiled sequence was made with the tiles' counts but not as
// a tiled image, so its plane held one tile while every tile of the sequence was written into it.
// Two tiles of 10 x 10 binned pixels overlapping by 4 sensor pixels: the second at binned x 8.
TEST(SeqImageFormat, AnF0ImageFittedToATiledSequenceHoldsEveryTile)
{
    SeqImageOffline image;
    ASSERT_EQ(image.setupNewImage(vec2<int>(2, 2), 2, 18, 10, 1, 1, 1, nullptr, nullptr, 0), 0);
    image.subRects = {rectT<int>(0, 0, 20, 20)};
    image.stored.tiled = true;
    image.stored.tileColumns = 2;
    image.stored.tileRows = 1;
    image.stored.tileOverlapX = 4;
    image.fitFrameToTiles();
    ASSERT_EQ(image.clearData(), 0);
    ASSERT_TRUE(image.isTiledLayout());
    ASSERT_EQ(image.subregionCount(), 2);
    // The F0 image unbinned over the same 36 x 20 sensor pixels: the pixel at (x, y) holds
    // 1000 + 36 y + x.
    auto f0 = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(f0->setupNewImage(vec2<int>(1, 1), 2, 36, 20, 1, 1, 1,
                                [](SeqImageOnDisk* im) {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int i = 0; i < 36 * 20; ++i)
                                        p[i] = uint16_t(1000 + i);
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    std::unique_ptr<SeqImage> place = std::move(f0);
    ASSERT_EQ(image.conformF0Image(&place), 0);
    auto* fitted = dynamic_cast<SeqImageOnDisk*>(place.get());
    ASSERT_NE(fitted, nullptr);
    EXPECT_TRUE(image.isSameFormat(fitted));
    ASSERT_EQ(fitted->subregionCount(), 2);
    // Tile k's binned (x, y) is sensor (2 (8 k + x), 2 y).
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                double v = -1;
                ASSERT_EQ(fitted->valueAtPos(&v, x, y, k, 0, 0, 0), 0);
                ASSERT_EQ(v, 1000 + 36 * (2 * y) + 2 * (8 * k + x)) << k << ": " << x << ", " << y;
            }
}

TEST(SeqImageStoredSwitches, TiledPlotsTravelAsBitThreeOfTheSequenceSwitches)
{
    for (bool tiled : {true, false}) {
        SCOPED_TRACE(tiled);
        SeqImageOffline image;
        image.fullRect = rectT<int>(0, 0, 8, 8);
        image.subRects = {image.fullRect};
        image.stored.seqParam[347] = tiled ? 0xF7 : 0xFF;   // the other switches keep their bits
        image.tiledPlots = tiled;
        std::vector<uint8_t> record(BioImage::kParamRecordSize);
        ASSERT_EQ(image.getParamRecord(record.data(), true), 0);
        // Bit 0 (per-frame ROI rectangles behind the data block) is never passed on: no packet
        // written carries that record. Bits 5-7 go back as they came; bit 1 (uniform shapes) is
        // set without ROIs; the mask and oval bits are the image's (off).
        EXPECT_EQ(record[bip::seqparam + 347], tiled ? 0xEA : 0xE2);
        SeqImageOffline back;
        back.tiledPlots = !tiled;
        ASSERT_EQ(back.setParamRecord(record.data(), false, true), 0);
        EXPECT_EQ(back.tiledPlots, tiled);
    }
}

TEST_F(SeqImagePlotsTest, DataChangedOffTheMainThreadLeavesTheViewWorkToTheMainQueue)
{
    struct RedrawCounting : SeqImageOffline {
        int redraws = 0;
        void markViewForRedraw() override { ++redraws; }
    };
    RedrawCounting image;
    image.windowOpen = true;
    image.filePlot();
    qvDrainMainQueue();
    gPlotLog.clear();
    std::thread worker([&image] { image.dataChanged(); });
    worker.join();
    // The plots heard of it from the calling thread; the view, the control and the watershed
    // window wait for the main thread.
    EXPECT_EQ(gPlotLog, (std::vector<std::string>{"plots 31052", "plots 31047", "file 31047"}));
    EXPECT_EQ(image.redraws, 0);
    qvDrainMainQueue();
    EXPECT_EQ(image.redraws, 1);
    EXPECT_EQ(gPlotLog, (std::vector<std::string>{"plots 31052", "plots 31047", "file 31047", "hide overlay switch",
                                                  "watershed"}));
}

TEST_F(SeqImagePlotsTest, QueuedViewWorkOfAnImageGoneIsDropped)
{
    auto image = std::make_unique<SeqImageOffline>();
    image->windowOpen = true;
    std::thread worker([&image] { image->dataChanged(); });
    worker.join();
    image.reset();
    gPlotLog.clear();
    qvDrainMainQueue();
    EXPECT_TRUE(gPlotLog.empty()) << "nothing ran for the deleted image";
}

TEST_F(SeqImagePlotsTest, SetFrameShowsTheWindowThenMeasuresOpensAndTellsThePlots)
{
    struct Case {
        const char* what;
        statusT windowStatus;   // what opening the window answers
        bool withRoi;
        statusT plotStatus;     // what opening raw1's window answers
        statusT expected;
        bool plotOpened, told31052, listMade;
    };
    const Case cases[] = {
        {"all steps", 0, true, 0, 0, true, true, true},
        {"the window fails: nothing more but 31047", 256, true, 0, 256, false, false, true},
        {"a plot fails: no 31052", 0, true, 263, 263, false, false, true},
        {"no ROI and no plots yet: no plot list made", 0, false, 0, 0, false, true, false},
    };
    const ImageWindowHooks savedWindowHooks = ImageBase::windowHooks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int windowOpens = 0;
        ImageWindowHooks wh;
        wh.openWindow = [&](ImageBase*, const QString&) {
            ++windowOpens;
            return c.windowStatus;
        };
        ImageBase::setWindowHooks(wh);
        SeqImageOffline image;
        ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 1, 8, 6, 1, 3, 1, nullptr, nullptr, 0), 0);
        if (c.withRoi) {
            const rectT<double> r(1, 1, 2, 2);
            ASSERT_EQ(roiSetAddRect(&image, &r, -1), 0);
            fakePlot(image, 1001)->data = true;
            fakePlot(image, 1001)->openStatus = c.plotStatus;
        }
        gPlotLog.clear();
        int made = 0;
        const auto makePlot = SeqImage::hooks().makePlot;
        SeqImage::hooks().makePlot = [&made, makePlot](SeqImage* s, int32_t kind) {
            ++made;
            return makePlot(s, kind);
        };
        EXPECT_EQ(image.setFrame(int64_t(1)), c.expected);
        SeqImage::hooks().makePlot = makePlot;
        EXPECT_EQ(windowOpens, 1);
        const auto seen = [](const std::string& entry) {
            return std::find(gPlotLog.begin(), gPlotLog.end(), entry) != gPlotLog.end();
        };
        EXPECT_EQ(seen("open 1001"), c.windowStatus == 0 && c.withRoi);
        if (!c.withRoi) {
            EXPECT_EQ(made, 0) << "no plot list made for an image with nothing to plot";
        }
        if (c.plotOpened) {
            EXPECT_TRUE(fakePlot(image, 1001)->open);
        }
        EXPECT_EQ(seen("plots 31052"), c.told31052);
        // The measurement ran only after the window was shown (31048 first of all).
        EXPECT_EQ(seen("plots 31048"), c.windowStatus == 0);
        // 31047 in every case, to the plots and then to the file plot, last.
        ASSERT_GE(gPlotLog.size(), c.listMade ? 2u : 1u);
        if (c.listMade) {
            EXPECT_EQ(gPlotLog[gPlotLog.size() - 2], "plots 31047");
            EXPECT_EQ(gPlotLog.back(), "file 31047");
        } else {
            EXPECT_EQ(gPlotLog.back(), "plots 31047");
        }
    }
    ImageBase::setWindowHooks(savedWindowHooks);
}

// A packet read without ROIs after one with them: the plot windows the earlier ROIs opened have
// nothing left to show and close, and the file plot hears of the frame times too.
TEST_F(SeqImagePlotsTest, SetFrameWithoutRoisClosesThePlotsLeftOpen)
{
    const ImageWindowHooks savedWindowHooks = ImageBase::windowHooks();
    ImageWindowHooks wh;
    wh.openWindow = [](ImageBase*, const QString&) { return statusT(0); };
    ImageBase::setWindowHooks(wh);
    SeqImageOffline image;
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 1, 8, 6, 1, 3, 1, nullptr, nullptr, 0), 0);
    fakePlot(image, 1001)->open = fakePlot(image, 1001)->visible = true;
    gPlotLog.clear();
    EXPECT_EQ(image.setFrame(int64_t(1)), 0);
    EXPECT_FALSE(fakePlot(image, 1001)->open);
    EXPECT_NE(std::find(gPlotLog.begin(), gPlotLog.end(), "close 1001"), gPlotLog.end());
    ASSERT_FALSE(gPlotLog.empty());
    EXPECT_EQ(gPlotLog.back(), "file 31047");
    ImageBase::setWindowHooks(savedWindowHooks);
}

TEST_F(SeqImagePlotsTest, OpeningTheWindowOfAnImageRunsItsShowStep)
{
    // Every road that opens an image window (a read packet, a new image) brings the plots along.
    const ImageWindowHooks savedWindowHooks = ImageBase::windowHooks();
    QString title;
    ImageWindowHooks wh;
    wh.openWindow = [&](ImageBase*, const QString& t) {
        title = t;
        return statusT(0);
    };
    ImageBase::setWindowHooks(wh);
    SeqImageOffline image;
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 1, 8, 6, 1, 3, 1, nullptr, nullptr, 0), 0);
    const rectT<double> r(1, 1, 2, 2);
    ASSERT_EQ(roiSetAddRect(&image, &r, -1), 0);
    fakePlot(image, 1001)->data = true;
    gPlotLog.clear();
    EXPECT_EQ(image.openWindow(1, QStringLiteral("cells"), nullptr, 1, -1, 0), 0);
    EXPECT_EQ(title, "cells");
    EXPECT_TRUE(image.windowOpen);
    EXPECT_TRUE(fakePlot(image, 1001)->open);
    EXPECT_EQ(gPlotLog.back(), "file 31047");
    ImageBase::setWindowHooks(savedWindowHooks);
}

// The 3-D views take the frames of the time range the raw1 plot shows, one past the last; with
// no plots, every frame after the leading extra frames (a dark frame here).
TEST_F(SeqImagePlotsTest, ThePlotFrameRangeIsTheRaw1PlotsTimeRange)
{
    SeqImageOffline image;
    image.frameCount = 50;
    image.plotTimeRange[0] = 1.0;
    image.plotTimeRange[1] = 2.5;
    EXPECT_EQ(image.plotFrameRange(), (std::pair<int64_t, int64_t>(10, 27)));
    image.plotTimeRange[1] = 9.0;   // beyond the last frame
    EXPECT_EQ(image.plotFrameRange(), (std::pair<int64_t, int64_t>(10, 50)));
    SeqImage::hooks().makePlot = nullptr;
    SeqImageOffline plain;
    plain.frameCount = 50;
    plain.stored.frameLayoutFlags = 0x1;
    EXPECT_EQ(plain.plotFrameRange(), (std::pair<int64_t, int64_t>(1, 50)));
}

// A plot's stored element is read as the image opens, before anything has asked for the plots:
// the plots are made before the element is handed to them, or nothing would take it.
TEST_F(SeqImagePlotsTest, AStoredPlotElementFindsThePlotsMade)
{
    SeqImage::hooks().makePlot = [](SeqImage* image, int32_t kind) -> std::unique_ptr<SeqImagePlotEntry> {
        gPlotLog.push_back("made " + std::to_string(kind));
        return std::make_unique<FakePlot>(kind, image);
    };
    SeqImageOffline image;
    ExternalPrefFile pf;
    ExternalPrefFile::Param p;
    p.tag = 1001;
    p.id = 1001;
    p.blocks.push_back({{0xe9, 0x03, 0, 0, 0, 0, 0, 0}, 0});
    pf.params.push_back(p);
    ASSERT_EQ(image.readElement(pf, 0), 0);
    const auto handed = std::find(gPlotLog.begin(), gPlotLog.end(), "plots 31043");
    ASSERT_NE(handed, gPlotLog.end());
    EXPECT_EQ(std::count_if(gPlotLog.begin(), handed, [](const std::string& s) { return s.rfind("made ", 0) == 0; }), 11);
    // Made once: asking for the list afterwards makes nothing new.
    gPlotLog.clear();
    EXPECT_EQ(image.plotList().size(), size_t(10));
    EXPECT_TRUE(gPlotLog.empty());
}
