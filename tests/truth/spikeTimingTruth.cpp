// Truth table, spike timing: the correlograms and binned counts of the spike-timing browser on
// its offered settings (bins of 5 ms over -100 .. 100 ms, no minimum interval, linear bins)
// against numpy on the same spike trains: a cross-correlogram of two Poisson trains of which
// the second follows the first by 10 ms in a third of its spikes, the autocorrelogram of one
// train (later spikes only), every bin's count, the pairs counted, the largest bin, and the spike
// counts per bin of each train.
#include "events/spikeTiming.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

} // namespace spikeTimingTruth
