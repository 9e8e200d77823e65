// One suite for every port library of ours: it loads the library by its path
// (QUORLEN_CONFORMANCE_LIBRARY, or QUORLEN_PORT_DLL as the Windows test runner names it),
// with standard error caught in a file so that each case sees the reason lines it caused,
// word for word. The device-independent cases (Answers.*) are the same table for every
// library; the device cases (Devices.*) run on what each backend can reach here, chosen by
// QUORLEN_CONFORMANCE_DEVICES:
//   loopback   the virtual library's own plug, ports in memory, its tone and joystick
//   pty        COM1 on a pseudo-terminal pair the suite makes (POSIX), through QUORLEN_COM1
//   peer       COM1 as the Windows test runner maps it: a peer that answers 256 bytes reversed
//   lpt        LPT1 on a stand-in parport file the suite makes, through QUORLEN_LPT1, with
//              the lpt fixture (tests/fixtures/lpt) preloaded
//   network    COM2 across the network, as tests/net/withpeers.sh maps it: an RFC 2217
//              server that echoes the data and loops RTS to CTS
//   echo       COM1 on a real line whose far end echoes every byte: a UART of a guest's
//              kernel, as tests/vm maps it
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "contract/procedures.h"
#include "tests/conformance/library.h"

namespace {

using Clock = std::chrono::steady_clock;

// --- The library, and what it says ---

using portlibrary::call;
using portlibrary::library;
using portlibrary::procedure;
using portlibrary::reasonsfile;
using portlibrary::said;

std::string devices() {
  const char* d = std::getenv("QUORLEN_CONFORMANCE_DEVICES");
  return d != nullptr ? d : "";
}

// The library loads once, with standard error going to a file of the suite's own.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* path = std::getenv("QUORLEN_CONFORMANCE_LIBRARY");
    if (path == nullptr) path = std::getenv("QUORLEN_PORT_DLL");
    ASSERT_NE(nullptr, path) << "QUORLEN_CONFORMANCE_LIBRARY names no library";
    const char* dir = std::getenv("QUORLEN_CONFORMANCE_DIR");
    reasonsfile = std::string(dir != nullptr ? dir : ".") + "/reasons.txt";
    std::fflush(stderr);
    ASSERT_NE(nullptr, std::freopen(reasonsfile.c_str(), "w", stderr)) << reasonsfile;
#if defined(_WIN32)
    library = LoadLibraryA(path);
#else
    library = dlopen(path, RTLD_NOW);
#endif
    ASSERT_NE(nullptr, library) << path;
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string grammar(const std::string& shown) {
  return "OPENCOM \"" + shown + "\": not a line description (COMn, COMn:baud,parity,data,stop "
         "as COM1:9600,N,8,1, or a device path in place of COMn)";
}

}  // namespace

// --- Device-independent: the same answers and lines from every library ---

TEST(Answers, DescriptionsThatDoNotParseOpenNothingAndSayWhy) {
  said();
  std::string overlong = "COM1:9600,N,8,1";
  overlong.append(300, ' ');
  struct Case {
    std::string description;
    std::string line;
  };
  const Case cases[] = {
      {"", grammar("")},
      {"COM", grammar("COM")},
      {"COM0", grammar("COM0")},
      {"COM256", grammar("COM256")},
      {"COM1:", grammar("COM1:")},
      {"COM1:0,N,8,1", grammar("COM1:0,N,8,1")},
      {"COM1:9600,X,8,1", grammar("COM1:9600,X,8,1")},
      {"COM1:9600,N,9,1", grammar("COM1:9600,N,9,1")},
      {"COM1:9600,N,8,3", grammar("COM1:9600,N,8,3")},
      {"COM1:9600,N,8", grammar("COM1:9600,N,8")},
      {"hello", grammar("hello")},
      {"LPT1", grammar("LPT1")},
      {"COM1\n:9600", grammar("COM1?:9600")},
      {overlong, grammar(overlong.substr(0, 64))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, call<port::OPENCOM>(c.description.c_str())) << c.description;
    EXPECT_EQ(std::vector<std::string>{c.line}, said()) << c.description;
  }
  EXPECT_EQ(0, call<port::OPENCOM>(static_cast<const char*>(nullptr)));
  EXPECT_EQ(std::vector<std::string>{"OPENCOM: a null pointer, not a line description"}, said());
  // A cause is said once.
  EXPECT_EQ(0, call<port::OPENCOM>("hello"));
  EXPECT_TRUE(said().empty());
  EXPECT_EQ(0, call<port::CLOSECOM>()) << "none of them opened a line";
}

