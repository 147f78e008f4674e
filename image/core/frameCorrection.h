#pragma once
// Corrected frame access: the tests of a correction request and the background records of the
// crosstalk correction (the access itself is BioImage::frameData).
#include "image/core/BioImage.h"

#include <cstdint>

// True when some correction applies to plane z of the request's frame and channel; false when
// the stored plane serves unchanged.
bool needsCorrection(const BioImage::DeformCorrectT::Param& request, int64_t z);

// The background of each of up to three channels of one frame, z slice and sub-region: a
// background plane (pixels of the image's type in the layout of the channel's plane) or, without
// one, a constant. The background settings are passed in, never switched on the image, so that
// readers of the image on other threads always see its own settings.
struct CorrectionBackgroundSettings {
    bool roiOn = false;              // the background ROI's mean, when the image has a ROI
    bool fixedOn = false;            // the fixed background values apply
    double fixedValue[3] = {0, 0, 0};
    bool frameOn = false;            // a background frame of the image applies
    int64_t backgroundFrame = 0;     // that frame
};
struct CorrectedFrameBuf {
    struct Block {
        int32_t channel = -1;        // outside 0 … channels − 1: the block is empty
        const void* data = nullptr;
        int pixelType = 0;
        BioImage::DeformCorrectT::ImgBufT entry;  // reads the background frame
        const void* background = nullptr;
        double backgroundValue = 0;
    };
    Block block[3];
};
// The image's own background settings.
CorrectionBackgroundSettings correctionBackgroundSettings(const BioImage& image);
// Fills the three blocks for (frame, z, subregion) with the channels given (−1: empty).
void prepareCorrectedFrameBuf(CorrectedFrameBuf& buf, BioImage* image, const CorrectionBackgroundSettings& settings,
                              int64_t frame, int64_t z, int64_t subregion, const int32_t channels[3],
                              const void* const data[3], int pixelType);
// Frees the plane buffers of the blocks, the last block first.
void releaseCorrectedFrameBuf(CorrectedFrameBuf& buf);
