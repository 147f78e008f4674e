#pragma once
// MovieMaker: the recording protocol every recorder of the program follows on top of
// MovieWriter (open, frames with millisecond times, finish or abandon). Every frame handed over
// is written; the file is completed on a worker and its owner is told on the main queue, which
// opens the finished movie in a movie window. A recording that failed, had no frame or was
// abandoned leaves no file behind and opens nothing; a failure is given to the owner to report.

#include "platform/movie/MovieWriter.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

struct MovieMaker {
    MovieWriter writer;
    std::string path;        // the movie's file
    int width = 0, height = 0;
    int status = 0;          // the first failure of the recording (0: none so far)
    std::string errorText;
};

// Opens `m` for a movie of |width| x |height| (truncated to whole pixels) at `path`, replacing
// a file there once the movie is complete. 0; otherwise MovieWriter's status, also kept in `m`.
int movieMakerStart(MovieMaker& m, double width, double height, const std::string& path);
// Appends a picture of w x h 32-bit pixels (memory order B, G, R, A; rows `stride` bytes apart)
// shown from `ms` milliseconds (truncated toward zero). A picture of another size than the
// movie is placed at its top-left corner, cut or filled with black. 0, or the failure (kept in
// `m`, and later frames are refused). A missing picture (null, empty) skips this frame only:
// 256, and nothing is kept in `m`.
int movieMakerAppend(MovieMaker& m, const uint8_t* bgra, int w, int h, int64_t stride, double ms);

// What a recorder hears once its movie is complete or has failed: on the main queue, with the
// status (0, or the failure; 256 for a movie without frames) and the file or the reason.
using MovieMakerDone = std::function<void(int status, const std::string& path, const std::string& errorText)>;
// Ends the recording at `endMs`: the encoder is flushed and the file completed on a worker, then
// `done` runs on the main queue. A recording that failed or holds no frame is abandoned there
// (its file removed) and `done` gets the failure.
void movieMakerFinish(std::unique_ptr<MovieMaker> m, double endMs, MovieMakerDone done);

// The name a drag recording gets: the data ID, an underscore and the local date and time as
// "yy_mm_dd_hhmmss", then ".mov" (15 March 2024 at 09:05:07: "ID_24_03_15_090507.mov"). A "/"
// in the data ID becomes "_", so the name is always one file's in the folder it is put in.
std::string movieRecordingName(const std::string& dataId, const std::tm& local);