TEST(Answers, TheLineProceduresWithNoLineOpen) {
  call<port::CLOSECOM>();
  said();
  EXPECT_EQ(0, call<port::CLOSECOM>());
  EXPECT_EQ(-1, call<port::READBYTE>());
  EXPECT_EQ(0, call<port::SENDBYTE>(uint16_t{0x41}));
  for (int32_t on : {1, 0}) {
    EXPECT_EQ(0, call<port::RTS>(on));
    EXPECT_EQ(0, call<port::DTR>(on));
    EXPECT_EQ(0, call<port::TXD>(on));
  }
  EXPECT_EQ(0, call<port::DSR>());
  EXPECT_EQ(0, call<port::CTS>());
  EXPECT_EQ(0, call<port::RI>());
  EXPECT_EQ(0, call<port::DCD>());
  EXPECT_TRUE(said().empty());
}

TEST(Answers, TimeoutTakesZeroAndUpAndAnswersTheOneInForce) {
  const int32_t steps[][2] = {{250, 250}, {-1, 250}, {INT32_MIN, 250}, {0, 0},
                              {INT32_MAX, INT32_MAX}, {1000, 1000}};
  for (const auto& s : steps) EXPECT_EQ(s[1], call<port::TIMEOUT>(s[0])) << s[0];
}

TEST(Answers, SoundSettingsTakeOneRangeEverywhere) {
  EXPECT_EQ(11025, call<port::SOUNDGETRATE>());
  EXPECT_EQ(1, call<port::SOUNDGETBYTES>());
  for (int32_t rate : {0, -1, 65536, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(11025, call<port::SOUNDSETRATE>(rate)) << rate;
  }
  for (int32_t rate : {1, 65535, 8000, 44100, 11025}) EXPECT_EQ(rate, call<port::SOUNDSETRATE>(rate));
  EXPECT_EQ(11025, call<port::SOUNDGETRATE>());
  for (int32_t width : {0, 3, -1, 8}) EXPECT_EQ(1, call<port::SOUNDSETBYTES>(width)) << width;
  EXPECT_EQ(2, call<port::SOUNDSETBYTES>(2));
  EXPECT_EQ(2, call<port::SOUNDGETBYTES>());
  EXPECT_EQ(1, call<port::SOUNDSETBYTES>(1));
  EXPECT_EQ(0, call<port::SOUNDCAPIN>());
  EXPECT_EQ(0, call<port::SOUNDCAPOUT>());
}

TEST(Answers, NothingToMoveMovesNothing) {
  uint8_t samples[16];
  std::memset(samples, 0x55, sizeof samples);
  void* buffer = samples;
  said();
  EXPECT_EQ(0, call<port::SOUNDIN>(buffer, 0u));
  EXPECT_EQ(0, call<port::SOUNDOUT>(buffer, 0u));
  EXPECT_EQ(0, call<port::SOUNDIN>(static_cast<void*>(nullptr), 16u));
  EXPECT_EQ(0, call<port::SOUNDOUT>(static_cast<void*>(nullptr), 16u));
  EXPECT_TRUE(said().empty());
  // Beyond what one call may move: refused before the buffer is touched.
  EXPECT_EQ(0, call<port::SOUNDIN>(buffer, 0xFFFFFFFFu));
  EXPECT_EQ(0, call<port::SOUNDOUT>(buffer, 0xFFFFFFFFu));
  EXPECT_EQ((std::vector<std::string>{
                "sound: SOUNDIN of 4294967295 samples refused: at most 67108864 bytes a call",
                "sound: SOUNDOUT of 4294967295 samples refused: at most 67108864 bytes a call"}),
            said());
  for (uint8_t b : samples) EXPECT_EQ(0x55, b);
}

TEST(Answers, CountersCountAndWaitsLastTheirLength) {
  call<port::TIMEINIT>();
  call<port::TIMEINITUS>();
  const auto start = Clock::now();
  call<port::DELAY>(30);
  const uint32_t ms = call<port::TIMEREAD>();
  const uint32_t us = call<port::TIMEREADUS>();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_GE(ms, 30u);
  EXPECT_GE(us, 30000u);
  EXPECT_LT(ms, 5000u);
  EXPECT_GE(us / 1000 + 1, ms) << "read later, so not behind";
  for (uint32_t wait : {1u, 50u, 999u, 2500u}) {
    const auto t = Clock::now();
    call<port::DELAYUS>(wait);
    EXPECT_GE(Clock::now() - t, std::chrono::microseconds(wait)) << "DELAYUS(" << wait << ")";
  }
  // Nothing to wait for: each returns at once.
  const auto t = Clock::now();
  call<port::DELAY>(0);
  call<port::DELAY>(-5);
  call<port::DELAY>(INT32_MIN);
  call<port::DELAYUS>(0u);
  EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(50));
  call<port::TIMEINIT>();
  EXPECT_LT(call<port::TIMEREAD>(), ms) << "TIMEINIT starts the count again";
}

