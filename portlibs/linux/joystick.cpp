// Joystick: the kernel's event devices (/dev/input/event*, evdev), else its legacy joystick
// interface (/dev/input/js*, joydev), or the device QUORLEN_JOYSTICK chooses: a path (either
// kind), usb:VID:PID[:SERIAL] or match:TEXT (on the device's name) among the event devices.
// Every reading first takes the pending events without blocking, then answers from the
// state they built, as -32767..32767 per axis and a bit mask of buttons.
//
// An event device is read as joydev would present it, so a program sees the same numbers
// through either: its absolute axes in the kernel's order of codes are X, Y, Z, R, U, V (the
// first six), each corrected from the kernel's [minimum, maximum] with its flat zone at the
// centre as joydev's default correction does; its buttons are numbered as joydev numbers
// them (BTN_JOYSTICK and above first, then BTN_MISC..BTN_JOYSTICK-1). A SYN_DROPPED (the
// kernel's buffer overran) drops what follows up to the next report and reads the state
// again (EVIOCGABS, EVIOCGKEY).
//
// A device that vanishes is looked for again at a later reading; with no device chosen, the
// event and js nodes are scanned at most four times a second, so a stick plugged in after
// the program started is found. A FIFO stands in for a js device (the tests' stand-in).
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "portlibs/front/front.h"
#include "portlibs/front/scale.h"
#include "portlibs/linux/backend.h"

