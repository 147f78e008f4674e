// Truth table, spike timing: the correlograms and binned counts of the spike-timing browser on
// its offered settings (bins of 5 ms over -100 .. 100 ms, no minimum interval, linear bins)
// against numpy on the same spike trains: a cross-correlogram of two Poisson trains of which
// the second follows the first by 10 ms in a third of its spikes, the autocorrelogram of one
// train (later spikes only), every bin's count, the pairs counted, the largest bin, and the spike
// counts per bin of each train. The statistics on the same trains against numpy and scipy: the
// peak window (its bins, total, baseline and excess, the excess also against the planted
// coupling), the critical excesses at 5 % and 1 %, the z-test's probability of every bin, the
// three resampling tests' probabilities of the window's bins against a resampling of numpy's own,
// the mean and spread of all and of the significant intervals, the asymmetry and coincidence
// cells, and an independent pair whose probabilities must spread evenly; a single train's
// autocorrelation test, Poisson fit and verdicts.
#include "events/spikeTiming.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace spikeTimingTruth {

const char* const kNumpyCorrelogram = R"(
import sys, numpy as np
lines = sys.stdin.read().split('\n')
a = np.array([float(v) for v in lines[0].split()])
b = np.array([float(v) for v in lines[1].split()]) if lines[1].strip() else None
lo, hi, w, duration = (float(v) for v in lines[2].split())
edges = lo + w * np.arange(int(round((hi - lo) / w)) + 1)
if b is None:
    d = (a[None, :] - a[:, None])[np.triu_indices(len(a), 1)]
else:
    d = (b[None, :] - a[:, None]).ravel()
d = d[np.abs(d) <= 1.0]
counts, _ = np.histogram(d[(d >= lo) & (d < hi)], bins=edges)
nb = int(duration / w)
binned = np.bincount((a / w).astype(int)[a < nb * w], minlength=nb)
print(' '.join(str(int(c)) for c in counts))
print(len(d))
print(' '.join(str(int(c)) for c in binned))
)";

// Sorted Poisson spike times of `rate` over `duration`.
std::vector<double> poissonTrain(double rate, double duration, std::mt19937& rng)
{
    std::exponential_distribution<double> gap(rate);
    std::vector<double> t;
    for (double s = gap(rng); s < duration; s += gap(rng))
        t.push_back(s);
    return t;
}

listT<double> asList(const std::vector<double>& v)
{
    listT<double> l(1000, 1000);
    l.resize(int64_t(v.size()));
    std::copy(v.begin(), v.end(), l.data());
    return l;
}

struct NumpyAnswer {
    std::vector<long> counts, binned;
    long pairs = -1;
};

NumpyAnswer numpyCorrelogram(const std::vector<double>& a, const std::vector<double>* b, double lo, double hi,
                             double w, double duration)
{
    std::ostringstream in;
    in.precision(17);
    for (double x : a)
        in << x << ' ';
    in << '\n';
    if (b)
        for (double x : *b)
            in << x << ' ';
    in << '\n' << lo << ' ' << hi << ' ' << w << ' ' << duration << '\n';
    std::string out;
    NumpyAnswer r;
    if (!runPythonScript(kNumpyCorrelogram, in.str(), "", &out))
        return r;
    std::istringstream lines(out);
    std::string line;
    auto numbers = [](const std::string& s) {
        std::vector<long> v;
        std::istringstream ls(s);
        long x;
        while (ls >> x)
            v.push_back(x);
        return v;
    };
    if (std::getline(lines, line))
        r.counts = numbers(line);
    if (std::getline(lines, line))
        r.pairs = std::stol(line);
    if (std::getline(lines, line))
        r.binned = numbers(line);
    return r;
}

// The browser's offered settings.
constexpr double kBin = 0.005, kRangeSec = 0.1;

