// The truth rows of the FRAP analyses. Image FRAP: movies of true diffusion in a closed square
// cell after a circular bleach spot, made with the exact cosine-series solution of the diffusion
// equation (no finite differences: not the program's rule), with Poisson noise, with and without
// bleaching by the acquisition, with frames before the bleach or cut at it with a 'before'
// image, with all molecules mobile or a share immobile (staying as bleached), run through the
// analysis with its defaults; every number it reports (D, the bleach frame, the acquisition's
// bleach constant, the spot's half time and mobile fraction, the immobile share, rms) is
// checked against the truth, and D also against scipy's fit of the spot's mean recovery with the
// analytic circular-spot model (Soumpasis). Line FRAP: a recovery along a line with a known D and
// immobile fraction run through the line FRAP analysis with the dialog's defaults.
#include "fitting/frap/FrapAnalysis.h"
#include "fitting/frap/LineFrapAnalysis.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

namespace {

// The closed cell: N x N pixels at x < N of a frame (N + 16) x N; the strip right of it holds the
// camera offset only (the background ROI goes there).
constexpr int kCellPx = 48, kFrameW = kCellPx + 16, kFrameH = kCellPx;

struct FrapTruthMovie {
    const char* what;
    double dPx2PerSec;
    double spotRadiusPx;
    double intervalSec;
    int preFrames;            // frames before the bleach; 0: cut at it, with a 'before' image; -1: without
    int postFrames;
    double acquisitionTauSec; // 0: no bleaching by the acquisition
    double depth = 0.6;       // of the bleach in the spot
    double brightness = 1000; // of the cell above the offset
    double offset = 100;
    uint32_t seed = 1;
    double immobile = 0;      // the share of the molecules that stays where the bleach left it
};

// The exact solution in the closed cell (reflecting walls): the initial state's cosine series,
// each mode decaying as exp(-D k^2 t).
class FrapCosineCell {
public:
    FrapCosineCell(const std::vector<double>& start, double d) : d_(d), basis_(size_t(kCellPx * kCellPx)), a_(start.size())
    {
        const int n = kCellPx;
        for (int m = 0; m < n; ++m)
            for (int x = 0; x < n; ++x)
                basis_[size_t(m * n + x)] = std::cos(M_PI * m * (x + 0.5) / n);
        // a = W C U C^T W, W the normalisation of the cosine transform.
        std::vector<double> tmp(start.size(), 0);
        for (int m = 0; m < n; ++m)
            for (int x = 0; x < n; ++x) {
                double s = 0;
                for (int y = 0; y < n; ++y)
                    s += basis_[size_t(m * n + y)] * start[size_t(y * n + x)];
                tmp[size_t(m * n + x)] = s;
            }
        for (int m = 0; m < n; ++m)
            for (int k = 0; k < n; ++k) {
                double s = 0;
                for (int x = 0; x < n; ++x)
                    s += tmp[size_t(m * n + x)] * basis_[size_t(k * n + x)];
                a_[size_t(m * n + k)] = s * (m == 0 ? 1.0 / n : 2.0 / n) * (k == 0 ? 1.0 / n : 2.0 / n);
            }
    }

