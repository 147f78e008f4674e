// ROI means per channel and frame, backgrounds, and the whole time-course computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "sequence/measure/CalcMeanRec.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"

namespace {

constexpr int kW = 24, kH = 16;

// A 16-bit image of `channels` channels and `frames` frames filled with seeded random values.
void makeImage(SeqImageOffline& img, int channels, int frames, unsigned seed = 7)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kW, kH, channels, frames, 1,
                                [seed](SeqImageOnDisk* im) -> statusT {
                                    std::mt19937 rng(seed);
                                    std::uniform_int_distribution<int> d(0, 4000);
                                    for (int64_t f = 0; f < im->frameCount; ++f)
                                        for (int64_t c = 0; c < im->chanN; ++c) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                            for (int i = 0; i < kW * kH; ++i)
                                                p[i] = uint16_t(d(rng));
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

// The mean over the pixels whose top-left corner (x, y) satisfies `inside`, computed directly.
template <class Pred>
double directMean(SeqImageOffline& img, int64_t frame, int channel, Pred inside)
{
    const auto* p = static_cast<const uint16_t*>(img.rawDataPtr(frame, channel, 0));
    double sum = 0;
    int n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (inside(x, y)) {
                sum += p[y * kW + x];
                ++n;
            }
    return n ? sum / n : 0;
}

struct Recorder {
    std::vector<int64_t> commands;
    Recorder()
    {
        SeqImage::hooks().sendToChildWindows = [this](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
            commands.push_back(code);
        };
        installTimeCourseComputation();
    }
    ~Recorder() { SeqImage::hooks() = SeqImage::Hooks(); }
};

} // namespace

TEST(CalcMeanRec, FrameMeansPerChannelMatchDirectSums)
{
    SeqImageOffline img(1);
    makeImage(img, 2, 3);
    img.roiList.add(Roi(rectT<double>(2, 3, 5, 4)));
    img.roiList.add(Roi(rectT<double>(10, 1, 6, 7)));
    for (int64_t f = 0; f < 3; ++f) {
        for (int c = 0; c < 2; ++c)
            img.series[c].allocate(3, 2, true);
        CalcMeanRec rec;
        ASSERT_EQ(rec.setup(&img, f), 0);
        ASSERT_EQ(rec.calcRawMeans(), 0);
        for (int c = 0; c < 2; ++c) {
            const double a = directMean(img, f, c, [](int x, int y) { return x >= 2 && x < 7 && y >= 3 && y < 7; });
            const double b = directMean(img, f, c, [](int x, int y) { return x >= 10 && x < 16 && y >= 1 && y < 8; });
            EXPECT_FLOAT_EQ(img.series[c].arrays[0].at(0, f), float(a)) << f << " " << c;
            EXPECT_FLOAT_EQ(img.series[c].arrays[0].at(1, f), float(b)) << f << " " << c;
            EXPECT_EQ(img.series[c].arrays[1].at(0, f), 0.0f);   // no background method: 0
        }
    }
}

TEST(CalcMeanRec, OvalRoisAreMeasuredAsInscribedEllipses)
{
    SeqImageOffline img(1);
    makeImage(img, 1, 1);
    img.ovalRois = true;
    img.roiList.add(Roi(rectT<double>(4, 4, 5, 5)));
    img.series[0].allocate(1, 1, false);
    CalcMeanRec rec;
    ASSERT_EQ(rec.setup(&img, 0), 0);
    rec.calcRawMeans();
    // the 5 x 5 oval: row spans [2,2] [0,3] [0,4] [0,3] [2,2] from (4, 4)
    const int lo[5] = {2, 0, 0, 0, 2}, hi[5] = {2, 3, 4, 3, 2};
    const double expect = directMean(img, 0, 0, [&](int x, int y) {
        const int r = y - 4, c = x - 4;
        return r >= 0 && r < 5 && c >= lo[r] && c <= hi[r];
    });
    EXPECT_FLOAT_EQ(img.series[0].arrays[0].at(0, 0), float(expect));
}

TEST(CalcMeanRec, CutoffByPixelType)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 3, 1, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    p[0] = 10, p[1] = 20, p[2] = 30;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));
    CalcMeanRec rec;
    ASSERT_EQ(rec.setup(&img, 0), 0);
    rec.roiIndex = 0;
    rec.curRoi = rec.roiList.elementAt(0);
    CalcMeanRec::ChanT chan{img.rawDataPtr(0, 0, 0), 2, 0};
    struct Case {
        float cutoff;
        bool on;
        float mean;
    };
    for (const Case& c : {Case{15, false, 20}, Case{15, true, 25}, Case{40, true, 0}, Case{-5, true, 20}}) {
        chan.cutoff = c.cutoff;
        EXPECT_FLOAT_EQ(rec.roiMean(&chan, c.on, false), c.mean) << c.cutoff << " " << c.on;
    }
    // signed 16-bit: a negative threshold applies
    const int16_t s[3] = {-10, -3, 4};
    CalcMeanRec::ChanT sc{s, 3, -5};
    EXPECT_FLOAT_EQ(rec.roiMean(&sc, true, false), 0.5f);
    // float: a value that is not a number is left out by the cutoff, kept without it
    const float fl[3] = {1.0f, std::nanf(""), 3.0f};
    CalcMeanRec::ChanT fc{fl, 6, 0};
    EXPECT_FLOAT_EQ(rec.roiMean(&fc, true, false), 2.0f);
    EXPECT_TRUE(std::isnan(rec.roiMean(&fc, false, false)));
    // an unknown pixel type: 0
    CalcMeanRec::ChanT bad{s, 9, 0};
    EXPECT_EQ(rec.roiMean(&bad, false, false), 0.0f);
}

