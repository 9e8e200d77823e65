// The serial line on COM1, which `run` maps to a pty whose other end has a peer: it reads
// the 256 bytes the program sends and answers them in reverse order. Only Serial.BothWays
// sends; the others leave the peer silent. With the null-modem fixture preloaded (Wine's
// serial layer answers the modem-line calls with ERROR_NOT_SUPPORTED on a bare pty), RTS
// drives CTS and DTR drives DSR and DCD.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <atomic>
#include <thread>

#include "tests/fixtures/nullmodem/nullmodem.h"
#include "tests/windows/hardware/port.h"

namespace porttest {
namespace {

class Serial : public testing::Test {
 protected:
  void TearDown() override {
    call<port::CLOSECOM>();
    call<port::TIMEOUT>(1000);
  }
  static int32_t opencom(const char* description) { return call<port::OPENCOM>(description); }
};

TEST_F(Serial, OpensWithEverySetting) {
  const char* const settings[] = {
      "COM1",           "COM1:9600,N,8,1",  "com1:115200,e,7,2", "COM1:300,O,5,1.5",
      "COM1:19200,M,8,1", "COM1:4800,S,6,1", "COM1:57600,N,8,2", "\\\\.\\COM1:2400,E,8,1",
      "\\\\.\\COM1",
  };
  for (const char* description : settings) {
    EXPECT_EQ(opencom(description), 1) << description;
    EXPECT_EQ(call<port::CLOSECOM>(), 1) << description;
    EXPECT_EQ(call<port::CLOSECOM>(), 0) << description;
  }
}

TEST_F(Serial, SecondOpenClosesTheFirst) {
  ASSERT_EQ(opencom("COM1:9600,N,8,1"), 1);
  EXPECT_EQ(opencom("COM1:19200,E,7,1"), 1);
  // A refused description leaves the open line as it is.
  EXPECT_EQ(opencom("COM1:19200,X,7,1"), 0);
  EXPECT_EQ(call<port::CLOSECOM>(), 1);
  EXPECT_EQ(call<port::CLOSECOM>(), 0);
}

TEST_F(Serial, ReadGivesUpAfterTheTimeout) {
  ASSERT_EQ(opencom("COM1:9600,N,8,1"), 1);
  for (int32_t ms : {0, 100, 300}) {
    EXPECT_EQ(call<port::TIMEOUT>(ms), ms);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(call<port::READBYTE>(), -1) << ms;
    // GetTickCount64 moves in steps of up to 16 ms.
    EXPECT_GE(GetTickCount64() - start + 16, static_cast<ULONGLONG>(ms)) << ms;
  }
}

// A READBYTE waiting on one thread ends at once when another closes the line.
TEST_F(Serial, CloseEndsAWaitingRead) {
  ASSERT_EQ(opencom("COM1"), 1);
  call<port::TIMEOUT>(20000);
  int32_t got = 0;
  ULONGLONG waited = 0;
  std::thread reader([&] {
    const ULONGLONG start = GetTickCount64();
    got = call<port::READBYTE>();
    waited = GetTickCount64() - start;
  });
  Sleep(200);
  EXPECT_EQ(call<port::CLOSECOM>(), 1);
  reader.join();
  EXPECT_EQ(got, -1);
  EXPECT_LT(waited, 20000u);  // not its own time-out
}

// Every byte value out and back, through the peer; SENDBYTE sends the low 8 bits only.
TEST_F(Serial, BothWays) {
  ASSERT_EQ(opencom("COM1:115200,N,8,1"), 1);
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(call<port::SENDBYTE>(static_cast<uint16_t>(b | 0x5A00)), 1) << b;
  }
  call<port::TIMEOUT>(5000);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(call<port::READBYTE>(), 255 - k) << k;
  call<port::TIMEOUT>(100);
  EXPECT_EQ(call<port::READBYTE>(), -1);  // nothing more

