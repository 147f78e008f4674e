#include "platform/files/commandPeriod.h"

#include <atomic>

namespace {
std::atomic<bool> gCommandPeriod{false};
std::atomic<bool (*)()> gCommandPeriodPoll{nullptr};
}  // namespace

void setCommandPeriodDown(bool down) { gCommandPeriod.store(down, std::memory_order_relaxed); }

bool commandPeriodDown() {
  if (gCommandPeriod.load(std::memory_order_relaxed)) return true;
  bool (*poll)() = gCommandPeriodPoll.load(std::memory_order_acquire);
  return poll != nullptr && poll();
}

void setCommandPeriodPoll(bool (*poll)()) { gCommandPeriodPoll.store(poll, std::memory_order_release); }
