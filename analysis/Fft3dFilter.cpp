#include "analysis/Fft3dFilter.h"

#include "analysis/fft3dT.h"
#include "core/longWork.h"

#include "analysis/QVfftwf.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/dispParamsCopy.h"
#include "analysis/volumePixels.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The squared frequency index of element i on an axis of length n: |k| = min(i, n - i). On an
// odd length the element (n - 1) / 2 is frequency +(n - 1) / 2, the mirror of n - i; counting it
// as (n + 1) / 2 cleared one of the pair and kept the other, which left half the component.
int64_t fft3dFreq2(int64_t i, int64_t n)
{
    const int64_t k = std::min(i, n - i);
    return k * k;
}

// Inner and outer coefficients of band b on axis a; 0 when the axis does not bound the band.
void fft3dBandCoefficients(const FFT3DfilterParam& p, int b, int a, int64_t N, double* cin, double* cout)
{
    const bool fromX = a == 1 && (b == 0 ? p.yBand1FromX : p.yBand2FromX);
    const FFT3DBand& band = p.axis[fromX ? 0 : a].bands[b];
    *cin = *cout = 0;
    if (!band.enabled)
        return;
    const double lo = std::min(band.from, band.to), hi = std::max(band.from, band.to);
    const double rin = std::max(0.5 / double(N), 0.5 * double(N) * lo);
    const double rout = std::max(0.5 / double(N), 0.5 * double(N) * hi);
    *cin = 1 / (rin * rin);
    *cout = 1 / (rout * rout);
}

} // namespace

FFT3DfilterParam& lastFFT3DParam()
{
    static FFT3DfilterParam p;
    return p;
}

Fft3dAxisSize fft3dAxisSize(int64_t n, bool powerOfTwo, bool pad)
{
    Fft3dAxisSize s;
    s.n = std::max<int64_t>(n, 1);
    s.N = s.n;
    if (powerOfTwo && s.n > 1) {
        int64_t P = 1;
        while (P * 2 <= s.n)
            P *= 2;
        if (s.n > P) {
            if (pad) {
                s.N = 2 * P;
                s.o = (2 * P - s.n) / 2;
            } else
                s.N = P;
        }
    }
    s.e = std::min(s.n, s.N);
    return s;
}

