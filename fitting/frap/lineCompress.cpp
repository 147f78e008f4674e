#include "fitting/frap/lineCompress.h"

#include "core/byteOrder.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

LineCompressSettings& lineCompressSettings()
{
    static LineCompressSettings settings;
    return settings;
}

namespace {
constexpr size_t kLineCompressOptions = 10, kLineCompressRoiIndex = 12, kLineCompressN = 16;
} // namespace

void readLineCompressSettingsRecord(LineCompressSettings* s, const uint8_t* record, size_t length)
{
    if (!s)
        return;
    uint8_t b[18] = {};
    if (record)
        std::memcpy(b, record, std::min(length, sizeof b));
    const uint16_t w = loadField<uint16_t>(b + kLineCompressOptions, !kHostLittle);
    const auto bit = [w](int k) { return uint8_t(w >> k & 1); };
    s->activeRoiOnly = bit(0);
    s->vertical = bit(1);
    s->lowest = uint8_t(bit(2) && !bit(3));
    s->average = bit(3);
    s->highest = uint8_t(!s->lowest && !s->average);
    s->ignoreUnderRange = bit(5);
    s->ignoreMasked = bit(6);
    s->ratio = bit(7);
    s->followRoi = bit(8);
    s->followRoiIndex = loadField<int16_t>(b + kLineCompressRoiIndex, !kHostLittle);
    const int16_t n = loadField<int16_t>(b + kLineCompressN, !kHostLittle);
    s->extremeN = n >= 2 ? n : 1;
}

void writeLineCompressSettingsRecord(const LineCompressSettings& s, uint8_t* record)
{
    if (!record)
        return;
    // The method: highest wins over lowest, which wins over average (as the compression reads them).
    const bool lowest = !s.highest && s.lowest, average = !s.highest && !s.lowest && s.average;
    const uint16_t w = uint16_t((s.activeRoiOnly ? 1u : 0u) | (s.vertical ? 2u : 0u) | (lowest ? 4u : 0u) |
                                (average ? 8u : 0u) | (s.ignoreUnderRange ? 32u : 0u) | (s.ignoreMasked ? 64u : 0u) |
                                (s.ratio ? 128u : 0u) | (s.followRoi ? 256u : 0u));
    const auto s16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
    storeField(record + kLineCompressOptions, w, !kHostLittle);
    storeField(record + kLineCompressRoiIndex, s16(s.followRoiIndex), !kHostLittle);
    storeField(record + kLineCompressN, s16(s.extremeN), !kHostLittle);
}

