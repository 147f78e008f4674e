// The quantum-dot tracker engine: template and sizes, detection at known sub-pixel centres,
// the histogram mode, local maxima, the diffusion estimate, linking and the automatic threshold.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/tracking/qdotFixtures.h"
#include "tracking/QDotEngine.h"
#include "tracking/frameToMatrix.h"

namespace {

Objet objetAt(float x, float y)
{
    Objet o;
    o.x = x;
    o.y = y;
    return o;
}

// Detects the spots of frame 0 of the image with the default parameters.
void detectFirstFrame(QdotImage& img, QDotEngineT& e, QdotTrackerParamT& p, std::vector<Objet>& found)
{
    ASSERT_EQ(e.setup(img, p), 0);
    ASSERT_EQ(frameToMatrix(img, e.frame, 0, 0, 0, 0), 0);
    e.detectFrame(0, found, p.threshold);
}

std::vector<CoordT> framesAt(const std::vector<int64_t>& frames, double step)
{
    std::vector<CoordT> pts;
    for (size_t i = 0; i < frames.size(); ++i)
        pts.push_back(CoordT{10 + step * double(i), 10, frames[i], 0});
    return pts;
}

} // namespace

TEST(QdotEngine, SetupBuildsTheTemplateAndPowerOfTwoSizes)
{
    QdotTrackerParamT p;
    QDotEngineT e;
    ASSERT_EQ(e.setupSize(512, 5, 3, p), 0);
    EXPECT_EQ(e.fftWidth, 1024);
    EXPECT_EQ(e.fftHeight, 8);   // the template's 5 rows need 8
    EXPECT_EQ(e.histogramBins, int(std::floor(5 * std::sqrt(512.0 * 5))));
    EXPECT_FLOAT_EQ(e.windowArea, 25);
    EXPECT_FLOAT_EQ(e.windowDof, 16);
    ASSERT_EQ(e.backgrounds.size(), 3u);
    EXPECT_EQ(e.backgrounds[2].frame, 2);
    // r = 1.22 * 625 / 2.84 / 3 / 163.9 = 0.5460 px, centred at (2.5, 2.5).
    for (int y : {2, 3})
        for (int x : {2, 3})
            EXPECT_NEAR(*e.templ.at(x, y), 1297.09, 0.05);
    EXPECT_NEAR(*e.templ.at(0, 0), 2.4e-6, 0.1e-6);
    float largest = 0;
    for (int64_t i = 0; i < e.templ.count(); ++i)
        largest = std::max(largest, e.templ.data()[i]);
    EXPECT_FLOAT_EQ(largest, *e.templ.at(2, 2));
}

// Optics that give no spot size (a wavelength or pixel width of 0 typed in the dialog) detect with
// a spot of one pixel's radius: still peaked at (2.5, 2.5), 3000 exp(-d^2 / 2) with d^2 = 0.5 at
// the middle pixels and 12.5 at the corner, and the spots are still found.
TEST(QdotEngine, OpticsWithoutASpotSizeDetectWithAOnePixelSpot)
{
    struct Case {
        const char* what;
        float wavelength, pixelWidth;
    };
    for (const Case& c : {Case{"wavelength 0", 0.0f, 163.9f}, Case{"pixel width 0", 625.0f, 0.0f}}) {
        QdotTrackerParamT p;
        p.wavelength = c.wavelength;
        p.pixelWidth = c.pixelWidth;
        QDotEngineT e;
        ASSERT_EQ(e.setupSize(64, 48, 1, p), 0) << c.what;
        EXPECT_NEAR(*e.templ.at(2, 3), 3000 * std::exp(-0.25), 0.01) << c.what;
        EXPECT_NEAR(*e.templ.at(0, 0), 3000 * std::exp(-6.25), 0.001) << c.what;
        EXPECT_TRUE(std::isfinite(e.templateStd) && e.templateStd > 0) << c.what;
        const std::vector<QdotSpotAt> truth = {{0, 20.3, 15.7}, {0, 45.0, 30.0}};
        QdotImage img(64, 48, 1, truth);
        std::vector<Objet> found;
        detectFirstFrame(img, e, p, found);
        EXPECT_EQ(found.size(), truth.size()) << c.what;
    }
}

TEST(QdotEngine, DetectsSpotsAtTheirSubPixelCentres)
{
    const std::vector<QdotSpotAt> truth = {{0, 20.3, 15.7}, {0, 45.0, 30.0}, {0, 10.6, 40.4}, {0, 50.8, 8.2}};
    QdotImage img(64, 48, 1, truth);
    QdotTrackerParamT p;
    QDotEngineT e;
    std::vector<Objet> found;
    detectFirstFrame(img, e, p, found);
    ASSERT_EQ(found.size(), truth.size());
    EXPECT_NEAR(e.background, 100, 3);
    EXPECT_EQ(e.backgrounds[0].computed, 1);
    for (const QdotSpotAt& t : truth) {
        auto nearest = std::min_element(found.begin(), found.end(), [&](const Objet& a, const Objet& b) {
            return std::hypot(a.x - t.x, a.y - t.y) < std::hypot(b.x - t.x, b.y - t.y);
        });
        // A spot centred on pixel index c is found at c: the template's centre lies half a
        // pixel off its middle pixel, and the half pixel added to positions puts it back.
        EXPECT_NEAR(nearest->x, t.x, 0.2) << t.x << "," << t.y;
        EXPECT_NEAR(nearest->y, t.y, 0.2) << t.x << "," << t.y;
    }
}

