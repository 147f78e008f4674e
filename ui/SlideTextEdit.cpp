#include "ui/SlideTextEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ui/AutostepT.h"
#include "ui/QVControl.h"
#include "ui/menuItemText.h"
#include "core/sprintfNS.h"

void SlideTextEdit::setValue(const QString& fmt, double value)
{
    if (!nsid_)
        return;
    if (!fmt.isEmpty()) {
        QVControl::setStringValue(nsid_, sprintfNS(fmt.toUtf8().constData(), value));
    } else if (!format.isEmpty()) {
        // A format that is not valid UTF-8 reads as the empty format (and shows nothing).
        const std::string f = isValidUtf8(format.text()) ? std::string(format.text()) : std::string();
        QVControl::setStringValue(nsid_, sprintfNS(f.c_str(), value));
    } else {
        QVControl::setFloatValue(nsid_, static_cast<float>(value));
    }
}

void setupSlideTextEdits(SlideTextEdit* const fields[4], int32_t integerMask, const double minMax[8],
                         int32_t valueCount, void* values, SlideTextEditCallback callback,
                         const double steps[4], const QString formats[4], void* callbackContext)
{
    for (int k = 0; k < 4; ++k) {
        SlideTextEdit* f = fields[k];
        if (!f)
            continue;
        f->integerValues = ((static_cast<uint32_t>(integerMask) >> (8 * k)) & 0xFF) != 0;
        f->linearStep = true;
        f->autoStep = false;
        f->step = static_cast<float>(steps[k]);
        f->minValue = minMax[2 * k];
        f->maxValue = minMax[2 * k + 1];
        f->autoStepKind = 0;
        f->format.clear();
        if (formats && !formats[k].isNull())
            f->format.set(formats[k].toUtf8().constData());
        f->valueCount = valueCount;
        f->values = values;
        f->callback = callback;
        f->callbackContext = callbackContext;
    }
}

void setupSlideTextEditsAutostep(SlideTextEdit* const fields[4], int32_t integerMask, int64_t kinds01,
                                 int64_t kinds23, const double minMax[8], int32_t valueCount,
                                 const QString formats[4], void* values, SlideTextEditCallback callback,
                                 void* callbackContext)
{
    const int32_t kinds[4] = {static_cast<int32_t>(kinds01 & 0xFFFFFFFF), static_cast<int32_t>(kinds01 >> 32),
                              static_cast<int32_t>(kinds23 & 0xFFFFFFFF), static_cast<int32_t>(kinds23 >> 32)};
    for (int k = 0; k < 4; ++k) {
        SlideTextEdit* f = fields[k];
        if (!f)
            continue;
        f->integerValues = ((static_cast<uint32_t>(integerMask) >> (8 * k)) & 0xFF) != 0;
        f->linearStep = false;
        f->autoStep = true;
        f->step = 0.0f;
        f->minValue = minMax[2 * k];
        f->maxValue = minMax[2 * k + 1];
        f->autoStepKind = kinds[k];
        f->format.clear();
        if (formats && !formats[k].isNull())
            f->format.set(formats[k].toUtf8().constData());
        f->valueCount = valueCount;
        f->values = values;
        f->callback = callback;
        f->callbackContext = callbackContext;
    }
}

// ---- sliding ------------------------------------------------------------------------------

int32_t SlideTextEditCore::caretAt(const rectT<double>& rect, double mouseX)
{
    cstring t{int32_t(0)};
    getText(t);
    const char* text = t.text();
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    const double left = rect.o.x + std::min(rect.s.x, 0.0);
    const double right = rect.o.x + std::max(rect.s.x, 0.0);
    const bool rightJustified = justification() == -1;
    for (int32_t i = 1; i <= n + 1; ++i) {
        if (!rightJustified) {
            if (left + textWidth(text, i - 1) + 3 >= mouseX)
                return i;
        } else {
            const char* tail = text + (n - (i - 1));
            if (mouseX >= right - textWidth(tail, i - 1) - 3)
                return n - i + 1;
        }
    }
    return n;
}

namespace {

// The value k places from `pos` in a list of `count` ascending values, held within the list.
double listValue(const void* values, bool integers, int32_t count, int64_t pos)
{
    pos = std::clamp<int64_t>(pos, 0, count - 1);
    if (integers)
        return static_cast<const int32_t*>(values)[pos];
    return static_cast<const float*>(values)[pos];
}

} // namespace