// Regression: the display minimum was cut to the width of the pixel's element before the dim
// pixels were left out, so 300 on an 8-bit image acted as 44 and 256 as 0 (every pixel counted),
// and -40,000 on signed 16-bit data as 25,536. A minimum beyond the type's range now leaves out
// every pixel (above it) or none (below it).
TEST(CalcMeanRec, RegressionCutoffBeyondThePixelTypesRangeKeepsItsValue)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 3, 1, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                    p[0] = 10, p[1] = 200, p[2] = 250;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));
    CalcMeanRec rec;
    ASSERT_EQ(rec.setup(&img, 0), 0);
    rec.selectRoi(0);
    const uint8_t u8[3] = {10, 200, 250};
    const uint16_t u16[3] = {100, 5000, 60000};
    const int16_t s16[3] = {-10, -3, 4};
    const int8_t s8[3] = {-100, 10, 100};
    struct Case {
        const void* data;
        int pixelType;
        float cutoff;
        float mean;
    } const cases[] = {
        {u8, 1, 300, 0},          {u8, 1, 256, 0},          {u8, 1, 255.9f, 0},   {u8, 1, 250, 250},
        {u8, 1, -5, 460 / 3.0f},  {u16, 2, 70000, 0},       {u16, 2, 65536, 0},   {u16, 4, 5000, 32500},
        {s16, 3, -40000, -3},     {s16, 3, 40000, 0},       {s8, 7, 200, 0},      {s8, 7, -200, 10 / 3.0f},
        {s8, 7, 128, 0},          {s8, 7, 10, 55},
    };
    for (const Case& c : cases) {
        CalcMeanRec::ChanT chan{c.data, c.pixelType, c.cutoff};
        EXPECT_FLOAT_EQ(rec.roiMean(&chan, true, false), c.mean) << "type " << c.pixelType << " cutoff " << c.cutoff;
    }

    // The ROI mean a time course and the information text read, with the display minimum typed
    // beyond the 8-bit range and dim pixels left out.
    img.ratio.cutoffDimmPixel = true;
    img.dispLut[0].dispMin = 300;
    EXPECT_EQ(roiMeanOfFrame(&img, 0, 0, 0, nullptr, 0), 0.0f);
    img.dispLut[0].dispMin = 200;
    EXPECT_FLOAT_EQ(roiMeanOfFrame(&img, 0, 0, 0, nullptr, 0), 225.0f);
}

// Regression: the dim-pixel cutoff took the display minimum from the copy the stored settings
// keep, which is brought up to date only when they are written: a minimum just set in the side
// panel (the display record the image shows) left the ROI means and time courses as they were.
TEST(CalcMeanRec, RegressionCutoffFollowsTheDisplayMinimumShownNow)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 3, 1, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    p[0] = 10, p[1] = 20, p[2] = 30;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));
    img.ratio.cutoffDimmPixel = true;
    img.stored.views[BioImage::kViewF1].dispMin = 0;   // the stored copy, not yet written anew
    img.dispLut[0].dispMin = 15;                       // what the image shows
    EXPECT_FLOAT_EQ(roiMeanOfFrame(&img, 0, 0, 0, nullptr, 0), 25.0f);
    img.series[0].allocate(1, 1, false);
    CalcMeanRec rec;
    ASSERT_EQ(rec.setup(&img, 0), 0);
    ASSERT_EQ(rec.calcRawMeans(), 0);
    EXPECT_FLOAT_EQ(img.series[0].arrays[0].at(0, 0), 25.0f);
}

