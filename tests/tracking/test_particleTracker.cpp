// The particle tracker on synthetic sequences of Gaussian spots that move by known steps:
// positions against the truth and against OpenCV called directly, the acceptance window, how
// new particles take slots, the stored parameters, the overlay's geometry, and runs stopped or
// abandoned while their worker waits for the main thread.

#include "tracking/ParticleTracker.h"
#include "tracking/QDotColorCoding.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqTrackerTool.h"
#include "tests/tracking/spotSequence.h"
#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 64, kH = 48;   // the spot images' default frame size

// A bacteria tracker that answers programmed centres per frame.
class FakeTemplates : public SeqTrackerTool {
public:
    std::vector<std::vector<vec2<double>>> perFrame;
    std::vector<int64_t> asked;
    void drawResults(QPainter&, int, const rectT<int>&, const rectT<double>&) override {}
    std::vector<vec2<double>> particleCentres(int64_t frame, int) override
    {
        asked.push_back(frame);
        return frame < int64_t(perFrame.size()) ? perFrame[size_t(frame)] : std::vector<vec2<double>>();
    }
};

cv::Mat planeOfFrame(SeqImageOnDisk& img, int64_t frame, heapT<unsigned char>& buffer)
{
    EXPECT_EQ(img.renderFrame(frame, &buffer), 0);
    return cv::Mat(kH, kW, CV_8UC1, buffer.data());
}

class ParticleTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { ApplicationObject::shared().setDelegate(&delegate); }
    void TearDown() override
    {
        qvDrainMainQueue();
        ApplicationObject::shared().setDelegate(nullptr);
    }
    // Runs the whole sequence on the worker and waits for its end on the main thread.
    static void runToEnd(ParticleTracker& t)
    {
        bool finished = false;
        t.ui.runFinished = [&] { finished = true; };
        ASSERT_EQ(t.action(1), 0);
        EXPECT_TRUE(t.running());
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return finished; }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
        EXPECT_FALSE(t.running());
    }
    // The trajectory nearest to a spot's start.
    static const spotT* trajectoryOf(const SeqImageOnDisk& img, const Spot& s)
    {
        const spotT* best = nullptr;
        double bestD = 1e9;
        for (const spotT& t : img.tracker->spots) {
            const CoordT& p = t.segments.front().points.front();
            const double d = std::hypot(p.x - (s.x0 + s.dx * double(p.frame)), p.y - (s.y0 + s.dy * double(p.frame)));
            if (d < bestD) {
                bestD = d;
                best = &t;
            }
        }
        return bestD < 2 ? best : nullptr;
    }
    QVAppController delegate;
};

const std::vector<Spot> kMoving = {{12.3, 10.7, 1.5, 0.5}, {50.2, 12.6, -1.5, 2.0}, {20.4, 36.5, 0, 0}};

QVariantMap paramsWith(std::initializer_list<std::pair<QString, QVariant>> values)
{
    QVariantMap p = particleTrackerParamsWithDefaults(QVariantMap());
    for (const auto& [path, value] : values) {
        const qsizetype dot = path.indexOf('.');
        if (dot < 0) {
            p.insert(path, value);
        } else {
            QVariantMap g = p.value(path.left(dot)).toMap();
            g.insert(path.mid(dot + 1), value);
            p.insert(path.left(dot), g);
        }
    }
    return p;
}

} // namespace

