// The image's two tracker tools: opening and closing them from the option menu, drawing their
// results and letting go of them when their windows close or the image goes.

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/QDotTrajectories.h"

#include "sequence/core/ImageOptionMenu.h"
#include "platform/dispatch/qvDispatch.h"
#include "image/core/displayModes.h"

#include <iterator>

SeqTrackerFactories::Closed SeqImageOnDisk::trackerClosed(bool particle)
{
    const uint64_t made = particle ? ++particleTrackerMade_ : ++bacteriaTrackerMade_;
    const std::weak_ptr<const void> alive = lifeToken();
    return [this, alive, particle, made] {
        // The tool reports from inside its own window's handling: it is destroyed only once
        // that call has returned, and only when it is still the image's tool.
        dispatch_async(dispatch_get_main_queue(), [this, alive, particle, made] {
            if (alive.expired())
                return;
            if ((particle ? particleTrackerMade_ : bacteriaTrackerMade_) != made)
                return;
            std::unique_ptr<SeqTrackerTool> gone = std::move(particle ? particleTracker : bacteriaTracker);
            if (!gone)
                return;
            gone.reset();
            redrawImageView();
        });
    };
}

statusT SeqImageOnDisk::doTrackerCommand(int64_t tag)
{
    if (tag == 4156) {
        if (bacteriaTracker) {
            ++bacteriaTrackerMade_;
            bacteriaTracker.reset();
        } else if (const auto& make = seqTrackerFactories().bacteriaTracker) {
            bacteriaTracker = make(this, trackerClosed(false));
        }
        redrawImageView();
        return 0;
    }
    if (tag == 4077) {
        const auto& run = seqTrackerFactories().qdotTrackerDialog;
        return run ? run(this) : kErrNotSupported;
    }
    if (tag != 4079)
        return kErrNotSupported;
    if (!openCvAvailable())
        return errorMessageText(QStringLiteral("OpenCV library is not installed."));
    if (particleTracker)
        return 0;
    const auto& make = seqTrackerFactories().particleTracker;
    if (!make)
        return kErrGeneral;
    statusT st = 0;
    std::unique_ptr<SeqTrackerTool> made = make(this, trackerClosed(true), &st);
    if (!made)
        return st != 0 ? st : kErrGeneral;
    // A tool that opened but reported a failure is not kept either.
    if (st != 0)
        return st;
    particleTracker = std::move(made);
    return 0;
}

void SeqImageOnDisk::drawTrackerResults(QPainter& painter, int panel, const rectT<int>& source,
                                        const rectT<double>& destination)
{
    if ((tracker || qdotPreview) && seqTrackerFactories().drawQdotTracks)
        seqTrackerFactories().drawQdotTracks(this, painter, panel, source, destination);
    if (particleTracker)
        particleTracker->drawResults(painter, panel, source, destination);
    if (bacteriaTracker)
        bacteriaTracker->drawResults(painter, panel, source, destination);
}

statusT SeqImageOnDisk::renderFrameForTracks(int64_t frame, heapT<unsigned char>* destination)
{
    const bool raw = tracker && tracker->view3d.colourByD && dispMode == 3;
    if (raw)
        dispMode = 0;
    const statusT st = renderFrame(frame, destination);
    if (raw) {
        dispMode = 3;
        // The panel may have followed the render in Raw: it shows Ratio again, and the range
        // that colours the trajectories by D.
        refreshUtilPanel();
    }
    // Only a render of the display changes what the 3-D view shows of the frame.
    if (st == 0 && !destination && tracker && seqTrackerFactories().qdotFrameRendered)
        seqTrackerFactories().qdotFrameRendered(this);
    return st;
}

int SeqImageOnDisk::displayPixelType() const
{
    // The ratio records (ratio and ratio-intensity displays) colour ratios, reals whatever the
    // pixels are: an integer image's ratio range of 0.8 to 1.2 is not to be cut to 0 to 1.
    const bool ratioRecord = curDispRecord >= dispLut + dispModes::kRatioRecord && curDispRecord < std::end(dispLut);
    return ratioRecord || (tracker && tracker->view3d.colourByD && dispMode == 3) ? 6 : dtype;
}

bool SeqImageOnDisk::isActive(bool* dependentsOpen)
{
    // The tools exist while their windows are open (closing one lets go of it).
    const bool inUse = SeqImage::isActive(dependentsOpen) || tracker || particleTracker || bacteriaTracker;
    if (inUse && dependentsOpen && !*dependentsOpen && tracker) {
        const auto& viewOpen = seqTrackerFactories().qdotViewOpen;
        *dependentsOpen = viewOpen && viewOpen(this);
    }
    return inUse;
}

void SeqImageOnDisk::closeTrackers()
{
    ++particleTrackerMade_;
    ++bacteriaTrackerMade_;
    particleTracker.reset();
    bacteriaTracker.reset();
    if (seqTrackerFactories().qdotImageGone)
        seqTrackerFactories().qdotImageGone(this);
}
