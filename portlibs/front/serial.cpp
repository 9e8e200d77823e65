// Serial line: one line at a time, opened from a line description (description.h) on the
// backend's device. What every library answers the same lies here: the grammar and its
// reason, what each procedure answers with no line open or on a line that is gone, the
// time-out, and every wait bounded by it.
//
// The open line is a Connection shared by the calls that use it: a READBYTE waiting on one
// thread never holds up RTS on another, and CLOSECOM wakes it instead of closing the line
// under it; the last user frees it. OPENCOM and CLOSECOM run one at a time.
//
// READBYTE and SENDBYTE, called by the million, reach the line without the lock and count of
// the other calls: they take the line's own reading or sending lock on the connection that
// `current` points to. Holding it keeps the connection, as a user does: CLOSECOM closes both
// locks, and a holder it closes one under leaves as the last user would. Connections are
// never given back to the system but kept for the next OPENCOM, closed meanwhile, so a call
// that read `current` just before CLOSECOM finds a closed lock, never freed memory.
//
// Throughput through the byte-wise procedures: READBYTE takes whatever the system has (up to
// 4 KiB) in one read and answers from it. SENDBYTE writes the first byte after the line has
// been idle (nothing written for 1 ms) at once, so a lone byte (a command, then the program
// sleeps) is not kept waiting; the bytes that follow within that millisecond are gathered,
// as Nagle's algorithm gathers them behind a segment in flight, and reach the system before
// any other procedure runs (beforecall), when 4 KiB have gathered, and within 1 ms at the
// latest (a thread of the library's own). Nothing read ahead or gathered is lost or
// reordered while the line is open.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "portlibs/front/front.h"
#include "portlibs/front/spy.h"
#include "portlibs/front/timedlock.h"

namespace front {

std::atomic<bool> gathering{false};

// One call's deadline: the time-out from the moment the call first needs it (a call that
// never waits reads no clock), the same for every wait the call makes.
class Deadline {
 public:
  Nanoseconds get();
  // The latest a lock is waited for: the deadline, or kBriefHold from the first need.
  Nanoseconds forlock();

 private:
  Nanoseconds start_ = 0;
  Nanoseconds at_ = 0;
  bool set_ = false;
};

void sendgathered(Deadline* d) noexcept;

namespace {

const SerialHooks& hooks() { return *kBackend.serial; }

constexpr int32_t kNothing = -1;         // READBYTE's answer when no byte comes
constexpr int32_t kFirstTimeout = 1000;  // milliseconds, until TIMEOUT sets another
constexpr size_t kChunk = 4096;          // bytes read ahead, or gathered, at most
constexpr Nanoseconds kGatherWait = 1000000;  // the longest a gathered byte waits
constexpr size_t kName = 4096 + 32;      // "COM255 (" the longest path ")"
// A call waits for a line's reading or sending lock no longer than its own deadline, whose
// holder gives the lock up by its own; but at least this long, so that a time-out of 0 still
// finds a lock that is held only briefly (another call's work, a thread the system let wait).
constexpr Nanoseconds kBriefHold = 20000000;

struct Connection {
  Connection* spare = nullptr;  // the next kept connection, while this one is kept
  const SerialHooks* hooks = nullptr;  // the system's, or the network's (a COMn across it)
  Line* line = nullptr;
  std::atomic<int> users{1};
  std::atomic<bool> gone{false};
  char name[kName] = {};  // "COM1 (/dev/ttyUSB0)", or the path alone

  TimedLock reading;  // one READBYTE at a time: the bytes read ahead are theirs
  uint8_t ahead[kChunk];
  size_t head = 0;
  size_t count = 0;

