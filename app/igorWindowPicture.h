#pragma once
// Handing a window's picture to Igor Pro: the picture is saved as a temporary PDF, loaded into
// Igor Pro and placed in a layout. Igor Pro is a Mac and Windows application; on this system it
// is never installed, so the hand-over ends at the presence test.

#include "core/geometry.h"
#include "core/qvStatus.h"

class windowT;

// Asks the window for its picture (256 when it gives none), then appends it to an Igor Pro
// layout under the picture name; `placeInLayout`, `layoutName` (may be null) and `rect` (may be
// null) choose the layout and the place. "Igor Pro is not found in this computer." (266) when
// Igor Pro is not installed.
statusT igorAppendWindowPictureToLayout(windowT* window, const char* pictureName, bool placeInLayout,
                                        const char* layoutName, const rectT<double>* rect);
