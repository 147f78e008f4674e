#pragma once
// The application shell's connections to the A/D record windows: the document opener's rows
// for A/D data files (record browser, or the off-line window with the Option key) and for the
// lab-format ".elc" files, the segment list's A/D reader and its "auto goto next packet"
// option, and the preference records of the A/D window settings (2109, 2110) and of the
// average window (2115).

#include "core/qvStatus.h"

class PacketLocation;

void installAdWindowsGlue();

// Opener row of A/D data: without the Option key a record browser window on the file (read
// from its ".meta" index, else scanned); with it, or when the browser cannot be made, an
// off-line A/D window through the data-file reader. 0, or the reader's status.
statusT openAdDataRequest(PacketLocation* location, bool optionKey);
// Opener row of ".elc" files: a lab-format A/D window through the data-file reader; the
// window is deleted when reading fails.
statusT openDovekAdRequest(PacketLocation* location);
