#pragma once
// BacteriaTracker: the pieces of the bacteria tracker built on the containers:
// its working record, the record comparator and the per-frame display block.

#include <cstdint>
#include <functional>

#include "containers.h"
#include "geometry.h"

class SeqImage;

class BacteriaTracker {
public:
    // The record that trackThroughFrames builds and captures in its per-frame block.
    struct trackRecord {
        int64_t value = 0;
        matT<double> pattern;
        refsT<matT<double>> patterns1;
        refsT<matT<double>> patterns2;
        heapT<vec2<int>> points;

        trackRecord() = default;
        // Copies every member (a copy without memory for a member keeps that
        // member empty, as the member copies do).
        trackRecord(const trackRecord& o);
        trackRecord& operator=(const trackRecord&) = delete;

        // The copy that reports: 0, or the status of the first resize that
        // fails, which ends the copy there.
        int copyFrom(const trackRecord& o);
    };

    // qsort comparator of two trackThroughFrames records (runs of doubles):
    // ascending by the third double; 0 when equal or when the difference is NaN.
    static int compareByThirdValue(const void* a, const void* b);

    // The block that the frame loop calls with a frame index from any thread:
    // it selects that frame of `sequence` (flag true) on the main thread, at
    // once when called there, else synchronously through the main queue.
    static std::function<void(int64_t)> frameDisplayBlock(SeqImage* sequence);
};
