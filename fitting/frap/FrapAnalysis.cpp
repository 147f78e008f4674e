#include "fitting/frap/FrapAnalysis.h"

#include "fitting/frap/frapRecovery.h"
#include "fitting/frap/frapSearch.h"
#include "sequence/core/SeqImageOffline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The sum of an 8 x 8 block of a plane of element type T, in single precision.
template <typename T>
float frapBlockSum(const void* plane, int64_t stride, int64_t x0, int64_t y0)
{
    const T* p = static_cast<const T*>(plane) + y0 * stride + x0;
    float s = 0;
    for (int y = 0; y < 8; ++y, p += stride)
        for (int x = 0; x < 8; ++x)
            s += float(p[x]);
    return s;
}

float frapBlock(const void* plane, int type, int64_t stride, int64_t x0, int64_t y0)
{
    switch (type) {
    case 1: return frapBlockSum<uint8_t>(plane, stride, x0, y0);
    case 7: return frapBlockSum<int8_t>(plane, stride, x0, y0);
    case 3: return frapBlockSum<int16_t>(plane, stride, x0, y0);
    case 6: return frapBlockSum<float>(plane, stride, x0, y0);
    default: return frapBlockSum<uint16_t>(plane, stride, x0, y0);
    }
}

// One pixel of a plane of the sequence's pixel type.
double frapPixelAt(const void* plane, int type, int64_t i)
{
    switch (type) {
    case 1: return static_cast<const uint8_t*>(plane)[i];
    case 7: return static_cast<const int8_t*>(plane)[i];
    case 3: return static_cast<const int16_t*>(plane)[i];
    case 6: return static_cast<const float*>(plane)[i];
    default: return static_cast<const uint16_t*>(plane)[i];
    }
}

// The mean of an n x n block of a plane.
double frapBlockMean(const void* plane, int type, int64_t stride, int64_t x0, int64_t y0, int n)
{
    double s = 0;
    for (int64_t y = y0; y < y0 + n; ++y)
        for (int64_t x = x0; x < x0 + n; ++x)
            s += frapPixelAt(plane, type, y * stride + x);
    return s / double(n * n);
}

// The bleached spot in the box: the pixels whose relative darkening by the bleach (smoothed over
// 3 x 3 pixels, among pixels bright enough before it) lies above half-way from the box's usual
// value to its deepest; its radius is that of a disc of their area. The simulation's cells are
// as fine as the spot asks: a power of two no larger than 8 and at most the radius / 2.5, so
// that the spot is some five cells or more across.
struct FrapSpot {
    std::vector<int64_t> pixels;   // indices in the box
    double radiusPx = 0;
    int cellSize = 8;
};

FrapSpot frapFindSpot(const std::vector<double>& before, const std::vector<double>& after, int64_t w, int64_t h)
{
    const double bright = *std::max_element(before.begin(), before.end());
    std::vector<double> depth(before.size(), 0);
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] > 0.2 * bright && before[i] > 0)
            depth[i] = 1 - after[i] / before[i];
    std::vector<double> smooth(depth.size(), 0);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            double s = 0;
            int n = 0;
            for (int64_t yy = std::max<int64_t>(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                for (int64_t xx = std::max<int64_t>(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    s += depth[size_t(yy * w + xx)];
                    ++n;
                }
            smooth[size_t(y * w + x)] = s / n;
        }
    std::vector<double> sorted(smooth);
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double usual = sorted[sorted.size() / 2];
    // The spot's own depth: the middle of those darker than half-way to the deepest. The deepest
    // itself is the noisiest value of the box, above the spot's depth by a few times its noise.
    const double deepest = *std::max_element(smooth.begin(), smooth.end());
    double half = 0.5 * (usual + deepest);
    for (int round = 0; round < 3; ++round) {
        std::vector<double> inside;
        for (double v : smooth)
            if (v >= half)
                inside.push_back(v);
        if (inside.empty())
            break;
        std::nth_element(inside.begin(), inside.begin() + long(inside.size() / 2), inside.end());
        half = 0.5 * (usual + inside[inside.size() / 2]);
    }
    FrapSpot spot;
    double cx = 0, cy = 0;
    int64_t count = 0;
    for (size_t i = 0; i < smooth.size(); ++i)
        if (smooth[i] >= half) {
            cx += double(int64_t(i) % w) + 0.5;
            cy += double(int64_t(i) / w) + 0.5;
            ++count;
        }
    spot.radiusPx = std::sqrt(double(count) / M_PI);
    // The spot's pixels are the disc of that area about their centre, not the pixels picked: those
    // were picked by how dark the noise left them in the first frame after the bleach, whose mean
    // over them then lay below the spot's own, and the recovery from it looked faster than it is.
    if (count > 0) {
        cx /= double(count);
        cy /= double(count);
        const double r2 = spot.radiusPx * spot.radiusPx;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const double dx = double(x) + 0.5 - cx, dy = double(y) + 0.5 - cy;
                if (dx * dx + dy * dy < r2)
                    spot.pixels.push_back(y * w + x);
            }
    }
    int cell = 8;
    while (cell > 1 && (cell * 2.5 > spot.radiusPx || w / cell < 3 || h / cell < 3))
        cell /= 2;
    spot.cellSize = cell;
    return spot;
}

