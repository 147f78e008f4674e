#include "fitting/frap/lineCompressImage.h"

#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOffline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

size_t lineTypeBytes(int type) { return type == 6 ? 4 : (type == 1 || type == 7) ? 1 : 2; }

// Element i of a line of pixel type `type` as a double.
double lineValue(const std::vector<uint8_t>& line, int type, int64_t i)
{
    const uint8_t* p = line.data();
    switch (type) {
    case 1: return p[i];
    case 7: return double(int8_t(p[i]));
    case 3: { int16_t v; std::memcpy(&v, p + 2 * i, 2); return v; }
    case 6: { float v; std::memcpy(&v, p + 4 * i, 4); return v; }
    default: { uint16_t v; std::memcpy(&v, p + 2 * i, 2); return v; }
    }
}

// A double stored in element i of a line of the type: truncated and saturated (float: as is).
void lineStore(std::vector<uint8_t>& line, int type, int64_t i, double v)
{
    uint8_t* p = line.data();
    auto clampTo = [&](double lo, double hi) { return !(v == v) ? 0.0 : std::clamp(std::trunc(v), lo, hi); };
    switch (type) {
    case 1: p[i] = uint8_t(clampTo(0, 255)); break;
    case 7: p[i] = uint8_t(int8_t(clampTo(-128, 127))); break;
    case 3: { const int16_t s = int16_t(clampTo(-32768, 32767)); std::memcpy(p + 2 * i, &s, 2); break; }
    case 6: { const float f = float(v); std::memcpy(p + 4 * i, &f, 4); break; }
    default: { const uint16_t u = uint16_t(clampTo(0, 65535)); std::memcpy(p + 2 * i, &u, 2); break; }
    }
}

template <typename T>
void linePlaceTyped(bool vertical, int64_t shift, void* frame, int64_t index, int64_t w, int64_t h,
                    const std::vector<uint8_t>& line)
{
    placeCompressedLine<T>(vertical, shift, static_cast<T*>(frame), index, w, h, reinterpret_cast<const T*>(line.data()),
                           false, 0);
}

void linePlace(int type, bool vertical, int64_t shift, void* frame, int64_t index, int64_t w, int64_t h,
               const std::vector<uint8_t>& line)
{
    switch (type) {
    case 1: linePlaceTyped<uint8_t>(vertical, shift, frame, index, w, h, line); break;
    case 7: linePlaceTyped<int8_t>(vertical, shift, frame, index, w, h, line); break;
    case 3: linePlaceTyped<int16_t>(vertical, shift, frame, index, w, h, line); break;
    case 6: linePlaceTyped<float>(vertical, shift, frame, index, w, h, line); break;
    default: linePlaceTyped<uint16_t>(vertical, shift, frame, index, w, h, line); break;
    }
}

// The mean of the last ROI in a frame's channel: the measurements' mean where installed.
float lineBackgroundRoi(SeqImageOnDisk& src, int64_t frame, int channel)
{
    const int32_t last = int32_t(src.roiList.count() - 1);
    const void* data = src.frameChannelData(frame, channel, src.currentZslice());
    if (!data)
        return 0;
    if (SeqImage::hooks().roiMeanOfFrameCore)
        return SeqImage::hooks().roiMeanOfFrameCore(&src, frame, last, channel, data, src.pixelType);
    double mean = 0;
    return src.backgroundRoiMean(frame, channel, 0, data, src.pixelType, &mean) ? float(mean) : 0.0f;
}

// The left (rows) or top (columns) edge of a rectangle: the smaller of origin and origin + size.
int64_t lineEdge(const rectT<int>& r, bool vertical)
{
    return vertical ? std::min<int64_t>(r.o.y, int64_t(r.o.y) + r.s.y) : std::min<int64_t>(r.o.x, int64_t(r.o.x) + r.s.x);
}

} // namespace