TEST(SpikeTimingTruth, correlogramsAndBinnedCountsEqualNumpys)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    std::mt19937 rng(31);
    const double duration = 60;
    const std::vector<double> a = poissonTrain(8, duration, rng);
    std::vector<double> b = poissonTrain(5, duration, rng);
    std::normal_distribution<double> jitter(0.010, 0.002);
    for (size_t i = 0; i < a.size(); i += 3)
        b.push_back(a[i] + jitter(rng));
    b.erase(std::remove_if(b.begin(), b.end(), [&](double t) { return t >= duration; }), b.end());
    std::sort(b.begin(), b.end());
    const double range[2] = {-kRangeSec, kRangeSec};

    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "autocorrelogram" : "cross-correlogram");
        SpikeTimingUnit u;
        const listT<double> la = asList(a), lb = asList(b);
        u.set("truth", "a", single ? nullptr : "b", &la, single ? nullptr : &lb, duration);
        u.calc(0, range, 0, kBin, 0);
        const NumpyAnswer ref = numpyCorrelogram(a, single ? nullptr : &b, -kRangeSec, kRangeSec, kBin, duration);
        ASSERT_EQ(ref.counts.size(), 40u) << "numpy failed";
        const auto& c = u.correlogram;
        ASSERT_EQ(c.counts.count(), 40);
        EXPECT_EQ(c.zeroIndex, 20);
        int64_t differ = 0;
        float largest = 0;
        for (int k = 0; k < 40; ++k) {
            differ += c.counts.data()[k] != float(ref.counts[size_t(k)]);
            largest = std::max(largest, c.counts.data()[k]);
        }
        const long peak = *std::max_element(ref.counts.begin(), ref.counts.end());
        std::printf("truth row spike timing %s: %lld of 40 bins differ from numpy, pairs %lld (numpy %ld), largest "
                    "bin %.0f (numpy %ld), bin at +10 ms %.0f (numpy %ld)\n",
                    single ? "auto" : "cross", static_cast<long long>(differ), static_cast<long long>(u.pairCount()),
                    ref.pairs, double(c.maxCount), peak, double(c.counts.data()[22]), ref.counts[22]);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(u.pairCount(), ref.pairs);
        EXPECT_EQ(c.maxCount, float(peak));
        EXPECT_EQ(largest, float(peak));
        if (!single) {
            // The planted lag: a third of A's spikes are followed by B's 10 ms later.
            EXPECT_EQ(std::max_element(c.counts.data(), c.counts.data() + 40) - c.counts.data(), 22);
        }
        // The spike counts of train A per bin of the record.
        ASSERT_EQ(c.binnedA.count(), int64_t(ref.binned.size()));
        int64_t binDiffer = 0;
        long binMax = 0;
        for (size_t k = 0; k < ref.binned.size(); ++k) {
            binDiffer += c.binnedA.at(int64_t(k)) != ref.binned[k];
            binMax = std::max(binMax, ref.binned[k]);
        }
        EXPECT_EQ(binDiffer, 0);
        EXPECT_EQ(c.binnedA.maxCount, binMax);
        EXPECT_EQ(c.binnedA.sum(), int64_t(a.size()));
    }
}

// The statistics of a pair from the correlogram and the binned trains, as the definitions give
// them: the window is the run of bins at or above the mean count that adds most to the
// cumulative excess, with the bin before the run; the z-test compares each lag's mean product
// of the binned counts with the product of the means, over the spread of a product of
// independent counts; the resampling tests draw the binned counts anew (numpy's generator, 2000
// times) and count the draws whose lagged product exceeds the observed one.
const char* const kNumpyStatistics = R"(
import sys, numpy as np
from scipy import stats
lines = sys.stdin.read().split('\n')
a = np.array([float(v) for v in lines[0].split()])
b = np.array([float(v) for v in lines[1].split()])
lo, hi, w, duration = (float(v) for v in lines[2].split())
K = int(round((hi - lo) / w)); m0 = K // 2
edges = lo + w * np.arange(K + 1)
d = (b[None, :] - a[:, None]).ravel()
d = d[np.abs(d) <= 1.0]
c = np.histogram(d[(d >= lo) & (d < hi)], bins=edges)[0].astype(float)
nb = int(duration / w)
ba = np.bincount((a / w).astype(int)[a < nb * w], minlength=nb).astype(float)
bb = np.bincount((b / w).astype(int)[b < nb * w], minlength=nb).astype(float)
mean = c.mean()
best, start, end, k = None, -1, -1, 1
while k < K:
    if c[k] >= mean:
        j = k
        while j + 1 < K and c[j + 1] >= mean:
            j += 1
        rise = (c[k:j + 1] - mean).sum()
        if best is None or rise > best:
            best, start, end = rise, k - 1, j
        k = j + 1
    else:
        k += 1
