// Axes: the range model, the ticks and labels, the title and the scale bar.
#pragma once

#include "plot/graph.h"

#include <vector>

namespace graph {

// Maps f to toStart + (f − fromStart) × toLength / fromLength (toStart when
// fromLength is 0).
struct LinearMap {
    double fromStart = 0, fromLength = 1, toStart = 0, toLength = 1;
    double map(double f) const { return fromLength == 0 ? toStart : toStart + (f - fromStart) * toLength / fromLength; }
    // The inverse: fromStart + (c − toStart) × fromLength / toLength.
    double unmap(double c) const { return toLength == 0 ? fromStart : fromStart + (c - toStart) * fromLength / toLength; }
};

class DrawingElement : public GraphElement {
public:
    explicit DrawingElement(Graph* g) : GraphElement(g) {}
};

// One tick as the tick loop yields it.
struct TickMark {
    double value;  // 0 for a value within 1 % of a step of zero
    bool withUnit; // the last tick of the range
};

class Axis : public GraphElement {
public:
    class Label : public Text {
    public:
        explicit Label(Graph* g) : Text(g) {}
    };

    class Bar : public DrawingElement {
    public:
        double positionX = 0.1, positionY = 0.1;
        Axis* axis;
        // The bar's length as a fraction of the axis span; -1 until chosen.
        double fraction = -1;
        Bar(Graph* g, Axis* owner);
        void draw(const rectT<double>& area);
        // The bar's label text ("%.3g" of its length, the unit after a space).
        QString labelText() const;
    };

    double linePosition = 0;
    bool lowSide = true;
    // Index grid: index = indexOrigin + (value − valueOrigin) × indexCount / valueSpan.
    int64_t indexOrigin = 0;
    int64_t indexCount = 1;
    double valueOrigin = 0;
    double valueSpan = 1;
    double start = 0;
    double length = 0;
    double pixelStart = 0;
    double pixelLength = 100;
    double fractionStart = 0, fractionEnd = 1;
    bool visible = true;
    bool mouseInside = false;
    void* trackingArea = nullptr; // the view's tracking record; not owned
    bool ticksShown = true;
    int32_t intervals = 3;
    double lowerLimit = -1e30, upperLimit = 1e30;
    double optimalRange[2] = {0, 0};
    Text tickText;
    Text unit;
    QString igorName;
    bool barMode = false;
    Bar bar;
    Label label;

    // `attrs`, when given, is added to the attributes of the axis, its tick
    // labels, unit and title (not the bar).
    Axis(Graph* g, const TextAttributes* attrs);
    ~Axis() override;

    // Sets the shown range from first and last value, clamped into the limits,
    // then tells every plot of the graph.
    void setRange(const double range[2]);
    void setRange(double first, double last)
    {
        const double r[2] = {first, last};
        setRange(r);
    }
    // Draws the axis, or only computes the rectangle it covers.
    rectT<double> draw(bool measureOnly);

    virtual void appendLine(Path* path) = 0;
    virtual rectT<double> drawTick(Path* path, bool measureOnly, bool withUnit, double value) = 0;
    virtual rectT<double> drawLabel(const rectT<double>& ticks, bool measureOnly) = 0;
    virtual rectT<double> lineStrip() = 0;
    virtual rectT<double> hitArea() = 0;
    virtual bool isHorizontal() const = 0;
    virtual LinearMap lineMap() = 0;

    // The ticks of the shown range, in drawing order.
    std::vector<TickMark> ticks() const;
    // Tick label text of a value (direction-specific).
    virtual QString tickLabel(double value, bool withUnit) const = 0;

    // View coordinate of a value along the axis and back.
    double pixelOf(double v) const { return length == 0 ? pixelStart : pixelStart + (v - start) * pixelLength / length; }
    double valueAt(double p) const { return pixelLength == 0 ? start : start + (p - pixelStart) * length / pixelLength; }
    // Calibrated value of a sample index on the index grid.
    double indexValue(double index) const
    {
        return indexCount == 0 ? valueOrigin : valueOrigin + (index - indexOrigin) * valueSpan / indexCount;
    }
    // The line coordinate: lineMap applied to linePosition.
    double lineCoordinate() { return lineMap().map(linePosition); }
    // Third of the tick-label point size: the tick length.
    double tickLength() const { return tickText.attributes.pointSize / 3.0; }
};

class AxisX : public Axis {
public:
    AxisX(Graph* g, const TextAttributes* attrs) : Axis(g, attrs) {}
    void appendLine(Path* path) override;
    rectT<double> drawTick(Path* path, bool measureOnly, bool withUnit, double value) override;
    rectT<double> drawLabel(const rectT<double>& ticks, bool measureOnly) override;
    rectT<double> lineStrip() override;
    rectT<double> hitArea() override;
    bool isHorizontal() const override { return true; }
    LinearMap lineMap() override;
    QString tickLabel(double value, bool withUnit) const override;
};

class AxisY : public Axis {
public:
    AxisY(Graph* g, const TextAttributes* attrs) : Axis(g, attrs) {}
    void appendLine(Path* path) override;
    rectT<double> drawTick(Path* path, bool measureOnly, bool withUnit, double value) override;
    rectT<double> drawLabel(const rectT<double>& ticks, bool measureOnly) override;
    rectT<double> lineStrip() override;
    rectT<double> hitArea() override;
    bool isHorizontal() const override { return false; }
    LinearMap lineMap() override;
    QString tickLabel(double value, bool withUnit) const override;
    // The title text: "title [unit]", the title, "[unit]" or "".
    QString titleText() const;
};

} // namespace graph
