// Variables are used whole or not at all. Situation LongNames: QUORLEN_COM2 is a path of
// over 300 characters, QUORLEN_COM3 a path whose first 270 characters name a line of their
// own followed by more, and QUORLEN_COM4, QUORLEN_JOYSTICK, QUORLEN_SOUND and
// QUORLEN_IOPORTS are 5000 characters each, longer than any path.
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/linuxport/linuxport.h"

namespace {

// Makes every folder above `path` and links `path` to `target`.
void linkwithfolders(const std::string& path, const std::string& target) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  linuxtest::relink(path, target);
}

}  // namespace

TEST(LongNames, ALongPathIsUsedWhole) {
  linuxtest::Pty pty;
  const std::string com2 = std::getenv("QUORLEN_COM2");
  ASSERT_GT(com2.size(), 300u);
  linkwithfolders(com2, pty.slave);
  linuxtest::forget();
  ASSERT_EQ(1, OPENCOM("COM2:9600,N,8,1"));
  ASSERT_EQ(1, SENDBYTE(0x5A));
  pollfd p = {pty.master, POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 1000));
  uint8_t b = 0;
  ASSERT_EQ(1, read(pty.master, &b, 1));
  EXPECT_EQ(0x5A, b);
  EXPECT_EQ(1, CLOSECOM());
  EXPECT_TRUE(linuxtest::reasons().empty()) << ::testing::PrintToString(linuxtest::reasons());
}

TEST(LongNames, APathIsNeverCutToAnotherDevice) {
  linuxtest::Pty pty;
  const std::string com3 = std::getenv("QUORLEN_COM3");
  const std::string more = "-and-more";
  ASSERT_EQ(more, com3.substr(com3.size() - more.size()));
  const std::string first = com3.substr(0, com3.size() - more.size());
  ASSERT_EQ(270u, first.size());
  linkwithfolders(first, pty.slave);  // what a cut at 270 characters would open
  linuxtest::forget();
  EXPECT_EQ(0, OPENCOM("COM3"));
  EXPECT_TRUE(linuxtest::said("-and-more): No such file or directory"))
      << ::testing::PrintToString(linuxtest::reasons());
}

TEST(LongNames, ValuesLongerThanAnyPathAreRefusedWithTheReason) {
  linuxtest::forget();
  EXPECT_EQ(0, OPENCOM("COM4"));
  EXPECT_EQ(32767, JOYX());
  EXPECT_EQ(0, JOYBUTTON());
  EXPECT_EQ(0, SOUNDIS());
  EXPECT_EQ(255, INPORT(0x378));
  for (const char* variable :
       {"QUORLEN_COM4", "QUORLEN_JOYSTICK", "QUORLEN_SOUND", "QUORLEN_IOPORTS"}) {
    EXPECT_TRUE(linuxtest::said(std::string(variable) +
                                ": name too long (5000 characters; at most 4095): not used"))
        << variable << ": " << ::testing::PrintToString(linuxtest::reasons());
  }
}
