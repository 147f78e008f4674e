// The FCS unit's model, multi-start bounded fit, derived quantities and report.
//
// The fit vector holds only the quantities the settings leave free, in a fixed order (below);
// every quantity not in it takes its fixed value. The fit runs through the library fitter
// (curveFitAlglib) with bounds and scales per parameter, once per combination of start values,
// and keeps the attempt with the smallest rms error.

#include "fcs/Correlation.h"

#include "fitting/curveFitFunc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace qv::corr {

namespace {

// The quantities of the fit vector in their order.
enum Slot : int {
    sGinf, sA, sTauD1, sC1, sTauD2B, sEta2, sC2, sTauD3B, sEta3, sC3, sTauD2, sF1, sTauD3, sF2, sKappa, sTauT,
    sT, sFMixed, sTauDMixed, sFTransport, sVelocity, sY, kSlots
};

struct SlotLimits {
    double lower, upper, scale;
};

// The offset G-inf of a weighted fit goes down to kOffsetFloor (see fitAllStarts).
constexpr SlotLimits kLimits[kSlots] = {
    {0, 1, 0.001},     {1e-6, 10, 1e-4},  {1e-6, 1e6, 0.001}, {1e-6, 1e15, 10},    {1e-6, 1e6, 0.001},
    {0, 1e6, 0.1},     {1e-6, 1e15, 1},   {1e-6, 1e6, 0.1},   {0, 1e6, 0.1},       {1e-6, 1e15, 0.1},
    {1e-6, 1e6, 0.001}, {0, 1, 0.1},      {1e-6, 1e6, 0.1},   {0, 0.5, 0.1},       {1e-4, 10000, 0.1},
    {1e-6, 1000, 1e-4}, {0, 1, 0.1},      {0, 1, 0.1},        {1, 1e6, 10},        {0, 1, 0.1},
    {0, 0.01, 1e-4},   {1e-6, 100, 0.1},
};

// Where each quantity sits in the fit vector (-1: not a fit parameter), from the settings.
struct Layout {
    int at[kSlots];
    int count = 0;
    bool brightness = false;
    int n = 1;

    explicit Layout(const CorrelationParam& p)
    {
        std::fill(std::begin(at), std::end(at), -1);
        n = std::clamp(p.componentCount, 1, 3);
        brightness = p.fitConcentrations && n >= 2;
        const bool planeOrVolume = p.geometry == 0 || p.geometry == 1;
        auto add = [&](Slot s, bool present) {
            if (present)
                at[s] = count++;
        };
        add(sGinf, p.fitGinf);
        add(sA, !brightness);
        add(sTauD1, !p.tauD1Fixed);
        if (brightness) {
            add(sC1, true);
            add(sTauD2B, true);
            add(sEta2, true);
            add(sC2, true);
            add(sTauD3B, n == 3);
            add(sEta3, n == 3);
            add(sC3, n == 3);
        } else {
            add(sTauD2, n >= 2);
            add(sF1, n >= 2);
            add(sTauD3, n == 3);
            add(sF2, n == 3);
        }
        add(sKappa, p.fitStructure && (p.geometry == 1 || (p.extraComponent && planeOrVolume && !brightness)));
        add(sTauT, p.triplet && !p.tripletTimeFixed);
        add(sT, p.triplet);
        const bool mixed = p.extraComponent && !brightness && planeOrVolume;
        add(sFMixed, mixed);
        add(sTauDMixed, mixed);
        add(sFTransport, p.transport && !brightness);
        add(sVelocity, p.transport && !brightness);
        add(sY, p.geometry == 2 && p.fitDendriteY);
    }

