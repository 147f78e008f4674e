#include "analysis/Deconvolution3DPsf.h"

#include "analysis/fft3dT.h"
#include "core/longWork.h"

#include "analysis/QVfftwf.h"
#include "sequence/core/SeqImageOffline.h"
#include "analysis/volumePixels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

namespace {

// The pixels of the first ROI (read from its own sub-region) or of the frame, of slices first …
// first + count − 1, frame 0, channel 0, less the first channel's display minimum.
statusT psfReadBlock(SeqImageOnDisk& img, int64_t first, int64_t count, std::vector<float>& out, int64_t* w,
                     int64_t* h)
{
    int32_t offset = 0, row = 0, region = 0;
    if (img.roiList.count() > 0) {
        rectT<int> r;
        if (const statusT st = img.locateRoiInFrame(0, img.currentFrame, &region, &offset, &r, &row); st != 0)
            return st;
        *w = std::abs(int64_t(r.s.x));
        *h = std::abs(int64_t(r.s.y));
    } else {
        const rectT<int> r = img.subregionRect(0);
        *w = std::abs(int64_t(r.s.x));
        *h = std::abs(int64_t(r.s.y));
        row = int32_t(*w);
    }
    if (*w < 1 || *h < 1 || *w * *h * count > (int64_t(1) << 30))
        return kErrNoMemory;
    try {
        out.assign(size_t(*w * *h * count), 0.0f);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    // The pixels read are the first channel's: its own lower display limit comes off them,
    // whichever channel or view the window shows.
    const float minimum = float(img.dispLut[0].dispMin);
    for (int64_t k = 0; k < count; ++k) {
        // The offset and row length are those of the ROI's sub-region, so its plane is read.
        const void* p = img.frameData(0, 0, std::max(region, 0), first + k, 0, false, nullptr);
        if (!p)
            continue;
        float* dst = out.data() + k * *w * *h;
        for (int64_t y = 0; y < *h; ++y)
            storedPixelsAsFloat(img.pixelType, p, offset + y * row, *w, dst + y * *w, minimum);
    }
    return 0;
}

double psfZStep(const SeqImageOnDisk& img)
{
    return img.zCount >= 2 && img.stored.zIntervalUm > 0 ? double(img.stored.zIntervalUm) : -1;
}

} // namespace

int32_t& deconvPsfSliceCount()
{
    static int32_t n = -1;
    return n;
}

double& deconvPsfRegularizationK()
{
    static double k = 0.01;
    return k;
}

std::vector<DeconvPsfRange> deconvPsfAxisRanges(int64_t n, int64_t psfSize, double ratio, bool atLeastOne,
                                                bool zeroStep)
{
    std::vector<DeconvPsfRange> out(size_t(std::max<int64_t>(n, 0)));
    const int64_t c = n / 2, pc = psfSize / 2;
    for (int64_t t = 0; t < n; ++t) {
        int64_t p0 = pc, p1 = pc;
        if (!zeroStep) {
            p0 = int64_t(std::trunc(double(t - c) * ratio)) + pc;
            p1 = int64_t(std::trunc(double(t + 1 - c) * ratio)) + pc;
        }
        if (p1 < 0 || p0 >= psfSize)
            continue;
        const int64_t a = std::max<int64_t>(p0, 0), b = std::min(p1, psfSize);
        out[size_t(t)] = {a, atLeastOne ? std::max<int64_t>(1, b - a) : std::max<int64_t>(0, b - a)};
    }
    return out;
}

statusT deconvolvePsfVolume(const std::vector<float>& image, int64_t w, int64_t h, int64_t n, double pixelUm,
                            double zStepUm, const std::vector<float>& psf, int64_t wP, int64_t hP, int64_t zP,
                            double psfPixelUm, double psfZStepUm, double K, std::vector<float>& out)
{
    const int64_t N = w * h * n;
    if (w < 1 || h < 1 || n < 1 || int64_t(image.size()) < N || int64_t(psf.size()) < wP * hP * zP ||
        N > (int64_t(1) << 30))
        return kErrNoMemory;
    QVfftwf::Complex I(N), H(N);
    if (!I.data() || !H.data())
        return kErrNoMemory;
    auto* ci = reinterpret_cast<std::complex<float>*>(I.data());
    auto* ch = reinterpret_cast<std::complex<float>*>(H.data());
    for (int64_t i = 0; i < N; ++i) {
        ci[i] = {image[size_t(i)], 0.0f};
        ch[i] = {0.0f, 0.0f};
    }
    // The PSF box-resampled onto the cube's voxels, centred in the cube.
    // Where an image has no pixel size its pixels are taken one for one with the other's, as
    // slices without a step are. (Every voxel taking the PSF's centre pixel left a PSF flat
    // across x and y, whose filter kept nothing of the image but each plane's mean.)
    const bool calibrated = pixelUm > 0 && psfPixelUm > 0;
    const double rxy = calibrated ? pixelUm / psfPixelUm : 1.0;
    const std::vector<DeconvPsfRange> xs = deconvPsfAxisRanges(w, wP, rxy, true, false);
    const std::vector<DeconvPsfRange> ys = deconvPsfAxisRanges(h, hP, rxy, true, false);
    const std::vector<DeconvPsfRange> zs = deconvPsfAxisRanges(n, zP, zStepUm / psfZStepUm, false, false);
    bool any = false;
    for (int64_t z = 0; z < n; ++z) {
        const DeconvPsfRange rz = zs[size_t(z)];
        if (rz.count < 1)
            continue;
        for (int64_t y = 0; y < h; ++y) {
            const DeconvPsfRange ry = ys[size_t(y)];
            if (ry.count < 1)
                continue;
            for (int64_t x = 0; x < w; ++x) {
                const DeconvPsfRange rx = xs[size_t(x)];
                if (rx.count < 1)
                    continue;
                float sum = 0;
                int64_t count = 0;
                for (int64_t q = rz.start; q < rz.start + rz.count; ++q)
                    for (int64_t py = ry.start; py < std::min(ry.start + ry.count, hP); ++py)
                        for (int64_t px = rx.start; px < std::min(rx.start + rx.count, wP); ++px) {
                            sum += psf[size_t((q * hP + py) * wP + px)];
                            ++count;
                        }
                if (count > 0) {
                    ch[(z * h + y) * w + x] = {sum / float(count), 0.0f};
                    any = any || sum != 0;
                }
            }
        }
    }
    if (!any)
        return errorMessageText(QStringLiteral("The PSF image gives no signal in the slices of the image."));
    if (const statusT st = fftComplexCube(I.data(), w, h, n, true); st != 0)
        return st;
    if (const statusT st = fftComplexCube(H.data(), w, h, n, true); st != 0)
        return st;
    // The PSF's spectrum divided by its largest magnitude (its sum, for a PSF of values at or
    // above 0): a PSF of unit gain, so the result keeps the image's own scale and K is a
    // fraction of the PSF's power. (The image's spectrum divided by its own largest magnitude as
    // well left the result divided by the image's total intensity: values that meant nothing.)
    {
        float m = 0;
        for (int64_t i = 0; i < N; ++i)
            m = std::max(m, std::abs(ch[i]));
        if (m > 0) {
            const double f = 1.0 / double(m);
            for (int64_t i = 0; i < N; ++i)
                ch[i] = {float(double(ch[i].real()) * f), float(double(ch[i].imag()) * f)};
        }
    }
    for (int64_t i = 0; i < N; ++i) {
        const std::complex<double> hv(ch[i]), iv(ci[i]);
        const double d = std::norm(hv) + K;
        // Where the PSF's spectrum vanishes and K is 0 nothing can be restored.
        ci[i] = d > 0 ? std::complex<float>(iv * std::conj(hv) / d) : std::complex<float>(0, 0);
    }
    if (const statusT st = fftComplexCube(I.data(), w, h, n, false); st != 0)
        return st;
    try {
        out.assign(size_t(N), 0.0f);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    // The PSF sat at element size / 2 of every axis, which moved the result back by as much.
    for (int64_t z = 0; z < n; ++z)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const int64_t at = (halfShiftedIndex(z, n) * h + halfShiftedIndex(y, h)) * w;
                const float v = ci[at + halfShiftedIndex(x, w)].real();
                out[size_t((z * h + y) * w + x)] = v > 0 ? v : 0.0f;
            }
    return 0;
}

statusT deconvolution3DWithPsfRun(SeqImageOnDisk& image, SeqImageOnDisk& psf, int64_t firstSlice, int64_t slices,
                                  double K, SeqImageOnDisk** resultOut)
{
    if (image.isSparse())
        return 270;
    int64_t w = 0, h = 0, wP = 0, hP = 0;
    std::vector<float> block, psfBlock;
    if (const statusT st = psfReadBlock(image, firstSlice, slices, block, &w, &h); st != 0)
        return st;
    if (const statusT st = psfReadBlock(psf, 0, std::max<int64_t>(psf.zCount, 1), psfBlock, &wP, &hP); st != 0)
        return st;
    std::vector<float> out;
    const double pixelUm = image.pixelSizeUm, zStep = psfZStep(image), psfPixelUm = psf.pixelSizeUm,
                 psfZ = psfZStep(psf);
    const int64_t zP = std::max<int64_t>(psf.zCount, 1);
    // Off the main thread, so that Command-period reaches it; a cancelled run opens nothing.
    if (const statusT st = runLongWork([&] {
            return deconvolvePsfVolume(block, w, h, slices, pixelUm, zStep, psfBlock, wP, hP, zP, psfPixelUm, psfZ, K,
                                       out);
        });
        st != 0)
        return st;
    auto result = std::make_unique<SeqImageOffline>(1);
    const QString title = QStringLiteral("deconvoluted");
    const statusT st = result->setupNewImage(
        vec2<int>(1, 1), BioImage::kPixelFloat, int(w), int(h), 1, slices, 1,
        [&](SeqImageOnDisk* s) {
            for (int64_t k = 0; k < slices; ++k)
                if (auto* dst = static_cast<float*>(s->rawDataPtr(k, 0, 0)))
                    std::copy_n(out.data() + k * w * h, w * h, dst);
            return statusT(0);
        },
        &title, 0);
    if (st != 0)
        return st;
    SeqImageOnDisk* made = result.release();
    made->handToItsWindow();
    if (resultOut)
        *resultOut = made;
    return 0;
}
