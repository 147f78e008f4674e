#pragma once
// Where the window picture of a sequence and its 3-D views take their part of the image: the
// picture's image area by the picture options (the visible part, the active ROI, the whole frame,
// else the union of the sub-regions), the linear map of integer rectangles between frames, and
// the part of the frame a 3-D view takes (the active ROI or the visible part, else sub-region 0).

#include "sequence/core/SeqImagePictureOptions.h"
#include "core/geometry.h"

class SeqImageOnDisk;

// A mapped linearly from frame B onto frame C in 32-bit integer arithmetic with truncating
// division (offsets 0 where B has no extent); the normalised result.
rectT<int> mapRectInt(const rectT<int>& a, const rectT<int>& b, const rectT<int>& c);

// The picture's image area: in image (binned) pixels with `inPixels`, else in view points at the
// image's zoom (unless "actual size" is on). `visible`: the visible part of the window in view
// points (the visible-part rule takes it; in pixels it is divided by the zoom).
rectT<double> seqPictureImageArea(const SeqImageOnDisk& image, const SeqPictureOptions& options, bool inPixels,
                                  const rectT<double>& visible);

// The part of the frame (binned pixels) a 3-D view takes: the active ROI's rectangle when asked
// and there is one, else the visible part when asked, each within the frame (the first
// sub-region's rectangle with sub-regions); otherwise, or when nothing is left, sub-region 0.
rectT<int> seqPictureRegion(const SeqImageOnDisk& image, bool activeRoiOnly, bool visiblePartOnly,
                            const rectT<double>& visible);
