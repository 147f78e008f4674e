#include "tracking/QDotTrackerSession.h"

#include "core/byteOrder.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqTrackerTool.h"
#include "tracking/QDotTrajectoryTables.h"
#include "tracking/QDotTrackerRecord.h"
#include "tracking/frameToMatrix.h"
#include "tracking/trackerPrefs.h"

#include <algorithm>

QDotTrackerSession::QDotTrackerSession(SeqImageOnDisk& image) : image_(image)
{
    if (image.tracker) {
        lastTrackerRecord().fill(0);
        fillRecord(*image.tracker, lastTrackerRecord());
    }
    pending_ = std::make_unique<QDotTrackerT>(&image);
    pending_->sampleSeed = 5489u;
    if (loadField<int32_t>(lastTrackerRecord().data(), !kHostLittle) > 0)
        applyRecord(*pending_, lastTrackerRecord(), true);
}

QDotTrackerSession::~QDotTrackerSession() { cancel(); }

void QDotTrackerSession::preview()
{
    pending_->params.previewActive = 1;
    pending_->previewSpots.clear();
    if (engine_.setup(image_, pending_->params) == 0 &&
        frameToMatrix(image_, engine_.frame, image_.currentFrame, 0, 0, 0) == 0)
        engine_.detectFrame(image_.currentFrame, pending_->previewSpots, pending_->params.threshold);
    image_.qdotPreview = pending_.get();
    image_.redrawImageView();
}

statusT QDotTrackerSession::accept()
{
    image_.qdotPreview = nullptr;
    previewing_ = false;
    pending_->params.previewActive = 0;
    pending_->previewSpots.clear();
    lastTrackerRecord().fill(0);
    fillRecord(*pending_, lastTrackerRecord());
    const statusT st = engine_.run(image_, *pending_);
    qdotRefreshTrajectoryTables(*pending_, QDotSynapseSettings(), image_.frameCount);
    // The threshold the run used goes with the settings kept.
    fillRecord(*pending_, lastTrackerRecord());
    image_.tracker = std::move(pending_);
    pending_ = std::make_unique<QDotTrackerT>(&image_);
    image_.redrawImageView();
    return st;
}

void QDotTrackerSession::cancel()
{
    if (image_.qdotPreview == pending_.get()) {
        image_.qdotPreview = nullptr;
        image_.redrawImageView();
    }
}

void installQDotTrackerEntryHooks()
{
    SeqImage::hooks().trackerResults = [](SeqImage* image, std::vector<uint8_t>* body) {
        auto* img = dynamic_cast<SeqImageOnDisk*>(image);
        if (!img || !img->tracker)
            return false;
        if (body)
            *body = trackerElementBody(*img->tracker);
        return true;
    };
    SeqImage::hooks().readTrackerResults = [](SeqImage* image, const uint8_t* body, size_t length,
                                              bool littleEndian) -> statusT {
        auto* img = dynamic_cast<SeqImageOnDisk*>(image);
        if (!img)
            return 0;
        std::unique_ptr<QDotTrackerT> made;
        const statusT st = readTrackerElement(img, body, length, littleEndian == kHostLittle, &made);
        // An older version changes nothing; otherwise the image takes what was read.
        if (made) {
            qdotRefreshTrajectoryTables(*made, QDotSynapseSettings(), img->frameCount);
            img->tracker = std::move(made);
            // The trajectories read are shown in their 3-D view, as after a run: once the reading
            // is over and the image has its window, when the image still has this tracker.
            if (seqTrackerFactories().qdotFrameShown) {
                const std::weak_ptr<const void> alive = img->lifeToken();
                const QDotTrackerT* read = img->tracker.get();
                dispatch_async(dispatch_get_main_queue(), [img, alive, read] {
                    if (alive.expired() || img->tracker.get() != read || !seqTrackerFactories().qdotFrameShown)
                        return;
                    seqTrackerFactories().qdotFrameShown(img);
                });
            }
        }
        return st;
    };
}
