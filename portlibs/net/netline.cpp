// The serial hooks of a line across the network (netline.h). One connection per open line,
// no thread of its own: whatever the server sends is taken when a call needs it (a read, or
// the modem lines, which then cost no round trip) and parsed under the line's lock; the
// data bytes wait in the line's buffer, the option commands are answered, the modem state
// is kept. Every send goes out whole under a second lock, so that an answer to the server
// never lands inside an escaped data byte or a command: what a send had to leave unsent is
// the first thing the next one sends. The front's SENDBYTE already gathers a burst (sent
// within 1 ms, before any other procedure, or at 4 KiB), so a burst is a few packets, not
// one a byte, while READBYTE after SENDBYTE finds the byte sent.
//
// Nothing the server sends or withholds holds a call past its deadline: the server's bytes
// are taken a chunk at a time with the deadline looked at between chunks, the line's lock is
// let go between rounds, the answers to the server's option commands are sent only when the
// socket takes them at once (and at most kMostAnswers bytes of them per connection), and a
// full buffer stops the reading instead of the wait.
#include "portlibs/net/netline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <atomic>

#include "portlibs/front/description.h"
#include "portlibs/front/front.h"
#include "portlibs/front/reasons.h"
#include "portlibs/front/timedlock.h"
#include "portlibs/net/address.h"
#include "portlibs/net/socket.h"
#include "portlibs/net/telnet.h"

namespace net {
namespace {

using front::Line;
using front::Nanoseconds;
using front::Outcome;

constexpr size_t kPending = 8192;              // data bytes taken from the server, not yet read
constexpr size_t kChunk = 4096;                // bytes taken from the socket at one look
constexpr int kChunksAtOnce = 4;               // looks under the line's lock before it is let go
constexpr Nanoseconds kShortest = 200000000;   // the least time a connection is given
constexpr Nanoseconds kAnswers = 300000000;    // how long the line settings' answers are waited for
constexpr size_t kMostAnswers = 4096;          // bytes of option answers one connection sends
constexpr size_t kCarry = 512;                 // the most a send may leave for the next
constexpr size_t kLongestUrl = 300;

enum class Kind : uint8_t { raw, rfc2217 };

struct Url {
  Kind kind = Kind::raw;
  char host[256] = "";
  char port[8] = "";
};

// "socket://HOST:PORT" or "rfc2217://HOST:PORT"; false for anything else.
bool parseurl(const char* text, Url* url) {
  const char* rest = nullptr;
  if (std::strncmp(text, "socket://", 9) == 0) {
    url->kind = Kind::raw;
    rest = text + 9;
  } else if (std::strncmp(text, "rfc2217://", 10) == 0) {
    url->kind = Kind::rfc2217;
    rest = text + 10;
  } else {
    return false;
  }
  return splithostport(rest, url->host, sizeof url->host, url->port, sizeof url->port);
}

// What the line does with the server's data bytes: before the COM-PORT-OPTION is agreed they
// belong to no open and are dropped (so a chatty device or a raw TCP stream cannot fill the
// buffer and hide the server's answer); once our PURGE-DATA is sent they are kept, except
// that the server's answer to it drops what came before (sent before the purge).
enum class Phase : uint8_t { negotiating, purging, open };

// What one look at the socket found.
enum class Took : uint8_t { something, nothing, full, gone };

struct NetLine final : telnet::Handler {
  Kind kind = Kind::raw;
  Socket* socket = nullptr;
  char name[kLongestUrl + 1] = "";

  std::mutex lock;  // below, and the socket's receiving
  telnet::Parser parser;
  Phase phase = Phase::open;
  uint8_t pending[kPending] = {};
  size_t head = 0;
  size_t count = 0;
  bool gone = false;
  uint8_t modemstate = 0;
  // The options: what we offered (WILL) or asked (DO), what the server agreed to.
  bool will[256] = {};
  bool doing[256] = {};
  bool refused[256] = {};
  bool comport = false;     // the server takes the COM-PORT-OPTION (its DO)
  bool nocomport = false;   // it refused it (its DONT)
  // The answers to the line settings: which came (bits 1..4), and their values.
  unsigned answered = 0;
  uint32_t baud = 0;
  uint8_t setting[5] = {};
  uint8_t replies[96] = {};  // answers to the server's option commands, not yet sent
  size_t replied = 0;
  size_t answers = 0;        // bytes of answers queued so far, at most kMostAnswers

