// The particle tracker's kept working images: the corner score, the corner detection and the
// Lucas-Kanade flow over kept pyramids against OpenCV called on fresh matrices, bit for bit, and
// whole runs of the tracker against its former step (kept in formerParticleStep.h) on seeded
// noisy movies of moving spots.

#include "tracking/cornerScratch.h"
#include "tracking/ParticleTracker.h"
#include "tests/tracking/formerParticleStep.h"
#include "tests/tracking/spotSequence.h"
#include "core/keyValueCoding.h"
#include "platform/dispatch/qvDispatch.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

cv::Mat noisePlane(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<uchar>(y, x) = uchar(rng() & 0xff);
    return m;
}

// Spots on a background with noise; spots move by (dx, dy) a frame.
cv::Mat spotPlane(int w, int h, int frame, uint32_t seed, int spots = 12, int noise = 6)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> px(3, w - 3), py(3, h - 3), step(-1.6, 1.6);
    std::vector<Spot> s;
    for (int i = 0; i < spots; ++i)
        s.push_back({px(rng), py(rng), step(rng), step(rng)});
    std::mt19937 n(seed * 7919u + uint32_t(frame));
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<uchar>(y, x) =
                uchar(std::clamp(int(spotPixel(s, frame, x, y)) + int(n() % uint32_t(2 * noise + 1)) - noise, 0, 255));
    return m;
}

// Squares of a few grey levels: many corners of exactly equal score.
cv::Mat plateauPlane(int w, int h)
{
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(20));
    for (int y = 4; y + 4 < h; y += 9)
        for (int x = 4; x + 4 < w; x += 9)
            m(cv::Rect(x, y, 4, 4)).setTo(cv::Scalar(120 + 40 * (((x / 9) + (y / 9)) % 2)));
    return m;
}

bool sameBits(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), size_t(a.cols) * a.elemSize()) != 0)
            return false;
    return true;
}

bool samePoints(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t>(a[i].x) != std::bit_cast<uint32_t>(b[i].x) ||
            std::bit_cast<uint32_t>(a[i].y) != std::bit_cast<uint32_t>(b[i].y))
            return false;
    return true;
}

std::vector<cv::Mat> scorePlanes()
{
    std::vector<cv::Mat> planes;
    for (const cv::Size sz : {cv::Size(1, 1), cv::Size(2, 3), cv::Size(5, 7), cv::Size(17, 13), cv::Size(64, 48),
                              cv::Size(103, 61)})
        planes.push_back(noisePlane(sz.width, sz.height, uint32_t(sz.area())));
    planes.push_back(spotPlane(96, 80, 0, 5));
    planes.push_back(plateauPlane(70, 55));
    planes.push_back(cv::Mat(40, 30, CV_8UC1, cv::Scalar(77)));   // flat: every score 0
    // A plane inside a larger one (rows not adjacent in memory).
    static const cv::Mat big = noisePlane(90, 70, 3);
    planes.push_back(big(cv::Rect(7, 5, 61, 43)));
    return planes;
}

} // namespace

TEST(CornerScratch, TheScoreIsOpenCvsMinimumEigenvalueBitForBit)
{
    CornerScratch scratch;
    for (const cv::Mat& plane : scorePlanes())
        for (int block : {1, 2, 3, 5, 7}) {
            cv::Mat expected;
            cv::cornerMinEigenVal(plane, expected, block, 3);
            EXPECT_TRUE(sameBits(scratch.minEigenVal(plane, block), expected))
                << plane.cols << " x " << plane.rows << ", block " << block;
        }
}

