#include "sequence/core/ForegroundDetection.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cmath>
#include <new>

statusT AvgBackgroundModel::allocate(int width, int height)
{
    n_ = int64_t(std::max(0, width)) * std::max(0, height);
    const size_t values = size_t(n_) * 3;
    try {
        for (std::vector<float>* v : {&average_, &difference_, &previous_, &high_, &low_})
            v->assign(values, 0.0f);
    } catch (const std::bad_alloc&) {
        n_ = 0;
        return kErrNoMemory;
    }
    count = 0.00001f;
    return 0;
}

void AvgBackgroundModel::accumulate(const float* frame)
{
    const size_t values = size_t(n_) * 3;
    if (!skipFirst) {
        for (size_t i = 0; i < values; ++i) {
            average_[i] += frame[i];
            difference_[i] += std::abs(frame[i] - previous_[i]);
        }
        count += 1.0f;
    }
    skipFirst = false;
    std::copy(frame, frame + values, previous_.begin());
}

void AvgBackgroundModel::createModels()
{
    const size_t values = size_t(n_) * 3;
    for (size_t i = 0; i < values; ++i) {
        average_[i] /= count;
        difference_[i] = difference_[i] / count + 1.0f;
        high_[i] = average_[i] + difference_[i] * highScale;
        low_[i] = average_[i] - difference_[i] * lowScale;
    }
}

void AvgBackgroundModel::backgroundDiff(const float* frame, uint8_t* mask) const
{
    for (int64_t p = 0; p < n_; ++p) {
        bool inside = false;
        for (int c = 0; c < 3; ++c) {
            const size_t i = size_t(p) * 3 + size_t(c);
            inside = inside || (frame[i] >= low_[i] && frame[i] < high_[i]);
        }
        mask[p] = inside ? 0 : 255;
    }
}

namespace {

template <class T>
void fgSpread(const void* in, float* out, int64_t n)
{
    const T* s = static_cast<const T*>(in);
    for (int64_t i = 0; i < n; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = float(s[i]);
}

bool fgSpreadFrame(int type, const void* in, float* out, int64_t n)
{
    switch (type) {
    case BioImage::kPixelU8: fgSpread<uint8_t>(in, out, n); return true;
    case BioImage::kPixelS8: fgSpread<int8_t>(in, out, n); return true;
    case BioImage::kPixelS16: fgSpread<int16_t>(in, out, n); return true;
    case BioImage::kPixelFloat: fgSpread<float>(in, out, n); return true;
    case BioImage::kPixelU16: case BioImage::kPixel12Bit: case BioImage::kPixel14Bit:
        fgSpread<uint16_t>(in, out, n);
        return true;
    default: return false;
    }
}

} // namespace

statusT detectForeground(SeqImageOnDisk* image, ForegroundResult* result)
{
    if (!image || !result)
        return kErrGeneral;
    const int64_t first = image->currentFrame;
    const int64_t last = std::min(first + 30, image->frameCount - 1);
    if (last - first < 10)
        return kErrGeneral;
    const int type = image->pixelType;
    const bool known = type == BioImage::kPixelU8 || type == BioImage::kPixelS8 || type == BioImage::kPixelS16 ||
                       type == BioImage::kPixelFloat || type == BioImage::kPixelU16 ||
                       type == BioImage::kPixel12Bit || type == BioImage::kPixel14Bit;
    if (!known)
        return kErrNotSupported;
    const rectT<int> R = image->subregionRect(0);
    const int w = std::abs(R.s.x), h = std::abs(R.s.y);
    const int64_t n = int64_t(w) * h;
    if (n < 1)
        return kErrGeneral;
    AvgBackgroundModel model;
    if (const statusT st = model.allocate(w, h); st != 0)
        return st;
    std::vector<float> frame;
    try {
        frame.resize(size_t(n) * 3);
        result->mask.assign(size_t(n), 255);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    auto load = [&](int64_t f) {
        const void* data = image->frameData(f, 0, 0, -1, 0, false, nullptr);
        return data && fgSpreadFrame(type, data, frame.data(), n);
    };
    for (int64_t f = first; f <= last; ++f) {
        if (!load(f))
            return kErrGeneral;
        model.accumulate(frame.data());
    }
    model.createModels();
    if (!load(last))
        return kErrGeneral;
    model.backgroundDiff(frame.data(), result->mask.data());
    result->width = w;
    result->height = h;
    result->firstFrame = first;
    result->lastFrame = last;
    return 0;
}
