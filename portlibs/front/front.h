// What the front's own files share: the procedures as the contract types them, the
// backend, the clock, and the reason of a failed hook.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "contract/procedures.h"
#include "portlibs/front/backend.h"
#include "portlibs/front/reasons.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

// A checking build asserts what the front guarantees the backends (backend.h).
#if defined(QUORLEN_CHECKED)
#include <cassert>
#define QUORLEN_GUARANTEE(condition) assert(condition)
#else
#define QUORLEN_GUARANTEE(condition) ((void)0)
#endif

namespace front {

// Nanoseconds on the backend's monotonic clock (the C++ steady clock without one).
Nanoseconds now() noexcept;

// Says why `o` happened on the device named `name` of `family`, once per cause:
//   "<name>: <step>: <system text>: <hint><consequence>"
// (parts that are empty are left out). The backend's hint is asked about `path` (the
// device's file), or `name` where there is none. `consequence` starts with its own
// separator ("; the axes read 32767").
void tellfailure(Family family, const char* name, const Outcome& o, const char* path = nullptr,
                 const char* consequence = "") noexcept;

// The serial time-out in force, in milliseconds (TIMEOUT's), for the hooks that wait on
// their own: a network line's connection.
int32_t serialtimeout() noexcept;

// SENDBYTE gathers bytes; they reach the system before any other procedure runs. Every
// procedure but SENDBYTE starts with this.
extern std::atomic<bool> gathering;
void sendgathered() noexcept;
inline void beforecall() noexcept {
  if (gathering.load(std::memory_order_acquire)) sendgathered();
}

// Starts a thread of the library's own running `run`; `stop` (may be null) wakes it when the
// library goes, after which it must return soon. The library's end waits for it, or, where the
// backend pins the library (SystemHooks::pin), it runs detached. False when no thread starts.
bool startthread(void* (*run)(void*), void (*stop)()) noexcept;

}  // namespace front
