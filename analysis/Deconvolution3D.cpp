#include "analysis/Deconvolution3D.h"

#include "analysis/QVfftwf.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/dispatch/qvDispatch.h"
#include "analysis/volumePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

template <class T>
void deconvWritePlane(const float* in, int64_t n, void* plane, double lo, double hi)
{
    T* p = static_cast<T*>(plane);
    for (int64_t i = 0; i < n; ++i) {
        const double v = std::trunc(double(in[i]));
        // NaN stores as 0 rather than an undefined conversion.
        p[i] = v >= lo ? (v <= hi ? T(v) : T(hi)) : T(lo > 0 || std::isnan(v) ? 0 : lo);
    }
}

float deconvSumBackwards(const float* v, int64_t n)
{
    float s = 0;
    for (int64_t i = n - 1; i >= 0; --i)
        s += v[i];
    return s;
}

// One ML step: out = in × (K ⊛ (O / (K ⊛ in))), rescaled to the observed sum S.
statusT mlIteration(const float* O, const float* in, const QVfftwf::Complex& otf, float* t1, float* t2, float* out,
                    float S, int W, int H, int D)
{
    const int64_t n = int64_t(W) * H * D;
    if (const statusT st = convolveOtf(W, H, D, in, otf, t1); st != 0)
        return st;
    // The model is of counts, at or above 0: data below 0 (noise about a subtracted background)
    // count as 0 and the estimate is kept at or above 0. A negative observation made the ratio
    // negative, and the estimate then ran away to large negative values within a few iterations.
    for (int64_t i = 0; i < n; ++i)
        t1[i] = std::abs(double(t1[i])) < 1e-5 || !(O[i] > 0) ? 0.0f : O[i] / t1[i];
    if (const statusT st = convolveOtf(W, H, D, t1, otf, t2); st != 0)
        return st;
    if (out != in)
        std::memcpy(out, in, size_t(n) * sizeof(float));
    for (int64_t i = 0; i < n; ++i)
        out[i] = std::max(0.0f, out[i] * t2[i]);
    const float T = deconvSumBackwards(out, n);
    if (!(T > 0))
        return 0;
    const float f = S / T;
    for (int64_t i = 0; i < n; ++i)
        out[i] *= f;
    return 0;
}

} // namespace

std::vector<float> deconvGaussianKernel(double sigmaPx, double sigmaZpx)
{
    if (!(sigmaPx > 0) || !(sigmaZpx > 0) || !std::isfinite(sigmaPx) || !std::isfinite(sigmaZpx))
        return {};
    const int n = kDeconvKernelSize, h = n / 2;
    std::vector<float> k(size_t(n) * n * n);
    const float ax = float(1.0 / (sigmaPx * sigmaPx)), az = float(1.0 / (sigmaZpx * sigmaZpx));
    float sum = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int dx = x - h, dy = y - h, dz = z - h;
                // The support is −15 … 15 on each axis, symmetric about the peak: the first
                // plane (−16) has no mirror at +16 and would shift the blur by half a voxel.
                if (dx == -h || dy == -h || dz == -h) {
                    k[size_t((z * n + y) * n + x)] = 0.0f;
                    continue;
                }
                const float v = std::exp(-0.5f * (float(dx * dx + dy * dy) * ax + float(dz * dz) * az));
                k[size_t((z * n + y) * n + x)] = v;
                sum += v;
            }
    const double scale = 1.0 / double(sum);
    for (float& v : k)
        v = float(double(v) * scale);
    return k;
}

