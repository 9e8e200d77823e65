// Timing on the monotonic clock. DELAY and DELAYUS sleep until shortly before the deadline
// with the thread's timer slack at its minimum (the default 50 µs would be added to every
// wake-up), then spin to it. TIMEREAD and TIMEREADUS count from their last TIMEINIT, or
// from the library's load. REALTIME raises the calling thread to SCHED_FIFO where allowed.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "portlibs/common/reasons.h"
#include "portlibs/linux/linux.h"

namespace {

// The last stretch before a deadline is spun, not slept: a wake-up can come this late.
constexpr int64_t kSpin = 200000;  // ns
constexpr int kPriority = 10;      // SCHED_FIFO priority of REALTIME(1), low among real-time

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7)
  asm volatile("yield");
#endif
}

std::atomic<int64_t> msstart{linuxport::now()};
std::atomic<int64_t> usstart{linuxport::now()};

// What the thread had before REALTIME(1), for REALTIME(0).
thread_local bool raised = false;
thread_local int savedpolicy = SCHED_OTHER;
thread_local sched_param savedparam{};

}  // namespace

namespace linuxport {

void waituntil(int64_t deadline) noexcept {
  if (deadline - now() > kSpin) {
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    const int64_t wake = deadline - kSpin;
    const timespec at = {static_cast<time_t>(wake / 1000000000),
                         static_cast<long>(wake % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (slack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
  }
  while (now() < deadline) relax();
}

}  // namespace linuxport

// Waits `milliseconds` (nothing for 0 or less).
int32_t PORTCALL DELAY(int32_t milliseconds) {
  if (milliseconds > 0) linuxport::waituntil(linuxport::now() + int64_t{milliseconds} * 1000000);
  return 0;
}

int32_t PORTCALL DELAYUS(uint32_t microseconds) {
  if (microseconds > 0) linuxport::waituntil(linuxport::now() + int64_t{microseconds} * 1000);
  return 0;
}

int32_t PORTCALL TIMEINIT(void) {
  msstart.store(linuxport::now(), std::memory_order_relaxed);
  return 0;
}

// Milliseconds since TIMEINIT, wrapping at 32 bits.
uint32_t PORTCALL TIMEREAD(void) {
  return static_cast<uint32_t>((linuxport::now() - msstart.load(std::memory_order_relaxed)) /
                               1000000);
}

int32_t PORTCALL TIMEINITUS(void) {
  usstart.store(linuxport::now(), std::memory_order_relaxed);
  return 0;
}

// Microseconds since TIMEINITUS, wrapping at 32 bits.
uint32_t PORTCALL TIMEREADUS(void) {
  return static_cast<uint32_t>((linuxport::now() - usstart.load(std::memory_order_relaxed)) /
                               1000);
}

// REALTIME(non-zero): the calling thread to SCHED_FIFO; REALTIME(0): back to what it had.
// Refused (no CAP_SYS_NICE, no real-time limit): nothing changes, and the reason is said.
// Answers 1 when the thread runs real-time afterwards, 0 otherwise.
int32_t PORTCALL REALTIME(uint16_t on) {
  const pthread_t self = pthread_self();
  if (on == 0) {
    if (raised && pthread_setschedparam(self, savedpolicy, &savedparam) == 0) raised = false;
    return raised ? 1 : 0;
  }
  if (raised) return 1;
  int policy = SCHED_OTHER;
  sched_param param{};
  if (pthread_getschedparam(self, &policy, &param) != 0) return 0;
  sched_param fifo{};
  fifo.sched_priority = kPriority;
  // Without CAP_SYS_NICE the limit RLIMIT_RTPRIO caps the priority a thread may take.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
      limit.rlim_cur < static_cast<rlim_t>(kPriority)) {
    fifo.sched_priority = static_cast<int>(limit.rlim_cur);
  }
  const int error = pthread_setschedparam(self, SCHED_FIFO, &fifo);
  if (error != 0) {
    char text[128];
    char cause[32];
    std::snprintf(cause, sizeof cause, "realtime %d", error);
    portcommon::reason(cause, "real-time: SCHED_FIFO refused: %s (needs CAP_SYS_NICE, or an "
                       "rtprio limit in /etc/security/limits.conf)",
                       linuxport::errortext(error, text, sizeof text));
    return 0;
  }
  savedpolicy = policy;
  savedparam = param;
  raised = true;
  return 1;
}
