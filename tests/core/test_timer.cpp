// Monotonic timing.

#include "core/timerT.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/resource.h>

namespace {

// The times are checked against the clock read around them, not against fixed bounds: a busy
// machine may hold the thread up anywhere between two readings.
TEST(Timer, DelayAndElapsed) {
  const double before = secondsNow();
  timerT t(250);
  const double e0 = t.elapsed();
  const double r0 = t.remaining();
  const double spanMs = (secondsNow() - before) * 1000.0;
  EXPECT_EQ(t.delaySec, 0.25);
  EXPECT_GE(e0, 0.0);
  EXPECT_LE(e0, spanMs + 1e-6);
  EXPECT_LE(r0, 250.0);
  EXPECT_GE(r0, 250.0 - spanMs - 1e-6);
  t.start();
  EXPECT_EQ(t.delaySec, 0.0);
  // remaining = −elapsed after start; both read the clock, so they agree to its resolution.
  const double e = t.elapsed();
  const double r = t.remaining();
  EXPECT_LE(r, -e + 1e-6);
}

// The times the calling thread gave up the processor of its own accord (slept or waited); a
// busy machine taking it away is not counted.
long voluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

TEST(Timer, SleepMsec) {
  // Zero or negative returns without sleeping at all, which holds however long the machine keeps
  // the thread waiting for a processor.
  const long before = voluntarySwitches();
  sleepMsec(0);
  sleepMsec(-5);
  const long after = voluntarySwitches();
  EXPECT_EQ(after, before);
  const double t1 = secondsNow();
  sleepMsec(20);
  EXPECT_GE(secondsNow() - t1, 0.019);
  EXPECT_GT(voluntarySwitches(), after);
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
