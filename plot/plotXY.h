// Plots of x/y data sets: each set a y array with an optional x array, optional
// error arrays and one curve fit. Y is the element type of the plotted values,
// X that of the x values. The four instances the program uses are compiled once
// in plotXY.cpp: <double,double>, <long,int>, <double,int>, <unsigned char,double>.
#pragma once

#include "plot/graphPlot.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace graph {

// The point under the mouse, or a level measurement (measure-width mode).
struct PointFinder {
    Plot* owner = nullptr;
    const bool* measureMode = nullptr;
    vec2<double> mouse{0, 0};
    double xMap[4] = {0, 1, 0, 1}; // start, length, pixel start, pixel length
    double yMap[4] = {0, 1, 0, 1};
    bool found = false;
    double best = -1.0;
    double hitX = 0, hitY = 0;
    int64_t hitSet = -1;
    double otherX = 0;
    double segment[4] = {0, 0, 0, 0}; // x1, y1, x2, y2

    static double pix(const double m[4], double v) { return m[1] == 0 ? m[2] : m[2] + (v - m[0]) * m[3] / m[1]; }
    static double val(const double m[4], double p) { return m[3] == 0 ? m[0] : m[0] + (p - m[2]) * m[1] / m[3]; }
};

// Result of collecting the points of one data set for a fit.
struct FitPoints {
    bool ok = false;
    std::vector<double> x, y;
    double x0 = 0;
    int64_t count() const { return static_cast<int64_t>(x.size()); }
};

// Work split of n items over the processors: chunk size max(10000,
// n / (processors × 1.5)), at least one chunk, the last running to the end.
struct ChunkPlan {
    int64_t chunkSize;
    int64_t chunks;
    int64_t begin(int64_t c) const { return c * chunkSize; }
    int64_t end(int64_t c, int64_t n) const { return c == chunks - 1 ? n : (c + 1) * chunkSize; }
};
ChunkPlan chunkPlan(int64_t n, int processors);
// The CPUs the process may run on (qvUsableCpuCount), read on each call.
int processorCount();

template <class Y, class X>
class PlotXY : public Plot {
public:
    refsT<heapT<Y>> yData;
    refsT<heapT<X>> xData;
    refsT<heapT<double>> xErrors;
    refsT<heapT<double>> yErrors;
    // Wave names for the Igor export; empty means none.
    QStringList yNames;
    QStringList xNames;
    PointFinder pointFinder;

    PlotXY(Graph* g, Axis* y = nullptr, Axis* x = nullptr);
    ~PlotXY() override;

    // Appends one data set (nothing when y is empty). x, yErrors and xErrors
    // may be null; an x array of no elements is not kept. rescale runs
    // updateDataRange(true).
    void addData(const arrayT<double>& y, const arrayT<X>* x = nullptr, bool rescale = false,
                 const arrayT<double>* yErrorArray = nullptr, const arrayT<double>* xErrorArray = nullptr);
    // Byte plots also take their values as bytes.
    template <class Y2 = Y, class = std::enable_if_t<std::is_same_v<Y2, unsigned char>>>
    void addData(const arrayT<unsigned char>& y, const arrayT<X>* x = nullptr, bool rescale = false,
                 const arrayT<double>* yErrorArray = nullptr, const arrayT<double>* xErrorArray = nullptr)
    {
        addDataBytes(y, x, rescale, yErrorArray, xErrorArray);
    }

    void updateDataRange(bool reset) override;
    bool isEmpty() override;
    void clearData() override;
    void drawBackground() override;
    void draw() override;
    int64_t exportToIgor(int plotIndex, int* counter) override;
    int64_t exportToR(const QString& name, bool first) override;
    QString csvText() override;
    double hitTest() override;
    void drawHover() override;
    void showHoverInfo(PlacardT* placard) override;
    QString infoText() override;
    void fit() override;

    // Fitted curve of a set at xs: curves[0] the whole function, then its
    // components. 0, 256 without a valid fit, 270 for a type outside 1 to 6,
    // -108 when the curve arrays cannot be had.
    virtual int64_t evaluateFit(int64_t set, const heapT<double>& xs, refsT<heapT<double>>& curves);
    // Lets a derived plot give bounds and scales to the exponential fits.
    virtual void fitBoundsHook(const std::vector<double>& x, const std::vector<double>& y, int64_t m,
                               std::vector<double>& params, std::vector<double>& lower, std::vector<double>& upper,
                               std::vector<double>& scales);
    // Start width of the gaussian fits; NaN for none.
    virtual double gaussianWidthHint();

    // Points of set `set` drawn with x array `xSet`.
    int64_t pointCount(int64_t set, int64_t xSet) const;

    // The drawing list of one set (empty when it has no points). A missing
    // colour is the set's own; a negative or NaN line width the plot's. Reads
    // the plot only: may run on any thread.
    DrawingList deferredDraw(int64_t set, int64_t xSet, std::optional<Color> color, double lineWidth) const;
    // Draws a list into the current canvas, clipped to the plot's axes.
    void drawResults(const DrawingList& list) const;

    void fitDataSet(int64_t set, int64_t xSet);
    FitPoints collectFitPoints(int64_t set, int64_t xSet, bool shift);
    void hitTestDataSet(int64_t set, int64_t xSet);

    // Value k of set i's y array, of x array xi, as doubles.
    double yValue(int64_t set, int64_t k) const { return double(yData.elementAt(set)->data()[k]); }
    // x array used by set i (xData[i] when present, else xData[0]); null without one.
    const heapT<X>* xArrayOf(int64_t xSet) const;
    bool setHasX(int64_t xSet) const;
    int64_t xSetOf(int64_t set) const { return xData.count() > set ? set : 0; }

protected:
    void addDataBytes(const arrayT<unsigned char>& y, const arrayT<X>* x, bool rescale,
                      const arrayT<double>* yErrorArray, const arrayT<double>* xErrorArray);
    template <class S>
    void addDataImpl(const arrayT<S>& y, const arrayT<X>* x, bool rescale, const arrayT<double>* yErrorArray,
                     const arrayT<double>* xErrorArray);
};

template <class T>
class PlotY : public PlotXY<T, int> {
public:
    using PlotXY<T, int>::PlotXY;
};

extern template class PlotXY<double, double>;
extern template class PlotXY<long, int>;
extern template class PlotXY<double, int>;
extern template class PlotXY<unsigned char, double>;
extern template class PlotY<long>;
extern template class PlotY<double>;

} // namespace graph
