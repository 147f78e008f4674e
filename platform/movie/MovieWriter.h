#pragma once
// Movie writing on FFmpeg: a QuickTime movie (".mov") of H.264 video (libx264) whose track
// counts time in milliseconds (time scale 1000). Every frame carries its own presentation time,
// so uneven recording intervals survive as they are; no frame is ever dropped.
//
// Frames are 32-bit pixels in memory order B, G, R, A (a little-endian 0xAARRGGBB word: the
// program's display bitmaps and Qt's RGB32/ARGB32 images). Every movie is 4:2:0, the form every
// browser, QuickTime and presentation program plays. H.264 crops its 4:2:0 pictures only in
// whole chroma samples, so an odd width or height is encoded with its last column or row
// repeated once, and the movie's own size stays in the container: the track and its sample
// description give it (FFmpeg's readers show that size), and a clean aperture of that size
// (QuickTime's) takes the repeated line off.
//
// One writer is used from one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

class MovieWriter {
public:
    MovieWriter();
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    struct Settings {
        int crf = 18;                      // x264 constant rate factor: 0 lossless ... 51
        std::string preset = "medium";     // x264 speed preset
        int threads = 0;                   // encoder threads, 0: as many as the machine has
        // The movie's mean frame rate when known (frames per second, 0: unknown). Frames keep
        // their own times whatever it says; the encoder paces its rate control by it.
        double frameRate = 0;
        // QuickTime metadata of the movie: the software that made it and its creation date
        // (seconds since 1970); empty and not above 0: none.
        std::string software;
        double creationUnixSec = 0;
    };

    // Starts the movie for `path` for frames of width x height pixels. It is written beside the
    // target and replaces it only when finish succeeds.
    // 0; 270 when the size is not positive or beyond 16384, or FFmpeg lacks the encoder; 256
    // when the file cannot be made (errorText tells why).
    int open(const std::string& path, int width, int height, const Settings& settings);
    int open(const std::string& path, int width, int height) { return open(path, width, height, Settings()); }

    // Appends one frame of `width` x `height` BGRA pixels, rows `stride` bytes apart, shown from
    // `ptsMs` milliseconds on. A time not after the previous frame's is moved to 1 ms after it
    // (the container needs rising times), so the frame is still written. 0 or 256 (errorText).
    int append(const uint8_t* bgra, int64_t stride, int64_t ptsMs);

    // Flushes the encoder and closes the file; the last frame lasts until `endMs` (at least
    // 1 ms). 0 or 256 (errorText). The writer can be opened again afterwards.
    int finish(int64_t endMs);

    // Closes without finishing and removes the partial movie (the target stays as it was); also
    // done by the destructor of a writer that was not finished.
    void abandon();

    bool isOpen() const;
    int64_t framesWritten() const;
    int64_t lastPtsMs() const;          // presentation time of the last frame appended
    int width() const;                  // the frame size asked for
    int height() const;
    const std::string& errorText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
