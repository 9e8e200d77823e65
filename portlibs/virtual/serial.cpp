// Serial line: a loopback plug on every line description. What is sent comes back to be
// read, in order; RTS is wired to CTS, DTR to DSR and DCD; RI is never rung; TXD is held but
// reaches no input. Closing the line drops the unread bytes and turns the lines off.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "portlibs/virtual/backend.h"

namespace front {
struct Line {
  std::mutex lock;
  std::condition_variable arrived;  // a byte came back, or the line is closing
  bool closing = false;
  bool rts = false;
  bool dtr = false;
  bool brk = false;
  static constexpr uint32_t kRoom = 4096;  // bytes on their way back; more are lost
  uint8_t ring[kRoom] = {};
  uint32_t head = 0;   // next byte to read
  uint32_t count = 0;  // bytes waiting
};
}  // namespace front

namespace virtualbackend {
namespace {

std::chrono::steady_clock::time_point at(Nanoseconds deadline) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
}

// COMn is a loopback like any other name.
const char* serialdevice(int) { return "loopback"; }

Outcome openline(const front::Description&, const char*, Line** line, uint32_t* rate) {
  *line = new (std::nothrow) Line;
  *rate = 0;
  return *line != nullptr ? front::succeeded() : front::failed("no memory for the line", 0);
}

void closeline(Line* line) {
  std::lock_guard<std::mutex> hold(line->lock);
  line->closing = true;
  line->rts = line->dtr = line->brk = false;
  line->head = line->count = 0;
  line->arrived.notify_all();
}

void freeline(Line* line) { delete line; }

void wakeline(Line* line) {
  std::lock_guard<std::mutex> hold(line->lock);
  line->closing = true;
  line->arrived.notify_all();
}

Outcome readbytes(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline) {
  std::unique_lock<std::mutex> hold(line->lock);
  line->arrived.wait_until(hold, at(deadline), [line] { return line->count > 0 || line->closing; });
  size_t n = 0;
  while (n < room && line->count > 0) {
    into[n++] = line->ring[line->head];
    line->head = (line->head + 1) % Line::kRoom;
    --line->count;
  }
  *got = n;
  return n > 0 ? front::succeeded() : front::timedout();
}

// What does not fit the plug's room is lost, like an overrun.
Outcome writebytes(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds) {
  std::lock_guard<std::mutex> hold(line->lock);
  for (size_t k = 0; k < n && line->count < Line::kRoom; ++k) {
    line->ring[(line->head + line->count) % Line::kRoom] = from[k];
    ++line->count;
  }
  *put = n;
  line->arrived.notify_one();
  return front::succeeded();
}

Outcome setoutput(Line* line, front::Output which, bool on) {
  std::lock_guard<std::mutex> hold(line->lock);
  (which == front::Output::rts ? line->rts : which == front::Output::dtr ? line->dtr : line->brk) = on;
  return front::succeeded();
}

Outcome inputs(Line* line, unsigned* bits) {
  std::lock_guard<std::mutex> hold(line->lock);
  *bits = (line->rts ? front::kCts : 0u) | (line->dtr ? front::kDsr | front::kDcd : 0u);
  return front::succeeded();
}

}  // namespace

constexpr front::SerialHooks kSerial = front::complete([] {
  front::SerialHooks h{};
  h.device = serialdevice;
  h.open = openline;
  h.close = closeline;
  h.free = freeline;
  h.read = readbytes;
  h.write = writebytes;
  h.setoutput = setoutput;
  h.inputs = inputs;
  h.wake = wakeline;
  return h;
}());

}  // namespace virtualbackend
