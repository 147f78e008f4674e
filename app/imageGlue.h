#pragma once
// Connects the image file formats to the shell: image documents read their data files through
// the native-file, ".tim" and ".pcx" readers, and "List Segments info" reads the packets of the
// program's own image files for their information texts (command record 30060).

#include "image/core/BioImage.h"

#include <vector>

// Installs the image documents' data-file reader, the segment list's image reader and its
// image-note format dialog, and gives the shell the image side panel's window.
void installImageGlue();


// The image packet chooser: the data record's packet-selection dialog over the rows, one row
// to choose, the current one chosen at the start. 0 with the chosen row, or 257.
statusT runImagePacketChooser(const std::vector<BioImagePacketRow>& rows, int64_t currentRow, int64_t* chosenRow);
