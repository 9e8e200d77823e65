// A port library whose backend answers from a script the test writes: the front over hooks
// that do what they are told, so that every failure path of the front (each outcome of each
// hook, a line gone mid-transfer, a hook that waits until its deadline) is reached and its
// answer and reason line checked word for word, without a device. Built as a port library like
// ours (libport.so), with the control functions below besides the contract's procedures.
//
// A hook's script is a queue of answers; a hook with none answers as a working device does:
// the serial line open and everything written to it taken, reads waiting until their deadline
// (or the line's wake) for bytes the test gives, the stick centred, one port space in memory,
// sound played at once and recorded whole. The system's text for code N is "E<N>", and a hint
// is given where the test asked for one. The reasons the front says are kept for the test.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "portlibs/front/backend.h"
#include "portlibs/front/front.h"
#include "portlibs/front/reasons.h"

#define SCRIPTED_API extern "C" __attribute__((visibility("default")))

namespace front {
struct Line {};
struct Player {};
}  // namespace front

namespace {

using front::Line;
using front::Nanoseconds;
using front::Outcome;

struct Answer {
  Outcome outcome;
  std::string step;      // kept here: the outcome points at it
  long number = 0;       // a hook's number: a rate, bytes taken, samples recorded, spaces
};

std::mutex lock;
std::condition_variable changed;
std::map<std::string, std::deque<Answer>> script;  // by hook name ("serial.read")
std::map<std::string, int> calls;
std::deque<uint8_t> incoming;                      // bytes the line's reads deliver
bool woken = false;
unsigned inputbits = 0;
std::vector<std::string> reasons;
std::string hint;                                  // the hint given for every outcome
Line theline;
front::Player theplayer;

// The next answer scripted for `hook`, into *a; false when there is none. The caller holds
// the lock.
bool next(const char* hook, Answer* a) {
  ++calls[hook];
  auto found = script.find(hook);
  if (found == script.end() || found->second.empty()) return false;
  *a = found->second.front();
  found->second.pop_front();
  a->outcome.step = nullptr;  // set by the caller from its own copy
  return true;
}

// The answer scripted for `hook` into *o (its step's text kept per thread) and *number;
// false when there is none.
bool scripted(const char* hook, Outcome* o, long* number = nullptr) {
  static thread_local std::string keep;
  std::lock_guard<std::mutex> hold(lock);
  Answer a;
  if (!next(hook, &a)) return false;
  keep = a.step;
  a.outcome.step = keep.c_str();
  *o = a.outcome;
  if (number != nullptr) *number = a.number;
  return true;
}

// The scripted answer of `hook`, or `otherwise`.
Outcome answer(const char* hook, Outcome otherwise, long* number = nullptr) {
  Outcome o = otherwise;
  scripted(hook, &o, number);
  return o;
}

// --- Serial ---

const char* device(int port) {
  static char names[front::kHighestCom + 1][16];
  std::snprintf(names[port], sizeof names[port], "scripted%d", port);
  return names[port];
}

Outcome open(const front::Description&, const char*, Line** line, uint32_t* rate) {
  long number = 0;
  const Outcome o = answer("serial.open", front::succeeded(), &number);
  {
    std::lock_guard<std::mutex> hold(lock);
    woken = false;
  }
  *line = &theline;
  *rate = static_cast<uint32_t>(number);
  return o;
}

void wake(Line*) {
  std::lock_guard<std::mutex> hold(lock);
  woken = true;
  changed.notify_all();
}

// A scripted answer at once; else the bytes given, waiting for them until the deadline.
Outcome read(Line*, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline) {
  *got = 0;
  Outcome o;
  if (scripted("serial.read", &o)) return o;
  std::unique_lock<std::mutex> hold(lock);
  while (incoming.empty() && !woken) {
    const Nanoseconds left = deadline - front::now();
    if (left <= 0) return front::timedout();
    changed.wait_for(hold, std::chrono::nanoseconds(left));
  }
  while (*got < room && !incoming.empty()) {
    into[(*got)++] = incoming.front();
    incoming.pop_front();
  }
  return *got > 0 ? front::succeeded() : front::timedout();
}

// Takes all, or as many bytes as the answer's number (then the answer's outcome), waiting
// until the deadline first when the answer is timedout.
Outcome write(Line*, const uint8_t*, size_t n, size_t* put, Nanoseconds deadline) {
  long number = -1;
  const Outcome o = answer("serial.write", front::succeeded(), &number);
  *put = number < 0 ? n : static_cast<size_t>(number) < n ? static_cast<size_t>(number) : n;
  if (o.kind == Outcome::Kind::timedout) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::nanoseconds(deadline - front::now()), [] { return woken; });
  }
  return o;
}

Outcome setoutput(Line*, front::Output, bool) { return answer("serial.setoutput", front::succeeded()); }

Outcome inputs(Line*, unsigned* bits) {
  const Outcome o = answer("serial.inputs", front::succeeded());
  std::lock_guard<std::mutex> hold(lock);
  *bits = inputbits;
  return o;
}

Outcome unsent(Line*, size_t* bytes) {
  long number = 0;
  const Outcome o = answer("serial.unsent", front::succeeded(), &number);
  *bytes = static_cast<size_t>(number);
  if (ok(o) && number > 0) {
    // The same count until the test says otherwise: a line that never drains.
    std::lock_guard<std::mutex> hold(lock);
    Answer again;
    again.number = number;
    script["serial.unsent"].push_front(again);
  }
  return o;
}

constexpr front::SerialHooks kSerial = front::complete([] {
  front::SerialHooks h{};
  h.device = device;
  h.open = open;
  h.read = read;
  h.write = write;
  h.setoutput = setoutput;
  h.inputs = inputs;
  h.unsent = unsent;
  h.wake = wake;
  return h;
}());

