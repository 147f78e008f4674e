#pragma once
// Copying a run of frames of an image into the front figure layout, one picture element per
// frame as the window shows it (the side panel's frames-to-layout button).

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class SeqImageOnDisk;

struct FramesToLayoutHooks {
    // Adds the frame the image shows now to the front layout: 0, or 256 when there is no front
    // layout or it refuses the element.
    std::function<statusT(SeqImageOnDisk* image)> addShownFrame;
    // True while the user asks to stop (Command-period).
    std::function<bool()> stopRequested;
    // Called once when a run that started ends, however it ends (the cursor goes back).
    std::function<void()> runEnded;
};
// What the program installs; unset: no layout to copy to.
FramesToLayoutHooks& framesToLayoutHooks();

// Copies `count` frames from `start` on (a negative count walks backward) and, for a segment
// count other than +1 or -1, the whole of that many segments (its sign the direction) from the
// current one. 0; 256 for bad arguments (segment count 0; with one segment, a count of 0 or a
// start outside the frames) or a refused element; 257 when stopped (elements already added
// stay); a failed segment step's status. The image is left at the last frame copied.
statusT framesToLayout(SeqImageOnDisk* image, int64_t start, int64_t count, int32_t segments);
