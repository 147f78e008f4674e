// Igor Pro's particle thresholds: the ROI's pixels sent as "qvrn_tempimage", the commands a
// stand-in for Igor Pro receives, and the results read back from the waves it saves.
#include "sequence/plots/SeqImageIgorParticles.h"

#include <gtest/gtest.h>

#include "tests/ephys/formats/fakeIgor.h"
#include "tests/ephys/formats/igorWaveBytes.h"
#include "tests/support/itxReader.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles.h"
#include "sequence/plots/SeqImageIgorExport.h"
#include "scripting/igorText.h"

#include <QDir>

#include <limits>

namespace {

// An 8-bit 6 x 4 frame: pixel (x, y) holds 10 y + x.
std::unique_ptr<SeqImageOffline> particleFrame()
{
    auto im = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 6, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            p[y * 6 + x] = uint8_t(10 * y + x);
    im->setDispMode(dispModes::kRaw);
    return im;
}

// Plays Igor Pro's particle analysis of a 3 x 2 ROI with two particles: areas 4 and 2, moments
// giving centroids (1.5, 0.5) and (2, 1), seed pixels (0, 0) and (2, 1), 3 points of mean 5 in
// the first particle's statistics and 3 points of mean 7 in the second's.
struct ParticleIgor : FakeIgor {
    bool userFunction = false;
    int statsRun = 0;
    ParticleIgor()
    {
        saveByName["M_ParticlePerimeter"] = waveFile<uint8_t>(kIgorInt8 | kIgorUnsigned, {0, 0, 64, 64, 0, 0}, "", 1.0, "");
        saveByName["W_ImageObjArea"] = waveFile<float>(kIgorFloat32, {4, 2}, "", 1.0, "");
        saveByName["M_RawMoments"] = waveFile<float>(kIgorFloat32, {6, 4, 2, 2, 0, 0, 0, 0, 0, 0}, "", 1.0, "");
        saveByName["W_SpotX"] = waveFile<float>(kIgorFloat32, {0.4f, 2.9f}, "", 1.0, "");
        saveByName["W_SpotY"] = waveFile<float>(kIgorFloat32, {0, 1}, "", 1.0, "");
        saveByName["qvrn_particlePixSum"] = waveFile<float>(kIgorFloat32, {31, 17}, "", 1.0, "");
    }
    statusT query(const QString& c, QString* reply) override
    {
        commands << c;
        reply->clear();
        if (c.contains("FunctionList(\"QVRN_doParticle\""))
            *reply = userFunction ? "QVRN_doParticle" : "";
        else if (c.contains("QVRN_doParticle("))
            *reply = "2";
        else if (c.endsWith("V_NumParticles"))
            *reply = "2";
        else if (c.endsWith("V_npnts"))
            *reply = "3";
        else if (c.endsWith("V_avg"))
            *reply = statsRun == 1 ? "5" : "7";
        return 0;
    }
    statusT doScript(const QString& c) override
    {
        if (c.contains("ImageStats qvrn_tempimage2"))
            ++statsRun;
        return FakeIgor::doScript(c);
    }
};

} // namespace