    bool has(Slot s) const { return at[s] >= 0; }
    double get(const double* c, Slot s, double fixed) const { return at[s] >= 0 ? c[at[s]] : fixed; }
};

constexpr double kDendriteA = 2.607521902479528;

// No non-negative signal has a G below -1. The tail of a finite recording lies a little below 0,
// and an offset held at 0 or above pulls the diffusion time down: the weighted fit lets it go
// down to here; the unweighted fit keeps its bound of 0.
constexpr double kOffsetFloor = -1;

// One component's diffusion term; a non-positive diffusion time has none.
double diffusionTerm(int geometry, double tau, double tauD, double kappa, double y)
{
    if (!(tauD > 0))
        return 0;
    const double x = tau / tauD;
    if (geometry == 0)
        return 1.0 / (1.0 + x);
    if (geometry == 1)
        return 1.0 / (1.0 + x) / std::sqrt(1.0 + x / (kappa * kappa));
    const double r = 1.0 / std::sqrt(1.0 + x);
    const double q = kDendriteA / y;
    return (std::numbers::pi / y) * r * (1.0 + (y / std::sqrt(std::numbers::pi) - 1.0) * r * std::exp(-q * q * x));
}

double firstTauDStart(const CorrelationParam& p) { return paramRangeValue(p.ranges[1], 0); }

// The fixed or fitted quantities of one evaluation.
struct Quantities {
    double ginf, a, kappa, tauT, t, y;
    double tauD[3], f[3], eta[3], conc[3];
    double fMixed, tauDMixed, fTransport, velocity;
};

Quantities unpack(const Layout& l, const double* c, const CorrelationParam& p)
{
    Quantities q{};
    q.ginf = l.get(c, sGinf, 0);
    q.a = l.brightness ? 1.0 : l.get(c, sA, 1.0);
    q.tauD[0] = l.get(c, sTauD1, firstTauDStart(p));
    q.kappa = l.get(c, sKappa, p.structureValue);
    q.tauT = l.get(c, sTauT, p.tripletTimeStart);
    q.t = l.get(c, sT, 0);
    q.y = l.get(c, sY, p.dendriteY);
    q.fMixed = l.get(c, sFMixed, 0);
    q.tauDMixed = l.get(c, sTauDMixed, 0);
    q.fTransport = l.get(c, sFTransport, 0);
    q.velocity = l.get(c, sVelocity, 0);
    if (l.brightness) {
        q.eta[0] = 1;
        q.conc[0] = l.get(c, sC1, 0);
        q.tauD[1] = l.get(c, sTauD2B, 0);
        q.eta[1] = l.get(c, sEta2, 0);
        q.conc[1] = l.get(c, sC2, 0);
        q.tauD[2] = l.get(c, sTauD3B, 0);
        q.eta[2] = l.get(c, sEta3, 0);
        q.conc[2] = l.get(c, sC3, 0);
    } else {
        q.tauD[1] = l.get(c, sTauD2, 0);
        q.tauD[2] = l.get(c, sTauD3, 0);
        q.f[0] = l.n == 1 ? 1.0 : l.get(c, sF1, 0);
        q.f[1] = l.n == 3 ? l.get(c, sF2, 0) : 0;
        // The last component takes what the others, the extra-dimension and the transport
        // components leave.
        double others = 0;
        for (int i = 0; i < l.n - 1; ++i)
            others += q.f[i];
        q.f[l.n - 1] = 1.0 - others - q.fMixed - q.fTransport;
    }
    return q;
}

// The focus radius the fit works with: with a focus calibrated from a reference dye it is the one
// the first diffusion time gives, not the one typed in the window.
double fitFocusRadius(const CorrelationParam& p, double tauD1)
{
    if (!p.rxyFromReference)
        return p.rxy;
    return std::sqrt(std::max(0.0, tauD1 * (p.radiusConvention ? 0.008 : 0.004) * p.referenceD));
}

// The detection volume of that focus; a calibration keeps the typed shape Rz/Rxy (kappa).
double fitFocalVolume(const CorrelationParam& p, double tauD1, double kappa)
{
    if (!p.rxyFromReference)
        return fcsFocalVolume(p);
    CorrelationParam focus = p;
    focus.rxy = fitFocusRadius(p, tauD1);
    focus.rz = focus.rxy * kappa;
    return fcsFocalVolume(focus);
}

double tripletFactor(const CorrelationParam& p, const Quantities& q, double tau)
{
    if (!p.triplet)
        return 1.0;
    return 1.0 + q.t / (1.0 - q.t) * std::exp(-tau / q.tauT);
}

double evaluateUnitModel(const Layout& l, const Quantities& q, const CorrelationParam& p, double tau, int term)
{
    const double x = tripletFactor(p, q, tau);
    if (l.brightness) {
        double etaC = 0;
        for (int i = 0; i < l.n; ++i)
            etaC += q.eta[i] * q.conc[i];
        const double norm = fitFocalVolume(p, q.tauD[0], q.kappa) * etaC * etaC;
        double parts[3] = {};
        double s = 0;
        for (int i = 0; i < l.n; ++i) {
            parts[i] = norm != 0 ? q.eta[i] * q.eta[i] * q.conc[i] *
                                       diffusionTerm(p.geometry, tau, q.tauD[i], q.kappa, q.y) / norm
                                 : 0.0;
            s += parts[i];
        }
        switch (term) {
        case 0: return x * s + q.ginf;
        case 1: case 2: case 3: return x * parts[term - 1];
        case 6: return s;
        default: return 0;
        }
    }
    double parts[3] = {};
    double s = 0;
    for (int i = 0; i < l.n; ++i) {
        parts[i] = q.f[i] * diffusionTerm(p.geometry, tau, q.tauD[i], q.kappa, q.y);
        s += parts[i];
    }
    const int otherDimension = p.geometry == 0 ? 1 : 0;
    const double mixed = l.has(sFMixed) ? q.fMixed * diffusionTerm(otherDimension, tau, q.tauDMixed, q.kappa, q.y) : 0.0;
    double transport = 0;
    if (l.has(sFTransport)) {
        const double radius = fitFocusRadius(p, q.tauD[0]);
        const double r = radius > 0 ? q.velocity * tau / radius : 0.0;
        transport = q.fTransport * std::exp(-r * r);
    }
    s += mixed + transport;
    const double ax = q.a * x;
    switch (term) {
    case 0: return ax * s + q.ginf;
    case 1: case 2: case 3: return ax * parts[term - 1];
    case 4: return ax * mixed;
    case 5: return ax * transport;
    case 6: return s;
    default: return 0;
    }
}

struct ModelContext {
    const CorrelationParam* params;
    int count;
};

// The library fitter asks for the gradient too: central differences, relative steps.
double fitModel(const double* c, double* derivs, void* userData, double tau)
{
    const auto& ctx = *static_cast<const ModelContext*>(userData);
    const double v = fcsModelValue(c, 0, *ctx.params, tau);
    if (derivs) {
        double w[kSlots];
        std::copy(c, c + ctx.count, w);
        for (int j = 0; j < ctx.count; ++j) {
            const double h = 1e-6 * std::max(std::fabs(c[j]), 1e-9);
            w[j] = c[j] + h;
            const double up = fcsModelValue(w, 0, *ctx.params, tau);
            w[j] = c[j] - h;
            const double down = fcsModelValue(w, 0, *ctx.params, tau);
            w[j] = c[j];
            derivs[j] = (up - down) / (2 * h);
        }
    }
    return v;
}

bool restartPending(uint8_t& flag) { return std::atomic_ref<uint8_t>(flag).load() != 0; }
void setRestart(uint8_t& flag, bool on) { std::atomic_ref<uint8_t>(flag).store(on ? 1 : 0); }

} // namespace

