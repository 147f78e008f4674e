// Template matching of the ROI tracker: found displacements, scores against an independent
// computation, scan-order ties, the oval mask, and the cases where no position can be found.
#include <gtest/gtest.h>

#include "sequence/roi/RoiTrackMatch.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace {

// A textured 16-bit plane: a pseudo-random field, with an optional copy shifted by (dx, dy).
std::vector<uint16_t> texture(int w, int h, uint32_t seed)
{
    std::vector<uint16_t> p(size_t(w) * size_t(h));
    uint32_t r = seed;
    for (auto& v : p) {
        r = r * 1664525u + 1013904223u;
        v = uint16_t((r >> 12) % 4000);
    }
    return p;
}

std::vector<uint16_t> shifted(const std::vector<uint16_t>& src, int w, int h, int dx, int dy)
{
    std::vector<uint16_t> p(src.size(), 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                p[size_t(y * w + x)] = src[size_t(sy * w + sx)];
        }
    return p;
}

RoiMatchFrames framesOf(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int w, int h)
{
    RoiMatchFrames f;
    EXPECT_TRUE(f.set(2, {a.data(), nullptr, nullptr, nullptr}, {b.data(), nullptr, nullptr, nullptr}, w,
                      rectT<int>(0, 0, w, h)));
    return f;
}

} // namespace

TEST(RoiTrackMatch, FindsKnownDisplacementWithBothMethods)
{
    const int w = 64, h = 48;
    const auto a = texture(w, h, 5);
    struct Case {
        int dx, dy, method;
        bool oval;
    };
    const Case cases[] = {{3, -2, 0, false}, {3, -2, 1, false}, {-5, 4, 1, true}, {0, 0, 0, true}, {6, 6, 1, false}};
    for (const Case& c : cases) {
        const auto b = shifted(a, w, h, c.dx, c.dy);
        const RoiMatchFrames f = framesOf(a, b, w, h);
        const RoiMatchResult r = roiMatchTemplate(f, rectT<int>(20, 15, 12, 10), c.oval, 6, c.method);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.origin, vec2<int>(20 + c.dx, 15 + c.dy)) << c.dx << "," << c.dy << " m" << c.method;
        if (c.method == 1) {
            EXPECT_NEAR(r.score, 1.0, 1e-12);
        }
    }
}

TEST(RoiTrackMatch, NegativeSizeTemplateIsNormalised)
{
    const int w = 40, h = 40;
    const auto a = texture(w, h, 9);
    const auto b = shifted(a, w, h, 2, 1);
    const RoiMatchFrames f = framesOf(a, b, w, h);
    const RoiMatchResult r = roiMatchTemplate(f, rectT<int>(22, 20, -8, -6), false, 4, 1);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.origin, vec2<int>(16, 15));
}

TEST(RoiTrackMatch, ChannelsAreSummedBeforeScoring)
{
    // Channel 2 alone carries the texture; with both channels summed the match still follows it.
    const int w = 32, h = 32;
    const auto tex = texture(w, h, 3);
    const std::vector<uint16_t> flat(size_t(w * h), 100);
    const auto moved = shifted(tex, w, h, -3, 2);
    RoiMatchFrames f;
    ASSERT_TRUE(f.set(4, {flat.data(), tex.data(), nullptr, nullptr}, {flat.data(), moved.data(), nullptr, nullptr}, w,
                      rectT<int>(0, 0, w, h)));
    EXPECT_EQ(f.refAt(5, 5), 100.0 + tex[size_t(5 * w + 5)]);
    const RoiMatchResult r = roiMatchTemplate(f, rectT<int>(10, 10, 8, 8), false, 5, 0);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.origin, vec2<int>(7, 12));
}

