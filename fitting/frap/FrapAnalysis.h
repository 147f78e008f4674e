#pragma once
// "FRAP analysis" of a sequence: the box of the first ROI, reduced to cells of 8 x 8 pixels with
// the external F0 image as frame 0 and the data frames after it (less the mean of the second
// ROI), is shown as a new image; the diffusion coefficient whose simulation best reproduces the
// recovery is searched (frapSearch.h) and reported in the Log, and the best simulation is shown
// as the image "fit".

#include "core/qvStatus.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class SeqImageOffline;
class SeqImageOnDisk;

struct FrapHost {
    // Appends text to the Log; `front` brings the Log to the front.
    std::function<void(const QString& text, bool front)> log;
    // Shows a new image (handed over) titled `title`, its window moved by `offset` from the
    // sequence's window (0: where the window layer puts it).
    std::function<void(std::unique_ptr<SeqImageOnDisk> image, const QString& title, int offset)> show;
    // Runs `work` off the main thread while the user sees its progress (`fraction` polled, 0 to
    // 1) and may cancel (`cancel` set); returns when the work has ended. Without it the work runs
    // on the caller's thread.
    std::function<void(const std::function<void()>& work, std::atomic<bool>* cancel,
                       const std::function<double()>& fraction)>
        runLong;
    int workers = 1;
};

// 0; 266 with the stored message (no F0 image, fewer than two ROIs, an F0 image of another
// format, a box under 8 pixels); 256 when the first ROI meets no sub-region or no candidate gave
// a finite error (said in the Log); 257 when cancelled; the bleach fit's or the set-up's status.
statusT frapAnalysis(SeqImageOffline* seq, const FrapHost& host);

// Whether the frames of `seq` stand one time unit apart only because nothing gives their times:
// no recorded frame times and no frame interval set (a plain TIFF, say).
bool frapFrameIntervalUnknown(SeqImageOnDisk& seq);

// The simulation count the search runs at most, for the progress shown.
constexpr int64_t kFrapSearchSimulationsEstimate = 11 * (81 + 4 * 10);
