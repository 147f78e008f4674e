// The computed frames of an off-line ratio sequence: averaging, autofluorescence and baseline.
#include "ratio/HighImage.h"

#include "core/longWork.h"
#include "core/pref.h"
#include "core/sprintfNS.h"
#include "ratio/SweepLoad.h"
#include "sequence/core/pixelValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

std::pair<int64_t, int64_t> highDataFrames(SeqImageOnDisk& im)
{
    const bool single = im.chanN == 1;
    const int64_t first = im.leadingExtraFrames() + ((im.stored.firstF2 && single) ? 1 : 0);
    const int64_t last = im.frameCount - 1 - ((im.stored.lastF2 != 0 && single) ? 1 : 0);
    return {first, last};
}

namespace {

std::vector<double> highFrameTimes(SeqImageOnDisk& im)
{
    std::vector<double> t(static_cast<size_t>(std::max<int64_t>(im.frameCount, 0)));
    for (int64_t f = 0; f < im.frameCount; ++f)
        t[size_t(f)] = im.frameTimeSec(f) * 0.001;
    return t;
}

// For every pixel of `to`'s region, the index of the pixel at the same place in `from`'s,
// clamped into it.
std::vector<int64_t> highClampedPixels(SeqImageOnDisk& to, SeqImageOnDisk& from)
{
    const rectT<int> a = to.subregionRect(0), b = from.subregionRect(0);
    const int64_t aw = std::abs(int64_t(a.s.x)), ah = std::abs(int64_t(a.s.y));
    const int64_t bw = std::max<int64_t>(1, std::abs(int64_t(b.s.x))), bh = std::max<int64_t>(1, std::abs(int64_t(b.s.y)));
    std::vector<int64_t> q(static_cast<size_t>(aw * ah));
    for (int64_t y = 0; y < ah; ++y)
        for (int64_t x = 0; x < aw; ++x) {
            const int64_t bx = std::clamp<int64_t>(a.minX() + x - b.minX(), 0, bw - 1);
            const int64_t by = std::clamp<int64_t>(a.minY() + y - b.minY(), 0, bh - 1);
            q[size_t(y * aw + x)] = by * bw + bx;
        }
    return q;
}

std::vector<float*> highChannelFrames(SweepPlanes& p, int64_t c)
{
    std::vector<float*> frames(static_cast<size_t>(p.frames));
    for (int64_t f = 0; f < p.frames; ++f)
        frames[size_t(f)] = p.plane(f, c);
    return frames;
}

} // namespace

std::function<statusT(HighImage*)>& HighImage::linkedAdOpener()
{
    static std::function<statusT(HighImage*)> opener;
    return opener;
}

statusT HighImage::doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer)
{
    if (code == 31022 && linkedAdOpener())
        (void)linkedAdOpener()(this);
    return SeqImageOfflineHeaderInResource::doMenuCommand(code, value1, value2, pointer);
}

bool HighImage::needsCalculation() const
{
    return settings.baselineMode != 0 || settings.autoflMode != 0 || !sweeps.dataAveraged.empty();
}

statusT HighImage::openDataFile(PacketLocation* request, bool show)
{
    correctionStatus = 0;
    storedPlanes_.clear();
    // A setting of the running program that opening a ratio record clears before and after.
    Global(QStringLiteral("PellarinSpecial")).setValue(QString());
    const statusT st = SeqImageOfflineHeaderInResource::openDataFile(request, show);
    Global(QStringLiteral("PellarinSpecial")).setValue(QString());
    if (st == 0 && show && linkedAdOpener())
        (void)linkedAdOpener()(this);
    if (st != 0 || !needsCalculation())
        return st;
    recompute();
    // Only running out of memory ends the opening; the record is shown either way otherwise.
    return correctionStatus == -108 ? statusT(-108) : statusT(0);
}

statusT HighImage::recompute()
{
    correctionStatus = calculate(int(std::max(1u, std::thread::hardware_concurrency())));
    if (!sweepsIntact)
        alertErrorCode(errorMessageText(QStringLiteral("baseline and/or autofluorescence sweeps can not be loaded properly!")));
    else if (correctionStatus != 0 && correctionStatus != -108 && correctionStatus != kErrCancel)
        alertErrorCode(correctionStatus);
    return correctionStatus;
}

