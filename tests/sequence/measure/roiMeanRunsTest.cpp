// ROI means summed over the runs of a ROI's rows against the per-pixel double sum they replaced
// (kept here as the reference), to the last bit, for every pixel type with and without the
// dim-pixel cutoff, rectangles, ovals and masked pixels; and the time courses of ROIs located
// once per pass against ROIs located in every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"

namespace {

constexpr int kRunW = 37, kRunH = 29;

// The former mean: every listed pixel in list order, summed as doubles; the cutoff compares
// each value with the threshold by value.
template <class T>
float formerMean(const T* data, const listT<int>& pixels, bool cutoff, double threshold)
{
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = 0; i < pixels.count(); ++i) {
        const T v = data[pixels.data()[i]];
        if (cutoff && !(double(v) >= threshold))
            continue;
        sum += double(v);
        ++n;
    }
    return n ? float(sum / double(n)) : 0.0f;
}

template <class T>
std::vector<T> randomPlane(std::mt19937& rng, double lo, double hi)
{
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<T> p(size_t(kRunW * kRunH));
    for (T& v : p)
        v = T(d(rng));
    return p;
}

template <class T>
void compareType(CalcMeanRec& rec, int pixelType, std::mt19937& rng, double lo, double hi, bool masked)
{
    const std::vector<T> plane = randomPlane<T>(rng, lo, hi);
    int64_t base = 0;
    const listT<int>* pixels = rec.roiPixels(masked, &base);
    ASSERT_NE(pixels, nullptr);
    for (float cutoff : {float(lo), float((lo + hi) / 2), float(hi + 1)}) {
        for (bool on : {false, true}) {
            CalcMeanRec::ChanT chan{plane.data(), pixelType, cutoff};
            const float got = rec.roiMean(&chan, on, masked);
            const bool applies = on && (pixelType == 3 || pixelType == 6 || pixelType == 7 || cutoff >= 0);
            // Integer pixels compare with the minimum truncated toward zero; one past the top
            // of a type's range leaves every pixel out.
            const double threshold = pixelType == 6 ? double(cutoff) : std::trunc(double(cutoff));
            const float want = formerMean(plane.data() + base, *pixels, applies, threshold);
            EXPECT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
                << "type " << pixelType << " cutoff " << cutoff << " on " << on << ": " << got << " vs " << want;
        }
    }
}

} // namespace

TEST(RoiMeanRuns, EveryPixelTypeMatchesThePerPixelDoubleSum)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kRunW, kRunH, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(3, 2, 17, 11)));
    img.roiList.add(Roi(rectT<double>(0, 0, kRunW, kRunH)));
    img.roiList.add(Roi(rectT<double>(30, 20, 12, 15))); // past the frame's edge
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    std::mt19937 rng(61);
    std::vector<uint8_t> bytes(size_t(kRunW * kRunH), 0);
    for (uint8_t& b : bytes)
        b = (rng() % 7) == 0;
    img.mask.setPlaneFromBytes(bytes.data(), 0);
    for (bool oval : {false, true}) {
        img.ovalRois = oval;
        for (bool masked : {false, true}) {
            for (int32_t r = 0; r < 3; ++r) {
                SCOPED_TRACE(testing::Message() << "oval " << oval << " masked " << masked << " roi " << r);
                CalcMeanRec rec;
                ASSERT_EQ(rec.setup(&img, 0), 0);
                rec.selectRoi(r);
                compareType<uint8_t>(rec, 1, rng, 0, 255, masked);
                compareType<uint16_t>(rec, 2, rng, 0, 65535, masked);
                compareType<uint16_t>(rec, 4, rng, 0, 4095, masked);
                compareType<int16_t>(rec, 3, rng, -32768, 32767, masked);
                compareType<float>(rec, 6, rng, -1e6, 1e6, masked);
                compareType<int8_t>(rec, 7, rng, -128, 127, masked);
            }
        }
    }
}

// A ROI over whole rows of a large frame is one run of 90,000 pixels: at the ends of each
// type's range its mean is that value exactly (no partial sum wraps), and random values give the
// per-pixel double sum.
TEST(RoiMeanRuns, ALongRunOfExtremeValuesKeepsItsExactSum)
{
    constexpr int kSide = 300;
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kSide, kSide, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, kSide, kSide)));
    CalcMeanRec rec;
    ASSERT_EQ(rec.setup(&img, 0), 0);
    rec.selectRoi(0);
    int64_t base = 0;
    const listT<int>* pixels = rec.roiPixels(false, &base);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pixels->count(), int64_t(kSide) * kSide);
    auto meanOfConstant = [&](auto value, int type) {
        const std::vector<decltype(value)> plane(size_t(kSide) * kSide, value);
        CalcMeanRec::ChanT chan{plane.data(), type, 0};
        return rec.roiMean(&chan, false, false);
    };
    EXPECT_EQ(meanOfConstant(uint16_t(65535), 2), 65535.0f);
    EXPECT_EQ(meanOfConstant(int16_t(32767), 3), 32767.0f);
    EXPECT_EQ(meanOfConstant(int16_t(-32768), 3), -32768.0f);
    EXPECT_EQ(meanOfConstant(uint8_t(255), 1), 255.0f);
    EXPECT_EQ(meanOfConstant(int8_t(-128), 7), -128.0f);
    std::mt19937 rng(7);
    std::vector<uint16_t> plane(size_t(kSide) * kSide);
    for (uint16_t& v : plane)
        v = uint16_t(65535 - rng() % 64);
    CalcMeanRec::ChanT chan{plane.data(), 2, 0};
    const float got = rec.roiMean(&chan, false, false), want = formerMean(plane.data() + base, *pixels, false, uint16_t(0));
    EXPECT_EQ(std::memcmp(&got, &want, sizeof(float)), 0) << got << " vs " << want;
}

// A ROI whose one shape starts at a later frame is not located before it; the others are the
// same in every frame.
TEST(RoiMeanRuns, RoisLocatedOncePerPassGiveThePerFrameMeans)
{
    SeqImage::hooks() = SeqImage::Hooks();
    installTimeCourseComputation();
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kRunW, kRunH, 2, 6, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    std::mt19937 rng(3);
                                    for (int64_t f = 0; f < im->frameCount; ++f)
                                        for (int64_t c = 0; c < im->chanN; ++c) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                            for (int i = 0; i < kRunW * kRunH; ++i)
                                                p[i] = uint16_t(rng() % 5000);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(3, 2, 17, 11)));
    img.roiList.add(Roi(rectT<double>(10, 5, 8, 8)));
    img.roiList.elementAt(1)->elements.elementAt(0)->startFrame = 3;
    img.roiList.add(Roi(rectT<double>(1, 1, 5, 20)));
    ASSERT_EQ(img.calcRoiTimeCourses(), 0);
    for (int64_t f = 0; f < 6; ++f)
        for (int32_t r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c) {
                CalcMeanRec rec;
                ASSERT_EQ(rec.setup(&img, f), 0);
                rec.selectRoi(r);
                CalcMeanRec::ChanT chan{img.rawDataPtr(f, c, 0), 2, 0};
                const float want = rec.roiMean(&chan, false, false);
                EXPECT_EQ(img.series[c].arrays[0].at(r, f), want) << f << " " << r << " " << c;
                if (r == 1 && f < 3) {
                    EXPECT_EQ(want, 0.0f);
                }
            }
    SeqImage::hooks() = SeqImage::Hooks();
}