TEST_F(ParticleTrackerTest, StoredParametersKeepTheirValuesAndOnlyMissingKeysGetDefaults)
{
    QVariantMap stored;
    stored.insert("maxN", QStringLiteral("12"));
    QVariantMap lk;
    lk.insert("winSize", 7);
    lk.insert("eps", 0.05);
    stored.insert("LucasK", lk);
    Pref(QLatin1String(kParticleTrackerParamsKey)).setValue(stored);
    const QVariantMap p = loadParticleTrackerParams();
    EXPECT_EQ(p.value("maxN"), QVariant(QStringLiteral("12"))) << "a present key keeps its value and type";
    const QVariantMap got = p.value("LucasK").toMap();
    EXPECT_EQ(got.value("winSize"), QVariant(7));
    EXPECT_EQ(got.value("eps"), QVariant(0.05));
    EXPECT_EQ(got.value("derivLambda"), QVariant(0.5)) << "only the missing key is added";
    EXPECT_EQ(got.value("errorLimit").metaType().id(), QMetaType::Int);
    EXPECT_EQ(got.size(), 6);
    EXPECT_EQ(ParticleTrackerSettings::of(p).maxN, 12) << "a numeric string reads as its number";

    // Nothing stored: every default, integers as integer numbers.
    Pref(QLatin1String(kParticleTrackerParamsKey)).setValue(QVariant());
    const QVariantMap d = loadParticleTrackerParams();
    EXPECT_EQ(d.value("lenMax").metaType().id(), QMetaType::Int);
    EXPECT_EQ(d.value("lenMin").metaType().id(), QMetaType::Double);
    EXPECT_EQ(d.value("qdtracker3DwinFrame").toRectF(), QRectF(100, 100, 400, 300));
    EXPECT_EQ(d.value("Farne").toMap().value("polysigma"), QVariant(1.1));
    EXPECT_EQ(d.value("cornerGoodFeatures").toMap().size(), 6);
    const ParticleTrackerSettings s = ParticleTrackerSettings::of(d);
    EXPECT_EQ(s.maxN, 500);
    EXPECT_EQ(s.lkWinSize, 10);
    EXPECT_TRUE(s.gaussianWindow);
}

TEST_F(ParticleTrackerTest, LucasKanadeFollowsEachMovingSpotAsOpenCvDoes)
{
    SpotImage img(kMoving, 8);
    ParticleTracker t(&img, paramsWith({{"lenMax", 5}}));
    int64_t shownFrame = -1;
    bool canRun = false;
    t.ui.showDetection = [&](int64_t frame, bool run) {
        shownFrame = frame;
        canRun = run;
    };
    ASSERT_TRUE(t.detect());
    EXPECT_EQ(shownFrame, 0);
    EXPECT_TRUE(canRun);
    ASSERT_EQ(t.panels().size(), 1u);
    const ParticleTracker::Panel& panel = t.panels()[0];

    // The same detection and first step with OpenCV called directly.
    heapT<unsigned char> b0, b1;
    const cv::Mat f0 = planeOfFrame(img, 0, b0), f1 = planeOfFrame(img, 1, b1);
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(f0, corners, 500, 0.01, 5, cv::noArray(), 3, false, 0.04);
    cv::cornerSubPix(f0, corners, cv::Size(10, 10), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.01));
    ASSERT_EQ(panel.count, int64_t(corners.size()));
    ASSERT_GE(panel.count, 3);
    for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_FLOAT_EQ(panel.points[0][i].x, corners[i].x);
        EXPECT_FLOAT_EQ(panel.points[0][i].y, corners[i].y);
    }
    std::vector<cv::Point2f> moved;
    std::vector<uchar> status;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(f0, f1, corners, moved, status, err, cv::Size(10, 10), 5,
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.3), 0, 0);
    ASSERT_EQ(t.trackNextFrame(), 0);
    ASSERT_EQ(t.framesDone(), 2);
    for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_FLOAT_EQ(t.panels()[0].points[1][i].x, moved[i].x) << i;
        EXPECT_FLOAT_EQ(t.panels()[0].points[1][i].y, moved[i].y) << i;
    }

    // The whole run on the worker: the two moving spots become trajectories close to the truth
    // in every frame; the spot that stands still (mean step below 0.1) does not.
    runToEnd(t);
    ASSERT_TRUE(img.tracker);
    for (int k = 0; k < 2; ++k) {
        const spotT* traj = trajectoryOf(img, kMoving[size_t(k)]);
        ASSERT_NE(traj, nullptr) << "spot " << k;
        ASSERT_EQ(traj->segments.size(), 1u);
        const std::vector<CoordT>& pts = traj->segments[0].points;
        EXPECT_EQ(pts.size(), 8u) << "followed from the first to the last frame";
        for (const CoordT& p : pts) {
            EXPECT_NEAR(p.x, kMoving[size_t(k)].x0 + kMoving[size_t(k)].dx * double(p.frame), 0.25) << k;
            EXPECT_NEAR(p.y, kMoving[size_t(k)].y0 + kMoving[size_t(k)].dy * double(p.frame), 0.25) << k;
        }
    }
    EXPECT_EQ(trajectoryOf(img, kMoving[2]), nullptr);
    // Particles taken up later on the same spots follow them too; no trajectory is elsewhere.
    for (const spotT& traj : img.tracker->spots)
        for (const CoordT& p : traj.segments[0].points) {
            double nearest = 1e9;
            for (int k = 0; k < 2; ++k)
                nearest = std::min(nearest, std::hypot(p.x - (kMoving[size_t(k)].x0 + kMoving[size_t(k)].dx * double(p.frame)),
                                                       p.y - (kMoving[size_t(k)].y0 + kMoving[size_t(k)].dy * double(p.frame))));
            EXPECT_LT(nearest, 1.5) << "frame " << p.frame;
        }
    // The parameters are stored at the end of the run.
    EXPECT_EQ(Pref(QLatin1String(kParticleTrackerParamsKey)).value().toMap().value("lenMax"), QVariant(5));
}

