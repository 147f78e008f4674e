#include "fitting/frap/LineFrapAnalysis.h"

#include "core/fileT.h"
#include "fitting/frap/frapRecovery.h"
#include "fitting/frap/lineCompressImage.h"
#include "image/core/displayModes.h"
#include "sequence/core/BioImageFilter.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/BleachTau.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

LineFrapSettings& lineFrapSettings()
{
    static LineFrapSettings settings;
    return settings;
}

double lineFrapDivisionLimit(int32_t e)
{
    const int32_t k = std::clamp(e, 0, 7);
    return k == 3 ? 2000 : std::pow(10.0, k);
}

int64_t lineFrapLineCount(SeqImageOnDisk& image, bool frameMode)
{
    if (frameMode)
        return image.frameCount - ((image.chanN == 1 && image.stored.firstF2) ? 1 : 0);
    return std::abs(int64_t(image.fullRect.s.y)) / std::max(1, image.binning.y);
}

namespace {

// The channel's pass: the line image and the context filled from it.
struct LineFrapPass {
    std::unique_ptr<SeqImageOnDisk> lineImage;
    QString title;
    LineFrapContext ctx;
    std::array<FitParam, 3> records;
    int best = -1;
    bool besideSource = false;   // a line scan's line image opens right of the scan's window
};

// The colour table of the line images (its symbols purple; without a table of that number the
// default table draws).
constexpr int kLineFrapLut = 8025;

// The source's file name without its extension ("cell.1.tif" gives "cell.1"); an image no file
// backs goes by its window title without extension, else by its data ID.
QString lineFrapSourceName(SeqImageOnDisk& src)
{
    fileT f(src.file);
    f.setupURL();
    QString name = f.url.isLocalFile() ? QFileInfo(f.url.toLocalFile()).completeBaseName() : QString();
    if (name.isEmpty() && !src.windowTitle.isEmpty())
        name = QFileInfo(src.windowTitle).completeBaseName();
    return name.isEmpty() ? src.dataIDString() : name;
}

// The bleaching by the acquisition over the estimate's frames: the second ROI's mean, or the
// whole frame's sum, less the background ROI (the last) when the lines are taken less it. When the
// second ROI is that background itself it holds no fluorescence to bleach, and the whole frame is
// taken. The totals must fall significantly (frapAcquisitionBleach) for a constant; else 0, no
// bleaching, never a growth fitted as a decay.
statusT lineFrapBleach(SeqImageOnDisk& image, const LineFrapSettings& s, int channel, double* tau)
{
    const int64_t rois = image.roiList.count();
    const bool background = s.subtractBackgroundRoi && rois >= 2;
    int roi = s.bleachOnRoi2 && rois >= 2 ? 1 : -1;
    if (roi == 1 && background && rois == 2)
        roi = -1;
    std::vector<double> t, y;
    if (const statusT st = seqFrameBleachSamples(image, s.estimateFirst, s.estimateLast, channel, roi, &t, &y); st != 0)
        return st;
    const rectT<int> region = image.subregionRect(0);
    const double pixels = roi < 0 ? double(std::abs(region.s.x)) * std::abs(region.s.y) : 1.0;
    for (size_t k = 0; k < y.size(); ++k) {
        const int64_t f = s.estimateFirst + int64_t(k);
        double bg = 0;
        if (background)
            if (const void* plane = image.frameData(f, channel, 0, -1, 0, false, nullptr))
                image.backgroundRoiMean(f, channel, 0, plane, image.pixelType, &bg);
        y[k] -= bg * pixels;
        t[k] *= 0.001;
    }
    const FrapAcquisitionBleach fit = frapAcquisitionBleach(t, y, std::max<int64_t>(0, s.postFirst - s.estimateFirst));
    *tau = fit.found ? fit.tauSec : 0;
    return 0;
}

// Frame 0 of a line image into the context's matrix (transposed when every frame is a column).
statusT lineFrapMatrix(SeqImageOnDisk& line, bool vertical, bool smooth, LineFrapContext& ctx)
{
    const int64_t w = std::abs(int64_t(line.fullRect.s.x)) / std::max(1, line.binning.x);
    const int64_t h = std::abs(int64_t(line.fullRect.s.y)) / std::max(1, line.binning.y);
    ctx.cols = vertical ? h : w;
    ctx.rows = vertical ? w : h;
    try {
        ctx.data.assign(size_t(ctx.cols * ctx.rows), 0.0);
        ctx.model.assign(size_t(ctx.cols * ctx.rows), 0.0);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    void* px = line.rawDataPtr(0, 0, 0);
    if (!px)
        return 256;
    const int mode = smooth ? 4 : 1;
    switch (line.pixelType) {
    case 1: copyLineToMatrix(static_cast<uint8_t*>(px), ctx.data.data(), w, h, mode, vertical); break;
    case 7: copyLineToMatrix(static_cast<int8_t*>(px), ctx.data.data(), w, h, mode, vertical); break;
    case 3: copyLineToMatrix(static_cast<int16_t*>(px), ctx.data.data(), w, h, mode, vertical); break;
    case 6: copyLineToMatrix(static_cast<float*>(px), ctx.data.data(), w, h, mode, vertical); break;
    default: copyLineToMatrix(static_cast<uint16_t*>(px), ctx.data.data(), w, h, mode, vertical); break;
    }
    return 0;
}

// Whether the sums of `b` pixels of the line image stay within its integer type: else the
// binning would clip the brightest (or, signed, the darkest) groups at the type's limits.
bool lineFrapBinFitsType(SeqImageOnDisk& line, int32_t b)
{
    double lo = 0, hi = 0;
    switch (line.pixelType) {
    case 6: return true;
    case 1: hi = 255; break;
    case 7: lo = -128; hi = 127; break;
    case 3: lo = -32768; hi = 32767; break;
    default: hi = 65535; break;
    }
    const vec2<double> range = line.frameMinMax(0, 0, 0, false);
    return range.x * b >= lo && range.y * b <= hi;
}

// The line image binned `b` times along the line (x, or y when every frame is a column) by the
// image filters' binning, in place of the unbinned one. Sums that would pass the pixel type's
// limits are taken in floating point.
statusT lineFrapBinImage(std::unique_ptr<SeqImageOnDisk>& line, int32_t b, bool vertical)
{
    if (b < 2)
        return 0;
    SeqImageOnDisk* source = line.get();
    std::unique_ptr<SeqImageOffline> asFloat;
    if (!lineFrapBinFitsType(*line, b)) {
        const int64_t w = std::abs(int64_t(line->fullRect.s.x)) / std::max(1, line->binning.x);
        const int64_t h = std::abs(int64_t(line->fullRect.s.y)) / std::max(1, line->binning.y);
        asFloat = std::make_unique<SeqImageOffline>(1);
        SeqImageOnDisk& from = *line;
        const statusT st = asFloat->setupNewImage(
            line->binning, 6, int(w), int(h), 1, 1, 1,
            [&from, n = size_t(w * h)](SeqImageOnDisk* im) -> statusT {
                auto* out = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                const void* in = from.rawDataPtr(0, 0, 0);
                if (!out || !in)
                    return kErrNoMemory;
                auto copy = [out, n](const auto* p) { std::copy(p, p + n, out); };
                switch (from.pixelType) {
                case 1: copy(static_cast<const uint8_t*>(in)); break;
                case 7: copy(static_cast<const int8_t*>(in)); break;
                case 3: copy(static_cast<const int16_t*>(in)); break;
                default: copy(static_cast<const uint16_t*>(in)); break;
                }
                return 0;
            },
            nullptr, 0);
        if (st != 0)
            return st;
        asFloat->setDataID(line->dataIDString().toLatin1().constData(), false);
        asFloat->pixelSizeUm = line->pixelSizeUm;
        asFloat->setDataLoaded(true);
        source = asFloat.get();
    }
    BioImageFilterParam param;
    param.kind = 1;
    param.sizeX = vertical ? 1 : b;
    param.sizeY = vertical ? b : 1;
    param.frameMode = 0;
    auto binned = std::make_unique<SeqImageOffline>(1);
    SeqImageOnDisk* out = binned.get();
    if (const int64_t st = runFilterOnFrames(source, param, &out, binned.get()); st != 0)
        return statusT(st);
    line = std::move(binned);
    return 0;
}

// The line scan's rows: the pre-bleach row, then the post-bleach rows, across the first ROI.
statusT lineFrapFromScan(SeqImageOnDisk& src, const LineFrapSettings& s, int channel, LineFrapPass& pass)
{
    if (src.roiList.count() == 0)
        return 256;
    Roi::Element* e = src.roiList.elementAt(0)->elementAt(src.currentFrame);
    if (!e)
        return 256;   // no segment of the line to read
    const rectT<double> b = e->bounds();
    const int bx = std::max(1, src.binning.x);
    const int64_t width = std::abs(int64_t(src.fullRect.s.x)) / bx;
    const int64_t w = std::abs(int64_t(b.s.x)) / bx;
    const int64_t left = int64_t(std::min(b.o.x, b.o.x + b.s.x)) / bx - int64_t(src.fullRect.o.x) / bx;
    const int64_t rowsInFrame = std::abs(int64_t(src.fullRect.s.y)) / std::max(1, src.binning.y);
    // The segment must lie within the row, and the rows within the frame.
    if (w < 1 || left < 0 || left + w > width || s.postFirst < 0 || s.postLast >= rowsInFrame ||
        s.postLast < s.postFirst || s.preLine < 0 || s.preLine >= rowsInFrame)
        return 256;
    const int64_t height = s.postLast - s.postFirst + 2;
    auto line = std::make_unique<SeqImageOffline>(1);
    if (const statusT st = line->setupNewImage(vec2<int>(1, 1), src.pixelType, int(w), int(height), 1, 1, 1, nullptr,
                                               nullptr, 0);
        st != 0)
        return st;
    const auto* data = static_cast<const uint8_t*>(src.frameChannelData(src.currentFrame, channel, 0));
    if (!data)
        return 256;
    const size_t bpp = SeqImageOnDisk::pixelTypeBytes(src.pixelType);
    auto* out = static_cast<uint8_t*>(line->rawDataPtr(0, 0, 0));
    for (int64_t r = 0; r < height; ++r) {
        const int64_t row = r == 0 ? s.preLine : s.postFirst + r - 1;
        std::memcpy(out + size_t(r * w) * bpp, data + size_t(row * width + left) * bpp, size_t(w) * bpp);
    }
    // The calibration of the scan, as a line-compressed image takes its sequence's: the line
    // image and the fit result beside it read in micrometres.
    line->pixelSizeUm = src.pixelSizeUm;
    line->recordTimeSec = src.recordTimeSec;
    line->setDataID(src.dataIDString().left(10).toLatin1().constData(), false);
    line->computeDisplayRange();
    line->setDataLoaded(true);
    pass.ctx.times.resize(size_t(height));
    for (int64_t i = 0; i < height; ++i)
        pass.ctx.times[size_t(i)] = double(i) * src.lineScanLineMs();
    pass.ctx.roi[0] = int32_t(b.o.x);
    pass.ctx.roi[1] = int32_t(b.o.y);
    pass.ctx.roi[2] = int32_t(b.s.x);
    pass.ctx.roi[3] = int32_t(b.s.y);
    pass.title = QStringLiteral("fit from (%1)").arg(src.windowTitle).left(127);
    pass.lineImage = std::move(line);
    return 0;
}

} // namespace

statusT runLineFrapAnalysis(SeqImageOnDisk* image, const LineFrapSettings& s, const FrapHost& host,
                            double* estimatedTau)
{
    if (!image)
        return kErrGeneral;
    SeqImageOnDisk& src = *image;
    const double maxX = lineFrapDivisionLimit(s.xExponent), maxT = lineFrapDivisionLimit(s.timeExponent);
    const bool ratioShown = src.dispMode == dispModes::kRatio;
    const int n = ratioShown ? 1 : int(std::clamp<int64_t>(src.chanN, 1, 3));
    const int savedMode = src.dispMode;
    std::vector<std::unique_ptr<LineFrapPass>> passes;
    const QString baseName = lineFrapSourceName(src);
    statusT status = 0;
    for (int k = n; k >= 1 && status == 0; --k) {
        const int channel = ratioShown ? 0 : k - 1;
        // Each pass reads its channel's own pixels, a one-channel image too: in a ratio display
        // the line compression would read the ratios.
        if (!ratioShown)
            src.dispMode = k == 1 ? dispModes::kF1 : k == 2 ? dispModes::kF2 : dispModes::kF3;
        auto pass = std::make_unique<LineFrapPass>();
        LineFrapContext& ctx = pass->ctx;
        double tau = s.tau;
        if (s.frameMode) {
            LineCompressRequest req;
            req.settings = LineCompressSettings{};
            req.settings.activeRoiOnly = 1;
            req.settings.vertical = s.vertical;
            req.settings.highest = s.highest;
            req.settings.average = !s.highest;
            req.settings.ignoreMasked = s.ignoreMasked;
            req.settings.extremeN = 5;
            req.settings.fbaseLineFirst = s.fbaseLineFirst;
            req.settings.subtractBackgroundRoi = s.subtractBackgroundRoi;
            req.firstPassStart = s.preLine;
            req.firstPassCount = std::max<int64_t>(1, s.firstPassCount);
            req.from = s.postFirst;
            req.to = s.postLast;
            req.lineTimes = &ctx.times;
            const int32_t savedActive = src.activeRoi;
            src.activeRoi = 0;
            status = createLineCompressImage(src, req, &pass->lineImage, &pass->title);
            src.activeRoi = savedActive < int32_t(src.roiList.count()) ? savedActive : int32_t(src.roiList.count() - 1);
            if (status != 0 || (status = lineFrapBinImage(pass->lineImage, std::clamp(s.binning, 1, 10), s.vertical)) != 0)
                break;
            if (s.estimateTau) {
                if ((status = lineFrapBleach(src, s, channel, &tau)) != 0)
                    break;
                if (estimatedTau)
                    *estimatedTau = tau;
            }
            // The ROI's bounds are in unbinned pixels; so is the frame's region without one.
            const rectT<int> sub = src.subregionRect(0);
            const int bx = std::max(1, src.binning.x), by = std::max(1, src.binning.y);
            const rectT<int> r = src.roiList.count() > 0 ? seqImageRoiRectInt(&src, 0, src.currentFrame)
                                                         : rectT<int>(sub.o.x * bx, sub.o.y * by, sub.s.x * bx, sub.s.y * by);
            ctx.roi[0] = r.o.x;
            ctx.roi[1] = r.o.y;
            ctx.roi[2] = r.s.x;
            ctx.roi[3] = r.s.y;
        } else {
            if ((status = lineFrapFromScan(src, s, channel, *pass)) != 0)
                break;
            if (s.estimateTau) {
                const int roi = s.bleachOnRoi2 && src.roiList.count() >= 2 ? 1 : -1;
                const statusT st = seqLineBleachTau(src, &tau, src.currentFrame, s.estimateFirst, s.estimateLast,
                                                    channel, roi);
                if ((status = st == 270 ? statusT(256) : st) != 0)
                    break;
                if (estimatedTau)
                    *estimatedTau = tau;
            }
        }
        if ((status = lineFrapMatrix(*pass->lineImage, s.frameMode && s.vertical, s.smooth, ctx)) != 0)
            break;
        const int32_t binning = s.frameMode ? std::clamp(s.binning, 1, 10) : 1;
        // The finest grid the limit allows must fit in memory: refused before anything runs.
        if (!lineFrapGridFits(maxX, ctx.cols)) {
            status = -108;
            break;
        }
        ctx.name = channel == 0 ? baseName : QStringLiteral("F%1-%2").arg(channel + 1).arg(baseName);
        ctx.pixelSize = double(binning) * std::max(1, src.binning.x) * double(src.pixelSizeUm);
        ctx.bleachTau = tau;
        ctx.binning = binning;
        ctx.method = std::clamp(s.method, 1, 3);
        ctx.maxXDivisions = maxX;
        ctx.maxTimeDivisions = maxT;
        ctx.immobileFixed = s.immobileFixed;
        ctx.fixedImmobile = s.fixedImmobile;
        ctx.zoom = float(src.magnification / 100);
        // Shown from its own darkest to brightest pixel in table 8025, each binned pixel as
        // wide on screen as the source pixels it sums (the line at the source's zoom).
        SeqImageOnDisk& line = *pass->lineImage;
        line.computeDisplayRange();
        line.setMagnification(double(binning) * src.magnification, false);
        line.selectLut(kLineFrapLut, 0);
        pass->besideSource = !s.frameMode;
        passes.push_back(std::move(pass));
    }
    src.dispMode = savedMode;
    // The channels prepared before a failing one are fitted all the same: their line images and
    // results stand, and the failure is answered once they are in.
    if (passes.empty())
        return status;

    // The line images show while the fits run; each channel's fit on a thread of its own.
    for (auto& p : passes) {
        p->ctx.lineImage = p->lineImage.get();
        if (p->besideSource && host.showBeside)
            host.showBeside(std::move(p->lineImage), p->title);
        else if (host.show)
            host.show(std::move(p->lineImage), p->title, 0);
    }
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};
    auto work = [&] {
        std::vector<std::thread> threads;
        for (auto& p : passes) {
            p->ctx.cancel = &cancel;
            threads.emplace_back([&p, &done] {
                p->best = runLineFrapFit(p->ctx, &p->records);
                ++done;
            });
        }
        for (std::thread& t : threads)
            t.join();
    };
    if (host.runLong)
        host.runLong(work, &cancel, [&done, &passes] { return double(done.load()) / double(std::max<size_t>(1, passes.size())); });
    else
        work();
    if (cancel.load())
        return kErrCancel;

