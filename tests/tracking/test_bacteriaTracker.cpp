// The bacteria tracker's engine: the supersampled rotation against its analytic result, the
// template set against a numpy reference, the matching against OpenCV's matchTemplate, the
// particle detection, the linking rules on hand-made detections, and the tracking run on a
// synthetic sequence (marked frames, start frame, stopping, the engine going away mid-run).
#include <gtest/gtest.h>

#include "tracking/BacteriaTracker.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/tracking/bacteriaFixtures.h"
#include "tests/support/pythonPeer.h"
#include "platform/dispatch/qvDispatch.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using bacteriafix::Rod;
using BT = BacteriaTracker;

namespace {

matT<double> matFrom(const std::vector<double>& v, int64_t w, int64_t h)
{
    matT<double> m;
    EXPECT_EQ(m.setShape(w, h), 0);
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

double at(const matT<double>& m, int64_t x, int64_t y) { return m.data()[y * m.w_ + x]; }

std::vector<double> randomValues(int64_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(0.0, 100.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = d(gen);
    return v;
}

listT<vec2<double>> points(std::initializer_list<vec2<double>> ps)
{
    listT<vec2<double>> l(0, 1000);
    for (const vec2<double>& p : ps) {
        const int64_t n = l.count();
        EXPECT_EQ(l.resize(n + 1), 0);
        *l.elementAt(n) = p;
    }
    return l;
}

double borderMean(const matT<double>& m)
{
    const int64_t w = m.w_, h = m.h_;
    double s = 0;
    for (int64_t x = 0; x < w; ++x)
        s += at(m, x, 0) + at(m, x, h - 1);
    for (int64_t y = 1; y < h - 1; ++y)
        s += at(m, 0, y) + at(m, w - 1, y);
    return s / double(2 * (w + h) - 4);
}

// ---- rotation ------------------------------------------------------------------------------

TEST(BacteriaRotation, ZeroAngleCopiesAlsoThroughTheSupersampledRotation)
{
    const matT<double> m = matFrom(randomValues(7 * 5, 1), 7, 5);
    for (const matT<double>& r : {BT::rotateMatrix(m, 0), BT::rotateMatrixSupersampled(m, 0)}) {
        ASSERT_EQ(r.w_, 7);
        ASSERT_EQ(r.h_, 5);
        for (int64_t i = 0; i < m.count(); ++i)
            EXPECT_NEAR(r.data()[i], m.data()[i], 1e-12) << i;
    }
}

// A half turn about (w/2, h/2) sends pixel x to w - x: the output is the input turned round and
// moved by one pixel, and row and column 0, which no source pixel reaches, keep the border mean.
TEST(BacteriaRotation, HalfTurnIsTheShiftedPointMirror)
{
    const int64_t w = 9, h = 6;
    const matT<double> m = matFrom(randomValues(w * h, 2), w, h);
    const matT<double> r = BT::rotateMatrix(m, M_PI);
    const double b = borderMean(m);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const double want = (x == 0 || y == 0) ? b : at(m, w - x, h - y);
            EXPECT_NEAR(at(r, x, y), want, 1e-9) << x << "," << y;
        }
}

// On the 5x grid a half turn sends sub-pixel u to 5N - u, so output pixel x takes one fifth of
// input pixel N - x and four fifths of N - 1 - x on each axis.
TEST(BacteriaRotation, SupersampledHalfTurnMixesNeighboursOneToFour)
{
    const int64_t n = 8;
    const matT<double> m = matFrom(randomValues(n * n, 3), n, n);
    const matT<double> r = BT::rotateMatrixSupersampled(m, M_PI);
    for (int64_t y = 1; y < n; ++y)
        for (int64_t x = 1; x < n; ++x) {
            const double want = 0.04 * (at(m, n - x, n - y) + 4 * at(m, n - x, n - 1 - y) +
                                        4 * at(m, n - 1 - x, n - y) + 16 * at(m, n - 1 - x, n - 1 - y));
            EXPECT_NEAR(at(r, x, y), want, 1e-9) << x << "," << y;
        }
}

TEST(BacteriaRotation, QuarterTurnOfASquareMovesRowsIntoColumns)
{
    const int64_t n = 10;
    const matT<double> m = matFrom(randomValues(n * n, 4), n, n);
    const matT<double> r = BT::rotateMatrix(m, M_PI / 2);
    // X = n - y, Y = x: source (x, y) lands on (n - y, x).
    for (int64_t y = 1; y < n; ++y)
        for (int64_t x = 0; x < n; ++x)
            EXPECT_NEAR(at(r, n - y, x), at(m, x, y), 1e-9) << x << "," << y;
}

// ---- template set ---------------------------------------------------------------------------

TEST(BacteriaTemplate, BatteryCountsOvalRangesAndRefusedSteps)
{
    BT::Template t;
    t.size = 20;
    t.makeAveragedTemplate();
    struct Case {
        double step;
        int64_t rotations;
        statusT status;
    };
    for (const Case c : {Case{2, 90, 0}, Case{45, 4, 0}, Case{10, 19, 0}, Case{180, 1, 0}, Case{400, 1, 0},
                         Case{0, 0, 256}, Case{-5, 0, 256}, Case{NAN, 0, 256}, Case{1e-9, 0, 256},
                         Case{0.009, 0, 256}}) {
        EXPECT_EQ(t.makeRotatedTemplateBattery(c.step), c.status) << c.step;
        EXPECT_EQ(t.rotatedTemplateBattery.count(), c.rotations) << c.step;
    }
    ASSERT_EQ(t.makeRotatedTemplateBattery(2), 0);
    ASSERT_EQ(t.ovalXranges.count(), 20);
    EXPECT_EQ(t.ovalXranges.data()[0], vec2<int>(9, 10));
    EXPECT_EQ(t.ovalXranges.data()[10], vec2<int>(0, 19));
    // With no usable ROI the averaged template is zeros and so is every rotation.
    EXPECT_TRUE(t.batteryUsable());
    for (int64_t k = 0; k < t.rotatedTemplateBattery.count(); ++k)
        for (int64_t i = 0; i < 400; ++i)
            ASSERT_EQ(t.rotatedTemplateBattery.elementAt(k)->data()[i], 0.0);
}

TEST(BacteriaTemplate, BatteryOfAnEmptyAveragedTemplateIsNotUsable)
{
    BT::Template t;
    ASSERT_EQ(t.makeRotatedTemplateBattery(2), 0);
    EXPECT_FALSE(t.hasAveragedTemplate());
    EXPECT_FALSE(t.batteryUsable());
    matT<double> map;
    const std::vector<double> frame = randomValues(40 * 40, 5);
    BT::matchTemplates(t, false, 1, frame.data(), {40, 40}, {0, 0}, 40, map);
    ASSERT_EQ(map.count(), 1600);
    EXPECT_TRUE(std::all_of(map.data(), map.data() + 1600, [](double v) { return v == 0; }));
}

TEST(BacteriaTemplate, RingContrastIsZeroWhenFlatAndMatchesNumpy)
{
    std::vector<double> flat(16 * 16, 7.0);
    EXPECT_EQ(BT::radialRingContrast(flat.data(), 16, 16), 0.0);

    QV_REQUIRE_PYTHON_MODULES("numpy");
    const std::vector<double> v = randomValues(21 * 19, 6);   // a 19 x 19 window in rows of 21
    std::ostringstream in;
    in.precision(17);
    for (double x : v)
        in << x << ' ';
    const QString out = pypeer::run(QStringLiteral(R"(
import sys, numpy as np
A = np.array(sys.argv[1].split(), float).reshape(19, 21)[:, :19]
n = 19; c = n * 0.5
y, x = np.mgrid[0:n, 0:n]
k = np.floor(np.sqrt((x - c) ** 2 + (y - c) ** 2)).astype(int)
m = np.array([A[k == r].mean() for r in range(n) if (k == r).sum() >= 3])
print('%.17g' % m.var())
)"),
                                    {QString::fromStdString(in.str())});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    EXPECT_NEAR(BT::radialRingContrast(v.data(), 19, 21), out.trimmed().toDouble(), 1e-9);
}

// The numpy reference of one template: window search by ring contrast, orientation by the
// variance of the row variances over 101 angles from pi down to 0, supersampled rotation.
const char* const kTemplateReference = R"(
import sys, math, numpy as np
def rot(M, th):
    if th == 0: return M.copy()
    h, w = M.shape
    b = (M[0].sum() + M[-1].sum() + M[1:-1, 0].sum() + M[1:-1, -1].sum()) / (2 * (w + h) - 4)
    O = np.zeros((h, w)); cx = w * 0.5; cy = h * 0.5; s = math.sin(th); c = math.cos(th)
    y, x = np.mgrid[0:h, 0:w]
    v = (M - b).ravel()
    X = (c * (x - cx) - s * (y - cy) + cx).ravel(); Y = (s * (x - cx) + c * (y - cy) + cy).ravel()
    ix = np.floor(X).astype(int); iy = np.floor(Y).astype(int); fx = X - ix; fy = Y - iy
    for dx, dy, wt in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        tx = ix + dx; ty = iy + dy; ok = (tx >= 0) & (tx < w) & (ty >= 0) & (ty < h)
        np.add.at(O, (ty[ok], tx[ok]), v[ok] * wt[ok])
    return O + b
def rots(M, th):
    h, w = M.shape
    return rot(np.kron(M, np.ones((5, 5))), th).reshape(h, 5, w, 5).sum(axis=(1, 3)) * 0.04
def ring(W):
    n = W.shape[0]; c = n * 0.5
    y, x = np.mgrid[0:n, 0:n]; k = np.floor(np.sqrt((x - c) ** 2 + (y - c) ** 2)).astype(int)
    m = [W[k == r].mean() for r in range(n) if (k == r).sum() >= 3]
    return np.var(m) if m else 0.0
def template(A, N):
    h, w = A.shape
    best = -1e20; bx = by = 0
    for y0 in range(0, h - N):
        for x0 in range(0, w - N):
            v = ring(A[y0:y0 + N, x0:x0 + N])
            if v > best: best, bx, by = v, x0, y0
    B = A[by:by + N, bx:bx + N]
    smallest = 1e21; kept = -1; a = math.pi
    while a >= 0:
        R = rots(B, a)
        meas = np.var(np.var(R, axis=1))
        if meas < smallest: smallest, kept = meas, a
        a -= math.pi / 100
    return rots(B, kept)
args = sys.argv[1].split(';')
N = int(args[0]); out = []
for region in args[1:]:
    v = region.split()
    w, h = int(v[0]), int(v[1])
    out.append(template(np.array(v[2:], float).reshape(h, w), N))
out.append(sum(out) / len(out))
print(';'.join(' '.join('%.17g' % x for x in t.ravel()) for t in out))
)";

std::vector<std::vector<double>> templateReference(int64_t n, const std::vector<std::vector<double>>& regions,
                                                   const std::vector<vec2<int64_t>>& sizes)
{
    std::ostringstream arg;
    arg.precision(17);
    arg << n;
    for (size_t r = 0; r < regions.size(); ++r) {
        arg << ';' << sizes[r].x << ' ' << sizes[r].y;
        for (double x : regions[r])
            arg << ' ' << x;
    }
    const QString out = pypeer::run(QString::fromLatin1(kTemplateReference), {QString::fromStdString(arg.str())});
    EXPECT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    std::vector<std::vector<double>> result;
    for (const QString& part : out.trimmed().split(';')) {
        std::vector<double> t;
        for (const QString& x : part.split(' ', Qt::SkipEmptyParts))
            t.push_back(x.toDouble());
        result.push_back(t);
    }
    return result;
}

void expectMatrixNear(const matT<double>& m, const std::vector<double>& want, double tol, const char* what)
{
    ASSERT_EQ(m.count(), int64_t(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(m.data()[i], want[i], tol * std::max(1.0, std::abs(want[i]))) << what << " element " << i;
}

std::vector<double> cutRegion(const std::vector<double>& frame, int64_t fw, int64_t x, int64_t y, int64_t w,
                              int64_t h)
{
    std::vector<double> r;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i)
            r.push_back(frame[size_t((y + j) * fw + x + i)]);
    return r;
}

// The battery: rotations of the averaged template at 0, step, 2 step ... below pi (the angle
// summed up step by step), each through the same numpy rotation.
TEST(BacteriaTemplate, BatteryRotationsMatchTheNumpyReference)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    const int64_t n = 12;
    BT::Template t;
    t.size = n;
    t.averagedTemplate = matFrom(randomValues(n * n, 17), n, n);
    ASSERT_EQ(t.makeRotatedTemplateBattery(37), 0);
    ASSERT_EQ(t.rotatedTemplateBattery.count(), 5);
    std::ostringstream arg;
    arg.precision(17);
    for (int64_t i = 0; i < n * n; ++i)
        arg << t.averagedTemplate.data()[i] << ' ';
    const QString script = QString::fromLatin1(kTemplateReference).section(QStringLiteral("args = sys.argv"), 0, 0) +
                           QStringLiteral(R"(
M = np.array(sys.argv[1].split(), float).reshape(12, 12)
out = []; a = 0.0; step = (37 / 180.0) * math.pi
while a < math.pi:
    out.append(rots(M, a)); a += step
print(';'.join(' '.join('%.17g' % x for x in r.ravel()) for r in out))
)");
    const QString out = pypeer::run(script, {QString::fromStdString(arg.str())});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    const QStringList parts = out.trimmed().split(';');
    ASSERT_EQ(parts.size(), 5);
    for (int k = 0; k < 5; ++k) {
        std::vector<double> want;
        for (const QString& x : parts[k].split(' ', Qt::SkipEmptyParts))
            want.push_back(x.toDouble());
        const std::string what = "rotation " + std::to_string(k);
        expectMatrixNear(*t.rotatedTemplateBattery.elementAt(k), want, 1e-9, what.c_str());
    }
}

// Three ROIs, one smaller than N: two templates, each as the reference makes it, and their mean.
TEST(BacteriaTemplate, TemplatesFromRoisMatchTheNumpyReference)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    const int w = 96, h = 64;
    const std::vector<Rod> rods{{25.3, 22.6, 35.0}, {70.2, 40.5, 110.0}, {40, 50, 0}};
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, w, h, 1, rods, 0, 0), 0);
    img.roiList.add(Roi(rectT<double>(13, 10, 24, 25)));
    img.roiList.add(Roi(rectT<double>(58, 29, 23, 22)));
    img.roiList.add(Roi(rectT<double>(32, 42, 15, 30)));   // narrower than 20: no template

    BT::Template t;
    ASSERT_EQ(t.buildFromRois(&img, 20), 2);
    std::vector<double> frame(size_t(w * h));
    const auto* px = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = px[i];
    const auto ref = templateReference(20, {cutRegion(frame, w, 13, 10, 24, 25), cutRegion(frame, w, 58, 29, 23, 22)},
                                       {{24, 25}, {23, 22}});
    ASSERT_EQ(ref.size(), 3u);
    expectMatrixNear(*t.adjustedTemplates.elementAt(0), ref[0], 1e-9, "template 0");
    expectMatrixNear(*t.adjustedTemplates.elementAt(1), ref[1], 1e-9, "template 1");
    expectMatrixNear(t.averagedTemplate, ref[2], 1e-9, "averaged");
}

