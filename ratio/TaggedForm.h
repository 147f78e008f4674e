#pragma once
// A dialog's controls by tag without its window: what each shows and what a click or a typed
// number does. The window layer lays the controls out from a table and asks the form again after
// every change.

#include <QString>

class TaggedForm {
public:
    virtual ~TaggedForm() = default;
    virtual bool isOn(int tag) const = 0;
    virtual double number(int tag) const = 0;
    virtual QString text(int tag) const = 0;
    virtual bool isShown(int tag) const = 0;
    virtual bool isEnabled(int tag) const = 0;
    virtual void setNumber(int tag, double value) = 0;
    virtual void click(int tag) = 0;
    // The limits an edit takes when it starts to change (a step, a drag or the typing into it):
    // false leaves it the limits it has.
    virtual bool limits(int tag, double* lo, double* hi) const
    {
        (void)tag;
        (void)lo;
        (void)hi;
        return false;
    }
};
