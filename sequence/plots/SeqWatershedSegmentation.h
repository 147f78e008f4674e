#pragma once
// Watershed segmentation of a sequence image's ROIs in the frame on display: every ROI's pixels
// are split into watershed particles, the particles with enough bright pixels are kept, and the
// results feed the window's histograms of particle means and sizes, its size-against-mean
// scatter, the hover histogram of one particle and the overlay drawn over the image. Everything
// here works without a display; the window shows it.

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "plot/graphHistogram.h"
#include "core/matT.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One ROI's result.
struct WatershedSegmentationResultRoi {
    struct Pixel {
        int32_t x = 0, y = 0;   // relative to the ROI rectangle's origin, in frame pixels
        double value = 0;
    };
    struct Particle {
        int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
        double mean = 0, minValue = 0, maxValue = 0;
        std::vector<Pixel> pixels;   // flood order
    };
    int32_t measure = 0;   // what the histogram fill reads: 0 mean, 1 size
    std::vector<std::unique_ptr<Particle>> particles;
    matT<unsigned char> lines;   // watershed lines over the ROI's rectangle
};

// What one ROI's particle step reads and where it writes.
struct WatershedParticleRequest {
    WatershedSegmentationResultRoi* result = nullptr;
    int64_t minPixN = 0;
    matT<float> plane;   // the ROI's values over its rectangle, 0 outside the ROI
    double minIntensity = 0;
    bool cutAboveDisplayRange = false;
};

// Segments the request's plane and keeps, per basin, the pixels at or above the minimum
// intensity when there are at least minPixN of them. Basins are worked in parallel; the
// particle order is the order in which they finish. 0, or the watershed's status (the result is
// left without particles then).
statusT seqWatershedParticles(WatershedParticleRequest& request);

// The window's settings and results, free of widgets.
class SeqWatershedSegmentation {
public:
    struct Series {
        std::vector<double> x, y;   // mean intensity, pixel count
        int64_t roi = -1;           // the ROI whose particles these are (its colour)
    };

    explicit SeqWatershedSegmentation(SeqImage* seq);

    // What a pass segments: the values display mode `mode` shows in plane `plane` (-1: the
    // stored counts of channel `plane`), and the display range in use there.
    struct ShownPlane {
        int mode = -1;
        int32_t plane = 0;
        double displayMin = 0, displayMax = 0;
    };
    // The plane on display for the side panel's channel `channel` (the only plane of a one-plane
    // display), with the range the display draws it with now.
    ShownPlane shownPlane(int32_t channel) const;

    // The stored settings (created with their defaults when missing). The minimum intensity
    // starts from the display minimum in use for `channel` (shownPlane).
    void loadSettings(int32_t channel);
    // "Watershed_minIntensity", "Watershed_minPixN" and "Watershed_cutAboveDisplayRange".
    void storeSettings() const;
    void storeDisplaySettings() const;

    // One pass over all ROIs in the current frame, in the values the display shows for the side
    // panel's channel `channel` (shownPlane); an image without ROIs gets one covering its first
    // sub-region first. Colours and scatter series follow.
    void analyze(int32_t channel);

    // Fills histogram `which` (0 means, 1 sizes): one data set per result, no integer bins.
    void fillHistogram(graph::Histogram& h, int32_t which);
    // The hovered particle's pixel values into `h` (its bin count kept): false when the particle
    // has no value range (then nothing is counted and no bins are shown).
    static bool fillParticleHistogram(graph::Histogram& h, const WatershedSegmentationResultRoi::Particle& p);

    // The particle of ROI `roi` holding pixel (x, y) relative to the ROI's rectangle; -1 none.
    int32_t particleAt(int32_t roi, int32_t x, int32_t y) const;
    // The pixel under a view position: (trunc(mx 100 / m - ox), trunc(my 10000 / (m r) - oy)).
    static vec2<int> hoverPixel(double mx, double my, double magnification, double yRatio, vec2<int> roiOrigin);
    // Sets the hover; true when it changed.
    bool setHover(int32_t roi, int32_t particle);
    void clearHover() { roiOfMouse = particleOfMouse = -1; }
    // The view rectangle to redraw around particle (roi, particle).
    rectT<double> highlightRect(int32_t roi, int32_t particle, vec2<int> roiOrigin, double magnification,
                                double yRatio) const;

    // The overlay as filled rectangles in image pixels (unbinned) with their colour index:
    // 0 the mark colour, 1 the highlighted particle, 2 a watershed line. Nothing unless the
    // result count equals the ROI count and is above 0.
    struct OverlayRect {
        rectT<double> r;
        int kind = 0;
    };
    std::vector<OverlayRect> overlay(vec2<double> offset) const;
    // Image point to view point by source and destination rectangles (normalised first).
    static vec2<double> mapPoint(vec2<double> p, rectT<double> source, rectT<double> dest);

    // The ROI colours of the series (the image's list, red 61440 past its end).
    RGBColor seriesColour(int64_t roi) const;

    SeqImage* img;
    std::vector<std::unique_ptr<WatershedSegmentationResultRoi>> result;
    std::vector<Series> scatter;
    double minIntensity = 0;
    int64_t minPixN = 5;
    bool cutAboveDisplayRange = false;
    bool showBoundary = false;
    RGBColor markColour{0xFFFF, 0, 0};
    double markAlpha = 0.3;
    int32_t roiOfMouse = -1;
    int32_t particleOfMouse = -1;
    rectT<double> prevInvalidatedRect{0, 0, 0, 0};
};

// The key prefix of histogram `which`: "Watershed_histoIntensity_" for 0, else
// "Watershed_histoSize_".
QString seqWatershedPrefPrefix(int32_t which);
