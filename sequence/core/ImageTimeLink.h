#pragma once
// Windows that follow an image in time. With the preference "autoSeqLink" on (the default)
// every other seekable window (image and movie windows) moves to the time of the image's
// current frame; otherwise only the window of the image's time link does, shifted by that
// link's time offset (the offset its link dialog sets).

#include "core/qvStatus.h"

#include <functional>
#include <vector>

class SeqImageOnDisk;

// A window that can be moved to a time: the owner its link record names, and the move (seconds
// within its record, the record's start in Unix seconds).
struct SeekableWindow {
    const void* owner = nullptr;
    std::function<statusT(double sec, double unixSec)> seek;
};
// What the window layer installs: the seekable windows that are open.
std::function<std::vector<SeekableWindow>()>& seekableWindows();

// The image's frame time and its record's start (whole seconds and the 1/65535 fraction).
double imageCurRelSec(SeqImageOnDisk* image);
double imageTopUnixSec(const SeqImageOnDisk* image);

// Moves the linked windows. A call made while one runs (a followed window that follows back)
// answers 0 at once. Automatic: 0. Explicit: 256 without a link or when the linked window is
// not open, else the window's answer.
statusT syncLinkedWindows(SeqImageOnDisk* image);
