// The virtual port library's backend: simulated devices behind the front's hooks, so that
// Java code runs without the real ones and the library answers every device-independent
// case exactly as the hardware libraries do. Each family's file defines its table;
// backend.cpp points the backend at them.
#pragma once

#include "portlibs/front/backend.h"

namespace virtualbackend {

using front::Line;
using front::Nanoseconds;
using front::Outcome;

extern const front::SerialHooks kSerial;      // a loopback plug (serial.cpp)
extern const front::JoystickHooks kJoystick;  // a stick resting in the middle (joystick.cpp)
extern const front::IoPortHooks kIoPorts;     // a port space in memory (ioports.cpp)
extern const front::SoundHooks kSound;        // a tone in, real time out (sound.cpp)

}  // namespace virtualbackend
