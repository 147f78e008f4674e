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

std::function<void(const QString& line)>& timeLinkNote()
{
    static std::function<void(const QString&)> note;
    return note;
}

namespace {

// Moves one window after `image`: by frame where either side's frames have no times, else to
// the image's time shifted by `offsetSec`.
statusT followImage(const SeekableWindow& w, SeqImageOnDisk* image, double offsetSec)
{
    const bool timed = image->hasFrameTimes();
    if (w.seekFrame && (!timed || !w.hasFrameTimes))
        return w.seekFrame(image->currentFrame);
    if (!timed) {
        // Said once, not at every frame.
        if (!image->seqLink.untimedFollowNoted && timeLinkNote()) {
            image->seqLink.untimedFollowNoted = true;
            const QString id = image->dataIDString();
            timeLinkNote()(QStringLiteral("The frames of %1 have no times: a movie window linked to it does not follow "
                                          "it (image windows follow by frame). A frame interval can be set in "
                                          "ImageOption(each image) > Change frame interval...\n")
                               .arg(id.isEmpty() ? QStringLiteral("the image") : QStringLiteral("\"%1\"").arg(id)));
        }
        return kErrGeneral;
    }
    return w.seek ? w.seek(imageCurRelSec(image) + offsetSec, imageTopUnixSec(image)) : kErrGeneral;
}

} // namespace

statusT syncLinkedWindows(SeqImageOnDisk* image)
{
    // Main thread only, like every window move.
    static bool running = false;
    if (running)
        return 0;
    if (!image)
        return kErrGeneral;
    const std::vector<SeekableWindow> open = seekableWindows() ? seekableWindows()() : std::vector<SeekableWindow>();
    if (image->hasFrameTimes())
        image->seqLink.untimedFollowNoted = false;
    running = true;
    statusT st = 0;
    if (Pref(QStringLiteral("autoSeqLink")).getBool(true)) {
        for (const SeekableWindow& w : open)
            if (w.owner != image->seqLink.owner && (w.seek || w.seekFrame))
                followImage(w, image, 0.0);
    } else {
        // The offset is the one the link dialog sets: this image's own link record's.
        const ImageLinkRecord* target = image->seqLink.linkedTo;
        st = kErrGeneral;
        if (target)
            for (const SeekableWindow& w : open)
                if (w.owner == target->owner && (w.seek || w.seekFrame)) {
                    st = followImage(w, image, image->seqLink.timeOffsetSec);
                    break;
                }
    }
    running = false;
    return st;
}
