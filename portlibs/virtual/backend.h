// The virtual port library's backend: simulated devices behind the front's hooks, so that
// Java code runs without the real ones and the library answers every device-independent
// case exactly as the hardware libraries do. One file per family; backend.cpp puts their
// hooks in the table.
#pragma once

#include "portlibs/front/backend.h"

namespace virtualbackend {

using front::Line;
using front::Nanoseconds;
using front::Outcome;

// Serial line: a loopback plug (serial.cpp).
const char* serialdevice(int port);
Outcome openline(const front::Description& d, const char* device, Line** line, uint32_t* rate);
void closeline(Line* line);
void freeline(Line* line);
Outcome readbytes(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline);
Outcome writebytes(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline);
Outcome setoutput(Line* line, front::Output which, bool on);
Outcome inputs(Line* line, unsigned* bits);
void wakeline(Line* line);

// Joystick: a stick resting in the middle (joystick.cpp).
Outcome readstick(front::Reading* reading);

// I/O ports: a port space in memory (ioports.cpp).
int ioportspaces(front::IoPortSpace* spaces, int room, Outcome* absent);

// Timing: the C++ steady clock (timing.cpp).
Nanoseconds now();
void sleepuntil(Nanoseconds deadline);

// Sound: a tone in, real time out (sound.cpp).
Outcome probe(front::Format format);
Outcome record(front::Format format, void* buffer, size_t count, size_t* got);
Outcome openplayer(front::Format format, front::Player** player);
Outcome play(front::Player* player, const uint8_t* samples, size_t frames);
bool finish(front::Player* player, Nanoseconds end, bool (*interrupted)());
void closeplayer(front::Player* player, bool drop);

}  // namespace virtualbackend
