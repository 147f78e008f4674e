// The tomography section: its size and rows in z and time mode, the tilt ramps and edges, the
// title and plane band, the bilinear sampling (against scipy's map_coordinates), and the
// sampling at a row's end that must not reach into the next row.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/Tomography.h"
#include "image/core/DispLutRecord.h"
#include "core/saturatingCast.h"

#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <random>
#include <vector>

namespace {

TomographySource tomoSource(int64_t z, int64_t frames)
{
    TomographySource s;
    s.zCount = z;
    s.frameCount = frames;
    s.subregion0 = rectT<int>(0, 0, 64, 64);
    s.pixelCount = 64 * 64;
    s.name = "stack";
    return s;
}

// A w x h stack of `z` planes (or `frames` frames) of 16-bit values f(x, y, plane or frame).
struct TomoStack : SeqImageOffline {
    TomoStack(int w, int h, int64_t frames, int64_t z, int pixelType, double (*f)(int, int, int64_t))
        : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), pixelType, w, h, 1, frames, z,
                                [=](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t fr = 0; fr < frames; ++fr)
                                        for (int64_t p = 0; p < z; ++p) {
                                            void* d = im->rawDataPtr(fr, 0, p);
                                            for (int y = 0; y < h; ++y)
                                                for (int x = 0; x < w; ++x) {
                                                    const double v = f(x, y, z > 1 ? p : fr);
                                                    if (pixelType == 6)
                                                        static_cast<float*>(d)[y * w + x] = float(v);
                                                    else
                                                        static_cast<uint16_t*>(d)[y * w + x] = uint16_t(v);
                                                }
                                        }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

double tomoRamp(int x, int y, int64_t p) { return 3.0 * x + 7.0 * y + 100.0 * double(p); }

} // namespace

TEST(Tomography, sizeAndRowsFollowTheModeAndTilt)
{
    const struct {
        int64_t z, frames;
        double length, pitch;
        statusT status;
        int32_t width, rows, binY;
        bool zMode, tilted;
    } cases[] = {
        {5, 1, 10.0, 0, 0, 40, 5, 4, true, false},
        {5, 1, 10.3, 10, 0, 41, 20, 1, true, true},
        {1, 10, 7.6, 0, 0, 30, 10, 4, false, false},
        {1, 10, 7.6, 10, 0, 30, 10, 4, false, false},  // the pitch does nothing in time mode
        {5, 1, 0.2, 0, 256, 0, 0, 0, false, false},    // shorter than a quarter pixel
        {1, 1, 10.0, 0, 256, 0, 0, 0, false, false},   // neither planes nor frames
    };
    for (const auto& c : cases) {
        TomographySection s;
        s.pitchDegrees = c.pitch;
        const statusT st = s.prepare(tomoSource(c.z, c.frames), vec2<double>(3, 5), vec2<double>(3 + c.length, 5));
        EXPECT_EQ(st, c.status) << c.z << " " << c.length;
        if (st != 0)
            continue;
        EXPECT_EQ(s.width, c.width) << c.length;
        EXPECT_EQ(s.rows, c.rows);
        EXPECT_EQ(s.binning.y, c.binY);
        EXPECT_EQ(s.zMode, c.zMode);
        EXPECT_EQ(s.tilted, c.tilted);
    }
}

TEST(Tomography, titleGivesUnbinnedEnds)
{
    TomographySource src = tomoSource(3, 1);
    src.binning = vec2<int>(2, 2);
    TomographySection s;
    ASSERT_EQ(s.prepare(src, vec2<double>(10, 20), vec2<double>(30, 40)), 0);
    EXPECT_EQ(s.title, "stack (20 40)-(60 80)");
}