  front::TimedLock sending;  // every send, whole, and below
  uint8_t carry[kCarry] = {};  // what a send left, to go before anything else
  size_t carried = 0;
  // The program's bytes on the wire, and our own sent after the last of them: what the
  // "not sent" count at CLOSECOM may blame on the program.
  std::atomic<size_t> datasent{0};
  std::atomic<size_t> ownsince{0};

  void reply(uint8_t verb, uint8_t option) {
    if (replied + 3 > sizeof replies || answers + 3 > kMostAnswers) return;
    replied += telnet::command(verb, option, replies + replied);
    answers += 3;
  }

  // --- What the server sends (under `lock`) ---
  void data(uint8_t byte) override {
    if (phase == Phase::negotiating || count == kPending) return;
    pending[(head + count) % kPending] = byte;
    ++count;
  }

  void command(uint8_t verb, uint8_t option) override {
    const bool ours = option == telnet::kComPort || option == telnet::kBinary ||
                      option == telnet::kSuppressGoAhead;
    const bool theirs = option == telnet::kBinary || option == telnet::kSuppressGoAhead;
    switch (verb) {
      case telnet::kDo:
        if (option == telnet::kComPort) comport = true;
        if (ours && !will[option]) {
          will[option] = true;
          reply(telnet::kWill, option);
        } else if (!ours && !refused[option]) {
          refused[option] = true;
          reply(telnet::kWont, option);
        }
        break;
      case telnet::kDont:
        if (option == telnet::kComPort) nocomport = true;
        if (will[option]) {
          will[option] = false;
          reply(telnet::kWont, option);
        }
        break;
      case telnet::kWill:
        if (theirs && !doing[option]) {
          doing[option] = true;
          reply(telnet::kDo, option);
        } else if (!theirs && !refused[option]) {
          refused[option] = true;
          reply(telnet::kDont, option);
        }
        break;
      case telnet::kWont:
        if (doing[option]) {
          doing[option] = false;
          reply(telnet::kDont, option);
        }
        break;
      default:
        break;
    }
  }

