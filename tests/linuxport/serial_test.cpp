// Serial lines on pseudo-terminals (the test holds the master side), and the modem lines
// through the preloaded null-modem cable. Situation: QUORLEN_COM1 is dir()/com1,
// QUORLEN_COM7 a path that does not exist; the cable's ends are dir()/cableA and cableB.
#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/nullmodem/nullmodem.h"
#include "tests/linuxport/linuxport.h"

// The C library's termios.h cannot be included beside the kernel's termbits: the few
// calls needed here go through the ioctls.

using linuxtest::Pty;

namespace {

// Asked on the master, a pty's settings ioctl answers for the slave. So a test sees what the
// library set without opening the line, which the library may hold exclusively.
termios2 settingsof(int fd) {
  termios2 t{};
  EXPECT_EQ(0, ioctl(fd, TCGETS2, &t));
  return t;
}

// Reads one byte from the master within a second; -1 when none came.
int frommaster(int master) {
  pollfd p = {master, POLLIN, 0};
  if (poll(&p, 1, 1000) != 1) return -1;
  uint8_t b = 0;
  // A hang-up also makes poll return 1; read then fails and the answer is still -1. A received
  // 0xFF comes back as 255, so it cannot be mistaken for -1.
  return read(master, &b, 1) == 1 ? b : -1;
}

// Googletest builds a new fixture object for each test, so each gets a new pty, and com1 must be
// pointed at it before OPENCOM.
class Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    // CLOSECOM takes no handle: the open line is the library's own state and would outlast a test
    // that stopped halfway. The result is ignored, since 0 only means that nothing was open.
    CLOSECOM();
    linuxtest::relink(linuxtest::path("com1"), pty.slave);
    // No cable: a pty numbered as a cable's old end is not taken for it.
    unlink(linuxtest::path("cableA").c_str());
    unlink(linuxtest::path("cableB").c_str());
    // Comes last, so that a reason said while setting up is not counted against the test.
    linuxtest::forget();
  }
  // Runs before the member pty is destroyed, so the library closes its side while the master is
  // still open.
  void TearDown() override { CLOSECOM(); }
  Pty pty;
};

}  // namespace

// Going through all 256 values includes those a terminal would act on if it were not raw: 0x03
// (interrupt), 0x0D (carriage return), 0x11 and 0x13 (flow control).
TEST_F(Serial, EveryByteValueCrossesBothWaysUnchanged) {
  ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1"));
  TIMEOUT(1000);
  for (int v = 0; v < 256; ++v) {
    const uint8_t b = static_cast<uint8_t>(v);
    ASSERT_EQ(1, write(pty.master, &b, 1));
    ASSERT_EQ(v, READBYTE()) << v;
    // Only the low 8 bits are sent.
    ASSERT_EQ(1, SENDBYTE(static_cast<uint16_t>(0xAB00 | v)));
    // For v = 0x11 the call above was given 0xAB11, and the master must receive 0x11.
    ASSERT_EQ(v, frommaster(pty.master)) << v;
  }
}

// The first byte on a line that has been idle is written before SENDBYTE returns: the
// master has it at once, without the gathering's wait (poll with no time-out). The bytes
// after it are gathered and all arrive, in order.
TEST_F(Serial, ALoneByteLeavesAtOnceAndTheNextAreGathered) {
  ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(1, SENDBYTE(0x30 + round));
    pollfd p = {pty.master, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 0)) << "round " << round << ": the lone byte is not there yet";
    ASSERT_EQ(0x30 + round, frommaster(pty.master));
    for (int k = 0; k < 100; ++k) ASSERT_EQ(1, SENDBYTE(static_cast<uint16_t>(k)));
    for (int k = 0; k < 100; ++k) ASSERT_EQ(k, frommaster(pty.master)) << k;
    usleep(5000);  // idle again: more than the gathering's millisecond
  }
}

