// The AFM height-image analysis: the polynomial background recovered under particles, the
// threshold keeping the particles out of the final fit, the particle maxima, and the dialog's
// items with Igor Pro played by a stand-in.
#include "analysis/AfmAnalysis.h"
#include "analysis/view/AfmAnalysisDialog.h"
#include "core/qvStatus.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/dialogT.h"
#include "ephys/formats/igorHost.h"
#include "tests/sequence/core/imageWindowSpy.h"

#include "tests/ephys/formats/fakeIgor.h"
#include "tests/support/alertRecorder.h"
#include "tests/support/itxReader.h"
#include "ui/wincNS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

// The built-in colour tables are read once per run: the resource folder points at the program's
// own resources before any test looks a table up, and is given back afterwards.
class AfmResourcesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        saved_ = resourcesFolder();
        setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    }
    void TearDown() override { setResourcesFolder(saved_); }

private:
    QString saved_;
};
const auto* const kAfmResources = ::testing::AddGlobalTestEnvironment(new AfmResourcesEnvironment);

constexpr double kAfmTrue[10] = {0, 0.5, -0.01, 0, 0.3, 0.004, 0, 0, 0, 0};

// A tilted, curved substrate of 40 × 30 with two square particles 50 high.
std::unique_ptr<SeqImageOffline> afmTestImage()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelFloat, 40, 30, 1, 1, 1,
                                 [](SeqImageOnDisk* s) {
                                     auto* p = static_cast<float*>(s->rawDataPtr(0, 0, 0));
                                     for (int y = 0; y < 30; ++y)
                                         for (int x = 0; x < 40; ++x) {
                                             const bool particle = (x >= 8 && x < 12 && y >= 8 && y < 12) ||
                                                                   (x >= 25 && x < 31 && y >= 18 && y < 24);
                                             p[y * 40 + x] = float(100 + afmBackground(kAfmTrue, x, y) +
                                                                   (particle ? 50 : 0));
                                         }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->setDataID("AFM01", false);
    img->timeStamps.assign(1, 0);
    return img;
}

} // namespace

// OK after a trial fit: the substrate is flat at its mean level, the particles stand 50 above
// it, and two maxima waves go to Igor Pro with their histogram commands.
TEST(AfmAnalysis, FinalFitLevelsTheSubstrateUnderTheParticles)
{
    ImageWindowSpy spy;
    FakeIgor igor;
    setIgorHost(&igor);
    auto img = afmTestImage();
    AfmAnalysis afm;
    afm.source = img.get();
    ASSERT_EQ(afm.loadFrame(), 0);
    EXPECT_EQ(afm.width, 40);
    afm.fitBackground(true);
    ASSERT_EQ(afm.showFiltered(), 0);
    ASSERT_NE(afm.resultImage, nullptr);
    std::unique_ptr<SeqImageOffline> result(afm.resultImage);
    EXPECT_EQ(result->windowTitle, "AFM 3rd poly filtered");
    EXPECT_EQ(afm.coefficients[0], 0.0);
    ASSERT_EQ(afm.loadFrame(), 0);
    // The trial-levelled heights decide which pixels are substrate.
    const float* trial = static_cast<const float*>(result->rawDataPtr(0, 0, 0));
    double substrateMean = 0;
    int count = 0;
    for (int i = 0; i < 1200; ++i)
        if (trial[i] < 130) {
            substrateMean += trial[i];
            ++count;
        }
    afm.threshold = substrateMean / count + 20;
    afm.fitBackground(false);
    ASSERT_EQ(afm.showFiltered(), 0);
    // The fit levels to a few units of a substrate that spans tens of units: the spread of the
    // substrate points shrinks at least fourfold, the particles stand about 50 above it.
    const double level = *afm.heights.at(0, 0);
    double rawLo = 1e9, rawHi = -1e9, lo = 1e9, hi = -1e9;
    for (const auto& [x, y] : {std::pair{0, 0}, {39, 29}, {20, 2}, {2, 27}, {35, 5}}) {
        const double raw = 100 + afmBackground(kAfmTrue, x, y);
        rawLo = std::min(rawLo, raw);
        rawHi = std::max(rawHi, raw);
        lo = std::min(lo, *afm.heights.at(x, y));
        hi = std::max(hi, *afm.heights.at(x, y));
    }
    EXPECT_LT(hi - lo, 0.25 * (rawHi - rawLo));
    EXPECT_NEAR(*afm.heights.at(10, 10) - level, 50, 5.0);
    EXPECT_NEAR(*afm.heights.at(27, 20) - level, 50, 5.0);

    // The two particles, each measured from the substrate.
    const std::vector<float> maxima = afm.particleMaxima();
    ASSERT_EQ(maxima.size(), 2u);
    for (float m : maxima)
        EXPECT_NEAR(m, 50.0f, 5.0f);
    igor.commands.clear();
    ASSERT_EQ(afm.exportParticleMaxima(), 0);
    ASSERT_FALSE(igor.commands.isEmpty());
    EXPECT_TRUE(igor.commands.last().startsWith("Make /O AFM01_AFMmaxval")) << igor.commands.last().toStdString();
    EXPECT_TRUE(igor.commands.last().endsWith("ModifyGraph mode=5, rgb=(0,0,0)"));
    setIgorHost(nullptr);
}

