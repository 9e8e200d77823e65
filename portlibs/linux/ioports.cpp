// I/O ports. The spaces are chosen at the first call: the parallel ports' blocks first
// (parport.cpp), then for every other address the file QUORLEN_IOPORTS names (byte k at
// offset k, the layout of /dev/port) when it is set; otherwise direct access (iopl and
// inb/outb, x86 only) where the process may, else /dev/port. An address none of them holds
// reads the empty bus.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QUORLEN_DIRECT_PORTS 1
#endif

#include "portlibs/front/front.h"
#include "portlibs/front/reasons.h"
#include "portlibs/linux/backend.h"

namespace linuxbackend {
namespace {

struct File {
  int fd = -1;
  bool writable = false;
};
File file;

Outcome filein(const front::IoPortSpace&, uint16_t address, uint8_t* value) {
  return pread(file.fd, value, 1, address) == 1 ? front::succeeded() : front::failed("reading", errno);
}

Outcome fileout(const front::IoPortSpace&, uint16_t address, uint8_t value) {
  // A failed write changes nothing; the port keeps its byte.
  if (!file.writable || pwrite(file.fd, &value, 1, address) != 1) return front::failed("writing", errno);
  return front::succeeded();
}

// The file (or /dev/port) as a space of `size` ports; false when it does not open.
bool openfile(const char* path, front::IoPortSpace* space) {
  file.fd = open(path, O_RDWR | O_CLOEXEC);
  file.writable = file.fd >= 0;
  if (file.fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    file.fd = open(path, O_RDONLY | O_CLOEXEC);
  }
  if (file.fd < 0) return false;
  struct stat st;
  // /dev/port is a character device of 64 KiB; a file holds what its size says.
  const off_t size = fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 65536;
  if (!file.writable) {
    front::tell({"ioports", path, "read-only"}, "I/O ports: %s is read-only: OUTPORT does nothing", path);
  }
  if (size < 65536) {
    front::tell({"ioports", path, "short"}, "I/O ports: %s holds %lld bytes: ports from %lld read 255, "
                "writes to them are dropped", path, static_cast<long long>(size),
                static_cast<long long>(size));
  }
  if (size <= 0) return true;  // no port in it: every address reads the empty bus
  space->first = 0;
  space->last = static_cast<uint16_t>(size < 65536 ? size - 1 : 65535);
  space->in = filein;
  space->out = fileout;
  space->name = path;
  return true;
}

#ifdef QUORLEN_DIRECT_PORTS
// Port access belongs to a thread (iopl): each thread that calls asks for it once. A thread
// that is refused reads the empty bus.
thread_local int threadaccess = 0;  // 1 granted, -1 refused, 0 not asked yet

bool direct() {
  if (threadaccess == 0) threadaccess = iopl(3) == 0 ? 1 : -1;
  return threadaccess == 1;
}

Outcome directin(const front::IoPortSpace&, uint16_t address, uint8_t* value) {
  if (!direct()) return front::failed("iopl", EPERM);
  *value = inb(address);
  return front::succeeded();
}

Outcome directout(const front::IoPortSpace&, uint16_t address, uint8_t value) {
  if (!direct()) return front::failed("iopl", EPERM);
  outb(value, address);
  return front::succeeded();
}
#endif

// The space for every address that no parallel port holds, into *space; false, with *absent
// saying why, when there is none.
bool fallback(front::IoPortSpace* space, Outcome* absent) {
  bool toolong = false;
  const char* path = ioportsfile(&toolong);
  if (toolong) {
    *absent = front::absent("QUORLEN_IOPORTS is too long");
    return false;
  }
  if (path != nullptr) {
    if (openfile(path, space)) return space->in != nullptr;
    *absent = front::failed(path, errno);
    return false;
  }
  int directerror = ENOSYS;
#ifdef QUORLEN_DIRECT_PORTS
  if (iopl(3) == 0) {
    threadaccess = 1;
    space->in = directin;
    space->out = directout;
    space->name = "direct";
    return true;
  }
  directerror = errno;
#endif
  if (openfile("/dev/port", space)) return true;
  // Why neither way works: direct access's cause, then /dev/port by name with its error.
  static char step[192];
  char cause[160];
  const int porterror = errno;
  describeportio(directerror, cause, sizeof cause);
  std::snprintf(step, sizeof step, "no access: %s; /dev/port", cause);
  *absent = front::failed(front::Step::portaccess, step, porterror);
  return false;
}

// Every address no other space holds, when nothing reaches them: the reason is said at the
// first access of one (a program that uses only its parallel port never hears it).
Outcome unreached;
bool besideblocks = false;

Outcome nowherein(const front::IoPortSpace&, uint16_t, uint8_t*) {
  front::tellfailure(front::Family::ioports, "I/O ports", unreached, nullptr,
                     besideblocks ? front::kOtherPortsReadEmpty : front::kPortsReadEmpty);
  return unreached;
}

Outcome nowhereout(const front::IoPortSpace& space, uint16_t address, uint8_t) {
  return nowherein(space, address, nullptr);
}

Outcome ioportspaces(front::IoPortSpace* spaces, int room, int* count) {
  *count = 0;
  if (room < 3) return front::absent("no room for the spaces");
  const int blocks = parportspaces(spaces, room - 2);
  if (fallback(&spaces[blocks], &unreached)) {
    *count = blocks + 1;
    return front::succeeded();
  }
  // Nothing reaches the other addresses: a PC's parallel port whose device is missing says
  // so at its own addresses, every other address at its first access.
  int all = blocks + absentparportspaces(spaces + blocks, room - blocks - 1);
  besideblocks = all > 0;
  front::IoPortSpace& nowhere = spaces[all++];
  nowhere.first = 0;
  nowhere.last = 0xFFFF;
  nowhere.in = nowherein;
  nowhere.out = nowhereout;
  nowhere.name = "none";
  *count = all;
  return front::succeeded();
}

}  // namespace

constexpr front::IoPortHooks kIoPorts = front::complete(front::IoPortHooks{ioportspaces});

}  // namespace linuxbackend