TEST(Tomography, tiltRampsAndEdgesOfAHorizontalLine)
{
    TomographySource src = tomoSource(5, 1);
    src.currentPlane = 2;
    TomographySection s;
    s.pitchDegrees = 30;
    ASSERT_EQ(s.prepare(src, vec2<double>(4, 10), vec2<double>(14, 10)), 0);
    const double t = std::tan(M_PI / 6);
    const double d = 2 * 4, h = 20;
    // Row d (the current plane's first row) is not shifted; row 0 lies d rows up, the last row below.
    EXPECT_NEAR(s.shiftY.at(0), d * t, 1e-12);
    EXPECT_NEAR(s.shiftY.at(int64_t(d)), d * t - d * (h - 1) * t / h, 1e-12);
    EXPECT_NEAR(s.shiftY.at(20), -(h - d - 1) * t, 1e-12);
    EXPECT_NEAR(s.shiftX.at(7), 0.0, 1e-12);
    EXPECT_NEAR(s.edgeTop[0].y, 10 + d * t, 1e-12);
    EXPECT_NEAR(s.edgeBottom[1].y, 10 - (h - d - 1) * t, 1e-12);
    EXPECT_NEAR(s.edgeBottom[1].x, 14, 1e-12);
    const vec2<int64_t> band = s.currentPlaneBand(src);
    EXPECT_EQ(band.x, 8);
    EXPECT_EQ(band.y, 12);
    TomographySection flat;
    ASSERT_EQ(flat.prepare(src, vec2<double>(4, 10), vec2<double>(14, 10)), 0);
    EXPECT_EQ(flat.currentPlaneBand(src).x, 8);  // one binned row drawn 4 tall
    EXPECT_EQ(flat.currentPlaneBand(src).y, 12);
}

TEST(Tomography, aspectAndScaleFromTheCalibration)
{
    TomographySource src = tomoSource(4, 1);
    src.pixelWidth = 0.5;
    src.zInterval = 2.0;
    TomographySection s;
    ASSERT_EQ(s.prepare(src, vec2<double>(0, 0), vec2<double>(8, 0)), 0);
    EXPECT_DOUBLE_EQ(s.umPerPixel, 0.125);
    EXPECT_DOUBLE_EQ(s.rowSize, 2.0);       // 4 x 2 µm / 4
    EXPECT_EQ(s.aspect, 1600);              // 2 / 0.125 x 100
    src.zInterval = 0;
    ASSERT_EQ(s.prepare(src, vec2<double>(0, 0), vec2<double>(8, 0)), 0);
    EXPECT_EQ(s.aspect, -1);
}

TEST(Tomography, samplingEdgesAndTruncation)
{
    // 3 x 2 plane: 1 2 3 / 4 5 6.
    const int16_t plane[6] = {1, 2, 3, 4, 5, 6};
    const struct {
        double x, y;
        int16_t want;
    } cases[] = {
        {2, 1, 6},      // the very last pixel returns itself
        {0, 0, 1},
        {0.5, 0, 1},    // (1 + 2) / 2 = 1.5 truncated
        {-0.5, 0, 0},   // half of pixel 0 only
        {2.5, 1, 3},    // half of the last pixel only
    };
    for (const auto& c : cases) {
        const vec2<double> pos(c.x, c.y);
        int16_t out = -99;
        tomographyInterpolateRow(3, &out, plane, &pos, 1, 6, vec2<double>(0, 0), 3);
        EXPECT_EQ(out, c.want) << c.x << "," << c.y;
    }
    // Truncation toward zero for signed types, none for floats.
    const int16_t neg[4] = {-2, -4, -2, -4};
    const vec2<double> mid(0.45, 0);
    int16_t o16 = 0;
    tomographyInterpolateRow(3, &o16, neg, &mid, 1, 4, vec2<double>(0, 0), 2);
    EXPECT_EQ(o16, -2);  // -2.9
    const float fl[4] = {2, 4, 2, 4};
    float of = 0;
    tomographyInterpolateRow(6, &of, fl, &mid, 1, 4, vec2<double>(0, 0), 2);
    EXPECT_FLOAT_EQ(of, 2.9f);
    int16_t p16 = 0;
    const int16_t pos16[4] = {2, 4, 2, 4};
    tomographyInterpolateRow(3, &p16, pos16, &mid, 1, 4, vec2<double>(0, 0), 2);
    EXPECT_EQ(p16, 2);   // 2.9
    const uint8_t big[4] = {255, 255, 255, 255};
    uint8_t o8 = 0;
    tomographyInterpolateRow(1, &o8, big, &mid, 1, 4, vec2<double>(0, 0), 2);
    EXPECT_EQ(o8, 255);  // no wrap at the top of the range
}

