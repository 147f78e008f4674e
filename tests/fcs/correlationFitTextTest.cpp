// The fit-result text of one curve of a correlation in its layouts.
#include "fcs/correlationFitText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

namespace {

// One point, two channels; channel 0 fitted from its curve.
void twoChannels(qv::Correlation& c)
{
    std::vector<double> taus;
    for (int i = 0; i < 40; ++i)
        taus.push_back(0.001 * std::pow(10.0, 5.0 * i / 39.0));
    c.name = QStringLiteral("cellA");
    c.setup(1, 2, &taus, 0, nullptr, false, 0.001, 100);
    for (auto& u : c.points[0]->units) {
        correlationParamSetDefaults(&u->fit.settings);
        u->fit.settings.fitTauFrom = 0;
        u->fit.settings.fitTauTo = 1e9;
        u->fit.settings.weighted = 0;
        for (size_t i = 0; i < taus.size(); ++i)
            u->g[i] = 0.2 / (1 + taus[i] / 0.5) / std::sqrt(1 + taus[i] / 0.5 / 400) + 0.001;
    }
}

} // namespace

TEST(CorrelationFitText, LayoutsSurroundTheReport)
{
    qv::Correlation c;
    twoChannels(c);
    const QString inline0 = qv::correlationFitText(c, 0, 0, 0, false).string();
    EXPECT_TRUE(inline0.startsWith(QStringLiteral("Ginf: "))) << inline0.toStdString();
    EXPECT_TRUE(inline0.contains(QStringLiteral(", G0: 2.000e-01"))) << inline0.toStdString();
    EXPECT_FALSE(inline0.contains(QStringLiteral("binFactor")));
    const QString table = qv::correlationFitText(c, 0, 1, 1, false).string();
    EXPECT_TRUE(table.startsWith(QStringLiteral("cellA 1\tch2\tbinFactor:\t7\tbleachCorrection:\tno\t3D model"))) << table.toStdString();
    EXPECT_TRUE(table.endsWith(QStringLiteral("\n")));
    // The FCCS unit of a point set up without cross curves is not fitted.
    EXPECT_EQ(qv::correlationFitText(c, 0, -1, 3, false).string(), QStringLiteral("fccs, fit error"));
    EXPECT_EQ(qv::correlationFitText(c, 4, 0, 0, false).string(), QString());
}

// The curves of an image whose frames have no times count their lags in frames, but the fit
// report read its diffusion time as milliseconds and gave a diffusion coefficient in µm²/s from
// it, a number with no time base behind it. With lags in frames the diffusion time is labelled in
// frames, the coefficient is "-" without a unit, and the rest of the report stays; every layout
// (the browser's column, the copied table, the Igor graph's text box, the panel) says the same.
TEST(CorrelationFitText, RegressionLagsInFramesGiveNoMadeUpDiffusionCoefficient)
{
    qv::Correlation c;
    twoChannels(c);
    const QString timed = qv::correlationFitText(c, 0, 0, 0, true).string();
    ASSERT_TRUE(timed.contains(QStringLiteral("\u00b5m\u00b2/s"))) << timed.toStdString();
    // The curve's τD is 0.5: D = Rxy² / (4 τD) in µm²/s from the offered Rxy.
    ASSERT_TRUE(timed.contains(QStringLiteral("\u03c4D: 0.5 , "))) << timed.toStdString();
    ASSERT_TRUE(timed.contains(QStringLiteral("D: 1.000e+01 \u00b5m\u00b2/s"))) << timed.toStdString();
    for (int layout = 0; layout <= 4; ++layout) {
        SCOPED_TRACE(layout);
        const QString frames = qv::correlationFitText(c, 0, 0, layout, true, true).string();
        const QString ascii = qv::correlationFitText(c, 0, 0, layout, false, true).string();
        EXPECT_FALSE(frames.contains(QStringLiteral("\u00b5m\u00b2/s"))) << frames.toStdString();
        EXPECT_FALSE(ascii.contains(QStringLiteral("um2/s"))) << ascii.toStdString();
        EXPECT_TRUE(frames.contains(QStringLiteral("\u03c4D [frame]"))) << frames.toStdString();
        EXPECT_TRUE(ascii.contains(QStringLiteral("tauD [frame]"))) << ascii.toStdString();
        // τD's value stays (in frames); D has none.
        EXPECT_TRUE(frames.contains(QStringLiteral("0.5"))) << frames.toStdString();
        EXPECT_TRUE(frames.contains(QRegularExpression(QStringLiteral("D[:\t ]+-")))) << frames.toStdString();
        EXPECT_TRUE(frames.contains(QStringLiteral("G0"))) << frames.toStdString();
    }
    // A focus calibrated from a reference's D cannot be either.
    c.points[0]->units[0]->fit.settings.rxyFromReference = 1;
    const QString calibrated = qv::correlationFitText(c, 0, 0, 0, true, true).string();
    EXPECT_FALSE(calibrated.contains(QStringLiteral("(preset)"))) << calibrated.toStdString();
}
