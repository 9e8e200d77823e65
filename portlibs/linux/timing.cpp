// Timing on the monotonic clock. Sleeps run with the thread's timer slack at its minimum
// (the default 50 µs would be added to every wake-up). REALTIME raises the calling thread
// to SCHED_FIFO where allowed.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <ctime>

#include "portlibs/linux/backend.h"

namespace linuxbackend {
namespace {

constexpr int kPriority = 10;  // SCHED_FIFO priority of REALTIME(1), low among real-time

// What the thread had before REALTIME(1), for REALTIME(0).
thread_local bool raised = false;
thread_local int savedpolicy = SCHED_OTHER;
thread_local sched_param savedparam{};

void sleepuntil(Nanoseconds deadline) {
  const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  const timespec at = {static_cast<time_t>(deadline / 1000000000),
                       static_cast<long>(deadline % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  if (slack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
}

// On: SCHED_FIFO; off: back to what the thread had. Refused (no CAP_SYS_NICE, no real-time
// limit): nothing changes.
Outcome realtime(bool on) {
  const pthread_t self = pthread_self();
  if (!on) {
    if (!raised) return front::succeeded();
    const int error = pthread_setschedparam(self, savedpolicy, &savedparam);
    if (error != 0) return front::failed("restoring the policy", error);
    raised = false;
    return front::succeeded();
  }
  if (raised) return front::succeeded();
  int policy = SCHED_OTHER;
  sched_param param{};
  const int asked = pthread_getschedparam(self, &policy, &param);
  if (asked != 0) return front::failed("SCHED_FIFO refused", asked);
  sched_param fifo{};
  fifo.sched_priority = kPriority;
  // Without CAP_SYS_NICE the limit RLIMIT_RTPRIO caps the priority a thread may take.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
      limit.rlim_cur < static_cast<rlim_t>(kPriority)) {
    fifo.sched_priority = static_cast<int>(limit.rlim_cur);
  }
  const int error = pthread_setschedparam(self, SCHED_FIFO, &fifo);
  if (error != 0) return front::failed("SCHED_FIFO refused", error);
  savedpolicy = policy;
  savedparam = param;
  raised = true;
  return front::succeeded();
}

}  // namespace

Nanoseconds monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<Nanoseconds>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A wake-up can come this late: the front spins the last of a wait.
constexpr front::TimingHooks kTiming = front::complete(front::TimingHooks{monotonic, sleepuntil, 200000, realtime});

}  // namespace linuxbackend