// Regression: a sample past the right end of a row took the first pixel of the next row as its
// right neighbour.
TEST(Tomography, sampleAtRowEndDoesNotReadNextRow)
{
    const uint16_t plane[6] = {10, 10, 10, 1000, 1000, 1000};
    const vec2<double> pos(2.5, 0);
    uint16_t out = 0;
    tomographyInterpolateRow(2, &out, plane, &pos, 1, 6, vec2<double>(0, 0), 3);
    EXPECT_EQ(out, 5);  // half of pixel (2, 0); the right neighbour is outside the row
}

namespace {

// The sampling written the plain way: every neighbour tested against the plane, floor, and the
// saturating truncation for integers.
template <typename T>
T tomoReferenceSample(const T* src, int64_t w, int64_t h, double x, double y)
{
    auto at = [&](int64_t c, int64_t r) -> double {
        return c < 0 || c >= w || r < 0 || r >= h ? 0.0 : double(src[r * w + c]);
    };
    double v = 0;
    if (std::isfinite(x) && std::isfinite(y) && std::abs(x) < 1e15 && std::abs(y) < 1e15) {
        const double fx = std::floor(x), fy = std::floor(y), ax = x - fx, ay = y - fy;
        const auto cx = int64_t(fx), cy = int64_t(fy);
        v = at(cx, cy) * (1 - ax) * (1 - ay) + at(cx + 1, cy) * ax * (1 - ay) + at(cx, cy + 1) * (1 - ax) * ay +
            at(cx + 1, cy + 1) * ax * ay;
    }
    if constexpr (std::is_floating_point_v<T>)
        return T(v);
    else
        return saturatingTrunc<T>(v);
}

template <typename T>
void tomoCompareWithReference(int pixelType, double lo, double hi)
{
    const int64_t w = 13, h = 9;
    std::mt19937 gen(uint32_t(pixelType) * 7 + 3);
    std::uniform_real_distribution<double> val(lo, hi);
    std::vector<T> plane(size_t(w * h));
    for (T& v : plane)
        v = T(val(gen));
    // The extremes of the type on one row, so saturation and the top of the range are met.
    plane[0] = T(lo), plane[1] = T(hi), plane[size_t(w)] = T(hi), plane[size_t(w) + 1] = T(hi);
    std::uniform_real_distribution<double> rx(-2.0, double(w) + 1.0), ry(-2.0, double(h) + 1.0);
    std::vector<vec2<double>> pos(3000);
    for (auto& p : pos)
        p = vec2<double>(rx(gen), ry(gen));
    // On the edges and corners exactly, at whole pixels, and positions that are not numbers.
    const double special[][2] = {{0, 0},           {double(w - 1), 0}, {0, double(h - 1)}, {double(w - 1), double(h - 1)},
                                 {double(w - 2), 3}, {3, double(h - 2)}, {-0.0, 2},          {5, 5},
                                 {NAN, 1},          {1, INFINITY},      {-1e300, 2},        {double(w) - 1.5, double(h) - 1.5}};
    for (size_t i = 0; i < std::size(special); ++i)
        pos[i] = vec2<double>(special[i][0], special[i][1]);
    const vec2<double> shifts[] = {{0, 0}, {0.375, -0.25}, {-3, 1.5}};
    for (const auto& sh : shifts) {
        std::vector<T> out(pos.size());
        tomographyInterpolateRow(pixelType, out.data(), plane.data(), pos.data(), int64_t(pos.size()), w * h, sh, w);
        for (size_t i = 0; i < pos.size(); ++i) {
            const T want = tomoReferenceSample(plane.data(), w, h, pos[i].x + sh.x, pos[i].y + sh.y);
            if constexpr (std::is_floating_point_v<T>)
                ASSERT_TRUE(out[i] == want || (std::isnan(out[i]) && std::isnan(want)))
                    << pixelType << " at " << pos[i].x << "," << pos[i].y;
            else
                ASSERT_EQ(out[i], want) << pixelType << " at " << pos[i].x << "," << pos[i].y;
        }
    }
}

} // namespace

