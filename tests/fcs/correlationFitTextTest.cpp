// The fit-result text of one curve of a correlation in its layouts.
#include "fcs/correlationFitText.h"

#include <gtest/gtest.h>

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
