// The tracker dialog's session (preview, acceptance, cancel), the kept settings and the drawing
// over the image.
#include <algorithm>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

#include "core/byteOrder.h"
#include "core/fileT.h"
#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/ImageOptionMenu.h"
#include "tests/tracking/qdotFixtures.h"
#include "tracking/QDotTrackOverlay.h"
#include "tracking/QDotTrackerRecord.h"
#include "tracking/QDotTrackerSession.h"
#include "tracking/trackerPrefs.h"

namespace {

std::vector<QdotSpotAt> twoMovingSpots(int frames)
{
    std::vector<QdotSpotAt> s;
    for (int f = 0; f < frames; ++f) {
        s.push_back({f, 15.0 + 0.4 * f, 20.0});
        s.push_back({f, 45.0, 10.0 + 0.3 * f});
    }
    return s;
}

struct KeptRecord {
    TrackerRecord saved = lastTrackerRecord();
    ~KeptRecord() { lastTrackerRecord() = saved; }
};

} // namespace

TEST(QdotSession, PreviewThenAcceptGivesTheImageItsTracker)
{
    KeptRecord kept;
    lastTrackerRecord() = defaultTrackerRecord();
    QdotImage img(64, 48, 6, twoMovingSpots(6));
    img.currentFrame = 2;
    QDotTrackerSession session(img);
    EXPECT_FLOAT_EQ(session.tracker().params.threshold, 8.0f);   // no settings kept yet: defaults
    session.tracker().params.initialD = 0.05f;
    session.preview();
    EXPECT_EQ(img.qdotPreview, &session.tracker());
    EXPECT_EQ(session.tracker().params.previewActive, 1);
    ASSERT_EQ(session.tracker().previewSpots.size(), 2u);
    // Only red circles while previewing.
    const std::vector<QDotOverlayItem> circles = qdotOverlayItems(img, rectT<int>(0, 0, 64, 48), rectT<double>(0, 0, 128, 96));
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(circles[0].kind, QDotOverlayItem::Circle);
    EXPECT_EQ(circles[0].rgb[0], 61440);
    EXPECT_NEAR(circles[0].points[0].y, 2 * 10.6, 0.5);   // row by row; mapped at twice the size

    EXPECT_EQ(session.accept(), 0);
    EXPECT_EQ(img.qdotPreview, nullptr);
    ASSERT_TRUE(img.tracker);
    EXPECT_EQ(img.tracker->params.previewActive, 0);
    EXPECT_EQ(img.tracker->spots.size(), 2u);
    EXPECT_GT(img.tracker->spots[0].D, 0);   // each trajectory's D once, for the drawing
    // The settings are kept for the next dialog.
    EXPECT_FLOAT_EQ(loadField<float>(lastTrackerRecord().data() + 12, false), 0.05f);
    QDotTrackerSession next(img);
    EXPECT_FLOAT_EQ(next.tracker().params.initialD, 0.05f);
    next.cancel();
}

// A cancelled dialog used to leave the image without its earlier tracker and results.
TEST(QdotSession, CancelKeepsThePreviousTrackerAndResults)
{
    KeptRecord kept;
    QdotImage img(64, 48, 6, twoMovingSpots(6));
    {
        QDotTrackerSession first(img);
        first.tracker().params.initialD = 0.05f;
        ASSERT_EQ(first.accept(), 0);
    }
    const QDotTrackerT* before = img.tracker.get();
    ASSERT_EQ(before->spots.size(), 2u);
    {
        QDotTrackerSession second(img);
        second.tracker().params.threshold = 1;
        second.preview();
        second.cancel();
    }
    EXPECT_EQ(img.tracker.get(), before);
    EXPECT_EQ(img.tracker->spots.size(), 2u);
    EXPECT_EQ(img.qdotPreview, nullptr);
}

TEST(QdotSession, TrajectoriesDrawnWithTailsAndWithoutTheGarbageTrajectory)
{
    QdotImage img(64, 48, 1, {});
    img.tracker = std::make_unique<QDotTrackerT>(&img);
    QDotTrackerT& t = *img.tracker;
    t.spots.resize(2);
    for (int f = 1; f <= 70; ++f)
        t.spots[0].segments.resize(1), t.spots[0].segments[0].points.push_back(CoordT{double(f % 60), 5, f, 0});
    t.spots[1].segments.resize(1);
    t.spots[1].segments[0].points = {CoordT{1, 1, 0, 0}, CoordT{2, 2, 1, 0}};
    t.garbageSpot = 1;
    img.currentFrame = 60;
    std::vector<QDotOverlayItem> items = qdotOverlayItems(img, rectT<int>(0, 0, 64, 48), rectT<double>(0, 0, 64, 48));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].points.size(), 70u);
    img.showTails = true;
    img.tailFrames = 50;
    items = qdotOverlayItems(img, rectT<int>(0, 0, 64, 48), rectT<double>(0, 0, 64, 48));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].points.size(), 50u);   // frames 11 to 60
    img.tailFrames = 0;
    EXPECT_TRUE(qdotOverlayItems(img, rectT<int>(0, 0, 64, 48), rectT<double>(0, 0, 64, 48)).empty());
}

