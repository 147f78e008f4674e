#include "view3d/BioImage3D.h"

#include "core/byteOrder.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace view3d {

namespace {

void writeFlag(uint8_t* r, size_t at, bool v) { storeField<uint16_t>(r + at, v ? 1 : 0); }

// Field widths of the record, by offset, for swapping a whole record.
struct FieldRun {
    size_t at;
    size_t width;
    size_t count;
};
constexpr FieldRun kFields[] = {
    {0, 2, 13},    // steps, colours, flags 16-24
    {26, 4, 2},    // height scale, plane spacing
    {34, 2, 4},    // view mode, flags 36-40
    {42, 4, 2},    // particle counts
    {50, 2, 5},    // scale bars, window rectangle
    {60, 4, 8},    // eye, look-at, rotations
    {92, 2, 4},    // 92, 94, 96, 98
    {100, 4, 1},   // sd factor
    {104, 2, 3},   // 104, 106, 108
    {110, 4, 1},   // time window frames
    {114, 2, 1},
    {116, 4, 10},  // alpha, thresholds 1-2, region, planes, threshold 3
};

} // namespace

int16_t readI16(const uint8_t* r, size_t at, bool swap) { return loadField<int16_t>(r + at, swap); }
uint16_t readU16(const uint8_t* r, size_t at, bool swap) { return loadField<uint16_t>(r + at, swap); }
int32_t readI32(const uint8_t* r, size_t at, bool swap) { return loadField<int32_t>(r + at, swap); }
float readF32(const uint8_t* r, size_t at, bool swap) { return loadField<float>(r + at, swap); }
void writeI16(uint8_t* r, size_t at, int16_t v) { storeField(r + at, v); }
void writeI32(uint8_t* r, size_t at, int32_t v) { storeField(r + at, v); }
void writeF32(uint8_t* r, size_t at, float v) { storeField(r + at, v); }

void swapRecordFields(uint8_t* r)
{
    for (const FieldRun& f : kFields) {
        for (size_t i = 0; i < f.count; ++i)
            std::reverse(r + f.at + i * f.width, r + f.at + (i + 1) * f.width);
    }
}

Record factoryDefaultRecord()
{
    Record r{};
    uint8_t* p = r.data();
    writeI16(p, 0, 1);
    writeI16(p, 2, 1);
    storeField<uint16_t>(p + 4, 0);
    storeField<uint16_t>(p + 6, 0xC000);
    storeField<uint16_t>(p + 8, 0xC000);
    writeF32(p, 26, 3.0f);
    writeF32(p, 30, 1.0f);
    writeFlag(p, 40, true);
    writeI32(p, 42, 20);
    writeI32(p, 46, 10);
    writeI16(p, 52, 20);    // top
    writeI16(p, 54, 20);    // left
    writeI16(p, 56, 120);   // bottom
    writeI16(p, 58, 120);   // right
    writeF32(p, 60, 100.0f);
    writeF32(p, 64, 100.0f);
    writeF32(p, 68, 100.0f);
    writeI32(p, 110, 100);
    writeF32(p, 116, 1.0f);
    return r;
}

Record& sharedDefaultRecord()
{
    static Record r = factoryDefaultRecord();
    return r;
}

StackSurfaceAnalysisParam& StackSurfaceAnalysisParam::shared()
{
    static StackSurfaceAnalysisParam p;
    return p;
}

void StackSurfaceAnalysisParam::read(const uint8_t* r, bool swap)
{
    reportTable = readU16(r, 94, swap) != 0;
    simpleMethod = readU16(r, 96, swap) != 0;
    backgroundMode = readI16(r, 98, swap);
    if (backgroundMode < 0 || backgroundMode > 2)
        backgroundMode = 0;
    sdFactor = readF32(r, 100, swap);
    if (!std::isfinite(sdFactor))
        sdFactor = 3.0f;
    showResultStack = readU16(r, 104, swap) != 0;
    showRawStack = readU16(r, 106, swap) != 0;
    timeWindowLineRegression = readU16(r, 108, swap) != 0;
    timeWindowFrames = std::max(readI32(r, 110, swap), 0);
    showSdStack = readU16(r, 114, swap) != 0;
}