namespace linuxbackend {
namespace {

constexpr int kAxes = 6;
constexpr int kButtons = 32;
constexpr Nanoseconds kRescan = 250 * 1000 * 1000;

bool hasbit(const unsigned long* bits, int n) {
  constexpr int kPer = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);
  return (bits[n / kPer] >> (n % kPer)) & 1;
}

// joydev's default correction of one axis: a flat zone around the centre reads 0, each side
// scaled to 32767; a range of one value is passed through.
struct Correction {
  bool none = true;
  int64_t low = 0;
  int64_t high = 0;
  int64_t coef = 0;
};

Correction correction(const input_absinfo& a) {
  Correction c;
  if (a.maximum == a.minimum) return c;
  c.none = false;
  const int64_t centre = (static_cast<int64_t>(a.maximum) + a.minimum) / 2;
  c.low = centre - a.flat;
  c.high = centre + a.flat;
  const int64_t t = (static_cast<int64_t>(a.maximum) - a.minimum) / 2 - 2 * static_cast<int64_t>(a.flat);
  c.coef = t != 0 ? (int64_t{1} << 29) / t : 0;
  return c;
}

int32_t corrected(int32_t value, const Correction& c) {
  int64_t v = value;
  if (!c.none) {
    v = v > c.low ? (v < c.high ? 0 : (c.coef * (v - c.high)) >> 14) : (c.coef * (v - c.low)) >> 14;
  }
  return static_cast<int32_t>(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
}

// Bit maps of `highest` + 1 bits, as the kernel fills them.
constexpr size_t longs(int highest) { return static_cast<size_t>(highest) / (sizeof(unsigned long) * CHAR_BIT) + 1; }

// What an event device is, from its capabilities.
struct Capabilities {
  unsigned long ev[longs(EV_MAX)] = {};
  unsigned long abs[longs(ABS_MAX)] = {};
  unsigned long key[longs(KEY_MAX)] = {};
  unsigned long prop[longs(INPUT_PROP_MAX)] = {};
};

bool capabilities(int fd, Capabilities* c) {
  return ioctl(fd, EVIOCGBIT(0, sizeof c->ev), c->ev) >= 0 &&
         ioctl(fd, EVIOCGBIT(EV_ABS, sizeof c->abs), c->abs) >= 0 &&
         ioctl(fd, EVIOCGBIT(EV_KEY, sizeof c->key), c->key) >= 0;
}

// A joystick or gamepad, as joydev and SDL decide: absolute X and Y and a joystick, gamepad
// or extra trigger button; not a touchpad, a tablet or an accelerometer.
bool isjoystick(int fd, const Capabilities& c) {
  if (!hasbit(c.ev, EV_ABS) || !hasbit(c.ev, EV_KEY) || !hasbit(c.abs, ABS_X) || !hasbit(c.abs, ABS_Y)) return false;
  if (hasbit(c.key, BTN_TOUCH)) return false;
  Capabilities props;
  if (ioctl(fd, EVIOCGPROP(sizeof props.prop), props.prop) >= 0 && hasbit(props.prop, INPUT_PROP_ACCELEROMETER)) {
    return false;
  }
  for (int b = BTN_JOYSTICK; b < BTN_DIGI; ++b) {
    if (hasbit(c.key, b)) return true;
  }
  for (int b = BTN_TRIGGER_HAPPY; b <= BTN_TRIGGER_HAPPY40; ++b) {
    if (hasbit(c.key, b)) return true;
  }
  return false;
}

struct Stick {
  std::mutex lock;
  int fd = -1;
  bool event = false;  // an event device, else the js interface (or a FIFO of its events)
  char path[kLongestPath + 1] = "";
  Nanoseconds nextscan = 0;
  Outcome missing = front::absent("");  // why the last scan found none
  char missingwhy[front::kLongestReason + 1] = "";
  // js
  int16_t axes[kAxes] = {};
  js_event partial{};  // an event read in pieces (a FIFO may deliver them so)
  size_t have = 0;     // bytes of `partial` read so far
  // event
  int axiscode[kAxes] = {};     // the ABS code of each axis, -1 for none
  Correction corr[kAxes];
  int32_t raw[kAxes] = {};
  int16_t buttonof[KEY_MAX + 1] = {};  // a key code's button number, -1 for none
  uint16_t buttoncode[kButtons] = {};
  int nbuttons = 0;
  bool dropping = false;
  uint32_t buttons = 0;
};

Stick stick;

void rest() {
  for (int16_t& axis : stick.axes) axis = 0;
  for (int32_t& r : stick.raw) r = 0;
  stick.buttons = 0;
  stick.have = 0;
  stick.dropping = false;
}

// Gives the stick up; the next reading looks for one at once.
Outcome lose(const Outcome& why) {
  close(stick.fd);
  stick.fd = -1;
  stick.nextscan = 0;
  rest();
  return why;
}

// The event device's state now: every axis's value, every button's level.
void resync() {
  for (int k = 0; k < kAxes; ++k) {
    input_absinfo a{};
    if (stick.axiscode[k] >= 0 && ioctl(stick.fd, EVIOCGABS(stick.axiscode[k]), &a) >= 0) stick.raw[k] = a.value;
  }
  Capabilities down;
  if (ioctl(stick.fd, EVIOCGKEY(sizeof down.key), down.key) >= 0) {
    stick.buttons = 0;
    for (int b = 0; b < stick.nbuttons; ++b) {
      stick.buttons = front::withbutton(stick.buttons, static_cast<unsigned>(b), hasbit(down.key, stick.buttoncode[b]));
    }
  }
}

// Takes the open event device's layout: its axes and buttons in joydev's order.
void layout(const Capabilities& c) {
  int axis = 0;
  for (int code = 0; code <= ABS_MAX && axis < kAxes; ++code) {
    if (!hasbit(c.abs, code)) continue;
    input_absinfo a{};
    if (ioctl(stick.fd, EVIOCGABS(code), &a) < 0) continue;
    stick.axiscode[axis] = code;
    stick.corr[axis] = correction(a);
    ++axis;
  }
  for (; axis < kAxes; ++axis) stick.axiscode[axis] = -1;
  for (int16_t& b : stick.buttonof) b = -1;
  stick.nbuttons = 0;
  auto add = [&c](int code) {
    if (hasbit(c.key, code) && stick.nbuttons < kButtons) {
      stick.buttonof[code] = static_cast<int16_t>(stick.nbuttons);
      stick.buttoncode[stick.nbuttons++] = static_cast<uint16_t>(code);
    }
  };
  for (int code = BTN_JOYSTICK; code <= KEY_MAX; ++code) add(code);
  for (int code = BTN_MISC; code < BTN_JOYSTICK; ++code) add(code);
}

// Takes the open `fd` as the stick when it is one; otherwise closes it and answers why not.
const char* take(int fd, const char* path) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return "not a joystick (not readable)";
  }
  int version = 0;
  Capabilities c;
  const bool event = !S_ISREG(st.st_mode) && ioctl(fd, EVIOCGVERSION, &version) >= 0;
  uint32_t jsversion = 0;
  const char* why = nullptr;
  if (event) {
    if (!capabilities(fd, &c) || !isjoystick(fd, c)) why = "not a joystick (an input device without a stick's axes and buttons)";
  } else if (S_ISCHR(st.st_mode)) {
    if (ioctl(fd, JSIOCGVERSION, &jsversion) != 0) why = "not a joystick (a device that answers no joystick query)";
  } else if (!S_ISFIFO(st.st_mode)) {
    why = S_ISREG(st.st_mode) ? "not a joystick (a regular file)" : S_ISDIR(st.st_mode) ? "not a joystick (a folder)"
                                                                            : "not a joystick (no device)";
  }
  if (why != nullptr) {
    close(fd);
    return why;
  }
  stick.fd = fd;
  stick.event = event;
  std::snprintf(stick.path, sizeof stick.path, "%s", path);
  rest();
  if (event) {
    layout(c);
    resync();
  }
  return nullptr;
}

