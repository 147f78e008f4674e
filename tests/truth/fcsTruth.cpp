// Truth table, correlation spectroscopy: the FCS fit and the FCCS fit with each minimiser it
// offers, on the settings the program offers, against simulations whose truth is known. Each row
// reads every number of the report a user sees (the fit's text, as the correlation window shows
// it) and holds it to its truth within its tolerance; each prints its row (truth, result,
// tolerance).
#include "fcs/Correlation.h"
#include "fcs/fccsModels.h"
#include "tests/fcs/fccsCurves.h"
#include "tests/fcs/photonFit.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>

using qv::corr::FcsUnit;

namespace fcsTruth {

constexpr double kAvogadro = 6.02214129e23;

// The numbers of a report made with one line a value ("label: number ..."), by label.
std::map<std::string, double> reportedNumbers(FcsUnit& u)
{
    AttributedString out;
    u.appendFitTextWithUnits(out, 1, QStringLiteral("\n"), QStringLiteral(" "), QStringLiteral("\n"), QString(),
                             QString(), false);
    std::map<std::string, double> numbers;
    for (const QString& line : out.string().split(QLatin1Char('\n'))) {
        const int colon = int(line.indexOf(QStringLiteral(": ")));
        if (colon <= 0)
            continue;
        bool ok = false;
        const double v = line.mid(colon + 2).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        if (ok)
            numbers[line.left(colon).toStdString()] = v;
    }
    return numbers;
}

// One row: the reported value of `label` within `tolerance` (absolute) of `truth`.
void row(const std::string& table, const std::map<std::string, double>& reported, const std::string& label,
         double truth, double tolerance)
{
    const auto it = reported.find(label);
    ASSERT_NE(it, reported.end()) << table << ": the report has no " << label;
    std::printf("truth row | %-34s | %-12s | truth %11.4g | result %11.4g | tolerance %9.3g\n", table.c_str(),
                label.c_str(), truth, it->second, tolerance);
    EXPECT_NEAR(it->second, truth, tolerance) << table << ": " << label;
}

// The offered FCS settings with the whole lag range as the fit range (as a record's curves get).
void offered(CorrelationParam& p)
{
    correlationParamSetDefaults(&p);
    p.fitTauFrom = 0;
    p.fitTauTo = 1e9;
}

// The offered focus: two-photon, Rxy 0.2 um, Rz 4 um.
double offeredVolume()
{
    CorrelationParam p;
    offered(p);
    return qv::corr::fcsFocalVolume(p);
}

// Concentration (uM) of G0 in the offered focus, and the diffusion coefficient (um²/s) of tauD (ms).
double micromolarOf(double g0) { return 1e6 / (g0 * kAvogadro * offeredVolume() * 1e-15); }
double diffusionOf(double tauD) { return 0.2 * 0.2 / tauD * 1000 / 8; }

// A 3D curve (G0 0.1, tauD 1 ms, kappa 20) on the record grid (0.01 ms, 100 lags a decade up to
// 200 ms) with the offset `ginf` and seeded noise of sd `noise`.
void modelCurve(FcsUnit& u, double ginf, double noise, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int k = 0; 0.01 * std::pow(10.0, k / 100.0) <= 200.0; ++k) {
        const double t = 0.01 * std::pow(10.0, k / 100.0);
        u.tau.push_back(t);
        u.g.push_back(0.1 / (1 + t) / std::sqrt(1 + t / 400.0) + ginf + noise * n(rng));
    }
}

// The rows every single-component report has: its settings echoed, G0, tauD and what follows
// from them.
void singleComponentRows(const std::string& table, const std::map<std::string, double>& r, double ginf,
                         double ginfTolerance)
{
    row(table, r, "Rxy", 0.2, 1e-9);
    row(table, r, "Rz", 4.0, 1e-9);
    row(table, r, "Ginf", ginf, ginfTolerance);
    row(table, r, "G0", 0.1, 0.01);
    row(table, r, "tauD", 1.0, 0.1);
    // 1/tauD and 1/G0: a tenth off either way is at most 11 % off.
    row(table, r, "conc", micromolarOf(0.1), 0.12 * micromolarOf(0.1));
    row(table, r, "D", diffusionOf(1.0), 0.12 * diffusionOf(1.0));
}

} // namespace fcsTruth