void placeWrapped(float* dst, int64_t W, int64_t H, int64_t D, const float* src, int64_t sw, int64_t sh, int64_t sd,
                  int64_t ox, int64_t oy, int64_t oz, float fill, int64_t z)
{
    auto wrap = [](int64_t v, int64_t n) { return ((v % n) + n) % n; };
    const int64_t sz = wrap(z - oz, D);
    float* plane = dst + z * W * H;
    for (int64_t y = 0; y < H; ++y) {
        float* row = plane + y * W;
        const int64_t sy = wrap(y - oy, H);
        if (sz >= sd || sy >= sh) {
            std::fill(row, row + W, fill);
            continue;
        }
        const float* srow = src + (sz * sh + sy) * sw;
        for (int64_t x = 0; x < W; ++x) {
            const int64_t sx = wrap(x - ox, W);
            row[x] = sx < sw ? srow[sx] : fill;
        }
    }
}

statusT mlDeconvolve(float* R, const float* O, float* K, int W, int H, int D, int iterations,
                     const std::function<bool()>& keepGoing)
{
    const int64_t n = int64_t(W) * H * D;
    QVfftwf::Complex otf(int64_t(W / 2 + 1) * H * D);
    if (!otf.data())
        return kErrNoMemory;
    if (const statusT st = fftwRealSpectrum(W, H, D, K, otf); st != 0)
        return st;
    if (iterations < 1)
        return 0;
    QVfftwf::Real E(n), T1(n), T2(n);
    if (!E.data() || !T1.data() || !T2.data())
        return kErrNoMemory;
    // The estimate's sum is held at the observed sum (noise about a subtracted background adds
    // up to about nothing); a sum below 0 holds no counts.
    const float S = std::max(0.0f, deconvSumBackwards(O, n));
    for (int i = 1; i <= iterations; ++i) {
        if (keepGoing && !keepGoing())
            return kErrCancel;
        const float* in = i == 1 ? O : E.data();
        float* out = i == iterations ? R : E.data();
        if (const statusT st = mlIteration(O, in, otf, T1.data(), T2.data(), out, S, W, H, D); st != 0)
            return st;
    }
    return 0;
}

statusT padAndDeconvolve(const float* input, int64_t w, int64_t h, int64_t Z, const std::vector<float>& kernel,
                         int kw, int kh, int kd, int iterations, float* output,
                         const std::function<bool()>& keepGoing)
{
    const int64_t W = w + kw, H = h + kh, D = Z + kd;
    // FFTW takes int sizes; more than 2^31 floats a volume is beyond a lab machine.
    if (W > INT32_MAX || H > INT32_MAX || D > INT32_MAX || W * H * D > (int64_t(1) << 31) ||
        int64_t(kernel.size()) < int64_t(kw) * kh * kd)
        return kErrNoMemory;
    const int64_t n = W * H * D;
    QVfftwf::Real O(n), K(n), R(n);
    if (!O.data() || !K.data() || !R.data())
        return kErrNoMemory;
    std::memset(R.data(), 0, size_t(n) * sizeof(float));
    dispatch_apply(size_t(D), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t z) {
        placeWrapped(O.data(), W, H, D, input, w, h, Z, 0, 0, 0, 0, int64_t(z));
        placeWrapped(K.data(), W, H, D, kernel.data(), kw, kh, kd, -kw / 2, -kh / 2, -kd / 2, 0, int64_t(z));
    });
    const statusT st = mlDeconvolve(R.data(), O.data(), K.data(), int(W), int(H), int(D), iterations, keepGoing);
    for (int64_t z = 0; z < Z; ++z)
        for (int64_t y = 0; y < h; ++y)
            std::memcpy(output + (z * h + y) * w, R.data() + (z * H + y) * W, size_t(w) * sizeof(float));
    return st;
}