TEST_F(Serial, TheDescriptionSetsRateFramingAndRawMode) {
  struct Case {
    const char* description;
    uint32_t rate;
    bool twostop;
    tcflag_t parity;  // what of PARODD and CMSPAR survives a pty (it forces CS8, no PARENB)
  };
  // Mark parity is PARODD with CMSPAR, space parity is CMSPAR alone, and even parity leaves both
  // clear, so here it looks like none. 1.5 stop bits are asked for with CSTOPB, as 2 are. A bare
  // COM1 gets 9600 baud, no parity and one stop bit.
  const Case cases[] = {
      {"COM1:300,N,8,1", 300, false, 0},
      {"COM1:9600,E,7,2", 9600, true, 0},
      {"COM1:115200,O,8,1", 115200, false, PARODD},
      {"COM1:4000000,M,8,1", 4000000, false, PARODD | CMSPAR},
      {"COM1:1200,S,5,1.5", 1200, true, CMSPAR},
      // Off the speed table: termios2 with BOTHER.
      {"COM1:31250,N,8,1", 31250, false, 0},
      {"COM1:250000,N,8,2", 250000, true, 0},
      {"COM1:123457,N,8,1", 123457, false, 0},
      {"COM1", 9600, false, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(1, OPENCOM(c.description)) << c.description;
    const termios2 t = settingsof(pty.master);
    EXPECT_EQ(c.rate, t.c_ospeed) << c.description;
    EXPECT_EQ(c.rate, t.c_ispeed) << c.description;
    EXPECT_EQ(c.twostop, (t.c_cflag & CSTOPB) != 0) << c.description;
    EXPECT_EQ(c.parity, t.c_cflag & (PARODD | CMSPAR)) << c.description;
    // CLOCAL makes the line ignore carrier, and CREAD turns the receiver on.
    EXPECT_NE(0u, t.c_cflag & CLOCAL) << c.description;
    EXPECT_NE(0u, t.c_cflag & CREAD) << c.description;
    EXPECT_EQ(0u, t.c_cflag & CRTSCTS) << c.description;
    // Any of these would alter the data: IXON takes 0x11 and 0x13 out of the input, ICRNL turns 13
    // into 10, ISTRIP clears bit 7.
    EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP)) << c.description;
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) << c.description;
    EXPECT_EQ(0u, t.c_oflag & OPOST) << c.description;
    ASSERT_EQ(1, CLOSECOM());
  }
}

TEST_F(Serial, CloseRestoresTheSettingsFound) {
  termios2 before = settingsof(pty.master);
  // The rate is a field of several bits, not a flag, so CBAUD is cleared before B2400 is put in.
  // The flags chosen here differ from what OPENCOM sets, so a close that restored nothing would
  // show.
  before.c_cflag = (before.c_cflag & ~(CBAUD | CRTSCTS)) | B2400 | HUPCL;
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= ICRNL;
  ASSERT_EQ(0, ioctl(pty.master, TCSETS2, &before));
  // Read back because the pty driver adjusts some flags itself; the comparison must be with what
  // was really stored.
  before = settingsof(pty.master);
  ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1"));
  EXPECT_EQ(115200u, settingsof(pty.master).c_ospeed);
  ASSERT_EQ(1, CLOSECOM());
  const termios2 after = settingsof(pty.master);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(2400u, after.c_ospeed);
  EXPECT_EQ(0, CLOSECOM()) << "closed already";
}

TEST_F(Serial, ReadByteWaitsForTheTimeoutThenAnswersMinusOne) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  // TIMEOUT answers with the value in force afterwards, which is why the refused -5 below still
  // gives 80.
  EXPECT_EQ(80, TIMEOUT(80));
  EXPECT_EQ(80, TIMEOUT(-5)) << "a negative time-out is refused";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, READBYTE());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
  // With a time-out of 0, READBYTE answers -1 when no byte is waiting.
  EXPECT_EQ(0, TIMEOUT(0));
  EXPECT_EQ(-1, READBYTE());
  // A byte that arrives during the wait ends it.
  TIMEOUT(10000);
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint8_t b = 0x5A;
    EXPECT_EQ(1, write(pty.master, &b, 1));
  });
  EXPECT_EQ(0x5A, READBYTE());
  late.join();
  // Puts back 1000 ms, in case the value outlives the line and a later test reads with it.
  TIMEOUT(1000);
}

