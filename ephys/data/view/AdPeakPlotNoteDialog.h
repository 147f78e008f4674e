#pragma once
// The sheet that asks how the peak plot's note is written: the time origin (a sweep's data ID or
// seconds since the plot's first sweep), whether every sweep is listed, and which statistics per
// time window are given.

#include "ephys/data/AdPeakPlot.h"

#include <functional>

class dialogT;
class windowT;

// Runs the sheet on `parent` (a free dialog when null) over `settings`, which hold the current
// sweep's data ID and time. `pass` runs the dialog until an item ends it and answers the item.
// 0 with the settings read back after OK; 257 after Cancel (settings untouched); 256 when the
// sheet cannot be made.
statusT peakPlotNoteDialogWith(AdPeakPlot::NoteSettings* settings, windowT* parent,
                               const std::function<int64_t(dialogT&)>& pass);
// Makes the sheet the note dialog of every peak plot (on the plot's window when it is open).
void installPeakPlotNoteSheet();
