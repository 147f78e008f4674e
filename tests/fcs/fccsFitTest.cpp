// The FCCS models and the parallel multi-start FCCS fit with its three minimisers, on curves made
// by the model itself.
#include "fcs/Correlation.h"
#include "fcs/fccsModels.h"
#include "tests/fcs/fccsCurves.h"
#include "fcs/correlationFitText.h"
#include "scripting/igorText.h"
#include "tests/support/itxCommandNames.h"
#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace qv::corr;

namespace {

CorrelationParam fccsSettings()
{
    CorrelationParam p;
    correlationParamSetDefaults(&p);
    p.fitGinf = 0;
    p.weighted = 0;
    p.fitTauFrom = 0;
    p.fitTauTo = 1e9;
    p.rxy = 0.2;
    p.rz = 1.0;
    p.fccsModel = 1;
    p.fccsValue1 = 0.1;   // GrDivGg, held
    p.fccsValue2 = 1.0;   // RrDivGg, held
    return p;
}

// A point whose three curves come from the cross-talk model.
struct ThreeCurves {
    FcsUnit green, red;
    FccsUnit cross;
    explicit ThreeCurves(const CorrelationParam& p) { makeCrosstalkCurves(p, green, red, cross); }
};

// Adds to `c` a point of two units whose green, red and cross curves come from the cross-talk
// model; gives the point's cross unit.
FccsUnit& addCrosstalkPoint(qv::Correlation& c, const CorrelationParam& p)
{
    auto point = std::make_unique<Point>();
    point->units.push_back(std::make_unique<FcsUnit>());
    point->units.push_back(std::make_unique<FcsUnit>());
    makeCrosstalkCurves(p, *point->units[0], *point->units[1], point->cross);
    FccsUnit& cross = point->cross;
    c.points.push_back(std::move(point));
    return cross;
}

// One hand-over named `name`, as the correlation window's export makes it, of what `exportTo`
// exports (given the hand-over's counter); reads the one file it writes into `file`. Call it
// under ASSERT_NO_FATAL_FAILURE.
template <class Export>
void exportInOneHandOver(const QString& name, Export exportTo, ItxFile* file)
{
    HandOverFolders folders;
    {
        IgorHandOverScope scope(name);
        int32_t counter = 0;
        ASSERT_EQ(scope.end(exportTo(counter)), 0);
    }
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    *file = readItxFile(files.front());
    ASSERT_TRUE(file->error.empty()) << file->error;
}

// A correlation named `name` of one cross-talk point, its curves at the model's truth, exported
// through one hand-over: the green, red and cross model curves its plot draws into `drawn`, the
// file read into `file`. Call it under ASSERT_NO_FATAL_FAILURE.
void exportFittedCrosstalk(const QString& name, FcsUnit::DrawnCurves* drawn, ItxFile* file)
{
    const CorrelationParam p = fccsSettings();
    qv::Correlation c;
    c.name = name;
    FccsUnit& cross = addCrosstalkPoint(c, p);
    ASSERT_EQ(cross.fitRange(), 0);
    *drawn = cross.drawnCurves(false, false);
    ASSERT_EQ(drawn->fccsFits.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(exportInOneHandOver(
        QStringLiteral("fccs"), [&c](int32_t& counter) { return qv::exportCorrelationToIgor(c, 0, -1, QString(), counter, false); },
        file));
}

// The wave holds `curve`, point for point (every 13th checked); `what` names it in a failure.
// Call it under ASSERT_NO_FATAL_FAILURE.
void expectHoldsCurve(const ItxWave& w, const std::vector<double>& curve, const char* what)
{
    ASSERT_EQ(w.values.size(), curve.size()) << what;
    for (size_t i = 0; i < w.values.size(); i += 13)
        EXPECT_NEAR(w.values[i], curve[i], 1e-9 * std::fabs(curve[0])) << what << " " << i;
}

} // namespace

TEST(FccsModels, CrosstalkAmplitudeAtZeroLagWithoutComplex)
{
    CorrelationParam p = fccsSettings();
    p.fccsFlag3 = 1;
    FccsModel_CrosstalkGtoR m;
    m.setup(p, nullptr, nullptr);
    EXPECT_EQ(m.c3.value, 0);
    m.c1.value = 20;
    m.evaluate(0);
    EXPECT_NEAR(m.modelG, m.invVolume / 20, 1e-15);
    // tauD, tauD2, C1, C2 (C3 held at 0; RrDivGg and GrDivGg not fitted).
    EXPECT_EQ(m.parameterCount(), 4);
    int index = 0;
    m.buildVectors(&index);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(m.parameterNames, (std::vector<std::string>{"tauD", "tauD2", "C1", "C2"}));
}

TEST(FccsModels, OneSiteHalfBoundAndFixedRatios)
{
    CorrelationParam p = fccsSettings();
    p.fccsModel = 0;
    p.fixTauDRatios = 1;
    p.tauD2Ratio = 1.26;
    p.tauD3Ratio = 2.0;
    FccsModel_NoCrossTalk m;
    m.setup(p, nullptr, nullptr);
    EXPECT_EQ(m.parameterCount(), 1 + 4);
    m.kd.value = 5;
    m.cb.value = 5;
    m.r.value = 1;
    m.cat.value = 8;
    m.computeAmplitudes();
    // S0 = Cat, S1 = Cat / 2, R = r Cb + S1.
    const double v = m.invVolume;
    EXPECT_NEAR(m.ampG, v / 8, 1e-15);
    EXPECT_NEAR(m.ampX, v * 4 / ((5 + 4) * 8), 1e-15);
    m.tauD.value = 0.4;
    m.evaluate(0.3);
    const double k2 = 25;
    const double d = 1 / ((1 + 0.3 / (1.26 * 0.4)) * std::sqrt(1 + 0.3 / (k2 * 1.26 * 0.4)));
    EXPECT_NEAR(m.gRed, d, 1e-15);
}

// Both models against the three curves worked out from their formulas by hand (Python, double
// precision): 3D diffusion terms with kappa = rz / rxy, the triplet factors, the offsets, the
// tauD ratios, and the binding amplitudes of one site. Cross-talk: C1 40, C2 25, C3 10,
// GrDivGg 0.1, RrDivGg 1; binding: Kd 10, r 0.5, Cb 10, Cat 10 unless a case says otherwise.
TEST(FccsModels, BothModelsGiveTheCurvesOfTheirFormulas)
{
    struct Case {
        const char* name;
        int model;   // 1 cross-talk, 0 binding
        bool triplet, offsets, fixedRatios;
        double gamma, rho, c3, kd, r, cb, cat, tau;
        double g, red, cross;
    };
    const Case cases[] = {
        {"plain", 1, false, false, false, 0.1, 1.0, 10, 0, 0, 0, 0, 0.2,
         0.16074840532200871, 0.21893240661831403, 0.070636373942229602},
        {"triplet", 1, true, false, false, 0.1, 1.0, 10, 0, 0, 0, 0, 0.005,
         0.29655961335726799, 0.39126216897059751, 0.12017477896820994},
        {"triplet and offsets", 1, true, true, false, 0.1, 1.0, 10, 0, 0, 0, 0, 0.05,
         0.22415038629609316, 0.28424276502359219, 0.089495864663537469},
        {"fixed ratios", 1, false, false, true, 0.1, 1.0, 10, 0, 0, 0, 0, 0.7,
         0.081209384063846965, 0.11136793307353747, 0.038795188428881064},
        {"no complex", 1, false, false, false, 0.1, 1.0, 0, 0, 0, 0, 0, 0.1,
         0.23652949292609041, 0.31782326794602384, 0.032624757644977992},
        {"brighter red", 1, true, false, false, 0.3, 2.5, 10, 0, 0, 0, 0, 0.003,
         0.30664863230881773, 0.38941720674753982, 0.12813288022489741},
        {"binding", 0, false, false, false, 0, 0, 0, 10, 0.5, 10, 10, 0.2,
         0.75196341687766188, 1.1998419444880202, 0.33695215517985666},
        {"binding, triplet and offsets", 0, true, true, false, 0, 0, 0, 10, 0.5, 10, 10, 0.005,
         1.4389734469901674, 2.2374874373466707, 0.64606209136774329},
        {"binding, fixed ratios", 0, false, false, true, 0, 0, 0, 3, 0.8, 7, 12, 0.7,
         0.30361547774545211, 0.3487429263178678, 0.26040014019000174},
    };
    for (const Case& c : cases) {
        CorrelationParam p = fccsSettings();
        p.fccsModel = c.model;
        p.triplet = c.triplet;
        p.fitGinf = c.offsets;
        p.fixTauDRatios = c.fixedRatios;
        p.tauD2Ratio = 1.26;
        p.tauD3Ratio = 2.0;
        FccsModel_CrosstalkGtoR ct;
        FccsModel_NoCrossTalk nc;
        FccsModel& m = c.model == 1 ? static_cast<FccsModel&>(ct) : nc;
        m.setup(p, nullptr, nullptr);
        m.tauD.value = 0.3;
        m.tauD2.value = 0.5;
        m.tauD3.value = 0.8;
        m.ftrip1.value = 0.2;
        m.ftrip2.value = 0.3;
        m.ttrip1.value = 0.01;
        m.ttrip2.value = 0.02;
        m.ginfG.value = 0.001;
        m.ginfR.value = 0.002;
        ct.c1.value = 40;
        ct.c2.value = 25;
        ct.c3.value = c.c3;
        ct.grDivGg.value = c.gamma;
        ct.rrDivGg.value = c.rho;
        nc.kd.value = c.kd;
        nc.r.value = c.r;
        nc.cb.value = c.cb;
        nc.cat.value = c.cat;
        nc.computeAmplitudes();
        m.evaluate(c.tau);
        EXPECT_NEAR(m.modelG, c.g, 1e-13 * c.g) << c.name;
        EXPECT_NEAR(m.modelR, c.red, 1e-13 * c.red) << c.name;
        EXPECT_NEAR(m.modelX, c.cross, 1e-13 * c.cross) << c.name;
    }
}

// A triplet time held fixed was set to 0 with every new parameter vector, which switched the
// triplet term off: the fitted fractions did nothing and the report gave a triplet time of 0.
// Held, it keeps the time it was set to, as in the one-colour fit. The curves at the held 0.02 ms
// (fractions 0.2 and 0.3) are those worked out by hand as above.
TEST(FccsModels, RegressionAFixedTripletTimeKeepsItsValue)
{
    struct Case {
        int model;
        std::vector<std::string> names;
        std::vector<double> vector;
        double g, red, cross;
    };
    const Case cases[] = {
        {1,
         {"tauD", "Ftrip1", "Ftrip2", "tauD2", "C1", "C2", "C3", "tauD3"},
         {0.3, 0.2, 0.3, 0.5, 40, 25, 10, 0.8},
         0.30536135488077087, 0.39177022208232459, 0.12152201392559606},
        {0,
         {"tauD", "Ftrip1", "Ftrip2", "tauD2", "Kd", "r", "Cb", "Cat", "tauD3"},
         {0.3, 0.2, 0.3, 0.5, 10, 0.5, 10, 10, 0.8},
         1.4917492451773193, 2.2354874373466709, 0.67022283280179451},
    };
    for (const Case& c : cases) {
        CorrelationParam p = fccsSettings();
        p.fccsModel = c.model;
        p.triplet = 1;
        p.tripletTimeFixed = 1;
        p.tripletTimeStart = 0.02;
        FccsModel_CrosstalkGtoR ct;
        FccsModel_NoCrossTalk nc;
        FccsModel& m = c.model == 1 ? static_cast<FccsModel&>(ct) : nc;
        m.setup(p, nullptr, nullptr);
        int index = 0;
        m.buildVectors(&index);
        EXPECT_EQ(m.parameterNames, c.names) << c.model;
        m.setParameters(c.vector.data());
        EXPECT_EQ(m.ttrip1.value, 0.02) << c.model;
        EXPECT_EQ(m.ttrip2.value, 0.02) << c.model;
        m.evaluate(0.005);
        EXPECT_NEAR(m.modelG, c.g, 1e-13 * c.g) << c.model;
        EXPECT_NEAR(m.modelR, c.red, 1e-13 * c.red) << c.model;
        EXPECT_NEAR(m.modelX, c.cross, 1e-13 * c.cross) << c.model;
    }
}

// With the red dye dark in the red channel (RrDivGg 0, its lower bound) the complex's red light
// is all the green dye's, so its cross term blinks with the green triplet: the limit of every
// RrDivGg above 0, where the three curves become one. It blinked with the red triplet instead.
TEST(FccsModels, RegressionADarkRedDyeLeavesTheComplexTheGreenTriplet)
{
    CorrelationParam p = fccsSettings();
    p.triplet = 1;
    FccsModel_CrosstalkGtoR m;
    m.setup(p, nullptr, nullptr);
    m.tauD.value = 0.3;
    m.tauD2.value = 0.5;
    m.tauD3.value = 0.8;
    m.ftrip1.value = 0.2;
    m.ftrip2.value = 0.3;
    m.ttrip1.value = 0.01;
    m.ttrip2.value = 0.02;
    m.c1.value = 40;
    m.c2.value = 25;
    m.c3.value = 10;
    m.grDivGg.value = 0.1;
    m.rrDivGg.value = 0;
    m.evaluate(0.005);
    const double want = 0.28820222641210785;   // the three curves at RrDivGg 1e-300, by hand
    EXPECT_NEAR(m.modelG, want, 1e-13 * want);
    EXPECT_NEAR(m.modelR, want, 1e-13 * want);
    EXPECT_NEAR(m.modelX, want, 1e-13 * want);
}

// The simplex once ran with tolerance 1e-16, which double precision never meets: every start
// ended with "NMAX exceeded" and minimiser 2 never fitted.
TEST(FccsFit, EveryMinimiserRecoversTheConcentrations)
{
    for (const int minimiser : {0, 1, 2}) {
        CorrelationParam p = fccsSettings();
        p.fccsOption = minimiser;
        p.ranges[1] = {0.1, 1.0, 3};   // three starts of tauD
        ThreeCurves c(p);
        ASSERT_EQ(c.cross.fitRange(), 0) << minimiser;
        const auto& m = static_cast<const FccsModel_CrosstalkGtoR&>(*c.cross.model);
        EXPECT_NEAR(m.c1.value, 40, 0.5) << minimiser;
        EXPECT_NEAR(m.c2.value, 25, 0.5) << minimiser;
        EXPECT_NEAR(m.c3.value, 10, 0.5) << minimiser;
        EXPECT_NEAR(m.tauD.value, 0.3, 0.01) << minimiser;
        EXPECT_LT(c.cross.fit.rms, 1e-4) << minimiser;
    }
}

// The reported norm was that of the fitter's last (rejected) trial, and the best start was
// picked by it: the rms of the kept start is that of its own parameters.
TEST(FccsFit, KeptStartReportsTheNormOfItsParameters)
{
    CorrelationParam p = fccsSettings();
    p.ranges[1] = {0.01, 5.0, 4};
    ThreeCurves c(p);
    // Noise so that the fit does not end at zero.
    for (size_t i = 0; i < c.green.g.size(); ++i) {
        c.green.g[i] *= 1 + 0.01 * std::sin(double(i) * 1.7);
        c.red.g[i] *= 1 + 0.01 * std::cos(double(i) * 2.3);
    }
    ASSERT_EQ(c.cross.fitRange(), 0);
    FccsModel& m = *c.cross.model;
    double chi = 0;
    for (size_t k = 0; k < c.cross.tau.size(); ++k) {
        m.evaluate(c.cross.tau[k]);
        const double dg = c.green.g[k] - m.modelG;
        const double dr = c.cross.scaleRed * (c.red.g[k] - m.modelR);
        const double dx = c.cross.scaleCross * (c.cross.g[k] - m.modelX);
        chi += dg * dg + dr * dr + dx * dx;
    }
    EXPECT_NEAR(c.cross.fit.rms, std::sqrt(chi), 1e-9 * std::sqrt(chi));
}

// The starts of a grid are fitted in parallel, in whatever order the cores take them: the grid
// keeps, bit for bit, the best of its starts fitted one at a time, and a second run of the same
// grid gives the same bits.
TEST(FccsFit, TheGridKeepsTheBestOfItsStartsFittedOneByOne)
{
    CorrelationParam p = fccsSettings();
    p.ranges[1] = {0.01, 5.0, 4};
    auto fitted = [](const CorrelationParam& q, double* rms, std::vector<double>* values) {
        ThreeCurves c(q);
        for (size_t i = 0; i < c.green.g.size(); ++i) {
            c.green.g[i] *= 1 + 0.01 * std::sin(double(i) * 1.7);
            c.red.g[i] *= 1 + 0.01 * std::cos(double(i) * 2.3);
        }
        if (c.cross.fitRange() != 0 || !c.cross.fit.fitted)
            return false;
        const auto& m = static_cast<const FccsModel_CrosstalkGtoR&>(*c.cross.model);
        *rms = c.cross.fit.rms;
        *values = {m.c1.value, m.c2.value, m.c3.value, m.tauD.value, m.tauD2.value};
        return true;
    };
    double gridRms = 0, againRms = 0;
    std::vector<double> grid, again;
    ASSERT_TRUE(fitted(p, &gridRms, &grid));
    ASSERT_TRUE(fitted(p, &againRms, &again));
    EXPECT_EQ(againRms, gridRms);
    EXPECT_EQ(again, grid);

    double bestRms = std::numeric_limits<double>::infinity();
    std::vector<double> best;
    for (int64_t i = 0; i < p.ranges[1].steps; ++i) {
        CorrelationParam one = p;
        const double t = paramRangeValue(p.ranges[1], i);
        one.ranges[1] = {t, t, 1};
        double rms = 0;
        std::vector<double> values;
        if (fitted(one, &rms, &values) && rms < bestRms) {
            bestRms = rms;
            best = values;
        }
    }
    ASSERT_FALSE(best.empty());
    EXPECT_EQ(gridRms, bestRms);
    EXPECT_EQ(grid, best);
}

TEST(FccsFit, MissingCurvesAndUnknownModelsAreRefused)
{
    CorrelationParam p = fccsSettings();
    ThreeCurves c(p);
    c.cross.fit.settings.fccsModel = 7;
    EXPECT_EQ(c.cross.fitRange(), 256);
    c.cross.fit.settings.fccsModel = 1;
    c.cross.unit2 = nullptr;
    EXPECT_EQ(c.cross.fitRange(), 256);
    // Model 2 fits the cross curve alone as an FCS curve.
    c.cross.unit2 = &c.red;
    c.cross.fit.settings.fccsModel = 2;
    EXPECT_EQ(c.cross.fitRange(), 0);
    EXPECT_EQ(c.cross.model, nullptr);
    EXPECT_TRUE(c.cross.fit.fitted);
}

TEST(FccsFit, ReportNamesTheConcentrationsInTheCurvesColours)
{
    CorrelationParam p = fccsSettings();
    ThreeCurves c(p);
    ASSERT_EQ(c.cross.fitRange(), 0);
    AttributedString out;
    c.cross.appendFitTextWithUnits(out, 1, QStringLiteral(", "), QStringLiteral(" "), QStringLiteral("\n"),
                                   QStringLiteral("("), QStringLiteral(")"), false);
    const QString text = out.string();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Rxy: 0.20, Rz: 1.00, C1: "))) << text.toStdString();
    const double c1uM = 40 * 1e21 / 6.02214129e23;
    EXPECT_TRUE(text.contains(sprintfNS("C1: %.3g uM ", c1uM))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(", C3/(C1*C2): "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(", tauD1: 0.3"))) << text.toStdString();
    // C1's line is green.
    bool green = false;
    for (const auto& run : out.runs())
        if (run.text.contains(QStringLiteral("C1:")))
            green = run.attributes.contains(QString::fromLatin1(kForegroundColorAttributeName));
    EXPECT_TRUE(green);
}

TEST(FccsFit, DrawnCurvesAreTheModelsThreeCurves)
{
    CorrelationParam p = fccsSettings();
    ThreeCurves c(p);
    ASSERT_EQ(c.cross.fitRange(), 0);
    const FcsUnit::DrawnCurves d = c.cross.drawnCurves(false, true);
    ASSERT_EQ(d.fccsFits.size(), 3u);
    EXPECT_TRUE(d.fit.empty());
    for (size_t i = 0; i < c.cross.g.size(); i += 17) {
        EXPECT_NEAR(d.fccsFits[0][i], c.green.g[i], 1e-3 * c.green.g[0]);
        EXPECT_NEAR(d.fccsFits[1][i], c.red.g[i], 1e-3 * c.red.g[0]);
        EXPECT_NEAR(d.fccsFits[2][i], c.cross.g[i], 1e-3 * c.cross.g[0]);
    }
}

// Regression: the Igor export of an FCCS curve sent its data and no fit, though the plot draws
// the model's green, red and cross curves.
TEST(FccsFit, RegressionTheIgorExportSendsTheThreeModelCurves)
{
    FcsUnit::DrawnCurves drawn;
    ItxFile f;
    ASSERT_NO_FATAL_FAILURE(exportFittedCrosstalk(QStringLiteral("fccs"), &drawn, &f));
    const char* const names[3] = {"_fitG", "_fitR", "_fitX"};
    for (int k = 0; k < 3; ++k) {
        const ItxWave* w = nullptr;
        for (const ItxWave& wave : f.waves)
            if (wave.name.size() > 5 && wave.name.compare(wave.name.size() - 5, 5, names[k]) == 0)
                w = &wave;
        ASSERT_NE(w, nullptr) << names[k];
        ASSERT_NO_FATAL_FAILURE(expectHoldsCurve(*w, drawn.fccsFits[size_t(k)], names[k]));
        bool appended = false;
        for (const std::string& cmd : f.commands)
            appended = appended || (cmd.find("AppendToGraph") != std::string::npos && cmd.find(w->name) != std::string::npos);
        EXPECT_TRUE(appended) << names[k];
    }
}

// Under a long dated data name the cross curve's graph named waves the file did not hold: the
// waves were cut to Igor's 31 characters only as they were written, and the data, its three
// model curves and the lags all became one name. Every trace a command names is a wave of the
// file, the three model curves apart, each holding its curve.
TEST(FccsFit, RegressionALongDataNameGivesTheGraphTheWavesOfTheFile)
{
    FcsUnit::DrawnCurves drawn;
    ItxFile f;
    ASSERT_NO_FATAL_FAILURE(exportFittedCrosstalk(QStringLiteral("20270103 slice2 cell-A after wash-in"), &drawn, &f));
    std::string held;
    for (const ItxWave& w : f.waves)
        held += w.name + " ";
    const ItxCommandNames named = itxCommandNames(f.commands);
    // The data, its lags, and the green, red and cross model curves at least.
    EXPECT_GE(named.waves.size(), 5u) << held;
    for (const std::string& name : named.waves)
        EXPECT_NE(f.wave(name), nullptr) << name << " is named by a command; the file holds " << held;
    EXPECT_EQ(named.graphs.size(), 1u);
    for (const std::string& graph : named.graphs)
        EXPECT_TRUE(itxStandardName(graph)) << graph;
    const char* const suffixes[3] = {"_fitG", "_fitR", "_fitX"};
    for (int k = 0; k < 3; ++k) {
        const ItxWave* w = nullptr;
        for (const std::string& name : named.waves)
            if (name.size() > 5 && name.compare(name.size() - 5, 5, suffixes[k]) == 0)
                w = f.wave(name);
        ASSERT_NE(w, nullptr) << suffixes[k] << "; the commands name no such wave of " << held;
        ASSERT_NO_FATAL_FAILURE(expectHoldsCurve(*w, drawn.fccsFits[size_t(k)], suffixes[k]));
    }
}

// The curves of an image whose frames have no times have lags counted in frames: their Igor
// graph was labelled "[ms]" and its lag and curve waves had ms on x. With lagsInFrames the axis
// and the x units say frames; otherwise they stay ms.
TEST(FccsFit, RegressionLagsInFramesAreLabelledFramesInIgor)
{
    CorrelationParam p = fccsSettings();
    for (const bool frames : {false, true}) {
        SCOPED_TRACE(frames ? "frames" : "ms");
        qv::Correlation c;
        c.name = QStringLiteral("lags");
        addCrosstalkPoint(c, p);
        ItxFile f;
        ASSERT_NO_FATAL_FAILURE(exportInOneHandOver(
            QStringLiteral("lags"),
            [&c, frames](int32_t& counter) {
                return qv::exportCorrelationToIgor(c, 0, 0, QString(), counter, false, false, nullptr, {}, frames);
            },
            &f));
        const std::string label = frames ? "Label bottom \"[frame]\"" : "Label bottom \"[ms]\"";
        const std::string unit = frames ? ",\"frame\", lags_lapseMsec" : ",\"msec\", lags_lapseMsec";
        bool labelled = false, scaled = false;
        for (const std::string& cmd : f.commands) {
            labelled = labelled || cmd.find(label) != std::string::npos;
            scaled = scaled || (cmd.find("SetScale/P x") != std::string::npos && cmd.find(unit) != std::string::npos);
        }
        EXPECT_TRUE(labelled) << label;
        EXPECT_TRUE(scaled) << unit;
    }
}

// A graph put on Igor Pro's page layout: where Igor Pro places it without a rectangle; in the
// rectangle when one is given, which then moves down by its height for the next graph. The
// placement comes before the tools line, and without the flag there is none.
TEST(FccsFit, TheIgorExportPlacesTheGraphOnThePageLayout)
{
    CorrelationParam p = fccsSettings();
    qv::Correlation c;
    c.name = QStringLiteral("fccs");
    addCrosstalkPoint(c, p);
    HandOverFolders folders;
    rectT<double> place(10, 20, 100, 50);
    int changed = 0;
    {
        IgorHandOverScope scope(QStringLiteral("fccs"));
        int32_t counter = 0;
        ASSERT_EQ(qv::exportCorrelationToIgor(c, 0, -1, QString(), counter, false), 0);
        ASSERT_EQ(qv::exportCorrelationToIgor(c, 0, 0, QString(), counter, false, true), 0);
        ASSERT_EQ(qv::exportCorrelationToIgor(c, 0, 1, QString(), counter, false, true, &place, [&] { ++changed; }), 0);
        ASSERT_EQ(scope.finish(), 0);
    }
    EXPECT_EQ(place.o.y, 70.0);
    EXPECT_EQ(place.o.x, 10.0);
    EXPECT_EQ(changed, 1);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxFile f = readItxFile(files.front());
    ASSERT_TRUE(f.error.empty()) << f.error;
    std::vector<std::string> placements;
    for (size_t i = 0; i < f.commands.size(); ++i)
        if (f.commands[i].find("Layout") != std::string::npos) {
            placements.push_back(f.commands[i]);
            ASSERT_LT(i + 1, f.commands.size());
            EXPECT_EQ(f.commands[i + 1].rfind("ShowTools", 0), 0u) << f.commands[i + 1];
        }
    // The hand-over makes the page layout with the first graph it places, then appends to it.
    const std::vector<std::string> want = {"Layout /C=1/R gfccs_1 /F=0/T=1",
                                           "AppendToLayout /R gfccs_2 (10.0,20.0,110.0,70.0)/F=0/T=1"};
    EXPECT_EQ(placements, want);
}

// The offered FCCS fit (cross-talk model, weighted with the green curve's weights, offsets
// fitted) with each minimiser it offers lands on the truth of noisy curves whose offsets lie
// slightly below 0. The offsets used to be held at 0 or above and the weights grew where the
// green curve is near 0.
TEST(FccsFit, OfferedFitWithEachMinimiserLandsOnTheTruth)
{
    for (const int minimiser : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "minimiser " << minimiser);
        CorrelationParam p;
        correlationParamSetDefaults(&p);
        p.fitTauFrom = 0;
        p.fitTauTo = 1e9;
        p.fccsOption = minimiser;
        ASSERT_EQ(p.weighted, 1);
        ASSERT_EQ(p.fitGinf, 1);
        ASSERT_EQ(p.fccsModel, 1);
        FcsUnit green, red;
        FccsUnit cross;
        const NoisyCrosstalkTruth truth = makeNoisyCrosstalkCurves(p, 5, green, red, cross);
        ASSERT_EQ(cross.fitRange(), 0);
        ASSERT_TRUE(cross.model);
        const auto& m = static_cast<const FccsModel_CrosstalkGtoR&>(*cross.model);
        EXPECT_NEAR(m.c1.value, truth.c1, 0.1 * truth.c1);
        EXPECT_NEAR(m.c2.value, truth.c2, 0.1 * truth.c2);
        EXPECT_NEAR(m.c3.value, truth.c3, 0.1 * truth.c3);
        EXPECT_NEAR(m.tauD.value, truth.tauD, 0.1 * truth.tauD);
        EXPECT_NEAR(m.tauD2.value, truth.tauD2, 0.1 * truth.tauD2);
        EXPECT_NEAR(m.tauD3.value, truth.tauD3, 0.1 * truth.tauD3);
        EXPECT_NEAR(m.ginfG.value, truth.ginfG, 0.0003);
        EXPECT_NEAR(m.ginfR.value, truth.ginfR, 0.0003);
        // The reported rms is the root of the weighted sum the minimiser lowers: at most that of
        // the noise itself (the truth's sum), and not far below it.
        ASSERT_EQ(green.weights.size(), green.g.size());
        double noise = 0;
        for (size_t k = 0; k < green.g.size(); ++k) {
            const double r = cross.scaleRed * truth.noiseR[k], x = cross.scaleCross * truth.noiseX[k];
            noise += green.weights[k] * (truth.noiseG[k] * truth.noiseG[k] + r * r + x * x);
        }
        EXPECT_LE(cross.fit.rms, std::sqrt(noise) * (1 + 1e-6));
        EXPECT_GT(cross.fit.rms, 0.95 * std::sqrt(noise));
    }
}

