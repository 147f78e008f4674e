#pragma once
// Paints a detector's overlay shapes (eventDetectOverlayShapes.h) into a plot view: the excluded
// segments filled light blue, the dashed threshold and baseline lines, the peak triangles, the
// span bars and the rate bars, each in its set's colour. The selected event's marks take the
// background colour while `blinkHidden` is set (the blink phase, on the screen only), so that
// they blink. Main thread only.

#include <QColor>

class QPainter;
struct EventOverlayShapes;

void paintEventOverlayShapes(QPainter& p, const EventOverlayShapes& shapes, bool blinkHidden, const QColor& background);
