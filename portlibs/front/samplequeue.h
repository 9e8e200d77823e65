// Samples on their way to a sound device that plays them in the background: SOUNDOUT
// copies its samples in and returns, a player thread takes them out in order and plays
// them. Each batch keeps the rate and width it was given with, since these may change
// between batches. The queue holds at most a fixed number of bytes; a batch beyond that,
// or one whose copy cannot be allocated, is refused. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "portlibs/front/backend.h"

namespace front {

struct Batch {
  Batch* next;
  Format format;
  size_t bytes;
  uint8_t* samples() { return reinterpret_cast<uint8_t*>(this + 1); }
};

class SampleQueue {
 public:
  explicit SampleQueue(size_t most) : most_(most) {}
  ~SampleQueue();
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;

  // Copies `bytes` bytes of samples in. False when they would take the queue beyond its
  // limit or memory is short; nothing is queued then.
  bool push(const void* samples, size_t bytes, Format format) noexcept;

  enum class Took { batch, idle, stopped };
  // The player: the next batch (which it hands back through release), or idle when none
  // came within `wait`, or stopped once stop() was called.
  Took take(Batch** out, std::chrono::milliseconds wait) noexcept;
  void release(Batch* batch) noexcept;
  // The player has played everything it took to the end.
  void drained() noexcept;

  // From push until the player has drained what it took and nothing is queued.
  bool busy() noexcept;
  // Whether a batch waits to be taken.
  bool waiting() noexcept;
  size_t queuedbytes() noexcept;

  // Ends take() for good; what is queued is dropped.
  void stop() noexcept;

 private:
  void dropall();
  std::mutex lock_;
  std::condition_variable arrived_;
  Batch* head_ = nullptr;
  Batch* tail_ = nullptr;
  size_t queued_ = 0;  // bytes queued or being played
  size_t most_;
  bool playing_ = false;  // the player took a batch and has not drained
  bool stopped_ = false;
};

}  // namespace front
