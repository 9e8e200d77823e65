// Any line rate the driver takes, beyond the speed table of termios.
#pragma once

#include <cstdint>

namespace linuxbackend {

// Sets both directions of the open tty `fd` to `baud` (termios2, BOTHER). False when the
// driver refuses.
bool setcustomrate(int fd, uint32_t baud) noexcept;

// The output rate in force on `fd`, 0 when it cannot be read.
uint32_t currentrate(int fd) noexcept;

}  // namespace linuxbackend