// The report's "Gg0", "Gr0" and "Gx0" were the model's values at the last lag it was evaluated
// at (the fit's last, 100 ms here), read by a user as the amplitudes: they are those at zero lag.
TEST(FccsFit, RegressionTheReportedAmplitudesAreThoseAtZeroLag)
{
    CorrelationParam p = fccsSettings();
    ThreeCurves c(p);
    ASSERT_EQ(c.cross.fitRange(), 0);
    AttributedString out;
    c.cross.appendFitTextWithUnits(out, 0, QStringLiteral("\n"), QStringLiteral(" "), QStringLiteral("\n"),
                                   QString(), QString(), false);
    const QString text = out.string();
    const double at0[3] = {c.green.g.front(), c.red.g.front(), c.cross.g.front()};   // the curves at 1 us
    const char* labels[3] = {"Gg0", "Gr0", "Gx0"};
    for (int i = 0; i < 3; ++i) {
        const int at = int(text.indexOf(QString::fromLatin1(labels[i]) + QStringLiteral(": ")));
        ASSERT_GE(at, 0) << text.toStdString();
        const double shown = text.mid(at + 5).section(QLatin1Char('\n'), 0, 0).toDouble();
        EXPECT_NEAR(shown, at0[i], 0.01 * at0[i]) << labels[i];
    }
}

