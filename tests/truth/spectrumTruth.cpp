// Truth table, spectra: tones of known amplitude anywhere in the range (the lowest bins, the
// middle, and up to the Nyquist frequency) through the A/D spectrum window's magnitude spectrum
// and the frequency chart's columns on its default window (10 s), as the chart lays them out
// for its plot and exports them. The magnitude of a tone of amplitude A at its bin is A·N/2
// (twice the modulus of the DFT under the Hann window, whose mean is 1/2), less the window's
// scalloping (at most 1.42 dB) between bins; the frequency is the peak bin's.
#include "ephys/data/AdSpectrum.h"
#include "plot/frequencyChartPlot.h"
#include "plot/graph.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace spectrumTruth {

// A sweep of `seconds` at `rate` with one tone of `amplitude` counts at `hz` and a little noise.
std::vector<int16_t> toneSweep(double rate, double seconds, double hz, double amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 20.0);
    std::vector<int16_t> x(size_t(std::llround(rate * seconds)));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / rate + 0.3) + noise(rng)));
    return x;
}

// The Hann window's scalloping: at most 1.42 dB (a factor 0.849) half-way between bins.
constexpr double kScallop = 0.84;

const double kTones[] = {0.5, 3.0, 50.0, 77.7, 249.9, 333.0, 400.0, 451.3, 480.0, 499.0};

// The spectrum window: the largest bin is the tone's and holds A·N/2.
TEST(SpectrumTruth, spectrumWindowShowsEachToneAtItsFrequencyAndAmplitude)
{
    const double rate = 1000, amplitude = 1000;
    for (double hz : kTones) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const std::vector<int16_t> x = toneSweep(rate, 20, hz, amplitude, 11);
        heapT<float> s;
        ASSERT_EQ(magnitudeSpectrum(x.data(), int64_t(x.size()), &s), 0);
        const int64_t N = 16384; // the largest power of two in 20,000 samples
        ASSERT_EQ(s.count(), N / 2);
        const float* v = s.data();
        const int64_t peak = std::max_element(v + 1, v + s.count()) - v;
        const double peakHz = double(peak) * rate / double(N);
        std::printf("truth row spectrum %.4g Hz amplitude %.0f: peak at %.4g Hz, magnitude/(N/2) %.1f\n", hz,
                    amplitude, peakHz, v[peak] / (N / 2.0));
        EXPECT_NEAR(peakHz, hz, rate / double(N));
        EXPECT_LE(v[peak], amplitude * N / 2 * 1.01);
        EXPECT_GE(v[peak], amplitude * N / 2 * kScallop);
    }
}

// The frequency chart: each tone shows at its amplitude in the element that the plot draws at
// the tone's frequency (element k covers 1 / ((k + 2) dt) up to 1 / ((k + 1) dt)), in every
// column, and the chart's export lists it under that element's frequency.
TEST(SpectrumTruth, frequencyChartShowsEachToneInTheRowsOfItsFrequency)
{
    const double rate = 1000, dt = 1 / rate, amplitude = 1000, seconds = 25, window = 10;
    for (double hz : kTones) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const std::vector<int16_t> x = toneSweep(rate, seconds, hz, amplitude, 12);
        refsT<heapT<float>> spectra;
        heapT<int32_t> times;
        ASSERT_EQ(frequencyChartColumns(x.data(), int64_t(x.size()), dt, seconds, window, &spectra, &times), 0);
        // Every full window of 10 s: two columns, at 0 s and 10 s.
        ASSERT_EQ(spectra.count(), 2);
        EXPECT_EQ(times.data()[0], 0);
        EXPECT_EQ(times.data()[1], 10);
        const int64_t N = 8192; // the largest power of two in 10,000 samples

        graph::Graph g(nullptr);
        graph::FrequencyChartPlot chart(&g);
        chart.sampleInterval = dt;
        chart.columns.setCount(spectra.count());
        for (int64_t c = 0; c < spectra.count(); ++c)
            ASSERT_EQ(frequencyChartPeriodColumn(*spectra.elementAt(c), chart.columns.elementAt(c)), 0);
        chart.binCount = chart.columns.elementAt(0)->count();
        chart.columnCount = chart.columns.count();
        ASSERT_EQ(chart.binCount, N);

        // The element the plot's row at the tone's frequency reads.
        const int64_t k = int64_t(1.0 / (hz * dt) - 1);
        for (int64_t c = 0; c < chart.columnCount; ++c) {
            const float value = chart.columns.elementAt(c)->data()[k];
            std::printf("truth row frequency chart %.4g Hz amplitude %.0f column %lld: element %lld (%.4g Hz), "
                        "value/(N/2) %.1f\n",
                        hz, amplitude, static_cast<long long>(c), static_cast<long long>(k), 1.0 / ((k + 1) * dt),
                        value / (N / 2.0));
            EXPECT_LE(value, amplitude * N / 2 * 1.01);
            EXPECT_GE(value, amplitude * N / 2 * kScallop);
        }
        // The export: the frequency of element k in the first line, the same value below it.
        const QStringList lines = chart.csvText().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        const QStringList head = lines[0].split(QLatin1Char(','));
        const QStringList first = lines[1].split(QLatin1Char(','));
        ASSERT_EQ(head.size(), N + 1);
        ASSERT_EQ(first.size(), N + 1);
        const double headHz = head[int(k + 1)].toDouble();
        EXPECT_NEAR(headHz, 1.0 / ((k + 1) * dt), 1e-6 * headHz);
        EXPECT_GE(hz, 1.0 / ((k + 2) * dt) - 1e-9);
        EXPECT_LE(hz, headHz + 1e-9);
        EXPECT_NEAR(first[int(k + 1)].toDouble(), chart.columns.elementAt(0)->data()[k], 1.0);
    }
}

} // namespace spectrumTruth