TEST_F(Serial, TheLineIsHeldExclusively) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  // Either the open is refused (TIOCEXCL, for all but root) or the lock is.
  const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    // An flock lock belongs to the open file description, so a second open conflicts with the
    // library's lock even inside the same process.
    EXPECT_NE(0, flock(fd, LOCK_EX | LOCK_NB));
    EXPECT_EQ(EWOULDBLOCK, errno);
    close(fd);
  } else {
    EXPECT_EQ(EBUSY, errno);
  }
  ASSERT_EQ(1, CLOSECOM());
  // The slave of a pty lives on while its master is open, so exclusive mode left set by CLOSECOM
  // would still refuse this open for all but root.
  const int again = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(again, 0) << "free again after CLOSECOM";
  EXPECT_EQ(0, flock(again, LOCK_EX | LOCK_NB));
  close(again);
}

// Two pipes keep the processes in step: `ready` carries the child's 'y' once it has the lock, and
// closing `finish` tells it to end.
TEST_F(Serial, ALineAnotherProgramHoldsIsRefusedNamingThatProgram) {
  int ready[2];
  int finish[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(finish));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds the line until the test closes its end of `finish`.
    close(finish[1]);
    close(ready[0]);
    const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    char end;
    // Returns 0 when the test closes its write end. The child had to close its own copy first, or
    // the end of file would never come.
    if (read(finish[0], &end, 1) < 0) _exit(1);
    // _exit skips the exit handlers and static destructors the child inherited from the test
    // program.
    _exit(0);
  }
  // With this copy closed, a child that dies early makes the read below return 0 instead of
  // blocking for ever.
  close(ready[1]);
  close(finish[0]);
  char held = 0;
  ASSERT_EQ(1, read(ready[0], &held, 1));
  ASSERT_EQ('y', held);
  EXPECT_EQ(0, OPENCOM("COM1"));
  EXPECT_TRUE(linuxtest::said("held by another program (pid " + std::to_string(child) + ", "))
      << ::testing::PrintToString(linuxtest::reasons());
  // A refused open leaves no line behind, so there is nothing to close.
  EXPECT_EQ(0, CLOSECOM());
  close(finish[1]);
  close(ready[0]);
  // Once the child has been waited for, its descriptors are closed and its lock is gone, so the
  // next OPENCOM can succeed.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(1, OPENCOM("COM1"));
}

// The lock is taken through a descriptor the library knows nothing of. The reason must tell this
// case from a lock of another process, and closing the descriptor frees the line.
TEST_F(Serial, ALineThisProgramHoldsElsewhereIsSaidSo) {
  const int holder = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, flock(holder, LOCK_EX | LOCK_NB));
  EXPECT_EQ(0, OPENCOM("COM1"));
  EXPECT_TRUE(linuxtest::said("held by this program (another thread"))
      << ::testing::PrintToString(linuxtest::reasons());
  close(holder);
  EXPECT_EQ(1, OPENCOM("COM1"));
}

// Threads that open the same line at once take turns: each opens it, none is refused as if
// another program held it.
TEST_F(Serial, ThreadsOpeningTheLineAtOnceAllSucceed) {
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) opened += OPENCOM("COM1:19200,N,8,1");
    });
  }
  for (auto& t : threads) t.join();
  // Each OPENCOM adds its own result, 1 or 0, so 400 means that none failed.
  EXPECT_EQ(8 * 50, opened.load());
  EXPECT_TRUE(linuxtest::reasons().empty()) << ::testing::PrintToString(linuxtest::reasons());
  // Every open replaced the one before it, so a single close is enough after 400 opens.
  EXPECT_EQ(1, CLOSECOM());
}

TEST_F(Serial, ASecondOpenClosesTheFirstLine) {
  Pty other;
  ASSERT_EQ(1, OPENCOM("COM1"));
  // A device path may stand where COMn does, with the same settings after the colon.
  ASSERT_EQ(1, OPENCOM((other.slave + ":19200,N,8,1").c_str()));
  EXPECT_EQ(19200u, settingsof(other.master).c_ospeed);
  const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << "the first line was closed";
  EXPECT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  close(fd);
  // Bytes now go to the second line.
  ASSERT_EQ(1, SENDBYTE(0x42));
  EXPECT_EQ(0x42, frommaster(other.master));
  ASSERT_EQ(1, CLOSECOM());
  // The first line was not kept underneath the second: after one close nothing is open.
  EXPECT_EQ(0, CLOSECOM());
}

