// Any line rate the driver takes, beyond the speed table of termios.
#pragma once

#include <cstdint>

namespace linuxbackend {

// Sets both directions of the open tty `fd` to `baud` (termios2, BOTHER). False when the
// driver refuses.
bool setcustomrate(int fd, uint32_t baud) noexcept;

// The output rate in force on `fd`, 0 when it cannot be read.
uint32_t currentrate(int fd) noexcept;

// The rate a UART of the 8250 family really runs at when set to `rate`: its divisor divides
// baud_base (TIOCGSERIAL) by a whole number, so 31250 on baud_base 115200 is 115200 / 4 =
// 28800, while the driver reads back 31250. Other lines' `rate` as it is (USB adapters report
// a baud_base of their own invention).
uint32_t uartrate(int fd, uint32_t rate) noexcept;

}  // namespace linuxbackend
