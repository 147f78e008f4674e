// The exposure level by depth: β fitted through the level set now, the range levels, and
// coefficient sets that give no finite curve.
#include <gtest/gtest.h>

#include "devices/ExposeAdjust.h"
#include "core/pref.h"

#include <cmath>

namespace {

void setCoefficients(QVariant alpha, QVariant lambda)
{
    Pref(QStringLiteral("FocusControlExposeAdjustAlpha")).setValue(alpha);
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(lambda);
    Pref(QStringLiteral("FocusControlExposeAdjustBeta")).setValue(7.0);
    Pref(QStringLiteral("FocusControlExposeAdjustFrom")).setValue(1.0);
    Pref(QStringLiteral("FocusControlExposeAdjustTo")).setValue(2.0);
}

double stored(const char* key) { return Pref(QString::fromLatin1(key)).value().toDouble(); }

} // namespace

TEST(ExposeAdjust, BetaPassesThroughTheLevelSetNow)
{
    struct Case {
        double alpha, lambda, level;
        float z, z1, z2;
        double beta, from, to;
    };
    const Case cases[] = {
        {10, 100, 30, 0, 0, 100, 20, 30, 10 + 20 * std::exp(1.0)},
        {10, 100, 10, 0, 0, 100, 0, 10, 10},                              // level = α: flat curve
        {0, 50, 8, 50, -50, 100, 8 / std::exp(1.0), 0, 0},                // from/to checked below
    };
    for (const Case& c : cases) {
        setCoefficients(c.alpha, c.lambda);
        int redraws = 0;
        ExposeAdjust e;
        e.plotChanged = [&] { ++redraws; };
        ASSERT_EQ(e.calibrate(c.level, c.z, c.z1, c.z2), 0);
        EXPECT_NEAR(stored("FocusControlExposeAdjustBeta"), c.beta, 1e-9);
        // The range uses β as read back, a float: level(z1) and level(z2) of that curve.
        const double bf = double(float(c.beta));
        EXPECT_NEAR(stored("FocusControlExposeAdjustFrom"), c.alpha + bf * std::exp(c.z1 / c.lambda), 1e-9);
        EXPECT_NEAR(stored("FocusControlExposeAdjustTo"), c.alpha + bf * std::exp(c.z2 / c.lambda), 1e-9);
        EXPECT_EQ(redraws, 2);
    }
    setCoefficients(10, 100);
    ExposeAdjust e;
    ASSERT_EQ(e.calibrate(30, 0, 0, 100), 0);
    EXPECT_NEAR(stored("FocusControlExposeAdjustTo"), 64.366, 1e-3);
}

TEST(ExposeAdjust, CurvesThatAreNotFiniteStoreNothing)
{
    struct Case {
        QVariant alpha, lambda;
        double level;
        float z, z2;
    };
    const Case cases[] = {
        {0.0, QVariant(), 5, 0, 10},   // λ missing: 0
        {0.0, 0.0, 5, 10, 10},        // λ = 0
        {0.0, 1.0, 5, 0, 1000},       // exp(1000) overflows at the far end
        {0.0, 1e-30, 5, 1, 1},        // z / λ overflows at the current height
        {0.0, 10.0, NAN, 0, 10},      // no level
    };
    for (const Case& c : cases) {
        setCoefficients(c.alpha, c.lambda);
        int redraws = 0;
        ExposeAdjust e;
        e.plotChanged = [&] { ++redraws; };
        EXPECT_EQ(e.calibrate(c.level, c.z, 0, c.z2), 256);
        EXPECT_EQ(stored("FocusControlExposeAdjustBeta"), 7.0);
        EXPECT_EQ(stored("FocusControlExposeAdjustFrom"), 1.0);
        EXPECT_EQ(stored("FocusControlExposeAdjustTo"), 2.0);
        EXPECT_EQ(redraws, 0);
    }
}
