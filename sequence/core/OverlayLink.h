#pragma once
// The overlay link of an image: another image drawn over this one with an offset, a scale and a
// rotation (the blend mode is the image's overlay blend tag). Each record links to at most one
// other; several may link to one target, which names the first of them as linkedBy. Links never
// close a cycle.

#include "core/qvStatus.h"

class SeqImageOnDisk;

struct OverlayLink {
    SeqImageOnDisk* owner = nullptr;
    OverlayLink* target = nullptr;     // the record of the image drawn on top of this one
    OverlayLink* linkedBy = nullptr;   // the (first) record of the image this one is drawn on
    bool zFollow = false;              // the overlay image shows the owner's z slice
    // Offset x, y (image pixels), scale x, y, rotation (degrees), in the order the bitmap
    // drawing takes them.
    double transform[5] = {0, 0, 1, 1, 0};

    explicit OverlayLink(SeqImageOnDisk* ownedBy = nullptr);
    // Going away detaches the record (detachOverlay).
    ~OverlayLink();
    OverlayLink(const OverlayLink&) = delete;
    OverlayLink& operator=(const OverlayLink&) = delete;

    // The image drawn on top (none without a target or when it has no owner).
    SeqImageOnDisk* overlayImage() const { return target ? target->owner : nullptr; }
};

// Links r to t (none: unlinks). 0; 256 when t's target chain or linked-by chain reaches r's
// image (a cycle or a link to itself). An earlier target of r is unlinked first; t keeps an
// earlier linker.
statusT linkOverlay(OverlayLink* r, OverlayLink* t);
// Removes the link r -> t: 256 when r does not link to t.
statusT unlinkOverlay(OverlayLink* r, OverlayLink* t);
// Before a record goes: nothing is left pointing at it (every record linking to it included).
void detachOverlay(OverlayLink* r);
// The images that draw r's image over their own (every record linking to r, not only its first
// linker) draw again: after r's image was drawn anew in its own window, their pictures of it are
// out of date.
void redrawOverlayHosts(const OverlayLink* r);
// Whether a record still exists (a pointer kept across a modal loop may have outlived it).
bool isLiveOverlayLink(const OverlayLink* r);
