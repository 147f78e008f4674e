#include "core/timerT.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <time.h>

namespace {

// 0 until first needed. Threads that race on the first use all compute the same value.
std::atomic<double> gSecondsPerTick{0.0};

std::mutex gReaderLock;
std::function<bool(uint32_t&, uint32_t&)> gReader;

// The monotonic clock counts nanoseconds: a timebase of 1/1. Readable when the clock exists.
bool readClockTimebase(uint32_t& numer, uint32_t& denom) {
  timespec res{};
  if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return false;
  numer = 1;
  denom = 1;
  return true;
}

uint64_t ticksNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

}  // namespace

double secondsPerTick() {
  double f = gSecondsPerTick.load(std::memory_order_relaxed);
  if (f != 0.0) return f;
  uint32_t numer = 0, denom = 0;
  bool ok;
  {
    std::lock_guard<std::mutex> guard(gReaderLock);
    ok = gReader ? gReader(numer, denom) : readClockTimebase(numer, denom);
  }
  if (ok && denom != 0) {
    f = double(numer) / double(denom) * 1e-9;
  } else {
    f = 1e-9;
    std::fputs("mach_timebase_info() failed!\r", stdout);
    std::fflush(stdout);
  }
  gSecondsPerTick.store(f, std::memory_order_relaxed);
  return f;
}

double secondsNow() { return double(ticksNow()) * secondsPerTick(); }

void sleepMsec(double ms) {
  secondsPerTick();
  const double target = ms * 0.001;
  const double t0 = secondsNow();
  const double left = target - (secondsNow() - t0);
  if (!(left > 0)) return;
  const long long us = (long long)(left * 1000000.0);
  if (us <= 0) return;
  timespec req{time_t(us / 1000000), long((us % 1000000) * 1000)};
  timespec rem{};
  // A signal cuts the sleep short: sleep the rest. Any other failure ends the wait.
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

timerT::timerT(double delayMs) : sec0(secondsNow()), delaySec(delayMs * 0.001) {}

void timerT::start() {
  sec0 = secondsNow();
  delaySec = 0.0;
}

double timerT::elapsed() const { return (secondsNow() - sec0) * 1000.0; }

double timerT::remaining() const { return (delaySec - (secondsNow() - sec0)) * 1000.0; }

namespace timerTesting {
void setTimebaseReader(std::function<bool(uint32_t& numer, uint32_t& denom)> reader) {
  std::lock_guard<std::mutex> guard(gReaderLock);
  gReader = std::move(reader);
  gSecondsPerTick.store(0.0);
}
}  // namespace timerTesting
