// Truth rows of the ratio and calcium conversions. The fluorescence of a dye is simulated from
// its binding equilibrium ([Ca]-bound fraction [Ca] / ([Ca] + Kd), each form with its own
// brightness at each wavelength), never from the conversion formula, and each conversion must
// give the [Ca] the fluorescence was made from:
// - the two-wavelength dye (Grynkiewicz): F1 / F2 of a dye whose Rmin, Rmax and beta are the
//   record's, at the constants the record offers and at fura-2's at 37 degrees with a viscosity
//   factor;
// - each single-wavelength dye at the constants it offers: F / F0 with F0 the calcium-free
//   fluorescence (what Fmax/Fmin is measured against), in every ratio mode that converts, both
//   in the values plots and exports take and in the drawn ratio image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "image/core/BioImage.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOnDisk.h"

namespace ratioTruth {

class Image : public BioImage {
public:
    explicit Image(int64_t channels) : channels_(channels) {}
    int64_t channelCount() const override { return channels_; }

private:
    int64_t channels_;
};

// A dye's brightness per unit concentration: free and bound forms at each wavelength.
struct Dye {
    double Kd;
    double free1, bound1, free2, bound2;
};

// Fluorescence at wavelength 1 and 2 of total dye concentration 1 at [Ca] `ca`.
void fluorescence(const Dye& d, double ca, double* f1, double* f2)
{
    const double bound = ca / (ca + d.Kd), free = 1 - bound;
    *f1 = d.free1 * free + d.bound1 * bound;
    *f2 = d.free2 * free + d.bound2 * bound;
}

const double kCalcium[] = {5, 20, 50, 100, 135, 250, 500, 1000, 3000, 10000};
// [Ca] of a single-wavelength dye in units of its Kd.
const double kOfKd[] = {0.1, 0.3, 1.0, 3.0, 10.0};

// A one-channel float sequence: frame 0 the calcium-free F0 on every pixel, frame 1 the dye's
// fluorescence at the [Ca] of kOfKd, one pixel each.
struct DyeSequence : SeqImageOnDisk {
    DyeSequence(double f0, const std::vector<double>& f)
    {
        const int w = int(f.size());
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            auto* a = static_cast<float*>(img->rawDataPtr(0, 0, 0));
            auto* b = static_cast<float*>(img->rawDataPtr(1, 0, 0));
            for (int i = 0; i < w; ++i) {
                a[i] = float(f0);
                b[i] = float(f[size_t(i)]);
            }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 6, w, 1, 1, 2, 1, fill, nullptr, 0), 0);
    }
};


