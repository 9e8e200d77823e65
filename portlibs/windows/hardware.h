// The Windows hardware port library: the 39 procedures of the contract on the Win32 API
// (serial lines, the first joystick, WINMM sound, the performance counter). Each family
// lives in its own file; what names no operating system (the OPENCOM grammar, the reasons)
// comes from portlibs/common.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <cstddef>
#include <cstdint>

#include "contract/procedures.h"
#include "portlibs/common/reasons.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace winport {

// The system's text for `error` in UTF-8, without its closing newline and full stop, or
// "error <n>" when the system has none. Always NUL-terminated within `size` bytes.
const char* errortext(DWORD error, char* text, size_t size) noexcept;

// A slim reader/writer lock held for one scope, shared or exclusive.
class Shared {
 public:
  explicit Shared(SRWLOCK* lock) noexcept : lock_(lock) { AcquireSRWLockShared(lock_); }
  ~Shared() { ReleaseSRWLockShared(lock_); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

 private:
  SRWLOCK* lock_;
};

class Exclusive {
 public:
  explicit Exclusive(SRWLOCK* lock) noexcept : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~Exclusive() { ReleaseSRWLockExclusive(lock_); }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  SRWLOCK* lock_;
};

}  // namespace winport