// The event devices' and js devices' nodes of /dev/input, in number order.
int nodes(const char* prefix, char (*out)[32], int room) {
  int n = 0;
  DIR* d = opendir("/dev/input");
  if (d == nullptr) return 0;
  const size_t length = std::strlen(prefix);
  while (dirent64* e = readdir64(d)) {
    if (n == room || std::strncmp(e->d_name, prefix, length) != 0) continue;
    char* end = nullptr;
    std::strtoul(e->d_name + length, &end, 10);
    if (end == e->d_name + length || *end != '\0') continue;
    std::snprintf(out[n++], sizeof out[0], "/dev/input/%.20s", e->d_name);
  }
  closedir(d);
  for (int i = 1; i < n; ++i) {
    for (int j = i; j > 0 && std::strtoul(out[j] + 11 + length, nullptr, 10) < std::strtoul(out[j - 1] + 11 + length, nullptr, 10); --j) {
      char t[32];
      std::memcpy(t, out[j], sizeof t);
      std::memcpy(out[j], out[j - 1], sizeof t);
      std::memcpy(out[j - 1], t, sizeof t);
    }
  }
  return n;
}

// Whether the open event device `fd` is the one the selector names.
bool chosen(int fd, const front::Selector& s) {
  if (s.kind == front::Selector::match) {
    char name[256] = "";
    if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) return false;
    front::SerialDevice d;
    std::snprintf(d.product, sizeof d.product, "%s", name);
    return front::selects(s, d);
  }
  if (s.kind != front::Selector::usbid) return false;
  input_id id{};
  if (ioctl(fd, EVIOCGID, &id) < 0 || id.vendor != s.vid || id.product != s.pid) return false;
  if (s.serial[0] == '\0') return true;
  char uniq[128] = "";
  return ioctl(fd, EVIOCGUNIQ(sizeof uniq - 1), uniq) >= 0 && std::strcmp(uniq, s.serial) == 0;
}

