#include "app/ClockWindow.h"

#include "app/model/logText.h"

// No layout is registered under this name: the clock never opens a window.
ClockWindow::ClockWindow() : dialogT("ClockWindow") {}

ClockWindow::~ClockWindow() = default;

ClockWindow& ClockWindow::shared()
{
    static ClockWindow* clock = new ClockWindow;   // lives until the process ends
    return *clock;
}

QString clockTimeString(ClockWindow*) { return clockTimeString(); }
