// The time courses of a pass over all frames, which sums every ROI's runs on one walk down each
// channel's plane, against the ROI-by-ROI mean of a record set up for one frame (to the last bit)
// and against direct sums over rectangles: every pixel type, rectangles, ovals and a polygon,
// ROIs that overlap, touch or cross the frame's edges or lie outside it, masked pixels, the
// dim-pixel cutoff and the background ROI measured whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"

namespace {

constexpr int kWalkW = 37, kWalkH = 29, kWalkFrames = 3, kWalkChannels = 2;

// Seeded values over the range each pixel type holds; a float plane has a few values that are
// not numbers.
template <class T>
void fillWalkPlane(void* plane, std::mt19937& rng, double lo, double hi)
{
    std::uniform_real_distribution<double> d(lo, hi);
    auto* p = static_cast<T*>(plane);
    for (int i = 0; i < kWalkW * kWalkH; ++i)
        p[i] = T(d(rng));
    if constexpr (std::is_floating_point_v<T>)
        for (int i = 0; i < kWalkW * kWalkH; i += 53)
            p[i] = std::nanf("");
}

struct WalkType {
    int pixelType;
    double lo, hi;
};

void fillWalkImage(SeqImageOnDisk* im, const WalkType& type)
{
    std::mt19937 rng(unsigned(17 + type.pixelType));
    for (int64_t f = 0; f < im->frameCount; ++f)
        for (int64_t c = 0; c < im->chanN; ++c) {
            void* plane = im->rawDataPtr(f, c, 0);
            switch (type.pixelType) {
            case 1: fillWalkPlane<uint8_t>(plane, rng, type.lo, type.hi); break;
            case 3: fillWalkPlane<int16_t>(plane, rng, type.lo, type.hi); break;
            case 6: fillWalkPlane<float>(plane, rng, type.lo, type.hi); break;
            case 7: fillWalkPlane<int8_t>(plane, rng, type.lo, type.hi); break;
            default: fillWalkPlane<uint16_t>(plane, rng, type.lo, type.hi); break;
            }
        }
}

double walkPixel(const void* plane, int pixelType, int64_t i)
{
    switch (pixelType) {
    case 1: return static_cast<const uint8_t*>(plane)[i];
    case 3: return static_cast<const int16_t*>(plane)[i];
    case 6: return static_cast<const float*>(plane)[i];
    case 7: return static_cast<const int8_t*>(plane)[i];
    default: return static_cast<const uint16_t*>(plane)[i];
    }
}

Roi walkTriangle()
{
    listT<vec2<double>> points;
    for (const vec2<double> p : {vec2<double>(5, 12), vec2<double>(25, 14), vec2<double>(12, 27)}) {
        const int64_t n = points.count();
        EXPECT_EQ(points.resize(n + 1), 0);
        *points.elementAt(n) = p;
    }
    return Roi(points, 0);
}

// Rectangles first (their direct means are checked), then the polygon.
const rectT<double> kWalkRects[] = {
    rectT<double>(3, 2, 17, 11),    // overlapped by the next two
    rectT<double>(10, 5, 8, 8),
    rectT<double>(15, 0, 9, 20),
    rectT<double>(0, 0, 6, 4),      // touching the top and left edges
    rectT<double>(30, 20, 12, 15),  // past the right and bottom edges
    rectT<double>(1, 10, 1, 9),     // one pixel wide
    rectT<double>(0, 0, kWalkW, kWalkH),
    rectT<double>(50, 40, 5, 5),    // outside the frame
};
constexpr int kWalkRectCount = int(sizeof(kWalkRects) / sizeof(kWalkRects[0]));

void addWalkRois(SeqImageOffline& img)
{
    for (const rectT<double>& r : kWalkRects)
        img.roiList.add(Roi(r));
    img.roiList.add(walkTriangle());
}

// The mean over the rectangle's pixels inside the frame, summed directly in frame order.
double directRectMean(const void* plane, int pixelType, const rectT<double>& r)
{
    double sum = 0;
    int64_t n = 0;
    for (int y = std::max(0, int(r.o.y)); y < std::min(kWalkH, int(r.o.y + r.s.y)); ++y)
        for (int x = std::max(0, int(r.o.x)); x < std::min(kWalkW, int(r.o.x + r.s.x)); ++x) {
            sum += walkPixel(plane, pixelType, int64_t(y) * kWalkW + x);
            ++n;
        }
    return n ? sum / double(n) : 0.0;
}

bool sameWalkValue(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0 || (std::isnan(a) && std::isnan(b));
}

struct WalkHooks {
    WalkHooks()
    {
        SeqImage::hooks() = SeqImage::Hooks();
        installTimeCourseComputation();
    }
    ~WalkHooks() { SeqImage::hooks() = SeqImage::Hooks(); }
};

const WalkType kWalkTypes[] = {{1, 0, 255},     {2, 0, 65535}, {3, -32768, 32767}, {4, 0, 4095},
                               {5, 0, 65535},   {6, -1e4, 1e4}, {7, -128, 127}};

} // namespace

