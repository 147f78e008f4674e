#pragma once
// The three curves of an FCCS point made by the cross-talk model itself (free green 40, free red
// 25 and complexed 10 molecules per um3; diffusion times 0.3, 0.5 and 0.8 ms; 120 lags from
// 1 us to 100 ms), with the cross unit pointing at the green and red ones and holding `p`.
#include "fcs/Correlation.h"
#include "fcs/fccsModels.h"

#include <cmath>

inline void makeCrosstalkCurves(const CorrelationParam& p, qv::corr::FcsUnit& green, qv::corr::FcsUnit& red,
                                qv::corr::FccsUnit& cross)
{
    qv::corr::FccsModel_CrosstalkGtoR truth;
    truth.setup(p, nullptr, nullptr);
    truth.c1.value = 40;
    truth.c2.value = 25;
    truth.c3.value = 10;
    truth.tauD.value = 0.3;
    truth.tauD2.value = 0.5;
    truth.tauD3.value = 0.8;
    truth.rrDivGg.value = 1.0;
    for (int i = 0; i < 120; ++i) {
        const double t = 1e-3 * std::pow(10.0, 5.0 * i / 119.0);
        truth.evaluate(t);
        for (qv::corr::FcsUnit* u : {&green, &red, static_cast<qv::corr::FcsUnit*>(&cross)})
            u->tau.push_back(t);
        green.g.push_back(truth.modelG);
        red.g.push_back(truth.modelR);
        cross.g.push_back(truth.modelX);
    }
    cross.unit1 = &green;
    cross.unit2 = &red;
    cross.fit.settings = p;
}

#include <random>

// The three curves of a dual-colour record as the offered settings see it (cross-talk model,
// GrDivGg and RrDivGg held at their offered 0.1, kappa from the settings): free green 20, free
// red 15 and complexed 10 molecules per um3, diffusion times 1.0, 1.5 and 2.0 ms, offsets
// slightly below 0 (-0.0005 green, -0.0003 red), on the record grid (0.01 ms, 100 lags a decade
// up to 200 ms), with seeded noise larger at the short lags as a photon record's is.
struct NoisyCrosstalkTruth {
    double c1 = 20, c2 = 15, c3 = 10, tauD = 1.0, tauD2 = 1.5, tauD3 = 2.0, ginfG = -0.0005, ginfR = -0.0003;
    // The noise added to each curve at each lag (green, red, cross).
    std::vector<double> noiseG, noiseR, noiseX;

    // `m` set up under `p` with these values and the offered brightness ratios.
    void setUp(qv::corr::FccsModel_CrosstalkGtoR& m, const CorrelationParam& p) const
    {
        m.setup(p, nullptr, nullptr);
        m.c1.value = c1;
        m.c2.value = c2;
        m.c3.value = c3;
        m.tauD.value = tauD;
        m.tauD2.value = tauD2;
        m.tauD3.value = tauD3;
        m.ginfG.value = ginfG;
        m.ginfR.value = ginfR;
        m.grDivGg.value = p.fccsValue1;
        m.rrDivGg.value = p.fccsValue2;
    }
};

inline double fccsNoiseAt(double tau) { return 0.0003 * (1 + 4 * std::sqrt(0.01 / tau)); }

inline NoisyCrosstalkTruth makeNoisyCrosstalkCurves(const CorrelationParam& p, unsigned seed,
                                                    qv::corr::FcsUnit& green, qv::corr::FcsUnit& red,
                                                    qv::corr::FccsUnit& cross)
{
    NoisyCrosstalkTruth truth;
    CorrelationParam q = p;
    q.fitGinf = 1;
    qv::corr::FccsModel_CrosstalkGtoR m;
    truth.setUp(m, q);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int k = 0; 0.01 * std::pow(10.0, k / 100.0) <= 200.0; ++k) {
        const double t = 0.01 * std::pow(10.0, k / 100.0);
        m.evaluate(t);
        for (qv::corr::FcsUnit* u : {&green, &red, static_cast<qv::corr::FcsUnit*>(&cross)})
            u->tau.push_back(t);
        const double s = fccsNoiseAt(t);
        truth.noiseG.push_back(s * n(rng));
        truth.noiseR.push_back(s * n(rng));
        truth.noiseX.push_back(s * n(rng));
        green.g.push_back(m.modelG + truth.noiseG.back());
        red.g.push_back(m.modelR + truth.noiseR.back());
        // The cross curve has no offset of its own in the model.
        cross.g.push_back(m.modelX + truth.noiseX.back());
    }
    for (qv::corr::FcsUnit* u : {&green, &red, static_cast<qv::corr::FcsUnit*>(&cross)})
        u->fit.settings = p;
    cross.unit1 = &green;
    cross.unit2 = &red;
    return truth;
}