TEST(BacteriaTemplate, RegionOfExactlyNUsesItsWholeAreaAndNPlusOneOnlyTheFirstWindow)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    const std::vector<double> frame = bacteriafix::rodFrame({{10.5, 9.5, 60}}, 21, 21, 3);
    BT::Template t;
    t.size = 20;
    ASSERT_TRUE(t.addTemplateFromRegion(frame.data(), {20, 20}, {1, 1}, 21));
    ASSERT_TRUE(t.addTemplateFromRegion(frame.data(), {21, 21}, {0, 0}, 21));
    EXPECT_FALSE(t.addTemplateFromRegion(frame.data(), {19, 21}, {0, 0}, 21));
    const auto ref = templateReference(20, {cutRegion(frame, 21, 1, 1, 20, 20), cutRegion(frame, 21, 0, 0, 20, 20)},
                                       {{20, 20}, {20, 20}});
    ASSERT_EQ(t.adjustedTemplates.count(), 2);
    expectMatrixNear(*t.adjustedTemplates.elementAt(0), ref[0], 1e-9, "exactly N");
    // The (N + 1)-wide region evaluates only the window at (0, 0).
    expectMatrixNear(*t.adjustedTemplates.elementAt(1), ref[1], 1e-9, "N + 1");
}

// A ROI that reaches past the frame edge is cut at the edge instead of reading beyond the data.
TEST(BacteriaTemplate, RoiReachingPastTheFrameEdgeIsCutAtTheEdge)
{
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, 48, 40, 1, {{38, 30, 20}}, 0, 0), 0);
    img.roiList.add(Roi(rectT<double>(24, 16, 60, 60)));     // 24 x 24 inside the frame
    img.roiList.add(Roi(rectT<double>(-30, -30, 40, 40)));   // 10 x 10 inside: too small
    BT::Template t;
    EXPECT_EQ(t.buildFromRois(&img, 20), 1);
    EXPECT_TRUE(t.hasAveragedTemplate());
}