J = end - start + 1; T = c.sum(); inside = c[start:end + 1].sum()
baseline = (T - inside) / (K - J); excess = (inside - baseline * J) / T
z1 = stats.norm.ppf(1 - 0.5 / K)
cv = [z1 / np.sqrt(K * T) + stats.norm.ppf(q) * np.sqrt(J / ((K - J) * T)) for q in (0.95, 0.99)]
n = nb
def lagged(x, y, l):
    o = n - abs(l)
    return np.dot(x[max(-l, 0):max(-l, 0) + o], y[max(l, 0):max(l, 0) + o]) / o
E = ba.mean() * bb.mean(); V = (ba ** 2).mean() * (bb ** 2).mean() - E ** 2
pz = []
for k in range(K):
    l = k - m0; o = n - abs(l)
    p = stats.norm.cdf((lagged(ba, bb, l) - E) / np.sqrt(V / o))
    pz.append(min(p, 1 - p))
pz = np.array(pz)
rng = np.random.default_rng(7)
M = 2000
pool = np.concatenate([ba, bb])
boot = []
def lags(x, y, l):
    o = n - abs(l)
    return (x[:, max(-l, 0):max(-l, 0) + o] * y[:, max(l, 0):max(l, 0) + o]).sum(1) / o
for kind in 'x', 'xy', 'mix':
    obs = [lagged(ba, bb, k - m0) for k in range(start, end + 1)]
    hits = np.zeros(J)
    for block in range(M // 200):
        if kind == 'mix':
            x = pool[rng.integers(0, 2 * n, (200, n))]; y = pool[rng.integers(0, 2 * n, (200, n))]
        else:
            x = ba[rng.integers(0, n, (200, n))]
            y = bb[rng.integers(0, n, (200, n))] if kind == 'xy' else bb[None, :]
        for j, k in enumerate(range(start, end + 1)):
            hits[j] += (lags(x, y, k - m0) > obs[j]).sum()
    boot.append((hits + 1) / (M + 1))
inr = d[(d >= lo) & (d <= hi)]
sig = np.array([x for x in inr if int((x - lo) * K / (hi - lo)) < K and pz[int((x - lo) * K / (hi - lo))] < 0.05])
print(start, end, J, T, baseline, excess, cv[0], cv[1])
print(' '.join(repr(float(p)) for p in pz))
for bt in boot:
    print(' '.join(repr(float(p)) for p in bt))
print(inr.mean(), inr.std(), len(sig), sig.mean() if len(sig) else 0, sig.std() if len(sig) else 0)
print(stats.kstest(2 * pz, 'uniform').pvalue)
left, right = c[:m0].sum(), c[m0:].sum()
print(left, right, stats.chisquare([left, right]).pvalue)
)";

struct NumpyStatistics {
    int start = -1, end = -1, windowBins = 0;
    double total = 0, baseline = 0, excess = 0, cv5 = 0, cv1 = 0;
    std::vector<double> pz;
    std::vector<std::vector<double>> boot; // x, xy, mixed: the window's bins
    double allMean = 0, allSd = 0, sigMean = 0, sigSd = 0, uniformP = 0;
    double left = 0, right = 0, asymmetryP = 0; // the counts before and from 0, their chi-square p
    long sigCount = 0;
};