// The sampling's path for samples inside the plane gives exactly what the checked one does,
// for every pixel type, inside, on and past the edges.
TEST(Tomography, samplingEqualsThePlainCheckedSampling)
{
    tomoCompareWithReference<uint8_t>(1, 0, 255);
    tomoCompareWithReference<int8_t>(7, -128, 127);
    tomoCompareWithReference<int16_t>(3, -32768, 32767);
    tomoCompareWithReference<uint16_t>(2, 0, 65535);
    tomoCompareWithReference<float>(6, -1e6, 1e6);
}

TEST(Tomography, samplingMatchesScipyMapCoordinates)
{
    const int w = 9, h = 7;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> val(-50, 50);
    std::uniform_real_distribution<double> randX(-1.5, w + 0.5), randY(-1.5, h + 0.5);
    std::vector<float> plane(size_t(w * h));
    for (float& v : plane)
        v = val(gen);
    std::vector<vec2<double>> pos(200);
    for (auto& p : pos)
        p = vec2<double>(randX(gen), randY(gen));
    const vec2<double> shift(0.25, -0.125);
    std::vector<float> out(pos.size());
    tomographyInterpolateRow(6, out.data(), plane.data(), pos.data(), int64_t(pos.size()), w * h, shift, w);

    QString vs, xs, ys;
    for (float v : plane)
        vs += QString::number(double(v), 'g', 9) + ",";
    for (const auto& p : pos) {
        xs += QString::number(p.x + shift.x, 'g', 17) + ",";
        ys += QString::number(p.y + shift.y, 'g', 17) + ",";
    }
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, numpy as np\n"
              "from scipy import ndimage\n"
              "f=lambda s:[float(v) for v in s.split(',') if v]\n"
              "a=np.array(f(sys.argv[1]),dtype=np.float32).astype(float).reshape(int(sys.argv[4]),int(sys.argv[5]))\n"
              "r=ndimage.map_coordinates(a,[f(sys.argv[3]),f(sys.argv[2])],order=1,mode='grid-constant',cval=0.0)\n"
              "print(' '.join(repr(float(v)) for v in r))\n",
              vs, xs, ys, QString::number(h), QString::number(w)});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList rs = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(rs.size(), int(pos.size()));
    for (size_t i = 0; i < pos.size(); ++i)
        EXPECT_NEAR(out[i], rs[int(i)].toDouble(), 1e-3) << pos[i].x << "," << pos[i].y;
}

TEST(Tomography, zStackSectionHoldsThePlanesAlongTheLine)
{
    TomoStack img(16, 12, 1, 3, 2, tomoRamp);
    TomographySection s;
    ASSERT_EQ(s.resample(&img, vec2<double>(2, 5), vec2<double>(6, 5)), 0);
    ASSERT_EQ(s.width, 16);
    ASSERT_EQ(s.rows, 3);
    ASSERT_EQ(s.data.size(), size_t(16 * 3 * 2));
    const auto* d = reinterpret_cast<const uint16_t*>(s.data.data());
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 16; ++i) {
            const double x = 2 + 4.0 * i / 16;
            EXPECT_EQ(d[r * 16 + i], uint16_t(std::trunc(3 * x + 35 + 100 * r))) << r << " " << i;
        }
}

