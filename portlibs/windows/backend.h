// The Windows port library's backend: the front's hooks on the Win32 API (serial lines, the
// first joystick, WINMM sound, the performance counter). One file per family; backend.cpp
// puts their hooks in the table, words the system's errors and their usual fixes, and sends
// every reason to the debugger too.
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

// A step's text made for one outcome, kept per thread until its next use (the front words
// the reason before the thread makes another).
const char* step(const char* format, ...) noexcept __attribute__((format(gnu_printf, 1, 2)));

// Serial line (serial.cpp).
const char* serialdevice(int port);
Outcome openline(const front::Description& d, const char* device, Line** line, uint32_t* rate);
void closeline(Line* line);
void freeline(Line* line);
Outcome readbytes(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline);
Outcome writebytes(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline);
Outcome setoutput(Line* line, front::Output which, bool on);
Outcome inputs(Line* line, unsigned* bits);
Outcome unsent(Line* line, size_t* bytes);
void dropunsent(Line* line);
void wakeline(Line* line);

// Joystick (joystick.cpp).
Outcome readstick(front::Reading* reading);

// I/O ports (ioports.cpp).
int ioportspaces(front::IoPortSpace* spaces, int room, Outcome* absent);

// Timing (timing.cpp).
Nanoseconds now();
void sleepuntil(Nanoseconds deadline);
Outcome realtime(bool on);

// Sound (sound.cpp): WINMM queues what it plays itself.
Outcome probe(front::Format format);
Outcome record(front::Format format, void* buffer, size_t count, size_t* got);
Outcome enqueue(front::Format format, const void* samples, size_t bytes);
bool busy();
size_t queued();

}  // namespace windowsbackend
