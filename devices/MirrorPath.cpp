#include "devices/MirrorPath.h"

#include "devices/SpeedyInterface.h"
#include "core/qvStatus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace {
double mirrorClamp(double v)
{
    return v > kMirrorLimit ? kMirrorLimit : std::max(v, -kMirrorLimit);
}

template <class T>
void mirrorPut(std::vector<uint8_t>& r, size_t at, T v)
{
    std::memcpy(r.data() + at, &v, sizeof v);
}
} // namespace

void makeMirrorPath(int64_t n, const double* easing, uint8_t** cursor, MirrorPoint a, MirrorPoint b, const int32_t* extra)
{
    if (n < 1 || !cursor || !*cursor)
        return;
    const double last = double(n - 1);
    uint8_t* out = *cursor;
    for (int64_t i = 0; i < n; ++i) {
        double x = a.x, y = a.y;
        if (n > 1) {
            const double t = easing ? easing[i] : (std::sin((double(i) / last - 0.5) * std::numbers::pi) + 1) * 0.5 * last;
            x += (b.x - a.x) * t / last;
            y += (b.y - a.y) * t / last;
        }
        const float xy[2] = {float(mirrorClamp(x)), float(mirrorClamp(y))};
        std::memcpy(out, xy, sizeof xy);
        out += sizeof xy;
        if (extra) {
            std::memcpy(out, extra, sizeof *extra);
            out += sizeof *extra;
        }
    }
    *cursor = out;
}

std::vector<uint8_t> staticOutputRecord(int32_t n, const double* values, std::vector<float>& buffer)
{
    n = std::max(n, 0);
    buffer.assign(size_t(3) * size_t(n), 0.0f);
    bool inRange = true;
    for (int32_t i = 0; i < n; ++i) {
        const double v = values ? values[i] : 0.0;
        if (!(v >= -5.0 && v <= 5.0))
            inRange = false;
        for (int k = 0; k < 3; ++k)
            buffer[size_t(k) * size_t(n) + size_t(i)] = float(v);
    }
    std::vector<uint8_t> r(308, 0);
    mirrorPut<int32_t>(r, 0, 3);
    mirrorPut<double>(r, 4, 100.0);
    mirrorPut<int32_t>(r, 12, 0);
    mirrorPut<int16_t>(r, 108, 1);
    mirrorPut<int32_t>(r, 112, n);
    mirrorPut<int32_t>(r, 116, inRange ? 1 : 0);
    mirrorPut<int32_t>(r, 120, 3);
    mirrorPut<uint64_t>(r, 124, uint64_t(reinterpret_cast<uintptr_t>(buffer.data())));
    return r;
}

int32_t speedySetStaticOutput(void* handle, int32_t n, const double* values)
{
    try {
        std::vector<float> buffer;
        const std::vector<uint8_t> record = staticOutputRecord(n, values, buffer);
        return speedyRunBlock(handle, record.data());
    } catch (const std::bad_alloc&) {
        return int32_t(kErrNoMemory);
    }
}