TEST(Tomography, tiltedRowsSampleTheirPlaneShiftedByTheRamp)
{
    TomoStack img(16, 40, 1, 3, 6, tomoRamp);
    img.currentZ = 1;
    TomographySection s;
    s.pitchDegrees = 20;
    ASSERT_EQ(s.resample(&img, vec2<double>(2, 20), vec2<double>(10, 20)), 0);
    ASSERT_EQ(s.rows, 12);
    const auto* d = reinterpret_cast<const float*>(s.data.data());
    for (int r = 0; r < 12; ++r) {
        const double y = 20 + s.shiftY.at(r);
        for (int i = 0; i < s.width; i += 5) {
            const double x = 2 + 8.0 * i / s.width;
            EXPECT_NEAR(d[r * s.width + i], 3 * x + 7 * y + 100 * (r / 4), 1e-3) << r << " " << i;
        }
    }
}

TEST(Tomography, timeSeriesRowsAreTheFrames)
{
    TomoStack img(8, 8, 10, 1, 2, tomoRamp);
    TomographySection s;
    s.pitchDegrees = 15;
    ASSERT_EQ(s.resample(&img, vec2<double>(1, 2), vec2<double>(1, 6)), 0);
    EXPECT_FALSE(s.zMode);
    ASSERT_EQ(s.rows, 10);
    const auto* d = reinterpret_cast<const uint16_t*>(s.data.data());
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(d[r * s.width], uint16_t(3 + 14 + 100 * r)) << r;
}

// Regression: a time series with a leading dark frame took the dark frame for its first row; the
// rows are the data frames only (here frames 1 to 9).
TEST(Tomography, RegressionTimeSeriesRowsLeaveTheDarkFrameOut)
{
    TomoStack img(8, 8, 10, 1, 2, tomoRamp);
    img.stored.frameLayoutFlags = 0x1;
    TomographySection s;
    ASSERT_EQ(s.resample(&img, vec2<double>(1, 2), vec2<double>(1, 6)), 0);
    ASSERT_EQ(s.rows, 9);
    const auto* d = reinterpret_cast<const uint16_t*>(s.data.data());
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(d[r * s.width], uint16_t(3 + 14 + 100 * (r + 1))) << r;
    // A dark frame and one data frame make no time series.
    TomoStack two(8, 8, 2, 1, 2, tomoRamp);
    two.stored.frameLayoutFlags = 0x1;
    EXPECT_EQ(s.resample(&two, vec2<double>(1, 2), vec2<double>(1, 6)), 256);
}

// The section's document holds the section: a z-stack cut along a slanted line, read back from
// the document's frame, equals numpy's bilinear sampling of every plane along the same line (a
// quarter-pixel step, neighbours outside the plane 0, truncated into 16 bits).
TEST(Tomography, sectionDocumentEqualsNumpysSamplingOfTheStackAlongTheLine)
{
    const int w = 24, h = 20, planes = 6;
    static std::vector<uint16_t> values;
    values.assign(size_t(w * h * planes), 0);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> val(0, 60000);
    for (uint16_t& v : values)
        v = uint16_t(val(gen));
    TomoStack img(w, h, 1, planes, 2, [](int x, int y, int64_t p) { return double(values[size_t((p * 20 + y) * 24 + x)]); });
    const vec2<double> p0(3.3, 4.6), p1(19.1, 14.2);
    TomographySection s;
    ASSERT_EQ(s.resample(&img, p0, p1), 0);
    SeqImageOffline doc(1);
    ASSERT_EQ(tomographyFillImage(s, doc), 0);
    ASSERT_EQ(doc.frameCount, 1);
    ASSERT_EQ(doc.fullRect.s.x, s.width);
    ASSERT_EQ(doc.fullRect.s.y, planes * 4);   // each plane one binned row, four pixels tall
    ASSERT_EQ(doc.binning.y, 4);
    EXPECT_EQ(doc.windowTitle, s.title);
    const auto* got = static_cast<const uint16_t*>(doc.rawDataPtr(0, 0, 0));
    ASSERT_NE(got, nullptr);

    QString vs;
    for (uint16_t v : values)
        vs += QString::number(v) + ",";
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, numpy as np\n"
              "a=np.array([int(v) for v in sys.argv[1].split(',') if v],dtype=np.float64).reshape(6,20,24)\n"
              "x0,y0,x1,y1=map(float,sys.argv[2:6])\n"
              "W=int(np.hypot(x1-x0,y1-y0)*4)\n"
              "i=np.arange(W)\n"
              "x=x0+(x1-x0)*i/W; y=y0+(y1-y0)*i/W\n"
              "fx=np.floor(x).astype(int); fy=np.floor(y).astype(int); ax=x-fx; ay=y-fy\n"
              "p=np.pad(a,((0,0),(1,1),(1,1)))\n"
              "g=lambda dy,dx: p[:,fy+1+dy,fx+1+dx]\n"
              "r=g(0,0)*(1-ax)*(1-ay)+g(0,1)*ax*(1-ay)+g(1,0)*(1-ax)*ay+g(1,1)*ax*ay\n"
              "print(W); print(' '.join(str(int(v)) for v in np.trunc(r).ravel()))\n",
              vs, QString::number(p0.x, 'g', 17), QString::number(p0.y, 'g', 17), QString::number(p1.x, 'g', 17),
              QString::number(p1.y, 'g', 17)});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split('\n');
    ASSERT_EQ(out.size(), 2);
    ASSERT_EQ(out[0].toInt(), s.width);
    const QStringList ref = out[1].split(' ');
    ASSERT_EQ(ref.size(), planes * s.width);
    int differ = 0;
    for (int r = 0; r < planes; ++r)
        for (int i = 0; i < s.width; ++i) {
            const int want = ref[r * s.width + i].toInt(), have = got[r * s.width + i];
            // Truncation may fall either side of a whole number the two sums reach differently.
            EXPECT_LE(std::abs(want - have), 1) << r << " " << i;
            differ += want != have;
        }
    EXPECT_LE(differ, 2);
}

