#include "ephys/windows/AdExtraction.h"

#include "ephys/data/AdConv.h"
#include "core/arrayT.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies n samples of every channel from sample i0 of the source.
statusT adExtractCopy(AdConv& source, AdConv& out, int64_t i0, int64_t n, int channels)
{
    if (out.samples.setShape(n, channels) != 0)
        return -108;
    for (int c = 0; c < channels; ++c)
        std::memcpy(out.samples.at(0, c), source.samples.at(i0, c), size_t(n) * sizeof(short));
    return 0;
}

} // namespace

statusT adExtractSweep(AdConv& source, AdConv& out, const AdExtractionRequest& q)
{
    const int64_t n = source.samples.w_;
    const int channels = int(std::min<int64_t>(source.samples.h_, AdConv::kMaxChannels));
    if (!source.databuf_valid || n <= 0 || channels <= 0 || !source.samples.data())
        return 256;
    const double dt = source.intervalSec();
    if (!q.timeRange && !q.averaging) {
        out.sampling_num = int32_t(n);
        return adExtractCopy(source, out, 0, n, channels);
    }
    double a = 0, b = source.duration;
    if (q.timeRange) {
        a = std::clamp(q.start, 0.0, source.duration);
        b = std::clamp(q.end, 0.0, source.duration);
    }
    if (!(b > a))
        return 256;
    auto index = [dt](double t) { return saturatingTrunc<int64_t>(dt > 0 ? t / dt : 1.0); };
    if (!q.averaging) {
        const int64_t i0 = std::min(index(a), n - 1), i1 = std::min(index(b), n - 1);
        if (i1 < i0 || out.setSampleCount(i1 - i0 + 1) != 0)
            return 256;
        return adExtractCopy(source, out, i0, i1 - i0 + 1, channels);
    }
    // An interval that is not above 0 would never step the bins on.
    if (!(q.interval > 0) || !std::isfinite(q.interval))
        return 256;
    out.setDuration(b - a);
    out.setSamplingInterval(saturatingTrunc<int64_t>(1e8 * q.interval));
    // The bins follow the interval the record keeps: the board may have clamped the one asked.
    const double step = out.intervalSec();
    if (out.sampleCount() < 1 || !(step > 0))
        return 256;
    const int64_t k = saturatingTrunc<int64_t>(dt > 0 ? q.window / dt : 1.0);
    // t runs from a to b in steps of the record's interval: at most its sample count + 1 bins,
    // allocated once (a refused allocation is -108, not an exception).
    const int64_t most = int64_t(out.sampleCount()) + 2;
    heapT<short> bins;
    if (bins.resize(most * channels) != 0)
        return -108;
    int64_t count = 0;
    for (int64_t j = 0; count < most; ++j) {
        const double t = a + double(j) * step;
        if (t > b)
            break;
        const int64_t i = index(t);
        if (i < 0 || i + std::max<int64_t>(k, 1) > n)
            break;
        for (int c = 0; c < channels; ++c) {
            int64_t sum = 0;
            const short* d = source.samples.at(i, c);
            for (int64_t m = 0; m < k; ++m)
                sum += d[m];
            bins.data()[c * most + count] = k >= 1 ? short(sum / k) : short(0);
        }
        ++count;
    }
    if (count < 1 || out.setSampleCount(count) != 0)
        return 256;
    if (out.samples.setShape(count, channels) != 0)
        return -108;
    for (int c = 0; c < channels; ++c)
        std::memcpy(out.samples.at(0, c), bins.data() + c * most, size_t(count) * sizeof(short));
    return 0;
}