// The two-wavelength conversion on the constants the record offers (Kd 135, Rmin 0.5, Rmax 10,
// beta 10, viscosity 1) and on fura-2's at 37 degrees (Kd 224) with a viscosity factor of 0.85
// that scales the cell's Rmin and Rmax: F1 / F2 of the simulated dye gives its [Ca] back.
TEST(TruthRatio, GrynkiewiczConversionGivesTheSimulatedCalcium)
{
    struct Case {
        const char* name;
        double Kd, Rmin, Rmax, beta, visc;
    };
    const Image fresh(2);
    const Case cases[] = {
        {"offered", fresh.ratio.fura.Kd, fresh.ratio.fura.Rmin, fresh.ratio.fura.Rmax, fresh.ratio.fura.beta,
         fresh.ratio.fura.visc},
        {"fura-2 37 C, viscosity 0.85", 224, 0.3, 8, 12, 0.85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // free2 / bound2 = beta; free1 / free2 = visc Rmin; bound1 / bound2 = visc Rmax.
        const double bound2 = 100, free2 = c.beta * bound2;
        const Dye dye{c.Kd, c.visc * c.Rmin * free2, c.visc * c.Rmax * bound2, free2, bound2};
        Image img(2);
        img.ratio.ratioMode = 4;
        img.ratio.calcium = 1;
        img.ratio.fura = BioImage::RatioBase::Ut1_{c.Kd, c.Rmin, c.Rmax, c.beta, c.visc};
        ASSERT_TRUE(img.ratio.showsCalcium());
        for (double ca : kCalcium) {
            double f1 = 0, f2 = 0;
            fluorescence(dye, ca, &f1, &f2);
            img.ratio.ratioMode = 4;
            EXPECT_NEAR(img.ratio.value(f1, f2), ca, 1e-9 * ca) << "[Ca] " << ca;
            // F2 / F1 (ratio mode 5) of the channels stored the other way round.
            img.ratio.ratioMode = 5;
            EXPECT_NEAR(img.ratio.value(f2, f1), ca, 1e-9 * ca) << "[Ca] " << ca << ", mode 5";
        }
    }
}

// Each single-wavelength dye at the constants it offers: F / F0 (ratio mode 1, F0 the
// calcium-free fluorescence) of the dye the constants describe gives its [Ca] back. Fluo-3's
// fluorescence rises with calcium, furaptra's (excited near 380 nm) falls.
TEST(TruthRatio, SingleWavelengthDyesOnTheirOfferedConstantsGiveTheSimulatedCalcium)
{
    for (const int32_t calcium : {2, 3}) {
        SCOPED_TRACE(calcium == 2 ? "fluo" : "furaptra");
        Image img(1);
        img.ratio.ratioMode = 1;
        img.ratio.calcium = calcium;
        ASSERT_TRUE(img.ratio.showsCalcium());
        const BioImage::RatioBase::SingleWaveDye& offered = calcium == 2 ? img.ratio.fluo : img.ratio.furaptra;
        // A dye that does not change its fluorescence with calcium cannot be converted: the
        // offered constants must describe a responding dye.
        ASSERT_GT(std::abs(offered.FmaxFmin - 1), 0.5) << "Fmax/Fmin " << offered.FmaxFmin;
        ASSERT_GT(offered.Kapp, 0);
        const double fmin = 500;
        const Dye dye{offered.Kapp, fmin, fmin * offered.FmaxFmin, 0, 0};
        // F / F0, dF / F0, F - F0 and (on a one-channel image) F2 / F1 all take F0 and convert.
        for (const int32_t mode : {1, 2, 3, 5}) {
            SCOPED_TRACE("ratio mode " + std::to_string(mode));
            img.ratio.ratioMode = mode;
            ASSERT_TRUE(img.ratio.showsCalcium());
            // [Ca] from a tenth to ten times Kd: where the dye measures at all.
            for (const double x : kOfKd) {
                const double ca = x * offered.Kapp;
                double f = 0, unused = 0;
                fluorescence(dye, ca, &f, &unused);
                EXPECT_NEAR(img.ratio.value(f, fmin), ca, 1e-9 * ca) << "[Ca] " << ca;
            }
            // The resting dye (F = F0) is calcium-free.
            EXPECT_NEAR(img.ratio.value(fmin, fmin), 0, 1e-12);
        }
    }
}

// The drawn ratio image of a single-wavelength dye: each pixel's [Ca] from its F and the
// first frame's F0, in every converting ratio mode, as the values above.
TEST(TruthRatio, SingleWavelengthDyesDrawTheSimulatedCalcium)
{
    for (const int32_t calcium : {2, 3}) {
        SCOPED_TRACE(calcium == 2 ? "fluo" : "furaptra");
        const BioImage::RatioBase::SingleWaveDye offered =
            calcium == 2 ? BioImage::RatioBase::kFluoInitial : BioImage::RatioBase::kFuraptraInitial;
        const double fmin = 500;
        const Dye dye{offered.Kapp, fmin, fmin * offered.FmaxFmin, 0, 0};
        std::vector<double> f;
        for (const double x : kOfKd) {
            double v = 0, unused = 0;
            fluorescence(dye, x * offered.Kapp, &v, &unused);
            f.push_back(v);
        }
        for (const int32_t mode : {1, 2, 3, 5}) {
            SCOPED_TRACE("ratio mode " + std::to_string(mode));
            DyeSequence img(fmin, f);
            img.ratio.ratioMode = mode;
            img.ratio.calcium = calcium;
            ASSERT_TRUE(img.ratio.showsCalcium());
            ASSERT_EQ(img.setDispMode(dispModes::kRatio), 0);
            heapT<float> out;
            ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), 0);
            ASSERT_EQ(out.count(), int64_t(f.size()));
            for (size_t i = 0; i < f.size(); ++i) {
                const double ca = kOfKd[i] * offered.Kapp;
                EXPECT_NEAR(out.data()[i], ca, 1e-4 * ca) << "[Ca] " << ca;
            }
        }
    }
}

// The drawn ratio image of the two-wavelength dye on the offered constants: each pixel's [Ca]
// from its F1 and F2, as the values.
TEST(TruthRatio, GrynkiewiczImageDrawsTheSimulatedCalcium)
{
    const BioImage::RatioBase::Ut1_ c;
    const double bound2 = 100, free2 = c.beta * bound2;
    const Dye dye{c.Kd, c.visc * c.Rmin * free2, c.visc * c.Rmax * bound2, free2, bound2};
    const int w = int(std::size(kCalcium));
    std::vector<float> f1(static_cast<size_t>(w)), f2(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) {
        double a = 0, b = 0;
        fluorescence(dye, kCalcium[i], &a, &b);
        f1[size_t(i)] = float(a);
        f2[size_t(i)] = float(b);
    }
    struct TwoChannels : SeqImageOnDisk {
        TwoChannels(const std::vector<float>& a, const std::vector<float>& b)
        {
            auto fill = [&](SeqImageOnDisk* img) -> statusT {
                std::copy(a.begin(), a.end(), static_cast<float*>(img->rawDataPtr(0, 0, 0)));
                std::copy(b.begin(), b.end(), static_cast<float*>(img->rawDataPtr(0, 1, 0)));
                return 0;
            };
            EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 6, int(a.size()), 1, 2, 1, 1, fill, nullptr, 0), 0);
        }
    } img(f1, f2);
    img.ratio.ratioMode = 4;
    img.ratio.calcium = 1;
    ASSERT_TRUE(img.ratio.showsCalcium());
    ASSERT_EQ(img.setDispMode(dispModes::kRatio), 0);
    heapT<float> out;
    ASSERT_EQ(img.renderDisplayBuffer(dispModes::kRatio, 0, 0, 0, out, nullptr, nullptr), 0);
    ASSERT_EQ(out.count(), int64_t(w));
    for (int i = 0; i < w; ++i)
        EXPECT_NEAR(out.data()[i], kCalcium[i], 1e-4 * kCalcium[i]) << "[Ca] " << kCalcium[i];
}

} // namespace ratioTruth
