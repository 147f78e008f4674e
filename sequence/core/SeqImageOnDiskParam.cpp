// The stored parameter record of file-backed images: filling it from the image and applying it.
#include "sequence/core/SeqImageOnDisk.h"
#include "core/byteOrder.h"
#include "sequence/core/BioImageParam.h"
#include "ephys/data/ElOp.h"
#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/SeqSettingsRecord.h"
#include "sequence/core/imageViewScroll.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// The display record (raw channels 0-4, ratio channels 5-9) behind each stored view.
constexpr int kViewRecord[BioImage::kViewCount] = {0, 1, 2, 5, 6, 3, 7, 8};
} // namespace

namespace {

int16_t clampS16(double v)
{
    if (std::isnan(v))
        return 0;
    return int16_t(std::clamp(std::lround(std::clamp(v, -1.0e9, 1.0e9)), -32768L, 32767L));
}

// A stored Rect (top, left, bottom, right) as origin (smaller corner) and size (differences).
rectT<int> rectFromStored(const BioImageParamView& r, size_t at)
{
    const int top = r.s16(at), left = r.s16(at + 2), bottom = r.s16(at + 4), right = r.s16(at + 6);
    return rectT<int>(std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top));
}

// A rectangle as a stored Rect: top = y + min(h, 0), left = x + min(w, 0), bottom = y + max(h, 0),
// right = x + max(w, 0); with `nonNegative` every coordinate is at least 0.
void storeRect(BioImageParamView& r, size_t at, double x, double y, double w, double h, bool nonNegative)
{
    double t = y + std::min(h, 0.0), l = x + std::min(w, 0.0), b = y + std::max(h, 0.0), rt = x + std::max(w, 0.0);
    if (nonNegative) {
        t = std::max(t, 0.0);
        l = std::max(l, 0.0);
        b = std::max(b, 0.0);
        rt = std::max(rt, 0.0);
    }
    r.setS16(at, clampS16(t));
    r.setS16(at + 2, clampS16(l));
    r.setS16(at + 4, clampS16(b));
    r.setS16(at + 6, clampS16(rt));
}

// A sub-rectangle in sensor pixels as the record stores it, in binned pixels (per axis, integer
// division), and back.
rectT<int> binnedRect(const rectT<int>& r, vec2<int> binning)
{
    const int bx = std::max(1, binning.x), by = std::max(1, binning.y);
    return rectT<int>(r.o.x / bx, r.o.y / by, r.s.x / bx, r.s.y / by);
}
rectT<int> unbinnedRect(const rectT<int>& r, vec2<int> binning)
{
    // Stored values are 16-bit and binning at most 32767, so the products stay within int64;
    // they are held to int.
    const int64_t bx = std::max(1, binning.x), by = std::max(1, binning.y);
    auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    return rectT<int>(fit(r.o.x * bx), fit(r.o.y * by), fit(r.s.x * bx), fit(r.s.y * by));
}

bool isIntegerType(int type) { return type != 6; }

}  // namespace

int64_t SeqImageOnDisk::frameByteSize(int64_t) const
{
    return int64_t(planeBytes()) * chanN * zCount;
}

