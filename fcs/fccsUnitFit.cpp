// The FCCS fit: the green, red and cross curves of a point fitted at once with an FCCS model,
// one minimisation per start combination on the global queue, the best kept.

#include "fcs/Correlation.h"
#include "fcs/fccsMinimizers.h"
#include "fcs/fccsModels.h"

#include "fitting/mpfit.h"
#include "platform/dispatch/qvDispatch.h"

#include <cmath>
#include <exception>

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

// The weighted squared misfit of point k of the three curves (the model evaluated there).
double misfit(const FccsUnit& u, int64_t k)
{
    FccsModel& m = *u.model;
    m.evaluate(u.tau[size_t(k)]);
    const std::vector<double>& w = u.unit1->weights;
    const size_t wi = size_t(k - u.fitFirst);
    const double weight = wi < w.size() ? w[wi] : 1.0;
    const double dg = u.unit1->g[size_t(k)] - m.modelG;
    const double dr = u.scaleRed * (u.unit2->g[size_t(k)] - m.modelR);
    const double dx = u.scaleCross * (u.g[size_t(k)] - m.modelX);
    return weight * (dg * dg + dr * dr + dx * dx);
}

int32_t residuals(int32_t m, int32_t npar, double* p, double* fvec, double**, void* priv)
{
    auto& u = *static_cast<FccsUnit*>(priv);
    (void)npar;
    if (outsideBounds(*u.model, p))
        return -1;
    u.model->setParameters(p);
    for (int32_t i = 0; i < m; ++i)
        fvec[i] = std::sqrt(misfit(u, u.fitFirst + i));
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
        chi += misfit(u, k);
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
            const int32_t st = mp_fit(residuals, points, n, x.data(), pars.data(), nullptr, this, &result);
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
                // 1e-10, not 1e-16: that tolerance is never met in double precision.
                SimplexMinimizer simplex(1e-10);
                at = simplex.minimize(initialSimplex(m.startVector, m.stepVector), chiSquare, this);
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

} // namespace qv::corr