TEST(Answers, RestoringRealTimeThatWasNeverRaisedChangesNothing) {
  said();
  EXPECT_EQ(1, call<port::REALTIME>(uint16_t{0}));
  EXPECT_EQ(1, call<port::REALTIME>(uint16_t{0}));
  EXPECT_TRUE(said().empty());
}

TEST(Answers, TheJoystickSkipsNullPointersAndAgreesWithItself) {
  call<port::JOYSTICK>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  int32_t buttons = -1;
  call<port::JOYSTICK>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &buttons);
  EXPECT_EQ(call<port::JOYBUTTON>(), buttons);
  int32_t v[7] = {-1, -1, -1, -1, -1, -1, -1};
  call<port::JOYSTICK>(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(v[k] >= 0 && v[k] <= 65535) << k << ": " << v[k];
}

TEST(Answers, PortsReadOneByteAndTakeAnyAddress) {
  for (uint16_t address : {uint16_t{0}, uint16_t{0x378}, uint16_t{0xFFFF}}) {
    const int32_t v = call<port::INPORT>(address);
    EXPECT_TRUE(v >= 0 && v <= 255) << address;
  }
}

// --- Devices: what each backend reaches here ---

namespace {

bool have(const char* kind) { return devices().find(kind) != std::string::npos; }

// Sends every byte value and checks what comes back: itself on a loopback, or `answer(b)`.
void everybyte(int (*answer)(int)) {
  ASSERT_EQ(5000, call<port::TIMEOUT>(5000));
  for (int b = 0; b < 256; ++b) ASSERT_EQ(1, call<port::SENDBYTE>(static_cast<uint16_t>(b | 0x5A00))) << b;
  for (int k = 0; k < 256; ++k) ASSERT_EQ(answer(k), call<port::READBYTE>()) << k;
  call<port::TIMEOUT>(1000);
}

}  // namespace

TEST(Devices, TheLoopbackCarriesEveryByteAndWiresItsLines) {
  if (!have("loopback")) GTEST_SKIP() << "no loopback here";
  ASSERT_EQ(1, call<port::OPENCOM>("COM1:9600,N,8,1"));
  everybyte([](int b) { return b; });
  EXPECT_EQ(1, call<port::RTS>(1));
  EXPECT_EQ(1, call<port::CTS>());
  EXPECT_EQ(1, call<port::DTR>(1));
  EXPECT_EQ(1, call<port::DSR>());
  EXPECT_EQ(1, call<port::DCD>());
  EXPECT_EQ(0, call<port::RI>());
  EXPECT_EQ(1, call<port::RTS>(0));
  EXPECT_EQ(0, call<port::CTS>());
  EXPECT_EQ(1, call<port::CLOSECOM>());
  EXPECT_EQ(0, call<port::CTS>()) << "a closed line has every line off";
}

