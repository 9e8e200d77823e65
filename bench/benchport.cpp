// The port library the benchmark runs against (libport.so in its own folder): the
// procedures it times, each doing as little as its contract allows, so that what is
// measured is the path to the procedure and the copying around it.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

// Benchmark controls, used only to set up and to check results, never while timing.
extern "C" QUORLEN_PORT_EXPORT void bench_check(int32_t on);
extern "C" QUORLEN_PORT_EXPORT int64_t bench_played(void);

namespace {

std::atomic<int32_t> width{1};
std::atomic<bool> checking{false};
std::atomic<int64_t> played{0};

// Whole bytes of `count` samples: the widths that SOUNDGETBYTES can report are small.
std::size_t bytes(uint32_t count) {
  const int32_t w = width.load(std::memory_order_relaxed);
  return w > 0 ? std::size_t{count} * static_cast<std::size_t>(w) : 0;
}

struct Ramp {
  uint8_t bytes[4096];
  Ramp() {
    for (std::size_t k = 0; k < sizeof bytes; ++k) bytes[k] = static_cast<uint8_t>(k);
  }
};

}  // namespace

// A byte that depends on the address, so a wrong parameter shows in the result.
int32_t PORTCALL INPORT(uint16_t address) { return static_cast<int32_t>(address ^ 0x5A); }

int32_t PORTCALL SOUNDGETBYTES(void) { return width.load(std::memory_order_relaxed); }
int32_t PORTCALL SOUNDSETBYTES(int32_t w) { return width.exchange(w, std::memory_order_relaxed); }

// Byte k of the recording is k & 0xFF, copied from a ramp at memcpy's speed.
int32_t PORTCALL SOUNDIN(void* buffer, uint32_t count) {
  static const Ramp ramp;
  auto* out = static_cast<uint8_t*>(buffer);
  const std::size_t n = bytes(count);
  for (std::size_t k = 0; k < n; k += sizeof ramp.bytes) {
    std::memcpy(out + k, ramp.bytes, n - k < sizeof ramp.bytes ? n - k : sizeof ramp.bytes);
  }
  return 0;
}

// Reads nothing unless checking, then sums the bytes it was given.
int32_t PORTCALL SOUNDOUT(void* buffer, uint32_t count) {
  if (checking.load(std::memory_order_relaxed)) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    const std::size_t n = bytes(count);
    int64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum += in[k];
    played.store(sum, std::memory_order_relaxed);
  }
  return 0;
}

void bench_check(int32_t on) {
  checking.store(on != 0, std::memory_order_relaxed);
  played.store(-1, std::memory_order_relaxed);
}

int64_t bench_played(void) { return played.load(std::memory_order_relaxed); }
