// The Telnet parser of the network serial lines, over any bytes a server may send: the
// first input byte cuts the rest into chunks, and the parser must hear the same units
// whether the bytes come whole or chunked; no subnegotiation is longer than the parser's
// limit; data the client escapes comes back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "portlibs/net/telnet.h"

namespace {

struct Heard : telnet::Handler {
  std::vector<int> units;  // data bytes, and markers with the command's or payload's bytes
  void data(uint8_t byte) override { units.push_back(byte); }
  void command(uint8_t verb, uint8_t option) override {
    units.push_back(1000 + verb);
    units.push_back(option);
  }
  void subnegotiation(uint8_t option, const uint8_t* payload, size_t length) override {
    if (length > telnet::kLongestSubnegotiation) {
      std::fprintf(stderr, "a subnegotiation of %zu bytes\n", length);
      std::abort();
    }
    units.push_back(2000 + option);
    for (size_t k = 0; k < length; ++k) units.push_back(payload[k]);
    units.push_back(3000);
  }
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_telnet: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] % 7 + 1;
  ++data;
  --size;
  Heard whole;
  telnet::Parser a;
  a.feed(data, size, whole);
  Heard pieces;
  telnet::Parser b;
  for (size_t k = 0; k < size; k += chunk) b.feed(data + k, size - k < chunk ? size - k : chunk, pieces);
  check(whole.units == pieces.units, "the units differ when the bytes come in pieces");

  // The client's escaping, read back by the parser: the same data.
  std::vector<uint8_t> escaped(2 * size + 1);
  size_t written = 0;
  check(telnet::escape(data, size, escaped.data(), escaped.size(), &written) == size, "escape took less");
  Heard back;
  telnet::Parser c;
  c.feed(escaped.data(), written, back);
  check(back.units == std::vector<int>(data, data + size), "escaped data came back changed");
  return 0;
}
