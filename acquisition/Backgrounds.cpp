// The eight background images of a camera panel: taking them, choosing the one that fits an image,
// and correcting acquired images by it.

#include "BioImageDialog.h"
#include "qvDispatch.h"

#include "backgroundCorrection.h"
#include "filterToDark.h"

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
            while (r == 0 && b.frameCount < b.imageFrameN)
                r = b.acquireMultiChannelFrame(0, false);
            if (r != 0) {
                backgroundFailureEnd(b, r);
                filterToDark();
                return r;
            }
            if ((r = b.endExposure()) != 0) {
                b.freeAverageBuffers();
                return r;
            }
            b.accumulateAverage();
        } while (b.averageN >= 2 && b.ringFilled < b.averageN);
        b.freeAverageBuffers();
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

bool BioImageDialog::correctFullImageByBackground()
{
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
        }
    }
    return true;
}
