#pragma once
// One quantum-dot tracking of an image, as its tracker dialog runs it: a new tracker starts from
// the last settings, previews the detections of the frame shown while the settings are edited,
// and on acceptance tracks the whole sequence and becomes the image's tracker. Until then the
// image keeps its previous tracker and its results, so a cancel loses nothing.

#include "core/qvStatus.h"
#include "sequence/core/QDotTrajectories.h"
#include "tracking/QDotEngine.h"

#include <memory>
#include <string>

class SeqImageOnDisk;

class QDotTrackerSession {
public:
    // The last settings are those of the image's tracker when it has one, else those stored.
    explicit QDotTrackerSession(SeqImageOnDisk& image);
    ~QDotTrackerSession();
    QDotTrackerSession(const QDotTrackerSession&) = delete;
    QDotTrackerSession& operator=(const QDotTrackerSession&) = delete;

    QDotTrackerT& tracker() { return *pending_; }
    // The detections of the frame shown with the current settings, drawn over the image.
    void preview();
    // Tracks every frame with the settings, keeps them as the last ones and gives the image the
    // new tracker. The run's status.
    statusT accept();
    // Ends the preview; the image keeps what it had.
    void cancel();
    // What the run has to tell the user (empty when nothing).
    const std::string& note() const { return engine_.note; }

private:
    SeqImageOnDisk& image_;
    std::unique_ptr<QDotTrackerT> pending_;
    QDotEngineT engine_;
    bool previewing_ = false;
};

// Sets the image file's hooks of the tracker results entry (written while an image has a
// tracker, read back into a new tracker). Called once at start-up.
void installQDotTrackerEntryHooks();
