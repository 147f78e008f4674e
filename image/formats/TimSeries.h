#pragma once
// ".tim" time series: a text index B.tim (first the frame-file count n, the width and the height,
// then lines "t number word", a word starting with 'A' marking an acquired frame at t seconds), a
// text B.log whose words from byte 100 on hold the binning after the word containing "inned"
// ("%dx%d", x then y), and one raw file per frame named B.2, B.3, ... (lowercase hexadecimal):
// 6 bytes, then width x height 16-bit values in the machine's order. Read as n - 1 frames of
// 12-bit pixels, one channel (file-format code 5).

#include "core/qvStatus.h"

class PacketLocation;
class SeqImageOnDisk;

// Reads the series of the request's ".tim" file and opens its window titled B. 0 (also when B.log
// is missing: then nothing is loaded); 256 another extension, an index that cannot be opened or
// whose counts are not a plausible image (n below 2, width or height outside 1-32767); 260 when
// no frame file holds a whole frame; the allocation's status; the window's status. The series
// ends at the last frame file there is, whatever frame count the index claims.
statusT readTimSeries(SeqImageOnDisk* image, PacketLocation* request);