double fcsFocalVolume(const CorrelationParam& p)
{
    const double r2 = p.rxy * p.rxy;
    if (p.geometry == 2)
        return std::pow(std::numbers::pi, 1.5) * r2 * p.dendriteDz;
    const double k = p.radiusConvention ? std::numbers::pi / 2 : std::numbers::pi;
    return std::pow(k, 1.5) * r2 * p.rz;
}

double fcsModelValue(const double* c, int, const CorrelationParam& p, double tau)
{
    const Layout l(p);
    return evaluateUnitModel(l, unpack(l, c, p), p, tau, std::clamp(p.componentSelector, 0, 6));
}

void FcsUnit::requestRefit() { setRestart(fit.refitRequested, true); }

statusT FcsUnit::fitRange()
{
    std::unique_lock<std::mutex> hold(lock, std::try_to_lock);
    if (!hold.owns_lock()) {
        // Another fit of this unit runs: wait for its end and say so (it did not fit for us).
        std::lock_guard<std::mutex> wait(lock);
        return kFitBusy;
    }
    CorrelationParam& p = fit.settings;
    fit.fitted = 0;
    setRestart(fit.refitRequested, true);
    fit.rms = 0;
    if (g.empty())
        return kErrGeneral;
    const int64_t count = int64_t(std::min(g.size(), tau.size()));
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < count; ++i)
        if (tau[size_t(i)] >= p.fitTauFrom) {
            first = i;
            break;
        }
    if (first >= 0)
        for (int64_t i = first; i < count && tau[size_t(i)] <= p.fitTauTo; ++i)
            last = i;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, count - 1);
    if (last - first < 5)
        return kErrGeneral;
    p.structureValue = p.rxy != 0 ? p.rz / p.rxy : 0;
    fit.fitFirstLagTime = tau[0];
    statusT st = 0;
    do {
        setRestart(fit.refitRequested, false);
        st = fitStarts(first, last);
    } while (st == kFitRestarted || restartPending(fit.refitRequested));
    return st;
}

