// The Linux hardware port library: the 39 procedures on the system's own interfaces
// (termios and the tty ioctls, the joystick interface, ALSA, I/O port access, the monotonic
// clock). One file per family; all declare their procedures from the contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace linuxport {

// The configuration, from the environment as it was when the library loaded.
// The device COMn means: QUORLEN_COMn, else /dev/ttyS<n-1>. Writes it into `path`.
void comdevice(int port, char* path, size_t size) noexcept;
const char* joystickdevice() noexcept;  // QUORLEN_JOYSTICK, else /dev/input/js0
const char* sounddevice() noexcept;     // QUORLEN_SOUND, else "default"
const char* ioportsfile() noexcept;     // QUORLEN_IOPORTS, or null when unset

// The system's text for an error number, safe from any thread.
const char* errortext(int error, char* buffer, size_t size) noexcept;

// Nanoseconds on the monotonic clock.
int64_t now() noexcept;
// Waits until `deadline` (now()'s scale): sleeps to shortly before it, then spins.
void waituntil(int64_t deadline) noexcept;

}  // namespace linuxport