// A photon-count recording of molecules diffusing through the offered focus (D 5 um²/s: tauD
// 1 ms; ten in the focus: G0 0.1), opened as an A/D record's time correlation, fitted as offered.
// The rms is held to that of scipy's unweighted least-squares fit of the same curve.
TEST(FcsTruth, PhotonRecordOnTheOfferedFit)
{
    const photonsim::Settings s = photonsim::offeredFocus(1);
    photonsim::Correlated c = photonsim::correlateOffered(s);
    ASSERT_NE(c.curve, nullptr);
    const photonsim::Peers peers = photonsim::peersOf(c, s);
    ASSERT_TRUE(peers.ran);
    ASSERT_EQ(c.curve->fitRange(), 0);
    const auto r = fcsTruth::reportedNumbers(*c.curve);
    fcsTruth::singleComponentRows("FCS photon record", r, 0, 0.002);
    fcsTruth::row("FCS photon record", r, "rms", peers.rms, 0.1 * peers.rms);
    EXPECT_GE(r.at("rms"), peers.rms * (1 - 2e-3));   // no lower than the least-squares minimum (to %.3e)
}

// Curves of known shape and noise: constant noise (sd 0.003: the rms), and a tail 0.002 below 0.
TEST(FcsTruth, ModelCurvesOnTheOfferedFit)
{
    struct Case {
        const char* name;
        double ginf, noise;
        unsigned seed;
        double ginfTolerance;
    };
    for (const Case& k : {Case{"FCS constant noise", 0, 0.003, 21, 0.001},
                          Case{"FCS negative tail", -0.002, 0.001, 31, 0.0003}}) {
        FcsUnit u;
        fcsTruth::offered(u.fit.settings);
        fcsTruth::modelCurve(u, k.ginf, k.noise, k.seed);
        ASSERT_EQ(u.fitRange(), 0) << k.name;
        const auto r = fcsTruth::reportedNumbers(u);
        fcsTruth::singleComponentRows(k.name, r, k.ginf, k.ginfTolerance);
        fcsTruth::row(k.name, r, "rms", k.noise, 0.1 * k.noise);
    }
}

// The offered FCCS fit (cross-talk model, its brightness ratios held at the offered 0.1) with
// each minimiser on dual-colour curves of known concentrations, diffusion times and offsets, with
// noise larger at short lags. The rms is held to that of the noise itself (the truth's weighted
// sum of squares), which the minimum lies a little below.
TEST(FcsTruth, FccsOnTheOfferedFitWithEachMinimiser)
{
    for (const int minimiser : {0, 1, 2}) {
        const std::string table = "FCCS minimiser " + std::to_string(minimiser);
        CorrelationParam p;
        fcsTruth::offered(p);
        p.fccsOption = minimiser;
        FcsUnit green, red;
        qv::corr::FccsUnit cross;
        const NoisyCrosstalkTruth truth = makeNoisyCrosstalkCurves(p, 5, green, red, cross);
        ASSERT_EQ(cross.fitRange(), 0) << table;
        const auto r = fcsTruth::reportedNumbers(cross);
        const double um = 1e21 / fcsTruth::kAvogadro;
        fcsTruth::row(table, r, "Rxy", 0.2, 1e-9);
        fcsTruth::row(table, r, "Rz", 4.0, 1e-9);
        fcsTruth::row(table, r, "C1", truth.c1 * um, 0.1 * truth.c1 * um);
        fcsTruth::row(table, r, "C2", truth.c2 * um, 0.1 * truth.c2 * um);
        fcsTruth::row(table, r, "C3", truth.c3 * um, 0.1 * truth.c3 * um);
        const double ratio = truth.c3 / (truth.c1 * truth.c2 * um);
        fcsTruth::row(table, r, "C3/(C1*C2)", ratio, 0.2 * ratio);
        // The amplitudes at zero lag, of the truth's own model.
        qv::corr::FccsModel_CrosstalkGtoR m;
        CorrelationParam noOffsets = p;
        noOffsets.fitGinf = 0;
        truth.setUp(m, noOffsets);
        m.evaluate(0);
        fcsTruth::row(table, r, "Gg0", m.modelG, 0.05 * m.modelG);
        fcsTruth::row(table, r, "Gr0", m.modelR, 0.05 * m.modelR);
        fcsTruth::row(table, r, "Gx0", m.modelX, 0.05 * m.modelX);
        fcsTruth::row(table, r, "tauD1", truth.tauD, 0.1 * truth.tauD);
        fcsTruth::row(table, r, "tauD2", truth.tauD2, 0.1 * truth.tauD2);
        fcsTruth::row(table, r, "tauD3", truth.tauD3, 0.1 * truth.tauD3);
        fcsTruth::row(table, r, "GinfG", truth.ginfG, 0.0003);
        fcsTruth::row(table, r, "GinfR", truth.ginfR, 0.0003);
        double noise = 0;
        for (size_t k = 0; k < green.g.size(); ++k) {
            const double dr = cross.scaleRed * truth.noiseR[k], dx = cross.scaleCross * truth.noiseX[k];
            noise += green.weights[k] * (truth.noiseG[k] * truth.noiseG[k] + dr * dr + dx * dx);
        }
        fcsTruth::row(table, r, "rms", std::sqrt(noise), 0.05 * std::sqrt(noise));
    }
}

