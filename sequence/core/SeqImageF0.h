#pragma once
// The external F0 image of a file-backed sequence (what a ratio display takes as F0 when its
// settings ask for an external image): opened from a packet, made to fit the sequence's pixel
// layout, owned by the sequence (and also named by its `f0Image`), replaced, and forgotten when it
// goes by itself.

#include "geometry.h"
#include "qvStatus.h"

#include <cstdint>
#include <functional>
#include <memory>

class PacketLocation;
class SeqImage;
class SeqImageOffline;
class SeqImageOnDisk;

// Opens the packet as a document through the installed opener and makes it the sequence's F0
// image: used as it is when it has the sequence's pixel layout (isSameFormat), else conformed
// first. The old F0 image is deleted only once the new one is in hand; a failure to open or
// conform is returned and keeps the old one. An opener that gives no image: 0, nothing changes.
// 256 without an installed opener.
statusT seqSetF0Image(SeqImageOffline& seq, PacketLocation* location);
// Replaces `*place` (an opened F0 image, owned) by a new one-frame image of the sequence's pixel
// layout whose pixels take the F0 image's values at the same image positions (its current frame
// and z slice, channel by channel), truncated and kept within the pixel type's range; a position
// outside every sub-region of the F0 image gives 0. The new image is marked loaded, shown raw
// (display mode 0) in a window titled by the F0 image's data ID. 0; 256 for no image or a sparse
// sequence; the set-up's status (-108), `*place` then unchanged.
statusT seqConformF0Image(SeqImageOffline& seq, std::unique_ptr<SeqImage>* place);
// The F0 image changed: with the sequence's window open and its data loaded the plots get 31052,
// the time courses become stale and a ratio display (mode 3) is rendered again.
void seqRefreshAfterF0Change(SeqImageOffline& seq);
// The F0 image the sequence owns, or null.
SeqImage* seqOwnedF0Image(const SeqImageOffline& seq);
// The sequence goes: its F0 image goes with it.
void seqDropF0Image(SeqImageOffline& seq);
// The F0 notices a sequence takes from its window (first argument: an image's address): 31039
// naming the F0 image (or none when there is none) forgets it without deleting it; 31040 and
// 31059 naming it refresh after the change; 31059 naming the sequence redraws its view.
void seqF0ImageNotice(SeqImageOffline& seq, int64_t code, int64_t image);

// What the application installs: opens a packet as a document, handing the image back to the
// caller, who owns it (null: the packet made no image).
std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)>& seqF0PacketOpener();

// The value of an image's pixel at an image position in unbinned pixels (frame, channel, z
// slice): taken in the first sub-region whose binned rectangle holds the binned position, edges
// included. 0, or 256 outside every sub-region and its data.
statusT seqPixelValueAtImagePos(SeqImageOnDisk& image, vec2<int> position, double* value, int64_t frame,
                                int64_t channel, int64_t z);
