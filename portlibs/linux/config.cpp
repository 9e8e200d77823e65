// The environment, read once when the library loads: programs that hard-code "COM1" or
// the first joystick are pointed at other devices without a change.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "portlibs/common/description.h"
#include "portlibs/linux/linux.h"

namespace linuxport {
namespace {

// A copy of the variable's value, or null; kept for the life of the process.
const char* copied(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return nullptr;
  return strdup(value);
}

struct Configuration {
  const char* com[portcommon::kHighestPort + 1] = {};
  const char* joystick = nullptr;
  const char* sound = nullptr;
  const char* ioports = nullptr;
  Configuration() {
    for (int n = 1; n <= portcommon::kHighestPort; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "QUORLEN_COM%d", n);
      com[n] = copied(name);
    }
    joystick = copied("QUORLEN_JOYSTICK");
    sound = copied("QUORLEN_SOUND");
    ioports = copied("QUORLEN_IOPORTS");
  }
};

const Configuration configuration;

}  // namespace

void comdevice(int port, char* path, size_t size) noexcept {
  if (port >= 1 && port <= portcommon::kHighestPort && configuration.com[port] != nullptr) {
    std::snprintf(path, size, "%s", configuration.com[port]);
  } else {
    std::snprintf(path, size, "/dev/ttyS%d", port - 1);
  }
}

const char* joystickdevice() noexcept {
  return configuration.joystick != nullptr ? configuration.joystick : "/dev/input/js0";
}

const char* sounddevice() noexcept {
  return configuration.sound != nullptr ? configuration.sound : "default";
}

const char* ioportsfile() noexcept { return configuration.ioports; }

const char* errortext(int error, char* buffer, size_t size) noexcept {
  // The GNU strerror_r: answers a static text or one written into the buffer.
  return strerror_r(error, buffer, size);
}

int64_t now() noexcept {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace linuxport
