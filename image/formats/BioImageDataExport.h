#pragma once
// Export of an image document's frames into files of other forms: tab-separated text, plain
// binary and IPLab, and the export of several frames or segments as one file each (TIFF or
// IPLab) with the Log line that reports the export. The save panel and its accessory view are
// the window layer's; everything they decide arrives here in an ExportRequest.
//
// Every file is written beside its target and renamed over it when complete (see exportFile.h).
// Status codes: 0; 256 an unsupported pixel type (IPLab), frame data that cannot be had or an
// empty file reference; 263 a short write; 266 with a stored message (IPLab frame count beyond
// the format); -108 out of memory.

#include "core/fileT.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <ctime>

class SeqImageOnDisk;

namespace BioImageDataExport {

// The most frames an IPLab header counts (a signed 16-bit field, as IPLab readers take it).
constexpr int64_t kIPLabMaxFrames = 32767;

// The size of an exported frame: the first sub-rectangle's size when the image has any, else
// the frame rectangle divided by the binning (absolute values).
void exportFrameSize(const SeqImageOnDisk& image, int* width, int* height);

// Frames `first` to `last` of the current display mode, each with all its z slices in order, as
// text (rows of tab-separated samples, a line feed after each row) or as plain binary samples in
// host byte order; the pixel type written (6 for ratio modes) goes to *pixelTypeWritten. The
// channel modes write the stored planes, or with `withModification` the corrected ones; the
// ratio modes write the ratios the display shows.
statusT exportRawFrames(SeqImageOnDisk* image, const fileT& file, bool asText, long first, long last,
                        int* pixelTypeWritten, bool withModification);

// An IPLab file: the 2120-byte header, then frames `first` to `last` (clamped), or with a segment
// count of 1 or more every frame of that many packets from the current one, each frame as its
// z slices in order (channel 1); the header counts the planes. Pixel types 1 to 5.
statusT exportIPLab(SeqImageOnDisk* image, const fileT& file, long first, long last, int segmentCount);

// What the export dialog decided.
struct ExportRequest {
    int format = 2;                // 2 TIFF, 4 IPLab, 7 text, 8 plain binary
    fileT file;                    // the target chosen in the save panel
    long first = 0, last = 0;      // frame range, from 0
    int segmentCount = 0;          // packets; counts only when segOrFrame is false
    bool segOrFrame = false;       // true: the frame range; false: whole segments
    bool packToStack = false;      // one file for the whole range
    int tiffType = 0;              // BioImageTiffWriter::TIFFtype
    bool rgbFromChannels = false;  // "original data" of RGB images
    bool withModification = false; // frames with their correction applied
    std::time_t now = 0;           // the time the Log line shows (local time)
};

// Writes the request's files: one, or one per frame (or per segment's first frame) named
// "<base><.segment>.<frame>.<extension>" with numbers from 1. *logLine receives the line for the
// Log window ("" when nothing was exported). The status of the first failing file, or 0.
statusT exportImageFiles(SeqImageOnDisk* image, const ExportRequest& request, QString* logLine);

} // namespace BioImageDataExport