// ROIs are drawn in image pixels; a binned frame holds the region at the divided rectangle.
TEST(BacteriaTemplate, RoiOfABinnedImageIsTakenInFramePixels)
{
    const std::vector<Rod> rods{{22, 21, 50}};
    bacteriafix::RodSequence plain, binned;
    ASSERT_EQ(bacteriafix::makeRodSequence(plain, 48, 40, 1, rods, 0, 0), 0);
    ASSERT_EQ(bacteriafix::makeRodSequence(binned, 48, 40, 1, rods, 0, 0, vec2<int>(2, 3)), 0);
    plain.roiList.add(Roi(rectT<double>(9, 8, 25, 23)));
    binned.roiList.add(Roi(rectT<double>(18, 24, 51, 70)));   // (9, 8, 25, 23) after the division
    BT::Template a, b;
    ASSERT_EQ(a.buildFromRois(&plain, 20), 1);
    ASSERT_EQ(b.buildFromRois(&binned, 20), 1);
    for (int64_t i = 0; i < 400; ++i)
        ASSERT_EQ(a.averagedTemplate.data()[i], b.averagedTemplate.data()[i]) << i;
}

TEST(BacteriaTemplate, UnknownPixelTypeGivesNoTemplate)
{
    std::vector<double> region = randomValues(30 * 30, 8);
    BT::Template t;
    t.size = 20;
    // Regions of every supported element type give one template each.
    std::vector<uint8_t> u8(region.begin(), region.end());
    std::vector<int16_t> s16(region.begin(), region.end());
    std::vector<float> f32(region.begin(), region.end());
    EXPECT_TRUE(t.addTemplateFromRegion(u8.data(), {30, 30}, {0, 0}, 30));
    EXPECT_TRUE(t.addTemplateFromRegion(s16.data(), {30, 30}, {0, 0}, 30));
    EXPECT_TRUE(t.addTemplateFromRegion(f32.data(), {30, 30}, {0, 0}, 30));
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, 40, 40, 1, {{20, 20, 0}}, 0, 0), 0);
    img.roiList.add(Roi(rectT<double>(5, 5, 30, 30)));
    img.pixelType = 9;
    EXPECT_EQ(t.buildFromRois(&img, 20), 0);
    EXPECT_EQ(t.averagedTemplate.count(), 400);
}

