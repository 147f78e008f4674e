#pragma once
// Template matching of the ROI tracker: a ROI's rectangle in a reference frame is looked for in
// a target frame within a search half-width, scored by covariance or by normalised correlation
// of the pixel values summed over the chosen channels.
//
// One RoiMatchFrames is set per frame step (its storage kept from step to step) and shared,
// read-only, by the matches of all ROIs:
// it holds both frames as channel sums and, for the target, row-wise running sums of the values
// and of their squares, so that the target's sums under a candidate cost one subtraction per
// template row instead of one addition per pixel.

#include "core/geometry.h"

#include <array>
#include <cstdint>
#include <vector>

class RoiMatchFrames {
public:
    // `ref` and `tgt`: per channel the plane of the reference and of the target frame (null for
    // a channel left out), each `frame.s.x` pixels wide unless `rowLength` says more, of the
    // pixel type code (1 u8, 2/4/5 u16, 3 s16, 6 float, 7 s8). `frame` is the stored frame in
    // stored pixels; pixel (x, y) lies at ((x - o.x) + (y - o.y) × rowLength). False (nothing
    // to match) for another pixel type, no channel or an empty frame.
    bool set(int pixelType, const std::array<const void*, 4>& ref, const std::array<const void*, 4>& tgt,
             int64_t rowLength, const rectT<int>& frame);

    // The frames of the last successful set; a failed set leaves nothing to match.
    bool ready() const { return ready_; }
    const rectT<int>& frame() const { return frame_; }
    // Whether every channel sum is an integer (no float samples), and then the largest magnitude
    // one can take: products and sums of such values stay exact below 2^53.
    bool integral() const { return integralBound_ > 0; }
    double integralBound() const { return integralBound_; }
    // Channel sums at (x, y), frame coordinates inside the frame.
    double refAt(int x, int y) const { return ref_[index(x, y)]; }
    double tgtAt(int x, int y) const { return tgt_[index(x, y)]; }
    // Row y of the sums, indexed from the frame's left edge.
    const double* refRow(int y) const { return ref_.data() + index(frame_.o.x, y); }
    const double* tgtRow(int y) const { return tgt_.data() + index(frame_.o.x, y); }
    // Sum of the target's values (squares) in row y over columns [x0, x1).
    double tgtRowSum(int y, int x0, int x1) const
    {
        const double* s = rowSum_.data() + size_t(y - frame_.o.y) * size_t(frame_.s.x + 1);
        return s[x1 - frame_.o.x] - s[x0 - frame_.o.x];
    }
    double tgtRowSum2(int y, int x0, int x1) const
    {
        const double* s = rowSum2_.data() + size_t(y - frame_.o.y) * size_t(frame_.s.x + 1);
        return s[x1 - frame_.o.x] - s[x0 - frame_.o.x];
    }

private:
    size_t index(int x, int y) const { return size_t(y - frame_.o.y) * size_t(frame_.s.x) + size_t(x - frame_.o.x); }
    rectT<int> frame_{0, 0, 0, 0};
    bool ready_ = false;
    double integralBound_ = 0;
    std::vector<double> ref_, tgt_;
    // Per row frame.s.x + 1 running sums, the first 0.
    std::vector<double> rowSum_, rowSum2_;
};

struct RoiMatchResult {
    // False: no candidate gave a score (the template does not fit the search window, lies
    // outside the frame, is empty or constant): the ROI keeps its reference position.
    bool found = false;
    vec2<int> origin{0, 0};  // the template's new origin (stored pixels)
    double score = 0;
};

// Column span [first, end) of template row k of a |w| × |h| template: the whole row, or with
// `oval` the part inside the inscribed ellipse.
void roiMatchRowSpan(int w, int h, int k, bool oval, int* first, int* end);

// Finds the template `templ` (stored pixels, the ROI's rectangle in the reference frame; a
// negative size is normalised) in the target frame. The search window reaches `searchWidth`
// beyond the template on every side, clipped to the frame; candidates are scanned row by row
// from the top, each row from the left, and only a strictly higher score replaces the best, so
// the first candidate wins ties. Method 0 scores the covariance, any other the normalised
// correlation. A template reaching past the frame is matched by its part inside the frame and
// keeps its own origin offset.
RoiMatchResult roiMatchTemplate(const RoiMatchFrames& frames, const rectT<int>& templ, bool oval, int searchWidth,
                                int method);
