// Monotonic timing.

#include "core/timerT.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Timer, DelayAndElapsed) {
  timerT t(250);
  EXPECT_EQ(t.delaySec, 0.25);
  EXPECT_GE(t.elapsed(), 0.0);
  EXPECT_LT(t.elapsed(), 200.0);
  EXPECT_LE(t.remaining(), 250.0);
  EXPECT_GT(t.remaining(), 50.0);
  t.start();
  EXPECT_EQ(t.delaySec, 0.0);
  // remaining = −elapsed after start; both read the clock, so they agree to its resolution.
  const double e = t.elapsed();
  const double r = t.remaining();
  EXPECT_LE(r, -e + 1e-6);
}

TEST(Timer, SleepMsec) {
  const double t0 = secondsNow();
  sleepMsec(0);
  sleepMsec(-5);
  EXPECT_LT(secondsNow() - t0, 0.015);
  const double t1 = secondsNow();
  sleepMsec(20);
  EXPECT_GE(secondsNow() - t1, 0.019);
}

TEST(Timer, UnreadableTimebaseFallsBackToNanoseconds) {
  timerTesting::setTimebaseReader([](uint32_t&, uint32_t&) { return false; });
  testing::internal::CaptureStdout();
  EXPECT_EQ(secondsPerTick(), 1e-9);
  EXPECT_EQ(secondsPerTick(), 1e-9);  // computed once
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "mach_timebase_info() failed!\r");

  timerTesting::setTimebaseReader([](uint32_t& n, uint32_t& d) {
    n = 125;
    d = 3;
    return true;
  });
  EXPECT_DOUBLE_EQ(secondsPerTick(), 125.0 / 3.0 * 1e-9);
  timerTesting::setTimebaseReader(nullptr);
  EXPECT_EQ(secondsPerTick(), 1e-9);
}

}  // namespace