statusT SeqImageOnDisk::getParamRecord(uint8_t* record, bool native)
{
    std::memset(record, 0, bip::kSize);
    BioImageParamView r(record, BioImageParamView::littleEndianFor(native));
    StoredSettings& st = stored;
    // The stored views are the display records of the image.
    for (int k = 0; k < kViewCount; ++k)
        st.views[k] = dispLut[kViewRecord[k]];
    st.views[kViewF1].lutID = lutIdOfRecord(0);

    // 1. sub-second, pixel type, line count, sparse pixels, frame layout.
    r.setU16(bip::exp_time_subsec, recordTimeFraction);
    r.setS16(bip::dtype, int16_t(pixelType));
    r.setU32(bip::linescanLineN, st.linescanLineN);
    r.setU32(bip::sparsePixN, st.sparsePixN);
    r.setU16(bip::darkBack, st.frameLayoutFlags);
    r.setS16(bip::chanNminusOne, int16_t(chanN - 1));
    r.setU16(bip::isFirstF2_zslice, uint16_t((st.firstF2 ? 1 : 0) + 2 * (zCount - 1)));
    r.setS16(bip::isLastF2, int16_t(st.lastF2));
    // 2. frame rectangle on the sensor and binning.
    storeRect(r, bip::boundary, fullRect.o.x, fullRect.o.y, fullRect.s.x, fullRect.s.y, false);
    r.setS16(bip::binx, int16_t(binning.x));
    r.setS16(bip::biny, int16_t(binning.y));
    // 3. sub-regions or the tile layout.
    uint16_t flags1 = 0x2 | 0x8;
    if (st.tiled) {
        flags1 |= 0x40;
        // The record holds sub-regions in binned pixels; the image keeps them in sensor pixels.
        const rectT<int> first = subRects.empty() ? rectT<int>(0, 0, 0, 0) : binnedRect(subRects[0], binning);
        storeRect(r, bip::subrects, first.o.x, first.o.y, first.s.x, first.s.y, false);
        r.setS16(bip::subrects + 8 + 2, int16_t(st.tileColumns));
        r.setS16(bip::subrects + 8 + 0, int16_t(st.tileRows));
        r.setS16(bip::subrects + 8 + 6, int16_t(st.tileOverlapX));
        r.setS16(bip::subrects + 8 + 4, int16_t(st.tileOverlapY));
        r.setS32(bip::subrectN, 0);
    } else {
        // A single sub-region that is the whole frame is the image without sub-regions.
        const bool whole = subRects.size() == 1 && subRects[0].o == fullRect.o && subRects[0].s == fullRect.s;
        const int n = whole ? 0 : int(std::min<size_t>(subRects.size(), 7));
        r.setS32(bip::subrectN, n);
        for (int i = 0; i < std::max(n, 1); ++i) {
            if (n == 0) {
                storeRect(r, bip::subrects, 0, 0, std::abs(fullRect.s.x) / std::max(1, binning.x),
                          std::abs(fullRect.s.y) / std::max(1, binning.y), true);
            } else {
                const rectT<int> s = binnedRect(subRects[size_t(i)], binning);
                storeRect(r, bip::subrects + 8 * size_t(i), s.o.x, s.o.y, s.s.x, s.s.y, true);
            }
        }
        // A line scan keeps its scan line in the entry after the last sub-region, as a Rect whose
        // top-left point is the line's start and whose bottom-right point is its end.
        if (ratio.f0mode == 2 && n <= 6) {
            const int32_t* l = ratio.scanLine;
            const size_t at = bip::subrects + 8 * size_t(n);
            r.setS16(at, clampS16(l[1]));
            r.setS16(at + 2, clampS16(l[0]));
            r.setS16(at + 4, clampS16(l[3]));
            r.setS16(at + 6, clampS16(l[2]));
        }
    }
    // 4. frames, units, magnification, zoom.
    r.setS32(bip::frameN, int32_t(frameCount));
    r.setS32(bip::durationUnit, st.durationUnit);
    r.setS32(bip::intervalUnit, int32_t(frameMultiplier()));
    r.setS16(bip::magnification, clampS16(magnification));
    r.setS16(bip::yRatio, st.yRatio);
    // 5. window placement: the rectangle the window layer keeps current; the scroll offset the
    // open window shows (kept, so that a window closed since stores where it was last).
    if (vec2<int> o; imageViewScrollOrigin() && imageViewScrollOrigin()(this, &o)) {
        st.userRectOfsV = o.y;
        st.userRectOfsH = o.x;
    }
    storeRect(r, bip::initialPos, windowRect.o.x, windowRect.o.y, windowRect.s.x, windowRect.s.y, false);
    r.setS16(bip::userRectOfs, int16_t(std::clamp(st.userRectOfsV, -32768, 32767)));
    r.setS16(bip::userRectOfs + 2, int16_t(std::clamp(st.userRectOfsH, -32768, 32767)));
    // 6. background and rotation.
    if (st.fixedBackgroundOn)
        flags1 |= 0x1;
    if (st.flagA)
        flags1 |= 0x10;
    r.setU16(bip::flags1, flags1);
    r.setF32(bip::subrectRotateDegree, st.subrectRotateDegree);
    r.setF32(bip::backFixedF1, float(st.backgroundValue[0]));
    r.setF32(bip::backFixedF2, float(st.backgroundValue[1]));
    // 7. switches and smoothing.
    uint16_t flags2 = 0;
    // The channels left out of the Merge are the ones the record calls hidden (it has room for
    // the first three).
    for (int c = 0; c < 3; ++c)
        st.channelHidden[c] = channelVisible[c] == 0;
    if (st.backgroundSwitchB)
        flags2 |= 0x1;
    if (st.mirrorImage)
        flags2 |= 0x2;
    for (int c = 0; c < 3; ++c)
        if (st.channelHidden[c])
            flags2 |= uint16_t(0x100 << c);
    r.setU16(bip::flags2, flags2);
    r.setU16(bip::contSmooth, uint16_t(2 * st.secondSmoothing + (st.smoothing ? 1 : 0)));
    // 8. blocks copied as they lie, camera record, display mode, colour tables.
    // The sequence settings from the live image (flags1 bit 1: always the extended layout).
    seqStoreSettingsRecord(*this, r.bytes(bip::seqparam), BioImageParamView::littleEndianFor(native));
    std::memcpy(r.bytes(bip::highImageParam), st.highImageParam, sizeof st.highImageParam);
    r.setU32(bip::hardinf, st.cameraType);
    std::memcpy(r.bytes(bip::hardinf + 4), st.cameraBytes, sizeof st.cameraBytes);
    r.setS16(bip::dispMode, int16_t(dispMode));
    r.setS16(bip::lutID, int16_t(st.views[kViewF1].lutID));
    r.setS16(bip::lutIDratio, int16_t(st.views[kViewRatio].lutID));
    // 9. inverted bits, bit 15 the new form.
    uint16_t inv = 0x8000;
    for (int v = 0; v < 8; ++v)
        if (st.views[v].inverted)
            inv |= uint16_t(1u << v);
    r.setU16(bip::isLutInverted, inv);
    // 10. Ratio, F1 and F2 views.
    auto putF32Rec = [&](size_t at, const DispLutRec& v) {
        r.setF32(at, float(v.dispMin));
        r.setF32(at + 4, float(v.dispMax));
        r.setF32(at + 8, float(v.lutMin));
        r.setF32(at + 12, float(v.lutMax));
    };
    putF32Rec(bip::dispMinF, st.views[kViewRatio]);
    r.setF32(bip::dispMin, float(st.views[kViewF1].dispMin));
    r.setF32(bip::dispMax, float(st.views[kViewF1].dispMax));
    r.setF32(bip::lutMin, float(st.views[kViewF1].lutMin));
    r.setF32(bip::lutMax, float(st.views[kViewF1].lutMax));
    r.setS16(bip::lutID2, int16_t(st.views[kViewF2].lutID));
    putF32Rec(bip::dispMin2, st.views[kViewF2]);
    // 11. the view of offsets 214-240.
    if (chanN >= 3 || chanN == 2) {
        const DispLutRec& v = st.views[chanN >= 3 ? kViewF3 : kViewRatioF2];
        r.setS16(bip::lutID3orRatioF2, int16_t(v.lutID));
        r.setF32(bip::dispMin3orRatioF2, float(v.dispMin));
        r.setF32(bip::dispMax3orRatioF2, float(v.dispMax));
        r.setF32(bip::lutMin3orRatioF2, float(v.lutMin));
        r.setF32(bip::lutMax3orRatioF2, float(v.lutMax));
    } else {
        auto s32 = [](double d) { return int32_t(std::isnan(d) ? 0 : std::clamp(d, -2147483648.0, 2147483647.0)); };
        r.setS32(bip::dispMin3orRatioF2, s32(st.views[kViewF1].dispMin));
        r.setS32(bip::dispMax3orRatioF2, s32(st.views[kViewF1].dispMax));
        r.setS32(bip::lutMin3orRatioF2, s32(st.views[kViewF1].lutMin));
        r.setS32(bip::lutMax3orRatioF2, s32(st.views[kViewF1].lutMax));
    }
    // 12. the four further views as half precision, crosstalk and outlier filter.
    const int further[4] = {kViewF4, kViewRatioF2, kViewRatioF3, kViewRatioF4};
    for (int k = 0; k < 4; ++k) {
        const DispLutRec& v = st.views[further[k]];
        r.setU16(bip::lutID_raw4 + 2 * size_t(k), uint16_t(v.lutID));
        const size_t at = bip::rec1 + 8 * size_t(k);
        r.setU16(at, floatToHalf(float(v.dispMin)));
        r.setU16(at + 2, floatToHalf(float(v.dispMax)));
        r.setU16(at + 4, floatToHalf(float(v.lutMin)));
        r.setU16(at + 6, floatToHalf(float(v.lutMax)));
    }
    for (int k = 0; k < 12; ++k)
        r.setU16(bip::crosstalkParam + 2 * size_t(k), floatToHalf(st.crosstalk[k]));
    r.setU16(bip::outlierPix_, uint16_t((st.outlierPix[0] & 31) | ((st.outlierPix[1] & 31) << 5) |
                                        ((st.outlierPix[2] & 31) << 10)));
    for (int k = 0; k < 3; ++k)
        r.setU16(bip::outlierThres + 2 * size_t(k), floatToHalf(st.outlierThres[k]));
    // 13. frame, lapse offset, ratio fields, scale bar, linked record and the rest.
    r.setS32(bip::curFrame, int32_t(currentFrame));
    r.setF32(bip::lapseOffsetMsec, float(timeOffsetMs));
    ratio.storeToHeader(record, native);
    r.setF32(bip::pixelSizeUm, pixelSizeUm);
    r.setF32(bip::scaleSizeUm, scaleLength);
    std::memcpy(r.bytes(bip::scaleParams), st.scaleParams, sizeof st.scaleParams);
    std::memcpy(r.bytes(bip::linkedAdDataId), st.linkedAdDataId, 10);
    r.setU16(bip::averageDispN, uint16_t(std::clamp(st.averageDispN, 0, 65535)));
    r.setS16(bip::gapCorrectX, clampS16(st.gapCorrectX));
    r.setS16(bip::gapCorrectY, clampS16(st.gapCorrectY));
    r.setF32(bip::zIntervalUm, st.zIntervalUm);
    // The correction in effect, not the fields last read: a shift or turn made since opening is
    // what the saved record and the undo list must carry.
    deformCorrect.writeParam(record, native);
    st.deformCorrectDx = r.s16(bip::deformCorrectDx);
    st.deformCorrectDy = r.s16(bip::deformCorrectDy);
    st.deformCorrectAngle = r.u16(bip::deformCorrectAngle);
    r.setU32(bip::sparseParam, st.sparseParam);
    return 0;
}