    for (auto& p : passes) {
        LineFrapContext& ctx = p->ctx;
        if (p->best < 0) {
            if (host.log)
                host.log(QString::fromLatin1(kLineFrapFailedText), true);
            continue;
        }
        const FitParam& r = p->records[size_t(p->best)];
        ctx.timeDivisions = r.timeDivisions;
        ctx.xDivisions = r.xDivisions;
        // The prediction from the start line the fit solved for its parameters.
        ctx.startLine.clear();
        if (lineFrapSolvesStartLine(ctx))
            (void)solveLineFrapStartLine(ctx, r.D, r.immobileFraction);
        simulateLineFrap(ctx, r.D, r.immobileFraction);
        if (host.log) {
            // The coefficients per second rest on the frames' times: without any they are per
            // time unit, which the Log must say before the row.
            if (s.frameMode && frapFrameIntervalUnknown(src))
                host.log(QStringLiteral("line FRAP: the frame interval of the image is not known, so the frames stand "
                                        "one time unit apart, not the recording's interval, and Deff[pix^2/sec] and "
                                        "Deff[um^2/sec] are per that unit: set it in ImageOption(each image) > "
                                        "Change frame interval... and run the analysis again.\n"),
                         false);
            host.log(lineFrapHeaderText(ctx), false);
            host.log(lineFrapResultText(ctx, r), true);
        }
        // The prediction beside the measured line image, in its parameters (pixel size, frame
        // interval) and at its contrast, while that image is still up; else on its own.
        SeqImageOnDisk* line = host.isShown && ctx.lineImage && host.isShown(ctx.lineImage) ? ctx.lineImage : nullptr;
        auto fit = std::make_unique<SeqImageOffline>(1);
        if (line) {
            uint8_t record[BioImage::kParamRecordSize] = {};
            if (line->getParamRecord(record, true) == 0)
                (void)fit->setParamRecord(record, false, true);
        }
        const int b = std::max(1, ctx.binning);
        if (fit->setupNewImage(vec2<int>(b, 1), 6, int(ctx.cols), int(ctx.rows), 1, 1, 1, nullptr, nullptr, 0) != 0)
            continue;
        auto* px = static_cast<float*>(fit->rawDataPtr(0, 0, 0));
        for (size_t i = 0; i < ctx.model.size(); ++i)
            px[i] = float(ctx.model[i]);
        fit->magnification = std::floor(double(ctx.zoom) * 100);
        fit->computeDisplayRange();
        if (line && line->curDispRecord && fit->curDispRecord) {
            fit->curDispRecord->dispMin = line->curDispRecord->dispMin;
            fit->curDispRecord->dispMax = line->curDispRecord->dispMax;
        }
        fit->setDataLoaded(true);
        const QString title = QStringLiteral("fit result(%1)").arg(ctx.name).left(127);
        if (line && host.showRightOf)
            host.showRightOf(std::move(fit), title, line);
        else if (host.show)
            host.show(std::move(fit), title, 0);
    }
    return status;
}
