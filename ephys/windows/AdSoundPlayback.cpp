#include "ephys/windows/AdSoundPlayback.h"

#include "core/saturatingCast.h"

#include "ephys/data/AdConv.h"

#include <algorithm>
#include <cmath>

namespace {

// A time of the display range as a sample index: the quotient is 1 without a positive interval;
// far-off or undefined times saturate.
int64_t adSoundSampleAt(double t, double dt)
{
    return saturatingTrunc<int64_t>(dt > 0 ? t / dt : 1.0);
}

} // namespace

bool adSoundPlayback(AdConv& record, int panel0Channel, int panel1Channel, AdSoundPlayback* out)
{
    if (!out)
        return false;
    *out = AdSoundPlayback();
    const int channelCount = std::clamp(record.channel_num, 1, AdConv::kMaxChannels);
    for (int c : {panel0Channel, panel1Channel})
        if (c >= 0 && c < channelCount && record.channels[c].dispsw)
            out->channels.push_back(c);
    const int64_t n = record.samples.w_;
    if (out->channels.empty() || !record.databuf_valid || n < 1)
        return false;
    const double dt = record.intervalSec();
    const int64_t i0 = std::clamp<int64_t>(adSoundSampleAt(record.disp_starttime, dt), 0, n - 1);
    const int64_t i1 = std::clamp<int64_t>(adSoundSampleAt(record.disp_stoptime, dt), 0, n - 1);
    out->from = std::min(i0, i1);
    out->count = std::min(n - 1, std::max(i0, i1)) - out->from;
    if (out->count < 10)
        return false;
    for (int c : out->channels) {
        const short* data = record.channelData(c);
        if (!data)
            return false;
        out->sources.push_back(data + out->from);
        const int32_t lo = record.channels[c].displayLow(), hi = record.channels[c].displayHigh();
        AudioMap m;
        m.sourceLow = lo;
        m.sourceRange = hi - lo;
        m.targetLow = -32767;
        m.targetRange = 65534;
        out->maps.push_back(m);
    }
    out->samplesPerSec = dt > 0 ? 1.0 / dt : 0;
    return true;
}
