// Lifetime histograms: the fit of each method against decays whose lifetimes are known
// analytically, the result texts, and the accumulation of packed photon data.
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/filters/correctionKernels.h"
#include "tests/analysis/flimTestData.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr double kBin = kFlimDefaultBinWidthNs;

// A decay starting at bin `peak`: round(a·e^(−(b − peak)·bin/tau)), nothing before the peak.
FlimHist decay(int peak, double a, double tauNs, double a2 = 0, double tau2Ns = 1)
{
    FlimHist h;
    for (int b = peak; b < kFlimBins; ++b) {
        const double t = double(b - peak) * kBin;
        h.bins[size_t(b)] = uint32_t(std::lround(a * std::exp(-t / tauNs) + a2 * std::exp(-t / tau2Ns)));
    }
    return h;
}

struct FlimFitMethodScope {
    int32_t saved = flimFitMethod();
    explicit FlimFitMethodScope(int32_t m) { flimFitMethod() = m; }
    ~FlimFitMethodScope() { flimFitMethod() = saved; }
};

struct FlimHistTest : ::testing::Test {
    // The fit window options are stored settings: each test starts from the defaults and leaves
    // no value of its own for the tests after it (the lifetime maps fit with the defaults).
    static void clearOptions()
    {
        Pref("FlimOptionOffsetFromPeakNs").setValue(QVariant());
        Pref("FlimOptionFitRangeFromPeakNs").setValue(QVariant());
    }
    void SetUp() override { clearOptions(); }
    void TearDown() override { clearOptions(); }
};

// The least-squares methods recover the lifetime of a mono-exponential decay; the fitted window
// starts 1 ns after the peak and ends 10 ns after it (the option defaults).
TEST_F(FlimHistTest, SingleExponentialRecoversTheLifetime)
{
    struct Case {
        int method;
        double tau;
    };
    for (const Case c : {Case{1, 2.5}, Case{1, 0.8}, Case{2, 2.5}, Case{2, 4.0}}) {
        FlimFitMethodScope scope(c.method);
        FlimHist h = decay(300, 10000, c.tau);
        h.fitLifetime(0, 4095, kBin);
        ASSERT_TRUE(h.fitValid) << c.method << " " << c.tau;
        EXPECT_NEAR(h.tau1, c.tau, c.tau * 2e-3) << c.method;
        // The amplitude is the decay's at its start, the peak, though the fit begins later.
        EXPECT_NEAR(h.amplitude1, 10000, 10000 * 3e-3) << c.method;
        EXPECT_EQ(h.peakBin, 300);
        EXPECT_EQ(h.amplitude2, 0);
        EXPECT_EQ(h.fitFirstBin, 300 + int(1.0 / kBin));
        EXPECT_EQ(h.fitLastBin, 300 + int(10.0 / kBin));
        EXPECT_EQ(flimLifetimeText(h), QString::asprintf("%.4g ns ", h.tau1));
    }
}

// The 1/e time: the sliding 100-bin sum falls below 1/e of its start at step floor(tau in bins),
// reported as (step + 0.5) bins: the decay time to half a bin.
TEST_F(FlimHistTest, OneOverETimeMovesInWholeBins)
{
    FlimFitMethodScope scope(3);
    Pref("FlimOptionFitRangeFromPeakNs").setValue(40.0);
    for (const double tauBins : {150.5, 220.5}) {
        FlimHist h = decay(100, 1e6, tauBins * kBin);
        h.fitLifetime(0, 4095, kBin);
        ASSERT_TRUE(h.fitValid);
        EXPECT_DOUBLE_EQ(h.tau1, (std::floor(tauBins) + 0.5) * kBin);
    }
    // A decay slower than the fitted window never drops below 1/e: no result.
    FlimHist slow = decay(100, 1e6, 5000 * kBin);
    slow.fitLifetime(0, 4095, kBin);
    EXPECT_FALSE(slow.fitValid);
    EXPECT_EQ(flimLifetimeText(slow), QStringLiteral("fit error"));
}

TEST_F(FlimHistTest, DoubleExponentialPutsTheLargerAmplitudeFirst)
{
    FlimFitMethodScope scope(4);
    Pref("FlimOptionFitRangeFromPeakNs").setValue(30.0);
    FlimHist h = decay(200, 3000, 0.5, 9000, 4.0);
    h.fitLifetime(0, 4095, kBin);
    ASSERT_TRUE(h.fitValid);
    EXPECT_GT(h.amplitude1, h.amplitude2);
    EXPECT_NEAR(h.tau1, 4.0, 0.05);
    EXPECT_NEAR(h.tau2, 0.5, 0.05);
    const QString text = flimLifetimeText(h);
    EXPECT_TRUE(text.endsWith(QStringLiteral(") ns "))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QString::asprintf("%.3g / %.3g(", h.tau1, h.tau2))) << text.toStdString();
}

