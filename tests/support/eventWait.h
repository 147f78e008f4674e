#pragma once
// Runs the event loop until `done` answers true or `ms` milliseconds have passed (windows on a
// real X server are shown and drawn asynchronously). True when done.

#include <functional>

bool waitForEvents(const std::function<bool()>& done, int ms);
