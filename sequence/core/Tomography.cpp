#include "sequence/core/Tomography.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

double TomographyRowRamp::at(int64_t row) const
{
    if (span == 0)
        return start;
    return start + double(row - from) * delta / double(span);
}

TomographySource tomographySource(SeqImageOnDisk* image)
{
    TomographySource s;
    if (!image)
        return s;
    s.zCount = std::max<int64_t>(1, image->zCount);
    int64_t lo = 0, hi = 0;
    image->ratio.dataFrameWindow(&lo, &hi);
    s.firstDataFrame = std::max<int64_t>(0, lo);
    s.frameCount = std::max<int64_t>(0, std::min(hi, image->frameCount - 1) - s.firstDataFrame + 1);
    s.currentPlane = image->currentZslice();
    s.currentFrame = image->currentFrame;
    s.binning = vec2<int>(std::max(1, image->binning.x), std::max(1, image->binning.y));
    const rectT<int> r = image->subRects.empty() ? image->fullRect : image->subRects[0];
    s.subregion0 = rectT<int>(r.o.x / s.binning.x, r.o.y / s.binning.y, r.s.x / s.binning.x, r.s.y / s.binning.y);
    // A sparse image keeps only its listed pixels in each plane: the section reads no further.
    s.pixelCount = image->isSparse() ? image->pixelsPerFrame()
                                     : int64_t(std::abs(s.subregion0.s.x)) * std::abs(s.subregion0.s.y);
    s.pixelType = image->pixelType;
    s.channels = image->chanN;
    s.name = image->windowTitle;
    s.pixelWidth = image->pixelSizeUm > 0 && std::isfinite(image->pixelSizeUm) ? double(image->pixelSizeUm) : 0.0;
    const double z = image->stored.zIntervalUm;
    s.zInterval = s.zCount >= 2 && z > 0 && std::isfinite(z) ? z : 0.0;
    s.scaleLength = image->scaleLength;
    return s;
}

