/*
 * Keeps one process-wide copy of a block of NAME=value strings, which lookups search before the
 * environment.
 */
#include "portlibs/front/settings.h"

#include "portlibs/front/reasons.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace front {
namespace {

constexpr size_t kLargestBlock = 1 << 20;
std::atomic<const char*> kept{nullptr};

}  // namespace

bool handover(const char* block) noexcept {
  if (block == nullptr || kept.load(std::memory_order_acquire) != nullptr) return false;
  // The block's length up to its closing NUL; one larger than a megabyte is not taken.
  size_t length = 0;
  // Each string ends in a NUL and an empty one ends the block: "A=1\0B=2\0\0" steps length to 4,
  // then 8, and 9 bytes are copied.
  while (block[length] != '\0') {
    length += strnlen(block + length, kLargestBlock - length) + 1;
    if (length >= kLargestBlock) return false;
  }
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, block, length + 1);
  const char* none = nullptr;
  // Two callers can both pass the first check; the loser frees its own copy. The winner's is never
  // freed, so returned pointers stay valid.
  if (!kept.compare_exchange_strong(none, copy, std::memory_order_acq_rel)) {
    std::free(copy);
    return false;
  }
  if (const char* quiet = handedover("QUORLEN_QUIET")) setquiet(quiet);
  return true;
}

const char* handedover(const char* name) noexcept {
  const size_t n = std::strlen(name);
  for (const char* s = kept.load(std::memory_order_acquire); s != nullptr && *s != '\0'; s += std::strlen(s) + 1) {
    if (std::strncmp(s, name, n) == 0 && s[n] == '=') return s + n + 1;
  }
  return nullptr;
}

const char* setting(const char* name) noexcept {
  const char* value = handedover(name);
  if (value == nullptr) value = std::getenv(name);
  // An empty handed-over value gives null and still hides the environment's.
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace front
