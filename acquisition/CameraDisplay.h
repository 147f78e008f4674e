#pragma once
// CameraDisplay: how a camera image is drawn. A camera image holds its frames as a sequence does
// (frame after frame; in a frame z slice after z slice, in a slice channel after channel), so its
// picture is made by the sequence renderer itself: this is a sequence image that reads its pixels
// in place from the camera image it belongs to and takes over, before every render, the camera
// image's geometry, display mode, ratio settings, LUT channel and the display record of each
// channel. The ratio records (which a camera image does not keep) live here between renders.
//
// Not thread-safe: the camera image renders it under its image lock.

#include "sequence/core/SeqImageOnDisk.h"

#include <cstdint>

class BioImageOnline;
struct DispLutRecord;

class CameraDisplay : public SeqImageOnDisk {
public:
    explicit CameraDisplay(BioImageOnline& source);
    CameraDisplay(const CameraDisplay&) = delete;
    CameraDisplay& operator=(const CameraDisplay&) = delete;
    ~CameraDisplay() override;

    // Takes over the camera image's state for showing `frame` (clamped to the frames held).
    // `channel0`, when given, is the display record of the first channel in place of the camera
    // image's own (a background image is shown over the range its take gave it). A channel
    // without a record is shown over its plane's own value range. False when the camera image
    // holds no pixels for the frame (nothing was taken over).
    bool follow(int64_t frame, const DispLutRecord* channel0);
    // Hands the value ranges the last render met back to the camera image's records.
    void giveBackRanges();
    // Hands the display range, colour table and inversion of the raw record in force back to
    // the camera image's record (a ratio record stays here).
    void giveBackRecordInForce();
    // The same for raw record k (0 to 4) of the camera image.
    void giveBackRecord(int64_t k);

    // The camera image's planes, in place.
    void* rawDataPtr(int64_t frame, int64_t channel, int64_t z) override;
    // No window shows this image (the camera image's own windows are told through
    // BioImageOnline::displayChanged), and a render may run on a camera's worker thread, where
    // the window list must not be looked at.
    void tellWindows(int64_t) override {}

    // Frames the camera image's data hold (0 without data).
    int64_t framesHeld() const;

private:
    BioImageOnline& source_;
};
