// The remote port library in a program, against the quorlen serve that serve.sh started (the
// virtual library served with lpt1 and com1): eight threads writing and reading back ports of
// their own at once, and a READBYTE waiting on another thread that holds up none of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

TEST(RemoteClients, EightThreadsAtOnceEachGetTheirOwnAnswers) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  TIMEOUT(1500);
  std::atomic<bool> reading{true};
  std::atomic<int> readerdone{0};
  // Nothing comes on the line: this waits out its time-out while the others work.
  std::thread reader([&] {
    EXPECT_EQ(-1, READBYTE());
    readerdone = 1;
    reading = false;
  });
  std::atomic<int> wrong{0};
  std::atomic<int> finishedwhilereading{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const uint16_t address = static_cast<uint16_t>(0x378 + t);
      for (int k = 0; k < 50; ++k) {
        const uint8_t value = static_cast<uint8_t>(t * 16 + k);
        OUTPORT(address, value);
        if (INPORT(address) != value) ++wrong;
      }
      if (reading) ++finishedwhilereading;
    });
  }
  for (std::thread& t : threads) t.join();
  reader.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(8, finishedwhilereading.load()) << "the waiting READBYTE held the others up";
  EXPECT_EQ(1, readerdone.load());
  EXPECT_EQ(1, CLOSECOM());
}

// Each family as the server serves it: ports, a COM line's bytes both ways (the virtual
// loopback), and what it does not serve answering as a device that is not there.
TEST(RemoteClients, TheFamiliesAnswerAsServed) {
  OUTPORT(0x37A, 0x0C);
  EXPECT_EQ(0x0C, INPORT(0x37A));
  EXPECT_EQ(255, INPORT(0x200));
  ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1"));
  TIMEOUT(2000);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(1, SENDBYTE(static_cast<uint16_t>(b)));
  for (int b = 0; b < 256; ++b) ASSERT_EQ(b, READBYTE()) << b;
  EXPECT_EQ(1, RTS(1));
  EXPECT_EQ(1, CLOSECOM());
  EXPECT_EQ(0, OPENCOM("COM2"));
  EXPECT_EQ(0, SENDBYTE('x'));
  EXPECT_EQ(0, SOUNDIS());
}

// Against the hardware library served with lpt1 on the ppdev stand-in: the data register, as
// written and read back through ppdev's PPWDATA and PPRDATA on the server.
TEST(RemoteHardware, TheParallelPortsDataRegisterIsReached) {
  for (int value : {0xA5, 0x5A, 0x00, 0xFF}) {
    OUTPORT(0x378, static_cast<uint8_t>(value));
    EXPECT_EQ(value, INPORT(0x378)) << value;
  }
  EXPECT_EQ(255, INPORT(0x2F8));  // not served
}
