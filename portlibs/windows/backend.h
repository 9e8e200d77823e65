// The Windows port library's backend: the front's hooks on the Win32 API (serial lines, the
// first joystick, WINMM sound, the performance counter). One file per family, each defining
// its table; backend.cpp points the backend at them, words the system's errors and their
// usual fixes, and sends every reason to the debugger too.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <cstddef>
#include <cstdint>

#include "portlibs/front/backend.h"

namespace windowsbackend {

using front::Line;
using front::Nanoseconds;
using front::Outcome;

// The system's text for `error` in UTF-8, without its closing newline and full stop, or
// "error <n>" when the system has none. Always NUL-terminated within `size` bytes.
const char* errortext(DWORD error, char* text, size_t size) noexcept;

// A step's text made for one outcome, in a buffer of the thread's own until its next use,
// as Outcome::step allows.
const char* step(const char* format, ...) noexcept __attribute__((format(gnu_printf, 1, 2)));

// --- The families' tables, each defined in its family's file ---

extern const front::SerialHooks kSerial;      // the COM ports (serial.cpp)
extern const front::JoystickHooks kJoystick;  // the first joystick (joystick.cpp)
extern const front::IoPortHooks kIoPorts;     // none: 64-bit Windows has no port access (ioports.cpp)
extern const front::TimingHooks kTiming;      // the performance counter (timing.cpp)
extern const front::SoundHooks kSound;        // WINMM (sound.cpp)

}  // namespace windowsbackend