NumpyStatistics numpyStatistics(const std::vector<double>& a, const std::vector<double>& b, double duration)
{
    std::ostringstream in;
    in.precision(17);
    for (const std::vector<double>* t : {&a, &b}) {
        for (double x : *t)
            in << x << ' ';
        in << '\n';
    }
    in << -kRangeSec << ' ' << kRangeSec << ' ' << kBin << ' ' << duration << '\n';
    std::string out;
    NumpyStatistics r;
    if (!runPythonScript(kNumpyStatistics, in.str(), "", &out))
        return r;
    std::istringstream lines(out);
    std::string line;
    auto numbers = [](const std::string& text) {
        std::istringstream ls(text);
        return std::vector<double>{std::istream_iterator<double>(ls), std::istream_iterator<double>()};
    };
    std::getline(lines, line);
    std::istringstream head(line);
    head >> r.start >> r.end >> r.windowBins >> r.total >> r.baseline >> r.excess >> r.cv5 >> r.cv1;
    std::getline(lines, line);
    r.pz = numbers(line);
    for (int k = 0; k < 3 && std::getline(lines, line); ++k)
        r.boot.push_back(numbers(line));
    std::getline(lines, line);
    std::istringstream tail(line);
    tail >> r.allMean >> r.allSd >> r.sigCount >> r.sigMean >> r.sigSd;
    std::getline(lines, line);
    r.uniformP = std::atof(line.c_str());
    lines >> r.left >> r.right >> r.asymmetryP;
    return r;
}

void printTruthRow(const char* row, const char* measure, double truth, double result, double tolerance)
{
    std::printf("truth row | spike timing %-22s | %-28s | truth %11.5g | result %11.5g | tolerance %9.3g\n", row,
                measure, truth, result, tolerance);
}

// The mean and population spread of the unit's intervals in the range, all or significant only.
void intervalStatistics(const SpikeTimingUnit& u, bool significant, double* mean, double* sd, int64_t* count)
{
    IntervalAccumulator acc;
    u.accumulateIntervals(acc, significant, u.correlogram);
    *count = acc.count;
    *mean = acc.count ? acc.sum / double(acc.count) : 0;
    const double var = acc.count ? (acc.sumOfSquares - acc.sum * acc.sum / double(acc.count)) / double(acc.count) : 0;
    *sd = var > 0 ? std::sqrt(var) : 0;
}

