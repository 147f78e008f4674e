// "FRAP analysis" of a sequence on a bleached spot recovering by diffusion: the analytic spreading
// of a Gaussian bleach profile, recorded with a camera offset, a bleach decay and a background
// region either darker than the cell or not, must give back the diffusion coefficient the
// recording was made with.
#include "fitting/frap/FrapAnalysis.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

namespace {

// The recording: 256 x 192 pixels, the cell in x < 224 with the bleached spot at (128, 96) in the
// middle of Roi1's box (64, 32) - (192, 160), 16 x 16 cells of 8 x 8 pixels, far enough from the
// frame's edges that the frame's total bleaches as one exponential; the background region in
// x >= 224 (Roi2 in it).
constexpr int kFrapW = 256, kFrapH = 192, kFrapFrames = 20;
constexpr double kFrapPixelUm = 0.2, kFrapIntervalSec = 0.5, kFrapTauSec = 60;
constexpr double kFrapDepth = 0.7, kFrapW0Px = 24;   // bleach depth and 1/e radius (pixels)

struct FrapRecording {
    double cell;        // the cell's fluorescence above the offset
    double background;  // the background region's, above the offset
    double offset;      // the camera's
    double dUm2PerSec;  // the diffusion coefficient
};

// A pixel at frame `k` (-1: the image before bleaching): the spot's depth spreads as the exact
// solution of the diffusion equation, w^2(t) = w0^2 + 4 D t, the bleach happening half an
// interval before the first frame; everything bleaches by exp(-t / tau) while recorded.
double frapPixel(const FrapRecording& r, int x, int y, int k)
{
    if (x >= 224)
        return r.offset + r.background * (k < 0 ? 1 : std::exp(-kFrapIntervalSec * k / kFrapTauSec));
    if (k < 0)
        return r.offset + r.cell;
    const double t = kFrapIntervalSec * (k + 0.5);
    const double dPx = r.dUm2PerSec / (kFrapPixelUm * kFrapPixelUm);
    const double w2 = kFrapW0Px * kFrapW0Px + 4 * dPx * t;
    const double dx = x + 0.5 - 128, dy = y + 0.5 - 96;
    const double depth = kFrapDepth * kFrapW0Px * kFrapW0Px / w2 * std::exp(-(dx * dx + dy * dy) / w2);
    return r.offset + r.cell * (1 - depth) * std::exp(-kFrapIntervalSec * k / kFrapTauSec);
}

void fillFrapImage(SeqImageOffline& image, const FrapRecording& r, int frames, int firstFrame)
{
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, kFrapW, kFrapH, 1, frames, 1,
                                  [&](SeqImageOnDisk* im) -> statusT {
                                      for (int k = 0; k < frames; ++k) {
                                          auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, 0, 0));
                                          for (int y = 0; y < kFrapH; ++y)
                                              for (int x = 0; x < kFrapW; ++x)
                                                  d[y * kFrapW + x] =
                                                      uint16_t(std::lround(frapPixel(r, x, y, firstFrame + k)));
                                      }
                                      return 0;
                                  },
                                  nullptr, 0),
              0);
    image.pixelSizeUm = float(kFrapPixelUm);
}

struct FrapRun {
    statusT status = -1;
    QStringList log;
    double deffUm2PerSec = std::nan("");
};

// How the sequence knows its frames' times: recorded stamps, none at all (a plain TIFF), or
// none recorded but a frame interval set by the user (in time units of 1 ms).
enum class FrapTimes { stamped, none, intervalSet };

// `pixelUm` is the pixel size the sequence is given (the recording's own by default; 0 or below
// when none is known).
FrapRun runFrap(const FrapRecording& r, float pixelUm = float(kFrapPixelUm), FrapTimes times = FrapTimes::stamped)
{
    FrapRun run;
    SeqImageOffline before(1), seq(1);
    fillFrapImage(before, r, 1, -1);
    fillFrapImage(seq, r, kFrapFrames, 0);
    seq.pixelSizeUm = pixelUm;
    seq.timeStamps.clear();
    for (int k = 0; k < kFrapFrames; ++k)
        seq.timeStamps.push_back(uint32_t(std::lround(1000 * kFrapIntervalSec * k)));
    if (times != FrapTimes::stamped)
        seq.timeStamps.clear();
    if (times == FrapTimes::intervalSet)
        seq.setLapseInterval(std::lround(1000 * kFrapIntervalSec));
    seq.setDataID("FRAP01", false);
    seq.f0Image = &before;
    seq.roiList.add(Roi(rectT<double>(64, 32, 128, 128)));
    seq.roiList.add(Roi(rectT<double>(232, 16, 16, 16)));
    FrapHost host;
    host.log = [&run](const QString& text, bool) { run.log << text; };
    host.workers = 2;
    run.status = frapAnalysis(&seq, host);
    seq.f0Image = nullptr;
    for (const QString& line : run.log)
        if (line.startsWith(QStringLiteral("FRAP01\t"))) {
            const QStringList cols = line.split(QLatin1Char('\t'));
            if (cols.size() > 2)
                run.deffUm2PerSec = cols[2].toDouble();
        }
    return run;
}

} // namespace

