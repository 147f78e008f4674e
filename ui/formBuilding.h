#pragma once
// Small pieces the window forms built in code share: a control given its tag, and the OK and
// Cancel row at the bottom right of a dialog.

#include <cstdint>

#include "ui/QVControl.h"

class QBoxLayout;
class QWidget;
class WindowControllerNS;
class WindowNS;

// The control, with the tag the window layer finds it by.
template <class W>
W* tagged(W* w, int64_t tag)
{
    QVControl::setTag(w, tag);
    return w;
}

// The control sends action: to the window's controller when used.
void sendsActionToOwner(QWidget* control, WindowControllerNS* owner);

// The control, with its tag, sending action: to the window's controller when used.
template <class W>
W* taggedAction(W* w, int64_t tag, WindowControllerNS* owner)
{
    tagged(w, tag);
    sendsActionToOwner(w, owner);
    return w;
}

// Appends OK (tag 1, the default button) and Cancel (tag 2) at the right of a new row of
// `layout`; both send action: to the window's controller. Return and Enter press OK, Escape
// presses Cancel, also for loops that look at events only.
void addOkCancel(WindowNS* window, QBoxLayout* layout, WindowControllerNS* owner);
