// A fake serial device that follows a script (docs/peer.md): it answers what the program
// sends with bytes, waits, and modem lines, as a modem, a GPS or a sensor would. The script is
// parsed whole first (parse), refused with its line number and why, then run against a Side:
// the program's end of the line, whatever carries it (the virtual library's COMn in process,
// a pty, an RFC 2217 server).
#pragma once

#include <cstddef>
#include <cstdint>

namespace peer {

using Nanoseconds = int64_t;

// The device's outputs, which the program reads (CTS, DSR, DCD, RI), and the program's, which
// the script waits for (RTS, DTR).
enum class Signal : uint8_t { cts, dsr, dcd, ri, rts, dtr };

// The line's settings as the program set them.
struct Settings {
  int32_t baud = 9600;
  char parity = 'N';
  int data = 8;
  int stophalves = 2;  // 2 (1), 3 (1.5), 4 (2)
};

// The program's end of the line, as the script's run sees it. Every wait ends at its
// deadline (on the clock of now()) or when the line closes.
class Side {
 public:
  virtual ~Side() = default;
  virtual Nanoseconds now() = 0;
  // Up to `room` bytes the program sent, waiting until `deadline` for the first: how many
  // (0 at the deadline), or -1 when the line has closed.
  virtual long receive(uint8_t* into, size_t room, Nanoseconds deadline) = 0;
  // Hands bytes to the program; false when the line has closed.
  virtual bool transmit(const uint8_t* from, size_t n) = 0;
  // Sets one of the device's outputs.
  virtual void drive(Signal which, bool on) = 0;
  // One of the program's outputs; waits until `deadline` for it to become `on`. False at the
  // deadline or when the line closes.
  virtual bool await(Signal which, bool on, Nanoseconds deadline) = 0;
  // Waits until `deadline`: false when the line closed first.
  virtual bool sleep(Nanoseconds deadline) = 0;
  virtual Settings settings() = 0;
  // What the run says: a time-out, a mismatch of settings, the end. One line, no newline.
  virtual void say(const char* line) = 0;
};

struct Script;

// Parses `text` (`length` bytes) into a script of its own: null with *line the line number
// (0 when the text as a whole is refused) and `why` the reason, else the script. No byte of
// the text can make the parser read outside it or grow without bound.
Script* parse(const char* text, size_t length, int* line, char* why, size_t whysize) noexcept;
void destroy(Script* script) noexcept;

// Reads the script in the file `path` (at most 1 MiB) and parses it: null with *line -1 and
// the system's reason in `why` when the file does not open, else as parse answers (*line 0
// for a file too long, or no memory). A spy log (replay.h, up to 16 MiB) is read as the
// script that replays its first session at its own pace; loadreplay says which and how fast.
struct Replay;
Script* load(const char* path, int* line, char* why, size_t whysize) noexcept;
Script* loadreplay(const char* path, const Replay& how, int* line, char* why, size_t whysize) noexcept;

// Runs the script against `side` until it ends (the last statement, `stop`, a time-out of
// an expect or an await, or the line closing). How it ended goes to side->say.
void run(const Script& script, Side* side) noexcept;

// The NMEA checksum of `body` (the text between '$' and '*'): the XOR of its bytes.
uint8_t nmeachecksum(const uint8_t* body, size_t n) noexcept;
// The CRC-16 of Modbus (polynomial 0xA001 reflected, start 0xFFFF) of `n` bytes.
uint16_t crc16modbus(const uint8_t* bytes, size_t n) noexcept;

}  // namespace peer