namespace {

template <typename T>
void tomoSampleRow(T* dst, const T* src, const vec2<double>* pos, int64_t count, int64_t pixelCount,
                   vec2<double> shift, int64_t rowLength)
{
    const int64_t planeRows = rowLength > 0 ? pixelCount / rowLength : 0;
    auto at = [&](int64_t col, int64_t row) -> double {
        if (col < 0 || col >= rowLength || row < 0)
            return 0.0;
        // By the pixel's index: a plane of listed pixels may end within a row.
        const int64_t i = row * rowLength + col;
        return i < pixelCount ? double(src[i]) : 0.0;
    };
    // Where all four neighbours lie inside the plane (nearly every sample of a section) the
    // bounds tests, floor and saturation are not needed: for x, y >= 0 the integer conversion is
    // the floor, and a weighted mean of values of T with weights summing to 1 stays in T's range,
    // so the conversion truncates exactly as the saturating one does. The sum is the same
    // expression as below, so both paths give the same value.
    const double lastX = double(rowLength - 1), lastY = double(planeRows - 1);
    for (int64_t n = 0; n < count; ++n) {
        const double x = pos[n].x + shift.x, y = pos[n].y + shift.y;
        if (x >= 0 && y >= 0 && x < lastX && y < lastY) {
            const auto cx = int64_t(x), cy = int64_t(y);
            const double ax = x - double(cx), ay = y - double(cy);
            const T* q = src + cy * rowLength + cx;
            const double v = double(q[0]) * (1 - ax) * (1 - ay) + double(q[1]) * ax * (1 - ay) +
                             double(q[rowLength]) * (1 - ax) * ay + double(q[rowLength + 1]) * ax * ay;
            if constexpr (std::is_floating_point_v<T>)
                dst[n] = T(v);
            else
                dst[n] = T(int64_t(v));
            continue;
        }
        double v = 0;
        if (std::isfinite(x) && std::isfinite(y) && std::abs(x) < 1e15 && std::abs(y) < 1e15) {
            const double fx = std::floor(x), fy = std::floor(y);
            const double ax = x - fx, ay = y - fy;
            const auto cx = int64_t(fx), cy = int64_t(fy);
            v = at(cx, cy) * (1 - ax) * (1 - ay) + at(cx + 1, cy) * ax * (1 - ay) + at(cx, cy + 1) * (1 - ax) * ay +
                at(cx + 1, cy + 1) * ax * ay;
        }
        if constexpr (std::is_floating_point_v<T>)
            dst[n] = T(v);
        else
            dst[n] = saturatingTrunc<T>(v);
    }
}

// A section without tilt samples every plane at the same points: where a point's four
// neighbours lie inside the plane, its offset and weights are worked out once for all planes
// and channels instead of again in each. The weights are the ones the row sampling above uses,
// multiplied in the same order, so each sample comes out as it does there.
struct TomoTap {
    int64_t offset; // of the neighbour with the smaller coordinates, or -1 for a point near an edge
    double ax, ay, bx, by;
};

std::vector<TomoTap> tomoTaps(const vec2<double>* pos, int64_t count, int64_t pixelCount, int64_t rowLength)
{
    std::vector<TomoTap> taps(static_cast<size_t>(count));
    const int64_t planeRows = rowLength > 0 ? pixelCount / rowLength : 0;
    const double lastX = double(rowLength - 1), lastY = double(planeRows - 1);
    for (int64_t n = 0; n < count; ++n) {
        TomoTap& t = taps[size_t(n)];
        const double x = pos[n].x + 0.0, y = pos[n].y + 0.0;
        if (x >= 0 && y >= 0 && x < lastX && y < lastY) {
            const auto cx = int64_t(x), cy = int64_t(y);
            t.offset = cy * rowLength + cx;
            t.ax = x - double(cx);
            t.ay = y - double(cy);
            t.bx = 1 - t.ax;
            t.by = 1 - t.ay;
        } else {
            t.offset = -1;
        }
    }
    return taps;
}

template <typename T>
void tomoSampleTaps(T* dst, const T* src, const TomoTap* taps, const vec2<double>* pos, int64_t count,
                    int64_t pixelCount, int64_t rowLength)
{
    for (int64_t n = 0; n < count; ++n) {
        const TomoTap& t = taps[n];
        if (t.offset < 0) {
            tomoSampleRow(dst + n, src, pos + n, 1, pixelCount, vec2<double>(0, 0), rowLength);
            continue;
        }
        const T* q = src + t.offset;
        const double v = double(q[0]) * t.bx * t.by + double(q[1]) * t.ax * t.by + double(q[rowLength]) * t.bx * t.ay +
                         double(q[rowLength + 1]) * t.ax * t.ay;
        if constexpr (std::is_floating_point_v<T>)
            dst[n] = T(v);
        else
            dst[n] = T(int64_t(v));
    }
}

// Calls `sample` with the sample type of a pixel type (a null pointer of it); other types do
// nothing. The 12- and 14-bit types are stored as 16-bit words.
template <typename Sample>
void withSampleType(int pixelType, Sample&& sample)
{
    switch (pixelType) {
    case 1: sample(static_cast<uint8_t*>(nullptr)); break;
    case 7: sample(static_cast<int8_t*>(nullptr)); break;
    case 3: sample(static_cast<int16_t*>(nullptr)); break;
    case 2:
    case 4:
    case 5: sample(static_cast<uint16_t*>(nullptr)); break;
    case 6: sample(static_cast<float*>(nullptr)); break;
    default: break;
    }
}

void tomographySampleTaps(int pixelType, void* dst, const void* src, const TomoTap* taps, const vec2<double>* pos,
                          int64_t count, int64_t pixelCount, int64_t rowLength)
{
    withSampleType(pixelType, [&](auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        tomoSampleTaps(static_cast<T*>(dst), static_cast<const T*>(src), taps, pos, count, pixelCount, rowLength);
    });
}

} // namespace

void tomographyInterpolateRow(int pixelType, void* dst, const void* src, const vec2<double>* positions,
                              int64_t count, int64_t pixelCount, vec2<double> shift, int64_t rowLength)
{
    withSampleType(pixelType, [&](auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        tomoSampleRow(static_cast<T*>(dst), static_cast<const T*>(src), positions, count, pixelCount, shift, rowLength);
    });
}