void FcsUnit::computeFitWeights(int64_t first, int64_t last)
{
    // Each point counts by how much the curve scatters there, 1/sigma², and not by its height: a
    // weight that grows where G is small makes the fit follow the noisy tail instead of the
    // decay. Sigma is read from the curve itself, as the local scatter about its own unweighted
    // fit (the mean of the squared residuals of the neighbouring lags; the offset of that fit is
    // free to go below 0, as the weighted fit's is). Neighbouring lags of one record share most
    // of their products, so their differences alone would show only a small part of the noise,
    // but their scatter about a fitted curve shows all of it.
    const size_t n = size_t(std::max<int64_t>(0, last - first + 1));
    weights.assign(n, 1.0);
    if (n < 6 || first < 0 || size_t(last) >= std::min(g.size(), tau.size()))
        return;
    FcsUnit plain;
    plain.g = g;
    plain.tau = tau;
    plain.fit.settings = fit.settings;
    plain.fit.settings.weighted = 0;
    plain.fit.settings.componentSelector = 0;
    setRestart(plain.fit.refitRequested, false);
    // No fit (a flat or broken curve): every point counts the same.
    if (plain.fitAllStarts(first, last, true) != 0)
        return;
    CorrelationParam p = plain.fit.settings;
    p.structureValue = plain.fit.structure;
    double c[kSlots] = {};
    packFitParams(p, plain.fit, c);
    std::vector<double> squares(n);
    for (size_t i = 0; i < n; ++i) {
        const double r = g[size_t(first) + i] - fcsModelValue(c, 0, p, tau[size_t(first) + i]);
        squares[i] = std::isfinite(r) ? r * r : 0.0;
    }
    // The scatter of a lag: the mean over a window of a tenth of the points on either side
    // (shorter at the ends), so that it follows how the noise changes along the curve.
    const size_t half = std::max<size_t>(3, n / 10);
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + squares[i];
    std::vector<double> scatter(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t from = i >= half ? i - half : 0, to = std::min(n, i + half + 1);
        scatter[i] = (prefix[to] - prefix[from]) / double(to - from);
    }
    std::vector<double> sorted = scatter;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(n / 2), sorted.end());
    const double typical = sorted[n / 2];
    // A curve the fit meets to within rounding shows no noise to follow: equal weights.
    double height = 0;
    for (size_t i = 0; i < n; ++i)
        height = std::max(height, std::fabs(g[size_t(first) + i]));
    if (!(typical > 1e-18 * height * height) || !std::isfinite(typical))
        return;
    // No point counts more than a hundred times the typical one, nor less than a hundredth.
    for (size_t i = 0; i < n; ++i)
        weights[i] = typical / std::clamp(scatter[i], typical / 100, typical * 100);
}

statusT FcsUnit::fitStarts(int64_t first, int64_t last) { return fitAllStarts(first, last, fit.settings.weighted != 0); }

