// The front's answer and reason, word for word, for each outcome of each hook, through the
// scripted port library (scripted.cpp), loaded by the path QUORLEN_SCRIPTED_LIBRARY names.
// One table of cases: what the hooks are scripted to answer, the calls a program makes, what
// the last of them answers, and every reason line said meanwhile, in order. A few cases of
// their own for what a table cannot say: waits bounded by the time-out, a close that wakes a
// read, what the player thread says later. The I/O port map is made once a process: the
// situation IoPortsAbsent runs in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contract/procedures.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled in by Environment::SetUp through dlopen. Both control and call look names up in it, so
// neither may run before SetUp has.
void* library = nullptr;

// F is the whole function pointer type, spelled out by the caller. dlsym gives back an untyped
// address, so a signature that disagrees with the library's still compiles and goes wrong at run
// time.
template <class F>
F control(const char* name) {
  void* f = dlsym(library, name);
  if (f == nullptr) {
    ADD_FAILURE() << name << ": not in the scripted library";
    // ADD_FAILURE records the failure and carries on, and a null pointer returned here would be
    // called at once by the helpers below.
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

// P carries both the exported name and the function type, so one type argument picks a procedure.
// The arguments are taken by value, which turns a string literal into a const char*, and are
// converted to the procedure's own parameter types when the pointer is called.
template <class P, class... A>
auto call(A... arguments) {
  void* f = dlsym(library, P::name);
  if (f == nullptr) std::abort();
  return reinterpret_cast<typename P::type>(f)(arguments...);
}

// Crosses into the library as a plain int, so the numbers must stay those that scripted_answer
// expects.
enum Kind { kOk = 0, kAbsent = 1, kTimedout = 2, kGone = 3, kFailed = 4 };

// `step` and `code` come back in the reason: "opening" with 13 is said as "opening: E13". What
// `number` means depends on the hook: the baud rate set for serial.open, the bytes left for
// serial.unsent, the samples delivered for sound.record, the axis value for joystick.read.
void answer(const char* hook, Kind kind, const char* step = "", long code = 0, long number = 0) {
  control<void (*)(const char*, int, const char*, long, long)>("scripted_answer")(hook, kind, step, code, number);
}
void reset() { control<void (*)()>("scripted_reset")(); }
int calls(const char* hook) { return control<int (*)(const char*)>("scripted_calls")(hook); }
void hint(const char* text) { control<void (*)(const char*)>("scripted_hint")(text); }
void inputs(unsigned bits) { control<void (*)(unsigned)>("scripted_inputs")(bits); }
void incoming(const std::string& bytes) {
  control<void (*)(const uint8_t*, size_t)>("scripted_incoming")(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                 bytes.size());
}

// Splits the library's text at each newline, so "a\nb\n" gives {"a", "b"}. Characters after the
// last newline are not returned, and an empty text gives an empty list, which is how the tests see
// that nothing was said.
std::vector<std::string> said() {
  char text[16384];
  control<void (*)(char*, size_t)>("scripted_said")(text, sizeof text);
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  return lines;
}

double secondssince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* path = std::getenv("QUORLEN_SCRIPTED_LIBRARY");
    // A fatal failure in an environment's SetUp keeps GoogleTest from running the tests, so none
    // of them meets a null library.
    ASSERT_NE(nullptr, path) << "QUORLEN_SCRIPTED_LIBRARY names no library";
    // RTLD_NOW resolves every symbol at load, so a library with an undefined one fails here with
    // dlerror's text and not in the middle of a test.
    library = dlopen(path, RTLD_NOW);
    ASSERT_NE(nullptr, library) << dlerror();
  }
};
// Registered while statics are initialised, before the tests are run. GoogleTest takes ownership
// of the object, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// The 9600 matters: the case of a changed rate expects "the driver set 115200 baud, not 9600".
int32_t opened() { return call<port::OPENCOM>("COM1:9600,N,8,1"); }

// Gathered bytes go out on the next procedure's thread or on the gathering's own, whichever
// comes first (on a slow machine, the gathering's): waited for past the time-out in force.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

constexpr const char* kLine = "COM1 (scripted1)";
std::string line(const std::string& rest) { return std::string(kLine) + ": " + rest; }
const std::string kGoneLine = line("the line is gone (unplugged?); OPENCOM opens it again");