statusT TomographySection::prepare(const TomographySource& src, vec2<double> p0, vec2<double> p1)
{
    if (src.zCount < 2 && src.frameCount < 2)
        return 256;
    const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const int32_t w = saturatingTrunc<int32_t>(len * 4.0);
    if (w < 1)
        return 256;
    zMode = src.zCount >= 2;
    tilted = zMode && pitchDegrees != 0;
    rowsPerPlane = std::max(1, rowsPerPlane);
    width = w;
    const int64_t n = zMode ? src.zCount : src.frameCount;
    rows = saturatingTrunc<int32_t>(double(tilted ? n * rowsPerPlane : n));
    binning = tilted ? vec2<int>(1, 1) : vec2<int>(1, rowsPerPlane);
    channels = src.channels;
    pixelType = src.pixelType;

    calibrated = src.pixelWidth > 0;
    const double pixelWidth = calibrated ? src.pixelWidth : 1.0;
    const bool zKnown = src.zCount >= 2 && src.zInterval > 0;
    scaleLength = src.scaleLength;
    umPerPixel = src.binning.x * pixelWidth * 0.25;
    rowSize = binning.y * (zKnown ? src.zInterval : -1.0) / rowsPerPlane;
    if (tilted) {
        const double h = rows;
        const double t = std::tan(pitchDegrees / 180.0 * M_PI);
        const double theta = std::atan2(p1.y - p0.y, p1.x - p0.x);
        const double m = double(std::min(src.zCount - 1, src.currentPlane));
        const double d = m * rowsPerSourcePlane();
        const vec2<double> s0(d * t * -std::sin(theta), d * t * std::cos(theta));
        const vec2<double> s1((h - d - 1) * t * std::sin(theta), (h - d - 1) * t * -std::cos(theta));
        edgeTop[0] = vec2<double>(p0.x + s0.x, p0.y + s0.y);
        edgeTop[1] = vec2<double>(p1.x + s0.x, p1.y + s0.y);
        edgeBottom[0] = vec2<double>(p0.x + s1.x, p0.y + s1.y);
        edgeBottom[1] = vec2<double>(p1.x + s1.x, p1.y + s1.y);
        rowSize /= std::abs(std::cos(pitchDegrees / 180.0 * M_PI));
        if (!(rowSize > 0))
            rowSize = 1.0;
        shiftX = {0, rows, s0.x, s1.x - s0.x};
        shiftY = {0, rows, s0.y, s1.y - s0.y};
    }
    aspect = -1;
    rowAspect = 1.0;
    if (zKnown) {
        rowAspect = rowSize / (binning.x * umPerPixel);
        if (!(rowAspect > 0) || !std::isfinite(rowAspect))
            rowAspect = 1.0;
        double a = rowSize / (binning.x * umPerPixel) * 100;
        a = a <= 1 ? 1 : (a > 10000 ? 10000 : a);
        aspect = saturatingTrunc<int32_t>(a);
    }
    title = QString("%1 (%2 %3)-(%4 %5)")
                .arg(src.name)
                .arg(saturatingTrunc<int64_t>(p0.x * src.binning.x))
                .arg(saturatingTrunc<int64_t>(p0.y * src.binning.y))
                .arg(saturatingTrunc<int64_t>(p1.x * src.binning.x))
                .arg(saturatingTrunc<int64_t>(p1.y * src.binning.y));
    return 0;
}

vec2<int64_t> TomographySection::currentPlaneBand(const TomographySource& src) const
{
    if (!zMode)
        return vec2<int64_t>(0, 0);
    const int64_t m = std::min(src.zCount - 1, src.currentPlane);
    const int64_t k = rowsPerSourcePlane();
    return vec2<int64_t>(m * k * binning.y, (m * k + k) * binning.y);
}