statusT FcsUnit::fitAllStarts(int64_t first, int64_t last, bool offsetBelowZero)
{
    CorrelationParam& p = fit.settings;
    for (const CorrelationParamRange& r : p.ranges)
        if (r.steps <= 0)
            return kErrGeneral;
    const Layout l(p);
    // A held diffusion time that is not positive leaves the model undefined: no attempt.
    if (p.tauD1Fixed && !(firstTauDStart(p) > 0))
        return kErrGeneral;
    const int64_t n = last - first + 1;
    bool counted = false;
    int idx[7] = {};
    const int steps[7] = {p.ranges[0].steps, p.ranges[1].steps, p.ranges[2].steps, p.ranges[3].steps,
                          p.ranges[4].steps, p.ranges[5].steps, p.ranges[6].steps};
    double firstValues[kSlots] = {};
    // One attempt from the start values of every quantity (by slot): the best rms so far keeps its
    // results.
    auto attempt = [&](const double* values) {
        double c[kSlots], lower[kSlots], upper[kSlots], scale[kSlots];
        for (int s = 0; s < kSlots; ++s) {
            const int at = l.at[s];
            if (at < 0)
                continue;
            lower[at] = s == sGinf && offsetBelowZero ? kOffsetFloor : kLimits[s].lower;
            upper[at] = kLimits[s].upper;
            scale[at] = kLimits[s].scale;
            // Starts outside their bounds (the extra-dimension fraction's 10) are moved in.
            c[at] = std::clamp(values[s], lower[at], upper[at]);
        }
        if (p.weighted)
            computeFitWeights(first, last);
        else
            weights.clear();
        // A weight counts once in the sum of squares, w·r², as in the cross-correlation fit; the
        // library squares what it is given, Σ(w·r)², so it takes the square roots.
        std::vector<double> rootWeights;
        if (p.weighted) {
            rootWeights.resize(weights.size());
            std::transform(weights.begin(), weights.end(), rootWeights.begin(), [](double w) { return std::sqrt(w); });
        }
        ModelContext ctx{&p, l.count};
        double rmsValue = 0, wrms = 0;
        const int64_t st = curveFitAlglib(tau.data() + first, g.data() + first, p.weighted ? rootWeights.data() : nullptr,
                                          n, c, fitModel, l.count, &ctx, lower, upper, scale, 100, &rmsValue, &wrms);
        if (st == 0 && std::isfinite(rmsValue) && (!counted || rmsValue < fit.rms)) {
            counted = true;
            const Quantities q = unpack(l, c, p);
            fit.rms = rmsValue;
            fit.ginf = q.ginf;
            if (l.brightness) {
                const int32_t keep = p.componentSelector;
                p.componentSelector = 6;
                fit.g0 = fcsModelValue(c, 0, p, 0.0);
                p.componentSelector = keep;
            } else {
                fit.g0 = q.a;
            }
            for (int i = 0; i < 3; ++i) {
                const bool present = i < l.n;
                fit.tauD[i] = present ? q.tauD[i] : 0;
                fit.fraction[i] = present && !l.brightness ? q.f[i] : 0;
                fit.eta[i] = present && l.brightness ? q.eta[i] : 0;
                fit.concentration[i] = present && l.brightness ? q.conc[i] : 0;
            }
            fit.eta[0] = 1;
            auto order = [&](int i, int j) {
                if (i >= l.n || j >= l.n || !(fit.tauD[i] > fit.tauD[j]))
                    return;
                std::swap(fit.tauD[i], fit.tauD[j]);
                std::swap(fit.fraction[i], fit.fraction[j]);
                std::swap(fit.eta[i], fit.eta[j]);
                std::swap(fit.concentration[i], fit.concentration[j]);
            };
            order(0, 1);
            order(1, 2);
            order(0, 1);
            if (l.has(sKappa)) {
                fit.structure = q.kappa;
                fit.axialRadius = q.kappa * p.rxy;
            } else {
                fit.structure = p.structureValue;
                fit.axialRadius = p.rz;
            }
            fit.tripletTime = q.tauT;
            fit.tripletFraction = q.t;
            fit.extraFraction = l.has(sFMixed) ? q.fMixed : 0;
            fit.extraTauD = l.has(sFMixed) ? q.tauDMixed : 0;
            fit.transportFraction = l.has(sFTransport) ? q.fTransport : 0;
            fit.transportVelocity = l.has(sFTransport) ? q.velocity : 0;
            if (l.has(sY))
                fit.dendriteY = q.y;
            fit.fitted = 1;
        }
    };
    for (;;) {
        if (restartPending(fit.refitRequested))
            return kFitRestarted;
        double start[7];
        for (int k = 0; k < 7; ++k)
            start[k] = paramRangeValue(p.ranges[k], idx[k]);
        const double volume = fitFocalVolume(p, start[1], l.has(sKappa) ? start[6] : p.structureValue);
        const double c1 = volume * start[0] != 0 ? 1.0 / (volume * start[0]) : 0;
        const double values[kSlots] = {0,        start[0], start[1], c1,       start[3], 1,   c1 / 10,   start[5],
                                       1,        c1 / 100, start[3], start[2], start[5], start[4], start[6],
                                       p.tripletTimeStart, 0, 10, 100, 0.1, 0.001, p.dendriteY};
        attempt(values);
        if (idx[0] == 0 && idx[1] == 0 && idx[2] == 0 && idx[3] == 0 && idx[4] == 0 && idx[5] == 0 && idx[6] == 0)
            std::copy(values, values + kSlots, firstValues);
        // Next combination: the last range (kappa) turns fastest.
        int k = 6;
        while (k >= 0 && ++idx[k] >= steps[k]) {
            idx[k] = 0;
            --k;
        }
        if (k < 0)
            break;
    }
    // The dendrite's curve: from the offered starts (G0 0.001, tauD 0.1 ms) the fit slid into a
    // minimum with Y shrinking toward 0 and the diffusion time a fraction of the curve's. One more
    // start from the curve itself, the rest as the first combination's: G0 from the height of its
    // first lags above its last (the model is G0 sqrt(pi) at lag 0), tauD where it has fallen to
    // half that height (a dendrite's curve does so near its diffusion time).
    if (p.geometry == 2 && !l.brightness && n >= 10) {
        if (restartPending(fit.refitRequested))
            return kFitRestarted;
        const auto meanOf = [&](int64_t from, int64_t count) {
            double sum = 0;
            for (int64_t i = from; i < from + count; ++i)
                sum += g[size_t(i)];
            return sum / double(count);
        };
        const double tail = meanOf(last - n / 10 + 1, n / 10);
        const double height = meanOf(first, 3) - tail;
        if (height > 0 && std::isfinite(height)) {
            double halfLag = tau[size_t(last)];
            for (int64_t i = first; i <= last; ++i)
                if (g[size_t(i)] - tail <= height / 2) {
                    halfLag = tau[size_t(i)];
                    break;
                }
            double values[kSlots];
            std::copy(firstValues, firstValues + kSlots, values);
            values[sA] = height / std::sqrt(std::numbers::pi);
            values[sTauD1] = halfLag;
            attempt(values);
        }
    }
    return counted ? 0 : kErrGeneral;
}

