#include "sequence/core/FramesToLayout.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cstdlib>

FramesToLayoutHooks& framesToLayoutHooks()
{
    static FramesToLayoutHooks hooks;
    return hooks;
}

namespace {
statusT framesToLayoutRun(SeqImageOnDisk* image, int64_t start, int64_t count, int32_t segments);
}

statusT framesToLayout(SeqImageOnDisk* image, int64_t start, int64_t count, int32_t segments)
{
    if (!image || segments == 0)
        return kErrGeneral;
    if ((segments == 1 || segments == -1) && (count == 0 || start < 0 || start >= image->frameCount))
        return kErrGeneral;
    const statusT st = framesToLayoutRun(image, start, count, segments);
    if (framesToLayoutHooks().runEnded)
        framesToLayoutHooks().runEnded();
    return st;
}

namespace {
statusT framesToLayoutRun(SeqImageOnDisk* image, int64_t start, int64_t count, int32_t segments)
{
    if (segments != 1 && segments != -1) {
        count = image->frameCount;
        start = 0;
    }
    const FramesToLayoutHooks& hooks = framesToLayoutHooks();
    int step = count < 0 ? -1 : 1;
    int64_t n = count < 0 ? -count : count;
    int32_t segmentsLeft = segments;
    image->setFrame(start, false);
    for (;;) {
        for (int64_t k = 0; k < n; ++k) {
            if (hooks.stopRequested && hooks.stopRequested())
                return kErrCancel;
            if (image->currentFrame < 0 || image->currentFrame >= image->frameCount)
                break;
            image->dispBufferStale = true;
            image->redrawView(nullptr);
            if (!hooks.addShownFrame || hooks.addShownFrame(image) != 0)
                return kErrGeneral;
            if (k + 1 == n)
                break;
            const int64_t next = image->currentFrame + step;
            // The run ends early at the first or last frame.
            if (next < 0 || next >= image->frameCount)
                break;
            image->setFrame(next, false);
        }
        segmentsLeft -= segments > 0 ? 1 : -1;
        if (segmentsLeft == 0)
            return 0;
        if (const statusT st = image->stepPacket(segments > 0, true); st != 0)
            return st;
        // Every later segment is copied whole, forward from its first frame.
        image->setFrame(0, false);
        step = 1;
        n = image->frameCount;
    }
}
} // namespace
