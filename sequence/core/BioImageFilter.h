#pragma once
// The digital filter of the image window, without its dialog: the settings of a run, the run
// context shared by its calls, the dispatcher that filters one channel of one frame with any of
// the eighteen kinds, the runner that filters chosen frames into a result image, and the float
// and 8-bit copies of an image.
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class SeqImageOnDisk;
class SeqImageOffline;

// The settings of one filter run. Kinds: 0 smooth, 1 binning, 2 more smooth, 3 sharpen, 4 more
// sharpen, 5-7 shadows (west, north-west, north), 8 median, 9 minimum, 10 maximum, 11 function,
// 12 N × M smoothing, 13 edge-preserving smoothing, 14 wavelet, 15 Sobel, 16 Laplacian, 17 Canny.
struct BioImageFilterParam {
    int32_t kind = 0;
    int32_t sizeX = 2;
    int32_t sizeY = 2;
    int32_t averageFrames = 1;   // each output frame averages this many source frames from its own
    char formula[128] = {};      // kind 11, UTF-8, NUL-terminated
    int32_t frameMode = 0;       // 0 the current frame, 1 frameCount frames from it, 2 all frames
    int32_t frameCount = 1;
};
// The settings of the last confirmed run, kept for the whole program run.
BioImageFilterParam& bioImageFilterSettings();

// The comment and the title word a kind gives its result ("" for a kind above 17).
QString filterKindComment(const BioImageFilterParam& p);
QString filterKindTitle(const BioImageFilterParam& p);
// The nine 3 × 3 weights (row above first) and the divisor of kinds 0 and 2-7; false otherwise.
bool filterKindWeights(int32_t kind, int32_t weights[9], uint32_t* divisor);

// What the runner prepares for the dispatcher; one per run, shared by all of its calls.
// The edge detectors' preference-backed settings (Sobel, Laplacian, Canny), read once per run
// rather than by every frame and channel.
struct FilterEdgeSettings {
    int32_t sobelDx = 1, sobelDy = 0, sobelKsize = 3;
    int32_t laplacianAperture = 1;
    double cannyMin = 100, cannyMax = 1000;
    int32_t cannyAperture = 3;
};
FilterEdgeSettings filterEdgeSettingsFromPrefs();

struct FilterRunContext {
    QString title;                  // the result window's title; the dispatcher appends the kind
    QString comment;                // the result's comment, set by the dispatcher
    int64_t status = 0;             // first failure of any call; 0 while all is well
    SeqImageOnDisk* source = nullptr;
    int64_t startFrame = 0;         // source frame of result frame 0
    SeqImageOnDisk* result = nullptr;
    const BioImageFilterParam* param = nullptr;
    SeqImageOnDisk* eightBitCopy = nullptr;  // Canny's input
    std::vector<float> ratioFrames;          // displayed values of the frames a ratio run needs
    int64_t ratioFramePixels = 0;
    int32_t workingType = 0;
    int32_t width = 0, height = 0;
    bool isRatio = false;
    FilterEdgeSettings edges;
};

// Filters channel `channel` of result frame `frameIndex` (source frame startFrame + frameIndex)
// into the result. The temporal window is fetched frame by frame through corrected frame
// access. Failures go to run.status (a formula that does not parse: its parse status; OpenCV's
// own errors: 256). Safe to call for all (frame, channel) pairs of a run at once.
void applyFilter(FilterRunContext& run, int64_t frameIndex, int64_t channel);

// Filters the frames the settings choose into a result image: `existing` when given (a preview
// image filled again), else a new one opened in a window. 0, or the first failure's status (a
// new result is then deleted); -108 when Canny's 8-bit copy or the ratio values cannot be had.
// On success the result is stored in resultOut; an existing one always is.
int64_t runFilterOnFrames(SeqImageOnDisk* source, const BioImageFilterParam& param, SeqImageOnDisk** resultOut,
                          SeqImageOnDisk* existing);

// An 8-bit copy of frames first … last (negative: the current frame; clipped to the image, and
// to its frames before a trailing extra F2 frame unless `withTrailingFrame`): every plane scaled
// from its channel's display range to 0-255 (truncated, clipped; NaN and an empty range 0).
// Opened in a window; null (nothing kept) when its storage cannot be had.
SeqImageOffline* make8bitImage(SeqImageOnDisk* source, int64_t first, int64_t last, bool withTrailingFrame = false);
// A float copy of frames first … last: the values of at most two display panels (as the Ratio
// display computes them) as channels. 0 with the copy's window open (the copy in *copyOut when
// given), else the failing status and no copy.
statusT makeFloatImage(SeqImageOnDisk* source, int64_t first, int64_t last, SeqImageOffline** copyOut = nullptr);