// The report's C3/(C1*C2) of a fit that empties a free pool (C1 or C2 at its bound 0, every dye
// of that colour in the complex) read 0.000, no binding at all; the quotient of the three
// concentrations it names is infinite there, as a near-empty pool's is very large.
TEST(FccsFit, RegressionTheBindingRatioOfAnEmptyFreePoolIsNotZero)
{
    struct Case {
        double c1, c2, c3;
        const char* shown;
    };
    const double uM = 1e21 / 6.02214129e23;   // molecules per um3 in uM
    const Case cases[] = {
        {0, 25, 10, "inf"},
        {40, 0, 10, "inf"},
        {1e-6, 25, 10, nullptr},   // a near-empty pool: the plain quotient
        {40, 25, 10, nullptr},
    };
    CorrelationParam p = fccsSettings();
    ThreeCurves c(p);
    ASSERT_EQ(c.cross.fitRange(), 0);
    auto& model = static_cast<FccsModel_CrosstalkGtoR&>(*c.cross.model);
    for (const Case& k : cases) {
        model.c1.value = k.c1;
        model.c2.value = k.c2;
        model.c3.value = k.c3;
        AttributedString out;
        c.cross.appendFitTextWithUnits(out, 1, QStringLiteral(", "), QStringLiteral(" "), QStringLiteral("\n"),
                                       QStringLiteral("("), QStringLiteral(")"), false);
        const QString text = out.string();
        const int at = int(text.indexOf(QStringLiteral("C3/(C1*C2): ")));
        ASSERT_GE(at, 0) << text.toStdString();
        const QString shown = text.mid(at + 12).section(QLatin1Char(','), 0, 0);
        if (k.shown)
            EXPECT_EQ(shown.toStdString(), k.shown) << k.c1 << " " << k.c2;
        else
            EXPECT_NEAR(shown.toDouble(), (k.c3 * uM) / (k.c1 * uM * k.c2 * uM), 5e-4 * shown.toDouble() + 5e-4)
                << k.c1 << " " << k.c2;
    }
}