TEST_F(Serial, AVanishedPeerGivesMinusOneAndZeroThenOpensAgain) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  TIMEOUT(5000);
  // Closing the master hangs up the slave, as pulling out an adapter would.
  pty.close();
  EXPECT_EQ(-1, READBYTE()) << "at once: the line is gone";
  EXPECT_EQ(0, SENDBYTE(1));
  EXPECT_EQ(0, RTS(1));
  EXPECT_EQ(0, CTS());
  EXPECT_EQ(0, TXD(1));
  EXPECT_TRUE(linuxtest::said("the line is gone")) << ::testing::PrintToString(linuxtest::reasons());
  // A lost line still counts as open until CLOSECOM, which therefore answers 1.
  EXPECT_EQ(1, CLOSECOM());
  Pty fresh;
  // The new pty can have another number, so the link has to follow it.
  linuxtest::relink(linuxtest::path("com1"), fresh.slave);
  ASSERT_EQ(1, OPENCOM("COM1"));
  ASSERT_EQ(1, SENDBYTE(7));
  EXPECT_EQ(7, frommaster(fresh.master));
  TIMEOUT(1000);
}

TEST_F(Serial, ACloseOnAnotherThreadEndsAWaitingRead) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  // The time-out is far longer than the pause below, so the close arrives while the read is still
  // waiting.
  TIMEOUT(60000);
  std::atomic<int32_t> got{0};
  std::thread reader([&] { got = READBYTE(); });
  // Gives the reader time to be inside READBYTE before the line is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(1, CLOSECOM());
  reader.join();
  EXPECT_EQ(-1, got.load());
  TIMEOUT(1000);
}

// One thread reads, one sends and drives the lines, one plays the far end, and this thread
// reopens. Results of the sending calls are not checked, since the line may be closed at that
// moment; a read must still give -1 or a byte.
TEST_F(Serial, ThreadsShareTheLineWhileItOpensAndCloses) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  // A short wait lets the reading thread notice `done` soon.
  TIMEOUT(5);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!done) {
      const int32_t b = READBYTE();
      EXPECT_TRUE(b >= -1 && b <= 255) << b;
    }
  });
  threads.emplace_back([&] {
    for (int k = 0; !done; ++k) {
      SENDBYTE(static_cast<uint16_t>(k));
      RTS(k & 1);
      CTS();
      TXD(0);
    }
  });
  // The far end, never blocking: the line's input fills up while it is closed.
  ASSERT_EQ(0, fcntl(pty.master, F_SETFL, O_NONBLOCK));
  threads.emplace_back([&] {
    uint8_t sink[256];
    while (!done) {
      const uint8_t b = 0x61;
      // EAGAIN only means that the input is full; another error ends this thread.
      if (write(pty.master, &b, 1) < 0 && errno != EAGAIN) break;
      pollfd p = {pty.master, POLLIN, 0};
      if (poll(&p, 1, 1) == 1 && read(pty.master, sink, sizeof sink) < 0 && errno != EAGAIN) break;
    }
  });
  for (int round = 0; round < 50; ++round) {
    EXPECT_EQ(1, OPENCOM("COM1:19200,N,8,1"));
    // Rounds 0, 5, 10 and so on close the line; in the others the next OPENCOM replaces one that
    // is still open.
    if (round % 5 == 0) {
      EXPECT_EQ(1, CLOSECOM());
    }
  }
  done = true;
  for (auto& t : threads) t.join();
  TIMEOUT(1000);
}

