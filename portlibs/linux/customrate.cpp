// Rates outside the termios speed table, through termios2 and BOTHER. A file of its own:
// the kernel's termios2 header and the C library's termios.h cannot meet in one file.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "portlibs/linux/customrate.h"

namespace linuxbackend {

bool setcustomrate(int fd, uint32_t baud) noexcept {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
}

uint32_t currentrate(int fd) noexcept {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

namespace {

// Whether the tty on `fd` is a UART of the 8250 family, as the kernel binds it (its driver:
// serial8250 on a PC's ports, serial for the PNP and PCI ones).
bool an8250(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  char link[96];
  std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/device/driver", major(st.st_rdev), minor(st.st_rdev));
  char target[256];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  const char* driver = slash != nullptr ? slash + 1 : target;
  return std::strcmp(driver, "serial8250") == 0 || std::strcmp(driver, "serial") == 0;
}

}  // namespace

uint32_t uartrate(int fd, uint32_t rate) noexcept {
  serial_struct ss{};
  if (rate == 0 || !an8250(fd) || ioctl(fd, TIOCGSERIAL, &ss) != 0 || ss.baud_base <= 0) return rate;
  const uint32_t base = static_cast<uint32_t>(ss.baud_base);
  if (rate > base) return rate;  // beyond the UART: not applied, and the read-back says so
  const uint32_t divisor = (base + rate / 2) / rate;
  return base / divisor;
}

}  // namespace linuxbackend