TEST_F(ParticleTrackerTest, FarnebackFollowsTheSpotsWithinAPixel)
{
    SpotImage img(kMoving, 6);
    ParticleTracker t(&img, paramsWith({{"trackMethod", 1}, {"Farne.winsize", 9}, {"Farne.level", 2}}));
    runToEnd(t);
    ASSERT_TRUE(img.tracker);
    for (int k = 0; k < 2; ++k) {
        const spotT* traj = trajectoryOf(img, kMoving[size_t(k)]);
        ASSERT_NE(traj, nullptr) << "spot " << k;
        const std::vector<CoordT>& pts = traj->segments[0].points;
        EXPECT_EQ(pts.size(), 6u) << "Farneback moves every particle in every frame";
        for (const CoordT& p : pts) {
            EXPECT_NEAR(p.x, kMoving[size_t(k)].x0 + kMoving[size_t(k)].dx * double(p.frame), 1.0) << k;
            EXPECT_NEAR(p.y, kMoving[size_t(k)].y0 + kMoving[size_t(k)].dy * double(p.frame), 1.0) << k;
        }
    }
}

TEST_F(ParticleTrackerTest, OnlyTracksWhoseMeanAndLargestStepLieInTheWindowAreKept)
{
    SpotImage img(kMoving, 5);
    struct Case {
        float lenMin, lenMax;
        std::vector<bool> kept;   // per spot of kMoving
    };
    // Spot 0 steps 1.58 px, spot 1 2.5 px, spot 2 none.
    for (const Case& c : {Case{0.1f, 2.0f, {true, false, false}}, Case{2.2f, 3.0f, {false, true, false}},
                          Case{0.1f, 50.0f, {true, true, false}}, Case{0.0f, 0.0f, {false, false, false}}}) {
        ParticleTracker t(&img, paramsWith({{"lenMin", double(c.lenMin)}, {"lenMax", double(c.lenMax)}}));
        runToEnd(t);
        for (size_t k = 0; k < kMoving.size(); ++k)
            EXPECT_EQ(trajectoryOf(img, kMoving[k]) != nullptr, c.kept[k]) << c.lenMin << "-" << c.lenMax << " spot " << k;
        img.setFrame(0, false);
        ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    }
    ParticleTracker::Particle once{3, 3, 0, 0};
    EXPECT_FALSE(ParticleTracker::accepted(once, 0, 100)) << "one position is never a track";
}

TEST_F(ParticleTrackerTest, NewCandidatesTakeTheLowestFreeSlotsOnceAndNeverNearATrackedPoint)
{
    // Blank frames: the flow is 0. With an error limit of 0 nobody moves, so every slot stays free.
    SpotImage img({}, 4);
    FakeTemplates* templates = new FakeTemplates;
    img.bacteriaTracker.reset(templates);
    templates->perFrame = {{{10, 10}, {20, 20}},
                           {{10.5, 10.5}, {30, 30}, {40, 40}, {50, 40}},
                           {}};
    ParticleTracker t(&img, paramsWith({{"detectMethod", 1}, {"trackMethod", 1}, {"LucasK.errorLimit", 0}}));
    ASSERT_TRUE(t.detect());
    ASSERT_EQ(t.panels()[0].count, 2);
    ASSERT_EQ(t.trackNextFrame(), 0);
    const ParticleTracker::Panel& p = t.panels()[0];
    ASSERT_EQ(p.count, 3) << "two free slots reused, one appended; the near candidate dropped";
    EXPECT_FLOAT_EQ(p.points[1][0].x, 30);
    EXPECT_FLOAT_EQ(p.points[1][1].x, 40);
    EXPECT_FLOAT_EQ(p.points[1][2].x, 50);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(p.particles[size_t(j)].firstFrame, 1) << j;
        EXPECT_EQ(p.particles[size_t(j)].lastFrame, 1) << j;
    }
    EXPECT_EQ(templates->asked, (std::vector<int64_t>{0, 1}));

    // With a positive error limit every particle moves (by 0) in every frame.
    t.setParam("LucasK.errorLimit", 550);
    ASSERT_EQ(t.trackNextFrame(), 0);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(t.panels()[0].particles[size_t(j)].lastFrame, 2) << j;
    ASSERT_EQ(t.trackNextFrame(), 0);
    EXPECT_EQ(t.trackNextFrame(), 256) << "no frame is left";
    img.bacteriaTracker.reset();
}

