#pragma once
// The time link between image windows and movie windows: one record per window; each record
// links to at most one other and is linked from at most one. A linked image moves the windows
// linked to it to the time of the frame it shows.

#include "ImageBase.h"

struct ImageLinkRecord {
    ImageBase* image = nullptr;        // the image (none for a movie window)
    void* owner = nullptr;             // the window or controller the record belongs to
    ImageLinkRecord* linkedFrom = nullptr;
    ImageLinkRecord* linkedTo = nullptr;
    double timeOffsetSec = 0.0;
    bool linkByClockTime = false;
};

// Links a to b (a follows b); an earlier link of either side is removed first.
void linkRecords(ImageLinkRecord* a, ImageLinkRecord* b);
// Removes the link a -> b: 256 when a does not link to b; otherwise a links to nothing, b is
// linked from nothing (when a was its source) and b's image is redrawn when its window is open.
int64_t unlinkRecords(ImageLinkRecord* a, ImageLinkRecord* b);
// Before a record goes: a record linking to it stops doing so (without a redraw); the link it
// has to another record is removed on both sides, redrawing that record's image.
void detachRecord(ImageLinkRecord* r);
