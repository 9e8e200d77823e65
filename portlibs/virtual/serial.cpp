// Serial line: a loopback plug on every line description. What is sent comes back to be
// read, in order; RTS is wired to CTS, DTR to DSR and DCD; RI is never rung; TXD is held but
// reaches no input. Closing the line drops the unread bytes and turns the lines off.
//
// A COMn whose QUORLEN_VIRTUAL_COMn names a script (docs/peer.md) is a fake device instead:
// the script runs on a thread of the line's own, reads what the program sends, answers with
// bytes and sets CTS, DSR, DCD and RI; the program's RTS and DTR are what it awaits.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "portlibs/front/front.h"
#include "portlibs/front/settings.h"
#include "portlibs/peer/script.h"
#include "portlibs/virtual/backend.h"

namespace front {
struct Line {
  std::mutex lock;
  std::condition_variable arrived;  // a byte came back, or the line is closing; with a
                                    // script, anything changed
  bool closing = false;
  bool rts = false;
  bool dtr = false;
  bool brk = false;
  static constexpr uint32_t kRoom = 4096;  // bytes on their way back; more are lost
  uint8_t ring[kRoom] = {};
  uint32_t head = 0;   // next byte to read
  uint32_t count = 0;  // bytes waiting

  // A scripted device: the script, its thread, what the program sent it, its lines.
  peer::Script* script = nullptr;
  pthread_t runner{};
  bool running = false;
  uint8_t sent[kRoom] = {};
  uint32_t senthead = 0;
  uint32_t sentcount = 0;
  unsigned lines = 0;  // kCts, kDsr, kRi, kDcd as the script set them
  peer::Settings settings;
  char name[16] = {};  // COMn, for what the script says
};
}  // namespace front

namespace virtualbackend {
namespace {

// A deadline on the front's clock for a condition variable; far ones (a script's "for ever")
// stay within what the clock can hold.
std::chrono::steady_clock::time_point at(Nanoseconds deadline) {
  const Nanoseconds limit = front::now() + 3600LL * 1000000000;
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline < limit ? deadline : limit));
}

// The script QUORLEN_VIRTUAL_COMn names (the setting's name into `name`), or null.
const char* scriptof(int port, char (&name)[32]) {
  std::snprintf(name, sizeof name, "QUORLEN_VIRTUAL_COM%d", port);
  return port > 0 ? front::setting(name) : nullptr;
}

// COMn is a loopback like any other name, or the script QUORLEN_VIRTUAL_COMn names.
const char* serialdevice(int port) {
  char name[32];
  const char* script = scriptof(port, name);
  return script != nullptr ? script : "loopback";
}

// The program's end of a scripted line, as the script's run sees it.
class ScriptSide : public peer::Side {
 public:
  explicit ScriptSide(Line* line) : l_(line) {}
  peer::Nanoseconds now() override { return front::now(); }
  long receive(uint8_t* into, size_t room, peer::Nanoseconds deadline) override {
    std::unique_lock<std::mutex> hold(l_->lock);
    l_->arrived.wait_until(hold, at(deadline), [this] { return l_->closing || l_->sentcount > 0; });
    if (l_->closing) return -1;
    size_t n = 0;
    while (n < room && l_->sentcount > 0) {
      into[n++] = l_->sent[l_->senthead];
      l_->senthead = (l_->senthead + 1) % Line::kRoom;
      --l_->sentcount;
    }
    if (n > 0) l_->arrived.notify_all();  // room for the program's writes
    return static_cast<long>(n);
  }
  // Waits for room as a device with flow control would: a script that sends more than the
  // program reads holds up only itself.
  bool transmit(const uint8_t* from, size_t n) override {
    std::unique_lock<std::mutex> hold(l_->lock);
    for (size_t k = 0; k < n; ++k) {
      l_->arrived.wait(hold, [this] { return l_->closing || l_->count < Line::kRoom; });
      if (l_->closing) return false;
      l_->ring[(l_->head + l_->count) % Line::kRoom] = from[k];
      ++l_->count;
      l_->arrived.notify_all();
    }
    return true;
  }
  void drive(peer::Signal which, bool on) override {
    static const unsigned bits[] = {front::kCts, front::kDsr, front::kDcd, front::kRi};
    const unsigned bit = bits[static_cast<int>(which) & 3];
    std::lock_guard<std::mutex> hold(l_->lock);
    l_->lines = on ? l_->lines | bit : l_->lines & ~bit;
  }
  bool await(peer::Signal which, bool on, peer::Nanoseconds deadline) override {
    std::unique_lock<std::mutex> hold(l_->lock);
    const auto level = [&] { return (which == peer::Signal::rts ? l_->rts : l_->dtr) == on; };
    l_->arrived.wait_until(hold, at(deadline), [&] { return l_->closing || level(); });
    return !l_->closing && level();
  }
  bool sleep(peer::Nanoseconds deadline) override {
    std::unique_lock<std::mutex> hold(l_->lock);
    l_->arrived.wait_until(hold, at(deadline), [this] { return l_->closing; });
    return !l_->closing;
  }
  peer::Settings settings() override { return l_->settings; }
  void say(const char* line) override {
    // What a closed line's run says of its end is of no interest.
    if (std::strcmp(line, "the script ended at its last line") == 0 || std::strncmp(line, "stop at", 7) == 0) {
      front::tell({"serial", l_->name, "script end"}, "%s: the script ended (%s)", l_->name, line);
      return;
    }
    front::tell({"serial", l_->name, "script", 0}, "%s: the script: %s", l_->name, line);
  }

