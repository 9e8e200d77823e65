// The remote port library in a program, against the quorlen serve that serve.sh started (the
// virtual library served with lpt1 and com1): eight threads writing and reading back ports of
// their own at once, and a READBYTE waiting on another thread that holds up none of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
}

// The joystick and sound as the served library answers them: its stick moving on a circle,
// its recorded tone, its playing; a stick that is not served would read centred.
TEST(RemoteClients, TheJoystickAndSoundAreTheServers) {
  bool moved = false;
  for (int k = 0; k < 50 && !moved; ++k) {
    moved = JOYX() != 32767 || JOYY() != 32767;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(moved);
  // On a circle, X or Y is off the centre at any moment.
  int32_t v[7] = {};
  JOYSTICK(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6);
  EXPECT_TRUE(v[0] != 32767 || v[1] != 32767) << v[0] << " " << v[1];
  EXPECT_EQ(1, SOUNDIS());
  EXPECT_EQ(1, SOUNDSETBYTES(1));
  EXPECT_EQ(8000, SOUNDSETRATE(8000));
  uint8_t samples[400];
  std::memset(samples, 0, sizeof samples);
  ASSERT_EQ(400, SOUNDIN(samples, 400));
  int high = 0, low = 0;
  for (uint8_t b : samples) {
    high += b > 200;
    low += b < 56;
  }
  EXPECT_GT(high, 10);  // a tone of 128 +- 96, not silence
  EXPECT_GT(low, 10);
  EXPECT_EQ(400, SOUNDOUT(samples, 400));
}

// Against the hardware library served with lpt1 on the ppdev stand-in and com1 on a pty that
// socat echoes, wired as a loopback plug by the null-modem fixture: the data register, as
// written and read back through ppdev's PPWDATA and PPRDATA on the server; the line's bytes
// and its modem lines.
TEST(RemoteHardware, TheParallelPortsDataRegisterIsReached) {
  for (int value : {0xA5, 0x5A, 0x00, 0xFF}) {
    OUTPORT(0x378, static_cast<uint8_t>(value));
    EXPECT_EQ(value, INPORT(0x378)) << value;
  }
  EXPECT_EQ(255, INPORT(0x2F8));  // not served
}

TEST(RemoteHardware, TheSerialLinesBytesAndModemLinesCross) {
  ASSERT_EQ(1, OPENCOM("COM1:57600,N,8,1"));
  TIMEOUT(3000);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(1, SENDBYTE(static_cast<uint16_t>(b)));
  for (int b = 0; b < 256; ++b) ASSERT_EQ(b, READBYTE()) << b;
  // The plug: RTS to CTS, DTR to DSR and DCD.
  ASSERT_EQ(1, RTS(0));
  ASSERT_EQ(1, DTR(1));
  EXPECT_EQ(0, CTS());
  EXPECT_EQ(1, DSR());
  EXPECT_EQ(1, DCD());
  ASSERT_EQ(1, RTS(1));
  ASSERT_EQ(1, DTR(0));
  EXPECT_EQ(1, CTS());
  EXPECT_EQ(0, DSR());
  EXPECT_EQ(1, CLOSECOM());
}

// Both ways at once on the served line (socat echoes): a thread sending 64 KiB while another
// reads them back, so that the server takes what is there for one while it sends for the
// other. Nothing is lost or reordered.
TEST(RemoteHardware, BothWaysAtOnceLoseNothing) {
  ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1"));
  TIMEOUT(5000);
  constexpr int kBytes = 65536;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int k = 0; k < kBytes; ++k) {
      if (SENDBYTE(static_cast<uint16_t>((k * 7 + k / 256) & 0xFF)) != 1) return;
      sent = k + 1;
    }
    CTS();  // what was gathered goes out
  });
  int wrong = 0, got = 0;
  for (; got < kBytes; ++got) {
    const int32_t b = READBYTE();
    if (b < 0) break;
    if (b != ((got * 7 + got / 256) & 0xFF)) ++wrong;
  }
  sender.join();
  EXPECT_EQ(kBytes, sent.load());
  EXPECT_EQ(kBytes, got);
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(1, CLOSECOM());
}
