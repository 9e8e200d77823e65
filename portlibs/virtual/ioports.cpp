// I/O ports: a 64 KiB port space in memory, every port 0 until written. Each port is an
// atomic byte, so calls on any threads may read and write at once.
#include <atomic>

#include "portlibs/virtual/backend.h"

namespace virtualbackend {
namespace {

std::atomic<uint8_t> memory[65536];

Outcome in(const front::IoPortSpace&, uint16_t address, uint8_t* value) {
  *value = memory[address].load(std::memory_order_relaxed);
  return front::succeeded();
}

Outcome out(const front::IoPortSpace&, uint16_t address, uint8_t value) {
  memory[address].store(value, std::memory_order_relaxed);
  return front::succeeded();
}

Outcome ioportspaces(front::IoPortSpace* spaces, int room, int* count) {
  *count = 0;
  if (room < 1) return front::absent("no room for the memory's space");
  spaces[0].first = 0;
  spaces[0].last = 0xFFFF;
  spaces[0].in = in;
  spaces[0].out = out;
  spaces[0].name = "memory";
  *count = 1;
  return front::succeeded();
}

}  // namespace

constexpr front::IoPortHooks kIoPorts = front::complete(front::IoPortHooks{ioportspaces});

}  // namespace virtualbackend
