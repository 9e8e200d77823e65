// Joystick: the Linux joystick interface (/dev/input/jsN, QUORLEN_JOYSTICK). Every reading
// first takes the pending events without blocking, then answers from the state they built:
// axes 0..5 as the driver's -32767..32767, buttons as a bit mask. A device that vanishes is
// looked for again on the next reading. Only a joystick is read: a character device that
// answers the interface's version query, or a FIFO of its events (the tests' stand-in).
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "portlibs/front/scale.h"
#include "portlibs/linux/backend.h"

namespace linuxbackend {
namespace {

constexpr int kAxes = 6;

struct Stick {
  std::mutex lock;
  int fd = -1;
  int16_t axes[kAxes] = {};
  uint32_t buttons = 0;
  js_event partial{};  // an event read in pieces (a FIFO may deliver them so)
  size_t have = 0;     // bytes of `partial` read so far
};

Stick stick;

void rest() {
  for (int16_t& axis : stick.axes) axis = 0;
  stick.buttons = 0;
  stick.have = 0;
}

Outcome lose(const Outcome& why) {
  close(stick.fd);
  stick.fd = -1;
  rest();
  return why;
}

void apply(const js_event& e) {
  const unsigned type = e.type & ~static_cast<unsigned>(JS_EVENT_INIT);
  if (type == JS_EVENT_AXIS && e.number < kAxes) {
    stick.axes[e.number] = e.value;
  } else if (type == JS_EVENT_BUTTON) {
    stick.buttons = front::withbutton(stick.buttons, e.number, e.value != 0);
  }
}

// What the open file `fd` is, when it is no joystick; null when it is one.
const char* notajoystick(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "not a joystick (not readable)";
  if (S_ISFIFO(st.st_mode)) return nullptr;
  uint32_t version = 0;
  if (S_ISCHR(st.st_mode)) {
    return ioctl(fd, JSIOCGVERSION, &version) == 0
               ? nullptr
               : "not a joystick (a device that answers no joystick query)";
  }
  return S_ISREG(st.st_mode)   ? "not a joystick (a regular file)"
         : S_ISDIR(st.st_mode) ? "not a joystick (a folder)"
                               : "not a joystick (no device)";
}

// Opens the device when it is not open, then takes every pending event. The caller holds
// the lock.
Outcome update() {
  if (stick.fd < 0) {
    const char* path = joystickdevice();
    if (path == nullptr) return front::absent("");  // refused by the configuration, said
    stick.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (stick.fd < 0) return front::failed("", errno);
    if (const char* what = notajoystick(stick.fd)) return lose(front::failed(what, 0));
    rest();
  }
  // Bounded: a device that floods events cannot keep the call here.
  for (int round = 0; round < 4096; ++round) {
    uint8_t* into = reinterpret_cast<uint8_t*>(&stick.partial) + stick.have;
    const ssize_t n = read(stick.fd, into, sizeof(js_event) - stick.have);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return lose(front::failed("", errno));
    }
    if (n == 0) return lose(front::failed("no more events (the writer closed)", 0));
    stick.have += static_cast<size_t>(n);
    if (stick.have == sizeof(js_event)) {
      apply(stick.partial);
      stick.have = 0;
    }
  }
  return front::succeeded();
}

Outcome readstick(front::Reading* reading) {
  std::lock_guard<std::mutex> hold(stick.lock);
  const Outcome o = update();
  if (!front::ok(o)) return o;
  reading->scale = front::Reading::Scale::signed16;
  for (int k = 0; k < kAxes; ++k) reading->axes[k] = stick.axes[k];
  reading->buttons = stick.buttons;
  return o;
}

}  // namespace

constexpr front::JoystickHooks kJoystick = front::complete(front::JoystickHooks{readstick, joystickdevice});

}  // namespace linuxbackend
