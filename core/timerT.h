#pragma once
// Time spans on the machine's monotonic clock, in seconds since an arbitrary origin (never
// wall-clock time). timerT is a stopwatch with an optional delay; it answers in milliseconds.

#include <cstdint>
#include <functional>

// Seconds per tick of the absolute clock (set on first use from the clock's timebase).
double secondsPerTick();
// The clock's current time in seconds.
double secondsNow();
// Waits about `ms` milliseconds; zero or negative returns at once.
void sleepMsec(double ms);

struct timerT {
  double sec0 = 0.0;      // start time, seconds
  double delaySec = 0.0;  // delay, seconds; 0 when none

  // Starts now with a delay in milliseconds.
  explicit timerT(double delayMs = 0.0);
  // Restarts now without a delay.
  void start();
  // Milliseconds since the start.
  double elapsed() const;
  // Milliseconds left of the delay; negative once it has passed.
  double remaining() const;
};

namespace timerTesting {
// Replaces the reading of the clock's timebase (answers false when it cannot be read) and forgets
// the conversion factor so that the next use computes it again. An empty function restores the
// real clock.
void setTimebaseReader(std::function<bool(uint32_t& numer, uint32_t& denom)> reader);
}  // namespace timerTesting
