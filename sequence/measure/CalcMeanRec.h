#pragma once
// CalcMeanRec: the working record of the ROI mean time courses for one frame of a
// sequence. It locates every ROI in the frame, takes each ROI's cached pixel list and
// forms, per channel (at most four), the ROI's mean and a background value into the
// raw series "raw1" .. "raw4" (value array 0 the means, array 1 the backgrounds).

#include <cstdint>

#include "SeqImage.h"
#include "geometry.h"
#include "listT.h"
#include "qvStatus.h"
#include "refsT.h"

class CalcMeanRec {
public:
    // A ROI located in one frame.
    struct RoiT {
        int32_t subregion = -1;
        int32_t pixelOffset = 0;        // of the ROI rectangle's first pixel, over all earlier sub-regions
        int32_t rowLength = 0;
        rectT<int> rect{0, 0, 0, 0};
        bool valid = false;
        const unsigned char* subregionMask = nullptr;  // the image mask of the sub-region (none kept yet)
        listT<int> sparsePoints{0, 1000};

        void locate(SeqImage* seq, int32_t roi, int64_t frame);
    };
    // One channel of the frame as the mean needs it.
    struct ChanT {
        const void* data = nullptr;     // all sub-regions, one after another
        int32_t pixelType = 0;          // 1..7 as BioImage numbers them
        float cutoff = 0;               // the dim-pixel threshold (display minimum)
    };

    int32_t roiIndex = 0;
    SeqImage* seq = nullptr;
    TimeCourseSeries* plots[SeqImage::kSeriesCount] = {};
    int64_t frame = 0;
    int64_t firstDataFrame = 0;
    int64_t lastDataFrame = 0;
    int32_t roiCount = 0;
    bool bgIsLastRoi = false;
    RoiT* curRoi = nullptr;
    RoiT oneRoi;
    refsT<RoiT> roiList{0, 100};
    // Pixels below the channel's display minimum are left out (the ratio settings' switch).
    bool cutoffDimmPixel = false;
    // Pass 1 marks the series it wrote as updated; the parallel computation over all frames
    // marks them once at its end instead, as every frame writes only its own row.
    bool markUpdated = true;
    SeqFrameGeometry geometry;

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
    // The mean of the ROI in curRoi and its background in channel index c. 0.
    statusT channelMeanAndBackground(ChanT* chan, int32_t c, float* mean, float* background);
    // The mean of the ROI in curRoi: 0 when it is not located, no pixel counts or the
    // pixel type is not 1 to 7.
    float roiMean(const ChanT* chan, bool cutoff, bool masked);
    // n located ROIs (none located yet). 0.
    statusT resizeRoiList(int64_t n);
};

// Pass 1 over all frames of a sequence into its own series (sized here: frame count x ROI
// count), frames spread over the processor cores; each series' range then holds the
// extremes of all means stored.
void calcRawTimeCourses(SeqImage* seq);

// Installs the sequence's whole time-course computation (calcRawTimeCourses).
void installTimeCourseComputation();
