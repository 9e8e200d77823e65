/*
 * Finds the colon that parts host from port, checks the host's length and characters, then the
 * port, and writes the outputs only once all has passed, so a false leaves both buffers as they
 * were.
 */
#include "portlibs/net/address.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace net {

bool splithostport(const char* text, char* host, size_t hostsize, char* port, size_t portsize) noexcept {
  const char* colon = nullptr;
  size_t hostlength = 0;
  const char* start = text;
  if (*text == '[') {
    const char* close = std::strchr(text, ']');
    if (close == nullptr || close[1] != ':') return false;
    start = text + 1;
    hostlength = static_cast<size_t>(close - start);
    colon = close + 1;
  } else {
    colon = std::strrchr(text, ':');
    if (colon == nullptr) return false;
    hostlength = static_cast<size_t>(colon - text);
    // The last colon is taken as the port's, so an earlier one means a bare IPv6 address: ::1:4370
    // is refused here.
    if (std::memchr(text, ':', hostlength) != nullptr) return false;  // IPv6 needs brackets
  }
  if (hostlength == 0 || hostlength >= hostsize) return false;
  for (size_t k = 0; k < hostlength; ++k) {
    const unsigned char c = static_cast<unsigned char>(start[k]);
    if (c <= ' ' || c == '/' || c == '@' || c == '?' || c == '#' || c >= 127) return false;
  }
  const char* digits = colon + 1;
  const size_t portlength = std::strlen(digits);
  if (portlength == 0 || portlength > 5 || std::strspn(digits, "0123456789") != portlength) return false;
  const long number = std::strtol(digits, nullptr, 10);
  if (number < 1 || number > 65535 || portsize < 6) return false;
  std::memcpy(host, start, hostlength);
  host[hostlength] = '\0';
  // Printed from the number, not copied, so leading zeros go: 00080 becomes 80.
  std::snprintf(port, portsize, "%ld", number);
  return true;
}

}  // namespace net
