// Histogram plot: values counted into equal bins over the shown range of the x axis, one
// histogram per data set, optionally normalised and cumulative. The owner resets it for a number
// of data sets, feeds values and turns the counts into plot data with updatePlot.
//
// A shown range of no length (or not finite) gives no bins, and values that are not finite
// numbers are left out of the counts and the statistics: neither can make a bin index.
#pragma once

#include "plot/plotXY.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace graph {

class Histogram : public PlotXY<double, double> {
public:
    // Per data set: sum, count and sum of squares of every finite value fed.
    struct Stat {
        double sum = 0;
        int64_t n = 0;
        double sum2 = 0;
    };

    refsT<heapT<long>> counts;
    bool integerBins = false;
    std::vector<Stat> stats;
    vec2<double> valueRange{0, 0};
    double binOrigin = 0;
    double binSpan = 1.0;
    int64_t binOffset = 0;
    int64_t binScale = 1;
    int64_t binCount = 10;
    double binWidth = 1.0;
    bool firstValue = true;
    bool normalize = false;
    bool cumulative = false;
    // What the bin-count field ("window#") shows.
    int64_t fieldValue = 10;
    // The owner's recount (the graph view reloading its data); none: nothing.
    std::function<void()> reloadData;

    explicit Histogram(Graph* g);
    ~Histogram() override;

    // n empty data sets; the bin width is kept within 1e-4 to 0.5 of the x axis's shown span
    // (rounded up to whole numbers with integer bins) and sets the bin count.
    void reset(int64_t n, bool integerBinsFlag);
    // Bin floor((v - origin) / width), the last bin closed at its upper edge (numpy.histogram's
    // bins); a value outside the bins still enters the statistics.
    void addValue(int64_t set, double v);
    void updatePlot();

    // The bin-count field changed: the count kept within 2 to 10000 (values below 3 give 2), the
    // width from the span and the value entered, then a recount.
    void binCountEntered(int64_t v);
    // Menu tags 200 normalize and 201 cumulative (others: the fit choice), then a recount.
    void menuAction(int tag);
    // The view's menu items (fits and the two switches) reach menuAction.
    void menuCommand(int tag) override;
    void axisChanged(Axis* axis) override;
    // x: the values fed (all equal: from the value over two bins of the width in use); y: the data.
    void optimizeAxis(Axis* axis) override;
    void fitMenu(MenuSpec* menu, MenuSpec* submenu) override;
    // The population standard deviation of data set 0; 0 without values.
    double standardDeviation() const;

private:
    double span() const;
    void limitWidth();
    void recount();
};

} // namespace graph
