#pragma once
// The colour-table belt: a colour table shown as a vertical belt of 256 rows, with handles for
// the display range (the values mapped to the first and the last colour) and the two belt ends
// standing for the range of values the belt covers (the LUT range). Dragging a display handle
// changes the contrast; dragging a belt end widens or narrows the range shown.
//
// This is the belt's geometry and mouse logic; the view draws it.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <functional>

class LutBelt {
public:
    virtual ~LutBelt() = default;

    vec2<double> lutRange{0, 255};
    // The view's bounds (view coordinates, y downwards).
    rectT<double> bounds{0, 0, 40, 280};
    bool trackSw = false;
    bool isMax = false, isMin = false, isLutMax = false, isLutMin = false;
    double initialLutVal = 0;
    vec2<double> lutrange0{0, 255};
    double orgY = 0;
    double orgVal = 0;
    // Called after each drag step on a display handle, and at every release.
    std::function<void()> changing;
    std::function<void()> mouseUpDone;

    virtual vec2<double> dispRange() const { return dispRange_; }
    void setDispRange(vec2<double> r)
    {
        setDispMin(r.x);
        setDispMax(r.y);
    }
    // One end of the display range: 0 here; a subclass may refuse (non-zero).
    virtual statusT setDispMax(double v);
    virtual statusT setDispMin(double v);
    virtual bool inverted() const { return false; }

    // The belt: 15 wide, 256 high, 10 below the top of the bounds.
    rectT<double> beltFrame() const;
    double beltMaxY() const;  // y of the display-maximum line
    double beltMinY() const;
    // Value to belt row (0 to 255, NaN: 0) and back.
    double val2lut(double v) const;
    double lut2val(double l) const;
    // The colour index of row i (0 at the bottom); -1 when the display range has no width.
    int rowColour(int i) const;

    // Sets one drag flag (or none) for a point; true when a handle is under it.
    bool mousePosTest(vec2<double> p);
    // The cursor id over a point: 9075 a display handle, 9080 a belt end, 0 none.
    int cursorAt(vec2<double> p);
    bool mouseDown(vec2<double> p);
    // One step of a drag; a belt that stands for a model's record may pass each step on.
    virtual void mouseDragged(vec2<double> p);
    void mouseUp();

protected:
    vec2<double> dispRange_{0, 255};
};