    // The state t seconds after the start (rows y, columns x).
    std::vector<double> at(double t) const
    {
        const int n = kCellPx;
        std::vector<double> e(a_.size()), tmp(a_.size(), 0), u(a_.size(), 0);
        for (int m = 0; m < n; ++m)
            for (int k = 0; k < n; ++k) {
                const double lambda = (M_PI * m / n) * (M_PI * m / n) + (M_PI * k / n) * (M_PI * k / n);
                e[size_t(m * n + k)] = a_[size_t(m * n + k)] * std::exp(-d_ * lambda * t);
            }
        for (int y = 0; y < n; ++y)
            for (int k = 0; k < n; ++k) {
                double s = 0;
                for (int m = 0; m < n; ++m)
                    s += basis_[size_t(m * n + y)] * e[size_t(m * n + k)];
                tmp[size_t(y * n + k)] = s;
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double s = 0;
                for (int k = 0; k < n; ++k)
                    s += tmp[size_t(y * n + k)] * basis_[size_t(k * n + x)];
                u[size_t(y * n + x)] = s;
            }
        return u;
    }

private:
    double d_;
    std::vector<double> basis_, a_;
};

bool inFrapSpot(const FrapTruthMovie& m, int x, int y)
{
    const double dx = x + 0.5 - kCellPx / 2.0, dy = y + 0.5 - kCellPx / 2.0;
    return dx * dx + dy * dy < m.spotRadiusPx * m.spotRadiusPx;
}

// The truth: the noiseless cell after the bleach, its spot's mean at any time and the numbers
// every report must give back.
struct FrapTruth {
    std::optional<FrapCosineCell> cell;   // the mobile molecules
    std::vector<double> start;             // the cell just after the bleach
    double immobile = 0;
    std::vector<int> spot;   // pixel indices of the cell
    double pre = 0, post = 0, equilibrium = 0;
    double halfTimeSec = 0, mobileFraction = 0;   // the half time to the plateau

    // The cell t seconds after the bleach: the mobile share diffused, the immobile share as bleached.
    std::vector<double> at(double t) const
    {
        std::vector<double> u = cell->at(t);
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = (1 - immobile) * u[i] + immobile * start[i];
        return u;
    }

    double spotMean(double t) const
    {
        const std::vector<double> u = at(t);
        double s = 0;
        for (int i : spot)
            s += u[size_t(i)];
        return s / double(spot.size());
    }
};

FrapTruth frapTruthOf(const FrapTruthMovie& m)
{
    FrapTruth truth;
    std::vector<double> start(size_t(kCellPx * kCellPx), m.brightness);
    for (int y = 0; y < kCellPx; ++y)
        for (int x = 0; x < kCellPx; ++x)
            if (inFrapSpot(m, x, y)) {
                start[size_t(y * kCellPx + x)] *= 1 - m.depth;
                truth.spot.push_back(y * kCellPx + x);
            }
    double total = 0;
    for (double v : start)
        total += v;
    truth.cell.emplace(start, m.dPx2PerSec);
    truth.pre = m.brightness;
    truth.post = m.brightness * (1 - m.depth);
    truth.equilibrium = total / double(start.size());
    truth.start = start;
    truth.immobile = m.immobile;
    // The mobile molecules bring the spot back to the level the bleach left the cell at, the
    // immobile ones not at all.
    truth.mobileFraction = 1 - m.immobile;
    // The half time: the spot's mean half-way from just after the bleach to its plateau (bisection
    // in time).
    if (m.dPx2PerSec > 0) {
        const double half = truth.post + 0.5 * truth.mobileFraction * (truth.equilibrium - truth.post);
        double lo = 0, hi = 1;
        while (truth.spotMean(hi) < half)
            hi *= 2;
        for (int i = 0; i < 50; ++i) {
            const double mid = 0.5 * (lo + hi);
            (truth.spotMean(mid) < half ? lo : hi) = mid;
        }
        truth.halfTimeSec = 0.5 * (lo + hi);
    }
    return truth;
}

// One frame of the movie: `afterBleach` seconds after the bleach (negative: before it), `sinceStart`
// seconds after the first frame (for the acquisition's bleaching).
std::vector<uint16_t> frapTruthFrame(const FrapTruthMovie& m, const FrapTruth& truth, double afterBleach, double sinceStart,
                                     std::mt19937& rng)
{
    const double decay = m.acquisitionTauSec > 0 ? std::exp(-sinceStart / m.acquisitionTauSec) : 1;
    std::vector<double> cell = afterBleach < 0 ? std::vector<double>(size_t(kCellPx * kCellPx), m.brightness)
                                               : truth.at(afterBleach);
    std::vector<uint16_t> frame(size_t(kFrameW * kFrameH));
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x) {
            const double mean = m.offset + (x < kCellPx ? cell[size_t(y * kCellPx + x)] * decay : 0);
            std::poisson_distribution<int> p(mean);
            frame[size_t(y * kFrameW + x)] = uint16_t(std::clamp(p(rng), 0, 65535));
        }
    return frame;
}