// Both functions run inside the loop at the end of the test, `script` first. `said` is compared as
// a whole, so an empty list demands silence and one line too many fails the case.
struct Case {
  const char* name;
  std::function<void()> script;  // the hooks' answers, before the calls
  std::function<long()> calls;   // what the program does; the last call's answer
  long answer;
  std::vector<std::string> said;
};

TEST(Scripted, EachOutcomeOfEachHookGetsItsAnswerAndReason) {
  const Case cases[] = {
      // --- The serial line ---
      {"an open that fails", [] { answer("serial.open", kFailed, "opening", 13); },
       [] { return call<port::OPENCOM>("COM1"); }, 0, {line("opening: E13")}},
      {"an open that fails, with the system's hint",
       [] {
         answer("serial.open", kFailed, "opening", 13);
         hint("fix it");
       },
       [] { return call<port::OPENCOM>("COM1"); }, 0, {line("opening: E13: fix it")}},
      {"an open of a device that is not there", [] { answer("serial.open", kAbsent, "no such line"); },
       [] { return call<port::OPENCOM>("COM1"); }, 0, {line("no such line")}},
      {"an open at a rate the driver changed", [] { answer("serial.open", kOk, "", 0, 115200); },
       [] { return opened(); }, 1, {line("the driver set 115200 baud, not 9600")}},
      {"a read that fails", [] { answer("serial.read", kFailed, "reading", 5); },
       [] { return opened() == 1 ? call<port::READBYTE>() : 99; }, -1, {line("reading: E5")}},
      {"a read that finds the line gone, said once",
       [] { answer("serial.read", kGone); },
       [] {
         // The first READBYTE meets the scripted loss; the second and the SENDBYTE come after it.
         // The single expected line shows that the reason is not repeated, and the 0 is SENDBYTE's
         // answer on a line already lost.
         opened();
         call<port::READBYTE>();
         call<port::READBYTE>();
         return call<port::SENDBYTE>(uint16_t{1});
       },
       0, {kGoneLine}},
      {"the bytes given, read in order", [] { incoming("ab"); },
       [] {
         opened();
         return call<port::READBYTE>() * 1000 + call<port::READBYTE>();
       },
       'a' * 1000 + 'b', {}},
      {"a write that stalls past the time-out",
       [] {
         call<port::TIMEOUT>(50);
         // The lone byte's write at once, then the gathered byte's within the time-out.
         answer("serial.write", kTimedout, "", 0, 0);
         // The second refusal is what loses the byte. The later case that queues a single refusal
         // has its second write taken, and there nothing is said.
         answer("serial.write", kTimedout, "", 0, 0);
       },
       [] {
         opened();
         call<port::SENDBYTE>(uint16_t{0x41});
         call<port::TIMEREAD>();  // a procedure: the gathered byte goes first
         settle();
         // A fixed answer, because this case is judged by its reason line alone.
         return 1;
       },
       1, {line("1 bytes not sent within the time-out (50 ms): dropped")}},
      {"a write that fails", [] { answer("serial.write", kFailed, "writing", 6); },
       [] {
         opened();
         call<port::SENDBYTE>(uint16_t{0x41});
         call<port::TIMEREAD>();
         settle();
         return 1;
       },
       1, {line("writing: E6")}},
      {"a write that finds the line gone", [] { answer("serial.write", kGone); },
       [] {
         opened();
         call<port::SENDBYTE>(uint16_t{0x41});
         call<port::TIMEREAD>();
         // Gives the first byte's write time to find the loss, so that the second SENDBYTE is
         // asked of a line already known to be gone.
         settle();
         return call<port::SENDBYTE>(uint16_t{0x42});
       },
       0, {kGoneLine}},
      {"an output line that fails", [] { answer("serial.setoutput", kFailed, "RTS", 1); },
       [] {
         opened();
         return call<port::RTS>(1);
       },
       0, {line("RTS: E1")}},
      {"the input lines that find the line gone", [] { answer("serial.inputs", kGone); },
       [] {
         opened();
         return call<port::CTS>();
       },
       0, {kGoneLine}},
      {"the input lines as the device has them", [] { inputs(1 | 8); },
       [] {
         opened();
         // Packs the four lines into decimal digits in the order CTS, DSR, RI, DCD. The scripted
         // bits 1 and 8 raise the first and the last, hence 1001.
         return call<port::CTS>() * 1000 + call<port::DSR>() * 100 + call<port::RI>() * 10 + call<port::DCD>();
       },
       1001, {}},
      {"a lone byte the system does not take at once stays gathered, and goes",
       [] {
         call<port::TIMEOUT>(50);
         answer("serial.write", kTimedout, "", 0, 0);
       },
       [] {
         opened();
         const int32_t gathered = call<port::SENDBYTE>(uint16_t{0x41});
         call<port::TIMEREAD>();
         settle();
         // SENDBYTE's 1 times ten plus two writes makes 12; 11 would mean the refused byte was not
         // tried again.
         return gathered * 10 + calls("serial.write");  // written once refused, once taken
       },
       12, {}},
      {"bytes the system keeps past the time-out at close",
       [] {
         call<port::TIMEOUT>(50);
         answer("serial.unsent", kOk, "", 0, 7);
       },
       [] {
         opened();
         // The close still answers 1 although 7 bytes are lost; the loss shows in the reason
         // alone.
         return call<port::CLOSECOM>();
       },
       1, {line("CLOSECOM: 7 bytes not sent within the time-out (50 ms): dropped")}},
      // --- The joystick ---
      {"a stick that fails", [] { answer("joystick.read", kFailed, "opening", 2); },
       [] { return call<port::JOYX>(); }, 32767,
       {"joystick scripted stick: opening: E2; the axes read 32767, the buttons 0"}},
      {"a stick that is not there", [] { answer("joystick.read", kAbsent, "not plugged in"); },
       [] { return call<port::JOYBUTTON>(); }, 0,
       {"joystick scripted stick: not plugged in; the axes read 32767, the buttons 0"}},
      {"a stick's axes", [] { answer("joystick.read", kOk, "", 0, 1234); }, [] { return call<port::JOYV>(); },
       1234, {}},
      // --- I/O ports ---
      {"a port whose read fails reads the empty bus", [] { answer("ioports.in", kFailed, "reading", 5); },
       [] { return call<port::INPORT>(uint16_t{0x300}); }, 255, {}},
      {"a port whose write fails keeps its value",
       [] { answer("ioports.out", kFailed, "writing", 5); },
       [] {
         call<port::OUTPORT>(uint16_t{0x301}, uint8_t{7});
         // The refused 7 must not show up here: the port still reads 0, and no reason is said for
         // the failed write.
         return call<port::INPORT>(uint16_t{0x301});
       },
       0, {}},
      // --- Timing ---
      {"real-time priority refused", [] { answer("timing.realtime", kFailed, "SCHED_FIFO refused", 1); },
       [] { return call<port::REALTIME>(1); }, 0, {"real-time: SCHED_FIFO refused: E1"}},
      // --- Sound ---
      {"a sound device that does not open", [] { answer("sound.probe", kFailed, "opening", 2); },
       [] { return call<port::SOUNDIS>(); }, 0, {"sound: scripted sound: opening: E2"}},
      {"a recording that fails",
       [] { answer("sound.record", kFailed, "recording", 3); },
       [] {
         // Ten bytes hold ten samples at one byte a sample; a wider sample would need a larger
         // buffer. The contents are not examined, just the count, which is the full 10 even though
         // the recording failed.
         uint8_t samples[10];
         return call<port::SOUNDIN>(static_cast<void*>(samples), 10u);
       },
       10, {"sound: scripted sound: recording: E3; SOUNDIN records silence"}},
      {"a recording that stops short",
       [] { answer("sound.record", kOk, "", 0, 3); },
       [] {
         uint8_t samples[10];
         return call<port::SOUNDIN>(static_cast<void*>(samples), 10u);
       },
       10, {"sound: scripted sound: SOUNDIN got 3 of 10 samples: the device delivered nothing more (a capture "
            "source switched off or not connected?); the rest is silence"}},
  };
  for (const Case& c : cases) {
    // Clears what the case before left behind. The case that counts serial.write calls depends on
    // starting from zero.
    reset();
    c.script();
    // The calls must run before said() is asked, since they are what produces the lines. EXPECT,
    // unlike ASSERT, lets the remaining cases run after a mismatch.
    EXPECT_EQ(c.answer, c.calls()) << c.name;
    EXPECT_EQ(c.said, said()) << c.name;
    // Closing comes after the comparison, so whatever the close says is not counted against the
    // case. The time-out goes back to 1000 last, because some scripts shorten it to 50.
    call<port::CLOSECOM>();
    call<port::TIMEOUT>(1000);
  }
}