 private:
  Line* l_;
};

void* runscript(void* argument) {
  Line* line = static_cast<Line*>(argument);
  ScriptSide side(line);
  peer::run(*line->script, &side);
  return nullptr;
}

// The script a COMn's device names (QUORLEN_VIRTUAL_COMn's value, perhaps inside spy:),
// parsed: null with the reason in `why` when it does not read or parse, or when the device is
// the loopback plug (why empty).
peer::Script* loadscript(int com, const char* path, char* why, size_t size) {
  why[0] = '\0';
  if (path == nullptr || std::strcmp(path, "loopback") == 0) return nullptr;
  char name[32];
  std::snprintf(name, sizeof name, "QUORLEN_VIRTUAL_COM%d", com);
  int at = 0;
  char reason[200];
  peer::Script* script = peer::load(path, &at, reason, sizeof reason);
  if (script == nullptr && at < 0) {
    std::snprintf(why, size, "the script (%s) does not open", name);
  } else if (script == nullptr && at > 0) {
    std::snprintf(why, size, "the script's line %d: %s", at, reason);
  } else if (script == nullptr) {
    std::snprintf(why, size, "the script: %s", reason);
  }
  return script;
}

Outcome openline(const front::Description& d, const char* device, Line** line, uint32_t* rate) {
  *rate = 0;
  thread_local char why[600];
  // Any path but a COMn's is a loopback plug.
  peer::Script* script = loadscript(d.com, d.com > 0 ? device : nullptr, why, sizeof why);
  if (script == nullptr && why[0] != '\0') return front::failed(why, 0);
  *line = new (std::nothrow) Line;
  if (*line == nullptr) {
    peer::destroy(script);
    return front::failed("no memory for the line", 0);
  }
  if (script != nullptr) {
    Line* l = *line;
    l->script = script;
    l->settings = {d.baud, d.parity, d.data, d.stophalves};
    std::snprintf(l->name, sizeof l->name, "COM%d", d.com);
    l->rts = l->dtr = true;  // as every OPENCOM leaves them
    if (pthread_create(&l->runner, nullptr, runscript, l) != 0) {
      peer::destroy(script);
      delete l;
      *line = nullptr;
      return front::failed("the script's thread does not start", 0);
    }
    l->running = true;
  }
  return front::succeeded();
}

void closeline(Line* line) {
  std::lock_guard<std::mutex> hold(line->lock);
  line->closing = true;
  line->rts = line->dtr = line->brk = false;
  line->head = line->count = 0;
  line->arrived.notify_all();
}

// The script's run ends when the line closes: its thread is waited for here.
void freeline(Line* line) {
  if (line->running) {
    {
      std::lock_guard<std::mutex> hold(line->lock);
      line->closing = true;
      line->arrived.notify_all();
    }
    pthread_join(line->runner, nullptr);
  }
  peer::destroy(line->script);
  delete line;
}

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
  if (n > 0 && line->script != nullptr) line->arrived.notify_all();  // room for the script
  return n > 0 ? front::succeeded() : front::timedout();
}

// What does not fit the plug's room is lost, like an overrun. A script's device takes what
// it has room for by the deadline.
Outcome writebytes(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) {
  if (line->script != nullptr) {
    std::unique_lock<std::mutex> hold(line->lock);
    size_t k = 0;
    while (k < n) {
      if (!line->arrived.wait_until(hold, at(deadline), [line] {
            return line->closing || line->sentcount < Line::kRoom;
          })) {
        break;
      }
      if (line->closing) break;
      for (; k < n && line->sentcount < Line::kRoom; ++k) {
        line->sent[(line->senthead + line->sentcount) % Line::kRoom] = from[k];
        ++line->sentcount;
      }
      line->arrived.notify_all();
    }
    *put = k;
    return k == n ? front::succeeded() : front::timedout();
  }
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
  if (line->script != nullptr) line->arrived.notify_all();
  return front::succeeded();
}

Outcome inputs(Line* line, unsigned* bits) {
  std::lock_guard<std::mutex> hold(line->lock);
  if (line->script != nullptr) {
    *bits = line->lines;
  } else {
    *bits = (line->rts ? front::kCts : 0u) | (line->dtr ? front::kDsr | front::kDcd : 0u);
  }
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