  const char* received = std::getenv("QUORLEN_PEER_RECEIVED");
  ASSERT_NE(received, nullptr);
  FILE* f = std::fopen(received, "rb");
  ASSERT_NE(f, nullptr) << received;
  unsigned char bytes[300];
  const size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  ASSERT_EQ(n, 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(bytes[b], b) << b;
}

// CLOSECOM puts back the state the line had before OPENCOM.
TEST_F(Serial, CloseRestoresTheEarlierState) {
  HANDLE h = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB before = {};
  before.DCBlength = sizeof before;
  ASSERT_TRUE(GetCommState(h, &before));
  before.BaudRate = 2400;
  before.ByteSize = 7;
  before.Parity = EVENPARITY;
  before.StopBits = TWOSTOPBITS;
  ASSERT_TRUE(SetCommState(h, &before));
  ASSERT_TRUE(GetCommState(h, &before));  // as the pty keeps it: no parity or data bits
  CloseHandle(h);

  ASSERT_EQ(opencom("COM1:115200,N,8,1"), 1);
  ASSERT_EQ(call<port::CLOSECOM>(), 1);

  h = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                  nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB after = {};
  after.DCBlength = sizeof after;
  ASSERT_TRUE(GetCommState(h, &after));
  CloseHandle(h);
  EXPECT_EQ(before.BaudRate, 2400u);
  EXPECT_EQ(after.BaudRate, before.BaudRate);
  EXPECT_EQ(after.ByteSize, before.ByteSize);
  EXPECT_EQ(after.Parity, before.Parity);
  EXPECT_EQ(after.StopBits, before.StopBits);
}

// Another process holding the port: refused, with the reason; and a rate the driver rounds
// opens, with what the driver made of it.
TEST_F(Serial, ReasonsOfAnotherProcess) {
  ASSERT_EQ(opencom("COM1"), 1);
  const Child held = run("com1");
  EXPECT_EQ(held.exitcode, 0u);
  EXPECT_EQ(lines(held.errors, "COM1: another program holds the port; close it"), 1)
      << held.errors;
  ASSERT_EQ(call<port::CLOSECOM>(), 1);

  const Child rounded = run("rounded");
  EXPECT_EQ(rounded.exitcode, 1u);
  EXPECT_EQ(lines(rounded.errors, "COM1: the driver set 38400 baud, not 31250"), 1)
      << rounded.errors;
}

// The cable's state file, read and written as the peer's end: COM1 is end A.
class Cable {
 public:
  explicit Cable(const char* path)
      : file_(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Cable() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool open() const { return file_ != INVALID_HANDLE_VALUE; }
  NullModemState read() const {
    NullModemState state = {};
    OVERLAPPED at = {};
    DWORD got = 0;
    ReadFile(file_, &state, sizeof state, &got, &at);
    return state;
  }
  // The peer's own lines (end B).
  void peer(uint32_t lines) const {
    OVERLAPPED at = {};
    at.Offset = offsetof(NullModemState, end) + sizeof(NullModemEnd) + offsetof(NullModemEnd, out);
    DWORD put = 0;
    WriteFile(file_, &lines, sizeof lines, &put, &at);
  }

 private:
  HANDLE file_;
};

constexpr uint32_t kRts = 0x004, kDtr = 0x002, kRing = 0x080;  // TIOCM_RTS, _DTR, _RI

TEST_F(Serial, ModemLinesThroughTheNullModem) {
  const char* path = std::getenv("QUORLEN_CABLE");
  if (path == nullptr) GTEST_SKIP() << "no null-modem fixture for this Wine";
  ASSERT_EQ(opencom("COM1"), 1);
  const Cable cable(path);
  ASSERT_TRUE(cable.open()) << path;
  ASSERT_EQ(cable.read().magic, QUORLEN_NULLMODEM_MAGIC);
  for (int32_t on : {1, 0, 1, 0}) {
    // Ours out: RTS, DTR, and the break on the transmit line.
    EXPECT_EQ(call<port::RTS>(on), 1);
    EXPECT_EQ((cable.read().end[0].out & kRts) != 0, on != 0);
    EXPECT_EQ(call<port::DTR>(on), 1);
    EXPECT_EQ((cable.read().end[0].out & kDtr) != 0, on != 0);
    EXPECT_EQ(call<port::TXD>(on), 1);
    EXPECT_EQ(cable.read().end[0].breaking, static_cast<uint32_t>(on));
    // The peer's in: its RTS is our CTS, its DTR our DSR and DCD, its ring our RI.
    cable.peer(on ? kRts : 0);
    EXPECT_EQ(call<port::CTS>(), on);
    EXPECT_EQ(call<port::DSR>(), 0);
    cable.peer(on ? kDtr | kRing : 0);
    EXPECT_EQ(call<port::CTS>(), 0);
    EXPECT_EQ(call<port::DSR>(), on);
    EXPECT_EQ(call<port::DCD>(), on);
    EXPECT_EQ(call<port::RI>(), on);
  }
  // CLOSECOM releases a break it left on.
  EXPECT_EQ(call<port::TXD>(1), 1);
  EXPECT_EQ(call<port::CLOSECOM>(), 1);
  EXPECT_EQ(cable.read().end[0].breaking, 0u);
}

// Output the line cannot send (the cable reports it stuck): CLOSECOM gives up after the
// time-out in force, drops it and says how much.
TEST_F(Serial, StuckOutputIsDroppedAfterTheTimeout) {
  if (std::getenv("QUORLEN_CABLE") == nullptr) GTEST_SKIP() << "no null-modem fixture for this Wine";
  const Child child = run("stuckclose");
  EXPECT_EQ(child.exitcode, 1u) << child.errors;
  EXPECT_EQ(lines(child.errors, "COM1: CLOSECOM: 37 bytes not sent within the time-out (150 ms): "
                  "dropped"), 1)
      << child.errors;
}

// A READBYTE waiting on one thread holds up no other call on the line.
TEST_F(Serial, AWaitingReadHoldsUpNothing) {
  if (std::getenv("QUORLEN_CABLE") == nullptr) GTEST_SKIP() << "no null-modem fixture for this Wine";
  ASSERT_EQ(opencom("COM1"), 1);
  call<port::TIMEOUT>(3000);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    EXPECT_EQ(call<port::READBYTE>(), -1);
    done = true;
  });
  Sleep(100);
  EXPECT_EQ(call<port::RTS>(1), 1);
  call<port::CTS>();
  EXPECT_EQ(call<port::TIMEOUT>(3000), 3000);
  EXPECT_FALSE(done.load()) << "the other calls waited for the read";
  reader.join();
}

// Without the fixture Wine refuses the modem-line calls on a pty: the answer is 0, with a
// reason naming the line.
TEST_F(Serial, ModemLinesRefusedByTheDriver) {
  if (std::getenv("QUORLEN_CABLE") != nullptr) GTEST_SKIP() << "the fixture answers them";
  const Child child = run("modemlines");
  EXPECT_EQ(child.exitcode, 0u);
  EXPECT_EQ(lines(child.errors, "COM1: RTS: "), 1) << child.errors;
  EXPECT_EQ(lines(child.errors, "COM1: modem status: "), 1) << child.errors;
}

}  // namespace
}  // namespace porttest

namespace porttest {
namespace {

// COM3 is spy:COM1 with its log at QUORLEN_SPY_LOG: the exchange with the peer as BothWays
// makes it, and the log written by the library's thread through the C runtime's files.
TEST(SerialSpy, TheLogHoldsBothWays) {
  const char* log = std::getenv("QUORLEN_SPY_LOG");
  ASSERT_NE(log, nullptr);
  DeleteFileA(log);
  ASSERT_EQ(call<port::OPENCOM>("COM3:115200,N,8,1"), 1);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(call<port::SENDBYTE>(static_cast<uint16_t>(b)), 1) << b;
  call<port::TIMEOUT>(5000);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(call<port::READBYTE>(), 255 - k) << k;
  EXPECT_EQ(call<port::CLOSECOM>(), 1);
  std::string text;
  for (int k = 0; k < 500 && text.find(" close\n") == std::string::npos; ++k) {
    Sleep(10);
    text.clear();
    if (FILE* f = std::fopen(log, "rb")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
  }
  for (const char* part : {"# quorlen spy log", " open 115200,N,8,1 COM3 (COM1) at ", " program \"\\x00",
                           " device \"\\xff", "\\x01\\x00\"\n", " close\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
}

}  // namespace
}  // namespace porttest
