// What a port library's backend gives the front: one table of small hooks per family, for
// the devices of one system. The front (portlibs/front) defines every procedure once for
// every port library and holds every rule that does not depend on the device: the line
// description grammar, the time-out, the sound settings and queue, the joystick's scaling,
// the I/O port map, the precise wait, and the wording of every reason. A backend holds no
// policy: each hook answers an Outcome, and an OS failure goes back as the step that failed
// with the system's error number, which the front words.
//
// A backend defines each family's table where that family's hooks are (its serial.cpp
// defines its SerialHooks), completed once by complete(): every hook left null gets the
// answer of a device that is not there, so a new system starts as nothing but empty tables
// and grows a family at a time, and the front calls every hook without testing it. A table
// set half for one way of working (sound's two modes) does not compile. The backend then
// defines `front::kBackend`, pointing at its tables.
//
// What the front guarantees each hook before the call is written beside it; a checking
// build (QUORLEN_CHECKED) asserts it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portlibs/front/description.h"

namespace front {

// The step that failed, where the system's hint depends on it (SystemHooks::hint): named by
// the backend that knows it, so a hint never hangs on the wording of a step.
enum class Step : uint8_t {
  unnamed,
  opening,             // a parallel port's or a GPIO chip's device
  claiming,            // ppdev's claim of a parallel port
  requestinglines,     // a GPIO chip's lines
  readingchip,         // a GPIO chip's description
  portaccess,          // no way to the I/O ports: iopl, /dev/port
  notanaddress,        // a network line: not rfc2217:// or socket://
  resolving,           // its host's name
  connecting,
  negotiating,         // RFC 2217's options
  settingmodemline,
};

// The families, as the reasons and the hints tell them apart.
enum class Family : uint8_t { serial, joystick, ioports, sound, timing };
constexpr const char* familyname(Family f) {
  return f == Family::serial     ? "serial"
         : f == Family::joystick ? "joystick"
         : f == Family::ioports  ? "ioports"
         : f == Family::sound    ? "sound"
                                 : "timing";
}

// What a hook did.
struct Outcome {
  enum class Kind : uint8_t {
    ok,
    absent,    // no such device (or none configured): nothing to say beyond the step
    timedout,  // the deadline came first
    gone,      // the device vanished (unplugged, its peer closed)
    failed,    // `step` failed with the system's error `code` (0: no system error)
  };
  Kind kind = Kind::ok;
  // What failed, or why it is absent. The front words its reason from the text before the
  // same thread calls another hook, so a text made for one outcome may live in a buffer of
  // the thread's own that the next hook call reuses.
  const char* step = "";
  long code = 0;
  Step which = Step::unnamed;
};

constexpr Outcome succeeded() noexcept { return {}; }
constexpr Outcome absent(const char* why) noexcept { return {Outcome::Kind::absent, why, 0, Step::unnamed}; }
constexpr Outcome timedout() noexcept { return {Outcome::Kind::timedout, "", 0, Step::unnamed}; }
constexpr Outcome gone(long code = 0) noexcept { return {Outcome::Kind::gone, "", code, Step::unnamed}; }
constexpr Outcome failed(const char* step, long code) noexcept {
  return {Outcome::Kind::failed, step, code, Step::unnamed};
}
constexpr Outcome failed(Step which, const char* step, long code) noexcept {
  return {Outcome::Kind::failed, step, code, which};
}
constexpr bool ok(const Outcome& o) noexcept { return o.kind == Outcome::Kind::ok; }

// The front's clock: nanoseconds on the system's monotonic clock.
using Nanoseconds = int64_t;

// --- Serial line ---

// A line the backend opened; the front holds at most one at a time and never uses it after
// close.
struct Line;

enum class Output : uint8_t { rts, dtr, brk };
// Bits of SerialHooks::inputs.
enum : unsigned { kCts = 1, kDsr = 2, kRi = 4, kDcd = 8 };

struct SerialHooks {
  // The device COMn means (port 1..255), or null when the configuration refuses it (said).
  const char* (*device)(int port);
  // Opens `device` for `d` (exclusively, raw, no flow control, DTR and RTS on) and sets
  // *rate to the rate the driver runs at (0 when unknown). Given: a parsed description, a
  // non-empty device.
  Outcome (*open)(const Description& d, const char* device, Line** line, uint32_t* rate);
  // Puts back what open found, releases a break and gives the device up, so another OPENCOM
  // may open it; a call on another thread may still be finishing on the line.
  void (*close)(Line* line);
  // Ends the line's last use: no hook runs on it afterwards.
  void (*free)(Line* line);
  // Reads what is there, up to `room` bytes, waiting until `deadline` for the first one or
  // until wake(). ok with *got > 0; timedout; gone. Given: room > 0.
  Outcome (*read)(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline);
  // Writes up to `n` bytes, waiting until `deadline` for room or until wake(): ok with
  // *put > 0 bytes gone, or timedout with *put as many as went. Given: n > 0.
  Outcome (*write)(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline);
  Outcome (*setoutput)(Line* line, Output which, bool on);
  Outcome (*inputs)(Line* line, unsigned* bits);
  // Bytes written but not yet sent, and dropping them.
  Outcome (*unsent)(Line* line, size_t* bytes);
  void (*dropunsent)(Line* line);
  // Ends a read or write waiting on another thread at once (the line is closing).
  void (*wake)(Line* line);
};

// The answers of a serial line that is not there: open says the library has none, and the
// hooks a line's open needs are never reached without one.
namespace noserial {
const char* device(int port);
Outcome open(const Description& d, const char* device, Line** line, uint32_t* rate);
void nothing(Line* line);
Outcome read(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline);
Outcome write(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline);
Outcome setoutput(Line* line, Output which, bool on);
Outcome inputs(Line* line, unsigned* bits);
Outcome unsent(Line* line, size_t* bytes);
}  // namespace noserial

constexpr SerialHooks complete(SerialHooks h) noexcept {
  if (h.device == nullptr) h.device = noserial::device;
  if (h.open == nullptr) h.open = noserial::open;
  if (h.close == nullptr) h.close = noserial::nothing;
  if (h.free == nullptr) h.free = noserial::nothing;
  if (h.read == nullptr) h.read = noserial::read;
  if (h.write == nullptr) h.write = noserial::write;
  if (h.setoutput == nullptr) h.setoutput = noserial::setoutput;
  if (h.inputs == nullptr) h.inputs = noserial::inputs;
  if (h.unsent == nullptr) h.unsent = noserial::unsent;
  if (h.dropunsent == nullptr) h.dropunsent = noserial::nothing;
  if (h.wake == nullptr) h.wake = noserial::nothing;
  return h;
}

// --- Joystick ---

struct Reading {
  enum class Scale : uint8_t { unsigned16, signed16 };
  Scale scale = Scale::unsigned16;  // axes as 0..65535, or as the driver's -32767..32767
  int32_t axes[6] = {};             // X, Y, Z, R, U, V
  uint32_t buttons = 0;             // bit 0 the first button
};

struct JoystickHooks {
  // The joystick's state now; absent or failed: none is there (the axes read centred).
  Outcome (*read)(Reading* reading);
  // The device read, for the reasons ("/dev/input/js0", "joystick 1"); null: "joystick".
  const char* (*device)();
};

namespace nojoystick {
Outcome read(Reading* reading);
const char* device();
}  // namespace nojoystick

constexpr JoystickHooks complete(JoystickHooks h) noexcept {
  if (h.read == nullptr) h.read = nojoystick::read;
  if (h.device == nullptr) h.device = nojoystick::device;
  return h;
}

// --- I/O ports ---

// A block of addresses one way of access serves. The front maps every address to the
// first space that holds it; addresses in none read as an empty bus.
struct IoPortSpace {
  uint16_t first = 0;
  uint16_t last = 0xFFFF;
  // Reads into *value; not ok: the empty bus (255) is read.
  Outcome (*in)(const IoPortSpace& space, uint16_t address, uint8_t* value) = nullptr;
  Outcome (*out)(const IoPortSpace& space, uint16_t address, uint8_t value) = nullptr;
  const char* name = "";  // for the reasons
  void* state = nullptr;  // the backend's own
};

struct IoPortHooks {
  // The spaces, chosen at the first port call: up to `room` of them into `spaces`, *count
  // of them. Answers done with at least one, or why there is none (the reason the front
  // gives): then every address reads 255 and nothing is written.
  Outcome (*spaces)(IoPortSpace* spaces, int room, int* count);
};

namespace noioports {
Outcome spaces(IoPortSpace* spaces, int room, int* count);
}  // namespace noioports

constexpr IoPortHooks complete(IoPortHooks h) noexcept {
  if (h.spaces == nullptr) h.spaces = noioports::spaces;
  return h;
}

// --- Timing ---

struct TimingHooks {
  Nanoseconds (*now)();
  // Sleeps until about `deadline`, never past it by more than the system's usual wake-up
  // lateness; the front spins the last `spin` nanoseconds. Given: deadline > now().
  void (*sleepuntil)(Nanoseconds deadline);
  Nanoseconds spin;
  // The calling thread to real-time priority (on) or back to what it had (off).
  Outcome (*realtime)(bool on);
};

// The C++ steady clock and its sleeps; no priority to switch (REALTIME answers 1).
namespace plaintiming {
Nanoseconds steadyclock();
void sleepuntil(Nanoseconds deadline);
Outcome realtime(bool on);
}  // namespace plaintiming

constexpr TimingHooks complete(TimingHooks h) noexcept {
  if (h.now == nullptr) h.now = plaintiming::steadyclock;
  if (h.sleepuntil == nullptr) h.sleepuntil = plaintiming::sleepuntil;
  if (h.realtime == nullptr) h.realtime = plaintiming::realtime;
  return h;
}

// --- Sound ---

struct Format {
  int32_t rate = 11025;  // samples per second, 1..65535
  int32_t width = 1;     // bytes per sample: 1 unsigned 8-bit, 2 signed 16-bit
  bool operator==(const Format& o) const { return rate == o.rate && width == o.width; }
  bool operator!=(const Format& o) const { return !(*this == o); }
};

// A playback device the front's player thread opened.
struct Player;

struct SoundHooks {
  // The device, for the reasons ("ALSA default"); null: "sound" alone.
  const char* (*device)();
  // Whether a playback device takes `format` (SOUNDIS).
  Outcome (*probe)(Format format);
  // Records up to `count` samples of `format` into `buffer`, waiting as long as that takes;
  // *got is how many arrived. Given: count > 0, at most the front's limit a call, and the
  // buffer filled with silence, which stays where nothing arrives.
  Outcome (*record)(Format format, void* buffer, size_t count, size_t* got);