void frapTruthImage(SeqImageOffline& image, const std::vector<std::vector<uint16_t>>& frames)
{
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, kFrameW, kFrameH, 1, int64_t(frames.size()), 1,
                                  [&](SeqImageOnDisk* im) -> statusT {
                                      for (size_t k = 0; k < frames.size(); ++k)
                                          std::memcpy(im->rawDataPtr(int64_t(k), 0, 0), frames[k].data(),
                                                      frames[k].size() * sizeof(uint16_t));
                                      return 0;
                                  },
                                  nullptr, 0),
              0);
}

struct FrapTruthRun {
    statusT status = -1;
    QString error;
    QStringList log;
    std::vector<double> times, spotMeans;   // the movie's spot means after the bleach, for the peer
};

// The movie written, opened with its frame times and run as a user does: Roi1 a box around the
// spot, Roi2 on the strip of offset only.
FrapTruthRun runFrapTruth(const FrapTruthMovie& m, const FrapTruth& truth)
{
    std::mt19937 rng(m.seed);
    std::vector<std::vector<uint16_t>> frames;
    // preFrames below 0: cut at the bleach and no 'before' image chosen.
    const int pre = std::max(0, m.preFrames), count = pre + m.postFrames;
    for (int k = 0; k < count; ++k) {
        const double afterBleach = (k - pre + 0.5) * m.intervalSec;
        frames.push_back(frapTruthFrame(m, truth, k < pre ? -1 : afterBleach, k * m.intervalSec, rng));
    }
    FrapTruthRun run;
    for (int k = pre; k < count; ++k) {
        double s = 0;
        for (int i : truth.spot)
            s += frames[size_t(k)][size_t((i / kCellPx) * kFrameW + i % kCellPx)] - m.offset;
        run.times.push_back((k - pre + 0.5) * m.intervalSec);
        run.spotMeans.push_back(s / double(truth.spot.size()));
    }
    SeqImageOffline seq(1), before(1);
    frapTruthImage(seq, frames);
    if (m.preFrames == 0)
        frapTruthImage(before, {frapTruthFrame(m, truth, -1, 0, rng)});
    seq.pixelSizeUm = 0.1f;
    seq.timeStamps.clear();
    for (int k = 0; k < count; ++k)
        seq.timeStamps.push_back(uint32_t(std::lround(1000 * m.intervalSec * k)));
    seq.setDataID("TRUTH", false);
    if (m.preFrames == 0)
        seq.f0Image = &before;
    const double box = 2 * std::ceil(m.spotRadiusPx * 2.5);
    seq.roiList.add(Roi(rectT<double>(kCellPx / 2.0 - box / 2, kCellPx / 2.0 - box / 2, box, box)));
    seq.roiList.add(Roi(rectT<double>(kCellPx + 3, 4, 10, 10)));
    FrapHost host;
    host.log = [&run](const QString& text, bool) { run.log << text; };
    host.workers = 2;
    run.status = frapAnalysis(&seq, host);
    run.error = currentErrorText();
    seq.f0Image = nullptr;
    return run;
}

// A number after `key` in the Log's lines.
double frapLogNumber(const QStringList& log, const QString& key)
{
    const QRegularExpression re(QRegularExpression::escape(key) + QStringLiteral(" ?([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)"));
    for (const QString& line : log) {
        const QRegularExpressionMatch mt = re.match(line);
        if (mt.hasMatch())
            return mt.captured(1).toDouble();
    }
    return std::nan("");
}

