// The graph model's drawing target on the platform's drawing routine: one canvas
// for the screen, PDF, printing and images, in the view's y-up coordinates.
#pragma once

#include "plot/graphPrimitives.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>

class GraphicsContextNS;

class GraphCanvasNS : public graph::Canvas {
public:
    explicit GraphCanvasNS(GraphicsContextNS& ctx);

    bool drawsToScreen() const override;
    // The desktop palette's window text, as the program's other windows write on the screen.
    graph::Color screenTextColor() const override;
    void save() override;
    void restore() override;
    void clipRect(const rectT<double>& r) override;
    void setColor(const graph::Color& c) override;
    void stroke(const graph::Path& p) override;
    void fill(const graph::Path& p) override;
    void drawText(const QString& text, const vec2<double>& pt, const graph::TextAttributes& attrs) override;
    void translate(double dx, double dy) override;
    void rotate(double degrees) override;
    void setAntialias(bool on) override;
    void setBlend(Blend b) override;
    void drawBitmap(const rectT<double>& dest, int width, int height, int components, int64_t rowBytes,
                    const unsigned char* bytes, const std::vector<uint32_t>* colorTable, bool flip) override;

    GraphicsContextNS& context() { return ctx_; }

private:
    GraphicsContextNS& ctx_;
    QColor color_{Qt::black};
};

// The font of a set of text attributes: the family at the point size, one
// point being one view unit.
QFont graphFont(const graph::TextAttributes& attrs);
QColor toQColor(const graph::Color& c);
QPainterPath toQPainterPath(const graph::Path& p);
// Installs the font measurement of the window system for the graph model.
void installGraphTextMeasurer();