TEST(CornerScratch, CornersAreOpenCvsInTheSameOrderAndRefusalsTheSame)
{
    CornerScratch scratch;   // one scratch for all: sizes change from call to call
    struct Case {
        int maxCorners;
        double quality, minDistance;
        int block;
    };
    const Case cases[] = {{500, 0.01, 5, 3}, {0, 0.01, 5, 3},   {1, 0.01, 5, 3},    {7, 0.2, 2.5, 3},
                          {500, 0.01, 0, 3}, {40, 0.05, 0.5, 5}, {500, 0.01, 1, 1},  {500, 0.001, 7.3, 2},
                          {300, 1.0, 3, 3},  {300, 1.5, 3, 3},   {1000, 0.01, 1.5, 7}, {500, 0.01, 100, 3}};
    for (const cv::Mat& plane : scorePlanes())
        for (const Case& k : cases) {
            std::vector<cv::Point2f> expected, got = {cv::Point2f(1, 2)};
            cv::goodFeaturesToTrack(plane, expected, k.maxCorners, k.quality, k.minDistance, cv::noArray(), k.block,
                                    false, 0.04);
            scratch.goodFeatures(plane, got, k.maxCorners, k.quality, k.minDistance, k.block);
            EXPECT_TRUE(samePoints(got, expected)) << plane.cols << " x " << plane.rows << ": " << k.maxCorners << ", "
                                                   << k.quality << ", " << k.minDistance << ", " << k.block << " ("
                                                   << got.size() << " against " << expected.size() << ")";
        }
    // The plateau plane's corners tie in score: the order of equal scores is OpenCV's too.
    std::vector<cv::Point2f> tied;
    scratch.goodFeatures(plateauPlane(70, 55), tied, 0, 0.01, 0, 3);
    EXPECT_GT(tied.size(), 20u);

    // What OpenCV refuses is refused, with an exception as it throws one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case refused[] = {{10, 0, 5, 3}, {10, -1, 5, 3}, {10, nan, 5, 3}, {10, 0.01, -1, 3},
                            {10, 0.01, nan, 3}, {-1, 0.01, 5, 3}, {10, 0.01, 5, 0}, {10, 0.01, 5, -3}};
    const cv::Mat plane = spotPlane(64, 48, 0, 9);
    for (const Case& k : refused) {
        bool theirs = false, ours = false;
        std::vector<cv::Point2f> a, b;
        try {
            cv::goodFeaturesToTrack(plane, a, k.maxCorners, k.quality, k.minDistance, cv::noArray(), k.block, false,
                                    0.04);
        } catch (const cv::Exception&) {
            theirs = true;
        }
        try {
            scratch.goodFeatures(plane, b, k.maxCorners, k.quality, k.minDistance, k.block);
        } catch (const cv::Exception&) {
            ours = true;
        }
        EXPECT_EQ(ours, theirs) << k.maxCorners << ", " << k.quality << ", " << k.minDistance << ", " << k.block;
        if (!ours && !theirs) {
            EXPECT_TRUE(samePoints(a, b));
        }
    }
    // An empty plane finds nothing.
    std::vector<cv::Point2f> none = {cv::Point2f(3, 4)};
    scratch.goodFeatures(cv::Mat(), none, 10, 0.01, 5, 3);
    EXPECT_TRUE(none.empty());
}

