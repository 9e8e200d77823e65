// The recording stand-in of the port library: every procedure of the contract, with its
// exact widths, recording each call and returning a scripted result.
#include "tests/standin/standin.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "contract/procedures.h"

// Stands in for the port library by answering each procedure from a table of scripts keyed by the
// procedure's name. A test scripts results through the standin_ functions, lets the code under
// test call the procedures, then asks for counts, arguments and data. Every procedure ends in
// call(), which records and answers. All of it shares one State behind one mutex that is not
// recursive, so procedures that also move data do so in a block of their own and release the lock
// before call().
QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace {

// A record comes into being blank at the first lookup by name, which is why an unscripted
// procedure returns 0. The arguments are those of the latest call, in slots 0 to 6.
struct Record {
  int32_t calls = 0;
  int32_t result = 0;
  int64_t args[7] = {};
};

struct State {
  std::mutex lock;
  std::map<std::string, Record> records;
  int32_t joystick[7] = {};
  std::vector<uint8_t> pattern;
  std::vector<uint8_t> played;
  std::string opened;
  bool quiet = false;
};

// The state is built on first use, because the load-time constructor below may need it before this
// library's ordinary static objects are initialised.
State& state() {
  static State s;
  return s;
}

// Records one call and returns its scripted result.
int32_t call(const char* name, std::initializer_list<int64_t> args = {}) {
  // The caller must not hold the lock. The list may have at most seven entries, the size of args;
  // OUTPORT(0x378, 0xFF), for example, stores 888 and 255 in the first two slots.
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  Record& r = s.records[name];
  ++r.calls;
  int i = 0;
  for (int64_t a : args) r.args[i++] = a;
  return r.result;
}

// Reads a script without counting a call, so the width lookups of SOUNDIN and SOUNDOUT do not show
// up in standin_calls.
int32_t scripted(const char* name) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.records[name].result;
}

// The width SOUNDIN and SOUNDOUT move: SOUNDGETBYTES' answer, or where TRANSFERWIDTH is
// scripted, that one (a width changed from outside between the query and the transfer).
int64_t bytes(uint32_t count) {
  // With SOUNDGETBYTES scripted as 1 and TRANSFERWIDTH as 2, a count of 100 moves 200 bytes. A
  // width of zero or less moves none. The product is taken in 64 bits, since a 32-bit count times
  // 2 can exceed 32 bits.
  const int32_t changed = scripted("TRANSFERWIDTH");
  const int32_t width = changed != 0 ? changed : scripted("SOUNDGETBYTES");
  return width > 0 ? static_cast<int64_t>(count) * width : 0;
}

#if !defined(_WIN32)
// Scripts given by the environment, read when the stand-in is mapped, for a test whose first
// successful call may come before it could script anything: STANDIN_SCRIPT="JOYX=5,INPORT=511".
void scriptfromenvironment() {
  const char* text = std::getenv("STANDIN_SCRIPT");
  if (text == nullptr) return;
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::string all(text);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(start, end - start);
    const size_t equals = item.find('=');
    if (equals != std::string::npos) {
      // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal. In
      // "JOYX=5,INPORT=511" the first item ends at index 6 and the next starts at 7; an item
      // without an equals sign is skipped.
      s.records[item.substr(0, equals)].result =
          static_cast<int32_t>(std::strtoll(item.c_str() + equals + 1, nullptr, 0));
    }
    start = end + 1;
  }
}
#endif

}  // namespace

#if !defined(_WIN32)
#include <dlfcn.h>

// Each mapping of the stand-in reports itself to the load counter, when a test preloads one.
__attribute__((constructor)) static void mapped() {
  // The scripts are in place before the hook runs, and both happen before dlopen returns to its
  // caller.
  scriptfromenvironment();
  using Hook = void (*)();
  if (auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "loadcount_mapped"))) hook();
}
#endif

void standin_reset(void) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Scripts taken from the environment go as well, and they are not read again.
  s.records.clear();
  std::memset(s.joystick, 0, sizeof s.joystick);
  s.pattern.clear();
  s.played.clear();
  s.opened.clear();
  s.quiet = false;
}

void standin_script(const char* name, int32_t result) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.records[name].result = result;
}

int32_t standin_calls(const char* name) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.records.find(name);
  return it == s.records.end() ? 0 : it->second.calls;
}

int64_t standin_arg(const char* name, int32_t index) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.records.find(name);
  // An unknown name or an index outside 0 to 6 gives 0, the same as a recorded zero; standin_calls
  // tells them apart for a name.
  return it == s.records.end() || index < 0 || index > 6 ? 0 : it->second.args[index];
}

void standin_joystick(const int32_t values[7]) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::memcpy(s.joystick, values, sizeof s.joystick);
}

void standin_record(const uint8_t* pattern, uint32_t length) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.pattern.assign(pattern, pattern + length);
}

uint32_t standin_played(uint8_t* out, uint32_t room) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The copy is cut to the room but the full size is returned: with 400 bytes played and room for
  // 100, 100 are copied and 400 is the answer. With no room, out is not touched.
  const size_t n = s.played.size() < room ? s.played.size() : room;
  if (n > 0) std::memcpy(out, s.played.data(), n);
  return static_cast<uint32_t>(s.played.size());
}

