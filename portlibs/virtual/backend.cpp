// The virtual backend's table: every family but real-time priority, which it has none of to
// switch. Its devices never fail for a reason of the system's, so it has no error texts.
#include "portlibs/virtual/backend.h"

namespace {

constexpr front::Backend make() {
  using namespace virtualbackend;
  front::Backend b{};
  b.name = "virtual";
  b.serial.device = serialdevice;
  b.serial.open = openline;
  b.serial.close = closeline;
  b.serial.free = freeline;
  b.serial.read = readbytes;
  b.serial.write = writebytes;
  b.serial.setoutput = setoutput;
  b.serial.inputs = inputs;
  b.serial.wake = wakeline;
  b.joystick.read = readstick;
  b.ioports.spaces = ioportspaces;
  b.timing.now = now;
  b.timing.sleepuntil = sleepuntil;
  b.timing.spin = 1000000;  // the C++ sleeps' lateness, spun away
  b.sound.probe = probe;
  b.sound.record = record;
  b.sound.open = openplayer;
  b.sound.play = play;
  b.sound.finish = finish;
  b.sound.close = closeplayer;
  return b;
}

}  // namespace

namespace front {
extern const Backend kBackend = make();
}  // namespace front
