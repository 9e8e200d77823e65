/*
 * Reads an OPENCOM description into a Description and takes a spy mapping apart into its inner
 * mapping and log name. Small scanners move a pointer along the text, and comname and settings are
 * built from them. parsedescription finds the end of the text before it calls them, because they
 * stop at a character that does not fit, not at a length. comname and settings store results only
 * after their last check, so a failed attempt leaves the defaults standing.
 */
#include "portlibs/front/description.h"
#include "portlibs/front/spy.h"

#include <cstdio>
#include <cstring>

namespace front {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A decimal number of 1..`digits` digits at *p, advancing *p past it.
bool number(const char** p, int digits, int32_t* value) {
  int32_t n = 0;
  int read = 0;
  while (**p >= '0' && **p <= '9') {
    // The digit limit also keeps n from overflowing: callers ask for at most 7 digits, so n stays
    // below 10000000.
    if (++read > digits) return false;
    n = n * 10 + (**p - '0');
    ++*p;
  }
  *value = n;
  return read > 0;
}

bool is(const char** p, char c) {
  if (**p != c) return false;
  ++*p;
  return true;
}

// "COMn" exactly, from p to end.
bool comname(const char* p, const char* end, int* com) {
  if (end - p < 4 || upper(p[0]) != 'C' || upper(p[1]) != 'O' || upper(p[2]) != 'M') {
    return false;
  }
  p += 3;
  int32_t n = 0;
  // Leading zeros pass within the three digits, so COM010 is 10, while COM0 and COM256 are
  // refused.
  if (!number(&p, 3, &n) || p != end || n < 1 || n > kHighestCom) return false;
  *com = n;
  return true;
}

// "baud,parity,data,stop" exactly, up to the NUL.
bool settings(const char* p, Description* d) {
  int32_t baud = 0;
  int32_t data = 0;
  int32_t stop = 0;
  if (!number(&p, 7, &baud) || baud < 1 || baud > 4000000 || !is(&p, ',')) return false;
  const char parity = upper(*p);
  if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S') {
    return false;
  }
  ++p;
  if (!is(&p, ',') || !number(&p, 1, &data) || data < 5 || data > 8) return false;
  if (!is(&p, ',') || !number(&p, 1, &stop)) return false;
  int halves = 0;
  // Half stop bits keep 1.5 an integer: "1" gives 2, "1.5" gives 3, "2" gives 4. "2.5" gets past
  // here but fails at the NUL check below.
  if (stop == 1 && is(&p, '.')) {
    if (!is(&p, '5')) return false;
    halves = 3;
  } else if (stop == 1 || stop == 2) {
    halves = stop * 2;
  } else {
    return false;
  }
  if (*p != '\0') return false;
  d->baud = baud;
  d->parity = parity;
  d->data = data;
  d->stophalves = halves;
  return true;
}

}  // namespace

bool parsedescription(const char* text, Description* out) noexcept {
  if (text == nullptr || out == nullptr) return false;
  int length = 0;
  while (length <= kLongestDescription && text[length] != '\0') ++length;
  // A length of 256 means no NUL was found in the bytes allowed. Past this check, a path and its
  // NUL fit in d.device.
  if (length == 0 || length > kLongestDescription) return false;
  const char* const end = text + length;

  Description d;
  const bool path = text[0] == '/' || text[0] == '\\';
  const char* name_end = end;
  if (path) {
    // Settings only after the last ':', and only when they read as settings.
    const char* colon = nullptr;
    for (const char* p = text; p < end; ++p) {
      if (*p == ':') colon = p;
    }
    // When the tail is not settings, d keeps 9600,N,8,1 and the colon stays part of the path.
    if (colon != nullptr && settings(colon + 1, &d)) name_end = colon;
    const size_t n = static_cast<size_t>(name_end - text);
    std::memcpy(d.device, text, n);
    d.device[n] = '\0';
    // \\.\COMn is also COMn.
    if (n > 4 && std::memcmp(text, "\\\\.\\", 4) == 0) comname(text + 4, name_end, &d.com);
  } else {
    const char* colon = static_cast<const char*>(std::memchr(text, ':', static_cast<size_t>(length)));
    if (colon != nullptr) name_end = colon;
    if (!comname(text, name_end, &d.com)) return false;
    if (colon != nullptr && !settings(colon + 1, &d)) return false;
  }
  *out = d;
  return true;
}

bool isnetworkline(const char* device) noexcept {
  return device != nullptr &&
         (std::strncmp(device, "socket://", 9) == 0 || std::strncmp(device, "rfc2217://", 10) == 0);
}

bool isspied(const char* device) noexcept {
  return device != nullptr && std::strncmp(device, kSpyPrefix, sizeof kSpyPrefix - 1) == 0;
}

// Needs a device that isspied accepts, since the prefix is skipped unchecked. On failure, why
// holds the reason, and inner and log are not written.
bool splitspy(const char* device, char* inner, size_t innersize, char* log, size_t logsize, char* why,
              size_t whysize) noexcept {
  why[0] = '\0';
  const char* rest = device + sizeof kSpyPrefix - 1;
  const char* at = nullptr;
  // The last log mark wins, so the mapping may contain the mark itself but the log's name cannot.
  for (const char* p = std::strstr(rest, kSpyLog); p != nullptr; p = std::strstr(p + 1, kSpyLog)) at = p;
  if (at == nullptr) {
    std::snprintf(why, whysize, "spy: names its log as spy:MAPPING?log=FILE");
    return false;
  }
  const size_t n = static_cast<size_t>(at - rest);
  const char* file = at + sizeof kSpyLog - 1;
  if (n == 0 || file[0] == '\0') {
    std::snprintf(why, whysize, "spy: needs a mapping and a log file (spy:MAPPING?log=FILE)");
    return false;
  }
  if (isspied(rest)) {
    std::snprintf(why, whysize, "spy: wraps a mapping that is not spy: itself");
    return false;
  }
  // Equal sizes are refused too, which leaves room for each NUL.
  if (n >= innersize || std::strlen(file) >= logsize) {
    std::snprintf(why, whysize, "spy: the mapping or its log's name is too long");
    return false;
  }
  std::memcpy(inner, rest, n);
  inner[n] = '\0';
  std::snprintf(log, logsize, "%s", file);
  return true;
}

}  // namespace front