  TimedLock sending;  // the gathered bytes and their writing
  uint8_t gathered[kChunk];
  size_t pending = 0;
  Nanoseconds lastwrite = 0;  // when the system last took bytes of the line's
};

std::mutex opening;  // held by OPENCOM and CLOSECOM throughout
std::mutex lock;     // guards the users' count of current, and the kept connections
std::atomic<Connection*> current{nullptr};
Connection* kept = nullptr;  // connections no call can hold any more, their locks closed
std::atomic<int32_t> timeout{kFirstTimeout};

}  // namespace

Nanoseconds Deadline::get() {
  if (!set_) {
    start_ = now();
    at_ = start_ + Nanoseconds{timeout.load()} * 1000000;
    set_ = true;
  }
  return at_;
}

Nanoseconds Deadline::forlock() {
  const Nanoseconds d = get();
  return d - start_ > kBriefHold ? d : start_ + kBriefHold;
}

namespace {

Connection* acquire() {
  std::lock_guard<std::mutex> hold(lock);
  Connection* c = current.load(std::memory_order_relaxed);
  if (c != nullptr) c->users.fetch_add(1);
  return c;
}

// Keeps `c` for a later OPENCOM: a call may still hold its address from an earlier line.
void keep(Connection* c) {
  std::lock_guard<std::mutex> hold(lock);
  c->spare = kept;
  kept = c;
}

void release(Connection* c) {
  if (c == nullptr || c->users.fetch_sub(1) != 1) return;
  c->hooks->free(c->line);
  c->line = nullptr;
  keep(c);
}

// A connection for OPENCOM to open: a kept one, its locks still closed, or a new one.
Connection* newconnection() {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (kept != nullptr) {
      Connection* c = kept;
      kept = c->spare;
      c->spare = nullptr;
      c->hooks = nullptr;
      c->users.store(1);
      c->gone.store(false);
      c->name[0] = '\0';
      c->head = c->count = c->pending = 0;
      c->lastwrite = 0;
      return c;
    }
  }
  Connection* c = new (std::nothrow) Connection;
  if (c != nullptr) {
    c->reading.close();
    c->sending.close();
  }
  return c;
}

// One of a line's locks held for one scope, from a successful trylock or lockuntil; a holder
// whose lock CLOSECOM closed meanwhile leaves as the connection's user.
class Holding {
 public:
  Holding(Connection* c, TimedLock* lock) : c_(c), lock_(lock) { lock_->adopt(); }
  ~Holding() {
    if (lock_->unlock()) release(c_);
  }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  Connection* c_;
  TimedLock* lock_;
};

// Closes both of `c`'s locks: a holder leaves as a user, so it is counted as one for it.
void closelocks(Connection* c) {
  for (TimedLock Connection::*which : {&Connection::reading, &Connection::sending}) {
    c->users.fetch_add(1);
    if (!(c->*which).close()) release(c);
  }
}

// One call's use of the open line.
class LineInUse {
 public:
  LineInUse() : c_(acquire()) {}
  ~LineInUse() { release(c_); }
  LineInUse(const LineInUse&) = delete;
  LineInUse& operator=(const LineInUse&) = delete;
  Connection* operator->() const { return c_; }
  Connection* get() const { return c_; }
  explicit operator bool() const { return c_ != nullptr && !c_->gone.load(); }

 private:
  Connection* c_;
};

// What a hook's outcome means for the line: gone marks it gone (said once), a failure is
// said. True when the outcome was ok.
bool judge(Connection* c, const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::ok:
      return true;
    case Outcome::Kind::gone:
      if (!c->gone.exchange(true)) {
        tell({"serial", c->name, "gone"}, "%s: the line is gone (unplugged?); OPENCOM opens it again",
             c->name);
      }
      return false;
    case Outcome::Kind::timedout:
      return false;
    default:
      tellfailure(Family::serial, c->name, o);
      return false;
  }
}

// Writes what `c` gathered until `until`: how many bytes are done with (all of them when the
// line failed or went: the rest is dropped); *stalled when the deadline came first. The caller
// holds c->sending.
size_t writeout(Connection* c, Nanoseconds until, bool* stalled) {
  *stalled = false;
  size_t done = 0;
  while (done < c->pending && !c->gone.load()) {
    size_t put = 0;
    const Outcome o = c->hooks->write(c->line, c->gathered + done, c->pending - done, &put, until);
    QUORLEN_GUARANTEE(put <= c->pending - done);
    done += put;
    if (put > 0) c->lastwrite = now();
    if (o.kind == Outcome::Kind::timedout) {
      *stalled = true;
      return done;
    }
    if (!judge(c, o)) return c->pending;
  }
  return c->pending;
}

