#pragma once
// Particles in three dimensions: inside each ROI, over the z slices of a z-stack or the data
// frames of a time series, the ROI's rectangle is thresholded at a series of evenly spaced
// thresholds and the connected particles of each block are labelled. A table of particle counts
// per threshold and ROI goes to the Log, and the sizes of all particles by threshold make a
// histogram image.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class SeqImage;
class SeqImageOnDisk;

struct Particles3DSettings {
    double lowThreshold = 0;
    double highThreshold = 0;
    int32_t thresholdSteps = -1;      // -1 until the first use sets the thresholds
    int32_t minParticleVoxels = 50;
    int32_t sizeBinWidth = 10;
    int32_t sizeHistogramMax = 100;
};
// The settings of the program run, shared by every sequence.
Particles3DSettings& particles3DSettings();
// The first use in a run: thresholds from the image's display range of channel 1 (its minimum,
// and the middle of minimum and maximum) and 20 steps. Later calls change nothing.
void particles3DFirstUse(const SeqImage* seq, Particles3DSettings* s);
// What OK keeps: steps, minimum size and bin width at least 1, the histogram's top at least
// one bin width.
void particles3DLimit(Particles3DSettings* s);
// Bins of the size histogram: the top rounded up to whole bin widths, over the width.
int32_t particles3DBins(const Particles3DSettings& s);

struct Particles3DResult {
    QString report;                  // the Log's table
    int32_t steps = 0, bins = 0;
    std::vector<int32_t> histogram;  // steps x bins, row by threshold step
    statusT stopped = 0;             // the failure that ended the counting early (0: none)
};

// The layers the analysis stacks: z slices of a z-stack (two or more), else the data frames.
int64_t particles3DDepth(const SeqImage* seq);

// Counts the particles. 270 for a sparse image, 266 with "No ROI is specified." without ROIs,
// -108 when the histogram cannot be had; else 0 with the report and histogram of what was
// counted (a ROI that cannot be located, a mask that cannot be had or a failed labelling ends
// the counting, noted in `stopped`). Thresholds are truncated and saturated to the pixel type.
statusT seqImageParticles3D(SeqImage* seq, const Particles3DSettings& s, Particles3DResult* out);
// The histogram as a float image of bins x steps pixels, one frame, colour table 8025, shown at
// 500 %. 0, or the image's set-up.
statusT particles3DHistogramImage(const Particles3DResult& r, std::unique_ptr<SeqImageOnDisk>* made);
