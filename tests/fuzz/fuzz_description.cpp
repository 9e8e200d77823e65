// libFuzzer over the OPENCOM description grammar (portlibs/front/description.h): any
// bytes, with or without a NUL within the length the parser may read. A description it
// takes must hold values in their ranges, and one written back from them must parse to the
// same values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "portlibs/front/description.h"

using front::Description;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "description check failed: %s\n", what);
    std::abort();
  }
}

bool same(const Description& a, const Description& b) {
  return a.com == b.com && std::strcmp(a.device, b.device) == 0 && a.baud == b.baud &&
         a.parity == b.parity && a.data == b.data && a.stophalves == b.stophalves;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes given, then a NUL: the parser must not read past what it may.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  Description d;
  if (!front::parsedescription(text.data(), &d)) return 0;
  check(std::strlen(text.data()) <= static_cast<size_t>(front::kLongestDescription), "length");
  check(d.com >= 0 && d.com <= front::kHighestCom, "com");
  check(d.baud >= 1 && d.baud <= 4000000, "baud");
  check(std::strchr("NEOMS", d.parity) != nullptr && d.parity != '\0', "parity");
  check(d.data >= 5 && d.data <= 8, "data bits");
  check(d.stophalves >= 2 && d.stophalves <= 4, "stop bits");
  check(d.device[0] != '\0' || d.com >= 1, "COMn or a path");
  check(d.device[0] == '\0' || d.device[0] == '/' || d.device[0] == '\\', "a path's start");

  char again[front::kLongestDescription + 64];
  const char* stop = d.stophalves == 2 ? "1" : d.stophalves == 3 ? "1.5" : "2";
  if (d.device[0] == '\0') {
    std::snprintf(again, sizeof again, "COM%d:%d,%c,%d,%s", d.com, static_cast<int>(d.baud),
                  d.parity, d.data, stop);
  } else {
    std::snprintf(again, sizeof again, "%s:%d,%c,%d,%s", d.device, static_cast<int>(d.baud),
                  d.parity, d.data, stop);
  }
  Description back;
  if (std::strlen(again) <= static_cast<size_t>(front::kLongestDescription)) {
    check(front::parsedescription(again, &back), "written back parses");
    check(same(d, back), "written back parses the same");
  }
  return 0;
}