TEST(QdotEngine, ConstantFrameGivesNoDetection)
{
    QdotImage img(32, 32, 1, {}, 0);
    QdotTrackerParamT p;
    QDotEngineT e;
    std::vector<Objet> found{objetAt(1, 1)};
    detectFirstFrame(img, e, p, found);
    EXPECT_TRUE(found.empty());
    EXPECT_FLOAT_EQ(e.background, 100);   // every value in bin 0
}

TEST(QdotEngine, HistogramModeOfAPeakedSample)
{
    std::mt19937 gen(3);
    std::normal_distribution<float> d(50, 2);
    std::vector<float> v(20000);
    for (float& x : v)
        x = d(gen);
    EXPECT_NEAR(histogramMode(v.data(), int64_t(v.size()), 700, 11), 50, 0.5);
}

// The peak in the first or the last bins used to fit bins outside the histogram.
TEST(QdotEngine, HistogramModeAtTheEndsStaysInside)
{
    std::vector<float> low(1000, 0.0f), high(1000, 10.0f);
    for (int i = 0; i < 100; ++i) {
        low.push_back(float(i) * 0.1f);
        high.push_back(float(i) * 0.1f);
    }
    for (const std::vector<float>* v : {&low, &high}) {
        const float m = histogramMode(v->data(), int64_t(v->size()), 50, 11);
        EXPECT_TRUE(std::isfinite(m));
        EXPECT_GE(m, -0.5f);
        EXPECT_LE(m, 10.5f);
    }
    EXPECT_NEAR(histogramMode(low.data(), int64_t(low.size()), 50, 11), 0, 0.5);
    EXPECT_NEAR(histogramMode(high.data(), int64_t(high.size()), 50, 11), 10, 0.5);
}

// NaN values used to reach the integer bin cast.
TEST(QdotEngine, HistogramModeLeavesOutNaNs)
{
    std::vector<float> v = {1, 2, 2, 2, 3, std::nanf(""), 2, std::nanf("")};
    const float m = histogramMode(v.data(), int64_t(v.size()), 8, 11);
    EXPECT_TRUE(std::isfinite(m));
    std::vector<float> none(4, std::nanf(""));
    EXPECT_EQ(histogramMode(none.data(), 4, 8, 11), 0);
}

TEST(QdotEngine, LocalMaximaTiesInARowAndOnADiagonal)
{
    matT<float> m(vec2<int>(9, 9)), out;
    m.data()[4 * 9 + 3] = 5;
    m.data()[4 * 9 + 4] = 5;   // equal row neighbours: neither
    localMaxima(m, 24, out);
    EXPECT_EQ(*out.at(3, 4), 0);
    EXPECT_EQ(*out.at(4, 4), 0);
    matT<float> d(vec2<int>(9, 9));
    *d.at(3, 3) = 5;
    *d.at(4, 4) = 5;   // equal diagonal neighbours: both
    localMaxima(d, 24, out);
    EXPECT_EQ(*out.at(3, 3), 1);
    EXPECT_EQ(*out.at(4, 4), 1);
    localMaxima(d, 8, out);
    EXPECT_EQ(*out.at(3, 3), 0);
    localMaxima(d, 4, out);
    EXPECT_EQ(*out.at(3, 3), 1);
    // Wrap-around: a maximum at the border sees the opposite border.
    matT<float> b(vec2<int>(9, 9));
    *b.at(0, 0) = 3;
    *b.at(8, 0) = 4;
    localMaxima(b, 24, out);
    EXPECT_EQ(*out.at(0, 0), 0);
    EXPECT_EQ(*out.at(8, 0), 1);
}

TEST(QdotEngine, DiffusionOfTwoPointsIsBlendedWithThePrior)
{
    QdotTrackerParamT p;
    const std::vector<CoordT> two = framesAt({0, 1}, 1.0);
    EXPECT_NEAR(estimateDiffusion(p, two.data(), 2), 0.0068515, 1e-6);
    ASSERT_EQ(p.msdValues.size(), 2u);
    EXPECT_NEAR(p.msdValues[1], 0.0268632, 1e-6);
    EXPECT_FLOAT_EQ(p.msdLagTimes[1], 0.075f);
    EXPECT_FLOAT_EQ(estimateDiffusion(p, two.data(), 1), p.initialD);
    const std::vector<CoordT> everyOther = framesAt({0, 2, 4}, 1.0);
    estimateDiffusion(p, everyOther.data(), 3);
    ASSERT_GE(p.msdLagTimes.size(), 2u);
    EXPECT_FLOAT_EQ(p.msdLagTimes[1], 0.15f);
}

// A particle moving one pixel a frame has MSD(L) = a L² with a = (0.1639 µm)². The least-squares
// line through lags 0 .. 4 of that parabola has slope 4a per lag (centred lags -2 .. 2: Σ Lc L² =
// 40, Σ Lc² = 10), so D_fit = a / 0.075 s.
TEST(QdotEngine, DiffusionUsesOnlyTheWindowAndBlendsOnlyBelowThePriorWeight)
{
    const double a = 0.1639 * 0.1639, dFit = a / 0.075;
    std::vector<int64_t> frames(45);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int64_t(i);
    std::vector<CoordT> pts = framesAt(frames, 1.0);
    // Every lag 1 .. 4 of a 40-point window has at least 36 pairs, more than the prior weight of 30:
    // the fit alone.
    QdotTrackerParamT wide;
    wide.msdWindow = 40;
    EXPECT_NEAR(estimateDiffusion(wide, pts.data(), 45), dFit, 1e-5 * dFit);
    // The default window of 30 leaves 26 pairs at lag 4: blended with 4/30 of initialD. The first
    // 15 positions lie outside it and may be anywhere.
    for (size_t i = 0; i < 15; ++i) {
        pts[i].x = 500 - 37.0 * double(i);
        pts[i].y = 3.0 * double(i * i);
    }
    QdotTrackerParamT p;
    EXPECT_NEAR(estimateDiffusion(p, pts.data(), 45), (4 * 0.004 + 26 * dFit) / 30, 1e-5 * dFit);
    EXPECT_EQ(p.msdPairCounts[0], 30);
    EXPECT_EQ(p.msdPairCounts[4], 26);
}

