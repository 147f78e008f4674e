#pragma once
// The tomography: a section through a z-stack (or a time series) along a line drawn on a
// sequence image. Its rows are the planes (z mode, two or more planes) or the frames (time mode)
// of the source, its columns samples along the line at four per source pixel. A pitch angle
// tilts the section plane in z mode: each output row is then shifted sideways in proportion to
// its distance from the current plane.
//
// This unit computes the section's geometry and samples it; it needs no display.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

// A linear ramp over output rows: start + (r - from) * delta / span (start alone when span is 0).
struct TomographyRowRamp {
    int32_t from = 0;
    int32_t span = 1;
    double start = 0.0;
    double delta = 1.0;
    double at(int64_t row) const;
};

// What the section reads of its source image.
struct TomographySource {
    int64_t zCount = 1;
    // The data frames: frames without the dark, background and extra frames, the first of
    // them at firstDataFrame.
    int64_t frameCount = 1;
    int64_t firstDataFrame = 0;
    int64_t currentPlane = 0;
    int64_t currentFrame = 0;
    vec2<int> binning{1, 1};
    double pixelWidth = 0;   // µm per unbinned pixel (used when positive, else 1)
    double zInterval = 0;    // µm between planes (used when positive with two or more planes)
    float scaleLength = 100.0f;  // the scale-bar length kept beside the pixel size
    rectT<int> subregion0;   // binned
    int64_t pixelCount = 0;  // pixels of one plane
    int pixelType = 2;
    int64_t channels = 1;
    QString name;
};
TomographySource tomographySource(SeqImageOnDisk* image);

// Samples one output row bilinearly at `positions` + `shift` from a plane of `rowLength` pixels
// per row and `pixelCount` pixels in all. A neighbour outside the plane, or past either end of
// its own row, counts 0 (it never reads the next row's first pixel). Integer types truncate
// toward zero and saturate; floats are kept.
void tomographyInterpolateRow(int pixelType, void* dst, const void* src, const vec2<double>* positions,
                              int64_t count, int64_t pixelCount, vec2<double> shift, int64_t rowLength);

class TomographySection;

// The section as a sequence image document of one frame and one z slice, which an ordinary
// image window shows, saves, exports and copies: the section's width and rows, pixel type and
// channels, drawn at its binning (each binned row `rowsPerPlane` pixels tall without tilt), its
// y-ratio, its calibration (µm per pixel along the line, the rows' height over the columns'
// width, the source's scale-bar length), the section's title, and its pixels in frame 0. The first fill
// sets the document up; later ones keep its display settings (the user's) and only reallocate
// when the layout changed. 0, 256 for a section without pixels, or the set-up's status.
statusT tomographyFillImage(const TomographySection& section, SeqImageOnDisk& image);

class TomographySection {
public:
    int32_t rowsPerPlane = 4;
    double pitchDegrees = 0;

    // Sets up the geometry for the line p0 → p1 (binned source pixels): 256 when the source has
    // fewer than two planes and frames or when the line is shorter than a quarter pixel.
    statusT prepare(const TomographySource& src, vec2<double> p0, vec2<double> p1);
    // prepare, then samples every row of every channel into `data` (channel after channel, row
    // after row, `width` pixels of the source's type each). 256, -108 or 0.
    statusT resample(SeqImageOnDisk* source, vec2<double> p0, vec2<double> p1);

    bool zMode = false;
    bool tilted = false;
    int32_t width = 0;       // samples along the line
    int32_t rows = 0;        // binned output rows
    vec2<int> binning{1, 1}; // of the section image
    vec2<double> edgeTop[2], edgeBottom[2];
    TomographyRowRamp shiftX, shiftY;
    double umPerPixel = 0;   // horizontal scale of the section
    double rowSize = 0;      // vertical size per binned row
    int32_t aspect = -1;     // y-ratio in percent, -1 keep
    // The source is calibrated (µm per pixel): so is the section, at umPerPixel along the line.
    bool calibrated = false;
    // A binned row's height over a column's width, unrounded (1 while the z interval is unknown).
    double rowAspect = 1.0;
    float scaleLength = 100.0f;
    QString title;
    std::vector<uint8_t> data;
    int64_t channels = 1;
    int pixelType = 2;

    // The band of the current plane in unbinned section pixels: rows [first, last).
    vec2<int64_t> currentPlaneBand(const TomographySource& src) const;

private:
    int64_t rowsPerSourcePlane() const { return tilted ? rowsPerPlane : 1; }
};
