// Rates outside the termios speed table, through termios2 and BOTHER. A file of its own:
// the kernel's termios2 header and the C library's termios.h cannot meet in one file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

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

}  // namespace linuxbackend
