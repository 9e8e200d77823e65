// The scratch buffer through which soundin and soundout move their samples, and the lock
// that keeps a width change out of a transfer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sound {

// The samples soundin has the port library record ahead of the count it returns.
inline constexpr uint32_t kLeadIn = 10;

// Bytes a sample takes in the conversion loops: 8-bit samples for a width of 1, 16-bit
// samples for every other width.
constexpr int64_t converted(int32_t width) noexcept { return width == 1 ? 1 : 2; }

// The widest sample our port libraries switch to. A buffer has room for samples this wide
// whatever width was reported, so a width changed from outside between SOUNDGETBYTES and
// the transfer can give wrong samples, never a write or read past the block.
inline constexpr int64_t kWidest = 2;

// The largest block asked of the allocator. No object may exceed PTRDIFF_MAX, which lies
// below SIZE_MAX on every target (2^31 - 1 where size_t has 32 bits).
inline constexpr uint64_t kScratchLimit = static_cast<uint64_t>(PTRDIFF_MAX);

// Sizes a scratch buffer for `samples` samples (0..2^32) of `width` bytes: samples x the
// larger of width and kWidest, so neither the conversion loops nor a port library whose
// width changed meanwhile can pass its end. Computed in 64 bits, where neither factor can
// make it wrap. False for a size that is negative or above `limit`: the allocation has
// failed.
constexpr bool scratchbytes(int64_t samples, int32_t width, uint64_t limit,
                            uint64_t* bytes) noexcept {
  if (samples * width < 0) return false;
  const int64_t each = width > kWidest ? width : kWidest;
  const uint64_t size = static_cast<uint64_t>(samples * each);
  if (size > limit) return false;
  *bytes = size;
  return true;
}

// soundin and soundout hold it shared from SOUNDGETBYTES to the end of their transfer,
// soundsetbytes alone while SOUNDSETBYTES runs: every array is converted at the width its
// samples were made in. A waiting width change goes first, so transfers that overlap one
// another without end cannot keep it out.
class WidthLock {
 public:
  void lock_shared() noexcept {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !changing_ && waiting_ == 0; });
    ++transfers_;
  }
  void unlock_shared() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    if (--transfers_ == 0) changed_.notify_all();
  }
  void lock() noexcept {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    changed_.wait(hold, [this] { return !changing_ && transfers_ == 0; });
    --waiting_;
    changing_ = true;
  }
  void unlock() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    changing_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int transfers_ = 0;  // soundin and soundout calls within their transfer
  int waiting_ = 0;    // soundsetbytes calls waiting for them to end
  bool changing_ = false;
};

}  // namespace sound
