// Serial devices chosen by identity: the selector grammar, the matching and the reasons.
#include "portlibs/front/selector.h"

#include "portlibs/front/reasons.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace front {
namespace {

// Appends to a bounded text; what does not fit is cut.
struct Text {
  // The destination is borrowed from the caller, who must keep it alive while text is added.
  char* out;
  size_t size;
  // Characters written so far, without the terminator; it never exceeds size - 1, so out + used
  // always points at the terminating zero.
  size_t used = 0;
  Text(char* o, size_t s) : out(o), size(s) {
    if (size > 0) out[0] = '\0';
  }
  void add(const char* format, ...) QUORLEN_PRINTF(2, 3) {
    // Also covers a size of 0, where the constructor wrote nothing and there is no room even for a
    // terminator.
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out + used, size - used, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so a cut must not push `used`
    // past the buffer. With size 8, used 5 and n 10, the sum 15 becomes 7, and every later add
    // returns at once.
    if (n > 0) used = used + static_cast<size_t>(n) < size ? used + static_cast<size_t>(n) : size - 1;
  }
};

// 1 to 4 hex digits, up to `end`.
bool hex16(const char* text, const char* end, uint16_t* out) {
  const size_t n = static_cast<size_t>(end - text);
  // Four digits at most keep the value within 16 bits, so the narrowing below loses nothing; an
  // empty field, as in usb::6001, is refused.
  if (n < 1 || n > 4) return false;
  unsigned value = 0;
  for (const char* c = text; c < end; ++c) {
    if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
    // "1a" gives 1, then 1 * 16 + 10 = 26.
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*c))
                                                   ? *c - '0'
                                                   : std::tolower(static_cast<unsigned char>(*c)) - 'a' + 10);
  }
  *out = static_cast<uint16_t>(value);
  return true;
}

// Copies the whole string with its terminator or nothing at all. A selector's text cut short could
// match other devices than the one meant, so callers refuse it instead.
bool copyin(char* to, size_t size, const char* from) {
  const size_t n = std::strlen(from);
  if (n >= size) return false;
  std::memcpy(to, from, n + 1);
  return true;
}