TEST(QdotEngine, SlopeThroughOrigin)
{
    const float t[] = {1, 2}, m[] = {4, 8};
    EXPECT_FLOAT_EQ(slopeThroughOrigin(t, m, 2), 4);
    EXPECT_TRUE(std::isnan(slopeThroughOrigin(t, m, 0)));
}

// Brownian walks of known D: the estimate of a long walk lies within its statistical spread.
TEST(QdotEngine, DiffusionOfBrownianWalksIsUnbiased)
{
    QdotTrackerParamT p;
    p.priorWeight = 0;   // the fit alone
    const double D = 0.1, dt = 0.075, pixel = 0.1639;
    const double stepSigma = std::sqrt(2 * D * dt) / pixel;   // per axis, pixels
    std::mt19937 gen(11);
    std::normal_distribution<double> step(0, stepSigma);
    double mean = 0;
    const int runs = 400;
    for (int r = 0; r < runs; ++r) {
        std::vector<CoordT> pts;
        double x = 100, y = 100;
        for (int f = 0; f < 30; ++f) {
            pts.push_back(CoordT{x, y, f, 0});
            x += step(gen);
            y += step(gen);
        }
        mean += estimateDiffusion(p, pts.data(), int64_t(pts.size()));
    }
    mean /= runs;
    EXPECT_NEAR(mean, D, 0.1 * D);
}

TEST(QdotEngine, LinkingRecoversIdentitiesOfBrownianParticles)
{
    QdotTrackerParamT p;
    p.initialD = 0.05f;
    const int n = 60, frames = 40;
    const double D = 0.05, stepSigma = std::sqrt(2 * D * 0.075) / 0.1639;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> place(10, 490);
    std::normal_distribution<double> step(0, stepSigma);
    std::vector<double> x(n), y(n);
    // Particles on a coarse grid with jitter, so that no two come near each other.
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = 30 + (i % 10) * 45 + place(gen) * 0.02;
        y[size_t(i)] = 30 + (i / 10) * 45 + place(gen) * 0.02;
    }
    QDotLinker linker(p, 500, 500);
    for (int f = 0; f < frames; ++f) {
        std::vector<Objet> det;
        // Detections in a shuffled order each frame.
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i)
            order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), gen);
        for (int i : order)
            det.push_back(objetAt(float(x[size_t(i)]), float(y[size_t(i)])));
        linker.addFrame(f, det);
        for (int i = 0; i < n; ++i) {
            x[size_t(i)] += step(gen);
            y[size_t(i)] += step(gen);
        }
    }
    const std::vector<spotT> spots = linker.trajectories();
    ASSERT_EQ(int(spots.size()), n);
    for (const spotT& s : spots) {
        ASSERT_EQ(s.segments.size(), 1u);
        EXPECT_EQ(s.segments[0].points.size(), size_t(frames));
        // Every point follows from its predecessor by a step, never by a jump to another particle.
        for (size_t k = 1; k < s.segments[0].points.size(); ++k) {
            const CoordT& a = s.segments[0].points[k - 1];
            const CoordT& b = s.segments[0].points[k];
            EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 8 * stepSigma);
        }
    }
}

TEST(QdotEngine, LinkingAcrossAGapOpensASecondSegment)
{
    QdotTrackerParamT p;
    p.initialD = 0.05f;
    QDotLinker linker(p, 100, 100);
    for (int64_t f = 0; f < 10; ++f) {
        std::vector<Objet> det;
        if (f >= 3 && f <= 5)
            det.push_back(objetAt(50, 50));
        if (f == 8 || f == 9)
            det.push_back(objetAt(50.5f, 50));
        linker.addFrame(f, det);
    }
    const std::vector<spotT> spots = linker.trajectories();
    ASSERT_EQ(spots.size(), 1u);
    ASSERT_EQ(spots[0].segments.size(), 2u);
    EXPECT_EQ(spots[0].segments[0].points.size(), 3u);
    EXPECT_EQ(spots[0].segments[0].points[0].frame, 3);
    EXPECT_EQ(spots[0].segments[1].points[0].frame, 8);
    EXPECT_EQ(spots[0].segments[1].points[1].frame, 9);
}

TEST(QdotEngine, LinkingRadiusAndGapLimits)
{
    QdotTrackerParamT p;
    p.initialD = 0.05f;   // radius sqrt(0.05e5 * 75) * 2.35482 / 163.9 = 8.80 px after one frame
    {
        QDotLinker l(p, 100, 100);
        l.addFrame(0, {objetAt(10, 10)});
        l.addFrame(1, {objetAt(18.5f, 10)});   // inside
        l.addFrame(2, {objetAt(40, 10)});      // outside: a new trajectory
        EXPECT_EQ(l.trajectoryCount(), 2);
    }
    {
        p.maxFrameGap = 1;
        QDotLinker l(p, 100, 100);
        l.addFrame(0, {objetAt(10, 10)});
        l.addFrame(2, {objetAt(10, 10)});   // unseen for 2 frames: beyond the gap
        EXPECT_EQ(l.trajectoryCount(), 2);
        p.maxFrameGap = 5;
    }
    {
        p.initialD = 0;   // radius 0: only the same position goes on
        QDotLinker l(p, 100, 100);
        l.addFrame(0, {objetAt(10, 10), objetAt(30, 30)});
        l.addFrame(1, {objetAt(10, 10), objetAt(30.1f, 30)});
        EXPECT_EQ(l.trajectoryCount(), 3);
    }
}

