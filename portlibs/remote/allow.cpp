/*
 * Turns a comma-separated allow list into an Allowed record, then checks single calls against that
 * record. Parsing starts with nothing allowed and adds what each word names, so an empty list
 * reads well and permits nothing. Both parallel ports and explicit port spans end up as address
 * ranges in one table, which the INPORT and OUTPORT check scans. The other families are decided by
 * flags, except that opening a COM line is checked by its number.
 */
#include "portlibs/remote/allow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portlibs/front/description.h"

namespace remote {
namespace {

// Reads exactly n characters as a 16-bit value. The copy gives strtoul the terminator that a word
// inside the list lacks; more than 15 characters are refused. Base 0 takes 0x378 as hex, 888 as
// decimal and 010 as octal 8.
bool number(const char* text, size_t n, uint16_t* value) {
  char digits[16];
  if (n == 0 || n >= sizeof digits) return false;
  std::memcpy(digits, text, n);
  digits[n] = '\0';
  char* end = nullptr;
  const unsigned long v = std::strtoul(digits, &end, 0);
  // Requiring the end of the copy refuses trailing characters, as in "12x". On failure *value is
  // left alone.
  if (*end != '\0' || v > 0xFFFF || digits[0] == '-' || digits[0] == '+') return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

bool addrange(Allowed* a, uint16_t first, uint16_t last) {
  if (a->nranges == Allowed::kMostRanges) return false;
  a->ranges[a->nranges++] = {first, last};
  return true;
}

}  // namespace

bool parseallowed(const char* list, Allowed* out, char* why, size_t size) noexcept {
  // Filled locally and copied out only at the end, so a bad word leaves *out as it was, even if
  // earlier words were good.
  Allowed a;
  const char* p = list;
  while (*p != '\0') {
    const char* end = std::strchr(p, ',');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    const auto is = [&](const char* w) { return std::strlen(w) == n && std::strncmp(p, w, n) == 0; };
    bool read = true;
    if (n == 0) {
      // an empty word between commas: nothing
    } else if (is("joystick")) {
      a.joystick = true;
    } else if (is("sound")) {
      a.sound = true;
    } else if (is("timing")) {
      a.timing = true;
    } else if (n == 4 && std::strncmp(p, "lpt", 3) == 0 && p[3] >= '1' && p[3] <= '3') {
      static const uint16_t kBases[] = {0x378, 0x278, 0x3BC};
      const uint16_t base = kBases[p[3] - '1'];
      // lpt2 gives 0x278-0x27F and 0x678-0x67F, so each lpt word uses two slots of the table;
      // repeated words use slots again.
      read = addrange(&a, base, static_cast<uint16_t>(base + 7)) &&
             addrange(&a, static_cast<uint16_t>(base + 0x400), static_cast<uint16_t>(base + 0x407));
    } else if (n > 3 && n <= 6 && std::strncmp(p, "com", 3) == 0) {
      uint16_t k = 0;
      // Refusing a leading 0 keeps com010 from being read as octal and com0x2 as hex.
      read = p[3] != '0' && number(p + 3, n - 3, &k) && k >= 1 && k <= 255;
      if (read) a.com[k] = a.anycom = true;
    } else if (n > 6 && std::strncmp(p, "ports=", 6) == 0) {
      const char* range = p + 6;
      const size_t rn = n - 6;
      const char* dash = static_cast<const char*>(std::memchr(range, '-', rn));
      uint16_t first = 0, last = 0;
      if (dash == nullptr) {
        read = number(range, rn, &first);
        last = first;
      } else {
        // For "0x378-0x37f" the dash is at offset 5 of 11, leaving five characters on each side.
        // An empty side or a reversed range fails.
        read = number(range, static_cast<size_t>(dash - range), &first) &&
               number(dash + 1, rn - static_cast<size_t>(dash - range) - 1, &last) && first <= last;
      }
      read = read && addrange(&a, first, last);
    } else {
      read = false;
    }
    if (!read) {
      std::snprintf(why, size, "\"%.*s\" is not lpt1..lpt3, com1..com255, joystick, sound, timing or "
                    "ports=FIRST-LAST (at most %d ranges)", static_cast<int>(n > 64 ? 64 : n), p,
                    Allowed::kMostRanges);
      return false;
    }
    p = end != nullptr ? end + 1 : p + n;
  }
  *out = a;
  return true;
}

bool allows(const Allowed& a, Procedure p, const Reader* arguments, char* why, size_t size) noexcept {
  Reader r = *arguments;
  const int k = static_cast<int>(p);
  const char* family = nullptr;
  // The comparisons here and below rely on the numeric order of Procedure, and the order of the
  // tests matters too. A value no earlier test takes falls to timing.
  if (k <= static_cast<int>(Procedure::JOYSTICK)) {
    if (a.joystick) return true;
    family = "the joystick";
  } else if (p == Procedure::INPORT || p == Procedure::OUTPORT) {
    uint16_t address = 0;
    if (!r.u16(&address)) return true;  // malformed: the call's own reading refuses it
    for (int i = 0; i < a.nranges; ++i) {
      if (address >= a.ranges[i].first && address <= a.ranges[i].last) return true;
    }
    std::snprintf(why, size, "the server does not serve I/O port 0x%X (quorlen serve --allow "
                  "ports=..., lpt1..lpt3)", address);
    return false;
  } else if (p == Procedure::OPENCOM) {
    const char* text = nullptr;
    size_t n = 0;
    // The length limit also leaves room for the terminator in the buffer below.
    if (!r.text(&text, &n) || n > static_cast<size_t>(front::kLongestDescription)) return true;
    char description[front::kLongestDescription + 1];
    std::memcpy(description, text, n);
    description[n] = '\0';
    front::Description d;
    // COMn only: a path would name any device of the server's.
    if (!front::parsedescription(description, &d)) return true;  // the library says why
    if (d.com > 0 && a.com[d.com]) return true;
    if (d.com > 0) {
      std::snprintf(why, size, "the server does not serve COM%d (quorlen serve --allow com%d)", d.com,
                    d.com);
    } else {
      std::snprintf(why, size, "the server serves COM lines by number only, not the path %.200s",
                    d.device[0] != '\0' ? d.device : description);
    }
    return false;
  } else if (k <= static_cast<int>(Procedure::TIMEOUT) || p == Procedure::READBYTES || p == Procedure::SENDBYTES) {
    // The arguments are not looked at here: one allowed COM line is enough, since the line itself
    // was checked by number at OPENCOM.
    if (a.anycom) return true;
    family = "a COM line";
  } else if (k <= static_cast<int>(Procedure::SOUNDOUT)) {
    if (a.sound) return true;
    family = "sound";
  } else {
    if (a.timing) return true;
    family = "timing";
  }
  std::snprintf(why, size, "the server does not serve %s (quorlen serve --allow)", family);
  return false;
}

}  // namespace remote