// The 1/e time was reported as the time to the centre of the first window below 1/e, half a
// window (50 bins, 0.61 ns) longer than the decay time.
TEST_F(FlimHistTest, oneOverETimeWasHalfAWindowLong)
{
    FlimFitMethodScope scope(3);
    for (const double tau : {1.2, 2.5, 4.0}) {
        FlimHist h = decay(300, 1e5, tau);
        h.fitLifetime(0, 4095, kBin);
        ASSERT_TRUE(h.fitValid) << tau;
        EXPECT_NEAR(h.tau1, tau, kBin) << tau;
    }
}

// The double exponential's amplitudes were those of the first fitted bin, 1 ns after the peak,
// so their ratio (shown as the percentage) told the share of what was left of the decay there:
// 10 % for a decay whose fast component is half the slow one.
TEST_F(FlimHistTest, amplitudeRatioWasThatOfTheFirstFittedBinNotOfTheDecay)
{
    FlimFitMethodScope scope(4);
    FlimHist h = decay(200, 4000, 3.0, 2000, 0.5);
    h.fitLifetime(0, 4095, kBin);
    ASSERT_TRUE(h.fitValid);
    EXPECT_NEAR(h.amplitude1, 4000, 20);
    EXPECT_NEAR(h.amplitude2, 2000, 20);
    EXPECT_TRUE(flimLifetimeText(h).contains(QStringLiteral("(49%)")) ||
                flimLifetimeText(h).contains(QStringLiteral("(50%)")))
        << flimLifetimeText(h).toStdString();
}

// The bounded fit held the amplitude at or below 20,000 photons a bin: a pooled frame with more
// stopped at the bound with a lifetime about twice the truth.
TEST_F(FlimHistTest, boundedFitOfABrightDecayStoppedAtTheAmplitudesBound)
{
    FlimFitMethodScope scope(2);
    FlimHist h = decay(300, 60000, 2.5);
    h.fitLifetime(0, 4095, kBin);
    ASSERT_TRUE(h.fitValid);
    EXPECT_NEAR(h.tau1, 2.5, 2.5 * 2e-3);
    EXPECT_NEAR(h.amplitude1, 60000, 60000 * 3e-3);
}

// The 1/e method's amplitude was the mean of the nine bins from the peak, a few per cent below
// the decay's start.
TEST_F(FlimHistTest, oneOverEAmplitudeWasTheMeanOfNineBins)
{
    FlimFitMethodScope scope(3);
    FlimHist h = decay(300, 1e5, 1.2);
    h.fitLifetime(0, 4095, kBin);
    ASSERT_TRUE(h.fitValid);
    EXPECT_NEAR(h.amplitude1, 1e5, 1e5 * 2e-3);
}

TEST_F(FlimHistTest, NoResultCases)
{
    // Method 0, an unknown method, and a fit window collapsed onto the peak.
    for (const int method : {0, 7}) {
        FlimFitMethodScope scope(method);
        FlimHist h = decay(300, 1000, 2.0);
        h.fitLifetime(0, 4095, kBin);
        EXPECT_FALSE(h.fitValid) << method;
        EXPECT_EQ(h.tau1, 0);
    }
    FlimFitMethodScope scope(1);
    Pref("FlimOptionOffsetFromPeakNs").setValue(0.0);
    Pref("FlimOptionFitRangeFromPeakNs").setValue(0.0);
    FlimHist h = decay(300, 1000, 2.0);
    h.fitLifetime(0, 4095, kBin);
    EXPECT_FALSE(h.fitValid);
    EXPECT_EQ(h.fitFirstBin, 300);
    EXPECT_EQ(h.fitLastBin, 300);
    // Equal 9-bin sums everywhere: the last window wins.
    FlimHist empty;
    empty.fitLifetime(0, 4095, kBin);
    EXPECT_EQ(empty.fitFirstBin, 4086);
}

