#include "sequence/measure/SeqImageClusterSamples.h"

#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"
#include "sequence/core/pixelValue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

std::vector<float> binFramePixels(const void* pixels, int pixelType, int64_t b, const rectT<int>& rect,
                                  const uint8_t* exclude)
{
    std::vector<float> out;
    if (!pixels || b < 1 || pixelType < 1 || pixelType > 7)
        return out;
    const int64_t w = std::abs(int64_t(rect.s.x)), h = std::abs(int64_t(rect.s.y));
    const int64_t nx = w / b, ny = h / b;
    const auto excluded = [&](int64_t i) { return exclude && (exclude[i / 8] >> (i % 8) & 1) != 0; };
    out.reserve(size_t(nx * ny));
    for (int64_t by = 0; by < ny; ++by)
        for (int64_t bx = 0; bx < nx; ++bx) {
            float sum = 0;
            bool dropped = false;
            for (int64_t y = by * b; y < by * b + b; ++y)
                for (int64_t x = bx * b; x < bx * b + b; ++x) {
                    const int64_t i = y * w + x;
                    sum += float(storedPixelValue(pixels, pixelType, i));
                    dropped = dropped || excluded(i);
                }
            if (!dropped)
                out.push_back(sum);
        }
    if (b > 1) {
        const double inv = 1.0 / double(b * b);
        for (float& v : out)
            v = float(double(v) * inv);
    }
    return out;
}

int64_t binSampleIndex(vec2<int> pixel, int64_t b, const rectT<int>& rect, const uint8_t* exclude)
{
    if (b < 1 || pixel.x < 0 || pixel.y < 0)
        return -1;
    const int64_t w = std::abs(int64_t(rect.s.x)), h = std::abs(int64_t(rect.s.y));
    const int64_t nx = w / b, ny = h / b;
    const int64_t bx = pixel.x / b, by = pixel.y / b;
    // The last w mod b columns and h mod b rows belong to no bin.
    if (bx >= nx || by >= ny)
        return -1;
    const int64_t bin = by * nx + bx;
    if (!exclude)
        return bin;
    const auto binExcluded = [&](int64_t k) {
        const int64_t x0 = (k % nx) * b, y0 = (k / nx) * b;
        for (int64_t y = y0; y < y0 + b; ++y)
            for (int64_t x = x0; x < x0 + b; ++x) {
                const int64_t i = y * w + x;
                if (exclude[i / 8] >> (i % 8) & 1)
                    return true;
            }
        return false;
    };
    if (binExcluded(bin))
        return -1;
    int64_t dropped = 0;
    if (b == 1) {
        // Each pixel is a bin: the set bits before it, a byte at a time.
        for (int64_t k = 0; k < bin / 8; ++k)
            dropped += std::popcount(unsigned(exclude[k]));
        dropped += std::popcount(unsigned(exclude[bin / 8] & ((1u << (bin % 8)) - 1)));
    } else {
        for (int64_t k = 0; k < bin; ++k)
            dropped += binExcluded(k) ? 1 : 0;
    }
    return bin - dropped;
}

std::vector<long> rangeHistogram(const float* values, int64_t n, vec2<double> range, int N)
{
    const int M = std::max(N, 1);
    std::vector<long> counts(size_t(M), 0);
    const double w = range.y - range.x;
    for (int64_t i = 0; values && i < n; ++i) {
        // A value that is not finite belongs to no bin.
        if (!std::isfinite(values[i]))
            continue;
        if (w == 0) {
            ++counts[M == 1 ? 0 : 1];
            continue;
        }
        // Floored, so a value just below the start counts as under the range.
        const double idx = std::floor((double(values[i]) - range.x) * (M - 2) / w);
        if (std::isnan(idx))
            continue;
        if (idx >= M - 1)
            ++counts[size_t(M - 1)];
        else
            ++counts[size_t(std::max(idx, -1.0) + 1)];
    }
    return counts;
}

std::vector<std::vector<float>> clusterRoiSamples(SeqImageOnDisk* seq, double expandFactor)
{
    std::vector<std::vector<float>> mean;
    if (!seq)
        return mean;
    const int64_t chans = std::min<int64_t>(seq->chanN, 3);
    const int modes[3] = {dispModes::kF1, dispModes::kF2, dispModes::kF3};
    const int64_t n = seq->roiList.count();
    for (int64_t c = 0; c < chans; ++c) {
        std::vector<float> values(size_t(n), 0.f);
        for (int64_t r = 0; r < n; ++r) {
            SeqImageAnalyzeRoiParam p;
            p.enlargeFactor = c == 1 ? &expandFactor : nullptr;
            if (seqImageRoiPixelValues(seq, modes[c], seq->currentFrame, int32_t(r), &p) == 0 && p.count != 0)
                values[size_t(r)] = float(p.sum * (1.0 / double(p.count)));
        }
        mean.push_back(std::move(values));
    }
    return mean;
}
