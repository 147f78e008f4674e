#pragma once
// Foreground detection against a running-average background model. From the current frame, up
// to 31 frames (at least 11) train the model: per pixel the mean value and the mean frame-to-
// frame change. A pixel is background while its value lies in [mean - 6 x change, mean + 7 x
// change) (the change counted one more than measured, so a still pixel keeps a band); the last
// frame of the run is then tested, and every pixel outside its band is foreground (255).
//
// Frames are read with the image's shift and rotation correction, channel 0 of sub-region 0.

#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

// The per-pixel model, three colour channels as the frame is handed to it (grey frames fill
// all three with the same value).
class AvgBackgroundModel {
public:
    float highScale = 7.0f, lowScale = 6.0f;
    // While set, a frame only becomes the previous frame.
    bool skipFirst = true;
    // Starts at a tiny count so that an untrained model never divides by zero.
    float count = 0.00001f;

    // Every image of the model for a frame size, zeroed. 0, or -108.
    statusT allocate(int width, int height);
    // One training frame of width x height x 3 floats.
    void accumulate(const float* frame);
    // The bounds from what was accumulated.
    void createModels();
    // 255 where some channel of the frame lies outside its background band, else 0.
    void backgroundDiff(const float* frame, uint8_t* mask) const;

    int64_t pixels() const { return n_; }

private:
    int64_t n_ = 0;
    std::vector<float> average_, difference_, previous_, high_, low_;
};

struct ForegroundResult {
    int width = 0, height = 0;
    int64_t firstFrame = 0, lastFrame = 0;
    std::vector<uint8_t> mask;   // 255: foreground, rows from the top
};

// Trains on frames current .. min(current + 30, frames - 1) and tests the last of them. 0; 256
// with fewer than 11 frames from the current one or without frame data; 270 for a pixel type
// the model cannot take; -108.
statusT detectForeground(SeqImageOnDisk* image, ForegroundResult* result);
