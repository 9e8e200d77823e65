// The remote port library's backend: every family's hooks made as calls on a quorlen serve
// (QUORLEN_PORT or quorlen.port = remote://HOST:PORT, or QUORLEN_REMOTE / quorlen.remote where
// the program names this library by its path; the token from the file that
// QUORLEN_REMOTE_TOKEN_FILE or quorlen.remote.tokenfile names). The front keeps its rules
// here as anywhere: the line's gathering and read-ahead batch the byte calls into SENDBYTES and
// READBYTES, the precise waits and clocks stay on this machine.
//
// Calls go over a pool of connections, one per call in flight, so a READBYTE waiting on one
// thread holds up no INPORT on another. A call is bounded by its own wait, or by the time-out
// in force, plus kSlack for the network; a connection that fails is dropped, and the next call
// connects again.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "portlibs/front/front.h"
#include "portlibs/front/settings.h"
#include "portlibs/net/address.h"
#include "portlibs/net/socket.h"
#include "portlibs/remote/protocol.h"

namespace front {
struct Line {
  int com = 0;
};
}  // namespace front

namespace remotebackend {
namespace {

using front::Line;
using front::Nanoseconds;
using front::Outcome;
using remote::Procedure;

constexpr Nanoseconds kMs = 1000000;
constexpr Nanoseconds kSlack = 2000 * kMs;  // the network's share of a call's bound
constexpr int kMostConnections = 8;

struct Connection {
  net::Socket* socket = nullptr;
  Connection* next = nullptr;
};

constexpr Nanoseconds kHoldOff = 1000 * kMs;  // after a failed connection, before the next try

std::mutex poollock;
Connection* idle = nullptr;  // guarded by poollock
uint32_t nextid = 1;         // guarded by poollock
Nanoseconds failedat = 0;    // when the last connection failed (0: it did not), guarded by poollock
Outcome lastfailure;
char failuretext[300];

// The server: QUORLEN_REMOTE (for a program that names this library by its path), else
// QUORLEN_PORT, as remote://HOST:PORT; false where neither is one.
bool address(char* host, size_t hostsize, char* port, size_t portsize, char* where, size_t wheresize) {
  const char* named = front::setting("QUORLEN_REMOTE");
  if (named == nullptr) named = front::setting("QUORLEN_PORT");
  if (named == nullptr || std::strncmp(named, "remote://", 9) != 0) return false;
  std::snprintf(where, wheresize, "%s", named);
  return net::splithostport(named + 9, host, hostsize, port, portsize);
}

const char* where() {
  static char text[300];
  static std::once_flag once;
  std::call_once(once, [] {
    char host[256], port[32];
    if (!address(host, sizeof host, port, sizeof port, text, sizeof text)) std::snprintf(text, sizeof text, "remote");
  });
  return text;
}

// The client's token: the first line of the file the setting names ("" when none).
void readtoken(char* token, size_t size, size_t* n) {
  *n = 0;
  token[0] = '\0';
  // quorlen.remote.tokenfile arrives as QUORLEN_REMOTE_TOKENFILE.
  const char* file = front::setting("QUORLEN_REMOTE_TOKEN_FILE");
  if (file == nullptr) file = front::setting("QUORLEN_REMOTE_TOKENFILE");
  if (file == nullptr) return;
  FILE* f = std::fopen(file, "rb");
  if (f == nullptr) {
    front::tell({"remote", file, "token"}, "%s: the token file %s does not open", where(), file);
    return;
  }
  size_t k = std::fread(token, 1, size - 1, f);
  std::fclose(f);
  while (k > 0 && (token[k - 1] == '\n' || token[k - 1] == '\r' || token[k - 1] == ' ')) --k;
  token[k] = '\0';
  *n = k;
}

bool sendall(net::Socket* s, const uint8_t* from, size_t n, Nanoseconds deadline) {
  while (n > 0) {
    size_t put = 0;
    const Outcome o = net::sendsome(s, from, n, &put, deadline);
    from += put;
    n -= put;
    if (!front::ok(o)) return false;
  }
  return true;
}

bool receiveall(net::Socket* s, uint8_t* into, size_t n, Nanoseconds deadline) {
  while (n > 0) {
    size_t got = 0;
    Outcome o = net::receive(s, into, n, &got);
    if (o.kind == Outcome::Kind::timedout) {
      o = net::waitreadable(s, deadline);
      if (!front::ok(o) || net::woken(s)) return false;
      continue;
    }
    if (!front::ok(o)) return false;
    into += got;
    n -= got;
  }
  return true;
}

bool sendframe(net::Socket* s, remote::Kind kind, const uint8_t* payload, size_t n, Nanoseconds deadline) {
  uint8_t h[remote::kHead];
  remote::head(h, kind, n);
  return sendall(s, h, sizeof h, deadline) && sendall(s, payload, n, deadline);
}

// A frame into `into` (room bytes): its kind and length, or false.
bool receiveframe(net::Socket* s, uint8_t* into, size_t room, remote::Kind* kind, size_t* n, Nanoseconds deadline) {
  uint8_t h[remote::kHead];
  return receiveall(s, h, sizeof h, deadline) && remote::readhead(h, kind, n) && *n <= room &&
         receiveall(s, into, *n, deadline);
}

// A new connection, welcomed; null with why the call answers.
Connection* connect(Nanoseconds deadline, Outcome* why) {
  char host[256], port[32], named[300];
  if (!address(host, sizeof host, port, sizeof port, named, sizeof named)) {
    *why = front::absent("no server named: QUORLEN_PORT or QUORLEN_REMOTE is remote://HOST:PORT");
    return nullptr;
  }
  thread_local char text[300];
  net::Socket* s = nullptr;
  const Outcome o = net::connectto(host, port, deadline, &s, text, sizeof text);
  if (!front::ok(o)) {
    *why = o;
    return nullptr;
  }
  char token[remote::kLongestToken + 1];
  size_t tn = 0;
  readtoken(token, sizeof token, &tn);
  uint8_t hello[4 + 2 + remote::kLongestToken];
  remote::Writer w(hello, sizeof hello);
  w.bytes(remote::kMagic, 4);
  w.u8(remote::kVersion);
  w.u8(static_cast<uint8_t>(tn));
  w.bytes(token, tn);
  uint8_t answer[600];
  remote::Kind kind;
  size_t n = 0;
  if (!sendframe(s, remote::Kind::hello, hello, w.size(), deadline) ||
      !receiveframe(s, answer, sizeof answer - 1, &kind, &n, deadline)) {
    net::disconnect(s);
    *why = front::failed(front::Step::negotiating, "the server's welcome", 0);
    return nullptr;
  }
  if (kind != remote::Kind::welcome) {
    net::disconnect(s);
    answer[n] = '\0';
    std::snprintf(text, sizeof text, "the server refused the connection: %.200s",
                  kind == remote::Kind::refused ? reinterpret_cast<char*>(answer) : "not a Quorlen server");
    *why = front::absent(text);
    return nullptr;
  }
  auto* c = new (std::nothrow) Connection;
  if (c == nullptr) {
    net::disconnect(s);
    *why = front::failed("no memory for a connection", 0);
    return nullptr;
  }
  c->socket = s;
  return c;
}

// The connection a line's read waits on, for wake(); guarded by readlock.
std::mutex readlock;
net::Socket* waiting = nullptr;

// What a call answered.
struct Answer {
  uint32_t result = 0;
  const uint8_t* out = nullptr;  // what the procedure wrote, in `buffer`
  size_t outn = 0;
  uint8_t buffer[8192 + 1024];
};

// A call's bound where it has no wait of its own: the time-out in force and the network's.
Nanoseconds bound() { return front::now() + front::serialtimeout() * kMs + kSlack; }

// A connection for one call: an idle one that is still open, or a new one; null with why.
Connection* take(Nanoseconds deadline, Outcome* why) {
  Connection* c = nullptr;
  {
    std::lock_guard<std::mutex> hold(poollock);
    c = idle;
    if (c != nullptr) idle = c->next;
  }
  if (c != nullptr) {
    // A connection the server closed while it was idle (the server restarted, say) is
    // replaced before the call, not failed with it.
    uint8_t stray = 0;
    size_t got = 0;
    if (net::receive(c->socket, &stray, 1, &got).kind == Outcome::Kind::timedout) return c;
    net::disconnect(c->socket);
    delete c;
  }
  // A server that refused or could not be reached a moment ago is not asked again at once: a
  // program polling INPORT would otherwise wait out a connection per call, or flood the
  // server's log with refusals.
  {
    std::lock_guard<std::mutex> hold(poollock);
    if (failedat != 0 && front::now() - failedat < kHoldOff) {
      *why = lastfailure;
      return nullptr;
    }
  }
  c = connect(deadline, why);
  std::lock_guard<std::mutex> hold(poollock);
  if (c == nullptr) {
    failedat = front::now();
    // Its text may live in a buffer of the thread's: kept here for the others.
    std::snprintf(failuretext, sizeof failuretext, "%s", why->step);
    lastfailure = *why;
    lastfailure.step = failuretext;
    *why = lastfailure;
    return nullptr;
  }
  failedat = 0;
  return c;
}

// Back to the pool, or closed where the pool is full or the connection was woken.
void giveback(Connection* c, bool woken) {
  {
    std::lock_guard<std::mutex> hold(poollock);
    int pooled = 0;
    for (Connection* k = idle; k != nullptr; k = k->next) ++pooled;
    if (pooled < kMostConnections && !woken) {
      c->next = idle;
      idle = c;
      return;
    }
  }
  net::disconnect(c->socket);
  delete c;
}

uint32_t newid() {
  std::lock_guard<std::mutex> hold(poollock);
  return nextid++;
}

bool sendcall(Connection* c, Procedure p, uint32_t id, const uint8_t* arguments, size_t n, Nanoseconds deadline) {
  uint8_t frame[remote::kMostBytes + 64];
  remote::Writer w(frame, sizeof frame);
  w.u32(id);
  w.u8(static_cast<uint8_t>(p));
  w.bytes(arguments, n);
  return w.ok() && sendframe(c->socket, remote::Kind::call, frame, w.size(), deadline);
}

// The answer to call `id` of `p` on `c`: ok, absent with the server's refusal, or false for an
// answer that is not one (the connection is then of no more use). The reasons it carries are
// said here, as the library's own.
bool readanswer(Connection* c, Procedure p, uint32_t id, Answer* a, Nanoseconds deadline, Outcome* o) {
  remote::Kind kind;
  size_t got = 0;
  if (!receiveframe(c->socket, a->buffer, sizeof a->buffer, &kind, &got, deadline) || kind != remote::Kind::answer) {
    return false;
  }
  remote::Reader r(a->buffer, got);
  uint32_t answerid = 0;
  uint8_t status = 0;
  if (!r.u32(&answerid) || answerid != id || !r.u8(&status) || !r.u32(&a->result) || status > 1) return false;
  // What the procedure wrote: all of it there, or the answer is not one.
  const remote::Signature& sig = remote::signature(p);
  a->out = nullptr;
  a->outn = 0;
  if (status == 0 && sig.out == remote::Signature::Out::seven) {
    if (!r.bytes(28, &a->out)) return false;
    a->outn = 28;
  } else if (status == 0 && sig.out == remote::Signature::Out::data) {
    uint32_t length = 0;
    if (!r.u32(&length) || !r.bytes(length, &a->out)) return false;
    a->outn = length;
  }
  uint8_t count = 0;
  thread_local char refusal[remote::kLongestReason + 1];
  refusal[0] = '\0';
  r.u8(&count);
  for (int k = 0; k < count; ++k) {
    const char* text = nullptr;
    size_t tn = 0;
    if (!r.text(&text, &tn)) break;
    if (status == 1 && k == 0) {
      std::snprintf(refusal, sizeof refusal, "%.*s", static_cast<int>(tn), text);
      continue;
    }
    unsigned long code = 5381;
    for (size_t i = 0; i < tn; ++i) code = code * 33 + static_cast<unsigned char>(text[i]);
    front::tell({"remote", where(), "server", static_cast<long>(code & 0x7fffffff)}, "%s: %.*s", where(),
                static_cast<int>(tn), text);
  }
  *o = status == 1 ? front::absent(refusal[0] != '\0' ? refusal : "the server does not serve it")
                   : front::succeeded();
  return true;
}

// --- OUTPORT ahead of its answer ---
//
// OUTPORT answers nothing a program can use, so it is sent without waiting, on a connection of
// its own, and every other call first takes the answers still due there: the server has made
// each OUTPORT before any later call of the program is sent, the order of events is the
// program's, and a loop of OUTPORTs costs no round trip a call. What an answer taken later
// says (a refusal, a reason, a server gone) is said when it is taken.
constexpr int kMostAhead = 256;  // OUTPORTs sent ahead before their answers are taken
std::mutex streamlock;
Connection* stream = nullptr;  // guarded by streamlock
uint32_t ahead[kMostAhead];    // the ids of the answers due, guarded by streamlock
int nahead = 0;
std::atomic<int> due{0};       // nahead, read without the lock

Outcome portfailure(const Outcome& o);

void dropstream() {
  if (stream != nullptr) {
    net::disconnect(stream->socket);
    delete stream;
    stream = nullptr;
  }
  nahead = 0;
  due.store(0, std::memory_order_release);
}

// Takes the answers due on the stream; the caller holds streamlock.
void takeahead() {
  if (nahead == 0) return;
  auto* a = new (std::nothrow) Answer;
  for (int k = 0; k < nahead && stream != nullptr; ++k) {
    Outcome o;
    if (a == nullptr || !readanswer(stream, Procedure::OUTPORT, ahead[k], a, bound(), &o)) {
      portfailure(front::gone());
      dropstream();
      break;
    }
    if (!front::ok(o)) portfailure(o);
  }
  delete a;
  nahead = 0;
  due.store(0, std::memory_order_release);
}

// Before any call but an OUTPORT sent ahead: the OUTPORTs before it are made.
void settle() {
  if (due.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> hold(streamlock);
  takeahead();
}

Outcome sendahead(const uint8_t* arguments, size_t n) {
  std::lock_guard<std::mutex> hold(streamlock);
  if (nahead == kMostAhead) takeahead();
  if (stream != nullptr && nahead == 0) {
    uint8_t stray = 0;
    size_t got = 0;
    if (net::receive(stream->socket, &stray, 1, &got).kind != Outcome::Kind::timedout) dropstream();
  }
  if (stream == nullptr) {
    Outcome why;
    stream = take(bound(), &why);
    if (stream == nullptr) return why;
  }
  const uint32_t id = newid();
  if (!sendcall(stream, Procedure::OUTPORT, id, arguments, n, bound())) {
    dropstream();
    return front::gone();
  }
  ahead[nahead++] = id;
  due.store(nahead, std::memory_order_release);
  return front::succeeded();
}

// Makes the call `p` with its arguments: ok with the answer, or why not (the server refused
// it: absent with its reason; the connection failed: gone; woken: timedout).
Outcome call(Procedure p, const uint8_t* arguments, size_t n, Nanoseconds deadline, Answer* a,
             net::Socket** using_ = nullptr) {
  settle();
  Outcome why;
  Connection* c = take(deadline, &why);
  if (c == nullptr) return why;
  const uint32_t id = newid();
  if (using_ != nullptr) {
    std::lock_guard<std::mutex> hold(readlock);
    *using_ = c->socket;
  }
  Outcome o;
  const bool answered = sendcall(c, p, id, arguments, n, deadline) && readanswer(c, p, id, a, deadline, &o);
  bool woken = false;
  if (using_ != nullptr) {
    // No wake may reach the connection once it is back in the pool.
    std::lock_guard<std::mutex> hold(readlock);
    *using_ = nullptr;
    woken = net::woken(c->socket);
  }
  if (!answered) {
    net::disconnect(c->socket);
    delete c;
    return woken ? front::timedout() : front::gone();
  }
  giveback(c, woken);
  return o;
}

Outcome simple(Procedure p, uint32_t* result, const uint8_t* arguments = nullptr, size_t n = 0) {
  auto* a = new (std::nothrow) Answer;
  if (a == nullptr) return front::failed("no memory", 0);
  const Outcome o = call(p, arguments, n, bound(), a);
  if (front::ok(o)) *result = a->result;
  delete a;
  return o;
}

// --- Serial ---

const char* device(int port) {
  thread_local char name[16];
  std::snprintf(name, sizeof name, "COM%d", port);
  return name;
}

Outcome openline(const front::Description& d, const char* named, Line** line, uint32_t* rate) {
  *rate = 0;
  if (d.com == 0) return front::absent("the server's COM lines are named by number (COMn)");
  (void)named;
  char description[80];
  const char* stop = d.stophalves == 3 ? "1.5" : d.stophalves == 4 ? "2" : "1";
  std::snprintf(description, sizeof description, "COM%d:%d,%c,%d,%s", d.com, static_cast<int>(d.baud), d.parity,
                d.data, stop);
  uint8_t arguments[96];
  remote::Writer w(arguments, sizeof arguments);
  w.text(description, std::strlen(description));
  uint32_t opened = 0;
  const Outcome o = simple(Procedure::OPENCOM, &opened, arguments, w.size());
  if (!front::ok(o)) return o;
  if (opened != 1) return front::failed("the server's OPENCOM answered 0", 0);
  *line = new (std::nothrow) Line;
  if (*line == nullptr) return front::failed("no memory for the line", 0);
  (*line)->com = d.com;
  return front::succeeded();
}

void closeline(Line*) {
  uint32_t ignored = 0;
  simple(Procedure::CLOSECOM, &ignored);
}

void freeline(Line* line) { delete line; }

Outcome readline(Line*, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline) {
  *got = 0;
  const Nanoseconds left = deadline - front::now();
  const int32_t wait = left > 0 ? static_cast<int32_t>((left + kMs - 1) / kMs) : 0;
  uint8_t arguments[8];
  remote::Writer w(arguments, sizeof arguments);
  w.u32(static_cast<uint32_t>(room < remote::kMostBytes ? room : remote::kMostBytes));
  w.i32(wait);
  auto* a = new (std::nothrow) Answer;
  if (a == nullptr) return front::failed("no memory", 0);
  const Outcome o = call(Procedure::READBYTES, arguments, w.size(), deadline + kSlack, a, &waiting);
  Outcome answer = o;
  if (front::ok(o)) {
    const size_t n = a->outn < room ? a->outn : room;
    std::memcpy(into, a->out, n);
    *got = n;
    if (n == 0) answer = front::timedout();
  }
  delete a;
  return answer;
}

Outcome writeline(Line*, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) {
  *put = 0;
  if (n > remote::kMostBytes) n = remote::kMostBytes;
  const Nanoseconds left = deadline - front::now();
  uint8_t arguments[remote::kMostBytes + 8];
  remote::Writer w(arguments, sizeof arguments);
  w.i32(left > 0 ? static_cast<int32_t>((left + kMs - 1) / kMs) : 0);
  w.u32(static_cast<uint32_t>(n));
  w.bytes(from, n);
  auto* a = new (std::nothrow) Answer;
  if (a == nullptr) return front::failed("no memory", 0);
  const Outcome o = call(Procedure::SENDBYTES, arguments, w.size(), deadline + kSlack, a);
  Outcome answer = o;
  if (front::ok(o)) {
    *put = a->result <= n ? a->result : n;
    if (*put < n) answer = front::timedout();
  }
  delete a;
  return answer;
}

Outcome setoutput(Line*, front::Output which, bool on) {
  uint8_t arguments[4];
  remote::Writer w(arguments, sizeof arguments);
  w.i32(on ? 1 : 0);
  const Procedure p = which == front::Output::rts ? Procedure::RTS : which == front::Output::dtr ? Procedure::DTR
                                                                                                : Procedure::TXD;
  uint32_t done = 0;
  const Outcome o = simple(p, &done, arguments, w.size());
  if (!front::ok(o)) return o;
  return done == 1 ? front::succeeded() : front::failed("the server's line has no such output", 0);
}

Outcome inputs(Line*, unsigned* bits) {
  const struct {
    Procedure p;
    unsigned bit;
  } kLines[] = {{Procedure::CTS, front::kCts}, {Procedure::DSR, front::kDsr}, {Procedure::RI, front::kRi},
                {Procedure::DCD, front::kDcd}};
  *bits = 0;
  for (const auto& l : kLines) {
    uint32_t on = 0;
    const Outcome o = simple(l.p, &on);
    if (!front::ok(o)) return o;
    if (on != 0) *bits |= l.bit;
  }
  return front::succeeded();
}

Outcome unsent(Line*, size_t* bytes) {
  *bytes = 0;
  return front::succeeded();
}

void wakeline(Line*) {
  std::lock_guard<std::mutex> hold(readlock);
  if (waiting != nullptr) net::wake(waiting);
}

// --- Joystick, ports, sound ---

Outcome readjoystick(front::Reading* reading) {
  auto* a = new (std::nothrow) Answer;
  if (a == nullptr) return front::failed("no memory", 0);
  const Outcome o = call(Procedure::JOYSTICK, nullptr, 0, bound(), a);
  if (front::ok(o) && a->outn == 28) {
    remote::Reader r(a->out, 28);
    for (int32_t& axis : reading->axes) r.i32(&axis);
    int32_t buttons = 0;
    r.i32(&buttons);
    reading->buttons = static_cast<uint32_t>(buttons);
    reading->scale = front::Reading::Scale::unsigned16;
  }
  delete a;
  return o;
}

const char* joystickname() { return where(); }

// Says why a port call was not made (the front leaves that to the space): the server's
// refusal once, the connection's failure once per cause.
Outcome portfailure(const Outcome& o) {
  if (o.kind == Outcome::Kind::absent) {
    front::tell({"ioports", where(), "refused"}, "%s: %s%s", where(), o.step, front::kPortsReadEmptyThere);
  } else if (!front::ok(o)) {
    front::tellfailure(front::Family::ioports, where(), o, nullptr, front::kPortsReadEmpty);
  }
  return o;
}

Outcome portin(const front::IoPortSpace&, uint16_t address, uint8_t* value) {
  uint8_t arguments[2];
  remote::Writer w(arguments, sizeof arguments);
  w.u16(address);
  uint32_t v = 255;
  const Outcome o = simple(Procedure::INPORT, &v, arguments, w.size());
  *value = static_cast<uint8_t>(v);
  return portfailure(o);
}

Outcome portout(const front::IoPortSpace&, uint16_t address, uint8_t value) {
  uint8_t arguments[3];
  remote::Writer w(arguments, sizeof arguments);
  w.u16(address);
  w.u8(value);
  return portfailure(sendahead(arguments, w.size()));
}

Outcome spaces(front::IoPortSpace* into, int room, int* count) {
  if (room < 1) return front::absent("no room");
  into[0] = front::IoPortSpace{0, 0xFFFF, portin, portout, where(), nullptr};
  *count = 1;
  return front::succeeded();
}

// The server's sound set to `format`.
Outcome setformat(front::Format format) {
  uint8_t arguments[4];
  remote::Writer w(arguments, sizeof arguments);
  w.i32(format.rate);
  uint32_t ignored = 0;
  Outcome o = simple(Procedure::SOUNDSETRATE, &ignored, arguments, w.size());
  if (!front::ok(o)) return o;
  w = remote::Writer(arguments, sizeof arguments);
  w.i32(format.width);
  return simple(Procedure::SOUNDSETBYTES, &ignored, arguments, w.size());
}

const char* soundname() { return where(); }

Outcome probe(front::Format format) {
  Outcome o = setformat(format);
  if (!front::ok(o)) return o;
  uint32_t there = 0;
  o = simple(Procedure::SOUNDIS, &there);
  if (!front::ok(o)) return o;
  return there != 0 ? front::succeeded() : front::absent("the server plays no sound");
}

Outcome record(front::Format format, void* buffer, size_t count, size_t* got) {
  *got = 0;
  Outcome o = setformat(format);
  if (!front::ok(o)) return o;
  const size_t most = 4096;  // samples a call: an answer stays small
  auto* a = new (std::nothrow) Answer;
  if (a == nullptr) return front::failed("no memory", 0);
  auto* to = static_cast<uint8_t*>(buffer);
  while (*got < count && front::ok(o)) {
    const size_t n = count - *got < most ? count - *got : most;
    uint8_t arguments[4];
    remote::Writer w(arguments, sizeof arguments);
    w.u32(static_cast<uint32_t>(n));
    o = call(Procedure::SOUNDIN, arguments, w.size(), front::now() + 60000 * kMs, a);
    if (!front::ok(o)) break;
    const size_t bytes = n * static_cast<size_t>(format.width);
    std::memcpy(to + *got * static_cast<size_t>(format.width), a->out, a->outn < bytes ? a->outn : bytes);
    *got += n;
  }
  delete a;
  return o;
}

Outcome enqueue(front::Format format, const void* samples, size_t bytes) {
  Outcome o = setformat(format);
  const auto* from = static_cast<const uint8_t*>(samples);
  const size_t most = 4096;  // bytes a call
  auto* a = new (std::nothrow) Answer;
  if (a == nullptr) return front::failed("no memory", 0);
  auto* arguments = new (std::nothrow) uint8_t[most + 16];
  for (size_t done = 0; done < bytes && front::ok(o) && arguments != nullptr;) {
    size_t n = bytes - done < most ? bytes - done : most;
    n -= n % static_cast<size_t>(format.width);
    if (n == 0) break;
    remote::Writer w(arguments, most + 16);
    w.u32(static_cast<uint32_t>(n / static_cast<size_t>(format.width)));
    w.u32(static_cast<uint32_t>(n));
    w.bytes(from + done, n);
    o = call(Procedure::SOUNDOUT, arguments, w.size(), bound(), a);
    done += n;
  }
  delete[] arguments;
  delete a;
  return o;
}

bool busy() {
  uint32_t b = 0;
  return front::ok(simple(Procedure::SOUNDBUSY, &b)) && b != 0;
}

size_t queued() { return 0; }

void errortext(long code, char* text, size_t size) { std::snprintf(text, size, "%s", std::strerror(static_cast<int>(code))); }

constexpr front::SerialHooks kSerial = front::complete([] {
  front::SerialHooks h{};
  h.device = device;
  h.open = openline;
  h.close = closeline;
  h.free = freeline;
  h.read = readline;
  h.write = writeline;
  h.setoutput = setoutput;
  h.inputs = inputs;
  h.unsent = unsent;
  h.wake = wakeline;
  return h;
}());
constexpr front::JoystickHooks kJoystick = front::complete(front::JoystickHooks{readjoystick, joystickname});
constexpr front::IoPortHooks kIoPorts = front::complete(front::IoPortHooks{spaces});
constexpr front::SoundHooks kSound = front::complete([] {
  front::SoundHooks h{};
  h.device = soundname;
  h.probe = probe;
  h.record = record;
  h.enqueue = enqueue;
  h.busy = busy;
  h.queued = queued;
  return h;
}());
constexpr front::TimingHooks kTiming = front::complete(front::TimingHooks{nullptr, nullptr, 1000000, nullptr});
constexpr front::SystemHooks kSystem = front::complete(front::SystemHooks{errortext, nullptr, nullptr});

}  // namespace
}  // namespace remotebackend

namespace front {
extern const Backend kBackend = {"remote", &remotebackend::kSerial, nullptr, &remotebackend::kJoystick,
                                 &remotebackend::kIoPorts, &remotebackend::kTiming, &remotebackend::kSound,
                                 &remotebackend::kSystem};
}  // namespace front