// Looks for the stick: the first event joystick (the one the selector names, given one),
// else the first js device. The caller holds the lock.
Outcome scan(const front::Selector* selector, const char* setting) {
  char found[64][32];
  char unreadable[160] = "";
  char seen[320] = "";
  const int events = nodes("event", found, 64);
  for (int i = 0; i < events; ++i) {
    const int fd = open(found[i], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if ((errno == EACCES || errno == EPERM) && unreadable[0] == '\0') {
        std::snprintf(unreadable, sizeof unreadable, "; %.31s is there but not readable (add the user to the group "
                      "input, or give the seat's user access with a udev uaccess rule)", found[i]);
      }
      continue;
    }
    Capabilities c;
    const bool stickish = capabilities(fd, &c) && isjoystick(fd, c);
    if (stickish && selector != nullptr && !chosen(fd, *selector)) {
      char name[64] = "";
      input_id id{};
      ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
      ioctl(fd, EVIOCGID, &id);
      const size_t used = std::strlen(seen);
      std::snprintf(seen + used, sizeof seen - used, "%s%.31s (usb:%04x:%04x \"%.63s\")", used > 0 ? ", " : "", found[i],
                    id.vendor, id.product, name);
      close(fd);
      continue;
    }
    if (stickish && take(fd, found[i]) == nullptr) return front::succeeded();
    if (!stickish) close(fd);
  }
  if (selector != nullptr) {
    std::snprintf(stick.missingwhy, sizeof stick.missingwhy, "QUORLEN_JOYSTICK=%.100s: no joystick matches; %s%s%s",
                  setting, seen[0] != '\0' ? "there are: " : "no event device is a joystick", seen, unreadable);
    return front::absent(stick.missingwhy);
  }
  const int sticks = nodes("js", found, 64);
  for (int i = 0; i < sticks; ++i) {
    const int fd = open(found[i], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && take(fd, found[i]) == nullptr) return front::succeeded();
    if (fd < 0 && (errno == EACCES || errno == EPERM) && unreadable[0] == '\0') {
      std::snprintf(unreadable, sizeof unreadable, "; %.31s is there but not readable (add the user to the group "
                    "input, or give the seat's user access with a udev uaccess rule)", found[i]);
    }
  }
  std::snprintf(stick.missingwhy, sizeof stick.missingwhy, "none found (no event device is a joystick, no "
                "/dev/input/js*%s%s)", unreadable[0] != '\0' ? "" : "; is it plugged in?", unreadable);
  return front::absent(stick.missingwhy);
}

// Opens the stick when none is open. The caller holds the lock.
Outcome find() {
  bool refused = false;
  const char* setting = joysticksetting(&refused);
  if (refused) return front::absent("");  // said by the configuration
  front::Selector selector;
  char why[256];
  if (setting != nullptr) {
    switch (front::parseselector(setting, &selector, why, sizeof why)) {
      case front::SelectorParse::malformed:
        std::snprintf(stick.missingwhy, sizeof stick.missingwhy, "QUORLEN_JOYSTICK=%.100s: %s", setting, why);
        return front::absent(stick.missingwhy);
      case front::SelectorParse::path: {
        std::snprintf(stick.path, sizeof stick.path, "%s", setting);
        const int fd = open(setting, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return front::failed("", errno);
        if (const char* what = take(fd, setting)) return front::failed(what, 0);
        return front::succeeded();
      }
      case front::SelectorParse::selector:
        if (selector.kind == front::Selector::usblocation) {
          std::snprintf(stick.missingwhy, sizeof stick.missingwhy, "QUORLEN_JOYSTICK=%.100s: a joystick is chosen "
                        "by path, usb:VID:PID[:SERIAL] or match:TEXT", setting);
          return front::absent(stick.missingwhy);
        }
        break;
    }
  }
  // Scanning opens every input node: no more often than kRescan.
  const Nanoseconds now = front::now();
  if (now < stick.nextscan) return stick.missing;
  stick.nextscan = now + kRescan;
  stick.path[0] = '\0';
  const Outcome o = scan(setting != nullptr ? &selector : nullptr, setting);
  if (!front::ok(o)) stick.missing = o;
  return o;
}

Outcome readjs() {
  // Bounded: a device that floods events cannot keep the call here.
  for (int round = 0; round < 4096; ++round) {
    uint8_t* into = reinterpret_cast<uint8_t*>(&stick.partial) + stick.have;
    const ssize_t n = read(stick.fd, into, sizeof(js_event) - stick.have);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return lose(errno == ENODEV ? front::gone(errno) : front::failed("", errno));
    }
    if (n == 0) return lose(front::failed("no more events (the writer closed)", 0));
    stick.have += static_cast<size_t>(n);
    if (stick.have == sizeof(js_event)) {
      const js_event& e = stick.partial;
      const unsigned type = e.type & ~static_cast<unsigned>(JS_EVENT_INIT);
      if (type == JS_EVENT_AXIS && e.number < kAxes) {
        stick.axes[e.number] = e.value;
      } else if (type == JS_EVENT_BUTTON) {
        stick.buttons = front::withbutton(stick.buttons, e.number, e.value != 0);
      }
      stick.have = 0;
    }
  }
  return front::succeeded();
}

