#pragma once
// Handing a window's picture to Igor Pro: the picture goes as a PDF into the current Igor Text
// hand-over (written beside the .itx file), loaded and placed in a layout by its commands.

#include "core/geometry.h"
#include "core/qvStatus.h"

class windowT;

// Asks the window for its picture (256 when it gives none), then appends it to an Igor Pro
// layout under the picture name; `placeInLayout`, `layoutName` (may be null) and `rect` (may be
// null) choose the layout and the place (igorAppendPictureToLayout). 0, or 256 without a
// picture.
statusT igorAppendWindowPictureToLayout(windowT* window, const char* pictureName, bool placeInLayout,
                                        const char* layoutName, const rectT<double>* rect);
