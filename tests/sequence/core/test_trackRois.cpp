// ROI tracking through the frames: ROIs follow moving content, start at the current frame when
// asked, skip marked frames, leave the background ROI, and never write a ROI removed meanwhile.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageTrackRois.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"
#include "tests/support/flagWait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kTrackW = 96, kTrackH = 80;

// A pseudo-random texture value at (x, y).
uint16_t textureAt(int x, int y)
{
    uint32_t r = uint32_t(x * 73856093) ^ uint32_t(y * 19349663);
    r = r * 1664525u + 1013904223u;
    r ^= r >> 13;
    return uint16_t((r * 2654435761u) >> 20);
}

// Frames whose content moves by (dx, dy) per frame (frame f shows the texture at (x - f dx,
// y - f dy)); frames listed in `frozen` repeat the content of frame 0.
class MovingImage : public SeqImageOffline {
public:
    MovingImage() : SeqImageOffline(1) {}
    std::vector<uint8_t> table;
    std::function<void(int64_t frame)> onFrameRead;
    const uint8_t* frameTable(int, int64_t* entries) override
    {
        if (entries)
            *entries = int64_t(table.size() / 8);
        return table.empty() ? nullptr : table.data();
    }
    const void* frameChannelData(int64_t frame, int64_t channel, int64_t z,
                                 DeformCorrectT::ImgBufT* entry) override
    {
        if (onFrameRead)
            onFrameRead(frame);
        return SeqImageOffline::frameChannelData(frame, channel, z, entry);
    }
};

void makeMoving(MovingImage& img, int frames, int dx, int dy, int channels = 1)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kTrackW, kTrackH, channels, frames, 1,
                                [=](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < im->frameCount; ++f)
                                        for (int c = 0; c < channels; ++c) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                            for (int y = 0; y < kTrackH; ++y)
                                                for (int x = 0; x < kTrackW; ++x)
                                                    p[y * kTrackW + x] = c == 0 ? textureAt(x - int(f) * dx,
                                                                                            y - int(f) * dy)
                                                                                : uint16_t(50);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

std::vector<int64_t> startFrames(const Roi* r)
{
    std::vector<int64_t> s;
    for (int64_t k = 0; k < r->elements.count(); ++k)
        s.push_back(r->elements.elementAt(k)->startFrame);
    return s;
}

rectT<int> trackRectAt(const SeqImage& img, int roi, int64_t frame) { return seqImageRoiRectInt(&img, roi, frame); }

// The records posted to every window while a test listens.
std::vector<std::pair<int64_t, int64_t>> gTrackPosted;
void trackRoisRecordPost(int64_t code, int64_t v1, int64_t) { gTrackPosted.emplace_back(code, v1); }

// Puts the sequence hooks and the window poster back as they were.
struct TrackRoisHooksKept {
    SeqImage::Hooks hooks = SeqImage::hooks();
    qvWindowPosterFn poster = qvWindowPoster();
    ~TrackRoisHooksKept()
    {
        qvSetWindowPoster(poster);
        SeqImage::hooks() = hooks;
    }
};

void expectTrackRect(const rectT<int>& r, int x, int y, int w, int h, const char* what)
{
    EXPECT_EQ(r.o.x, x) << what;
    EXPECT_EQ(r.o.y, y) << what;
    EXPECT_EQ(r.s.x, w) << what;
    EXPECT_EQ(r.s.y, h) << what;
}

} // namespace

TEST(TrackRois, RoisFollowMovingContentFromFrameZero)
{
    MovingImage img;
    makeMoving(img, 6, 2, -1);
    img.roiList.add(Roi(rectT<double>(20, 30, 12, 10)));
    img.roiList.add(Roi(rectT<double>(60.7, 40.2, 9, 9)));  // integer rectangle (60, 40, 9, 9)
    std::vector<int64_t> shown;
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 5, 0, [&](int64_t f) { shown.push_back(f); }), 0);
    for (int f = 0; f < 6; ++f) {
        expectTrackRect(trackRectAt(img, 0, f), 20 + 2 * f, 30 - f, 12, 10, "roi 0");
        expectTrackRect(trackRectAt(img, 1, f), 60 + 2 * f, 40 - f, 9, 9, "roi 1");
    }
    EXPECT_EQ(startFrames(img.roiList.elementAt(0)), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 0);  // the start frame is shown again at the end
}