// The section's document is calibrated from its source: µm per pixel along the line (a quarter
// of the source's), the rows as far apart as the planes (or their share under a tilt), the
// y-ratio drawing them so, and the source's scale-bar length; a source without a pixel size
// leaves the section uncalibrated.
TEST(Tomography, sectionDocumentTakesTheSourcesPixelSizeAndZInterval)
{
    const struct {
        const char* name;
        float pixelUm, zUm;
        vec2<int> binning;
        double pitch;
        float wantPixelUm;
        double wantRowUm;   // µm per written (binned) row; 0: not known
        int wantYRatio;     // 0: left as it was
    } cases[] = {
        {"calibrated", 0.5f, 2.0f, {1, 1}, 0, 0.125f, 2.0, 1600},
        {"binned source", 0.25f, 1.5f, {2, 2}, 0, 0.125f, 1.5, 1200},
        {"tilted", 0.5f, 2.0f, {1, 1}, 45, 0.125f, 2.0 / 4 / std::cos(M_PI / 4), 565},
        {"no z interval", 0.5f, -1.0f, {1, 1}, 0, 0.125f, 0, 0},
        {"no pixel size", 0.0f, 2.0f, {1, 1}, 0, 0.0f, 0, 800},
    };
    for (const auto& c : cases) {
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(c.binning, 2, 32, 24, 1, 1, 4, nullptr, nullptr, 0), 0) << c.name;
        img.pixelSizeUm = c.pixelUm;
        img.stored.zIntervalUm = c.zUm;
        img.scaleLength = 25.0f;
        TomographySection s;
        s.pitchDegrees = c.pitch;
        ASSERT_EQ(s.resample(&img, vec2<double>(1, 2), vec2<double>(12, 9)), 0) << c.name;
        SeqImageOffline doc(1);
        ASSERT_EQ(tomographyFillImage(s, doc), 0) << c.name;
        EXPECT_FLOAT_EQ(doc.pixelSizeUm, c.wantPixelUm) << c.name;
        EXPECT_FLOAT_EQ(doc.scaleLength, 25.0f) << c.name;
        EXPECT_EQ(doc.stored.yRatio, c.wantYRatio) << c.name;
        if (c.wantRowUm > 0) {
            // A written row: the document's pixel height (aspect x width) times its vertical binning.
            const double rowUm = double(doc.pixelSizeUm > 0 ? doc.pixelSizeUm : 0.25f * float(c.binning.x)) *
                                 doc.pixelAspectRatio * doc.binning.y;
            EXPECT_NEAR(rowUm, c.wantRowUm, 1e-6) << c.name;
        }
    }
}

