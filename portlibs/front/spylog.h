// The spy log's text, as spy: writes it (spy.cpp) and quorlen peer --replay reads it
// (portlibs/peer/replay.cpp); the format is in docs/peer.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace front {

// What a log starts with, and the whole first line a new log is given.
constexpr char kSpyLogHead[] = "# quorlen spy log";
constexpr char kSpyLogFirstLine[] = "# quorlen spy log: seconds since OPENCOM, then what happened (docs/peer.md)\n";

// One byte as it stands inside a quoted text of the log and of the peer's scripts: \r \n \t
// \\ \" escaped, other printable ASCII as itself, any other byte \xHH. Writes 1, 2 or 4
// characters to `out`; answers how many.
inline size_t escapebyte(uint8_t b, char* out) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (b) {
    case '\r': out[0] = '\\'; out[1] = 'r'; return 2;
    case '\n': out[0] = '\\'; out[1] = 'n'; return 2;
    case '\t': out[0] = '\\'; out[1] = 't'; return 2;
    case '\\': out[0] = '\\'; out[1] = '\\'; return 2;
    case '"': out[0] = '\\'; out[1] = '"'; return 2;
    default:
      if (b >= 0x20 && b < 0x7f) {
        out[0] = static_cast<char>(b);
        return 1;
      }
      out[0] = '\\';
      out[1] = 'x';
      out[2] = kHex[b >> 4];
      out[3] = kHex[b & 15];
      return 4;
  }
}

}  // namespace front