TEST(RoiSpanWalk, EveryPixelTypeShapeAndSwitchGivesTheRoiByRoiMeans)
{
    WalkHooks hooks;
    struct Switches {
        bool oval, masked, cutoff, backgroundRoi;
        bool aboveTheType = false;   // a display minimum above every value the type holds
    };
    const Switches cases[] = {{false, false, false, false}, {true, false, false, false},      {false, true, false, false},
                              {false, false, true, false},  {false, false, true, true},       {true, true, true, true},
                              {false, false, true, true, true}};
    for (const WalkType& type : kWalkTypes) {
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), type.pixelType, kWalkW, kWalkH, kWalkChannels, kWalkFrames, 1,
                                    [&type](SeqImageOnDisk* im) -> statusT {
                                        fillWalkImage(im, type);
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        addWalkRois(img);
        ASSERT_EQ(img.mask.allocatePlanes(), 0);
        std::mt19937 rng(5);
        std::vector<uint8_t> bytes(size_t(kWalkW * kWalkH), 0);
        for (uint8_t& b : bytes)
            b = (rng() % 7) == 0;
        img.mask.setPlaneFromBytes(bytes.data(), 0);
        for (const Switches& s : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type.pixelType << " oval " << s.oval << " masked " << s.masked
                                            << " cutoff " << s.cutoff << " background ROI " << s.backgroundRoi
                                            << " above the type " << s.aboveTheType);
            for (int c = 0; c < kWalkChannels; ++c)
                img.dispLut[c].dispMin = s.aboveTheType ? type.hi + 1000 : (type.lo + type.hi) / 2 + 10 * c;
            img.ovalRois = s.oval;
            img.ignoreMaskedPixels = s.masked;
            img.ratio.cutoffDimmPixel = s.cutoff;
            img.stored.frameLayoutFlags = s.backgroundRoi ? 0x2 : 0;
            ASSERT_EQ(img.calcRoiTimeCourses(), 0);
            const int32_t rois = int32_t(img.roiList.count());
            for (int64_t f = 0; f < kWalkFrames; ++f)
                for (int c = 0; c < kWalkChannels; ++c)
                    for (int32_t r = 0; r < rois; ++r) {
                        CalcMeanRec rec;
                        ASSERT_EQ(rec.setup(&img, f), 0);
                        rec.selectRoi(r);
                        CalcMeanRec::ChanT chan{img.rawDataPtr(f, c, 0), type.pixelType,
                                                float(img.dispLut[c].dispMin)};
                        const bool whole = s.backgroundRoi && r == rois - 1;
                        const float want = rec.roiMean(&chan, s.cutoff && !whole, s.masked);
                        const float got = img.series[c].arrays[0].at(r, f);
                        EXPECT_TRUE(sameWalkValue(got, want)) << "frame " << f << " channel " << c << " roi " << r
                                                              << ": " << got << " vs " << want;
                        if (!s.oval && !s.masked && !s.cutoff && r < kWalkRectCount && type.pixelType != 6) {
                            const double direct = directRectMean(chan.data, type.pixelType, kWalkRects[r]);
                            EXPECT_EQ(got, float(direct)) << "frame " << f << " channel " << c << " roi " << r;
                        }
                    }
            // The ROI outside the frame measures 0; above the type's values only the background ROI,
            // measured whole, has pixels that count.
            EXPECT_EQ(img.series[0].arrays[0].at(kWalkRectCount - 1, 0), 0.0f);
            if (s.aboveTheType) {
                EXPECT_EQ(img.series[0].arrays[0].at(0, 0), 0.0f);
                EXPECT_NE(img.series[0].arrays[0].at(rois - 1, 0), 0.0f);
            }
        }
    }
}

