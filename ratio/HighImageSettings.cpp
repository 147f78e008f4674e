#include "ratio/HighImageSettings.h"

#include <cstring>

void HighImageSettings::resetScalars()
{
    *this = HighImageSettings{};
}

namespace {

template <typename T>
T hiGet(const uint8_t* p, bool little)
{
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = little ? p[i] : p[sizeof(T) - 1 - i];
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

template <typename T>
void hiPut(uint8_t* p, T v, bool little)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = little ? b[i] : b[sizeof(T) - 1 - i];
}

} // namespace

statusT highImageParamRead(const uint8_t* r, bool little, HighImageSettings* s, uint16_t* resourceID)
{
    s->resetScalars();
    if (!r)
        return 256;
    const uint16_t baseline = uint16_t(hiGet<int16_t>(r, little));
    const uint16_t autofl = hiGet<uint16_t>(r + 2, little);
    if (baseline >= 7 || autofl >= 3)
        return 256;
    s->baselineMode = baseline;
    s->autoflMode = autofl;
    s->autoflFactor = hiGet<float>(r + 4, little);
    s->base1stLastSqFr0 = hiGet<int32_t>(r + 8, little);
    s->base1stLastSqFr1 = hiGet<int32_t>(r + 12, little);
    const uint16_t f = hiGet<uint16_t>(r + 16, little);
    s->autoflFitted = f & 1u;
    s->markFailedBaselinePixels = f & 2u;
    s->markUnfittedAutoflPixels = f & 4u;
    s->keepBaselineFit = f & 8u;
    s->fitOnly = f & 16u;
    s->useHeadRange = !(f & 32u);
    s->useTailRange = !(f & 64u);
    s->divideByBaseline = !(f & 128u);
    s->eachPixel = !(f & 256u);
    if (resourceID)
        *resourceID = hiGet<uint16_t>(r + 18, little);
    s->base1stLastSqOmitHead = hiGet<uint16_t>(r + 20, little);
    s->base1stLastSqOmitTail = hiGet<uint16_t>(r + 22, little);
    return 0;
}

void highImageParamWrite(const HighImageSettings& s, uint16_t resourceID, bool little, uint8_t* r)
{
    std::memset(r, 0, kHighImageParamBytes);
    hiPut<int16_t>(r, int16_t(s.baselineMode), little);
    hiPut<uint16_t>(r + 2, uint16_t(s.autoflMode), little);
    hiPut<float>(r + 4, s.autoflFactor, little);
    hiPut<int32_t>(r + 8, s.base1stLastSqFr0, little);
    hiPut<int32_t>(r + 12, s.base1stLastSqFr1, little);
    uint16_t f = 0;
    f |= s.autoflFitted ? 1u : 0u;
    f |= s.markFailedBaselinePixels ? 2u : 0u;
    f |= s.markUnfittedAutoflPixels ? 4u : 0u;
    f |= s.keepBaselineFit ? 8u : 0u;
    f |= s.fitOnly ? 16u : 0u;
    f |= s.useHeadRange ? 0u : 32u;
    f |= s.useTailRange ? 0u : 64u;
    f |= s.divideByBaseline ? 0u : 128u;
    f |= s.eachPixel ? 0u : 256u;
    hiPut<uint16_t>(r + 16, f, little);
    hiPut<uint16_t>(r + 18, resourceID, little);
    hiPut<uint16_t>(r + 20, uint16_t(s.base1stLastSqOmitHead), little);
    hiPut<uint16_t>(r + 22, uint16_t(s.base1stLastSqOmitTail), little);
}
