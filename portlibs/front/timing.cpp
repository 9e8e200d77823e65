// Timing on the backend's monotonic clock. DELAY and DELAYUS wait precisely: the backend
// sleeps until shortly before the deadline, and the last stretch (TimingHooks::spin) is spun
// on the clock, so a wait neither ends early nor overshoots by a wake-up's lateness.
// TIMEREAD and TIMEREADUS count from their last TIMEINIT, or from the library's load,
// wrapping at 32 bits. REALTIME is the backend's.
#include <chrono>
#include <thread>

#include "portlibs/front/front.h"

namespace front {
namespace {

const TimingHooks& hooks() { return *kBackend.timing; }

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7)
  asm volatile("yield");
#endif
}

void waituntil(Nanoseconds deadline) noexcept {
  if (deadline - now() > hooks().spin) {
    hooks().sleepuntil(deadline - hooks().spin);
  }
  while (now() < deadline) relax();
}

std::atomic<Nanoseconds> msstart{now()};
std::atomic<Nanoseconds> usstart{now()};

}  // namespace

Nanoseconds now() noexcept { return hooks().now(); }

}  // namespace front

using namespace front;

// Waits `milliseconds` (nothing for 0 or less).
int32_t PORTCALL DELAY(int32_t milliseconds) {
  beforecall();
  if (milliseconds > 0) waituntil(now() + Nanoseconds{milliseconds} * 1000000);
  return 0;
}

// Waits `microseconds` (nothing for 0).
int32_t PORTCALL DELAYUS(uint32_t microseconds) {
  beforecall();
  if (microseconds > 0) waituntil(now() + Nanoseconds{microseconds} * 1000);
  return 0;
}

int32_t PORTCALL TIMEINIT(void) {
  beforecall();
  msstart.store(now(), std::memory_order_relaxed);
  return 0;
}

// Milliseconds since TIMEINIT, wrapping at 32 bits.
uint32_t PORTCALL TIMEREAD(void) {
  beforecall();
  return static_cast<uint32_t>((now() - msstart.load(std::memory_order_relaxed)) / 1000000);
}

int32_t PORTCALL TIMEINITUS(void) {
  beforecall();
  usstart.store(now(), std::memory_order_relaxed);
  return 0;
}

// Microseconds since TIMEINITUS, wrapping at 32 bits.
uint32_t PORTCALL TIMEREADUS(void) {
  beforecall();
  return static_cast<uint32_t>((now() - usstart.load(std::memory_order_relaxed)) / 1000);
}

// REALTIME(non-zero): the calling thread at the system's real-time priority; REALTIME(0):
// back to what it had. Answers 1 when the thread runs as asked afterwards, 0 when that was
// refused (nothing changes, and the reason is said).
int32_t PORTCALL REALTIME(uint16_t on) {
  beforecall();
  const Outcome o = hooks().realtime(on != 0);
  if (ok(o)) return 1;
  tellfailure(Family::timing, "real-time", o);
  return 0;
}