// Each detection links to one trajectory and each trajectory to one detection, nearest first.
TEST(QdotEngine, LinkingIsOneToOneNearestFirst)
{
    QdotTrackerParamT p;
    p.initialD = 0.05f;
    QDotLinker l(p, 100, 100);
    l.addFrame(0, {objetAt(50, 50)});
    std::vector<Objet> two = {objetAt(52, 50), objetAt(48.5f, 50)};
    l.addFrame(1, two);
    EXPECT_EQ(l.trajectoryCount(), 2);   // the farther one starts its own trajectory
    const std::vector<spotT> spots = l.trajectories();
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_FLOAT_EQ(float(spots[0].segments[0].points[1].x), 48.5f);

    QDotLinker m(p, 100, 100);
    m.addFrame(0, {objetAt(45, 50), objetAt(55, 50)});
    m.addFrame(1, {objetAt(50, 50), objetAt(62, 50)});   // the first equally near to both
    EXPECT_EQ(m.trajectoryCount(), 2);
    const std::vector<spotT> s2 = m.trajectories();
    ASSERT_EQ(s2.size(), 2u);
    EXPECT_FLOAT_EQ(float(s2[0].segments[0].points[1].x), 50);   // lower id wins the tie
    EXPECT_FLOAT_EQ(float(s2[1].segments[0].points[1].x), 62);
}

// A negative initial D used to give a NaN radius.
TEST(QdotEngine, NegativeDiffusionGivesRadiusZero)
{
    QdotTrackerParamT p;
    p.initialD = -0.5f;
    QDotLinker l(p, 100, 100);
    l.addFrame(0, {objetAt(10, 10)});
    l.addFrame(1, {objetAt(10, 10)});
    l.addFrame(2, {objetAt(10.5f, 10)});
    EXPECT_EQ(l.trajectoryCount(), 2);
    const std::vector<spotT> spots = l.trajectories();
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0].pointCount(), 2);
}

TEST(QdotEngine, RunTracksMovingSpotsAndDropsSinglePoints)
{
    std::vector<QdotSpotAt> spots;
    for (int f = 0; f < 6; ++f) {
        spots.push_back({f, 15.0 + 0.4 * f, 20.0});
        spots.push_back({f, 45.0, 10.0 + 0.3 * f});
    }
    spots.push_back({2, 30, 40});   // seen once only
    QdotImage img(64, 48, 6, spots);
    QDotTrackerT tracker(&img);
    tracker.params.initialD = 0.05f;
    tracker.params.previewActive = 1;
    QDotEngineT e;
    ASSERT_EQ(e.run(img, tracker), 0);
    EXPECT_EQ(tracker.params.previewActive, 0);
    EXPECT_FLOAT_EQ(tracker.params.effectiveThreshold, tracker.params.threshold);
    ASSERT_EQ(tracker.spots.size(), 2u);
    for (const spotT& s : tracker.spots) {
        ASSERT_EQ(s.segments.size(), 1u);
        ASSERT_EQ(s.segments[0].points.size(), 6u);
    }
    // Ids follow the first frame's detections row by row: the spot at y = 10 comes first.
    EXPECT_NEAR(tracker.spots[0].segments[0].points[5].y, 11.5, 0.2);
    EXPECT_NEAR(tracker.spots[1].segments[0].points[5].x, 17.0, 0.2);
    // The same parameters give the same result again.
    const std::vector<spotT> first = tracker.spots;
    ASSERT_EQ(e.run(img, tracker), 0);
    ASSERT_EQ(tracker.spots.size(), first.size());
    EXPECT_EQ(tracker.spots[1].segments[0].points[3].x, first[1].segments[0].points[3].x);

    QdotImage single(64, 48, 1, {{0, 15, 20}});
    QDotTrackerT t1(&single);
    ASSERT_EQ(e.run(single, t1), 0);
    EXPECT_TRUE(t1.spots.empty());
}

TEST(QdotEngine, AutomaticThresholdIsReproducibleAndSeparatesSpots)
{
    std::vector<QdotSpotAt> spots;
    for (int f = 0; f < 12; ++f)
        for (int k = 0; k < 6; ++k)
            spots.push_back({f, 8.0 + 9 * k, 12.0 + 4 * k});
    QdotImage img(64, 48, 12, spots);
    QDotTrackerT tracker(&img);
    tracker.params.autoThreshold = 1;
    QDotEngineT e;
    ASSERT_EQ(e.run(img, tracker), 0);
    const float k = tracker.params.effectiveThreshold;
    EXPECT_TRUE(std::isfinite(k));
    EXPECT_GT(k, 0);
    EXPECT_TRUE(e.note.empty()) << e.note;
    ASSERT_EQ(e.run(img, tracker), 0);
    EXPECT_EQ(tracker.params.effectiveThreshold, k);   // one seed per tracker
}