// The report's lines without a colour of their own (the ratios, the binding constants, the
// plain fits' diffusion times, the triplet line) took the colour of the line before them, so a no-cross-talk report showed "Kd" to "Cat" in the cross curve's blue: they carry the
// default attributes (Helvetica 12 points, no colour), the curves' lines keep their colours.
TEST(FccsFit, RegressionLinesWithoutAColourAreNotTintedByTheLineBefore)
{
    struct Case {
        const char* name;
        int form;   // 0 the cross-talk model, 1 the no-cross-talk model, 2 the plain FCS fits
        std::vector<const char*> plain, coloured;
    };
    const Case cases[] = {
        {"cross-talk", 0, {", C3/(C1*C2):", ", GrDivGg:", ", RrDivGg:"}, {", C3:", ", Gg0:", ", tauD3:"}},
        {"no cross-talk", 1, {"N:", ", Kd:", ", r:", ", Cb:", ", Cat:"}, {", Gx0:", ", tauD1:"}},
        {"plain fits", 2, {", tauDg:", ", tauDx:", "triplet"}, {", Gx0:"}},
    };
    for (const Case& k : cases) {
        CorrelationParam p = fccsSettings();
        if (k.form == 2)
            p.fccsModel = 2;
        ThreeCurves c(p);
        if (k.form == 1) {
            c.cross.model = std::make_unique<FccsModel_NoCrossTalk>();
            c.cross.model->setup(p, &c.green, &c.red);
        } else {
            ASSERT_EQ(c.cross.fitRange(), 0) << k.name;
        }
        c.cross.fit.settings.fccsFlag1 = c.cross.fit.settings.fccsFlag2 = 1;
        if (k.form == 2)
            c.cross.fit.settings.triplet = 1;
        AttributedString out;
        c.cross.appendFitTextWithUnits(out, 1, QStringLiteral(", "), QStringLiteral(" "), QStringLiteral(", "),
                                       QStringLiteral("("), QStringLiteral(")"), false);
        auto runOf = [&](const char* label) -> const AttributedString::Run* {
            for (const auto& run : out.runs())
                if (run.text.contains(QString::fromUtf8(label)))
                    return &run;
            return nullptr;
        };
        for (const char* label : k.plain) {
            const AttributedString::Run* run = runOf(label);
            ASSERT_NE(run, nullptr) << k.name << " " << label << " in " << out.string().toStdString();
            EXPECT_TRUE(run->attributes == defaultTextAttributes()) << k.name << " " << label;
        }
        for (const char* label : k.coloured) {
            const AttributedString::Run* run = runOf(label);
            ASSERT_NE(run, nullptr) << k.name << " " << label << " in " << out.string().toStdString();
            EXPECT_TRUE(run->attributes.contains(QString::fromLatin1(kForegroundColorAttributeName)))
                << k.name << " " << label;
        }
    }
}

