#pragma once
// Connects the image file formats to the shell: image documents read their data files through
// the native-file, ".tim" and ".pcx" readers, and "List Segments info" reads the packets of the
// program's own image files for their information texts (command record 30060).

// Installs the image documents' data-file reader, the segment list's image reader and its
// image-note format dialog, and gives the shell the image side panel's window.
void installImageGlue();
