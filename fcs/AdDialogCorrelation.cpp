#include "AdDialogCorrelation.h"

#include <cmath>

double CorrelationBleachFit::valueAt(double i) const
{
    return a0 + a1 * std::exp(k1 * i) + a2 * std::exp(k2 * i);
}

const CorrelationBleachFit* AdDialogCorrelation::shownFit(int channel) const
{
    if (suppressCurves || channel < 0 || channel >= kChannels || !fits[size_t(channel)].valid)
        return nullptr;
    return &fits[size_t(channel)];
}
