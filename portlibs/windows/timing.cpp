// Timing on the performance counter, which never jumps. DELAYUS sleeps until shortly
// before its deadline and spins on the counter for the rest, since a sleep overshoots by
// up to a timer period; DELAY waits on a high-resolution waitable timer where Windows has
// one (Windows 10 1803 and later), else sleeps with a 1 ms timer period for the wait only.

#include <atomic>

#include "portlibs/windows/hardware.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

int64_t counter() noexcept {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t frequency() noexcept {
  LARGE_INTEGER f;
  return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1;
}

const int64_t kFrequency = frequency();  // counts per second

// value * numerator / denominator without overflow for any counter reading.
int64_t scale(int64_t value, int64_t numerator, int64_t denominator) noexcept {
  return value / denominator * numerator + value % denominator * numerator / denominator;
}

// The stretch left to spinning: longer than a sleep's usual overshoot.
const int64_t kSpin = scale(2000, kFrequency, 1000000);  // 2 ms in counts

// Each thread's high-resolution timer, made on its first wait and closed when the thread
// ends: making one per wait costs more than the wait's own overshoot under Wine.
struct Timer {
  HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
  ~Timer() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

// Sleeps about `hundreds` x 100 ns (at least 1 ms), never past what was asked.
void sleepfor(int64_t hundreds) noexcept {
  thread_local Timer timer;
  if (timer.handle != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = -hundreds;  // negative: relative to now
    if (SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer.handle, INFINITE);
      return;
    }
  }
  const int64_t ms = hundreds / 10000;
  if (ms <= 0) return;
  timeBeginPeriod(1);
  Sleep(static_cast<DWORD>(ms < 0x7FFFFFFF ? ms : 0x7FFFFFFF));
  timeEndPeriod(1);
}

std::atomic<int64_t> msstart{counter()};
std::atomic<int64_t> usstart{counter()};

uint32_t since(const std::atomic<int64_t>& start, int64_t perSecond) noexcept {
  const int64_t elapsed = counter() - start.load(std::memory_order_relaxed);
  return static_cast<uint32_t>(scale(elapsed, perSecond, kFrequency));
}

// The calling thread's priority before REALTIME(1), while raised.
thread_local int before = THREAD_PRIORITY_ERROR_RETURN;

}  // namespace

int32_t PORTCALL DELAY(int32_t milliseconds) {
  if (milliseconds > 0) sleepfor(static_cast<int64_t>(milliseconds) * 10000);
  return 0;
}

int32_t PORTCALL DELAYUS(uint32_t microseconds) {
  if (microseconds == 0) return 0;
  const int64_t deadline = counter() + scale(microseconds, kFrequency, 1000000);
  const int64_t left = deadline - counter();
  if (left > kSpin) sleepfor(scale(left - kSpin, 10000000, kFrequency));
  while (counter() < deadline) YieldProcessor();
  return 0;
}

int32_t PORTCALL TIMEINIT(void) {
  msstart.store(counter(), std::memory_order_relaxed);
  return 0;
}

uint32_t PORTCALL TIMEREAD(void) { return since(msstart, 1000); }

int32_t PORTCALL TIMEINITUS(void) {
  usstart.store(counter(), std::memory_order_relaxed);
  return 0;
}

uint32_t PORTCALL TIMEREADUS(void) { return since(usstart, 1000000); }

// REALTIME(1): the calling thread at THREAD_PRIORITY_TIME_CRITICAL; REALTIME(0): back to
// the priority it had. Answers 1 when the thread runs as asked, 0 when that was refused.
int32_t PORTCALL REALTIME(uint16_t on) {
  HANDLE self = GetCurrentThread();
  if (on != 0) {
    if (before != THREAD_PRIORITY_ERROR_RETURN) return 1;
    const int now = GetThreadPriority(self);
    if (now == THREAD_PRIORITY_ERROR_RETURN || !SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL)) {
      char text[128];
      portcommon::reason("realtime", "REALTIME: the thread's priority cannot be raised: %s",
                         winport::errortext(GetLastError(), text, sizeof text));
      return 0;
    }
    before = now;
    return 1;
  }
  if (before == THREAD_PRIORITY_ERROR_RETURN) return 1;
  const BOOL restored = SetThreadPriority(self, before);
  before = THREAD_PRIORITY_ERROR_RETURN;
  return restored ? 1 : 0;
}