std::function<bool(const SeqImageOnDisk*, vec2<int>*)>& imageViewScrollOrigin()
{
    static std::function<bool(const SeqImageOnDisk*, vec2<int>*)> hook;
    return hook;
}

statusT SeqImageOnDisk::setParamRecord(const uint8_t* record, bool keepLayout, bool native)
{
    BioImageParamView r(const_cast<uint8_t*>(record), BioImageParamView::littleEndianFor(native));
    StoredSettings& st = stored;
    const uint16_t flags1 = r.u16(bip::flags1);
    // 1. frame layout.
    if (!keepLayout) {
        st.frameLayoutFlags = r.u16(bip::darkBack);
        setChanN(int64_t(r.s16(bip::chanNminusOne)) + 1);
        st.lastF2 = r.s16(bip::isLastF2);
        const uint16_t fz = r.u16(bip::isFirstF2_zslice);
        st.firstF2 = (fz & 1) != 0;
        zCount = int64_t(fz >> 1) + 1;
        if (st.lastF2 >= 2)
            return kErrGeneral;
    } else {
        // The frames stay as they are; whether the last ROI is the background is a setting.
        setBackgroundFromLastRoi((r.u16(bip::darkBack) & kBackgroundRoiLayoutBit) != 0);
    }
    if (!keepLayout) {
        // 2. pixel type and sparse pixels.
        const int type = r.s16(bip::dtype);
        setDtype(type >= 1 && type <= 7 ? type : 2, false);
        st.sparsePixN = r.u32(bip::sparsePixN);
        // 3. binning and frame rectangle.
        binning = vec2<int>(std::max<int>(1, r.s16(bip::binx)), std::max<int>(1, r.s16(bip::biny)));
        fullRect = rectFromStored(r, bip::boundary);
        // 4. tiles or sub-regions.
        subRects.clear();
        st.hasExtraRect = false;
        st.tiled = (flags1 & 0x40) != 0;
        if (st.tiled) {
            subRects.push_back(unbinnedRect(rectFromStored(r, bip::subrects), binning));
            st.tileRows = r.s16(bip::subrects + 8);
            st.tileColumns = r.s16(bip::subrects + 10);
            st.tileOverlapY = r.s16(bip::subrects + 12);
            st.tileOverlapX = r.s16(bip::subrects + 14);
            // The frame is the mosaic the tiles make, whatever rectangle the record names.
            fitFrameToTiles();
        } else {
            const int n = std::clamp<int>(r.s32(bip::subrectN), 0, 7);
            for (int i = 0; i < n; ++i) {
                rectT<int> s = rectFromStored(r, bip::subrects + 8 * size_t(i));
                if (s.s.x == 0 || s.s.y == 0)
                    s.s = vec2<int>(500, 500);
                subRects.push_back(unbinnedRect(s, binning));
            }
            if (n < 7) {
                st.hasExtraRect = true;
                for (int k = 0; k < 4; ++k)
                    st.extraRect[k] = r.s16(bip::subrects + 8 * size_t(n) + 2 * size_t(k));
                // The extra rectangle is the scan line of a line scan: start (left, top), end
                // (right, bottom).
                ratio.scanLine[0] = st.extraRect[1];
                ratio.scanLine[1] = st.extraRect[0];
                ratio.scanLine[2] = st.extraRect[3];
                ratio.scanLine[3] = st.extraRect[2];
            }
            // Without sub-regions the whole frame is the one region.
            if (subRects.empty())
                subRects.push_back(fullRect);
        }
        // 5. frames, units, smoothing, lines, camera, sub-second.
        setFrameCount(std::max<int64_t>(1, r.s32(bip::frameN)));
        st.durationUnit = r.s32(bip::durationUnit);
        st.intervalUnit = r.s32(bip::intervalUnit);
        st.smoothing = (r.u16(bip::contSmooth) & 1) != 0;
        st.linescanLineN = r.u32(bip::linescanLineN);
        if (st.linescanLineN == 0) {
            if (st.tiled || !(subRects.size() == 1 && subRects[0].s == fullRect.s))
                st.linescanLineN = uint32_t(std::abs(int64_t(subRects[0].s.y)) / std::max(1, binning.y));
            else
                st.linescanLineN = uint32_t(std::abs(fullRect.s.y) / std::max(1, binning.y));
        }
        st.cameraType = r.u32(bip::hardinf);
        std::memcpy(st.cameraBytes, r.bytes(bip::hardinf + 4), sizeof st.cameraBytes);
        st.cameraLittleEndian = BioImageParamView::littleEndianFor(native);
        // The frame times count in the unit of the camera that took this record (a point scan,
        // type 21, stores its sampling interval in µs in its camera record, 36 bytes in). The
        // unit follows every record applied: a document that moves to another packet of its
        // file, taken by another camera, would otherwise count that packet's stamps in the
        // first camera's unit.
        constexpr int kSamplingUsecInPointScan = 36;
        const float samplingUs = r.f32(bip::hardinf + 4 + kSamplingUsecInPointScan);
        cameraUnitMs = st.cameraType == 21 && isSparse() && std::isfinite(samplingUs) && samplingUs > 0
                           ? double(samplingUs) * 0.001
                           : 0.0;
        timeUnitMs = exposureTimeUnitFor(st.cameraType, cameraUnitMs);
        recordTimeFraction = r.u16(bip::exp_time_subsec);
    }
    // 6-8. rotation, magnification, zoom, window rectangle, scroll offset.
    const float rot = r.f32(bip::subrectRotateDegree);
    st.subrectRotateDegree = std::fabs(rot) > 360.0f || std::isnan(rot) ? 0.0f : rot;
    // Through the zoom operation, without redrawing: a stored 0 or less keeps the image's own, and
    // one beyond the window's steps is held within them, as any other magnification is.
    setMagnification(double(r.s16(bip::magnification)), false);
    st.yRatio = r.s16(bip::yRatio);
    const rectT<int> pos = rectFromStored(r, bip::initialPos);
    windowRect = rectT<double>(pos.o.x, pos.o.y, pos.s.x, pos.s.y);
    st.userRectOfsV = r.s16(bip::userRectOfs);
    st.userRectOfsH = r.s16(bip::userRectOfs + 2);
    // 9. blocks copied as they lie; lapse offset.
    seqApplySettingsRecord(*this, r.bytes(bip::seqparam), (flags1 & 0x2) != 0,
                           BioImageParamView::littleEndianFor(native));
    std::memcpy(st.highImageParam, r.bytes(bip::highImageParam), sizeof st.highImageParam);
    timeOffsetMs = r.f32(bip::lapseOffsetMsec);
    // 10. fixed background.
    readBackgroundParam(record, native);
    // 11. current frame.
    currentFrame = std::clamp<int64_t>(r.s32(bip::curFrame), 0, frameCount - 1);
    // 12. ratio and calcium fields.
    ratio.setFromHeader(record, native);
    // 13. display records.
    readParamRecord(record, native);
    // 14. flag A, crosstalk and outlier filter.
    st.flagA = (flags1 & 0x10) != 0;
    if (flags1 & 0x8) {
        for (int k = 0; k < 12; ++k)
            st.crosstalk[k] = halfToFloat(r.u16(bip::crosstalkParam + 2 * size_t(k)));
        const uint16_t op = r.u16(bip::outlierPix_);
        for (int k = 0; k < 3; ++k) {
            st.outlierPix[k] = (op >> (5 * k)) & 31;
            st.outlierThres[k] = halfToFloat(r.u16(bip::outlierThres + 2 * size_t(k)));
        }
    } else {
        std::fill(std::begin(st.crosstalk), std::end(st.crosstalk), 0.0f);
    }
    // 15. display mode and shown channels.
    readDispParamFromHeader(record, native);
    // 16. mirror image, linked A/D record, scale bar.
    st.mirrorImage = (r.u16(bip::flags2) & 0x2) != 0;
    std::memcpy(st.linkedAdDataId, r.bytes(bip::linkedAdDataId), 10);
    st.linkedAdDataId[10] = 0;
    pixelSizeUm = r.f32(bip::pixelSizeUm);
    scaleLength = r.f32(bip::scaleSizeUm);
    std::memcpy(st.scaleParams, r.bytes(bip::scaleParams), sizeof st.scaleParams);
    // 17. averaged display frames.
    // A line scan averages its lines: up to the lines of a frame, as the side panel offers.
    const int64_t averageLimit = isLineScanMode() ? int64_t(st.linescanLineN) : frameCount;
    st.averageDispN = std::clamp<int>(r.u16(bip::averageDispN), 1,
                                      int(std::clamp<int64_t>(averageLimit, 1, 65535)));
    // 18. deformation correction of a single image.
    st.deformCorrectDx = r.s16(bip::deformCorrectDx);
    st.deformCorrectDy = r.s16(bip::deformCorrectDy);
    st.deformCorrectAngle = r.u16(bip::deformCorrectAngle);
    deformCorrect.readParam(record, native);
    // 19. gap correction, z interval, second smoothing, sparse options.
    st.gapCorrectX = r.s16(bip::gapCorrectX);
    st.gapCorrectY = r.s16(bip::gapCorrectY);
    st.zIntervalUm = r.f32(bip::zIntervalUm);
    st.secondSmoothing = r.u16(bip::contSmooth) >> 1;
    // The bits above the display smoothing are the frame filter the side panel chose; a mode the
    // filter does not have filters nothing.
    correction.filterMode = st.secondSmoothing <= 7 ? st.secondSmoothing : 0;
    st.sparseParam = r.u32(bip::sparseParam);
    return 0;
}

