// Truth row of the F/F0 time courses: a single-channel sequence of a cell whose fluorescence
// rises by a known factor at a known frame and decays back exponentially, with Poisson noise
// (seeded), measured in a ROI with the F0 the settings offer (the first frame). Each frame's
// F/F0 and dF/F0 and the series' range must follow the simulated fluorescence ratio within what
// the photon noise of the ROI's mean allows. A second sequence carries a camera offset and the
// user's fixed background of the same value: the ratio is that of the fluorescence alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"

namespace ffzeroTruth {

constexpr int kFfW = 40, kFfH = 32, kFrames = 40, kOnset = 8;
constexpr double kF0 = 400, kAmplitude = 2.0, kTau = 6.0;   // photons per pixel, rise, frames
// The ROI: 20 x 20 pixels inside the cell.
constexpr int kFfRx = 10, kFfRy = 6, kFfRs = 20;

double truthRatio(int64_t f)
{
    return f < kOnset ? 1.0 : 1.0 + kAmplitude * std::exp(-double(f - kOnset) / kTau);
}

void makeSequence(SeqImageOffline& img, double offset, uint32_t seed)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kFfW, kFfH, 1, kFrames, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    std::mt19937 rng(seed);
                                    for (int64_t f = 0; f < kFrames; ++f) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                        std::poisson_distribution<int> photons(kF0 * truthRatio(f));
                                        for (int i = 0; i < kFfW * kFfH; ++i)
                                            p[i] = uint16_t(offset + photons(rng));
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(kFfRx, kFfRy, kFfRs, kFfRs)));
}

struct TimeCourseHooks {
    TimeCourseHooks() { installTimeCourseComputation(); }
    ~TimeCourseHooks() { SeqImage::hooks() = SeqImage::Hooks(); }
};

constexpr int kRatioSeries = 4;


TEST(TruthFF0, RatioToTheFirstFrameFollowsTheSimulatedTransient)
{
    TimeCourseHooks hooks;
    // The ROI mean's relative photon noise, for F and for F0 alike.
    const double rel = 1 / std::sqrt(kF0 * kFfRs * kFfRs);
    for (const double offset : {0.0, 100.0}) {
        SCOPED_TRACE("camera offset " + std::to_string(offset));
        SeqImageOffline img(1);
        makeSequence(img, offset, 17 + uint32_t(offset));
        if (offset > 0) {
            img.stored.fixedBackgroundOn = true;
            img.stored.backgroundValue[0] = float(offset);
        }
        // The offered F0: the first frame alone.
        EXPECT_EQ(img.ratio.f0mode, 0);
        EXPECT_EQ(img.ratio.f0Frame_, 0);
        EXPECT_EQ(img.ratio.f0AverageFrameN_, 1);
        // Both ways the time courses are made: every frame at once (a recorded sequence), and
        // frame by frame (as during acquisition).
        for (const int32_t mode : {1, 2, -1, -2}) {
            SCOPED_TRACE((mode == 1 || mode == -1 ? std::string("F/F0") : std::string("dF/F0")) +
                         (mode > 0 ? ", all frames" : ", frame by frame"));
            img.ratio.ratioMode = std::abs(mode);
            if (mode > 0) {
                ASSERT_EQ(img.calcRoiTimeCourses(), 0);
            } else {
                sizeTimeCourseSeries(&img);
                for (int64_t f = 0; f < kFrames; ++f)
                    ASSERT_EQ(img.updateRoiMeansAtFrame(f, false), 0) << f;
            }
            const double shift = std::abs(mode) == 2 ? 1.0 : 0.0;
            double lo = 1e30, hi = -1e30;
            for (int64_t f = 0; f < kFrames; ++f) {
                const double truth = truthRatio(f) - shift;
                const double v = img.series[kRatioSeries].arrays[0].at(0, f);
                // Four standard deviations of the quotient of two noisy means.
                EXPECT_NEAR(v, truth, 4 * truthRatio(f) * rel * std::sqrt(2.0 / truthRatio(f) + 1) + 1e-6)
                    << "frame " << f;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            EXPECT_DOUBLE_EQ(img.series[kRatioSeries].arrays[0].at(0, 0), 1.0 - shift);
            EXPECT_NEAR(img.series[kRatioSeries].rangeMin, lo, 1e-6);
            EXPECT_NEAR(img.series[kRatioSeries].rangeMax, hi, 1e-6);
            RecordProperty(std::string(std::abs(mode) == 1 ? "FF0" : "dFF0") + (mode > 0 ? "" : "frameByFrame") + "offset" +
                               std::to_string(int(offset)),
                           "peak " + std::to_string(hi) + " truth " + std::to_string(1 + kAmplitude - shift));
            EXPECT_NEAR(hi, 1 + kAmplitude - shift, 4 * (1 + kAmplitude) * rel * 2);
        }
    }
}

} // namespace ffzeroTruth
