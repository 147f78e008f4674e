#pragma once
// What the side panel's display-range box (the colour-table belt with its limit marks, the
// histogram strip beside it and the range texts) needs of an image: the display record it
// edits, the two display limits set by the image's own rules, the range the belt spans, the
// colour table drawn and whether a window shows the image. Images whose window part keeps the
// record (ImageBase) give it, and so do the camera images, which keep one record per channel
// and are drawn through a display of their own.
//
// Main thread only.

#include "image/core/DispLutRecord.h"
#include "core/qvStatus.h"

#include <memory>

class ColorLut;

class LutBoxImage {
public:
    virtual ~LutBoxImage() = default;
    // A copy of the record the box edits; false when the image has none to show.
    virtual bool lutBoxRecord(DispLutRecord* out) = 0;
    // One display limit, then the range kept in order and apart as the image's range setters
    // do: 0, or 256 when the range had to be adjusted (swapped or separated).
    virtual statusT setLutBoxDispMin(double v) = 0;
    virtual statusT setLutBoxDispMax(double v) = 0;
    // The range the belt spans (the caller keeps it around the display range).
    virtual void setLutBoxLutRange(double low, double high) = 0;
    // The colour table of the record; null draws grey.
    virtual std::shared_ptr<ColorLut> lutBoxColorTable() = 0;
    // A window shows the image: the histogram strip is drawn only then.
    virtual bool lutBoxWindowShown() const = 0;
};
