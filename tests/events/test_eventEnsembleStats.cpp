// The statistics texts of the ensemble plot window, with the tests checked against scipy.stats
// on the same single-precision samples.
#include <gtest/gtest.h>

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsembleStats.h"
#include "core/pref.h"
#include "tests/events/ensembleFixtures.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <random>
#include <sstream>

namespace {

// Periods [0, 50) and [50, 100) with 30 and 24 events whose peaks are drawn around 2 and 2.6,
// the second with a wider spread.
std::unique_ptr<EventEnsemble> statEnsemble(std::vector<float>* a, std::vector<float>* b)
{
    auto ens = std::make_unique<EventEnsemble>();
    std::mt19937 rng(21);
    std::normal_distribution<float> d1(2.0f, 0.5f), d2(2.6f, 0.9f);
    auto set = std::make_shared<EventEnsembleDetectSet>();
    for (int i = 0; i < 30; ++i) {
        a->push_back(d1(rng));
        set->events.push_back(std::make_shared<EventEnsembleEvent>(QVariantMap{{"lapseSec", 1.0 + i}, {"peakVal", double(a->back())}}));
    }
    for (int i = 0; i < 24; ++i) {
        b->push_back(d2(rng));
        set->events.push_back(std::make_shared<EventEnsembleEvent>(QVariantMap{{"lapseSec", 51.0 + i}, {"peakVal", double(b->back())}}));
    }
    ens->addExp(oneSetExp(set, 100, {50.0}));
    ens->plot1->plotType = "peakVal";
    ens->setPeriodName("control", 0);
    ens->setPeriodName("drug", 1);
    return ens;
}

std::string floatsText(const std::vector<float>& v)
{
    std::string s;
    for (float x : v)
        s += QString::asprintf("%.9g ", double(x)).toStdString();
    return s + "\n";
}

} // namespace

TEST(EventEnsembleStats, TestsAgreeWithScipy)
{
    std::vector<float> a, b;
    auto ens = statEnsemble(&a, &b);
    std::string out;
    ASSERT_TRUE(runPython("-c \"import sys, numpy as np\n"
                          "from scipy import stats\n"
                          "a = np.array(sys.stdin.readline().split(), float)\n"
                          "b = np.array(sys.stdin.readline().split(), float)\n"
                          "r = []\n"
                          "for alt in ('two-sided', 'less', 'greater'):\n"
                          "    r.append(stats.mannwhitneyu(a, b, alternative=alt, method='asymptotic').pvalue)\n"
                          "F = np.var(a, ddof=1) / np.var(b, ddof=1)\n"
                          "c = stats.f.cdf(F, len(a) - 1, len(b) - 1)\n"
                          "s = min(F, 1 / F)\n"
                          "d = stats.f(len(a) - 1, len(b) - 1)\n"
                          "r += [1 - (d.cdf(1 / s) - d.cdf(s)), c, 1 - c]\n"
                          "for eq in (True, False):\n"
                          "    for alt in ('two-sided', 'less', 'greater'):\n"
                          "        r.append(stats.ttest_ind(a, b, equal_var=eq, alternative=alt).pvalue)\n"
                          "print(' '.join('%.12g' % x for x in r))\"",
                          floatsText(a) + floatsText(b), &out));
    std::istringstream peer(out);
    const EventEnsembleStatKind kinds[] = {EventEnsembleStatKind::mannWhitney, EventEnsembleStatKind::fTest,
                                           EventEnsembleStatKind::tTestEqualVariance,
                                           EventEnsembleStatKind::tTestUnequalVariance};
    for (EventEnsembleStatKind k : kinds) {
        const EventEnsembleTestResult r = eventEnsembleTwoSampleTest(k, a, b);
        double both = 0, left = 0, right = 0;
        peer >> both >> left >> right;
        // The rank test is scipy's normal approximation (ties and continuity corrected); the
        // others are exact (the two-tailed F-test as the library defines it for unequal sizes:
        // the mass outside [s, 1/s] of the smaller variance ratio s).
        const double got[3] = {r.both, r.left, r.right}, want[3] = {both, left, right};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << int(k) << " " << i;
    }
    EXPECT_LT(eventEnsembleTwoSampleTest(EventEnsembleStatKind::tTestUnequalVariance, a, b).both, 0.05);
    // No sample: no answer.
    EXPECT_EQ(eventEnsembleTwoSampleTest(EventEnsembleStatKind::mannWhitney, a, {}).both, 1.0);
}

