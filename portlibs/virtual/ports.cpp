// I/O ports: a 64 KiB port space in memory, every port 0 until written. Each port is an
// atomic byte, so calls on any threads may read and write at once.
#include <atomic>

#include "portlibs/virtual/virtual.h"

namespace {

std::atomic<uint8_t> space[65536];

}  // namespace

int32_t PORTCALL INPORT(uint16_t address) {
  return space[address].load(std::memory_order_relaxed);
}

int32_t PORTCALL OUTPORT(uint16_t address, uint8_t value) {
  space[address].store(value, std::memory_order_relaxed);
  return 0;
}
