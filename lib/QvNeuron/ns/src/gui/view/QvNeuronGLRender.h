#pragma once
// The OpenGL render callbacks of the tracer's 3-D view: fixed-function OpenGL (immediate mode,
// display lists, optional client vertex arrays) in world coordinates (micrometres). Every begin
// saves the OpenGL state it changes into the render state and its end restores it, so a group
// leaves lighting, line width, point size, polygon modes and blending as it found them. Spheres
// and frusta are compiled once per batch into a unit sphere or cylinder and placed by matrices.
//
// All functions need the 3-D view's OpenGL context current.

#include "lib/QvNeuron/ns/src/image/nsrender.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"

#include <cstdint>

struct NsModel;
struct NsSampler;
struct NsSettings;
struct NsSpinesClassifier;

// The callback table of the 3-D view.
void qvNeuronGLRenderInstallCallbacks(NsRenderState* state);
// The GL hooks through which the library's circles, voxel squares and the splats of the volume
// rendering reach OpenGL.
void qvNeuronGLRenderInstallHooks();

// The projective matrix (column-major) that maps the unit cylinder's ring at y = 0 to radius
// rA and its ring at y = 1 to radius rB at distance len; false when a radius is not above 0,
// where no such matrix exists (the frustum is then drawn as a cone).
bool qvNeuronFrustumMatrix(float rA, float rB, float len, float m[16]);

// What the 3-D view hands over for one drawing of the model.
struct QvNeuronGLScene {
    NsModel* model = nullptr;
    NsSampler* sampler = nullptr;
    const NsVoxelInfo* voxel_info = nullptr;
    const NsSettings* settings = nullptr;
    const NsSpinesClassifier* classifier = nullptr;
    const NsImage* volume = nullptr;
    const uint32_t* workspace_palette = nullptr;   // 17 colour words
    const uint32_t* workspace_colours = nullptr;   // 5 colour words
    uint64_t line_width = 1;
    int32_t lighting = 0;
    int32_t complexity = 8;
};

// The 3-D render state (made on first use, with its callbacks and tables) filled for the scene
// from the program's display options; then the model is drawn.
NsRenderState* qvNeuronGLRenderState();
void qvNeuronGLRenderModel(const QvNeuronGLScene& scene);
