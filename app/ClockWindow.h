#pragma once
// The clock: one object for the whole run that gives the time of day as text, which the
// on-line recording and the camera acquisition stamp what they record with. Its window is
// never made.

#include "ui/dialogT.h"

#include <QString>

class ClockWindow : public dialogT {
public:
    ClockWindow();
    ~ClockWindow() override;
    static ClockWindow& shared();
};

// The current local time of day, "HH:MM:SS"; read anew at every call.
QString clockTimeString(ClockWindow* clock);
