#pragma once
// The colour table an export writes with its data (a TIFF ColorMap, an IPLab header): the 256
// entries of 16-bit red, green and blue of the table with the given identifier, the image's own
// tables included.

#include <cstdint>

class SeqImageOnDisk;

// False (entries untouched) when no table of that identifier with 256 entries is known.
bool exportColorTable(const SeqImageOnDisk& image, int lutId, uint16_t rgb[256][3]);

// The identifier of the table a raw channel (0-4) is shown with.
int exportChannelLutId(const SeqImageOnDisk& image, int channel);