// The rank test answered no p-value above 0.25 (the numerical library's approximation): two
// samples of one distribution, or the tail on the far side of a difference, read p = 0.25.
TEST(EventEnsembleStats, rankTestCappedItsPValuesAtAQuarter)
{
    const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8}, b = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f};
    const EventEnsembleTestResult same = eventEnsembleTwoSampleTest(EventEnsembleStatKind::mannWhitney, a, b);
    EXPECT_GT(same.both, 0.6);
    EXPECT_GT(same.left, 0.3);
    EXPECT_GT(same.right, 0.5);
    const std::vector<float> high = {11, 12, 13, 14, 15, 16, 17, 18};
    const EventEnsembleTestResult apart = eventEnsembleTwoSampleTest(EventEnsembleStatKind::mannWhitney, a, high);
    EXPECT_LT(apart.left, 0.001);
    EXPECT_GT(apart.right, 0.999);
    // Ties everywhere: no spread of ranks, no answer.
    const std::vector<float> flat = {3, 3, 3};
    EXPECT_EQ(eventEnsembleTwoSampleTest(EventEnsembleStatKind::mannWhitney, flat, flat).both, 1.0);
}

TEST(EventEnsembleStats, TextsOfTheMenuItems)
{
    std::vector<float> a, b;
    auto ens = statEnsemble(&a, &b);
    const QString mw = eventEnsembleStatText(*ens, ens->exps, EventEnsembleStatKind::mannWhitney);
    EXPECT_TRUE(mw.startsWith("Peak value (peak - base) [a.u.]\nMann-Whitney U-test\n\tad control vs drug\n\t\ttwo-tailed: p = "))
        << mw.toStdString();
    const QString general = eventEnsembleStatText(*ens, ens->exps, EventEnsembleStatKind::general);
    EXPECT_TRUE(general.contains("\tad control\n\t\tn: 30\n\t\tmean: ")) << general.toStdString();
    EXPECT_TRUE(general.contains("\tad drug\n\t\tn: 24\n"));
    EXPECT_EQ(eventEnsembleStatGeneralText("x", {1, 2, 3}), "\tx\n\t\tn: 3\n\t\tmean: 2\n\t\tsd: 0.816497\n\t\tmedian: 2\n");
    const QString values = eventEnsembleStatText(*ens, ens->exps, EventEnsembleStatKind::values);
    EXPECT_TRUE(values.startsWith(QString("Peak value (peak - base) [a.u.]\nad control\t%1\t").arg(double(a[0]))));
    // A period not in use takes part in no pair.
    ens->setUsePeriod(1, false);
    EXPECT_FALSE(eventEnsembleStatText(*ens, ens->exps, EventEnsembleStatKind::fTest).contains("vs"));
    ens->setUsePeriod(1, true);

    // A dot plot gives its values with error lines only when error bars are asked for.
    ens->plot1->comparedParam->plotType = "lapseSec";
    QString dots = eventEnsembleStatText(*ens, ens->exps, EventEnsembleStatKind::mannWhitney);
    EXPECT_TRUE(dots.contains("control\nPeak value (peak - base) [a.u.]\t"));
    EXPECT_FALSE(dots.contains("stdev"));
    ens->plot1->averageInEachCell = true;
    ens->plot1->errorBarType = 1;
    dots = eventEnsembleStatText(*ens, ens->exps, EventEnsembleStatKind::general);
    EXPECT_TRUE(dots.contains("\nstdev\t\t"));

    // Against another ensemble: each used period here against each period there.
    ens->plot1->comparedParam->plotType = "noparam";
    std::vector<float> c, d;
    auto other = statEnsemble(&c, &d);
    const QString against = eventEnsembleStatAgainst(*ens, ens->exps, "A", *other, other->exps, "B");
    EXPECT_EQ(against.count("\t\ttwo-tailed"), 4);
    EXPECT_TRUE(against.contains("\tA:control vs B:drug\n"));
    // A descriptor naming no set: nothing, or only the heading.
    ens->plot1->detectSetIndex = 3;
    EXPECT_TRUE(eventEnsembleStatText(*ens, ens->exps, EventEnsembleStatKind::general).isEmpty());
    EXPECT_EQ(eventEnsembleStatAgainst(*ens, ens->exps, "A", *other, other->exps, "B"), "Mann-Whitney U-test\n");
}
