// Serial line: one line at a time on a tty device, opened exclusively (TIOCEXCL and an
// flock that a second program meets), raw 8-bit, no flow control, modem-status lines
// ignored for reading (CLOCAL). The settings found are put back on CLOSECOM, and a break
// that TXD(1) holds is released.
//
// The open line is a Connection shared by the calls that use it: a READBYTE waiting on one
// thread never holds the lock that RTS on another needs, and CLOSECOM wakes it (an eventfd)
// instead of closing the descriptor under it; the last user closes. A line that vanishes
// (unplugged, the peer of a pty gone) is marked gone: READBYTE answers -1, the others 0,
// until CLOSECOM or a new OPENCOM. OPENCOM and CLOSECOM run one at a time, so threads that
// open the same line at once take turns instead of refusing each other.
//
// Closing waits at most the time-out in force for unsent output to leave, then drops the
// rest, so close() never waits the driver's closing_wait (30 s by default) on a stalled line.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <grp.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "portlibs/common/description.h"
#include "portlibs/common/reasons.h"
#include "portlibs/linux/customrate.h"
#include "portlibs/linux/linux.h"

namespace {

using portcommon::reason;

constexpr int32_t kNothing = -1;         // READBYTE's answer when no byte arrives
constexpr int32_t kFirstTimeout = 1000;  // milliseconds, until TIMEOUT sets another
constexpr size_t kName = linuxport::kLongestPath + 32;

struct Connection {
  int fd = -1;
  int wake = -1;  // readable once the line is closed
  std::atomic<int> users{1};
  std::atomic<bool> gone{false};
  termios saved{};
  char name[kName] = {};  // "COM1 (/dev/ttyUSB0)", or the path alone
};

std::mutex opening;  // held by OPENCOM and CLOSECOM throughout
std::mutex lock;     // guards current
Connection* current = nullptr;
std::atomic<int32_t> timeout{kFirstTimeout};

Connection* acquire() {
  std::lock_guard<std::mutex> hold(lock);
  if (current != nullptr) current->users.fetch_add(1);
  return current;
}

void release(Connection* c) {
  if (c == nullptr || c->users.fetch_sub(1) != 1) return;
  // What a call on another thread sent after CLOSECOM's wait would hold up close() as long
  // as the line stalls. Only what is still queued: a pty's flush would drop what its peer
  // has not read yet.
  int queued = 0;
  if (!c->gone.load() && ioctl(c->fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
    ioctl(c->fd, TCFLSH, TCOFLUSH);
  }
  close(c->fd);
  if (c->wake >= 0) close(c->wake);
  delete c;
}

// RAII for one call's use of the line.
class Use {
 public:
  Use() : c_(acquire()) {}
  ~Use() { release(c_); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  Connection* operator->() const { return c_; }
  Connection* get() const { return c_; }
  explicit operator bool() const { return c_ != nullptr && !c_->gone.load(); }

 private:
  Connection* c_;
};

// Who holds the device at `path` under an flock: this process, another one (its pid), or
// nobody known (0). Read from /proc/locks, whose lines name the holder's pid and the locked
// file as major:minor:inode of the file system the node lives on.
pid_t holder(const char* path) {
  struct stat node;
  if (stat(path, &node) != 0) return 0;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  pid_t found = 0;
  char line[256];
  while (found == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16] = "";
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*[^:]: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor,
                    &inode) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && makedev(major, minor) == node.st_dev &&
        inode == node.st_ino) {
      found = static_cast<pid_t>(pid);
    }
  }
  std::fclose(locks);
  return found;
}