void StackSurfaceAnalysisParam::write(uint8_t* r) const
{
    writeFlag(r, 94, reportTable);
    writeFlag(r, 96, simpleMethod);
    writeI16(r, 98, backgroundMode);
    writeF32(r, 100, sdFactor);
    writeFlag(r, 104, showResultStack);
    writeFlag(r, 106, showRawStack);
    writeFlag(r, 108, timeWindowLineRegression);
    writeI32(r, 110, timeWindowFrames);
    writeFlag(r, 114, showSdStack);
}

void View3DCamera::read(const uint8_t* r, bool swap)
{
    // A value that is not a number would leave nothing to see: that one keeps its setting.
    const auto take = [](auto* to, float v) {
        if (std::isfinite(v))
            *to = v;
    };
    for (int i = 0; i < 3; ++i) {
        take(&eye[i], readF32(r, 60 + 4 * size_t(i), swap));
        take(&lookAt[i], readF32(r, 72 + 4 * size_t(i), swap));
    }
    take(&rotationY, readF32(r, 84, swap));
    take(&rotationX, readF32(r, 88, swap));
}

void View3DCamera::write(uint8_t* r) const
{
    for (int i = 0; i < 3; ++i) {
        writeF32(r, 60 + 4 * size_t(i), eye[i]);
        writeF32(r, 72 + 4 * size_t(i), lookAt[i]);
    }
    writeF32(r, 84, float(rotationY));
    writeF32(r, 88, float(rotationX));
}

} // namespace view3d

using namespace view3d;

BioImage3D::BioImage3D(SeqImageOnDisk* img) : image(img)
{
    Record r = sharedDefaultRecord();
    const Record given = r;
    applyBaseRecord(r.data(), true);
    // A stored default that is not valid (a damaged preference file) was turned into the factory
    // record and nothing taken from it: the view takes the factory settings then, never the bare
    // members (black outlines, no particle limit).
    if (r != given)
        applyBaseRecord(r.data(), true);
    for (double& t : thresholds)
        t = std::numeric_limits<double>::quiet_NaN();
}

BioImage3D::~BioImage3D() = default;

statusT BioImage3D::applyRecord(uint8_t* record, bool nativeOrder) { return applyBaseRecord(record, nativeOrder); }

statusT BioImage3D::applyBaseRecord(uint8_t* r, bool nativeOrder)
{
    const bool sw = !nativeOrder;
    const int16_t sx = readI16(r, 0, sw), sy = readI16(r, 2, sw);
    const float hs = readF32(r, 26, sw), spacing = readF32(r, 30, sw);
    // A NaN height scale or spacing fails these tests as well; an infinite one would place the
    // planes nowhere.
    if (sx < 1 || sy < 1 || !(hs > 0.1f) || !(spacing > 0.0f) || !std::isfinite(hs) || !std::isfinite(spacing)) {
        const Record def = factoryDefaultRecord();
        std::memcpy(r, def.data(), kRecordSize);
        return 0;
    }
    step[0] = sx;
    step[1] = sy;
    uint16_t sc[3];
    for (int i = 0; i < 3; ++i)
        sc[i] = readU16(r, 4 + 2 * size_t(i), sw);
    // A colour that dark would make the outlines invisible on the usual black background.
    if (sc[0] > 1000 || sc[1] > 1000 || sc[2] > 1000)
        std::copy(sc, sc + 3, surfaceColor);
    for (int i = 0; i < 3; ++i)
        backgroundColor[i] = readU16(r, 10 + 2 * size_t(i), sw);
    heightScale = std::max(hs, 0.1f);
    planeSpacing = spacing;
    viewMode = readU16(r, 34, sw);
    wireframe = readU16(r, 20, sw) != 0;
    regionFromRoi = readU16(r, 22, sw) != 0;
    regionFromVisible = readU16(r, 36, sw) != 0;
    fitPlane = readU16(r, 38, sw) != 0;
    limitParticles = readU16(r, 40, sw) != 0;
    singleColor = readU16(r, 24, sw) != 0;
    reservedFlag1 = readU16(r, 16, sw) != 0;
    reservedFlag2 = readU16(r, 18, sw) != 0;
    scaleBars = readU16(r, 50, sw) != 0;
    useImageFrameRange = readU16(r, 92, sw) != 0;
    maxParticles = readI32(r, 42, sw);
    minParticlePixels = readI32(r, 46, sw);
    const float alpha = readF32(r, 116, sw);
    // An opacity is at most 1; anything not above 0 (NaN too) is opaque.
    surfaceAlpha = alpha > 0 ? std::min(alpha, 1.0f) : 1.0f;

    const int top = readI16(r, 52, sw), left = readI16(r, 54, sw), bottom = readI16(r, 56, sw),
              right = readI16(r, 58, sw);
    const int w = std::abs(right - left), h = std::abs(bottom - top);
    if (w >= 11 && h >= 11) {
        savedFrame = rectT<double>(std::min(left, right), std::min(top, bottom), w, h);
        savedFrame.changed();
    }
    if (readF32(r, 120, sw) > 0) {
        thresholds[0] = readF32(r, 120, sw);
        thresholds[1] = readF32(r, 124, sw);
        thresholds[2] = readF32(r, 152, sw);
    }
    region.o = vec2<int>(readI32(r, 128, sw), readI32(r, 132, sw));
    region.changed();
    region.s = vec2<int>(readI32(r, 136, sw), readI32(r, 140, sw));
    region.changed();
    firstPlane = readI32(r, 144, sw);
    lastPlane = readI32(r, 148, sw);
    return 0;
}