TEST_F(ParticleTrackerTest, TemplateMatchingWithoutABacteriaTrackerDetectsNothingAndClaimsNoParticle)
{
    SpotImage img(kMoving, 3);
    ParticleTracker t(&img, paramsWith({{"detectMethod", 1}}));
    bool shown = false;
    t.ui.showDetection = [&](int64_t, bool) { shown = true; };
    ASSERT_TRUE(t.detect());
    EXPECT_FALSE(shown);
    ASSERT_EQ(t.panels().size(), 1u);
    EXPECT_EQ(t.panels()[0].count, 0);
    EXPECT_EQ(t.trackNextFrame(), 256) << "nothing detected: nothing to follow";
}

TEST_F(ParticleTrackerTest, ParametersOpenCvRefusesFindOrFollowNothingInsteadOfFailing)
{
    SpotImage img(kMoving, 4);
    // A block size of 0 is refused by the corner detector.
    ParticleTracker bad(&img, paramsWith({{"cornerGoodFeatures.blockSize", 0}}));
    ASSERT_TRUE(bad.detect());
    EXPECT_EQ(bad.panels()[0].count, 0);
    // A pyramid scale of 1 is refused by Farneback; a box window of 0 gives no flow (not a
    // number). Nobody moves: every particle keeps a path of 0, and the detections of the next
    // frame take their slots afresh.
    for (const QVariantMap& p : {paramsWith({{"trackMethod", 1}, {"Farne.pyrscale", 1.0}}),
                                 paramsWith({{"trackMethod", 1}, {"Farne.winsize", 0}, {"Farne.gaussSw", 0}})}) {
        ParticleTracker t(&img, p);
        ASSERT_TRUE(t.detect());
        const int64_t n = t.panels()[0].count;
        ASSERT_GE(n, 3);
        ASSERT_EQ(t.trackNextFrame(), 0);
        for (int64_t j = 0; j < t.panels()[0].count; ++j) {
            const ParticleTracker::Particle& q = t.panels()[0].particles[size_t(j)];
            EXPECT_TRUE(q.isFree()) << j;
            EXPECT_FLOAT_EQ(q.pathLength, 0) << j;
            const vec2<float> at = t.panels()[0].points[1][size_t(j)];
            EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << j;
        }
    }
    // A stored "derivLambda" of 4 asks Lucas-Kanade to start from an initial flow: it starts
    // from where the particles were, rather than being refused for want of one.
    ParticleTracker t(&img, paramsWith({{"LucasK.derivLambda", 4.0}}));
    ASSERT_TRUE(t.detect());
    ASSERT_EQ(t.trackNextFrame(), 0);
    int moved = 0;
    for (int64_t j = 0; j < t.panels()[0].count; ++j)
        moved += t.panels()[0].particles[size_t(j)].lastFrame == 1;
    EXPECT_GE(moved, 2);
}

TEST_F(ParticleTrackerTest, TheDetectionPassTakesTheWholePixelsOfMinDistanceAndTheStepsItsValue)
{
    // Frame 0 blank; frames 1 and 2 two spots whose strongest corners lie 5 pixels apart (at
    // x 10 and 15: the corner measure peaks outside the spots' centres).
    const std::vector<Spot> pair = {{11, 20, 0, 0}, {14.5, 20, 0, 0}};
    SpotImage img(pair, 3);
    auto* raw0 = static_cast<uint8_t*>(img.rawDataPtr(0, 0, 0));
    std::fill(raw0, raw0 + kW * kH, uint8_t(10));
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    const QVariantMap p = paramsWith({{"cornerGoodFeatures.minDistance", 5.5}, {"cornerGoodFeatures.winsize", 2}});
    ParticleTracker t(&img, p);
    ASSERT_TRUE(t.detect());
    EXPECT_EQ(t.panels()[0].count, 0) << "nothing in the blank frame";
    ASSERT_EQ(t.trackNextFrame(), 0);
    EXPECT_EQ(t.panels()[0].count, 1) << "5.5 apart at least: one of the two";
    img.setFrame(1, false);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ParticleTracker shown(&img, p);
    ASSERT_TRUE(shown.detect());
    EXPECT_EQ(shown.panels()[0].count, 2) << "the detection pass keeps 5 apart";
}

