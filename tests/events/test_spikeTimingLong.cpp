// A long recording with few spikes: the binned trains, the z-test and the autocorrelation test of
// a ten-hour unit (and of a sum of two five-hour units) come out exactly as the same computations
// over every bin of the dense trains, written out plainly here.
#include "events/spikeTiming.h"

#include <gtest/gtest.h>

#include <libalglib/specialfunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace spikeTimingLong {

constexpr double kTenHours = 36000.0;
constexpr double kBin = 0.01;
const double kRange[2] = {-0.1, 0.1};

double cdf(double x)
{
    if (std::isnan(x))
        return std::numeric_limits<double>::quiet_NaN();
    try {
        return alglib::normalcdf(x);
    } catch (...) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// Every bin's count, as the binning rule puts a time in a bin.
std::vector<int> denseBins(const std::vector<double>& t, double duration, double width)
{
    const double inv = 1.0 / width;
    const int64_t n = int64_t(duration * inv);
    std::vector<int> bins(size_t(n), 0);
    for (const double x : t) {
        const double idx = x * inv;
        if (idx >= 0 && idx < double(n))
            ++bins[size_t(int64_t(idx))];
    }
    return bins;
}

uint32_t denseLaggedProduct(const std::vector<int>& a, const std::vector<int>& b, int64_t lag)
{
    const int64_t n = int64_t(a.size());
    const int64_t o = n - std::llabs(lag);
    uint32_t r = 0;
    for (int64_t i = 0; i < o; ++i)
        r += uint32_t(a[size_t(i + std::max<int64_t>(-lag, 0))]) * uint32_t(b[size_t(i + std::max<int64_t>(lag, 0))]);
    return r;
}

std::vector<float> denseZTest(const std::vector<int>& a, const std::vector<int>& b, int64_t k, int zeroIndex)
{
    const int64_t n = int64_t(a.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0;
    for (int64_t i = 0; i < n; ++i) {
        sa += a[size_t(i)];
        sb += b[size_t(i)];
        saa += double(a[size_t(i)]) * a[size_t(i)];
        sbb += double(b[size_t(i)]) * b[size_t(i)];
    }
    const double nn = double(n) * double(n);
    const double expect = (sa / n) * (sb / n);
    const double var = (saa * sbb) / nn - expect * expect;
    std::vector<float> p(static_cast<size_t>(k));
    for (int64_t bin = 0; bin < k; ++bin) {
        const int64_t lag = bin - zeroIndex;
        const int64_t o = n - std::llabs(lag);
        const double r = o <= 0 ? 0 : double(denseLaggedProduct(a, b, lag));
        const double z = (r / double(o) - expect) / std::sqrt(var / double(o));
        double q = cdf(z);
        if (q > 0.5)
            q = 1 - q;
        p[size_t(bin)] = float(q);
    }
    return p;
}

std::vector<float> denseAutocorrelation(const std::vector<int>& x, int lags)
{
    const int64_t n = int64_t(x.size());
    double sum = 0, sumSq = 0;
    for (int64_t i = 0; i < n; ++i) {
        sum += x[size_t(i)];
        sumSq += double(x[size_t(i)]) * x[size_t(i)];
    }
    const double m = sum / n, v = sumSq / n;
    std::vector<float> p(static_cast<size_t>(lags));
    for (int lag = 1; lag <= lags; ++lag) {
        const int64_t o = n - lag;
        double r = 0;
        for (int64_t i = 0; i < o; ++i)
            r += double(int32_t(uint32_t(x[size_t(i)]) * uint32_t(x[size_t(i + lag)])));
        r /= double(o);
        const double od = double(o);
        const double var =
            (od * v * v + 2.0 * double(n - 2 * lag) * v * m * m - double(3 * n - 5 * lag) * m * m * m * m) / (od * od);
        double q = cdf((r - m * m) / std::sqrt(var));
        if (q > 0.5)
            q = 1 - q;
        p[size_t(lag - 1)] = float(q);
    }
    return p;
}

// A train of bursts (two or three spikes 10 to 30 ms apart, some in one bin) over `duration`,
// and one that follows it by 20 ms at every other burst, with spikes of its own.
void longTrains(double duration, unsigned seed, std::vector<double>& a, std::vector<double>& b)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(0.5, duration - 1.0);
    std::uniform_int_distribution<int> gap(0, 3);
    a.clear();
    b.clear();
    for (int i = 0; i < 300; ++i) {
        const double t = at(rng);
        a.push_back(t);
        a.push_back(t + 0.001 * gap(rng));
        a.push_back(t + 0.01 + 0.01 * gap(rng));
        if (i % 2 == 0)
            b.push_back(t + 0.0205);
        b.push_back(at(rng));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
}

listT<double> asList(const std::vector<double>& v)
{
    listT<double> l(int64_t(v.size()) + 1, 1000);
    l.resize(int64_t(v.size()));
    std::copy(v.begin(), v.end(), l.data());
    return l;
}

void expectSameFloats(const heapT<float>& got, const std::vector<float>& want)
{
    ASSERT_EQ(got.count(), int64_t(want.size()));
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(std::memcmp(got.data() + i, &want[i], sizeof(float)), 0) << "bin " << i << ": " << got.data()[i]
                                                                           << " against " << want[i];
}

void expectSameBins(const BinnedTimeEvents& got, const std::vector<int>& want)
{
    ASSERT_EQ(got.count(), int64_t(want.size()));
    int64_t differ = 0, spikes = 0;
    int most = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        differ += got.at(int64_t(i)) != want[i];
        spikes += want[i];
        most = std::max(most, want[i]);
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(got.sum(), spikes);
    // The memory follows the spikes: one held bin at most a spike.
    EXPECT_LE(got.heldCount(), spikes);
    EXPECT_LE(got.maxCount, most);
}

TEST(SpikeTimingLong, tenHourPairEqualsTheDenseTrains)
{
    std::vector<double> a, b;
    longTrains(kTenHours, 5, a, b);
    const listT<double> la = asList(a), lb = asList(b);
    SpikeTimingUnit u;
    u.set("long", "a", "b", &la, &lb, kTenHours);
    u.calc(0, kRange, 1, kBin, 0);
    const auto& c = u.correlogram;
    const std::vector<int> da = denseBins(a, kTenHours, kBin), db = denseBins(b, kTenHours, kBin);
    ASSERT_EQ(da.size(), size_t(3600000));
    expectSameBins(c.binnedA, da);
    expectSameBins(c.binnedB, db);
    EXPECT_GE(c.binnedA.maxCount, 2);
    EXPECT_EQ(c.binnedA.maxCount, *std::max_element(da.begin(), da.end()));
    const float p = c.binnedA.poissonFitProbability();
    EXPECT_EQ(std::memcmp(&c.binnedA.poissonP, &p, sizeof p), 0);
    ASSERT_EQ(c.counts.count(), 20);
    expectSameFloats(c.pValues, denseZTest(da, db, c.counts.count(), c.zeroIndex));
    // The planted lag stands out.
    EXPECT_LT(c.pValues.data()[c.zeroIndex + 2], 1e-3f);
}

TEST(SpikeTimingLong, tenHourAutocorrelationEqualsTheDenseTrain)
{
    std::vector<double> a, b;
    longTrains(kTenHours, 6, a, b);
    const listT<double> la = asList(a);
    SpikeTimingUnit u;
    u.set("long", "a", nullptr, &la, nullptr, kTenHours);
    u.calc(0, kRange, 0, kBin, 0);
    const auto& c = u.correlogram;
    const std::vector<int> da = denseBins(a, kTenHours, kBin);
    expectSameBins(c.binnedA, da);
    ASSERT_EQ(c.pValues.count(), 10);
    expectSameFloats(c.pValues, denseAutocorrelation(da, 10));
}

TEST(SpikeTimingLong, sumOfTwoFiveHourUnitsEqualsTheJoinedDenseTrains)
{
    SpikeTimingSum s;
    std::vector<int> joinedA, joinedB;
    std::vector<double> a[2], b[2];
    for (int k = 0; k < 2; ++k)
        longTrains(kTenHours / 2, 7 + unsigned(k), a[k], b[k]);
    const listT<double> la[2] = {asList(a[0]), asList(a[1])}, lb[2] = {asList(b[0]), asList(b[1])};
    for (int k = 0; k < 2; ++k) {
        s.children.addNew()->set("half", "a", "b", &la[k], &lb[k], kTenHours / 2);
        const std::vector<int> da = denseBins(a[k], kTenHours / 2, kBin), db = denseBins(b[k], kTenHours / 2, kBin);
        joinedA.insert(joinedA.end(), da.begin(), da.end());
        joinedB.insert(joinedB.end(), db.begin(), db.end());
    }
    s.calc(0, kRange, 1, kBin, 0);
    const auto& c = s.correlogram;
    expectSameBins(c.binnedA, joinedA);
    expectSameBins(c.binnedB, joinedB);
    expectSameFloats(c.pValues, denseZTest(joinedA, joinedB, c.counts.count(), c.zeroIndex));
}

} // namespace spikeTimingLong
