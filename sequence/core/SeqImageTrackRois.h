#pragma once
// ROI tracking through the frames: every ROI of a sequence (but the background ROI) follows the
// image content from frame to frame by template matching and gets one rectangle per frame from
// the start frame on.
//
// The matching runs on a global queue, the ROIs of a frame in parallel; the ROI lists belong to
// the main thread, so the worker matches against its own record of the rectangles and hands each
// frame's results to the main queue, where they are given to the ROIs that still exist (a ROI
// removed meanwhile is skipped, never written).

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>
#include <vector>

// The tracking settings, kept in the preferences ("SeqImageTrackRois_...").
struct TrackRoisSettings {
    bool fromFirstFrame = true;
    bool channel[4] = {true, false, false, false};
    int32_t searchWidth = 20;  // half-width of the search in stored pixels
    int32_t method = 0;        // 0 covariance, any other normalised correlation
};

// Reads the settings, writing the defaults of missing keys.
TrackRoisSettings loadTrackRoisSettings();
void storeTrackRoisSettings(const TrackRoisSettings& s);

// Bit c for channel c + 1 when chosen, among the first min(channelCount, 4); none chosen or no
// channel: channel 1.
uint32_t trackRoisChannelMask(const TrackRoisSettings& s, int64_t channelCount);

// Gives ROI `roi` the rectangle (as doubles) from frame t on (from-here mode: later shapes go;
// else for frame t alone); a polygon ROI takes `outline`, when given, as its vertices there.
// 0, or 256 when `roi` is not a ROI of the image.
statusT seqImageSetTrackedRect(SeqImage* seq, int32_t roi, const rectT<int>& rect, int64_t t, bool fromHere,
                               const std::vector<vec2<double>>* outline = nullptr);

// Tracks from frame `start` on, matching on the channels of `mask` (bit c: channel c + 1) with
// the search half-width and method given. Main thread: runs the main queue (and the events) until
// the worker is done; `showFrame`, when given, is called on the main thread with the newest
// tracked frame. Frames marked in the frame table keep their shapes and are not used as
// references. 0; 256 for no image or a start outside the frames.
statusT seqImageTrackRois(SeqImage* seq, int64_t start, uint32_t mask, int32_t searchWidth, int32_t method,
                          const std::function<void(int64_t frame)>& showFrame = {});
