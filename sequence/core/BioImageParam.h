#pragma once
// BioImageParam: the 868-byte stored parameter record of an image (the settings that follow the
// 156-byte record header in every packet header of a native image file, and the entries of
// parameter files). 2-byte packing; `Rect` is four s16 top, left, bottom, right. The record has
// no byte-order mark: it is in the byte order of the packet header that holds it, every field of
// 2 bytes or more in that order except the blocks copied as they lie (the sequence settings, the
// ratio-sequence settings and the 108 camera bytes).
//
// This header gives the offsets and a reader/writer of fields in a chosen byte order, and the
// half-precision conversion the record uses for its compact display records.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bip {
constexpr size_t kSize = 868;
constexpr size_t dtype = 0, darkBack = 2, chanNminusOne = 4, isFirstF2_zslice = 6, isLastF2 = 8, flags1 = 10,
                 backFixedF1 = 12, backFixedF2 = 16, boundary = 20, binx = 28, biny = 30, subrectN = 32,
                 subrects = 36, subrectRotateDegree = 92, linescanLineN = 96, sparsePixN = 100, sparseParam = 104,
                 zIntervalUm = 108, autoMaskThres2 = 112, lutID_raw4 = 124, rec1 = 132, crosstalkParam = 164,
                 outlierPix_ = 188, outlierThres = 190, lutID = 196, frameN = 198, durationUnit = 202,
                 intervalUnit = 206, magnification = 210, yRatio = 212, dispMin3orRatioF2 = 214,
                 dispMax3orRatioF2 = 218, initialPos = 222, contSmooth = 230, dispMode = 232, isLutInverted = 234,
                 lutMin3orRatioF2 = 236, lutMax3orRatioF2 = 240, curFrame = 244, dispMinF = 248, flags2 = 264,
                 userRectOfs = 266, seqparam = 270, lapseOffsetMsec = 618, caparam = 622, hardinf = 644,
                 gapCorrectX = 756, gapCorrectY = 758, exp_time_subsec = 760, autoMaskThresMinus10 = 762,
                 caparam2 = 766, averageDispN = 768, deformCorrectDx = 770, deformCorrectDy = 772, scaleParams = 774,
                 lutID2 = 780, dispMin2 = 782, lutIDratio = 798, linkedAdDataId = 800, FbaseFr = 810,
                 FbaseAvFrN = 814, highImageParam = 816, lutID3orRatioF2 = 840, dispMin = 842, pixelSizeUm = 846,
                 scaleSizeUm = 850, dispMax = 854, lutMin = 858, lutMax = 862, deformCorrectAngle = 866;
}  // namespace bip

// Half-precision numbers by the table method: f32 -> half drops the mantissa bits shifted out
// (no rounding), magnitudes above the half range become infinity, NaN stays NaN.
uint16_t floatToHalf(float f);
float halfToFloat(uint16_t h);

// Fields of a stored record in one byte order.
class BioImageParamView {
public:
    BioImageParamView(uint8_t* record, bool littleEndian) : p_(record), le_(littleEndian) {}
    // The byte order of a record: native order, or big-endian.
    static bool littleEndianFor(bool native);

    uint16_t u16(size_t at) const;
    int16_t s16(size_t at) const { return int16_t(u16(at)); }
    uint32_t u32(size_t at) const;
    int32_t s32(size_t at) const { return int32_t(u32(at)); }
    float f32(size_t at) const;
    void setU16(size_t at, uint16_t v);
    void setS16(size_t at, int16_t v) { setU16(at, uint16_t(v)); }
    void setU32(size_t at, uint32_t v);
    void setS32(size_t at, int32_t v) { setU32(at, uint32_t(v)); }
    void setF32(size_t at, float v);
    uint8_t* bytes(size_t at) const { return p_ + at; }

private:
    uint8_t* p_;
    bool le_;
};
