#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "ephys/data/AdSpectrum.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs a peer script on the samples (little-endian int16 on its standard input); each line it
// prints is one row of numbers.
bool peerRowsOf(const std::string& script, const std::vector<int16_t>& x, std::vector<std::vector<double>>* rows)
{
    std::string input;
    for (int16_t v : x) {
        input += char(uint16_t(v) & 0xff);
        input += char(uint16_t(v) >> 8);
    }
    std::string text;
    if (!runPython(script, input, &text))
        return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<double> row;
        double v;
        while (in >> v)
            row.push_back(v);
        if (!row.empty())
            rows->push_back(row);
    }
    return true;
}

// numpy's rfft of the Hann-windowed first N samples, as 2 |X[k]| for k < N / 2.
bool numpySpectrum(const std::vector<int16_t>& x, std::vector<double>* out)
{
    const std::string script =
        "-c \"import sys, numpy as np; x = np.frombuffer(sys.stdin.buffer.read(), dtype='<i2').astype(float); "
        "N = 1 << (len(x).bit_length() - 1); k = np.arange(N); w = 0.5 * (1 - np.cos(2 * np.pi * k / N)); "
        "X = np.fft.rfft(x[:N] * w); print(' '.join('%.9g' % v for v in 2 * np.abs(X[:N // 2])))\"";
    std::vector<std::vector<double>> rows;
    if (!peerRowsOf(script, x, &rows) || rows.size() != 1)
        return false;
    *out = rows[0];
    return true;
}

std::vector<float> spectrumOf(const std::vector<int16_t>& x)
{
    heapT<float> out;
    EXPECT_EQ(magnitudeSpectrum(x.data(), int64_t(x.size()), &out), 0);
    return std::vector<float>(out.data(), out.data() + out.count());
}

} // namespace

TEST(AdSpectrum, matchesNumpyOnANoisySweep)
{
    const auto x = codecBlocks::noisySine(3000, 2500, 300, 21);  // N = 2048, samples beyond ignored
    const auto ours = spectrumOf(x);
    std::vector<double> ref;
    ASSERT_TRUE(numpySpectrum(x, &ref)) << "/usr/bin/python3 with numpy is needed";
    ASSERT_EQ(ours.size(), 1024u);
    ASSERT_EQ(ref.size(), ours.size());
    double peak = 0;
    for (double v : ref)
        peak = std::max(peak, v);
    for (size_t k = 0; k < ours.size(); ++k)
        ASSERT_NEAR(ours[k], ref[k], 1e-5 * peak) << "bin " << k;
}

// The packed result of the original transform put the Nyquist term into bin 0, which then
// read 2 sqrt 2 |X[0]|; bin 0 is now 2 |X[0]| like the others.
TEST(AdSpectrum, dcBinHoldsNoNyquistTerm)
{
    const std::vector<int16_t> constant(8, -3);
    const auto s = spectrumOf(constant);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_NEAR(s[0], 24.0, 1e-4) << "the window sums to 4";
    EXPECT_NEAR(s[1], 12.0, 1e-4) << "the Hann window's leakage";
    EXPECT_NEAR(s[2], 0.0, 1e-4);
    EXPECT_NEAR(s[3], 0.0, 1e-4);
}

TEST(AdSpectrum, lengthsAndABinAlignedSine)
{
    EXPECT_EQ(spectrumOf(std::vector<int16_t>(1000, 1)).size(), 256u);
    EXPECT_EQ(spectrumOf(std::vector<int16_t>(1024, 1)).size(), 512u);
    EXPECT_TRUE(spectrumOf(std::vector<int16_t>(1, 5)).empty());
    // A sine of amplitude A in bin 32 of 1,024: 2 |X| = A N / 2 there, A N / 4 beside it.
    std::vector<int16_t> x(1024);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(std::lround(1000 * std::sin(2 * M_PI * 32 * double(i) / 1024)));
    const auto s = spectrumOf(x);
    EXPECT_NEAR(s[32], 1000 * 1024 / 2.0, 300);
    EXPECT_NEAR(s[31], 1000 * 1024 / 4.0, 300);
    EXPECT_NEAR(s[33], 1000 * 1024 / 4.0, 300);
    EXPECT_LT(s[40], 300);
}