TEST(Scripted, AReadWaitsForItsTimeOutAndNoLonger) {
  reset();
  ASSERT_EQ(1, opened());
  ASSERT_EQ(150, call<port::TIMEOUT>(150));
  const auto start = Clock::now();
  EXPECT_EQ(-1, call<port::READBYTE>());
  const double waited = secondssince(start);
  // The lower bound leaves 10 ms of slack under the 150 ms asked for. The upper one tolerates a
  // slow machine, yet still fails a read that sat out the usual 1000 ms.
  EXPECT_GE(waited, 0.14);
  EXPECT_LT(waited, 1.0);
  EXPECT_TRUE(said().empty()) << "a time-out is no failure";
  call<port::CLOSECOM>();
  call<port::TIMEOUT>(1000);
}

TEST(Scripted, ACloseOnAnotherThreadEndsAWaitingRead) {
  reset();
  ASSERT_EQ(1, opened());
  // Ten seconds is far beyond the one-second bound below, so a read that ends in time was ended by
  // the close and not by its own time-out.
  ASSERT_EQ(10000, call<port::TIMEOUT>(10000));
  double waited = 0;
  std::thread reader([&] {
    const auto start = Clock::now();
    EXPECT_EQ(-1, call<port::READBYTE>());
    waited = secondssince(start);
  });
  // Lets the reader get into READBYTE before the close. This pause is part of `waited`, which
  // should come to about 0.1 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1, call<port::CLOSECOM>());
  // `waited` is a plain double written by the reader thread; the join is what makes reading it
  // afterwards free of a data race.
  reader.join();
  EXPECT_LT(waited, 1.0);
  call<port::TIMEOUT>(1000);
}