void standin_quiet(int32_t on) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.quiet = on != 0;
}

const char* standin_opened(void) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.opened.c_str();
}

// The procedures.

int32_t PORTCALL JOYX(void) { return call("JOYX"); }
int32_t PORTCALL JOYY(void) { return call("JOYY"); }
int32_t PORTCALL JOYZ(void) { return call("JOYZ"); }
int32_t PORTCALL JOYR(void) { return call("JOYR"); }
int32_t PORTCALL JOYU(void) { return call("JOYU"); }
int32_t PORTCALL JOYV(void) { return call("JOYV"); }
int32_t PORTCALL JOYBUTTON(void) { return call("JOYBUTTON"); }

int32_t PORTCALL JOYSTICK(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e,
                          int32_t* f, int32_t* g) {
  int32_t* out[7] = {a, b, c, d, e, f, g};
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // All seven pointers must be valid. The values are written whatever result is scripted, even a
    // failing one.
    for (int i = 0; i < 7; ++i) *out[i] = s.joystick[i];
  }
  return call("JOYSTICK");
}

int32_t PORTCALL INPORT(uint16_t address) { return call("INPORT", {address}); }
int32_t PORTCALL OUTPORT(uint16_t address, uint8_t value) {
  return call("OUTPORT", {address, value});
}

int32_t PORTCALL OPENCOM(const char* line) {
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.opened = line;
  }
  return call("OPENCOM");
}
int32_t PORTCALL CLOSECOM(void) { return call("CLOSECOM"); }
int32_t PORTCALL READBYTE(void) { return call("READBYTE"); }
int32_t PORTCALL SENDBYTE(uint16_t value) { return call("SENDBYTE", {value}); }
int32_t PORTCALL RTS(int32_t on) { return call("RTS", {on}); }
int32_t PORTCALL TXD(int32_t on) { return call("TXD", {on}); }
int32_t PORTCALL DTR(int32_t on) { return call("DTR", {on}); }
// The 16-bit readings return the low 16 bits of their script.
uint16_t PORTCALL DSR(void) { return static_cast<uint16_t>(call("DSR")); }
uint16_t PORTCALL CTS(void) { return static_cast<uint16_t>(call("CTS")); }
uint16_t PORTCALL RI(void) { return static_cast<uint16_t>(call("RI")); }
uint16_t PORTCALL DCD(void) { return static_cast<uint16_t>(call("DCD")); }
int32_t PORTCALL TIMEOUT(int32_t timeout) { return call("TIMEOUT", {timeout}); }

int32_t PORTCALL SOUNDIS(void) { return call("SOUNDIS"); }
int32_t PORTCALL SOUNDBUSY(void) { return call("SOUNDBUSY"); }
int32_t PORTCALL SOUNDCAPIN(void) { return call("SOUNDCAPIN"); }
int32_t PORTCALL SOUNDCAPOUT(void) { return call("SOUNDCAPOUT"); }
int32_t PORTCALL SOUNDGETRATE(void) { return call("SOUNDGETRATE"); }
int32_t PORTCALL SOUNDSETRATE(int32_t rate) { return call("SOUNDSETRATE", {rate}); }
int32_t PORTCALL SOUNDGETBYTES(void) { return call("SOUNDGETBYTES"); }
int32_t PORTCALL SOUNDSETBYTES(int32_t width) { return call("SOUNDSETBYTES", {width}); }

int32_t PORTCALL SOUNDIN(void* buffer, uint32_t count) {
  const int64_t n = bytes(count);
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t k = 0; k < (s.quiet ? 0 : n); ++k) {
      // A pattern of 1, 2, 3 fills the buffer with 1, 2, 3, 1 and so on. Testing for an empty
      // pattern first also avoids a remainder by zero.
      out[k] = s.pattern.empty() ? static_cast<uint8_t>(k & 0xFF)
                                 : s.pattern[static_cast<size_t>(k) % s.pattern.size()];
    }
  }
  return call("SOUNDIN", {reinterpret_cast<intptr_t>(buffer), count});
}

int32_t PORTCALL SOUNDOUT(void* buffer, uint32_t count) {
  const int64_t n = bytes(count);
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto* in = static_cast<const uint8_t*>(buffer);
    // The bytes are copied because the caller may reuse its buffer after the call. Each call
    // replaces what the one before it left.
    s.played.assign(in, in + n);
  }
  return call("SOUNDOUT", {reinterpret_cast<intptr_t>(buffer), count});
}

int32_t PORTCALL DELAY(int32_t wait) { return call("DELAY", {wait}); }
int32_t PORTCALL DELAYUS(uint32_t wait) { return call("DELAYUS", {wait}); }
int32_t PORTCALL TIMEINIT(void) { return call("TIMEINIT"); }
uint32_t PORTCALL TIMEREAD(void) { return static_cast<uint32_t>(call("TIMEREAD")); }
int32_t PORTCALL TIMEINITUS(void) { return call("TIMEINITUS"); }
uint32_t PORTCALL TIMEREADUS(void) { return static_cast<uint32_t>(call("TIMEREADUS")); }
int32_t PORTCALL REALTIME(uint16_t on) { return call("REALTIME", {on}); }