#if !defined(_WIN32)
namespace {

// The master of the pty that QUORLEN_COM1 names (made by main before the library loads).
int master = -1;

int frommaster(int ms = 1000) {
  pollfd p = {master, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return -1;
  uint8_t b = 0;
  return read(master, &b, 1) == 1 ? b : -1;
}

// The far end of the pty answers what it is sent, while it lives.
class Echo {
 public:
  Echo() : thread_([this] {
      uint8_t chunk[512];
      while (!done_) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) != 1) continue;
        const ssize_t n = read(master, chunk, sizeof chunk);
        for (ssize_t put = 0; n > 0 && put < n;) {
          const ssize_t k = write(master, chunk + put, static_cast<size_t>(n - put));
          if (k > 0) put += k;
        }
      }
    }) {}
  ~Echo() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace
#endif

TEST(Devices, ManyBytesThroughTheByteCallsKeepTheirOrder) {
  const bool loopback = have("loopback");
#if !defined(_WIN32)
  const bool pty = have("pty");
  std::unique_ptr<Echo> echo(pty ? new Echo : nullptr);
#else
  const bool pty = false;
#endif
  if (!loopback && !pty) GTEST_SKIP() << "no line that answers here";
  ASSERT_EQ(1, call<port::OPENCOM>("COM1:115200,N,8,1"));
  call<port::TIMEOUT>(5000);
  // In rounds the loopback's 4 KiB room holds.
  for (int round = 0; round < 16; ++round) {
    for (int k = 0; k < 4000; ++k) call<port::SENDBYTE>(static_cast<uint16_t>((k * 7 + round) & 0xFF));
    for (int k = 0; k < 4000; ++k) {
      ASSERT_EQ((k * 7 + round) & 0xFF, call<port::READBYTE>()) << round << ":" << k;
    }
  }
  call<port::TIMEOUT>(1000);
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Devices, TheVirtualPortsJoystickAndTone) {
  if (!have("loopback")) GTEST_SKIP() << "no virtual devices here";
  call<port::OUTPORT>(uint16_t{0x378}, uint8_t{0xA5});
  EXPECT_EQ(0xA5, call<port::INPORT>(uint16_t{0x378}));
  EXPECT_EQ(0, call<port::INPORT>(uint16_t{0x379}));
  EXPECT_EQ(32767, call<port::JOYX>());
  EXPECT_EQ(0, call<port::JOYBUTTON>());
  EXPECT_EQ(1, call<port::SOUNDIS>());
  uint8_t tone[200];
  EXPECT_EQ(200, call<port::SOUNDIN>(static_cast<void*>(tone), 200u));
  EXPECT_TRUE(*std::min_element(tone, tone + 200) >= 32 && *std::max_element(tone, tone + 200) <= 224);
  EXPECT_GT(*std::max_element(tone, tone + 200) - *std::min_element(tone, tone + 200), 150);
}