// Writes what `c` gathered, waiting until the call's deadline for room; what does not go by
// then is dropped, and said. The caller holds c->sending.
void send(Connection* c, Deadline* d) {
  if (c->pending == 0) return;
  bool stalled = false;
  const size_t done = writeout(c, d->get(), &stalled);
  if (stalled) {
    tell({"serial", c->name, "send stalled"}, "%s: %zu bytes not sent within the time-out "
         "(%d ms): dropped", c->name, c->pending - done, static_cast<int>(timeout.load()));
  }
  c->pending = 0;
}

// --- The gathered bytes' deadline: a thread that sends them 1 ms after the first ---

std::mutex timerlock;
std::condition_variable timerwake;
bool timerstarted = false;  // guarded by timerlock
bool timerarmed = false;
Nanoseconds timerdue = 0;

void* sender(void*) {
  std::unique_lock<std::mutex> hold(timerlock);
  while (!stopping()) {
    if (!timerarmed) {
      timerwake.wait_for(hold, std::chrono::milliseconds(100));
      continue;
    }
    const Nanoseconds left = timerdue - now();
    if (left > 0) {
      timerwake.wait_for(hold, std::chrono::nanoseconds(left));
      continue;
    }
    timerarmed = false;
    // Sent already when another procedure ran first: then the line is left to its thread.
    if (!gathering.load(std::memory_order_acquire)) continue;
    hold.unlock();
    Deadline d;
    sendgathered(&d);
    hold.lock();
  }
  return nullptr;
}

// Arms the deadline of a first gathered byte. False when no thread can keep it: then the
// byte is sent at once.
bool arm() {
  std::lock_guard<std::mutex> hold(timerlock);
  if (!timerstarted) {
    if (!startthread(sender, [] { timerwake.notify_all(); })) return false;
    timerstarted = true;
  }
  if (!timerarmed) {
    timerarmed = true;
    timerdue = now() + kGatherWait;
    timerwake.notify_one();
  }
  return true;
}

// Closes the line the caller took out of `current`: what was gathered goes out, what is
// still unsent at the call's deadline is dropped and said (so closing never waits on a
// stalled line longer than the time-out), then a read waiting on another thread ends and the
// backend puts the line back. A sender that holds the line past the deadline keeps what it
// gathered: it finishes on the line by its own deadline.
bool closeconnection(Connection* c) {
  if (c == nullptr) return false;
  Deadline d;
  if (c->sending.lockuntil(d.forlock())) {
    const Holding hold(c, &c->sending);
    send(c, &d);
  }
  if (!c->gone.load()) {
    const Nanoseconds until = d.get();
    size_t unsent = 0;
    while (ok(c->hooks->unsent(c->line, &unsent)) && unsent > 0 && now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (unsent > 0) {
      c->hooks->dropunsent(c->line);
      tell({"serial", c->name, "unsent"}, "%s: CLOSECOM: %zu bytes not sent within the time-out "
           "(%d ms): dropped", c->name, unsent, static_cast<int>(timeout.load()));
    }
  }
  closelocks(c);
  c->hooks->wake(c->line);
  c->hooks->close(c->line);
  release(c);
  return true;
}

Connection* takecurrent() {
  std::lock_guard<std::mutex> hold(lock);
  return current.exchange(nullptr);
}

// Sets an output line on the open line: 1 when done, 0 when there is none or it fails.
int32_t drive(Output which, int32_t on) {
  beforecall();
  LineInUse line;
  if (!line) return 0;
  return judge(line.get(), line->hooks->setoutput(line->line, which, on != 0)) ? 1 : 0;
}

// What SENDBYTE gathered, as far as the system takes it at once; the rest stays gathered for
// the gathering's deadline. So the input lines' reads keep the order of the calls, and never
// wait on a stalled line.
// Writes what the system takes of `c`'s gathered bytes at once; the rest stays gathered for
// the gathering's deadline. The caller holds c->sending.
void pushnow(Connection* c) {
  // A millisecond: what a device takes at once (a Windows line's writes need a time-out).
  bool stalled = false;
  const size_t done = writeout(c, now() + 1000000, &stalled);
  std::memmove(c->gathered, c->gathered + done, c->pending - done);
  c->pending -= done;
  if (c->pending > 0) {
    gathering.store(true, std::memory_order_release);
    arm();  // else the next procedure sends them
  }
}

void pushgathered() {
  if (!gathering.load(std::memory_order_acquire)) return;
  gathering.store(false, std::memory_order_release);
  LineInUse line;
  if (!line || !line->sending.trylock()) return;  // the holder sends them
  const Holding hold(line.get(), &line->sending);
  pushnow(line.get());
}

uint16_t sense(unsigned bit) {
  pushgathered();
  LineInUse line;
  if (!line) return 0;
  unsigned bits = 0;
  if (!judge(line.get(), line->hooks->inputs(line->line, &bits))) return 0;
  return (bits & bit) != 0 ? 1 : 0;
}

// The description as a reason shows it: its first 64 characters, printable.
void shown(const char* description, char (&text)[72]) {
  size_t n = 0;
  for (; n < 64 && description[n] != '\0'; ++n) {
    const unsigned char c = static_cast<unsigned char>(description[n]);
    text[n] = c >= ' ' && c < 127 ? static_cast<char>(c) : '?';
  }
  text[n] = '\0';
}

}  // namespace

