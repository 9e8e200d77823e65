// The size of the scratch buffer through which soundin and soundout move their samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sound {

// The samples soundin has the port library record ahead of the count it returns.
inline constexpr uint32_t kLeadIn = 10;

// Bytes a sample takes in the conversion loops: 8-bit samples for a width of 1, 16-bit
// samples for every other width.
constexpr int64_t converted(int32_t width) noexcept { return width == 1 ? 1 : 2; }

// The largest block asked of the allocator. No object may exceed PTRDIFF_MAX, which lies
// below SIZE_MAX on every target (2^31 - 1 where size_t has 32 bits).
inline constexpr uint64_t kScratchLimit = static_cast<uint64_t>(PTRDIFF_MAX);

// Sizes a scratch buffer for `samples` samples (0..2^32) of `width` bytes: samples x width
// bytes, but never fewer than the conversion loops touch, since a width of 0 would leave
// no room for samples that are still copied as 16-bit values. Computed in 64 bits, where
// neither factor can make it wrap. False for a size that is negative or above `limit`:
// the allocation has failed.
constexpr bool scratchbytes(int64_t samples, int32_t width, uint64_t limit,
                            uint64_t* bytes) noexcept {
  if (samples * width < 0) return false;
  const int64_t each = width > converted(width) ? width : converted(width);
  const uint64_t size = static_cast<uint64_t>(samples * each);
  if (size > limit) return false;
  *bytes = size;
  return true;
}

}  // namespace sound
