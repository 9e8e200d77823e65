// Timing on the performance counter, which never jumps. Sleeps wait on a high-resolution
// waitable timer where Windows has one (Windows 10 1803 and later), else sleep with a 1 ms
// timer period for the wait only. REALTIME raises the calling thread to
// THREAD_PRIORITY_TIME_CRITICAL.
#include "portlibs/windows/backend.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace windowsbackend {
namespace {

int64_t counter() noexcept {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Counts per second, asked once; the front's clock may be read before this file's statics
// are made.
int64_t frequency() noexcept {
  static const int64_t counts = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  return counts;
}

// value * numerator / denominator without overflow for any counter reading.
int64_t scale(int64_t value, int64_t numerator, int64_t denominator) noexcept {
  return value / denominator * numerator + value % denominator * numerator / denominator;
}

// Each thread's high-resolution timer, made on its first wait and closed when the thread
// ends: making one per wait costs more than the wait's own overshoot under Wine.
struct Timer {
  HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
  ~Timer() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

// The calling thread's priority before REALTIME(1), while raised.
thread_local int before = THREAD_PRIORITY_ERROR_RETURN;

Nanoseconds now() { return scale(counter(), 1000000000, frequency()); }

// Sleeps about until `deadline` (at least 1 ms without the timer), never past what was asked.
void sleepuntil(Nanoseconds deadline) {
  const int64_t hundreds = (deadline - now()) / 100;
  if (hundreds <= 0) return;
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

// On: THREAD_PRIORITY_TIME_CRITICAL; off: back to the priority the thread had.
Outcome realtime(bool on) {
  HANDLE self = GetCurrentThread();
  if (on) {
    if (before != THREAD_PRIORITY_ERROR_RETURN) return front::succeeded();
    const int now = GetThreadPriority(self);
    if (now == THREAD_PRIORITY_ERROR_RETURN || !SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL)) {
      return front::failed("the thread's priority cannot be raised", GetLastError());
    }
    before = now;
    return front::succeeded();
  }
  if (before == THREAD_PRIORITY_ERROR_RETURN) return front::succeeded();
  const BOOL restored = SetThreadPriority(self, before);
  before = THREAD_PRIORITY_ERROR_RETURN;
  return restored ? front::succeeded() : front::failed("the thread's priority cannot be restored", GetLastError());
}

}  // namespace

// Longer than a sleep's usual overshoot: the front spins the last of a wait.
constexpr front::TimingHooks kTiming = front::complete(front::TimingHooks{now, sleepuntil, 2000000, realtime});

}  // namespace windowsbackend
