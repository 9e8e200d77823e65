// The configuration, read once, at the first procedure that needs it: each setting as the
// loading program handed it over (the Java side's quorlen.* properties), else from the
// environment. Programs that hard-code "COM1" or the first joystick are pointed at other
// devices without a change; a COMn mapped by identity is looked up at each OPENCOM.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "portlibs/front/description.h"
#include "portlibs/front/reasons.h"
#include "portlibs/front/settings.h"
#include "portlibs/front/spy.h"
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
  const char* value = front::setting(name);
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

const Configuration& configuration() {
  static const Configuration c;
  return c;
}

// The setting's value, or `otherwise` when it is unset; null, with the reason, when its value
// was refused.
const char* value(const Setting& s, const char* otherwise) {
  if (!s.toolong) return s.value != nullptr ? s.value : otherwise;
  const char* variable = s.name != nullptr ? s.name : "a QUORLEN_ variable";
  front::tell({"config", variable, "too long"}, "%s: name too long (%zu characters; at most %zu): "
              "not used", variable, s.length, kLongestPath);
  return nullptr;
}

// The device a COMn mapping's value names: a path as it is, a selector resolved over the
// system's list; null with why when it names none.
const char* resolvevalue(int port, const char* name, const char* value, char* why, size_t size,
                         const char* sys, const char* dev) {
  front::Selector selector;
  char refused[256];
  switch (front::parseselector(value, &selector, refused, sizeof refused)) {
    case front::SelectorParse::path:
      return value;
    case front::SelectorParse::malformed:
      std::snprintf(why, size, "%s=%s: %s", name, value, refused);
      return nullptr;
    case front::SelectorParse::selector:
      break;
  }
  auto* list = static_cast<front::SerialDevices*>(std::malloc(sizeof(front::SerialDevices)));
  if (list == nullptr) {
    std::snprintf(why, size, "COM%d (%s): no memory to list the serial devices", port, value);
    return nullptr;
  }
  listserial(list, sys, dev);
  char who[192];
  std::snprintf(who, sizeof who, "COM%d (%.160s)", port, value);
  thread_local char chosen[sizeof list->device[0].path];
  const int i = front::resolveselector(selector, *list, who, why, size);
  if (i >= 0) std::snprintf(chosen, sizeof chosen, "%s", list->device[i].path);
  std::free(list);
  return i >= 0 ? chosen : nullptr;
}

}  // namespace

const char* resolvecom(int port, const char** setting, char* why, size_t size, const char* sys,
                       const char* dev) noexcept {
  why[0] = '\0';
  *setting = nullptr;
  if (port < 1 || port > front::kHighestCom) return nullptr;
  const Setting& s = configuration().com[port];
  *setting = s.value;
  if (s.toolong) {
    std::snprintf(why, size, "%s: name too long (%zu characters; at most %zu): not used", s.name,
                  s.length, kLongestPath);
    return nullptr;
  }
  if (s.value == nullptr) return configuration().ttys[port];
  if (!front::isspied(s.value)) return resolvevalue(port, s.name, s.value, why, size, sys, dev);
  // spy:MAPPING?log=FILE: MAPPING resolved as alone, the spy kept around it.
  thread_local char spied[2 * kLongestPath + 16];
  char refused[256];
  const char* device = front::resolvespied(s.value, [&](const char* mapping) {
    return resolvevalue(port, s.name, mapping, why, size, sys, dev);
  }, spied, sizeof spied, refused, sizeof refused);
  if (device == nullptr && refused[0] != '\0') {
    std::snprintf(why, size, "%s=%s: %s", s.name, s.value, refused);
  }
  return device;
}

const char* comdevice(int port) noexcept {
  const char* setting = nullptr;
  char why[front::kLongestReason + 1];
  const char* device = resolvecom(port, &setting, why, sizeof why);
  if (device == nullptr && why[0] != '\0') {
    // Said again whenever what is there changes.
    unsigned long code = 5381;
    for (const char* c = why; *c != '\0'; ++c) code = code * 33 + static_cast<unsigned char>(*c);
    char com[16];
    std::snprintf(com, sizeof com, "COM%d", port);
    front::tell({"config", com, "mapping", static_cast<long>(code & 0x7fffffff)}, "%s", why);
  }
  return device;
}

const char* joysticksetting(bool* refused) noexcept {
  *refused = configuration().joystick.toolong;
  return value(configuration().joystick, nullptr);
}

const char* sounddevice() noexcept { return value(configuration().sound, "default"); }

const char* ioportsfile(bool* refused) noexcept {
  if (refused != nullptr) *refused = configuration().ioports.toolong;
  return value(configuration().ioports, nullptr);
}

const char* lptsetting(int n, bool* configured, bool* toolong) noexcept {
  const Setting& s = configuration().lpt[n];
  *configured = s.value != nullptr || s.toolong;
  *toolong = s.toolong;
  return value(s, configuration().parports[n]);
}

const char* errortext(int error, char* buffer, size_t size) noexcept {
  // The GNU strerror_r: answers a static text or one written into the buffer.
  return strerror_r(error, buffer, size);
}


}  // namespace linuxbackend
