// Control interface of the recording stand-in of the port library (tests only). The
// stand-in exports every procedure of the contract with its exact widths; each records its
// calls and arguments and returns a scripted result (0 until scripted).
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define STANDIN_API extern "C" __declspec(dllexport)
#else
#define STANDIN_API extern "C" __attribute__((visibility("default")))
#endif

// Forgets every record and script.
STANDIN_API void standin_reset(void);
// The result that procedure `name` returns from now on.
STANDIN_API void standin_script(const char* name, int32_t result);
// How often procedure `name` was called since the last reset.
STANDIN_API int32_t standin_calls(const char* name);
// Parameter `index` (from 0) of the last call of `name`, widened from its own type
// (unsigned types zero-extended, signed ones sign-extended).
STANDIN_API int64_t standin_arg(const char* name, int32_t index);
// The seven values JOYSTICK writes, first parameter first.
STANDIN_API void standin_joystick(const int32_t values[7]);
// The bytes SOUNDIN writes: byte k of its buffer gets pattern[k % length]; with no
// pattern, k & 0xFF. SOUNDIN writes count x SOUNDGETBYTES' scripted result bytes (or
// count x the pseudo-procedure TRANSFERWIDTH's, where that is scripted).
STANDIN_API void standin_record(const uint8_t* pattern, uint32_t length);
// While `on` is nonzero, SOUNDIN writes nothing into its buffer, so a test can hand it a
// buffer of gigabytes without touching them. Off again after a reset.
STANDIN_API void standin_quiet(int32_t on);
// Copies up to `room` bytes of what the last SOUNDOUT call was given (count x the width
// SOUNDGETBYTES reports, or TRANSFERWIDTH) and returns that size in bytes.
STANDIN_API uint32_t standin_played(uint8_t* out, uint32_t room);
// A copy of the string the last OPENCOM call was given ("" before any).
STANDIN_API const char* standin_opened(void);