TEST_F(ParticleTrackerTest, DetectionOnTheLastFrameOffersNoRunAndARunConvertsNothing)
{
    SpotImage img(kMoving, 3);
    img.setFrame(2, false);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    ParticleTracker t(&img, QVariantMap());
    bool canRun = true;
    t.ui.showDetection = [&](int64_t, bool run) { canRun = run; };
    ASSERT_TRUE(t.detect());
    EXPECT_FALSE(canRun);
    runToEnd(t);
    ASSERT_TRUE(img.tracker);
    EXPECT_TRUE(img.tracker->spots.empty());
}

TEST_F(ParticleTrackerTest, DetectionsFollowTheFrameShownUntilARunWasMade)
{
    SpotImage img(kMoving, 4);
    auto t = std::make_unique<ParticleTracker>(&img, QVariantMap());
    ASSERT_TRUE(t->detect());
    img.setFrame(2, false);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    qvDrainMainQueue();
    EXPECT_EQ(t->startFrame(), 2);
    const ParticleTracker::Panel& p = t->panels()[0];
    bool found = false;
    for (int64_t i = 0; i < p.count; ++i)
        found = found || std::hypot(p.points[0][size_t(i)].x - 15.3, p.points[0][size_t(i)].y - 11.7) < 0.3;
    EXPECT_TRUE(found) << "spot 0 where it is in frame 2";
    runToEnd(*t);
    img.setFrame(0, false);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    qvDrainMainQueue();
    EXPECT_EQ(t->framesDone(), 2) << "after a run the tracks stay";
    t.reset();
    EXPECT_FALSE(img.trackerMessage) << "the tracker stops listening when it goes";
    EXPECT_TRUE(img.tracker) << "the trajectories stay with the image";
}

TEST_F(ParticleTrackerTest, AStoppedRunEndsAfterItsStepAndKeepsItsTracks)
{
    std::vector<Spot> slow = {{10.2, 20.3, 0.25, 0.1}};
    SpotImage img(slow, 150);
    ParticleTracker t(&img, QVariantMap());
    bool finished = false;
    std::vector<QString> progress;
    t.ui.runFinished = [&] { finished = true; };
    t.ui.showProgress = [&](const QString& s) { progress.push_back(s); };
    ASSERT_EQ(t.action(1), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return t.framesDone() >= 5; }, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    t.stop();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return finished; }, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    EXPECT_FALSE(t.running());
    EXPECT_LT(t.framesDone(), 150);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(progress.back().startsWith("1-"));
    EXPECT_EQ(img.currentFrame, t.framesDone() - 1) << "the image shows the newest tracked frame";
    ASSERT_TRUE(img.tracker);
    ASSERT_EQ(img.tracker->spots.size(), 1u);
    EXPECT_EQ(int64_t(img.tracker->spots[0].segments[0].points.size()), t.framesDone());
}

TEST_F(ParticleTrackerTest, ATrackerThatGoesMidRunStopsItsWorkerEvenWhileItWaitsForTheMainThread)
{
    SpotImage img(kMoving, 200);
    auto t = std::make_unique<ParticleTracker>(&img, QVariantMap());
    ASSERT_EQ(t->action(1), 0);
    // The main queue is not run: the worker is left waiting for its first frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(t->running());
    t.reset();
    // What the worker had asked for finds the tracker gone and does nothing.
    qvDrainMainQueue();
    SUCCEED();

    // And once it ran for a while, on the main thread's turns.
    auto u = std::make_unique<ParticleTracker>(&img, QVariantMap());
    ASSERT_EQ(u->action(1), 0);
    qvRunMainQueueUntil([&] { return u->framesDone() >= 10; }, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC));
    u.reset();
    qvDrainMainQueue();
}