#if !defined(_WIN32)
TEST(Devices, APtyCarriesEveryByteBothWays) {
  if (!have("pty")) GTEST_SKIP() << "no pty here";
  ASSERT_EQ(1, call<port::OPENCOM>("COM1:115200,N,8,1"));
  call<port::TIMEOUT>(1000);
  for (int v = 0; v < 256; ++v) {
    const uint8_t b = static_cast<uint8_t>(v);
    ASSERT_EQ(1, write(master, &b, 1));
    ASSERT_EQ(v, call<port::READBYTE>()) << v;
    ASSERT_EQ(1, call<port::SENDBYTE>(static_cast<uint16_t>(0xAB00 | v)));
    ASSERT_EQ(v, frommaster()) << v;
  }
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

// A byte SENDBYTE gathered reaches the system before any other procedure runs, and within
// a millisecond when none runs.
TEST(Devices, GatheredBytesLeaveBeforeTheNextCallAndWithinAMillisecond) {
  if (!have("pty")) GTEST_SKIP() << "no pty here";
  ASSERT_EQ(1, call<port::OPENCOM>("COM1:115200,N,8,1"));
  ASSERT_EQ(1, call<port::SENDBYTE>(uint16_t{0x31}));
  call<port::TIMEREADUS>();
  EXPECT_EQ(0x31, frommaster(0)) << "out before TIMEREADUS returned";
  ASSERT_EQ(1, call<port::SENDBYTE>(uint16_t{0x32}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0x32, frommaster(0)) << "out within the millisecond";
  ASSERT_EQ(1, call<port::SENDBYTE>(uint16_t{0x33}));
  EXPECT_EQ(1, call<port::CLOSECOM>());
  EXPECT_EQ(0x33, frommaster(0)) << "out before the line closed";
}
#endif

TEST(Devices, APeerAnswersEveryByteInReverse) {
  if (!have("peer")) GTEST_SKIP() << "no peer here";
  ASSERT_EQ(1, call<port::OPENCOM>("COM1:115200,N,8,1"));
  everybyte([](int k) { return 255 - k; });
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Devices, ALineWhoseFarEndEchoesCarriesEveryByte) {
  if (!have("echo")) GTEST_SKIP() << "no echoing line here";
  for (const char* line : {"COM1:9600,N,8,1", "COM1:115200,N,8,1"}) {
    ASSERT_EQ(1, call<port::OPENCOM>(line)) << line;
    everybyte([](int b) { return b; });
    EXPECT_EQ(1, call<port::CLOSECOM>());
  }
}

TEST(Devices, ALineAcrossTheNetworkCarriesEveryByteAndItsLines) {
  if (!have("network")) GTEST_SKIP() << "no network line here";
  ASSERT_EQ(1, call<port::OPENCOM>("COM2:115200,N,8,1"));
  everybyte([](int b) { return b; });
  EXPECT_EQ(1, call<port::RTS>(0));
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (call<port::CTS>() != 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(0, call<port::CTS>());
  EXPECT_EQ(1, call<port::RTS>(1));
  while (call<port::CTS>() != 1 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(1, call<port::CTS>());
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

#if !defined(_WIN32)
TEST(Devices, TheParallelPortsRegistersReachItsDevice) {
  if (!have("lpt")) GTEST_SKIP() << "no parallel port here";
  using Data = int (*)(const char*);
  using Status = void (*)(const char*, int, int);
  const Data data = reinterpret_cast<Data>(dlsym(RTLD_DEFAULT, "lptfake_data"));
  const Status status = reinterpret_cast<Status>(dlsym(RTLD_DEFAULT, "lptfake_setstatus"));
  ASSERT_TRUE(data != nullptr && status != nullptr) << "the lpt fixture is not preloaded";
  const char* port = std::getenv("QUORLEN_LPT1");
  call<port::INPORT>(uint16_t{0});  // the map is made: its own reasons are not this case's
  said();
  call<port::OUTPORT>(uint16_t{0x378}, uint8_t{0x5A});
  EXPECT_EQ(0x5A, data(port));
  EXPECT_EQ(0x5A, call<port::INPORT>(uint16_t{0x378}));
  status(port, 0x48, 0);
  EXPECT_EQ(0x48, call<port::INPORT>(uint16_t{0x379}));
  EXPECT_TRUE(said().empty());
}
#endif

int main(int argc, char** argv) {
#if !defined(_WIN32)
  // LPT1 on a stand-in file of our own; no other parallel port.
  if (devices().find("lpt") != std::string::npos) {
    const char* dir = std::getenv("QUORLEN_CONFORMANCE_DIR");
    const std::string port = std::string(dir != nullptr ? dir : ".") + "/parport0";
    if (FILE* f = std::fopen(port.c_str(), "wb")) std::fclose(f);
    setenv("QUORLEN_LPT1", port.c_str(), 1);
  }
  // COM1 on a pty of our own, named before the library reads its configuration.
  if (devices().find("pty") != std::string::npos) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = "";
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
      std::fprintf(stderr, "no pseudo-terminal\n");
      return 1;
    }
    setenv("QUORLEN_COM1", name, 1);
  }
#endif
  // Every reason is to be seen.
#if defined(_WIN32)
  _putenv("QUORLEN_QUIET=");
#else
  unsetenv("QUORLEN_QUIET");
#endif
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(_WIN32)
  // As the Windows test program ends: without the loader's shutdown (tests/windows/hardware).
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
#endif
  return result;
}
