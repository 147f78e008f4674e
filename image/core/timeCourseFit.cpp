#include "image/core/timeCourseFit.h"

#include "image/core/BioImage.h"
#include "platform/files/commandPeriod.h"
#include "image/filters/correctionKernels.h"
#include "fitting/curveFit.h"
#include "core/timerT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <type_traits>
#include <vector>

std::function<void(int32_t)>& timeCourseCursor()
{
    static std::function<void(int32_t)> hook;
    return hook;
}

void fitTimeCourse(const double* values, const double* times, int64_t n, int32_t model, bool estimate,
                   uint8_t* success, float* a, float* b, float* c)
{
    if (model == 1) {
        double st = 0, sy = 0, stt = 0, sty = 0;
        for (int64_t i = 0; i < n; ++i) {
            st += times[i];
            sy += values[i];
            stt += times[i] * times[i];
            sty += times[i] * values[i];
        }
        const double dn = double(n), den = dn * stt - st * st;
        // One point, or every point at one time: no line, and no division by zero.
        if (n < 1 || den == 0 || !std::isfinite(den)) {
            *success = 0;
            return;
        }
        const double slope = (dn * sty - st * sy) / den;
        *b = float(slope);
        *a = float((sy - slope * st) / dn);
        *success = 1;
        return;
    }
    if (model != 2 && model != 3)
        return;
    double p[3] = {*a, *b, *c};
    double rms = 0;
    const int st = curveFit(times, values, n, p, model == 2 ? 5 : 2, estimate, &rms);
    *success = st == 0 ? 1 : 0;
    if (st == 0) {
        *a = float(p[0]);
        *b = float(p[1]);
        *c = float(p[2]);
    }
}

namespace {

// Resizes the list to n entries, or checks that it holds them.
statusT timeCourseList(heapT<float>& list, int64_t n, bool resize)
{
    if (!resize)
        return list.count() == n ? 0 : kErrGeneral;
    return list.resize(n, false) == 0 ? 0 : kErrNoMemory;
}

// Sets the progress cursor at the end of the pass when it was animated.
struct TimeCourseCursorReset {
    bool on;
    ~TimeCourseCursorReset()
    {
        if (on && timeCourseCursor())
            timeCourseCursor()(0);
    }
};

} // namespace