// The no-cross-talk report gives each amplitude's concentration as 1/(amplitude N_A V): an
// amplitude of 0 (no correlation, so no countable molecules in the focus) read as a
// concentration of 0, as if there were none, where it is infinite.
TEST(FccsFit, RegressionTheConcentrationOfAZeroAmplitudeIsInfinite)
{
    struct Case {
        double amplitude;
        const char* shown;   // null: the concentration from the amplitude
    };
    const Case cases[] = {{0, "inf"}, {0.02, nullptr}};
    CorrelationParam p = fccsSettings();
    ThreeCurves c(p);
    auto model = std::make_unique<FccsModel_NoCrossTalk>();
    model->setup(p, &c.green, &c.red);
    FccsModel_NoCrossTalk& m = *model;
    c.cross.model = std::move(model);
    // The settings' focus: (pi/2)^(3/2) rxy^2 rz um3 for two-photon excitation, else pi^(3/2).
    const double volume = std::pow(p.radiusConvention ? M_PI / 2 : M_PI, 1.5) * p.rxy * p.rxy * p.rz;
    for (const Case& k : cases) {
        m.ampX = k.amplitude;
        AttributedString out;
        c.cross.appendFitTextWithUnits(out, 0, QStringLiteral("; "), QStringLiteral(" "), QStringLiteral("; "),
                                       QStringLiteral("("), QStringLiteral(")"), false);
        const QString text = out.string();
        const int at = int(text.indexOf(QStringLiteral("Gx0: ")));
        ASSERT_GE(at, 0) << text.toStdString();
        const QString shown = text.mid(at).section(QLatin1Char('('), 1, 1).section(QLatin1Char(';'), 0, 0);
        if (k.shown)
            EXPECT_EQ(shown.toStdString(), k.shown) << text.toStdString();
        else
            EXPECT_NEAR(shown.toDouble(), 1e6 / (k.amplitude * 6.02214129e23 * volume * 1e-15), 5e-3 * shown.toDouble())
                << text.toStdString();
    }
}