statusT createLineCompressImage(SeqImageOnDisk& src, LineCompressRequest& req, std::unique_ptr<SeqImageOnDisk>* made,
                                QString* title)
{
    const LineCompressSettings& s = req.settings;
    const bool vertical = s.vertical != 0;
    const bool single = src.chanN == 1;
    if (req.from < 0 || req.to < 0) {
        req.from = src.leadingExtraFrames() + ((src.stored.firstF2 && single) ? 1 : 0);
        req.to = src.frameCount - 1 - ((src.stored.lastF2 != 0 && single) ? 1 : 0);
    }
    if (req.from < 0 || req.to >= src.frameCount || req.to < req.from)
        return 256;
    const int bx = std::max(1, src.binning.x), by = std::max(1, src.binning.y);

    // The area: the whole frame, or the active ROI's rectangle in its sub-region.
    const bool roiArea =
        s.activeRoiOnly && src.activeRoi >= 0 && src.activeRoi < src.roiList.count();
    int32_t roiRegion = -1;
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0, stride = 0, lineLength = 0;
    if (roiArea) {
        roiRegion = src.subregionOfRoi(src.activeRoi, src.currentFrame);
        if (roiRegion < 0)
            return 256;
        const rectT<int> sub = src.subregionRect(roiRegion);
        const rectT<int> r = seqImageRoiRectInt(&src, src.activeRoi, src.currentFrame);
        const int64_t sw = std::abs(int64_t(sub.s.x)), sh = std::abs(int64_t(sub.s.y));
        // Within the sub-region only: a ROI reaching past it is cut at its edges.
        x0 = std::clamp<int64_t>(std::min<int64_t>(r.o.x, int64_t(r.o.x) + r.s.x) / bx - sub.minX(), 0, sw);
        x1 = std::clamp<int64_t>(std::max<int64_t>(r.o.x, int64_t(r.o.x) + r.s.x) / bx - sub.minX(), 0, sw);
        y0 = std::clamp<int64_t>(std::min<int64_t>(r.o.y, int64_t(r.o.y) + r.s.y) / by - sub.minY(), 0, sh);
        y1 = std::clamp<int64_t>(std::max<int64_t>(r.o.y, int64_t(r.o.y) + r.s.y) / by - sub.minY(), 0, sh);
        stride = sw;
        lineLength = vertical ? y1 - y0 : x1 - x0;
    } else {
        lineLength = vertical ? std::abs(int64_t(src.fullRect.s.y)) / by : std::abs(int64_t(src.fullRect.s.x)) / bx;
    }
    if (lineLength < 1)
        return 256;

    const bool ratioDisplay = dispModes::isRatio(src.dispMode, true);
    const int compressType = ratioDisplay ? 6 : src.pixelType;
    const int resultType = (s.ratio || ratioDisplay) ? 6 : src.pixelType;
    const bool lineZero = s.fbaseLineFirst || req.firstPassStart >= 0;
    const int64_t nLines = req.to - req.from + 1 + (lineZero ? 1 : 0);
    int channel = 0, channelShown = 0;
    if (!s.ratio) {
        switch (src.dispMode) {
        case dispModes::kF2: channel = 1; break;
        case dispModes::kF3: channel = 2; break;
        case dispModes::kF4: channel = 3; break;
        case dispModes::kF5: channel = 4; break;
        default: break;
        }
        channelShown = channel > 0 ? channel + 1 : 0;
    }
    if (req.lineTimes)
        req.lineTimes->assign(size_t(nLines), 0.0);

    auto result = std::make_unique<SeqImageOffline>(1);
    const int64_t fw = vertical ? nLines : lineLength, fh = vertical ? lineLength : nLines;
    if (fw > std::numeric_limits<int>::max() || fh > std::numeric_limits<int>::max())
        return -108;
    if (const statusT st = result->setupNewImage(vertical ? vec2<int>(1, by) : vec2<int>(bx, 1), resultType, int(fw),
                                                 int(fh), 1, 1, 1, nullptr, nullptr, 0);
        st != 0)
        return st;
    // The whole frame's lines keep the sequence frame's place on the sensor; a ROI's start at 0, 0.
    if (!roiArea) {
        const rectT<int> area(src.fullRect.o.x, src.fullRect.o.y, result->fullRect.s.x, result->fullRect.s.y);
        result->resetImageArea(area, area, result->binning);
    }
    void* frameData = result->rawDataPtr(0, 0, 0);
    if (!frameData)
        return -108;

    const int64_t bytes = lineLength * int64_t(lineTypeBytes(compressType));
    std::vector<uint8_t> line, fbase, ratioLine;
    try {
        line.assign(size_t(bytes), 0);
        if (s.ratio || s.subtractBackgroundRoi || s.fbaseLineFirst) {
            fbase.assign(size_t(bytes), 0);
            ratioLine.assign(size_t(lineLength) * 4, 0);
        }
    } catch (const std::bad_alloc&) {
        return -108;
    }

    // The background, chosen once.
    const bool wantsBackground = s.ratio || s.subtractBackgroundRoi || s.fbaseLineFirst;
    const bool bgRoi = wantsBackground && (s.subtractBackgroundRoi || (src.stored.frameLayoutFlags & 2u)) &&
                       src.roiList.count() >= 2;
    const bool bgConstant = wantsBackground && !bgRoi && src.stored.fixedBackgroundOn;
    const bool bgDark =
        wantsBackground && !bgRoi && !bgConstant && src.stored.backgroundSwitchB && !(src.stored.frameLayoutFlags & 2u);
    // The dark frame's line, compressed once; the base lines are compressed from the same display
    // data, so one dark line serves both.
    std::vector<uint8_t> dark;
    if (bgDark) {
        const int64_t darkFrame = darkFrameIndex(src);
        if (darkFrame >= src.frameCount)
            return 256;
        try {
            dark.assign(size_t(bytes), 0);
        } catch (const std::bad_alloc&) {
            return -108;
        }
        if (const statusT st = compressFrameLine(src, darkFrame, dark.data(), bytes, roiRegion, s, x0, x1, y0, y1,
                                                 stride, compressType, false, nullptr, 0);
            st != 0)
            return st;
    }
    auto compress = [&](SeqImageOnDisk& image, int64_t frame, std::vector<uint8_t>& into, int bgChannel) {
        bool sub = false;
        float constant = 0;
        if (bgRoi) {
            sub = true;
            // The base channel of a one-channel sequence is its F2 planes, frames of its one
            // channel: the last ROI's mean is read there (a second channel it lacks has none).
            constant = lineBackgroundRoi(image, frame, std::clamp(bgChannel, 0, std::max(0, int(image.chanN) - 1)));
        } else if (bgConstant) {
            sub = true;
            constant = float(src.fixedBackgroundValue(bgChannel));
        }
        return compressFrameLine(image, frame, into.data(), bytes, roiRegion, s, x0, x1, y0, y1, stride, compressType,
                                 sub, bgDark ? dark.data() : nullptr, constant);
    };

    // The base line Fbase: the first frame's line (or the external F0 image's); for a source of
    // two or more channels it is compressed per frame with the base channel's background, unless
    // the ratio divides by F0 or one channel is compressed without a ratio (its F0 is its own
    // first frame).
    const int ratioMode = src.ratio.ratioMode;
    const bool external = src.ratio.usesExternalF0();
    const bool oneChannelShown = !s.ratio && channel > 0;
    const bool perFrameBase = !single && !(ratioMode >= 1 && ratioMode <= 3) && !oneChannelShown;
    // A single-channel source with F2 planes takes its base from them, unless it divides by F0 or
    // one channel is compressed: the first (or only) plane's line, or, with a plane before and
    // after the series, the two lines interpolated in the frames' recorded times.
    const bool f2Base = single && (src.stored.firstF2 || src.stored.lastF2 != 0) && !(ratioMode >= 1 && ratioMode <= 3) &&
                        !oneChannelShown;
    const bool f2Interpolated = f2Base && src.stored.firstF2 && src.stored.lastF2 != 0;
    const int64_t f2First = src.leadingExtraFrames(), f2Last = src.frameCount - 1;
    std::vector<uint8_t> f2Lines;
    const bool integerType = compressType != 6;
    auto interpolateBase = [&](int64_t frame) {
        const double t0 = src.frameTimeSec(f2First), t1 = src.frameTimeSec(f2Last), t = src.frameTimeSec(frame);
        for (int64_t i = 0; i < lineLength; ++i) {
            const double a = lineValue(f2Lines, compressType, i);
            const double b = lineValue(f2Lines, compressType, lineLength + i);
            double v = a;
            if (t1 != t0) {
                const double d = (b - a) * (t - t0) / (t1 - t0);
                v = a + (integerType ? std::trunc(d) : d);
            }
            lineStore(fbase, compressType, i, v);
        }
    };
    if (s.ratio || s.fbaseLineFirst) {
        if (f2Base) {
            if (f2Interpolated) {
                // Both planes' lines side by side: the first plane's line before the last's.
                try {
                    f2Lines.assign(size_t(2 * bytes), 0);
                } catch (const std::bad_alloc&) {
                    return -108;
                }
                std::vector<uint8_t> one(size_t(bytes), 0);
                if (const statusT st = compress(src, f2First, one, 1); st != 0)
                    return st;
                std::copy(one.begin(), one.end(), f2Lines.begin());
                if (const statusT st = compress(src, f2Last, one, 1); st != 0)
                    return st;
                std::copy(one.begin(), one.end(), f2Lines.begin() + bytes);
                interpolateBase(req.from);
            } else if (const statusT st = compress(src, src.stored.firstF2 ? f2First : f2Last, fbase, 1); st != 0) {
                return st;
            }
        } else if (external) {
            auto* f0 = dynamic_cast<SeqImageOnDisk*>(src.f0Image);
            if (!f0 || !src.isSameFormat(f0))
                return 256;
            compress(*f0, f0->currentFrame, fbase, channel);
        } else if (!perFrameBase) {
            compress(src, 0, fbase, channel);
        } else {
            compress(src, req.from, fbase, 1);
        }
    }
    if (s.fbaseLineFirst) {
        // Written in the result's type (float for a ratio result).
        std::vector<uint8_t> first(size_t(lineLength) * lineTypeBytes(resultType), 0);
        for (int64_t i = 0; i < lineLength; ++i)
            lineStore(first, resultType, i, lineValue(fbase, compressType, i));
        linePlace(resultType, vertical, 0, frameData, 0, fw, fh, first);
    }

    // The movement of the followed ROI: its edge at each frame against the shape at frame 0, or,
    // with F0 from an image of its own, against that image's ROI where it shows it now.
    bool follows = false;
    rectT<int> reference(0, 0, 0, 0);
    if (s.followRoi) {
        for (int64_t i = 0; i < src.roiList.count(); ++i)
            follows = follows || src.roiList.elementAt(i)->elements.count() >= 2;
        auto* f0 = external ? dynamic_cast<SeqImageOnDisk*>(src.f0Image) : nullptr;
        if (follows && f0 && s.followRoiIndex >= 0 && s.followRoiIndex < f0->roiList.count()) {
            reference = seqImageRoiRectInt(f0, s.followRoiIndex, f0->currentFrame);
        } else if (follows && s.followRoiIndex >= 0 && s.followRoiIndex < src.roiList.count()) {
            reference = rectT<int>(-1000, -1000, 1, 1);
            if (Roi::Element* e = src.roiList.elementAt(s.followRoiIndex)->elementAt(0)) {
                const rectT<double> b = e->bounds();
                reference = rectT<int>(int(b.o.x), int(b.o.y), int(b.s.x), int(b.s.y));
            }
        }
    }

    const bool unsignedType = compressType == 1 || compressType == 2 || compressType == 4 || compressType == 5;
    std::vector<double> passSum;
    auto runFrame = [&](int64_t frame, bool firstPass) -> statusT {
        if (const statusT st = compress(src, frame, line, channel); st != 0)
            return st;
        int64_t shift = 0;
        if (follows && s.followRoiIndex >= 0 && s.followRoiIndex < src.roiList.count())
            shift = lineEdge(seqImageRoiRectInt(&src, s.followRoiIndex, frame), vertical) - lineEdge(reference, vertical);
        const std::vector<uint8_t>* placed = &line;
        int placedType = compressType;
        if (s.ratio) {
            if (perFrameBase)
                compress(src, frame, fbase, 1);
            else if (f2Interpolated)
                interpolateBase(frame);
            for (int64_t i = 0; i < lineLength; ++i) {
                const int64_t k = i + shift;
                const double f = k >= 0 && k < lineLength ? lineValue(line, compressType, k) : 0;
                const double b = lineValue(fbase, compressType, i);
                double v;
                switch (ratioMode) {
                case 0: v = f; break;
                case 3: v = unsignedType && b > f ? 0 : f - b; break;
                case 5: v = f != 0 ? b / f : 0; break;
                default: v = b != 0 ? f / b : 0; break;
                }
                const float fv = float(v);
                std::memcpy(ratioLine.data() + 4 * i, &fv, 4);
            }
            placed = &ratioLine;
            placedType = 6;
            shift = 0;
        }
        if (firstPass) {
            // Line 0 is the mean of the pass, summed wide.
            passSum.resize(size_t(lineLength), 0.0);
            for (int64_t i = 0; i < lineLength; ++i)
                passSum[size_t(i)] += lineValue(*placed, placedType, i);
            return 0;
        }
        const int64_t index = frame - req.from + (lineZero ? 1 : 0);
        linePlace(placedType, vertical, shift, frameData, index, fw, fh, *placed);
        if (req.lineTimes)
            (*req.lineTimes)[size_t(index)] = src.frameTimeSec(frame);
        return 0;
    };
    if (req.firstPassStart >= 0) {
        const int64_t count = std::max<int64_t>(1, req.firstPassCount);
        int placedType = s.ratio ? 6 : compressType;
        for (int64_t f = req.firstPassStart; f < req.firstPassStart + count && f < src.frameCount; ++f)
            if (const statusT st = runFrame(f, true); st != 0)
                return st;
        std::vector<uint8_t> mean(size_t(lineLength) * lineTypeBytes(placedType), 0);
        for (int64_t i = 0; i < lineLength && size_t(i) < passSum.size(); ++i)
            lineStore(mean, placedType, i, count >= 2 ? passSum[size_t(i)] / double(count) : passSum[size_t(i)]);
        linePlace(placedType, vertical, 0, frameData, 0, fw, fh, mean);
    }
    for (int64_t f = req.from; f <= req.to; ++f)
        if (const statusT st = runFrame(f, false); st != 0)
            return st;

    result->computeDisplayRange();
    if (!s.ratio && src.curDispRecord && result->curDispRecord) {
        result->curDispRecord->dispMin = src.curDispRecord->dispMin;
        result->curDispRecord->dispMax = src.curDispRecord->dispMax;
    }
    result->setDataLoaded(true);
    result->pixelSizeUm = src.pixelSizeUm;
    result->recordTimeSec = src.recordTimeSec;
    result->recordTimeFraction = 0;
    result->selectedLut = src.selectedLut;
    const QString id = src.dataIDString();
    const QString resultId = channelShown > 0 ? QStringLiteral("F%1-%2").arg(channelShown).arg(id) : id;
    result->setDataID(resultId.left(10).toLatin1().constData(), false);
    QString algorithm;
    if (s.highest)
        algorithm = QStringLiteral("highest");
    else if (s.lowest)
        algorithm = QStringLiteral("lowest");
    else if (s.ignoreMasked && s.ignoreUnderRange)
        algorithm = QStringLiteral("average (ignore masked pixels & pixels under range)");
    else if (s.ignoreMasked)
        algorithm = QStringLiteral("average (ignore masked pixels)");
    else if (s.ignoreUnderRange)
        algorithm = QStringLiteral("average (ignore pixels under range)");
    else
        algorithm = QStringLiteral("average");
    QString comment = QStringLiteral("line compressed image of %1; ").arg(id);
    if (channelShown > 0)
        comment += QStringLiteral("(F%1); ").arg(channelShown);
    comment += QStringLiteral("area: %1; direction: %2; algorhythm: %3")
                   .arg(roiArea ? QStringLiteral("active ROI only") : QStringLiteral("whole frame"),
                        vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"), algorithm);
    if (s.ratio)
        comment += ratioMode == 0 ? QStringLiteral("(ratio: not divided F")
                                  : QStringLiteral("(ratio: F%1Fbase Fbase=%2)")
                                        .arg(ratioMode == 3 ? QStringLiteral("-") : QStringLiteral("/"),
                                             external ? QStringLiteral("image in a separate file")
                                                      : QStringLiteral("first frame"));
    const QByteArray c = comment.toUtf8().left(127);
    std::memset(result->comment, 0, sizeof result->comment);
    std::memcpy(result->comment, c.constData(), size_t(c.size()));
    if (title)
        *title = QStringLiteral("%1 compress").arg(id) + (channelShown > 0 ? QStringLiteral("(F%1)").arg(channelShown)
                                                                          : QString());
    *made = std::move(result);
    return 0;
}