namespace {

inline bool lineMasked(const uint64_t* mask, int64_t i) { return mask && ((mask[i >> 6] >> (i & 63)) & 1u); }

template <typename T>
T lineMeanOf(double sum, int64_t n)
{
    if (n <= 0)
        return T(0);
    return T(sum / double(n));
}

// The N-value buffer of one line: the values kept and the position of the one to replace next.
template <typename T>
struct ExtremeBuffer {
    T* v;
    int32_t held = 0, weakest = 0;
    void find(bool highest)
    {
        weakest = 0;
        for (int32_t k = 1; k < held; ++k)
            if (highest ? v[k] < v[weakest] : v[k] > v[weakest])
                weakest = k;
    }
    void offer(T x, int32_t n, bool highest)
    {
        if (held < n) {
            v[held++] = x;
            if (held == n)
                find(highest);
            return;
        }
        if (highest ? x > v[weakest] : x < v[weakest]) {
            v[weakest] = x;
            find(highest);
        }
    }
    T mean() const
    {
        double s = 0;
        for (int32_t k = 0; k < held; ++k)
            s += double(v[k]);
        return lineMeanOf<T>(s, held);
    }
};

// Rows without a mask: the N kept values of every column in planes (value k of column l at
// k * lines + l), each new row offered to all columns at once without branches, so that the
// loops vectorise. A value that beats its column's weakest kept value replaces one copy of it:
// the kept values are the same multiset as a column-by-column scan keeps, and so is their mean.
template <typename T, bool kHighest>
void lineExtremeRows(const T* data, int64_t stride, int64_t lines, int64_t along, int32_t n, T* out)
{
    const int64_t held = std::min<int64_t>(n, along);
    std::vector<T> kept(static_cast<size_t>(held * lines));
    for (int64_t k = 0; k < held; ++k)
        std::copy(data + k * stride, data + k * stride + lines, kept.begin() + k * lines);
    std::vector<T> weakest(kept.begin(), kept.begin() + lines);
    for (int64_t k = 1; k < held; ++k)
        for (int64_t l = 0; l < lines; ++l)
            weakest[size_t(l)] = kHighest ? std::min(weakest[size_t(l)], kept[size_t(k * lines + l)])
                                          : std::max(weakest[size_t(l)], kept[size_t(k * lines + l)]);
    T* keptData = kept.data();
    T* weak = weakest.data();
    constexpr int64_t kBlock = 16;
    for (int64_t s = held; s < along; ++s) {
        const T* row = data + s * stride;
        for (int64_t b = 0; b < lines; b += kBlock) {
            const int64_t e = std::min(lines, b + kBlock);
            uint32_t hits = 0;
            for (int64_t l = b; l < e; ++l)
                hits |= uint32_t(kHighest ? row[l] > weak[l] : row[l] < weak[l]) << (l - b);
            while (hits) {
                const int64_t l = b + std::countr_zero(hits);
                hits &= hits - 1;
                // The first kept copy of the weakest value gives way; then the weakest again.
                T* v = keptData + l;
                int64_t k = 0;
                while (v[k * lines] != weak[l])
                    ++k;
                v[k * lines] = row[l];
                T next = v[0];
                for (int64_t j = 1; j < held; ++j)
                    next = kHighest ? std::min(next, v[j * lines]) : std::max(next, v[j * lines]);
                weak[l] = next;
            }
        }
    }
    for (int64_t l = 0; l < lines; ++l) {
        double sum = 0;
        for (int64_t k = 0; k < held; ++k)
            sum += double(kept[size_t(k * lines + l)]);
        out[l] = lineMeanOf<T>(sum, held);
    }
}

template <typename T>
void lineExtremesOfRows(const T* data, int64_t stride, int64_t lines, int64_t along, int32_t n, bool highest, T* out)
{
    if (highest)
        lineExtremeRows<T, true>(data, stride, lines, along, n, out);
    else
        lineExtremeRows<T, false>(data, stride, lines, along, n, out);
}

} // namespace

