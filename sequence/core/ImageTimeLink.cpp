#include "sequence/core/ImageTimeLink.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"

std::function<std::vector<SeekableWindow>()>& seekableWindows()
{
    static std::function<std::vector<SeekableWindow>()> windows;
    return windows;
}

double imageCurRelSec(SeqImageOnDisk* image)
{
    // The frame time is kept in milliseconds.
    return image ? image->frameTimeSec(image->currentFrame) * 0.001 : 0.0;
}

double imageTopUnixSec(const SeqImageOnDisk* image)
{
    return image ? double(image->recordTimeSec) + double(image->recordTimeFraction) / 65535.0 : 0.0;
}

statusT syncLinkedWindows(SeqImageOnDisk* image)
{
    // Main thread only, like every window move.
    static bool running = false;
    if (running)
        return 0;
    if (!image)
        return kErrGeneral;
    const std::vector<SeekableWindow> open = seekableWindows() ? seekableWindows()() : std::vector<SeekableWindow>();
    const double sec = imageCurRelSec(image), unixSec = imageTopUnixSec(image);
    running = true;
    statusT st = 0;
    if (Pref(QStringLiteral("autoSeqLink")).getBool(true)) {
        for (const SeekableWindow& w : open)
            if (w.owner != image->seqLink.owner && w.seek)
                w.seek(sec, unixSec);
    } else {
        // The offset is the one the link dialog sets: this image's own link record's.
        const ImageLinkRecord* target = image->seqLink.linkedTo;
        st = kErrGeneral;
        if (target)
            for (const SeekableWindow& w : open)
                if (w.owner == target->owner && w.seek) {
                    st = w.seek(sec + image->seqLink.timeOffsetSec, unixSec);
                    break;
                }
    }
    running = false;
    return st;
}
