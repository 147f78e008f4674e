#pragma once
// SeqImageQdotTracker: the image sequence of the quantum-dot tracker.

#include <cstdint>

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"

class SeqImageQdotTracker : public SeqImage {
public:
    rectT<double> region; // origin and size 0
    bool flag = false;
    int32_t parameter = 50;
    int64_t extra = 0;

    // Sets up the tracker's fields and appends code 110 to the image's second
    // code list (left out when the list cannot grow).
    SeqImageQdotTracker();
    ~SeqImageQdotTracker() override;
};
