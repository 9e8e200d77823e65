// A lock that is waited for until a deadline on the front's clock, for what a call may hold
// while it waits on a device (a line's reading or sending): a caller waits for it no longer
// than its own deadline allows. (std::timed_mutex's timed wait is not one every sanitizer
// sees.) The clock is read only when the lock is held by another: a byte-wise call's usual
// path reads none, and takes and gives the lock back with one atomic operation each.
//
// It can also be biased to a thread that takes it again and again: that thread then enters
// for brief work that never waits (fastenter, fastleave) with no atomic operation at all, and
// another thread that takes the lock first revokes the bias with a fence every thread of the
// process passes (heavyfence), then waits for the brief work to end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "portlibs/front/backend.h"

namespace front {

Nanoseconds now() noexcept;

// A thread's slot for the biased locks: which lock it is inside of, if any. Slots are taken
// for good, one per thread that earns a bias, up to kBiasSlots; later threads take locks the
// usual way.
struct alignas(64) BiasSlot {
  std::atomic<const void*> inside{nullptr};
};
inline constexpr int kBiasSlots = 255;
extern BiasSlot biasslots[kBiasSlots + 1];
// This thread's slot: 0 before it asked for one, kBiasSlots + 1 when none was left.
inline thread_local int biasslotof = 0;
// This thread's slot, taken now if it had none: 1..kBiasSlots, or 0 when none is left.
int claimbiasslot() noexcept;
// True once heavyfence works: only then is a lock biased.
bool biasing() noexcept;
// Registers heavyfence with the system, which may take tens of milliseconds: for a thread
// that does nothing else. Answers biasing().
bool registerbiasing() noexcept;
// False where the system has no such fence at all: nothing to register.
bool canbias() noexcept;
// Makes every running thread of the process pass a full memory barrier before it returns.
void heavyfence() noexcept;

class TimedLock {
 public:
  // Takes the lock, waiting for another holder until `deadline` at the latest. False at the
  // deadline, or at once when the lock is closed.
  bool lockuntil(Nanoseconds deadline) {
    if (trylock()) return true;
    std::unique_lock<std::mutex> hold(lock_);
    int s = state_.load(std::memory_order_relaxed);
    for (;;) {
      if ((s & kClosed) != 0) return false;
      // Taken, or marked as waited for (the holder's unlock then wakes the waiters); taken
      // with the mark kept, since others may still be waiting.
      if ((s & kWaited) == 0) {
        if (!state_.compare_exchange_weak(s, (s & kOwner) | kWaited, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
          continue;
        }
        if ((s & kHeld) == 0) return true;
      }
      const Nanoseconds left = deadline - now();
      if (left <= 0) return false;
      freed_.wait_for(hold, std::chrono::nanoseconds(left));
      s = state_.load(std::memory_order_relaxed);
    }
  }
  bool trylock() {
    int s = state_.load(std::memory_order_relaxed);
    return (s & kFlags) == 0 &&
           state_.compare_exchange_strong(s, s | kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void lock() {
    while (!lockuntil(now() + 1000000000)) {
    }
  }
  // Gives the lock back: true when it was closed while held.
  bool unlock() {
    int s = state_.load(std::memory_order_relaxed);
    while (!state_.compare_exchange_weak(s, s & (kClosed | kOwner), std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
    if ((s & kWaited) != 0) wakewaiters();
    return (s & kClosed) != 0;
  }
  // Closes the lock: from now on it cannot be taken, waiters give up, and the bias's brief
  // work has ended when it returns. True when it was held: its holder's unlock then answers
  // true.
  bool close() {
    const int s = state_.fetch_or(kClosed, std::memory_order_acq_rel);
    if ((s & kWaited) != 0) wakewaiters();
    if ((s & kOwner) != 0) waitout(s >> kOwnerShift);
    return (s & (kHeld | kWaited)) != 0;
  }
  // Opens a closed lock that nobody holds, waits for or enters again, free and unbiased;
  // what was written before is seen by whoever takes it next.
  void reopen() {
    state_.store(0, std::memory_order_release);
    streak_ = 0;
    last_ = nullptr;
  }

  // For the holder, after it took the lock the usual way: revokes another thread's bias
  // before the holder goes on, and biases the lock to the holder's thread once it has taken
  // the lock kStreak times in a row.
  void adopt() {
    const int s = state_.load(std::memory_order_relaxed);
    const int owner = s >> kOwnerShift;
    int me = biasslotof;
    if (owner != 0) {
      if (owner != me) revoke();
      return;
    }
    // Threads are told apart by their thread-local's address; a slot is taken only by one
    // that earns the bias, so threads that take the lock now and then use none.
    if (!biasing()) return;
    const void* self = &biasslotof;
    streak_ = last_ == self ? streak_ + 1 : 1;
    last_ = self;
    if (streak_ < kStreak) return;
    if (me == 0) me = claimbiasslot();
    if (me == 0 || me > kBiasSlots) return;
    int t = state_.load(std::memory_order_relaxed);
    while ((t & kClosed) == 0 &&
           !state_.compare_exchange_weak(t, t | (me << kOwnerShift), std::memory_order_relaxed)) {
    }
  }
  // Enters the brief work when the lock is biased to this thread: its slot then, which the
  // caller hands to fastleave when done, else null. Never waits.
  BiasSlot* fastenter() {
    const int s = state_.load(std::memory_order_relaxed);
    if ((s & kOwner) == 0) return nullptr;  // unbiased: no thread-local read
    const int me = biasslotof;
    if ((s >> kOwnerShift) != me || (s & kClosed) != 0) return nullptr;
    BiasSlot* slot = &biasslots[me];
    slot->inside.store(this, std::memory_order_relaxed);
    // A revoker's heavyfence orders this store before the load below.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int t = state_.load(std::memory_order_acquire);
    if ((t >> kOwnerShift) == me && (t & kClosed) == 0) return slot;
    slot->inside.store(nullptr, std::memory_order_release);
    return nullptr;
  }
  static void fastleave(BiasSlot* slot) { slot->inside.store(nullptr, std::memory_order_release); }

 private:
  void wakewaiters() {
    // A waiter holds the mutex until it waits: taking it here cannot miss that wait.
    { std::lock_guard<std::mutex> hold(lock_); }
    freed_.notify_all();
  }
  // Takes the bias back (the caller holds the lock, so nobody biases it meanwhile) and waits
  // for its brief work to end.
  void revoke() {
    int s = state_.load(std::memory_order_relaxed);
    while (!state_.compare_exchange_weak(s, s & ~kOwner, std::memory_order_relaxed)) {
    }
    streak_ = 0;
    if ((s & kOwner) != 0) waitout(s >> kOwnerShift);
  }
  void waitout(int owner) {
    heavyfence();
    while (biasslots[owner].inside.load(std::memory_order_acquire) == this) std::this_thread::yield();
  }

  // Held, held with others waiting (or having waited) for it, closed, and the slot of the
  // thread it is biased to. The uncontended path is one atomic operation each way, with no
  // mutex; the biased one none.
  static constexpr int kHeld = 1;
  static constexpr int kWaited = 2;
  static constexpr int kClosed = 4;
  static constexpr int kFlags = kHeld | kWaited | kClosed;
  static constexpr int kOwnerShift = 8;
  static constexpr int kOwner = 0xFF << kOwnerShift;
  // Takings in a row by one thread that earn it the bias: a lock that threads take in turn
  // stays unbiased, and a revoked bias is earned again only after as many.
  static constexpr int kStreak = 64;
  std::atomic<int> state_{0};
  std::mutex lock_;
  std::condition_variable freed_;
  int streak_ = 0;  // guarded by the lock itself
  const void* last_ = nullptr;  // the thread that took it last (its biasslotof's address)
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