// A rectangle of negative size (as ROI text may give one) is tracked by the pixels it covers and
// lands on them: its tracked rectangles start at their top-left corner with a positive size, not
// with the negative size from that corner, which would lie beside the content.
TEST(TrackRois, ARoiOfNegativeSizeLandsOnTheContentItCovers)
{
    MovingImage img;
    makeMoving(img, 4, 2, -1);
    img.roiList.add(Roi(rectT<double>(32, 40, -12, -10)));
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 5, 0), 0);
    for (int f = 1; f < 4; ++f)
        expectTrackRect(trackRectAt(img, 0, f), 20 + 2 * f, 30 - f, 12, 10, "negative size");
}

// A binned image: the template is the ROI in stored pixels, the found place goes back to image
// pixels, and the ROI keeps its own size.
TEST(TrackRois, ABinnedImageTracksInStoredPixels)
{
    MovingImage img;
    int storedW = 0, storedH = 0;
    ASSERT_EQ(img.setupNewImage(vec2<int>(2, 2), 2, kTrackW, kTrackH, 1, 4, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    const rectT<int> r = im->subregionRect(0);
                                    storedW = std::abs(r.s.x);
                                    storedH = std::abs(r.s.y);
                                    for (int64_t f = 0; f < im->frameCount; ++f) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                        for (int y = 0; y < storedH; ++y)
                                            for (int x = 0; x < storedW; ++x)
                                                p[y * storedW + x] = textureAt(x - int(f), y - int(f));
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    ASSERT_GT(storedW, 30);
    ASSERT_GT(storedH, 30);
    img.roiList.add(Roi(rectT<double>(20, 30, 13, 11)));  // stored (10, 15, 6, 5)
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 4, 1), 0);
    for (int f = 1; f < 4; ++f)
        expectTrackRect(trackRectAt(img, 0, f), 20 + 2 * f, 30 + 2 * f, 13, 11, "binned");
}

// The moved ROIs are a change of the image's data: the header is to be saved with them and the
// last Analyze run's results leave the image.
TEST(TrackRois, TrackedRoisMarkTheHeaderAndTakeTheResultsOff)
{
    MovingImage img;
    makeMoving(img, 4, 2, -1);
    img.roiList.add(Roi(rectT<double>(20, 30, 12, 10)));
    img.headerNeedsSaving = false;
    img.showParticleResults = true;
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 5, 0, nullptr), 0);
    qvDrainMainQueue();
    EXPECT_TRUE(img.headerNeedsSaving);
    EXPECT_FALSE(img.showParticleResults);
}

// A step's target is the next step's reference: each frame is read (and corrected) once, also
// around a marked frame, where the reference stays behind.
TEST(TrackRois, EachFrameIsReadOnce)
{
    for (const bool marked : {false, true}) {
        MovingImage img;
        makeMoving(img, 9, 1, 0);
        if (marked) {
            img.table.assign(9 * 8, 0);
            img.table[5 * 8] = 1;
        }
        img.roiList.add(Roi(rectT<double>(30, 30, 10, 10)));
        std::vector<int> reads(9, 0);
        img.onFrameRead = [&](int64_t frame) { ++reads[size_t(frame)]; };
        ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 4, 1), 0);
        for (int f = 0; f < 9; ++f)
            EXPECT_EQ(reads[size_t(f)], marked && f == 5 ? 0 : 1) << "frame " << f << (marked ? " with frame 5 marked" : "");
    }
}

TEST(TrackRois, StartsAtTheGivenFrameAndOvalRoisUseTheirMask)
{
    MovingImage img;
    makeMoving(img, 20, 1, 1);
    img.ovalRois = true;
    img.roiList.add(Roi(rectT<double>(10, 10, 15, 11)));
    // The ROI stands where the content is at frame 10.
    Roi::Element e;
    e.startFrame = 10;
    e.rect = rectT<double>(20, 20, 15, 11);
    e.rectDirty = false;
    img.roiList.elementAt(0)->setShapeFrom(e, false, 20);
    ASSERT_EQ(seqImageTrackRois(&img, 10, 1, 3, 1), 0);
    for (int f = 0; f < 10; ++f)
        expectTrackRect(trackRectAt(img, 0, f), 10, 10, 15, 11, "before the start");
    for (int f = 10; f < 20; ++f)
        expectTrackRect(trackRectAt(img, 0, f), 10 + f, 10 + f, 15, 11, "tracked");
    EXPECT_EQ(img.roiList.elementAt(0)->elements.count(), 11);
}