// ---- matching --------------------------------------------------------------------------------

// The template of a rod at the centre of an N x N window.
BT::Template rodTemplate(int64_t n, double step)
{
    BT::Template t;
    t.size = n;
    const std::vector<double> f = bacteriafix::rodFrame({{double(n) / 2, double(n) / 2, 0}}, int(n), int(n), 11);
    EXPECT_TRUE(t.addTemplateFromRegion(f.data(), {n, n}, {0, 0}, n));
    t.makeAveragedTemplate();
    EXPECT_EQ(t.makeRotatedTemplateBattery(step), 0);
    return t;
}

// The same scores as OpenCV's matchTemplate over every rotation, at the window centres.
TEST(BacteriaMatching, MapEqualsOpenCvMatchTemplateBestOverRotations)
{
    const int w = 80, h = 64;
    const int64_t n = 16;
    const BT::Template t = rodTemplate(n, 30);
    const std::vector<double> frame = bacteriafix::rodFrame({{20, 20, 30}, {55, 40, 100}}, w, h, 21);
    cv::Mat img(h, w, CV_32F);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at<float>(y, x) = float(frame[size_t(y * w + x)]);
    std::vector<float> f32(frame.begin(), frame.end());
    for (int method : {1, 2}) {
        matT<double> map;
        BT::matchTemplates(t, false, method, f32.data(), {w, h}, {0, 0}, w, map);
        cv::Mat best(h - int(n) + 1, w - int(n) + 1, CV_32F, cv::Scalar(-1e30f));
        for (int64_t k = 0; k < t.rotatedTemplateBattery.count(); ++k) {
            const matT<double>& m = *t.rotatedTemplateBattery.elementAt(k);
            cv::Mat tm(static_cast<int>(n), static_cast<int>(n), CV_32F);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    tm.at<float>(y, x) = float(m.data()[y * n + x]);
            cv::Mat r;
            cv::matchTemplate(img, tm, r, method == 1 ? cv::TM_CCORR_NORMED : cv::TM_CCOEFF_NORMED);
            best = cv::max(best, r);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int x0 = x - int(n) / 2, y0 = y - int(n) / 2;
                const bool scored = x0 >= 0 && y0 >= 0 && x0 < w - n && y0 < h - n;
                if (!scored)
                    ASSERT_EQ(at(map, x, y), 0.0) << method << " " << x << "," << y;
                else
                    ASSERT_NEAR(at(map, x, y), best.at<float>(y0, x0), 2e-4) << method << " " << x << "," << y;
            }
    }
}