// D below dMin with gamma other than 1 used to take a power of a negative number, then cast NaN.
TEST(QdotSession, ColourIndexOfDIsClampedAndNaNSafe)
{
    struct Case {
        double D, dMin, dMax, gamma;
        int index;
    } cases[] = {
        {0.25, 0, 1, 2, 128},     // t = 0.25, t^0.5 = 0.5
        {-0.5, 0, 1, 2, 0},       // below dMin
        {5, 0, 1, 2, 255},        // above dMax
        {0.3, 0.3, 0.3, 1, 0},    // dMin = dMax
        {std::nan(""), 0, 1, 3, 0},
        {0.5, 0, 1, 0, 128},      // gamma 0 as gamma 1
        // A negative gamma: t = 0 bends to an infinite power, the last entry as the rest of the
        // range (it took the first); below the range and an empty range stay at the first.
        {0, 0, 1, -1, 255},
        {0.5, 0, 1, -2, 255},
        {-0.5, 0, 1, -1, 0},
        {0.3, 0.3, 0.3, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdotColourIndex(c.D, c.dMin, c.dMax, c.gamma), c.index) << c.D << " " << c.gamma;
}

// The image's entries carry one tracker results entry while it has a tracker, none without, and
// reading the file back gives a new tracker with the trajectories.
TEST(QdotSession, ResultsEntryInTheImagesFile)
{
    KeptRecord kept;
    installQDotTrackerEntryHooks();
    QdotImage img(64, 48, 6, twoMovingSpots(6));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("entries.qvprm"));
    auto write = [&] {
        fileT f{QUrl::fromLocalFile(path)};
        EXPECT_EQ(f.create(0, 0), 0);
        EXPECT_EQ(f.openDataFork(), 0);
        const statusT st = img.writeElements(&f);
        f.close();
        return st;
    };
    auto count13 = [&](ExternalPrefFile& pf) {
        pf.read(QUrl::fromLocalFile(path));
        int n = 0;
        for (const auto& p : pf.params)
            n += p.tag == 13;
        return n;
    };
    ASSERT_EQ(write(), 0);
    ExternalPrefFile none;
    EXPECT_EQ(count13(none), 0);
    {
        QDotTrackerSession run(img);
        run.tracker().params.initialD = 0.05f;
        ASSERT_EQ(run.accept(), 0);
    }
    ASSERT_EQ(img.tracker->spots.size(), 2u);
    img.tracker->spots[1].verified = 1;
    EXPECT_TRUE(img.hasExternalParams());
    ASSERT_EQ(write(), 0);
    ExternalPrefFile pf;
    ASSERT_EQ(count13(pf), 1);
    EXPECT_EQ(img.elementName(13), QStringLiteral("QDot tracker results"));
    const std::vector<CoordT> before = img.tracker->spots[0].segments[0].points;
    img.tracker.reset();
    for (size_t i = 0; i < pf.params.size(); ++i)
        if (pf.params[i].tag == 13) {
            ASSERT_EQ(img.readElement(pf, i), 0);
        }
    ASSERT_TRUE(img.tracker);
    ASSERT_EQ(img.tracker->spots.size(), 2u);
    EXPECT_EQ(img.tracker->spots[1].verified, 1);
    EXPECT_FLOAT_EQ(img.tracker->params.initialD, 0.05f);
    ASSERT_EQ(img.tracker->spots[0].segments[0].points.size(), before.size());
    EXPECT_FLOAT_EQ(float(img.tracker->spots[0].segments[0].points[3].x), float(before[3].x));
    EXPECT_EQ(img.tracker->image, &img);
}

// "QDot tracker..." is offered for sequences of two frames or more; without a dialog installed
// the command answers that it cannot run.
TEST(QdotSession, OptionItemNeedsTwoFrames)
{
    QdotImage one(16, 16, 1, {}), two(16, 16, 2, {});
    EXPECT_FALSE(optionItemState(&one, 4077).enabled);
    EXPECT_TRUE(optionItemState(&two, 4077).enabled);
    const SeqTrackerFactories saved = seqTrackerFactories();
    seqTrackerFactories().qdotTrackerDialog = nullptr;
    EXPECT_EQ(runSettingCommand(&two, 4077), kErrNotSupported);
    int ran = 0;
    seqTrackerFactories().qdotTrackerDialog = [&](SeqImageOnDisk* image) {
        ran += image == &two;
        return statusT(257);
    };
    EXPECT_EQ(runSettingCommand(&two, 4077), 257);
    EXPECT_EQ(ran, 1);
    seqTrackerFactories() = saved;
}

