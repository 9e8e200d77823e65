// The joystick on a FIFO fed with js_event records, as the joystick interface delivers
// them (INIT events first). Situation Joystick: QUORLEN_JOYSTICK is dir()/js0; situation
// NoJoystick: it names a device that does not exist.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

#include "tests/linuxport/linuxport.h"

namespace {

class Joystick : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo = linuxtest::path("js0");
    unlink(fifo.c_str());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    plug();
    linuxtest::forget();
  }
  void TearDown() override {
    unplug();
    JOYBUTTON();  // the library sees the end, so the next test starts afresh
  }
  // A writer on the FIFO (read-write, so opening never waits), then the device's first
  // state: every axis and button in an INIT event.
  void plug() {
    writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
  }
  void unplug() {
    if (writer >= 0) close(writer);
    writer = -1;
  }
  void send(uint8_t type, uint8_t number, int16_t value) {
    js_event e{};
    e.time = 0;
    e.type = type;
    e.number = number;
    e.value = value;
    ASSERT_EQ(static_cast<ssize_t>(sizeof e), write(writer, &e, sizeof e));
  }
  void initial() {
    for (uint8_t a = 0; a < 8; ++a) send(JS_EVENT_AXIS | JS_EVENT_INIT, a, 0);
    for (uint8_t b = 0; b < 4; ++b) send(JS_EVENT_BUTTON | JS_EVENT_INIT, b, 0);
  }
  std::string fifo;
  int writer = -1;
};

}  // namespace

TEST_F(Joystick, AxesAreScaledAndButtonsFormAMask) {
  initial();
  EXPECT_EQ(32767, JOYX());
  send(JS_EVENT_AXIS, 0, -32767);
  send(JS_EVENT_AXIS, 1, 32767);
  send(JS_EVENT_AXIS, 2, -32768);
  send(JS_EVENT_AXIS, 3, 16384);
  send(JS_EVENT_AXIS, 4, -1);
  send(JS_EVENT_AXIS, 5, 1000);
  send(JS_EVENT_AXIS, 6, -32767);  // a seventh axis has no procedure
  send(JS_EVENT_BUTTON, 0, 1);
  send(JS_EVENT_BUTTON, 3, 1);
  send(JS_EVENT_BUTTON, 31, 1);
  send(JS_EVENT_BUTTON, 40, 1);  // beyond the mask
  struct Reading {
    int32_t (*procedure)();
    int32_t expected;
  };
  const Reading readings[] = {{JOYX, 0},     {JOYY, 65535}, {JOYZ, 0},
                              {JOYR, 49151}, {JOYU, 32766}, {JOYV, 33767},
                              {JOYBUTTON, static_cast<int32_t>(0x80000009u)}};
  for (const Reading& r : readings) EXPECT_EQ(r.expected, r.procedure());
  int32_t all[7] = {-1, -1, -1, -1, -1, -1, -1};
  JOYSTICK(&all[0], &all[1], &all[2], &all[3], &all[4], &all[5], &all[6]);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(readings[k].expected, all[k]) << k;
  send(JS_EVENT_BUTTON, 0, 0);
  EXPECT_EQ(static_cast<int32_t>(0x80000008u), JOYBUTTON());
  // Null pointers are skipped.
  JOYSTICK(nullptr, &all[1], nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(65535, all[1]);
}

TEST_F(Joystick, AnEventInPiecesCountsOnceWhole) {
  initial();
  EXPECT_EQ(32767, JOYY());
  js_event e{};
  e.type = JS_EVENT_AXIS;
  e.number = 1;
  e.value = 32767;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&e);
  ASSERT_EQ(3, write(writer, bytes, 3));
  EXPECT_EQ(32767, JOYY()) << "not yet whole";
  ASSERT_EQ(5, write(writer, bytes + 3, 5));
  EXPECT_EQ(65535, JOYY());
}

TEST_F(Joystick, AClosedFifoRestsTheStickUntilItIsBack) {
  initial();
  send(JS_EVENT_AXIS, 0, 32767);
  send(JS_EVENT_BUTTON, 1, 1);
  EXPECT_EQ(65535, JOYX());
  unplug();
  EXPECT_EQ(32767, JOYX());
  EXPECT_EQ(0, JOYBUTTON());
  EXPECT_TRUE(linuxtest::said("no more events")) << ::testing::PrintToString(linuxtest::reasons());
  plug();
  initial();
  send(JS_EVENT_AXIS, 0, -32767);
  EXPECT_EQ(0, JOYX()) << "opened again on a later call";
}

TEST_F(Joystick, ThreadsReadWhileEventsArrive) {
  initial();
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([] {
      for (int k = 0; k < 500; ++k) {
        const int32_t x = JOYX();
        EXPECT_TRUE(x == 32767 || x == 0 || x == 65535) << x;
        int32_t all[7];
        JOYSTICK(&all[0], &all[1], &all[2], &all[3], &all[4], &all[5], &all[6]);
      }
    });
  }
  for (int k = 0; k < 500; ++k) send(JS_EVENT_AXIS, 0, k % 2 == 0 ? 32767 : -32767);
  for (auto& r : readers) r.join();
}

