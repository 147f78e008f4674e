#pragma once
// SeqImage: the image sequence document, with BioImage as virtual base (the
// most derived class constructs and destroys the BioImage part). This holds
// what the tracking and acquisition classes rely on so far.

#include <cstdint>

#include "BioImage.h"

class SeqImage : public virtual BioImage {
public:
    SeqImage();
    ~SeqImage() override;

    // Makes the frame current through BioImage's frame selection and returns
    // the status of that step. Main thread.
    int selectFrame(int64_t frame, bool flag) override;
};
