// Serial line: one line, "COMn:baud,parity,databits,stopbits", with a loopback plug fitted.
// What is sent comes back to READBYTE in order; RTS is wired to CTS, DTR to DSR and DCD;
// RI is never rung. Closing the line drops the unread bytes and turns the lines off.
// One mutex guards the line; READBYTE waits on a condition for a byte or the close.
#include <condition_variable>
#include <mutex>

#include "portlibs/virtual/virtual.h"

namespace {

using virtualport::Clock;

constexpr int32_t kNothing = -1;         // READBYTE's answer when no byte arrives
constexpr int32_t kFirstTimeout = 1000;  // milliseconds, until TIMEOUT sets another
constexpr int kLongest = 63;             // longest line description, in characters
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

// Reads a decimal number of at most `digits` digits from *p into `value`, advancing *p.
bool number(const char** p, int digits, int32_t* value) {
  int32_t n = 0;
  int read = 0;
  while (**p >= '0' && **p <= '9') {
    if (++read > digits) return false;
    n = n * 10 + (**p - '0');
    ++*p;
  }
  *value = n;
  return read > 0;
}

bool is(const char** p, char c) {
  if (**p != c) return false;
  ++*p;
  return true;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "COMn" alone (n 1..255, meaning 9600,N,8,1), or "COMn:baud,parity,databits,stopbits"
// with baud 1..4000000, parity N, E, O, M or S, data bits 5..8, stop bits 1, 1.5 or 2.
// Letters in either case. The text is read no further than its first kLongest + 1 bytes,
// so a description without its terminating NUL is refused without running off.
bool understood(const char* text) {
  if (text == nullptr) return false;
  int length = 0;
  while (length <= kLongest && text[length] != '\0') ++length;
  if (length > kLongest) return false;

  const char* p = text;
  int32_t port = 0;
  if (upper(p[0]) != 'C' || upper(p[1]) != 'O' || upper(p[2]) != 'M') return false;
  p += 3;
  if (!number(&p, 3, &port) || port < 1 || port > 255) return false;
  if (*p == '\0') return true;

  int32_t baud = 0;
  int32_t data = 0;
  int32_t stop = 0;
  if (!is(&p, ':') || !number(&p, 7, &baud) || baud < 1 || baud > 4000000) return false;
  if (!is(&p, ',')) return false;
  const char parity = upper(*p);
  if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S') {
    return false;
  }
  ++p;
  if (!is(&p, ',') || !number(&p, 1, &data) || data < 5 || data > 8) return false;
  if (!is(&p, ',') || !number(&p, 1, &stop)) return false;
  if (stop == 1 && is(&p, '.')) {
    if (!is(&p, '5')) return false;
  } else if (stop != 1 && stop != 2) {
    return false;
  }
  return *p == '\0';
}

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

// 1 when the description is understood and the line is open, 0 otherwise. Opening a line
// while one is open closes that one first.
int32_t PORTCALL OPENCOM(const char* description) {
  const bool good = understood(description);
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
