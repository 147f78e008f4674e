#pragma once
// Automatic ROI placement by watershed: the chosen channel plane of the current frame is split
// into watershed basins, and every basin large enough whose brightest pixel lies above a
// threshold gets a rectangle ROI of the click size centred on that pixel. The placement is redone
// whenever a setting changes; Cancel puts back the ROIs the image had before.

#include "sequence/core/SeqImage.h"
#include "core/matT.h"
#include "core/qvStatus.h"

#include <cstdint>

class SeqAutoPlaceRoiWatershed {
public:
    // Saves the image's ROIs and loads the plane of the remembered channel (kept within the
    // image's channels).
    explicit SeqAutoPlaceRoiWatershed(SeqImage* seq);
    // Stores the channel in "SeqImageAutoPlaceRoiWatershed_chan".
    ~SeqAutoPlaceRoiWatershed();
    SeqAutoPlaceRoiWatershed(const SeqAutoPlaceRoiWatershed&) = delete;
    SeqAutoPlaceRoiWatershed& operator=(const SeqAutoPlaceRoiWatershed&) = delete;

    int64_t channel() const { return channel_; }
    // The channel pop-up is shown for two channels or more.
    bool channelChoiceShown() const;
    // A new channel: its plane of the current frame; answers the threshold to show (the
    // channel's display minimum, truncated).
    int64_t setChannel(int64_t c);
    // m - f s over the plane (0 for an empty plane).
    double thresholdFromStatistics(double f) const;
    // Replaces the ROIs by one w x h (binned pixels, each at least 1, stored as the click size)
    // rectangle per basin of at least `minPixels` pixels whose brightest pixel is above
    // `threshold`, larger basins first. Answers the number of ROIs placed.
    int64_t place(int32_t w, int32_t h, double threshold, int64_t minPixels);
    // OK: the image keeps the ROIs, and its data-changed step takes the last Analyze run's
    // results off it. Cancel: the ROIs from before.
    void accept();
    void cancel();

    const matT<float>& plane() const { return plane_; }

private:
    SeqImage* seq_;
    refsT<Roi> saved_{0, 100};
    int64_t channel_ = 0;
    int64_t channels_ = 1;
    matT<float> plane_;
};
