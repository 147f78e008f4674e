// Truth row of the channel correlation: a two-channel 16-bit frame whose pixel pairs are drawn
// from a bivariate normal distribution of known correlation (seeded), measured in a ROI with the
// thresholds the dialog offers (0 and 0). Every number the Log reports (n, Pearson's and
// Spearman's coefficients and their p-values) is checked against scipy.stats on the pairs as
// they were drawn, and the coefficients against the known correlation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/measure/SeqImageChannelCorrelation.h"
#include "tests/support/pythonPeer.h"
#include "tests/support/scipyCorrelation.h"

namespace correlationTruth {

constexpr int kCorrW = 64, kCorrH = 48;
// The ROI's pixels: columns 4 .. 43, rows 3 .. 32.
constexpr int kCorrRx = 4, kCorrRy = 3, kCorrRw = 40, kCorrRh = 30;

struct Pairs {
    std::vector<uint16_t> a, b;   // the frames, kCorrW x kCorrH
};

// Correlation rho between the channels, around 2000 with spread 300 (rounded to whole values).
Pairs drawPairs(double rho, uint32_t seed)
{
    Pairs p;
    p.a.resize(size_t(kCorrW) * kCorrH);
    p.b.resize(p.a.size());
    std::mt19937 rng(seed);
    std::normal_distribution<double> z(0, 1);
    for (size_t i = 0; i < p.a.size(); ++i) {
        const double u = z(rng), v = z(rng);
        p.a[i] = uint16_t(std::lround(2000 + 300 * u));
        p.b[i] = uint16_t(std::lround(1500 + 200 * (rho * u + std::sqrt(1 - rho * rho) * v)));
    }
    return p;
}

// scipy's figures of the ROI's pairs as they were drawn.
ScipyCorrelation scipyOf(const Pairs& p)
{
    std::vector<double> a, b;
    for (int y = kCorrRy; y < kCorrRy + kCorrRh; ++y)
        for (int x = kCorrRx; x < kCorrRx + kCorrRw; ++x) {
            a.push_back(p.a[size_t(y) * kCorrW + size_t(x)]);
            b.push_back(p.b[size_t(y) * kCorrW + size_t(x)]);
        }
    return scipyCorrelation(a, b);
}

struct CorrelationHooks {
    CorrelationHooks() { installTimeCourseComputation(); }
    ~CorrelationHooks() { SeqImage::hooks() = SeqImage::Hooks(); }
};


TEST(TruthChannelCorrelation, CoefficientsAndPValuesOfKnownCorrelationsMatchScipy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    CorrelationHooks hooks;
    // A weak correlation gives p-values that scipy's t distribution resolves; a strong one tests
    // the tail.
    for (const double rho : {0.05, 0.3, 0.8}) {
        SCOPED_TRACE(rho);
        const Pairs pairs = drawPairs(rho, 31 + uint32_t(rho * 100));
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kCorrW, kCorrH, 2, 1, 1,
                                    [&](SeqImageOnDisk* im) -> statusT {
                                        std::memcpy(im->rawDataPtr(0, 0, 0), pairs.a.data(), pairs.a.size() * 2);
                                        std::memcpy(im->rawDataPtr(0, 1, 0), pairs.b.data(), pairs.b.size() * 2);
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        std::strcpy(img.dataID, "corrtruth");
        img.roiList.add(Roi(rectT<double>(kCorrRx, kCorrRy, kCorrRw, kCorrRh)));
        const double* offered = channelCorrelationThresholds();
        const double thresholds[2] = {offered[0], offered[1]};
        EXPECT_EQ(thresholds[0], 0.0);
        EXPECT_EQ(thresholds[1], 0.0);
        std::vector<ChannelCorrelationRoi> results;
        QString log;
        ASSERT_EQ(seqImageChannelCorrelation(&img, 0, 0, 1, thresholds, &log, &results), 0);
        ASSERT_EQ(results.size(), 1u);
        const ChannelCorrelationRoi& r = results[0];
        EXPECT_EQ(r.n, int64_t(kCorrRw) * kCorrRh);
        const ScipyCorrelation ref = scipyOf(pairs);
        RecordProperty("rho" + std::to_string(rho), log.trimmed().toStdString() + " | scipy " + std::to_string(ref.pearson) + " " +
                                                        std::to_string(ref.pearsonP) + " " + std::to_string(ref.spearman) + " " +
                                                        std::to_string(ref.spearmanP));
        EXPECT_NEAR(r.pearson, ref.pearson, 1e-12);
        EXPECT_NEAR(r.spearman, ref.spearman, 1e-12);
        EXPECT_NEAR(r.pearsonP, ref.pearsonP, 1e-12 + 1e-6 * ref.pearsonP);
        EXPECT_NEAR(r.spearmanP, ref.spearmanP, 1e-12 + 1e-6 * ref.spearmanP);
        // The known correlation, within four standard errors of a sample of 1200.
        const double se = (1 - rho * rho) / std::sqrt(double(r.n));
        EXPECT_NEAR(r.pearson, rho, 4 * se + 0.002);
        // Spearman's of a bivariate normal: (6 / pi) asin(rho / 2).
        EXPECT_NEAR(r.spearman, 6 / M_PI * std::asin(rho / 2), 4 * se + 0.005);

        // The Log's numbers are the same ones.
        char pearsonLine[200], spearmanLine[200];
        std::snprintf(pearsonLine, sizeof pearsonLine, "corrtruth_1_2_roi1: Pearson's correlation coefficient %f (n=%d), p = %g\n",
                      ref.pearson, kCorrRw * kCorrRh, ref.pearsonP);
        std::snprintf(spearmanLine, sizeof spearmanLine,
                      "corrtruth_1_2_roi1: Spearman's correlation coefficient (by ranks) %f (n=%d), p = %g\n", ref.spearman,
                      kCorrRw * kCorrRh, ref.spearmanP);
        EXPECT_EQ(log.toStdString(), std::string(pearsonLine) + spearmanLine);
    }
}

} // namespace correlationTruth