namespace fcsTruth {

// The dendrite's correlation (a cylinder whose cross-section the focus of radius Rxy meets, Y its
// radius over Rxy): a (pi / Y) r (1 + (Y / sqrt(pi) - 1) r exp(-(A / Y)^2 tau / tauD)), r = (1 +
// tau / tauD)^-1/2, A = 2.6075, on the record grid with the offset `ginf` and seeded noise.
void dendriteCurve(FcsUnit& u, double a, double tauD, double y, double ginf, double noise, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    const double q = 2.607521902479528 / y;
    for (int k = 0; 0.01 * std::pow(10.0, k / 100.0) <= 200.0; ++k) {
        const double t = 0.01 * std::pow(10.0, k / 100.0), x = t / tauD, r = 1 / std::sqrt(1 + x);
        u.tau.push_back(t);
        u.g.push_back(a * std::numbers::pi / y * r * (1 + (y / std::sqrt(std::numbers::pi) - 1) * r * std::exp(-q * q * x)) +
                      ginf + noise * n(rng));
    }
}

} // namespace fcsTruth

// The dendrite model on its offered road: the model chosen, Y fitted from the offered 3, every
// other start value as offered (G0 from 0.001, tauD from 0.1 ms), on curves of known amplitude,
// diffusion time and Y with constant noise. From those starts alone the fit fell into a local
// minimum, Y shrinking toward 0 (1.58 and 0.04 for 5 and 2), tauD a quarter of the truth and the
// rms seven times the noise, and reported it as a fit.
TEST(FcsTruth, RegressionDendriteFitOnTheOfferedStartsNoLongerShrinksYTowardZero)
{
    struct Case {
        const char* name;
        double a, tauD, y;
        unsigned seed;
    };
    for (const Case& k : {Case{"FCS dendrite Y 5", 0.05, 1.0, 5.0, 41}, Case{"FCS dendrite Y 2", 0.1, 2.0, 2.0, 42},
                          Case{"FCS dendrite Y 10", 0.02, 0.5, 10.0, 43}}) {
        FcsUnit u;
        fcsTruth::offered(u.fit.settings);
        u.fit.settings.geometry = 2;
        u.fit.settings.fitDendriteY = 1;
        const double noise = 0.005 * k.a;
        fcsTruth::dendriteCurve(u, k.a, k.tauD, k.y, 0, noise, k.seed);
        ASSERT_EQ(u.fitRange(), 0) << k.name;
        const auto r = fcsTruth::reportedNumbers(u);
        fcsTruth::row(k.name, r, "Rxy", 0.2, 1e-9);
        fcsTruth::row(k.name, r, "Y(fit)", k.y, 0.1 * k.y);
        fcsTruth::row(k.name, r, "Dz", 1.0, 1e-9);
        fcsTruth::row(k.name, r, "Ginf", 0, 0.05 * k.a);
        fcsTruth::row(k.name, r, "G0", k.a, 0.1 * k.a);
        fcsTruth::row(k.name, r, "tauD", k.tauD, 0.1 * k.tauD);
        fcsTruth::row(k.name, r, "D", 0.2 * 0.2 / k.tauD * 1000 / 8, 0.12 * 0.2 * 0.2 / k.tauD * 1000 / 8);
        // The dendrite's focal volume: pi^1.5 Rxy² Dz.
        const double conc = 1e6 / (k.a * fcsTruth::kAvogadro * std::pow(std::numbers::pi, 1.5) * 0.04 * 1e-15);
        fcsTruth::row(k.name, r, "conc", conc, 0.12 * conc);
        fcsTruth::row(k.name, r, "rms", noise, 0.1 * noise);
    }
}