int packFitParams(const CorrelationParam& p, const FcsFitRec& f, double* out)
{
    const Layout l(p);
    // The model holds component 1's brightness at 1, and sorting the components by diffusion time
    // can have moved another brightness into the first place. Only the ratios of the brightnesses
    // shape the curve (scaling them all alike leaves it as it is), so the others are given
    // relative to the first one's.
    const double eta1 = l.brightness && f.eta[0] > 0 && std::isfinite(f.eta[0]) ? f.eta[0] : 1.0;
    const double values[kSlots] = {f.ginf,        f.g0,         f.tauD[0],      f.concentration[0], f.tauD[1],
                                   f.eta[1] / eta1, f.concentration[1], f.tauD[2], f.eta[2] / eta1, f.concentration[2],
                                   f.tauD[1],     f.fraction[0], f.tauD[2],     f.fraction[1],  f.structure,
                                   f.tripletTime, f.tripletFraction, f.extraFraction, f.extraTauD,
                                   f.transportFraction, f.transportVelocity, f.dendriteY};
    for (int s = 0; s < kSlots; ++s)
        if (l.at[s] >= 0)
            out[l.at[s]] = values[s];
    return l.count;
}

bool FcsUnit::needsFit() const
{
    return restartPending(const_cast<uint8_t&>(fit.refitRequested)) && !fit.fitted;
}

double FcsUnit::dataCurve(bool normalize, DrawnCurves& out) const
{
    const double nv = normalisationValue();
    const double scale = normalize && nv != 0 ? 1.0 / nv : 1.0;
    const size_t n = std::min(g.size(), tau.size());
    out.data.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.data[i] = g[i] * scale;
    // A deviation is a spread: it scales with the values, whatever the sign of the factor.
    out.deviations.clear();
    if (n > 0 && sd.size() == n) {
        out.deviations.resize(n);
        for (size_t i = 0; i < n; ++i)
            out.deviations[i] = sd[i] * std::fabs(scale);
    }
    return scale;
}

FcsUnit::DrawnCurves FcsUnit::drawnCurves(bool normalize, bool fitIfRequested)
{
    if (fitIfRequested && needsFit())
        fitRange();
    DrawnCurves out;
    const double scale = dataCurve(normalize, out);
    const size_t n = out.data.size();
    if (!fit.fitted)
        return out;
    CorrelationParam p = fit.settings;
    p.structureValue = fit.structure;
    double c[kSlots] = {};
    packFitParams(p, fit, c);
    const Layout l(p);
    const bool terms = p.componentCount >= 2 || (p.extraComponent && p.geometry < 2) || p.transport;
    if (terms)
        for (int k = 1; k <= l.n; ++k) {
            p.componentSelector = k;
            std::vector<double> curve(n);
            for (size_t i = 0; i < n; ++i)
                curve[i] = fcsModelValue(c, 0, p, tau[i]) * scale;
            out.components.push_back(std::move(curve));
            out.negativeFraction.push_back(fit.fraction[k - 1] < 0);
        }
    p.componentSelector = 0;
    out.fit.resize(n);
    out.residual.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double v = fcsModelValue(c, 0, p, tau[i]);
        out.fit[i] = v * scale;
        out.residual[i] = (g[i] - v) * scale;
    }
    return out;
}

// ---- report --------------------------------------------------------------------------------

namespace {

constexpr double kAvogadro = 6.02214129e23;

QString numberOr(const char* format, double v)
{
    return v == 0 ? QStringLiteral("-") : sprintfNS(format, v);
}

double diffusionOf(const CorrelationParam& p, double tauD)
{
    if (!(tauD > 0))
        return 0;
    return p.rxy * p.rxy / tauD * 1000.0 * (p.radiusConvention ? 0.125 : 0.25);
}

QString sepIfAny(const AttributedString& out, const QString& sep) { return out.length() > 0 ? sep : QString(); }

AttributedString& appendColored(AttributedString& out, const QString& text, int component)
{
    static const RGBColor kColors[3] = {{0x9999, 0xCCCC, 0xFFFF}, {0x8000, 0xFFFF, 0x8000}, {0xF000, 0xF000, 0x4000}};
    const RGBColor& c = kColors[std::clamp(component, 0, 2)];
    const TextColor color{c.red * 0.4 / 65535, c.green * 0.4 / 65535, c.blue * 0.4 / 65535, 1};
    out.append(text, makeTextAttributes(nullptr, &color));
    return out;
}

} // namespace