  // Either the front's queue and player thread play the samples through these four...
  Outcome (*open)(Format format, Player** player);
  // Plays all of `frames` frames, waiting as the device takes them. Any answer but done
  // stops the player (the device failed, said so, or the library is going).
  Outcome (*play)(Player* player, const uint8_t* samples, size_t frames);
  // Waits until everything played has been heard, or until `interrupted` says the queue has
  // more (then false). `end` is the earliest the samples can have ended (the front's count).
  bool (*finish)(Player* player, Nanoseconds end, bool (*interrupted)());
  void (*close)(Player* player, bool drop);

  // ...or the backend queues them itself (WINMM): the front's queue is not used. Given:
  // at most the front's limit waiting, queued() included.
  Outcome (*enqueue)(Format format, const void* samples, size_t bytes);
  bool (*busy)();
  size_t (*queued)();  // bytes waiting to play

  // How the samples are played, as complete() finds the hooks: none, the front's queue and
  // player thread, or the backend's own queue.
  enum class Mode : uint8_t { none, frontqueue, ownqueue };
  Mode mode = Mode::none;
};

namespace nosound {
const char* device();
Outcome probe(Format format);
Outcome record(Format format, void* buffer, size_t count, size_t* got);
Outcome open(Format format, Player** player);
Outcome play(Player* player, const uint8_t* samples, size_t frames);
bool finish(Player* player, Nanoseconds end, bool (*interrupted)());
void close(Player* player, bool drop);
Outcome enqueue(Format format, const void* samples, size_t bytes);
bool busy();
size_t queued();
}  // namespace nosound

// Called only where a sound table is set half for one way of playing: not constexpr, so such
// a table does not compile.
void soundhooksarehalfset();

constexpr SoundHooks complete(SoundHooks h) noexcept {
  const bool player = h.open != nullptr || h.play != nullptr || h.finish != nullptr || h.close != nullptr;
  const bool player_whole = h.open != nullptr && h.play != nullptr && h.finish != nullptr && h.close != nullptr;
  const bool own = h.enqueue != nullptr || h.busy != nullptr || h.queued != nullptr;
  const bool own_whole = h.enqueue != nullptr && h.busy != nullptr && h.queued != nullptr;
  if ((player && own) || (player && !player_whole) || (own && !own_whole)) soundhooksarehalfset();
  h.mode = own ? SoundHooks::Mode::ownqueue : player ? SoundHooks::Mode::frontqueue : SoundHooks::Mode::none;
  if (h.device == nullptr) h.device = nosound::device;
  if (h.probe == nullptr) h.probe = nosound::probe;
  if (h.record == nullptr) h.record = nosound::record;
  if (h.open == nullptr) h.open = nosound::open;
  if (h.play == nullptr) h.play = nosound::play;
  if (h.finish == nullptr) h.finish = nosound::finish;
  if (h.close == nullptr) h.close = nosound::close;
  if (h.enqueue == nullptr) h.enqueue = nosound::enqueue;
  if (h.busy == nullptr) h.busy = nosound::busy;
  if (h.queued == nullptr) h.queued = nosound::queued;
  return h;
}

// --- The system ---

struct SystemHooks {
  // The system's text for an error number of its own, into `text` (size > 0); none: "".
  void (*errortext)(long code, char* text, size_t size);
  // The usual fix for `o` on `device` ("add the user to the group dialout"), or "" for
  // none, into `text`.
  void (*hint)(Family family, const char* device, const Outcome& o, char* text, size_t size);
  // Keeps the library loaded for good, since a thread of its own now runs in it: for a
  // system where the library's end may not wait for its threads (Windows, whose loader lock
  // a thread's end needs). `detached` says the threads run so.
  void (*pin)();
  bool detached = false;
};

namespace nosystem {
void errortext(long code, char* text, size_t size);
void hint(Family family, const char* device, const Outcome& o, char* text, size_t size);
void pin();
}  // namespace nosystem

constexpr SystemHooks complete(SystemHooks h) noexcept {
  h.detached = h.pin != nullptr;
  if (h.errortext == nullptr) h.errortext = nosystem::errortext;
  if (h.hint == nullptr) h.hint = nosystem::hint;
  if (h.pin == nullptr) h.pin = nosystem::pin;
  return h;
}

// A backend: its completed tables.
struct Backend {
  const char* name;  // "virtual", "linux", "windows"
  const SerialHooks* serial;
  // The serial hooks of a line across the network (portlibs/net), for a COMn whose device is
  // socket://HOST:PORT or rfc2217://HOST:PORT; null where the library reaches none.
  const SerialHooks* network;
  const JoystickHooks* joystick;
  const IoPortHooks* ioports;
  const TimingHooks* timing;
  const SoundHooks* sound;
  const SystemHooks* system;
};

// The backend of this port library, defined by it.
extern const Backend kBackend;

// What the front offers the backends: whether the library is going (the process ends or it
// is unloaded), so that waits and loops of their own give up.
bool stopping() noexcept;

}  // namespace front
