#pragma once
// SlideTextEdit: the model of the slide text field, a number field that the mouse changes: a
// click and vertical drag steps the number, the scroll wheel steps it, a double click types.
// It holds the stepping rules (whole or fractional values, limits, a fixed step or decade
// steps, an optional list of allowed values, a display format and an optional per-step
// callback). SlideTextEditCore carries out one slide against an abstract text field; the
// platform field (SlideTextEditNS) supplies the adapter.

#include <cstdint>

#include <QString>

#include "ui/controlT.h"
#include "core/cstring.h"
#include "core/geometry.h"

class QWidget;

// Called at every step of a slide instead of the field's action: (field tag, context, value).
using SlideTextEditCallback = void (*)(int64_t tag, void* context, float value);

class SlideTextEdit : public controlT {
public:
    bool integerValues = true; // whole values: shown with "%.0f"; `values` holds int32_t
    bool linearStep = true;    // each step adds `step`
    bool autoStep = true;      // decade stepping (when linearStep is false)
    float step = 1.0f;
    double minValue = -134217727.0; // the smaller of min/max is the lower limit
    double maxValue = 134217727.0;
    int32_t autoStepKind = 10; // 3: 1-2-5 steps, else 1.0-1.1-...-9 steps
    cstring format{int32_t(0)};        // printf format of the shown value; empty: automatic
    int32_t valueCount = 0;    // allowed values; 0 or less: free stepping
    void* values = nullptr;    // ascending int32_t (integerValues) or float values; not owned
    SlideTextEditCallback callback = nullptr;
    void* callbackContext = nullptr; // not owned

    explicit SlideTextEdit(QWidget* field = nullptr) : controlT(field) {}
    ~SlideTextEdit() override = default;

    // Shows the value: with `fmt` when it has characters, else with `format` when set, else as
    // a float.
    void setValue(const QString& fmt, double value);
};

// Configures up to four fields for linear stepping. Byte k of `integerMask` makes field k
// whole-valued; minMax holds four (min, max) pairs; steps and formats one per field (a null
// format leaves the format empty). Null fields are skipped.
void setupSlideTextEdits(SlideTextEdit* const fields[4], int32_t integerMask, const double minMax[8],
                         int32_t valueCount, void* values, SlideTextEditCallback callback,
                         const double steps[4], const QString formats[4], void* callbackContext);
// The same with decade stepping; `kinds01` and `kinds23` hold the autoStepKind of fields 0 and 1
// (2 and 3) in their low and high 32-bit halves.
void setupSlideTextEditsAutostep(SlideTextEdit* const fields[4], int32_t integerMask, int64_t kinds01,
                                 int64_t kinds23, const double minMax[8], int32_t valueCount,
                                 const QString formats[4], void* values, SlideTextEditCallback callback,
                                 void* callbackContext);

// The sliding logic, written once against an abstract text field. The first six operations
// are the text-field adapter; the rest reach the mouse, the cursor and the field's action.
class SlideTextEditCore {
public:
    enum SlideCursor { kCursorUpDown, kCursorUpDownDot };
    enum TrackingEvent { kMouseUp, kMouseDragged };

    virtual void getText(cstring& out) = 0;
    virtual void setText(const char* text) = 0;
    virtual void setSelection(int32_t start, int32_t end) = 0;
    virtual void selectAll() = 0;
    // -1 right, 1 centre, -2 any other alignment.
    virtual int32_t justification() = 0;
    // Width in points of the first n characters.
    virtual int32_t textWidth(const char* text, int32_t n) = 0;
    virtual ~SlideTextEditCore() = default;

    // The field's bounds in screen coordinates (y up).
    virtual rectT<double> screenRect(const rectT<double>& bounds) { return bounds; }
    // The mouse position on the screen (y up).
    virtual vec2<double> mouseLocation() = 0;
    // Waits for the next left-mouse-dragged or left-mouse-up event.
    virtual TrackingEvent nextTrackingEvent() = 0;
    // Whether the secondary mouse button is down or the Control key held.
    virtual bool alternativeStepHeld() { return false; }
    virtual void setCursor(SlideCursor) {}
    // Whether the field reports every step (continuous) and how it reports one.
    virtual bool isContinuous() { return false; }
    virtual void emitAction() {}

    // One slide. kind 0: a mouse drag from the current mouse position until the button is
    // released; otherwise a wheel slide of -kind steps. Answers whether the field now shows a
    // different value (a wheel slide always answers true).
    bool slide(int32_t kind, const char* currentText, const rectT<double>& bounds, bool integerValues,
               bool linearStep, float step, double alternativeStep, bool autoStep, int32_t autoStepKind,
               const double* minMax, const char* format, int32_t valueCount, const void* values,
               SlideTextEditCallback callback, void* callbackContext, int64_t tag);

    // Estimated character index under the mouse x in the field rectangle.
    int32_t caretAt(const rectT<double>& rect, double mouseX);
};