TEST(BacteriaMatching, RodsAreFoundAtTheirCentresForBothMeasures)
{
    const int w = 128, h = 112;
    const std::vector<Rod> rods{{30, 30, 0}, {90, 35, 60}, {45, 85, 125}, {100, 88, 30}};
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, w, h, 1, rods, 0, 0), 0);
    img.roiList.add(Roi(rectT<double>(18, 18, 24, 24)));
    BT::Template t;
    ASSERT_EQ(t.buildFromRois(&img, 20), 1);
    ASSERT_EQ(t.makeRotatedTemplateBattery(5), 0);
    struct Case {
        int64_t method;
        double threshold;
    };
    for (const Case c : {Case{1, 0.98}, Case{2, 0.8}}) {
        matT<double> map;
        const listT<vec2<double>> found = BT::matchAndDetect(t, &img, c.method, 0, 0, &map, c.threshold);
        ASSERT_EQ(found.count(), int64_t(rods.size())) << "method " << c.method;
        for (const Rod& r : rods) {
            double nearest = 1e9;
            for (int64_t k = 0; k < found.count(); ++k) {
                const vec2<double> p = *found.elementAt(k);
                nearest = std::min(nearest, std::hypot(p.x - r.x, p.y - r.y));
            }
            EXPECT_LT(nearest, 1.5) << "method " << c.method << " rod at " << r.x << "," << r.y;
        }
    }
}

TEST(BacteriaMatching, IdenticalWindowScoresOneAndAnOffsetChangesOnlyTheCrossCorrelation)
{
    const int64_t n = 12;
    BT::Template t;
    t.size = n;
    const std::vector<double> tv = randomValues(n * n, 31);
    t.averagedTemplate = matFrom(tv, n, n);
    ASSERT_EQ(t.makeRotatedTemplateBattery(180), 0);   // the unrotated copy alone
    // A frame of n + 1 square holds one scored window at (0, 0), the template itself.
    std::vector<double> frame((n + 1) * (n + 1), 0.0);
    for (int64_t y = 0; y < n; ++y)
        for (int64_t x = 0; x < n; ++x)
            frame[size_t(y * (n + 1) + x)] = tv[size_t(y * n + x)];
    std::vector<double> shifted = frame;
    for (double& v : shifted)
        v += 50;
    for (int method : {1, 2}) {
        matT<double> a, b;
        BT::matchTemplates(t, false, method, frame.data(), {n + 1, n + 1}, {0, 0}, n + 1, a);
        BT::matchTemplates(t, false, method, shifted.data(), {n + 1, n + 1}, {0, 0}, n + 1, b);
        EXPECT_NEAR(at(a, n / 2, n / 2), 1.0, 1e-12) << method;
        if (method == 1)
            EXPECT_LT(at(b, n / 2, n / 2), 0.99);
        else
            EXPECT_NEAR(at(b, n / 2, n / 2), 1.0, 1e-12);
    }
}

TEST(BacteriaMatching, EdgeCasesOfTheMap)
{
    const BT::Template t = rodTemplate(10, 45);
    std::vector<double> frame = randomValues(30 * 10, 41);
    matT<double> map;
    // A frame of exactly N rows: nothing scored, no particle with a positive threshold.
    BT::matchTemplates(t, false, 1, frame.data(), {30, 10}, {0, 0}, 30, map);
    EXPECT_TRUE(std::all_of(map.data(), map.data() + map.count(), [](double v) { return v == 0; }));
    EXPECT_EQ(BT::detectParticles(map, 0.5).count(), 0);
    // A flat frame under the correlation coefficient keeps -1e22 where it scores: rounding gives
    // its zero variance a numerator that is not exactly 0, and the infinite score is not taken.
    std::vector<double> flat(30 * 30, 5.0);
    BT::matchTemplates(t, false, 2, flat.data(), {30, 30}, {0, 0}, 30, map);
    EXPECT_EQ(at(map, 5, 5), -1e22);
    EXPECT_EQ(at(map, 0, 0), 0.0);
}

TEST(BacteriaMatching, OvalIgnoresPixelsOutsideTheInscribedCircle)
{
    const int64_t n = 14;
    const BT::Template t = rodTemplate(n, 30);
    std::vector<double> frame = bacteriafix::rodFrame({{8, 8, 40}}, int(n + 2), int(n + 2), 5);
    std::vector<double> changed = frame;
    // The corners of the window at (1, 1) lie outside its inscribed circle.
    for (int64_t y : {1, 2, int(n) - 1, int(n)})
        for (int64_t x : {1, 2, int(n) - 1, int(n)})
            changed[size_t(y * (n + 2) + x)] += 500;
    for (int method : {1, 2}) {
        matT<double> a, b, c;
        BT::matchTemplates(t, true, method, frame.data(), {n + 2, n + 2}, {0, 0}, n + 2, a);
        BT::matchTemplates(t, true, method, changed.data(), {n + 2, n + 2}, {0, 0}, n + 2, b);
        BT::matchTemplates(t, false, method, changed.data(), {n + 2, n + 2}, {0, 0}, n + 2, c);
        EXPECT_NEAR(at(a, 1 + n / 2, 1 + n / 2), at(b, 1 + n / 2, 1 + n / 2), 1e-12) << method;
        EXPECT_GT(std::abs(at(a, 1 + n / 2, 1 + n / 2) - at(c, 1 + n / 2, 1 + n / 2)), 1e-4) << method;
    }
}