statusT SeqImageOnDisk::applyRecordRois(const std::vector<uint8_t>& record, bool littleEndian, bool shapes,
                                        bool colours)
{
    if (record.size() < bip::kSize)
        return kErrGeneral;
    const bool native = littleEndian == kHostLittle;
    BioImageParamView r(const_cast<uint8_t*>(record.data()), BioImageParamView::littleEndianFor(native));
    const uint16_t flags1 = r.u16(bip::flags1);
    seqApplySettingsRecordRois(*this, r.bytes(bip::seqparam), (flags1 & 0x2) != 0,
                               BioImageParamView::littleEndianFor(native), shapes, colours);
    return kNoErr;
}

statusT SeqImageOnDisk::readParamRecord(const uint8_t* record, bool native)
{
    BioImageParamView r(const_cast<uint8_t*>(record), BioImageParamView::littleEndianFor(native));
    StoredSettings& st = stored;
    const uint16_t inv = r.u16(bip::isLutInverted);
    const bool newForm = (inv & 0x8000) != 0;
    const bool intType = isIntegerType(pixelType);
    auto bit = [&](int b) { return (inv >> b & 1) != 0; };
    auto num = [&](size_t at, bool asInt) { return asInt ? double(r.s32(at)) : double(r.f32(at)); };
    auto apply4 = [&](int view, int lut, bool inverted, size_t a0, size_t a1, size_t a2, size_t a3, bool asInt) {
        applyDisplayRecord(st.views[view], lut, inverted, num(a0, asInt), num(a1, asInt), num(a2, asInt),
                           num(a3, asInt));
    };
    // 1. Ratio view.
    apply4(kViewRatio, r.s16(bip::lutIDratio), bit(3), bip::dispMinF, bip::dispMinF + 4, bip::dispMinF + 8,
           bip::dispMinF + 12, false);
    // 2. F1 view.
    if (newForm)
        apply4(kViewF1, r.s16(bip::lutID), bit(0), bip::dispMin, bip::dispMax, bip::lutMin, bip::lutMax, false);
    else
        apply4(kViewF1, r.s16(bip::lutID), bit(0), bip::dispMin3orRatioF2, bip::dispMax3orRatioF2,
               bip::lutMin3orRatioF2, bip::lutMax3orRatioF2, intType);
    // 3. F2 view.
    if (r.s16(bip::lutID2) != 0)
        apply4(kViewF2, r.s16(bip::lutID2), bit(1), bip::dispMin2, bip::dispMin2 + 4, bip::dispMin2 + 8,
               bip::dispMin2 + 12, !newForm && intType);
    else
        st.views[kViewF2] = st.views[kViewF1];
    // 4. F3 or Ratio F2 view.
    const int lut3 = r.s16(bip::lutID3orRatioF2);
    if (lut3 == 0) {
        st.views[kViewF3] = st.views[kViewF1];
    } else {
        const bool asInt = !newForm && intType && chanN >= 3;
        const size_t a0 = newForm ? bip::dispMin3orRatioF2 : bip::dispMin;
        const size_t a1 = newForm ? bip::dispMax3orRatioF2 : bip::dispMax;
        const size_t a2 = newForm ? bip::lutMin3orRatioF2 : bip::lutMin;
        const size_t a3 = newForm ? bip::lutMax3orRatioF2 : bip::lutMax;
        if (chanN >= 3) {
            apply4(kViewF3, lut3, bit(2), a0, a1, a2, a3, asInt);
        } else if (chanN == 2) {
            apply4(kViewRatioF2, lut3, bit(4), a0, a1, a2, a3, asInt);
            st.views[kViewF3] = st.views[kViewF1];
        }
    }
    // 5. F4 and the further ratio views (new form only).
    if (newForm) {
        const int views[4] = {kViewF4, kViewRatioF2, kViewRatioF3, kViewRatioF4};
        const int bits[4] = {5, 4, 6, 7};
        const bool half = (r.u16(bip::flags1) & 0x8) != 0;
        for (int k = 0; k < 4; ++k) {
            const int lut = r.u16(bip::lutID_raw4 + 2 * size_t(k));
            if (lut == 0)
                continue;
            double v[4];
            for (int j = 0; j < 4; ++j)
                v[j] = half ? double(halfToFloat(r.u16(bip::rec1 + 8 * size_t(k) + 2 * size_t(j))))
                            : double(r.f32(bip::rec1 + 16 * size_t(k) + 4 * size_t(j)));
            applyDisplayRecord(st.views[views[k]], lut, bit(bits[k]), v[0], v[1], v[2], v[3]);
        }
    }
    // The stored views become the display records of the image.
    for (int k = 0; k < kViewCount; ++k)
        dispLut[kViewRecord[k]] = st.views[k];
    if (st.views[kViewF1].lutID != 0)
        selectedLut = st.views[kViewF1].lutID;
    return 0;
}