// Whether `field` holds `text`, ASCII letters in either case.
bool holds(const char* field, const char* text) {
  for (const char* f = field; *f != '\0'; ++f) {
    const char* a = f;
    const char* b = text;
    // The end of `field` needs no test of its own: its zero differs from any character still left
    // in `text`, which ends the loop.
    while (*b != '\0' && std::tolower(static_cast<unsigned char>(*a)) == std::tolower(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (*b == '\0') return true;
  }
  return false;
}

// The path's order: a run of digits compares by value, so ttyUSB2 comes before ttyUSB10.
int pathorder(const char* a, const char* b) {
  while (*a != '\0' && *b != '\0') {
    if (std::isdigit(static_cast<unsigned char>(*a)) && std::isdigit(static_cast<unsigned char>(*b))) {
      char* ea;
      char* eb;
      const unsigned long x = std::strtoul(a, &ea, 10);
      const unsigned long y = std::strtoul(b, &eb, 10);
      // Equal values skip both runs whole, so leading zeros do not count: COM07 and COM7 compare
      // as equal.
      if (x != y) return x < y ? -1 : 1;
      a = ea;
      b = eb;
      continue;
    }
    if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
    ++a;
    ++b;
  }
  // At least one path has ended here: the one with characters left sorts after its prefix, and 0
  // means both ended together.
  return (*a != '\0') - (*b != '\0');
}

int countselected(const Selector& s, const SerialDevices& list) {
  int n = 0;
  for (int i = 0; i < list.count; ++i) n += selects(s, list.device[i]) ? 1 : 0;
  return n;
}

}  // namespace

SerialDevice* adddevice(SerialDevices* list) noexcept {
  if (list->count == kMostSerialDevices) {
    list->truncated = true;
    return nullptr;
  }
  // The pointer leads into the list itself, so the caller fills the entry before sortdevices,
  // which may move another device into that slot.
  SerialDevice* d = &list->device[list->count++];
  *d = SerialDevice();
  return d;
}

void sortdevices(SerialDevices* list) noexcept {
  // Insertion sort: a few dozen entries at most, and no allocation.
  for (int i = 1; i < list->count; ++i) {
    // The strict comparison leaves entries that compare equal in the order they were added.
    for (int j = i; j > 0 && pathorder(list->device[j].path, list->device[j - 1].path) < 0; --j) {
      SerialDevice t = list->device[j];
      list->device[j] = list->device[j - 1];
      list->device[j - 1] = t;
    }
  }
}

SelectorParse parseselector(const char* text, Selector* out, char* why, size_t size) noexcept {
  // Building the Text empties `why`, so it holds no stale reason after a path or a good selector.
  // *out is written only on success.
  Text reason(why, size);
  Selector s;
  if (std::strncmp(text, "match:", 6) == 0) {
    s.kind = Selector::match;
    if (text[6] == '\0') {
      reason.add("match: needs the text to look for (match:FT232R)");
      return SelectorParse::malformed;
    }
    if (!copyin(s.text, sizeof s.text, text + 6)) {
      reason.add("match: text longer than %zu characters", sizeof s.text - 1);
      return SelectorParse::malformed;
    }
  } else if (std::strncmp(text, "usb@", 4) == 0) {
    s.kind = Selector::usblocation;
    const char* l = text + 4;
    bool good = *l != '\0' && std::strlen(l) < sizeof s.location;
    for (const char* c = l; *c != '\0' && good; ++c) {
      good = std::isdigit(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.' || *c == ':';
    }
    if (!good) {
      reason.add("usb@ needs the USB socket as the system names it (usb@1-1.2, or usb@1-1.2:1.0 "
                 "for one interface): quorlen ports lists them");
      return SelectorParse::malformed;
    }
    copyin(s.location, sizeof s.location, l);
  } else if (std::strncmp(text, "usb:", 4) == 0) {
    s.kind = Selector::usbid;
    const char* v = text + 4;
    // The first colon ends the vendor and the second, if there is one, ends the product.
    // Everything after that is the serial number, which may hold colons itself: usb:0403:6001:A:B
    // gives the serial A:B.
    const char* colon = std::strchr(v, ':');
    const char* p = colon != nullptr ? colon + 1 : nullptr;
    const char* rest = p != nullptr ? std::strchr(p, ':') : nullptr;
    const char* pend = rest != nullptr ? rest : (p != nullptr ? p + std::strlen(p) : nullptr);
    // The order of the tests matters: without a first colon `p` and `pend` are null, and the short
    // circuit keeps hex16 from seeing them.
    if (colon == nullptr || !hex16(v, colon, &s.vid) || !hex16(p, pend, &s.pid)) {
      reason.add("usb: needs the vendor and product in hex, as lsusb prints them (usb:0403:6001, "
                 "or usb:0403:6001:SERIAL)");
      return SelectorParse::malformed;
    }
    if (rest != nullptr) {
      if (rest[1] == '\0' || !copyin(s.serial, sizeof s.serial, rest + 1)) {
        reason.add("usb:VID:PID:SERIAL needs a serial number of 1 to %zu characters", sizeof s.serial - 1);
        return SelectorParse::malformed;
      }
    }
  } else {
    return SelectorParse::path;
  }
  *out = s;
  return SelectorParse::selector;
}

bool selects(const Selector& s, const SerialDevice& d) noexcept {
  switch (s.kind) {
    case Selector::usbid:
      return d.usb && d.vid == s.vid && d.pid == s.pid &&
             (s.serial[0] == '\0' || std::strcmp(s.serial, d.serial) == 0);
    case Selector::usblocation: {
      if (!d.usb || d.location[0] == '\0') return false;
      if (std::strcmp(s.location, d.location) == 0) return true;
      // The socket alone names each of its device's interfaces.
      const size_t n = std::strlen(s.location);
      // The character after the common part must be a colon, so 1-1.2 names 1-1.2:1.0 but not
      // 1-1.20:1.0. A selector that already gives an interface has to match exactly, above.
      return std::strchr(s.location, ':') == nullptr && std::strncmp(s.location, d.location, n) == 0 &&
             d.location[n] == ':';
    }
    case Selector::match:
      // Unlike the two usb kinds this does not ask for a USB device, so a built-in port can be
      // chosen by its description. An empty field never matches.
      return holds(d.manufacturer, s.text) || holds(d.product, s.text) || holds(d.interface, s.text) ||
             holds(d.description, s.text);
  }
  return false;
}

void summary(const SerialDevice& d, char* out, size_t size) noexcept {
  Text t(out, size);
  if (d.usb) {
    t.add("usb:%04x:%04x", d.vid, d.pid);
    if (d.serial[0] != '\0') t.add(":%s", d.serial);
  } else {
    t.add("%s", d.kind);
  }
  if (d.description[0] != '\0') t.add(" %s", d.description);
}

void identity(const SerialDevices& list, int i, char* out, size_t size) noexcept {
  const SerialDevice& d = list.device[i];
  Text t(out, size);
  if (!d.usb) {
    t.add("%s", d.path);
    return;
  }
  Selector s;
  s.vid = d.vid;
  s.pid = d.pid;
  // The device always matches its own vendor and product, so a count of 1 can only be itself.
  if (countselected(s, list) == 1) {
    t.add("usb:%04x:%04x", d.vid, d.pid);
    return;
  }
  // Adapters that share a serial number count as 2 or more here and fall through to the socket.
  if (d.serial[0] != '\0' && copyin(s.serial, sizeof s.serial, d.serial) && countselected(s, list) == 1) {
    t.add("usb:%04x:%04x:%s", d.vid, d.pid, d.serial);
    return;
  }
  // The socket: the device's alone where it has one serial interface, else the interface's.
  s = Selector();
  s.kind = Selector::usblocation;
  copyin(s.location, sizeof s.location, d.location);
  // The colon is cut out in place to try the socket alone. With 1-1.2:1.0 and 1-1.2:1.1 both
  // listed, 1-1.2 selects two devices, so the colon goes back and the full location stands again.
  if (char* colon = std::strchr(s.location, ':')) {
    *colon = '\0';
    if (countselected(s, list) != 1) *colon = ':';
  }
  if (d.location[0] != '\0') {
    t.add("usb@%s", s.location);
  } else {
    t.add("%s", d.path);
  }
}

int resolveselector(const Selector& s, const SerialDevices& list, const char* who, char* why,
                    size_t size) noexcept {
  Text reason(why, size);
  const int n = countselected(s, list);
  int first = -1;
  for (int i = 0; i < list.count && first < 0; ++i) {
    if (selects(s, list.device[i])) first = i;
  }
  // Several matches are settled only for match:, by the lowest index, so which device is taken
  // depends on the order of the list handed in.
  if (n == 1 || (n > 1 && s.kind == Selector::match)) return first;
  char line[512];
  if (n == 0) {
    if (list.count == 0) {
      reason.add("%s: no serial device matches; the system lists none", who);
      return -1;
    }
    reason.add("%s: no serial device matches; there %s:", who, list.count == 1 ? "is" : "are");
    for (int i = 0; i < list.count; ++i) {
      summary(list.device[i], line, sizeof line);
      reason.add("%s %s (%s)", i == 0 ? "" : ",", list.device[i].path, line);
    }
    return -1;
  }
  reason.add("%s: %d serial devices match; map one of them:", who, n);
  bool comma = false;
  for (int i = 0; i < list.count; ++i) {
    if (!selects(s, list.device[i])) continue;
    // The name is worked out against the whole list, not only the matching devices, so the mapping
    // suggested picks out one device when resolved over this same list, unless identity had to
    // fall back to the path.
    identity(list, i, line, sizeof line);
    reason.add("%s %s (%s)", comma ? "," : "", line, list.device[i].path);
    comma = true;
  }
  return -1;
}

}  // namespace front