// Nothing matched is nothing found: an image whose pixel type the matching does not know gives
// no positions and a zero map, even with a threshold of 0 that the unscored zeros would pass.
TEST(BacteriaMatching, UnknownPixelTypeFindsNothingAtAnyThreshold)
{
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, 60, 50, 1, {{30, 25, 0}}, 0, 0), 0);
    img.roiList.add(Roi(rectT<double>(18, 13, 24, 24)));
    BT::Template t;
    ASSERT_EQ(t.buildFromRois(&img, 20), 1);
    ASSERT_EQ(t.makeRotatedTemplateBattery(10), 0);
    img.pixelType = 9;
    for (double threshold : {0.8, 0.0, -1.0}) {
        matT<double> map;
        EXPECT_EQ(BT::matchAndDetect(t, &img, 2, 0, 0, &map, threshold).count(), 0) << threshold;
        EXPECT_EQ(BT::matchAndDetect(t, &img, 2, 0, 0, nullptr, threshold).count(), 0) << threshold;
        ASSERT_EQ(map.count(), 60 * 50);
        EXPECT_TRUE(std::all_of(map.data(), map.data() + map.count(), [](double v) { return v == 0; }));
    }
}

// ---- detection ---------------------------------------------------------------------------------

TEST(BacteriaDetection, AreasBecomeTheirMeanPositionsInRasterOrder)
{
    matT<double> map;
    ASSERT_EQ(map.setShape(30, 20), 0);
    std::fill(map.data(), map.data() + map.count(), 0.1);
    auto set = [&](int x, int y, double v) { map.data()[y * 30 + x] = v; };
    set(10, 5, 0.9);
    set(11, 5, 0.95);
    set(12, 5, 0.99);          // 3 x 1 area: (11, 5)
    set(3, 8, 0.9);            // two areas touching only at a corner
    set(4, 9, 0.9);
    set(20, 2, 0.8);           // a 2 x 2 area above the others: first in raster order
    set(21, 2, 0.8);
    set(20, 3, 0.8);
    set(21, 3, 0.8);
    set(25, 15, NAN);          // not a number never passes
    const listT<vec2<double>> p = BT::detectParticles(map, 0.8);
    ASSERT_EQ(p.count(), 4);
    EXPECT_EQ(*p.elementAt(0), vec2<double>(20.5, 2.5));
    EXPECT_EQ(*p.elementAt(1), vec2<double>(11, 5));
    EXPECT_EQ(*p.elementAt(2), vec2<double>(3, 8));
    EXPECT_EQ(*p.elementAt(3), vec2<double>(4, 9));
    // A threshold of 0 or less takes the whole map (unscored positions hold 0) as one area.
    std::fill(map.data(), map.data() + map.count(), 0.0);
    const listT<vec2<double>> all = BT::detectParticles(map, 0);
    ASSERT_EQ(all.count(), 1);
    EXPECT_EQ(*all.elementAt(0), vec2<double>(14.5, 9.5));
}

// ---- linking ------------------------------------------------------------------------------------

std::vector<std::vector<vec2<double>>> trackPositions(const refsT<BT::Particle>& tracks)
{
    std::vector<std::vector<vec2<double>>> out;
    for (int64_t k = 0; k < tracks.count(); ++k) {
        const BT::Particle* t = tracks.elementAt(k);
        std::vector<vec2<double>> v;
        for (int64_t i = 0; i < t->locs.count(); ++i)
            v.push_back(*t->locs.elementAt(i));
        EXPECT_EQ(t->length(), int64_t(v.size()));
        out.push_back(v);
    }
    return out;
}

TEST(BacteriaLinking, SortPairsOrdersByDistanceLikeASort)
{
    std::mt19937 gen(5);
    for (int n : {0, 1, 2, 3, 7, 100, 1000}) {
        std::vector<BT::Pair> pairs;
        std::uniform_int_distribution<int> d(0, 40);   // many equal distances
        for (int i = 0; i < n; ++i)
            pairs.push_back(BT::Pair{i, i, double(d(gen))});
        std::vector<double> want;
        for (const BT::Pair& p : pairs)
            want.push_back(p.distance2);
        std::sort(want.begin(), want.end());
        BT::sortPairsByDistance(pairs.data(), int64_t(pairs.size()));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(pairs[size_t(i)].distance2, want[size_t(i)]) << n << " " << i;
    }
}

TEST(BacteriaLinking, ChunkLimitKeepsFiveFramesNotFour)
{
    for (int frames : {4, 5}) {
        BT::Linker l(5, 5);
        for (int f = 0; f < frames; ++f)
            l.processFrame(f, points({{10.0 + f, 10}}));
        l.processFrame(frames, points({}));
        l.finish();
        EXPECT_EQ(l.kept.count(), frames == 5 ? 1 : 0);
        if (frames == 5) {
            EXPECT_EQ(l.kept.elementAt(0)->startFrame, 0);
            EXPECT_EQ(l.kept.elementAt(0)->endFrame, 4);
            EXPECT_EQ(l.kept.elementAt(0)->locs.count(), 5);
        }
    }
}

struct LinkCase {
    const char* name;
    double shiftLimit;
    std::vector<vec2<double>> next;                  // detections of frame 1 (one track at (10, 10))
    std::vector<std::vector<vec2<double>>> tracks;   // kept tracks (chunk limit 1), in order
};