statusT SeqImageOnDisk::readBackgroundParam(const uint8_t* record, bool native)
{
    BioImageParamView r(const_cast<uint8_t*>(record), BioImageParamView::littleEndianFor(native));
    stored.fixedBackgroundOn = (r.u16(bip::flags1) & 1) != 0;
    stored.backgroundValue[0] = r.f32(bip::backFixedF1);
    stored.backgroundValue[1] = r.f32(bip::backFixedF2);
    stored.backgroundSwitchB = (r.u16(bip::flags2) & 1) != 0;
    // The fixed values are the whole background: the displays, the time courses and the
    // information text would each take another of the three if the last ROI or the background
    // frame stayed on beside them.
    if (stored.fixedBackgroundOn) {
        stored.backgroundSwitchB = false;
        setBackgroundFromLastRoi(false);
    }
    return 0;
}

statusT SeqImageOnDisk::readDispParamFromHeader(const uint8_t* record, bool native)
{
    BioImageParamView r(const_cast<uint8_t*>(record), BioImageParamView::littleEndianFor(native));
    const int mode = r.s16(bip::dispMode);
    // A mode the channels cannot show (RGB of fewer than three) stays as it was.
    setDispMode(mode);
    const uint16_t flags2 = r.u16(bip::flags2);
    for (int c = 0; c < 3; ++c) {
        stored.channelHidden[c] = (flags2 & (0x100 << c)) != 0;
        channelVisible[c] = stored.channelHidden[c] ? 0 : 1;
    }
    // The Merge is composed again from the channels it now shows.
    dispBufferStale = true;
    return 0;
}

