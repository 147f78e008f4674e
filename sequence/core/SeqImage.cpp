#include "SeqImage.h"

SeqImage::SeqImage() {}

SeqImage::~SeqImage() {}

int SeqImage::selectFrame(int64_t frame, bool flag)
{
    // The frame-change commands to the windows (31044, and 31052 in the mode
    // that asks for it) are posted here once the window list exists.
    return BioImage::selectFrame(frame, flag);
}