void sendgathered() noexcept {
  Deadline d;
  sendgathered(&d);
}

// What SENDBYTE gathered, sent before the calling procedure goes on, by its deadline. A sender
// that holds the line longer sends them itself.
void sendgathered(Deadline* d) noexcept {
  gathering.store(false, std::memory_order_release);
  LineInUse line;
  if (!line || !line->sending.lockuntil(d->forlock())) return;
  const Holding hold(line.get(), &line->sending);
  send(line.get(), d);
}

// Before a read: what SENDBYTE gathered, sent where no other thread is sending. A thread that
// is sends them itself, or the deadline's thread does; the read need not wait for it, and
// must not: a read waiting for a send that waits for room only a read can make (a peer that
// echoes, a full-duplex protocol) would hold both up to the time-out and drop the bytes.
void sendgatheredforread(Deadline* d) noexcept {
  LineInUse line;
  if (!line) {
    gathering.store(false, std::memory_order_release);
    return;
  }
  // Busy: `gathering` stays set, so that the holder's bytes still go by the deadline.
  if (!line->sending.trylock()) return;
  gathering.store(false, std::memory_order_release);
  const Holding hold(line.get(), &line->sending);
  send(line.get(), d);
}

}  // namespace front

using namespace front;

// 1 when the description parses and the device opens as a serial line; 0 otherwise, with
// the reason. Any open line is closed first.
int32_t PORTCALL OPENCOM(const char* description) {
  beforecall();
  Description d;
  if (!parsedescription(description, &d)) {
    if (description == nullptr) {
      tell({"serial", "(null)", "grammar"}, "OPENCOM: a null pointer, not a line description");
    } else {
      char text[72];
      shown(description, text);
      tell({"serial", text, "grammar"}, "OPENCOM \"%s\": not a line description (COMn, "
           "COMn:baud,parity,data,stop as COM1:9600,N,8,1, or a device path in place of COMn)",
           text);
    }
    return 0;
  }
  std::lock_guard<std::mutex> alone(opening);
  closeconnection(takecurrent());
  static bool registering = false;  // guarded by opening
  if (!registering && canbias()) {
    // Byte calls on the line may earn their locks' bias once the fence is registered.
    registering = true;
    startthread([](void*) -> void* {
      registerbiasing();
      return nullptr;
    }, nullptr);
  }

  // COMn, and \\.\COMn of programs written for Windows, mean COMn's device.
  const char* device = d.com > 0 ? hooks().device(d.com) : d.device;
  if (device == nullptr || device[0] == '\0') return 0;  // refused by the configuration, said
  // spy:MAPPING?log=FILE: the line MAPPING names, logged.
  char inner[kName - 32];
  char log[kName - 32];
  const bool spied = isspied(device);
  if (spied) {
    char why[160];
    if (!splitspy(device, inner, sizeof inner, log, sizeof log, why, sizeof why)) {
      tell({"serial", device, "spy"}, "%s: %s", device, why);
      return 0;
    }
    device = inner;
  }
  // A COMn across the network is the network's line, whatever the system's lines are.
  const bool network = isnetworkline(device);
  const SerialHooks* chosen = network ? kBackend.network : &hooks();
  if (chosen == nullptr) {
    tell({"serial", "", "absent"}, "OPENCOM: this port library has no network lines");
    return 0;
  }
  Connection* c = newconnection();
  if (c == nullptr) return 0;
  c->hooks = spied ? spyhooks() : chosen;
  // "COM1 (/dev/ttyUSB0)" where COMn means a device of another name, else the name alone.
  char com[16];
  std::snprintf(com, sizeof com, "COM%d", d.com);
  if (d.com > 0 && std::strcmp(device, com) != 0) {
    std::snprintf(c->name, sizeof c->name, "%s (%s)", com, device);
  } else {
    std::snprintf(c->name, sizeof c->name, "%s", device);
  }
  uint32_t rate = 0;
  const Outcome o = spied ? spyopen(chosen, log, c->name, d, device, &c->line, &rate)
                          : c->hooks->open(d, device, &c->line, &rate);
  if (!ok(o)) {
    tellfailure(Family::serial, c->name, o, device);
    keep(c);
    return 0;
  }
  // A driver answers a rate its UART cannot reach with the nearest it can: the line opens,
  // and the rate it runs at is said.
  if (rate != 0 && rate != static_cast<uint32_t>(d.baud)) {
    tell({"serial", c->name, "rate", static_cast<long>(d.baud)}, "%s: the driver set %u baud, "
         "not %d", c->name, rate, static_cast<int>(d.baud));
  }
  c->reading.reopen();
  c->sending.reopen();
  std::lock_guard<std::mutex> hold(lock);
  current.store(c, std::memory_order_release);
  return 1;
}