statusT SeqImageOnDisk::applyUndoRecord(const uint8_t* record)
{
    const int panelsBefore = panelCountShown();
    // An open window stays where it stands, so the place the image keeps (what its record
    // stores, where the analyses put their results) is the window's, not the snapshot's.
    const rectT<double> place = windowRect;
    const std::vector<uint8_t> roisBefore = roiShapesPayload();
    const statusT st = setParamRecord(record, false, true);
    if (windowOpen)
        windowRect = place;
    // A snapshot of another display mode may show another number of panels: the window follows.
    resizeWindowForPanels(panelsBefore, panelCountShown());
    dispBufferStale = true;
    redrawView(nullptr);
    paramsChanged = true;
    // A snapshot that brings other ROIs: the time courses follow them, the plots that have data
    // left show and those without close, as when the image's settings are read. One that leaves
    // the ROIs as they were leaves the plots too: their windows and fitted ranges are part of the
    // settings, and moving them would make the settings differ from the snapshot just applied,
    // so that the next Undo would take this step again instead of the one before it.
    if (roiShapesPayload() != roisBefore) {
        roisChanged();
        if (windowOpen)
            openPlots(true, false, 0, 0);
        dataChanged();
    }
    return st;
}

// ---- the external parameter file ----

statusT SeqImageOnDisk::applyParamEntry(int id, const uint8_t* payload, int64_t length, bool littleEndian)
{
    if (id != int(BioImageMask::kParamEntryId))
        return 0;
    // The words (version, plane count, plane sizes) come in the producer's order; the plane
    // bits are bytes.
    const statusT st = mask.readParamEntry(payload, length, littleEndian == kHostLittle);
    if (st == 0) {
        dispBufferStale = true;
        setNeedsRedisplay();
    }
    return st;
}

