// Compiled, not run (tests/front/CMakeLists.txt): a sound table set half for one way of
// playing must not compile; the same table set whole (QUORLEN_WHOLE) must.
#include "portlibs/front/backend.h"

namespace {

front::Outcome enqueue(front::Format, const void*, size_t) { return front::succeeded(); }
bool busy() { return false; }
size_t queued() { return 0; }

constexpr front::SoundHooks kSound = front::complete([] {
  front::SoundHooks h{};
  h.enqueue = enqueue;
#if defined(QUORLEN_WHOLE)
  h.busy = busy;
  h.queued = queued;
#endif
  return h;
}());

}  // namespace

int main() { return kSound.busy() ? 1 : static_cast<int>(queued()); }
