// What QUORLEN_LPT1..3 map each parallel port to (parport.cpp opens it; the probe shows it):
// its base, and a ppdev device or a GPIO chip with the lines of each register.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portlibs/front/number.h"
#include "portlibs/linux/backend.h"

namespace linuxbackend {

namespace {

// The port number is the index, so entry 0 is a filler and n must lie between 1 and
// kParallelPorts.
constexpr uint16_t kPcBase[kParallelPorts + 1] = {0, 0x378, 0x278, 0x3BC};
constexpr int kMostLines[3] = {8, 5, 4};  // data, status (bits 3..7), control (bits 0..3)

}  // namespace

bool parselpt(int n, LptMap* b) {
  b->n = n;
  b->base = kPcBase[n];
  bool configured = false;
  bool toolong = false;
  const char* text = lptsetting(n, &configured, &toolong);
  if (toolong) {
    std::snprintf(b->name, sizeof b->name, "LPT%d", n);
    b->refused = true;
    return true;
  }
  if (!configured) {
    // The PC's LPTn where its parport is there.
    std::snprintf(b->device, sizeof b->device, "%s", text);
    struct stat st;
    if (stat(b->device, &st) != 0) return false;
    std::snprintf(b->name, sizeof b->name, "LPT%d (%s)", n, b->device);
    return true;
  }
  if (std::strcmp(text, "none") == 0) return false;
  char spec[kLongestPath + 1];
  std::snprintf(spec, sizeof spec, "%s", text);
  // "@BASE" at the end: what follows the last '@' is the base, and must be a number, so that
  // a mistyped base never becomes part of the device's path.
  if (char* at = std::strrchr(spec, '@')) {
    unsigned long base = 0;
    if (!front::parsenumber(at + 1, 0xFFFD, &base)) {
      std::snprintf(b->name, sizeof b->name, "LPT%d", n);
      b->refused = true;
      std::snprintf(b->setting, sizeof b->setting, "%.64s", text);
      std::snprintf(b->badbase, sizeof b->badbase, "%.20s", at + 1);
      return true;
    }
    b->base = static_cast<uint16_t>(base);
    b->leadingzero = at[1] == '0' && at[2] >= '0' && at[2] <= '9';
    std::snprintf(b->basetext, sizeof b->basetext, "%.20s", at + 1);
    *at = '\0';
  }
  char* mapping = std::strchr(spec, ':');
  if (mapping != nullptr) {
    *mapping++ = '\0';
    b->gpio = true;
  }
  std::snprintf(b->device, sizeof b->device, "%s", spec);
  std::snprintf(b->name, sizeof b->name, "LPT%d (%s)", n, b->device);
  bool fine = b->device[0] != '\0';
  // The groups: up to three, '/' between them, ',' between their lines.
  for (int g = 0; fine && mapping != nullptr && g < 3; ++g) {
    char* next = std::strchr(mapping, '/');
    if (next != nullptr) *next++ = '\0';
    for (char* p = mapping; fine && *p != '\0';) {
      const size_t length = std::strcspn(p, ",");
      fine = length > 0 && length < sizeof b->item[g][0] && b->count[g] < kMostLines[g];
      if (fine) {
        std::memcpy(b->item[g][b->count[g]], p, length);
        b->item[g][b->count[g]++][length] = '\0';
      }
      p += length;
      if (*p == ',') {
        ++p;
        fine = *p != '\0';
      }
    }
    mapping = next;
  }
  if (!fine || mapping != nullptr) {
    b->refused = true;
    std::snprintf(b->setting, sizeof b->setting, "%.64s", text);
  }
  return true;
}

void describelpt(const LptMap& b, char* text, size_t size) {
  const int n = b.n;
  if (b.refused) {
    std::snprintf(text, size, "LPT%d at 0x%X: QUORLEN_LPT%d%s%s is refused: reads 255", n, b.base, n,
                  b.setting[0] != '\0' ? " " : "", b.setting);
    return;
  }
  int used = std::snprintf(text, size, "LPT%d at 0x%X%s%s%s: %s", n, b.base,
                           b.leadingzero ? " (@" : "", b.leadingzero ? b.basetext : "",
                           b.leadingzero ? " is decimal)" : "", b.device);
  if (!b.gpio) {
    std::snprintf(text + used, size - used, " (ppdev)");
    return;
  }
  static const char* const kGroup[3] = {"data", "status S3..", "control"};
  for (int g = 0; g < 3 && used > 0 && static_cast<size_t>(used) < size; ++g) {
    used += std::snprintf(text + used, size - used, "%s %s", g == 0 ? ":" : ";", kGroup[g]);
    for (int i = 0; i < b.count[g] && static_cast<size_t>(used) < size; ++i) {
      used += std::snprintf(text + used, size - used, "%s%s", i == 0 ? " " : ",", b.item[g][i]);
    }
    if (b.count[g] == 0 && static_cast<size_t>(used) < size) {
      used += std::snprintf(text + used, size - used, " none");
    }
  }
}

void describeparport(int n, char* text, size_t size) {
  static LptMap b;  // the probe's, one port at a time
  // Clears the counts and flags of the port described before.
  b = LptMap{};
  if (parselpt(n, &b)) {
    describelpt(b, text, size);
    return;
  }
  bool configured = false;
  bool toolong = false;
  // parselpt says false both for "none" and for a missing default device; asking again tells
  // which.
  const char* setting = lptsetting(n, &configured, &toolong);
  if (configured) {
    std::snprintf(text, size, "LPT%d: none (QUORLEN_LPT%d=none)", n, n);
  } else {
    std::snprintf(text, size, "LPT%d: none: %s is not there (QUORLEN_LPT%d names a device or GPIO "
                  "lines)", n, setting != nullptr ? setting : "its device", n);
  }
}

}  // namespace linuxbackend
