// The Linux hardware port library: the 39 procedures on the system's own interfaces
// (termios and the tty ioctls, the joystick interface, ALSA, I/O port access, the monotonic
// clock). One file per family; all declare their procedures from the contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace linuxport {

// The longest path the system takes (PATH_MAX less its NUL), and so the longest value of a
// variable naming a device.
constexpr size_t kLongestPath = 4095;

// The configuration, from the environment as it was when the library loaded. Each value is
// used whole: one longer than kLongestPath is refused, with the reason "name too long"
// said, and the device it would name is not reached.
// The device COMn means: QUORLEN_COMn, else /dev/ttyS<n-1>; null when refused.
const char* comdevice(int port) noexcept;
const char* joystickdevice() noexcept;  // QUORLEN_JOYSTICK, else /dev/input/js0; null: refused
const char* sounddevice() noexcept;     // QUORLEN_SOUND, else "default"; null: refused
// QUORLEN_IOPORTS, or null when unset; *refused is set when it was too long.
const char* ioportsfile(bool* refused = nullptr) noexcept;

// The system's text for an error number, safe from any thread.
const char* errortext(int error, char* buffer, size_t size) noexcept;

// Nanoseconds on the monotonic clock.
int64_t now() noexcept;
// Waits until `deadline` (now()'s scale): sleeps to shortly before it, then spins.
void waituntil(int64_t deadline) noexcept;

}  // namespace linuxport
