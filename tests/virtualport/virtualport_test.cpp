// The virtual port library's own devices, through its exported procedures: what the
// conformance suite (tests/conformance) does not already hold every library to. The library
// keeps its state for the life of the process, so each test sets up what it relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#define QUORLEN_PORT_EXPORT
#include "contract/procedures.h"

// Checks the virtual port library by calling its procedures directly and comparing the answers
// with the behaviour of simulated devices: port cells, a loopback plug on the serial line, a
// joystick, a sound device and timers. Serial tests start with openline() and end with CLOSECOM;
// sound tests share a fixture that puts rate and width back. Where time matters, the checks rest
// mainly on lower bounds or on an interval measured around the calls, so that a slow machine does
// not fail them.
QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Opens a line with the given time-out and an empty loopback.
void openline(int32_t timeout = 1000) {
  // The time-out is set on each open because an earlier test may have left another one. A failed
  // ASSERT returns from this helper only, not from the test.
  ASSERT_EQ(1, OPENCOM("COM1:9600,N,8,1"));
  ASSERT_EQ(timeout, TIMEOUT(timeout));
}

}  // namespace

// --- I/O ports ---

TEST(VirtualPorts, EachPortReadsBackTheLastByteWrittenToIt) {
  struct Write {
    uint16_t address;
    uint8_t value;
  };
  // All writes come before the first read, so a write that spilled into another port would show.
  // The table takes both ends of the 16-bit range, two neighbours, and 0x378 twice, where the
  // later 0xA5 must win over 0xFF.
  const Write writes[] = {{0, 0x01}, {0x378, 0xFF}, {0x379, 0x00}, {0xFFFF, 0x80},
                          {0x378, 0xA5}, {0x2F8, 0x7F}};
  for (const Write& w : writes) OUTPORT(w.address, w.value);
  const Write expected[] = {{0, 0x01}, {0x378, 0xA5}, {0x379, 0x00}, {0xFFFF, 0x80},
                            {0x2F8, 0x7F}};
  for (const Write& e : expected) EXPECT_EQ(e.value, INPORT(e.address)) << e.address;
}

TEST(VirtualPorts, APortNeverWrittenReadsZero) {
  // These addresses must stay out of the other tests' writes, as a port keeps its value for the
  // life of the process.
  for (uint16_t address : {0x1234, 0x8000, 0xFFFE}) EXPECT_EQ(0, INPORT(address)) << address;
}

