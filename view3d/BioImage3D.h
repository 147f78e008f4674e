#pragma once
// BioImage3D: the settings of the 3-D view of one image, free of any window, and the 232-byte
// 3-D view record that carries them (stored with images, on the pasteboard, as the process-wide
// default held by preference record 2205).
//
// Record layout (packed, 2-byte aligned, in the writer's byte order):
//    0 int16 x2   sampling step x, y (each 1 or more)
//    4 uint16 x3  surface colour        10 uint16 x3  background colour
//   16..24 uint16 reserved flag 1, reserved flag 2, wireframe, region from ROI, single colour
//   26 float     height scale (above 0.1)   30 float  plane spacing (above 0)
//   34 uint16    view mode   36, 38, 40 uint16 region from visible, fit plane, limit particles
//   42 int32     maximum particles   46 int32 minimum particle pixels   50 uint16 scale bars
//   52 int16 x4  window rectangle: top, left, bottom, right
//   60..115      the OpenGL view's part (camera and surface-analysis settings), except 92
//   92 uint16    use the image's frame range
//  116 float     surface alpha   120, 124 float thresholds 1, 2   128 int32 x4 region x, y, w, h
//  144, 148 int32 first, last plane   152 float threshold 3   156..231 zero

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SeqImageOnDisk;

namespace view3d {

constexpr size_t kRecordSize = 232;
using Record = std::array<uint8_t, kRecordSize>;

// The factory default record (step 1, 1; surface colour (0, 0xC000, 0xC000); height scale 3;
// plane spacing 1; limit particles to 20 of at least 10 pixels; window (20, 20)-(120, 120);
// eye (100, 100, 100); time window 100 frames; surface alpha 1).
Record factoryDefaultRecord();
// The process-wide default record: starts as the factory one; preference record 2205 holds it.
Record& sharedDefaultRecord();

// Fields of a record in either byte order. `swap` reverses the bytes of each field (a record
// written on a machine of the other byte order).
int16_t readI16(const uint8_t* r, size_t at, bool swap);
uint16_t readU16(const uint8_t* r, size_t at, bool swap);
int32_t readI32(const uint8_t* r, size_t at, bool swap);
float readF32(const uint8_t* r, size_t at, bool swap);
void writeI16(uint8_t* r, size_t at, int16_t v);
void writeI32(uint8_t* r, size_t at, int32_t v);
void writeF32(uint8_t* r, size_t at, float v);
// Reverses every field of a record in place, by the layout above (tests and byte-order checks).
void swapRecordFields(uint8_t* r);

// The settings of the surface analysis, one record for the whole program (offsets 94-115).
struct StackSurfaceAnalysisParam {
    bool reportTable = true;
    bool simpleMethod = true;
    int16_t backgroundMode = 0;   // 0 the view's threshold, 1 SDs along time, 2 SDs in the plane
    float sdFactor = 3.0f;
    bool showResultStack = false;
    bool showRawStack = false;
    bool timeWindowLineRegression = false;
    int32_t timeWindowFrames = 0;
    bool showSdStack = false;

    static StackSurfaceAnalysisParam& shared();
    // A stored record is outside input: a background mode outside 0-2 reads as 0, a factor that
    // is not a finite number as 3, a negative time window as 0.
    void read(const uint8_t* r, bool swap);
    void write(uint8_t* r) const;
};

// The camera of an OpenGL 3-D view: eye and look-at points in micrometres, the two model
// rotations in degrees (about y first, then x). Offsets 60-91 of the record.
struct View3DCamera {
    float eye[3] = {0, 0, 2};
    float lookAt[3] = {0, 0, 0};
    double rotationY = -30;
    double rotationX = -30;

    void read(const uint8_t* r, bool swap);
    void write(uint8_t* r) const;
};

} // namespace view3d

class BioImage3D {
public:
    // viewFlags bits.
    static constexpr uint32_t kOpen = 1;    // the 3-D window is open
    static constexpr uint32_t kDrawn = 2;   // a scene has been drawn completely

    // Takes the settings of the process-wide default record (the factory record when that one
    // is not valid); the five thresholds start as NaN.
    explicit BioImage3D(SeqImageOnDisk* image);
    BioImage3D(const BioImage3D&) = delete;
    BioImage3D& operator=(const BioImage3D&) = delete;
    virtual ~BioImage3D();

    // Applies a 232-byte record; `nativeOrder` false: its fields are in the other byte order.
    // A record with a step below 1, a height scale of 0.1 or less or a plane spacing of 0 or
    // less is replaced, in the caller's buffer, by the factory default record and nothing is
    // applied. Returns 0.
    virtual statusT applyRecord(uint8_t* record, bool nativeOrder);
    // Writes the settings into a record: offsets 0-59, 92 and 116-155, and zeroes 156-231;
    // the rest is left as the caller's buffer holds it.
    virtual void fillRecord(uint8_t* record);
    // Opens or refreshes the 3-D window (0 on success); closes it; redraws it. Here: 0,
    // nothing, 270.
    virtual statusT openWindow(const rectT<double>* frame);
    virtual void closeView();
    virtual statusT redisplay(bool immediate);
    // The live frame of the window on the screen (x, y, width, height); here `savedFrame`.
    virtual rectT<double> liveFrame() const { return savedFrame; }

    SeqImageOnDisk* image;
    uint32_t viewFlags = 0;
    rectT<double> savedFrame{50, 50, 850, 650};
    uint16_t surfaceColor[3] = {0, 0, 0};
    uint16_t backgroundColor[3] = {0, 0, 0};
    bool singleColor = false;
    bool reservedFlag1 = false, reservedFlag2 = false;
    bool scaleBars = false;
    float surfaceAlpha = 1.0f;
    bool wireframe = false;
    bool regionFromRoi = false;
    bool regionFromVisible = false;
    bool fitPlane = false;
    bool limitParticles = false;
    int32_t maxParticles = 0;
    int32_t minParticlePixels = 0;
    bool useImageFrameRange = false;
    double thresholds[5];
    double micronsPerUnit = 1.0;
    int32_t step[2] = {1, 1};
    float heightScale = 3.0f;
    rectT<int> region{0, 0, 0, 0};
    int64_t firstPlane = 0, lastPlane = 0;
    uint32_t viewMode = 0;
    float planeSpacing = 1.0f;
    // View mode 1: the other images stacked behind this one, in order. Each is held with its
    // life token, so an image closed meanwhile is skipped, never read.
    struct StackedImage {
        SeqImageOnDisk* image = nullptr;
        std::weak_ptr<const void> alive;
        SeqImageOnDisk* live() const { return alive.expired() ? nullptr : image; }
    };
    std::vector<StackedImage> otherStacks;

protected:
    // The apply operation of this class alone (the constructor's).
    statusT applyBaseRecord(uint8_t* record, bool nativeOrder);
};
