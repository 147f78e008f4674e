// The eight background images of a camera panel: taking them, choosing the one that fits an image,
// and correcting acquired images by it.

#include "acquisition/BioImageDialog.h"
#include "platform/dispatch/qvDispatch.h"

#include "acquisition/backgroundCorrection.h"
#include "image/core/ImageBase.h"
#include "acquisition/filterToDark.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cstring>

int BioImageDialog::matchingBackground(const BioImageOnline& image) const
{
    for (int k = 0; k < 8; ++k) {
        const BioImageOnline& b = backgroundImages[size_t(k)];
        if (backgroundFlags[size_t(k)] && b.dataLoaded && b.data() && b.pixelType == image.pixelType &&
            b.binningX == image.binningX && b.binningY == image.binningY)
            return k;
    }
    return -1;
}

namespace {
// The smallest and largest value of a plane of the pixel type (0 and 0 for no pixels).
void backgroundPlaneRange(int type, const uint8_t* plane, int64_t n, double* lo, double* hi)
{
    *lo = *hi = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double v = BioImageOnline::pixelValueOf(plane, type, i);
        if (i == 0 || v < *lo)
            *lo = v;
        if (i == 0 || v > *hi)
            *hi = v;
    }
}

// Ends a background's series after a failure the way the exposure cycle's own end does.
void backgroundFailureEnd(BioImageOnline& b, int64_t code)
{
    if (code == kErrCancel) {
        b.endExposure();
    } else if (b.isExposing) {
        b.cameraAbort();
        b.isExposing = false;
    }
    b.accumulateAverage();
    b.freeAverageBuffers();
}
}  // namespace

int64_t BioImageDialog::takeBackgrounds()
{
    // The backgrounds held so far go, with their windows.
    for (BioImageOnline& b : backgroundImages)
        b.releaseData();
    for (int k = 0; k < 8; ++k)
        qvRunOnMainOrPost([this, k] {
            if (window_)
                window_->showBackground(k, false);
        });
    if (std::none_of(backgroundFlags.begin(), backgroundFlags.end(), [](bool f) { return f; }))
        return kNoErr;
    // The backgrounds cover the whole camera frame at their own binning.
    const int64_t sensorW = int64_t(fullImage.width) * fullImage.binningX;
    const int64_t sensorH = int64_t(fullImage.height) * fullImage.binningY;
    for (size_t k = 0; k < 8; ++k) {
        if (!backgroundFlags[k])
            continue;
        BioImageOnline& b = backgroundImages[k];
        const BackgroundUnit& u = backgrounds[k];
        b.owner = this;
        b.setBackEnd(fullImage.backEnd());
        b.timeUnitMs = fullImage.timeUnitMs;
        b.setBinningX(u.binX);
        b.setBinningY(u.binY);
        const int32_t w = int32_t(std::max<int64_t>(1, sensorW / b.binningX));
        const int32_t h = int32_t(std::max<int64_t>(1, sensorH / b.binningY));
        if (const statusT r = b.setGeometry(w, h, fullImage.pixelType, b.chanN, 1, 1); r != 0)
            return r;
        b.setExposureCount(u.exposureCount);
        b.averageN = uint32_t(std::max(1, u.averageN));
        if (const statusT r = b.clearData(); r != 0)
            return r;
        if (const statusT r = b.setupAverageBuffers(); r != 0)
            return r;
        do {
            statusT r = b.beginExposure(false, 1.0f);
            // The drive is forced into the frame's filter sequence: a background is a reference
            // of the camera, taken without asking for each filter by hand in every pass.
            while (r == 0 && b.frameCount < b.imageFrameN)
                r = b.acquireMultiChannelFrame(1, false);
            if (r != 0) {
                backgroundFailureEnd(b, r);
                filterToDark();
                return r;
            }
            if ((r = b.endExposure()) != 0) {
                b.freeAverageBuffers();
                return r;
            }
            // A ring that no longer fits the image would never fill: end instead of looping.
            if ((r = b.accumulateAverage()) != 0) {
                b.freeAverageBuffers();
                return r;
            }
        } while (b.averageN >= 2 && b.ringFilled < b.averageN);
        b.freeAverageBuffers();
        // The window shows the background over the range of its first plane, not over the
        // range of the pixel type.
        if (const uint8_t* plane = b.planeBytesAt(0, 0, 0)) {
            DispLutRecord& r = backgroundRecords[k];
            backgroundPlaneRange(b.pixelType, plane, b.pixelCount(), &r.dispMin, &r.dispMax);
            ImageBase::normaliseDispRange(r);
        }
        qvRunOnMainOrPost([this, k] {
            if (window_)
                window_->showBackground(int(k), true);
        });
        const int64_t n = b.pixelCount();
        for (int64_t c = 0; c < std::min<int64_t>(b.chanN, 5); ++c)
            if (const uint8_t* plane = b.planeBytesAt(0, c, 0))
                planeMean(b.pixelType, plane, n, &backgroundMeans[k][size_t(c)]);
    }
    return kNoErr;
}

