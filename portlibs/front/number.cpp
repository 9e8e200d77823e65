/*
 * scannumber reads a number from the start of a text and returns where it stopped, so a caller can
 * go on from there; parsenumber adds the demand that nothing follows.
 */
#include "portlibs/front/number.h"

namespace front {

const char* scannumber(const char* text, unsigned long most, unsigned long* value) noexcept {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* p = hex ? text + 2 : text;
  const unsigned long base = hex ? 16 : 10;
  unsigned long v = 0;
  const char* first = p;
  for (;; ++p) {
    unsigned long digit = 0;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<unsigned long>(*p - '0');
    } else if (hex && *p >= 'a' && *p <= 'f') {
      digit = static_cast<unsigned long>(*p - 'a' + 10);
    } else if (hex && *p >= 'A' && *p <= 'F') {
      digit = static_cast<unsigned long>(*p - 'A' + 10);
    } else {
      break;
    }
    // Tests v * base + digit <= most without computing it. With most 255 and v 25, digit 5 passes
    // (250 / 10 = 25) and 6 does not (249 / 10 = 24).
    if (digit > most || v > (most - digit) / base) return nullptr;  // past `most`, without wrapping
    v = v * base + digit;
  }
  if (p == first) return nullptr;
  *value = v;
  return p;
}

bool parsenumber(const char* text, unsigned long most, unsigned long* value) noexcept {
  unsigned long v = 0;
  const char* end = scannumber(text, most, &v);
  if (end == nullptr || *end != '\0') return false;
  *value = v;
  return true;
}

}  // namespace front