// Tracking gave a polygon ROI rectangle elements without vertices: from the second frame on it
// had no outline to draw, hit or measure. Its vertices now move with the found displacement.
TEST(TrackRois, RegressionAPolygonRoiKeepsItsVerticesAndMovesWithTheContent)
{
    MovingImage img;
    makeMoving(img, 5, 2, 1);
    const std::vector<vec2<double>> pentagon{{30.5, 20}, {44, 24.25}, {41, 38}, {28, 36.5}, {25, 27}};
    listT<vec2<double>> pts;
    pts.resize(int64_t(pentagon.size()));
    std::copy(pentagon.begin(), pentagon.end(), pts.data());
    img.roiList.add(Roi(pts, 0));
    img.roiList.add(Roi(rectT<double>(60, 30, 10, 10)));
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 4, 1), 0);
    Roi* polygon = img.roiList.elementAt(0);
    ASSERT_TRUE(polygon->isPolygon);
    EXPECT_EQ(startFrames(polygon), (std::vector<int64_t>{0, 1, 2, 3, 4}));
    for (int f = 0; f < 5; ++f) {
        Roi::Element* e = polygon->elementAt(f);
        ASSERT_NE(e, nullptr) << "frame " << f;
        ASSERT_EQ(e->outline.count(), int64_t(pentagon.size())) << "frame " << f;
        for (size_t k = 0; k < pentagon.size(); ++k) {
            EXPECT_DOUBLE_EQ(e->outline.data()[k].x, pentagon[k].x + 2 * f) << "frame " << f << " vertex " << k;
            EXPECT_DOUBLE_EQ(e->outline.data()[k].y, pentagon[k].y + f) << "frame " << f << " vertex " << k;
        }
        // The bounding box the tracker matched (25, 20, 19, 18) moved with it.
        expectTrackRect(trackRectAt(img, 0, f), 25 + 2 * f, 20 + f, 19, 18, "polygon");
        expectTrackRect(trackRectAt(img, 1, f), 60 + 2 * f, 30 + f, 10, 10, "rectangle");
    }
}

TEST(TrackRois, MarkedFramesAreSkippedAndNotUsedAsReference)
{
    MovingImage img;
    makeMoving(img, 9, 1, 0);
    img.table.assign(9 * 8, 0);
    img.table[5 * 8] = 1;
    img.roiList.add(Roi(rectT<double>(30, 30, 10, 10)));
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 4, 1), 0);
    const std::vector<int64_t> s = startFrames(img.roiList.elementAt(0));
    EXPECT_EQ(s, (std::vector<int64_t>{0, 1, 2, 3, 4, 6, 7, 8}));
    // Frame 6 is matched against frame 4: two steps of motion at once.
    expectTrackRect(trackRectAt(img, 0, 6), 36, 30, 10, 10, "frame 6");
    expectTrackRect(trackRectAt(img, 0, 8), 38, 30, 10, 10, "frame 8");
}

TEST(TrackRois, TheBackgroundRoiStaysAndOneFrameChangesNothing)
{
    {
        MovingImage img;
        makeMoving(img, 4, 1, 1);
        img.setBackgroundFromLastRoi(true);
        for (int i = 0; i < 3; ++i)
            img.roiList.add(Roi(rectT<double>(10 + 25 * i, 20, 10, 10)));
        ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 3, 0), 0);
        EXPECT_EQ(img.roiList.elementAt(0)->elements.count(), 4);
        EXPECT_EQ(img.roiList.elementAt(1)->elements.count(), 4);
        EXPECT_EQ(img.roiList.elementAt(2)->elements.count(), 1);
        expectTrackRect(trackRectAt(img, 2, 3), 60, 20, 10, 10, "background");
    }
    {
        MovingImage img;
        makeMoving(img, 1, 1, 1);
        img.roiList.add(Roi(rectT<double>(10, 20, 10, 10)));
        ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 3, 0), 0);
        EXPECT_EQ(img.roiList.elementAt(0)->elements.count(), 1);
    }
    MovingImage img;
    makeMoving(img, 3, 1, 1);
    EXPECT_EQ(seqImageTrackRois(&img, 3, 1, 3, 0), 256);
    EXPECT_EQ(seqImageTrackRois(nullptr, 0, 1, 3, 0), 256);
}

