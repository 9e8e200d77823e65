// The OPENCOM description grammar, shared by every port library of ours:
//   COMn                              n 1..255, meaning 9600,N,8,1
//   COMn:baud,parity,data,stop        baud 1..4000000, parity N E O M S, data 5..8,
//                                     stop 1, 1.5 or 2; letters in either case
//   PATH  or  PATH:baud,parity,data,stop
//                                     a device path in place of COMn: it starts with '/'
//                                     or '\' (\\.\COM10 on Windows). Paths may hold ':'
//                                     (/dev/serial/by-path names do), so the settings are
//                                     split off at the last ':' only when what follows
//                                     it reads as settings; otherwise all of it is the path.
// A description is read no further than its first kLongestDescription + 1 bytes, so one
// without its terminating NUL is refused without running off.
#pragma once

#include <cstdint>

namespace front {

constexpr int kLongestDescription = 255;  // characters
constexpr int kHighestCom = 255;         // COM255

struct Description {
  int com = 0;       // n of COMn or \\.\COMn; 0 for any other path
  char device[kLongestDescription + 1] = {};  // the path as given, without settings; "" for COMn
  int32_t baud = 9600;
  char parity = 'N';  // upper case: N, E, O, M or S
  int data = 8;       // bits per character
  int stophalves = 2; // stop bits in halves: 2 (1), 3 (1.5), 4 (2)
};

// True when `text` follows the grammar; *out then holds what it says. *out is left as it
// was when the text is refused.
bool parsedescription(const char* text, Description* out) noexcept;

// Whether the device a COMn means is a line across the network: socket://HOST:PORT or
// rfc2217://HOST:PORT (portlibs/net reaches it, whatever the system's own lines are).
bool isnetworkline(const char* device) noexcept;

}  // namespace front