TEST_F(ParticleTrackerTest, OverlayMarksDetectionsThenDrawsTracksWithTheNewestStepRed)
{
    SpotImage img(kMoving, 4);
    img.binning = vec2<int>(1, 1);
    img.magnification = 200;
    ParticleTracker t(&img, paramsWith({{"lenMax", 5}}));
    const rectT<int> src(0, 0, kW, kH);
    const rectT<double> dst(0, 0, 2 * kW, 2 * kH);
    EXPECT_TRUE(t.overlay(0, src, dst, false).empty()) << "nothing before a detection";
    ASSERT_TRUE(t.detect());
    const auto marks = t.overlay(0, src, dst, false);
    ASSERT_EQ(int64_t(marks.size()), t.panels()[0].count);
    const vec2<float> p0 = t.panels()[0].points[0][0];
    EXPECT_EQ(marks[0].kind, ParticleTracker::OverlayItem::Marker);
    EXPECT_DOUBLE_EQ(marks[0].rect.o.x + marks[0].rect.s.x / 2, 2.0 * p0.x);
    EXPECT_DOUBLE_EQ(marks[0].rect.s.x, 4.0) << "2 pixels at 200 %";
    EXPECT_DOUBLE_EQ(marks[0].rect.s.y, 4.0);
    EXPECT_FLOAT_EQ(marks[0].green, 1.0f);
    EXPECT_NEAR(marks[0].red, 0.5, 0.001);
    EXPECT_FLOAT_EQ(t.overlay(0, src, dst, true)[0].green, 0.6f) << "dimmed in the dark appearance";
    EXPECT_TRUE(t.overlay(1, src, dst, false).empty()) << "no second channel";

    runToEnd(t);
    // The image shows the newest frame (3): each track ends in a red step of width 2 with a red
    // marker on it; before it, the track in its colour.
    const auto items = t.overlay(0, src, dst, false);
    int redSteps = 0, markers = 0, coloured = 0;
    for (const auto& it : items) {
        if (it.kind == ParticleTracker::OverlayItem::Marker) {
            ++markers;
            EXPECT_FLOAT_EQ(it.red, 1.0f);
            EXPECT_DOUBLE_EQ(it.rect.s.x, 8.0);
        } else if (it.lineWidth == 2) {
            ++redSteps;
            EXPECT_EQ(it.path.size(), 2u);
            EXPECT_FLOAT_EQ(it.red, 1.0f);
            EXPECT_FLOAT_EQ(it.green, 0.0f);
        } else {
            ++coloured;
            EXPECT_EQ(it.path.size(), 3u) << "frames 0 to 2";
        }
    }
    EXPECT_EQ(redSteps, 2);
    EXPECT_EQ(markers, 2);
    EXPECT_EQ(coloured, 2);

    // Shown at frame 1: the marker sits on frame 1's point in the track's colour.
    img.setFrame(1, false);
    int found = 0;
    for (const auto& it : t.overlay(0, src, dst, false))
        if (it.kind == ParticleTracker::OverlayItem::Marker) {
            ++found;
            EXPECT_LT(it.red, 1.0f);
        }
    EXPECT_EQ(found, 2);
    // Frame 0 is every track's first frame: no marker.
    img.setFrame(0, false);
    for (const auto& it : t.overlay(0, src, dst, false))
        EXPECT_NE(it.kind, ParticleTracker::OverlayItem::Marker);
}

// The tracks take the colours the 3-D view's colour coding gives: a palette the user changed
// colours them too, as it colours the view's balls.
TEST_F(ParticleTrackerTest, OverlayTracksTakeTheTrajectoryViewsPalette)
{
    SpotImage img(kMoving, 4);
    img.binning = vec2<int>(1, 1);
    ParticleTracker t(&img, paramsWith({{"lenMax", 5}}));
    runToEnd(t);
    ASSERT_TRUE(img.tracker);
    img.tracker->display.palette.fill(5);   // ruby in every slot
    const QDotMaterial& ruby = QDotColorCodingT::material(5);
    const float red = std::max({ruby.ambient[0], ruby.diffuse[0], ruby.specular[0]});
    const float green = std::max({ruby.ambient[1], ruby.diffuse[1], ruby.specular[1]});
    int coloured = 0;
    for (const auto& it : t.overlay(0, rectT<int>(0, 0, kW, kH), rectT<double>(0, 0, kW, kH), false))
        if (it.kind == ParticleTracker::OverlayItem::Stroke && it.lineWidth == 1) {
            ++coloured;
            EXPECT_NEAR(it.red, red, 1e-4);
            EXPECT_NEAR(it.green, green, 1e-4);
        }
    EXPECT_EQ(coloured, 2);
}

