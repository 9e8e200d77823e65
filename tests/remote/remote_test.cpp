// The remote protocol's pieces on their own: frames and fields read back as written and never
// past their end, and the allow-list: what it reads, and which calls it lets through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "portlibs/remote/allow.h"
#include "portlibs/remote/protocol.h"

using remote::Procedure;

// Fields of each width go through one buffer and must come back in the order they were written;
// the cases after that cover a text cut short and a writer out of room.
TEST(RemoteProtocol, FieldsReadBackAndNeverPastTheirEnd) {
  uint8_t buffer[64];
  remote::Writer w(buffer, sizeof buffer);
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0xDEADBEEF);
  w.i32(-2);
  w.text("COM1", 4);
  ASSERT_TRUE(w.ok());
  // The reader is given only the bytes written, not the whole 64, so done() holds after the text
  // and the extra u8 is refused although the buffer itself goes on.
  remote::Reader r(buffer, w.size());
  uint8_t b = 0;
  uint16_t h = 0;
  uint32_t u = 0;
  int32_t i = 0;
  const char* s = nullptr;
  size_t n = 0;
  ASSERT_TRUE(r.u8(&b) && r.u16(&h) && r.u32(&u) && r.i32(&i) && r.text(&s, &n));
  EXPECT_EQ(0xAB, b);
  EXPECT_EQ(0x1234, h);
  EXPECT_EQ(0xDEADBEEFu, u);
  EXPECT_EQ(-2, i);
  // The text comes back as a pointer and a length, so the string is built from both rather than up
  // to a terminating zero.
  EXPECT_EQ("COM1", std::string(s, n));
  EXPECT_TRUE(r.done());
  EXPECT_FALSE(r.u8(&b));
  // A text whose length runs past the data is not read, and nothing is used up.
  const uint8_t cut[] = {10, 0, 'a', 'b'};
  remote::Reader c(cut, sizeof cut);
  // The prefix, low byte first, claims 10 bytes where only 2 follow. The refusal gives back the
  // prefix too, which is why 4 bytes are still left.
  EXPECT_FALSE(c.text(&s, &n));
  EXPECT_EQ(4u, c.left());
  // A writer that would overflow stays refused.
  remote::Writer small(buffer, 3);
  // Four bytes do not fit in three. The single byte after them would fit on its own, so ok()
  // staying false shows that one refusal marks the whole writer.
  small.u32(1);
  small.u8(1);
  EXPECT_FALSE(small.ok());
}

TEST(RemoteProtocol, HeadsAreBounded) {
  uint8_t h[remote::kHead];
  remote::head(h, remote::Kind::call, 100);
  remote::Kind kind;
  size_t n = 0;
  ASSERT_TRUE(remote::readhead(h, &kind, &n));
  EXPECT_EQ(remote::Kind::call, kind);
  EXPECT_EQ(100u, n);
  const struct {
    uint8_t bytes[remote::kHead];
  } refused[] = {
      {{0, 0, 0, 0, 2}},           // no kind
      {{0xFF, 0xFF, 0xFF, 0x7F, 2}},  // far past the largest frame
      {{5, 0, 0, 0, 0}},           // kind 0
      {{5, 0, 0, 0, 9}},           // a kind nobody speaks
  };
  // The first two rows pair kind 2 with a bad length, the last two a length of 5 with a bad kind,
  // so each check is tried apart. Only the return value counts: kind and n still hold the good
  // head's values.
  for (const auto& c : refused) EXPECT_FALSE(remote::readhead(c.bytes, &kind, &n));
}

namespace {

// An address as a call carries it, low byte first: 0x378 becomes 0x78, 0x03.
std::vector<uint8_t> port(uint16_t address) { return {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)}; }
// A text argument: a two-byte length, then the characters, so "COM2" becomes 4, 0, 'C', 'O', 'M',
// '2'. Only the low length byte is set and the high one stays zero, which limits this helper to
// 255 characters.
std::vector<uint8_t> text(const std::string& s) {
  std::vector<uint8_t> v(2 + s.size());
  v[0] = static_cast<uint8_t>(s.size());
  std::memcpy(v.data() + 2, s.data(), s.size());
  return v;
}