template <typename T>
void compressRectToLine(bool vertical, const T* data, T* dst, int64_t dstOffset, int64_t x0, int64_t x1, int64_t y0,
                        int64_t y1, int64_t stride, bool highest, bool lowest, bool average, bool ignoreUnderRange,
                        T threshold, const uint64_t* mask, int32_t extremeN)
{
    if (x1 <= x0 || y1 <= y0 || !data || !dst)
        return;
    const int64_t lines = vertical ? y1 - y0 : x1 - x0;
    const int64_t along = vertical ? x1 - x0 : y1 - y0;
    T* out = dst + dstOffset;
    // Pixel (line l, step s) of the rectangle and its offset from the data.
    auto offsetOf = [&](int64_t l, int64_t s) { return vertical ? (y0 + l) * stride + x0 + s : (y0 + s) * stride + x0 + l; };
    if (!highest && !lowest) {
        (void)average;
        if (!vertical && !mask) {
            // Rows without a mask: column sums row by row, in integers for integer types (exact,
            // as the double sum of the same integers is) so that the loop vectorises.
            using Acc = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
            std::vector<Acc> sum(size_t(lines), Acc(0));
            std::vector<int64_t> count(size_t(lines), ignoreUnderRange ? 0 : along);
            for (int64_t s = 0; s < along; ++s) {
                const T* row = data + (y0 + s) * stride + x0;
                if (ignoreUnderRange) {
                    for (int64_t l = 0; l < lines; ++l) {
                        const bool in = row[l] > threshold;
                        sum[size_t(l)] += in ? Acc(row[l]) : Acc(0);
                        count[size_t(l)] += in ? 1 : 0;
                    }
                } else {
                    Acc* acc = sum.data();
                    for (int64_t l = 0; l < lines; ++l)
                        acc[l] += Acc(row[l]);
                }
            }
            for (int64_t l = 0; l < lines; ++l)
                out[l] = lineMeanOf<T>(double(sum[size_t(l)]), count[size_t(l)]);
            return;
        }
        std::vector<double> sum(size_t(lines), 0.0);
        std::vector<int64_t> count(size_t(lines), 0);
        for (int64_t s = 0; s < along; ++s)
            for (int64_t l = 0; l < lines; ++l) {
                const int64_t i = offsetOf(l, s);
                const T v = data[i];
                if (lineMasked(mask, i) || (ignoreUnderRange && !(v > threshold)))
                    continue;
                sum[size_t(l)] += double(v);
                ++count[size_t(l)];
            }
        for (int64_t l = 0; l < lines; ++l)
            out[l] = lineMeanOf<T>(sum[size_t(l)], count[size_t(l)]);
        return;
    }
    const int32_t n = std::max<int32_t>(1, extremeN);
    std::vector<T> values(size_t(lines) * size_t(n));
    std::vector<ExtremeBuffer<T>> buffers(static_cast<size_t>(lines));
    for (int64_t l = 0; l < lines; ++l)
        buffers[size_t(l)].v = values.data() + l * n;
    if (!vertical && !mask) {
        lineExtremesOfRows<T>(data + y0 * stride + x0, stride, lines, along, n, highest, out);
        return;
    }
    int64_t s = 0;
    for (; s < along; ++s)
        for (int64_t l = 0; l < lines; ++l) {
            const int64_t i = offsetOf(l, s);
            if (lineMasked(mask, i))
                continue;
            buffers[size_t(l)].offer(data[i], n, highest);
        }
    for (int64_t l = 0; l < lines; ++l)
        out[l] = buffers[size_t(l)].mean();
}

namespace {

// A wide value back into the element type, saturating (float keeps it).
template <typename T>
T lineSaturate(double v)
{
    if constexpr (std::is_floating_point_v<T>)
        return T(v);
    else {
        if (!(v == v))
            return T(0);
        return T(std::clamp(v, double(std::numeric_limits<T>::lowest()), double(std::numeric_limits<T>::max())));
    }
}

template <typename T>
T linePlaced(T held, T value, bool accumulate, int64_t divide)
{
    using Wide = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
    Wide s = Wide(value);
    if (accumulate)
        s += Wide(held);
    if (divide >= 2)
        s /= Wide(divide);
    return lineSaturate<T>(double(s));
}

} // namespace

template <typename T>
void placeCompressedLine(bool vertical, int64_t shift, T* frame, int64_t lineIndex, int64_t frameWidth,
                         int64_t frameHeight, const T* src, bool accumulate, int64_t divide)
{
    if (!frame || !src || frameWidth < 1 || frameHeight < 1)
        return;
    if (!vertical) {
        if (lineIndex < 0 || lineIndex >= frameHeight)
            return;
        T* row = frame + lineIndex * frameWidth;
        // A shift beyond the row leaves nothing to write: the row is cleared.
        const int64_t s = std::clamp<int64_t>(shift, -frameWidth, frameWidth);
        const int64_t a = s < 0 ? -s : s;
        const int64_t n = frameWidth - a;
        if (s < 0)
            std::fill(row, row + a, T(0));
        T* to = row + (s < 0 ? a : 0);
        const T* from = src + (s > 0 ? s : 0);
        for (int64_t k = 0; k < n; ++k)
            to[k] = linePlaced(to[k], from[k], accumulate, divide);
        if (s > 0)
            std::fill(row + n, row + frameWidth, T(0));
        return;
    }
    if (lineIndex < 0 || lineIndex >= frameWidth)
        return;
    for (int64_t j = 0; j < frameHeight; ++j) {
        T& e = frame[j * frameWidth + lineIndex];
        const int64_t k = j + shift;
        const T v = k >= 0 && k < frameHeight ? src[k] : T(0);
        e = linePlaced(e, v, accumulate, divide);
    }
}