TEST(PyramidPair, FlowIsOpenCvsOverFramesInAnyOrderAndPlanesChangedInPlace)
{
    const int w = 96, h = 80;
    std::vector<cv::Mat> frames;
    for (int f = 0; f < 4; ++f)
        frames.push_back(spotPlane(w, h, f, 21));
    std::vector<cv::Point2f> pts;
    cv::goodFeaturesToTrack(frames[0], pts, 200, 0.01, 3, cv::noArray(), 3, false, 0.04);
    ASSERT_GE(pts.size(), 10u);
    pts.emplace_back(-3.5f, 2.0f);   // outside the plane
    pts.emplace_back(float(w) + 10, float(h) / 2);

    // A buffer whose bytes change between calls: the kept pyramid of the old bytes must not serve.
    cv::Mat reused = frames[1].clone();
    struct Call {
        int from, to;   // -1: the reused buffer
        int win, levels, flags;
    };
    const Call calls[] = {{0, 1, 10, 5, 0},  {1, 2, 10, 5, 0},  {2, 3, 10, 5, 0}, {0, 1, 10, 5, 0},
                          {3, 0, 10, 5, 0},  {0, 1, 5, 1, 0},   {0, 1, 5, 0, 0},  {1, 0, 5, 0, 0},
                          {1, 2, 10, 5, cv::OPTFLOW_USE_INITIAL_FLOW}, {2, 1, 7, 3, cv::OPTFLOW_LK_GET_MIN_EIGENVALS},
                          {0, -1, 10, 5, 0}, {-1, 2, 10, 5, 0}, {0, -1, 10, 5, 0}, {2, 2, 10, 5, 0}};
    PyramidPair pair;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.3);
    int k = 0;
    for (const Call& c : calls) {
        if (c.from == -1 || c.to == -1) {
            // New bytes in the same buffer each time it is used.
            frames[3].copyTo(reused);
            reused.at<uchar>(k % h, (3 * k) % w) ^= 0x5a;
        }
        const cv::Mat& a = c.from < 0 ? reused : frames[size_t(c.from)];
        const cv::Mat& b = c.to < 0 ? reused : frames[size_t(c.to)];
        std::vector<cv::Point2f> expected, got;
        std::vector<uchar> expectedStatus, gotStatus;
        std::vector<float> expectedErr, gotErr;
        if (c.flags & cv::OPTFLOW_USE_INITIAL_FLOW) {
            expected = pts;
            for (cv::Point2f& p : expected)
                p += cv::Point2f(0.75f, -0.5f);
            got = expected;
        }
        cv::calcOpticalFlowPyrLK(a, b, pts, expected, expectedStatus, expectedErr, cv::Size(c.win, c.win), c.levels,
                                 criteria, c.flags, 0);
        pair.flow(a, b, pts, got, gotStatus, gotErr, cv::Size(c.win, c.win), c.levels, criteria, c.flags);
        EXPECT_TRUE(samePoints(got, expected)) << "call " << k;
        EXPECT_EQ(gotStatus, expectedStatus) << "call " << k;
        ASSERT_EQ(gotErr.size(), expectedErr.size());
        for (size_t i = 0; i < gotErr.size(); ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(gotErr[i]), std::bit_cast<uint32_t>(expectedErr[i])) << k << ", " << i;
        ++k;
    }

    // Windows and levels OpenCV refuses are refused the same way.
    for (const auto& [win, levels] : {std::pair{2, 5}, std::pair{10, -1}, std::pair{0, 3}}) {
        bool theirs = false, ours = false;
        std::vector<cv::Point2f> a, b;
        std::vector<uchar> sa, sb;
        std::vector<float> ea, eb;
        try {
            cv::calcOpticalFlowPyrLK(frames[0], frames[1], pts, a, sa, ea, cv::Size(win, win), levels, criteria, 0, 0);
        } catch (const cv::Exception&) {
            theirs = true;
        }
        try {
            pair.flow(frames[0], frames[1], pts, b, sb, eb, cv::Size(win, win), levels, criteria, 0);
        } catch (const cv::Exception&) {
            ours = true;
        }
        EXPECT_EQ(ours, theirs) << win << ", " << levels;
    }
}

namespace {

// A seeded movie of noisy moving spots, `channels` channels, shown with the identity range.
struct NoisyMovie : SeqImageOnDisk {
    NoisyMovie(int w, int h, int frames, int channels, uint32_t seed)
    {
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c) {
                    const cv::Mat p = spotPlane(w, h, f, seed + uint32_t(c), 14 + 4 * c);
                    for (int y = 0; y < h; ++y)
                        std::memcpy(static_cast<uint8_t*>(img->rawDataPtr(f, c, 0)) + size_t(y) * size_t(w), p.ptr(y),
                                    size_t(w));
                }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, channels, frames, 1, fill, nullptr, 0), 0);
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
        applyDispModeLut();
        EXPECT_EQ(renderFrame(-1, nullptr), 0);
    }
};

QVariantMap withParam(const QString& path, const QVariant& value)
{
    QVariantMap p = particleTrackerParamsWithDefaults(QVariantMap());
    if (path.isEmpty())
        return p;
    const qsizetype dot = path.indexOf('.');
    if (dot < 0) {
        p.insert(path, value);
        return p;
    }
    QVariantMap g = p.value(path.left(dot)).toMap();
    g.insert(path.mid(dot + 1), value);
    p.insert(path.left(dot), g);
    return p;
}

void expectSamePanels(const std::vector<ParticleTracker::Panel>& got, const std::vector<ParticleTracker::Panel>& want,
                      int64_t frame, const QString& what)
{
    ASSERT_EQ(got.size(), want.size()) << what.toStdString();
    for (size_t c = 0; c < got.size(); ++c) {
        const ParticleTracker::Panel& g = got[c];
        const ParticleTracker::Panel& e = want[c];
        ASSERT_EQ(g.count, e.count) << what.toStdString() << ", channel " << c << ", frame " << frame;
        ASSERT_EQ(g.points.size(), e.points.size());
        for (size_t k = 0; k < g.points.size(); ++k) {
            ASSERT_EQ(g.points[k].size(), e.points[k].size()) << what.toStdString() << ", frame " << k;
            for (size_t j = 0; j < g.points[k].size(); ++j)
                ASSERT_TRUE(std::bit_cast<uint32_t>(g.points[k][j].x) == std::bit_cast<uint32_t>(e.points[k][j].x) &&
                            std::bit_cast<uint32_t>(g.points[k][j].y) == std::bit_cast<uint32_t>(e.points[k][j].y))
                    << what.toStdString() << ", channel " << c << ", frame " << k << ", slot " << j;
        }
        for (size_t j = 0; j < g.particles.size(); ++j) {
            const ParticleTracker::Particle& a = g.particles[j];
            const ParticleTracker::Particle& b = e.particles[j];
            ASSERT_TRUE(a.firstFrame == b.firstFrame && a.lastFrame == b.lastFrame &&
                        std::bit_cast<uint32_t>(a.pathLength) == std::bit_cast<uint32_t>(b.pathLength) &&
                        std::bit_cast<uint32_t>(a.maxStep) == std::bit_cast<uint32_t>(b.maxStep))
                << what.toStdString() << ", channel " << c << ", slot " << j;
        }
    }
}

} // namespace

