#pragma once
// The fast animation of an image window ("DialogBioImageFastAnimation"): plays the frames at
// the program's animation rate (frames per second; 0 as fast as possible; negative the recorded
// timing) until stopped. Controls by tag: 1 stop, 3 frame, 4 "/ count", 8 slower, 9 faster,
// 10 rate field, 12 achieved rate, 14 measured interval (ms), 16 frame time (s), 17 as fast as
// possible, 19 recorded timing. Command-period and Command-right arrow stop; a click outside the
// dialog slows down.

#include "ui/dialogT.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class BioImageView;
class SeqImageOnDisk;

// 0 when the animation ran and was stopped; 256 when the view is not shown or the image has
// fewer than two frames. `pass` runs one pass of the dialog's loop and answers the item
// (the window layer's modal loop unless given).
statusT fastAnimationDialog(SeqImageOnDisk* image, BioImageView* view,
                            const std::function<int64_t(dialogT& dialog)>& pass = {});