void FcsUnit::appendFitText(AttributedString& out, int headerMode, const QString& fieldSep, const QString& colonSep,
                            const QString& blockSep, const QString&, const QString&, const QString& tauSym,
                            const QString& microSym, const QString& etaSym, const QString& diffUnitInSeconds,
                            bool lagsInFrames)
{
    const CorrelationParam& p = fit.settings;
    const Layout l(p);
    // Lags counted in frames have no time base: the diffusion times are in frames, and neither a
    // diffusion coefficient nor a focus calibrated from a reference's can be given.
    const bool calibrate = p.rxyFromReference && !lagsInFrames;
    const double rxy = calibrate ? fitFocusRadius(p, fit.tauD[0]) : p.rxy;
    // A calibrated focus stands in for the typed one wherever the report derives a quantity from
    // the focus: the detection volume behind a concentration and every diffusion coefficient.
    CorrelationParam focus = p;
    if (calibrate) {
        focus.rxy = rxy;
        focus.rz = rxy * fit.structure;
    }
    const QString diffUnit = lagsInFrames ? QString() : diffUnitInSeconds;
    const char* lagUnit = lagsInFrames ? " [frame]" : "";
    const auto diffusion = [&](double tauD) {
        return lagsInFrames ? QStringLiteral("-") : numberOr("%.3e", diffusionOf(focus, tauD));
    };
    const bool kappaFitted = l.has(sKappa);
    if (headerMode != 0) {
        static const char* const kModels[3] = {"2D", "3D", "dendrite"};
        appendAttributedFormat(out, "%@%s model", sepIfAny(out, fieldSep), kModels[std::clamp(p.geometry, 0, 2)]);
        appendAttributedFormat(out, "%@Rxy%s:%@%.2f", sepIfAny(out, fieldSep), calibrate ? " (fit)" : "", colonSep, rxy);
        if (p.geometry != 2 && !kappaFitted)
            appendAttributedFormat(out, "%@Rz:%@%.2f", fieldSep, colonSep, calibrate ? rxy * fit.structure : p.rz);
    }
    if (p.geometry == 2)
        appendAttributedFormat(out, "%@Y%s:%@%.2f%@Dz:%@%.2f", fieldSep, l.has(sY) ? "(fit)" : "", colonSep,
                               l.has(sY) ? fit.dendriteY : p.dendriteY, fieldSep, colonSep, p.dendriteDz);
    if (kappaFitted)
        appendAttributedFormat(out, "%@Rz/Rxy:%@%.2f", sepIfAny(out, fieldSep), colonSep, fit.structure);
    if (p.fitGinf)
        appendAttributedFormat(out, "%@Ginf:%@%@", sepIfAny(out, blockSep), colonSep, numberOr("%.3e", fit.ginf));
    const int n = l.n;
    if (l.brightness) {
        for (int i = 0; i < n; ++i) {
            const QString label = (i == 0 ? (p.tauD1Fixed ? QStringLiteral("(fixed) ") : QStringLiteral("1"))
                                          : QString::number(i + 1)) +
                                  QString::fromLatin1(lagUnit);
            const double conc = fit.concentration[i] * 1e21 / kAvogadro;
            appendColored(out,
                          sprintfNS("%@%@D%@:%@%@%@conc%d:%@%.3g%@%@M%@%@%d:%@%.3f%@D%d:%@%@%@%@",
                                    sepIfAny(out, blockSep), tauSym, label, colonSep, numberOr("%.3g", fit.tauD[i]),
                                    fieldSep, i + 1, colonSep, conc, colonSep, microSym, fieldSep, etaSym, i + 1,
                                    colonSep, fit.eta[i], fieldSep, i + 1, colonSep,
                                    diffusion(fit.tauD[i]), i == 0 ? colonSep : QString(),
                                    i == 0 ? diffUnit : QString()),
                          i);
        }
    } else {
        appendAttributedFormat(out, "%@G0:%@%@", sepIfAny(out, blockSep), colonSep, numberOr("%.3e", fit.g0));
        const std::string fixedText = std::string(p.tauD1Fixed ? "(fixed)" : "") + lagUnit;
        const char* fixed = fixedText.c_str();
        if (n >= 2) {
            for (int i = 0; i < n; ++i)
                appendColored(out,
                              sprintfNS("%@frac%d:%@%.1f%%%@%@D%d%s:%@%@%@D%d:%@%@%@%@", fieldSep, i + 1, colonSep,
                                        fit.fraction[i] * 100, fieldSep, tauSym, i + 1, fixed, colonSep,
                                        numberOr("%.3g", fit.tauD[i]), fieldSep, i + 1, colonSep,
                                        diffusion(fit.tauD[i]), colonSep, diffUnit),
                              i);
        } else {
            const double conc = fit.g0 != 0 ? 1e6 / (fit.g0 * kAvogadro * fcsFocalVolume(focus) * 1e-15) : 0;
            const QString d = calibrate ? numberOr("%.3e", p.referenceD) : diffusion(fit.tauD[0]);
            appendAttributedFormat(out, "%@%@D%s:%@%@%@%@conc:%@%@%@%@M%@D%s:%@%@%@%@", fieldSep, tauSym, fixed,
                                   colonSep, numberOr("%.3g", fit.tauD[0]), colonSep, fieldSep, colonSep,
                                   numberOr("%.3g", conc), colonSep, microSym, fieldSep, calibrate ? " (preset)" : "",
                                   colonSep, d, colonSep, diffUnit);
        }
        if (p.extraComponent && (p.geometry == 0 || p.geometry == 1)) {
            const char* dim = p.geometry == 0 ? "2D" : "3D";
            appendAttributedFormat(out, "%@frac%s:%@%.1f%%%@%@%s%s:%@%@%@D:%@%@", blockSep, dim, colonSep,
                                   fit.extraFraction * 100, fieldSep, tauSym, dim, lagUnit, colonSep,
                                   numberOr("%.3g", fit.extraTauD), fieldSep, colonSep, diffusion(fit.extraTauD));
        }
        if (p.transport)
            appendAttributedFormat(out, "%@fracTransport:%@%.1f%%%@transport velocity:%@%g", blockSep, colonSep,
                                   fit.transportFraction * 100, fieldSep, colonSep, fit.transportVelocity);
    }
    if (p.triplet) {
        const QString t = fit.fitted && fit.tripletFraction != 0 ? sprintfNS("%.*e", 2, fit.tripletTime)
                                                                 : QStringLiteral("-");
        appendAttributedFormat(out, "%@triplet\u00b7%@:%@%@%@tripletFract:%@%.3f", blockSep, tauSym, colonSep, t,
                               fieldSep, colonSep, fit.tripletFraction);
    }
    if (fit.bleachFitted) {
        const QString open = headerMode == 2 ? blockSep : headerMode == 1 ? QString() : QStringLiteral("[");
        appendAttributedFormat(out, "%@%@bleach a:%@%.2f%@b:%@%.2f%@%@:%@%.2e%@s%@b2:%@%.2f%@%@2:%@%.2e%@", fieldSep,
                               open, colonSep, fit.bleach[0], fieldSep, colonSep, fit.bleach[1], fieldSep, tauSym,
                               colonSep, fit.bleach[5], colonSep, fieldSep, colonSep, fit.bleach[3], fieldSep, tauSym,
                               colonSep, fit.bleach[6], headerMode == 0 ? QStringLiteral("]") : QString());
    }
}