#define QV_LINE_COMPRESS_TYPES(X) X(uint8_t) X(int8_t) X(uint16_t) X(int16_t) X(float)
#define QV_LINE_COMPRESS_INSTANCES(T)                                                                                  \
    template void compressRectToLine<T>(bool, const T*, T*, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, bool, \
                                        bool, bool, bool, T, const uint64_t*, int32_t);                                \
    template void placeCompressedLine<T>(bool, int64_t, T*, int64_t, int64_t, int64_t, const T*, bool, int64_t);
QV_LINE_COMPRESS_TYPES(QV_LINE_COMPRESS_INSTANCES)
#undef QV_LINE_COMPRESS_INSTANCES
#undef QV_LINE_COMPRESS_TYPES

int64_t darkFrameIndex(const SeqImageOnDisk& image)
{
    const uint32_t flags = image.stored.frameLayoutFlags;
    if (flags & 1u)
        return 0;
    int64_t n = 0;
    for (int bit : {2, 3, 4})
        if (flags & (1u << bit))
            ++n;
    if (image.stored.firstF2 && image.chanN == 1)
        ++n;
    return n;
}

namespace {

template <typename T>
void lineSubtract(void* line, int64_t count, bool constantFlag, const void* reference, float constant)
{
    T* p = static_cast<T*>(line);
    const T* r = static_cast<const T*>(reference);
    for (int64_t i = 0; i < count; ++i) {
        if (constantFlag) {
            const float d = float(p[i]) - constant;
            p[i] = lineSaturate<T>(std::is_floating_point_v<T> ? double(d) : std::trunc(double(d)));
        } else if (r) {
            if constexpr (std::is_unsigned_v<T>)
                p[i] = p[i] > r[i] ? T(p[i] - r[i]) : T(0);
            else
                p[i] = T(p[i] - r[i]);
        }
    }
}

template <typename T>
void lineCompressRegion(const void* data, void* line, int64_t offset, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                        int64_t stride, const LineCompressSettings& s, double threshold, const uint64_t* mask)
{
    // The display minimum counts as its whole part. One below the type's bottom has every pixel
    // above it, so none is left out (cut to the bottom it would drop the pixels at the bottom);
    // one above the top has none above it, as the top itself.
    const double whole = std::trunc(threshold);
    const bool everyPixelAbove = whole < double(std::numeric_limits<T>::lowest());
    compressRectToLine<T>(s.vertical != 0, static_cast<const T*>(data), static_cast<T*>(line), offset, x0, x1, y0, y1,
                          stride, s.highest != 0, s.highest == 0 && s.lowest != 0, s.highest == 0 && s.lowest == 0,
                          s.ignoreUnderRange != 0 && !everyPixelAbove, lineSaturate<T>(whole), mask, s.extremeN);
}

template <>
void lineCompressRegion<float>(const void* data, void* line, int64_t offset, int64_t x0, int64_t x1, int64_t y0,
                               int64_t y1, int64_t stride, const LineCompressSettings& s, double threshold,
                               const uint64_t* mask)
{
    compressRectToLine<float>(s.vertical != 0, static_cast<const float*>(data), static_cast<float*>(line), offset, x0,
                              x1, y0, y1, stride, s.highest != 0, s.highest == 0 && s.lowest != 0,
                              s.highest == 0 && s.lowest == 0, s.ignoreUnderRange != 0, float(threshold), mask,
                              s.extremeN);
}

size_t lineElementBytes(int type) { return type == 6 ? 4 : (type == 1 || type == 7) ? 1 : 2; }

} // namespace

