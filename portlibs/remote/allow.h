// What quorlen serve serves: the families, I/O port ranges and COM lines its --allow list
// names (nothing it does not name), and the check of each call against it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portlibs/remote/protocol.h"

namespace remote {

struct Allowed {
  static constexpr int kMostRanges = 32;
  struct Range {
    uint16_t first, last;
  };
  Range ranges[kMostRanges] = {};
  int nranges = 0;
  bool com[256] = {};  // COMn by n
  bool anycom = false;
  bool joystick = false;
  bool sound = false;
  bool timing = false;
};

// Reads a list as "lpt1,com2,joystick,ports=0x378-0x37f": false with why for a word it does
// not know, a range that does not read, or too many ranges. lptN allows that parallel port's
// registers at the PC's base (0x378, 0x278, 0x3BC) and its ECP ones 0x400 above.
bool parseallowed(const char* list, Allowed* out, char* why, size_t size) noexcept;

// Whether the call of `p` whose arguments `arguments` holds (left as they are) is served:
// false with the reason the client says, as "the server does not serve COM2 (...)".
bool allows(const Allowed& a, Procedure p, const Reader* arguments, char* why, size_t size) noexcept;

}  // namespace remote
