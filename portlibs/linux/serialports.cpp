// The serial devices the kernel has, from sysfs (no udev library): every tty with a device
// behind it, and Bluetooth's rfcomm ttys, which have none. A ttyS that the 8250 driver keeps
// only as a placeholder (its UART type unknown: no chip answered there) is left out, as other
// serial libraries leave it out; a USB device's identity comes from its sysfs folder.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portlibs/front/reasons.h"
#include "portlibs/linux/backend.h"

// Folders are read with readdir64 and files tested with access: on a 32-bit system the
// plain calls fail with EOVERFLOW on a file system whose inode numbers pass 32 bits.
namespace linuxbackend {
namespace {

// Formats into `out`; false when it did not fit (the text is then cut).
bool put(char* out, size_t size, const char* format, ...) QUORLEN_PRINTF(3, 4);
bool put(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// The attribute `name` of sysfs folder `dir`, its trailing newline cut: false when absent.
bool attribute(const char* dir, const char* name, char* out, size_t size) {
  char path[PATH_MAX];
  if (!put(path, sizeof path, "%s/%s", dir, name)) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t n = read(fd, out, size - 1);
  close(fd);
  if (n < 0) return false;
  size_t length = static_cast<size_t>(n);
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == ' ')) --length;
  out[length] = '\0';
  return true;
}

bool exists(const char* dir, const char* name) {
  char path[PATH_MAX];
  put(path, sizeof path, "%s/%s", dir, name);
  return access(path, F_OK) == 0;
}

// The last part of where the link `dir`/`name` leads ("ftdi_sio" for .../drivers/ftdi_sio).
void linkname(const char* dir, const char* name, char* out, size_t size) {
  out[0] = '\0';
  char path[PATH_MAX];
  char target[PATH_MAX];
  put(path, sizeof path, "%s/%s", dir, name);
  const ssize_t n = readlink(path, target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  put(out, size, "%s", slash != nullptr ? slash + 1 : target);
}

const char* lastpart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The serial core's UART types (the kernel's PORT_ numbers), as people call the chips.
const char* uartname(int type) {
  static const char* const names[] = {"unknown", "8250", "16450", "16550", "16550A", "Cirrus",
                                      "16650", "16650V2", "16750", "Startech", "16C950", "16654",
                                      "16850", "RSA"};
  return type >= 0 && type < static_cast<int>(sizeof names / sizeof names[0]) ? names[type] : nullptr;
}

// The UART type of a serial core port: the sysfs attribute, else TIOCGSERIAL on the node
// (never on the console); -1 when neither answers.
int uarttype(const char* ttydir, const char* node) {
  char text[32];
  if (attribute(ttydir, "type", text, sizeof text)) return std::atoi(text);
  if (isconsole(node)) return -1;
  const int fd = open(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  serial_struct s{};
  const int type = ioctl(fd, TIOCGSERIAL, &s) == 0 ? s.type : -1;
  close(fd);
  return type;
}

// The USB device (the folder with idVendor) above `devpath`, and its interface's folder
// (with bInterfaceNumber) on the way; false when the device is not on USB.
bool usbfolders(const char* sys, const char* devpath, char* device, char* interface) {
  char dir[PATH_MAX];
  put(dir, sizeof dir, "%s", devpath);
  interface[0] = '\0';
  const size_t root = std::strlen(sys);
  while (std::strlen(dir) > root + 1) {
    if (interface[0] == '\0' && exists(dir, "bInterfaceNumber")) put(interface, PATH_MAX, "%s", dir);
    if (exists(dir, "idVendor") && exists(dir, "idProduct")) {
      put(device, PATH_MAX, "%s", dir);
      return true;
    }
    char* slash = std::strrchr(dir, '/');
    if (slash == nullptr) break;
    *slash = '\0';
  }
  return false;
}

// The /dev/serial/by-id link that leads to `node`.
void byid(const char* dev, const char* node, char* out, size_t size) {
  out[0] = '\0';
  char folder[PATH_MAX];
  char wanted[PATH_MAX];
  put(folder, sizeof folder, "%s/serial/by-id", dev);
  if (realpath(node, wanted) == nullptr) return;
  DIR* d = opendir(folder);
  if (d == nullptr) return;
  while (dirent64* e = readdir64(d)) {
    if (e->d_name[0] == '.') continue;
    char link[PATH_MAX];
    char target[PATH_MAX];
    put(link, sizeof link, "%s/%s", folder, e->d_name);
    if (realpath(link, target) != nullptr && std::strcmp(target, wanted) == 0 &&
        put(out, size, "%s", link)) {
      break;
    }
    out[0] = '\0';
  }
  closedir(d);
}

// One tty of /sys/class/tty into *d; false when it is no serial device.
bool describe(const char* sys, const char* dev, const char* name, front::SerialDevice* d) {
  char ttydir[PATH_MAX];
  char devpath[PATH_MAX];
  char device[PATH_MAX];
  put(ttydir, sizeof ttydir, "%s/class/tty/%s", sys, name);
  if (!put(d->path, sizeof d->path, "%s/%s", dev, name)) return false;
  if (access(d->path, F_OK) != 0) return false;  // no node: nothing to open
  put(device, sizeof device, "%s/device", ttydir);
  if (realpath(device, devpath) == nullptr) {
    if (std::strncmp(name, "rfcomm", 6) != 0) return false;  // a console, a pty, a virtual tty
    put(d->kind, sizeof d->kind, "%s", "rfcomm");
    put(d->description, sizeof d->description, "%s", "Bluetooth serial (RFCOMM)");
    return true;
  }
  linkname(device, "driver", d->driver, sizeof d->driver);
  // Newer kernels put the serial core's own port and controller devices between the tty and
  // the chip's driver: the driver is the first above them.
  char above[PATH_MAX];
  put(above, sizeof above, "%s", devpath);
  for (int up = 0; up < 3 && (std::strcmp(d->driver, "port") == 0 || std::strcmp(d->driver, "ctrl") == 0); ++up) {
    char* slash = std::strrchr(above, '/');
    if (slash == nullptr) break;
    *slash = '\0';
    linkname(above, "driver", d->driver, sizeof d->driver);
  }
  char usbdevice[PATH_MAX];
  char usbinterface[PATH_MAX];
  if (usbfolders(sys, devpath, usbdevice, usbinterface)) {
    char hex[16];
    d->usb = true;
    if (attribute(usbdevice, "idVendor", hex, sizeof hex)) d->vid = static_cast<uint16_t>(std::strtoul(hex, nullptr, 16));
    if (attribute(usbdevice, "idProduct", hex, sizeof hex)) d->pid = static_cast<uint16_t>(std::strtoul(hex, nullptr, 16));
    attribute(usbdevice, "serial", d->serial, sizeof d->serial);
    attribute(usbdevice, "manufacturer", d->manufacturer, sizeof d->manufacturer);
    attribute(usbdevice, "product", d->product, sizeof d->product);
    if (usbinterface[0] != '\0') attribute(usbinterface, "interface", d->interface, sizeof d->interface);
    put(d->location, sizeof d->location, "%s", lastpart(usbinterface[0] != '\0' ? usbinterface : usbdevice));
    put(d->kind, sizeof d->kind, "%s", std::strcmp(d->driver, "cdc_acm") == 0 ? "usb-acm" : "usb");
    put(d->description, sizeof d->description, "%s",
                  d->interface[0] != '\0' ? d->interface : d->product[0] != '\0' ? d->product : d->driver);
  } else {
    // A UART of the machine's own: a serial core port has a type; one with none is no chip.
    const bool core = exists(ttydir, "type") || std::strncmp(name, "ttyS", 4) == 0;
    const int type = core ? uarttype(ttydir, d->path) : -1;
    if (core && type <= 0) return false;
    put(d->kind, sizeof d->kind, "%s", "uart");
    char where[32] = "";
    char base[32];
    if (attribute(ttydir, "port", base, sizeof base) && std::strtoul(base, nullptr, 0) != 0) {
      put(where, sizeof where, " at %s", base);
    } else if (attribute(ttydir, "iomem_base", base, sizeof base) && std::strtoul(base, nullptr, 0) != 0) {
      put(where, sizeof where, " at %s", base);
    }
    const char* chip = uartname(type);
    const char* console = isconsole(d->path) ? ", the system console" : "";
    if (chip != nullptr) {
      put(d->description, sizeof d->description, "%s UART%s%s", chip, where, console);
    } else {
      put(d->description, sizeof d->description, "UART%s (%s)%s", where,
          d->driver[0] != '\0' ? d->driver : "built in", console);
    }
  }
  byid(dev, d->path, d->byid, sizeof d->byid);
  return true;
}

}  // namespace

void listserial(front::SerialDevices* list, const char* sys, const char* dev) noexcept {
  list->count = 0;
  list->truncated = false;
  char root[PATH_MAX];
  if (realpath(sys, root) == nullptr) return;
  char folder[PATH_MAX];
  put(folder, sizeof folder, "%s/class/tty", root);
  DIR* d = opendir(folder);
  if (d == nullptr) return;
  while (dirent64* e = readdir64(d)) {
    if (e->d_name[0] == '.') continue;
    front::SerialDevice found;
    if (!describe(root, dev, e->d_name, &found)) continue;
    front::SerialDevice* slot = front::adddevice(list);
    if (slot == nullptr) break;
    *slot = found;
  }
  closedir(d);
  front::sortdevices(list);
}

}  // namespace linuxbackend
