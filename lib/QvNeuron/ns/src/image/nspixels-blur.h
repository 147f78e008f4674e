#pragma once
// Blur: a single slice plane by plane with the 3 x 3 box kernel on every colour channel, a volume
// with the seven-point kernel of the voxel and its face neighbours.

#include "lib/QvNeuron/ns/src/image/nsimage.h"

const NsProc* ns_pixel_proc_blur();
// Blurs src into dest (src itself when dest is src); with a separate destination and a region,
// the pixels outside the region are those of src.
NsError ns_image_blur(const NsImage* src, const NsPixelRegion* region, NsImage* dest, NsProgress* progress,
                      NsClosureRecord* record);
