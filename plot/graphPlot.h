// The plot base: a data series tied to one x and one y axis of its graph, with
// colours, style, line width and the curve fits of its data sets.
#pragma once

#include "plot/graph.h"
#include "core/arrayT.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace graph {

class Plot : public GraphElement {
public:
    // One fitted data set.
    struct Fit {
        bool ok = false;
        double params[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        double rms = 0;
    };

    Axis* xAxis;
    Axis* yAxis;
    // Colour of data set (or segment) i; empty means none.
    std::vector<Color> colors;
    // 0 line, 1 dots, 2 bars, 3 steps (XY plots).
    int32_t style = 0;
    double barGroupSpacing = 0.0;
    double barGapFraction = 0.05;
    // 0 none, 1 single exponential, 2 double exponential, 3 single exponential
    // without offset, 4 double exponential without offset, 5 gaussian,
    // 6 double gaussian.
    int32_t fitType = 0;
    bool fitPending = true;
    double fitRange[2] = {0, 0};
    refsT<Fit> fits;

    // Arguments in the order graph, y axis, x axis; a null axis is the graph's
    // first axis of that direction (created when the graph has none).
    Plot(Graph* g, Axis* y = nullptr, Axis* x = nullptr);
    ~Plot() override;

    virtual void axisChanged(Axis* axis);
    virtual void updateDataRange(bool restart);
    // Applies the axis's optimalRange when the axis is this plot's.
    virtual void optimizeAxis(Axis* axis);
    virtual bool hasLineWidth();
    virtual void setFitRange(double from, double to);
    virtual bool isFitValid(int64_t i);
    // Readable fit text; null (isNull) when fitType is 0.
    virtual QString fitText();
    virtual bool isEmpty() = 0;
    virtual void clearData() = 0;
    virtual void drawBackground();
    // Refits when a fit is pending and has the view rebuild its info box.
    virtual void draw();
    // Status: 270 (not supported) in the base.
    virtual int64_t exportToIgor(int plotIndex, int* counter);
    virtual int64_t exportToR(const QString& name, bool first);
    virtual QString csvText();
    // Distance (> 0) of the data under the mouse; -1 for no hit.
    virtual double hitTest();
    virtual void drawHover();
    virtual void showHoverInfo(PlacardT* placard);
    virtual QString infoText();
    virtual void fit();
    // Appends the seven fit items to `submenu` (tags = fit type codes).
    virtual void fitMenu(MenuSpec* menu, MenuSpec* submenu);
    // Codes above 6 are ignored; otherwise stores the type, refits and redraws.
    virtual void setFitType(int type);
    // An item of the plot's fit menu was chosen (the item's tag): the base takes it as the fit
    // type (setFitType); plots with items of their own answer them here.
    virtual void menuCommand(int tag);

    // Tab-separated fit text for the pasteboard; null when fitType is 0.
    QString fitTextTabbed();

    // Colour of data set i: the colour list's entry i, else entry 0, else the
    // text-colour override, else the text colour on screen and black elsewhere.
    Color setColor(int64_t i) const;

    // Short name of a fit type for "fit error (%s)".
    static const char* fitShortName(int type);
    static const char* fitMenuTitle(int type);
};

// One horizontal belt of segments whose widths are proportional to `values`.
class PlotBelt : public Plot {
public:
    heapT<double> values;

    using Plot::Plot;
    ~PlotBelt() override;
    bool isEmpty() override;
    void clearData() override;
    void draw() override;
    // The segment rectangles as drawn (x, y, w, h), for tests and the view.
    std::vector<rectT<double>> segments() const;
};

} // namespace graph