TEST(FrapAnalysis, TheFittedDiffusionCoefficientIsTheRecordingsWhateverTheBackground)
{
    // With the background subtracted the fit of the coarse 8 x 8 cells lands within 10 % of the
    // coefficient the spot spread with. A background that is not darker than the cell is not
    // subtracted: the camera offset then stays in every cell, decays with the simulated bleaching
    // while the recorded offset does not, and the fit comes out up to about 20 % fast; 25 % is
    // allowed there. Before the background was judged, these inputs ended in "no diffusion
    // coefficient gave a finite error".
    struct Case {
        const char* what;
        FrapRecording recording;
        bool backgroundSubtracted;
        double tolerance;
    } cases[] = {
        {"a dark background (the offset only)", {1000, 0, 100, 1.0}, true, 0.10},
        {"a dark background, faster diffusion", {1500, 50, 200, 2.5}, true, 0.10},
        {"a background brighter than the cell", {600, 900, 100, 1.0}, false, 0.25},
        {"a background as bright as the cell", {1000, 1000, 100, 1.0}, false, 0.25},
        {"a background a little darker than the cell", {1000, 990, 100, 1.0}, false, 0.25},
    };
    for (const Case& c : cases) {
        const FrapRun run = runFrap(c.recording);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.log.join(QString()).toStdString();
        if (run.status != 0)
            continue;
        EXPECT_NEAR(run.deffUm2PerSec, c.recording.dUm2PerSec, c.tolerance * c.recording.dUm2PerSec)
            << c.what << ": " << run.log.join(QString()).toStdString();
        const bool said = run.log.join(QString()).contains(QStringLiteral("is not darker than the bleached area"));
        EXPECT_EQ(said, !c.backgroundSubtracted) << c.what;
    }
}

// An image without a pixel size (a plain TIFF, say) cannot give the coefficient in µm²/s: the
// result row keeps its ten columns with 0 there and the coefficient in cells, and the Log says
// before it why the column reads 0. A pixel size of 0 or below is none; a known one says nothing.
TEST(FrapAnalysis, AnUnknownPixelSizeIsSaidAndTheRowKeepsItsColumns)
{
    const FrapRecording recording{1000, 0, 100, 1.0};
    const QString note = QStringLiteral("FRAP: the pixel size of the image is not known");
    for (const float pixelUm : {0.0f, -0.2f, float(kFrapPixelUm)}) {
        const FrapRun run = runFrap(recording, pixelUm);
        ASSERT_EQ(run.status, 0) << pixelUm << ": " << run.log.join(QString()).toStdString();
        qsizetype noteAt = -1, headerAt = -1, rowAt = -1;
        for (qsizetype i = 0; i < run.log.size(); ++i) {
            if (run.log[i].startsWith(note))
                noteAt = i;
            if (run.log[i].startsWith(QStringLiteral("Fit FRAP file name\t")))
                headerAt = i;
            if (run.log[i].startsWith(QStringLiteral("FRAP01\t")))
                rowAt = i;
        }
        ASSERT_GE(headerAt, 0) << pixelUm;
        EXPECT_EQ(rowAt, headerAt + 1) << pixelUm << ": the row follows its header";
        const QStringList cols = run.log.value(rowAt).trimmed().split(QLatin1Char('\t'));
        ASSERT_EQ(cols.size(), 10) << pixelUm;
        EXPECT_GT(cols[1].toDouble(), 0) << pixelUm;
        if (pixelUm > 0) {
            EXPECT_EQ(noteAt, -1) << run.log.join(QString()).toStdString();
            EXPECT_NEAR(run.deffUm2PerSec, recording.dUm2PerSec, 0.10 * recording.dUm2PerSec);
        } else {
            EXPECT_EQ(noteAt, headerAt - 1) << pixelUm << ": " << run.log.join(QString()).toStdString();
            EXPECT_EQ(cols[2], QStringLiteral("0")) << pixelUm;
            EXPECT_TRUE(run.log.value(noteAt).contains(QStringLiteral("Scale..."))) << "where to set it";
        }
    }
}