// A constant sequence gives no counts, a NaN fit and a threshold that finds nothing: the user's
// threshold is taken instead and the note says so.
TEST(QdotEngine, UnusableAutomaticThresholdFallsBack)
{
    QdotImage img(32, 32, 3, {}, 0);
    QDotTrackerT tracker(&img);
    tracker.params.autoThreshold = 1;
    tracker.params.threshold = 6.5f;
    QDotEngineT e;
    ASSERT_EQ(e.run(img, tracker), 0);
    EXPECT_FLOAT_EQ(tracker.params.effectiveThreshold, 6.5f);
    EXPECT_NE(e.note.find("automatic threshold"), std::string::npos);
}

TEST(QdotEngine, FrameToMatrixConvertsAndChecks)
{
    SeqImageOnDisk img;
    auto fill = [](SeqImageOnDisk* i) -> statusT {
        auto* p = static_cast<uint16_t*>(i->rawDataPtr(1, 0, 0));
        for (int k = 0; k < 12; ++k)
            p[k] = uint16_t(60000 + k);
        return 0;
    };
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 4, 3, 1, 2, 1, fill, nullptr, 0), 0);
    matT<float> m;
    ASSERT_EQ(frameToMatrix(img, m, 1, 0, 0, 0), 0);
    EXPECT_EQ(m.w_, 4);
    EXPECT_EQ(m.h_, 3);
    EXPECT_FLOAT_EQ(*m.at(3, 2), 60011);
    EXPECT_EQ(frameToMatrix(img, m, 2, 0, 0, 0), 256);
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(frameToMatrix(img, m, 0, 1, 0, 0), 256);
}

namespace {

// The correlation map and the local maxima of the detection, transcribed with numpy.fft and
// scipy.ndimage from the frame alone: reflection border to the power-of-two size, 5 x 5 box
// mean and deviation through the box kernel's spectrum, the mean-free template correlated
// through the conjugate spectrum, then maxima strictly above the axis neighbours and not below
// the rest of the 5 x 5 window (wrapping at the borders). Writes the map (float32) and the
// mask (uint8) to standard output.
const char* kDetectionPeer = R"PY(
import sys
import numpy as np
from scipy import ndimage
w, h = int(sys.argv[1]), int(sys.argv[2])
f = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).reshape(h, w).astype(np.float64)
W = max(1 << int(np.floor(np.log2(w)) + 1), 8)
H = max(1 << int(np.floor(np.log2(h)) + 1), 8)
px, py = -(-(W - w) // 2), -(-(H - h) // 2)
padded = np.pad(f, ((py, H - h - py), (px, W - w - px)), mode='symmetric')
box = np.zeros((H, W)); box[-(-(H - 5) // 2):][:5, -(-(W - 5) // 2):][:, :5] = 1
conv = lambda a, k: np.real(np.fft.ifft2(np.fft.fft2(a) * np.fft.fft2(k)))
shift = lambda a: np.roll(a, (-(H // 2), -(W // 2)), axis=(0, 1))
mean = shift(conv(padded, box)) / 25
sigma = np.sqrt(np.maximum(shift(conv((padded - mean) ** 2, box)) / 16, 0))
r = (1.22 * 625 / (2 * 1.42)) / 3 / 163.9
yy, xx = np.mgrid[0:5, 0:5]
tpl = np.zeros((H, W))
ty, tx = -(-(H - 5) // 2), -(-(W - 5) // 2)
tpl[ty:ty + 5, tx:tx + 5] = 3000 * np.exp(-((xx - 2.5) ** 2 + (yy - 2.5) ** 2) / (2 * r * r))
tstd = tpl.std()
corr = shift(np.real(np.fft.ifft2(np.fft.fft2(padded - padded.mean()) * np.conj(np.fft.fft2(tpl - tpl.mean())))))
c = corr[py:py + h, px:px + w] / (256 * tstd) / sigma[py:py + h, px:px + w]
axis = np.zeros((5, 5), bool); axis[2, :] = True; axis[:, 2] = True; axis[2, 2] = False
rest = ~axis; rest[2, 2] = False
mask = (c > ndimage.maximum_filter(c, footprint=axis, mode='wrap')) & (c >= ndimage.maximum_filter(c, footprint=rest, mode='wrap'))
sys.stdout.buffer.write(c.astype(np.float32).tobytes())
sys.stdout.buffer.write(mask.astype(np.uint8).tobytes())
)PY";

} // namespace

TEST(QdotEngine, CorrelationAndMaximaMatchANumpyTranscription)
{
    const int w = 60, h = 44;
    QdotImage img(w, h, 1, {{0, 12.3, 9.8}, {0, 40.6, 30.1}, {0, 1.2, 22.0}, {0, 30, 1.5}});
    QdotTrackerParamT p;
    QDotEngineT e;
    std::vector<Objet> found;
    detectFirstFrame(img, e, p, found);
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromLatin1(kDetectionPeer), QString::number(w), QString::number(h)});
    peer.write(reinterpret_cast<const char*>(e.frame.data()), qint64(w) * h * 4);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QByteArray out = peer.readAllStandardOutput();
    ASSERT_EQ(out.size(), qsizetype(w) * h * 5);
    const auto* corr = reinterpret_cast<const float*>(out.constData());
    const auto* mask = reinterpret_cast<const uint8_t*>(out.constData() + qsizetype(w) * h * 4);
    double largest = 0;
    for (int i = 0; i < w * h; ++i)
        largest = std::max(largest, std::fabs(double(corr[i])));
    int maxima = 0;
    for (int i = 0; i < w * h; ++i) {
        EXPECT_NEAR(e.corrMap.data()[i], corr[i], 1e-4 * largest) << i;
        // Maxima of ties within rounding may differ; the clear ones must agree.
        if (mask[i] != (e.maxMask.data()[i] != 0)) {
            const int x = i % w, y = i / w;
            float nearest = std::numeric_limits<float>::infinity();
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (dx || dy)
                        nearest = std::min(nearest, std::fabs(corr[i] - corr[((y + dy + h) % h) * w + (x + dx + w) % w]));
            EXPECT_LT(nearest, 1e-4 * largest) << x << "," << y;
        }
        maxima += mask[i];
    }
    EXPECT_GT(maxima, 4);
    EXPECT_EQ(found.size(), 4u);
}

namespace {

// The levels and the detection step, transcribed with numpy from the maps of the frame (whose
// own computation the transcription above checks): the histogram mode of the mean and the
// deviation maps (left-edge bins, the 1-2-3-4-3-2-1 smoothing, numpy.polyfit through the four
// bins round the peak, kept inside the histogram), the noise of the frames so far, the test
// v > k sqrt(n^2 - b + v) + b at the maxima and the parabola step on the wrapped correlation
// map. Reads w, h, bins, k and the earlier frames' mean noise, then frame, mean, deviation,
// correlation and mask (float32); writes background, noise, the spot count and x, y per spot.
const char* kLevelsPeer = R"PY(
import sys
import numpy as np
w, h, bins = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
k, earlier = float(sys.argv[4]), float(sys.argv[5])
raw = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64).reshape(5, h, w)
frame, mean, sigma, corr, mask = raw
def mode(v):
    v = v.ravel(); lo, hi = v.min(), v.max(); rng = hi - lo
    b = np.clip(np.floor((v - lo) * bins / rng).astype(int), 0, bins - 1)
    c = np.bincount(b, minlength=bins).astype(float)
    s = c.copy()
    s[3:bins - 3] = np.convolve(c, np.array([1, 2, 3, 4, 3, 2, 1]) / 16.0, mode='valid')
    p = int(np.argmax(s)); j = min(max(p - 1, 0), bins - 4)
    x = lo + np.arange(j, j + 4) * rng / bins
    a2, a1, a0 = np.polyfit(x, s[j:j + 4], 2)
    return -a1 / (2 * a2)
bg, noise = mode(mean), mode(sigma)
nbar = (earlier + noise) / 2
v = mask * frame
q = nbar * nbar - bg + v
cand = (q >= 0) & (v > k * np.sqrt(np.maximum(q, 0)) + bg)
out = [bg, noise, float(cand.sum())]
at = lambda x, y: corr[y % h, x % w]
for y, x in zip(*np.nonzero(cand)):
    C, L, R, U, D = at(x, y), at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)
    dx, dy, sx, sy = (R - L) / 2, (D - U) / 2, (L + R) / 2 - C, (U + D) / 2 - C
    eps = 2.0 ** -23
    xs, ys = (x - dx / (2 * sx), y - dy / (2 * sy)) if abs(sx) > eps and abs(sy) > eps else (x, y)
    out += [xs + 0.5, ys + 0.5]
sys.stdout.buffer.write(np.array(out, dtype=np.float64).tobytes())
)PY";

} // namespace

