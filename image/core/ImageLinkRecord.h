#pragma once
// The time link between image windows and movie windows: one record per window; each record
// links to at most one other. Several records may link to one target, which names the first of
// them as its linker. A linked image moves the windows linked to it to the time of the frame it
// shows.

#include "image/core/ImageBase.h"

struct ImageLinkRecord {
    ImageBase* image = nullptr;        // the image (none for a movie window)
    void* owner = nullptr;             // the window or controller the record belongs to
    ImageLinkRecord* linkedFrom = nullptr;   // the first record linking to this one
    ImageLinkRecord* linkedTo = nullptr;
    double timeOffsetSec = 0.0;
    bool linkByClockTime = false;
    // The Log has said that a window cannot follow this record's image, whose frames have no
    // times (said once while they have none). Not stored.
    bool untimedFollowNoted = false;

    explicit ImageLinkRecord(ImageBase* img = nullptr, void* ownedBy = nullptr);
    // Going away detaches the record (detachRecord).
    ~ImageLinkRecord();
    ImageLinkRecord(const ImageLinkRecord&) = delete;
    ImageLinkRecord& operator=(const ImageLinkRecord&) = delete;
};

// Links a to b (a follows b): a's earlier link is removed first; b keeps an earlier linker as
// its linkedFrom.
void linkRecords(ImageLinkRecord* a, ImageLinkRecord* b);
// Removes the link a -> b: 256 when a does not link to b; otherwise a links to nothing, b is
// linked from nothing (when a was its first linker) and b's image is redrawn when its window is
// open.
int64_t unlinkRecords(ImageLinkRecord* a, ImageLinkRecord* b);
// Before a record goes: every record linking to it stops doing so (without a redraw); the link it
// has to another record is removed on both sides, redrawing that record's image.
void detachRecord(ImageLinkRecord* r);
// Whether a record still exists (a pointer kept across a modal loop may have outlived it).
bool isLiveLinkRecord(const ImageLinkRecord* r);
