#pragma once
// Line detection in the displayed frame: the display bitmap of sub-region 0, read where the
// region lies in it (a colour bitmap as its grey levels), is smoothed (3 x 3 Gaussian), edges found by Canny (thresholds 50 and 100, L1 gradient) and long straight
// segments by the probabilistic Hough transform: at least the region's width less 5 pixels long,
// gaps up to 3 pixels bridged. The segments replace the image's line list, which the frame
// drawing shows in red.

#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

struct LineDetectionResult {
    int width = 0, height = 0;
    std::vector<uint8_t> blurred;   // the smoothed bitmap, rows from the top
    std::vector<uint8_t> edges;     // the edge map (255 on an edge)
};

// Runs the detection on the image's current display (rendered first when stale): 0; 256 when
// the image has no display bitmap of sub-region 0. `result` (may be null) receives the two
// intermediate pictures that the command shows as "gauss" and "canny".
statusT detectLineEdges(SeqImageOnDisk* image, LineDetectionResult* result);