TEST_F(FlimHistTest, TextsOfAHistogram)
{
    FlimHist h;
    EXPECT_EQ(flimPhotonCountText(h), QStringLiteral("0 photons"));
    EXPECT_EQ(flimPeakCountText(h), QStringLiteral("0 "));
    h.bins[5] = 1000000;
    h.bins[6] = 234567;
    EXPECT_EQ(flimPhotonCountText(h), QStringLiteral("1,234,567 photons"));
    EXPECT_EQ(flimPeakCountText(h), QStringLiteral("1,000,000 "));
    h.fitValid = true;
    h.amplitude1 = 100;
    h.tau1 = 2.5;
    h.amplitude2 = 99.5;  // ratio 0.995 and the same lifetime: one lifetime
    h.tau2 = 2.49;
    EXPECT_EQ(flimLifetimeText(h), QStringLiteral("2.5 ns "));
    h.tau2 = 0.7;
    h.amplitude2 = 25;
    EXPECT_EQ(flimLifetimeText(h), QStringLiteral("2.5 / 0.7(25%) ns "));

    const std::pair<int64_t, const char*> numbers[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {-1000, "-1,000"}, {1000001, "1,000,001"},
        {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& [v, text] : numbers)
        EXPECT_EQ(formatThousands(v), QString::fromLatin1(text)) << v;
}

// A pooled histogram can hold more photons than a signed 32-bit number counts: the texts give the
// true counts rather than wrapped negative ones, and a window of such bins is still the peak.
TEST(FlimHistCounts, countsBeyondThirtyTwoBitsAreShownWholeAndFindThePeak)
{
    FlimHist h;
    h.bins[100] = 3000000000u;
    h.bins[2000] = 1500000000u;
    EXPECT_EQ(flimPhotonCountText(h), QStringLiteral("4,500,000,000 photons"));
    EXPECT_EQ(flimPeakCountText(h), QStringLiteral("3,000,000,000 "));
    h.fitLifetime(0, kFlimBins - 1, kBin);
    EXPECT_EQ(h.peakBin, 100) << "the last of the nine windows that hold the brightest bin";
}

// Two lifetimes of equal amplitude were shown as the first lifetime alone, as if the decay had
// one.
TEST(FlimLifetimeText, equalAmplitudesOfTwoLifetimesShowBoth)
{
    FlimHist h;
    h.fitValid = true;
    h.amplitude1 = 100;
    h.tau1 = 2.5;
    h.amplitude2 = 99.5;
    h.tau2 = 0.7;
    EXPECT_EQ(flimLifetimeText(h), QStringLiteral("2.5 / 0.7(99%) ns "));
}

// Two pixels' photons: channel 0 is dropped, the rest count in the bin of their channel; the
// refusals leave what was counted before.
TEST(FlimAccumulate, CountsEachPhotonInItsChannelsBin)
{
    const std::vector<uint8_t> block = flimPackSamples({0, 1, 4095, 7, 7, 4094});
    const qvkernel::PhotonBlock blocks[1] = {{block.data(), int64_t(block.size())}};
    const uint32_t first[3] = {0, 3, 6};
    qvkernel::PhotonData ph;
    ph.blocks = blocks;
    ph.blockCount = 1;
    ph.firstSample = first;
    ph.firstSampleCount = 3;
    const uint16_t counts[3] = {3, 3, 0};
    FlimHist h;
    ASSERT_EQ(flimAccumulate<uint16_t>(ph, counts, 0, 3, 1, h), 0);
    EXPECT_EQ(h.bins[0], 0u);
    EXPECT_EQ(h.bins[1], 1u);
    EXPECT_EQ(h.bins[4095], 1u);
    EXPECT_EQ(h.bins[7], 2u);
    EXPECT_EQ(h.bins[4094], 1u);
    EXPECT_EQ(h.photonCount(), 5u);

    FlimHist refused;
    EXPECT_EQ(flimAccumulate<uint16_t>(ph, counts, -1, 1, 1, refused), 256);
    EXPECT_EQ(flimAccumulate<uint16_t>(ph, counts, 1, 3, 1, refused), 256);  // past the tables
    const uint32_t outside[3] = {0, 400, 0};
    ph.firstSample = outside;
    EXPECT_EQ(flimAccumulate<uint16_t>(ph, counts, 0, 2, 1, refused), 256);
    EXPECT_EQ(refused.photonCount(), 2u);  // pixel 0 stays counted (channel 0 never is)
    // Float counts below 1 add nothing.
    ph.firstSample = first;
    const float fcounts[3] = {0.5f, 3.9f, 0};
    FlimHist fh;
    ASSERT_EQ(flimAccumulate<float>(ph, fcounts, 0, 2, 1, fh), 0);
    EXPECT_EQ(fh.photonCount(), 3u);
}

// The histogram of the shown frame pools the frame-block length's frames of an image, through the
// pixel's place among the stored pixels, and is fitted with the image's fit range.
TEST(FlimImageHistogram, PoolsTheFrameBlockAndFitsIt)
{
    auto img = std::make_unique<SeqImageOffline>();
    img->stored.sparsePixN = 2;
    img->setDtype(2, true);
    img->setChanN(1);
    img->setFrameCount(3);
    ASSERT_EQ(img->clearData(), 0);
    const std::vector<std::vector<int>> photons = {{10, 11}, {12}, {20}, {}, {30, 30, 30}, {40}};
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (size_t i = 0; i < photons.size(); ++i) {
        first.push_back(uint32_t(all.size()));
        all.insert(all.end(), photons[i].begin(), photons[i].end());
        static_cast<uint16_t*>(img->rawDataPtr(int64_t(i / 2), 0, 0))[i % 2] = uint16_t(photons[i].size());
    }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img->flim = flim;

    const int32_t savedBlock = flimFrameBlockLength();
    img->currentFrame = 1;
    FlimHist h;
    flimFrameBlockLength() = 1;
    ASSERT_EQ(flim->frameHistogram(*img, h), 0);
    EXPECT_EQ(h.photonCount(), 1u);
    EXPECT_EQ(h.bins[20], 1u);
    flimFrameBlockLength() = 5;  // clipped at the last frame
    ASSERT_EQ(flim->frameHistogram(*img, h), 0);
    EXPECT_EQ(h.photonCount(), 5u);
    EXPECT_EQ(h.bins[30], 3u);
    EXPECT_EQ(h.bins[40], 1u);
    EXPECT_EQ(h.bins[10], 0u);
    flimFrameBlockLength() = savedBlock;

    img->flim.reset();
    FlimImage noPhotons;
    EXPECT_EQ(noPhotons.frameHistogram(*img, h), 256);
}

TEST(FlimImageHistogram, FitRangeEditsAreKeptInOrderAndStored)
{
    FlimImage f;
    EXPECT_FALSE(f.fitNeeded());
    EXPECT_EQ(f.setFitRangeMin(-5), 0);
    EXPECT_TRUE(f.fitNeeded());
    EXPECT_EQ(f.setFitRangeMax(9000), 4095);
    EXPECT_EQ(f.setFitRangeMin(3000), 3000);
    EXPECT_EQ(f.setFitRangeMax(100), 3000);  // never below the start
    EXPECT_EQ(Pref("FlimFitRangeMin").intValue(-1), 3000);
    EXPECT_EQ(Pref("FlimFitRangeMax").intValue(-1), 3000);
    Pref("FlimFitRangeMin").setValue(QVariant());
    Pref("FlimFitRangeMax").setValue(QVariant());
}

} // namespace