TEST(SeqImageIgorParticles, TheRoiGoesToIgorAndItsParticlesComeBack)
{
    for (const bool userFunction : {false, true}) {
        auto image = particleFrame();
        image->roiList.add(Roi(rectT<double>(2, 1, 3, 2)));
        ParticleIgor igor;
        igor.userFunction = userFunction;
        HostGuard guard(&igor);
        SeqParticleResult r;
        ASSERT_EQ(countParticlesInIgor(*image, dispModes::kRaw, 0, 0, 5, 3, false, 0, false, &r), 0) << userFunction;
        EXPECT_EQ(igor.commands.front(), "Silent 2");
        EXPECT_EQ(igor.commands.back(), "Silent 3");
        EXPECT_TRUE(igor.commands.contains("Redimension /B/U qvrn_tempimage"));
        EXPECT_TRUE(igor.commands.contains(
            "Redimension/N=(3,2) qvrn_tempimage;SetScale/P y 0,1,\"\",qvrn_tempimage;DelayUpdate"));
        ASSERT_EQ(r.count, 2) << userFunction;
        EXPECT_EQ(r.areas, (std::vector<int>{4, 2}));
        ASSERT_EQ(r.centroids.size(), 2u);
        EXPECT_EQ(r.centroids[0], vec2<double>(1.5, 0.5));
        EXPECT_EQ(r.centroids[1], vec2<double>(2, 1));
        EXPECT_TRUE(igor.commands.contains("Redimension /N=10 M_RawMoments"));
        EXPECT_EQ(r.mapWidth, 3);
        EXPECT_EQ(r.mapHeight, 2);
        EXPECT_EQ(r.map, (std::vector<uint8_t>{0, 0, 64, 64, 0, 0}));
        if (userFunction) {
            // Method 3 is Igor Pro's fuzzy entropy threshold (/M=4); the user's function counts.
            EXPECT_TRUE(igor.commands.contains("ImageThreshold /I/Q/M=4 qvrn_tempimage"));
            EXPECT_TRUE(igor.commands.contains("fprintf 0, \"%d\", QVRN_doParticle(5, \"qvrn_tempimage\", 1)"));
            EXPECT_EQ(r.pixelSums, (std::vector<float>{31, 17}));
        } else {
            EXPECT_TRUE(igor.commands.contains(
                "ImageThreshold /I/Q/M=4 qvrn_tempimage;ImageAnalyzeParticles /M=1/A=5/Q stats M_ImageThresh;"
                "NewImage qvrn_tempimage;AppendImage M_ParticlePerimeter;"
                "ModifyImage M_ParticlePerimeter explicit=1, eval={0,65000,0,0};Duplicate /O qvrn_tempimage qvrn_tempimage2"))
                << igor.commands.join("\n").toStdString();
            // Each particle marked from its seed pixel (cut to whole pixels) and summed.
            EXPECT_TRUE(igor.commands.contains(
                "ImageAnalyzeParticles /L=(0,0) mark M_ImageThresh;M_ParticleMarker = (M_ParticleMarker > 0) ? 0 : 1;"
                "qvrn_tempimage2 = qvrn_tempimage * M_ParticleMarker;ImageStats qvrn_tempimage2"));
            EXPECT_TRUE(igor.commands.contains(
                "ImageAnalyzeParticles /L=(2,1) mark M_ImageThresh;M_ParticleMarker = (M_ParticleMarker > 0) ? 0 : 1;"
                "qvrn_tempimage2 = qvrn_tempimage * M_ParticleMarker;ImageStats qvrn_tempimage2"));
            EXPECT_EQ(r.pixelSums, (std::vector<float>{15, 21}));
        }
    }
}

// The Function key held: Igor Pro is not told to be silent, but "Silent 3" still ends the run;
// a refused command ends it with that command's status.
TEST(SeqImageIgorParticles, FunctionKeyAndARefusedCommand)
{
    auto image = particleFrame();
    ParticleIgor igor;
    igor.reply = [](const QString& c) -> statusT { return c.startsWith("ImageThreshold") ? 300 : -1; };
    HostGuard guard(&igor);
    SeqParticleResult r;
    r.count = 9;
    EXPECT_EQ(countParticlesInIgor(*image, dispModes::kRaw, -1, 0, 5, 2, false, 0, true, &r), 300);
    EXPECT_FALSE(igor.commands.contains("Silent 2"));
    EXPECT_EQ(igor.commands.back(), "Silent 3");
    EXPECT_EQ(r.count, 9);
    // Method 2 is Igor Pro's iterative threshold (/M=1), here on the whole 6 x 4 frame.
    EXPECT_TRUE(igor.commands.filter("ImageThreshold /I/Q/M=1 qvrn_tempimage").size() == 1);
    EXPECT_TRUE(igor.commands.contains("Redimension/N=(6,4) qvrn_tempimage;SetScale/P y 0,1,\"\",qvrn_tempimage;DelayUpdate"));
}