// A coupled pair (a third of A's spikes echoed in B 10 ms later) and an independent one, each
// statistic of each test the browser offers on its offered bins and range.
TEST(SpikeTimingTruth, peakWindowZTestAndResamplingTestsAgreeWithNumpyAndTheTruth)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    std::mt19937 rng(31);
    const double duration = 30;
    const std::vector<double> a = poissonTrain(8, duration, rng);
    std::vector<double> coupled = poissonTrain(5, duration, rng), echoes;
    std::normal_distribution<double> jitter(0.010, 0.002);
    for (size_t i = 0; i < a.size(); i += 3)
        if (const double t = a[i] + jitter(rng); t < duration)
            echoes.push_back(t - a[i]);
    for (size_t i = 0, e = 0; i < a.size(); i += 3)
        if (a[i] + jitter.mean() < duration && e < echoes.size())
            coupled.push_back(a[i] + echoes[e++]);
    std::sort(coupled.begin(), coupled.end());
    const std::vector<double> independent = poissonTrain(7, duration, rng);
    const double range[2] = {-kRangeSec, kRangeSec};

    for (const bool isCoupled : {true, false}) {
        const char* row = isCoupled ? "coupled pair" : "independent pair";
        SCOPED_TRACE(row);
        const std::vector<double>& b = isCoupled ? coupled : independent;
        const NumpyStatistics ref = numpyStatistics(a, b, duration);
        ASSERT_EQ(ref.pz.size(), 40u) << "numpy failed";
        ASSERT_EQ(ref.boot.size(), 3u);
        const listT<double> la = asList(a), lb = asList(b);
        for (int method = 1; method <= 4; ++method) {
            SCOPED_TRACE(method);
            SpikeTimingUnit u;
            u.set("truth", "a", "b", &la, &lb, duration);
            u.calc(0, range, method, kBin, 0);
            const SpikeTimingUnit::CorrelogramT& c = u.correlogram;
            const SpikeTimingUnit::PeakWindowT& w = c.window;
            double cv5, cv1;
            w.criticalValues(&cv5, &cv1);
            if (method == 1) {
                printTruthRow(row, "window first bin", ref.start, w.start, 0);
                printTruthRow(row, "window last bin", ref.end, w.end, 0);
                printTruthRow(row, "window bins", ref.windowBins, w.windowBins, 0);
                printTruthRow(row, "total", ref.total, w.total, 0);
                printTruthRow(row, "baseline", ref.baseline, w.baseline, 1e-6 * ref.baseline);
                printTruthRow(row, "excess", ref.excess, w.excess, 1e-6);
                printTruthRow(row, "critical excess 5 %", ref.cv5, cv5, 1e-5 * ref.cv5);
                printTruthRow(row, "critical excess 1 %", ref.cv1, cv1, 1e-5 * ref.cv1);
                EXPECT_EQ(w.start, ref.start);
                EXPECT_EQ(w.end, ref.end);
                EXPECT_EQ(w.bins, 40);
                EXPECT_EQ(w.windowBins, ref.windowBins);
                EXPECT_EQ(double(w.total), ref.total);
                EXPECT_NEAR(w.baseline, ref.baseline, 1e-6 * ref.baseline);
                EXPECT_NEAR(w.excess, ref.excess, 1e-6);
                EXPECT_NEAR(cv5, ref.cv5, 1e-5 * ref.cv5);
                EXPECT_NEAR(cv1, ref.cv1, 1e-5 * ref.cv1);
                if (isCoupled) {
                    // The planted echoes whose lag falls in the window over the total: what
                    // the window holds above its baseline, within three spreads of the
                    // baseline's count over the window.
                    const double from = (w.start - 20) * kBin, to = (w.end - 19) * kBin;
                    const double planted =
                        double(std::count_if(echoes.begin(), echoes.end(), [&](double e) { return e >= from && e < to; }));
                    const double tolerance = 3 * std::sqrt(w.baseline * w.windowBins) / w.total;
                    printTruthRow(row, "excess (planted echoes)", planted / w.total, w.excess, tolerance);
                    EXPECT_NEAR(w.excess, planted / w.total, tolerance);
                    EXPECT_LE(w.start, 22);
                    EXPECT_GE(w.end, 22);
                    EXPECT_GT(w.excess, cv1);
                } else {
                    EXPECT_LT(w.excess, cv5);
                }
                // The z-test's probability of every bin.
                ASSERT_EQ(c.pValues.count(), 40);
                double worst = 0;
                for (int k = 0; k < 40; ++k)
                    worst = std::max(worst, std::fabs(double(c.pValues.data()[k]) - ref.pz[size_t(k)]) /
                                                std::max(ref.pz[size_t(k)], 1e-30));
                printTruthRow(row, "z-test p, largest rel. diff.", 0, worst, 1e-4);
                EXPECT_LE(worst, 1e-4);
                if (isCoupled) {
                    printTruthRow(row, "z-test p at +10 ms", 0, c.pValues.data()[22], 1e-6);
                    EXPECT_LT(c.pValues.data()[22], 1e-6);
                } else {
                    // Independent trains: twice the probabilities spread evenly over 0 .. 1.
                    printTruthRow(row, "z-test 2p even: KS p > 0.01", 1, ref.uniformP, 0.99);
                    EXPECT_GT(ref.uniformP, 0.01);
                }
                // The asymmetry cell: the counts before and from 0, the smaller's share and the
                // chi-square probability of an even split; the coincidence cell's score. The
                // echoes lie after 0 and within the coincidence windows: far from even, and far
                // above chance; the independent pair neither.
                double left = 0, right = 0;
                for (int k = 0; k < 40; ++k)
                    (k < c.zeroIndex ? left : right) += c.counts.data()[k];
                const double asymmetryP = spikeTimingChiSquareP(left, right, (left + right) / 2);
                printTruthRow(row, "asymmetry counts before 0", ref.left, left, 0);
                printTruthRow(row, "asymmetry counts from 0", ref.right, right, 0);
                printTruthRow(row, "asymmetry p", ref.asymmetryP, asymmetryP, 1e-6 + 1e-4 * ref.asymmetryP);
                EXPECT_EQ(left, ref.left);
                EXPECT_EQ(right, ref.right);
                EXPECT_NEAR(asymmetryP, ref.asymmetryP, 1e-6 + 1e-4 * ref.asymmetryP);
                double z = 0, share = 0;
                ASSERT_EQ(coincidenceScore(u, &z, &share), 0);
                if (isCoupled) {
                    printTruthRow(row, "coincidence z > 5", 5, z, 0);
                    EXPECT_GT(z, 5);
                    EXPECT_GT(share, 0);
                    EXPECT_LT(asymmetryP, 0.01);
                } else {
                    printTruthRow(row, "coincidence |z| < 4", 0, z, 4);
                    EXPECT_LT(std::fabs(z), 4);
                }
                // The intervals' mean and spread as the report shows them (in 0.1 ms).
                double mean, sd;
                int64_t count;
                intervalStatistics(u, false, &mean, &sd, &count);
                printTruthRow(row, "all intervals mean (ms)", ref.allMean * 1e3, mean * 1e3, 0.05);
                printTruthRow(row, "all intervals sd (ms)", ref.allSd * 1e3, sd * 1e3, 0.05);
                EXPECT_NEAR(mean * 1e3, ref.allMean * 1e3, 0.05);
                EXPECT_NEAR(sd * 1e3, ref.allSd * 1e3, 0.05);
                intervalStatistics(u, true, &mean, &sd, &count);
                printTruthRow(row, "significant intervals", double(ref.sigCount), double(count), 0);
                EXPECT_EQ(count, ref.sigCount);
                if (count > 1) {
                    printTruthRow(row, "significant mean (ms)", ref.sigMean * 1e3, mean * 1e3, 0.05);
                    printTruthRow(row, "significant sd (ms)", ref.sigSd * 1e3, sd * 1e3, 0.05);
                    EXPECT_NEAR(mean * 1e3, ref.sigMean * 1e3, 0.05);
                    EXPECT_NEAR(sd * 1e3, ref.sigSd * 1e3, 0.05);
                }
            } else {
                // The resampling tests: the window's bins against numpy's resampling, within
                // four spreads of the two estimates (2000 draws each) and a draw's step;
                // every other bin untested.
                const std::vector<double>& pr = ref.boot[size_t(method - 2)];
                ASSERT_EQ(c.pValues.count(), 40);
                ASSERT_EQ(pr.size(), size_t(w.end - w.start + 1));
                double worstP = 0, worstQ = 0, worstTolerance = 1, smallest = 1;
                for (int k = 0; k < 40; ++k) {
                    const double p = c.pValues.data()[k];
                    if (k < w.start || k > w.end) {
                        EXPECT_EQ(p, -1.0) << k;
                        continue;
                    }
                    const double q = pr[size_t(k - w.start)];
                    const double tolerance = 4 * std::sqrt(q * (1 - q) * (2.0 / 2000)) + 1.0 / 2000;
                    if (std::fabs(p - q) / tolerance >= std::fabs(worstP - worstQ) / worstTolerance) {
                        worstP = p;
                        worstQ = q;
                        worstTolerance = tolerance;
                    }
                    EXPECT_NEAR(p, q, tolerance) << k;
                    smallest = std::min(smallest, p);
                }
                static const char* const names[] = {"b-strap(x) p, farthest bin", "b-strap(xy) p, farthest bin",
                                                    "b-strap(xyMix) p, farthest bin"};
                printTruthRow(row, names[method - 2], worstQ, worstP, worstTolerance);
                if (isCoupled) {
                    // No resampling of independent counts reaches the echo's lag.
                    printTruthRow(row, "b-strap p at +10 ms", 1.0 / 2001, c.pValues.data()[22], 1.0 / 2001);
                    EXPECT_LE(c.pValues.data()[22], 2.0 / 2001);
                } else {
                    // The window is where the counts ran highest by chance, so its bins' p lean
                    // low; yet none reaches the coupled lag's floor.
                    printTruthRow(row, "b-strap smallest p > 0.002", 1, smallest, 0.998);
                    EXPECT_GT(smallest, 0.002);
                }
            }
        }
    }
}

