// I/O ports through the address map: the backend names its port spaces at the first call,
// each a block of addresses and one way of reaching them; every address goes to the first
// space that holds it. An address in none reads 255, what an empty bus reads, and a write
// to it does nothing; so does every address where the backend has no space at all (said
// once).
#include <cstring>

#include "portlibs/front/front.h"

namespace front {
namespace {

constexpr int32_t kEmptyBus = 0xFF;
constexpr int kMostSpaces = 16;
constexpr uint8_t kNone = 0xFF;  // no space holds the address

struct Map {
  IoPortSpace spaces[kMostSpaces];
  uint8_t index[65536];  // the space of each address, or kNone
};

Map* build() {
  static Map map;
  std::memset(map.index, kNone, sizeof map.index);
  int n = 0;
  Outcome why = kBackend.ioports->spaces(map.spaces, kMostSpaces, &n);
  QUORLEN_GUARANTEE(n >= 0 && n <= kMostSpaces);
  if (!ok(why)) n = 0;
  if (ok(why) && n == 0) why = absent("no way to reach them");
  // The first space that holds an address serves it: filled last to first.
  for (int k = n - 1; k >= 0; --k) {
    const IoPortSpace& s = map.spaces[k];
    for (uint32_t a = s.first; a <= s.last; ++a) map.index[a] = static_cast<uint8_t>(k);
  }
  if (n == 0) {
    tellfailure(Family::ioports, "I/O ports", why, nullptr, kPortsReadEmpty);
  }
  return &map;
}

const Map& map() {
  static const Map* const built = build();
  return *built;
}

}  // namespace
}  // namespace front

using namespace front;

int32_t PORTCALL INPORT(uint16_t address) {
  beforecall();
  const Map& m = map();
  const uint8_t k = m.index[address];
  if (k == kNone) return kEmptyBus;
  uint8_t value = kEmptyBus;
  const IoPortSpace& s = m.spaces[k];
  return s.in != nullptr && ok(s.in(s, address, &value)) ? value : kEmptyBus;
}

int32_t PORTCALL OUTPORT(uint16_t address, uint8_t value) {
  beforecall();
  const Map& m = map();
  const uint8_t k = m.index[address];
  if (k != kNone && m.spaces[k].out != nullptr) m.spaces[k].out(m.spaces[k], address, value);
  return 0;
}
