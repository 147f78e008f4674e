#pragma once
// The stage map as a widget: paints what the map draws (its points have y growing upwards, so
// the widget turns them over) and hands it the mouse. The size field follows each redraw.

#include "devices/StageView.h"

#include <QWidget>

class QLabel;

class StageViewWidget : public QWidget {
public:
    // The map stays the caller's; its bounds follow the widget's size.
    StageViewWidget(StageView* map, QLabel* sizeText = nullptr, QWidget* parent = nullptr);
    StageView* map() const { return map_; }
    // A point of the map in widget coordinates and back.
    QPointF toWidget(vec2<double> p) const;
    vec2<double> toMap(const QPointF& p) const;
    // Redraws this map and the maps it leads to (the controller's updateStageViews).
    void setNeedsDisplayRecurs();
    StageViewWidget* zoominWidget = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    StageView* map_;
    QLabel* sizeText_;
};
