#pragma once
// ZSoft PCX pictures of 8 bits per pixel, read as one 8-bit frame (file-format code 8). Only the
// header fields bits per pixel (3), Xmin, Ymin, Xmax, Ymax (4-10), planes (65) and bytes per
// line (66) are used; the run-length coded pixels start at byte 128.

#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

class PacketLocation;
class SeqImageOnDisk;

// Reads the request's ".pcx" file (any case) into the image and opens its window titled with the
// file name. 0; 256 another extension, a fork that cannot be opened, a size that does not match
// the lines (bytes per line x planes x height must be width x height) or truncated data; 266
// "PCX format file does not contain 8 bit image!"; a header cut short (or Command-period) is 0
// with nothing loaded.
statusT readPCX(SeqImageOnDisk* image, PacketLocation* request);

// Expands PCX run-length data into `out` (its size is the expected byte count): a byte without
// both top bits set is one pixel, one with both gives a count (low 6 bits) for the byte after it.
// A run is cut at the end of `out`. 0, or 256 when the input ends first.
statusT expandPcxRuns(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out);
