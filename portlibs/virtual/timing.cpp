// Timing: the C++ steady clock, which never jumps, and its sleeps.
#include <chrono>
#include <thread>

#include "portlibs/virtual/backend.h"

namespace virtualbackend {

Nanoseconds now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleepuntil(Nanoseconds deadline) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
}

}  // namespace virtualbackend