TEST(CalcMeanRec, BackgroundMethods)
{
    SeqImageOffline img(1);
    makeImage(img, 2, 2);
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    img.roiList.add(Roi(rectT<double>(8, 8, 4, 4)));   // the background ROI with flag bit 1
    img.stored.frameLayoutFlags = 0x2;
    for (int c = 0; c < 2; ++c)
        img.series[c].allocate(2, 2, true);
    {
        CalcMeanRec rec;
        ASSERT_EQ(rec.setup(&img, 1), 0);
        EXPECT_TRUE(rec.bgIsLastRoi);
        rec.calcRawMeans();
    }
    for (int c = 0; c < 2; ++c) {
        const float bgMean = img.series[c].arrays[0].at(1, 1);
        EXPECT_EQ(img.series[c].arrays[1].at(0, 1), bgMean);
        EXPECT_EQ(img.series[c].arrays[1].at(1, 1), bgMean);   // its own mean
    }
    // a single ROI with flag bit 1 is no background ROI
    img.roiList.deleteAt(1);
    {
        CalcMeanRec rec;
        rec.setup(&img, 0);
        EXPECT_FALSE(rec.bgIsLastRoi);
    }
    // the fixed background wins, per channel
    img.stored.fixedBackgroundOn = true;
    img.stored.backgroundValue[0] = 11;
    img.stored.backgroundValue[1] = 22;
    for (int c = 0; c < 2; ++c)
        img.series[c].allocate(2, 1, true);
    CalcMeanRec rec;
    rec.setup(&img, 0);
    rec.calcRawMeans();
    EXPECT_EQ(img.series[0].arrays[1].at(0, 0), 11.0f);
    EXPECT_EQ(img.series[1].arrays[1].at(0, 0), 22.0f);
}

TEST(CalcMeanRec, ShapeChangingRoiIsLocatedPerFrame)
{
    SeqImageOffline img(1);
    makeImage(img, 1, 4);
    Roi roi(rectT<double>(0, 0, 3, 3));
    Roi::Element later;
    later.startFrame = 2;
    later.rect = rectT<double>(10, 5, 4, 2);
    roi.addElement(later);
    img.roiList.add(roi);
    Recorder rec;
    img.dataLoaded = true;
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    for (int64_t f = 0; f < 4; ++f) {
        const double expect = f < 2 ? directMean(img, f, 0, [](int x, int y) { return x < 3 && y < 3; })
                                    : directMean(img, f, 0, [](int x, int y) { return x >= 10 && x < 14 && y >= 5 && y < 7; });
        EXPECT_FLOAT_EQ(img.series[0].arrays[0].at(0, f), float(expect)) << f;
    }
}

// "Mirror image" turns the frames the ROIs are measured on: the plots are told (31052) and,
// as they draw, measure the ROI over the mirrored pixels. They kept the means of the frames as
// stored.
TEST(SeqImageTimeCourses, RegressionMirrorImageMeasuresTheRoisAgain)
{
    SeqImageOffline img(1);
    makeImage(img, 1, 3, 5);
    img.roiList.add(Roi(rectT<double>(2, 3, 5, 4)));
    Recorder rec;
    img.dataLoaded = true;
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    const auto inRoi = [](int x, int y) { return x >= 2 && x < 7 && y >= 3 && y < 7; };
    ASSERT_FLOAT_EQ(img.series[0].arrays[0].at(0, 1), float(directMean(img, 1, 0, inRoi)));

    rec.commands.clear();
    ASSERT_EQ(runSettingCommand(&img, 4038), 0);
    ASSERT_TRUE(img.stored.mirrorImage);
    EXPECT_NE(std::find(rec.commands.begin(), rec.commands.end(), int64_t(31052)), rec.commands.end());
    EXPECT_TRUE(img.plotUpdatePending);
    // What a plot window does as it draws.
    if (img.timeCoursesStale && img.dataLoaded) {
        ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    }
    // The ROI's pixels of the mirrored frame are the stored ones at x' = width - 1 - x.
    const auto mirroredRoi = [&](int x, int y) { return inRoi(kW - 1 - x, y); };
    for (int64_t f = 0; f < 3; ++f)
        EXPECT_FLOAT_EQ(img.series[0].arrays[0].at(0, f), float(directMean(img, f, 0, mirroredRoi))) << f;
}

