#pragma once
// CalcMeanRec: the working record of the ROI mean time courses for one frame of a
// sequence. Pass 1 locates every ROI in the frame, takes each ROI's cached pixel list and
// forms, per channel (at most four), the ROI's mean and a background value into the
// raw series "raw1" .. "raw4" (value array 0 the means, array 1 the backgrounds). Pass 2
// forms the derived series from them by the image's ratio settings: "ratio" (the
// two-channel ratio or the F0-relative value of channel 1), "ratioF2" .. "ratioF4" (the
// F0-relative values of channels 2 to 4) and "ratioF3F4".

#include <cstdint>
#include <vector>

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "core/listT.h"
#include "core/qvStatus.h"
#include "core/refsT.h"

class CalcMeanRec {
public:
    // A ROI located in one frame.
    struct RoiT {
        int32_t subregion = -1;
        int32_t pixelOffset = 0;        // of the ROI rectangle's first pixel, over all earlier sub-regions
        int32_t rowLength = 0;
        rectT<int> rect{0, 0, 0, 0};
        bool valid = false;
        const unsigned char* subregionMask = nullptr;  // the image mask of the sub-region, or none
        listT<int> sparsePoints{0, 1000};

        void locate(SeqImage* seq, int32_t roi, int64_t frame);
    };
    // One channel of the frame as the mean needs it.
    struct ChanT {
        const void* data = nullptr;     // all sub-regions, one after another
        int32_t pixelType = 0;          // 1..7 as BioImage numbers them
        float cutoff = 0;               // the dim-pixel threshold (display minimum)
    };

    // The corrected planes of the channels of this record's frame: one cache entry each, as the
    // records of a time course run on several threads and read the channels side by side.
    BioImage::DeformCorrectT::ImgBufT frameEntries[4];

    int32_t roiIndex = 0;
    SeqImage* seq = nullptr;
    const BioImage::Ratio* ratio = nullptr;   // the sequence's ratio settings
    TimeCourseSeries* plots[SeqImage::kSeriesCount] = {};
    int64_t frame = 0;
    int64_t firstDataFrame = 0;
    int64_t lastDataFrame = 0;
    int64_t f0From = 0;                 // the F0 window: first and last frame
    int64_t f0To = 0;
    int32_t roiCount = 0;
    bool bgIsLastRoi = false;
    const RoiT* curRoi = nullptr;
    RoiT oneRoi;
    refsT<RoiT> roiList{0, 100};
    // Pixels below the channel's display minimum are left out (the ratio settings' switch).
    bool cutoffDimmPixel = false;
    // Pass 1 marks the series it wrote as updated; the parallel computation over all frames
    // marks them once at its end instead, as every frame writes only its own row.
    bool markUpdated = true;
    // The passes widen the series' ranges as they store (frame by frame in order, as during
    // acquisition). The parallel computation leaves this off and takes the ranges after
    // the pass, from the rows marked in `rangeRows`.
    bool trackRanges = false;
    // Frame count x nine marks (null: none kept): pass 2 sets the mark of a frame and series
    // when it stores that row under the range rules.
    uint8_t* rangeRows = nullptr;
    // How pass 2 asks for the frame table: 0 selects the current segment, 1 reuses it.
    int frameTableMode = 0;
    SeqFrameGeometry geometry;
    // ROIs located once for a pass over all frames, each with the shape it was located for: a
    // frame in which a ROI has that same shape takes the copy instead of locating it again, and a
    // frame in which every ROI has it reads the copies where they are, `roiList` left empty
    // (null: every frame locates its ROIs).
    struct LocatedRoi {
        const Roi::Element* element = nullptr;
        RoiT roi;
    };
    const std::vector<LocatedRoi>* located = nullptr;
    // The pixel runs of every ROI located once, in the order they lie in a channel's plane, for a
    // pass over all frames: a frame whose ROIs all take their located copies sums each run into
    // its ROI's total on one walk down the plane, asking for the lines a few runs ahead, where
    // walking ROI by ROI went back up the plane for every ROI and waited on each row's lines.
    struct SpanPlan {
        struct Span {
            int64_t start = 0;          // pixel index in the channel's plane
            int32_t length = 0;
            int32_t roi = 0;
        };
        std::vector<Span> spans;        // by start; each ROI's own in the order of its pixel list
        std::vector<int64_t> ahead;     // byte offsets of the spans' lines, ascending
        size_t pixelBytes = 0;          // the element size `ahead` was worked out for
        int32_t roiCount = 0;
        bool masked = false;            // the masked-pixel switch the runs were taken with
    };
    const SpanPlan* spanPlan = nullptr;
    // The plan of the ROIs in `located` (one per ROI of the sequence, as locateRoisOnce gives
    // them). False, leaving `plan` unusable, where a ROI has no located copy or the sequence
    // stores sparse pixels: each frame then walks ROI by ROI.
    static bool planSpans(SeqImage* s, const std::vector<LocatedRoi>& located, SpanPlan* plan);
    // The means of every ROI in `chan` by `spanPlan` into out[roiCount], as roiMean gives them.
    void spanPlanMeans(const ChanT* chan, float* out) const;

