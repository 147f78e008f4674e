#include "fcs/fccsModels.h"

#include "fcs/Correlation.h"

#include <cmath>

// The settings record's FCCS fields: fccsOption is the minimiser, fccsValue1 and fccsValue2 the
// starts of GrDivGg and RrDivGg, fccsFlag1 to 3 fit GrDivGg, fit RrDivGg and hold C3 at 0.

namespace qv::corr {

namespace {

double meanOfFirstFive(const FcsUnit* u)
{
    if (!u || u->g.size() < 5)
        return 1.0;
    double s = 0;
    for (int i = 0; i < 5; ++i)
        s += u->g[size_t(i)];
    return s / 5.0;
}

int64_t binomial(int32_t n, int32_t k)
{
    int64_t c = 1;
    for (int32_t i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c;
}

} // namespace

FccsModel::FccsModel()
{
    tauD.name = "tauD";
    tauD2.name = "tauD2";
    tauD3.name = "tauD3";
    ginfG.name = "GinfG";
    ginfR.name = "GinfR";
    ftrip1.name = "Ftrip1";
    ftrip2.name = "Ftrip2";
    ttrip1.name = "Ttrip1";
    ttrip2.name = "Ttrip2";
}

void FccsModel::setup(const CorrelationParam& p, const FcsUnit*, const FcsUnit*)
{
    params = p;
    invVolume = 1.0 / fcsFocalVolume(p);
    const double t = paramRangeValue(p.ranges[1], 0);
    for (FccsParam* d : {&tauD, &tauD2, &tauD3})
        d->set(t, 0.2, 0.001, 10000);
    // In a weighted fit the offsets may lie a little below 0, as the tail of a finite recording
    // does; the unweighted fit keeps its bound of 0. They start next to 0, so their first step is
    // a hundred times the start (1e-4, the size of a finite record's offset): a tenth of it
    // (1e-7) left the simplex unable to move them at all.
    const double floor = p.weighted ? -0.1 : 0.0;
    ginfG.set(1e-6, 100, floor, 0.1);
    ginfR.set(1e-6, 100, floor, 0.1);
    ftrip1.set(0.1, 0.1, 0, 1);
    ftrip2.set(0.1, 0.1, 0, 1);
    ttrip1.set(p.tripletTimeStart, 0.1, 0, 10);
    ttrip2.set(p.tripletTimeStart, 0.1, 0, 10);
    sizeVectors();
}

void FccsModel::sizeVectors()
{
    const size_t n = size_t(parameterCount());
    startVector.resize(n);
    stepVector.resize(n);
    lowerVector.resize(n);
    upperVector.resize(n);
    parameterNames.resize(n);
}

std::vector<FccsParam*> FccsModel::baseActive()
{
    std::vector<FccsParam*> a{&tauD};
    if (params.fitGinf) {
        a.push_back(&ginfG);
        a.push_back(&ginfR);
    }
    if (params.triplet) {
        a.push_back(&ftrip1);
        a.push_back(&ftrip2);
        if (!params.tripletTimeFixed) {
            a.push_back(&ttrip1);
            a.push_back(&ttrip2);
        }
    }
    if (!params.fixTauDRatios)
        a.push_back(&tauD2);
    return a;
}

std::vector<FccsParam*> FccsModel::active() { return baseActive(); }

int FccsModel::parameterCount() const
{
    return 1 + 2 * (params.fitGinf ? 1 : 0) + (params.triplet ? (params.tripletTimeFixed ? 2 : 4) : 0) +
           (params.fixTauDRatios ? 0 : 1);
}

void FccsModel::buildVectors(int* index)
{
    const auto a = active();
    sizeVectors();
    for (const FccsParam* d : a) {
        const size_t k = size_t(*index);
        if (k >= startVector.size())
            break;
        startVector[k] = d->start;
        stepVector[k] = d->start * d->stepFactor;
        lowerVector[k] = d->lower;
        upperVector[k] = d->upper;
        parameterNames[k] = d->name;
        ++*index;
    }
}

void FccsModel::setParameters(const double* p)
{
    if (!params.fitGinf)
        ginfG.value = ginfR.value = 0;
    // A triplet time held fixed keeps the time it was set to (its start), as in the one-colour
    // fit: set to 0 it would switch the triplet term off and leave the fractions without effect.
    if (!params.triplet)
        ftrip1.value = ftrip2.value = ttrip1.value = ttrip2.value = 0;
    const auto a = active();
    for (size_t k = 0; k < a.size(); ++k)
        a[k]->value = p[k];
}

double FccsModel::diffusion(double tau, double t) const
{
    const double k2 = params.rxy != 0 ? params.rz * params.rz / (params.rxy * params.rxy) : 0;
    return 1.0 / ((1.0 + tau / t) * std::sqrt(1.0 + tau / (k2 * t)));
}

double FccsModel::tauRed() const { return params.fixTauDRatios ? params.tauD2Ratio * tauD.value : tauD2.value; }
double FccsModel::tauCross() const { return params.fixTauDRatios ? params.tauD3Ratio * tauD.value : tauD3.value; }

void FccsModel::triplets(double tau, double* x1, double* x2) const
{
    *x1 = *x2 = 1.0;
    if (!params.triplet)
        return;
    if (ttrip1.value != 0)
        *x1 = 1.0 + ftrip1.value / (1.0 - ftrip1.value) * std::exp(-tau / ttrip1.value);
    if (ttrip2.value != 0)
        *x2 = 1.0 + ftrip2.value / (1.0 - ftrip2.value) * std::exp(-tau / ttrip2.value);
}

// ---- cross-talk ---------------------------------------------------------------------------

FccsModel_CrosstalkGtoR::FccsModel_CrosstalkGtoR()
{
    c1.name = "C1";
    c2.name = "C2";
    c3.name = "C3";
    rrDivGg.name = "RrDivGg";
    grDivGg.name = "GrDivGg";
}

std::unique_ptr<FccsModel> FccsModel_CrosstalkGtoR::clone() const
{
    return std::make_unique<FccsModel_CrosstalkGtoR>(*this);
}

void FccsModel_CrosstalkGtoR::copyFrom(const FccsModel& other)
{
    if (const auto* o = dynamic_cast<const FccsModel_CrosstalkGtoR*>(&other))
        *this = *o;
}

void FccsModel_CrosstalkGtoR::setup(const CorrelationParam& p, const FcsUnit* green, const FcsUnit* red)
{
    FccsModel::setup(p, green, red);
    c1.set(invVolume / meanOfFirstFive(green), 0.1, 0, 100000);
    c2.set(invVolume / meanOfFirstFive(red), 0.1, 0, 100000);
    c3.set(p.fccsFlag3 ? 0.0 : std::min(c1.value, c2.value) / 5.0, 0.1, 0, 100000);
    rrDivGg.set(p.fccsValue2, 0.1, 0, 1e8);
    grDivGg.set(p.fccsValue1, 0.1, 0, 1e8);
    sizeVectors();
}

std::vector<FccsParam*> FccsModel_CrosstalkGtoR::active()
{
    auto a = baseActive();
    a.push_back(&c1);
    a.push_back(&c2);
    if (!params.fccsFlag3) {
        a.push_back(&c3);
        if (!params.fixTauDRatios)
            a.push_back(&tauD3);
    }
    if (params.fccsFlag2)
        a.push_back(&rrDivGg);
    if (params.fccsFlag1)
        a.push_back(&grDivGg);
    return a;
}

int FccsModel_CrosstalkGtoR::parameterCount() const
{
    return FccsModel::parameterCount() + 2 + (params.fccsFlag3 ? 0 : (params.fixTauDRatios ? 1 : 2)) +
           (params.fccsFlag2 ? 1 : 0) + (params.fccsFlag1 ? 1 : 0);
}

void FccsModel_CrosstalkGtoR::evaluate(double tau)
{
    double x1, x2;
    triplets(tau, &x1, &x2);
    const double gamma = grDivGg.value, rho = rrDivGg.value;
    // The complex blinks with each dye's triplet in the share of its red light that dye gives,
    // q / (q + 1) the green dye's. A red dye dark in the red channel (RrDivGg 0, its lower bound)
    // leaves all of it to the green dye, the limit of every RrDivGg above 0.
    const double q = rho != 0 ? gamma / rho : 0;
    const double gg = diffusion(tau, tauD.value) * x1;
    gRed = diffusion(tau, tauRed()) * x2;
    const double blink = rho != 0 ? (q * x1 + x2) / (q + 1.0) : gamma != 0 ? x1 : x2;
    gCross = diffusion(tau, tauCross()) * blink;
    const double C1 = c1.value, C2 = c2.value, C3 = c3.value;
    const double fr = gamma * C1 + rho * C2 + (gamma + rho) * C3;
    modelG = invVolume * (C1 * gg + C3 * gCross) / ((C1 + C3) * (C1 + C3));
    modelR = invVolume * (gamma * gamma * C1 * gg + rho * rho * C2 * gRed + (gamma + rho) * (gamma + rho) * C3 * gCross) /
             (fr * fr);
    modelX = invVolume * (gamma * C1 * gg + (gamma + rho) * C3 * gCross) / (fr * (C1 + C3));
    if (params.fitGinf) {
        modelG += ginfG.value;
        modelR += ginfR.value;
    }
}

// ---- binding without cross-talk -----------------------------------------------------------

FccsModel_NoCrossTalk::FccsModel_NoCrossTalk()
{
    kd.name = "Kd";
    r.name = "r";
    cb.name = "Cb";
    cat.name = "Cat";
}

std::unique_ptr<FccsModel> FccsModel_NoCrossTalk::clone() const { return std::make_unique<FccsModel_NoCrossTalk>(*this); }

void FccsModel_NoCrossTalk::copyFrom(const FccsModel& other)
{
    if (const auto* o = dynamic_cast<const FccsModel_NoCrossTalk*>(&other))
        *this = *o;
}

void FccsModel_NoCrossTalk::setup(const CorrelationParam& p, const FcsUnit* green, const FcsUnit* red)
{
    FccsModel::setup(p, green, red);
    kd.set(10, 0.1, 0, 1e8);
    r.set(0.5, 0.2, 0, 1);
    cb.set(10, 0.1, 0, 1e8);
    cat.set(10, 0.1, 0, 1e8);
    siteCount = 1;
    sizeVectors();
}

std::vector<FccsParam*> FccsModel_NoCrossTalk::active()
{
    auto a = baseActive();
    a.push_back(&kd);
    a.push_back(&r);
    a.push_back(&cb);
    a.push_back(&cat);
    if (!params.fixTauDRatios)
        a.push_back(&tauD3);
    return a;
}

int FccsModel_NoCrossTalk::parameterCount() const
{
    return FccsModel::parameterCount() + 4 + (params.fixTauDRatios ? 0 : 1);
}

void FccsModel_NoCrossTalk::setParameters(const double* p)
{
    FccsModel::setParameters(p);
    computeAmplitudes();
}

void FccsModel_NoCrossTalk::computeAmplitudes()
{
    const double x = kd.value != 0 ? cb.value / kd.value : INFINITY;
    const double rf = r.value;
    double s0 = 0, s1 = 0, s2 = 0;
    for (int32_t k = 0; k <= siteCount; ++k) {
        const double t = cat.value * double(binomial(siteCount, k)) * std::pow(rf * x, k) *
                         std::pow((1 - rf) * x + 1, siteCount - k) / std::pow(1 + x, siteCount);
        s0 += t;
        s1 += k * t;
        s2 += double(k) * k * t;
    }
    const double rr = rf * cb.value + s1;
    ampG = invVolume / s0;
    ampR = invVolume * (s2 + rf * cb.value) / (rr * rr);
    ampX = invVolume * s1 / (rr * s0);
}

void FccsModel_NoCrossTalk::evaluate(double tau)
{
    gRed = diffusion(tau, tauRed());
    gCross = diffusion(tau, tauCross());
    modelG = ampG * diffusion(tau, tauD.value);
    modelR = ampR * gRed;
    modelX = ampX * gCross;
    if (params.triplet) {
        double x1, x2;
        triplets(tau, &x1, &x2);
        modelG *= x1;
        modelR *= x2;
        modelX *= x1 * x2;
    }
    if (params.fitGinf) {
        modelG += ginfG.value;
        modelR += ginfR.value;
    }
}

} // namespace qv::corr
