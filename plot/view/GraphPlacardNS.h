// The small text placard of a graph view that shows the hovered data point. It
// draws itself in the view's drawing (screen only).
#pragma once

#include "plot/graphPrimitives.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class GraphicsContextNS;

class GraphPlacardNS : public graph::PlacardT {
public:
    explicit GraphPlacardNS(QWidget* view) : view_(view) {}

    vec2<double> sizeWithText(const QString& text, bool italic) override;
    void setText(const QString& text, const vec2<double>& pos, bool italic) override;
    void hide() override;
    void draw(GraphicsContextNS& ctx);

    bool isShown() const { return shown_; }
    const QString& text() const { return text_; }
    vec2<double> position() const { return pos_; }

private:
    QPointer<QWidget> view_;
    QString text_;
    vec2<double> pos_{0, 0};
    bool italic_ = false;
    bool shown_ = false;
};