TEST(SeqImageTimeCourses, NotLoadedSendsNothing)
{
    Recorder rec;
    SeqImage seq;
    EXPECT_EQ(seq.calcRoiTimeCourses(), 256);
    EXPECT_TRUE(rec.commands.empty());
}

TEST(SeqImageTimeCourses, WholeComputationFillsEveryFrameAndNotifies)
{
    Recorder rec;
    SeqImageOffline img(1);
    makeImage(img, 3, 40, 11);
    // no ROI: nothing stored, 31049 and 31054 still sent
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    EXPECT_EQ(rec.commands, (std::vector<int64_t>{31049, 31054}));
    EXPECT_FALSE(img.series[0].arrays[0].present());

    rec.commands.clear();
    const rectT<double> r(5, 2, 7, 9);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    EXPECT_EQ(rec.commands, (std::vector<int64_t>{31048, 31049, 31053, 31054}));
    EXPECT_FALSE(img.timeCoursesStale);
    double lo = 1e30, hi = -1e30;
    for (int64_t f = 0; f < 40; ++f)
        for (int c = 0; c < 3; ++c) {
            const double m = directMean(img, f, c, [](int x, int y) { return x >= 5 && x < 12 && y >= 2 && y < 11; });
            EXPECT_FLOAT_EQ(img.series[c].arrays[0].at(0, f), float(m)) << f << " " << c;
            if (c == 0) {
                lo = std::min(lo, double(float(m)));
                hi = std::max(hi, double(float(m)));
            }
        }
    EXPECT_DOUBLE_EQ(img.series[0].rangeMin, lo);
    EXPECT_DOUBLE_EQ(img.series[0].rangeMax, hi);
    EXPECT_FALSE(img.series[3].arrays[0].present());   // no fourth channel

    // a new ROI first: the columns follow the list
    const rectT<double> r0(0, 0, 2, 2);
    ASSERT_EQ(roiSetAddRect(&img, &r0, 0), 0);
    ASSERT_EQ(img.roiList.count(), 2);
    EXPECT_FLOAT_EQ(img.series[1].arrays[0].at(0, 7),
                    float(directMean(img, 7, 1, [](int x, int y) { return x < 2 && y < 2; })));
}

TEST(SeqImageTimeCourses, AddRectFailureRestoresTheList)
{
    Recorder rec;
    SeqImage seq;   // data not loaded: the update fails
    const rectT<double> r(0, 0, 2, 2);
    EXPECT_EQ(roiSetAddRect(&seq, &r, -1), 256);
    EXPECT_EQ(seq.roiList.count(), 0);
}

TEST(SeqImageTimeCourses, CopyParamsToGivesOwnCopies)
{
    SeqImageOffline a(1), b(1);
    a.ovalRois = true;
    a.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    b.roiList.add(Roi(rectT<double>(9, 9, 1, 1)));
    b.roiList.add(Roi(rectT<double>(9, 9, 1, 1)));
    ASSERT_EQ(a.copyParamsTo(&b), 0);
    ASSERT_EQ(b.roiList.count(), 1);
    EXPECT_TRUE(b.ovalRois);
    Roi* copy = b.roiList.elementAt(0);
    EXPECT_NE(copy, a.roiList.elementAt(0));
    EXPECT_EQ(copy->elements.elementAt(0)->owner, copy);
    EXPECT_EQ(copy->elements.elementAt(0)->bounds().o.y, 2.0);
    // the copy is independent of the source
    a.roiList.elementAt(0)->elements.elementAt(0)->rect.o.y = 7;
    EXPECT_EQ(copy->elements.elementAt(0)->bounds().o.y, 2.0);
    EXPECT_EQ(a.copyParamsTo(nullptr), 256);
}

TEST(SeqImageTimeCourses, NoRoiLeftOnlyNotifies)
{
    Recorder rec;
    SeqImageOffline img(1);
    makeImage(img, 1, 5);
    const rectT<double> r(1, 1, 4, 4);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    ASSERT_TRUE(img.series[0].arrays[0].present());
    rec.commands.clear();
    img.roiList.deleteAt(0);
    EXPECT_EQ(img.roisChanged(), 0);
    EXPECT_EQ(rec.commands, (std::vector<int64_t>{31048}));
    EXPECT_FALSE(img.series[0].arrays[0].present());
}