TEST(BacteriaLinking, RulesOfTheSecondFrame)
{
    const std::vector<LinkCase> cases{
        {"two within 2 pixels: the first listed takes the track", 5, {{11, 10}, {10, 10}},
         {{{10, 10}, {11, 10}}, {{10, 10}}}},
        {"3 and 4 pixels: the nearer takes it", 5, {{14, 10}, {13, 10}}, {{{10, 10}, {13, 10}}, {{14, 10}}}},
        {"6 pixels beyond a limit of 5 starts a new track", 5, {{16, 10}}, {{{10, 10}}, {{16, 10}}}},
        {"a limit below 2 still continues within 2 pixels", 1, {{11.5, 10}}, {{{10, 10}, {11.5, 10}}}},
    };
    for (const LinkCase& c : cases) {
        BT::Linker l(c.shiftLimit, 1);
        l.processFrame(0, points({{10, 10}}));
        listT<vec2<double>> next(0, 1000);
        for (const vec2<double>& p : c.next) {
            const int64_t n = next.count();
            ASSERT_EQ(next.resize(n + 1), 0);
            *next.elementAt(n) = p;
        }
        l.processFrame(1, next);
        l.finish();
        EXPECT_EQ(trackPositions(l.kept), c.tracks) << c.name;
    }
}

// The nearest free track goes first across all detections: a detection nearer to a track than
// the one listed before it takes that track.
TEST(BacteriaLinking, GloballySmallestDistancesLinkFirst)
{
    BT::Linker l(10, 1);
    l.processFrame(0, points({{0, 0}, {20, 0}}));
    l.processFrame(1, points({{9, 0}, {3, 0}, {14, 0}}));
    l.finish();
    // (3,0) takes track 0 (d 3), (14,0) takes track 1 (d 6), (9,0) starts a track.
    EXPECT_EQ(trackPositions(l.kept),
              (std::vector<std::vector<vec2<double>>>{{{0, 0}, {3, 0}}, {{20, 0}, {14, 0}}, {{9, 0}}}));
}

TEST(BacteriaLinking, KeptTracksComeInTheOrderTheyEnd)
{
    BT::Linker l(5, 1);
    l.processFrame(0, points({{0, 0}, {50, 0}, {100, 0}}));
    l.processFrame(1, points({{50, 1}}));         // tracks 0 and 2 end here, last first
    l.processFrame(2, points({{50, 2}, {200, 0}}));
    l.finish();
    const auto t = trackPositions(l.kept);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].front(), vec2<double>(100, 0));
    EXPECT_EQ(t[1].front(), vec2<double>(0, 0));
    EXPECT_EQ(t[2].front(), vec2<double>(50, 0));
    EXPECT_EQ(t[3].front(), vec2<double>(200, 0));
}

// ---- the run ----------------------------------------------------------------------------------

struct RunFixture {
    bacteriafix::RodSequence img;
    BT tracker;
    RunFixture(int frames, int dx = 1)
    {
        EXPECT_EQ(bacteriafix::makeRodSequence(img, 72, 64, frames, {{20, 20, 0}, {45, 42, 70}}, dx, 0), 0);
        img.roiList.add(Roi(rectT<double>(9, 9, 23, 23)));
        EXPECT_EQ(tracker.templ.buildFromRois(&img, 20), 1);
    }
    statusT run(int64_t start, int64_t chunk) { return tracker.trackThroughFrames(&img, 10, 2, start, 0.8, 5, chunk); }
};

TEST(BacteriaRun, TracksFollowTheRodsAndTheImageEndsAtTheStartFrame)
{
    RunFixture fx(8);
    std::vector<int64_t> shown;
    fx.tracker.onFrameShown = [&](int64_t f) { shown.push_back(f); };
    ASSERT_EQ(fx.run(0, 5), 0);
    EXPECT_FALSE(fx.tracker.duringTracking);
    EXPECT_FALSE(fx.tracker.isRunning());
    ASSERT_EQ(fx.tracker.particles.count(), 2);
    for (int64_t k = 0; k < 2; ++k) {
        const BT::Particle* p = fx.tracker.particles.elementAt(k);
        EXPECT_EQ(p->startFrame, 0);
        EXPECT_EQ(p->endFrame, 7);
        const vec2<double> first = *p->locs.elementAt(0), last = *p->locs.elementAt(7);
        EXPECT_NEAR(last.x - first.x, 7, 1.0);
        EXPECT_NEAR(last.y - first.y, 0, 1.0);
    }
    EXPECT_EQ(fx.img.currentFrame, 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 0);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end() - 1));
}