void FcsUnit::appendFitTextWithUnits(AttributedString& out, int headerMode, const QString& fieldSep,
                                     const QString& colonSep, const QString& blockSep, const QString& fccsA,
                                     const QString& fccsB, bool unicode, bool lagsInFrames)
{
    if (unicode)
        appendFitText(out, headerMode, fieldSep, colonSep, blockSep, fccsA, fccsB, QStringLiteral("\u03c4"),
                      QStringLiteral("\u00b5"), QStringLiteral("\u03b7"), QStringLiteral("\u00b5m\u00b2/s"),
                      lagsInFrames);
    else
        appendFitText(out, headerMode, fieldSep, colonSep, blockSep, fccsA, fccsB, QStringLiteral("tau"),
                      QStringLiteral("u"), QStringLiteral("eta"), QStringLiteral("um2/s"), lagsInFrames);
    if (fit.rms > 0)
        appendAttributedFormat(out, "%@rms:%@%.3e", blockSep, colonSep, fit.rms);
}

QString FcsUnit::curveText(bool lagsInFrames) const
{
    QString s = lagsInFrames ? QStringLiteral("tau [frame]\tG\n") : QStringLiteral("tau [ms]\tG\n");
    const size_t n = std::min(g.size(), tau.size());
    for (size_t i = 0; i < n; ++i)
        s += sprintfNS("%f\t%f\n", tau[i], g[i]);
    return s;
}

} // namespace qv::corr
