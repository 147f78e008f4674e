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