TEST(AdSpectrum, channelSpectraNeedTenSamples)
{
    AdConv rec;
    rec.channel_num = 2;
    rec.sampling_num = 9;
    ASSERT_EQ(rec.clearData(), 0);
    rec.databuf_valid = true;
    refsT<heapT<float>> mags;
    EXPECT_EQ(channelSpectra(&rec, &mags), 274);
    EXPECT_EQ(mags.count(), 0);

    rec.sampling_num = 1000;
    ASSERT_EQ(rec.clearData(), 0);
    rec.databuf_valid = true;
    for (int i = 0; i < 1000; ++i) {
        rec.samples.at(0, 0)[i] = 7;
        rec.samples.at(0, 1)[i] = short(i % 2 ? 100 : -100);
    }
    ASSERT_EQ(channelSpectra(&rec, &mags), 0);
    ASSERT_EQ(mags.count(), 2);
    ASSERT_EQ(mags.elementAt(0)->count(), 256);
    EXPECT_NEAR(mags.elementAt(0)->data()[0], 2 * 7 * 256.0, 1e-2);
    EXPECT_LT(mags.elementAt(1)->data()[0], 1.0) << "an alternating channel has no DC";
}

// The chart dropped its last full window: a 65 s sweep in windows of 10 s gave 5 columns, and
// a sweep shorter than two windows none. Every full window is now a column.
TEST(AdSpectrum, chartKeepsTheLastFullWindow)
{
    struct Case {
        double duration, window;
        int64_t columns;
    } cases[] = {{65, 10, 6}, {60, 10, 6}, {19.9, 10, 1}, {9.99, 10, 0}, {0.3, 0.1, 3}, {10, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(frequencyChartColumnCount(c.duration, c.window), c.columns) << c.duration << " / " << c.window;
}

TEST(AdSpectrum, chartColumnsAreTheSpectraOfConsecutiveWindows)
{
    // 65 s at 100 Hz: windows of 1,000 samples.
    const double dt = 0.01;
    const auto x = codecBlocks::noisySine(6500, 2000, 100, 3);
    refsT<heapT<float>> cols;
    heapT<int32_t> times;
    ASSERT_EQ(frequencyChartColumns(x.data(), 6500, dt, 65, 10, &cols, &times), 0);
    ASSERT_EQ(cols.count(), 6);
    for (int64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(times.data()[i], int32_t(10 * i));
        const std::vector<int16_t> window(x.begin() + i * 1000, x.begin() + (i + 1) * 1000);
        const auto expect = spectrumOf(window);
        ASSERT_EQ(cols.elementAt(i)->count(), int64_t(expect.size()));
        for (size_t k = 0; k < expect.size(); ++k)
            ASSERT_FLOAT_EQ(cols.elementAt(i)->data()[k], expect[k]);
    }
    ASSERT_EQ(frequencyChartColumns(x.data(), 6500, dt, 65, 100, &cols, &times), 0);
    EXPECT_EQ(cols.count(), 0) << "shorter than one window";
}

TEST(AdSpectrum, colourRangeLooksAtEveryFifthColumn)
{
    // Column values 0 .. 99 scaled by the column's factor; the 98th percentile of 0 .. 99 is 97.02.
    auto columnsOf = [](std::vector<double> factors) {
        refsT<heapT<float>> cols;
        cols.setCount(int64_t(factors.size()));
        for (size_t c = 0; c < factors.size(); ++c) {
            heapT<float>* h = cols.elementAt(int64_t(c));
            h->resize(100);
            for (int k = 0; k < 100; ++k)
                h->data()[k] = float(k * factors[c]);
        }
        return cols;
    };
    const vec2<double> three = frequencyChartColourRange(columnsOf({1, 1, 2}));
    EXPECT_EQ(three.x, 0);
    EXPECT_NEAR(three.y, 5 * 97.02 * 2, 1e-6) << "C = 3: columns 0, 1 and 2";
    // C = 10: s = 2, columns 0, 2, 4, 6, 8; a large column 3 is not looked at.
    const vec2<double> ten = frequencyChartColourRange(columnsOf({1, 1, 1, 50, 1, 1, 1, 1, 3, 1}));
    EXPECT_NEAR(ten.y, 5 * 97.02 * 3, 1e-6);
    const vec2<double> none = frequencyChartColourRange(refsT<heapT<float>>());
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
}

namespace {

// scipy.signal.spectrogram of consecutive Hann windows of N samples (no overlap, no detrend) in
// magnitude mode, which is |X| / sum(w); the chart's columns are 2 |X| = magnitude x N.
bool scipyColumns(const std::vector<int16_t>& x, int n, std::vector<std::vector<double>>* out)
{
    const std::string script =
        "-c \"import sys, numpy as np; from scipy import signal; "
        "x = np.frombuffer(sys.stdin.buffer.read(), dtype='<i2').astype(float); N = " + std::to_string(n) + "; "
        "f, t, S = signal.spectrogram(x, fs=1.0, window='hann', nperseg=N, noverlap=0, detrend=False, "
        "scaling='spectrum', mode='magnitude'); "
        "[print(' '.join('%.9g' % (v * N) for v in S[:N // 2, j])) for j in range(S.shape[1])]\"";
    return peerRowsOf(script, x, out);
}

} // namespace

TEST(AdSpectrum, chartColumnsMatchScipySpectrogram)
{
    // Windows of 0.1024 s at 0.1 ms: 1,024 samples each, 4 whole windows in 4,500 samples.
    const auto x = codecBlocks::noisySine(4500, 3000, 200, 9);
    refsT<heapT<float>> cols;
    heapT<int32_t> times;
    ASSERT_EQ(frequencyChartColumns(x.data(), 4500, 1e-4, 0.45, 0.1024, &cols, &times), 0);
    std::vector<std::vector<double>> ref;
    ASSERT_TRUE(scipyColumns(x, 1024, &ref)) << "/usr/bin/python3 with scipy is needed";
    ASSERT_EQ(cols.count(), 4);
    ASSERT_EQ(ref.size(), 4u);
    for (int64_t i = 0; i < 4; ++i) {
        ASSERT_EQ(cols.elementAt(i)->count(), 512);
        ASSERT_EQ(ref[size_t(i)].size(), 512u);
        double peak = 0;
        for (double v : ref[size_t(i)])
            peak = std::max(peak, v);
        for (int64_t k = 0; k < 512; ++k)
            ASSERT_NEAR(cols.elementAt(i)->data()[k], ref[size_t(i)][size_t(k)], 1e-5 * peak) << i << " bin " << k;
    }
}

// The chart's plot reads element k of a column as the value at 1 / ((k + 1) dt); the spectrum's
// bin j is at j / (N dt). Each element takes the bins from the next element's frequency up to
// its own (on a rising spectrum the highest of them), and nothing above the last bin.
TEST(AdSpectrum, periodColumnPutsEachBinAtItsOwnFrequency)
{
    heapT<float> spectrum;
    ASSERT_EQ(spectrum.resize(256), 0);
    for (int64_t j = 0; j < 256; ++j)
        spectrum.data()[j] = float(j);
    heapT<float> column;
    ASSERT_EQ(frequencyChartPeriodColumn(spectrum, &column), 0);
    ASSERT_EQ(column.count(), 512);
    const double N = 512;
    for (int64_t k = 0; k < 512; ++k) {
        const double binOfElement = N / double(k + 1);   // the element's frequency, in bins
        const double next = N / double(k + 2);
        if (next >= 255.5) {
            EXPECT_EQ(column.data()[k], 0.0f) << "above the last bin: " << k;
            continue;
        }
        // The band's highest bin: the one nearest the element's own frequency.
        EXPECT_EQ(column.data()[k], float(std::min(255.0, std::floor(binOfElement + 0.5)))) << "element " << k;
    }
    EXPECT_EQ(column.data()[511], 1.0f) << "the lowest element is bin 1";
    // A sine in bin 64 shows at the element of 1 / (8 dt).
    std::vector<int16_t> x(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(std::lround(1000 * std::sin(2 * M_PI * 64 * double(i) / 512)));
    heapT<float> s;
    ASSERT_EQ(magnitudeSpectrum(x.data(), 512, &s), 0);
    ASSERT_EQ(frequencyChartPeriodColumn(s, &column), 0);
    // (Bin 64 is also within half a bin of element 6's band, which ends at element 7's
    // frequency.)
    const float* c = column.data();
    EXPECT_EQ(c[7], *std::max_element(c, c + column.count()));
    EXPECT_LT(c[8], 1e-3f * c[7]) << "the band below holds only the window's leakage";
}

// Towards high frequencies the elements lie bins apart and each took only the bin nearest its
// own frequency: a tone between two elements (here at 0.4 of the sampling rate, between the
// elements of 1/2 and 1/3 of it) showed nowhere in the chart.
TEST(AdSpectrum, periodColumnLostTonesBetweenItsElements)
{
    std::vector<int16_t> x(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(std::lround(1000 * std::sin(2 * M_PI * 204.8 * double(i) / 512)));
    heapT<float> s, column;
    ASSERT_EQ(magnitudeSpectrum(x.data(), 512, &s), 0);
    ASSERT_EQ(frequencyChartPeriodColumn(s, &column), 0);
    // Element 1 stands for 1/2 of the rate and is drawn down to element 2's 1/3: 0.4 lies in
    // its band (bins 171 ... 255). The tone's peak, 1000 x 512 / 2 less the window's
    // scalloping, shows there, and not in the band below.
    EXPECT_GT(column.data()[1], 0.8 * 1000 * 256);
    EXPECT_LT(column.data()[2], 0.01 * 1000 * 256);
}