// Number labels (the garbage trajectory's too, without its line), the selection drawn last in
// synapse colour 3 with its start mark, the selected point's blue square only in its frame, and
// the location colours of the drawer's runs.
TEST(QdotSession, LabelsSelectionMarksAndLocationColours)
{
    QdotImage img(64, 48, 1, {});
    img.tracker = std::make_unique<QDotTrackerT>(&img);
    QDotTrackerT& t = *img.tracker;
    t.spots.resize(3);
    t.spots[0].segments.resize(1);
    t.spots[0].segments[0].points = {CoordT{10, 10, 0, 0}, CoordT{12, 10, 1, 0}};
    t.spots[0].allPoints = t.spots[0].segments[0].points;
    t.spots[1].segments2.resize(2);
    t.spots[1].segments2[0].points = {CoordT{20, 30, 0, 4}, CoordT{22, 30, 1, 4}};
    t.spots[1].segments2[1].points = {CoordT{22, 31, 2, 1}, CoordT{24, 31, 3, 1}};
    t.spots[2].segments.resize(1);
    t.spots[2].segments[0].points = {CoordT{40, 40, 0, 0}, CoordT{41, 41, 1, 0}};
    t.garbageSpot = 2;
    const rectT<int> src(0, 0, 64, 48);
    const rectT<double> dst(0, 0, 64, 48);
    const QDotTrackerDisplay::SynCol& syn = t.display.synCol;
    auto same = [](const uint16_t* a, const uint16_t* b) { return std::equal(a, a + 3, b); };

    QDotOverlayOptions o;
    o.labels = true;
    std::vector<QDotOverlayItem> items = qdotOverlayItems(img, src, dst, o);
    std::vector<int64_t> labels;
    int paths = 0;
    for (const QDotOverlayItem& it : items) {
        if (it.kind == QDotOverlayItem::Label)
            labels.push_back(it.label);
        paths += it.kind == QDotOverlayItem::Path ? 1 : 0;
    }
    EXPECT_EQ(labels, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(paths, 3);   // none for the garbage trajectory
    // The label sits left of and below the trajectory's top-left corner.
    EXPECT_DOUBLE_EQ(items.back().points[0].x, 40 - 2);
    EXPECT_DOUBLE_EQ(items.back().points[0].y, 40 + 12);
    // The runs by location: synaptic colour 1, extrasynaptic colour 2.
    EXPECT_TRUE(same(items[2].rgb, syn.colours[0]));
    EXPECT_TRUE(same(items[3].rgb, syn.colours[1]));

    // Trajectory 1 selected without a run: drawn last, in colour 3, with its start mark.
    o.labels = false;
    o.currentSpot = 0;
    items = qdotOverlayItems(img, src, dst, o);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.back().kind, QDotOverlayItem::Square);
    EXPECT_TRUE(same(items.back().rgb, syn.colours[3]));
    EXPECT_DOUBLE_EQ(items.back().points[0].x, 10);
    EXPECT_TRUE(same(items[items.size() - 2].rgb, syn.colours[2]));

    // Run 2 of trajectory 2 and its second point (frame 3) selected: the run last in colour 3;
    // the blue square in frame 3 only.
    o.currentSpot = 1;
    o.currentSegment = 1;
    o.currentPoint = 1;
    img.currentFrame = 3;
    items = qdotOverlayItems(img, src, dst, o);
    const uint16_t blue[3] = {2048, 2048, 65535};
    EXPECT_EQ(items.back().kind, QDotOverlayItem::Square);
    EXPECT_TRUE(same(items.back().rgb, blue));
    EXPECT_DOUBLE_EQ(items.back().points[0].x, 24);
    EXPECT_TRUE(same(items[items.size() - 2].rgb, syn.colours[2]));
    EXPECT_DOUBLE_EQ(items[items.size() - 2].points[0].x, 22);
    img.currentFrame = 2;
    items = qdotOverlayItems(img, src, dst, o);
    for (const QDotOverlayItem& it : items)
        EXPECT_NE(it.kind, QDotOverlayItem::Square);
    // A selection beyond the list draws no marks and does not fail.
    o.currentSpot = 7;
    EXPECT_EQ(qdotOverlayItems(img, src, dst, o).size(), 3u);
}