// Igor Pro's numbers are read as whole numbers only where they have one: an area or a seed pixel
// that is not a number counts 0 and one beyond the 32-bit range is held to it (converted as they
// came, they gave areas of -2147483648 and seeds of -9223372036854775808); a count reply that is
// no number leaves the count as it was, as an empty one does.
TEST(SeqImageIgorParticles, RegressionNumbersIgorCannotMeanAreReadAsWholeNumbersOrNotAtAll)
{
    auto image = particleFrame();
    image->roiList.add(Roi(rectT<double>(2, 1, 3, 2)));
    ParticleIgor igor;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    igor.saveByName["W_ImageObjArea"] = waveFile<float>(kIgorFloat32, {nan, 1e12f}, "", 1.0, "");
    igor.saveByName["W_SpotX"] = waveFile<float>(kIgorFloat32, {nan, -1e12f}, "", 1.0, "");
    HostGuard guard(&igor);
    SeqParticleResult r;
    ASSERT_EQ(countParticlesInIgor(*image, dispModes::kRaw, 0, 0, 5, 3, false, 0, false, &r), 0);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.areas, (std::vector<int>{0, 2147483647}));
    EXPECT_TRUE(igor.commands.filter("ImageAnalyzeParticles /L=(0,0) mark M_ImageThresh").size() == 1)
        << igor.commands.join("\n").toStdString();
    EXPECT_TRUE(igor.commands.filter("ImageAnalyzeParticles /L=(-2147483648,1) mark M_ImageThresh").size() == 1);

    struct NotANumber : ParticleIgor {
        statusT query(const QString& c, QString* reply) override
        {
            const statusT st = ParticleIgor::query(c, reply);
            if (c.endsWith("V_NumParticles"))
                *reply = "NaN";
            return st;
        }
    } quiet;
    HostGuard second(&quiet);
    SeqParticleResult kept;
    kept.count = 1;
    ASSERT_EQ(countParticlesInIgor(*image, dispModes::kRaw, 0, 0, 5, 3, false, 0, false, &kept), 0);
    EXPECT_EQ(kept.count, 1);
    EXPECT_EQ(kept.areas, (std::vector<int>{4}));
}

// A ROI outside the frame sends no pixels, so Igor Pro's "qvrn_tempimage" (another ROI's) is
// not analysed: nothing is counted, the outputs stay as they were, and Igor Pro speaks again.
TEST(SeqImageIgorParticles, ARoiOutsideTheFrameCountsNothing)
{
    auto image = particleFrame();
    image->roiList.add(Roi(rectT<double>(200, 100, 3, 2)));
    ParticleIgor igor;
    HostGuard guard(&igor);
    SeqParticleResult r;
    r.count = 9;
    EXPECT_EQ(countParticlesInIgor(*image, dispModes::kRaw, 0, 0, 5, 2, false, 0, false, &r), 0);
    EXPECT_EQ(r.count, 9);
    EXPECT_TRUE(r.map.empty());
    EXPECT_EQ(igor.commands, (QStringList{"Silent 2", "Silent 3"}));
}

// Without Igor Pro to answer, the ROI's pixels still reach the Igor Text file, thresholded at the
// display minimum as asked, and the count ends with Igor Pro's absence.
TEST(SeqImageIgorParticles, WithoutIgorTheRoiIsWrittenAndTheCountFails)
{
    HandOverFolders folders;
    auto image = particleFrame();
    image->roiList.add(Roi(rectT<double>(1, 1, 4, 3)));
    image->setDataID("P0001", false);
    SeqParticleResult r;
    r.count = 9;
    EXPECT_EQ(countParticlesInIgor(*image, dispModes::kRaw, 0, 0, 5, 4, true, 23, false, &r), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Igor Pro is not found in this computer."));
    EXPECT_EQ(r.count, 9);
    // The run's one file, named after the image.
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith("/P0001 particles.itx")) << files[0].toStdString();
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    const ItxWave* w = f.wave("qvrn_tempimage");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dims, (std::vector<long long>{4, 3}));
    ASSERT_EQ(w->values.size(), 12u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const int v = 10 * (y + 1) + x + 1;
            EXPECT_EQ(w->values[size_t(x + 4 * y)], v < 23 ? 0 : v) << x << "," << y;
        }
    EXPECT_EQ(f.commands.front(), "Silent 2");
    EXPECT_EQ(f.commands.back(), "Silent 3");
}