// Cancel answers 257 after a trial fit has left its window; a second threshold of the same
// value changes nothing.
TEST(AfmAnalysis, DialogItemsAndMissingIgor)
{
    ImageWindowSpy spy;
    auto img = afmTestImage();
    FakeIgor igor;
    setIgorHost(&igor);
    int waits = 0;
    const statusT st = afmAnalysisWith(*img, [&](dialogT& d) -> int64_t {
        ++waits;
        if (waits == 1)
            return 3; // trial fit
        d.setString(4, QStringLiteral("120"));
        return waits == 2 ? 4 : 2;
    });
    EXPECT_EQ(st, 257);
    EXPECT_EQ(spy.opened.size(), 1u);
    bool rawSent = false, trialSent = false;
    for (const QString& c : igor.commands) {
        rawSent = rawSent || c.contains("AFM01_rawpixel_hist");
        trialSent = trialSent || c.contains("AFM01_initialFitpixel_hist");
    }
    EXPECT_TRUE(rawSent);
    EXPECT_TRUE(trialSent);
    for (ImageBase* b : spy.opened)
        delete static_cast<SeqImageOffline*>(b);
    setIgorHost(nullptr);
}

// Without Igor Pro the analysis used to stop at its first histogram with 266 and never showed
// its dialog. Now it runs, levels the image, writes its Log line and hands every wave of the run
// over as one Igor Text file.
TEST(AfmAnalysis, WithoutIgorProTheRunEndsInOneIgorTextFile)
{
    ImageWindowSpy spy;
    HandOverFolders folders;
    setIgorHost(nullptr);
    QStringList log;
    setLogAppender([&log](const QString& t) { log << t; });
    auto img = afmTestImage();
    int waits = 0;
    const statusT st = afmAnalysisWith(*img, [&](dialogT& d) -> int64_t {
        ++waits;
        if (waits == 1)
            return 3;   // a trial fit, then OK with a threshold between substrate and particles
        d.setString(4, QStringLiteral("125"));
        return 1;
    });
    setLogAppender(nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(waits, 2);
    ASSERT_EQ(spy.opened.size(), 1u);   // "AFM 3rd poly filtered"
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const ItxFile itx = readItxFile(files[0]);
    ASSERT_TRUE(itx.valid) << itx.error;
    for (const char* name : {"AFM01_rawpixel", "AFM01_initialFitpixel", "AFM01_finalFitAllPix"}) {
        const ItxWave* w = itx.wave(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->values.size(), 1200u) << name;
    }
    bool maxima = false;
    for (const ItxWave& w : itx.waves)
        maxima = maxima || w.name.rfind("AFM01_AFMmaxval", 0) == 0;
    EXPECT_TRUE(maxima);
    bool logged = false;
    for (const QString& l : log)
        logged = logged || (l.startsWith("AFM analysis of AFM01: threshold 125,") && l.contains(" particles"));
    EXPECT_TRUE(logged) << log.join('|').toStdString();
    for (ImageBase* b : spy.opened)
        delete static_cast<SeqImageOffline*>(b);
}

// The levelled image came up in the source's own colour table: with the threshold as its lower
// display limit the substrate and the particles looked alike. It shows in the grey table whose
// ends are marked, whatever table the source shows in.
TEST(AfmAnalysis, RegressionTheLevelledImageShowsInTheGreyTableWithMarkedEnds)
{
    ImageWindowSpy spy;
    auto img = afmTestImage();
    img->selectLut(int16_t(8005), int16_t(0));
    ASSERT_EQ(img->curLutID, 8005);
    AfmAnalysis afm;
    afm.source = img.get();
    ASSERT_EQ(afm.loadFrame(), 0);
    afm.fitBackground(true);
    ASSERT_EQ(afm.showFiltered(), 0);
    ASSERT_NE(afm.resultImage, nullptr);
    std::unique_ptr<SeqImageOffline> result(afm.resultImage);
    EXPECT_EQ(result->curLutID, 8001);
    ASSERT_NE(result->curDispRecord, nullptr);
    EXPECT_EQ(result->curDispRecord->lutID, 8001);
    EXPECT_EQ(img->curLutID, 8005) << "the source keeps its own table";
}

// The levelled window opens beside the source window, (+50, +50) from its smaller corners, but
// at its own size: it was given the source window's size, which a resized or zoomed source
// window has for reasons of its own.
TEST(AfmAnalysis, RegressionTheLevelledWindowOpensBesideTheSourceAtItsOwnSize)
{
    struct Case {
        rectT<double> source;
        double x, y;
    };
    const Case cases[] = {
        {rectT<double>(300, 200, 640, 480), 350, 250},
        // A size counted towards smaller coordinates: its far corner is the smaller one.
        {rectT<double>(900, 700, -400, -300), 550, 450},
    };
    for (const Case& c : cases) {
        ImageWindowSpy spy;
        auto img = afmTestImage();
        img->windowRect = c.source;
        AfmAnalysis afm;
        afm.source = img.get();
        ASSERT_EQ(afm.loadFrame(), 0);
        afm.fitBackground(true);
        ASSERT_EQ(afm.showFiltered(), 0);
        ASSERT_NE(afm.resultImage, nullptr);
        std::unique_ptr<SeqImageOffline> result(afm.resultImage);
        ASSERT_TRUE(result->askedWindowPlace.has_value());
        const rectT<double> place = *result->askedWindowPlace;
        EXPECT_DOUBLE_EQ(place.o.x, c.x);
        EXPECT_DOUBLE_EQ(place.o.y, c.y);
        // No size asked for: the window layer fits the window around the result's own picture.
        EXPECT_EQ(place.s.x, 0);
        EXPECT_EQ(place.s.y, 0);
    }
}

// A threshold below every height used to fit the background to no pixel at all, silently.
TEST(AfmAnalysis, AThresholdBelowEveryHeightIsReportedAndNothingIsLevelled)
{
    auto img = afmTestImage();
    AfmAnalysis afm;
    afm.source = img.get();
    ASSERT_EQ(afm.loadFrame(), 0);
    const double before = *afm.heights.at(5, 5);
    afm.threshold = -1000;
    EXPECT_EQ(afm.fitBackground(false), 266);
    EXPECT_TRUE(currentErrorText().contains("No pixel lies at or below the threshold (-1000)"))
        << currentErrorText().toStdString();
    EXPECT_EQ(*afm.heights.at(5, 5), before);

    // Through the dialog: the alert says it, the Log says it, and no wave of a final fit goes out.
    ImageWindowSpy spy;
    FakeIgor igor;
    setIgorHost(&igor);
    AlertRecorder alerts;
    QStringList log;
    setLogAppender([&log](const QString& t) { log << t; });
    const statusT st = afmAnalysisWith(*img, [](dialogT& d) -> int64_t {
        d.setString(4, QStringLiteral("-1000"));
        return 1;
    });
    setLogAppender(nullptr);
    setIgorHost(nullptr);
    EXPECT_EQ(st, 266);
    ASSERT_FALSE(alerts.texts.isEmpty());
    EXPECT_TRUE(alerts.texts[0].contains("No pixel lies at or below")) << alerts.texts[0].toStdString();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().contains("No pixel lies at or below"));
    for (const QString& c : igor.commands)
        EXPECT_FALSE(c.contains("finalFitAllPix")) << c.toStdString();
    for (ImageBase* b : spy.opened)
        delete static_cast<SeqImageOffline*>(b);
}