TEST(QDotColorCoding, PaletteSlotsAndTheLargestOfTheMaterialsThreeValues)
{
    const QDotColorCodingT c;
    EXPECT_EQ(QDotColorCodingT::paletteSlot(-1), 0);
    EXPECT_EQ(QDotColorCodingT::paletteSlot(0), 1);
    EXPECT_EQ(QDotColorCodingT::paletteSlot(99), 1) << "99 apart share a slot";
    EXPECT_EQ(c.colorOfSpot(0), c.colorOfSpot(99));
    EXPECT_EQ(c.palette[23], 1) << "slot 23 wraps to material 1";
    // Spot 0: emerald, channels max(0.0215, 0.07568, 0.633), max(0.1745, 0.61424, 0.727811), max(.., 0.633).
    const uint64_t e = c.colorOfSpot(0);
    EXPECT_EQ(e & 0xffff, uint64_t(0.633f * 65535.0f));
    EXPECT_EQ((e >> 16) & 0xffff, uint64_t(0.727811f * 65535.0f));
    EXPECT_EQ((e >> 32) & 0xffff, uint64_t(0.633f * 65535.0f));
    // The garbage trajectory: black rubber, 0.4 of each channel.
    EXPECT_EQ(c.colorOfSpot(-1) & 0xffff, uint64_t(0.4f * 65535.0f));
}

TEST_F(ParticleTrackerTest, FramesColouredByDInRatioAreTrackedInRawAndThePanelShowsRatioAgain)
{
    // The same step on an image shown in Raw, and on one in Ratio whose trajectories are coloured
    // by D: the frames are the same Raw frames in both.
    auto firstStep = [](SeqImageOnDisk& img, int mode, bool colourByD) {
        ParticleTracker t(&img, QVariantMap());
        EXPECT_TRUE(t.detect());
        img.dispMode = mode;
        // A tracker made after the detection (points entered by hand) that colours by D.
        img.tracker = std::make_unique<QDotTrackerT>(&img);
        img.tracker->view3d.colourByD = colourByD;
        EXPECT_EQ(t.trackNextFrame(), 0);
        EXPECT_EQ(img.dispMode, mode);
        // The second channel's panel: a Ratio frame holds one plane, a Raw frame both.
        EXPECT_EQ(t.panels().size(), 2u);
        return t.panels().back().points[1];
    };
    BioImage::UtilPanelHooks& hooks = BioImage::utilPanelHooks();
    const auto keptRefresh = hooks.refresh;
    std::vector<int> modesRefreshed;
    hooks.refresh = [&](BioImage* image) -> statusT {
        modesRefreshed.push_back(int(dynamic_cast<SeqImageOnDisk*>(image)->dispMode));
        return 0;
    };
    SpotImage raw(kMoving, 3, 2), ratio(kMoving, 3, 2), ratioAsIs(kMoving, 3, 2);
    const std::vector<vec2<float>> expected = firstStep(raw, 0, true);
    EXPECT_TRUE(modesRefreshed.empty()) << "Raw is rendered as it is";
    const std::vector<vec2<float>> got = firstStep(ratio, 3, true);
    // The step's next frame was rendered in Raw (the detection's frame is kept); the panel shows
    // Ratio again.
    EXPECT_EQ(modesRefreshed, std::vector<int>({3}));
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_FALSE(got.empty());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(got[i].y, expected[i].y) << i;
    }
    // Without colouring by D the Ratio frames are tracked as they are shown: one plane, so the
    // second channel's particles find nothing to follow.
    modesRefreshed.clear();
    const std::vector<vec2<float>> shown = firstStep(ratioAsIs, 3, false);
    EXPECT_TRUE(modesRefreshed.empty());
    bool differs = shown.size() != expected.size();
    for (size_t i = 0; !differs && i < shown.size(); ++i)
        differs = shown[i].x != expected[i].x || shown[i].y != expected[i].y;
    EXPECT_TRUE(differs);
    hooks.refresh = keptRefresh;
}