// ROI means read the corrected frames: a mirrored image is measured mirrored, with the frame
// filter left out of measurements; the stored data stay as they were.
TEST(CalcMeanRec, MeansReadCorrectedFramesWithoutTheFrameFilter)
{
    SeqImageOffline img(1);
    makeImage(img, 2, 2);
    img.roiList.add(Roi(rectT<double>(2, 3, 5, 4)));
    img.stored.mirrorImage = true;
    img.correction.filterMode = 2;
    for (int c = 0; c < 2; ++c)
        img.series[c].allocate(2, 1, true);
    CalcMeanRec rec;
    ASSERT_EQ(rec.setup(&img, 1), 0);
    ASSERT_EQ(rec.calcRawMeans(), 0);
    for (int c = 0; c < 2; ++c) {
        const double mirrored =
            directMean(img, 1, c, [](int x, int y) { return x > kW - 8 && x <= kW - 3 && y >= 3 && y < 7; });
        EXPECT_FLOAT_EQ(img.series[c].arrays[0].at(0, 1), float(mirrored)) << c;
    }
}

namespace {

// A two-frame sparse-pixel image: five listed pixels, pixel i of frame f holding 100 i + f.
void makeSparseImage(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kW, kH, 1, 2, 1, nullptr, nullptr, 0), 0);
    img.sparsePixels = {2, 2, 0, 5, 5, 0, 6, 3, 0, 10, 10, 0, 5, 9, 0};
    img.stored.sparsePixN = 5;
    for (int64_t f = 0; f < 2; ++f) {
        auto* p = static_cast<uint16_t*>(img.rawDataPtr(f, 0, 0));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 5; ++i)
            p[i] = uint16_t(100 * i + f);
    }
}

} // namespace

TEST(CalcMeanRec, SparsePixelsInsideTheRoiRectangleEdgesIncluded)
{
    Recorder recorder;
    SeqImageOffline img(1);
    makeSparseImage(img);
    img.ovalRois = true;   // a sparse image measures the ROI's rectangle whatever its shape
    img.roiList.add(Roi(rectT<double>(2, 2, 4, 4)));
    img.roiList.add(Roi(rectT<double>(11, 11, 3, 3)));
    listT<int> points;
    int32_t sub = -1, offset = -1, row = 0;
    rectT<int> r;
    ASSERT_EQ(img.locateRoiInFrame(0, 0, &sub, &offset, &r, &row, &points), 0);
    EXPECT_EQ(sub, 0);
    EXPECT_EQ(offset, 0);
    ASSERT_EQ(points.count(), 3);   // (2, 2), (5, 5) and (6, 3) on the right edge
    EXPECT_EQ(points.data()[0], 0);
    EXPECT_EQ(points.data()[1], 1);
    EXPECT_EQ(points.data()[2], 2);
    ASSERT_EQ(img.locateRoiInFrame(1, 0, &sub, &offset, &r, &row, &points), 0);
    EXPECT_EQ(points.count(), 0);
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    for (int64_t f = 0; f < 2; ++f) {
        EXPECT_FLOAT_EQ(img.series[0].arrays[0].at(0, f), float(100 + f)) << f;
        EXPECT_EQ(img.series[0].arrays[0].at(1, f), 0.0f) << f;   // no stored pixel inside
    }
    // the program's ROI mean, through the hook it installs
    ASSERT_TRUE(SeqImage::hooks().roiMeanOfFrameCore);
    EXPECT_FLOAT_EQ(SeqImage::hooks().roiMeanOfFrameCore(&img, 1, 0, 0, nullptr, 0), 101.0f);
}