statusT TomographySection::resample(SeqImageOnDisk* source, vec2<double> p0, vec2<double> p1)
{
    const TomographySource src = tomographySource(source);
    if (!source)
        return 256;
    const statusT st = prepare(src, p0, p1);
    if (st != 0)
        return st;
    const size_t bytes = SeqImageOnDisk::pixelTypeBytes(pixelType);
    if (bytes == 0)
        return 270;
    try {
        data.assign(size_t(channels) * size_t(rows) * size_t(width) * bytes, 0);
    } catch (const std::bad_alloc&) {
        data.clear();
        return -108;
    }
    // Positions relative to the corner of sub-region 0 with the smaller coordinates.
    const rectT<int>& r = src.subregion0;
    const vec2<double> origin(std::min(r.o.x, r.o.x + r.s.x), std::min(r.o.y, r.o.y + r.s.y));
    const vec2<double> a(p0.x - origin.x, p0.y - origin.y), b(p1.x - origin.x, p1.y - origin.y);
    std::vector<vec2<double>> positions(static_cast<size_t>(width));
    for (int32_t i = 0; i < width; ++i)
        positions[size_t(i)] = vec2<double>(a.x + (b.x - a.x) * i / width, a.y + (b.y - a.y) * i / width);
    const int64_t rowLength = std::abs(r.s.x);
    const int64_t k = rowsPerSourcePlane();
    std::vector<TomoTap> taps;
    if (!tilted) {
        try {
            taps = tomoTaps(positions.data(), width, src.pixelCount, rowLength);
        } catch (const std::bad_alloc&) {
            data.clear();
            return -108;
        }
    }
    for (int64_t c = 0; c < channels; ++c) {
        for (int64_t row = 0; row < rows; ++row) {
            const void* plane = zMode ? source->rawDataPtr(src.currentFrame, c, row / k)
                                      : source->rawDataPtr(src.firstDataFrame + row, c, 0);
            uint8_t* dst = data.data() + ((size_t(c) * size_t(rows) + size_t(row)) * size_t(width)) * bytes;
            if (!plane)
                continue;
            if (!tilted) {
                tomographySampleTaps(pixelType, dst, plane, taps.data(), positions.data(), width, src.pixelCount,
                                     rowLength);
                continue;
            }
            const vec2<double> shift(shiftX.at(row), shiftY.at(row));
            tomographyInterpolateRow(pixelType, dst, plane, positions.data(), width, src.pixelCount, shift,
                                     rowLength);
        }
    }
    return 0;
}

statusT tomographyFillImage(const TomographySection& s, SeqImageOnDisk& image)
{
    const size_t bytes = SeqImageOnDisk::pixelTypeBytes(s.pixelType);
    const size_t planeBytes = size_t(std::max(0, s.width)) * size_t(std::max(0, s.rows)) * bytes;
    const int64_t channels = std::max<int64_t>(1, s.channels);
    if (s.width < 1 || s.rows < 1 || bytes == 0 || s.data.size() < size_t(channels) * planeBytes)
        return 256;
    const vec2<int> bin(std::max(1, s.binning.x), std::max(1, s.binning.y));
    const rectT<int> area(0, 0, s.width * bin.x, s.rows * bin.y);
    const bool sameLayout = image.dataLoaded && image.pixelType == s.pixelType && image.chanN == channels &&
                            image.frameCount == 1 && std::max<int64_t>(1, image.zCount) == 1 &&
                            image.binning.x == bin.x && image.binning.y == bin.y && image.fullRect.o.x == 0 &&
                            image.fullRect.o.y == 0 && image.fullRect.s.x == area.s.x && image.fullRect.s.y == area.s.y;
    const auto fill = [&](SeqImageOnDisk* im) -> statusT {
        for (int64_t c = 0; c < channels; ++c) {
            void* d = im->rawDataPtr(0, c, 0);
            if (!d || im->planeBytes() < planeBytes)
                return kErrNoMemory;
            std::memcpy(d, s.data.data() + size_t(c) * planeBytes, planeBytes);
        }
        return 0;
    };
    if (!image.dataLoaded) {
        // The first picture: the document made with its display range from the data.
        if (const statusT st = image.setupNewImage(bin, s.pixelType, s.width, s.rows, channels, 1, 1, fill, nullptr, 0);
            st != 0)
            return st;
    } else {
        if (!sameLayout) {
            // Another line length or tilt: new storage, the display settings as they are.
            if (image.pixelType != s.pixelType)
                image.setDtype(s.pixelType, false);
            image.resetImageArea(area, area, bin);
            image.setChanN(channels);
            image.setFrameCount(1);
            image.zCount = 1;
            image.currentFrame = 0;
            image.currentZ = 0;
            image.windowRect.s = vec2<double>(s.width, s.rows);
            if (const statusT st = image.clearData(); st != 0)
                return st;
        }
        if (const statusT st = fill(&image); st != 0)
            return st;
        image.setDataLoaded(true);
    }
    image.stored.zIntervalUm = -1;
    if (s.aspect > 0)
        image.stored.yRatio = int16_t(std::min<int32_t>(s.aspect, 10000));
    // Columns a quarter of a source pixel apart along the line; each row as tall as the source's
    // planes are apart (its share of it with the tilt's rows), exactly, for the exports.
    image.pixelSizeUm = s.calibrated ? float(s.umPerPixel) : 0.0f;
    image.pixelAspectRatio = s.rowAspect / std::max(1, s.binning.y);
    image.scaleLength = s.scaleLength;
    image.windowTitle = s.title;
    return 0;
}