// The matching tasks once wrote their results into whatever ROI stood at an index, also after
// the user had removed it: results now go to the ROIs that still exist, on the main thread.
TEST(TrackRois, RegressionARoiRemovedDuringTrackingIsNotWritten)
{
    MovingImage img;
    makeMoving(img, 8, 1, 0);
    img.roiList.add(Roi(rectT<double>(10, 10, 10, 10)));
    img.roiList.add(Roi(rectT<double>(50, 40, 10, 10)));
    bool replaced = false;
    img.onFrameRead = [&](int64_t frame) {
        if (frame != 4 || replaced)
            return;
        replaced = true;
        // What the user does on the main thread while the worker runs: ROI 0 goes, a new one
        // takes its index.
        dispatch_sync(dispatch_get_main_queue(), [&]() {
            img.roiList.deleteAt(0);
            img.roiList.add(Roi(rectT<double>(70, 60, 8, 8)));
        });
    };
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 3, 0), 0);
    ASSERT_TRUE(replaced);
    ASSERT_EQ(img.roiList.count(), 2);
    // The former ROI 1 (now 0) was tracked to the end; the new ROI got no tracked shapes.
    expectTrackRect(trackRectAt(img, 0, 7), 57, 40, 10, 10, "tracked");
    EXPECT_EQ(img.roiList.elementAt(0)->elements.count(), 8);
    EXPECT_EQ(img.roiList.elementAt(1)->elements.count(), 1);
    expectTrackRect(trackRectAt(img, 1, 7), 70, 60, 8, 8, "new roi");
}

TEST(TrackRois, ChannelMask)
{
    struct Case {
        bool ch[4];
        int64_t channels;
        uint32_t mask;
    };
    const Case cases[] = {
        {{true, false, false, false}, 1, 1u}, {{false, true, true, false}, 3, 6u}, {{false, false, false, true}, 3, 1u},
        {{true, true, true, true}, 4, 15u},   {{false, false, false, false}, 4, 1u}, {{true, true, false, false}, 0, 1u},
        {{false, true, false, true}, 8, 10u},
    };
    for (const Case& c : cases) {
        TrackRoisSettings s;
        std::copy(c.ch, c.ch + 4, s.channel);
        EXPECT_EQ(trackRoisChannelMask(s, c.channels), c.mask) << c.channels;
    }
}

