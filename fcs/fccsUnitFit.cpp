// The FCCS fit: the green, red and cross curves of a point fitted at once with an FCCS model,
// one minimisation per start combination on the global queue, the best kept.

#include "fcs/Correlation.h"
#include "fcs/fccsMinimizers.h"
#include "fcs/fccsModels.h"

#include "fitting/mpfit.h"
#include "platform/dispatch/qvDispatch.h"

#include <cmath>
#include <exception>
#include <memory>

namespace qv::corr {

FccsUnit::FccsUnit() = default;
FccsUnit::~FccsUnit() = default;

FccsUnit::FccsUnit(const FccsUnit& o)
    : FcsUnit(o), unit1(o.unit1), unit2(o.unit2), model(o.model ? o.model->clone() : nullptr), fitFirst(o.fitFirst),
      fitLast(o.fitLast), scaleRed(o.scaleRed), scaleCross(o.scaleCross)
{
}

FccsUnit& FccsUnit::operator=(const FccsUnit& o)
{
    if (this == &o)
        return *this;
    FcsUnit::operator=(o);
    unit1 = o.unit1;
    unit2 = o.unit2;
    model = o.model ? o.model->clone() : nullptr;
    fitFirst = o.fitFirst;
    fitLast = o.fitLast;
    scaleRed = o.scaleRed;
    scaleCross = o.scaleCross;
    return *this;
}

namespace {

bool outsideBounds(const FccsModel& m, const double* p)
{
    for (size_t k = 0; k < m.lowerVector.size(); ++k)
        if (!(p[k] >= m.lowerVector[k] && p[k] <= m.upperVector[k]))
            return true;
    return false;
}

// The weighted misfits of point k of the three curves (the model evaluated there): green, red
// and cross, each times the root of the point's weight, so that their squares sum to the point's
// share of chi².
struct PointMisfit {
    double g, r, x;
    double squared() const { return g * g + r * r + x * x; }
};

PointMisfit misfit(const FccsUnit& u, int64_t k)
{
    FccsModel& m = *u.model;
    m.evaluate(u.tau[size_t(k)]);
    const std::vector<double>& w = u.unit1->weights;
    const size_t wi = size_t(k - u.fitFirst);
    const double root = std::sqrt(wi < w.size() ? w[wi] : 1.0);
    return {root * (u.unit1->g[size_t(k)] - m.modelG), root * u.scaleRed * (u.unit2->g[size_t(k)] - m.modelR),
            root * u.scaleCross * (u.g[size_t(k)] - m.modelX)};
}

// Three residuals a point, one for each curve: the fitter's Gauss-Newton step then sees how each
// curve moves with each parameter. One residual a point (the root of the three squares summed)
// has the same sum of squares but hid that, and the fitter stopped well above the minimum.
int32_t residuals(int32_t m, int32_t npar, double* p, double* fvec, double**, void* priv)
{
    auto& u = *static_cast<FccsUnit*>(priv);
    (void)npar;
    if (outsideBounds(*u.model, p))
        return -1;
    u.model->setParameters(p);
    for (int32_t i = 0; i < m / 3; ++i) {
        const PointMisfit d = misfit(u, u.fitFirst + i);
        fvec[3 * i] = d.g;
        fvec[3 * i + 1] = d.r;
        fvec[3 * i + 2] = d.x;
    }
    return 0;
}

double chiSquare(const DVector& p, void* context)
{
    auto& u = *static_cast<FccsUnit*>(context);
    if (outsideBounds(*u.model, p.data()))
        return INFINITY;
    u.model->setParameters(p.data());
    double chi = 0;
    for (int64_t k = u.fitFirst; k <= u.fitLast; ++k)
        chi += misfit(u, k).squared();
    return chi;
}

double sumOf(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

} // namespace

void FccsUnit::fitOneStart()
{
    fit.fitted = 0;
    FccsModel& m = *model;
    const int32_t n = int32_t(m.startVector.size());
    const int32_t points = int32_t(fitLast - fitFirst + 1);
    try {
        switch (fit.settings.fccsOption) {
        case 0: {
            std::vector<mp_par_struct> pars(static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k) {
                pars[size_t(k)].limited[0] = pars[size_t(k)].limited[1] = 1;
                pars[size_t(k)].limits[0] = m.lowerVector[size_t(k)];
                pars[size_t(k)].limits[1] = m.upperVector[size_t(k)];
            }
            std::vector<double> x = m.startVector;
            mp_result_struct result;
            const int32_t st = mp_fit(residuals, 3 * points, n, x.data(), pars.data(), nullptr, this, &result);
            if (st > 0) {
                // bestnorm is the sum of squares at the returned parameters, so starts compare
                // by what they return.
                m.setParameters(x.data());
                fit.rms = std::sqrt(result.bestnorm);
                fit.fitted = 1;
            }
            break;
        }
        case 1:
        case 2: {
            DVector at;
            if (fit.settings.fccsOption == 1) {
                DMatrix directions(n, n);
                for (int32_t k = 0; k < n; ++k)
                    directions.at(k, k) = m.stepVector[size_t(k)];
                double fret = 0;
                at = powellMinimize(m.startVector, directions, chiSquare, this, 3e-8, &fret);
            } else {
                // A simplex can collapse short of the minimum, in a long valley or along a
                // coordinate it hardly moved, and end far from it: started again from where it
                // ended, with its first steps, it goes on, until a new start gains nothing.
                // 1e-10, not 1e-16: that tolerance is never met in double precision.
                at = m.startVector;
                double best = chiSquare(at, this);
                for (int round = 0; round < 100; ++round) {
                    SimplexMinimizer simplex(1e-10);
                    DVector next;
                    try {
                        next = simplex.minimize(initialSimplex(at, m.stepVector), chiSquare, this);
                    } catch (const MinimizerError&) {
                        // A later round that runs out of evaluations keeps what the earlier found.
                        if (round == 0)
                            throw;
                        break;
                    }
                    const double value = chiSquare(next, this);
                    if (!(value < best))
                        break;
                    const bool settled = best - value <= 1e-10 * value;
                    at = next;
                    best = value;
                    if (settled)
                        break;
                }
            }
            const double chi = chiSquare(at, this);
            if (std::isfinite(chi)) {
                m.setParameters(at.data());
                fit.rms = std::sqrt(chi);
                fit.fitted = 1;
            }
            break;
        }
        default:
            break;
        }
    } catch (const MinimizerError&) {
        fit.fitted = 0;
    } catch (const std::exception&) {
        fit.fitted = 0;
    }
}

statusT FccsUnit::fitStarts(int64_t first, int64_t last)
{
    if (!unit1 || !unit2)
        return kErrGeneral;
    model.reset();
    const CorrelationParam& p = fit.settings;
    if (p.fccsModel == 2)
        return FcsUnit::fitStarts(first, last);
    if (unit1->g.size() <= size_t(last) || unit2->g.size() <= size_t(last) || g.size() <= size_t(last))
        return kErrGeneral;
    fitFirst = first;
    fitLast = last;
    if (p.fccsModel == 1)
        model = std::make_unique<FccsModel_CrosstalkGtoR>();
    else if (p.fccsModel == 0)
        model = std::make_unique<FccsModel_NoCrossTalk>();
    else
        return kErrGeneral;
    model->setup(p, unit1, unit2);
    if (p.weighted)
        unit1->computeFitWeights(first, last);
    else
        unit1->weights.clear();
    const double green = sumOf(unit1->g);
    scaleRed = green / sumOf(unit2->g);
    scaleCross = green / sumOf(g);

    const int32_t rows = std::max<int32_t>(p.ranges[1].steps, 0);
    const bool second = p.fccsModel == 1 && p.fccsFlag2;
    const int32_t cols = second ? std::max<int32_t>(p.ranges[6].steps, 0) : 1;
    // Row index fastest, as the best copy is chosen in that order.
    std::vector<std::unique_ptr<FccsUnit>> copies(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int32_t i = 0; i < rows; ++i) {
        const double t = paramRangeValue(p.ranges[1], i);
        model->tauD.value = model->tauD.start = t;
        if (!p.fixTauDRatios)
            for (FccsParam* d : {&model->tauD2, &model->tauD3})
                d->value = d->start = t;
        for (int32_t j = 0; j < cols; ++j) {
            if (second) {
                auto* ct = static_cast<FccsModel_CrosstalkGtoR*>(model.get());
                ct->rrDivGg.value = ct->rrDivGg.start = paramRangeValue(p.ranges[6], j);
            }
            int index = 0;
            model->buildVectors(&index);
            copies[size_t(j) * size_t(rows) + size_t(i)] = std::make_unique<FccsUnit>(*this);
        }
    }
    dispatch_apply(copies.size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t k) { copies[k]->fitOneStart(); });
    const FccsUnit* best = nullptr;
    for (size_t k = copies.size(); k-- > 0;) {
        const FccsUnit& c = *copies[k];
        if (c.fit.fitted && (!best || c.fit.rms < best->fit.rms))
            best = &c;
    }
    if (best) {
        const uint8_t restart = fit.refitRequested;
        fit = best->fit;
        fit.refitRequested = restart;
        model->copyFrom(*best->model);
    }
    return fit.fitted ? 0 : kErrGeneral;
}

FcsUnit::DrawnCurves FccsUnit::drawnCurves(bool normalize, bool fitIfRequested)
{
    if (fitIfRequested && needsFit())
        fitRange();
    if (!model)
        return FcsUnit::drawnCurves(normalize, false);
    DrawnCurves out;
    const double scale = dataCurve(normalize, out);
    const size_t n = out.data.size();
    if (!fit.fitted)
        return out;
    out.fccsFits.assign(3, std::vector<double>(n));
    // Evaluated on a copy: the model stays as the fit left it.
    std::unique_ptr<FccsModel> m = model->clone();
    for (size_t i = 0; i < n; ++i) {
        m->evaluate(tau[i]);
        out.fccsFits[0][i] = m->modelG * scale;
        out.fccsFits[1][i] = m->modelR * scale;
        out.fccsFits[2][i] = m->modelX * scale;
    }
    return out;
}

// ---- report --------------------------------------------------------------------------------

namespace {

constexpr double kAvogadroFccs = 6.02214129e23;
const RGBColor kGreen{0x0C63, 0x56B7, 0x7684}, kRed{0xF000, 0, 0}, kBlue{0x0800, 0x0800, 0xFFFF};

QString valueOr(const char* format, double v) { return v == 0 ? QStringLiteral("-") : sprintfNS(format, v); }

// A line without a colour of its own: a plain append would take the colour of the line before.
void plain(AttributedString& out, const QString& text) { out.append(text, defaultTextAttributes()); }

template <class... A>
void plainFormat(AttributedString& out, const char* format, const A&... args)
{
    plain(out, sprintfNS(format, args...));
}

void line(AttributedString& out, const QString& fieldSep, const QString& colonSep, const char* label,
          const QString& value, const RGBColor* color)
{
    const QString text = sprintfNS("%@%s:%@%@", out.length() > 0 ? fieldSep : QString(), label, colonSep, value);
    if (!color) {
        plain(out, text);
        return;
    }
    const TextColor c{color->red / 65535.0, color->green / 65535.0, color->blue / 65535.0, 1};
    out.append(text, makeTextAttributes(nullptr, &c));
}

} // namespace

void FccsUnit::appendFitText(AttributedString& out, int headerMode, const QString& fieldSep, const QString& colonSep,
                             const QString& blockSep, const QString& concOpen, const QString& concClose,
                             const QString& tauSym, const QString& microSym, const QString& etaSym,
                             const QString& diffUnit, bool)
{
    const CorrelationParam& p = fit.settings;
    if (!model) {
        // Plain FCS fits of the three curves.
        const double g0[3] = {unit1 ? unit1->fit.g0 : 0, unit2 ? unit2->fit.g0 : 0, fit.g0};
        const char* labels[3] = {"Gg0", "Gr0", "Gx0"};
        const RGBColor* colors[3] = {&kGreen, &kRed, &kBlue};
        for (int i = 0; i < 3; ++i)
            line(out, fieldSep, colonSep, labels[i], valueOr("%.3e", g0[i]), colors[i]);
        plainFormat(out, "%@%@Dg:%@%@%@%@Dr:%@%@%@%@Dx:%@%@", fieldSep, tauSym, colonSep,
                               valueOr("%.3g", unit1 ? unit1->fit.tauD[0] : 0), fieldSep, tauSym, colonSep,
                               valueOr("%.3g", unit2 ? unit2->fit.tauD[0] : 0), fieldSep, tauSym, colonSep,
                               valueOr("%.3g", fit.tauD[0]));
        if (p.triplet) {
            const QString t = fit.fitted && fit.tripletFraction != 0 ? sprintfNS("%.*e", 2, fit.tripletTime)
                                                                     : QStringLiteral("-");
            plainFormat(out, "%@triplet\u00b7%@:%@%@%@tripletFract:%@%.3f", blockSep, tauSym, colonSep, t,
                                   fieldSep, colonSep, fit.tripletFraction);
        }
        (void)microSym;
        (void)etaSym;
        (void)diffUnit;
        return;
    }
    FccsModel& m = *model;
    const double volume = fcsFocalVolume(p);
    if (headerMode != 0) {
        plainFormat(out, "%@Rxy:%@%.2f", out.length() > 0 ? fieldSep : QString(), colonSep, p.rxy);
        plainFormat(out, "%@Rz:%@%.2f", fieldSep, colonSep, p.rz);
    }
    // An amplitude of 0 is no correlation: too many molecules to count, an infinite
    // concentration, not none.
    auto micromolar = [&](double amplitude) {
        return amplitude != 0 ? 1e6 / (amplitude * kAvogadroFccs * volume * 1e-15) : INFINITY;
    };
    const bool crossTalk = m.modelKind() == 1;
    if (!crossTalk) {
        auto& b = static_cast<FccsModel_NoCrossTalk&>(m);
        plainFormat(out, "%@N:%@%d", out.length() > 0 ? blockSep : QString(), colonSep, int(b.siteCount));
        const double amps[3] = {b.ampG, b.ampR, b.ampX};
        const char* labels[3] = {"Gg0", "Gr0", "Gx0"};
        const RGBColor* colors[3] = {&kGreen, &kRed, &kBlue};
        for (int i = 0; i < 3; ++i)
            line(out, fieldSep, colonSep, labels[i],
                 sprintfNS("%@%@%@%.3g%@%@M%@", valueOr("%.3g", amps[i]), colonSep, concOpen, micromolar(amps[i]),
                           fieldSep, microSym, concClose),
                 colors[i]);
        line(out, fieldSep, colonSep, "Kd", valueOr("%.3g", b.kd.value), nullptr);
        line(out, fieldSep, colonSep, "r", valueOr("%.3g", b.r.value), nullptr);
        line(out, fieldSep, colonSep, "Cb", valueOr("%.3g", b.cb.value), nullptr);
        line(out, fieldSep, colonSep, "Cat", valueOr("%.3g", b.cat.value), nullptr);
    } else {
        auto& x = static_cast<FccsModel_CrosstalkGtoR&>(m);
        auto conc = [&](double c) {
            const QString n = headerMode == 3 ? sprintfNS(" (N:%.3g)", c * volume) : QString();
            return sprintfNS("%.3g%@%@M%@%@", c * 1e21 / kAvogadroFccs, colonSep, microSym, n, colonSep);
        };
        line(out, fieldSep, colonSep, "C1", conc(x.c1.value), &kGreen);
        line(out, fieldSep, colonSep, "C2", conc(x.c2.value), &kRed);
        if (p.fccsFlag3) {
            line(out, fieldSep, colonSep, "C3", QStringLiteral("(fixed to 0)"), &kBlue);
        } else {
            line(out, fieldSep, colonSep, "C3", conc(x.c3.value), &kBlue);
            const double u1 = x.c1.value * 1e21 / kAvogadroFccs, u2 = x.c2.value * 1e21 / kAvogadroFccs;
            const double u3 = x.c3.value * 1e21 / kAvogadroFccs;
            // An emptied free pool (C1 or C2 at its bound 0) gives an infinite quotient, not 0:
            // every dye of that colour is bound.
            plainFormat(out, "%@C3/(C1*C2):%@%.3f", fieldSep, colonSep, u3 / (u1 * u2));
        }
        if (p.fccsFlag1)
            line(out, fieldSep, colonSep, "GrDivGg", valueOr("%.3g", x.grDivGg.value), nullptr);
        if (p.fccsFlag2)
            line(out, fieldSep, colonSep, "RrDivGg", valueOr("%.3g", x.rrDivGg.value), nullptr);
        // The amplitudes at zero lag, without the offsets: the model's last evaluation lay at some
        // lag of the fit (its last), whose values read as amplitudes are plainly wrong.
        std::unique_ptr<FccsModel> zero = m.clone();
        zero->evaluate(0);
        const bool offsets = zero->params.fitGinf != 0;
        line(out, fieldSep, colonSep, "Gg0", valueOr("%.3e", zero->modelG - (offsets ? m.ginfG.value : 0)), &kGreen);
        line(out, fieldSep, colonSep, "Gr0", valueOr("%.3e", zero->modelR - (offsets ? m.ginfR.value : 0)), &kRed);
        line(out, fieldSep, colonSep, "Gx0", valueOr("%.3e", zero->modelX), &kBlue);
    }
    line(out, fieldSep, colonSep, "tauD1", valueOr("%.3g", m.tauD.value), &kGreen);
    if (p.fixTauDRatios)
        line(out, fieldSep, colonSep, "tauD2/tauD", sprintfNS("%.2f", p.tauD2Ratio), &kRed);
    else
        line(out, fieldSep, colonSep, "tauD2", valueOr("%.3g", m.tauD2.value), &kRed);
    if (!(crossTalk && p.fccsFlag3)) {
        if (p.fixTauDRatios)
            line(out, fieldSep, colonSep, "tauD3/tauD", sprintfNS("%.2f", p.tauD3Ratio), &kBlue);
        else
            line(out, fieldSep, colonSep, "tauD3", valueOr("%.3g", m.tauD3.value), &kBlue);
    }
    if (p.triplet) {
        line(out, fieldSep, colonSep, "Ttrip1", valueOr("%.3g", m.ttrip1.value), &kGreen);
        line(out, fieldSep, colonSep, "Ftrip1", valueOr("%.3g", m.ftrip1.value), &kGreen);
        line(out, fieldSep, colonSep, "Ttrip2", valueOr("%.3g", m.ttrip2.value), &kRed);
        line(out, fieldSep, colonSep, "Ftrip2", valueOr("%.3g", m.ftrip2.value), &kRed);
    }
    if (p.fitGinf) {
        line(out, fieldSep, colonSep, "GinfG", valueOr("%.3g", m.ginfG.value), &kGreen);
        line(out, fieldSep, colonSep, "GinfR", valueOr("%.3g", m.ginfR.value), &kRed);
    }
}

} // namespace qv::corr