statusT fft3dFilterVolume(const float* src, int64_t nx, int64_t ny, int64_t nz, const FFT3DfilterParam& param,
                          std::vector<float>& out, Fft3dAxisSize size[3])
{
    const int64_t n[3] = {nx, ny, nz};
    int64_t N[3];
    for (int a = 0; a < 3; ++a) {
        size[a] = fft3dAxisSize(n[a], param.powerOfTwo, param.axis[a].pad);
        N[a] = size[a].N;
        if (N[a] > INT_MAX / 2)
            return kErrNoMemory;
    }
    const Fft3dAxisSize &X = size[0], &Y = size[1], &Z = size[2];
    // More than 2^31 complex values (16 GB) is more than a lab machine holds.
    const int64_t count = N[0] * N[1] * N[2];
    if (count > (int64_t(1) << 31) || (src == nullptr && count > 0))
        return kErrNoMemory;
    QVfftwf::Complex cube(count);
    if (!cube.data())
        return kErrNoMemory;
    std::memset(cube.data(), 0, sizeof(fftwf_complex) * size_t(count));
    auto* c = reinterpret_cast<fftwf_complex*>(cube.data());
    auto at = [&](int64_t x, int64_t y, int64_t z) { return (z * N[1] + y) * N[0] + x; };
    for (int64_t k = 0; k < Z.e; ++k)
        for (int64_t y = 0; y < Y.e; ++y)
            for (int64_t x = 0; x < X.e; ++x)
                c[at(x + X.o, y + Y.o, k + Z.o)][0] = src[(k * ny + y) * nx + x];
    if (const statusT st = fftComplexCube(&c[0][0], N[0], N[1], N[2], true); st != 0)
        return st;

    try {
        out.assign(size_t(X.e * Y.e * Z.e), 0.0f);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    if (param.spectrum) {
        // The zero frequency at (Nx/2, Ny/2, Nz/2), read from the cube's first element on.
        for (int64_t k = 0; k < Z.e; ++k)
            for (int64_t y = 0; y < Y.e; ++y)
                for (int64_t x = 0; x < X.e; ++x) {
                    // Frequency i - n / 2 at position i: the zero frequency in the middle, the
                    // frequencies in order on an odd length too.
                    const fftwf_complex& v = c[at(halfShiftedIndex(x, N[0]), halfShiftedIndex(y, N[1]),
                                                  halfShiftedIndex(k, N[2]))];
                    out[size_t((k * Y.e + y) * X.e + x)] = std::sqrt(v[0] * v[0] + v[1] * v[1]);
                }
        return 0;
    }

    double cin[2][3], cout[2][3];
    for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 3; ++a)
            fft3dBandCoefficients(param, b, a, N[a], &cin[b][a], &cout[b][a]);
    for (int64_t l = 0; l < N[2]; ++l) {
        const double ql = double(fft3dFreq2(l, N[2]));
        for (int64_t j = 0; j < N[1]; ++j) {
            const double qj = double(fft3dFreq2(j, N[1]));
            for (int64_t i = 0; i < N[0]; ++i) {
                const double qi = double(fft3dFreq2(i, N[0]));
                for (int b = 0; b < 2; ++b) {
                    const double sin = qi * cin[b][0] + qj * cin[b][1] + ql * cin[b][2];
                    const double sout = qi * cout[b][0] + qj * cout[b][1] + ql * cout[b][2];
                    if (sin > 1 && sout < 1) {
                        fftwf_complex& v = c[at(i, j, l)];
                        v[0] = v[1] = 0;
                        break;
                    }
                }
            }
        }
    }
    if (const statusT st = fftComplexCube(&c[0][0], N[0], N[1], N[2], false); st != 0)
        return st;
    for (int64_t k = 0; k < Z.e; ++k)
        for (int64_t y = 0; y < Y.e; ++y)
            for (int64_t x = 0; x < X.e; ++x)
                out[size_t((k * Y.e + y) * X.e + x)] = c[at(x + X.o, y + Y.o, k + Z.o)][0];
    return 0;
}

QString fft3dFilterComment(const FFT3DfilterParam& param)
{
    QString text = QStringLiteral("FFT cutoff: ");
    for (const FFT3DAxis& a : param.axis)
        for (const FFT3DBand& b : a.bands)
            text += b.enabled ? QString::asprintf("(%.2f-%.2f)", b.from * 100, b.to * 100) : QStringLiteral("(-)");
    return text;
}

int64_t fft3dRegularFrames(const SeqImageOnDisk& source)
{
    if (const auto* off = dynamic_cast<const SeqImageOffline*>(&source))
        return std::max<int64_t>(off->regularFrameCount(), 1);
    return std::max<int64_t>(source.frameCount - source.leadingExtraFrames(), 1);
}

statusT fft3dSourceExtent(SeqImageOnDisk& source, const FFT3DfilterParam& param, int64_t* nx, int64_t* ny,
                          int64_t* nz, int32_t* firstPixel, int32_t* rowLength, int32_t* subregion)
{
    int32_t first = 0, row = 0, region = 0;
    int64_t w = 0, h = 0;
    const int32_t roi = source.selectedRoiIndex();
    if (param.roiOnly && roi >= 0) {
        rectT<int> r;
        if (const statusT st = source.locateRoiInFrame(roi, source.currentFrame, &region, &first, &r, &row); st != 0)
            return st;
        w = std::abs(int64_t(r.s.x));
        h = std::abs(int64_t(r.s.y));
    } else {
        const rectT<int> r = source.subregionRect(0);
        w = std::abs(int64_t(r.s.x));
        h = std::abs(int64_t(r.s.y));
        row = int32_t(w);
    }
    *nx = std::max<int64_t>(w, 1);
    *ny = std::max<int64_t>(h, 1);
    *nz = !param.volume ? 1 : source.zCount >= 2 ? source.zCount : fft3dRegularFrames(source);
    if (firstPixel)
        *firstPixel = first;
    if (rowLength)
        *rowLength = row;
    if (subregion)
        *subregion = std::max(region, 0);
    return 0;
}

