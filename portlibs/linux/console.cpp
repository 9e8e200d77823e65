// The system console, which neither OPENCOM nor the probe opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "portlibs/linux/backend.h"

namespace linuxbackend {

// By device number: /dev/console itself (5, 1), or a tty of the same device as one that
// /sys/class/tty/console/active names, whatever path reaches it.
bool isconsole(const char* path) noexcept {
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

}  // namespace linuxbackend
