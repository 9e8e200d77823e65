// The Linux port library's backend: the front's hooks on the system's own interfaces
// (termios and the tty ioctls, the joystick interface, ALSA, I/O port access, the monotonic
// clock). One file per family; backend.cpp puts their hooks in the table and words the
// system's errors and their usual fixes. The probe (probe.cpp) shares the configuration and
// the console's detection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portlibs/front/backend.h"
#include "portlibs/front/selector.h"

namespace linuxbackend {

using front::Line;
using front::Nanoseconds;
using front::Outcome;

// --- The configuration (config.cpp), from the environment as it was when the library
// loaded. Each value is used whole: one longer than kLongestPath is refused, with the reason
// "name too long" said, and the device it would name is not reached.

// The longest path the system takes (PATH_MAX less its NUL).
constexpr size_t kLongestPath = 4095;
// The device COMn means: QUORLEN_COMn, else /dev/ttyS<n-1>; a selector (usb:VID:PID...,
// portlibs/front/selector.h) is looked up in the system's list now. Null when refused or
// when the selector names no one device, with the reason said.
const char* comdevice(int port) noexcept;
// The same, with the reason in `why` rather than said, a selector looked up in the serial
// devices of `sys` and `dev` (listserial); the path answered is kept until the thread's next
// call. *setting is QUORLEN_COMn's value (null where unset).
const char* resolvecom(int port, const char** setting, char* why, size_t size, const char* sys = "/sys",
                       const char* dev = "/dev") noexcept;
// QUORLEN_JOYSTICK (a path or a selector), null where unset; *refused, and null, where it was
// refused (said).
const char* joysticksetting(bool* refused) noexcept;
const char* sounddevice() noexcept;     // QUORLEN_SOUND, else "default"; null: refused
// QUORLEN_IOPORTS, or null when unset; *refused is set when it was too long.
const char* ioportsfile(bool* refused = nullptr) noexcept;
// The parallel ports LPT1..LPT3.
constexpr int kParallelPorts = 3;
// QUORLEN_LPTn as given (*configured), else the PC's device for it, /dev/parport<n-1>;
// *toolong is set, and null answered, when the value was refused.
const char* lptsetting(int n, bool* configured, bool* toolong) noexcept;

// The serial devices the system has (serialports.cpp): the ttys of `sys`/class/tty with a
// device behind them (a ttyS only where a UART answered) and rfcomm ttys, whose node is in
// `dev`, sorted by path.
void listserial(front::SerialDevices* list, const char* sys = "/sys", const char* dev = "/dev") noexcept;

// The system's text for an error number, safe from any thread.
const char* errortext(int error, char* buffer, size_t size) noexcept;

// Whether `path` is the system console: /dev/console, or a tty that
// /sys/class/tty/console/active names. Kernel messages and a login share that line (on many
// machines it is /dev/ttyS0, COM1's default), so neither OPENCOM nor the probe opens it.
bool isconsole(const char* path) noexcept;

// --- The families' tables, each defined in its family's file ---

extern const front::SerialHooks kSerial;      // termios and the tty ioctls (serial.cpp)
extern const front::JoystickHooks kJoystick;  // the joystick interface (joystick.cpp)
extern const front::IoPortHooks kIoPorts;     // the port spaces (ioports.cpp)
extern const front::TimingHooks kTiming;      // the monotonic clock (timing.cpp)
extern const front::SoundHooks kSound;        // ALSA (sound.cpp)

// The parallel ports' blocks (parport.cpp), which the port spaces put first: up to `room` of
// them into `spaces`, answering how many.
int parportspaces(front::IoPortSpace* spaces, int room);

// The parallel ports' settings (lptmap.cpp).
enum LptGroup { kData, kStatus, kControl };
struct LptMap {
  int n = 0;                          // LPTn
  char name[kLongestPath + 16] = "";  // "LPT1 (/dev/parport0)", for the reasons
  char device[kLongestPath + 1] = "";
  uint16_t base = 0;
  bool gpio = false;
  bool refused = false;               // the setting does not parse: an empty bus
  char setting[72] = "";              // its first characters, for the reason
  char badbase[24] = "";              // a base after '@' that is not a number
  char basetext[24] = "";             // the base as written
  bool leadingzero = false;           // written with a leading 0: decimal, said once
  char item[3][8][32] = {};           // each group's GPIO lines as written: offsets or names
  int count[3] = {0, 0, 0};
};
// Reads QUORLEN_LPTn (or its default) into *map; false when LPTn has no block.
bool parselpt(int n, LptMap* map);
// What LPTn is mapped to, in words, for the probe ("LPT1 at 0x378: /dev/parport0 (ppdev)").
void describeparport(int n, char* text, size_t size);
// The parallel ports whose device is not there and that QUORLEN_LPTn does not name, as blocks
// that read the empty bus and say, at their first access, which device was looked for (for
// when no other way reaches their addresses): up to `room` of them into `spaces`.
int absentparportspaces(front::IoPortSpace* spaces, int room);

// Why direct port I/O failed with `error` (iopl's errno), in words (portio.cpp).
void describeportio(int error, char* text, size_t size) noexcept;

// The monotonic clock (timing.cpp), which the timing table gives the front too.
Nanoseconds monotonic();

// Sound (sound.cpp): "ALSA <PCM>", for the reasons.
const char* sounddevicename();
// ALSA's own message on this thread since its last call began, "" for none (for the
// reason of a failed ALSA call).
const char* alsalastmessage() noexcept;

// The mixer (mixer.cpp): the card a PCM plays on (-1 when it is no card's: a sound server),
// and whether that card's Master or PCM control keeps it silent (switched off, or at its
// lowest volume), with the control in words ("Master switched off") into `control`.
int pcmcard(struct _snd_pcm* pcm) noexcept;
bool mutedplayback(int card, char* control, size_t size) noexcept;

}  // namespace linuxbackend
