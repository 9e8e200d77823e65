// The environment, read once when the library loads: programs that hard-code "COM1" or
// the first joystick are pointed at other devices without a change.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "portlibs/front/description.h"
#include "portlibs/front/reasons.h"
#include "portlibs/linux/backend.h"

namespace linuxbackend {
namespace {

// A variable's value, or null; kept for the life of the process.
struct Setting {
  const char* name = nullptr;
  const char* value = nullptr;
  size_t length = 0;
  bool toolong = false;
};

Setting copied(const char* name) {
  Setting s;
  s.name = strdup(name);
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return s;
  s.length = std::strlen(value);
  s.toolong = s.length > kLongestPath;
  if (!s.toolong) s.value = strdup(value);
  return s;
}

struct Configuration {
  Setting com[front::kHighestCom + 1];
  char ttys[front::kHighestCom + 1][16] = {};  // /dev/ttyS<n-1>
  Setting joystick;
  Setting sound;
  Setting ioports;
  Setting lpt[kParallelPorts + 1];
  char parports[kParallelPorts + 1][16] = {};  // /dev/parport<n-1>
  Configuration() {
    for (int n = 1; n <= front::kHighestCom; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "QUORLEN_COM%d", n);
      com[n] = copied(name);
      std::snprintf(ttys[n], sizeof ttys[n], "/dev/ttyS%d", n - 1);
    }
    joystick = copied("QUORLEN_JOYSTICK");
    sound = copied("QUORLEN_SOUND");
    ioports = copied("QUORLEN_IOPORTS");
    for (int n = 1; n <= kParallelPorts; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "QUORLEN_LPT%d", n);
      lpt[n] = copied(name);
      std::snprintf(parports[n], sizeof parports[n], "/dev/parport%d", n - 1);
    }
  }
};

const Configuration configuration;

// The setting's value, or `otherwise` when it is unset; null, with the reason, when its value
// was refused.
const char* value(const Setting& s, const char* otherwise) {
  if (!s.toolong) return s.value != nullptr ? s.value : otherwise;
  const char* variable = s.name != nullptr ? s.name : "a QUORLEN_ variable";
  front::tell({"config", variable, "too long"}, "%s: name too long (%zu characters; at most %zu): "
              "not used", variable, s.length, kLongestPath);
  return nullptr;
}

}  // namespace

const char* comdevice(int port) noexcept {
  if (port < 1 || port > front::kHighestCom) return nullptr;
  return value(configuration.com[port], configuration.ttys[port]);
}

const char* joystickdevice() noexcept { return value(configuration.joystick, "/dev/input/js0"); }

const char* sounddevice() noexcept { return value(configuration.sound, "default"); }

const char* ioportsfile(bool* refused) noexcept {
  if (refused != nullptr) *refused = configuration.ioports.toolong;
  return value(configuration.ioports, nullptr);
}

const char* lptsetting(int n, bool* configured, bool* toolong) noexcept {
  const Setting& s = configuration.lpt[n];
  *configured = s.value != nullptr || s.toolong;
  *toolong = s.toolong;
  return value(s, configuration.parports[n]);
}

const char* errortext(int error, char* buffer, size_t size) noexcept {
  // The GNU strerror_r: answers a static text or one written into the buffer.
  return strerror_r(error, buffer, size);
}


}  // namespace linuxbackend