// Two threads send at once, one by the thousand (the line's lock is then biased to it) and
// one now and then, each between other procedures: every byte arrives once, and each
// thread's bytes in the order it sent them.
TEST_F(Serial, TwoSendersEachKeepTheirOrderAndLoseNothing) {
  ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1"));
  TIMEOUT(5000);
  constexpr int kBusy = 200000, kSome = 2000;
  std::vector<uint8_t> got;
  std::atomic<bool> sent{false};
  std::thread far([&] {
    uint8_t block[4096];
    for (;;) {
      pollfd p = {pty.master, POLLIN, 0};
      if (poll(&p, 1, 200) != 1) {
        if (sent) break;
        continue;
      }
      const ssize_t n = read(pty.master, block, sizeof block);
      if (n <= 0) break;
      got.insert(got.end(), block, block + n);
    }
  });
  // The busy thread's bytes are 0..127 in turn, the other's 128..255.
  std::thread busy([] {
    for (int k = 0; k < kBusy; ++k) ASSERT_EQ(1, SENDBYTE(static_cast<uint16_t>(k % 128)));
  });
  std::thread some([] {
    for (int k = 0; k < kSome; ++k) {
      ASSERT_EQ(1, SENDBYTE(static_cast<uint16_t>(128 + k % 128)));
      if (k % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  busy.join();
  some.join();
  CTS();  // what is gathered goes out
  sent = true;
  far.join();
  int busyseen = 0, someseen = 0;
  for (uint8_t b : got) {
    if (b < 128) {
      ASSERT_EQ(busyseen % 128, b) << "busy byte " << busyseen << " out of order";
      ++busyseen;
    } else {
      ASSERT_EQ(128 + someseen % 128, b) << "other byte " << someseen << " out of order";
      ++someseen;
    }
  }
  EXPECT_EQ(kBusy, busyseen);
  EXPECT_EQ(kSome, someseen);
}

// Two threads read at once, one by the thousand and one now and then: each byte the far
// end sent is read once, none twice, none lost.
TEST_F(Serial, TwoReadersTakeEachByteOnce) {
  ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1"));
  TIMEOUT(1000);  // the last read waits for it: the other reader took the last byte
  constexpr int kBytes = 200000;
  std::thread far([&] {
    uint8_t block[1024];
    for (int k = 0; k < kBytes;) {
      int n = 0;
      for (; n < static_cast<int>(sizeof block) && k + n < kBytes; ++n) block[n] = static_cast<uint8_t>((k + n) % 251);
      for (int off = 0; off < n;) {
        const ssize_t w = write(pty.master, block + off, static_cast<size_t>(n - off));
        if (w <= 0) return;
        off += static_cast<int>(w);
      }
      k += n;
    }
  });
  std::atomic<int> left{kBytes};
  std::vector<int> counts[2] = {std::vector<int>(251), std::vector<int>(251)};
  auto reader = [&](int which) {
    while (left.load() > 0) {
      if (which == 1) std::this_thread::sleep_for(std::chrono::microseconds(20));
      const int32_t b = READBYTE();
      if (b < 0) return;
      ASSERT_LT(b, 251);
      ++counts[which][static_cast<size_t>(b)];
      --left;
    }
  };
  std::thread busy(reader, 0), some(reader, 1);
  busy.join();
  some.join();
  far.join();
  EXPECT_EQ(0, left.load());
  for (int v = 0; v < 251; ++v) {
    const int expected = kBytes / 251 + (v < kBytes % 251 ? 1 : 0);
    EXPECT_EQ(expected, counts[0][static_cast<size_t>(v)] + counts[1][static_cast<size_t>(v)]) << "value " << v;
  }
  int occasional = 0;
  for (int c : counts[1]) occasional += c;
  EXPECT_GT(occasional, 0) << "the occasional reader never read";
}

namespace {

// The count includes the entries . and .. and the descriptor opendir itself uses. They add the
// same to each call, so only differences between two calls mean anything.
int descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

// Every open and close gives back what it took: the descriptor count stays where it was
// after many cycles (QUORLEN_SERIAL_CYCLES, 100000 unless set).
TEST_F(Serial, OpenAndCloseCyclesLeaveNoDescriptorBehind) {
  const char* given = std::getenv("QUORLEN_SERIAL_CYCLES");
  const long cycles = given != nullptr ? std::atol(given) : 100000;
  // One cycle comes before the first count, so that a descriptor the library opens once and keeps
  // is not taken for a leak.
  ASSERT_EQ(1, OPENCOM("COM1"));
  ASSERT_EQ(1, CLOSECOM());
  const int before = descriptors();
  for (long k = 0; k < cycles; ++k) {
    ASSERT_EQ(1, OPENCOM("COM1:115200,N,8,1")) << k;
    // Every other line is closed by the next OPENCOM.
    if (k % 2 == 0) {
      ASSERT_EQ(1, CLOSECOM()) << k;
    }
  }
  // With 100000 cycles the last k is 99999, which is odd, so its line is still open here. After an
  // odd number of cycles there is nothing to close, hence no check.
  CLOSECOM();
  EXPECT_EQ(before, descriptors());
}

TEST_F(Serial, PtysHaveNoModemLinesAndSaySo) {
  ASSERT_EQ(1, OPENCOM("COM1"));
  EXPECT_EQ(0, RTS(1));
  // The 0 is also what a line that is off reads; only the reason tells the two apart.
  EXPECT_EQ(0, DSR());
  EXPECT_TRUE(linuxtest::said("modem lines: Inappropriate ioctl for device"))
      << ::testing::PrintToString(linuxtest::reasons());
}

TEST_F(Serial, COMnMeansItsVariableOrTtyS) {
  // Also in the form programs written for Windows give (\\.\COMn).
  ASSERT_EQ(1, OPENCOM("\\\\.\\COM1:19200,N,8,1"));
  EXPECT_EQ(19200u, settingsof(pty.master).c_ospeed);
  ASSERT_EQ(1, CLOSECOM());
  EXPECT_EQ(0, OPENCOM("COM7:9600,N,8,1"));
  EXPECT_TRUE(linuxtest::said("COM7 (" + linuxtest::path("nothing-here") +
                              "): No such file or directory: is the adapter plugged in?"))
      << ::testing::PrintToString(linuxtest::reasons());
}

// --- The null-modem cable: end A is the library's, the test holds end B ---

namespace {

class Cable : public ::testing::Test {
 protected:
  void SetUp() override {
    CLOSECOM();
    ASSERT_NO_FATAL_FAILURE(cable.wire());
    ASSERT_EQ(1, OPENCOM((linuxtest::path("cableA") + ":9600,N,8,1").c_str()));
    linuxtest::forget();
  }
  void TearDown() override { CLOSECOM(); }
  int peerlines() {
    int bits = 0;
    EXPECT_EQ(0, ioctl(cable.peer, TIOCMGET, &bits));
    return bits;
  }
  void peerset(int bits, bool on) { cable.peerset(bits, on); }

  linuxtest::NullModem cable;
};

}  // namespace

TEST_F(Cable, RtsAndDtrReachThePeer) {
  struct Step {
    int32_t (*drive)(int32_t);
    int32_t on;
    int expected;  // the peer's CTS, DSR, DCD afterwards
  };
  // The steps build on each other: RTS arrives as CTS, DTR as both DSR and DCD. CTS is still on in
  // the second row because RTS was never dropped. The first row also shows that DTR is off after
  // the open, or DSR and DCD would be on too.
  const Step steps[] = {
      {RTS, 1, TIOCM_CTS},
      {DTR, 1, TIOCM_CTS | TIOCM_DSR | TIOCM_CAR},
      {RTS, 0, TIOCM_DSR | TIOCM_CAR},
      {DTR, 0, 0},
      {DTR, 7, TIOCM_DSR | TIOCM_CAR},  // any non-zero value is on
  };
  for (const Step& s : steps) {
    ASSERT_EQ(1, s.drive(s.on));
    EXPECT_EQ(s.expected, peerlines() & (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR));
  }
}

TEST_F(Cable, ThePeersLinesAreRead) {
  struct Step {
    int bits;
    bool on;
    uint16_t cts, dsr, dcd, ri;
  };
  // Cumulative as well: the peer's RTS from the first row keeps CTS at 1 until the fourth row
  // drops it.
  const Step steps[] = {
      {TIOCM_RTS, true, 1, 0, 0, 0},
      {TIOCM_DTR, true, 1, 1, 1, 0},
      {TIOCM_RNG, true, 1, 1, 1, 1},
      {TIOCM_RTS, false, 0, 1, 1, 1},
      {TIOCM_DTR | TIOCM_RNG, false, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    peerset(s.bits, s.on);
    EXPECT_EQ(s.cts, CTS());
    EXPECT_EQ(s.dsr, DSR());
    EXPECT_EQ(s.dcd, DCD());
    EXPECT_EQ(s.ri, RI());
  }
}

TEST_F(Cable, TxdHoldsAndReleasesTheBreak) {
  serial_icounter_struct before{}, after{};
  ASSERT_EQ(0, ioctl(cable.peer, TIOCGICOUNT, &before));
  ASSERT_EQ(1, TXD(1));
  EXPECT_EQ(1u, cable.state->end[0].breaking);
  ASSERT_EQ(0, ioctl(cable.peer, TIOCGICOUNT, &after));
  EXPECT_EQ(before.brk + 1, after.brk);
  ASSERT_EQ(1, TXD(0));
  EXPECT_EQ(0u, cable.state->end[0].breaking);
}

TEST_F(Cable, CloseReleasesAHeldBreak) {
  // A USB adapter keeps its break after the last close: the transmit line would stay held.
  ASSERT_EQ(1, TXD(1));
  ASSERT_EQ(1u, cable.state->end[0].breaking);
  ASSERT_EQ(1, CLOSECOM());
  EXPECT_EQ(0u, cable.state->end[0].breaking);
}

TEST_F(Cable, ARateTheDriverCannotReachOpensWithTheRateItSet) {
  // The line SetUp opened is closed first, so that the reasons counted below come from the two
  // opens here.
  ASSERT_EQ(1, CLOSECOM());
  linuxtest::forget();
  setenv("QUORLEN_NULLMODEM_FASTEST", "115200", 1);
  EXPECT_EQ(1, OPENCOM((linuxtest::path("cableA") + ":4000000,N,8,1").c_str()));
  EXPECT_EQ(1, OPENCOM((linuxtest::path("cableA") + ":57600,N,8,1").c_str()));
  unsetenv("QUORLEN_NULLMODEM_FASTEST");
  const std::vector<std::string> said = linuxtest::reasons();
  // Only the first open is above the limit of 115200; 57600 is reached exactly and says nothing.
  ASSERT_EQ(1u, said.size()) << ::testing::PrintToString(said);
  EXPECT_NE(std::string::npos, said[0].find("cableA: the driver set 115200 baud, not 4000000"))
      << said[0];
}

TEST_F(Cable, APeerWaitingForCtsWakesOnRts) {
  std::atomic<int> woke{-1};
  std::thread waiter([&] { woke = ioctl(cable.peer, TIOCMIWAIT, TIOCM_CTS); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(1, RTS(1));
  waiter.join();
  EXPECT_EQ(0, woke.load());
}

// tcsendbreak is what the C library does without the wrapped ioctl: the cable sees it too.
extern "C" int tcsendbreak(int fd, int duration);

TEST_F(Cable, ASentBreakIsCountedAtTheOtherEnd) {
  const int32_t before = cable.state->end[0].brk;  // what end A's TIOCGICOUNT reports
  ASSERT_EQ(0, tcsendbreak(cable.peer, 0));
  ASSERT_EQ(0, ioctl(cable.peer, TCSBRK, 0));
  EXPECT_EQ(before + 2, cable.state->end[0].brk);
  EXPECT_EQ(2u, cable.state->end[1].breaks);
}

// A UART whose output is stuck (the fixture's TIOCOUTQ never falls): CLOSECOM waits the
// time-out in force, then drops what is left and says how much, and closes.
TEST_F(Cable, StuckOutputIsDroppedAfterTheTimeoutAndSaid) {
  TIMEOUT(150);
  cable.state->end[0].stuck = 37;
  const uint32_t flushes = cable.state->end[0].outflushes;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(1, CLOSECOM());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_GT(cable.state->end[0].outflushes, flushes) << "the output was flushed";
  EXPECT_TRUE(linuxtest::said("cableA: CLOSECOM: 37 bytes not sent within the time-out (150 ms): "
                              "dropped"))
      << ::testing::PrintToString(linuxtest::reasons());
  TIMEOUT(1000);
}

TEST_F(Cable, OutputThatLeavesInTimeIsNotDropped) {
  TIMEOUT(2000);
  cable.state->end[0].stuck = 5;
  std::thread drains([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cable.state->end[0].stuck = 0;
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(1, CLOSECOM());
  drains.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(linuxtest::said("not sent")) << ::testing::PrintToString(linuxtest::reasons());
  TIMEOUT(1000);
}

TEST_F(Cable, BytesStillFlowThroughEachEnd) {
  ASSERT_EQ(1, SENDBYTE(0x33));
  EXPECT_EQ(0x33, frommaster(cable.a.master));
  const uint8_t b = 0x44;
  ASSERT_EQ(1, write(cable.a.master, &b, 1));
  EXPECT_EQ(0x44, READBYTE());
}
