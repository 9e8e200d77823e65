// Serial line: a tty device, opened exclusively (TIOCEXCL and an flock that a second program
// meets), raw 8-bit, no flow control, modem-status lines ignored for reading (CLOCAL). The
// settings found are put back on close, and a break that TXD(1) holds is released. A
// waiting read or write ends at once when the line closes (an eventfd). An error that says
// the device has vanished (unplugged, the peer of a pty gone) is `gone`.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "portlibs/linux/backend.h"
#include "portlibs/linux/customrate.h"

namespace front {
struct Line {
  int fd = -1;
  int wake = -1;  // readable once the line closes
  termios saved{};
};
}  // namespace front

namespace linuxbackend {
namespace {

// Errors that say the device has gone.
bool vanished(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

Outcome from(const char* step, int error) {
  return vanished(error) ? front::gone(error) : front::failed(step, error);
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
bool configure(int fd, const termios& found, const front::Description& d) {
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
  return code != B0 || setcustomrate(fd, static_cast<uint32_t>(d.baud));
}

// Waits for `events` on the line, or for its wake-up, until `deadline`: ok when the line is
// ready, timedout when the deadline came or the line is closing, gone when it hung up.
Outcome await(Line* line, short events, Nanoseconds deadline) {
  for (;;) {
    const Nanoseconds left = deadline - monotonic();
    if (left <= 0) return front::timedout();
    pollfd waits[2] = {{line->fd, events, 0}, {line->wake, POLLIN, 0}};
    const int ms = static_cast<int>((left + 999999) / 1000000);
    const int n = poll(waits, 2, ms);
    if (n < 0 && errno != EINTR) return front::failed("waiting", errno);
    if (n <= 0) continue;
    if (waits[1].revents != 0) return front::timedout();
    if ((waits[0].revents & events) != 0) return front::succeeded();
    if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return front::gone();
  }
}

Outcome openline(const front::Description& d, const char* device, Line** out, uint32_t* rate) {
  if (isconsole(device)) {
    return front::failed("the system console (kernel messages and a login use it): not opened; "
                         "QUORLEN_COMn names another device", 0);
  }
  Line* line = new (std::nothrow) Line;
  if (line == nullptr) return front::failed("no memory for the line", ENOMEM);
  line->fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  Outcome refused = front::succeeded();
  struct stat st;
  if (line->fd < 0) {
    refused = front::failed("", errno);
  } else if (fstat(line->fd, &st) != 0 || !S_ISCHR(st.st_mode) || tcgetattr(line->fd, &line->saved) != 0) {
    refused = front::failed("not a serial device", ENOTTY);
  } else if (flock(line->fd, LOCK_EX | LOCK_NB) != 0) {
    refused = front::failed("", errno);
  } else if (ioctl(line->fd, TIOCEXCL) != 0) {
    refused = front::failed("exclusive use", errno);
  } else if (!configure(line->fd, line->saved, d)) {
    refused = front::failed("settings refused", errno != 0 ? errno : EINVAL);
    tcsetattr(line->fd, TCSANOW, &line->saved);
  } else if ((line->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    refused = front::failed("", errno);
  }
  if (!front::ok(refused)) {
    if (line->fd >= 0) close(line->fd);
    delete line;
    return refused;
  }
  tcflush(line->fd, TCIOFLUSH);
  *rate = uartrate(line->fd, currentrate(line->fd));
  *out = line;
  return front::succeeded();
}

void closeline(Line* line) {
  // A break of TXD(1) outlives the close on many USB adapters: released first.
  ioctl(line->fd, TIOCCBRK);
  tcsetattr(line->fd, TCSANOW, &line->saved);
  // A call on another thread may keep the descriptor a moment longer: the device is free
  // for the next OPENCOM now.
  ioctl(line->fd, TIOCNXCL);
  flock(line->fd, LOCK_UN);
}

void freeline(Line* line) {
  // What a call on another thread sent after the close's wait would hold up close() as long
  // as the line stalls (the driver's closing_wait). Only what is still queued: a pty's flush
  // would drop what its peer has not read yet.
  int queued = 0;
  if (ioctl(line->fd, TIOCOUTQ, &queued) == 0 && queued > 0) ioctl(line->fd, TCFLSH, TCOFLUSH);
  close(line->fd);
  close(line->wake);
  delete line;
}

void wakeline(Line* line) {
  const uint64_t one = 1;
  if (write(line->wake, &one, sizeof one) < 0) {
    // Only for a call waiting on another thread; its deadline ends it anyway.
  }
}

Outcome readbytes(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline) {
  for (;;) {
    const ssize_t n = read(line->fd, into, room);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return front::succeeded();
    }
    if (n == 0) return front::gone();
    if (errno != EAGAIN && errno != EINTR) return from("reading", errno);
    const Outcome ready = await(line, POLLIN, deadline);
    if (!front::ok(ready)) return ready;
  }
}

Outcome writebytes(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) {
  size_t done = 0;
  for (;;) {
    const ssize_t k = write(line->fd, from + done, n - done);
    if (k > 0) done += static_cast<size_t>(k);
    *put = done;
    if (done == n) return front::succeeded();
    if (k < 0 && errno != EAGAIN && errno != EINTR) return linuxbackend::from("writing", errno);
    const Outcome ready = await(line, POLLOUT, deadline);
    if (!front::ok(ready)) return ready.kind == Outcome::Kind::timedout && done > 0 ? front::succeeded() : ready;
  }
}

Outcome setoutput(Line* line, front::Output which, bool on) {
  if (which == front::Output::brk) {
    // TXD(1) holds the transmit line in the break state (a steady positive voltage).
    if (ioctl(line->fd, on ? TIOCSBRK : TIOCCBRK) == 0) return front::succeeded();
    return from("break", errno);
  }
  int bits = which == front::Output::rts ? TIOCM_RTS : TIOCM_DTR;
  if (ioctl(line->fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return front::succeeded();
  return from("modem lines", errno);
}

Outcome inputs(Line* line, unsigned* bits) {
  int lines = 0;
  if (ioctl(line->fd, TIOCMGET, &lines) != 0) return from("modem lines", errno);
  *bits = ((lines & TIOCM_CTS) != 0 ? front::kCts : 0u) | ((lines & TIOCM_DSR) != 0 ? front::kDsr : 0u) |
          ((lines & TIOCM_RNG) != 0 ? front::kRi : 0u) | ((lines & TIOCM_CAR) != 0 ? front::kDcd : 0u);
  return front::succeeded();
}

Outcome unsent(Line* line, size_t* bytes) {
  int queued = 0;
  if (ioctl(line->fd, TIOCOUTQ, &queued) != 0) return from("output queue", errno);
  *bytes = queued > 0 ? static_cast<size_t>(queued) : 0;
  return front::succeeded();
}

void dropunsent(Line* line) { ioctl(line->fd, TCFLSH, TCOFLUSH); }

}  // namespace

constexpr front::SerialHooks kSerial = front::complete([] {
  front::SerialHooks h{};
  h.device = comdevice;
  h.open = openline;
  h.close = closeline;
  h.free = freeline;
  h.read = readbytes;
  h.write = writebytes;
  h.setoutput = setoutput;
  h.inputs = inputs;
  h.unsent = unsent;
  h.dropunsent = dropunsent;
  h.wake = wakeline;
  return h;
}());

}  // namespace linuxbackend
