// A lock that is waited for until a deadline on the front's clock, for what a call may hold
// while it waits on a device (a line's reading or sending): a caller waits for it no longer
// than its own deadline allows. (std::timed_mutex's timed wait is not one every sanitizer
// sees.) The clock is read only when the lock is held by another: a byte-wise call's usual
// path reads none, and takes and gives the lock back with one atomic operation each.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "portlibs/front/backend.h"

namespace front {

Nanoseconds now() noexcept;

class TimedLock {
 public:
  // Takes the lock, waiting for another holder until `deadline` at the latest.
  bool lockuntil(Nanoseconds deadline) {
    if (trylock()) return true;
    std::unique_lock<std::mutex> hold(lock_);
    // Marked as waited for: the holder's unlock then wakes the waiters.
    while (state_.exchange(kWaited, std::memory_order_acquire) != kFree) {
      const Nanoseconds left = deadline - now();
      if (left <= 0) return false;
      freed_.wait_for(hold, std::chrono::nanoseconds(left));
    }
    return true;
  }
  bool trylock() {
    int free = kFree;
    return state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void lock() {
    while (!lockuntil(now() + 1000000000)) {
    }
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) {
      // A waiter holds the mutex until it waits: taking it here cannot miss that wait.
      { std::lock_guard<std::mutex> hold(lock_); }
      freed_.notify_all();
    }
  }

 private:
  // Free, held, or held with others waiting (or having waited) for it. The uncontended path
  // is one atomic operation each way, with no mutex.
  static constexpr int kFree = 0;
  static constexpr int kHeld = 1;
  static constexpr int kWaited = 2;
  std::atomic<int> state_{kFree};
  std::mutex lock_;
  std::condition_variable freed_;
};

// A TimedLock held for one scope, from a successful lockuntil, trylock or lock.
class Held {
 public:
  explicit Held(TimedLock* lock) : lock_(lock) {}
  ~Held() {
    if (lock_ != nullptr) lock_->unlock();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  TimedLock* lock_;
};

}  // namespace front
