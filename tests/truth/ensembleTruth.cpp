// Truth table, event ensembles: the statistics the ensemble plot window reports on a known set of
// event values against numpy and scipy.stats on the same single-precision values: the general
// statistics (n, mean, population sd, median), the mean with its error bar (sd or standard
// error of the mean), and every two-sample test it offers (Mann-Whitney U, F, Student's t with
// pooled and with unequal variances; two-, left- and right-tailed p) on periods whose values
// differ and on periods drawn from one distribution (large p-values, which must be reported as
// they are, not capped).
#include "events/eventEnsemble.h"
#include "events/eventEnsembleStats.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ensembleTruth {

const char* const kScipyStats = R"(
import sys, numpy as np
from scipy import stats
a = np.array(sys.stdin.readline().split(), float)
b = np.array(sys.stdin.readline().split(), float)
r = [len(a), a.mean(), a.std(), np.median(a), a.std() / np.sqrt(len(a))]
for alt in ('two-sided', 'less', 'greater'):
    r.append(stats.mannwhitneyu(a, b, alternative=alt, method='asymptotic').pvalue)
F = np.var(a, ddof=1) / np.var(b, ddof=1)
d = stats.f(len(a) - 1, len(b) - 1)
s = min(F, 1 / F)
r += [1 - (d.cdf(1 / s) - d.cdf(s)), d.cdf(F), 1 - d.cdf(F)]
for eq in (True, False):
    for alt in ('two-sided', 'less', 'greater'):
        r.append(stats.ttest_ind(a, b, equal_var=eq, alternative=alt).pvalue)
print(' '.join('%.12g' % x for x in r))
)";

std::string floatsLine(const std::vector<float>& v)
{
    std::string s;
    for (float x : v)
        s += QString::asprintf("%.9g ", double(x)).toStdString();
    return s + "\n";
}

double fieldOf(const QString& text, const char* name)
{
    const QRegularExpression re(QStringLiteral("\\t%1: ([-0-9.e+]+)").arg(QLatin1String(name)));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

struct Row {
    const char* name;
    double meanA, sdA, meanB, sdB;
    int nA, nB;
};

TEST(EnsembleTruth, statisticsAndTestsEqualScipys)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const Row rows[] = {
        {"periods that differ (peaks around 2.0 and 2.6)", 2.0, 0.5, 2.6, 0.9, 30, 24},
        {"periods of one distribution", 2.0, 0.5, 2.0, 0.5, 40, 35},
        {"periods of one mean, different spreads", 5.0, 1.0, 5.0, 2.0, 25, 25},
    };
    unsigned seed = 40;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::mt19937 rng(seed++);
        std::normal_distribution<float> da(float(r.meanA), float(r.sdA)), db(float(r.meanB), float(r.sdB));
        std::vector<float> a, b;
        for (int i = 0; i < r.nA; ++i)
            a.push_back(da(rng));
        for (int i = 0; i < r.nB; ++i)
            b.push_back(db(rng));
        std::string out;
        ASSERT_TRUE(runPythonScript(kScipyStats, floatsLine(a) + floatsLine(b), "", &out)) << "scipy failed";
        std::istringstream peer(out);
        std::vector<double> ref;
        double v;
        while (peer >> v)
            ref.push_back(v);
        ASSERT_EQ(ref.size(), 17u);

        // The general statistics, as the text gives them (%g: six significant digits).
        const QString general = eventEnsembleStatGeneralText(QStringLiteral("ad control"), a);
        const double n = fieldOf(general, "n"), mean = fieldOf(general, "mean"), sd = fieldOf(general, "sd"),
                     median = fieldOf(general, "median");
        std::printf("truth row ensemble %s: n %.0f (numpy %.0f), mean %.6g (%.6g), sd %.6g (%.6g), median %.6g "
                    "(%.6g)\n",
                    r.name, n, ref[0], mean, ref[1], sd, ref[2], median, ref[3]);
        EXPECT_EQ(n, ref[0]);
        EXPECT_NEAR(mean, ref[1], 1e-5 * std::fabs(ref[1]));
        EXPECT_NEAR(sd, ref[2], 1e-5 * ref[2]);
        EXPECT_NEAR(median, ref[3], 1e-5 * std::fabs(ref[3]));
        // The mean with its error bar: 1 the sd, 2 the standard error (both population).
        const std::vector<double> values(a.begin(), a.end());
        const vec2<double> withSd = eventEnsembleMeanAndError(values, 1), withSem = eventEnsembleMeanAndError(values, 2);
        EXPECT_NEAR(withSd.x, ref[1], 1e-9 * std::fabs(ref[1]));
        EXPECT_NEAR(withSd.y, ref[2], 1e-9 * ref[2]);
        EXPECT_NEAR(withSem.y, ref[4], 1e-9 * ref[4]);

        const EventEnsembleStatKind kinds[] = {EventEnsembleStatKind::mannWhitney, EventEnsembleStatKind::fTest,
                                               EventEnsembleStatKind::tTestEqualVariance,
                                               EventEnsembleStatKind::tTestUnequalVariance};
        const char* names[] = {"Mann-Whitney", "F", "t (pooled)", "t (unequal variances)"};
        for (int k = 0; k < 4; ++k) {
            const EventEnsembleTestResult t = eventEnsembleTwoSampleTest(kinds[k], a, b);
            const double got[3] = {t.both, t.left, t.right};
            const double* want = &ref[size_t(5 + 3 * k)];
            std::printf("truth row ensemble %s, %s test: p two %.4g (scipy %.4g), left %.4g (%.4g), right %.4g "
                        "(%.4g)\n",
                        r.name, names[k], got[0], want[0], got[1], want[1], got[2], want[2]);
            // Every test as scipy computes it (the rank test by the normal approximation with
            // the corrections for ties and continuity).
            const double tol = 1e-6;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], want[i], tol) << names[k] << " test, p " << i;
        }
    }
}

} // namespace ensembleTruth
