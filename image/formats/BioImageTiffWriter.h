#pragma once
// Export of an image document's frames as an uncompressed little-endian TIFF file: one IFD and
// one strip per frame and z slice, the record time of each frame in its date tags. The data can be written
// as stored, or converted to 8-bit or 16-bit grey through the image's display range, to 8-bit
// grey with a colour map, to 32-bit float grey, or to 8-bit or 16-bit RGB made of channels 1-3.
//
// The file is first written next to the target under a temporary name and renamed over it
// only when every frame went in, so that a failed export never leaves a broken or half file in
// place of the old one.
//
// RGB without `rgbFromChannels` is the display as drawn (through the channels' display ranges
// and colour tables), each slice of each frame one picture. A ratio display's grey pages are
// its ratio values (floats, through the ratio display's range into narrower samples), a page
// for each frame of its ratio series: its reference frames (a one-channel record's stored F2
// frames, dark and background frames), which it shows no ratio for, get none.
//
// `correctedFrames` takes the frames with their corrections (shift, rotation, filters, z
// batches) and, where the display averages frames, the mean of the frames it averages (as
// floats, through the display range into narrower samples); without it each page is the
// channel's data as stored.
//
// A z-stack's first page carries ImageJ's description of its slices and frames, which ImageJ,
// tifffile and the program's own reader take to keep them apart.
//
// Status codes: 0; 256 a frame whose data cannot be had (also a range of a ratio display's
// reference frames alone) or an empty file reference; 263 a short write (also a full disk); 270 an unknown
// type, a file beyond 4 GiB, or a drawn display that is not one picture of the frame (several
// panels); -108 out of memory; file system errors as they come.

#include "core/fileT.h"
#include "core/qvStatus.h"

#include <QUrl>

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

namespace BioImageTiffWriter {

// The requested output.
enum TIFFtype : int {
    tiffAsStored = 0,  // the stored element width (1, 2 or 4 bytes), no conversion
    tiffGray8 = 1,
    tiffGray8Lut = 2,  // 8-bit with a ColorMap
    tiffGray16 = 3,
    tiffRGB8 = 4,
    tiffRGB16 = 5,
    tiffFloat32 = 6,
};

// Which z slices of each frame are written: all of them (a page each, the frame's slices in
// order before the next frame's), or only the slice shown.
enum class Slices { all, shown };

// Writes frames `first` to `last` (clamped to the frame count) of channel `channel`, or with
// `rgbFromChannels` (more than 2 channels only) channels 0-2 as RGB; with `ratio` in a ratio
// display mode, the display's ratio frames. With `packetCount` above 0
// every frame of the current packet and of up to that many following packets is written. The
// file gets the creator code and the type "TIFF". The current frame is restored afterwards.
statusT saveAsTiff(SeqImageOnDisk* image, int channel, bool ratio, const fileT& file, int type, long first, long last,
                   int packetCount, uint32_t creator, bool rgbFromChannels, bool correctedFrames,
                   Slices slices = Slices::all);

// Chooses the type (0 with the RGB display and 3 or more channels: RGB of the element width),
// writes channel 0 into `file` (a ratio display: its ratio frames, in that file alone) and, for
// grey output, every further channel k into "<name>_F<k+1>.tif" beside it. The URLs written; empty when the first file failed; the
// first failure ends the list.
std::vector<QUrl> saveAsTiffFiles(SeqImageOnDisk* image, const fileT& file, int type, long first, long last,
                                  int packetCount, uint32_t creator, bool rgbFromChannels, bool correctedFrames,
                   Slices slices = Slices::all);

// Every channel and z slice of frames `first` to `last` into one file, in ImageJ's hyperstack
// order (the channels of a slice, the slices of a frame, then the next frame) and with ImageJ's
// description naming the counts, so that ImageJ and tifffile read channels, slices and frames
// apart. A grey type writes a page per channel; an RGB type (4, 5) makes each page of channels
// 1 to 3 with `rgbFromChannels` (refused, 270, unless the image has exactly 3), else of the
// display as drawn (saveAsTiff). A ratio display writes its ratio frames as grey pages in place
// of the channels. Pages are the stored data, uncorrected. The current frame is restored.
statusT saveAsTiffEveryChannel(SeqImageOnDisk* image, const fileT& file, int type, long first, long last, uint32_t creator,
                               bool rgbFromChannels = true);

} // namespace BioImageTiffWriter
