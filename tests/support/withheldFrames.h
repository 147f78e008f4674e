#pragma once
// Frames of an image withheld as a background load that has just begun withholds them: the
// bytes after the first frame are zero and one frame is counted in. The first reader that waits
// for a frame receives them all, as at the load's end; `waits` counts the readers that waited.

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

struct WithheldFrames {
    SeqImageOnDisk& image;
    std::vector<uint8_t> whole;
    int waits = 0;
    explicit WithheldFrames(SeqImageOnDisk& im) : image(im), whole(im.data.data(), im.data.data() + im.data.count())
    {
        std::fill(im.data.data() + std::min<int64_t>(im.frameByteSize(0), im.data.count()),
                  im.data.data() + im.data.count(), uint8_t(0));
        im.frameArrival.set(1);
        im.frameArrival.onWait = [this](int64_t) {
            if (waits++ > 0)
                return;
            std::memcpy(image.data.data(), whole.data(), whole.size());
            image.frameArrival.set(std::numeric_limits<int64_t>::max());
        };
    }
    ~WithheldFrames()
    {
        image.frameArrival.onWait = nullptr;
        image.frameArrival.set(std::numeric_limits<int64_t>::max());
    }
    WithheldFrames(const WithheldFrames&) = delete;
    WithheldFrames& operator=(const WithheldFrames&) = delete;
};