// 1 when a line was open (its settings are restored and it is closed), 0 when none was.
int32_t PORTCALL CLOSECOM(void) {
  beforecall();
  std::lock_guard<std::mutex> alone(opening);
  return closeconnection(takecurrent()) ? 1 : 0;
}

namespace {

// READBYTE on `c`, whose reading lock the caller holds.
int32_t readfrom(Connection* c, Deadline* d) {
  if (c->gone.load()) return kNothing;
  if (c->count == 0) {
    size_t got = 0;
    if (!judge(c, c->hooks->read(c->line, c->ahead, kChunk, &got, d->get()))) return kNothing;
    QUORLEN_GUARANTEE(got > 0 && got <= kChunk);
    c->head = 0;
    c->count = got;
  }
  const uint8_t byte = c->ahead[c->head++];
  --c->count;
  return byte;
}

// SENDBYTE on `c`, whose sending lock the caller holds.
int32_t gather(Connection* c, uint16_t value, Deadline* d) {
  if (c->gone.load()) return 0;
  if (c->pending == kChunk) send(c, d);
  if (c->gone.load()) return 0;
  c->gathered[c->pending++] = static_cast<uint8_t>(value & 0xFF);
  if (c->pending == 1 && now() - c->lastwrite >= kGatherWait) {
    // The line was idle: the byte goes now, without waiting on a stalled line.
    pushnow(c);
    return 1;
  }
  gathering.store(true, std::memory_order_release);
  if (c->pending == 1 && !arm()) send(c, d);
  return 1;
}

}  // namespace

// The next byte, 0..255, within the time-out; -1 when none comes, when no line is open or
// when the line is gone.
int32_t PORTCALL READBYTE(void) {
  Deadline d;
  if (gathering.load(std::memory_order_acquire)) sendgatheredforread(&d);
  // A byte read ahead, on the thread the reading lock is biased to.
  Connection* c = current.load(std::memory_order_acquire);
  if (BiasSlot* slot = c != nullptr ? c->reading.fastenter() : nullptr) {
    if (c->count > 0 && !c->gone.load(std::memory_order_relaxed)) {
      const uint8_t byte = c->ahead[c->head++];
      --c->count;
      TimedLock::fastleave(slot);
      return byte;
    }
    TimedLock::fastleave(slot);
  }
  if (c != nullptr && c->reading.trylock()) {
    const Holding hold(c, &c->reading);
    return readfrom(c, &d);
  }
  LineInUse line;
  if (!line) return kNothing;
  // Another READBYTE may keep the line until its own deadline; the byte read ahead is
  // taken without a clock.
  if (!line->reading.trylock() && !line->reading.lockuntil(d.forlock())) return kNothing;
  const Holding hold(line.get(), &line->reading);
  return readfrom(line.get(), &d);
}

