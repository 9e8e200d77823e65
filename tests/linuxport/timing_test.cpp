// Timing: what the waits and counters do (how precisely they wait is the benchmark's
// matter), and real-time priority, granted or refused.
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

#include "tests/linuxport/linuxport.h"

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(Timing, DelaysWaitAtLeastTheirTime) {
  struct Case {
    int32_t (*wait)(uint32_t);
    uint32_t amount;
    Clock::duration least;
  };
  // DELAY takes a signed count, unlike DELAYUS; the lambda adapts it, and the unary plus below
  // turns it into the plain function pointer that Case holds.
  auto delay = [](uint32_t ms) { return DELAY(static_cast<int32_t>(ms)); };
  const Case cases[] = {{DELAYUS, 10, microseconds(10)},
                        {DELAYUS, 300, microseconds(300)},
                        {DELAYUS, 2500, microseconds(2500)},
                        {+delay, 1, milliseconds(1)},
                        {+delay, 20, milliseconds(20)}};
  for (const Case& c : cases) {
    const auto start = Clock::now();
    EXPECT_EQ(0, c.wait(c.amount));
    EXPECT_GE(Clock::now() - start, c.least) << c.amount;
  }
}

TEST(Timing, NothingToWaitReturns) {
  EXPECT_EQ(0, DELAY(0));
  EXPECT_EQ(0, DELAY(-1));
  // Taken as unsigned, this would be 2147483648 ms, a wait of more than 24 days.
  EXPECT_EQ(0, DELAY(INT32_MIN));
  EXPECT_EQ(0, DELAYUS(0));
}

TEST(Timing, CountersCountFromTheirStart) {
  EXPECT_EQ(0, TIMEINIT());
  EXPECT_EQ(0, TIMEINITUS());
  DELAY(15);
  const uint32_t ms = TIMEREAD();
  const uint32_t us = TIMEREADUS();
  EXPECT_GE(ms, 15u);
  EXPECT_GE(us, 15000u);
  // The minute of slack tolerates a slow machine while still catching a count from, say, system
  // start.
  EXPECT_LT(ms, 15u + 60000u) << "not from some other start";
  TIMEINITUS();
  EXPECT_LT(TIMEREADUS(), us) << "a new start counts from zero";
  EXPECT_GE(TIMEREAD(), ms) << "the millisecond counter kept its start";
}

// Either outcome passes, since whether SCHED_FIFO is granted depends on the privileges of the
// process; a refusal must leave the policy alone and give its reason.
TEST(Timing, RealtimeRaisesAndRestoresOrSaysWhyNot) {
  linuxtest::forget();
  int policy = -1;
  sched_param before{};
  ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &policy, &before));
  // The checks after REALTIME(0) expect SCHED_OTHER again, so the thread has to start there.
  ASSERT_EQ(SCHED_OTHER, policy);
  const int32_t raised = REALTIME(1);
  int now = -1;
  sched_param param{};
  ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &now, &param));
  if (raised == 1) {
    EXPECT_EQ(SCHED_FIFO, now);
    EXPECT_GT(param.sched_priority, 0);
    EXPECT_EQ(1, REALTIME(1)) << "twice is once";
  } else {
    EXPECT_EQ(SCHED_OTHER, now) << "refused: nothing changes";
    EXPECT_TRUE(linuxtest::said("real-time: SCHED_FIFO refused"));
  }
  // 1: the thread runs as asked, at its own policy again.
  EXPECT_EQ(1, REALTIME(0));
  ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &now, &param));
  EXPECT_EQ(SCHED_OTHER, now);
  EXPECT_EQ(before.sched_priority, param.sched_priority);
  EXPECT_EQ(1, REALTIME(0)) << "restoring twice changes nothing";
}

// No count is compared, because the calls only have to overlap. Waits of 50 to 53 microseconds
// differ by thread, and every tenth round restarts the microsecond counter while other threads may
// be reading.
TEST(Timing, ThreadsWaitAndCountAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < 50; ++k) {
        DELAYUS(static_cast<uint32_t>(50 + t));
        if (k % 10 == 0) TIMEINITUS();
        TIMEREADUS();
        TIMEREAD();
      }
    });
  }
  for (auto& t : threads) t.join();
}
