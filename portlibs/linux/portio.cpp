// Why direct port I/O is not there, in words the library's reason and the probe share: the
// kernel may have none (iopl and ioperm answer ENOSYS when it is built without them, as on
// many cloud and ARM kernels), refuse it to a process that has the capability (a locked-down
// kernel), or the process may lack CAP_SYS_RAWIO.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "portlibs/linux/backend.h"

namespace linuxbackend {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Whether the process's effective capabilities hold `capability` (/proc/self/status).
bool hascapability(int capability) {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[256];
  unsigned long long effective = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
  }
  std::fclose(status);
  return found && ((effective >> capability) & 1) != 0;
}

constexpr int kSysRawio = 17;  // CAP_SYS_RAWIO
#endif

}  // namespace

void describeportio(int error, char* text, size_t size) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if (error == ENOSYS) {
    std::snprintf(text, size, "this kernel has no port I/O (iopl: not implemented)");
  } else if (hascapability(kSysRawio)) {
    std::snprintf(text, size, "the kernel refuses port I/O though the process has CAP_SYS_RAWIO "
                  "(iopl: %s; a locked-down kernel?)", std::strerror(error));
  } else if (geteuid() == 0) {
    std::snprintf(text, size, "iopl: this process is root without CAP_SYS_RAWIO, as in a container "
                  "that does not grant it");
  } else {
    std::snprintf(text, size, "iopl: needs root or CAP_SYS_RAWIO");
  }
#else
  (void)error;
  std::snprintf(text, size, "this processor has no port I/O instructions");
#endif
}

}  // namespace linuxbackend
