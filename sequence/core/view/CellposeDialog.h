#pragma once
// "automatic ROI set by cellpose": the dialog that segments a range of frames with Cellpose and
// turns the outlines into polygon ROIs that follow each cell (SeqImageCellpose does the work).
// Fields 5 and 6 the first and last frame (1-based), button 1 Run / Stop, button 2 Close. A run
// that ends without a stop closes the dialog; a stopped run leaves it open, the last frame done in
// view; the frame in view at opening comes back when the dialog closes. Controls 10 to 15 show
// and set Cellpose's preferences (diameter, pretrained model, time-out, largest tracking
// distance, verbose, output window left open); all but the last are fixed while a run goes on.
// The dialog opens beside the image window.
//
// Each frame goes to Cellpose as a TIFF file of a new UUID name in the user's own temporary
// folder (made with owner-only access; a folder of that name owned by someone else is refused),
// removed after the frame.
//
// A run opens the "cellpose output" window, which stands where Terminal stands on the Mac: it
// shows each frame's command line and what Cellpose printed, and closes when the run ends
// unless the preference "cellposeLeaveTerminalOpen" keeps it open. Each frame is shown with its
// outlines as soon as it is done.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
class SeqImageOnDisk;
class QDialog;
class QPlainTextEdit;

// The user's own folder for Cellpose's files: "<tmp>/qorvane-cellpose-<uid>"; empty when it
// cannot be made or is not the user's.
QString cellposeTempFolder();
// Frame `frame` of the image as TIFF in that folder: the file of the channel panel 0 shows,
// for Cellpose (the files of the other channels are removed at once); empty when none could be
// written. Every file written goes into `written`. Main thread.
QString cellposeWriteFrame(SeqImageOnDisk* image, int64_t frame, QStringList* written);

// The window a run's commands and Cellpose's output go to (closing deletes it).
QPlainTextEdit* cellposeOpenTerminal(QWidget* parent);

// Runs the dialog on the image: 0 when it closed (after a complete run or Close); nothing is
// shown (0) when the display shows more than one channel outside Merge. `shown`, when given,
// runs once the dialog is up (tests drive it from there).
statusT cellposeDialog(SeqImageOnDisk* image, QWidget* parent, const std::function<void(QDialog&)>& shown = {});
