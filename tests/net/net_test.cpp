// Serial lines across the network, through the port library's procedures (loaded by the
// path QUORLEN_NET_LIBRARY names, with standard error caught in a file so that each case
// sees its reasons), against the peers that withpeers.sh starts and maps to COM1..COM18:
// ser2net in front of a pty, the peers' own RFC 2217 server, a raw echo, and the servers
// that go wrong: refuse, flood, stall or lie.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "contract/procedures.h"
#include "tests/conformance/library.h"

namespace {

using Clock = std::chrono::steady_clock;

using portlibrary::call;
using portlibrary::library;
using portlibrary::procedure;
using portlibrary::reasonsfile;
using portlibrary::said;

// Drives the port library over network serial lines, through procedures looked up in a library
// that is loaded at run time. A test opens a mapped line, moves bytes or switches modem lines, and
// compares the answers with what the peer must have caused and with the text written to standard
// error. One loaded library serves the whole run, so tests take old messages off with said()
// before the step they watch, and put a changed time-out back.
bool saidpart(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string path = env("QUORLEN_NET_LIBRARY");
    ASSERT_FALSE(path.empty()) << "QUORLEN_NET_LIBRARY names no library";
    reasonsfile = env("QUORLEN_NET_DIR") + "/reasons.txt";
    // Standard error is redirected before the library is loaded, so what it writes there while
    // loading lands in the file too.
    ASSERT_NE(nullptr, std::freopen(reasonsfile.c_str(), "w", stderr)) << reasonsfile;
#if defined(_WIN32)
    library = LoadLibraryA(path.c_str());
#else
    library = dlopen(path.c_str(), RTLD_NOW);
#endif
    ASSERT_NE(nullptr, library) << path;
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

double secondssince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every byte value sent, then read back (an echo, or what the pty's peer sends back).
void everybyteechoed() {
  // A failed ASSERT leaves only this helper; the calling test goes on. All 256 values are sent
  // before the first is read back, and 255 is the one that RFC 2217 must double, being Telnet's
  // escape byte.
  for (int b = 0; b < 256; ++b) ASSERT_EQ(1, call<port::SENDBYTE>(static_cast<uint16_t>(b))) << b;
  for (int b = 0; b < 256; ++b) ASSERT_EQ(b, call<port::READBYTE>()) << b;
}

// The condition is tried before the clock is looked at, so it runs at least once, and a slow
// attempt can overrun the limit. It is repeated with its side effects, such as opening a line or
// sending a byte.
template <class F>
bool eventually(F done, double seconds = 5) {
  const auto start = Clock::now();
  while (!done()) {
    if (secondssince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

#if !defined(_WIN32)
// The pty end that ser2net does not hold, raw.
int peer() {
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal. Raw mode stops the
  // terminal layer from echoing bytes or rewriting values such as 10 and 13. The caller closes the
  // descriptor, which is -1 when the open failed.
  const int fd = open(env("QUORLEN_NET_PTY").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t;
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

std::vector<uint8_t> readpeer(int fd, size_t n) {
  std::vector<uint8_t> got;
  const auto start = Clock::now();
  while (got.size() < n && secondssince(start) < 5) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop check its 5 s limit even if nothing arrives. The
    // result can be shorter than n at the limit, or longer, as one read takes up to 512 bytes.
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t buffer[512];
    const ssize_t k = read(fd, buffer, sizeof buffer);
    if (k > 0) got.insert(got.end(), buffer, buffer + k);
  }
  return got;
}

// What stty says of ser2net's end of the pty.
std::string stty() {
  const std::string command = "stty -a -F " + env("QUORLEN_NET_DEVICE") + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  return out;
}
#endif

}  // namespace

#if !defined(_WIN32)
TEST(Ser2net, EveryByteValueGoesBothWaysAndTheSettingsReachTheDevice) {
  ASSERT_EQ(1, call<port::OPENCOM>("COM1:19200,N,8,1"));
  const int fd = peer();
  ASSERT_GE(fd, 0);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(1, call<port::SENDBYTE>(static_cast<uint16_t>(b)));
  const std::vector<uint8_t> got = readpeer(fd, 256);
  ASSERT_EQ(256u, got.size());
  for (int b = 0; b < 256; ++b) EXPECT_EQ(b, got[b]) << b;
  std::vector<uint8_t> back(256);
  // The way back carries the values in reverse, 255 first and 0 last, so an echo of the first pass
  // cannot be taken for it.
  for (int b = 0; b < 256; ++b) back[b] = static_cast<uint8_t>(255 - b);
  ASSERT_EQ(256, write(fd, back.data(), back.size()));
  for (int b = 0; b < 256; ++b) ASSERT_EQ(255 - b, call<port::READBYTE>()) << b;
  EXPECT_NE(std::string::npos, stty().find("speed 19200 baud")) << stty();
  EXPECT_EQ(1, call<port::CLOSECOM>());
  // A pty takes the rate and the stop bits; it keeps 8 bits without parity whatever is asked,
  // and ser2net's answers say so.
  said();
  ASSERT_EQ(1, call<port::OPENCOM>("COM1:9600,E,7,2"));
  const std::string settings = stty();
  EXPECT_NE(std::string::npos, settings.find("speed 9600 baud")) << settings;
  // The leading space matters: a cleared flag is printed as -cstopb, which contains the bare word
  // as well.
  EXPECT_NE(std::string::npos, settings.find(" cstopb")) << settings;
  EXPECT_TRUE(said().empty()) << "ser2net confirmed every setting";
  EXPECT_EQ(1, call<port::CLOSECOM>());
  close(fd);
}

// ser2net never answers SET-CONTROL on a pty: the lines are set without waiting for it.
TEST(Ser2net, TheModemLinesNeverWaitForAnAnswer) {
  ASSERT_EQ(1, call<port::OPENCOM>("COM1"));
  const auto start = Clock::now();
  EXPECT_EQ(1, call<port::RTS>(1));
  EXPECT_EQ(1, call<port::DTR>(0));
  EXPECT_EQ(1, call<port::TXD>(0));
  call<port::CTS>();
  EXPECT_LT(secondssince(start), 0.5);
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Ser2net, ALineWhoseServerRestartedOpensAgain) {
  ASSERT_EQ(1, call<port::OPENCOM>("COM1"));
  said();
  ASSERT_EQ(0, std::system(env("QUORLEN_NET_RESTART").c_str()));
  // A read of -1 can also mean a quiet line, so the send must fail too. The byte is sent only
  // after a read that brought nothing.
  EXPECT_TRUE(eventually([] { return call<port::READBYTE>() == -1 && call<port::SENDBYTE>(1) == 0; }));
  EXPECT_TRUE(saidpart(said(), "the line is gone")) << ::testing::PrintToString(said());
  EXPECT_TRUE(eventually([] { return call<port::OPENCOM>("COM1") == 1; }));
  const int fd = peer();
  ASSERT_EQ(1, call<port::SENDBYTE>(0x41));
  EXPECT_EQ(std::vector<uint8_t>{0x41}, readpeer(fd, 1));
  close(fd);
  call<port::CLOSECOM>();
}
#endif

TEST(Loop, ARateTheServerCannotReachIsSaid) {
  said();
  // The peer caps the rate, so its answer to 230400 is 115200. The message is checked in two parts
  // because the port number between them is chosen anew for each run.
  ASSERT_EQ(1, call<port::OPENCOM>("COM2:230400,N,8,1"));
  const std::vector<std::string> lines = said();
  EXPECT_TRUE(saidpart(lines, "COM2 (rfc2217://127.0.0.1:") &&
              saidpart(lines, "): the driver set 115200 baud, not 230400"))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(1, call<port::CLOSECOM>());
  ASSERT_EQ(1, call<port::OPENCOM>("COM2:230400,N,8,1"));
  EXPECT_TRUE(said().empty()) << "once";
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Loop, TheModemLinesFollowTheServersNotices) {
  ASSERT_EQ(1, call<port::OPENCOM>("COM2:115200,N,8,1"));
  // An open raises DTR and RTS: the loop has them back as CTS, DSR and DCD.
  EXPECT_TRUE(eventually([] { return call<port::CTS>() == 1 && call<port::DSR>() == 1; }));
  // The peer reports RTS as 0x10 and DTR as 0xA0 in one state byte: 0xB0 with both on, 0xA0 after
  // this call, 0 once DTR drops as well. The notices arrive in their own time, hence the polling.
  EXPECT_EQ(1, call<port::RTS>(0));
  EXPECT_TRUE(eventually([] { return call<port::CTS>() == 0; }));
  EXPECT_EQ(1, call<port::DSR>());
  EXPECT_EQ(1, call<port::DTR>(0));
  EXPECT_TRUE(eventually([] { return call<port::DSR>() == 0 && call<port::DCD>() == 0; }));
  EXPECT_EQ(0, call<port::RI>());
  everybyteechoed();
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Raw, BytesGoAndTheLinesThatCannotSaySo) {
  said();
  ASSERT_EQ(1, call<port::OPENCOM>("COM3:9600,N,8,1"));
  EXPECT_TRUE(saidpart(said(), "raw TCP carries the bytes only"));
  everybyteechoed();
  EXPECT_EQ(0, call<port::RTS>(1));
  EXPECT_TRUE(saidpart(said(), "raw TCP carries no modem lines; rfc2217:// does"));
  EXPECT_EQ(0, call<port::CTS>());
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Failures, EachRefusalAnswersWithinTheTimeOutAndSaysWhy) {
  // A DNS label holds at most 63 characters, so 70 cannot resolve on any network. The string has
  // to outlive the table below, which keeps a pointer into it.
  const std::string unresolvable = "resolving " + std::string(70, 'a') + ".invalid: ";
  struct Case {
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {"COM4", "negotiating: the server does not speak RFC 2217"},
      {"COM5", "negotiating: the server does not speak RFC 2217"},
      {"COM7", "nothing listens there (is the server running?)"},
      {"COM8", unresolvable.c_str()},
      {"COM10", "not a network address"},
  };
  ASSERT_EQ(500, call<port::TIMEOUT>(500));
  for (const Case& c : cases) {
    said();
    const auto start = Clock::now();
    EXPECT_EQ(0, call<port::OPENCOM>(c.line)) << c.line;
    EXPECT_LT(secondssince(start), 3.0) << c.line;  // the name's resolver may take its time
    const std::vector<std::string> lines = said();
    EXPECT_TRUE(saidpart(lines, c.reason)) << c.line << ": " << ::testing::PrintToString(lines);
    EXPECT_EQ(-1, call<port::READBYTE>()) << c.line;
    EXPECT_EQ(0, call<port::SENDBYTE>(1)) << c.line;
  }
  call<port::TIMEOUT>(1000);
}

TEST(Failures, AServerThatGoesAwayLeavesADefinedLineAndOpensAgain) {
  ASSERT_EQ(1, call<port::OPENCOM>("COM6"));
  said();
  ASSERT_EQ(1, call<port::SENDBYTE>('x'));
  EXPECT_EQ(-1, call<port::READBYTE>());
  // The first sends after the peer closed can still succeed, because TCP takes bytes until the
  // closing is noticed.
  EXPECT_TRUE(eventually([] { return call<port::SENDBYTE>('y') == 0; }));
  EXPECT_EQ(0, call<port::CTS>());
  EXPECT_TRUE(saidpart(said(), "the line is gone"));
  EXPECT_EQ(1, call<port::OPENCOM>("COM6"));
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Failures, MalformedTelnetFromTheServerCostsNoData) {
  ASSERT_EQ(1, call<port::OPENCOM>("COM9"));
  // The peer's last junk is a subnegotiation broken off by IAC 99. A parser that kept waiting for
  // its end would swallow these two bytes.
  EXPECT_EQ('o', call<port::READBYTE>());
  EXPECT_EQ('k', call<port::READBYTE>());
  everybyteechoed();
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

// Servers that flood, stall or lie: every call returns within its bound whatever they send.
// A call's bound here is its time-out with room for a loaded machine, far below what the
// faults they catch took (the whole flood, or the time-out twice over).
constexpr double kRoom = 0.7;  // seconds

template <class F>
double timed(F call) {
  const auto start = Clock::now();
  call();
  return secondssince(start);
}

TEST(Hostile, AChattyDeviceOpensAndWhatItSentBeforeTheOpenIsDropped) {
  ASSERT_EQ(1000, call<port::TIMEOUT>(1000));
  EXPECT_LT(timed([] { ASSERT_EQ(1, call<port::OPENCOM>("COM11")); }), 1.0 + kRoom);
  call<port::TIMEOUT>(200);
  EXPECT_EQ(-1, call<port::READBYTE>()) << "the 64 KiB before the open are not the line's";
  everybyteechoed();
  EXPECT_EQ(1, call<port::CLOSECOM>());
  call<port::TIMEOUT>(1000);
}

TEST(Hostile, ARawStreamOpenedAsRfc2217IsRefusedWithinTheTimeOut) {
  ASSERT_EQ(500, call<port::TIMEOUT>(500));
  said();
  EXPECT_LT(timed([] { EXPECT_EQ(0, call<port::OPENCOM>("COM12")); }), 0.5 + kRoom);
  EXPECT_TRUE(saidpart(said(), "negotiating: the server does not speak RFC 2217"));
  call<port::TIMEOUT>(1000);
}

TEST(Hostile, FloodsOfNonDataHoldNoCallPastItsBound) {
  struct Case {
    const char* line;
    const char* flood;
    uint16_t cts;  // what CTS reads once the flood has begun
  };
  const Case cases[] = {
      {"COM13", "IAC NOP", 1},
      {"COM14", "NOTIFY-MODEMSTATE", 1},
      {"COM15", "a subnegotiation without end", 1},
      {"COM16", "DO and DONT COM-PORT-OPTION, never reading", 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(300, call<port::TIMEOUT>(300));
    ASSERT_EQ(1, call<port::OPENCOM>(c.line)) << c.flood;
    said();
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(timed([] { EXPECT_EQ(-1, call<port::READBYTE>()); }), 0.3 + kRoom) << c.flood;
      // The modem lines drain what is there, a few chunks, and wait for nothing.
      EXPECT_LT(timed([&] { EXPECT_EQ(c.cts, call<port::CTS>()) << c.flood; }), kRoom) << c.flood;
    }
    EXPECT_LT(timed([] { EXPECT_EQ(1, call<port::CLOSECOM>()); }), 0.3 + kRoom) << c.flood;
    EXPECT_FALSE(saidpart(said(), "not sent")) << c.flood << ": the program sent no byte";
  }
  call<port::TIMEOUT>(1000);
}

TEST(Hostile, CloseOnAnotherThreadEndsAReadWaitingInAFlood) {
  ASSERT_EQ(10000, call<port::TIMEOUT>(10000));
  ASSERT_EQ(1, call<port::OPENCOM>("COM13"));
  double waited = 0;
  std::thread reader([&] { waited = timed([] { EXPECT_EQ(-1, call<port::READBYTE>()); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(1, call<port::CLOSECOM>());
  reader.join();
  EXPECT_LT(waited, 0.3 + kRoom);
  call<port::TIMEOUT>(1000);
}

TEST(Hostile, AServerThatReadsNothingStallsNoCallPastItsTimeOut) {
  ASSERT_EQ(300, call<port::TIMEOUT>(300));
  ASSERT_EQ(1, call<port::OPENCOM>("COM17"));
  // Far more than the sockets hold: the line stalls, and each call gives up by its time-out.
  double longest = 0;
  int refused = 0;
  const auto start = Clock::now();
  for (int k = 0; k < (64 << 20) && refused < 8 && secondssince(start) < 30; ++k) {
    const auto one = Clock::now();
    if (call<port::SENDBYTE>(static_cast<uint16_t>(k & 0xFF)) == 0) ++refused;
    const double took = secondssince(one);
    if (took > longest) longest = took;
    if (took > 0.15) ++refused;  // a stalled send: enough of them tell the bound
  }
  EXPECT_GE(refused, 8) << "the line stalled";
  EXPECT_LT(longest, 0.3 + kRoom);
  EXPECT_LT(timed([] { call<port::RTS>(0); }), 0.3 + kRoom);
  EXPECT_LT(timed([] { EXPECT_EQ(-1, call<port::READBYTE>()); }), 0.3 + kRoom);
  said();
  EXPECT_LT(timed([] { EXPECT_EQ(1, call<port::CLOSECOM>()); }), 0.3 + kRoom);
#if !defined(_WIN32)
  // What the system still holds is said (Windows does not say).
  EXPECT_TRUE(saidpart(said(), " bytes not sent within the time-out (300 ms): dropped"));
#endif
  call<port::TIMEOUT>(1000);
}

// Under load from busy threads, a stalled line keeps each call within its time-out: a call
// never waits for a line's lock longer than its own deadline, nor its time-out twice over.
TEST(Hostile, AStalledLineUnderLoadKeepsEveryCallWithinItsTimeOut) {
  ASSERT_EQ(1000, call<port::TIMEOUT>(1000));
  ASSERT_EQ(1, call<port::OPENCOM>("COM18"));  // socket://, a server that never reads
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  const unsigned cores = std::thread::hardware_concurrency();
  for (unsigned k = 0; k < 2 * (cores > 0 ? cores : 2); ++k) {
    load.emplace_back([&busy] {
      volatile unsigned long spin = 0;
      while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }
  double longest = 0;
  int stalled = 0;
  const auto start = Clock::now();
  while (stalled < 4 && secondssince(start) < 60) {
    const double took = timed([] { call<port::SENDBYTE>(0x55); });
    if (took > longest) longest = took;
    if (took > 0.5) ++stalled;
  }
  busy.store(false);
  for (std::thread& t : load) t.join();
  EXPECT_GE(stalled, 4) << "the line stalled";
  EXPECT_LT(longest, 1.0 + kRoom);
  EXPECT_LT(timed([] { EXPECT_EQ(1, call<port::CLOSECOM>()); }), 1.0 + kRoom);
  call<port::TIMEOUT>(1000);
}

#if !defined(_WIN32)
// Against a name resolver that never answers (silentdns.sh: COM1..COM10 name ten hosts it is
// asked about, COM11 the same as COM1's), as an ordinary user.
size_t threads() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(Resolver, WithNoThreadToStartAnOpenAnswersAtOnce) {
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NPROC, &saved));
  rlimit none = saved;
  none.rlim_cur = 1;  // this user has a process already: no thread starts
  ASSERT_EQ(0, setrlimit(RLIMIT_NPROC, &none));
  ASSERT_EQ(2000, call<port::TIMEOUT>(2000));
  said();
  const double took = timed([] { EXPECT_EQ(0, call<port::OPENCOM>("COM1")); });
  ASSERT_EQ(0, setrlimit(RLIMIT_NPROC, &saved));
  EXPECT_LT(took, 0.5) << "never resolved in the caller's thread";
  EXPECT_TRUE(saidpart(said(), "no lookup could be started"));
}

TEST(Resolver, AResolverThatNeverAnswersHoldsAFewThreadsAtMost) {
  ASSERT_EQ(1000, call<port::TIMEOUT>(1000));
  const size_t before = threads();
  said();
  for (int n = 1; n <= 10; ++n) {
    const std::string line = "COM" + std::to_string(n);
    const double took = timed([&] { EXPECT_EQ(0, call<port::OPENCOM>(line.c_str())); });
    EXPECT_LT(took, 1.0 + kRoom) << line;
    // Four lookups wait for the resolver; the opens after them answer at once.
    if (n > 4) {
      EXPECT_LT(took, 0.5) << line;
    }
  }
  const std::vector<std::string> lines = said();
  EXPECT_TRUE(saidpart(lines, "no answer from the name's resolver within the time-out"));
  EXPECT_TRUE(saidpart(lines, "no lookup could be started"));
  // An open of a name that is being looked up waits for that lookup, not a new one.
  const double again = timed([] { EXPECT_EQ(0, call<port::OPENCOM>("COM11")); });
  EXPECT_GT(again, 0.9);
  EXPECT_TRUE(saidpart(said(), "no answer from the name's resolver within the time-out"));
  EXPECT_LE(threads(), before + 4);
  call<port::TIMEOUT>(1000);
}
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  _putenv("QUORLEN_QUIET=");
#else
  // This has to come before RUN_ALL_TESTS, which runs the environment's SetUp and so loads the
  // library.
  unsetenv("QUORLEN_QUIET");
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
