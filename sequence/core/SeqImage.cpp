#include "SeqImage.h"

#include "qvWindowPost.h"

SeqImage::SeqImage() {}

SeqImage::~SeqImage() {}

int SeqImage::selectFrame(int64_t frame, bool flag)
{
    const int status = BioImage::selectFrame(frame, flag);
    // The document classes are built without the window layer: the windows are
    // reached through the poster it installs (nothing is posted without one).
    const auto image = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(this)));
    qvPostToWindows(kFrameChangedCommand, image, 0);
    if (isLineScanMode())
        qvPostToWindows(kFrameDataChangedCommand, image, 0);
    return status;
}
