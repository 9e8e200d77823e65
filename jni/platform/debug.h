// QUORLEN_DEBUG=1 (read once): the load of the port library says why it failed, and when
// no place gave a library, every place it looked. Shared by the POSIX and Win32 layers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

inline bool debugging() noexcept {
  static const bool on = [] {
    const char* value = std::getenv("QUORLEN_DEBUG");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
  }();
  return on;
}

// The places one load looked in, told when none of them gave a library.
class Looked {
 public:
  void add(const char* where, const char* file) noexcept {
    if (!debugging()) return;
    const size_t used = std::strlen(text_);
    std::snprintf(text_ + used, sizeof text_ - used, "%s%s %s", used > 0 ? "; " : "", where, file);
  }
  void tell() const noexcept {
    if (!debugging()) return;
    std::fprintf(stderr, "quorlen: no port library; looked: %s\n", text_);
    std::fflush(stderr);
  }

 private:
  char text_[8192] = "";
};

}  // namespace platform
