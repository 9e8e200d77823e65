// I/O ports: Windows NT and later keep them from user-mode programs (a program that tries
// is stopped with a privileged-instruction fault), so they read as an empty bus.
#include "portlibs/windows/hardware.h"

namespace {

constexpr int32_t kEmptyBus = 255;

void unreachable() {
  portcommon::reason("ioports",
                     "I/O ports: not reachable from user mode on Windows NT and later "
                     "(INPORT reads 255, OUTPORT does nothing); a port driver is needed");
}

}  // namespace

int32_t PORTCALL INPORT(uint16_t) {
  unreachable();
  return kEmptyBus;
}

int32_t PORTCALL OUTPORT(uint16_t, uint8_t) {
  unreachable();
  return 0;
}
