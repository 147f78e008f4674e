// The graph model: one plot area with its x and y axes, plots and title.
// Owned by the view that shows it; used on the main thread only.
#pragma once

#include "plot/graphPrimitives.h"
#include "core/refsT.h"

#include <QString>

#include <cstdint>
#include <memory>

class QObject;

namespace graph {

class Graph;
class Axis;
class Plot;

// Base of every part of a graph: the owning graph, text attributes
// ("Helvetica" 9 points by default) and a line width (1.0).
class GraphElement {
public:
    Graph* graph;
    TextAttributes attributes;
    double lineWidth = 1.0;

    explicit GraphElement(Graph* g);
    virtual ~GraphElement();
    GraphElement(const GraphElement&) = delete;
    GraphElement& operator=(const GraphElement&) = delete;

    // A control action forwarded by the view; ignored by default.
    virtual void graphElementAction(QObject* sender);

    // The view of the owning graph (null without one).
    GraphHost* view() const;

    // The attributes with the default colour added when they carry none.
    TextAttributes drawingAttributes() const;
};

class Text : public GraphElement {
public:
    QString text;
    bool shown = true;

    explicit Text(Graph* g) : GraphElement(g) {}

    // Size of the text as drawn (0, 0 when empty); replaces the text first
    // when newText is given.
    vec2<double> textSize(const QString* newText = nullptr);
    // Draws the text with its lower-left corner at `point` (nothing when empty).
    void drawAt(const vec2<double>& point, const QString* newText = nullptr);
};

class Graph : public GraphElement {
public:
    // The title: "Helvetica" 10 points, drawn centred at the top of the view.
    class Title : public Text {
    public:
        explicit Title(Graph* g);
        void draw(const QString* newText = nullptr);
    };

    GraphHost* hostView;
    // Left, top, right, bottom distances between the view bounds and the plot area.
    double margins[4] = {2.0, 2.0, 2.0, 2.0};
    Title title;
    bool measureWidthMode = false;
    refsT<Plot> plots;
    refsT<Axis> xAxes;
    refsT<Axis> yAxes;
    bool stackAxes = true;
    int64_t pointedPlot = -1;

    // A new graph has one x axis, one y axis and one empty PlotY<double>.
    explicit Graph(GraphHost* view);
    ~Graph() override;

    Axis* addAxisX();
    Axis* addAxisY();
    // The first axis of a direction, created when there is none.
    Axis* firstXAxis();
    Axis* firstYAxis();

    // Appends a plot that the caller made on this graph; the graph owns it from
    // then on (also when it cannot be kept: it is then deleted and false returned).
    bool appendPlot(Plot* p);
    // Deletes every plot, last first.
    void deleteAllPlots();

    // The plot area in view coordinates.
    rectT<double> viewBounds() const;
    // Lays out all axes around the plot area; run before every drawing.
    void adjustAxesLocation();
    void graphElementAction(QObject* sender) override;
    // Finds the plot under the mouse and lets it show its point in the
    // placard, or hides the placard.
    void showPointedPlotInfo(PlacardT* box);

    // How many tracking-area refreshes the layout has scheduled (for tests).
    int64_t trackingRefreshesScheduled = 0;

private:
    // Cleared when the graph goes, so that a queued refresh does nothing.
    std::shared_ptr<Graph*> alive_;
};

// Appends an object allocated by the caller to an owning list; false (and the
// object deleted) when the list cannot grow.
template <class T>
bool appendOwned(refsT<T>& list, T* p)
{
    const int64_t n = list.plist.count();
    if (list.plist.resize(n + 1, false) != 0) {
        delete p;
        return false;
    }
    *list.plist.elementAt(n) = p;
    return true;
}

// Makes the Igor Pro data folder of an export (see igorTimeStampedFolder of the
// Igor bridge); subName may be null.
int64_t igorTimeStampedFolder(const QString& folder, const QString* subName);

} // namespace graph
