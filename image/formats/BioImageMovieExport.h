#pragma once
// Export of an image document's frames as a QuickTime movie (H.264, millisecond time scale).
// Each frame is shown at its own recorded time: (record time of its packet - record time of the
// first packet) x 1000 + its frame time - the whole milliseconds of the frame time of the first
// frame of its packet, divided by the speed factor (10 plays ten times faster than recorded).
//
// The pictures come from the window layer (the image window's picture or its 3-D view); without
// a picture source the image's own rendered display is taken (the frame as the colour tables show
// it, without overlays), which is what scripts' exports and tests use.
//
// The movie is written beside the target and replaces it only when complete: a failed or refused
// export leaves the old file as it was.
//
// Status codes: 0; 256 the 3-D view is asked for and missing or closed, or the image has no
// data; 266 the movie could not be written (the reason stored by errorMessage).

#include "core/fileT.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>
#include <vector>

class SeqImageOnDisk;

namespace BioImageMovieExport {

struct PictureSource {
    // False when the 3-D view is asked for but missing or its window is closed.
    bool available = true;
    // The picture of the image's current frame: BGRA pixels (a little-endian 0xAARRGGBB word
    // each), rows packed. False when no picture could be made (the frame is left out).
    std::function<bool(std::vector<uint8_t>& bgra, int& width, int& height)> picture;
};

// What the 3-D views install: the pictures of the image's 3-D view, frame by frame, for a 3-D
// movie (not available when the image has no open 3-D view).
std::function<PictureSource(SeqImageOnDisk*)>& threeDPictureSource();
// What the image windows install: the picture of the image's window as copy and export make it
// (the frame with its overlays, panels and included plots, as the picture options choose), frame
// by frame, for a movie of the image window and the export panel's preview. Not available when
// the image has no window; the movie then takes the image's own rendered display.
std::function<PictureSource(SeqImageOnDisk*)>& windowPictureSource();

// Movie time in milliseconds of a frame (see above).
double movieTimeMs(double packetRecordSec, double firstRecordSec, double frameMs, double packetFirstFrameMs);
// Presentation time in milliseconds at a speed factor: the integer part of t / speed, saturated.
// A speed that is not a positive number counts as 1 (movieSpeed).
double movieSpeed(double speed);
int64_t presentationMs(double tMs, double speed);

// The codecs and qualities the export offers, in the order of their pop-ups. Every codec is
// H.264 (the one the movie writer has; QuickTime, browsers and presentation programs play it);
// the qualities are its rate factors, from the smallest file to the finest picture.
const std::vector<const char*>& movieCodecNames();    // "H.264"
const std::vector<const char*>& movieQualityNames();  // "Low", "Medium", "High", "Best"
// The x264 rate factor of a quality choice (its pop-up index + 1): 28, 23, 18, 12; High (18)
// for 0 or any other number.
int movieQualityRateFactor(int quality);

// Writes frames `first` to `last` (clamped to the frame count) of the current packet, or with a
// segment count of 1 or more every frame of that many packets from the current one, skipping
// frames the packet's frame table marks. `threeD` asks for the 3-D view's pictures (`source`
// must then be available). `makerArg1` is the codec choice and `makerArg2` the quality choice
// (pop-up index + 1; 0 for the defaults, H.264 at High). The image is left on its current frame.
statusT exportMovie(SeqImageOnDisk* image, const fileT& file, long first, long last, int segmentCount, bool threeD,
                    int makerArg1, int makerArg2, float speed, const PictureSource& source = PictureSource());

} // namespace BioImageMovieExport
