#pragma once
// The line intensity profile of an image: the pixel values along a straight line drawn on the
// current frame, averaged over a band of adjustable width, one curve per channel shown; and its
// plot, which marks the start and end of the line and adds the "dendrite shape" fit (a uniformly
// bright circular section seen through a gaussian point-spread function, on a background).

#include "core/geometry.h"
#include "plot/plotXY.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class SeqImageOnDisk;

// A line in binned image pixels: start and end.
struct ProfileLine {
    vec2<double> start{0, 0}, end{0, 0};
};

// Samples along the line: about one per pixel of its longer axis (truncated); 0 for a line
// shorter than a pixel both ways.
int64_t profileSampleCount(const ProfileLine& line);

// The band-averaged profile of a frame of w × h pixels at `origin` (the line is in image pixels,
// the frame's pixels are read at frame-local positions): for each sample the bilinear value at
// start + i × (end − start) / N on each of the band's parallel lines, weighted so that the
// band's weights add up to 1. `value` reads a frame-local pixel; pixels outside the frame read 0.
std::vector<double> profileSamples(const ProfileLine& line, double width, vec2<double> origin, int64_t w, int64_t h,
                                   const std::function<double(int64_t x, int64_t y)>& value);

// The line's length in the profile's unit: "µm" with a positive pixel size (µm per unbinned
// pixel), else "pix"; binning scales each axis.
double profileLength(const ProfileLine& line, vec2<int> binning, double pixelSizeUm, QString* unit);

// The colour of the knob on the image and of the start and end circles on the plot.
graph::Color profileKnobColor();

// One channel's curve of the profile.
class IntensityPlot : public graph::PlotY<double> {
public:
    static constexpr int kDendriteFit = 2000;

    bool fitDone = false;
    bool fitError = false;
    double theta = 0, R = 0, y0 = 0;
    double Rxy = 0, S = 0, back = 0;

    // Asks for the point-spread function and background of the dendrite fit (the three
    // preferences) for `plot`: true when accepted. Installed by the window layer; without one
    // the preferences are taken as they stand.
    static std::function<bool(IntensityPlot* plot)>& dendriteDialog();

    using graph::PlotY<double>::PlotY;
    ~IntensityPlot() override;

    bool isFitValid(int64_t i) override;
    QString fitText() override;
    void draw() override;
    void fit() override;
    void fitMenu(graph::MenuSpec* menu, graph::MenuSpec* submenu) override;
    void setFitType(int type) override;
    int64_t evaluateFit(int64_t set, const heapT<double>& xs, refsT<heapT<double>>& curves) override;

    // Copies the three preferences into Rxy, S and back (each written with its default when
    // missing: "fitToAStructureModel_Rxy" 0, "fitToAStructureModel_S" 3,
    // "fitToAStructureModel_back" 0).
    void takeDendritePreferences();
    // The dendrite fit of data set 0: fitDone and the parameters on success, fitError otherwise;
    // fewer than three points leave everything as it was. The fit runs on the main thread, so its
    // iterations are capped (a fit that does not settle within them is a fit error).
    void fitDendrite();
    static int& dendriteFitMaxIterations();
};

// Loads the profile of the image's current frame along the line into the graph: one
// IntensityPlot per channel shown (Merge leaves out the channels switched off; made when missing, surplus ones and their y axes deleted),
// coloured by the channel's colour table, each y axis given the channel's display range while it
// has none, the x axis calibrated in µm or pixels over the line's length. False without an
// image.
bool loadIntensityProfile(graph::Graph& graph, SeqImageOnDisk* image, const ProfileLine& line, double width);
