// I/O ports. The port space is chosen once, at the first call: the file QUORLEN_IOPORTS
// names (byte k at offset k, the layout of /dev/port) when it is set; otherwise direct
// access (iopl and inb/outb, x86 only) where the process may, else /dev/port. With none of
// them INPORT answers 255, what an empty bus reads, and OUTPORT does nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QUORLEN_DIRECT_PORTS 1
#endif

#include "portlibs/common/reasons.h"
#include "portlibs/linux/linux.h"

namespace {

constexpr int32_t kEmptyBus = 0xFF;

enum class Access { none, direct, file };

#ifdef QUORLEN_DIRECT_PORTS
// Port access belongs to a thread (iopl): each thread that calls asks for it once. A thread
// that is refused reads the empty bus.
thread_local int threadaccess = 0;  // 1 granted, -1 refused, 0 not asked yet
#endif

struct Space {
  Access access = Access::none;
  int fd = -1;
  bool writable = false;
  off_t size = 0;  // ports 0..size-1 exist in the file
  const char* name = "";
};

void refused(const char* name, int error, const char* fix) {
  char text[128];
  char cause[64];
  std::snprintf(cause, sizeof cause, "ports %d", error);
  portcommon::reason(cause, "I/O ports: %s: %s%s; INPORT reads 255, OUTPORT does nothing", name,
                     linuxport::errortext(error, text, sizeof text), fix);
}

bool openfile(Space* s, const char* path) {
  s->name = path;
  s->fd = open(path, O_RDWR | O_CLOEXEC);
  s->writable = s->fd >= 0;
  if (s->fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    s->fd = open(path, O_RDONLY | O_CLOEXEC);
  }
  if (s->fd < 0) return false;
  struct stat st;
  // /dev/port is a character device of 64 KiB; a file holds what its size says.
  s->size = fstat(s->fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 65536;
  s->access = Access::file;
  if (!s->writable) {
    portcommon::reason("ports read-only", "I/O ports: %s is read-only: OUTPORT does nothing",
                       path);
  }
  if (s->size < 65536) {
    portcommon::reason("ports short", "I/O ports: %s holds %lld bytes: ports from %lld read 255, "
                       "writes to them are dropped", path, static_cast<long long>(s->size),
                       static_cast<long long>(s->size));
  }
  return true;
}

Space choose() {
  Space s;
  bool toolong = false;
  const char* file = linuxport::ioportsfile(&toolong);
  if (toolong) return s;  // said; no port space
  if (file != nullptr) {
    if (!openfile(&s, file)) refused(file, errno, "");
    return s;
  }
#ifdef QUORLEN_DIRECT_PORTS
  if (iopl(3) == 0) {
    threadaccess = 1;
    s.access = Access::direct;
    s.name = "direct";
    return s;
  }
#endif
  if (!openfile(&s, "/dev/port")) {
#ifdef QUORLEN_DIRECT_PORTS
    refused("no access", errno, " (needs root or CAP_SYS_RAWIO, or QUORLEN_IOPORTS)");
#else
    refused("no access", errno, " (this processor has no port I/O instructions: /dev/port, "
            "which needs root or CAP_SYS_RAWIO, or QUORLEN_IOPORTS)");
#endif
  }
  return s;
}

const Space& space() {
  static const Space chosen = choose();
  return chosen;
}

#ifdef QUORLEN_DIRECT_PORTS
bool direct(const Space& s) {
  if (s.access != Access::direct) return false;
  if (threadaccess == 0) threadaccess = iopl(3) == 0 ? 1 : -1;
  return threadaccess == 1;
}
#endif

}  // namespace

int32_t PORTCALL INPORT(uint16_t address) {
  const Space& s = space();
#ifdef QUORLEN_DIRECT_PORTS
  if (s.access == Access::direct) return direct(s) ? inb(address) : kEmptyBus;
#endif
  uint8_t value = kEmptyBus;
  if (s.access != Access::file || address >= s.size) return kEmptyBus;
  if (pread(s.fd, &value, 1, address) != 1) return kEmptyBus;
  return value;
}

int32_t PORTCALL OUTPORT(uint16_t address, uint8_t value) {
  const Space& s = space();
#ifdef QUORLEN_DIRECT_PORTS
  if (s.access == Access::direct) {
    if (direct(s)) outb(value, address);
    return 0;
  }
#endif
  if (s.access == Access::file && s.writable && address < s.size) {
    if (pwrite(s.fd, &value, 1, address) != 1) {
      // A failed write changes nothing; the port keeps its byte.
    }
  }
  return 0;
}