Outcome readevents() {
  input_event batch[64];
  for (int round = 0; round < 64; ++round) {
    const ssize_t n = read(stick.fd, batch, sizeof batch);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return lose(errno == ENODEV ? front::gone(errno) : front::failed("", errno));
    }
    if (n == 0) return lose(front::failed("no more events", 0));
    const size_t count = static_cast<size_t>(n) / sizeof batch[0];
    for (size_t k = 0; k < count; ++k) {
      const input_event& e = batch[k];
      if (e.type == EV_SYN) {
        if (e.code == SYN_DROPPED) {
          stick.dropping = true;
        } else if (e.code == SYN_REPORT && stick.dropping) {
          stick.dropping = false;
          resync();
        }
        continue;
      }
      if (stick.dropping) continue;
      if (e.type == EV_ABS) {
        for (int a = 0; a < kAxes; ++a) {
          if (stick.axiscode[a] == e.code) stick.raw[a] = e.value;
        }
      } else if (e.type == EV_KEY && e.code <= KEY_MAX && stick.buttonof[e.code] >= 0) {
        stick.buttons = front::withbutton(stick.buttons, static_cast<unsigned>(stick.buttonof[e.code]), e.value != 0);
      }
    }
    if (static_cast<size_t>(n) < sizeof batch) break;
  }
  return front::succeeded();
}

Outcome readstick(front::Reading* reading) {
  std::lock_guard<std::mutex> hold(stick.lock);
  if (stick.fd < 0) {
    Outcome o = find();
    if (!front::ok(o) && o.step == stick.missingwhy) {
      // The step outlives the lock: a copy of this thread's own.
      thread_local char why[sizeof stick.missingwhy];
      std::memcpy(why, stick.missingwhy, sizeof why);
      o.step = why;
    }
    if (!front::ok(o)) return o;
  }
  const Outcome o = stick.event ? readevents() : readjs();
  if (!front::ok(o)) return o;
  reading->scale = front::Reading::Scale::signed16;
  for (int k = 0; k < kAxes; ++k) {
    reading->axes[k] = stick.event ? (stick.axiscode[k] >= 0 ? corrected(stick.raw[k], stick.corr[k]) : 0) : stick.axes[k];
  }
  reading->buttons = stick.buttons;
  return o;
}

// The device read, or looked for, for the reasons.
const char* device() {
  thread_local char name[kLongestPath + 1];
  std::lock_guard<std::mutex> hold(stick.lock);
  std::snprintf(name, sizeof name, "%s", stick.path);
  return name;
}

}  // namespace

constexpr front::JoystickHooks kJoystick = front::complete(front::JoystickHooks{readstick, device});

}  // namespace linuxbackend