TEST(RoiTrackMatch, EveryPixelTypeReadsItsValues)
{
    // A 4 x 2 plane with a row stride of 5 pixels; the value at (1, 1) is 7 (or -7 signed).
    struct Case {
        int type;
        double expect;
    };
    const Case cases[] = {{1, 7}, {2, 7}, {3, -7}, {4, 7}, {5, 7}, {6, -7}, {7, -7}};
    for (const Case& c : cases) {
        std::vector<unsigned char> buf(64, 0);
        const int at = (1 * 5 + 1);
        if (c.type == 1 || c.type == 7) {
            buf[size_t(at)] = c.type == 1 ? 7 : uint8_t(int8_t(-7));
        } else if (c.type == 6) {
            const float v = -7.0f;
            std::memcpy(&buf[size_t(at * 4)], &v, 4);
        } else {
            const int16_t v = c.type == 3 ? -7 : 7;
            std::memcpy(&buf[size_t(at * 2)], &v, 2);
        }
        RoiMatchFrames f;
        ASSERT_TRUE(f.set(c.type, {buf.data(), nullptr, nullptr, nullptr}, {buf.data(), nullptr, nullptr, nullptr}, 5,
                          rectT<int>(0, 0, 4, 2)))
            << c.type;
        EXPECT_EQ(f.refAt(1, 1), c.expect) << c.type;
        EXPECT_EQ(f.tgtRowSum(1, 0, 4), c.expect) << c.type;
    }
    RoiMatchFrames f;
    std::vector<unsigned char> buf(64, 0);
    EXPECT_FALSE(f.set(9, {buf.data(), nullptr, nullptr, nullptr}, {buf.data(), nullptr, nullptr, nullptr}, 4,
                       rectT<int>(0, 0, 4, 2)));
    EXPECT_FALSE(f.set(2, {nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}, 4,
                       rectT<int>(0, 0, 4, 2)));
}

TEST(RoiTrackMatch, TiesGoToTheFirstCandidateInScanOrder)
{
    // A vertical bar pattern repeats every 4 columns: candidates 4 apart score the same, and the
    // leftmost of the top row wins.
    const int w = 40, h = 20;
    std::vector<uint16_t> a(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = uint16_t(x % 4 == 0 ? 500 : 10);
    const RoiMatchFrames f = framesOf(a, a, w, h);
    const RoiMatchResult r = roiMatchTemplate(f, rectT<int>(16, 8, 4, 4), false, 8, 1);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.origin, vec2<int>(8, 0));
}

TEST(RoiTrackMatch, OvalRowSpans)
{
    struct Case {
        int w, h, k;
        bool oval;
        int first, end;
    };
    // 9 x 9: d = sqrt(64 - 4 (k - 4)^2) / 2 around column 4 (row 1: d = 2.65, columns 1 to 6).
    const Case cases[] = {
        {9, 9, 4, true, 0, 9},  {9, 9, 0, true, 4, 5}, {9, 9, 1, true, 1, 7}, {9, 9, 8, true, 4, 5},
        {9, 9, 0, false, 0, 9}, {7, 1, 0, true, 0, 7}, {1, 5, 2, true, 0, 1},
    };
    for (const Case& c : cases) {
        int a = -1, b = -1;
        roiMatchRowSpan(c.w, c.h, c.k, c.oval, &a, &b);
        EXPECT_EQ(a, c.first) << c.w << "x" << c.h << " row " << c.k;
        EXPECT_EQ(b, c.end) << c.w << "x" << c.h << " row " << c.k;
    }
}

TEST(RoiTrackMatch, NoPositionWhenTheTemplateCannotBeMatched)
{
    const int w = 30, h = 30;
    const auto a = texture(w, h, 11);
    const std::vector<uint16_t> flat(size_t(w * h), 42);
    const RoiMatchFrames f = framesOf(a, a, w, h);
    const RoiMatchFrames constant = framesOf(flat, a, w, h);
    struct Case {
        const RoiMatchFrames* f;
        rectT<int> t;
        int method;
    };
    const Case cases[] = {
        {&f, rectT<int>(40, 40, 5, 5), 1},      // outside the frame
        {&f, rectT<int>(5, 5, 0, 7), 1},        // no width
        {&constant, rectT<int>(5, 5, 6, 6), 0}, // a flat template: every covariance 0
        {&constant, rectT<int>(5, 5, 6, 6), 1},
    };
    for (const Case& c : cases) {
        const RoiMatchResult r = roiMatchTemplate(*c.f, c.t, false, 4, c.method);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.origin, vec2<int>(c.t.minX(), c.t.minY()));
    }
}

