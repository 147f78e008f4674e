#pragma once
// The tracer window's long model operations as jobs on its workspace: grafting from the seed (then
// the filtered model), the neurite tracer between two points, spine attachments, the selection of
// spines on selected vertices, the spines' SWC positions, the z-spread divisor, the spine
// classifier and the Sholl analysis. Each job logs what it uses and calls the model library; a
// library error becomes the application error 1 and the job's exit code.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <atomic>
#include <cstdint>

// The options the tracer's commands set and the jobs hand to the library.
struct TracingOptions {
    std::atomic<int32_t> jitterX{0}, jitterY{0}, jitterZ{3};
    std::atomic<bool> labeling{false};       // hand the volume labeling type to grafting
    std::atomic<bool> keepSpineVoxels{false};   // spine detection keeps each spine's voxels
    std::atomic<bool> useProjectionXY{false};
    std::atomic<bool> do3dRadii{false};
    std::atomic<uint32_t> kernelType{0}, interpType{0};
    // The spine analysis' ray-burst kernel and interpolation.
    std::atomic<uint32_t> spineKernelType{5}, spineInterpType{0};
};
TracingOptions& tracingOptions();

// While grafting runs, workspaceModel answers the raw model.
bool tracingGraftingRunning();
constexpr float TRACING_MIN_CONFIDENCE = 0.2f;
constexpr float TRACING_UPDATE_RATE = 0.5f;

// The settings block the grafting job logs first.
void tracingLogGraftSettings(const NsSettings* settings);
// The settings block the spine analysis job logs first.
void tracingLogSpineSettings(const NsSettings* settings);
// Reads the grafting parameters of the tracing parameter file into the workspace.
void tracingReadGraftingParams(_WorkspaceResource* ws);
// The jobs' update callback: redraws the display and the 3-D window.
void workspaceRedrawCallback(void* ws);

uint32_t workspaceRunGraft(GuiWindow window, _WorkspaceResource* ws);
// pending (when given) is the neurite tool's flag, cleared as the job starts.
uint32_t workspaceRunNeuriteTracer(GuiWindow window, _WorkspaceResource* ws, const NsPoint3f* pointA, const NsPoint3f* pointB,
                                   std::atomic<bool>* pending);
// The automatic spine detection on the filtered model, over the ROI of the volume, with the
// "spines" group of the tracer's parameter file. While it runs tracingSpinesRunning is set.
uint32_t workspaceRunSpineAnalysis(GuiWindow window, _WorkspaceResource* ws);
bool tracingSpinesRunning();
// The library error the last spine analysis failed with (0 when it did not fail). The job runs
// off the main thread, so its caller shows the error's text when the job has ended.
NsError tracingSpineAnalysisError();
// Measures every hand-placed spine again (at the threshold a sample at its position gives).
uint32_t workspaceRunRecomputeManualSpines(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunRecomputeAttachments(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunSelectSpinesOnVertices(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunSpineSwcPositions(GuiWindow window, _WorkspaceResource* ws, bool withSomaDistance);
uint32_t workspaceRunZSpread(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunClassifier(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunSholl(GuiWindow window, _WorkspaceResource* ws);
