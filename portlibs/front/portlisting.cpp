/*
 * Prints the serial devices and then the network mappings, as lines of text or as one JSON array.
 * Both forms draw on the same table of named fields, built afresh for each device. Text leaves out
 * what is empty, while JSON writes every field of the table, empty or not. rows runs parallel to
 * list.device, so it needs an entry for each device.
 */
#include "portlibs/front/portlisting.h"

#include <cstdio>

namespace front {
namespace {

// Text as a JSON string's contents.
void json(const char* text) {
  // Read as unsigned, bytes from 0x80 up are not taken for control characters where char is
  // signed, so UTF-8 passes through unchanged.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') {
      std::printf("\\%c", *c);
    } else if (*c < 0x20 || *c == 0x7f) {
      std::printf("\\u%04x", *c);
    } else {
      std::putchar(*c);
    }
  }
}

// Text for a terminal: control characters as '?'.
void shown(const char* text) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    std::putchar(*c < 0x20 || *c == 0x7f ? '?' : *c);
  }
}

}  // namespace

void printports(const SerialDevices& list, const PortRow* rows, const NetworkMapping* networks,
                int networkcount, bool asjson, const char* none) noexcept {
  if (asjson) std::printf("[");
  for (int i = 0; i < list.count; ++i) {
    const SerialDevice& d = list.device[i];
    char identity[300];
    front::identity(list, i, identity, sizeof identity);
    // The order matters to the text form, which picks fields 3 to 9 by index; path, kind, driver
    // and map are printed separately.
    const char* const fields[][2] = {{"path", d.path}, {"kind", d.kind}, {"driver", d.driver},
                                     {"serial", d.serial}, {"manufacturer", d.manufacturer},
                                     {"product", d.product}, {"interface", d.interface},
                                     {"description", d.description}, {"location", d.location},
                                     {"byid", d.byid}, {"map", identity}};
    if (asjson) {
      std::printf("%s\n  {", i == 0 ? "" : ",");
      for (const auto& f : fields) {
        std::printf("\"%s\": \"", f[0]);
        json(f[1]);
        std::printf("\", ");
      }
      if (d.usb) std::printf("\"vid\": \"%04x\", \"pid\": \"%04x\", ", d.vid, d.pid);
      // Each field before this one ends in a comma, so com, which is always there, comes last and
      // closes the object.
      std::printf("\"com\": %d}", rows[i].com);
      continue;
    }
    std::printf("%s  %s", d.path, d.kind);
    if (d.driver[0] != '\0') std::printf(" (%s)", d.driver);
    if (d.usb) std::printf("  %04x:%04x", d.vid, d.pid);
    for (int f = 3; f < 10; ++f) {
      if (fields[f][1][0] == '\0') continue;
      std::printf("  %s \"", f == 9 ? "by-id" : fields[f][0]);
      shown(fields[f][1]);
      std::printf("\"");
    }
    if (rows[i].com > 0) std::printf("  COM%d now", rows[i].com);
    if (rows[i].suggested > 0) {
      std::printf("  map: QUORLEN_COM%d=", rows[i].suggested);
      shown(identity);
    }
    std::printf("\n");
  }
  for (int n = 0; n < networkcount; ++n) {
    if (asjson) {
      // n alone would not do: after two devices, the first network entry has 2 + 0 entries before
      // it and needs its comma.
      std::printf("%s\n  {\"path\": \"", list.count + n == 0 ? "" : ",");
      json(networks[n].url);
      std::printf("\", \"kind\": \"network\", \"com\": %d}", networks[n].com);
    } else {
      std::printf("%s  network  COM%d now (QUORLEN_COM%d)\n", networks[n].url, networks[n].com, networks[n].com);
    }
  }
  if (asjson) {
    std::printf("%s]\n", list.count + networkcount == 0 ? "" : "\n");
  } else if (list.count + networkcount == 0) {
    std::printf("%s\n", none);
  }
  // Goes to standard error, so the JSON on standard output still parses.
  if (list.truncated) {
    std::fprintf(stderr, "quorlen ports: more than %d serial devices; the first are listed\n", kMostSerialDevices);
  }
}

}  // namespace front