// Filling again keeps the document's display settings (the user's) and its storage while the
// layout holds, and lays it out anew, still keeping them, when the line or the tilt changes it.
TEST(Tomography, refillKeepsTheDisplayAndFollowsTheLayout)
{
    TomoStack img(16, 12, 1, 3, 2, tomoRamp);
    TomographySection s;
    ASSERT_EQ(s.resample(&img, vec2<double>(2, 5), vec2<double>(6, 5)), 0);
    SeqImageOffline doc(1);
    ASSERT_EQ(tomographyFillImage(s, doc), 0);
    DispLutRecord* r = doc.dispModeLutRecord(0, doc.getDispMode());
    ASSERT_NE(r, nullptr);
    r->dispMin = 7;
    r->dispMax = 77;
    const void* storage = doc.rawDataPtr(0, 0, 0);
    img.currentZ = 1;
    ASSERT_EQ(s.resample(&img, vec2<double>(2, 6), vec2<double>(6, 6)), 0);
    ASSERT_EQ(tomographyFillImage(s, doc), 0);
    EXPECT_EQ(doc.rawDataPtr(0, 0, 0), storage);
    EXPECT_EQ(static_cast<const uint16_t*>(doc.rawDataPtr(0, 0, 0))[0], uint16_t(3 * 2 + 7 * 6));
    s.pitchDegrees = 10;
    ASSERT_EQ(s.resample(&img, vec2<double>(2, 6), vec2<double>(10, 6)), 0);
    ASSERT_EQ(tomographyFillImage(s, doc), 0);
    EXPECT_EQ(doc.fullRect.s.x, 32);
    EXPECT_EQ(doc.fullRect.s.y, 12);
    EXPECT_EQ(doc.binning.y, 1);
    r = doc.dispModeLutRecord(0, doc.getDispMode());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dispMin, 7);
    EXPECT_EQ(r->dispMax, 77);
    // Nothing to show: 256, the document as it was.
    TomographySection empty;
    EXPECT_EQ(tomographyFillImage(empty, doc), 256);
    EXPECT_EQ(doc.fullRect.s.x, 32);
}

// Regression: a sparse image keeps only its listed pixels in each plane, yet the section took
// the whole frame's width x height as the plane's pixel count and read far past each plane (past
// the buffer in the last frame). Samples beyond the listed pixels count 0; those within read the
// listed values by their index.
TEST(Tomography, RegressionSparseSourceReadsOnlyItsListedPixels)
{
    constexpr int kPoints = 20, kFrames = 3;
    SeqImageOffline img(1);
    img.stored.sparsePixN = kPoints;
    for (int k = 0; k < kPoints; ++k)
        img.sparsePixels.insert(img.sparsePixels.end(), {uint16_t(k % 16), uint16_t(k / 16), 0});
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 16, 16, 1, kFrames, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t fr = 0; fr < kFrames; ++fr) {
                                        auto* d = static_cast<uint16_t*>(im->rawDataPtr(fr, 0, 0));
                                        for (int k = 0; k < kPoints; ++k)
                                            d[k] = uint16_t(1000 * (fr + 1) + k);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    ASSERT_EQ(img.planeBytes(), size_t(kPoints * 2));
    TomographySection s;
    // Row 0 from x 2 to 6 lies among the listed pixels; row 10 lies beyond them all.
    ASSERT_EQ(s.resample(&img, vec2<double>(2, 0), vec2<double>(6, 0)), 0);
    ASSERT_EQ(s.rows, kFrames);
    ASSERT_EQ(s.width, 16);
    const auto* d = reinterpret_cast<const uint16_t*>(s.data.data());
    for (int r = 0; r < kFrames; ++r)
        for (int i = 0; i < 16; ++i) {
            const double x = 2 + 4.0 * i / 16;
            EXPECT_EQ(d[r * 16 + i], uint16_t(std::trunc(1000.0 * (r + 1) + x))) << r << " " << i;
        }
    // Row 1 holds listed pixels 16 to 19 only: a line over them reads them.
    ASSERT_EQ(s.resample(&img, vec2<double>(0, 1), vec2<double>(3, 1)), 0);
    ASSERT_EQ(s.width, 12);
    d = reinterpret_cast<const uint16_t*>(s.data.data());
    for (int r = 0; r < kFrames; ++r)
        for (int i = 0; i < 12; ++i) {
            const double x = 3.0 * i / 12;
            EXPECT_EQ(d[r * 12 + i], uint16_t(std::trunc(1000.0 * (r + 1) + 16 + x))) << r << " " << i;
        }
    ASSERT_EQ(s.resample(&img, vec2<double>(2, 10), vec2<double>(6, 10)), 0);
    d = reinterpret_cast<const uint16_t*>(s.data.data());
    for (int n = 0; n < kFrames * 16; ++n)
        EXPECT_EQ(d[n], 0) << n;
}

