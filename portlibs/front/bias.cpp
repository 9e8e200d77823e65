// The threads' slots of the biased locks (timedlock.h), and the fence that revokes a bias:
// the kernel's membarrier on Linux, registered once. Elsewhere, or where the kernel refuses
// it (before Linux 4.14, or a filter that blocks it), no lock is biased. Registering waits
// for the kernel's grace period in a process with threads (tens of milliseconds), so no call
// does it on the way: a thread of the library's own does (registerbiasing), and until it has,
// locks are taken the usual way.
#include "portlibs/front/timedlock.h"

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace front {

BiasSlot biasslots[kBiasSlots + 1];

namespace {

std::atomic<int> slotstaken{0};
std::atomic<int> fenceready{0};  // 1 registered, -1 refused, 0 not yet

#if defined(__linux__) && defined(SYS_membarrier)
constexpr bool kFence = true;
// The commands of membarrier(2).
constexpr long kPrivateExpedited = 1 << 3;
constexpr long kRegisterPrivateExpedited = 1 << 4;

bool registerfence() { return syscall(SYS_membarrier, kRegisterPrivateExpedited, 0L, 0L) == 0; }
void fence() {
  // Registered, it fails only for a bad command; should it, a fence of this thread's own is
  // the most that can be done.
  if (syscall(SYS_membarrier, kPrivateExpedited, 0L, 0L) != 0) std::atomic_thread_fence(std::memory_order_seq_cst);
}
#else
constexpr bool kFence = false;
bool registerfence() { return false; }
void fence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif

}  // namespace

int claimbiasslot() noexcept {
  if (biasslotof == 0) {
    int slot = kBiasSlots + 1;
    int taken = slotstaken.load(std::memory_order_relaxed);
    while (taken < kBiasSlots) {
      if (slotstaken.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed)) {
        slot = taken + 1;
        break;
      }
    }
    biasslotof = slot;
  }
  return biasslotof <= kBiasSlots ? biasslotof : 0;
}

bool canbias() noexcept { return kFence; }

bool registerbiasing() noexcept {
  if (fenceready.load(std::memory_order_acquire) == 0) {
    fenceready.store(registerfence() ? 1 : -1, std::memory_order_release);
  }
  return biasing();
}

bool biasing() noexcept { return fenceready.load(std::memory_order_acquire) == 1; }

void heavyfence() noexcept {
  if (biasing()) fence();
}

}  // namespace front
