#pragma once
// The plots of the external lifetime graph: a histogram over bins with the plot library's
// exponential fits, and three lifetime-specific behaviours: a fit range shared by every plot of
// the graph (unless the user asks for separate ranges), a fit menu whose exponential items also
// choose the program's lifetime method, and bounds that keep every fitted decay physical
// (amplitudes and offset never negative, rates never positive).

#include "plot/plotXY.h"

#include <cstdint>
#include <functional>
#include <vector>

class BioImage;

class FitPlot : public graph::PlotY<double> {
public:
    // The tag of the menu item "separate fit range".
    static constexpr int kSeparateFitRangeTag = 100;

    FitPlot(graph::Graph* g, graph::Axis* y, graph::Axis* x, BioImage* owner);
    ~FitPlot() override;

    // Set: a fit range given to this plot goes to every plot of the graph, each fitted again
    // ("FlimFitNotSeparateFitRange").
    bool sharedFitRange = false;
    // The image whose histogram the plot shows; not owned.
    BioImage* owner = nullptr;
    // Called with 1 or 4 when an exponential fit (or none) is chosen in the menu: the side
    // panel's lifetime method takes it.
    std::function<void(int32_t method)> methodChosen;

    void setFitRange(double from, double to) override;
    // The base's fit items, then "separate fit range" (checked while ranges are separate).
    void fitMenu(graph::MenuSpec* menu, graph::MenuSpec* submenu) override;
    // Tags 0 to 4 set the fit type without a refit and choose the lifetime method; tag 100
    // switches the sharing for every plot of the graph; others are the base's.
    void menuCommand(int tag) override;
    // Lower and upper bounds and scales of the exponential fits' parameters.
    void fitBoundsHook(const std::vector<double>& x, const std::vector<double>& y, int64_t m,
                       std::vector<double>& params, std::vector<double>& lower, std::vector<double>& upper,
                       std::vector<double>& scales) override;
};

// The bounds of the exponential fit types 1 to 4 for the starting parameters `params` (offset
// first for types 1 and 2, then amplitude and rate of each term): five entries each, the offset's
// (types 1 and 2) then two terms' whatever the type.
void flimFitParameterLimits(int fitType, const std::vector<double>& params, std::vector<double>& lower,
                            std::vector<double>& upper, std::vector<double>& scales);

// "FlimFitNotSeparateFitRange": whether new plots share their fit range (0, written back, when
// missing).
bool flimFitRangeShared();