TEST(NoJoystick, AxesRestAtTheCentreButtonsAtZeroWithTheReason) {
  linuxtest::forget();
  int32_t all[7] = {-1, -1, -1, -1, -1, -1, -1};
  JOYSTICK(&all[0], &all[1], &all[2], &all[3], &all[4], &all[5], &all[6]);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(32767, all[k]) << k;
  EXPECT_EQ(0, all[6]);
  for (auto p : {JOYX, JOYY, JOYZ, JOYR, JOYU, JOYV}) EXPECT_EQ(32767, p());
  EXPECT_EQ(0, JOYBUTTON());
  EXPECT_TRUE(linuxtest::said("No such file or directory; the axes read 32767, the buttons 0"))
      << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_EQ(1u, linuxtest::reasons().size()) << "once per cause";
}

// What QUORLEN_JOYSTICK names must be a joystick: a regular file of plausible bytes or a
// character device that answers no joystick query gives the "no joystick" answers, not
// readings made of its bytes. (The situation's FIFO is the accepted stand-in.)
TEST_F(Joystick, WhatIsNoJoystickIsNotReadAsOne) {
  unplug();
  JOYX();  // the FIFO's end is seen
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a regular file", [this] {
         std::vector<uint8_t> events;
         for (int k = 0; k < 64; ++k) {
           js_event e{};
           e.type = k % 2 == 0 ? JS_EVENT_AXIS : JS_EVENT_BUTTON;
           e.number = static_cast<uint8_t>(k % 4);
           e.value = 20000;
           const uint8_t* b = reinterpret_cast<const uint8_t*>(&e);
           events.insert(events.end(), b, b + sizeof e);
         }
         unlink(fifo.c_str());
         linuxtest::writefile(fifo, events);
       }},
      {"a device that answers no joystick query",
       [this] { linuxtest::relink(fifo, "/dev/null"); }},
  };
  for (const Case& c : cases) {
    linuxtest::forget();
    c.make();
    int32_t all[7] = {-1, -1, -1, -1, -1, -1, -1};
    JOYSTICK(&all[0], &all[1], &all[2], &all[3], &all[4], &all[5], &all[6]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(32767, all[k]) << c.what << " axis " << k;
    EXPECT_EQ(0, all[6]) << c.what;
    EXPECT_EQ(32767, JOYY()) << c.what;
    EXPECT_TRUE(linuxtest::said(std::string("not a joystick (") + c.what + ")"))
        << ::testing::PrintToString(linuxtest::reasons());
  }
  unlink(fifo.c_str());
}

// --- The event interface, on a FIFO of input_event records that the evfake fixture makes
// answer as a pad of six axes of 0..1023 (at 512) and four buttons (the second held). ---

namespace {

class EventJoystick : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo = linuxtest::path("event0");
    unlink(fifo.c_str());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    linuxtest::forget();
  }
  void TearDown() override {
    close(writer);
    JOYBUTTON();  // the library sees the end, so the next test starts afresh
  }
  void send(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    ASSERT_EQ(static_cast<ssize_t>(sizeof e), write(writer, &e, sizeof e));
  }
  std::string fifo;
  int writer = -1;
};

// 512 of 0..1023, corrected as joydev does: 64 of -32767..32767.
constexpr int32_t kNearCentre = static_cast<int32_t>((64 + 32767) * int64_t{65535} / 65534);

TEST_F(EventJoystick, StartsFromTheKernelsStateAndFollowsItsEvents) {
  EXPECT_EQ(kNearCentre, JOYX());
  EXPECT_EQ(kNearCentre, JOYV());
  EXPECT_EQ(0x2, JOYBUTTON());
  send(EV_ABS, ABS_X, 0);
  send(EV_ABS, ABS_RZ, 1023);
  send(EV_KEY, BTN_NORTH, 1);
  send(EV_SYN, SYN_REPORT, 0);
  int32_t v[7] = {};
  JOYSTICK(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  EXPECT_EQ(0, v[0]);
  EXPECT_EQ(kNearCentre, v[1]);
  EXPECT_EQ(65535, v[5]);
  EXPECT_EQ(0x6, v[6]);  // BTN_NORTH is the third button, as joydev numbers them
  send(EV_KEY, BTN_EAST, 0);
  send(EV_SYN, SYN_REPORT, 0);
  EXPECT_EQ(0x4, JOYBUTTON());
}

// After SYN_DROPPED the events up to the next report are dropped and the state read again.
TEST_F(EventJoystick, ADroppedBufferReadsTheStateAgain) {
  send(EV_ABS, ABS_X, 1023);
  send(EV_KEY, BTN_SOUTH, 1);
  send(EV_SYN, SYN_REPORT, 0);
  EXPECT_EQ(65535, JOYX());
  EXPECT_EQ(0x3, JOYBUTTON());
  send(EV_SYN, SYN_DROPPED, 0);
  send(EV_ABS, ABS_Y, 0);
  send(EV_SYN, SYN_REPORT, 0);
  EXPECT_EQ(kNearCentre, JOYX());
  EXPECT_EQ(kNearCentre, JOYY());
  EXPECT_EQ(0x2, JOYBUTTON());
  send(EV_ABS, ABS_Y, 0);
  send(EV_SYN, SYN_REPORT, 0);
  EXPECT_EQ(0, JOYY());
}

}  // namespace