// Says why `path` (shown as `name`) did not open at `step`, with the usual fix.
void refused(const char* name, const char* path, const char* step, int error) {
  char text[128];
  char fix[192] = "";
  switch (error) {
    case EACCES:
    case EPERM: {
      // The group that may open it, as the device's owner group names it.
      struct stat st;
      group g{};
      group* found = nullptr;
      char names[1024];
      if (stat(path, &st) == 0 && getgrgid_r(st.st_gid, &g, names, sizeof names, &found) == 0 &&
          found != nullptr && st.st_gid != 0) {
        std::snprintf(fix, sizeof fix, ": add the user to the group %s (the device's group)",
                      found->gr_name);
      } else if (stat(path, &st) == 0 && st.st_gid != 0) {
        std::snprintf(fix, sizeof fix, ": add the user to the device's group (%u)",
                      static_cast<unsigned>(st.st_gid));
      } else {
        std::snprintf(fix, sizeof fix, ": the device is root's alone");
      }
      break;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
      std::snprintf(fix, sizeof fix,
                    ": is the adapter plugged in? (QUORLEN_COMn names the device of COMn)");
      break;
    case EBUSY:
    case EWOULDBLOCK: {
      const pid_t pid = holder(path);
      if (pid == getpid()) {
        std::snprintf(fix, sizeof fix, ": held by this program (another thread, or a library "
                      "of its own)");
      } else if (pid > 0) {
        char comm[64] = "";
        char file[48];
        std::snprintf(file, sizeof file, "/proc/%ld/comm", static_cast<long>(pid));
        if (FILE* f = std::fopen(file, "re")) {
          if (std::fgets(comm, sizeof comm, f) == nullptr) comm[0] = '\0';
          std::fclose(f);
          comm[std::strcspn(comm, "\n")] = '\0';
        }
        std::snprintf(fix, sizeof fix, ": held by another program (pid %ld%s%s)",
                      static_cast<long>(pid), comm[0] != '\0' ? ", " : "", comm);
      } else {
        std::snprintf(fix, sizeof fix, ": held by another program");
      }
      break;
    }
    default:
      break;
  }
  char cause[kName + 48];
  std::snprintf(cause, sizeof cause, "serial %s %s %d", name, step, error);
  reason(cause, "%s: %s%s%s", name, step, linuxport::errortext(error, text, sizeof text), fix);
}

// A refusal of an open line (modem lines, the break), whose device is the line's own.
void refused(Connection* c, const char* step, int error) { refused(c->name, "", step, error); }

// Marks the line gone after an error that says the device has vanished.
bool vanished(Connection* c, int error) {
  if (error != EIO && error != ENODEV && error != ENXIO && error != EBADF && error != 0) {
    return false;
  }
  if (!c->gone.exchange(true)) {
    char cause[kName + 16];
    std::snprintf(cause, sizeof cause, "serial gone %s", c->name);
    reason(cause, "%s: the line is gone (unplugged?); OPENCOM opens it again", c->name);
  }
  return true;
}

speed_t tablespeed(int32_t baud) {
  struct Rate {
    int32_t baud;
    speed_t code;
  };
  static const Rate rates[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const Rate& r : rates) {
    if (r.baud == baud) return r.code;
  }
  return B0;
}

// Raw 8-bit (or fewer) characters as described, no flow control, CLOCAL.
bool configure(int fd, const termios& found, const portcommon::Description& d) {
  termios t = found;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= CLOCAL | CREAD | sizes[d.data - 5];
  switch (d.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // 1.5 stop bits: what a UART sends for CSTOPB with 5 data bits.
  if (d.stophalves > 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t code = tablespeed(d.baud);
  if (code != B0) {
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  return code != B0 || linuxport::setcustomrate(fd, static_cast<uint32_t>(d.baud));
}

// Waits up to the time-out in force for what was sent to leave the line; what has not left
// by then is dropped, and said.
void drain(Connection* c) {
  const int64_t deadline = linuxport::now() + int64_t{timeout.load()} * 1000000;
  int queued = 0;
  while (ioctl(c->fd, TIOCOUTQ, &queued) == 0 && queued > 0 && linuxport::now() < deadline) {
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  if (queued <= 0) return;
  ioctl(c->fd, TCFLSH, TCOFLUSH);
  char cause[kName + 32];
  std::snprintf(cause, sizeof cause, "serial unsent %s", c->name);
  reason(cause, "%s: CLOSECOM: %d bytes not sent within the time-out (%d ms): dropped", c->name,
         queued, static_cast<int>(timeout.load()));
}

// Closes the line the caller took out of `current`, restoring what was found.
bool shut(Connection* c) {
  if (c == nullptr) return false;
  if (!c->gone.load()) {
    drain(c);
    // A break of TXD(1) outlives the close on many USB adapters: released first.
    ioctl(c->fd, TIOCCBRK);
    tcsetattr(c->fd, TCSANOW, &c->saved);
  }
  // A call on another thread may keep the descriptor a moment longer: the device is free
  // for the next OPENCOM now.
  ioctl(c->fd, TIOCNXCL);
  flock(c->fd, LOCK_UN);
  const uint64_t one = 1;
  if (write(c->wake, &one, sizeof one) < 0) {
    // The wake-up is only for a READBYTE on another thread; its time-out ends it anyway.
  }
  release(c);
  return true;
}

Connection* takecurrent() {
  std::lock_guard<std::mutex> hold(lock);
  Connection* c = current;
  current = nullptr;
  return c;
}

// Sets or clears one modem line, or the break: 1 when done.
int32_t drive(unsigned long request, int bits) {
  Use line;
  if (!line) return 0;
  if (ioctl(line->fd, request, &bits) == 0) return 1;
  const int error = errno;
  if (!vanished(line.get(), error)) refused(line.get(), "modem lines: ", error);
  return 0;
}

uint16_t sense(int bit) {
  Use line;
  if (!line) return 0;
  int bits = 0;
  if (ioctl(line->fd, TIOCMGET, &bits) == 0) return (bits & bit) != 0 ? 1 : 0;
  const int error = errno;
  if (!vanished(line.get(), error)) refused(line.get(), "modem lines: ", error);
  return 0;
}

// Whether `path` is the system console: /dev/console, or a tty that
// /sys/class/tty/console/active names. Kernel messages and a login share that line (on many
// machines it is /dev/ttyS0, COM1's default), so OPENCOM leaves it alone, as the probe does.
bool isconsole(const char* path) {
  struct stat device;
  if (stat(path, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
  if (device.st_rdev == makedev(5, 1)) return true;
  char active[256];
  const int fd = open("/sys/class/tty/console/active", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, active, sizeof active - 1);
  close(fd);
  if (n <= 0) return false;
  active[n] = '\0';
  char* rest = nullptr;
  for (char* name = strtok_r(active, " \n", &rest); name != nullptr;
       name = strtok_r(nullptr, " \n", &rest)) {
    char console[sizeof active + 8];
    std::snprintf(console, sizeof console, "/dev/%s", name);
    struct stat st;
    if (stat(console, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev) return true;
  }
  return false;
}

}  // namespace

// 1 when the description parses (portlibs/common/description.h) and the device opens as a
// serial line; 0 otherwise (the system console is never opened), with the reason on
// standard error. Any open line is closed first.
int32_t PORTCALL OPENCOM(const char* description) {
  portcommon::Description d;
  if (!portcommon::parsedescription(description, &d)) {
    if (description != nullptr) {
      // Its first 64 characters (all of them were read), printable, so the reason stays
      // one line.
      char shown[65];
      size_t n = 0;
      for (; n < sizeof shown - 1 && description[n] != '\0'; ++n) {
        shown[n] = description[n] >= ' ' && description[n] < 127 ? description[n] : '?';
      }
      shown[n] = '\0';
      char cause[96];
      std::snprintf(cause, sizeof cause, "serial grammar %s", shown);
      reason(cause, "OPENCOM \"%s\": not a line description (COMn, COMn:baud,parity,data,stop "
             "or a device path in place of COMn)", shown);
    }
    return 0;
  }
  std::lock_guard<std::mutex> alone(opening);
  shut(takecurrent());

  // COMn, and \\.\COMn of programs written for Windows, mean COMn's device.
  const char* path = d.port > 0 ? linuxport::comdevice(d.port) : d.device;
  if (path == nullptr) return 0;
  Connection* c = new (std::nothrow) Connection;
  if (c == nullptr) return 0;
  if (d.port > 0) {
    std::snprintf(c->name, sizeof c->name, "COM%d (%s)", d.port, path);
  } else {
    std::snprintf(c->name, sizeof c->name, "%s", path);
  }

  if (isconsole(path)) {
    char cause[kName + 16];
    std::snprintf(cause, sizeof cause, "serial console %s", c->name);
    reason(cause, "%s: the system console (kernel messages and a login use it): not opened; "
           "QUORLEN_COMn names another device", c->name);
    delete c;
    return 0;
  }
  c->fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const char* step = "";
  int error = 0;
  struct stat st;
  if (c->fd < 0) {
    error = errno;
  } else if (fstat(c->fd, &st) != 0 || !S_ISCHR(st.st_mode) || tcgetattr(c->fd, &c->saved) != 0) {
    error = ENOTTY;
    step = "not a serial device: ";
  } else if (flock(c->fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
  } else if (ioctl(c->fd, TIOCEXCL) != 0) {
    error = errno;
    step = "exclusive use: ";
  } else if (!configure(c->fd, c->saved, d)) {
    error = errno != 0 ? errno : EINVAL;
    step = "settings refused: ";
    tcsetattr(c->fd, TCSANOW, &c->saved);
  } else if ((c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    error = errno;
  }
  if (error != 0) {
    refused(c->name, path, step, error);
    if (c->fd >= 0) close(c->fd);
    if (c->wake >= 0) close(c->wake);
    delete c;
    return 0;
  }
  tcflush(c->fd, TCIOFLUSH);
  // A driver answers a rate its UART cannot reach with the nearest it can: the line opens,
  // and the rate it runs at is said.
  const uint32_t set = linuxport::currentrate(c->fd);
  if (set != 0 && set != static_cast<uint32_t>(d.baud)) {
    char cause[kName + 48];
    std::snprintf(cause, sizeof cause, "serial rate %s %d %u", c->name, static_cast<int>(d.baud), set);
    reason(cause, "%s: the driver set %u baud, not %d", c->name, set, static_cast<int>(d.baud));
  }

  std::lock_guard<std::mutex> hold(lock);
  current = c;
  return 1;
}

// 1 when a line was open (its settings are restored and it is closed), 0 when none was.
int32_t PORTCALL CLOSECOM(void) {
  std::lock_guard<std::mutex> alone(opening);
  return shut(takecurrent()) ? 1 : 0;
}

// The next byte, 0..255, within the time-out; -1 when none comes, when no line is open or
// when the line is gone.
int32_t PORTCALL READBYTE(void) {
  Use line;
  if (!line) return kNothing;
  const int64_t deadline = linuxport::now() + int64_t{timeout.load()} * 1000000;
  for (;;) {
    uint8_t byte = 0;
    const ssize_t n = read(line->fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      vanished(line.get(), n == 0 ? 0 : errno);
      return kNothing;
    }
    const int64_t left = deadline - linuxport::now();
    if (left <= 0) return kNothing;
    pollfd waits[2] = {{line->fd, POLLIN, 0}, {line->wake, POLLIN, 0}};
    const int ms = static_cast<int>((left + 999999) / 1000000);
    if (poll(waits, 2, ms) < 0 && errno != EINTR) return kNothing;
    if (waits[1].revents != 0) return kNothing;
    if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        (waits[0].revents & POLLIN) == 0) {
      vanished(line.get(), 0);
      return kNothing;
    }
  }
}

// Sends the low 8 bits of `value`: 1 when written, 0 when no line is open, the line is
// gone, or the driver's buffer stays full for the whole time-out.
int32_t PORTCALL SENDBYTE(uint16_t value) {
  Use line;
  if (!line) return 0;
  const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
  const int64_t deadline = linuxport::now() + int64_t{timeout.load()} * 1000000;
  for (;;) {
    const ssize_t n = write(line->fd, &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      vanished(line.get(), errno);
      return 0;
    }
    const int64_t left = deadline - linuxport::now();
    if (left <= 0) return 0;
    pollfd waits[2] = {{line->fd, POLLOUT, 0}, {line->wake, POLLIN, 0}};
    if (poll(waits, 2, static_cast<int>((left + 999999) / 1000000)) < 0 && errno != EINTR) {
      return 0;
    }
    if (waits[1].revents != 0) return 0;
  }
}

// The output lines: 1 when set as asked, 0 when no line is open or the device has none.
int32_t PORTCALL RTS(int32_t on) { return drive(on != 0 ? TIOCMBIS : TIOCMBIC, TIOCM_RTS); }
int32_t PORTCALL DTR(int32_t on) { return drive(on != 0 ? TIOCMBIS : TIOCMBIC, TIOCM_DTR); }
// TXD(1) holds the transmit line in the break state (a steady positive voltage), TXD(0)
// releases it.
int32_t PORTCALL TXD(int32_t on) {
  Use line;
  if (!line) return 0;
  if (ioctl(line->fd, on != 0 ? TIOCSBRK : TIOCCBRK) == 0) return 1;
  const int error = errno;
  if (!vanished(line.get(), error)) refused(line.get(), "break: ", error);
  return 0;
}

// The input lines: 1 when on, 0 when off, no line is open or the device has none.
uint16_t PORTCALL CTS(void) { return sense(TIOCM_CTS); }
uint16_t PORTCALL DSR(void) { return sense(TIOCM_DSR); }
uint16_t PORTCALL RI(void) { return sense(TIOCM_RNG); }
uint16_t PORTCALL DCD(void) { return sense(TIOCM_CAR); }

// How long READBYTE waits for a byte (and SENDBYTE for room), in milliseconds; a negative
// time-out is refused. Answers the time-out in force afterwards.
int32_t PORTCALL TIMEOUT(int32_t milliseconds) {
  if (milliseconds >= 0) timeout.store(milliseconds);
  return timeout.load();
}