// With an Igor Pro that answers, the particle analysis hands methods 2 to 4 to the counter the
// program installs, with the display minimum of F1 when the image leaves out pixels under its
// display range.
TEST(SeqImageIgorParticles, TheAnalysisHandsIgorMethodsToTheInstalledCounter)
{
    auto image = particleFrame();
    image->backgroundPrefs.ignoreUnderDisplayRange = true;
    struct Seen {
        int method = -1, mode = -1;
        bool thresholdOn = false;
    } seen;
    seqIgorParticleCounter() = [&](SeqImageOnDisk*, int mode, int32_t, int64_t, int32_t, int32_t method,
                                   bool thresholdOn, double, SeqParticleResult* out) -> statusT {
        seen = {method, mode, thresholdOn};
        out->count = 3;
        return 0;
    };
    seqIgorParticlesReachable() = [] { return true; };
    SeqParticleSettings s;
    s.method = 4;
    SeqParticleResult r;
    EXPECT_EQ(seqImageCountParticles(image.get(), dispModes::kF1, -1, 0, s, &r), 0);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(seen.method, 4);
    EXPECT_EQ(seen.mode, dispModes::kF1);
    EXPECT_TRUE(seen.thresholdOn);
    s.method = 1;   // computed by the program
    seen = {};
    EXPECT_EQ(seqImageCountParticles(image.get(), dispModes::kRaw, -1, 0, s, &r), 0);
    EXPECT_EQ(seen.method, -1);
    // Without an Igor Pro the program computes method 4 itself.
    seqIgorParticlesReachable() = [] { return false; };
    s.method = 4;
    EXPECT_EQ(seqImageCountParticles(image.get(), dispModes::kRaw, -1, 0, s, &r), 0);
    EXPECT_EQ(seen.method, -1);
    seqIgorParticleCounter() = nullptr;
    seqIgorParticlesReachable() = nullptr;
}

// Regression: the particle map Igor Pro drew kept the origin the result came with, so a ROI's
// particles were marked over the image from its top-left corner rather than over the ROI. The
// map now lies where the ROI's pixels were taken, as the program's own count places it.
TEST(SeqImageIgorParticles, RegressionTheMapLiesOverTheRoi)
{
    struct Case {
        int32_t roi;  // outside the list: the whole frame
        vec2<int> origin;
        int32_t width, height;
    };
    const Case cases[] = {{0, vec2<int>(2, 1), 3, 2}, {-1, vec2<int>(0, 0), 6, 4}};
    for (const Case& c : cases) {
        auto image = particleFrame();
        image->roiList.add(Roi(rectT<double>(2, 1, 3, 2)));
        ParticleIgor igor;
        igor.saveByName["M_ParticlePerimeter"] =
            waveFile<uint8_t>(kIgorInt8 | kIgorUnsigned, std::vector<uint8_t>(size_t(c.width * c.height), 64), "", 1.0, "");
        HostGuard guard(&igor);
        SeqParticleResult r;
        r.mapOrigin = vec2<int>(9, 9);
        ASSERT_EQ(countParticlesInIgor(*image, dispModes::kRaw, c.roi, 0, 5, 3, false, 0, false, &r), 0) << c.roi;
        EXPECT_EQ(r.mapWidth, c.width) << c.roi;
        EXPECT_EQ(r.mapHeight, c.height) << c.roi;
        EXPECT_EQ(r.mapOrigin, c.origin) << c.roi;
    }
}