TEST(ParticleTrackerSteps, ARunOfStepsIsTheFormerStepsBitForBit)
{
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    const int w = 96, h = 80, frames = 9;
    struct Case {
        const char* path;
        QVariant value;
        int channels;
    };
    const Case cases[] = {{"", QVariant(), 1},
                          {"", QVariant(), 2},
                          {"cornerGoodFeatures.minDistance", 0, 1},
                          {"cornerGoodFeatures.minDistance", 2.5, 2},
                          {"cornerGoodFeatures.blockSize", 5, 1},
                          {"cornerGoodFeatures.qualityLevel", 0.1, 1},
                          {"cornerGoodFeatures.blockSize", 0, 1},   // refused by the detector
                          {"maxN", 6, 1},
                          {"LucasK.winSize", 5, 1},
                          {"LucasK.maxLevel", 0, 2},
                          {"LucasK.winSize", 2, 1},   // refused by the flow
                          {"LucasK.derivLambda", 4.0, 1},
                          {"LucasK.derivLambda", 8.0, 1},
                          {"LucasK.errorLimit", 3.0, 1}};
    uint32_t seed = 100;
    for (const Case& k : cases) {
        const QString what = QStringLiteral("%1 = %2, %3 channel(s)").arg(k.path, k.value.toString()).arg(k.channels);
        NoisyMovie img(w, h, frames, k.channels, seed++);
        const QVariantMap params = withParam(QString::fromLatin1(k.path), k.value);
        ParticleTracker t(&img, params);
        const ParticleTrackerSettings s = ParticleTrackerSettings::of(params);

        // Twice over the movie: the second detection and run meet the kept images of the first.
        for (int pass = 0; pass < 2; ++pass) {
            img.setFrame(0, true);
            ASSERT_TRUE(t.detect());
            heapT<unsigned char> prevBuffer(img.dispBuffer.count()), nextBuffer;
            std::memcpy(prevBuffer.data(), img.dispBuffer.data(), size_t(img.dispBuffer.count()));
            std::vector<ParticleTracker::Panel> former;
            for (size_t c = 0; c < t.panels().size(); ++c) {
                former.emplace_back(0, frames, s.maxN);
                ParticleTracker::Panel& p = former.back();
                p.points[0] = formerParticleStep::findCorners(formerParticleStep::planeOf(prevBuffer, int(c), w, h),
                                                              int(p.count), s, double(int(s.minDistance)));
                p.count = int64_t(p.points[0].size());
            }
            expectSamePanels(t.panels(), former, 0, what);
            for (int64_t done = 1; done < frames; ++done) {
                ASSERT_EQ(t.trackNextFrame(), 0) << what.toStdString();
                ASSERT_EQ(img.renderFrameForTracks(done, &nextBuffer), 0);
                formerParticleStep::step(former, prevBuffer, nextBuffer, w, h, done, done - 1, done, s);
                std::swap(prevBuffer, nextBuffer);
                expectSamePanels(t.panels(), former, done, what);
                if (HasFatalFailure())
                    return;
            }
            EXPECT_EQ(t.trackNextFrame(), 256);
        }
        if (k.path[0] == 0 && k.channels == 1) {
            // The run follows something: the comparison is not between two empty runs.
            int64_t moved = 0;
            for (int64_t j = 0; j < t.panels()[0].count; ++j)
                moved += t.panels()[0].particles[size_t(j)].lastFrame > t.panels()[0].particles[size_t(j)].firstFrame;
            EXPECT_GE(moved, 8);
        }
    }
    ApplicationObject::shared().setDelegate(nullptr);
}