// Two frames of different noise: the second's threshold uses the mean noise of both. A low
// threshold lets noise maxima through as well, so the test itself is checked on many pixels.
TEST(QdotEngine, LevelsAndDetectionStepMatchANumpyTranscription)
{
    const int w = 56, h = 40;
    QdotImage quiet(w, h, 2, {{0, 20.4, 12.6}}, 3);
    QdotImage noisy(w, h, 2, {{1, 11.2, 30.7}, {1, 40.5, 8.3}, {1, 0.6, 20.0}}, 12, 1000, 1.0, 100, 11);
    QdotTrackerParamT p;
    QDotEngineT e;
    ASSERT_EQ(e.setup(quiet, p), 0);
    std::vector<Objet> found;
    ASSERT_EQ(frameToMatrix(quiet, e.frame, 0, 0, 0, 0), 0);
    e.detectFrame(0, found, p.threshold);
    const float earlier = e.noise;
    ASSERT_EQ(frameToMatrix(noisy, e.frame, 1, 0, 0, 0), 0);
    const float k = 1.5f;
    e.detectFrame(1, found, k);
    EXPECT_EQ(e.backgrounds[1].computed, 1);

    QByteArray maps;
    for (const matT<float>* m : {&e.frame, &e.meanMap, &e.sigmaMap, &e.corrMap, &e.maxMask})
        maps.append(reinterpret_cast<const char*>(m->data()), qsizetype(w) * h * 4);
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromLatin1(kLevelsPeer), QString::number(w), QString::number(h),
                QString::number(e.histogramBins), QString::number(double(k), 'g', 17),
                QString::number(double(earlier), 'g', 17)});
    peer.write(maps);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QByteArray out = peer.readAllStandardOutput();
    ASSERT_GE(out.size(), qsizetype(3 * sizeof(double)));
    const auto* r = reinterpret_cast<const double*>(out.constData());
    EXPECT_NEAR(e.background, r[0], 1e-4 * std::fabs(r[0]));
    EXPECT_NEAR(e.noise, r[1], 1e-4 * std::fabs(r[1]));
    const size_t spots = size_t(r[2]);
    ASSERT_EQ(out.size(), qsizetype((3 + 2 * spots) * sizeof(double)));
    EXPECT_GT(spots, 3u);   // the noise maxima pass too
    ASSERT_EQ(found.size(), spots);
    for (size_t i = 0; i < spots; ++i) {
        EXPECT_NEAR(found[i].x, r[3 + 2 * i], 1e-3) << i;
        EXPECT_NEAR(found[i].y, r[4 + 2 * i], 1e-3) << i;
    }
}