// Parses the list, then asks allows() about one call with its encoded arguments. A list that does
// not parse fails the test but does not stop it, so callers should pass only lists that read.
bool allowed(const char* list, Procedure p, const std::vector<uint8_t>& arguments, std::string* why = nullptr) {
  remote::Allowed a;
  char reason[256] = "";
  EXPECT_TRUE(remote::parseallowed(list, &a, reason, sizeof reason)) << list << ": " << reason;
  remote::Reader r(arguments.data(), arguments.size());
  const bool yes = remote::allows(a, p, &r, reason, sizeof reason);
  // Checked for refused calls as well as served ones: deciding must not move the reader.
  EXPECT_EQ(arguments.size(), r.left());  // the arguments are left for the call
  if (why != nullptr) *why = reason;
  return yes;
}

}  // namespace

// Served and refused neighbours pin down the edges: a range includes its last address (0x31F yes,
// 0x320 no), and a lone decimal 768 is the port 0x300. An empty list refuses even DELAYUS.
TEST(RemoteAllow, OnlyWhatTheListNames) {
  const struct {
    const char* list;
    Procedure p;
    std::vector<uint8_t> arguments;
    bool served;
  } cases[] = {
      {"", Procedure::JOYX, {}, false},
      {"", Procedure::INPORT, port(0x378), false},
      {"", Procedure::DELAYUS, {}, false},
      {"joystick", Procedure::JOYSTICK, {}, true},
      {"lpt1", Procedure::INPORT, port(0x378), true},
      {"lpt1", Procedure::OUTPORT, port(0x37F), true},
      {"lpt1", Procedure::INPORT, port(0x77A), true},  // ECP registers
      {"lpt1", Procedure::INPORT, port(0x380), false},
      {"lpt2", Procedure::INPORT, port(0x278), true},
      {"lpt3", Procedure::INPORT, port(0x3BC), true},
      {"ports=0x300-0x31f", Procedure::INPORT, port(0x31F), true},
      {"ports=0x300-0x31f", Procedure::INPORT, port(0x320), false},
      {"ports=768", Procedure::INPORT, port(0x300), true},
      {"com2", Procedure::OPENCOM, text("COM2:9600,N,8,1"), true},
      {"com2", Procedure::OPENCOM, text("\\\\.\\COM2"), true},
      {"com2", Procedure::OPENCOM, text("COM3"), false},
      {"com2", Procedure::OPENCOM, text("/dev/ttyUSB9"), false},  // a path names any device
      {"com2", Procedure::READBYTES, {}, true},
      {"", Procedure::SENDBYTE, {}, false},
      {"sound", Procedure::SOUNDOUT, {}, true},
      {"timing", Procedure::REALTIME, {}, true},
      {"joystick,sound", Procedure::TIMEREAD, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.served, allowed(c.list, c.p, c.arguments))
        << c.list << " " << remote::procedurename(c.p);
  }
  std::string why;
  allowed("com1", Procedure::OPENCOM, text("COM2"), &why);
  EXPECT_EQ("the server does not serve COM2 (quorlen serve --allow com2)", why);
  // The reason names the path without the line settings that follow the colon.
  allowed("com1", Procedure::OPENCOM, text("/dev/ttyUSB0:9600,N,8,1"), &why);
  EXPECT_EQ("the server serves COM lines by number only, not the path /dev/ttyUSB0", why);
  // Position 0 means the reason starts with this text; what comes after it is left open.
  allowed("", Procedure::INPORT, port(0x378), &why);
  EXPECT_EQ(0u, why.find("the server does not serve I/O port 0x378"));
}

// Numbers out of range, a reversed or three-part range, a missing value, a near-miss name and
// upper case are each refused.
TEST(RemoteAllow, ListsThatDoNotReadAreRefused) {
  for (const char* list : {"lpt4", "com0", "com256", "com", "ports=0x400-0x300", "ports=-1", "ports=0x10000",
                           "ports=", "joysticks", "COM1", "ports=1-2-3"}) {
    // A fresh list and reason for each entry, so nothing from an earlier parse can satisfy the
    // checks.
    remote::Allowed a;
    char why[256] = "";
    EXPECT_FALSE(remote::parseallowed(list, &a, why, sizeof why)) << list;
    EXPECT_NE(nullptr, std::strstr(why, "is not lpt1..lpt3")) << list << ": " << why;
  }
}