QStringList frapRow(const QStringList& log)
{
    for (const QString& line : log)
        if (line.startsWith(QStringLiteral("TRUTH\t")))
            return line.trimmed().split(QLatin1Char('\t'));
    return {};
}

// scipy's fit of the spot's mean recovery with the circular-spot model, a + b f(tauD / t): a the
// spot just after the bleach, b the share of the bleach its mobile molecules regain (what the
// immobile ones keep dark is not in it), tauD = w^2 / D.
double soumpasisD(const FrapTruthRun& run, double radiusPx, double tauSec, double intervalSec)
{
    std::string input;
    for (size_t i = 0; i < run.times.size(); ++i) {
        // The acquisition's bleaching taken out with its true constant (from the first frame on).
        const double sinceStart = run.times[i] - 0.5 * intervalSec;
        const double v = tauSec > 0 ? run.spotMeans[i] * std::exp(sinceStart / tauSec) : run.spotMeans[i];
        input += std::to_string(run.times[i]) + " " + std::to_string(v) + "\n";
    }
    const char* script = "import sys, numpy\n"
                         "from scipy.optimize import curve_fit\n"
                         "from scipy.special import i0e, i1e\n"
                         "d = numpy.loadtxt(sys.stdin)\n"
                         "t, f = d[:, 0], d[:, 1]\n"
                         "def model(t, a, b, tau):\n"
                         "    x = tau / (2 * t)\n"
                         "    return a + b * (i0e(x) + i1e(x))\n"
                         "p, _ = curve_fit(model, t, f, p0=[f[0], f[-1] - f[0], 2 * t[len(t) // 4]], maxfev=20000)\n"
                         "print(repr(p[2]))\n";
    std::string out;
    if (!runPythonScript(script, input, "", &out))
        return std::nan("");
    return radiusPx * radiusPx / std::stod(out);
}

// One row of the table: the analysis's `result` within `tolerance` (absolute) of `truth`.
void frapTruthRow(const char* movie, const char* what, double truth, double result, double tolerance)
{
    std::printf("truth row | FRAP %-58s | %-15s | truth %10.4g | result %10.4g | tolerance %9.3g\n", movie, what, truth,
                result, tolerance);
    EXPECT_NEAR(result, truth, tolerance) << what;
}