bool SlideTextEditCore::slide(int32_t kind, const char* currentText, const rectT<double>& bounds,
                              bool integerValues, bool linearStep, float step, double alternativeStep,
                              bool autoStep, int32_t autoStepKind, const double* minMax, const char* format,
                              int32_t valueCount, const void* values, SlideTextEditCallback callback,
                              void* callbackContext, int64_t tag)
{
    if (!currentText)
        currentText = "";
    // 1. The display format.
    const char* displayFormat;
    if (format && format[0])
        displayFormat = format;
    else if (integerValues)
        displayFormat = "%.0f";
    else if (std::strchr(currentText, 'e') || std::strchr(currentText, 'E'))
        displayFormat = "%e";
    else
        displayFormat = "%g";

    // 2. The effective step.
    float effectiveStep = step;
    bool alternative = false;
    if (alternativeStep > 0 && alternativeStepHeld()) {
        effectiveStep = static_cast<float>(alternativeStep);
        alternative = true;
    }

    // 3. The field on the screen.
    const rectT<double> r = screenRect(bounds);
    const double left = r.o.x + std::min(r.s.x, 0.0);
    const double right = r.o.x + std::max(r.s.x, 0.0);
    const double bottom = r.o.y + std::min(r.s.y, 0.0);
    const double top = r.o.y + std::max(r.s.y, 0.0);
    selectAll();

    // 4. The start value.
    const double lo = minMax ? std::min(minMax[0], minMax[1]) : -134217727.0;
    const double hi = minMax ? std::max(minMax[0], minMax[1]) : 134217727.0;
    float startValue = static_cast<float>(std::atof(currentText));
    // Text that is not a number starts at 0, the text "nan" too: read as the value it names, every
    // step from it would be "nan" again and the field could never be slid off it.
    if (std::isnan(startValue))
        startValue = 0.0f;
    if (valueCount == 0)
        startValue = static_cast<float>(std::clamp(static_cast<double>(startValue), lo, hi));

    // 5. The starting text.
    cstring startText{int32_t(0)};
    getText(startText);
    const std::string startBytes = startText.text();

    // 6. List position or stepper.
    const bool hasList = valueCount > 0 && values;
    int64_t listPos = 0;
    std::unique_ptr<AutostepT> stepper;
    if (hasList) {
        listPos = valueCount - 1;
        for (int32_t i = 0; i < valueCount; ++i) {
            double v = listValue(values, integerValues, valueCount, i);
            double ref = integerValues ? std::trunc(startValue) : startValue;
            if (!(v < ref)) {
                listPos = i;
                break;
            }
        }
    } else if (!linearStep) {
        if (autoStepKind == 3)
            stepper = std::make_unique<Autostep3T>();
        else
            stepper = std::make_unique<Autostep10T>();
        // Decade stepping with autoStep off has no rule of its own: the stepper is prepared
        // from the start value in either case.
        (void)autoStep;
        stepper->setup(startValue);
    }

    auto report = [&](float value) {
        if (callback)
            callback(tag, callbackContext, value);
        else if (isContinuous())
            emitAction();
    };
    auto inBand = [&](double x) { return x >= left - 10 && x <= right + 10; };

    // 7. Mouse drag: where it starts.
    bool inside = false;
    int32_t c0 = 0;
    vec2<double> last{-1000, -1000};
    if (kind == 0) {
        vec2<double> m = mouseLocation();
        inside = inBand(m.x);
        if (inside) {
            setCursor(alternative ? kCursorUpDownDot : kCursorUpDown);
            c0 = caretAt(r, m.x);
            setSelection(c0, c0);
        } else {
            setSelection(0, 0);
        }
    }

    // 8. The loop.
    for (;;) {
        if (kind == 0 && nextTrackingEvent() == kMouseUp)
            break;
        const vec2<double> pos = mouseLocation();
        int32_t s = 0;
        if (kind != 0) {
            s = -kind;
        } else {
            bool vertical = false;
            if (pos.x != last.x) {
                if (!inBand(pos.x)) {
                    if (inside) {
                        setText(startBytes.c_str());
                        setSelection(0, 0);
                        report(startValue);
                        inside = false;
                    }
                    last = pos;
                    continue;
                }
                const bool wasOutside = !inside;
                if (wasOutside) {
                    inside = true;
                    setCursor(kCursorUpDown);
                }
                int32_t c = caretAt(r, pos.x);
                setSelection(std::min(c, c0), std::max(c, c0));
                vertical = wasOutside || pos.y != last.y;
            } else {
                vertical = inside && pos.y != last.y;
            }
            if (!vertical) {
                last = pos;
                continue;
            }
            if (pos.y < bottom) {
                s = -static_cast<int32_t>(std::trunc((bottom - pos.y) / 3 + 1));
            } else if (pos.y > top) {
                s = -static_cast<int32_t>(std::trunc((top - pos.y) / 3 - 1));
            } else {
                setText(startBytes.c_str());
                report(startValue);
                last = pos;
                continue;
            }
        }

        // e. The new value.
        float value;
        if (hasList) {
            value = static_cast<float>(listValue(values, integerValues, valueCount, listPos + s));
        } else {
            double v;
            if (linearStep)
                v = static_cast<double>(startValue) + static_cast<double>(s) * effectiveStep;
            else
                v = stepper->value(s);
            value = static_cast<float>(std::clamp(v, lo, hi));
        }

        // f. Show and report it.
        const std::string shown = qvfmt::format(displayFormat, static_cast<double>(value));
        setText(shown.c_str());
        report(value);

        // g.
        if (kind != 0)
            return true;
        last = pos;
    }

    // 9. Mouse-up.
    if (!inside) {
        setSelection(0, 0);
        return false;
    }
    cstring now{int32_t(0)};
    getText(now);
    return startBytes != now.text();
}