    CalcMeanRec() = default;
    CalcMeanRec(const CalcMeanRec&) = delete;
    CalcMeanRec& operator=(const CalcMeanRec&) = delete;

    // Prepares the record for `frame` of `seq`, writing into `series` (nine series; null:
    // the sequence's own). ROIs whose shape is the same in all frames are located once
    // here; a sequence with a ROI that changes shape locates them one at a time. 0, or
    // 256 when the sequence holds no frames.
    statusT setup(SeqImage* s, int64_t f, TimeCourseSeries* series = nullptr);
    // Pass 1 on the sequence's own frame data (channel data of the frame, current z slice).
    statusT calcRawMeans();
    // Pass 1 on the given channels (`n` of them; the fifth and later have no series).
    statusT calcRawMeans(ChanT* chans, int n);
    // Pass 2 for `frame`: the derived series from the raw ones (which pass 1 has filled for
    // this frame and, where F0 or the F2 frames are read, for those frames). Nothing when
    // "raw1" has no values or the frame lies outside them. 0, or the status of the smoothing
    // that the smoothed-frame F0 sources (4 and 5) need.
    statusT calcRatios();
    // The F0-relative value of ROI `roi` in `frame` for channel index c (0 .. 3): the
    // background-corrected mean over the F0 window is F0; the result is Ratio::value(F, F0)
    // for c = 0 and F / F0 (0 when F0 is 0) otherwise. In the frame right after the F0
    // window the window's frames of the ROI (from the first data frame) are filled in too.
    float f0RelativeValue(int32_t c, int32_t roi);
    // Whether the sequence is in F0 mode: `ratioMode` 1 to 3, or any other non-zero mode on
    // a single-channel image without F2 frames.
    bool inF0Mode() const;
    // Whether the background is frame 0's mean of the same ROI and channel: the background-frame
    // switch on, with no fixed values and the last ROI not kept as the background ROI.
    bool darkFrameBackground() const;
    // Whether the frame table marks frame t as skipped (no table: none is).
    bool frameSkipped(int64_t t) const;
    // The mean of the ROI in curRoi and its background in channel index c. 0.
    statusT channelMeanAndBackground(ChanT* chan, int32_t c, float* mean, float* background);
    // The background value of the ROI in curRoi in channel index c, whose mean is m.
    float backgroundOf(int32_t c, float m);
    // The mean of the ROI in curRoi: 0 when it is not located, no pixel counts or the
    // pixel type is not 1 to 7.
    float roiMean(const ChanT* chan, bool cutoff, bool masked);
    // The pixels of the ROI in curRoi: offsets from `*base` (a pixel index of the frame's
    // channel plane), or null when it is not located or holds none. `runEnds` (may be null)
    // receives where each run of consecutive offsets of the list ends, when the pixels come
    // from the shape's pixel cache (null otherwise).
    const listT<int>* roiPixels(bool masked, int64_t* base, const std::vector<int32_t>** runEnds = nullptr);
    // The lifetime of ROI `roi` in this frame: its pixels' photons fitted by the installed
    // lifetime analysis (0 without one).
    double roiLifetime(int32_t roi);
    // Makes ROI `roi` the one in use: its located copy, its entry of roiList, or located now
    // into oneRoi.
    void selectRoi(int32_t roi);
    // n located ROIs (none located yet). 0.
    statusT resizeRoiList(int64_t n);

private:
    // Whether every ROI of this frame has its located shape, read in place from `located`
    // (setup's answer).
    bool allLocated_ = false;
    const uint8_t* frameTable_ = nullptr;
    int64_t frameTableEntries_ = 0;