// One movie through the analysis as a user runs it, every number it reports checked.
void frapTruthMovieRow(const FrapTruthMovie& m)
{
    SCOPED_TRACE(m.what);
    const FrapTruth truth = frapTruthOf(m);
    const FrapTruthRun run = runFrapTruth(m, truth);
    const QString logText = run.log.join(QString());
    ASSERT_EQ(run.status, 0) << logText.toStdString() << run.error.toStdString();
    const QStringList row = frapRow(run.log);
    ASSERT_EQ(row.size(), 10) << logText.toStdString();

    // D: the row's Deff[um^2/sec] (pixels of 0.1 um), and D per sub-step x cell^2 x nsub / interval.
    const double cell = frapLogNumber(run.log, QStringLiteral("simulated in cells of"));
    const QStringList interval = row[3].split(QLatin1Char('/'));
    ASSERT_EQ(interval.size(), 2);
    const double nsub = interval[1].trimmed().toDouble();
    EXPECT_NEAR(interval[0].trimmed().toDouble(), m.intervalSec, 1e-6);
    const double dPx = row[1].toDouble() * cell * cell * nsub / m.intervalSec;
    frapTruthRow(m.what, "D [px^2/s]", m.dPx2PerSec, dPx, 0.15 * m.dPx2PerSec);
    frapTruthRow(m.what, "Deff [um^2/s]", m.dPx2PerSec * 0.01, row[2].toDouble(), 0.15 * m.dPx2PerSec * 0.01);
    // The independent reference: the analytic circular-spot fit of the spot's mean.
    const double peer = soumpasisD(run, m.spotRadiusPx, m.acquisitionTauSec, m.intervalSec);
    ASSERT_TRUE(std::isfinite(peer)) << "scipy's fit";
    EXPECT_NEAR(peer, m.dPx2PerSec, 0.15 * m.dPx2PerSec) << "the peer itself against the truth";
    frapTruthRow(m.what, "D vs scipy", peer, dPx, 0.15 * peer);

    // The bleach frame (1-based) found from the data.
    if (m.preFrames > 0)
        EXPECT_TRUE(logText.contains(QStringLiteral("bleach between frames %1 and %2").arg(m.preFrames).arg(m.preFrames + 1)))
            << logText.toStdString();
    else
        EXPECT_TRUE(logText.contains(QStringLiteral("bleach before frame 1"))) << logText.toStdString();

    // The acquisition's bleach constant, or none.
    if (m.acquisitionTauSec > 0) {
        EXPECT_NEAR(row[4].toDouble(), m.acquisitionTauSec, 0.15 * m.acquisitionTauSec);
        EXPECT_NEAR(frapLogNumber(run.log, QStringLiteral("bleach tau")), m.acquisitionTauSec,
                    0.15 * m.acquisitionTauSec);
    } else {
        EXPECT_EQ(row[4], QStringLiteral("none"));
        EXPECT_TRUE(logText.contains(QStringLiteral("acquisition bleaching: none")));
    }

    // The spot's recovery: its half time and mobile fraction, diffusion's shape recognised.
    EXPECT_FALSE(logText.contains(QStringLiteral("a single exponential fits it better"))) << logText.toStdString();
    frapTruthRow(m.what, "half time [s]", truth.halfTimeSec, frapLogNumber(run.log, QStringLiteral("half time")),
                 0.15 * truth.halfTimeSec);
    frapTruthRow(m.what, "mobile fraction", truth.mobileFraction,
                 frapLogNumber(run.log, QStringLiteral("mobile fraction")), 0.08);
    EXPECT_NEAR(frapLogNumber(run.log, QStringLiteral("spot of radius")), m.spotRadiusPx, 0.15 * m.spotRadiusPx);
    // The immobile share the simulation kept bleached.
    frapTruthRow(m.what, "immobile share", m.immobile,
                 frapLogNumber(run.log, QStringLiteral("immobile share in the simulation (staying bleached):")) / 100,
                 0.05);

    // rms: the fit follows the data to their noise, the relative Poisson scatter of a cell
    // of the cell x cell pixels (brightness and offset counted), not beyond.
    const double counts = (m.brightness * (1 - 0.5 * m.depth) + m.offset) * cell * cell;
    const double noise = std::sqrt(counts) / (m.brightness * (1 - 0.5 * m.depth) * cell * cell);
    EXPECT_GT(row[5].toDouble(), 0.7 * noise);
    EXPECT_LT(row[5].toDouble(), 1.5 * noise);
}

} // namespace

TEST(FrapTruth, TheDiffusionMoviesGiveBackEveryNumberTheyWereMadeWith)
{
    const FrapTruthMovie movies[] = {
        {"frames before the bleach, no bleaching by the acquisition", 2.0, 5, 1.0, 3, 25, 0},
        {"frames before the bleach, acquisition bleaching tau 40 s", 2.0, 5, 1.0, 3, 25, 40, 0.6, 1000, 100, 2},
        {"cut at the bleach with a 'before' image", 2.0, 5, 1.0, 0, 25, 0, 0.6, 1000, 100, 3},
        {"faster, larger spot, half-second frames, bleaching tau 30 s", 5.0, 8, 0.5, 4, 30, 30, 0.5, 1500, 100, 4},
    };
    for (const FrapTruthMovie& m : movies)
        frapTruthMovieRow(m);
}

