#pragma once
// The seed, measure, spine and neurite tools of the 3-D view. A click becomes a pick ray through
// the last frame's matrices; the point finder, run as a job before anything is painted, finds
// the voxel of the volume rendering the ray meets first, and the tools act on it. With Option the
// measure, spine and neurite tools drag a rubber band that toggles a projected selection.

#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <cstdint>

struct _OpenGLWindow;
struct NsSplats;
struct NsVoxelInfo;
struct NsProgress;

// The point finder: the splat nearest to the ray's origin among those it passes through, as a
// voxel inside the image (found := 1); found stays 0 when the ray meets none or the voxel lies
// outside. Returns the library's error word.
NsError oglFindPointOnRay(const NsSplats* splats, const NsVoxelInfo* info, int32_t width, int32_t height,
                          int32_t length, const NsRay3d* ray, int16_t voxel[3], int32_t* found, NsProgress* progress);

// What a sample of the measure and neurite tools reports.
struct NsThreeDSample {
    int32_t added = 0;
    float radius = 0, length = 0;
    double volume = 0, surfaceArea = 0;
    float threshold = 0;
};

// Tool numbers for the band selection.
enum : int32_t { OGL_TOOL_MEASURE = 3, OGL_TOOL_SPINE = 4, OGL_TOOL_NEURITE = 5 };

// Handlers of the tool table (window, x, y, key state).
void oglSeedUp(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglBandDown(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglMeasureMove(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglMeasureUp(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglSpineMove(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglSpineDown(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglSpineUp(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglNeuriteMove(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglNeuriteUp(void* window, int32_t x, int32_t y, uint32_t keyState);

void oglDrawBand(void* window, int32_t x, int32_t y);
// Abandons an Option band (Option released while dragging).
void oglCancelBand();
void oglSpineBandSelect(int32_t x, int32_t y);
void oglNeuriteBandSelect(int32_t x, int32_t y);
void oglMeasureBandSelect(int32_t x, int32_t y);
void oglPlaceSpine(void* window, int32_t x, int32_t y);
void oglNeuriteSample(void* window);
void oglMeasureSample(void* window);
