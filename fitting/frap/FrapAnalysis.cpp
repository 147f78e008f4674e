#include "fitting/frap/FrapAnalysis.h"

#include "fitting/frap/frapSearch.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/BleachTau.h"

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
            double v = 0;
            switch (seq->pixelType) {
            case 1: v = static_cast<const uint8_t*>(plane)[ly * std::abs(sub.s.x) + lx]; break;
            case 7: v = static_cast<const int8_t*>(plane)[ly * std::abs(sub.s.x) + lx]; break;
            case 3: v = static_cast<const int16_t*>(plane)[ly * std::abs(sub.s.x) + lx]; break;
            case 6: v = static_cast<const float*>(plane)[ly * std::abs(sub.s.x) + lx]; break;
            default: v = static_cast<const uint16_t*>(plane)[ly * std::abs(sub.s.x) + lx]; break;
            }
            sum += v;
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

// A new float image of the data image's geometry and settings: W x H cells, `frames` frames.
statusT frapNewImage(SeqImageOffline* seq, int64_t w, int64_t h, int64_t frames, std::unique_ptr<SeqImageOnDisk>* out)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    const vec2<int> bin(std::max(1, seq->binning.x) * 8, std::max(1, seq->binning.y) * 8);
    if (const statusT st = im->setupNewImage(bin, 6, int(w), int(h), 1, frames, 1, nullptr, nullptr, 0); st != 0)
        return st;
    im->pixelSizeUm = seq->pixelSizeUm;
    im->timeUnitMs = seq->timeUnitMs;
    im->timeOffsetMs = seq->timeOffsetMs;
    im->lapseInterval = seq->lapseInterval;
    im->lapseIntervalSet = seq->lapseIntervalSet;
    im->selectedLut = seq->selectedLut;
    im->magnification = seq->magnification * 8;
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
    if (!f0)
        return errorMessageText(QStringLiteral("external Fbase image must have been set as a 'before' image."));
    if (seq->roiList.count() < 2)
        return errorMessageText(QStringLiteral("Roi1 and Roi2 must be set for bleached area and background, respectively."));
    const int64_t first = seq->leadingExtraFrames();
    const int64_t last = seq->frameCount - 1 - (seq->hasTrailingFrame() ? 1 : 0);
    const int64_t nData = last - first + 1;
    const double tFirst = seq->frameTimeSec(first), tLast = seq->frameTimeSec(last);
    double tau = 0;
    if (const statusT st = seqFrameBleachTau(*seq, &tau, first, last, 0, -1); st != 0)
        return st == 270 ? statusT(256) : st;   // a failed fit answers 256
    const int64_t frame = seq->currentFrame;
    const int32_t region = seq->subregionOfRoi(0, frame);
    if (region < 0)
        return 256;
    // Read at the sequence's offsets, the F0 image must have its pixel layout.
    if (!seq->isSameFormat(f0))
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
    const int64_t w = (right - left) / 8, h = (bottom - top) / 8;
    if (w < 1 || h < 1)
        return errorMessageText(QStringLiteral("the box of Roi1 must be 8 pixels wide and high at least."));

    std::unique_ptr<SeqImageOnDisk> dataImage;
    if (const statusT st = frapNewImage(seq, w, h, nData + 1, &dataImage); st != 0)
        return st;
    const int64_t z = std::min<int64_t>(std::max<int64_t>(seq->zCount - 1, 0), seq->currentZ);
    float bg = frapBackground(seq, first, z);
    // The background is an offset under the bleached area: subtracted from a cell whose F0 is no
    // brighter, it leaves an F0 of zero or below, which no simulation can take (every candidate
    // then fails); one barely darker leaves F0 values near zero, whose ratios blow the simulation
    // up just the same. A background that is not darker than every cell before bleaching and in
    // the frame it is measured in (where the bleached cells are darkest) is fluorescence, not an
    // offset, and is therefore not subtracted.
    if (bg != 0) {
        float darkest = std::numeric_limits<float>::infinity();
        for (const void* plane : {f0->regionData(f0->currentFrame, 0, 0, region), seq->regionData(first, 0, z, region)})
            if (plane)
                for (int64_t y = 0; y < h; ++y)
                    for (int64_t x = 0; x < w; ++x)
                        darkest = std::min(darkest, frapBlock(plane, seq->pixelType, subW, left + 8 * x, top + 8 * y) * 0.015625f);
        if (!(bg < darkest)) {
            if (host.log)
                host.log(QString::asprintf("FRAP: the background of Roi2 (%g) is not darker than the bleached area "
                                           "(its darkest cell before and after bleaching: %g): it is not subtracted.\n",
                                           double(bg), double(darkest)),
                         false);
            bg = 0;
        }
    }
    dataImage->timeStamps.assign(size_t(nData + 1), 0);
    for (int64_t k = 0; k <= nData; ++k) {
        if (const uint32_t* t = seq->frameTimeStamp(k == 0 ? 0 : first + k - 1))
            dataImage->timeStamps[size_t(k)] = *t;
        const void* plane = k == 0 ? f0->regionData(f0->currentFrame, 0, 0, region)
                                   : seq->regionData(first + k - 1, 0, z, region);
        if (!plane)
            return 256;
        auto* cells = static_cast<float*>(dataImage->rawDataPtr(k, 0, 0));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                cells[y * w + x] =
                    frapBlock(plane, seq->pixelType, subW, left + 8 * x, top + 8 * y) * 0.015625f + -bg;
    }
    if (seq->lacksTimeStamps())
        dataImage->timeStamps.clear();
    dataImage->computeDisplayRange();
    dataImage->setDataLoaded(true);
    const float* cells = static_cast<const float*>(dataImage->rawDataPtr(0, 0, 0));
    // The search reads a copy: the user may close the data image's window meanwhile.
    std::vector<float> cellCopy(cells, cells + size_t(w * h * (nData + 1)));
    const FrapFrames searched{cellCopy.data(), w, h, nData + 1};
    if (host.show)
        host.show(std::move(dataImage), QString(), 30);

    const double interval = (tLast - tFirst) * 0.001 / double(nData - 1);
    FrapSearchResult result;
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> done{0};
    FrapSearchControl control;
    control.workers = host.workers;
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
    if (host.log) {
        // Without a pixel size the coefficient in micrometres cannot be formed: the row keeps its
        // columns (it reads 0 there), and the line before it says why and what to take instead.
        if (!(seq->pixelSizeUm > 0))
            host.log(QStringLiteral("FRAP: the pixel size of the image is not known, so Deff[um^2/sec] reads 0: set "
                                    "it in ImageOption(each image) > Scale... (pixel size (um)) and run the analysis "
                                    "again, or take Deff[pix^2/unit time] (cells of 8 x 8 pixels).\n"),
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
        const float s = float(std::max(1, seq->binning.x)) * seq->pixelSizeUm * 8.0f;
        const double deff = seq->pixelSizeUm > 0 ? result.d * double(s) * double(s) / (interval / result.nsub) : 0.0;
        host.log(QString::asprintf("%s\t%g\t%g\t%f / %d\t%f\t%f\t", seq->dataIDString().toUtf8().constData(), result.d,
                                   deff, interval, result.nsub, tau, std::sqrt(result.error)) +
                     frapBoxText(seq, frame) + QStringLiteral("\n"),
                 true);
    }
    std::unique_ptr<SeqImageOnDisk> fit;
    if (const statusT st = frapNewImage(seq, w, h, nData + 1, &fit); st != 0)
        return st;
    fit->timeStamps.assign(size_t(nData + 1), 0);
    for (int64_t k = 0; k <= nData && !seq->lacksTimeStamps(); ++k)
        if (const uint32_t* t = seq->frameTimeStamp(k == 0 ? 0 : first + k - 1))
            fit->timeStamps[size_t(k)] = *t;
    if (seq->lacksTimeStamps())
        fit->timeStamps.clear();
    FrapWork fitWork;
    if (!fitWork.resize(w, h))
        return -108;
    simulateFrap(result.d, interval, tau, searched, static_cast<float*>(fit->rawDataPtr(0, 0, 0)), result.nsub, fitWork);
    fit->computeDisplayRange();
    fit->setDataLoaded(true);
    if (host.show)
        host.show(std::move(fit), QStringLiteral("fit"), 60);
    return 0;
}
