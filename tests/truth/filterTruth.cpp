// Truth table, A/D digital filters: a channel's 16-bit samples (a noisy sweep with slow and fast
// tones, 10 kHz) through the A/D window's filter against scipy.signal on the same samples:
// Butterworth (butter) and Bessel (bessel, norm='mag': the cut-off at -3 dB) of orders 1 to 6,
// low-, high- and band-pass, run from rest (sosfilt), and the moving average of the offered
// window (5 points, trailing, fewer points at the start). The filtered samples are stored
// truncated toward zero, so every sample must equal scipy's truncated value within one count.
#include "ephys/data/AdFilter.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace filterTruth {

const char* const kScipyFilters = R"(
import sys, numpy as np
from scipy import signal
lines = sys.stdin.read().split('\n')
x = np.array([float(v) for v in lines[0].split()])
rate = 10000.0
for line in lines[1:]:
    if not line.strip():
        continue
    kind, order, pas, freq, width = line.split()
    order = int(order); freq = float(freq); width = float(width)
    if kind == 'sma':
        k = order
        c = np.cumsum(x)
        y = np.empty_like(x)
        y[:k] = c[:k] / np.arange(1, k + 1)
        y[k:] = (c[k:] - c[:-k]) / k
    else:
        btype = ['lowpass', 'highpass', 'bandpass'][int(pas)]
        wn = [freq - width / 2, freq + width / 2] if btype == 'bandpass' else freq
        if kind == 'butter':
            sos = signal.butter(order, wn, btype, fs=rate, output='sos')
        else:
            sos = signal.bessel(order, wn, btype, norm='mag', fs=rate, output='sos')
        y = signal.sosfilt(sos, x)
    y = np.clip(np.trunc(y), -32768, 32767)
    print(' '.join(str(int(v)) for v in y))
)";

struct FilterRow {
    const char* kind; // butter, bessel, sma
    uint32_t mode;
    int order, pass;
    double freq, width;
};

TEST(FilterTruth, everyFilterEqualsScipySignalOnTheSameSamples)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const double rate = 10000;
    const int64_t n = 4000;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        x[size_t(i)] = int16_t(std::lround(2000 * std::sin(2 * M_PI * 50 * t) + 1500 * std::sin(2 * M_PI * 1800 * t) +
                                           800 + noise(rng)));
    }
    std::vector<FilterRow> rows;
    for (int order = 1; order <= 6; ++order) {
        for (const auto& [kind, mode] : {std::pair{"butter", 3u}, std::pair{"bessel", 5u}}) {
            rows.push_back({kind, mode, order, 0, 1000, 0});
            rows.push_back({kind, mode, order, 1, 300, 0});
            rows.push_back({kind, mode, order, 2, 1500, 1000});
        }
    }
    rows.push_back({"sma", 1, 5, 0, 0, 0}); // the offered window
    rows.push_back({"sma", 1, 20, 0, 0, 0});

    std::ostringstream in;
    for (int16_t v : x)
        in << v << ' ';
    in << '\n';
    for (const FilterRow& r : rows)
        in << r.kind << ' ' << r.order << ' ' << r.pass << ' ' << r.freq << ' ' << r.width << '\n';
    std::string out;
    ASSERT_TRUE(runPythonScript(kScipyFilters, in.str(), "", &out)) << "scipy failed";
    std::istringstream lines(out);
    for (const FilterRow& r : rows) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << r.kind;
        std::istringstream ls(line);
        std::vector<int> ref;
        int v;
        while (ls >> v)
            ref.push_back(v);
        ASSERT_EQ(ref.size(), size_t(n));
        FilterRecord f;
        f.mode = r.mode;
        if (r.mode == 1) {
            f.k = r.order;
        } else {
            f.k = r.pass;
            f.param[0] = r.order;
            f.param[1] = r.freq;
            f.param[2] = r.width;
        }
        std::vector<int16_t> y(static_cast<size_t>(n));
        ASSERT_EQ(filterAdChannel(&f, x.data(), y.data(), n, rate), 0) << digitalFilterName(f, false, true).toStdString();
        int worst = 0;
        for (int64_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(int(y[size_t(i)]) - ref[size_t(i)]));
        std::printf("truth row filter %s: largest difference to scipy %d counts\n",
                    digitalFilterName(f, false, true).toUtf8().constData(), worst);
        EXPECT_LE(worst, 1) << digitalFilterName(f, false, true).toStdString();
    }
}

} // namespace filterTruth