// A single train's statistics from its binned counts x (n bins, mean m, mean square v): at
// each lag k the mean product of counts k bins apart, against m² over the spread of that mean
// for independent counts (its variance the terms' own, v² - m⁴, and the covariance of the
// products sharing a bin, v m² - m⁴, over the o - k such pairs); the chi-square fit of the count
// histogram to a Poisson of the same mean (scipy's chisquare, one parameter estimated) over the
// cells up to the first expecting less than one bin, the last cell the tail.
const char* const kNumpySingle = R"(
import sys, numpy as np
from scipy import stats
lines = sys.stdin.read().split('\n')
a = np.array([float(v) for v in lines[0].split()])
lo, hi, w, duration = (float(v) for v in lines[1].split())
K = int(round((hi - lo) / w)); m0 = K // 2
nb = int(duration / w)
x = np.bincount((a / w).astype(int)[a < nb * w], minlength=nb).astype(float)
n = len(x); m = x.mean(); v = (x ** 2).mean()
p = []
for k in range(1, K // 2 + 1):
    o = n - k
    r = np.dot(x[:o], x[k:]) / o
    var = (o * (v * v - m ** 4) + 2 * (o - k) * (v * m * m - m ** 4)) / o ** 2
    q = stats.norm.cdf((r - m * m) / np.sqrt(var))
    p.append(min(q, 1 - q))
p = np.array(p)
h = np.bincount(x.astype(int))
lam = x.sum() / n
exp, obs, used = [], [], 0.0
for k in range(len(h)):
    term = n * stats.poisson.pmf(k, lam)
    if term < 1 or n - used - term < 1 or k == len(h) - 1:
        exp.append(n - used); obs.append(h[k:].sum()); break
    exp.append(term); obs.append(h[k]); used += term
poisson = stats.chisquare(obs, exp, ddof=1).pvalue if len(exp) > 2 else 0.0
d = (a[None, :] - a[:, None])[np.triu_indices(len(a), 1)]
d = d[(d >= lo) & (d <= hi) & (np.abs(d) <= 1.0)]
bins = ((d - lo) * K / (hi - lo)).astype(int)
sig = np.array([e for e, b in zip(d, bins) if m0 <= b < K and b - m0 < len(p) and p[b - m0] < 0.05])
print(' '.join(repr(float(q)) for q in p))
print(poisson, int(h.size - 1))
print(len(sig), sig.mean() if len(sig) else 0, sig.std() if len(sig) else 0)
print(stats.kstest(2 * p, 'uniform').pvalue)
)";