// The histogram under the mouse pools the b x b block of the pointed pixel, cut at the frame's
// edges; pixel i of a 3 x 2 frame holds i + 1 photons in channel 100 + i.
TEST(FlimImageHistogram, PixelBlockUnderTheMouse)
{
    auto img = std::make_unique<SeqImageOffline>();
    img->stored.sparsePixN = 6;
    img->setDtype(2, true);
    img->setChanN(1);
    img->setFrameCount(1);
    ASSERT_EQ(img->clearData(), 0);
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (int i = 0; i < 6; ++i) {
        first.push_back(uint32_t(all.size()));
        all.insert(all.end(), size_t(i + 1), 100 + i);
        static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0))[i] = uint16_t(i + 1);
    }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img->flim = flim;

    struct Case {
        int32_t b;
        int64_t x, y;
        std::vector<int> pixels;   // the pixels pooled
    };
    const Case cases[] = {
        {1, 1, 1, {4}},
        {2, 1, 1, {0, 1, 3, 4}},
        {2, 0, 0, {0, 1, 3, 4}},
        {2, 2, 0, {2, 5}},          // cut at the right edge
        {3, 2, 1, {0, 1, 2, 3, 4, 5}},
        {4, 2, 1, {0, 1, 2, 3, 4, 5}},   // larger than the frame
        {0, 1, 1, {}},              // no block
        {2, 3, 0, {}},              // outside the frame
        {2, 0, -1, {}},
    };
    for (const Case& c : cases) {
        FlimHist h;
        ASSERT_EQ(flim->histogramOfPixelBlock(*img, c.y * 3 + c.x, h, c.b, c.x, c.y, 3, 2), 0);
        uint64_t want = 0;
        for (int p : c.pixels) {
            EXPECT_EQ(h.bins[size_t(100 + p)], uint32_t(p + 1)) << c.b << " " << c.x << "," << c.y << " pixel " << p;
            want += uint64_t(p + 1);
        }
        EXPECT_EQ(h.photonCount(), want) << c.b << " " << c.x << "," << c.y;
    }
    // Added to, not replaced: a second call doubles the counts.
    FlimHist twice;
    ASSERT_EQ(flim->histogramOfPixelBlock(*img, 4, twice, 1, 1, 1, 3, 2), 0);
    ASSERT_EQ(flim->histogramOfPixelBlock(*img, 4, twice, 1, 1, 1, 3, 2), 0);
    EXPECT_EQ(twice.bins[104], 10u);
    // A stored index past the photon tables is refused, not read.
    FlimHist past;
    EXPECT_EQ(flim->histogramOfPixelBlock(*img, 600, past, 1, 1, 1, 3, 2), 256);
    FlimImage noPhotons;
    EXPECT_EQ(noPhotons.histogramOfPixelBlock(*img, 0, past, 1, 0, 0, 3, 2), 256);
}

