// A COMn that follows a script (QUORLEN_VIRTUAL_COMn): the shipped modem on COM2, a script
// that waits a minute on COM5, and COM1 still the loopback plug. Situation: the environment
// the test's CMake entry sets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace {

using Clock = std::chrono::steady_clock;

void send(const std::string& text) {
  for (char c : text) ASSERT_EQ(1, SENDBYTE(static_cast<uint8_t>(c)));
}

// The next `n` bytes, each within the time-out; what came before one did not.
std::string receive(size_t n) {
  std::string got;
  while (got.size() < n) {
    const int32_t b = READBYTE();
    if (b < 0) break;
    got.push_back(static_cast<char>(b));
  }
  return got;
}

}  // namespace

TEST(VirtualScript, TheModemScriptAnswersThroughTheByteCallsAndItsLines) {
  ASSERT_EQ(1, OPENCOM("COM2:9600,N,8,1"));
  TIMEOUT(3000);
  // The script sets them first thing (CTS, then DSR), on a thread of its own.
  for (int k = 0; k < 5000 && DSR() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(1, CTS());
  EXPECT_EQ(1, DSR());
  EXPECT_EQ(0, DCD());
  send("AT\r");
  EXPECT_EQ("\r\nOK\r\n", receive(6));
  send("ATDT5551234\r");
  EXPECT_EQ("\r\nCONNECT 9600\r\n", receive(16));
  EXPECT_EQ(1, DCD());
  send("+++");
  EXPECT_EQ("\r\nOK\r\n", receive(6));
  send("ATH\r");
  EXPECT_EQ("\r\nOK\r\n", receive(6));
  EXPECT_EQ(0, DCD());
  EXPECT_EQ(1, CLOSECOM());
  // Opened again, the script starts from its beginning.
  ASSERT_EQ(1, OPENCOM("COM2"));
  send("ATI\r");
  EXPECT_EQ("\r\nQuorlen peer modem\r\n\r\nOK\r\n", receive(28));
  EXPECT_EQ(1, CLOSECOM());
}

TEST(VirtualScript, OtherLinesKeepTheLoopbackPlug) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  TIMEOUT(1000);
  send("x");
  EXPECT_EQ("x", receive(1));
  EXPECT_EQ(1, CLOSECOM());
}

// CLOSECOM ends a script that waits for a minute at once.
TEST(VirtualScript, ClosingEndsAWaitingScript) {
  ASSERT_EQ(1, OPENCOM("COM5"));
  const auto start = Clock::now();
  EXPECT_EQ(1, CLOSECOM());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A spy log of the modem, named as COM6's script, replays the device's side: the same
// answers to the same requests, DCD raised before CONNECT.
TEST(VirtualScript, ASpyLogReplaysTheDeviceItRecorded) {
  ASSERT_EQ(1, OPENCOM("COM6"));
  TIMEOUT(3000);
  send("AT\r");
  EXPECT_EQ("\r\nOK\r\n", receive(6));
  EXPECT_EQ(1, CTS());
  EXPECT_EQ(0, DCD());
  send("ATDT1\r");
  EXPECT_EQ("\r\nCONNECT 9600\r\n", receive(16));
  EXPECT_EQ(1, DCD());
  EXPECT_EQ(1, CLOSECOM());
}

// RI as the script sets it, read through RI().
TEST(VirtualScript, TheRingIsSeenThroughRi) {
  ASSERT_EQ(1, OPENCOM("COM7"));
  TIMEOUT(3000);
  EXPECT_EQ("RING\r\n", receive(6));
  EXPECT_EQ(1, RI());
  send("ATA\r");
  EXPECT_EQ("OK\r\n", receive(4));
  EXPECT_EQ(0, RI());
  EXPECT_EQ(1, CLOSECOM());
}

TEST(VirtualScriptRefused, ABadScriptOrAMissingFileLeavesTheLineClosed) {
  EXPECT_EQ(0, OPENCOM("COM3"));
  EXPECT_EQ(0, OPENCOM("COM4"));
  EXPECT_EQ(0, SENDBYTE('x'));
}