TEST(TrackRois, SettingsDefaultAndComeBack)
{
    const char* keys[] = {"SeqImageTrackRois_fromFirstFrame", "SeqImageTrackRois_chan1", "SeqImageTrackRois_chan2",
                          "SeqImageTrackRois_chan3", "SeqImageTrackRois_chan4", "SeqImageTrackRois_searchWidth",
                          "SeqImageTrackRois_method"};
    for (const char* k : keys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
    TrackRoisSettings s = loadTrackRoisSettings();
    EXPECT_TRUE(s.fromFirstFrame);
    EXPECT_TRUE(s.channel[0]);
    EXPECT_FALSE(s.channel[1] || s.channel[2] || s.channel[3]);
    EXPECT_EQ(s.searchWidth, 20);
    EXPECT_EQ(s.method, 0);
    for (const char* k : keys)
        EXPECT_TRUE(Pref(QString::fromLatin1(k)).value().isValid()) << k;
    s.fromFirstFrame = false;
    s.channel[2] = true;
    s.searchWidth = 7;
    s.method = 1;
    storeTrackRoisSettings(s);
    qvDrainMainQueue();
    const TrackRoisSettings t = loadTrackRoisSettings();
    EXPECT_FALSE(t.fromFirstFrame);
    EXPECT_TRUE(t.channel[2]);
    EXPECT_EQ(t.searchWidth, 7);
    EXPECT_EQ(t.method, 1);
}

// The user reads other frames into the sequence while a tracking run reads them on its thread
// (the run lets the program go on): the frames were replaced under the run, which went on
// reading them to the end. Now the replacement asks the run to stop and waits until it has let
// go of the frames; nothing is read after that.
TEST(TrackRois, ReplacingTheFramesStopsTheRunAndWaitsForIt)
{
    MovingImage img;
    makeMoving(img, 40, 1, 0);
    img.roiList.add(Roi(rectT<double>(30, 30, 10, 10)));
    std::atomic<int> reads{0};
    std::atomic<bool> reached{false}, replacing{false};
    img.onFrameRead = [&](int64_t frame) {
        ++reads;
        if (frame == 3) {
            reached = true;
            waitForFlag(replacing);   // the run is inside its read of frame 3 while the frames go
        }
    };
    bool sawReached = false, heldAfter = true;
    int readsWhenReplaced = -1;
    statusT cleared = -1;
    // What the user does while the run goes on: it reaches the main queue that the run drains.
    dispatch_async(dispatch_get_main_queue(), [&]() {
        sawReached = waitForFlag(reached);
        replacing = true;
        cleared = img.clearData();
        heldAfter = img.frameWork.held();
        readsWhenReplaced = reads.load();
    });
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 4, 1), 0);
    qvDrainMainQueue();
    ASSERT_TRUE(sawReached);
    EXPECT_EQ(cleared, 0);
    EXPECT_FALSE(heldAfter) << "the replacement waited for the run";
    EXPECT_EQ(readsWhenReplaced, 4) << "frames 0 to 3, then the run stopped";
    EXPECT_EQ(reads.load(), readsWhenReplaced) << "nothing was read after the frames went";
    EXPECT_FALSE(img.frameWork.held());
}

// A run started after a stopped one runs to the end: the stop request is the stopped run's.
TEST(TrackRois, ARunAfterAStoppedOneTracksEveryFrame)
{
    MovingImage img;
    makeMoving(img, 6, 2, -1);
    img.roiList.add(Roi(rectT<double>(20, 30, 12, 10)));
    img.frameWork.hold();
    std::thread stopper([&] { img.frameWork.waitUntilIdle(); });
    while (!img.frameWork.stopRequested())
        std::this_thread::yield();
    img.frameWork.release();
    stopper.join();
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 5, 0), 0);
    for (int f = 0; f < 6; ++f)
        expectTrackRect(trackRectAt(img, 0, f), 20 + 2 * f, 30 - f, 12, 10, "roi 0");
}

// Tracking ended by recomputing the time courses only, as for a ROI edit: the particle results
// of the old positions stayed on show, the watershed window kept its old analysis, no window
// heard that the data changed and the moved ROIs were not marked for saving with the header.
TEST(TrackRois, RegressionTheEndOfTrackingWasNoDataChange)
{
    const TrackRoisHooksKept kept;
    int watershed = 0, computed = 0;
    SeqImage::hooks().reanalyzeWatershed = [&](SeqImage*) { ++watershed; };
    SeqImage::hooks().computeTimeCourses = [&](SeqImage*) { ++computed; };
    qvSetWindowPoster(&trackRoisRecordPost);
    MovingImage img;
    makeMoving(img, 5, 1, 0);
    img.roiList.add(Roi(rectT<double>(30, 30, 10, 10)));
    img.showParticleResults = true;
    img.headerNeedsSaving = false;
    gTrackPosted.clear();
    watershed = computed = 0;
    ASSERT_EQ(seqImageTrackRois(&img, 0, 1, 4, 0), 0);
    EXPECT_TRUE(img.headerNeedsSaving) << "the moved ROIs go back with the header";
    EXPECT_FALSE(img.showParticleResults) << "the particle results of the old positions are hidden";
    EXPECT_EQ(watershed, 1) << "the watershed window analyses the moved ROIs";
    const int64_t word = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&img)));
    EXPECT_EQ(std::count(gTrackPosted.begin(), gTrackPosted.end(), std::make_pair(int64_t(31059), word)), 1)
        << "every window hears that the image's data changed";
    EXPECT_GE(computed, 1) << "the time courses follow the moved ROIs";
    EXPECT_FALSE(img.timeCoursesStale);
    expectTrackRect(trackRectAt(img, 0, 4), 34, 30, 10, 10, "tracked");
}
