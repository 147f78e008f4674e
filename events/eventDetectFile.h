#pragma once
// "Detected Events (binary)" files: a detector's detected-events block (eventDetectResult.h)
// stored as a file of its own, nothing before or after it. The A/D windows import and export
// them from their File menus; the panels that pick the file belong to the windows.

#include "events/eventDetect.h"
#include "core/qvStatus.h"

#include <QString>

// Writes the block to `path`, replacing what was there. The bytes go to a new file in the same
// folder that takes the old one's place only when all were written, so a failed export leaves
// the previous file as it was. 0 (the detector's `modified` is cleared), 263 for a full disk,
// 256 for any other failure.
statusT eventDetectWriteFile(EventDetect& detector, const QString& path);

// Reads a file written by eventDetectWriteFile into the detector: `modified` is cleared first.
// 266 with "File (<name>) is empty!" for a file that is missing, unreadable or empty (the
// detector unchanged); otherwise the status of the block read (eventDetectReadResult).
statusT eventDetectReadFile(EventDetect* detector, const QString& path);

// The name the export suggests: "<data name> event detect".
QString eventDetectFileSuggestedName(const QString& dataName);
