#pragma once
// Movie reading on FFmpeg: the duration, the picture size, single frames by time with zero
// tolerance (the frame that is on screen at that time, as a player would show it), and the
// metadata the program cares about (the writing software and the recording date).
//
// One reader decodes on one thread at a time; callers that share a reader lock around it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVStream;

class MovieReader {
public:
    MovieReader();
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // Opens the movie at the path and prepares its first video stream for decoding.
    // 0; -43 when the file does not exist; 256 when it is no movie or holds no decodable video.
    int open(const std::string& path);
    void close();
    bool isOpen() const;

    double durationSec() const;       // NaN when the container does not tell
    // The picture size as shown: turned by the stream's display matrix (a phone movie filmed
    // upright is stored sideways), and for the program's own movies of an odd size without the
    // column or row the encoder needed added.
    int width() const;
    int height() const;
    double frameRate() const;         // average frames per second, 0 when unknown

    // The frame shown at `sec` seconds from the start: the last frame whose presentation time
    // is not after `sec` (the first frame for times before it, the last one past the end).
    // `rgba` receives width × height pixels of 4 bytes (R, G, B, 255), rows packed, turned and
    // cut as width() and height() say; `actualSec`
    // the presentation time of the frame delivered. 0, or 256 when no frame could be decoded.
    int frameAt(double sec, std::vector<uint8_t>& rgba, int& w, int& h, double* actualSec = nullptr);

    // Metadata: the writing software ("" when not stored) and the recording date as seconds
    // since 1970 (none when not stored or unreadable).
    std::string software() const;
    std::optional<double> creationUnixSec() const;
    // A metadata value by key, searched in the container and then in the video stream.
    std::string metadata(const std::string& key) const;

    // Parses an ISO 8601 date-time ("2024-09-05T12:34:56.25Z", "...+0200", "2024-09-05 12:34:56")
    // into seconds since 1970; none when it is not one. A time without zone is taken as UTC.
    static std::optional<double> parseIsoDate(const std::string& text);

    // The metadata key under which the program's movie writer keeps the picture size it was
    // given ("31x23") when it had to pad it to even, and the reading of that text: the size when
    // it is at most one column and one row smaller than the coded w x h, else false (0 x 0).
    static constexpr const char* kPictureSizeKey = "com.qorvane.picture-size";
    static bool pictureSizeBeforePadding(const std::string& text, int codedW, int codedH, int* w, int* h);

private:
    std::string containerMetadata(const std::string& key) const;
    // Clockwise degrees (0, 90, 180, 270) the stream's display matrix turns its pictures by.
    static int displayRotation(const AVStream* st);
    struct Impl;
    std::unique_ptr<Impl> d;
};