statusT HighImage::showStoredFrames()
{
    if (!storedPlanesCurrent())
        return 0;
    if (const statusT st = takePlanes(storedPlanes_, storedPixelType_); st != 0)
        return st;
    storedPlanes_.clear();
    formatCode = 0;
    baselineFitModel = autoflFitModel = 0;
    computeDisplayRange();
    dispBufferStale = true;
    setNeedsRedisplay();
    return 0;
}

statusT HighImage::calculate(int workers)
{
    sweepsIntact = true;
    if (!dataLoaded || zCount != 1 || frameCount < 1)
        return 256;
    // Plain variables, not a structured binding: the loops' lambdas capture them.
    const std::pair<int64_t, int64_t> dataFrames = highDataFrames(*this);
    const int64_t first = dataFrames.first, last = dataFrames.second;
    if (last < first)
        return 256;
    // The stored planes kept as they are, for saving; the computation works on their floats.
    if (!storedPlanesCurrent()) {
        const size_t planeBytes = size_t(pixelsPerFrame()) * pixelTypeBytes(pixelType);
        try {
            storedPlanes_.assign(size_t(frameCount * chanN) * planeBytes, 0);
        } catch (const std::bad_alloc&) {
            return -108;
        }
        storedPixelType_ = pixelType;
        fileT own(file);
        own.setupURL();
        storedAt_ = packetPosition();
        storedFile_ = own.url.toLocalFile();
        for (int64_t f = 0; f < frameCount; ++f)
            for (int64_t c = 0; c < chanN; ++c)
                if (const void* plane = rawDataPtr(f, c, 0))
                    std::memcpy(storedPlanes_.data() + size_t(f * chanN + c) * planeBytes, plane, planeBytes);
    } else if (const statusT st = takePlanes(storedPlanes_, storedPixelType_); st != 0) {
        return st;
    }
    SweepPlanes data;
    if (const statusT st = accumulateSweepPlanes(*this, &data, false); st != 0)
        return st;
    // Averaged data sweeps: the mean of the sweeps that load.
    if (const int64_t k = 1 + addAveragedSweeps(&sweeps.dataAveraged, *this, &data); k > 1) {
        const float inv = 1.0f / float(k);
        for (float& v : data.v)
            v *= inv;
    }
    clearCameraEdges(*this, &data);
    const std::vector<double> times = highFrameTimes(*this);
    const int64_t pixels = data.pixels;
    const int64_t channels = std::min<int64_t>(5, chanN);
    // The background and the autofluorescence come off every frame after the dark, background
    // and extra frames, the F2 frame of a one-channel record included: the ratios divide by it.
    const int64_t firstFluorescence = leadingExtraFrames(), lastFluorescence = frameCount - 1;
    auto isF2Frame = [&](int64_t f) { return f < first || f > last; };

    // ---- the autofluorescence source ----
    SweepPlanes af;
    std::unique_ptr<SeqImageOffline> afImage;
    autoflFitModel = 0;
    for (PixelFitChannel& c : autoflFit)
        c = PixelFitChannel{};
    auto dropAutofl = [&] {
        af = SweepPlanes{};
        afImage.reset();
        autoflFitModel = 0;
        sweeps.autofl.clear();
        sweepsIntact = false;
    };
    if (settings.autoflMode == 1) {
        if (loadSweepInto(&sweeps.autofl, &af, &afImage) != 0 ||
            (compareImageGeometry(afImage.get(), this) & (kGeomMissing | kGeomBinning | kGeomChannels | kGeomTiming)))
            dropAutofl();
        else if (settings.autoflFitted) {
            // A quadratic in time per pixel over the autofluorescence sweep's data frames.
            const auto [af0, af1] = highDataFrames(*afImage);
            std::vector<int64_t> ref;
            for (int64_t f = af0; f <= af1; ++f)
                ref.push_back(f);
            const std::vector<double> afTimes = highFrameTimes(*afImage);
            bool ok = !ref.empty();
            for (int64_t c = 0; ok && c < std::min<int64_t>(2, af.chans); ++c) {
                std::vector<float*> fr = highChannelFrames(af, c);
                const std::vector<const float*> planes(fr.begin(), fr.end());
                ok = fitBaselinePerPixel(planes, ref, afTimes, af.pixels, 5, workers, nullptr, &autoflFit[c]) == 0;
            }
            if (ok)
                autoflFitModel = 5;
            else
                dropAutofl();
        }
    } else if (settings.autoflMode == 2) {
        if (openSweepRecord(&sweeps.autofl.sweep, &afImage) != 0 ||
            (compareImageGeometry(afImage.get(), this) & (kGeomMissing | kGeomBinning | kGeomChannels)))
            dropAutofl();
    }

    // Subtracts the autofluorescence from planes of this image's geometry (the data, the
    // baseline sweep). 0; 266 with its message; 256.
    auto subtractAutofluorescence = [&](SweepPlanes& img) -> statusT {
        const int64_t chans = std::min<int64_t>({5, img.chans, afImage ? afImage->chanN : 0});
        const float factor = settings.autoflFactor;
        if (settings.autoflMode == 1) {
            if (!afImage || af.empty())
                return 256;
            const std::vector<int64_t> q = highClampedPixels(*this, *afImage);
            if (int64_t(q.size()) != img.pixels)
                return 256;
            for (int64_t c = 0; c < chans; ++c) {
                const PixelFitChannel* fit = autoflFitModel == 5 && c < 2 ? &autoflFit[c] : nullptr;
                for (int64_t f = firstFluorescence; f <= lastFluorescence && f < af.frames; ++f) {
                    float* to = img.plane(f, c);
                    const float* from = af.plane(f, c);
                    const double t = times[size_t(f)];
                    // The fit runs over the data frames of the sweep: its F2 frame, of the other
                    // wavelength, is taken as it is.
                    const PixelFitChannel* frameFit = isF2Frame(f) ? nullptr : fit;
                    for (int64_t p = 0; p < img.pixels; ++p) {
                        const size_t i = size_t(q[size_t(p)]);
                        if (!frameFit || (!frameFit->valid[i] && !settings.markUnfittedAutoflPixels))
                            to[p] -= from[i] * factor;
                        else if (!frameFit->valid[i])
                            to[p] = -1.0f;
                        else
                            to[p] = float(double(to[p]) - (double(frameFit->a[i]) + double(frameFit->b[i]) * t +
                                                           double(frameFit->c[i]) * t * t) * double(factor));
                    }
                }
            }
            return 0;
        }
        if (settings.autoflMode == 2) {
            if (!afImage || !afImage->dataLoaded)
                return 256;
            const int64_t f0 = settings.autoflImageFrame0, n = settings.autoflImageFrameN;
            if (f0 < 0 || f0 + std::max<int64_t>(n, 1) > afImage->frameCount)
                return errorMessageText(QStringLiteral("Frame# of Autofluorescence file exceeds the actual frame number."));
            const std::vector<int64_t> q = highClampedPixels(*this, *afImage);
            if (int64_t(q.size()) != img.pixels)
                return 256;
            const int64_t count = std::max<int64_t>(n, 1);
            std::vector<float> refPlane(static_cast<size_t>(afImage->pixelsPerFrame()));
            for (int64_t c = 0; c < chans; ++c) {
                std::fill(refPlane.begin(), refPlane.end(), 0.0f);
                for (int64_t f = f0; f < f0 + count; ++f)
                    if (const void* from = afImage->rawDataPtr(f, c, 0))
                        for (size_t i = 0; i < refPlane.size(); ++i)
                            refPlane[i] += float(storedPixelValue(from, afImage->pixelType, int64_t(i)));
                for (float& v : refPlane)
                    v /= float(count);
                for (int64_t f = firstFluorescence; f <= lastFluorescence && f < img.frames; ++f) {
                    float* to = img.plane(f, c);
                    for (int64_t p = 0; p < img.pixels; ++p)
                        to[p] -= refPlane[size_t(q[size_t(p)])] * factor;
                }
            }
            return 0;
        }
        return 0;
    };

    // No autofluorescence source: the fixed values come off before the bleach correction, as an
    // autofluorescence would, from the data and from the baseline sweep alike (a baseline fitted
    // with its background would not divide the data's bleaching out).
    const bool fixedBackground = settings.autoflMode == 0 && stored.fixedBackgroundOn;
    // The F2 frame of a one-channel record takes the second value, as the ratio display takes it
    // for frames shown as stored (and as the dialog offers it).
    auto subtractFixedBackground = [&](SweepPlanes& img) {
        for (int64_t c = 0; c < std::min(channels, img.chans); ++c) {
            const float v = float(SeqImageOfflineHeaderInResource::fixedBackgroundValue(int(c)));
            const float vF2 = float(SeqImageOfflineHeaderInResource::fixedBackgroundValue(1));
            for (int64_t f = firstFluorescence; f <= lastFluorescence && f < img.frames; ++f) {
                float* to = img.plane(f, c);
                const float off = isF2Frame(f) ? vF2 : v;
                for (int64_t p = 0; p < img.pixels; ++p)
                    to[p] -= off;
            }
        }
    };
    statusT status = 0;
    if (fixedBackground)
        subtractFixedBackground(data);
    // An autofluorescence source that was dropped fails here too, and the user is told so: the
    // frames lack its subtraction. The alert is the report; only its Cancel changes the status.
    const bool autoflSource = settings.autoflMode == 1 || settings.autoflMode == 2;
    if (autoflSource) {
        const statusT e = subtractAutofluorescence(data);
        if (e != 0) {
            const QString detail = e == 266 ? sprintfNS("(%@)", currentErrorText()) : QString();
            if (alertError(QString(), 1,
                           "Error occured in autofluorescence subtraction%@. The image is not properly calculated.",
                           detail) == kErrCancel)
                status = kErrCancel;
        }
    }

    // ---- the baseline ----
    baselineFitModel = 0;
    for (PixelFitChannel& c : baselineFit)
        c = PixelFitChannel{};
    statusT baselineStatus = 0;
    const int mode = settings.baselineMode;
    if (mode >= 1 && mode <= 3) {
        baselineStatus = runLongWork([&]() -> statusT {
            statusT st = 0;
            for (int64_t c = 0; c < channels; ++c) {
                const statusT one = correctBaseline1stLast(settings, highChannelFrames(data, c), times, first, last,
                                                           pixels, workers, nullptr, &baselineFit[c]);
                if (one != 0 && st == 0)
                    st = one;
                if (one == -108 || one == kErrCancel)
                    return one;
            }
            return st;
        });
        if (settings.keepBaselineFit)
            baselineFitModel = mode + 3;
    } else if (mode >= 4 && mode <= 6) {
        SweepPlanes base;
        std::unique_ptr<SeqImageOffline> baseImage;
        bool usable = loadSweepInto(&sweeps.baseline, &base, &baseImage) == 0;
        // Without its autofluorescence taken off the sweep would not divide the data's
        // bleaching out: a sweep that cannot lose it is dropped with the source.
        if (usable && autoflSource)
            usable = subtractAutofluorescence(base) == 0;
        else if (usable && fixedBackground)
            subtractFixedBackground(base);
        // A baseline sweep of another geometry is passed over: no correction.
        const bool sameGeometry = usable && compareImageGeometry(baseImage.get(), this) == 0;
        if (usable && sameGeometry) {
            const auto [b0, b1] = highDataFrames(*baseImage);
            std::vector<int64_t> ref;
            for (int64_t f = b0; f <= b1; ++f)
                ref.push_back(f);
            const std::vector<double> baseTimes = highFrameTimes(*baseImage);
            baselineStatus = runLongWork([&]() -> statusT {
                // Each channel's fit fails on its own: the others are still corrected.
                statusT failed = 0;
                for (int64_t c = 0; c < channels; ++c) {
                    std::vector<float*> bf = highChannelFrames(base, c);
                    std::vector<float*> df = highChannelFrames(data, c);
                    if (settings.eachPixel) {
                        const std::vector<const float*> planes(bf.begin(), bf.end());
                        // Command-period stops the fits: the pixels not fitted by then count as
                        // failed fits, and those fitted are still corrected.
                        if (const statusT st = fitBaselinePerPixel(planes, ref, baseTimes, pixels, mode, workers,
                                                                   nullptr, &baselineFit[c]);
                            st != 0 && st != kErrCancel)
                            return st;
                        if (settings.keepBaselineFit && settings.fitOnly)
                            continue;
                        std::vector<float> refValues;
                        try {
                            refValues.assign(size_t(pixels), 0.0f);
                        } catch (const std::bad_alloc&) {
                            return -108;
                        }
                        for (int64_t f = first; f <= last; ++f)
                            applyBaselinePerPixel(times[size_t(f)], pixels, df[size_t(f)],
                                                  settings.markFailedBaselinePixels, baselineFit[c], refValues.data(),
                                                  mode, settings.divideByBaseline, f == first, workers);
                    } else {
                        std::vector<double> x, y;
                        for (int64_t f : ref) {
                            double sum = 0;
                            for (int64_t i = 0; i < pixels; ++i)
                                sum += double(bf[size_t(f)][i]);
                            x.push_back(baseTimes[size_t(f)]);
                            y.push_back(sum / double(pixels));
                        }
                        double a = 0, b = 0, cc = 0;
                        const bool ok = ::baselineFit(mode, x.data(), y.data(), int64_t(x.size()), &a, &b, &cc);
                        baselineFit[c].valid.assign(1, ok ? 1 : 0);
                        baselineFit[c].a.assign(1, float(a));
                        baselineFit[c].b.assign(1, float(b));
                        baselineFit[c].c.assign(1, float(cc));
                        applyBaselineCurve(a, b, cc, df, times, first, last, pixels, mode, !ok,
                                           settings.markFailedBaselinePixels);
                        if (!ok && failed == 0)
                            failed = 256;
                    }
                }
                return failed;
            });
            baselineFitModel = mode;
        } else if (!usable) {
            sweeps.baseline.clear();
            sweepsIntact = false;
        }
    }
    if (baselineStatus == -108)
        return baselineStatus;
    if (baselineStatus != 0 && status == 0)
        status = baselineStatus;

    // The computed frames take the place of the stored ones.
    setDtype(6, false);
    if (const statusT st = clearData(); st != 0)
        return st;
    for (int64_t f = 0; f < frameCount; ++f)
        for (int64_t c = 0; c < chanN; ++c)
            if (void* plane = rawDataPtr(f, c, 0))
                std::copy_n(data.plane(f, c), pixels, static_cast<float*>(plane));
    // The dark frame is no data of the computed frames, whether or not it was taken off them
    // (a display subtracting it then takes nothing more off); the record opens on the first
    // data frame instead.
    if (stored.frameLayoutFlags & 1u) {
        for (int64_t c = 0; c < chanN; ++c)
            if (void* plane = rawDataPtr(0, c, 0))
                std::fill_n(static_cast<float*>(plane), pixels, 0.0f);
        if (currentFrame == 0)
            SeqImageOnDisk::setFrame(first, false);
    }
    setDataLoaded(true);
    formatCode = 11;
    computeDisplayRange();
    dispBufferStale = true;
    setNeedsRedisplay();
    return status;
}