// --- Joystick ---

Outcome readstick(front::Reading* reading) {
  long number = 0;
  const Outcome o = answer("joystick.read", front::succeeded(), &number);
  reading->scale = front::Reading::Scale::unsigned16;
  for (int32_t& axis : reading->axes) axis = static_cast<int32_t>(number != 0 ? number : 32767);
  reading->buttons = 0;
  return o;
}

const char* stickdevice() { return "scripted stick"; }

constexpr front::JoystickHooks kJoystick = front::complete(front::JoystickHooks{readstick, stickdevice});

// --- I/O ports: one space in memory, each access's answer scriptable ---

uint8_t memory[65536];

Outcome in(const front::IoPortSpace&, uint16_t address, uint8_t* value) {
  *value = memory[address];
  return answer("ioports.in", front::succeeded());
}

Outcome out(const front::IoPortSpace&, uint16_t address, uint8_t value) {
  const Outcome o = answer("ioports.out", front::succeeded());
  if (ok(o)) memory[address] = value;
  return o;
}

// One space, or none with the scripted answer as the reason.
Outcome spaces(front::IoPortSpace* spaces, int room, int* count) {
  const Outcome o = answer("ioports.spaces", front::succeeded());
  *count = 0;
  if (!ok(o) || room < 1) return o;
  spaces[0] = front::IoPortSpace{0, 0xFFFF, in, out, "scripted ports", nullptr};
  *count = 1;
  return o;
}

constexpr front::IoPortHooks kIoPorts = front::complete(front::IoPortHooks{spaces});

// --- Timing: the C++ clock; real-time priority scriptable ---

Outcome realtime(bool) { return answer("timing.realtime", front::succeeded()); }

constexpr front::TimingHooks kTiming = front::complete(front::TimingHooks{nullptr, nullptr, 100000, realtime});

// --- Sound, through the front's queue ---

const char* sounddevice() { return "scripted sound"; }
Outcome probe(front::Format) { return answer("sound.probe", front::succeeded()); }

Outcome record(front::Format, void*, size_t count, size_t* got) {
  long number = -1;
  const Outcome o = answer("sound.record", front::succeeded(), &number);
  *got = number < 0 ? count : static_cast<size_t>(number);
  return o;
}

Outcome openplayer(front::Format, front::Player** player) {
  *player = &theplayer;
  return answer("sound.open", front::succeeded());
}

Outcome play(front::Player*, const uint8_t*, size_t) { return answer("sound.play", front::succeeded()); }
bool finish(front::Player*, Nanoseconds, bool (*)()) { return true; }
void closeplayer(front::Player*, bool) { answer("sound.close", front::succeeded()); }

constexpr front::SoundHooks kSound = front::complete([] {
  front::SoundHooks h{};
  h.device = sounddevice;
  h.probe = probe;
  h.record = record;
  h.open = openplayer;
  h.play = play;
  h.finish = finish;
  h.close = closeplayer;
  return h;
}());

// --- The system's words ---

void errortext(long code, char* text, size_t size) { std::snprintf(text, size, "E%ld", code); }

void hintof(front::Family, const char*, const Outcome&, char* text, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  std::snprintf(text, size, "%s", hint.c_str());
}

constexpr front::SystemHooks kSystem = front::complete(front::SystemHooks{errortext, hintof, nullptr});

void keep(const char* line) {
  std::lock_guard<std::mutex> hold(lock);
  reasons.emplace_back(line);
}

const bool kSinkSet = (front::setreasonsink(keep), true);

}  // namespace

namespace front {
extern const Backend kBackend = {"scripted", &kSerial, nullptr, &kJoystick, &kIoPorts, &kTiming, &kSound, &kSystem};
}  // namespace front

// --- The test's controls ---

// Queues an answer for `hook` ("serial.read", ...): its outcome (kind 0 ok, 1 absent,
// 2 timedout, 3 gone, 4 failed), the step and the system's code, and the hook's number.
SCRIPTED_API void scripted_answer(const char* hook, int kind, const char* step, long code, long number) {
  Answer a;
  a.outcome.kind = static_cast<Outcome::Kind>(kind);
  a.outcome.code = code;
  a.step = step != nullptr ? step : "";
  a.number = number;
  std::lock_guard<std::mutex> hold(lock);
  script[hook].push_back(a);
}

// Bytes the line's reads deliver, in order.
SCRIPTED_API void scripted_incoming(const uint8_t* bytes, size_t n) {
  std::lock_guard<std::mutex> hold(lock);
  incoming.insert(incoming.end(), bytes, bytes + n);
  changed.notify_all();
}

SCRIPTED_API void scripted_inputs(unsigned bits) {
  std::lock_guard<std::mutex> hold(lock);
  inputbits = bits;
}

SCRIPTED_API void scripted_hint(const char* text) {
  std::lock_guard<std::mutex> hold(lock);
  hint = text;
}

// How often `hook` was called since the last reset.
SCRIPTED_API int scripted_calls(const char* hook) {
  std::lock_guard<std::mutex> hold(lock);
  return calls[hook];
}

// The reason lines said since the last call, each ended by a newline, into `text`.
SCRIPTED_API void scripted_said(char* text, size_t size) {
  std::string all;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& r : reasons) all += r + "\n";
    reasons.clear();
  }
  std::snprintf(text, size, "%s", all.c_str());
}

// Everything scripted and counted forgotten, and the causes said so far too (each is said
// again): a case starts from here.
SCRIPTED_API void scripted_reset() {
  {
    std::lock_guard<std::mutex> hold(lock);
    script.clear();
    calls.clear();
    incoming.clear();
    reasons.clear();
    inputbits = 0;
    hint.clear();
    woken = false;
  }
  front::resetreasons(true);
}
