#pragma once
// Small conveniences on movie files for the movie window and other callers: the picture size,
// the video and audio tracks, trimming, joining and export without re-encoding (stream copy).
//
// A composition lists, for one video and one audio track, the pieces of source tracks that
// follow each other in the result; nothing is decoded until it is exported. Stream copy cuts
// only at key frames: a piece of video starts at the key frame at or before its start time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MovieAssets {

struct Track {
    int index = -1;            // stream index in the file
    bool video = false;
    double durationSec = 0;    // the track's own duration (the file's when the track has none)
};

// One piece of a composition track: [sourceStart, sourceEnd) seconds of one stream of a file,
// placed at `at` seconds of the result.
struct Piece {
    std::string path;
    int stream = -1;
    double sourceStart = 0, sourceEnd = 0;
    double at = 0;
};

struct Composition {
    std::vector<Piece> video;
    std::vector<Piece> audio;
    double durationSec() const;   // the end of the last piece of either track
};

// The tracks of a movie file; empty when it cannot be read.
std::vector<Track> tracks(const std::string& path);
std::vector<Track> videoTracks(const std::string& path);
std::vector<Track> audioTracks(const std::string& path);
bool hasVideoTrack(const std::string& path);
bool hasAudioTrack(const std::string& path);
// The picture size of the first video track; false (0 x 0) when there is none.
bool movieDimension(const std::string& path, int* width, int* height);

// A still picture of the movie at `sec` seconds: the frame on screen then (see MovieReader),
// RGBA rows of the picture size, and the frame's own time. False when the movie has no
// decodable video.
bool stillPicture(const std::string& path, double sec, std::vector<uint8_t>* rgba, int* width, int* height,
                  double* actualSec);

// Every video and audio track of the file, cut to [startSec, endSec) and moved to time zero.
Composition compositionByTrimming(const std::string& path, double startSec, double endSec);
// The files one after another: the first video track of each into one video track, the first
// audio track into one audio track, each file's piece starting where the previous file ended
// (its longer track), so a file without audio leaves a gap in the audio track.
Composition compositionByConcat(const std::vector<std::string>& paths);
// A whole file as a composition (its first video and first audio track).
Composition compositionOfFile(const std::string& path);

// Writes the composition to `path` by stream copy: "mp4" gives an MPEG-4 file, "m4a" an Apple
// M4A file (audio only), any other extension 270 before anything is touched. The file is
// written beside the target and renamed over it. 0; 256 when a source cannot be read or the
// file written, 266 when the pieces of a track differ in codec or picture and cannot be joined
// without re-encoding (the reason in *error).
int exportToFile(const Composition& composition, const std::string& path, std::string* error);

// One stream-copy export running in the background: its state, how far it has come and, once
// failed, why. Shared by the caller and the worker that writes the file.
class ExportSession {
public:
    // As the platform's export sessions number them.
    enum Status : int { kUnknown = 0, kWaiting = 1, kExporting = 2, kCompleted = 3, kFailed = 4, kCancelled = 5 };
    Status status() const { return status_.load(); }
    // 0 to 1: the share of the composition's media time copied so far.
    float progress() const { return progress_.load(); }
    // The reason of a failed export (empty otherwise).
    std::string error() const;
    // The export status code: 0 completed, 257 cancelled, else exportToFile's.
    int result() const { return result_.load(); }
    // Asks the export to stop before its next packet; it then ends as cancelled and the target
    // is left as it was.
    void cancel() { cancelled_ = true; }
    bool cancelRequested() const { return cancelled_.load(); }
    std::string path;

    // The worker's side.
    void setProgress(float p) { progress_ = p; }
    void finish(int result, const std::string& error);
    void start() { status_ = kExporting; }

private:
    std::atomic<Status> status_{kWaiting};
    std::atomic<float> progress_{0.0f};
    std::atomic<int> result_{0};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex lock_;
    std::string error_;
};
using ExportCompletion = std::function<void(const std::shared_ptr<ExportSession>& session)>;

// exportToFile in the background: "mp4" and "m4a" targets start an export on a worker of the
// dispatch layer and answer 0 at once (*session, when given, follows it); any other extension
// answers 270 and starts nothing. The target is written beside itself and renamed over it only
// when whole, so it stays as it was until the export completes. When it ends, `completion` is
// called on the worker with the session; without one the outcome goes to the program's log
// output: "Completed." when completed, "Export failed: <reason>" when failed.
int exportInBackground(const Composition& composition, const std::string& path, ExportCompletion completion,
                       std::shared_ptr<ExportSession>* session = nullptr);

// Where a background export stands, as told to exportStepHook.
enum class ExportStep { kPacket, kPlacing };
// Called on a background export's worker before each packet is taken (kPacket) and once the file
// is written whole, before it is put in place (kPlacing): the last points at which a cancel is
// still seen. Empty (nothing is called) unless a test holds an export at one of them, so that
// its cancel arrives while the export runs whatever the machine's load.
std::function<void(ExportSession& session, ExportStep step)>& exportStepHook();

} // namespace MovieAssets
