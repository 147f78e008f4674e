#pragma once
// The quantum-dot tracker's 2-D trajectory drawer ("DialogQdotTracker2D"): a window hanging at
// the right edge of the image window with the list of the marked trajectories, their location
// runs and points, the MSD plot and the instantaneous-diffusion plot of the selected trajectory,
// and the controls of the synapse classification.

#include "core/matT.h"
#include "core/qvStatus.h"
#include "tracking/QDotTrackEdit.h"
#include "tracking/QDotTrackOverlay.h"

#include <functional>

class QDotTrackerT;
class QMenu;
class QWidget;
class SeqImageOnDisk;

// Opens the drawer of `image` beside `imageWindow` when it is not open (an open drawer is left
// where it is, its controls as they are); the drawer window, or null without a tracker.
QWidget* openQDotDrawer(SeqImageOnDisk* image, QWidget* imageWindow);
// The open drawer of `image`, or null.
QWidget* qdotDrawerOf(SeqImageOnDisk* image);
// Closes the open drawer of `image` when it shows `tracker`, which is being deleted.
void closeQDotDrawerOfTracker(SeqImageOnDisk* image, const QDotTrackerT* tracker);
// Places an open drawer beside its image window again (after the window moved or resized).
void reattachQDotDrawer(SeqImageOnDisk* image);
// What the open drawer of `image` asks of the drawing over the image: number labels (its switch
// 2) and its selection. Nothing without an open drawer.
QDotOverlayOptions qdotDrawerOverlayOptions(SeqImageOnDisk* image);
// Shows the list's contextual menu (the menu's exec at the mouse unless a test sets it).
std::function<void(QMenu& menu)>& qdotDrawerMenuRunner();
// Where the synapse image comes from: asks for a stored image and gives its first plane as
// integers; 257 when the user cancels. Installed by the program's start-up.
std::function<statusT(SeqImageOnDisk* image, matT<int>* mask)>& qdotSynapseImageChooser();
// Chooses the synapse image of the image's tracker, builds the synapse map from it, opens the
// drawer (beside `imageWindow`) and classifies the trajectories. 0, 257 when cancelled, the
// chooser's status, or 256 without a tracker or chooser.
statusT chooseQDotSynapseImage(SeqImageOnDisk* image, QWidget* imageWindow);
// Rebuilds the open drawer of `image` (trajectory tables, list, empty plots); false when no
// drawer is open.
bool rebuildQDotDrawer(SeqImageOnDisk* image);
// The open drawer's selection for the editing on the image (empty without an open drawer).
QDotEditSelection qdotDrawerEditSelection(SeqImageOnDisk* image);
