// Image arithmetic between two images: operators with factors and offset, formulas of p and q,
// frame choice, format check and the result image.
#include "sequence/core/Calc2images.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/sequence/core/imageWindowSpy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<SeqImageOffline> calcImage(int w, int h, int frames, const std::function<double(int, int, int)>& v,
                                           const char* id, int binning = 1)
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(binning, 1), 2, w, h, 1, frames, 1,
                                 [&](SeqImageOnDisk* im) {
                                     for (int f = 0; f < frames; ++f) {
                                         auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                         for (int y = 0; y < h; ++y)
                                             for (int x = 0; x < w; ++x)
                                                 p[y * w + x] = uint16_t(v(f, x, y));
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    std::snprintf(img->dataID, sizeof img->dataID, "%s", id);
    img->timeStamps.resize(size_t(frames));
    for (int f = 0; f < frames; ++f)
        img->timeStamps[size_t(f)] = uint32_t(500 + f);
    return img;
}

std::vector<float> frameOf(SeqImageOffline* r, int64_t f)
{
    const auto* p = static_cast<const float*>(r->rawDataPtr(f, 0, 0));
    return std::vector<float>(p, p + r->pixelsPerFrame());
}

struct Made {
    statusT status = 0;
    std::unique_ptr<SeqImageOffline> image;
};

Made compute(SeqImageOnDisk* a, SeqImageOnDisk* b, const Calc2imagesSettings& s)
{
    Made m;
    SeqImageOffline* out = nullptr;
    m.status = calc2imagesCompute(a, b, s, &out);
    m.image.reset(out);
    return m;
}

TEST(Calc2images, OperatorsWithFactorsAndOffset)
{
    auto a = calcImage(4, 3, 1, [](int, int x, int y) { return 10 + x + 4 * y; }, "A");
    auto b = calcImage(4, 3, 1, [](int, int x, int) { return x == 2 ? 0 : 2 * x + 1; }, "B");
    Calc2imagesSettings s;
    s.operatorCode = 2;
    Made same = compute(a.get(), a.get(), s);
    ASSERT_EQ(same.status, 0);
    EXPECT_EQ(frameOf(same.image.get(), 0), std::vector<float>(12, 0.0f));
    EXPECT_EQ(same.image->pixelType, 6);
    EXPECT_EQ(same.image->windowTitle, QString("A vs A"));

    // Every pixel of B moved outside the region: 0 for every operator.
    s.offsetX = 4;
    for (int code = 1; code <= 7; ++code) {
        s.operatorCode = code;
        Made m = compute(a.get(), b.get(), s);
        ASSERT_EQ(m.status, 0);
        EXPECT_EQ(frameOf(m.image.get(), 0), std::vector<float>(12, 0.0f)) << "operator " << code;
    }
    // A / B with B = 0 at column 2 gives 0 there; factors scale, the offset reads B one column on.
    s.offsetX = 1;
    s.operatorCode = 4;
    s.factorA = 2.0;
    s.factorB = 0.5;
    Made div = compute(a.get(), b.get(), s);
    ASSERT_EQ(div.status, 0);
    const std::vector<float> d = frameOf(div.image.get(), 0);
    EXPECT_FLOAT_EQ(d[0], float(20.0 / 1.5));  // A(0,0) × 2 / (B(1,0) × 0.5)
    EXPECT_EQ(d[1], 0.0f);                     // B(2,0) = 0
    EXPECT_EQ(d[3], 0.0f);                     // B(4,0) outside
    EXPECT_FLOAT_EQ(d[6], float(2 * 16 / 3.5)); // A(2,1) × 2 / (B(3,1) × 0.5)

    // A vertical offset reads B's row above; the first row has none and gives 0.
    auto rows = calcImage(4, 3, 1, [](int, int x, int y) { return 100 * y + x; }, "R");
    s.offsetX = 0;
    s.offsetY = -1;
    s.operatorCode = 1;
    s.factorA = s.factorB = 1.0;
    Made up = compute(a.get(), rows.get(), s);
    ASSERT_EQ(up.status, 0);
    const std::vector<float> u = frameOf(up.image.get(), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(u[size_t(y * 4 + x)], y == 0 ? 0.0f : float(10 + x + 4 * y + 100 * (y - 1) + x)) << x << "," << y;
}

TEST(Calc2images, OperatorRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { int code; double a, b, expected; };
    for (const Case c : {Case{1, 2, 3, 5}, Case{2, 2, 3, -1}, Case{3, 2, 3, 6}, Case{4, 3, 0, 0}, Case{4, 3, -0.0, 0},
                         Case{5, 2, 3, 2.5}, Case{6, 2, 3, 3}, Case{6, 4, 3, 4}, Case{7, 2, 3, 2}, Case{6, nan, 3, 3},
                         Case{7, nan, 3, 3}}) {
        EXPECT_EQ(calc2imagesOperator(c.code, c.a, c.b), c.expected) << c.code;
    }
    EXPECT_TRUE(std::isnan(calc2imagesOperator(6, 3, nan)));
    EXPECT_TRUE(std::isnan(calc2imagesOperator(7, 3, nan)));
    EXPECT_TRUE(std::isnan(calc2imagesOperator(4, 3, nan)));
}

TEST(Calc2images, FormulaOfPAndQ)
{
    auto a = calcImage(3, 1, 1, [](int, int x, int) { return x + 1; }, "A");
    auto b = calcImage(3, 1, 1, [](int, int x, int) { return x; }, "B");
    Calc2imagesSettings s;
    s.useOperator = false;
    s.factorA = 10; // no factors and no offset in formula mode
    s.offsetX = 1;
    s.formula = "P * Q + p / q";
    Made m = compute(a.get(), b.get(), s);
    ASSERT_EQ(m.status, 0);
    // Column 0 divides by 0: the evaluation fails and the pixel is 0.
    EXPECT_EQ(frameOf(m.image.get(), 0), (std::vector<float>{0.0f, 2.0f + 2.0f, 6.0f + 1.5f}));
    s.formula = "p *";
    EXPECT_EQ(compute(a.get(), b.get(), s).status, 256);
}

// All frames only when both images have the same frame count above 1; otherwise the current
// frames, even with allFrames set.
TEST(Calc2images, FramesAndFormat)
{
    auto a = calcImage(2, 1, 3, [](int f, int x, int) { return 10 * f + x; }, "A");
    auto b = calcImage(2, 1, 3, [](int f, int, int) { return f; }, "B");
    auto c = calcImage(2, 1, 2, [](int f, int, int) { return 100 * f; }, "C");
    Calc2imagesSettings s;
    s.allFrames = true;
    Made all = compute(a.get(), b.get(), s);
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(all.image->frameCount, 3);
    EXPECT_EQ(frameOf(all.image.get(), 2), (std::vector<float>{22.0f, 23.0f}));
    EXPECT_EQ(all.image->timeStamps[2], 502u);

    a->setFrame(1, false);
    c->setFrame(1, false);
    Made current = compute(a.get(), c.get(), s);
    ASSERT_EQ(current.status, 0);
    ASSERT_EQ(current.image->frameCount, 1);
    EXPECT_EQ(frameOf(current.image.get(), 0), (std::vector<float>{110.0f, 111.0f}));

    auto wide = calcImage(3, 1, 1, [](int, int, int) { return 1; }, "W");
    auto binned = calcImage(2, 1, 1, [](int, int, int) { return 1; }, "X", 2);
    EXPECT_EQ(compute(a.get(), wide.get(), s).status, 256);
    EXPECT_EQ(compute(a.get(), binned.get(), s).status, 256);
}

// Regression: a result that no caller asked back (the menu command's) was handed to nobody and
// outlived its window at quit; it belongs to the window it opened in.
TEST(Calc2images, AResultNobodyKeepsIsHandedToItsWindow)
{
    ImageWindowSpy spy;
    auto a = calcImage(2, 1, 1, [](int, int x, int) { return x; }, "A");
    ASSERT_EQ(calc2imagesCompute(a.get(), a.get(), Calc2imagesSettings(), nullptr), 0);
    ASSERT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(spy.handed, spy.opened);
    delete dynamic_cast<SeqImageOnDisk*>(spy.opened[0]);
    // A caller that asks for the result keeps it.
    SeqImageOffline* kept = nullptr;
    ASSERT_EQ(calc2imagesCompute(a.get(), a.get(), Calc2imagesSettings(), &kept), 0);
    std::unique_ptr<SeqImageOffline> owned(kept);
    EXPECT_EQ(spy.handed.size(), 1u);
}

// Regression: the result window went 40 points up from A's window instead of down (the place is
// in the window layer's screen points, whose y runs down); it keeps A's size.
TEST(Calc2images, TheResultWindowOpens40PointsRightAndDownOfA)
{
    auto a = calcImage(2, 1, 1, [](int, int x, int) { return x; }, "A");
    a->windowRect = rectT<double>(100, 200, 300, 150);
    Made m = compute(a.get(), a.get(), Calc2imagesSettings());
    ASSERT_EQ(m.status, 0);
    ASSERT_TRUE(m.image->askedWindowPlace.has_value());
    const rectT<double> place = *m.image->askedWindowPlace;
    EXPECT_EQ(place.o.x, 140);
    EXPECT_EQ(place.o.y, 240);
    EXPECT_EQ(place.s.x, 300);
    EXPECT_EQ(place.s.y, 150);
}

} // namespace

// Regression: the result took A's display records but kept the colour table it had before (the
// records were copied without the table being chosen again), so it showed in grey.
TEST(Calc2images, TheResultShowsThroughTheColourTableOfA)
{
    auto a = calcImage(4, 3, 1, [](int, int x, int) { return 10 + x; }, "A");
    a->dispLut[0].lutID = 8007;
    a->applyDispModeLut();
    ASSERT_EQ(a->curLutID, 8007);
    Calc2imagesSettings s;
    s.operatorCode = 1;
    Made m = compute(a.get(), a.get(), s);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.image->curDispRecord->lutID, 8007);
    EXPECT_EQ(m.image->curLutID, 8007);
}

