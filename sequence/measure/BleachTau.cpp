#include "sequence/measure/BleachTau.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "fitting/curveFit.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// The sum of `count` pixels from index `from` of a plane of the given pixel type; 0 for a type
// the image does not store.
double bleachPixelSum(const void* plane, int pixelType, int64_t from, int64_t count)
{
    double sum = 0;
    auto add = [&](const auto* p) {
        for (int64_t i = from; i < from + count; ++i)
            sum += double(p[i]);
    };
    switch (pixelType) {
    case 1: add(static_cast<const uint8_t*>(plane)); break;
    case 2:
    case 4:
    case 5: add(static_cast<const uint16_t*>(plane)); break;
    case 3: add(static_cast<const int16_t*>(plane)); break;
    case 6: add(static_cast<const float*>(plane)); break;
    case 7: add(static_cast<const int8_t*>(plane)); break;
    default: break;
    }
    return sum;
}

// Both ends inside 0 .. n - 1 (only 0 when n < 2) and at least two entries.
bool bleachRangeOk(int64_t first, int64_t last, int64_t n)
{
    const int64_t top = n >= 2 ? n - 1 : 0;
    return first >= 0 && last >= 0 && first <= top && last <= top && first < last;
}

// The mean of ROI `roi` over its rectangle in the frame's corrected plane (the measurements'
// mean when they are installed); false when the ROI does not lie in the first sub-region.
bool bleachRoiMean(SeqImageOnDisk& image, int64_t frame, int roi, int channel, const void* plane, double* mean)
{
    if (SeqImage::hooks().roiMeanOfFrameCore) {
        *mean = double(SeqImage::hooks().roiMeanOfFrameCore(&image, frame, roi, channel, plane, image.pixelType));
        return true;
    }
    int32_t region = -1, firstPixel = 0, rowLength = 0;
    rectT<int> r;
    if (image.locateRoiInFrame(roi, frame, &region, &firstPixel, &r, &rowLength) != 0 || region != 0)
        return false;
    const int64_t w = std::abs(r.s.x), h = std::abs(r.s.y);
    if (w < 1 || h < 1 || firstPixel < 0 || rowLength < w)
        return false;
    double sum = 0;
    for (int64_t y = 0; y < h; ++y)
        sum += bleachPixelSum(plane, image.pixelType, firstPixel + y * rowLength, w);
    *mean = sum / double(w * h);
    return true;
}

// The times and values of a fit, n of each; false when memory runs out.
bool bleachSizeSamples(std::vector<double>& t, std::vector<double>& y, int64_t n)
{
    try {
        t.resize(size_t(n));
        y.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

statusT seqFrameBleachSamples(SeqImageOnDisk& image, int64_t first, int64_t last, int channel, int roi,
                              std::vector<double>* timesMs, std::vector<double>* values)
{
    if (!timesMs || !values || !bleachRangeOk(first, last, image.frameCount) || channel < 0 ||
        channel >= image.channelCount())
        return kErrGeneral;
    const int64_t n = last - first + 1;
    std::vector<double>& t = *timesMs;
    std::vector<double>& y = *values;
    if (!bleachSizeSamples(t, y, n))
        return kErrNoMemory;
    const rectT<int> region = image.subregionRect(0);
    const int64_t pixels = int64_t(std::abs(region.s.x)) * std::abs(region.s.y);
    for (int64_t k = 0; k < n; ++k) {
        const int64_t f = first + k;
        const void* plane = image.frameData(f, channel, 0, -1, 0, false, nullptr);
        double value = 0;
        if (plane) {
            if (roi < 0)
                value = bleachPixelSum(plane, image.pixelType, 0, pixels);
            else if (!bleachRoiMean(image, f, roi, channel, plane, &value))
                value = 0;
        }
        t[size_t(k)] = image.frameTimeSec(f);   // in ms
        y[size_t(k)] = value;
    }
    return 0;
}

statusT seqFrameBleachTau(SeqImageOnDisk& image, double* tauSec, int64_t first, int64_t last, int channel, int roi)
{
    if (!tauSec)
        return kErrGeneral;
    std::vector<double> t, y;
    if (const statusT st = seqFrameBleachSamples(image, first, last, channel, roi, &t, &y); st != 0)
        return st;
    const int64_t n = int64_t(y.size());
    double p[3] = {0, 0, 0}, rms = 0;
    if (curveFit(t.data(), y.data(), n, p, 2, true, &rms) != 0 || !(p[2] != 0) || !std::isfinite(p[2]))
        return kErrNotSupported;
    *tauSec = (-1.0 / p[2]) / 1000.0;
    return 0;
}

statusT seqLineBleachTau(SeqImageOnDisk& image, double* tauSec, int64_t frame, int64_t first, int64_t last, int channel,
                         int roi)
{
    const rectT<int> region = image.subregionRect(0);
    const int64_t width = std::abs(region.s.x), lines = std::abs(region.s.y);
    if (!tauSec || frame < 0 || frame >= std::max<int64_t>(image.frameCount, 1) || !bleachRangeOk(first, last, lines) ||
        channel < 0 || channel >= image.channelCount())
        return kErrGeneral;
    int64_t x0 = 0, span = width;
    if (roi >= 0) {
        const rectT<int> r = seqImageRoiRectInt(&image, roi, -1);
        const int bin = std::max(1, image.binning.x);
        x0 = r.o.x / bin;
        span = std::abs(r.s.x) / bin;
    }
    // Only the part of the span inside the line is summed.
    const int64_t from = std::max<int64_t>(x0, 0), to = std::min<int64_t>(x0 + span, width);
    const int64_t n = last - first + 1;
    std::vector<double> t, y;
    if (!bleachSizeSamples(t, y, n))
        return kErrNoMemory;
    const void* plane = image.frameData(frame, channel, 0, -1, 0, false, nullptr);
    // The lines are one line time apart, the time the scan's readouts and its line FRAP fit take
    // them at, so the constant is in the time the fit runs on. The frame interval is no line
    // time: a recorded scan's is the time of its whole frame of lines, a lapse interval set by
    // the user leaves the scan's line times as they are, and a TIFF has none at all.
    const double lineMs = image.lineScanLineMs();
    for (int64_t k = 0; k < n; ++k) {
        const int64_t l = first + k;
        t[size_t(k)] = double(k) * lineMs;
        y[size_t(k)] = plane && to > from ? bleachPixelSum(plane, image.pixelType, l * width + from, to - from) : 0;
    }
    double p[2] = {y[0], -1.0 / (double(n) * lineMs)}, rms = 0;
    if (!std::isfinite(p[1]) || curveFit(t.data(), y.data(), n, p, 1, false, &rms) != 0 || !(p[1] != 0) ||
        !std::isfinite(p[1]))
        return kErrNotSupported;
    *tauSec = (-1.0 / p[1]) / 1000.0;
    return 0;
}