// Frames without recorded times or a frame interval (a plain TIFF) stand one time unit apart:
// the row's interval[sec] then reads 0.001 and its coefficient per second rests on that, which
// the Log says before the header, naming where the interval is set. Recorded times, or an
// interval the user set, give the recording's interval and no such line.
TEST(FrapAnalysis, AnUnknownFrameIntervalIsSaidBeforeTheRow)
{
    const FrapRecording recording{1000, 0, 100, 1.0};
    const QString note = QStringLiteral("FRAP: the frame interval of the image is not known");
    const struct {
        FrapTimes times;
        const char* interval;
        bool said;
    } cases[] = {{FrapTimes::stamped, "0.500000 / ", false},
                 {FrapTimes::intervalSet, "0.500000 / ", false},
                 {FrapTimes::none, "0.001000 / ", true}};
    for (const auto& c : cases) {
        const FrapRun run = runFrap(recording, float(kFrapPixelUm), c.times);
        ASSERT_EQ(run.status, 0) << int(c.times) << ": " << run.log.join(QString()).toStdString();
        qsizetype noteAt = -1, headerAt = -1, rowAt = -1;
        for (qsizetype i = 0; i < run.log.size(); ++i) {
            if (run.log[i].startsWith(note))
                noteAt = i;
            if (run.log[i].startsWith(QStringLiteral("Fit FRAP file name\t")))
                headerAt = i;
            if (run.log[i].startsWith(QStringLiteral("FRAP01\t")))
                rowAt = i;
        }
        ASSERT_GE(headerAt, 0) << int(c.times);
        EXPECT_EQ(rowAt, headerAt + 1) << int(c.times);
        const QStringList cols = run.log.value(rowAt).split(QLatin1Char('\t'));
        ASSERT_EQ(cols.size(), 10) << int(c.times);
        EXPECT_TRUE(cols[3].startsWith(QString::fromLatin1(c.interval))) << int(c.times) << ": " << cols[3].toStdString();
        if (c.said) {
            EXPECT_EQ(noteAt, headerAt - 1) << run.log.join(QString()).toStdString();
            EXPECT_TRUE(run.log.value(noteAt).contains(QStringLiteral("interval[sec] reads 0.001 ")))
                << run.log.value(noteAt).toStdString();
            EXPECT_TRUE(run.log.value(noteAt).contains(QStringLiteral("Change frame interval..."))) << "where to set it";
        } else {
            EXPECT_EQ(noteAt, -1) << int(c.times) << ": " << run.log.join(QString()).toStdString();
            EXPECT_NEAR(run.deffUm2PerSec, recording.dUm2PerSec, 0.10 * recording.dUm2PerSec) << int(c.times);
        }
    }
}

// A sequence recorded with frames before the bleach and no 'before' image: the bleach is found
// (the largest drop in the spot), those frames are the pre-bleach reference and the simulation
// starts at the first frame after it. Before, the analysis asked for a 'before' image, and with
// one chosen it started the simulation from the unbleached first frame, never showing the bleach.
TEST(FrapAnalysis, RegressionFramesBeforeTheBleachAreTheReferenceNotTheStart)
{
    const FrapRecording r{1000, 0, 100, 1.0};
    for (const bool before : {false, true}) {
        SeqImageOffline seq(1), f0(1);
        fillFrapImage(seq, r, kFrapFrames, -3);   // frames 1 to 3 before the bleach
        fillFrapImage(f0, r, 1, -1);
        seq.timeStamps.clear();
        for (int k = 0; k < kFrapFrames; ++k)
            seq.timeStamps.push_back(uint32_t(std::lround(1000 * kFrapIntervalSec * k)));
        seq.setDataID("FRAP01", false);
        if (before)
            seq.f0Image = &f0;
        seq.roiList.add(Roi(rectT<double>(64, 32, 128, 128)));
        seq.roiList.add(Roi(rectT<double>(232, 16, 16, 16)));
        QStringList log;
        std::vector<int64_t> shownFrames;
        FrapHost host;
        host.log = [&log](const QString& text, bool) { log << text; };
        host.show = [&shownFrames](std::unique_ptr<SeqImageOnDisk> im, const QString&, int) {
            shownFrames.push_back(im->frameCount);
        };
        host.workers = 2;
        ASSERT_EQ(frapAnalysis(&seq, host), 0) << before << ": " << log.join(QString()).toStdString();
        seq.f0Image = nullptr;
        const QString text = log.join(QString());
        EXPECT_TRUE(text.contains(QStringLiteral("bleach between frames 3 and 4"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("frames 1 to 3 before it are the pre-bleach reference F0, the "
                                                 "simulation starts at frame 4")))
            << text.toStdString();
        // The data image and the fit: F0, then the 17 frames from the bleach on.
        EXPECT_EQ(shownFrames, (std::vector<int64_t>{kFrapFrames - 3 + 1, kFrapFrames - 3 + 1})) << before;
        double deff = std::nan("");
        for (const QString& line : log)
            if (line.startsWith(QStringLiteral("FRAP01\t")))
                deff = line.split(QLatin1Char('\t')).value(2).toDouble();
        EXPECT_NEAR(deff, r.dUm2PerSec, 0.10 * r.dUm2PerSec) << before;
    }
}