statusT deconvolutionResultLike(SeqImageOnDisk& source, bool floatPixels, SeqImageOnDisk& result)
{
    int type = source.pixelType;
    if (floatPixels)
        type = BioImage::kPixelFloat;
    else if (type >= BioImage::kPixelU16 && type <= BioImage::kPixel14Bit)
        type = BioImage::kPixelU16;
    const rectT<int> r = source.subregionRect(0);
    const statusT st = result.setupNewImage(source.binning, type, std::max(1, std::abs(r.s.x)),
                                            std::max(1, std::abs(r.s.y)), std::max<int64_t>(source.channelCount(), 1),
                                            std::max<int64_t>(source.frameCount, 1),
                                            std::max<int64_t>(source.zCount, 1), nullptr, nullptr, 0);
    if (st != 0)
        return st;
    // The result covers the same sensor pixels as the source's first sub-region, inside the
    // source's whole frame: a cropped or multi-region source keeps its frame, its pixel places and
    // its ROIs' places. A plane still holds that one sub-region's w × h pixels, as the worker
    // writes them.
    const int bx = std::max(1, source.binning.x), by = std::max(1, source.binning.y);
    const rectT<int> sensorRect(r.o.x * bx, r.o.y * by, std::max(1, std::abs(r.s.x)) * bx,
                                std::max(1, std::abs(r.s.y)) * by);
    result.resetImageArea(source.fullRect, sensorRect, vec2<int>(bx, by));
    result.pixelSizeUm = source.pixelSizeUm;
    result.scaleLength = source.scaleLength;
    // The scale bar the source shows (on or off, place, colour, font) goes with its length.
    std::memcpy(result.stored.scaleParams, source.stored.scaleParams, sizeof result.stored.scaleParams);
    result.stored.zIntervalUm = source.zCount >= 2 && source.stored.zIntervalUm > 0 ? source.stored.zIntervalUm : -1;
    result.timeStamps = source.timeStamps;
    return 0;
}

int64_t DeconvSourcePlanes::planeBytes() const
{
    return w * h * int64_t(SeqImageOnDisk::bytesPerPixel(pixelType));
}

const uint8_t* DeconvSourcePlanes::plane(int64_t frame, int64_t channel, int64_t z) const
{
    return bytes.data() + ((frame * channels + channel) * Z + z) * planeBytes();
}

