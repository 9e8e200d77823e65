// Why a device was not reached: the procedures have no error channel, so the library says
// it on standard error, one line per cause and only the first time that cause arises
// ("COM1 (/dev/ttyUSB0): Permission denied: add the user to the group dialout"); control
// characters in it are shown as '?'. A cause is given by its parts, from which the reporter
// builds its own key, and the line is formatted here: no caller sizes a buffer or spells a key.
// QUORLEN_QUIET=1 (read once, at load, or handed over) silences standard error. A sink set by the library
// (the Windows library's debugger output) gets every line said, quiet or not.
#pragma once

#if defined(__MINGW32__)
#define QUORLEN_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define QUORLEN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

namespace front {

constexpr int kLongestReason = 511;  // characters of a line; longer ones are cut
constexpr int kCauses = 256;         // causes remembered; beyond them one line says so, then none

// What a reason is about. Two reasons with the same parts are one cause.
struct Cause {
  const char* family;       // "serial", "sound", "joystick", "ioports", "timing", "config"
  const char* device = "";  // the device or setting, "" for none
  const char* step = "";    // what failed, "" for none
  long code = 0;            // the system's error number, or another number that tells causes apart
};

// What a program gets where its I/O ports are not reached, as reasons end (the front's
// words, for the backends that say their own reasons about ports): every address, a block's,
// or every address but the parallel ports'.
constexpr const char kPortsReadEmpty[] = "; INPORT reads 255, OUTPORT does nothing";
constexpr const char kPortsReadEmptyThere[] = "; INPORT reads 255 there, OUTPORT does nothing";
constexpr const char kOtherPortsReadEmpty[] = "; other addresses than the parallel ports' read 255";

// Says the formatted line once for `cause`; a cause already said stays silent. Safe from any
// thread.
void tell(const Cause& cause, const char* format, ...) noexcept QUORLEN_PRINTF(2, 3);

// Gets each line said, without its newline; null for none.
using ReasonSink = void (*)(const char* line);
void setreasonsink(ReasonSink sink) noexcept;

// Whether standard error is silenced; setquiet silences it as a QUORLEN_QUIET of `value` would
// (the handed-over setting).
bool quiet() noexcept;
void setquiet(const char* value) noexcept;

// Tests: forget the causes said so far, and set quietness anew.
void resetreasons(bool quiet) noexcept;

}  // namespace front