// Regression: the linking grid spanned the detections of a frame, so one detection thrown far off
// (a sub-pixel step under a negative background) made it ask for gigabytes.
TEST(QdotEngine, RegressionAFarOffDetectionIsBroughtIntoTheFrame)
{
    QdotTrackerParamT p;
    p.initialD = 0.05f;
    QDotLinker l(p, 100, 80);
    ASSERT_EQ(l.addFrame(0, {objetAt(10, 10), objetAt(50, 50)}), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(l.addFrame(1, {objetAt(10.5f, 10), objetAt(3.0e9f, -2.0e9f), objetAt(nan, 40)}), 0);
    ASSERT_EQ(l.addFrame(2, {objetAt(11, 10), objetAt(1.0e12f, 1.0e12f)}), 0);
    const std::vector<spotT> spots = l.trajectories();
    ASSERT_FALSE(spots.empty());
    for (const spotT& s : spots)
        for (const segmentT& seg : s.segments)
            for (const CoordT& c : seg.points) {
                EXPECT_GE(c.x, 0);
                EXPECT_LE(c.x, 100);
                EXPECT_GE(c.y, 0);
                EXPECT_LE(c.y, 80);
            }
    // the trajectory at (10, 10) goes on through the frames
    EXPECT_EQ(spots[0].segments[0].points.size(), 3u);
}

// Regression: bringing detections into the frame cut them at width - 1 and height - 1, so a spot
// on the last column or row (stored at its pixel centre, width - 0.5) lost half a pixel.
TEST(QdotEngine, RegressionASpotOnTheLastPixelKeepsItsPosition)
{
    QdotTrackerParamT p;
    QDotLinker l(p, 100, 80);
    ASSERT_EQ(l.addFrame(0, {objetAt(99.5f, 79.5f), objetAt(0.25f, 0.5f)}), 0);
    ASSERT_EQ(l.addFrame(1, {objetAt(99.75f, 79.25f), objetAt(0.5f, 0.25f)}), 0);
    const std::vector<spotT> spots = l.trajectories();
    ASSERT_EQ(spots.size(), 2u);
    ASSERT_EQ(spots[0].segments.size(), 1u);
    const std::vector<CoordT>& edge = spots[0].segments[0].points;
    ASSERT_EQ(edge.size(), 2u);
    EXPECT_FLOAT_EQ(edge[0].x, 99.5f);
    EXPECT_FLOAT_EQ(edge[0].y, 79.5f);
    EXPECT_FLOAT_EQ(edge[1].x, 99.75f);
    EXPECT_FLOAT_EQ(edge[1].y, 79.25f);
    const std::vector<CoordT>& corner = spots[1].segments[0].points;
    ASSERT_EQ(corner.size(), 2u);
    EXPECT_FLOAT_EQ(corner[0].x, 0.25f);
    EXPECT_FLOAT_EQ(corner[1].y, 0.25f);
}

// The whole run on a simulated movie: four spots diffusing with a known D, one of them seen only
// in frames 3, 4, 5, 8 and 9 (gone for two frames, within the gap limit). Each spot becomes one
// trajectory whose points lie on its true path; the blinking one has the chunks (3, 4, 5) and
// (8, 9).
TEST(QdotEngine, RunFollowsDiffusingSpotsAndBlinkingOpensAChunk)
{
    const int frames = 12;
    const double D = 0.02, stepSigma = std::sqrt(2 * D * 0.075) / 0.1639;   // px per axis and frame
    std::mt19937 gen(11);
    std::normal_distribution<double> step(0, stepSigma);
    const double start[4][2] = {{14.3, 12.6}, {48.2, 14.1}, {16.7, 38.4}, {46.5, 36.9}};
    std::vector<QdotSpotAt> truth;
    for (int k = 0; k < 4; ++k) {
        double x = start[k][0], y = start[k][1];
        for (int f = 0; f < frames; ++f) {
            const bool seen = k != 2 || f == 3 || f == 4 || f == 5 || f == 8 || f == 9;
            if (seen)
                truth.push_back({f, x, y});
            x += step(gen);
            y += step(gen);
        }
    }
    QdotImage img(64, 48, frames, truth);
    QDotTrackerT tracker(&img);
    tracker.params.initialD = float(D);
    QDotEngineT e;
    ASSERT_EQ(e.run(img, tracker), 0);
    ASSERT_EQ(tracker.spots.size(), 4u);
    int blinking = 0;
    for (const spotT& s : tracker.spots) {
        // The spots start in the four quarters of the frame and keep to them.
        const CoordT& first = s.segments.front().points.front();
        const int spot = (first.x < 32 ? 0 : 1) + (first.y < 24 ? 0 : 2);
        for (const segmentT& g : s.segments)
            for (const CoordT& c : g.points) {
                double d = 1e9;
                for (const QdotSpotAt& t : truth)
                    if (t.frame == c.frame)
                        d = std::min(d, std::hypot(t.x - c.x, t.y - c.y));
                EXPECT_LT(d, 0.3) << "spot " << spot << " frame " << c.frame;
            }
        if (spot == 2) {
            ++blinking;
            ASSERT_EQ(s.segments.size(), 2u);
            EXPECT_EQ(s.segments[0].points.size(), 3u);
            EXPECT_EQ(s.segments[0].points.front().frame, 3);
            EXPECT_EQ(s.segments[1].points.size(), 2u);
            EXPECT_EQ(s.segments[1].points.front().frame, 8);
        } else {
            ASSERT_EQ(s.segments.size(), 1u) << "spot " << spot;
            EXPECT_EQ(s.segments[0].points.size(), size_t(frames)) << "spot " << spot;
        }
    }
    EXPECT_EQ(blinking, 1);
}

namespace {

// Frames of spots whose heights spread from barely above the noise to far above it, so that the
// count of spots passing the test falls all along the threshold grid: spot k of frame f sits on
// an 8-pixel lattice with height 15 * 200^(u) for a u that differs per spot and frame.
struct QdotSpreadImage : SeqImageOnDisk {
    QdotSpreadImage(int w, int h, int frames)
    {
        std::mt19937 gen(23);
        std::normal_distribution<double> noise(0, 4);
        std::uniform_real_distribution<double> unit(0, 1), jitter(-0.3, 0.3);
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int f = 0; f < frames; ++f) {
                struct Spot {
                    double x, y, height;
                };
                std::vector<Spot> spots;
                for (int sy = 4; sy + 4 <= h; sy += 8)
                    for (int sx = 4; sx + 4 <= w; sx += 8)
                        spots.push_back({sx + jitter(gen), sy + jitter(gen), 15 * std::pow(200.0, unit(gen))});
                auto* p = static_cast<float*>(img->rawDataPtr(f, 0, 0));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double v = 100 + noise(gen);
                        for (const Spot& s : spots) {
                            const double d2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                            if (d2 < 16)
                                v += s.height * std::exp(-d2 / 2);
                        }
                        p[y * w + x] = float(v);
                    }
            }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 6, w, h, 1, frames, 1, fill, nullptr, 0), 0);
    }
};