// The 3-D view's frame among the parameters: a rectangle value or string gives it, any other
// value the zero rectangle, no key no frame.
TEST(ParticleTrackerViewFrame, IsTheStoredRectangleOrZero)
{
    struct Case {
        QVariant value;
        bool has;
        rectT<double> frame;
    } cases[] = {
        {QRectF(100, 100, 400, 300), true, {100, 100, 400, 300}},
        {QRect(5, 6, 700, 500), true, {5, 6, 700, 500}},
        {QStringLiteral("{{10, 20.5}, {640, 480}}"), true, {10, 20.5, 640, 480}},
        {QStringLiteral(" { {-4,8} , {1e3, 2E2} } "), true, {-4, 8, 1000, 200}},
        {QStringLiteral("{{10, 20}, {640}}"), true, {0, 0, 0, 0}},
        {QStringLiteral("10 20 640 480"), true, {0, 0, 0, 0}},
        {QVariant(5), true, {0, 0, 0, 0}},
        {QVariant(), false, {}},
    };
    for (const Case& c : cases) {
        QVariantMap p;
        if (c.value.isValid())
            p.insert(QStringLiteral("qdtracker3DwinFrame"), c.value);
        rectT<double> frame(9, 9, 9, 9);
        EXPECT_EQ(particleTrackerViewFrame(p, &frame), c.has) << c.value.toString().toStdString();
        if (c.has) {
            EXPECT_TRUE(frame.sameAs(c.frame)) << c.value.toString().toStdString() << " -> " << frame.o.x << ","
                                               << frame.o.y << " " << frame.s.x << "x" << frame.s.y;
        }
    }
}

// A run's end shows the new trajectories in the 3-D view, at the stored frame.
TEST_F(ParticleTrackerTest, TheRunsEndOpensTheTrajectoryViewAtTheStoredFrame)
{
    SpotImage img(kMoving, 6);
    ParticleTracker t(&img, paramsWith({{"lenMax", 5}, {"qdtracker3DwinFrame", QStringLiteral("{{30, 40}, {700, 520}}")}}));
    auto& open = seqTrackerFactories().qdotOpenView;
    const auto kept = open;
    int opened = 0;
    rectT<double> at;
    size_t spotsThen = 0;
    open = [&](SeqImageOnDisk* image, const rectT<double>* frame) {
        ++opened;
        EXPECT_EQ(image, &img);
        if (frame)
            at = *frame;
        spotsThen = image->tracker ? image->tracker->spots.size() : 0;
    };
    runToEnd(t);
    open = kept;
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(at.sameAs(rectT<double>(30, 40, 700, 520)));
    EXPECT_GT(spotsThen, 0u);   // opened with the trajectories made
}

// Regression: a new detection dropped the trajectories and their 3-D view without keeping the
// view's frame, so the next run's view opened at the stored default instead of where the user
// had left it.
TEST_F(ParticleTrackerTest, RegressionANewDetectionKeepsTheTrajectoryViewsFrame)
{
    SpotImage img(kMoving, 6);
    ParticleTracker t(&img, paramsWith({{"lenMax", 5}}));
    auto& frameOf = seqTrackerFactories().qdotViewFrame;
    auto& open = seqTrackerFactories().qdotOpenView;
    const auto keptFrameOf = frameOf;
    const auto keptOpen = open;
    bool hasWindow = false;
    int asked = 0;
    frameOf = [&](SeqImageOnDisk* image, rectT<double>* frame) {
        ++asked;
        EXPECT_EQ(image, &img);
        *frame = rectT<double>(210, 130, 640, 480);
        return hasWindow;
    };
    rectT<double> openedAt;
    open = [&](SeqImageOnDisk*, const rectT<double>* frame) {
        if (frame)
            openedAt = *frame;
    };
    // Without trajectories there is no view to ask about.
    ASSERT_TRUE(t.detect());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(t.params().value("qdtracker3DwinFrame").toRectF(), QRectF(100, 100, 400, 300));
    // Trajectories whose view has no window leave the stored frame as it is.
    img.tracker = std::make_unique<QDotTrackerT>(&img);
    ASSERT_TRUE(t.detect());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.params().value("qdtracker3DwinFrame").toRectF(), QRectF(100, 100, 400, 300));
    // A view with a window: its frame is kept, and the next run's view opens there.
    img.tracker = std::make_unique<QDotTrackerT>(&img);
    hasWindow = true;
    ASSERT_TRUE(t.detect());
    EXPECT_EQ(t.params().value("qdtracker3DwinFrame").toRectF(), QRectF(210, 130, 640, 480));
    hasWindow = false;
    runToEnd(t);
    frameOf = keptFrameOf;
    open = keptOpen;
    EXPECT_TRUE(openedAt.sameAs(rectT<double>(210, 130, 640, 480)));
}
