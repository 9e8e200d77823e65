// Why a device was not reached: the procedures have no error channel, so the library says
// it on standard error, one line per cause and only the first time that cause arises
// ("COM1 (/dev/ttyUSB0): Permission denied: add the user to the group dialout"); control
// characters in it are shown as '?'.
// QUORLEN_QUIET=1 (read once, at load) silences standard error. A sink set by the library
// (the Windows library's debugger output) gets every line said, quiet or not.
#pragma once

#if defined(__MINGW32__)
#define QUORLEN_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define QUORLEN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

namespace portcommon {

constexpr int kLongestReason = 511;  // characters of a line; longer ones are cut
constexpr int kCauses = 256;         // causes remembered; beyond them one line says so, then none

// Says the formatted line once for `cause` (any text naming the device and the error, e.g.
// "COM1:13"); a cause already said stays silent. Safe from any thread.
void reason(const char* cause, const char* format, ...) noexcept QUORLEN_PRINTF(2, 3);

// Gets each line said, without its newline; null for none.
using ReasonSink = void (*)(const char* line);
void setreasonsink(ReasonSink sink) noexcept;

// Whether standard error is silenced.
bool quiet() noexcept;

// Tests: forget the causes said so far, and set quietness anew.
void resetreasons(bool quiet) noexcept;

}  // namespace portcommon