TEST(VirtualPorts, ThreadsWritingTheirOwnPortsLoseNothing) {
  std::vector<std::thread> threads;
  for (uint16_t t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 1000; ++round) {
        for (uint16_t a = 0; a < 64; ++a) {
          // Each thread has 64 ports of its own: thread 0 starts at 0x4000 and thread 3 ends at
          // 0x40FF, so the ranges never meet.
          OUTPORT(static_cast<uint16_t>(0x4000 + t * 64 + a), static_cast<uint8_t>(round + a));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (uint16_t t = 0; t < 4; ++t) {
    for (uint16_t a = 0; a < 64; ++a) {
      // Only the last round remains. For a = 0 that is 999 cut to 8 bits, which is 231, and each
      // next port in the block holds one more.
      EXPECT_EQ(static_cast<uint8_t>(999 + a), INPORT(static_cast<uint16_t>(0x4000 + t * 64 + a)));
    }
  }
}

// --- Serial line ---

TEST(VirtualSerial, BytesSentComeBackInOrder) {
  openline();
  // Only the low eight bits travel: 0x141 comes back as 0x41 and 0x1FF as 0xFF. The byte 255 must
  // come back as 255, distinct from the -1 of an empty line.
  const std::vector<std::vector<uint16_t>> sends = {
      {'h', 'e', 'l', 'l', 'o'}, {0, 255, 128, 1}, {0x141, 0x1FF}};
  const std::vector<std::vector<int32_t>> received = {
      {'h', 'e', 'l', 'l', 'o'}, {0, 255, 128, 1}, {0x41, 0xFF}};
  for (size_t i = 0; i < sends.size(); ++i) {
    for (uint16_t b : sends[i]) EXPECT_EQ(1, SENDBYTE(b));
    for (int32_t b : received[i]) EXPECT_EQ(b, READBYTE()) << "send " << i;
  }
  CLOSECOM();
}

TEST(VirtualSerial, ReadWaitsForTheTimeOutThenAnswersMinusOne) {
  for (int32_t timeout : {0, 1, 50}) {
    openline(timeout);
    const auto start = Clock::now();
    EXPECT_EQ(-1, READBYTE());
    // Only the lower bound is checked, because a busy machine may wake the reader late.
    EXPECT_GE(Clock::now() - start, milliseconds(timeout));
    CLOSECOM();
  }
}

TEST(VirtualSerial, AClosedLineSendsNothingAndReadsMinusOneAtOnce) {
  openline();
  SENDBYTE('x');
  EXPECT_EQ(1, CLOSECOM());
  EXPECT_EQ(0, SENDBYTE('y'));
  EXPECT_EQ(-1, READBYTE());
  // A time-out of 0 lets the read of the emptied line answer without waiting. The unread 'x' must
  // not reappear here.
  openline(0);
  EXPECT_EQ(-1, READBYTE()) << "closing drops the bytes on their way back";
  CLOSECOM();
}

TEST(VirtualSerial, TheLoopbackPlugWiresRtsToCtsAndDtrToDsrAndDcd) {
  openline();
  struct Case {
    int32_t rts, dtr;
    uint16_t cts, dsr, dcd;
  };
  // The first two rows switch one output at a time, which shows which inputs follow it. The last
  // row shows that any nonzero value, even a negative one, means on and is read back as 1.
  const Case cases[] = {{1, 0, 1, 0, 0}, {0, 1, 0, 1, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0},
                        {2, -1, 1, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(1, RTS(c.rts));
    EXPECT_EQ(1, DTR(c.dtr));
    EXPECT_EQ(1, TXD(c.rts));
    EXPECT_EQ(c.cts, CTS()) << c.rts << ',' << c.dtr;
    EXPECT_EQ(c.dsr, DSR()) << c.rts << ',' << c.dtr;
    EXPECT_EQ(c.dcd, DCD()) << c.rts << ',' << c.dtr;
    EXPECT_EQ(0, RI());
  }
  CLOSECOM();
}

TEST(VirtualSerial, AClosedLineHasEveryLineOff) {
  openline();
  RTS(1);
  DTR(1);
  CLOSECOM();
  EXPECT_EQ(0, RTS(1));
  EXPECT_EQ(0, DTR(1));
  EXPECT_EQ(0, TXD(1));
  for (uint16_t (*input)(void) : {CTS, DSR, DCD, RI}) EXPECT_EQ(0, input());
  // RTS and DTR were on when the line was closed, so a state carried over into the new opening
  // would show in CTS and DSR.
  openline();
  EXPECT_EQ(0, CTS()) << "a fresh line starts with its lines off";
  EXPECT_EQ(0, DSR());
  CLOSECOM();
}

// SENDBYTE answers 1 for a byte it takes; the plug's 4096 bytes of room lose the rest.
TEST(VirtualSerial, AFullLoopbackLosesTheBytesBeyondItsRoom) {
  openline(0);
  int32_t sent = 0;
  for (int i = 0; i < 5000; ++i) sent += SENDBYTE(static_cast<uint16_t>(i & 0xFF));
  EXPECT_EQ(5000, sent);
  // The oldest 4096 bytes are kept and the last 904 of the 5000 are lost. The time-out of 0 makes
  // the read after them answer at once.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(i & 0xFF, READBYTE()) << i;
  EXPECT_EQ(-1, READBYTE());
  CLOSECOM();
}

TEST(VirtualSerial, AWaitingReadGetsAByteSentFromAnotherThread) {
  // The long time-out is only a ceiling. The pause makes it likely that the read is already
  // waiting when the byte is sent, but the test passes in either order.
  openline(60000);
  std::thread sender([] {
    std::this_thread::sleep_for(milliseconds(20));
    SENDBYTE('z');
  });
  EXPECT_EQ('z', READBYTE());
  sender.join();
  CLOSECOM();
}

TEST(VirtualSerial, TwoSendersKeepTheirOwnOrder) {
  openline(60000);
  // Two senders make 2000 bytes, which fit in the plug's 4096 even if the reader falls behind, so
  // none may be missing.
  constexpr int kEach = 1000;
  // Sender 0 sends even bytes, sender 1 odd ones, each counting up modulo its range.
  auto send = [](int parity) {
    for (int i = 0; i < kEach; ++i) SENDBYTE(static_cast<uint16_t>((2 * i + parity) & 0xFF));
  };
  std::thread even(send, 0), odd(send, 1);
  int next[2] = {0, 0};
  for (int i = 0; i < 2 * kEach; ++i) {
    const int32_t byte = READBYTE();
    ASSERT_GE(byte, 0) << i;
    // The low bit names the sender. It survives the cut to 8 bits because 256 is even: the even
    // sender goes from 254 to 0, the odd one from 255 to 1.
    const int parity = byte & 1;
    ASSERT_EQ((2 * next[parity] + parity) & 0xFF, byte) << i;
    ++next[parity];
  }
  even.join();
  odd.join();
  EXPECT_EQ(kEach, next[0]);
  EXPECT_EQ(kEach, next[1]);
  CLOSECOM();
}

// --- Joystick ---

TEST(VirtualJoystick, TheStickRestsCentredWithNoButton) {
  int32_t v[7];
  // The fill is a value the stick never rests at, so a parameter that JOYSTICK leaves unwritten is
  // noticed.
  std::fill(std::begin(v), std::end(v), -12345);
  JOYSTICK(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  int32_t (*const singles[7])(void) = {JOYX, JOYY, JOYZ, JOYR, JOYU, JOYV, JOYBUTTON};
  const int32_t expected[7] = {32767, 32767, 32767, 32767, 32767, 32767, 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(expected[i], v[i]) << "JOYSTICK value " << i;
    EXPECT_EQ(expected[i], singles[i]()) << "single reading " << i;
  }
}

// The moving stick (QUORLEN_VIRTUAL_JOYSTICK), one setting per process: these suites run
// only from the tests that set it (CMakeLists.txt).
std::vector<int32_t> stick() {
  std::vector<int32_t> v(7);
  JOYSTICK(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  return v;
}

TEST(VirtualJoystickCircle, XAndYGoRoundACircleInFourSecondsAndTheButtonsTakeTurns) {
  const auto first = stick();
  double angle0 = 0;
  std::vector<uint32_t> buttons;
  for (int i = 0; i <= 10; ++i) {
    const auto v = stick();
    const double x = v[0] - 32767.0, y = v[1] - 32767.0;
    // X and Y are taken relative to the centre 32767, so their distance from it is the circle's
    // radius. The 40 allows for rounding to whole positions.
    EXPECT_NEAR(32767.0, std::sqrt(x * x + y * y), 40.0) << "reading " << i;
    for (int k = 0; k < 6; ++k) {
      EXPECT_GE(v[k], 0);
      EXPECT_LE(v[k], 65535);
    }
    if (i == 0) angle0 = std::atan2(y, x);
    if (i == 10) {
      // 1 s later: a quarter turn on.
      double turned = std::atan2(y, x) - angle0;
      // atan2 jumps from pi to -pi. A start at 3.0 and an end at -1.71 differ by -4.71, and adding
      // a full turn gives the quarter turn, 1.57.
      if (turned < 0) turned += 6.283185307179586;
      // At a quarter turn a second, 0.25 rad allows about 0.16 s of extra sleep over the ten
      // pauses.
      EXPECT_NEAR(1.5707963, turned, 0.25);
    }
    buttons.push_back(static_cast<uint32_t>(v[6]));
    std::this_thread::sleep_for(milliseconds(100));
  }
  for (uint32_t b : buttons) EXPECT_TRUE(b == 1 || b == 2 || b == 4 || b == 8) << b;
  EXPECT_NE(buttons.front(), buttons.back()) << "the pressed button moves on once a second";
  EXPECT_NE(first[2], stick()[2]) << "Z sweeps";
}

TEST(VirtualJoystickReplay, ThePositionsOfTheFileReplayInALoopBetweenTheirLines) {
  // replay.txt: 0 ms all 0, 1000 ms all 65535 with button 1, 2000 ms all 0 again.
  const auto start = Clock::now();
  // X rises by 65535 in the first second, so the limit of 6000 leaves about 90 ms between the
  // start of the replay and this reading.
  const auto v = stick();
  EXPECT_LT(v[0], 6000) << "at the start, X is near 0";
  EXPECT_EQ(0, v[6]);
  std::this_thread::sleep_until(start + milliseconds(500));
  const auto half = stick();
  EXPECT_NEAR(32767, half[0], 6000) << "half way to the second line";
  EXPECT_NEAR(half[0], half[5], 700) << "every axis moves alike";
  // Sleeping until a fixed point counted from the start keeps the delays of earlier steps from
  // adding up.
  std::this_thread::sleep_until(start + milliseconds(1200));
  EXPECT_EQ(1, stick()[6]) << "the second line's button";
  std::this_thread::sleep_until(start + milliseconds(2300));
  const auto again = stick();
  // At 2300 ms the replay is 300 ms into its second pass, where X is about 0.3 x 65535 = 19660.
  // The limit leaves some 80 ms for a late wake-up.
  EXPECT_LT(again[0], 25000) << "after the last line the replay starts over";
}

TEST(VirtualJoystickBadFile, AFileWithABadLineLeavesTheStickAtRest) {
  const auto v = stick();
  for (int k = 0; k < 6; ++k) EXPECT_EQ(32767, v[k]);
  EXPECT_EQ(0, v[6]);
}

// --- Sound ---

namespace {

// Restores the device's rate and width at the end of a test.
class VirtualSound : public ::testing::Test {
 protected:
  // This runs after a failed test too. The test of the initial rate and width relies on it,
  // whatever order the tests run in.
  void TearDown() override {
    SOUNDSETRATE(11025);
    SOUNDSETBYTES(1);
  }
};

// Recorded samples as ints: 8-bit ones unsigned, 16-bit ones signed.
std::vector<int> record(uint32_t count, int width) {
  // The 16 extra bytes are a guard: if any of them no longer reads 0xEE, the library wrote past
  // the samples it was asked for.
  std::vector<uint8_t> buffer(count * width + 16, 0xEE);
  SOUNDIN(buffer.data(), count);
  for (size_t k = count * width; k < buffer.size(); ++k) {
    EXPECT_EQ(0xEE, buffer[k]) << "SOUNDIN wrote beyond " << count << " samples";
  }
  std::vector<int> samples;
  for (uint32_t k = 0; k < count; ++k) {
    if (width == 1) {
      samples.push_back(buffer[k]);
    } else {
      int16_t s;
      // Copying the two bytes avoids reading an int16_t through a pointer to bytes; they are taken
      // in the machine's own byte order.
      std::memcpy(&s, &buffer[2 * k], sizeof s);
      samples.push_back(s);
    }
  }
  return samples;
}

}  // namespace

TEST_F(VirtualSound, ADeviceIsPresentAtElevenKilohertzAndOneByte) {
  EXPECT_EQ(1, SOUNDIS());
  EXPECT_EQ(11025, SOUNDGETRATE());
  EXPECT_EQ(1, SOUNDGETBYTES());
}

TEST_F(VirtualSound, RecordingIsA440HertzToneAtTheRateAndWidth) {
  struct Case {
    int32_t rate, width;
    int centre, amplitude;
  };
  const Case cases[] = {{8000, 1, 128, 96},     {11025, 1, 128, 96}, {44100, 1, 128, 96},
                        {8000, 2, 0, 24576},    {22050, 2, 0, 24576}, {48000, 2, 0, 24576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.width) + " byte(s)");
    ASSERT_EQ(c.rate, SOUNDSETRATE(c.rate));
    ASSERT_EQ(c.width, SOUNDSETBYTES(c.width));
    // Taking as many samples as the rate makes one second, so the number of crossings is the
    // frequency itself.
    const uint32_t count = static_cast<uint32_t>(c.rate);  // one second
    const std::vector<int> s = record(count, c.width);
    const auto [low, high] = std::minmax_element(s.begin(), s.end());
    EXPECT_NEAR(c.centre - c.amplitude, *low, 1);
    EXPECT_NEAR(c.centre + c.amplitude, *high, 1);
    // One upward crossing of the centre per period: 440 in one second.
    int crossings = 0;
    // A crossing needs the sample before to lie below the centre and this one on or above it, so a
    // sample exactly on the centre counts once. The tone can start at any phase, which may shift
    // the count by one.
    for (size_t k = 1; k < s.size(); ++k) crossings += s[k - 1] < c.centre && s[k] >= c.centre;
    EXPECT_NEAR(440, crossings, 1);
  }
}

TEST_F(VirtualSound, ARecordingCarriesOnWhereTheLastOneStopped) {
  SOUNDSETRATE(8000);
  SOUNDSETBYTES(2);
  // 150 samples end a quarter turn into a period, where a restart would jump.
  std::vector<int> joined = record(150, 2);
  const std::vector<int> second = record(150, 2);
  joined.insert(joined.end(), second.begin(), second.end());
  // A 440 Hz tone at 8000 Hz moves at most 2 pi 440 / 8000 rad per sample: no jump.
  for (size_t k = 1; k < joined.size(); ++k) {
    // The steepest step is 24576 x 2 pi x 440 / 8000, about 8493. A restart from the centre at
    // this point would jump by nearly the whole amplitude.
    EXPECT_LE(std::abs(joined[k] - joined[k - 1]), 8500) << k;
  }
}

TEST_F(VirtualSound, PlayingKeepsTheDeviceBusyForItsLength) {
  // Busy cannot end before start + length; it must end (the loop would hang otherwise).
  struct Case {
    int32_t rate;
    uint32_t count;
    milliseconds length;
  };
  const Case cases[] = {{8000, 800, milliseconds(100)}, {1000, 50, milliseconds(50)}};
  for (const Case& c : cases) {
    SOUNDSETRATE(c.rate);
    std::vector<uint8_t> samples(c.count, 128);
    // The clock is read before SOUNDOUT, so time spent in the call counts towards the length: 800
    // samples at 8000 Hz last 100 ms, 50 at 1000 Hz last 50 ms.
    const auto start = Clock::now();
    EXPECT_EQ(static_cast<int32_t>(c.count), SOUNDOUT(samples.data(), c.count));
    while (SOUNDBUSY()) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_GE(Clock::now() - start, c.length) << c.rate << " Hz, " << c.count;
  }
}

TEST_F(VirtualSound, WhatIsPlayedWhileBusyQueuesBehind) {
  SOUNDSETRATE(1000);
  std::vector<uint8_t> samples(40, 128);
  const auto start = Clock::now();
  SOUNDOUT(samples.data(), 40);
  SOUNDOUT(samples.data(), 40);
  while (SOUNDBUSY()) std::this_thread::sleep_for(milliseconds(1));
  // Each block lasts 40 ms. If the second replaced the first or played along with it, the device
  // would be free after about 40 ms.
  EXPECT_GE(Clock::now() - start, milliseconds(80));
}

// --- Timing ---

TEST(VirtualTiming, CountersCountFromTheirStartOnTheMonotonicClock) {
  // Each reading lies between the time waited and the time that passed around it, as
  // measured here on the same clock.
  const auto before = Clock::now();
  TIMEINIT();
  TIMEINITUS();
  DELAY(30);
  const uint32_t ms = TIMEREAD();
  const uint32_t us = TIMEREADUS();
  const auto elapsed = Clock::now() - before;
  EXPECT_GE(ms, 30u);
  // The outer interval starts before both counters and ends after both readings. Both sides are
  // cut to whole units, so a correct reading can never be the larger one.
  EXPECT_LE(ms, std::chrono::duration_cast<milliseconds>(elapsed).count());
  EXPECT_GE(us, 30000u);
  EXPECT_LE(us, std::chrono::duration_cast<microseconds>(elapsed).count());
}

TEST(VirtualTiming, EachStartRestartsOnlyItsOwnCounter) {
  TIMEINIT();
  TIMEINITUS();
  DELAY(20);
  // The reference is taken before TIMEINITUS, so it spans at least the counter's own time. A
  // counter left running would already hold 20000 us or more, far above the short interval
  // measured here.
  const auto restart = Clock::now();
  TIMEINITUS();
  const uint32_t us = TIMEREADUS();
  const uint32_t ms = TIMEREAD();
  const auto since = Clock::now() - restart;
  EXPECT_GE(ms, 20u) << "TIMEINITUS left the millisecond counter running";
  EXPECT_LE(us, std::chrono::duration_cast<microseconds>(since).count())
      << "TIMEINITUS restarted the microsecond counter";
}