// The plan of a set of ROIs holds each ROI's pixels once, as runs in plane order, and its means
// are those of the ROI-by-ROI walk; a ROI not located in the frame adds no run.
TEST(RoiSpanWalk, ThePlanHoldsEveryRoiPixelOnceInPlaneOrder)
{
    WalkHooks hooks;
    SeqImageOffline img(1);
    const WalkType type{2, 0, 65535};
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kWalkW, kWalkH, 1, 1, 1,
                                [&type](SeqImageOnDisk* im) -> statusT {
                                    fillWalkImage(im, type);
                                    return 0;
                                },
                                nullptr, 0),
              0);
    addWalkRois(img);
    img.ovalRois = true;
    const int32_t rois = int32_t(img.roiList.count());
    std::vector<CalcMeanRec::LocatedRoi> located(static_cast<size_t>(rois));
    for (int32_t r = 0; r < rois; ++r) {
        located[size_t(r)].element = img.roiList.elementAt(r)->elements.elementAt(0);
        located[size_t(r)].roi.locate(&img, r, 0);
    }
    CalcMeanRec::SpanPlan plan;
    ASSERT_TRUE(CalcMeanRec::planSpans(&img, located, &plan));
    EXPECT_EQ(plan.roiCount, rois);
    EXPECT_EQ(plan.pixelBytes, 2u);
    CalcMeanRec rec;
    rec.located = &located;
    ASSERT_EQ(rec.setup(&img, 0), 0);
    for (size_t i = 1; i < plan.spans.size(); ++i)
        EXPECT_LE(plan.spans[i - 1].start, plan.spans[i].start) << i;
    for (int32_t r = 0; r < rois; ++r) {
        std::vector<int64_t> fromPlan;
        for (const CalcMeanRec::SpanPlan::Span& s : plan.spans)
            if (s.roi == r)
                for (int64_t k = 0; k < s.length; ++k)
                    fromPlan.push_back(s.start + k);
        rec.selectRoi(r);
        int64_t base = 0;
        std::vector<int64_t> listed;
        if (const listT<int>* pixels = rec.roiPixels(false, &base))
            for (int64_t i = 0; i < pixels->count(); ++i)
                listed.push_back(base + pixels->data()[i]);
        EXPECT_EQ(fromPlan, listed) << "roi " << r;
    }
    // Each line of the spans is asked for: the offsets ahead are ascending and reach every span's
    // first and last byte.
    EXPECT_TRUE(std::is_sorted(plan.ahead.begin(), plan.ahead.end()));
    for (const CalcMeanRec::SpanPlan::Span& s : plan.spans) {
        EXPECT_TRUE(std::binary_search(plan.ahead.begin(), plan.ahead.end(), s.start * 2));
        EXPECT_TRUE(std::binary_search(plan.ahead.begin(), plan.ahead.end(), (s.start + s.length) * 2 - 1));
    }
    rec.spanPlan = &plan;
    CalcMeanRec::ChanT chan{img.rawDataPtr(0, 0, 0), 2, 0};
    std::vector<float> means(static_cast<size_t>(rois), -1.0f);
    rec.spanPlanMeans(&chan, means.data());
    for (int32_t r = 0; r < rois; ++r) {
        rec.selectRoi(r);
        EXPECT_EQ(means[size_t(r)], rec.roiMean(&chan, false, false)) << "roi " << r;
    }
    EXPECT_EQ(means[size_t(kWalkRectCount - 1)], 0.0f);
    // A ROI without a located copy leaves the frames to the ROI-by-ROI walk.
    located[0].element = nullptr;
    EXPECT_FALSE(CalcMeanRec::planSpans(&img, located, &plan));
}

// A long run of extreme values in every integer type keeps its exact sum on the walk, as on
// the ROI-by-ROI one (no partial sum wraps).
TEST(RoiSpanWalk, ExtremeValuesOverWholeRowsKeepTheirExactMean)
{
    WalkHooks hooks;
    constexpr int kSide = 300;
    struct Extreme {
        int pixelType;
        double value;
    };
    for (const Extreme& e : {Extreme{1, 255}, Extreme{2, 65535}, Extreme{3, 32767}, Extreme{3, -32768},
                             Extreme{7, -128}, Extreme{7, 127}}) {
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), e.pixelType, kSide, kSide, 1, 2, 1,
                                    [&e](SeqImageOnDisk* im) -> statusT {
                                        for (int64_t f = 0; f < im->frameCount; ++f) {
                                            void* p = im->rawDataPtr(f, 0, 0);
                                            for (int i = 0; i < kSide * kSide; ++i)
                                                switch (e.pixelType) {
                                                case 1: static_cast<uint8_t*>(p)[i] = uint8_t(e.value); break;
                                                case 3: static_cast<int16_t*>(p)[i] = int16_t(e.value); break;
                                                case 7: static_cast<int8_t*>(p)[i] = int8_t(e.value); break;
                                                default: static_cast<uint16_t*>(p)[i] = uint16_t(e.value); break;
                                                }
                                        }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        img.roiList.add(Roi(rectT<double>(0, 0, kSide, kSide)));
        img.roiList.add(Roi(rectT<double>(0, 100, kSide, 150)));
        ASSERT_EQ(img.calcRoiTimeCourses(), 0);
        for (int64_t f = 0; f < 2; ++f)
            for (int32_t r = 0; r < 2; ++r)
                EXPECT_EQ(img.series[0].arrays[0].at(r, f), float(e.value))
                    << "type " << e.pixelType << " frame " << f << " roi " << r;
    }
}
