#pragma once
// Drawing the event marks of a record over a plot: comment marks in colour 0, list marks in the
// colour of their kind (pale when skipped), the mark under the mouse last, brightened and with
// its handles.

#include "ephys/data/EventMarkOps.h"

class QMenu;
class QPainter;

void drawEventMarks(QPainter* painter, const ElOp::EventMarks* marks, const rectT<double>& rect, double t0, double t1);
// One arrow at time t; `selected` strokes its seven handles.
void drawOneMark(QPainter* painter, const EventMarkShape& shape, bool selected, double t);

// The context menu over a mark (after beginMarkDrag hit it): emptied, then the one item
// "color..." (tag 9999), which opens the colour picker on the colour of the mark's kind.
void markContextMenu(QMenu* menu);
// Runs a chosen item of that menu with the platform's colour picker. False for another tag.
bool runMarkMenuCommand(int tag);