// A fit whose simplex stopped at its pass limit, far from the minimum: the exact least-squares
// solve now fits it in one pass without the simplex, so the fit is complete (status 0, no
// pass-limit warning) and the run's Log line names the solve.
TEST(AfmAnalysis, AFitWhoseSimplexStopsAtItsPassLimitIsCompletedByTheLeastSquaresSolve)
{
    ImageWindowSpy spy;
    FakeIgor igor;
    setIgorHost(&igor);
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelFloat, 40, 30, 1, 1, 1,
                                 [](SeqImageOnDisk* s) {
                                     // Rough ground with steep tilts: the simplex creeps and never
                                     // meets its tolerance within its passes.
                                     std::mt19937 rng(5);
                                     std::normal_distribution<float> n(0, 30);
                                     auto* p = static_cast<float*>(s->rawDataPtr(0, 0, 0));
                                     for (int y = 0; y < 30; ++y)
                                         for (int x = 0; x < 40; ++x)
                                             p[y * 40 + x] = float(1e4 + 300.0 * x - 7.0 * x * x * y + n(rng));
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->setDataID("AFM02", false);
    img->timeStamps.assign(1, 0);
    AfmAnalysis probe;
    probe.source = img.get();
    ASSERT_EQ(probe.loadFrame(), 0);
    const statusT fit = probe.fitBackground(true);
    EXPECT_EQ(probe.iterations, 1u); // one pass over the pixels (the simplex alone ran into its pass limit)
    EXPECT_EQ(fit, 0);
    EXPECT_FALSE(probe.passLimitReached);
    EXPECT_TRUE(probe.leastSquaresSolved);
    QStringList log;
    setLogAppender([&log](const QString& t) { log << t; });
    const statusT st = afmAnalysisWith(*img, [](dialogT& d) -> int64_t {
        d.setString(4, QStringLiteral("1e9"));
        return 1;
    });
    setLogAppender(nullptr);
    setIgorHost(nullptr);
    EXPECT_EQ(st, 0);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().contains("after 1 pass and the least-squares solve")) << log.last().toStdString();
    EXPECT_FALSE(log.last().contains("pass limit")) << log.last().toStdString();
    for (ImageBase* b : spy.opened)
        delete static_cast<SeqImageOffline*>(b);
}

// A run that stops before its dialog (Igor Pro refusing the raw heights' histogram) said nothing
// itself: the alert came from the menu item's caller, which also repeated every alert the run
// had shown. The run now shows each failure once, and the caller none.
TEST(AfmAnalysis, RegressionAFailureBeforeTheDialogIsShownByTheRunOnce)
{
    ImageWindowSpy spy;
    FakeIgor igor;
    igor.reply = [](const QString& c) -> statusT {
        return c.contains("_rawpixel_hist") ? errorMessage("Igor Pro refused %@.", c.left(8)) : statusT(-1);
    };
    setIgorHost(&igor);
    AlertRecorder alerts;
    auto img = afmTestImage();
    int waits = 0;
    const statusT st = afmAnalysisWith(*img, [&waits](dialogT&) -> int64_t {
        ++waits;
        return 2;
    });
    setIgorHost(nullptr);
    EXPECT_EQ(st, 266);
    EXPECT_EQ(waits, 0) << "no dialog after a failed first export";
    ASSERT_EQ(alerts.texts.size(), 1) << alerts.texts.join('|').toStdString();
    EXPECT_EQ(alerts.texts[0], QStringLiteral("Igor Pro refused Make /O ."));
    EXPECT_TRUE(spy.opened.empty());
}