// A share of the molecules immobile: the spot regains only the mobile share of the bleach.
TEST(FrapTruth, MoviesWithImmobileMoleculesGiveBackEveryNumber)
{
    const FrapTruthMovie movies[] = {
        {"30 % immobile, no bleaching by the acquisition", 2.0, 5, 1.0, 3, 25, 0, 0.6, 1000, 100, 5, 0.3},
        {"30 % immobile, acquisition bleaching tau 40 s", 2.0, 5, 1.0, 3, 25, 40, 0.6, 1000, 100, 6, 0.3},
        {"half immobile, faster, larger spot, 1-s frames, tau 30 s", 5.0, 8, 1.0, 4, 30, 30, 0.5, 1500, 100, 7, 0.5},
    };
    for (const FrapTruthMovie& m : movies)
        frapTruthMovieRow(m);
}

// Quiet movies, 20 times the photons: the noise no longer hides what the method itself misses
// (frame 1 is half an interval after the bleach, and the immobile share keeps the state at the
// bleach, not frame 1's).
TEST(FrapTruth, QuietMoviesGiveBackEveryNumber)
{
    const FrapTruthMovie movies[] = {
        {"quiet, all mobile", 2.0, 5, 1.0, 3, 25, 0, 0.6, 20000, 2000, 8},
        {"quiet, 30 % immobile, acquisition bleaching tau 40 s", 2.0, 5, 1.0, 3, 25, 40, 0.6, 20000, 2000, 9, 0.3},
        {"quiet, half immobile, faster, half-second frames, tau 30 s", 5.0, 8, 0.5, 4, 30, 30, 0.5, 30000, 2000, 10, 0.5},
    };
    for (const FrapTruthMovie& m : movies)
        frapTruthMovieRow(m);
}

// Noisy movies at frame intervals of 0.5, 1 and 2 s, all mobile, 30 % or half immobile, with the
// table's photons and (all mobile, or 30 % immobile at 1-s frames) a quarter of them. The spot was
// found in the first frame after the bleach against its deepest smoothed darkening, the noisiest
// value of the box: the spot came out smaller than the bleached one, its recovery's value at the
// bleach (extrapolated by the circular-spot model) too low, and the half time read 3 to 18 % short.
// Every number the analysis reports stays within its tolerance. (With a quarter of the photons the
// other settings leave the immobile share, scipy's own fit or the rms out of theirs, before and
// after: those are not here.)
TEST(FrapTruth, NoisyMoviesGiveBackTheHalfTime)
{
    const FrapTruthMovie movies[] = {
        {"noisy, half-second frames, all mobile", 2.0, 5, 0.5, 3, 50, 0, 0.6, 1000, 100, 100},
        {"noisy, half-second frames, 30 % immobile", 2.0, 5, 0.5, 3, 50, 0, 0.6, 1000, 100, 101, 0.3},
        {"noisy, 1-s frames, all mobile", 2.0, 5, 1.0, 3, 25, 0, 0.6, 1000, 100, 103},
        {"noisy, 1-s frames, 30 % immobile", 2.0, 5, 1.0, 3, 25, 0, 0.6, 1000, 100, 104, 0.3},
        {"noisy, 1-s frames, half immobile", 2.0, 5, 1.0, 3, 25, 0, 0.6, 1000, 100, 105, 0.5},
        {"noisy, 2-s frames, all mobile", 2.0, 5, 2.0, 3, 12, 0, 0.6, 1000, 100, 106},
        {"noisy, 2-s frames, 30 % immobile", 2.0, 5, 2.0, 3, 12, 0, 0.6, 1000, 100, 107, 0.3},
        {"noisy, 2-s frames, half immobile", 2.0, 5, 2.0, 3, 12, 0, 0.6, 1000, 100, 108, 0.5},
        {"noisier, half-second frames, all mobile", 2.0, 5, 0.5, 3, 50, 0, 0.6, 250, 100, 109},
        {"noisier, 1-s frames, all mobile", 2.0, 5, 1.0, 3, 25, 0, 0.6, 250, 100, 112},
        {"noisier, 1-s frames, 30 % immobile", 2.0, 5, 1.0, 3, 25, 0, 0.6, 250, 100, 113, 0.3},
    };
    for (const FrapTruthMovie& m : movies)
        frapTruthMovieRow(m);
}