statusT deconvCopySourcePlanes(SeqImageOnDisk& source, DeconvSourcePlanes& out)
{
    const rectT<int> r = source.subregionRect(0);
    out.w = std::abs(int64_t(r.s.x));
    out.h = std::abs(int64_t(r.s.y));
    out.Z = std::max<int64_t>(source.zCount, 1);
    out.frames = std::max<int64_t>(source.frameCount, 1);
    out.channels = std::max<int64_t>(source.channelCount(), 1);
    out.pixelType = source.pixelType;
    out.bytes.clear();
    // FFTW takes int sizes: a volume of more than 2^31 floats is beyond a lab machine.
    if (out.w < 1 || out.h < 1 || out.w * out.h * out.Z > (int64_t(1) << 31) || out.frames * out.channels > (int64_t(1) << 31))
        return kErrNoMemory;
    const int64_t plane = out.planeBytes();
    const int64_t planes = out.frames * out.channels * out.Z;
    if (plane > 0 && planes > INT64_MAX / plane)
        return kErrNoMemory;
    try {
        out.bytes.assign(size_t(plane * planes), 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    } catch (const std::length_error&) {
        return kErrNoMemory;
    }
    for (int64_t f = 0; f < out.frames; ++f)
        for (int64_t c = 0; c < out.channels; ++c)
            for (int64_t z = 0; z < out.Z; ++z)
                if (const void* p = source.frameData(f, c, 0, z, 0, false, nullptr))
                    std::memcpy(const_cast<uint8_t*>(out.plane(f, c, z)), p, size_t(plane));
    return 0;
}

void deconvStoreVolume(SeqImageOnDisk& result, const DeconvVolume& volume, int64_t w, int64_t h, int64_t Z)
{
    const int64_t plane = w * h * int64_t(SeqImageOnDisk::bytesPerPixel(result.pixelType));
    if (int64_t(volume.bytes.size()) < plane * Z || plane > int64_t(result.planeBytes()))
        return;
    for (int64_t z = 0; z < Z; ++z)
        if (void* dst = result.rawDataPtr(volume.frame, volume.channel, z))
            std::memcpy(dst, volume.bytes.data() + z * plane, size_t(plane));
}

statusT deconvolvePlanes(const DeconvSourcePlanes& source, double sigmaPx, double sigmaZpx, int iterations,
                         int resultType, const std::function<bool(DeconvVolume& volume, int percent)>& deliver,
                         const std::function<bool()>& keepGoing)
{
    const std::vector<float> kernel = deconvGaussianKernel(sigmaPx, sigmaZpx);
    if (kernel.empty())
        return errorMessageText(QStringLiteral("The widths of the PSF must be above 0."));
    const int64_t w = source.w, h = source.h, Z = source.Z, frames = source.frames, channels = source.channels;
    if (w < 1 || h < 1 || w * h * Z > (int64_t(1) << 31) || int64_t(source.bytes.size()) < frames * channels * Z * source.planeBytes())
        return kErrNoMemory;
    const int64_t plane = w * h;
    const int64_t outBytes = int64_t(SeqImageOnDisk::bytesPerPixel(resultType));
    std::vector<float> in, out;
    try {
        in.resize(size_t(plane * Z));
        out.resize(in.size());
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    statusT status = 0;
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t c = 0; c < channels; ++c) {
            std::fill(in.begin(), in.end(), 0.0f);
            std::fill(out.begin(), out.end(), 0.0f);
            for (int64_t z = 0; z < Z; ++z)
                storedPixelsAsFloat(source.pixelType, source.plane(f, c, z), 0, plane, in.data() + z * plane);
            // A failed volume is written as zeros and the run goes on; its status is answered.
            if (const statusT st = padAndDeconvolve(in.data(), w, h, Z, kernel, kDeconvKernelSize, kDeconvKernelSize,
                                                    kDeconvKernelSize, iterations, out.data(), keepGoing);
                st != 0) {
                if (st == kErrCancel)
                    return kErrCancel;
                std::fill(out.begin(), out.end(), 0.0f);
                status = st;
            }
            DeconvVolume volume;
            volume.frame = f;
            volume.channel = c;
            try {
                volume.bytes.resize(size_t(plane * Z * outBytes));
            } catch (const std::bad_alloc&) {
                return kErrNoMemory;
            }
            for (int64_t z = 0; z < Z; ++z) {
                void* dst = volume.bytes.data() + z * plane * outBytes;
                const float* src = out.data() + z * plane;
                switch (resultType) {
                case BioImage::kPixelFloat: std::memcpy(dst, src, size_t(plane) * sizeof(float)); break;
                case BioImage::kPixelU8: deconvWritePlane<uint8_t>(src, plane, dst, 0, 255); break;
                case BioImage::kPixelS8: deconvWritePlane<int8_t>(src, plane, dst, -128, 127); break;
                case BioImage::kPixelS16: deconvWritePlane<int16_t>(src, plane, dst, -32768, 32767); break;
                default: deconvWritePlane<uint16_t>(src, plane, dst, 0, 65535); break;
                }
            }
            if (!deliver(volume, int((channels * f + c + 1) * 100 / (channels * frames))))
                return kErrCancel;
        }
    return status;
}

statusT deconvolution3DclarityRun(SeqImageOnDisk& source, double sigmaPx, double sigmaZpx, int iterations,
                                  SeqImageOnDisk& result, const std::function<void(int)>& progress)
{
    if (deconvGaussianKernel(sigmaPx, sigmaZpx).empty())
        return errorMessageText(QStringLiteral("The widths of the PSF must be above 0."));
    DeconvSourcePlanes planes;
    if (const statusT st = deconvCopySourcePlanes(source, planes); st != 0)
        return st;
    return deconvolvePlanes(planes, sigmaPx, sigmaZpx, iterations, result.pixelType,
                            [&](DeconvVolume& v, int percent) {
                                deconvStoreVolume(result, v, planes.w, planes.h, planes.Z);
                                if (progress)
                                    progress(percent);
                                return true;
                            });
}