    // Stores v at (t, r) of derived series k and applies the range rules.
    void storeDerived(int k, int64_t t, int32_t r, float v);
    // Sets frame t's row of series k to 0 (no range rule).
    void zeroRow(int k, int64_t t);
    // Raw series c's mean minus background of ROI r at frame t.
    double corrected(int c, int32_t r, int64_t t) const;
    // The F2 value of ROI r for a single-channel image with F2 frames.
    double f2Value(int32_t r) const;
};

// Sizes the sequence's nine series for its frames and ROIs: a raw series per channel (at
// most four) with backgrounds; "ratio" with one channel or more, "ratioF2" with two,
// "ratioF3" and "ratioF4" with three and four channels and their switches on, "ratioF3F4"
// with four channels and its setting 1 or 2. The others are left without values.
void sizeTimeCourseSeries(SeqImage* seq);

// Pass 1 over all frames of a sequence into its own series (sized beforehand), frames
// spread over the processor cores; each series' range then holds the extremes of all
// means stored.
void calcRawTimeCourses(SeqImage* seq);

// Pass 2 over all frames after pass 1, frames spread over the processor cores. The
// result equals that of computing the frames in order: the frames up to the end of the
// F0 window run before the others, and each derived series' range is taken afterwards
// from the values stored under the range rules (skipped frames and the background ROI
// left out).
// 0, or the first failure in frame order.
statusT calcRatioTimeCourses(SeqImage* seq);

// The whole computation: sizes the series, then pass 1 and pass 2 over all frames. 0, or
// the first failure of the passes (also kept in the sequence's `timeCourseStatus`).
statusT calcAllTimeCourses(SeqImage* seq);

// Both passes for one frame, ranges widened as the values are stored; the status of pass
// 1, else that of pass 2; 256 when the sequence has no frames.
statusT updateTimeCoursesAtFrame(SeqImage* seq, int64_t frame);

// A line scan's time courses: the lines first .. last of the current frame are the time
// points. Each ROI's horizontal extent (at frame 0) is averaged on every line into the raw
// series of channels 1 to 4, and "ratio" and "ratioF2" take channels 1 and 2 relative to
// their mean over the F0 lines (the image's F0 line window), the last ROI being the
// background ROI when the layout flags say so. The series are sized lines per frame x ROI
// count when they are not. 256 unless the ratio's F0 mode is 2 (line scan), or when the
// sequence has no frames; lines beyond the frame are not measured.
statusT calcLineScanTimeCourses(SeqImage* seq, int64_t first, int64_t last);

// One ROI in one frame on the first two channels, without touching the series: the mean and the
// background value of each (as pass 1 forms them; the background-ROI and dark-frame methods
// read the series as they stand). A single-channel image gives 0 for the second channel. 0, or
// 256 when the sequence has no frames or the ROI is not in its list.
statusT roiValuesAtFrame(SeqImage* seq, int64_t frame, int32_t roi, float* mean1, float* mean2, float* background1,
                         float* background2);

// The mean of ROI `roi` in one channel of a frame, by the image's dim-pixel and mask
// switches: over `data` (the channel's plane as stored, of `pixelType`) or, when null, the
// frame's corrected data. 0 when the ROI is not located or no pixel counts, NaN without data
// or for a pixel type outside 1 to 7.
float roiMeanOfFrame(SeqImage* seq, int64_t frame, int32_t roi, int32_t channel, const void* data, int pixelType);

// Installs the sequence's time-course computations (calcAllTimeCourses for the whole
// sequence, updateTimeCoursesAtFrame for one frame, calcLineScanTimeCourses for lines) and
// roiMeanOfFrame as the sequence's ROI mean.
void installTimeCourseComputation();
