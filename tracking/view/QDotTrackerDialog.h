#pragma once
// The quantum-dot tracker dialog ("QDot tracker..." of an image's option menu): the detection
// and tracking parameters, with the detections of the frame shown previewed over the image as
// the threshold or the optics change; OK tracks the whole sequence. Also what draws the
// tracker's preview and trajectories over the image.

#include "core/qvStatus.h"
#include "tracking/QDotTrackOverlay.h"

class QFont;
class QWidget;
class SeqImageOnDisk;

// Runs the dialog modally for `image`, beside `parent` (the image window) when given: 257 when
// cancelled (the image keeps its tracker and results), else the run's status.
statusT runQDotTrackerDialog(SeqImageOnDisk* image, QWidget* parent);
// The tracking options: draw all of each trajectory, or only its last frames, as a sheet on
// `parent` (the image window) when given. OK applies them and redraws the image; Cancel leaves
// them. 1.
int runQDotTrackerOptions(SeqImageOnDisk* image, QWidget* parent);
// What the image's drawing takes from the trajectory lists and switches: the drawer's while the
// synapse image classifies the points and the drawer is open, else the 3-D view's.
QDotOverlayOptions qdotImageOverlayOptions(SeqImageOnDisk* image);
// The font of the trajectories' number labels over the image: Geneva 9 pt where installed,
// else `fallback`'s family at 9 pt.
QFont qdotTrackLabelFont(const QFont& fallback);
// Installs the dialogs and the drawing for every image (once, at start-up).
void installQDotTrackerViews();