// Images whose frames carry no times (a time lapse read with no interval) give a result whose
// frames still stand apart, as theirs do.
TEST(Calc2images, FramesWithoutTimesStandApartInTheResult)
{
    auto a = calcImage(2, 1, 3, [](int f, int x, int) { return 10 * f + x; }, "A");
    auto b = calcImage(2, 1, 3, [](int f, int, int) { return f; }, "B");
    a->timeStamps.clear();
    b->timeStamps.clear();
    Calc2imagesSettings s;
    s.allFrames = true;
    Made all = compute(a.get(), b.get(), s);
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(all.image->frameCount, 3);
    for (int64_t f = 1; f < 3; ++f) {
        EXPECT_GT(all.image->frameTimeSec(f), all.image->frameTimeSec(f - 1)) << f;
        EXPECT_DOUBLE_EQ(all.image->frameTimeSec(f), a->frameTimeSec(f)) << f;
    }
}

// A binned image combined with itself: the result has A's binning and A's sub-region, in binned
// pixels as A holds them, and every pixel of it.
TEST(Calc2images, BinnedImageGivesAResultOfItsOwnFormat)
{
    auto a = calcImage(3, 2, 1, [](int, int x, int y) { return 1 + x + 10 * y; }, "A", 2);
    Calc2imagesSettings s;
    Made m = compute(a.get(), a.get(), s);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.image->binning.x, 2);
    EXPECT_EQ(m.image->binning.y, 1);
    const rectT<int> ra = a->subregionRect(0), rr = m.image->subregionRect(0);
    EXPECT_EQ(rr.o.x, ra.o.x);
    EXPECT_EQ(rr.o.y, ra.o.y);
    EXPECT_EQ(rr.s.x, ra.s.x);
    EXPECT_EQ(rr.s.y, ra.s.y);
    EXPECT_EQ(frameOf(m.image.get(), 0), (std::vector<float>{2, 4, 6, 22, 24, 26}));
}

namespace {

// The combined image belongs to A's recording: it takes A's record time, and when A has no data
// id the result's id is built from that time (yyMMddHHmm, local time), not from an empty one.
TEST(Calc2images, TheResultTakesTheRecordTimeOfA)
{
    auto a = calcImage(2, 1, 1, [](int, int x, int) { return x; }, "");
    auto b = calcImage(2, 1, 1, [](int, int x, int) { return x; }, "B");
    const time_t when = 1700000000; // 2023-11-14 22:13:20 UTC
    a->recordTimeSec = uint32_t(when);
    Calc2imagesSettings s;
    Made m = compute(a.get(), b.get(), s);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.image->recordTimeSec, uint32_t(when));
    std::tm local{};
    ASSERT_NE(localtime_r(&when, &local), nullptr);
    char expected[16] = {};
    ASSERT_EQ(std::strftime(expected, sizeof expected, "%y%m%d%H%M", &local), 10u);
    EXPECT_EQ(std::string(m.image->dataID), std::string(expected));
}

} // namespace