QString HighImage::backgroundText(char separator)
{
    if (formatCode != 11)
        return SeqImageOfflineHeaderInResource::backgroundText(separator);
    QString s;
    if (settings.autoflMode == 2 && !sweeps.autofl.sweep.path.isEmpty())
        s = sprintfNS("external image (%s fr:%d-%d)", sweeps.autofl.sweep.dataId.toLatin1().constData(),
                      int(settings.autoflImageFrame0 + 1), int(settings.autoflImageFrame0 + settings.autoflImageFrameN));
    else if (settings.autoflMode == 1 && !sweeps.autofl.sweep.path.isEmpty())
        s = sprintfNS("external sweep (%@ factor:%.2f %s", sweepLocationText(sweeps.autofl), double(settings.autoflFactor),
                      settings.autoflFitted ? "fitted" : "");
    else
        s = SeqImageOfflineHeaderInResource::backgroundText(separator);
    const int mode = settings.baselineMode;
    if (mode == 0)
        return s;
    s += sprintfNS("%cbleachCorr:", separator);
    const char* each = settings.eachPixel ? "each" : "all";
    if (mode >= 4) {
        if (sweeps.baseline.sweep.path.isEmpty())
            return s + QStringLiteral("none");
        s += QString::fromLatin1(mode == 4 ? "linear (" : mode == 5 ? "square (" : "exp (");
        return s + sprintfNS("%s pixel)(%@)", each, sweepLocationText(sweeps.baseline));
    }
    const auto [first, last] = highDataFrames(*this);
    // The ranges as the correction takes them, an empty one included: read back from the list of
    // reference frames, a head range that is off would show the tail range in its place.
    const BaselineReferenceRanges r = baselineReferenceRanges(settings, first, last);
    s += sprintfNS("1stLast(%s pixel)(", each);
    s += QString::fromLatin1(mode == 1 ? "linear" : mode == 2 ? "sq" : "exp");
    return s + sprintfNS(";%d-%d,%d-%d)", int(r.headFirst), int(r.headLast), int(r.tailFirst), int(r.tailLast));
}