statusT compressFrameLine(SeqImageOnDisk& image, int64_t frame, void* line, int64_t bytes, int32_t roiSubregion,
                          const LineCompressSettings& settings, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                          int64_t stride, int pixelType, bool subtractConstant, const void* referenceLine,
                          float constant)
{
    if (bytes > 0)
        std::memset(line, 0, size_t(bytes));
    const int64_t regions = image.subregionCount();
    const int64_t firstRegion = roiSubregion < 0 ? 0 : roiSubregion;
    const int64_t endRegion = roiSubregion < 0 ? regions : std::min<int64_t>(regions, int64_t(roiSubregion) + 1);
    const double threshold = image.curDispRecord ? image.curDispRecord->dispMin : 0;
    // Sub-regions lie side by side from the frame's origin (binned pixels). Those of a list sit
    // on the sensor, as the frame does; a tile or the whole frame is addressed from the frame's
    // corner already.
    const bool onSensor = image.usesSubRectList() && !image.isTiledLayout();
    const int64_t originX = onSensor ? int64_t(image.fullRect.o.x) / std::max(1, image.binning.x) : 0;
    const int64_t originY = onSensor ? int64_t(image.fullRect.o.y) / std::max(1, image.binning.y) : 0;
    int type = pixelType;
    heapT<float> floatBuf;
    for (int64_t r = firstRegion; r < endRegion; ++r) {
        const void* data = nullptr;
        int fetched = pixelType;
        if (image.copyDispModeFrame(image.dispMode, frame, int(r), 0, &data, floatBuf, &fetched) != 0 || !data)
            break;
        type = fetched;
        const rectT<int> rect = image.subregionRect(r);
        const int64_t w = std::abs(int64_t(rect.s.x)), h = std::abs(int64_t(rect.s.y));
        int64_t rx0 = x0, rx1 = x1, ry0 = y0, ry1 = y1, rstride = stride, offset = 0;
        if (roiSubregion < 0) {
            rx0 = 0;
            ry0 = 0;
            rx1 = w;
            ry1 = h;
            rstride = w;
            offset = settings.vertical ? rect.minY() - originY : rect.minX() - originX;
        }
        // The line holds bytes / element size values: a region beyond it is cut off.
        const int64_t capacity = bytes / int64_t(lineElementBytes(type));
        const int64_t wanted = settings.vertical ? ry1 - ry0 : rx1 - rx0;
        if (offset < 0 || offset + wanted > capacity)
            continue;
        const uint64_t* mask = settings.ignoreMasked ? image.maskBitsOfRegion(r) : nullptr;
        switch (type) {
        case 1: lineCompressRegion<uint8_t>(data, line, offset, rx0, rx1, ry0, ry1, rstride, settings, threshold, mask); break;
        case 7: lineCompressRegion<int8_t>(data, line, offset, rx0, rx1, ry0, ry1, rstride, settings, threshold, mask); break;
        case 3: lineCompressRegion<int16_t>(data, line, offset, rx0, rx1, ry0, ry1, rstride, settings, threshold, mask); break;
        case 6: lineCompressRegion<float>(data, line, offset, rx0, rx1, ry0, ry1, rstride, settings, threshold, mask); break;
        default: lineCompressRegion<uint16_t>(data, line, offset, rx0, rx1, ry0, ry1, rstride, settings, threshold, mask); break;
        }
    }
    const int64_t count = bytes / int64_t(lineElementBytes(type));
    if (subtractConstant || referenceLine) {
        switch (type) {
        case 1: lineSubtract<uint8_t>(line, count, subtractConstant, referenceLine, constant); break;
        case 7: lineSubtract<int8_t>(line, count, subtractConstant, referenceLine, constant); break;
        case 3: lineSubtract<int16_t>(line, count, subtractConstant, referenceLine, constant); break;
        case 6: lineSubtract<float>(line, count, subtractConstant, referenceLine, constant); break;
        default: lineSubtract<uint16_t>(line, count, subtractConstant, referenceLine, constant); break;
        }
    }
    return 0;
}