// The player thread says what fails when it plays, after SOUNDOUT has queued the samples.
TEST(Scripted, WhatFailsWhilePlayingIsSaidByThePlayer) {
  struct Later {
    const char* hook;
    const char* line;
  };
  const Later cases[] = {
      {"sound.open", "sound: scripted sound: opening: E4; the samples are dropped"},
      {"sound.play", "sound: scripted sound: opening: E4"},
  };
  for (const Later& c : cases) {
    reset();
    answer(c.hook, kFailed, "opening", 4);
    uint8_t samples[100] = {};
    // The full count is answered although the hook will fail, so the failure has to be looked for
    // in the reasons.
    EXPECT_EQ(100, call<port::SOUNDOUT>(static_cast<void*>(samples), 100u)) << c.hook;
    std::vector<std::string> lines;
    const auto start = Clock::now();
    // Polls because the line arrives from another thread at no fixed moment, and gives up after 5
    // s; the comparison below then fails on an empty list.
    while (lines.empty() && secondssince(start) < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = said();
    }
    EXPECT_EQ(std::vector<std::string>{c.line}, lines) << c.hook;
    // Lets the player finish before the next round resets the script under it. The deadline keeps
    // a player that stays busy from hanging the test.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (call<port::SOUNDBUSY>() != 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Situation IoPortsAbsent (a process of its own): the backend has no way to the ports.
TEST(IoPortsAbsent, EveryAddressReadsTheEmptyBusWithTheBackendsReason) {
  reset();
  // Has to come before the first port call of the process, since the map made then is kept.
  answer("ioports.spaces", kAbsent, "no way to them here");
  EXPECT_EQ(255, call<port::INPORT>(uint16_t{0x378}));
  call<port::OUTPORT>(uint16_t{0x378}, uint8_t{1});
  // Still 255 and not the 1 just written. The three port calls together leave a single reason
  // line.
  EXPECT_EQ(255, call<port::INPORT>(uint16_t{0x378}));
  EXPECT_EQ(std::vector<std::string>{"I/O ports: no way to them here; INPORT reads 255, OUTPORT does nothing"}, said());
}

}  // namespace