// The mean of the second ROI in a frame: the measurements' mean where installed, else the plain
// mean of its rectangle.
float frapBackground(SeqImageOnDisk* seq, int64_t frame, int64_t z)
{
    const void* data = seq->frameChannelData(frame, 0, z);
    if (SeqImage::hooks().roiMeanOfFrameCore && data)
        return SeqImage::hooks().roiMeanOfFrameCore(seq, frame, 1, 0, data, seq->pixelType);
    int32_t region = -1, offset = 0, rowLength = 0;
    rectT<int> r;
    if (seq->locateRoiInFrame(1, frame, &region, &offset, &r, &rowLength) != 0 || region < 0)
        return 0;
    const void* plane = seq->regionData(frame, 0, z, region);
    if (!plane)
        return 0;
    const rectT<int> sub = seq->subregionRect(region);
    double sum = 0;
    int64_t n = 0;
    for (int64_t y = r.minY(); y < r.maxY(); ++y)
        for (int64_t x = r.minX(); x < r.maxX(); ++x) {
            const int64_t lx = x - sub.minX(), ly = y - sub.minY();
            if (lx < 0 || ly < 0 || lx >= std::abs(sub.s.x) || ly >= std::abs(sub.s.y))
                continue;
            sum += frapPixelAt(plane, seq->pixelType, ly * std::abs(sub.s.x) + lx);
            ++n;
        }
    return n > 0 ? float(sum / double(n)) : 0.0f;
}

QString frapBoxText(SeqImage* seq, int64_t frame)
{
    long x = -1000, y = -1000, w = 1, h = 1;
    if (const Roi* roi = seq->roiList.count() > 0 ? seq->roiList.elementAt(0) : nullptr)
        if (Roi::Element* e = roi->elementAt(frame)) {
            const rectT<double> b = e->bounds();
            x = long(b.o.x);
            y = long(b.o.y);
            w = long(b.s.x);
            h = long(b.s.y);
        }
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(x + std::min(w, 0L))
        .arg(y + std::min(h, 0L))
        .arg(x + std::max(w, 0L))
        .arg(y + std::max(h, 0L));
}

// A new float image of the data image's geometry and settings: W x H cells of cell x cell
// pixels, `frames` frames.
statusT frapNewImage(SeqImageOffline* seq, int64_t w, int64_t h, int64_t frames, int cell,
                     std::unique_ptr<SeqImageOnDisk>* out)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    const vec2<int> bin(std::max(1, seq->binning.x) * cell, std::max(1, seq->binning.y) * cell);
    if (const statusT st = im->setupNewImage(bin, 6, int(w), int(h), 1, frames, 1, nullptr, nullptr, 0); st != 0)
        return st;
    im->pixelSizeUm = seq->pixelSizeUm;
    im->timeUnitMs = seq->timeUnitMs;
    im->timeOffsetMs = seq->timeOffsetMs;
    im->lapseInterval = seq->lapseInterval;
    im->lapseIntervalSet = seq->lapseIntervalSet;
    im->selectedLut = seq->selectedLut;
    im->magnification = seq->magnification * cell;
    const QByteArray id = seq->dataIDString().left(10).toLatin1();
    im->setDataID(id.constData(), false);
    *out = std::move(im);
    return 0;
}

} // namespace

