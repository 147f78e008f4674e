#pragma once
// SeqImage: the image sequence document, with BioImage as virtual base (the
// most derived class constructs and destroys the BioImage part). This holds
// what the tracking and acquisition classes rely on so far.

#include <cstdint>

#include "BioImage.h"

class SeqImage : public virtual BioImage {
public:
    // Command records of a frame change, posted to the windows with the image
    // (its BioImage address) as first argument word and 0 as the second.
    static constexpr int64_t kFrameChangedCommand = 31044;
    static constexpr int64_t kFrameDataChangedCommand = 31052;

    SeqImage();
    ~SeqImage() override;

    // Makes the frame current through BioImage's frame selection, posts the
    // frame-change command to the windows (and, in line-scan mode, the
    // frame-data-changed command after it) and returns the status of the
    // BioImage step. Main thread.
    int selectFrame(int64_t frame, bool flag) override;

    // Whether a frame change also changes the data shown (line-scan images, whose
    // "frames" are windows on one scan). False until the line-scan settings exist.
    virtual bool isLineScanMode() const { return false; }
};