// A section without tilt works out each point's neighbours and weights once for all its planes:
// every sample of every plane, for each pixel type, equals the row sampling's, on a line that
// starts inside the plane and runs out past its edge (the points there take the checked road).
TEST(Tomography, untiltedSectionEqualsTheRowSamplingOfEachPlane)
{
    const int w = 23, h = 17, planes = 5;
    struct Case {
        int pixelType;
        size_t bytes;
    };
    for (const Case c : {Case{1, 1}, Case{7, 1}, Case{3, 2}, Case{2, 2}, Case{6, 4}}) {
        std::vector<uint8_t> values(size_t(w * h * planes) * c.bytes);
        std::mt19937 gen(uint32_t(11 + c.pixelType));
        std::uniform_int_distribution<int> byte(0, 255);
        for (uint8_t& b : values)
            b = uint8_t(byte(gen));
        if (c.pixelType == 6) {   // floats of a sane size, not random bit patterns
            std::uniform_real_distribution<float> val(-500.0f, 500.0f);
            for (size_t i = 0; i < values.size() / 4; ++i) {
                const float f = val(gen);
                std::memcpy(values.data() + 4 * i, &f, 4);
            }
        }
        const size_t planeBytes = size_t(w * h) * c.bytes;
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), c.pixelType, w, h, 1, 1, planes,
                                    [&](SeqImageOnDisk* im) -> statusT {
                                        for (int p = 0; p < planes; ++p)
                                            std::memcpy(im->rawDataPtr(0, 0, p), values.data() + size_t(p) * planeBytes,
                                                        planeBytes);
                                        return 0;
                                    },
                                    nullptr, 0),
                  0)
            << c.pixelType;
        const vec2<double> p0(2.3, 3.7), p1(29.6, 21.2);   // beyond the right and lower edges
        TomographySection s;
        ASSERT_EQ(s.resample(&img, p0, p1), 0) << c.pixelType;
        ASSERT_EQ(s.rows, planes);
        std::vector<vec2<double>> pos(size_t(s.width));
        for (int32_t i = 0; i < s.width; ++i)
            pos[size_t(i)] = vec2<double>(p0.x + (p1.x - p0.x) * i / s.width, p0.y + (p1.y - p0.y) * i / s.width);
        std::vector<uint8_t> row(size_t(s.width) * c.bytes);
        int edgePoints = 0;
        for (const auto& q : pos)
            edgePoints += q.x >= w - 1 || q.y >= h - 1;
        EXPECT_GT(edgePoints, 10);
        for (int p = 0; p < planes; ++p) {
            tomographyInterpolateRow(c.pixelType, row.data(), values.data() + size_t(p) * planeBytes, pos.data(),
                                     s.width, w * h, vec2<double>(0, 0), w);
            EXPECT_EQ(std::memcmp(row.data(), s.data.data() + size_t(p) * row.size(), row.size()), 0)
                << "pixel type " << c.pixelType << ", plane " << p;
        }
    }
}
