// A lock that is waited for until a deadline on the front's clock, for what a call may hold
// while it waits on a device (a line's reading or sending): a caller waits for it no longer
// than its own deadline allows. (std::timed_mutex's timed wait is not one every sanitizer
// sees.) The clock is read only when the lock is held by another: a byte-wise call's usual
// path reads none.
#pragma once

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
    std::unique_lock<std::mutex> hold(lock_);
    while (held_) {
      const Nanoseconds left = deadline - now();
      if (left <= 0) return false;
      freed_.wait_for(hold, std::chrono::nanoseconds(left));
    }
    held_ = true;
    return true;
  }
  bool trylock() {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  void lock() {
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [this] { return !held_; });
    held_ = true;
  }
  void unlock() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = false;
    freed_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  bool held_ = false;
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