// Gathers the low 8 bits of `value` to be sent: 1, or 0 when no line is open, the line is
// gone, or what was gathered before could not leave within the time-out.
int32_t PORTCALL SENDBYTE(uint16_t value) {
  // A byte gathered behind others, on the thread the sending lock is biased to.
  Connection* c = current.load(std::memory_order_acquire);
  if (BiasSlot* slot = c != nullptr ? c->sending.fastenter() : nullptr) {
    if (c->pending > 0 && c->pending < kChunk && !c->gone.load(std::memory_order_relaxed)) {
      c->gathered[c->pending++] = static_cast<uint8_t>(value & 0xFF);
      gathering.store(true, std::memory_order_release);
      TimedLock::fastleave(slot);
      return 1;
    }
    TimedLock::fastleave(slot);
  }
  Deadline d;
  if (c != nullptr && c->sending.trylock()) {
    const Holding hold(c, &c->sending);
    return gather(c, value, &d);
  }
  LineInUse line;
  if (!line) return 0;
  if (!line->sending.trylock() && !line->sending.lockuntil(d.forlock())) return 0;
  const Holding hold(line.get(), &line->sending);
  return gather(line.get(), value, &d);
}

// Up to `room` bytes READBYTE would answer now without waiting: those read ahead, then what
// the system has. For quorlen serve, which takes a batch with it after READBYTE's first byte.
extern "C" QUORLEN_PORT_EXPORT int32_t PORTCALL QUORLENREADAHEAD(uint8_t* into, int32_t room) {
  Deadline d;
  if (gathering.load(std::memory_order_acquire)) sendgatheredforread(&d);
  if (into == nullptr || room <= 0) return 0;
  LineInUse line;
  if (!line) return 0;
  if (!line->reading.trylock() && !line->reading.lockuntil(d.forlock())) return 0;
  const Holding hold(line.get(), &line->reading);
  Connection* c = line.get();
  int32_t n = 0;
  while (n < room && !c->gone.load()) {
    if (c->count == 0) {
      size_t got = 0;
      // Now, not later: a deadline already past reads only what is there.
      if (!judge(c, c->hooks->read(c->line, c->ahead, kChunk, &got, now())) || got == 0) break;
      c->head = 0;
      c->count = got;
    }
    while (n < room && c->count > 0) {
      into[n++] = c->ahead[c->head++];
      --c->count;
    }
  }
  return n;
}

// The output lines: 1 when set as asked, 0 when no line is open or the device has none.
int32_t PORTCALL RTS(int32_t on) { return drive(Output::rts, on); }
int32_t PORTCALL DTR(int32_t on) { return drive(Output::dtr, on); }
// TXD(1) holds the transmit line in the break state (a steady positive voltage), TXD(0)
// releases it.
int32_t PORTCALL TXD(int32_t on) { return drive(Output::brk, on); }

// The input lines: 1 when on, 0 when off, no line is open or the device has none.
uint16_t PORTCALL CTS(void) { return sense(kCts); }
uint16_t PORTCALL DSR(void) { return sense(kDsr); }
uint16_t PORTCALL RI(void) { return sense(kRi); }
uint16_t PORTCALL DCD(void) { return sense(kDcd); }

int32_t front::serialtimeout() noexcept { return timeout.load(); }

// How long READBYTE waits for a byte (and SENDBYTE for room), in milliseconds (0: not at
// all); a negative time-out is refused. Answers the time-out in force afterwards.
int32_t PORTCALL TIMEOUT(int32_t milliseconds) {
  beforecall();
  if (milliseconds >= 0) timeout.store(milliseconds);
  return timeout.load();
}
