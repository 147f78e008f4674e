#pragma once
// Windows that follow an image in time. With the preference "autoSeqLink" on (the default)
// every other seekable window (image and movie windows) moves to the time of the image's
// current frame; otherwise only the window of the image's time link does, shifted by that
// link's time offset (the offset its link dialog sets).
//
// Frames without times (no frame interval set, none recorded) have no time to follow or to be
// moved to: when the image or an image window it moves counts frames, that window follows by
// frame (the same frame index; the time offset, in seconds, is not applied). A window that can
// only be moved to a time (a movie window) does not follow an image whose frames have no times,
// and the Log says so once for that image.

#include "core/qvStatus.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class SeqImageOnDisk;

// A window that can be moved to a time: the owner its link record names, and the move (seconds
// within its record, the record's start in Unix seconds).
struct SeekableWindow {
    SeekableWindow() = default;
    SeekableWindow(const void* o, std::function<statusT(double sec, double unixSec)> s) : owner(o), seek(std::move(s)) {}
    const void* owner = nullptr;
    std::function<statusT(double sec, double unixSec)> seek;
    // An image window: the move to a frame (0-based index), and whether its frames have times.
    std::function<statusT(int64_t frame)> seekFrame;
    bool hasFrameTimes = true;
};
// What the window layer installs: the seekable windows that are open.
std::function<std::vector<SeekableWindow>()>& seekableWindows();
// Where the line on windows that cannot follow frames without times goes (the window layer
// installs the Log); unset: nowhere.
std::function<void(const QString& line)>& timeLinkNote();

// The image's frame time and its record's start (whole seconds and the 1/65535 fraction).
double imageCurRelSec(SeqImageOnDisk* image);
double imageTopUnixSec(const SeqImageOnDisk* image);

// Moves the linked windows. A call made while one runs (a followed window that follows back)
// answers 0 at once. Automatic: 0. Explicit: 256 without a link or when the linked window is
// not open or cannot follow frames without times, else the window's answer.
statusT syncLinkedWindows(SeqImageOnDisk* image);
