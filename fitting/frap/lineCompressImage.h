#pragma once
// The line-compressed image: every frame of a range of a sequence becomes one line (a row, or a
// column when vertical) of a new one-frame image, optionally as a ratio to a base line Fbase,
// with the background of the last ROI or the image's constant background subtracted, a first
// line that averages a pass of frames (or holds Fbase), and the lines shifted with a moving ROI.

#include "fitting/frap/lineCompress.h"

#include <QString>

#include <memory>
#include <vector>

class SeqImageOnDisk;

struct LineCompressRequest {
    LineCompressSettings settings;
    // -1, or the first frame of the averaging pass whose mean becomes line 0.
    int64_t firstPassStart = -1;
    int64_t firstPassCount = 1;
    // Inclusive; completed in place when either is negative (the regular frames).
    int64_t from = -1, to = -1;
    // Receives one time (ms, the compressed frame's time; 0 for line 0 of a first pass) per line.
    std::vector<double>* lineTimes = nullptr;
};

// 0 with the new image in `made` and its window title in `title` (the caller shows it); 256 when
// the active ROI lies in no sub-region, the range holds no frame or the external F0 image is not
// of the sequence's format; -108 without memory; the set-up's status.
statusT createLineCompressImage(SeqImageOnDisk& source, LineCompressRequest& request,
                                std::unique_ptr<SeqImageOnDisk>* made, QString* title);