bool frapFrameIntervalUnknown(SeqImageOnDisk& seq)
{
    return !seq.isLineScanImage() && !seq.lapseIntervalSet && seq.lacksTimeStamps();
}

statusT frapAnalysis(SeqImageOffline* seq, const FrapHost& host)
{
    if (!seq)
        return kErrGeneral;
    auto* f0 = dynamic_cast<SeqImageOnDisk*>(seq->f0Image);
    if (!f0 && seq->roiList.count() < 2)
        return errorMessageText(QStringLiteral("external Fbase image must have been set as a 'before' image."));
    if (seq->roiList.count() < 2)
        return errorMessageText(QStringLiteral("Roi1 and Roi2 must be set for bleached area and background, respectively."));
    const int64_t first = seq->leadingExtraFrames();
    const int64_t last = seq->frameCount - 1 - (seq->hasTrailingFrame() ? 1 : 0);
    const int64_t nData = last - first + 1;
    if (nData < 2)
        return 256;   // no recovery can be told from one frame
    const double tFirst = seq->frameTimeSec(first), tLast = seq->frameTimeSec(last);
    const int64_t frame = seq->currentFrame;
    const int32_t region = seq->subregionOfRoi(0, frame);
    if (region < 0)
        return 256;
    // Read at the sequence's offsets, the F0 image must have its pixel layout.
    if (f0 && !seq->isSameFormat(f0))
        return errorMessageText(QStringLiteral("external Fbase image must have the pixel format of the sequence."));
    const rectT<int> roi = seqImageRoiRectInt(seq, 0, frame);
    const int bx = std::max(1, seq->binning.x), by = std::max(1, seq->binning.y);
    const rectT<int> sub = seq->subregionRect(region);
    const int64_t subW = std::abs(int64_t(sub.s.x)), subH = std::abs(int64_t(sub.s.y));
    int64_t left = std::min<int64_t>(roi.o.x, int64_t(roi.o.x) + roi.s.x) / bx - sub.minX();
    int64_t top = std::min<int64_t>(roi.o.y, int64_t(roi.o.y) + roi.s.y) / by - sub.minY();
    int64_t right = std::max<int64_t>(roi.o.x, int64_t(roi.o.x) + roi.s.x) / bx - sub.minX();
    int64_t bottom = std::max<int64_t>(roi.o.y, int64_t(roi.o.y) + roi.s.y) / by - sub.minY();
    // Cells are read inside the sub-region only.
    left = std::clamp<int64_t>(left, 0, subW);
    right = std::clamp<int64_t>(right, 0, subW);
    top = std::clamp<int64_t>(top, 0, subH);
    bottom = std::clamp<int64_t>(bottom, 0, subH);
    const int64_t boxW = right - left, boxH = bottom - top;
    if (boxW < 8 || boxH < 8)
        return errorMessageText(QStringLiteral("the box of Roi1 must be 8 pixels wide and high at least."));
    const int64_t z = std::min<int64_t>(std::max<int64_t>(seq->zCount - 1, 0), seq->currentZ);
    const int type = seq->pixelType;
    const void* f0Plane = f0 ? f0->regionData(f0->currentFrame, 0, 0, region) : nullptr;
    auto dataPlane = [&](int64_t k) { return seq->regionData(first + k, 0, z, region); };
    for (int64_t k = 0; k < nData; ++k)
        if (!dataPlane(k))
            return 256;
    if (f0 && !f0Plane)
        return 256;
    auto fail = [&host](const QString& text) {
        if (host.log)
            host.log(text + QStringLiteral("\n"), true);
        return errorMessageText(text);
    };

    // The bleach: the largest drop in the box's 4 x 4 blocks from one frame to the next, the
    // 'before' image (when chosen) counted as the frame before the first. The values are read as
    // stored: the background is judged only once the bleach is known.
    const int64_t bw = boxW / 4, bh = boxH / 4;
    std::vector<double> blocks;
    auto addBlocks = [&](const void* plane) {
        for (int64_t y = 0; y < bh; ++y)
            for (int64_t x = 0; x < bw; ++x)
                blocks.push_back(frapBlockMean(plane, type, subW, left + 4 * x, top + 4 * y, 4));
    };
    if (f0Plane)
        addBlocks(f0Plane);
    for (int64_t k = 0; k < nData; ++k)
        addBlocks(dataPlane(k));
    double dropFound = 0;
    const int64_t bleachAt = frapFindBleach(blocks, bw * bh, &dropFound);
    if (bleachAt < 0)
        return fail(QStringLiteral("FRAP: no bleach found: no frame darkens in the box of Roi1 clearly more than the "
                                   "others do, so the data give no diffusion coefficient.") +
                    (f0Plane ? QString()
                             : QStringLiteral(" A sequence that starts after the bleach needs the image before it as "
                                              "its external Fbase ('before') image.")));
    // The first frame after the bleach, counted in data frames; the frames before it (or the
    // 'before' image when there are none) are the pre-bleach reference.
    const int64_t post = f0Plane ? bleachAt - 1 : bleachAt;
    const int64_t nPost = nData - post;
    if (nPost < 2)
        return fail(QStringLiteral("FRAP: the bleach lies at the last frame: no recovery follows, so the data give no "
                                   "diffusion coefficient."));

    float bg = frapBackground(seq, first + post, z);
    // The background is an offset under the bleached area: subtracted from a cell whose F0 is no
    // brighter, it leaves an F0 of zero or below, which no simulation can take (every candidate
    // then fails); one barely darker leaves F0 values near zero, whose ratios blow the simulation
    // up just the same. A background that is not darker than every cell before bleaching and in
    // the first frame after it (where the bleached cells are darkest) is fluorescence, not an
    // offset, and is therefore not subtracted.
    if (bg != 0) {
        float darkest = std::numeric_limits<float>::infinity();
        for (const void* plane : {post > 0 ? dataPlane(0) : f0Plane, dataPlane(post)})
            for (int64_t y = 0; y < boxH / 8; ++y)
                for (int64_t x = 0; x < boxW / 8; ++x)
                    darkest = std::min(darkest, frapBlock(plane, type, subW, left + 8 * x, top + 8 * y) * 0.015625f);
        if (!(bg < darkest)) {
            if (host.log)
                host.log(QString::asprintf("FRAP: the background of Roi2 (%g) is not darker than the bleached area "
                                           "(its darkest cell before and after bleaching: %g): it is not subtracted.\n",
                                           double(bg), double(darkest)),
                         false);
            bg = 0;
        }
    }

    // The pixels of the box before the bleach (the mean of the frames before it) and just after.
    const int64_t boxN = boxW * boxH;
    std::vector<double> before(size_t(boxN), 0), after(size_t(boxN), 0);
    auto readBox = [&](const void* plane, std::vector<double>& into, double weight) {
        for (int64_t y = 0; y < boxH; ++y)
            for (int64_t x = 0; x < boxW; ++x)
                into[size_t(y * boxW + x)] += weight * (frapPixelAt(plane, type, (top + y) * subW + left + x) - bg);
    };
    if (post > 0)
        for (int64_t k = 0; k < post; ++k)
            readBox(dataPlane(k), before, 1.0 / double(post));
    else
        readBox(f0Plane, before, 1);
    readBox(dataPlane(post), after, 1);
    const FrapSpot spot = frapFindSpot(before, after, boxW, boxH);
    // Cells no finer than a grid of 128 x 128 over the box: each candidate simulates every cell
    // of every frame many times over.
    int cell = spot.cellSize;
    while (cell < 8 && (boxW / cell) * (boxH / cell) > 128 * 128)
        cell *= 2;
    const int64_t w = boxW / cell, h = boxH / cell;

    std::unique_ptr<SeqImageOnDisk> dataImage;
    if (const statusT st = frapNewImage(seq, w, h, nPost + 1, cell, &dataImage); st != 0)
        return st;
    dataImage->timeStamps.assign(size_t(nPost + 1), 0);
    for (int64_t k = 0; k <= nPost; ++k)
        if (const uint32_t* t = seq->frameTimeStamp(k == 0 ? first : first + post + k - 1))
            dataImage->timeStamps[size_t(k)] = *t;
    const double area = 1.0 / double(cell * cell);
    for (int64_t k = 0; k <= nPost; ++k) {
        auto* cells = static_cast<float*>(dataImage->rawDataPtr(k, 0, 0));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                double sum = 0;
                for (int64_t yy = y * cell; yy < (y + 1) * cell; ++yy)
                    for (int64_t xx = x * cell; xx < (x + 1) * cell; ++xx)
                        sum += k == 0 ? before[size_t(yy * boxW + xx)]
                                      : frapPixelAt(dataPlane(post + k - 1), type, (top + yy) * subW + left + xx) - bg;
                cells[y * w + x] = float(sum * area);
            }
    }
    if (seq->lacksTimeStamps())
        dataImage->timeStamps.clear();
    dataImage->computeDisplayRange();
    dataImage->setDataLoaded(true);
    const float* cells = static_cast<const float*>(dataImage->rawDataPtr(0, 0, 0));
    // The search reads a copy: the user may close the data image's window meanwhile.
    std::vector<float> cellCopy(cells, cells + size_t(w * h * (nPost + 1)));
    FrapFrames searched{cellCopy.data(), w, h, nPost + 1};

    const double interval = (tLast - tFirst) * 0.001 / double(nData - 1);
    // Bleaching by the acquisition, from the whole frame's fluorescence (less the background):
    // diffusion keeps it, so only the acquisition changes it, the bleach itself a step.
    std::vector<double> times(static_cast<size_t>(nData)), totals(static_cast<size_t>(nData));
    for (int64_t k = 0; k < nData; ++k) {
        const void* plane = dataPlane(k);
        double sum = 0;
        for (int64_t i = 0; i < subW * subH; ++i)
            sum += frapPixelAt(plane, type, i);
        totals[size_t(k)] = sum - double(bg) * double(subW * subH);
        times[size_t(k)] = seq->frameTimeSec(first + k) * 0.001;
    }
    const FrapAcquisitionBleach acquisition = frapAcquisitionBleach(times, totals, post);
    const double tau = acquisition.found ? acquisition.tauSec : std::numeric_limits<double>::infinity();

    // The spot's mean recovery, the acquisition's bleaching taken out, against the time since the
    // bleach (taken half a frame interval before the first frame after it).
    const double tPost = times[size_t(post)];
    auto unbleached = [tau](double value, double dt) { return std::isfinite(tau) ? value * std::exp(dt / tau) : value; };
    std::vector<double> since, spotMean;
    for (int64_t k = post; k < nData; ++k) {
        const void* plane = dataPlane(k);
        double sum = 0;
        for (int64_t i : spot.pixels)
            sum += frapPixelAt(plane, type, (top + i / boxW) * subW + left + i % boxW) - bg;
        since.push_back(times[size_t(k)] - tPost + interval / 2);
        spotMean.push_back(unbleached(sum / double(spot.pixels.size()), times[size_t(k)] - tPost));
    }
    double preSpot = 0;
    for (int64_t i : spot.pixels)
        preSpot += before[size_t(i)];
    preSpot /= double(spot.pixels.size());
    // What the bleach left of the cell's fluorescence: the whole frame's after it over before it.
    double totalBefore = 0;
    if (post > 0) {
        preSpot = unbleached(preSpot, 0.5 * (times[0] + times[size_t(post - 1)]) - tPost);
        for (int64_t k = 0; k < post; ++k)
            totalBefore += unbleached(totals[size_t(k)], times[size_t(k)] - tPost) / double(post);
    } else {
        for (int64_t i = 0; i < subW * subH; ++i)
            totalBefore += frapPixelAt(f0Plane, type, i) - double(bg);
    }
    const double remaining = totalBefore > 0 && totals[size_t(post)] > 0 ? std::min(1.0, totals[size_t(post)] / totalBefore) : 1;
    const size_t tail = std::min<size_t>(3, spotMean.size() - 1);
    double end = 0;
    for (size_t i = spotMean.size() - tail; i < spotMean.size(); ++i)
        end += spotMean[i] / double(tail);
    const double regained = preSpot != spotMean[0] ? (end - spotMean[0]) / (preSpot - spotMean[0]) : 0;
    if (!(regained >= 0.05))
        return fail(QString::asprintf("FRAP: the bleached spot does not recover (%.0f %% of the bleach regained by the "
                                      "last frame), so the data give no diffusion coefficient.",
                                      100 * regained));
    FrapSpotRecovery recovery = frapFitSpotRecovery(since, spotMean, preSpot * remaining);

    if (host.show)
        host.show(std::move(dataImage), QString(), 30);
    FrapSearchResult result;
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> done{0};
    FrapSearchControl control;
    control.workers = host.workers;
    // Molecules that do not move keep the spot below the level it would regain: simulated as all
    // mobile, the partial recovery could only be matched by a slower diffusion. Where the spot's
    // recovery stops short of that level, each candidate is simulated with the immobile share
    // that fits it best, which stays bleached; a spot that comes back all the way is all mobile
    // (a share fitted there would only take up the simulation's own small misfit).
    control.fitImmobile = recovery.fitted && recovery.mobileFraction < 0.99;
    control.cancel = &cancel;
    control.progress = [&done](int64_t n) { done.store(n); };
    int status = 0;
    auto work = [&] { status = frapSearch(searched, interval, tau, control, &result); };
    if (host.runLong)
        host.runLong(work, &cancel,
                     [&done] { return std::min(1.0, double(done.load()) / double(kFrapSearchSimulationsEstimate)); });
    else
        work();
    if (status != 0)
        return status;
    if (!result.found) {
        if (host.log)
            host.log(QStringLiteral("FRAP fit failed: no diffusion coefficient gave a finite error.\n"), true);
        return 256;
    }
    searched.immobile = result.immobile;
    if (result.atLowerEnd)
        return fail(QStringLiteral("FRAP: no diffusion coefficient reproduces the recovery better than none at all, so "
                                   "the data give none."));
    // The state just after the bleach that the best candidate's immobile share keeps, solved again
    // as the search did, for the fit image.
    FrapWork fitWork;
    if (!fitWork.resize(w, h))
        return -108;
    if (control.fitImmobile && std::isfinite(frapFitImmobile(result.d, interval, tau, searched, result.nsub, fitWork)) &&
        result.immobile > 0)
        searched.bleached = fitWork.bleached.data();
    // With an immobile share fitted, the spot's plateau is the simulation's: it follows the closed
    // cell the spot recovers in, where the circular-spot model's reservoir is infinite.
    if (control.fitImmobile)
        recovery = frapSpotRecoveryWithMobileFraction(recovery, since, spotMean, preSpot * remaining, 1 - result.immobile);
    const auto frameNo = [first](int64_t k) { return static_cast<long long>(first + k + 1); };
    if (host.log) {
        if (post > 0)
            host.log(QString::asprintf("FRAP: bleach between frames %lld and %lld (the largest drop in the spot, %.0f %%): "
                                       "frames %lld to %lld before it are the pre-bleach reference F0, the simulation "
                                       "starts at frame %lld.\n",
                                       frameNo(post - 1), frameNo(post), 100 * dropFound, frameNo(0), frameNo(post - 1),
                                       frameNo(post)),
                     false);
        else
            host.log(QString::asprintf("FRAP: bleach before frame %lld (the largest drop in the spot, %.0f %%, is from "
                                       "the 'before' image to it): the 'before' image is the pre-bleach reference F0, "
                                       "the simulation starts at frame %lld.\n",
                                       frameNo(0), 100 * dropFound, frameNo(0)),
                     false);
        const QString bleachText = acquisition.found
                                       ? QString::asprintf("bleach tau %g s (the whole frame's fluorescence)", tau)
                                       : QStringLiteral("none (the whole frame's fluorescence stays)");
        const QString recoveryText =
            recovery.fitted ? QString::asprintf("half time %g s, mobile fraction %.3f", recovery.halfTimeSec,
                                                recovery.mobileFraction) +
                                  (recovery.exponential ? QStringLiteral(" (a single exponential fits it better than "
                                                                         "diffusion from a circular spot)")
                                                        : QString()) +
                                  (control.fitImmobile ? QStringLiteral(" (its plateau from the immobile share the "
                                                                        "simulation fitted)")
                                                       : QString())
                            : QStringLiteral("too few frames for its half time");
        host.log(QString::asprintf("FRAP: bleached spot of radius %.1f pixels, simulated in cells of %d x %d pixels; "
                                   "acquisition bleaching: ",
                                   spot.radiusPx * bx, cell, cell) +
                     bleachText + QStringLiteral("; recovery of the spot's mean: ") + recoveryText +
                     QString::asprintf("; immobile share in the simulation (staying bleached): %.1f %%.\n",
                                       100 * searched.immobile),
                 false);
        // Without a pixel size the coefficient in micrometres cannot be formed: the row keeps its
        // columns (it reads 0 there), and the line before it says why and what to take instead.
        if (!(seq->pixelSizeUm > 0))
            host.log(QString::asprintf("FRAP: the pixel size of the image is not known, so Deff[um^2/sec] reads 0: set "
                                       "it in ImageOption(each image) > Scale... (pixel size (um)) and run the analysis "
                                       "again, or take Deff[pix^2/unit time] (cells of %d x %d pixels).\n",
                                       cell, cell),
                     false);
        // Without recorded frame times or a frame interval set, the frames stand one time unit
        // apart: the interval and every coefficient per second then rest on that unit, not on
        // the recording.
        if (frapFrameIntervalUnknown(*seq))
            host.log(QString::asprintf("FRAP: the frame interval of the image is not known, so interval[sec] reads %g "
                                       "(one time unit per frame), not the recording's, and Deff[um^2/sec] is per "
                                       "that unit: set it in ImageOption(each image) > Change frame interval... and run "
                                       "the analysis again.\n",
                                       interval),
                     false);
        host.log(QStringLiteral("Fit FRAP file name\tDeff[pix^2/unit time]\tDeff[um^2/sec]\tinterval[sec]\tbleach tau "
                                "[sec]\tsqrt(rr)\tRoi left\ttop\tright\tbottom\n"),
                 false);
        const float s = float(bx) * seq->pixelSizeUm * float(cell);
        const double deff = seq->pixelSizeUm > 0 ? result.d * double(s) * double(s) / (interval / result.nsub) : 0.0;
        const QString tauText = acquisition.found ? QString::asprintf("%f", tau) : QStringLiteral("none");
        host.log(QString::asprintf("%s\t%g\t%g\t%f / %d\t", seq->dataIDString().toUtf8().constData(), result.d, deff,
                                   interval, result.nsub) +
                     tauText + QString::asprintf("\t%f\t", std::sqrt(result.error)) + frapBoxText(seq, frame) +
                     QStringLiteral("\n"),
                 true);
    }
    std::unique_ptr<SeqImageOnDisk> fit;
    if (const statusT st = frapNewImage(seq, w, h, nPost + 1, cell, &fit); st != 0)
        return st;
    fit->timeStamps.assign(size_t(nPost + 1), 0);
    for (int64_t k = 0; k <= nPost && !seq->lacksTimeStamps(); ++k)
        if (const uint32_t* t = seq->frameTimeStamp(k == 0 ? first : first + post + k - 1))
            fit->timeStamps[size_t(k)] = *t;
    if (seq->lacksTimeStamps())
        fit->timeStamps.clear();
    simulateFrap(result.d, interval, tau, searched, static_cast<float*>(fit->rawDataPtr(0, 0, 0)), result.nsub, fitWork);
    fit->computeDisplayRange();
    fit->setDataLoaded(true);
    if (host.show)
        host.show(std::move(fit), QStringLiteral("fit"), 60);
    return 0;
}