void BioImageDialog::fillSeqDarkFrame()
{
    SeqImageT& s = seqImage;
    if (!s.data() || !useBackAsFirstFrame)
        return;
    const int k = matchingBackground(s);
    if (k < 0)
        return;
    BioImageOnline& b = backgroundImages[size_t(k)];
    const float es = float(double(s.exposureCount()) * s.timeUnitMs);
    const float eb = float(double(b.exposureCount()) * b.timeUnitMs);
    const bool same = es == eb;
    if (!same && eb == 0.0f)
        return;
    const float ratio = same ? 1.0f : es / eb;
    const rectT<int> region(0, 0, s.width, s.height);
    for (int64_t c = 0; c < std::min(s.chanN, b.chanN); ++c) {
        const BackgroundPlane plane{b.planeBytesAt(0, c, 0), b.width, b.height};
        if (uint8_t* dst = s.planeBytesAt(0, c, 0))
            scaleBackgroundRegion(s.pixelType, plane, region, dst, ratio, same);
    }
}

bool BioImageDialog::correctFullImageByBackground(std::vector<bool>* rangedPlanes)
{
    if (rangedPlanes)
        rangedPlanes->clear();
    FullImageT& f = fullImage;
    if (!f.data() || !f.isSubBack)
        return false;
    const int k = matchingBackground(f);
    if (k < 0)
        return false;
    BioImageOnline& b = backgroundImages[size_t(k)];
    const rectT<int> region(0, 0, f.width, f.height);
    // Means are kept for five channels: a plane beyond them has no factor and stays as taken.
    const int64_t planes = std::min({f.firstFramePlaneCount(), b.firstFramePlaneCount(), int64_t(5)});
    for (int64_t p = 0; p < planes; ++p) {
        uint8_t* image = f.planeBytesAt(0, p, 0);
        const BackgroundPlane plane{b.planeBytesAt(0, p, 0), b.width, b.height};
        if (!image || !plane.data)
            continue;
        FlatFieldRange range;
        flatFieldRegion(f.pixelType, image, plane, region, backgroundMeans[size_t(k)][size_t(p)], &range);
        if (range.any) {
            f.channelRecord(p).dataMin = range.minimum;
            f.channelRecord(p).dataMax = range.maximum;
            if (rangedPlanes) {
                rangedPlanes->resize(size_t(p) + 1, false);
                (*rangedPlanes)[size_t(p)] = true;
            }
        }
    }
    return true;
}

// ---- the background dialog ---------------------------------------------------------------------

BioImageDialog::BackgroundRow BioImageDialog::backgroundRow(int k) const
{
    BackgroundRow row;
    if (k < 0 || k >= 8)
        return row;
    const BackgroundUnit& u = backgrounds[size_t(k)];
    row.inUse = backgroundFlags[size_t(k)];
    row.binX = u.binX;
    row.binY = u.binY;
    const double unit = fullImage.timeUnitMs;
    row.exposureMs = QString::asprintf(BioImageOnline::exposureFormat(unit, u.exposureCount).toLatin1().constData(),
                                       double(u.exposureCount) * unit);
    row.averageN = u.averageN;
    const BioImageOnline& b = backgroundImages[size_t(k)];
    const uint8_t* plane = const_cast<BioImageOnline&>(b).planeBytesAt(0, 0, 0);
    if (b.dataLoaded && plane) {
        // The range the background is shown over (its display-range record, which keeps equal
        // bounds one apart and follows a range set on the background), not the plane's own.
        const DispLutRecord& r = backgroundRecords[size_t(k)];
        row.range = QString::asprintf("%.1f/%.1f/%.1f", r.dispMin, r.dispMax, backgroundMeans[size_t(k)][0]);
    }
    return row;
}

bool BioImageDialog::backgroundDialogItem(int item, double value)
{
    if (item < 7 || item > 62)
        return false;
    const size_t row = size_t((item - 7) / 7);
    const int column = (item - 7) % 7;
    BackgroundUnit& u = backgrounds[row];
    BioImageOnline& b = backgroundImages[row];
    const int32_t whole = saturatingTrunc<int32_t>(value);
    switch (column) {
    case 0:
        backgroundFlags[row] = value != 0;
        break;
    case 1:
    case 3: {
        // Binnings the field allows; a background taken at another binning no longer matches.
        const int32_t bin = std::clamp(whole, 1, 99);
        (column == 1 ? u.binX : u.binY) = bin;
        if (column == 1)
            b.setBinningX(bin);
        else
            b.setBinningY(bin);
        b.releaseData();
        break;
    }
    case 4:
        // A time below one unit is the shortest exposure there is, as the image itself takes it.
        u.exposureCount = std::max(1, saturatingTrunc<int32_t>(value / fullImage.timeUnitMs));
        break;
    case 5:
        u.averageN = whole < 2 ? 1 : whole;
        break;
    default:
        break;
    }
    return true;
}