// The estimate transcribed with numpy from the frames and each frame's background and noise
// (whose computation the transcriptions above check): the maxima of the frame itself (strictly
// above the axis neighbours, not below the rest of the 5 x 5 window, wrapping), v at them, s =
// sqrt(v + n^2), the count of v > k s + B on 250 thresholds from 2 to 50, its mean over the
// frames and the weighted line through ln(count) in single precision; writes -0.7 / slope.
const char* kThresholdEstimatePeer = R"PY(
import sys
import numpy as np
from scipy import ndimage
w, h, n = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
data = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32)
levels = data[:2 * n].reshape(n, 2)
frames = data[2 * n:].reshape(n, h, w)
f32 = np.float32
grid = [f32(2) + f32(48) * f32(j) / f32(249) for j in range(250)]
axis = np.zeros((5, 5), bool); axis[2, :] = True; axis[:, 2] = True; axis[2, 2] = False
rest = ~axis; rest[2, 2] = False
counts = np.zeros((250, n))
for i in range(n):
    f = frames[i]
    B, noise = levels[i]
    mask = (f > ndimage.maximum_filter(f, footprint=axis, mode='wrap')) & \
           (f >= ndimage.maximum_filter(f, footprint=rest, mode='wrap'))
    v = (mask.astype(np.float32) * f).astype(np.float32)
    s = np.sqrt(v + noise * noise).astype(np.float32)
    for j, k in enumerate(grid):
        counts[j, i] = np.count_nonzero(v > k * s + B)
W = Sx = Sy = Sxy = Sxx = f32(0)
for j, k in enumerate(grid):
    c = f32(counts[j].mean())
    if not c > 0:
        continue
    lc = f32(np.log(c))
    W += c; Sx += c * k; Sy += c * lc; Sxy += c * k * lc; Sxx += c * k * k
b = (W * Sxy - Sx * Sy) / (W * Sxx - Sx * Sx)
sys.stdout.write(repr(-0.7 / float(b)))
)PY";

} // namespace

// Three frames, fewer than the five samples: every frame is a sample, so the estimate follows
// from the data alone and can be compared with the transcription.
TEST(QdotEngine, AutomaticThresholdOfAShortSequenceMatchesANumpyTranscription)
{
    const int w = 64, h = 48, frames = 3;
    QdotSpreadImage img(w, h, frames);
    QdotTrackerParamT p;
    QDotEngineT e;
    ASSERT_EQ(e.setup(img, p), 0);
    QByteArray levels, pixels;
    for (int f = 0; f < frames; ++f) {
        ASSERT_EQ(frameToMatrix(img, e.frame, f, 0, 0, 0), 0);
        e.computeLocalStatistics();
        const float l[2] = {e.background, e.noise};
        levels.append(reinterpret_cast<const char*>(l), sizeof l);
        pixels.append(reinterpret_cast<const char*>(e.frame.data()), qsizetype(w) * h * 4);
    }
    // Different seeds draw nothing here: the estimate is the same.
    const float k = e.estimateThreshold(frames, 5, 1);
    EXPECT_TRUE(e.note.empty()) << e.note;
    EXPECT_EQ(e.estimateThreshold(frames, 5, 99), k);

    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kThresholdEstimatePeer),
                                                    QString::number(w), QString::number(h), QString::number(frames)});
    peer.write(levels + pixels);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const double reference = peer.readAllStandardOutput().toDouble();
    ASSERT_TRUE(std::isfinite(reference) && reference > 0) << reference;
    EXPECT_NEAR(k, reference, 1e-4 * reference);
    // Spots spread over the whole grid make a decay length within it.
    EXPECT_GT(k, 2);
    EXPECT_LT(k, 50);
}
