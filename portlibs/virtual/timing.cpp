// Timing: real waits, and two counters (milliseconds, microseconds) on the monotonic clock,
// each counting from its last start, or from the library's load before the first start.
#include <atomic>
#include <thread>

#include "portlibs/virtual/virtual.h"

namespace virtualport {

void waituntil(Clock::time_point deadline) noexcept {
  // Sleeps overshoot by up to a scheduler tick; the last millisecond is yielded away.
  constexpr auto kSlack = std::chrono::milliseconds(1);
  if (deadline - Clock::now() > kSlack) std::this_thread::sleep_until(deadline - kSlack);
  while (Clock::now() < deadline) std::this_thread::yield();
}

}  // namespace virtualport

namespace {

using virtualport::Clock;

int64_t ticks() noexcept { return Clock::now().time_since_epoch().count(); }

// Starts in clock ticks; atomic, so a start on one thread and a reading on another never
// tear.
std::atomic<int64_t> msstart{ticks()};
std::atomic<int64_t> usstart{ticks()};

// Time since `start` in the unit U, wrapping around at 32 bits like a hardware counter.
template <class U>
uint32_t since(const std::atomic<int64_t>& start) noexcept {
  const Clock::duration elapsed(ticks() - start.load(std::memory_order_relaxed));
  return static_cast<uint32_t>(std::chrono::duration_cast<U>(elapsed).count());
}

}  // namespace

int32_t PORTCALL DELAY(int32_t milliseconds) {
  if (milliseconds > 0) {
    virtualport::waituntil(Clock::now() + std::chrono::milliseconds(milliseconds));
  }
  return 0;
}

int32_t PORTCALL DELAYUS(uint32_t microseconds) {
  if (microseconds > 0) {
    virtualport::waituntil(Clock::now() + std::chrono::microseconds(microseconds));
  }
  return 0;
}

int32_t PORTCALL TIMEINIT(void) {
  msstart.store(ticks(), std::memory_order_relaxed);
  return 0;
}

uint32_t PORTCALL TIMEREAD(void) { return since<std::chrono::milliseconds>(msstart); }

int32_t PORTCALL TIMEINITUS(void) {
  usstart.store(ticks(), std::memory_order_relaxed);
  return 0;
}

uint32_t PORTCALL TIMEREADUS(void) { return since<std::chrono::microseconds>(usstart); }

// There is no scheduler to switch: real-time mode changes nothing here.
int32_t PORTCALL REALTIME(uint16_t) { return 0; }