// Where the data cannot give D, the analysis says so in the Log and the alert and reports no
// number: a spot that does not recover (no diffusion), a movie without a bleach.
TEST(FrapTruth, DataWithoutARecoveryOrABleachGiveNoNumber)
{
    const struct {
        FrapTruthMovie movie;
        const char* said;
    } cases[] = {
        {{"no diffusion", 0.0, 5, 1.0, 3, 15, 0}, "the bleached spot does not recover"},
        {{"no bleach", 2.0, 5, 1.0, 3, 15, 0, 0.0}, "no bleach found"},
        {{"no bleach, acquisition bleaching", 2.0, 5, 1.0, 3, 15, 30, 0.0}, "no bleach found"},
        // Cut at the bleach without a 'before' image: the frames hold no bleach, and the message
        // says what the analysis needs.
        {{"cut at the bleach, no 'before' image", 2.0, 5, 1.0, -1, 15, 0}, "needs the image before it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie.what);
        const FrapTruth truth = frapTruthOf(c.movie);
        const FrapTruthRun run = runFrapTruth(c.movie, truth);
        EXPECT_EQ(run.status, 266);
        EXPECT_TRUE(run.error.contains(QString::fromLatin1(c.said))) << run.error.toStdString();
        EXPECT_TRUE(run.log.join(QString()).contains(QString::fromLatin1(c.said))) << run.log.join(QString()).toStdString();
        EXPECT_TRUE(frapRow(run.log).isEmpty()) << "no result row";
    }
}

namespace {

// The line FRAP movie: every row the same line, a closed segment x < kLineCellPx (reflecting
// ends) whose mobile part diffuses as its exact cosine series after a bleach of Gaussian profile
// (a beam's), an immobile fraction staying where it was bleached; right of it the camera offset
// only.
constexpr int kLineCellPx = 48, kLineW = kLineCellPx + 16, kLineH = 16;

struct LineFrapTruthMovie {
    const char* what;
    double dPx2PerSec;
    double immobile;
    double acquisitionTauSec;   // 0: none
    double intervalSec = 0.5;
    int preFrames = 2, postFrames = 30;
    double widthPx = 3, depth = 0.6, brightness = 4000, offset = 100;   // the bleach's Gaussian profile
    uint32_t seed = 11;
};

// The line t seconds after the bleach (t < 0: before it), without offset or acquisition bleaching.
std::vector<double> lineFrapTruthLine(const LineFrapTruthMovie& m, double t)
{
    const int n = kLineCellPx;
    std::vector<double> start(static_cast<size_t>(n));
    for (int x = 0; x < n; ++x)
        start[size_t(x)] = 1 - m.depth * std::exp(-0.5 * std::pow((x + 0.5 - n / 2.0) / m.widthPx, 2));
    if (t < 0)
        return std::vector<double>(size_t(n), m.brightness);
    std::vector<double> line(size_t(n), 0);
    for (int k = 0; k < n; ++k) {
        double a = 0;
        for (int x = 0; x < n; ++x)
            a += start[size_t(x)] * std::cos(M_PI * k * (x + 0.5) / n);
        a *= (k == 0 ? 1.0 : 2.0) / n * std::exp(-m.dPx2PerSec * (M_PI * k / n) * (M_PI * k / n) * t);
        for (int x = 0; x < n; ++x)
            line[size_t(x)] += a * std::cos(M_PI * k * (x + 0.5) / n);
    }
    for (int x = 0; x < n; ++x)
        line[size_t(x)] = m.brightness * ((1 - m.immobile) * line[size_t(x)] + m.immobile * start[size_t(x)]);
    return line;
}

} // namespace

// Line FRAP through its default road: the dialog's values on first opening (the frame before the
// post-bleach range as the pre-bleach line, method 1, the bleach estimated over the second ROI,
// division limits 10^4), Roi1 across the line, Roi2 on the offset. D and the immobile fraction
// come back within 15 % (0.05 for the fraction), the acquisition's bleach constant within 15 %
// or none.
TEST(FrapTruth, LineFrapGivesBackTheDiffusionAndImmobileFractionOfALine)
{
    const LineFrapTruthMovie movies[] = {
        {"immobile 0.2, no acquisition bleaching", 2.0, 0.2, 0},
        {"all mobile, acquisition bleaching tau 40 s", 2.0, 0.0, 40, 0.5, 2, 30, 3, 0.6, 4000, 100, 12},
        {"immobile 0.3, faster, acquisition bleaching tau 20 s", 4.0, 0.3, 20, 0.5, 2, 30, 4, 0.6, 4000, 100, 13},
    };
    for (const LineFrapTruthMovie& m : movies) {
        SCOPED_TRACE(m.what);
        std::mt19937 rng(m.seed);
        const int count = m.preFrames + m.postFrames;
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, kLineW, kLineH, 1, count, 1,
                                    [&](SeqImageOnDisk* im) -> statusT {
                                        for (int k = 0; k < count; ++k) {
                                            const double t = (k - m.preFrames + 0.5) * m.intervalSec;
                                            const std::vector<double> line = lineFrapTruthLine(m, k < m.preFrames ? -1 : t);
                                            const double decay =
                                                m.acquisitionTauSec > 0 ? std::exp(-k * m.intervalSec / m.acquisitionTauSec) : 1;
                                            auto* d = static_cast<uint16_t*>(im->rawDataPtr(k, 0, 0));
                                            for (int y = 0; y < kLineH; ++y)
                                                for (int x = 0; x < kLineW; ++x) {
                                                    std::poisson_distribution<int> p(
                                                        m.offset + (x < kLineCellPx ? line[size_t(x)] * decay : 0));
                                                    d[y * kLineW + x] = uint16_t(std::clamp(p(rng), 0, 65535));
                                                }
                                        }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        seq.timeStamps.clear();
        for (int k = 0; k < count; ++k)
            seq.timeStamps.push_back(uint32_t(std::lround(1000 * m.intervalSec * k)));
        seq.pixelSizeUm = 0.1f;
        seq.setDataID("LINE", false);
        seq.windowTitle = QStringLiteral("line.tif");
        seq.roiList.add(Roi(rectT<double>(8, 0, 32, kLineH)));
        seq.roiList.add(Roi(rectT<double>(kLineCellPx + 3, 0, 10, kLineH)));
        // The dialog's values on its first opening for this image.
        LineFrapSettings s;
        s.postLast = count - 1;
        s.estimateLast = count - 1;
        QStringList log;
        FrapHost host;
        host.log = [&log](const QString& text, bool) { log << text; };
        ASSERT_EQ(runLineFrapAnalysis(&seq, s, host), 0) << log.join(QString()).toStdString();
        QStringList row;
        for (const QString& line : log)
            if (line.startsWith(QStringLiteral("line\t")))
                row = line.trimmed().split(QLatin1Char('\t'));
        ASSERT_GE(row.size(), 9) << log.join(QString()).toStdString();
        EXPECT_NEAR(row[2].toDouble(), m.dPx2PerSec, 0.15 * m.dPx2PerSec);
        EXPECT_NEAR(row[3].toDouble(), m.dPx2PerSec * 0.01, 0.15 * m.dPx2PerSec * 0.01);
        EXPECT_NEAR(row[4].toDouble(), m.immobile, 0.05);
        if (m.acquisitionTauSec > 0)
            EXPECT_NEAR(row[5].toDouble(), m.acquisitionTauSec, 0.15 * m.acquisitionTauSec);
        else
            EXPECT_EQ(row[5].toDouble(), 0) << "no bleaching by the acquisition: " << row[5].toStdString();
    }
}
