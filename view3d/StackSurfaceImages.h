#pragma once
// The images a channel's 3-D analysis can show: the volume ("raw", float values), the analysed
// mask ("Result", bytes) and the residuals of the windowed regression ("sd stack", floats). Each
// is a new sequence image of `planes` frames in the source's frame order (frame t shows plane
// planes - 1 - t), handed to the shower the window layer installs, which opens it at the given
// rectangle. Made on the main thread.

#include "view3d/StackSurface.h"
#include "core/geometry.h"

#include <functional>
#include <memory>

class SeqImageOnDisk;

namespace view3d {

enum class StackSurfaceImageKind { raw, result, sdStack };

// The image of `kind`, its title and window rectangle (unshown). 256 when the surface has
// nothing of that kind (a failed step, no sd stack made), -108 without memory.
statusT makeStackSurfaceImage(const EachStackSurface& surface, SeqImageOnDisk* source, StackSurfaceImageKind kind,
                              std::unique_ptr<SeqImageOnDisk>& out, QString* title, rectT<double>* frame);

// Where the made images go: the window layer adopts the image and opens its window.
std::function<void(std::unique_ptr<SeqImageOnDisk> image, const QString& title, const rectT<double>& frame)>&
stackSurfaceImageShower();

// Makes the image and hands it to the shower: what the analysis runs when the settings ask for
// the raw image, the result or the sd stack. The status of the making; nothing is shown
// without a shower.
statusT showStackSurfaceImage(const EachStackSurface& surface, SeqImageOnDisk* source, StackSurfaceImageKind kind);

// What the 3-D view lends one channel's pass: its first stage (fills the values and the first
// mask of the set-up volume; its non-zero status ends the pass) and the way to run a job on the
// main thread (inline when not given), where the images are shown.
struct StackSurfaceChannelHooks {
    std::function<statusT(EachStackSurface&)> firstStage;
    std::function<void(std::function<void()>)> toMain;
};

// One channel's pass on the view's worker, in order: set-up, first stage, the raw image, the
// SD mask (with the sd stack), labelling, analysis (`results` one record per particle), the
// result image, faces and plane fit. The images are made from the volume as it stands at their
// step and only shown on the main thread. The surface's status (0, 1000, 1001, -108, ...).
int64_t runStackSurfaceChannel(EachStackSurface& surface, SeqImageOnDisk* source, int32_t channel, float threshold,
                               int32_t selected, const StackSurfaceChannelHooks& hooks,
                               std::vector<StackSurfaceInfo>* results);
// The same pass in two parts: the set-up and first stage (the only steps that read the source's
// planes), then everything after them. The surface's status after each.
int64_t prepareStackSurfaceChannel(EachStackSurface& surface, int32_t channel, float threshold, int32_t selected,
                                   const StackSurfaceChannelHooks& hooks);
int64_t continueStackSurfaceChannel(EachStackSurface& surface, SeqImageOnDisk* source,
                                    const StackSurfaceChannelHooks& hooks, std::vector<StackSurfaceInfo>* results);
// On the main thread once the channel is done: the plane (into `quad`, the Log line written)
// and the buffers freed. True when a plane was drawn.
bool finishStackSurfaceChannel(EachStackSurface& surface, EachStackSurface::PlaneQuad* quad);

} // namespace view3d
