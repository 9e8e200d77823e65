// I/O ports: Windows NT and later keep them from user-mode programs (a program that tries
// is stopped with a privileged-instruction fault), so there is no space: every address reads
// as an empty bus.
#include "portlibs/windows/backend.h"

namespace windowsbackend {
namespace {

Outcome ioportspaces(front::IoPortSpace*, int, int* count) {
  *count = 0;
  return front::absent("not reachable from user mode on Windows NT and later (a port driver "
                       "is needed)");
}

}  // namespace

constexpr front::IoPortHooks kIoPorts = front::complete(front::IoPortHooks{ioportspaces});

}  // namespace windowsbackend
