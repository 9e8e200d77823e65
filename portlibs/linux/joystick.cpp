// Joystick: the Linux joystick interface (/dev/input/jsN, QUORLEN_JOYSTICK). Every call
// first takes the pending events without blocking, then answers from the state they built.
// Axes 0..5 are X, Y, Z, R, U, V, scaled to 0..65535; buttons form a bit mask. Without a
// device the axes rest at the centre and no button is pressed; a device that vanishes is
// looked for again on the next call. Only a joystick is read: a character device that
// answers the interface's version query, or a FIFO of its events (the tests' stand-in).
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "portlibs/common/reasons.h"
#include "portlibs/common/scale.h"
#include "portlibs/linux/linux.h"

namespace {

constexpr int kAxes = 6;

struct Stick {
  std::mutex lock;
  int fd = -1;
  int32_t axes[kAxes] = {portcommon::kAxisCentre, portcommon::kAxisCentre,
                         portcommon::kAxisCentre, portcommon::kAxisCentre,
                         portcommon::kAxisCentre, portcommon::kAxisCentre};
  uint32_t buttons = 0;
  js_event partial{};  // an event read in pieces (a FIFO may deliver them so)
  size_t have = 0;     // bytes of `partial` read so far
};

Stick stick;

void rest() {
  for (int32_t& axis : stick.axes) axis = portcommon::kAxisCentre;
  stick.buttons = 0;
  stick.have = 0;
}

void lose(const char* why, int error) {
  close(stick.fd);
  stick.fd = -1;
  rest();
  char text[128];
  char cause[64];
  std::snprintf(cause, sizeof cause, "joystick lost %d", error);
  portcommon::reason(cause, "joystick %s: %s; the axes read 32767, the buttons 0 until it is back",
                     linuxport::joystickdevice(),
                     error != 0 ? linuxport::errortext(error, text, sizeof text) : why);
}

void apply(const js_event& e) {
  const unsigned type = e.type & ~static_cast<unsigned>(JS_EVENT_INIT);
  if (type == JS_EVENT_AXIS && e.number < kAxes) {
    stick.axes[e.number] = portcommon::axisfromsigned(e.value);
  } else if (type == JS_EVENT_BUTTON) {
    stick.buttons = portcommon::withbutton(stick.buttons, e.number, e.value != 0);
  }
}

// Opens the device when it is not open, then takes every pending event. The caller holds
// the lock.
// What the open file `fd` is, when it is no joystick; null when it is one.
const char* notajoystick(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "not readable";
  if (S_ISFIFO(st.st_mode)) return nullptr;
  uint32_t version = 0;
  if (S_ISCHR(st.st_mode)) {
    return ioctl(fd, JSIOCGVERSION, &version) == 0 ? nullptr
                                                   : "a device that answers no joystick query";
  }
  return S_ISREG(st.st_mode) ? "a regular file" : S_ISDIR(st.st_mode) ? "a folder" : "no device";
}

void update() {
  if (stick.fd < 0) {
    const char* path = linuxport::joystickdevice();
    if (path == nullptr) return;  // refused, and said
    stick.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (stick.fd < 0) {
      const int error = errno;
      char text[128];
      char cause[64];
      std::snprintf(cause, sizeof cause, "joystick open %d", error);
      portcommon::reason(cause, "joystick %s: %s%s; the axes read 32767, the buttons 0", path,
                         linuxport::errortext(error, text, sizeof text),
                         error == EACCES ? ": add the user to the group input" : "");
      return;
    }
    if (const char* what = notajoystick(stick.fd)) {
      close(stick.fd);
      stick.fd = -1;
      portcommon::reason("joystick not one", "joystick %s: not a joystick (%s); the axes read "
                         "32767, the buttons 0", path, what);
      return;
    }
    rest();
  }
  // Bounded: a device that floods events cannot keep the call here.
  for (int round = 0; round < 4096; ++round) {
    uint8_t* into = reinterpret_cast<uint8_t*>(&stick.partial) + stick.have;
    const ssize_t n = read(stick.fd, into, sizeof(js_event) - stick.have);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      lose("", errno);
      return;
    }
    if (n == 0) {
      lose("no more events (the writer closed)", 0);
      return;
    }
    stick.have += static_cast<size_t>(n);
    if (stick.have == sizeof(js_event)) {
      apply(stick.partial);
      stick.have = 0;
    }
  }
}

int32_t axis(int k) {
  std::lock_guard<std::mutex> hold(stick.lock);
  update();
  return stick.axes[k];
}

}  // namespace

int32_t PORTCALL JOYX(void) { return axis(0); }
int32_t PORTCALL JOYY(void) { return axis(1); }
int32_t PORTCALL JOYZ(void) { return axis(2); }
int32_t PORTCALL JOYR(void) { return axis(3); }
int32_t PORTCALL JOYU(void) { return axis(4); }
int32_t PORTCALL JOYV(void) { return axis(5); }

int32_t PORTCALL JOYBUTTON(void) {
  std::lock_guard<std::mutex> hold(stick.lock);
  update();
  return static_cast<int32_t>(stick.buttons);
}

// X, Y, Z, R, U, V, buttons, all from one update. A null pointer is skipped.
int32_t PORTCALL JOYSTICK(int32_t* x, int32_t* y, int32_t* z, int32_t* r, int32_t* u,
                          int32_t* v, int32_t* buttons) {
  std::lock_guard<std::mutex> hold(stick.lock);
  update();
  int32_t* const out[] = {x, y, z, r, u, v};
  for (int k = 0; k < kAxes; ++k) {
    if (out[k] != nullptr) *out[k] = stick.axes[k];
  }
  if (buttons != nullptr) *buttons = static_cast<int32_t>(stick.buttons);
  return 0;
}
