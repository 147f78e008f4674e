#pragma once
// The mask editor on a camera panel's full frame: the full image's mask painted in its window's
// picture (box or pen), thresholded, grown or shrunk and banded along the sequence's ROIs as
// the full frame shows them, with the dialog beside the window. The full frame is one region
// covering the plane; it has no particle results, so those buttons stay disabled.

#include "acquisition/BioImageDialog.h"
#include "core/qvStatus.h"

class CameraImageWindowT;
class QPainter;

// Runs the editor on the panel's full image in its window (made and brought to the front):
// 0 after OK, 257 after Cancel, 256 when there is no window, or the failure of the start.
statusT editFullFrameMask(BioImageDialog& panel);
// The same in a given full-frame window.
statusT editFullFrameMask(BioImageDialog& panel, CameraImageWindowT* window);

// Whether the full frame's picture carries the mask or the box being dragged.
bool fullFrameMaskShown(BioImageDialog::FullImageT& full);
// Draws them over the picture of the full frame shown at `zoom` points per frame pixel (the
// painter in the picture's coordinates): every masked pixel opaque in the mask colour, the box
// being dragged stroked in it.
void drawFullFrameMask(BioImageDialog::FullImageT& full, QPainter& painter, double zoom);