TEST(CalcMeanRec, MaskedPixelsAreLeftOutWhenAsked)
{
    Recorder recorder;
    SeqImageOffline img(1);
    makeImage(img, 1, 1);
    img.roiList.add(Roi(rectT<double>(2, 3, 5, 4)));
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    std::vector<uint8_t> bytes(size_t(kW * kH), 0);
    bytes[size_t(3 * kW + 2)] = 1;   // the ROI's first pixel
    bytes[size_t(6 * kW + 6)] = 1;   // its last
    bytes[size_t(0)] = 1;            // outside
    img.mask.setPlaneFromBytes(bytes.data(), 0);
    auto inRoi = [](int x, int y) { return x >= 2 && x < 7 && y >= 3 && y < 7; };
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    EXPECT_FLOAT_EQ(img.series[0].arrays[0].at(0, 0), float(directMean(img, 0, 0, inRoi)));
    img.ignoreMaskedPixels = true;
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    const double expect = directMean(img, 0, 0, [&](int x, int y) {
        return inRoi(x, y) && !(x == 2 && y == 3) && !(x == 6 && y == 6);
    });
    EXPECT_FLOAT_EQ(img.series[0].arrays[0].at(0, 0), float(expect));
}

TEST(CalcMeanRec, RoiValuesAtOneFrameLeaveTheSeriesAlone)
{
    SeqImageOffline img(1);
    makeImage(img, 2, 3);
    img.roiList.add(Roi(rectT<double>(2, 3, 5, 4)));
    img.stored.fixedBackgroundOn = true;
    img.stored.backgroundValue[0] = 7;
    img.stored.backgroundValue[1] = 9;
    float m1 = -1, m2 = -1, b1 = -1, b2 = -1;
    ASSERT_EQ(roiValuesAtFrame(&img, 2, 0, &m1, &m2, &b1, &b2), 0);
    auto inRoi = [](int x, int y) { return x >= 2 && x < 7 && y >= 3 && y < 7; };
    EXPECT_FLOAT_EQ(m1, float(directMean(img, 2, 0, inRoi)));
    EXPECT_FLOAT_EQ(m2, float(directMean(img, 2, 1, inRoi)));
    EXPECT_EQ(b1, 7.0f);
    EXPECT_EQ(b2, 9.0f);
    EXPECT_FALSE(img.series[0].arrays[0].present());
    EXPECT_EQ(roiValuesAtFrame(&img, 2, 1, &m1, &m2, &b1, &b2), 256);
    // one channel: the second is 0
    SeqImageOffline one(1);
    makeImage(one, 1, 1);
    one.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    ASSERT_EQ(roiValuesAtFrame(&one, 0, 0, &m1, &m2, &b1, &b2), 0);
    EXPECT_EQ(m2, 0.0f);
    EXPECT_EQ(b2, 0.0f);
}

// Regression: the time courses of a z-stack measured its first slice whatever slice was shown.
TEST(SeqImageTimeCourses, RegressionAZStackIsMeasuredOnTheSliceShown)
{
    Recorder rec;
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kW, kH, 1, 2, 3,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < im->frameCount; ++f)
                                        for (int64_t z = 0; z < 3; ++z) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, z));
                                            std::fill(p, p + kW * kH, uint16_t(100 * (z + 1) + f));
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(2, 2, 4, 4)));
    img.currentZ = 2;
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    EXPECT_EQ(img.series[0].arrays[0].at(0, 0), 300.0f);
    EXPECT_EQ(img.series[0].arrays[0].at(0, 1), 301.0f);
    ASSERT_EQ(img.updateRoiMeansAtFrame(1, false), 0);
    EXPECT_EQ(img.series[0].arrays[0].at(0, 1), 301.0f);
}

// The ROI mean other windows read (the information text, FRAP, bleach fits): the display
// minimum leaves dim pixels out of every ROI but the background ROI, which is measured whole as
// the time courses measure it.
TEST(CalcMeanRec, RoiMeanOfFrameLeavesTheBackgroundRoiWhole)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 6, 1, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    const uint16_t v[6] = {10, 20, 30, 10, 20, 30};
                                    std::copy(v, v + 6, p);
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));
    img.roiList.add(Roi(rectT<double>(3, 0, 3, 1)));
    img.ratio.cutoffDimmPixel = true;
    img.dispLut[0].dispMin = 15;
    struct Case {
        bool background;
        int32_t roi;
        float mean;
    };
    for (const Case& c : {Case{false, 0, 25}, Case{false, 1, 25}, Case{true, 0, 25}, Case{true, 1, 20}}) {
        img.setBackgroundFromLastRoi(c.background);
        EXPECT_FLOAT_EQ(roiMeanOfFrame(&img, 0, c.roi, 0, nullptr, 0), c.mean) << c.background << " " << c.roi;
    }
    // a ROI outside the list reads 0
    EXPECT_EQ(roiMeanOfFrame(&img, 0, 5, 0, nullptr, 0), 0.0f);
}
