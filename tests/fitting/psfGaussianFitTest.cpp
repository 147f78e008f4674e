// The PSF fit: a synthetic three-dimensional Gaussian of known widths and centre is found again
// by both models, the start values and bounds follow the box, and the Log line reads as the lab
// expects it.
#include <gtest/gtest.h>

#include "fitting/psfGaussianFit.h"

#include <cmath>
#include <numbers>

namespace {

// A box of the model's values (the tilted model when angles are given).
PsfPoints synthetic(const double* c, bool tilted, int64_t x0, int64_t y0, int64_t w, int64_t h, int64_t z0, int64_t z1)
{
    PsfPoints p;
    p.x0 = x0;
    p.y0 = y0;
    p.w = w;
    p.h = h;
    p.z0 = z0;
    p.z1 = z1;
    for (int64_t z = z0; z <= z1; ++z)
        for (int64_t r = 0; r < h; ++r)
            for (int64_t col = 0; col < w; ++col)
                p.values.push_back(tilted ? psfGaussianTilted(c, double(x0 + col), double(y0 + r), double(z))
                                          : psfGaussian(c, double(x0 + col), double(y0 + r), double(z)));
    return p;
}

} // namespace

TEST(PsfGaussianFit, FindsKnownWidthsAndCentreWithBothModels)
{
    // sigma(rho) 2 pixels, sigma(z) 3 planes, off the pixel grid.
    const double truth[10] = {1000, 50, 1 / 4.0, 1 / 9.0, 30.3, 19.7, 7.4, 0, 0, 0};
    const PsfPoints p = synthetic(truth, false, 20, 10, 21, 21, 0, 14);
    for (bool tilted : {false, true}) {
        const PsfFit f = psfFitGaussian(p, tilted);
        ASSERT_EQ(f.terminationType, 2) << tilted;
        EXPECT_NEAR(std::sqrt(1 / f.c[2]), 2.0, 1e-3) << tilted;
        EXPECT_NEAR(std::sqrt(1 / f.c[3]), 3.0, 1e-3) << tilted;
        EXPECT_NEAR(f.c[0], 1000, 0.5) << tilted;
        EXPECT_NEAR(f.c[1], 50, 0.5) << tilted;
        EXPECT_NEAR(f.c[4], 30.3, 1e-3) << tilted;
        EXPECT_NEAR(f.c[5], 19.7, 1e-3) << tilted;
        EXPECT_NEAR(f.c[6], 7.4, 1e-3) << tilted;
        EXPECT_LT(f.weightedRms, 0.5) << tilted;
    }
}

TEST(PsfGaussianFit, TiltedModelFindsTheAxialTilt)
{
    // The PSF's long axis tilted by 15 degrees about the y axis.
    const double tilt = 15 * std::numbers::pi / 180;
    const double truth[10] = {800, 20, 1 / 2.25, 1 / 16.0, 15.2, 14.8, 9.6, 0, tilt, 0};
    const PsfPoints p = synthetic(truth, true, 0, 0, 31, 31, 0, 19);
    const PsfFit f = psfFitGaussian(p, true);
    ASSERT_EQ(f.terminationType, 2);
    EXPECT_NEAR(std::sqrt(1 / f.c[2]), 1.5, 1e-2);
    EXPECT_NEAR(std::sqrt(1 / f.c[3]), 4.0, 1e-2);
    EXPECT_NEAR(std::abs(f.c[8]), tilt, 1e-2);
    // The axis-aligned model cannot follow the tilt: it fits worse.
    const PsfFit straight = psfFitGaussian(p, false);
    EXPECT_GT(straight.weightedRms, 10 * f.weightedRms);
}

TEST(PsfGaussianFit, StartValuesAndBoundsFollowTheBox)
{
    struct Case {
        int64_t w, nz;
        double c2, c2Lower, c3, c3Lower;
    } cases[] = {{10, 2, 2, 0.0001, 0.2, 0.01}, {20, 5, 4, 0.000025, 0.5, 0.0016}};
    for (const Case& c : cases) {
        PsfPoints p;
        p.x0 = 5;
        p.y0 = 7;
        p.w = c.w;
        p.h = 4;
        p.z0 = 3;
        p.z1 = 3 + c.nz - 1;
        p.values.assign(size_t(c.w * 4 * c.nz), 1.0);
        // The first of two equal largest values fixes the centre.
        p.values[size_t(c.w * 4 + c.w + 2)] = 9;
        p.values[size_t(c.w * 4 + c.w + 3)] = 9;
        double s[10], lo[10], hi[10];
        psfStartValues(p, s, lo, hi);
        EXPECT_DOUBLE_EQ(s[0], 27);
        EXPECT_DOUBLE_EQ(s[1], 1);
        EXPECT_DOUBLE_EQ(s[2], c.c2);
        EXPECT_DOUBLE_EQ(lo[2], c.c2Lower);
        EXPECT_DOUBLE_EQ(s[3], c.c3);
        EXPECT_DOUBLE_EQ(lo[3], c.c3Lower);
        EXPECT_EQ(s[4], 7);
        EXPECT_EQ(s[5], 8);
        EXPECT_EQ(s[6], 4);
        EXPECT_EQ(lo[4], 5);
        EXPECT_EQ(hi[4], 5 + c.w - 1);
        EXPECT_EQ(hi[5], 10);
        EXPECT_EQ(hi[6], p.z1);
        EXPECT_EQ(hi[0], 18);
        EXPECT_NEAR(hi[9], std::numbers::pi, 1e-15);
    }
}

TEST(PsfGaussianFit, DarkOrShortBoxesFailWithoutThrowing)
{
    PsfPoints dark;
    dark.w = 5;
    dark.h = 5;
    dark.z1 = 1;
    dark.values.assign(50, 0.0);
    EXPECT_FALSE(psfFitGaussian(dark, false).ok()) << "no value above 0";
    PsfPoints mismatched = dark;
    mismatched.values.resize(10);
    EXPECT_FALSE(psfFitGaussian(mismatched, true).ok());
    EXPECT_EQ(psfFitLogLine(psfFitGaussian(dark, false), 0, 1, 1), QStringLiteral("fit error\n"));
}

TEST(PsfGaussianFit, LogLineUnitsPrefixAndAngles)
{
    PsfFit f;
    f.terminationType = 2;
    const double c[10] = {100, 5, 0.25, 1 / 9.0, 10, 20, 3, 0, std::numbers::pi / 12, 0};
    std::copy_n(c, 10, f.c);
    f.weightedRms = 0.125;
    EXPECT_EQ(psfFitLogLine(f, 0, 0.1, 0.5),
              QStringLiteral("PSF gaussian fit:  A: 100.000000, offset: 5.000000, sigma(rho): 0.200000[um], "
                             "sigma(z): 1.500000[um], center(1.000000, 2.000000, 1.500000), weighted rms 0.125\n"));
    EXPECT_EQ(psfFitLogLine(f, 2, 0, 0),
              QStringLiteral("PSF gaussian fit: (ROI2)  A: 100.000000, offset: 5.000000, sigma(rho): 2.000000[pix], "
                             "sigma(z): 3.000000[z], center(10.000000, 20.000000, 3.000000), weighted rms 0.125\n"));
    f.tilted = true;
    EXPECT_TRUE(psfFitLogLine(f, 1, -1, 0).startsWith(QStringLiteral("PSF gaussian fit(tilt): (ROI1)  A:")));
    EXPECT_TRUE(psfFitLogLine(f, 1, -1, 0).contains(
        QStringLiteral("center(10.000000, 20.000000, 3.000000) angle(0.000000, 15.000000, 0.000000)[deg], weighted")));
}
