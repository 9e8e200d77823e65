// quorlen ports' output, alike on every system: one row per serial device with what identifies
// it, the COMn that reaches it now and the mapping to paste, then the network mappings; or
// the same as one JSON array for tools.
#pragma once

#include "portlibs/front/selector.h"

namespace front {

struct PortRow {
  int com = 0;        // the COMn that reaches the device now, 0 for none
  int suggested = 0;  // the COMn its mapping line names, 0 for no line
};

struct NetworkMapping {
  const char* url;
  int com;
};

// Prints `list` with a row of `rows` for each device, then `networks`; `none` is the line
// printed where there is nothing (text only).
void printports(const SerialDevices& list, const PortRow* rows, const NetworkMapping* networks,
                int networkcount, bool json, const char* none) noexcept;

}  // namespace front
