#include "devices/aodTestPanel.h"

#include "devices/SpeedyInterface.h"
#include "devices/aodScan.h"
#include "core/timerT.h"

#include <algorithm>
#include <cstring>

int32_t aodDeflectorWord(double mhz, double wavelength)
{
    const double c = aodBandCentreFor(wavelength);
    const double held = std::clamp(mhz, aodBandLowerFor(c), aodBandUpperFor(c));
    return aodOutputCode(held);
}

uint32_t aodTestPointWord(double xMHz, double yMHz, double wavelength)
{
    return uint32_t(aodDeflectorWord(xMHz, wavelength)) + 65536u * uint32_t(aodDeflectorWord(yMHz, wavelength));
}

uint32_t aodControlWord(const bool switches[9])
{
    uint32_t w = 0;
    for (int i = 0; i < 9; ++i)
        if (switches[i])
            w |= 1u << i;
    return w;
}

namespace {
template <class T>
void aodPut(std::vector<uint8_t>& r, size_t offset, T v)
{
    std::memcpy(r.data() + offset, &v, sizeof v);
}
} // namespace

std::vector<uint8_t> aodTestRecord(uint32_t word, std::vector<uint32_t>& digital, std::vector<float>& analog)
{
    digital.assign(100, word);
    analog.assign(200, 5.0f);
    std::vector<uint8_t> r(308, 0);
    aodPut<int32_t>(r, 0, 100);
    aodPut<double>(r, 4, 1000.0);
    aodPut<int32_t>(r, 12, 1);
    aodPut<int32_t>(r, 56, 1);
    aodPut<int32_t>(r, 60, -1);
    aodPut<int32_t>(r, 64, 100);
    aodPut<uint64_t>(r, 68, uint64_t(reinterpret_cast<uintptr_t>(digital.data())));
    aodPut<int16_t>(r, 108, 1);
    aodPut<int32_t>(r, 112, 2);
    aodPut<int32_t>(r, 120, 100);
    aodPut<uint64_t>(r, 124, uint64_t(reinterpret_cast<uintptr_t>(analog.data())));
    return r;
}

int32_t aodRunTestPoint(void* handle, uint32_t word, uint32_t controlWord, double dwellMs)
{
    std::vector<uint32_t> digital;
    std::vector<float> analog;
    const std::vector<uint8_t> record = aodTestRecord(word, digital, analog);
    int32_t st = speedyConfigureRetry(handle, record.data());
    aodWriteLineCode(controlWord);
    const double start = secondsNow();
    // The configured record runs; the buffers stay here until the dwell has passed.
    const int32_t ran = speedyRunBlock(handle, nullptr);
    if (st == 0)
        st = ran;
    if (dwellMs > 0) {
        const double left = dwellMs - (secondsNow() - start) * 1000.0;
        if (left > 0)
            sleepMsec(left);
        aodClearLines();
    }
    return st;
}

bool aodDetectorControl(int64_t tag, AodDetectorControl* out)
{
    if (tag < 3000 || tag >= 40000)
        return false;
    AodDetectorControl c;
    int64_t t = tag;
    if (t >= 20000) {
        c.entry = 1;
        t -= 20000;
    }
    if (t >= 10000) {
        c.channelB = true;
        t -= 10000;
    }
    if (t < 3000 || t >= 5000)
        return false;
    c.base = int32_t(t);
    if (out)
        *out = c;
    return true;
}

bool aodDetectorParameter(const AodDetectorControl& c, AodDccParameter* out)
{
    AodDccParameter p;
    switch (c.base) {
    case 3003: p = {10, 1}; break;
    case 3004:
    case 3005: p = {12, 1}; break;
    case 3006:
    case 3007: p = {11, 1}; break;
    case 3101: p = {c.channelB ? 16 : 4, 0}; break;
    case 3102: p = {c.channelB ? 14 : 2, 0}; break;
    case 3103: p = {c.channelB ? 15 : 3, 0}; break;
    case 3104:
    case 3105: p = {c.channelB ? 13 : 5, 0}; break;
    case 4120: p = {8, 0}; break;
    default: return false;
    }
    if (out)
        *out = p;
    return true;
}

float aodChannelLevel(int64_t typed) { return float(std::clamp<int64_t>(typed, 0, 100)); }

const AodSpcField* aodSpcField(int64_t tag)
{
    static const AodSpcField fields[] = {
        {2101, 2, false, 12}, {2102, 8, false, 32}, {2103, 9, true, 38},  {2104, 10, false, 40},
        {2105, 11, false, 44}, {2106, 12, false, 48}, {2107, 4, false, 20}, {2108, 5, true, 36},
        {2109, 6, false, 24}, {2110, 7, false, 28}, {2111, 0, false, 4},  {2112, 14, true, 54},
    };
    for (const AodSpcField& f : fields)
        if (f.tag == tag)
            return &f;
    return nullptr;
}