statusT fft3DFilter(SeqImageOnDisk& source, const FFT3DfilterParam& param, SeqImageOnDisk* destination)
{
    if (source.isSparse())
        return 270;
    int64_t nx = 1, ny = 1, nz = 1;
    int32_t first = 0, row = 0, region = 0;
    if (const statusT st = fft3dSourceExtent(source, param, &nx, &ny, &nz, &first, &row, &region); st != 0)
        return st;
    // Only the planes and pixels that reach the cube are read.
    Fft3dAxisSize reach[3];
    const int64_t n[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a)
        reach[a] = fft3dAxisSize(n[a], param.powerOfTwo, param.axis[a].pad);
    if (nx * ny * reach[2].e > (int64_t(1) << 31))
        return kErrNoMemory;
    std::vector<float> volume;
    try {
        volume.assign(size_t(nx * ny * nz), 0.0f);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    const int64_t zLast = std::max<int64_t>(source.zCount - 1, 0);
    const int64_t zNow = std::min(source.currentZslice(), zLast);
    const int64_t lead = source.leadingExtraFrames();
    for (int64_t k = 0; k < reach[2].e; ++k) {
        int64_t frame = source.currentFrame, z = zNow;
        if (param.volume && source.zCount >= 2)
            z = k;
        else if (param.volume)
            frame = k + lead;
        // The offset and row length are those of the ROI's sub-region, so its plane is read.
        const void* plane = source.frameData(frame, 0, region, z, 0, false, nullptr);
        if (!plane)
            continue;
        for (int64_t y = 0; y < reach[1].e; ++y) {
            float* dst = volume.data() + (k * ny + y) * nx;
            const int64_t off = int64_t(first) + y * int64_t(row);
            storedPixelsAsFloat(source.pixelType, plane, off, reach[0].e, dst);
        }
    }
    std::vector<float> values;
    Fft3dAxisSize size[3];
    // Off the main thread, so that Command-period reaches it; a cancelled run changes nothing.
    if (const statusT st = runLongWork([&] { return fft3dFilterVolume(volume.data(), nx, ny, nz, param, values, size); });
        st != 0)
        return st;
    volume = std::vector<float>();

    std::unique_ptr<SeqImageOffline> fresh;
    SeqImageOnDisk* result = destination;
    if (!result) {
        fresh = std::make_unique<SeqImageOffline>();
        result = fresh.get();
    }
    const int64_t ex = size[0].e, ey = size[1].e, ez = size[2].e;
    const vec2<int> bin = source.binning;
    result->setDtype(BioImage::kPixelFloat, true);
    const rectT<int> area(0, 0, int(ex * bin.x), int(ey * bin.y));
    result->resetImageArea(area, area, bin);
    result->setChanN(1);
    result->zCount = 1;
    result->setFrameCount(ez);
    if (const statusT st = result->clearData(); st != 0)
        return st;
    if (!result->data.data() || result->data.count() < int64_t(values.size() * sizeof(float)))
        return kErrNoMemory;
    std::memcpy(result->data.data(), values.data(), values.size() * sizeof(float));
    result->timeStamps.assign(size_t(ez), 0);
    for (int64_t k = 0; k < ez; ++k)
        if (const uint32_t* t = source.frameTimeStamp(k))
            result->timeStamps[size_t(k)] = *t;
    result->setDataLoaded(true);
    result->pixelSizeUm = source.pixelSizeUm;
    copyDispParamsTo(source, *result);
    result->magnification = source.magnification;
    if (param.spectrum) {
        // Magnitudes are far outside the source's pixel range: show them whole.
        vec2<double> range = result->frameMinMax(0, 0, 0, false);
        result->curDispRecord->dataMin = range.x;
        result->curDispRecord->dataMax = range.y;
        result->setDispRange(range);
    }
    statusT status = 0;
    if (fresh) {
        rectT<double> place = source.windowRect;
        place.o.x += 50;
        place.o.y += 50;
        status = result->openWindow(1, QStringLiteral("FFT filtered"), &place, 1, -1, 0);
    }
    result->setNeedsRedisplay();
    result->setComment(fft3dFilterComment(param).toUtf8().left(127).constData());
    if (fresh && status == 0)
        fresh.release()->handToItsWindow();
    return status;
}