statusT processFramesTimed(BioImage& image, int32_t subregion, int32_t channel, int64_t first, int64_t last,
                           int32_t model, int32_t listCount, bool resize, heapT<uint8_t>& success, heapT<float>& a,
                           heapT<float>& b, heapT<float>& c, bool progress, bool perPixel)
{
    const int64_t frames = image.storedFrameCount();
    if (frames < 1 || !image.rawDataPtr(0, 0, 0))
        return kErrGeneral;
    if (subregion < 0 || subregion >= image.subregionCount() || channel < 0 || channel >= image.channelCount())
        return kErrGeneral;
    first = std::clamp<int64_t>(first, 0, frames - 1);
    last = std::clamp<int64_t>(last, first, frames - 1);
    const rectT<int> rect = image.subregionRect(subregion);
    const int64_t w = std::abs(int64_t(rect.s.x)), h = std::abs(int64_t(rect.s.y));
    // An empty sub-region has no mean (0 × 1/0) and no pixels to fit.
    if (w == 0 || h == 0)
        return kErrGeneral;
    const int eb = qvkernel::elementBytesOf(image.pixelType);
    const int64_t offset = image.subregionByteOffset(subregion);
    int64_t regionEnd = 0, planeEnd = 0;
    if (eb == 0 || offset < 0 || __builtin_mul_overflow(w * h, int64_t(eb), &regionEnd) ||
        __builtin_add_overflow(regionEnd, offset, &regionEnd) ||
        __builtin_mul_overflow(image.imageTotalPixelCount(), int64_t(eb), &planeEnd) || regionEnd > planeEnd)
        return kErrGeneral;
    const int64_t n = last - first + 1;
    heapT<double> times(n, false), values(n, false);
    if (times.count() != n || values.count() != n)
        return kErrNoMemory;
    for (int64_t i = 0; i < n; ++i)
        times.data()[i] = image.frameTimeSec(first + i);
    const int64_t regionPixels = w * h, regionBytes = regionPixels * int64_t(eb);
    // Every frame is read once (a frame of a sequence read from its file on demand costs a file
    // read each time its pixels are asked for).
    auto frameRegion = [&](int64_t i) -> const uint8_t* {
        const auto* p = static_cast<const uint8_t*>(image.rawDataPtr(first + i, channel, 0));
        return p ? p + offset : nullptr;
    };
    // The per-pixel fit needs every frame's pixels at once: they are used where they are stored
    // (nothing is copied), unless frames share one buffer (a sequence whose frames are read from
    // its file one at a time into one slot). A read that answers the address of the frame before
    // shows that it overwrote it: from then on every frame is copied as it comes in, and the frame
    // before is taken from the copy kept of the last frame read.
    std::vector<const uint8_t*> planes;
    heapT<uint8_t> copies, lastRead;
    if (perPixel) {
        planes.assign(size_t(n), nullptr);
        if (n > 1 && lastRead.resize(regionBytes, false) != 0)
            return kErrNoMemory;
        bool copying = false;
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t* p = frameRegion(i);
            if (!p)
                return kErrGeneral;
            if (!copying && i > 0 && p == planes[size_t(i - 1)]) {
                int64_t total = 0;
                if (__builtin_mul_overflow(regionBytes, n, &total) || copies.resize(total, false) != 0)
                    return kErrNoMemory;
                copying = true;
                uint8_t* before = copies.data() + (i - 1) * regionBytes;
                std::memcpy(before, lastRead.data(), size_t(regionBytes));
                planes[size_t(i - 1)] = before;
            }
            if (copying) {
                uint8_t* kept = copies.data() + i * regionBytes;
                std::memcpy(kept, p, size_t(regionBytes));
                planes[size_t(i)] = kept;
            } else {
                planes[size_t(i)] = p;
                if (i + 1 < n)
                    std::memcpy(lastRead.data(), p, size_t(regionBytes));
            }
        }
    }
    // The mean of each frame as it is read: no frame's pixels are needed after their sum. Every
    // frame of the range must have the channel (leading extra frames hold fewer planes).
    double* y = values.data();
    statusT result = 0;
    if (!perPixel)
        qvkernel::withSampleType(image.pixelType, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            const double scale = 1.0 / double(regionPixels);
            for (int64_t i = 0; i < n && result == 0; ++i) {
                const T* s = reinterpret_cast<const T*>(frameRegion(i));
                if (!s) {
                    result = kErrGeneral;
                    break;
                }
                double sum = 0;
                for (int64_t p = 0; p < regionPixels; ++p)
                    sum += double(s[p]);
                y[i] = sum * scale;
            }
        });
    if (result != 0)
        return result;

    const int64_t entries = perPixel ? w * h : 1;

    TimeCourseCursorReset cursorReset{progress && perPixel};
    heapT<float>* lists[3] = {&a, &b, &c};
    for (int k = 0; k < std::clamp(listCount, 0, 3); ++k)
        if (const statusT st = timeCourseList(*lists[k], entries, resize); st != 0)
            return st;
    // The fits write a and b of every entry, models 2 and 3 c as well: those lists must hold
    // them whatever the count given.
    const int written = model == 1 ? 2 : (model == 2 || model == 3) ? 3 : 0;
    for (int k = 0; k < written; ++k)
        if (lists[k]->count() < entries)
            return kErrGeneral;
    float unusedC = 0;
    auto cAt = [&](int64_t p) { return written == 3 ? c.data() + p : &unusedC; };
    if (success.count() != entries && success.resize(entries, false) != 0)
        return kErrNoMemory;

    if (!perPixel) {
        if (written > 0)
            fitTimeCourse(y, times.data(), n, model, resize, success.data(), a.data(), b.data(), cAt(0));
        return 0;
    }
    qvkernel::withSampleType(image.pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        timerT timer(500);
        int32_t cursor = 8011;
        if (progress && timeCourseCursor())
            timeCourseCursor()(cursor);
        for (int64_t p = 0; p < regionPixels; ++p) {
            for (int64_t i = 0; i < n; ++i)
                y[i] = double(reinterpret_cast<const T*>(planes[size_t(i)])[p]);
            if (progress) {
                if (timer.remaining() < 0) {
                    cursor = cursor == 8011 ? 8012 : 8011;
                    if (timeCourseCursor())
                        timeCourseCursor()(cursor);
                    timer = timerT(500);
                }
                if (commandPeriodDown()) {
                    result = kErrCancel;
                    return;
                }
            }
            if (written > 0)
                fitTimeCourse(y, times.data(), n, model, resize, success.data() + p, a.data() + p, b.data() + p,
                              cAt(p));
        }
    });
    return result;
}