// Rods that move and turn on known paths: one runs along a circle with its long axis on the
// tangent, turning 5 degrees a frame; the other crosses the field on a straight line while it
// spins 8 degrees a frame (both stay clear of the half turn, where the battery's last and first
// rotations meet). Each leaves one whole track that stays on its rod. A position is where the
// template's centre lies on the rod, and the template is cut from the cell as the user's ROI
// gives it, so it may sit a little off the rod's middle: that offset turns with the rod and is
// the same, in the rod's own frame, in every frame.
TEST(BacteriaRun, TracksFollowRodsMovingAndTurningOnKnownPaths)
{
    constexpr int w = 128, h = 112, frames = 14;
    auto truth = [](int64_t f) {
        const double a = 5.0 * double(f) * M_PI / 180;
        return std::vector<Rod>{
            {40 + 15 * std::cos(a), 50 + 15 * std::sin(a), 90 + 5.0 * double(f)},
            {92 - 1.2 * double(f), 28 + 1.0 * double(f), 30 + 8.0 * double(f)},
        };
    };
    bacteriafix::RodSequence img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, w, h, 1, frames, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < im->frameCount; ++f) {
                                        const std::vector<double> v = bacteriafix::rodFrame(truth(f), w, h, int(f));
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                        for (size_t k = 0; k < v.size(); ++k)
                                            p[k] = uint16_t(std::lround(v[k]));
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(43, 38, 24, 24)));   // the first rod at frame 0
    BT tracker;
    ASSERT_EQ(tracker.templ.buildFromRois(&img, 20), 1);
    ASSERT_EQ(tracker.trackThroughFrames(&img, 5, 2, 0, 0.8, 5, 5), 0);
    ASSERT_EQ(tracker.particles.count(), 2);
    bool seen[2] = {false, false};
    for (int64_t k = 0; k < 2; ++k) {
        const BT::Particle* track = tracker.particles.elementAt(k);
        EXPECT_EQ(track->startFrame, 0);
        EXPECT_EQ(track->endFrame, frames - 1);
        ASSERT_EQ(track->locs.count(), frames);
        // The rod it starts on: the nearer of the two.
        const vec2<double> q0 = *track->locs.elementAt(0);
        const std::vector<Rod> r0 = truth(0);
        const size_t rod = std::hypot(q0.x - r0[0].x, q0.y - r0[0].y) < std::hypot(q0.x - r0[1].x, q0.y - r0[1].y)
                               ? 0 : 1;
        seen[rod] = true;
        double alongMin = 1e9, alongMax = -1e9, acrossMin = 1e9, acrossMax = -1e9;
        for (int64_t f = 0; f < frames; ++f) {
            const vec2<double> q = *track->locs.elementAt(f);
            const Rod r = truth(f)[rod];
            const double a = r.angleDeg * M_PI / 180, ux = std::cos(a), uy = std::sin(a);
            const double dx = q.x - r.x, dy = q.y - r.y;
            // On the rod: well inside half its length from its middle.
            EXPECT_LT(std::hypot(dx, dy), 3.5) << "rod " << rod << " frame " << f;
            const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
            alongMin = std::min(alongMin, along);
            alongMax = std::max(alongMax, along);
            acrossMin = std::min(acrossMin, across);
            acrossMax = std::max(acrossMax, across);
        }
        // Along the rod the area above the threshold is long, and its mean moves a little more.
        EXPECT_LT(alongMax - alongMin, 1.5) << "rod " << rod;
        EXPECT_LT(acrossMax - acrossMin, 1.0) << "rod " << rod;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(BacteriaRun, MarkedFramesSplitTracksAndAMarkedStartFrameIsPassed)
{
    RunFixture fx(9);
    fx.img.markFrame(0);
    fx.img.markFrame(4);
    ASSERT_EQ(fx.run(0, 1), 0);
    // Frames 1-3 and 5-8 for each rod.
    ASSERT_EQ(fx.tracker.particles.count(), 4);
    int before = 0, after = 0;
    for (int64_t k = 0; k < 4; ++k) {
        const BT::Particle* p = fx.tracker.particles.elementAt(k);
        if (p->startFrame == 1 && p->endFrame == 3)
            ++before;
        if (p->startFrame == 5 && p->endFrame == 8)
            ++after;
    }
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
}

TEST(BacteriaRun, StartAtTheLastFrameKeepsLengthOneTracksOnlyWithChunkOne)
{
    RunFixture fx(4);
    fx.img.selectFrame(3, true);
    ASSERT_EQ(fx.run(3, 5), 0);
    EXPECT_EQ(fx.tracker.particles.count(), 0);
    ASSERT_EQ(fx.run(3, 1), 0);
    ASSERT_EQ(fx.tracker.particles.count(), 2);
    EXPECT_EQ(fx.tracker.particles.elementAt(0)->length(), 1);
    EXPECT_EQ(fx.img.currentFrame, 3);
}

TEST(BacteriaRun, RefusedWithoutTemplateBadStepOrStartOutsideTheImage)
{
    RunFixture fx(3);
    EXPECT_EQ(fx.tracker.trackThroughFrames(&fx.img, 0, 2, 0, 0.8, 5, 5), 256);
    EXPECT_EQ(fx.tracker.trackThroughFrames(&fx.img, 10, 2, 3, 0.8, 5, 5), 256);
    EXPECT_EQ(fx.tracker.trackThroughFrames(nullptr, 10, 2, 0, 0.8, 5, 5), 256);
    BT fresh;
    EXPECT_EQ(fresh.trackThroughFrames(&fx.img, 10, 2, 0, 0.8, 5, 5), 256);
    EXPECT_FALSE(fresh.duringTracking);
}

// Stopping from inside the run (as a closing window does): the run returns 257 at once, keeps no
// tracks and no longer moves the image.
TEST(BacteriaRun, StopRunFromInsideEndsTheRunWithoutTracks)
{
    RunFixture fx(12);
    int shows = 0;
    fx.tracker.onFrameShown = [&](int64_t) {
        ++shows;
        fx.tracker.stopRun();
        // A second run cannot start while this one is in progress.
        EXPECT_EQ(fx.run(0, 5), 256);
    };
    EXPECT_EQ(fx.run(0, 5), 257);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(fx.tracker.particles.count(), 0);
    EXPECT_FALSE(fx.tracker.isRunning());
    EXPECT_FALSE(fx.tracker.duringTracking);
}

// The engine destroyed while its run handles events (the window and its engine go away): the
// run waits for its jobs and returns without touching the engine.
TEST(BacteriaRun, EngineDestroyedDuringTheRunIsSafe)
{
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, 72, 64, 12, {{20, 20, 0}}, 1, 0), 0);
    img.roiList.add(Roi(rectT<double>(9, 9, 23, 23)));
    auto* tracker = new BT;
    ASSERT_EQ(tracker->templ.buildFromRois(&img, 20), 1);
    bool deleted = false;
    tracker->onFrameShown = [&](int64_t) {
        if (!deleted) {
            deleted = true;
            delete tracker;
        }
    };
    EXPECT_EQ(tracker->trackThroughFrames(&img, 10, 2, 0, 0.8, 5, 5), 257);
    EXPECT_TRUE(deleted);
}

} // namespace
