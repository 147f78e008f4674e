#pragma once
// A graph canvas that keeps the strokes drawn on it, each with the colour it was drawn in, and
// draws nothing else: for tests of drawing hooks (a graph delegate's pre and post drawing).
#include "plot/graphPrimitives.h"

#include <utility>
#include <vector>

class StrokeCanvas : public graph::Canvas {
public:
    std::vector<std::pair<graph::Color, graph::Path>> strokes;
    graph::Color current;
    bool drawsToScreen() const override { return false; }
    void save() override {}
    void restore() override {}
    void clipRect(const rectT<double>&) override {}
    void setColor(const graph::Color& c) override { current = c; }
    void stroke(const graph::Path& p) override { strokes.emplace_back(current, p); }
    void fill(const graph::Path&) override {}
    void drawText(const QString&, const vec2<double>&, const graph::TextAttributes&) override {}
    void translate(double, double) override {}
    void rotate(double) override {}
    void setAntialias(bool) override {}
    void setBlend(Blend) override {}
    void drawBitmap(const rectT<double>&, int, int, int, int64_t, const unsigned char*, const std::vector<uint32_t>*,
                    bool) override
    {
    }
};