// A template larger than its window once used to leave the result undefined.
TEST(RoiTrackMatch, RegressionTemplateLargerThanTheFrameKeepsItsPlace)
{
    const int w = 20, h = 20;
    const auto a = texture(w, h, 13);
    const auto b = shifted(a, w, h, 1, 0);
    const RoiMatchFrames f = framesOf(a, b, w, h);
    // Reaching past every edge: matched by its part inside the frame, which fills the frame and
    // so has no room to move.
    const RoiMatchResult r = roiMatchTemplate(f, rectT<int>(-5, -5, 30, 30), false, 0, 1);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.origin, vec2<int>(-5, -5));
    // Reaching past the left edge only: the part inside follows the content.
    const auto c = shifted(a, w, h, 2, 1);
    const RoiMatchFrames g = framesOf(a, c, w, h);
    const RoiMatchResult q = roiMatchTemplate(g, rectT<int>(-3, 4, 10, 8), false, 3, 1);
    ASSERT_TRUE(q.found);
    EXPECT_EQ(q.origin, vec2<int>(-1, 5));
}

TEST(RoiTrackMatch, FlatTargetRegionsAreNoNormalisedCandidates)
{
    // The target is flat except for the content's new place; the normalised score skips the flat
    // windows (0/0) instead of letting them win.
    const int w = 30, h = 30;
    const auto a = texture(w, h, 17);
    std::vector<uint16_t> b(size_t(w * h), 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            b[size_t((12 + y) * w + 14 + x)] = a[size_t((10 + y) * w + 10 + x)];
    const RoiMatchFrames f = framesOf(a, b, w, h);
    const RoiMatchResult r = roiMatchTemplate(f, rectT<int>(10, 10, 6, 6), false, 5, 1);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.origin, vec2<int>(14, 12));
    EXPECT_TRUE(std::isfinite(r.score));
}

// The best position and score agree with numpy's Pearson correlation and covariance over every
// candidate of the window, on noisy data where the peak is not exact.
TEST(RoiTrackMatch, AgreesWithNumpyOnNoisyFrames)
{
    const int w = 36, h = 30;
    const auto a = texture(w, h, 21);
    auto b = shifted(a, w, h, 2, -3);
    const auto noise = texture(w, h, 77);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint16_t(b[i] + noise[i] % 1500);
    const RoiMatchFrames f = framesOf(a, b, w, h);
    const rectT<int> t(12, 11, 9, 7);
    QString sa, sb;
    for (size_t i = 0; i < a.size(); ++i) {
        sa += QString::number(a[i]) + ",";
        sb += QString::number(b[i]) + ",";
    }
    const char* script = R"(
import sys, numpy as np
w,h=36,30
A=np.array([float(x) for x in sys.argv[1].split(',') if x]).reshape(h,w)
B=np.array([float(x) for x in sys.argv[2].split(',') if x]).reshape(h,w)
l,t,tw,th,sw=12,11,9,7,4
T=A[t:t+th,l:l+tw].ravel()
out=[]
for method in (0,1):
    best=-1e21; pos=None
    for y in range(max(t-sw,0), min(t+th+sw,h)-th+1):
        for x in range(max(l-sw,0), min(l+tw+sw,w)-tw+1):
            C=B[y:y+th,x:x+tw].ravel()
            s=np.cov(T,C,bias=True)[0,1] if method==0 else np.corrcoef(T,C)[0,1]
            if s>best: best=s; pos=(x,y)
    out.append('%d %d %.17g'%(pos[0],pos[1],best))
print(';'.join(out))
)";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", QString::fromUtf8(script), sa, sb});
    ASSERT_TRUE(py.waitForFinished(120000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList parts = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(';');
    ASSERT_EQ(parts.size(), 2);
    for (int method = 0; method < 2; ++method) {
        const QStringList v = parts[method].split(' ');
        ASSERT_EQ(v.size(), 3);
        const RoiMatchResult r = roiMatchTemplate(f, t, false, 4, method);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.origin, vec2<int>(v[0].toInt(), v[1].toInt())) << "method " << method;
        EXPECT_NEAR(r.score, v[2].toDouble(), 1e-9 * std::max(1.0, std::abs(v[2].toDouble()))) << "method " << method;
    }
}