// The time per bin from the scanner record: TAC range over gain x 4096 for the AOD scanners
// (16 and 22), 50 ns over 4096 for everything else and for records whose gain or range gives no
// width (a gain of 0 once made it infinite).
TEST(FlimBinWidth, FromTheScannerRecord)
{
    struct Case {
        uint32_t type;
        float range;
        int16_t gain;
        double expected;
    };
    const double standard = 50.0 / 4096.0;
    const Case cases[] = {
        {16, 50.0f, 1, standard},
        {16, 50.0f, 2, 50.0 / 8192.0},
        {22, 12.5f, 4, 12.5 / 16384.0},
        {21, 50.0f, 2, standard},
        {0, 20.0f, 1, standard},
        {16, 50.0f, 0, standard},
        {16, 50.0f, -3, standard},
        {16, 0.0f, 2, standard},
        {16, -50.0f, 2, standard},
        {16, std::numeric_limits<float>::quiet_NaN(), 2, standard},
        {22, std::numeric_limits<float>::infinity(), 2, standard},
    };
    for (const Case& c : cases)
        for (const bool little : {true, false}) {
            SeqImageOffline img;
            img.stored.cameraType = c.type;
            img.stored.cameraLittleEndian = little;
            uint8_t range[4], gain[2];
            std::memcpy(range, &c.range, 4);
            std::memcpy(gain, &c.gain, 2);
            if (!little) {
                std::reverse(range, range + 4);
                std::reverse(gain, gain + 2);
            }
            std::memcpy(img.stored.cameraBytes + 20, range, 4);
            std::memcpy(img.stored.cameraBytes + 56, gain, 2);
            EXPECT_DOUBLE_EQ(img.flimBinWidth(), c.expected) << c.type << " " << c.range << " " << c.gain << " " << little;
        }
}

// Photon data of a damaged file: a buffer number past the image's buffers refuses the run and
// counts nothing, and a count larger than the buffer holds adds only the photons it holds. The
// bytes 21 43 65 are written out by hand: samples 0x321 and 0x654 (the second the high 12 bits).
TEST(FlimAccumulate, DamagedPhotonTablesNeverReadPastTheBuffers)
{
    const std::vector<uint8_t> bytes = {0x21, 0x43, 0x65};
    const qvkernel::PhotonBlock blocks[1] = {{bytes.data(), int64_t(bytes.size())}};
    const uint32_t first[2] = {0, 0};
    qvkernel::PhotonData ph;
    ph.blocks = blocks;
    ph.blockCount = 1;
    ph.firstSample = first;
    ph.firstSampleCount = 2;

    const uint8_t counts[2] = {9, 2};
    FlimHist h;
    ASSERT_EQ(flimAccumulate<uint8_t>(ph, counts, 0, 1, 1, h), 0);
    EXPECT_EQ(h.photonCount(), 2u) << "a count of 9 in a buffer of two photons";
    EXPECT_EQ(h.bins[size_t(4095 - 0x321)], 1u);
    EXPECT_EQ(h.bins[size_t(4095 - 0x654)], 1u);

    const uint16_t map[2] = {3, 3};  // the third buffer of an image that holds one
    ph.blockMap = map;
    ph.blockMapCount = 2;
    FlimHist refused;
    EXPECT_EQ(flimAccumulate<uint8_t>(ph, counts, 0, 2, 1, refused), 256);
    EXPECT_EQ(refused.photonCount(), 0u);
}
