#pragma once
// "FRAP analysis" of a sequence. The bleach is found in the data (the largest drop in the box of
// the first ROI); the frames before it, or the external 'before' image when the sequence starts
// after the bleach, are the pre-bleach reference F0. The box, reduced to cells as fine as the
// bleached spot asks (1 to 8 pixels square), with F0 as frame 0 and the frames from the bleach on
// after it (less the mean of the second ROI), is shown as a new image; the diffusion coefficient
// whose simulation best reproduces the recovery is searched (frapSearch.h), with the bleaching by
// the acquisition taken from the whole frame's fluorescence, and reported in the Log with the
// spot's recovery (half time and mobile fraction of the circular-spot model); the best simulation
// is shown as the image "fit".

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
    // Shows a new image as show does, its window's top left at the top right of the sequence's
    // window (without it, show with offset 0).
    std::function<void(std::unique_ptr<SeqImageOnDisk> image, const QString& title)> showBeside;
    // Whether `image` is still the document of an open window: looked up by its address among the
    // windows, never read, so an image whose window has closed (and gone) answers false.
    std::function<bool(const SeqImageOnDisk* image)> isShown;
    // Shows a new image as show does, its window's top left at the top right of the window of
    // `neighbour` (an image isShown answers true for).
    std::function<void(std::unique_ptr<SeqImageOnDisk> image, const QString& title, const SeqImageOnDisk* neighbour)>
        showRightOf;
    // Runs `work` off the main thread while the user sees its progress (`fraction` polled, 0 to
    // 1) and may cancel (`cancel` set); returns when the work has ended. Without it the work runs
    // on the caller's thread.
    std::function<void(const std::function<void()>& work, std::atomic<bool>* cancel,
                       const std::function<double()>& fraction)>
        runLong;
    int workers = 1;
};

// 0; 266 with the stored message (no F0 image and no ROIs, fewer than two ROIs, an F0 image of
// another format, a box under 8 pixels, and, said in the Log too, data that give no diffusion
// coefficient: no bleach found, none followed by frames, a spot that does not recover); 256 for
// fewer than two data frames, when the first ROI meets no sub-region or no candidate gave a
// finite error (said in the Log); 257 when cancelled; the set-up's status.
statusT frapAnalysis(SeqImageOffline* seq, const FrapHost& host);

// Whether the frames of `seq` stand one time unit apart only because nothing gives their times:
// no recorded frame times and no frame interval set (a plain TIFF, say).
bool frapFrameIntervalUnknown(SeqImageOnDisk& seq);

// The simulation count the search runs at most, for the progress shown.
constexpr int64_t kFrapSearchSimulationsEstimate = 16 + 1 + 4 * 11;
