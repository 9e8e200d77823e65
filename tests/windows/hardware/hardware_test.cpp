// The hardware port.dll on its own: timing, the I/O ports, the missing joystick, bad input
// of every family, and the reasons a fresh process writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "tests/windows/hardware/port.h"

namespace porttest {
namespace {

int64_t microsecondsnow() {
  LARGE_INTEGER now;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return now.QuadPart / frequency.QuadPart * 1000000 +
         now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

TEST(Timing, CountersCountFromTheirStart) {
  call<port::TIMEINIT>();
  call<port::TIMEINITUS>();
  call<port::DELAY>(50);
  const uint32_t ms = call<port::TIMEREAD>();
  const uint32_t us = call<port::TIMEREADUS>();
  EXPECT_GE(ms, 50u);
  EXPECT_GE(us, 50000u);
  EXPECT_GE(us / 1000 + 1, ms);  // read later, so not behind
  call<port::TIMEINIT>();
  call<port::TIMEINITUS>();
  EXPECT_LT(call<port::TIMEREAD>(), ms);
  EXPECT_LT(call<port::TIMEREADUS>(), us);
}

TEST(Timing, DelaysNeverEndEarly) {
  for (uint32_t us : {1u, 50u, 999u, 2500u, 20000u}) {
    const int64_t start = microsecondsnow();
    call<port::DELAYUS>(us);
    EXPECT_GE(microsecondsnow() - start, static_cast<int64_t>(us)) << "DELAYUS(" << us << ")";
  }
  for (int32_t ms : {1, 15}) {
    const int64_t start = microsecondsnow();
    call<port::DELAY>(ms);
    EXPECT_GE(microsecondsnow() - start, int64_t{ms} * 1000) << "DELAY(" << ms << ")";
  }
  // Nothing to wait for: each returns.
  call<port::DELAY>(0);
  call<port::DELAY>(-5);
  call<port::DELAY>(INT32_MIN);
  call<port::DELAYUS>(0u);
}

// Each thread's wait timer goes with the thread. Windows hands out the lowest free handle
// values, so handles left open push the highest of 150 new ones up.
TEST(Timing, WaitsLeaveNoHandleBehind) {
  auto waiters = [] {
    for (int k = 0; k < 100; ++k) std::thread([] { call<port::DELAY>(1); }).join();
  };
  auto highest = [] {
    HANDLE events[150];
    uintptr_t top = 0;
    for (HANDLE& h : events) {
      h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      top = std::max(top, reinterpret_cast<uintptr_t>(h));
    }
    for (HANDLE h : events) CloseHandle(h);
    return top;
  };
  waiters();
  const uintptr_t before = highest();
  waiters();
  EXPECT_LT(highest(), before + 4 * 20);  // 100 timers left open: 400 further up
}

TEST(Timing, RealtimeRaisesTheCallingThreadAndRestoresIt) {
  std::thread([] {
    HANDLE self = GetCurrentThread();
    ASSERT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(call<port::REALTIME>(uint16_t{1}), 1);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(call<port::REALTIME>(uint16_t{1}), 1);  // twice: still restores the first
    call<port::REALTIME>(uint16_t{0});
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
    call<port::REALTIME>(uint16_t{0});
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
  }).join();
}

TEST(IoPorts, ReadAsAnEmptyBusAndIgnoreWrites) {
  for (uint16_t address : {uint16_t{0}, uint16_t{0x278}, uint16_t{0x378}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(call<port::INPORT>(address), 255) << address;
    call<port::OUTPORT>(address, uint8_t{0x5A});
    EXPECT_EQ(call<port::INPORT>(address), 255) << address;
  }
}

TEST(Joystick, NoneReadsAtRest) {
  EXPECT_EQ(call<port::JOYX>(), 32767);
  EXPECT_EQ(call<port::JOYY>(), 32767);
  EXPECT_EQ(call<port::JOYZ>(), 32767);
  EXPECT_EQ(call<port::JOYR>(), 32767);
  EXPECT_EQ(call<port::JOYU>(), 32767);
  EXPECT_EQ(call<port::JOYV>(), 32767);
  EXPECT_EQ(call<port::JOYBUTTON>(), 0);
  int32_t v[7] = {-1, -1, -1, -1, -1, -1, -1};
  call<port::JOYSTICK>(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k], 32767) << k;
  EXPECT_EQ(v[6], 0);
  call<port::JOYSTICK>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(BadInput, DescriptionsThatDoNotParseOpenNothing) {
  std::string overlong = "COM1:9600,N,8,1";
  overlong.append(300, ' ');
  char unterminated[400];
  std::memset(unterminated, '1', sizeof unterminated);
  std::memcpy(unterminated, "COM", 3);
  const char* const refused[] = {
      nullptr, "", "COM", "COM0", "COM256", "COM1000", "COM-1", "COM1:", "COM1:0,N,8,1",
      "COM1:4000001,N,8,1", "COM1:9600,X,8,1", "COM1:9600,N,4,1", "COM1:9600,N,9,1",
      "COM1:9600,N,8,3", "COM1:9600,N,8,1.6", "COM1:9600,N,8", "LPT1", "COM1 ",
      overlong.c_str(),
  };
  for (const char* description : refused) {
    EXPECT_EQ(call<port::OPENCOM>(description), 0) << (description ? description : "(null)");
  }
  // Only the first 256 bytes are read; nothing past the array.
  EXPECT_EQ(call<port::OPENCOM>(static_cast<const char*>(unterminated)), 0);
  EXPECT_EQ(call<port::CLOSECOM>(), 0);  // none of them opened a line
}

TEST(BadInput, PortsThatDoNotOpen) {
  char file[MAX_PATH];
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  GetTempFileNameA(folder, "qrl", 0, file);  // a regular file
  // A path for the grammar starts with a backslash.
  const std::string plain = std::string("\\\\?\\") + file;
  const std::string path = plain + ":9600,N,8,1";
  const char* const refused[] = {"COM200", "COM255:9600,N,8,1", "\\\\.\\COM200",
                                 "\\\\.\\NUL", path.c_str(), plain.c_str()};
  for (const char* description : refused) {
    EXPECT_EQ(call<port::OPENCOM>(description), 0) << description;
    EXPECT_EQ(call<port::CLOSECOM>(), 0) << description;
  }
  DeleteFileA(file);
}

TEST(BadInput, CallsWithNoLineOpen) {
  EXPECT_EQ(call<port::CLOSECOM>(), 0);
  EXPECT_EQ(call<port::READBYTE>(), -1);
  EXPECT_EQ(call<port::SENDBYTE>(uint16_t{0x41}), 0);
  for (int32_t on : {0, 1}) {
    EXPECT_EQ(call<port::RTS>(on), 0);
    EXPECT_EQ(call<port::DTR>(on), 0);
    EXPECT_EQ(call<port::TXD>(on), 0);
  }
  EXPECT_EQ(call<port::CTS>(), 0);
  EXPECT_EQ(call<port::DSR>(), 0);
  EXPECT_EQ(call<port::RI>(), 0);
  EXPECT_EQ(call<port::DCD>(), 0);
  // TIMEOUT takes 0 and up, keeps its value for a negative one.
  EXPECT_EQ(call<port::TIMEOUT>(250), 250);
  EXPECT_EQ(call<port::TIMEOUT>(-1), 250);
  EXPECT_EQ(call<port::TIMEOUT>(INT32_MIN), 250);
  EXPECT_EQ(call<port::TIMEOUT>(0), 0);
  EXPECT_EQ(call<port::TIMEOUT>(INT32_MAX), INT32_MAX);
  EXPECT_EQ(call<port::TIMEOUT>(1000), 1000);
}

TEST(BadInput, SoundCountsZeroNullAndHuge) {
  uint8_t samples[16];
  std::memset(samples, 0x55, sizeof samples);
  void* buffer = samples;
  EXPECT_EQ(call<port::SOUNDIN>(buffer, 0u), 0);
  EXPECT_EQ(call<port::SOUNDOUT>(buffer, 0u), 0);
  EXPECT_EQ(call<port::SOUNDIN>(static_cast<void*>(nullptr), 16u), 0);
  EXPECT_EQ(call<port::SOUNDOUT>(static_cast<void*>(nullptr), 16u), 0);
  // Beyond what one call may move: refused before the buffer is touched.
  EXPECT_EQ(call<port::SOUNDIN>(buffer, 0xFFFFFFFFu), 0);
  EXPECT_EQ(call<port::SOUNDOUT>(buffer, 0xFFFFFFFFu), 0);
  for (uint8_t b : samples) EXPECT_EQ(b, 0x55);
}

TEST(BadInput, SoundSettingsOutOfRangeKeepTheirValue) {
  EXPECT_EQ(call<port::SOUNDGETRATE>(), 11025);
  EXPECT_EQ(call<port::SOUNDGETBYTES>(), 1);
  for (int32_t rate : {0, -1, 65536, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(call<port::SOUNDSETRATE>(rate), 11025) << rate;
  }
  for (int32_t width : {0, 3, 4, -1, 8}) EXPECT_EQ(call<port::SOUNDSETBYTES>(width), 1) << width;
  EXPECT_EQ(call<port::SOUNDSETBYTES>(2), 2);
  EXPECT_EQ(call<port::SOUNDGETBYTES>(), 2);
  EXPECT_EQ(call<port::SOUNDSETBYTES>(1), 1);
  EXPECT_EQ(call<port::SOUNDCAPIN>(), 0);
  EXPECT_EQ(call<port::SOUNDCAPOUT>(), 0);
}

// Each cause is said once, on one line; QUORLEN_QUIET=1 silences standard error.
TEST(Reasons, OneLinePerCause) {
  struct Case {
    const char* scenario;
    int exitcode;
    const char* says;
  };
  const Case cases[] = {
      {"ioports", 255, "I/O ports: not reachable from user mode on Windows NT and later"},
      {"joystick", 32767, "joystick: none found (no joystick 1) (joyGetPosEx answered 165)"},
      {"grammar", 0, "OPENCOM: \"COM1:9600,X,8,1\" is not COMn or COMn:baud,parity,data,stop"},
      {"missing", 0, ": no such port (quorlen probe lists the ports)"},
      {"notserial", 0, "\\\\.\\NUL: not a serial port: "},
      {"toolong", 0, "sound: SOUNDOUT of 4294967295 samples refused: at most 67108864 bytes"},
  };
  for (const Case& c : cases) {
    const Child child = run(c.scenario);
    EXPECT_EQ(child.exitcode, static_cast<DWORD>(c.exitcode)) << c.scenario;
    EXPECT_EQ(lines(child.errors, c.says), 1) << c.scenario << ":\n" << child.errors;
    const Child quiet = run(c.scenario, "QUORLEN_QUIET=1");
    EXPECT_EQ(quiet.exitcode, static_cast<DWORD>(c.exitcode)) << c.scenario;
    EXPECT_EQ(quiet.errors, "") << c.scenario;
  }
  // The same missing port twice, once with settings: one cause, one line.
  const Child missing = run("missing");
  EXPECT_EQ(lines(missing.errors, "COM200: "), 1) << missing.errors;
}

}  // namespace
}  // namespace porttest