  void subnegotiation(uint8_t option, const uint8_t* payload, size_t length) override {
    if (option != telnet::kComPort || length < 1) return;
    const uint8_t what = payload[0];
    if (what == telnet::kServerOffset + telnet::kPurgeData && phase == Phase::purging) {
      head = count = 0;  // sent before the server purged
      phase = Phase::open;
      return;
    }
    if (length < 2) return;
    if (what == telnet::kServerOffset + telnet::kNotifyModemState) {
      modemstate = payload[1];
    } else if (what == telnet::kServerOffset + telnet::kSetBaudRate && length >= 5) {
      baud = static_cast<uint32_t>(payload[1]) << 24 | static_cast<uint32_t>(payload[2]) << 16 |
             static_cast<uint32_t>(payload[3]) << 8 | payload[4];
      answered |= 1u << telnet::kSetBaudRate;
    } else if (what >= telnet::kServerOffset + telnet::kSetDataSize &&
               what <= telnet::kServerOffset + telnet::kSetStopSize) {
      const int command = what - telnet::kServerOffset;
      setting[command] = payload[1];
      answered |= 1u << command;
    }
  }
};

NetLine* of(Line* line) { return reinterpret_cast<NetLine*>(line); }

// Sends what an earlier send left, by `deadline`: true when all of it went. The caller holds
// l->sending.
Outcome sendcarried(NetLine* l, Nanoseconds deadline) {
  if (l->carried == 0) return front::succeeded();
  size_t put = 0;
  const Outcome o = sendsome(l->socket, l->carry, l->carried, &put, deadline);
  std::memmove(l->carry, l->carry + put, l->carried - put);
  l->carried -= put;
  l->ownsince.fetch_add(put, std::memory_order_relaxed);
  return l->carried > 0 && o.kind != Outcome::Kind::gone ? front::timedout() : o;
}

// Our own bytes (commands, the answers), whole: what does not go by `deadline` goes first
// next time. ok when all went now; the caller holds l->sending.
Outcome sendown(NetLine* l, const uint8_t* bytes, size_t n, Nanoseconds deadline) {
  Outcome o = sendcarried(l, deadline);
  size_t put = 0;
  if (ok(o)) o = sendsome(l->socket, bytes, n, &put, deadline);
  l->ownsince.fetch_add(put, std::memory_order_relaxed);
  if (put < n && o.kind != Outcome::Kind::gone) {
    if (l->carried + (n - put) > kCarry) return front::gone(kReset);  // never, unless the peer stalls for ever
    std::memcpy(l->carry + l->carried, bytes + put, n - put);
    l->carried += n - put;
    return front::timedout();
  }
  return o;
}

// The option answers the parser queued, moved to go first; the caller holds both locks.
void takereplies(NetLine* l) {
  if (l->replied == 0 || l->carried + l->replied > kCarry) return;
  std::memcpy(l->carry + l->carried, l->replies, l->replied);
  l->carried += l->replied;
  l->replied = 0;
}

// Takes one chunk of what the server sent, without waiting, into the line (parsed, for
// RFC 2217). Queued answers go out if the socket takes them now and no send holds the line.
// The caller holds l->lock.
Took drain(NetLine* l) {
  if (l->gone) return Took::gone;
  // Dropped data needs no room; kept data, at most what the buffer holds.
  const size_t room = l->phase == Phase::negotiating ? kChunk : kPending - l->count;
  if (room == 0) return Took::full;
  uint8_t bytes[kChunk];
  size_t got = 0;
  const Outcome o = receive(l->socket, bytes, room < sizeof bytes ? room : sizeof bytes, &got);
  if (o.kind == Outcome::Kind::gone || o.kind == Outcome::Kind::failed) {
    l->gone = true;
    return Took::gone;
  }
  if (!ok(o)) return Took::nothing;
  if (l->kind == Kind::raw) {
    for (size_t k = 0; k < got; ++k) l->data(bytes[k]);
  } else {
    l->parser.feed(bytes, got, *l);
  }
  if (l->replied > 0 && l->sending.trylock()) {
    const front::Held hold(&l->sending);
    takereplies(l);
    sendcarried(l, 0);  // only what the socket takes at once
  }
  return Took::something;
}

// Waits, taking what comes, until `done` holds, the deadline passes, the line is woken, gone,
// or its buffer is full; answers done(). The line's lock is let go after every few chunks,
// so that the modem-line reads and the sends on other threads never wait long for it.
template <class Done>
bool await(NetLine* l, Nanoseconds deadline, Done done) {
  for (;;) {
    Took took = Took::nothing;
    {
      std::lock_guard<std::mutex> hold(l->lock);
      for (int k = 0; k < kChunksAtOnce && !done(); ++k) {
        took = drain(l);
        if (took != Took::something) break;
      }
      if (done()) return true;
      if (took == Took::gone || took == Took::full) return false;
    }
    if (woken(l->socket) || front::now() >= deadline) return false;
    if (took == Took::something) continue;  // more may be there already
    if (!ok(waitreadable(l->socket, deadline))) {
      std::lock_guard<std::mutex> hold(l->lock);
      if (!woken(l->socket)) drain(l);
      return done();
    }
  }
}

uint8_t parityof(char parity) {
  switch (parity) {
    case 'O': return 2;
    case 'E': return 3;
    case 'M': return 4;
    case 'S': return 5;
    default: return 1;
  }
}

// RFC 2217: the options, then the line's settings and lines, their answers awaited briefly.
Outcome negotiate(NetLine* l, const front::Description& d, Nanoseconds deadline, uint32_t* rate) {
  uint8_t out[64];
  size_t n = 0;
  n += telnet::command(telnet::kWill, telnet::kComPort, out + n);
  n += telnet::command(telnet::kWill, telnet::kBinary, out + n);
  n += telnet::command(telnet::kDo, telnet::kBinary, out + n);
  n += telnet::command(telnet::kWill, telnet::kSuppressGoAhead, out + n);
  n += telnet::command(telnet::kDo, telnet::kSuppressGoAhead, out + n);
  {
    std::lock_guard<std::mutex> hold(l->lock);
    l->phase = Phase::negotiating;
    l->will[telnet::kComPort] = l->will[telnet::kBinary] = l->will[telnet::kSuppressGoAhead] = true;
    l->doing[telnet::kBinary] = l->doing[telnet::kSuppressGoAhead] = true;
  }
  {
    if (!l->sending.lockuntil(deadline)) return front::failed(front::Step::negotiating, "negotiating", kTimedOut);
    const front::Held hold(&l->sending);
    const Outcome o = sendown(l, out, n, deadline);
    if (!ok(o)) return o.kind == Outcome::Kind::gone ? front::failed(front::Step::negotiating, "negotiating", kReset) : front::failed(front::Step::negotiating, "negotiating", 0);
  }
  if (!await(l, deadline, [l] { return l->comport || l->nocomport || l->gone; }) || l->nocomport ||
      l->gone) {
    return front::failed(front::Step::negotiating, "negotiating", 0);
  }
  // The settings in RFC 2217's order, the modem lines watched, DTR and RTS on as an open
  // raises them, and what either side still held dropped.
  uint8_t buffer[160];
  size_t used = 0;
  const uint32_t baud = static_cast<uint32_t>(d.baud);
  const uint8_t rate4[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                            static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
  const uint8_t data = static_cast<uint8_t>(d.data);
  const uint8_t parity = parityof(d.parity);
  const uint8_t stop = d.stophalves == 2 ? 1 : d.stophalves == 4 ? 2 : 3;
  const uint8_t mask = 0xFF;
  const uint8_t none = telnet::kNoFlowControl, dtr = telnet::kDtrOn, rts = telnet::kRtsOn;
  const uint8_t both = 3;
  used += telnet::comport(telnet::kSetBaudRate, rate4, 4, buffer + used);
  used += telnet::comport(telnet::kSetDataSize, &data, 1, buffer + used);
  used += telnet::comport(telnet::kSetParity, &parity, 1, buffer + used);
  used += telnet::comport(telnet::kSetStopSize, &stop, 1, buffer + used);
  used += telnet::comport(telnet::kSetModemStateMask, &mask, 1, buffer + used);
  used += telnet::comport(telnet::kSetControl, &none, 1, buffer + used);
  used += telnet::comport(telnet::kSetControl, &dtr, 1, buffer + used);
  used += telnet::comport(telnet::kSetControl, &rts, 1, buffer + used);
  used += telnet::comport(telnet::kPurgeData, &both, 1, buffer + used);
  {
    std::lock_guard<std::mutex> hold(l->lock);
    l->phase = Phase::purging;
  }
  {
    if (!l->sending.lockuntil(deadline)) return front::failed(front::Step::negotiating, "negotiating", kTimedOut);
    const front::Held hold(&l->sending);
    const Outcome o = sendown(l, buffer, used, deadline);
    if (o.kind == Outcome::Kind::gone) return front::failed(front::Step::negotiating, "negotiating", kReset);
    if (!ok(o)) return front::failed(front::Step::negotiating, "negotiating", kTimedOut);
  }
  // The answers say what the server set; a server that gives none is not waited for long,
  // and never past the open's deadline.
  static constexpr unsigned all = 0x1Eu;  // SET-BAUDRATE .. SET-STOPSIZE
  const Nanoseconds answers = front::now() + kAnswers;
  await(l, answers < deadline ? answers : deadline, [l] { return (l->answered & all) == all || l->gone; });
  std::lock_guard<std::mutex> hold(l->lock);
  if (l->phase == Phase::purging) l->phase = Phase::open;  // no answer to PURGE-DATA: keep all
  if (l->gone) return front::failed(front::Step::negotiating, "negotiating", kReset);
  if ((l->answered & all) != all) {
    front::tell({"serial", l->name, "answers"}, "%s: the server did not confirm the line settings "
                "within %d ms; they may not apply", l->name, static_cast<int>(kAnswers / 1000000));
  }
  if (l->answered & (1u << telnet::kSetBaudRate)) *rate = l->baud;
  static const char* const kParity[6] = {"?", "N", "O", "E", "M", "S"};
  if ((l->answered & (1u << telnet::kSetDataSize)) && l->setting[telnet::kSetDataSize] != data) {
    front::tell({"serial", l->name, "data"}, "%s: the server set %u data bits, not %u", l->name,
                l->setting[telnet::kSetDataSize], data);
  }
  if ((l->answered & (1u << telnet::kSetParity)) && l->setting[telnet::kSetParity] != parity) {
    const uint8_t got = l->setting[telnet::kSetParity];
    front::tell({"serial", l->name, "parity"}, "%s: the server set parity %s, not %s", l->name,
                got <= 5 ? kParity[got] : "?", kParity[parity]);
  }
  if ((l->answered & (1u << telnet::kSetStopSize)) && l->setting[telnet::kSetStopSize] != stop) {
    front::tell({"serial", l->name, "stop"}, "%s: the server did not set the stop bits asked for",
                l->name);
  }
  return front::succeeded();
}

thread_local char resolving[sizeof "resolving : " + sizeof(Url::host) + 200];

Outcome openline(const front::Description& d, const char* device, Line** line, uint32_t* rate) {
  Url url;
  if (!parseurl(device, &url)) return front::failed(front::Step::notanaddress, "not a network address", kInvalid);
  NetLine* l = new (std::nothrow) NetLine;
  if (l == nullptr) return front::failed(front::Step::connecting, "connecting", kNoMemory);
  l->kind = url.kind;
  std::snprintf(l->name, sizeof l->name, "%.*s", static_cast<int>(kLongestUrl), device);
  const Nanoseconds wait = Nanoseconds{front::serialtimeout()} * 1000000;
  const Nanoseconds deadline = front::now() + (wait > kShortest ? wait : kShortest);
  char why[200];
  Outcome o = connectto(url.host, url.port, deadline, &l->socket, why, sizeof why);
  if (o.kind == Outcome::Kind::timedout) o = front::failed(front::Step::connecting, "connecting", kTimedOut);
  if (o.which == front::Step::resolving) {
    std::snprintf(resolving, sizeof resolving, "resolving %s: %s", url.host, why);
    o = front::failed(front::Step::resolving, resolving, 0);
  }
  if (ok(o) && l->kind == Kind::rfc2217) o = negotiate(l, d, deadline, rate);
  if (!ok(o)) {
    disconnect(l->socket);
    delete l;
    return o;
  }
  if (l->kind == Kind::raw) {
    front::tell({"serial", l->name, "raw"}, "%s: raw TCP carries the bytes only: the line settings "
                "(%d baud) are not applied and the modem lines read off; rfc2217:// carries them",
                l->name, static_cast<int>(d.baud));
  }
  *line = reinterpret_cast<Line*>(l);
  return front::succeeded();
}

void closeline(Line* line) {
  // A read on another thread may still be finishing: the socket is only woken here, and
  // closed when the line's last use ends.
  wake(of(line)->socket);
}

void freeline(Line* line) {
  NetLine* l = of(line);
  disconnect(l->socket);
  delete l;
}

Outcome readbytes(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline) {
  NetLine* l = of(line);
  *got = 0;
  await(l, deadline, [l] { return l->count > 0 || l->gone; });
  std::lock_guard<std::mutex> hold(l->lock);
  while (*got < room && l->count > 0) {
    into[(*got)++] = l->pending[l->head];
    l->head = (l->head + 1) % kPending;
    --l->count;
  }
  if (*got > 0) return front::succeeded();
  return l->gone ? front::gone() : front::timedout();
}

// What must go before the program's next byte: what a send left, then the queued answers.
// The caller holds l->sending.
Outcome beforedata(NetLine* l, Nanoseconds deadline) {
  {
    std::lock_guard<std::mutex> hold(l->lock);
    takereplies(l);
  }
  return sendcarried(l, deadline);
}

Outcome writebytes(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) {
  NetLine* l = of(line);
  *put = 0;
  if (!l->sending.lockuntil(deadline)) return front::timedout();
  const front::Held hold(&l->sending);
  const Outcome first = beforedata(l, deadline);
  if (!ok(first)) return first;
  if (l->kind == Kind::raw) {
    const Outcome o = sendsome(l->socket, from, n, put, deadline);
    l->datasent.fetch_add(*put, std::memory_order_relaxed);
    if (*put > 0) l->ownsince.store(0, std::memory_order_relaxed);
    return o;
  }
  uint8_t escaped[8192];
  while (*put < n) {
    size_t length = 0;
    const size_t taken = telnet::escape(from + *put, n - *put, escaped, sizeof escaped, &length);
    size_t went = 0;
    const Outcome o = sendsome(l->socket, escaped, length, &went, deadline);
    l->datasent.fetch_add(went, std::memory_order_relaxed);
    if (went > 0) l->ownsince.store(0, std::memory_order_relaxed);
    // The data bytes whose bytes all went; a doubled 0xFF cut in two goes on next time.
    size_t k = 0;
    for (size_t used = 0; k < taken; ++k) {
      const size_t need = from[*put + k] == telnet::kIac ? 2 : 1;
      if (used + need > went) {
        if (used + 1 == went) {
          l->carry[l->carried++] = telnet::kIac;  // the carry is empty here: it went first
          ++k;
        }
        break;
      }
      used += need;
    }
    *put += k;
    if (!ok(o)) return o;
  }
  return front::succeeded();
}

Outcome setoutput(Line* line, front::Output which, bool on) {
  NetLine* l = of(line);
  if (l->kind == Kind::raw) return front::failed(front::Step::settingmodemline, "setting a modem line", kUnsupported);
  uint8_t value = 0;
  switch (which) {
    case front::Output::rts: value = on ? telnet::kRtsOn : telnet::kRtsOff; break;
    case front::Output::dtr: value = on ? telnet::kDtrOn : telnet::kDtrOff; break;
    case front::Output::brk: value = on ? telnet::kBreakOn : telnet::kBreakOff; break;
  }
  uint8_t out[16];
  const size_t n = telnet::comport(telnet::kSetControl, &value, 1, out);
  // The server's answer is not waited for: some never give one (ser2net on a line without
  // modem lines). A send that holds the line is waited for as briefly.
  const Nanoseconds deadline = front::now() + kAnswers;
  if (!l->sending.lockuntil(deadline)) return front::failed(front::Step::settingmodemline, "setting a modem line", kTimedOut);
  const front::Held hold(&l->sending);
  Outcome o = beforedata(l, deadline);
  if (ok(o)) o = sendown(l, out, n, deadline);
  return o.kind == Outcome::Kind::timedout ? front::failed(front::Step::settingmodemline, "setting a modem line", kTimedOut) : o;
}

// The modem lines as the server last told them: what has arrived is taken first, a few
// chunks at most, without waiting for more.
Outcome inputs(Line* line, unsigned* bits) {
  NetLine* l = of(line);
  *bits = 0;
  if (l->kind == Kind::raw) return front::succeeded();
  std::lock_guard<std::mutex> hold(l->lock);
  for (int k = 0; k < kChunksAtOnce && drain(l) == Took::something; ++k) {
  }
  if (l->gone) return front::gone();
  const uint8_t s = l->modemstate;
  if (s & telnet::kCtsOn) *bits |= front::kCts;
  if (s & telnet::kDsrOn) *bits |= front::kDsr;
  if (s & telnet::kRiOn) *bits |= front::kRi;
  if (s & telnet::kDcdOn) *bits |= front::kDcd;
  return front::succeeded();
}

// The program's bytes still waiting in the socket: what the system holds, less our own bytes
// sent after the program's last (option answers and commands are not the program's).
Outcome unsentbytes(Line* line, size_t* bytes) {
  NetLine* l = of(line);
  const size_t queued = unsent(l->socket);
  const size_t own = l->ownsince.load(std::memory_order_relaxed);
  const size_t data = l->datasent.load(std::memory_order_relaxed);
  const size_t program = queued > own ? queued - own : 0;
  *bytes = program < data ? program : data;
  return front::succeeded();
}

void wakeline(Line* line) { wake(of(line)->socket); }

}  // namespace

constexpr front::SerialHooks kNetworkSerial = front::complete([] {
  front::SerialHooks h{};
  h.open = openline;
  h.close = closeline;
  h.free = freeline;
  h.read = readbytes;
  h.write = writebytes;
  h.setoutput = setoutput;
  h.inputs = inputs;
  h.unsent = unsentbytes;
  h.wake = wakeline;
  return h;
}());

bool named(const char* name) noexcept {
  return name != nullptr && (std::strstr(name, "socket://") != nullptr || std::strstr(name, "rfc2217://") != nullptr);
}

void hint(const Outcome& o, char* text, size_t size) noexcept {
  text[0] = '\0';
  switch (o.which) {
    case front::Step::notanaddress:
      std::snprintf(text, size, "rfc2217://HOST:PORT or socket://HOST:PORT, an IPv6 address in brackets");
      return;
    case front::Step::resolving:
      std::snprintf(text, size, "is the host's name right?");
      return;
    case front::Step::negotiating:
      std::snprintf(text, size, "the server does not speak RFC 2217 (no COM-PORT-OPTION); "
                    "socket:// reaches a raw TCP server");
      return;
    case front::Step::connecting:
      if (o.code == kRefused) std::snprintf(text, size, "nothing listens there (is the server running?)");
      if (o.code == kTimedOut) {
        std::snprintf(text, size, "no answer within the time-out (the host down, a firewall?)");
      }
      return;
    case front::Step::settingmodemline:
      if (o.code == kUnsupported) std::snprintf(text, size, "raw TCP carries no modem lines; rfc2217:// does");
      return;
    default:
      return;
  }
}

void probe(const char* url, int milliseconds, char* text, size_t size) noexcept {
  Url u;
  if (!parseurl(url, &u)) {
    std::snprintf(text, size, "not rfc2217://HOST:PORT or socket://HOST:PORT");
    return;
  }
  NetLine* l = new (std::nothrow) NetLine;
  if (l == nullptr) {
    std::snprintf(text, size, "not tried (no memory)");
    return;
  }
  l->kind = u.kind;
  const Nanoseconds deadline = front::now() + Nanoseconds{milliseconds} * 1000000;
  char why[200];
  const Outcome o = connectto(u.host, u.port, deadline, &l->socket, why, sizeof why);
  if (o.kind == Outcome::Kind::timedout) {
    std::snprintf(text, size, "no answer within %d ms", milliseconds);
  } else if (o.which == front::Step::resolving) {
    std::snprintf(text, size, "%s does not resolve: %s", u.host, why);
  } else if (!ok(o)) {
    char fix[160];
    hint(o, fix, sizeof fix);
    std::snprintf(text, size, "does not connect (code %ld)%s%s", o.code, fix[0] != '\0' ? ": " : "", fix);
  } else if (u.kind == Kind::raw) {
    std::snprintf(text, size, "connects (raw TCP: bytes only)");
  } else {
    uint8_t out[3];
    telnet::command(telnet::kWill, telnet::kComPort, out);
    l->will[telnet::kComPort] = true;
    l->phase = Phase::negotiating;
    if (l->sending.lockuntil(deadline)) {
      const front::Held hold(&l->sending);
      sendown(l, out, sizeof out, deadline);
    }
    await(l, deadline, [l] { return l->comport || l->nocomport || l->gone; });
    std::snprintf(text, size, "%s", l->comport     ? "connects; speaks RFC 2217"
                                    : l->nocomport ? "connects, but refuses RFC 2217's COM-PORT-OPTION"
                                                   : "connects, but does not answer RFC 2217");
  }
  disconnect(l->socket);
  delete l;
}

}  // namespace net