// A Poisson train (8 Hz, 60 s) and a bursting one (each spike followed 3 ms later by a second
// in half of the cases): the autocorrelation test's probability of every lag, the Poisson fit,
// the Bernoulli and Poisson verdicts of the report, and the significant intervals.
TEST(SpikeTimingTruth, singleTrainAutocorrelationAndPoissonFitAgreeWithScipyAndTheTruth)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    std::mt19937 rng(44);
    const double duration = 60;
    const std::vector<double> poisson = poissonTrain(8, duration, rng);
    std::vector<double> bursting = poissonTrain(8, duration, rng);
    std::bernoulli_distribution second(0.5);
    for (size_t i = 0, n = bursting.size(); i < n; ++i)
        if (second(rng) && bursting[i] + 0.003 < duration)
            bursting.push_back(bursting[i] + 0.003);
    std::sort(bursting.begin(), bursting.end());
    const double range[2] = {-kRangeSec, kRangeSec};
    for (const bool isPoisson : {true, false}) {
        const char* row = isPoisson ? "Poisson train" : "bursting train";
        SCOPED_TRACE(row);
        const std::vector<double>& t = isPoisson ? poisson : bursting;
        std::ostringstream in;
        in.precision(17);
        for (double x : t)
            in << x << ' ';
        in << '\n' << -kRangeSec << ' ' << kRangeSec << ' ' << kBin << ' ' << duration << '\n';
        std::string out;
        ASSERT_TRUE(runPythonScript(kNumpySingle, in.str(), "", &out)) << "scipy failed";
        std::istringstream lines(out);
        std::string line;
        std::getline(lines, line);
        std::istringstream pl(line);
        const std::vector<double> ref{std::istream_iterator<double>(pl), std::istream_iterator<double>()};
        double poissonP = 0, sigMean = 0, sigSd = 0, uniformP = 0;
        int largest = 0;
        long sigCount = 0;
        lines >> poissonP >> largest >> sigCount >> sigMean >> sigSd >> uniformP;
        ASSERT_EQ(ref.size(), 20u);

        SpikeTimingUnit u;
        const listT<double> l = asList(t);
        u.set("truth", "a", nullptr, &l, nullptr, duration);
        u.calc(0, range, 0, kBin, 0);
        const SpikeTimingUnit::CorrelogramT& c = u.correlogram;
        ASSERT_EQ(c.pValues.count(), 20);
        double worst = 0;
        for (int k = 0; k < 20; ++k)
            worst = std::max(worst, std::fabs(double(c.pValues.data()[k]) - ref[size_t(k)]) /
                                        std::max(ref[size_t(k)], 1e-30));
        printTruthRow(row, "autocorr. p, largest rel. diff.", 0, worst, 1e-4);
        EXPECT_LE(worst, 1e-4);
        printTruthRow(row, "largest count", largest, c.binnedA.maxCount, 0);
        EXPECT_EQ(c.binnedA.maxCount, largest);
        printTruthRow(row, "Poisson p", poissonP, c.binnedA.poissonP, 1e-4 + 1e-4 * poissonP);
        EXPECT_NEAR(c.binnedA.poissonP, poissonP, 1e-4 + 1e-4 * poissonP);
        const QString report = u.text(3);
        double mean, sd;
        int64_t count;
        intervalStatistics(u, true, &mean, &sd, &count);
        printTruthRow(row, "significant intervals", double(sigCount), double(count), 0);
        EXPECT_EQ(count, sigCount);
        if (count > 1) {
            printTruthRow(row, "significant mean (ms)", sigMean * 1e3, mean * 1e3, 0.05);
            printTruthRow(row, "significant sd (ms)", sigSd * 1e3, sd * 1e3, 0.05);
            EXPECT_NEAR(mean * 1e3, sigMean * 1e3, 0.05);
            EXPECT_NEAR(sd * 1e3, sigSd * 1e3, 0.05);
        }
        if (isPoisson) {
            printTruthRow(row, "autocorr. 2p even: KS p", 1, uniformP, 0.99);
            EXPECT_GT(uniformP, 0.01);
            EXPECT_GT(c.binnedA.poissonP, 0.05f);
            EXPECT_TRUE(report.contains(QStringLiteral("Bernoulli:no, Poisson:yes"))) << report.toStdString();
        } else {
            // Bursts 3 ms apart: the first lag far from chance, far from Poisson, and the
            // significant intervals those of the bursts' bin.
            printTruthRow(row, "autocorr. p at lag 1", 0, c.pValues.data()[0], 1e-6);
            EXPECT_LT(c.pValues.data()[0], 1e-6);
            EXPECT_LT(c.binnedA.poissonP, 0.05f);
            EXPECT_TRUE(report.contains(QStringLiteral("Bernoulli:no, Poisson:no"))) << report.toStdString();
            EXPECT_GT(count, int64_t(t.size() / 4));
        }
    }
}

} // namespace spikeTimingTruth