statusT SeqImageOnDisk::loadExternalPrefFile(int id)
{
    if (externalParamLoader())
        return externalParamLoader()(this, id);
    fileT f;
    if (hasExplicitParamFile) {
        f = explicitParamFile;
    } else {
        f = file;
        const QString name = f.fileName();
        if (name.isEmpty() || name == QStringLiteral("."))
            return kErrGeneral;
        const QString own = ElOp::paramFileNameFor(name, dataID, isElopFormatFile_);
        if (usesParamFolder() ? f.setName(name + QStringLiteral(".qvprm")) != 0 || f.setFilenameToDirectory(own) != 0
                              : f.setName(own) != 0)
            return kErrGeneral;
    }
    f.setupURL();
    if (f.url.isEmpty() || !QFileInfo(f.url.toLocalFile()).isFile())
        return kErrGeneral;
    ExternalPrefFile pf;
    pf.read(f.url);
    if (pf.params.empty())
        return kErrGeneral;
    bool any = false;
    for (const ExternalPrefFile::Param& p : pf.params) {
        if (id >= 0 && p.id != id)
            continue;
        any = true;
        const std::vector<uint8_t>& bytes = p.payload();
        if (statusT st = applyParamEntry(p.id, bytes.data(), int64_t(bytes.size()), p.littleEndian); st != 0)
            return st;
    }
    return (id >= 0 && !any) ? kErrGeneral : 0;
}
