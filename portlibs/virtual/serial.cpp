// Serial line: one line, "COMn:baud,parity,databits,stopbits", with a loopback plug fitted.
// What is sent comes back to READBYTE in order; RTS is wired to CTS, DTR to DSR and DCD;
// RI is never rung. Closing the line drops the unread bytes and turns the lines off.
// One mutex guards the line; READBYTE waits on a condition for a byte or the close.
#include <condition_variable>
#include <mutex>

#include "portlibs/common/description.h"
#include "portlibs/virtual/virtual.h"

namespace {

using virtualport::Clock;

constexpr int32_t kNothing = -1;         // READBYTE's answer when no byte arrives
constexpr int32_t kFirstTimeout = 1000;  // milliseconds, until TIMEOUT sets another
constexpr uint32_t kBuffer = 4096;       // bytes on their way back; more are lost

struct Line {
  std::mutex lock;
  std::condition_variable arrived;  // a byte came back, or the line closed
  bool open = false;
  bool rts = false;
  bool dtr = false;
  bool txd = false;
  int32_t timeout = kFirstTimeout;
  uint8_t ring[kBuffer] = {};
  uint32_t head = 0;   // next byte to read
  uint32_t count = 0;  // bytes waiting
};

Line line;

// Closes the line, dropping what was on its way back. The caller holds the lock.
void shut() {
  line.open = line.rts = line.dtr = line.txd = false;
  line.head = line.count = 0;
  line.arrived.notify_all();
}

// Sets one output line on an open line: 1 when done, 0 when no line is open.
int32_t drive(bool Line::*output, int32_t on) {
  std::lock_guard<std::mutex> hold(line.lock);
  if (!line.open) return 0;
  line.*output = on != 0;
  return 1;
}

uint16_t sense(bool Line::*input) {
  std::lock_guard<std::mutex> hold(line.lock);
  return line.open && line.*input ? 1 : 0;
}

}  // namespace

// 1 when the description follows the common grammar (portlibs/common/description.h) and
// the line is open, 0 otherwise; a device path opens the same loopback as COMn. Opening a
// line while one is open closes that one first.
int32_t PORTCALL OPENCOM(const char* description) {
  portcommon::Description parsed;
  const bool good = portcommon::parsedescription(description, &parsed);
  std::lock_guard<std::mutex> hold(line.lock);
  if (!good) return 0;
  shut();
  line.open = true;
  return 1;
}

// 1 when a line was open and is now closed, 0 when none was open.
int32_t PORTCALL CLOSECOM(void) {
  std::lock_guard<std::mutex> hold(line.lock);
  const bool was = line.open;
  shut();
  return was ? 1 : 0;
}

// The next byte that came back, 0..255; -1 when none comes within the time-out, or when
// no line is open.
int32_t PORTCALL READBYTE(void) {
  std::unique_lock<std::mutex> hold(line.lock);
  if (!line.open) return kNothing;
  const auto deadline = Clock::now() + std::chrono::milliseconds(line.timeout);
  line.arrived.wait_until(hold, deadline, [] { return line.count > 0 || !line.open; });
  if (line.count == 0) return kNothing;
  const uint8_t byte = line.ring[line.head];
  line.head = (line.head + 1) % kBuffer;
  --line.count;
  return byte;
}

// Sends the low 8 bits of `value` round the plug: 1 when sent, 0 when no line is open or
// the bytes already on their way fill the buffer (the byte is then lost, like an overrun).
int32_t PORTCALL SENDBYTE(uint16_t value) {
  std::lock_guard<std::mutex> hold(line.lock);
  if (!line.open || line.count == kBuffer) return 0;
  line.ring[(line.head + line.count) % kBuffer] = static_cast<uint8_t>(value & 0xFF);
  ++line.count;
  line.arrived.notify_one();
  return 1;
}

int32_t PORTCALL RTS(int32_t on) { return drive(&Line::rts, on); }
int32_t PORTCALL DTR(int32_t on) { return drive(&Line::dtr, on); }
// TXD is held in the state asked for; the plug carries it to no input line.
int32_t PORTCALL TXD(int32_t on) { return drive(&Line::txd, on); }

uint16_t PORTCALL CTS(void) { return sense(&Line::rts); }
uint16_t PORTCALL DSR(void) { return sense(&Line::dtr); }
uint16_t PORTCALL DCD(void) { return sense(&Line::dtr); }
uint16_t PORTCALL RI(void) { return 0; }

// Sets how long READBYTE waits, in milliseconds (0: not at all); a negative time-out is
// refused. Answers the time-out in force afterwards.
int32_t PORTCALL TIMEOUT(int32_t milliseconds) {
  std::lock_guard<std::mutex> hold(line.lock);
  if (milliseconds >= 0) line.timeout = milliseconds;
  return line.timeout;
}