void BioImage3D::fillRecord(uint8_t* r)
{
    writeI16(r, 0, int16_t(std::clamp<int32_t>(step[0], -32768, 32767)));
    writeI16(r, 2, int16_t(std::clamp<int32_t>(step[1], -32768, 32767)));
    for (int i = 0; i < 3; ++i) {
        storeField<uint16_t>(r + 4 + 2 * size_t(i), surfaceColor[i]);
        storeField<uint16_t>(r + 10 + 2 * size_t(i), backgroundColor[i]);
    }
    writeFlag(r, 16, reservedFlag1);
    writeFlag(r, 18, reservedFlag2);
    writeFlag(r, 20, wireframe);
    writeFlag(r, 22, regionFromRoi);
    writeFlag(r, 24, singleColor);
    writeF32(r, 26, heightScale);
    writeF32(r, 30, planeSpacing);
    storeField<uint16_t>(r + 34, uint16_t(viewMode));
    writeFlag(r, 36, regionFromVisible);
    writeFlag(r, 38, fitPlane);
    writeFlag(r, 40, limitParticles);
    writeI32(r, 42, maxParticles);
    writeI32(r, 46, minParticlePixels);
    writeFlag(r, 50, scaleBars);
    const rectT<double> f = liveFrame();
    // Window coordinates go into 16-bit fields; values beyond the range keep the nearest end
    // rather than wrapping into a rectangle on the other side of the screen.
    writeI16(r, 52, saturatingTrunc<int16_t>(f.o.y + std::min(f.s.y, 0.0)));
    writeI16(r, 54, saturatingTrunc<int16_t>(f.o.x + std::min(f.s.x, 0.0)));
    writeI16(r, 56, saturatingTrunc<int16_t>(f.o.y + std::max(f.s.y, 0.0)));
    writeI16(r, 58, saturatingTrunc<int16_t>(f.o.x + std::max(f.s.x, 0.0)));
    writeFlag(r, 92, useImageFrameRange);
    writeF32(r, 116, surfaceAlpha);
    writeF32(r, 120, float(thresholds[0]));
    writeF32(r, 124, float(thresholds[1]));
    writeI32(r, 128, region.o.x);
    writeI32(r, 132, region.o.y);
    writeI32(r, 136, region.s.x);
    writeI32(r, 140, region.s.y);
    writeI32(r, 144, int32_t(firstPlane));
    writeI32(r, 148, int32_t(lastPlane));
    writeF32(r, 152, float(thresholds[2]));
    std::memset(r + 156, 0, kRecordSize - 156);
}

statusT BioImage3D::openWindow(const rectT<double>*) { return 0; }
void BioImage3D::closeView() {}
statusT BioImage3D::redisplay(bool) { return kErrNotSupported; }
