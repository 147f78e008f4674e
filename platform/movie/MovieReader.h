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
    int width() const;                // coded picture size of the video stream
    int height() const;
    double frameRate() const;         // average frames per second, 0 when unknown

    // The frame shown at `sec` seconds from the start: the last frame whose presentation time
    // is not after `sec` (the first frame for times before it, the last one past the end).
    // `rgba` receives width × height pixels of 4 bytes (R, G, B, 255), rows packed; `actualSec`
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

private:
    std::string containerMetadata(const std::string& key) const;
    struct Impl;
    std::unique_ptr<Impl> d;
};
