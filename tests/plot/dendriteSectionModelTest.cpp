// The dendrite section model as the intensity-profile fit calls it, against the sum written out
// term by term: a disc of radius R sampled on 30 radii from 0 and 30 angles 12° apart, each
// sample blurred by a gaussian of lateral 1/e² radius Rxy and axial radius S·Rxy.
#include <gtest/gtest.h>

#include "plot/structureProfileModel.h"

#include <cmath>
#include <numbers>

namespace {

double dendriteSumWrittenOut(double theta, double R, double y0, double x, double Rxy, double S, double back)
{
    double sum = 0;
    for (int j = 0; j < 30; ++j) {
        const double a = j * 2 * std::numbers::pi / 30;
        for (int k = 0; k < 30; ++k) {
            const double r = k * R / 30;
            const double lateral = r * std::cos(a) - (x - y0);
            const double axial = r * std::sin(a);
            sum += std::exp(-2 * (lateral * lateral + axial * axial / (S * S)) / (Rxy * Rxy));
        }
    }
    return theta * sum + back;
}

struct DendriteCase {
    double theta, R, y0, x, Rxy, S, back;
};

} // namespace

TEST(DendriteSectionModel, MatchesTheSumWrittenOutThroughTheFitCallback)
{
    const DendriteCase cases[] = {
        {1.0, 0.0, 2.0, 2.0, 1.0, 1.0, 0.0},     // a point: 900 equal samples at the centre
        {2.5, 0.9, 4.2, 4.2, 0.4, 3.0, 20.0},    // the centre of a typical spine-sized section
        {2.5, 0.9, 4.2, 4.9, 0.4, 3.0, 20.0},    // on its flank
        {3.0, 1.5, -1.0, 0.3, 0.7, 0.5, -2.0},   // flattened PSF, negative background
        {0.01, 4.0, 10.0, 30.0, 0.5, 2.0, 7.0},  // far outside: the background alone
    };
    for (const DendriteCase& c : cases) {
        const StructureProfileSettings st{c.Rxy, c.S, c.back};
        alglib::real_1d_array p, x;
        p.setlength(3);
        x.setlength(1);
        p[0] = c.theta;
        p[1] = c.R;
        p[2] = c.y0;
        x[0] = c.x;
        double f = -1;
        StructureProfileSettings constants = st;
        dendriteSectionModel(p, x, f, &constants);
        const double expected = dendriteSumWrittenOut(c.theta, c.R, c.y0, c.x, c.Rxy, c.S, c.back);
        EXPECT_NEAR(f, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << c.R << " " << c.x;
        EXPECT_DOUBLE_EQ(dendriteSectionValue(c.theta, c.R, c.y0, c.x, st), f);
    }
}

TEST(DendriteSectionModel, DefaultPreferencesGiveNoFiniteValue)
{
    // Rxy 0 (the preference's default) leaves every term undefined: the fit must see that and fail.
    const StructureProfileSettings st{0.0, 3.0, 0.0};
    EXPECT_FALSE(std::isfinite(dendriteSectionValue(1, 2, 0, 0, st)));
    EXPECT_FALSE(std::isfinite(dendriteSectionValue(1, 2, 0, 1, st)));
}

// Regression: far from the centre, compared with Rxy, the model gave no number instead of the
// background (a centre factor that underflowed to 0 times a sum that overflowed), so a profile
// much longer than the section made the dendrite fit fail.
TEST(DendriteSectionModel, RegressionFarFromTheCentreIsTheBackgroundNotNaN)
{
    const StructureProfileSettings st{0.5, 2.0, 7.0};
    for (const double x : {12.0, 20.0, 30.0, -40.0}) {
        const double v = dendriteSectionValue(0.01, 4.0, 10.0, x, st);
        EXPECT_TRUE(std::isfinite(v)) << x;
        EXPECT_NEAR(v, dendriteSumWrittenOut(0.01, 4.0, 10.0, x, 0.5, 2.0, 7.0), 1e-9) << x;
    }
    EXPECT_DOUBLE_EQ(dendriteSectionValue(0.01, 4.0, 10.0, 30.0, st), 7.0);
}
