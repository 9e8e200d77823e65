// The system console is never opened as a serial line. Situation Console: QUORLEN_COM1 is
// dir()/com1. The test makes a pty the console in a mount namespace of its own (a file
// bound over /sys/class/tty/console/active), so the machine's console is never touched;
// without the rights for that it is skipped.
#include <sched.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/linuxport/linuxport.h"

TEST(Console, TheConsoleIsLeftAloneWithTheReason) {
  linuxtest::Pty console;
  linuxtest::Pty other;
  ASSERT_EQ(0u, console.slave.rfind("/dev/", 0)) << console.slave;
  const std::string active = linuxtest::path("console-active");
  const std::string names = console.slave.substr(5) + " tty0\n";  // "pts/N tty0"
  linuxtest::writefile(active, std::vector<uint8_t>(names.begin(), names.end()));
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(active.c_str(), "/sys/class/tty/console/active", nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  }
  linuxtest::relink(linuxtest::path("com1"), console.slave);
  termios before{};
  ASSERT_EQ(0, tcgetattr(console.master, &before));
  ASSERT_NE(0u, before.c_lflag & ICANON);

  for (const std::string& description : {std::string("COM1:115200,N,8,1"), console.slave}) {
    linuxtest::forget();
    EXPECT_EQ(0, OPENCOM(description.c_str())) << description;
    EXPECT_TRUE(linuxtest::said("the system console (kernel messages and a login use it): not opened"))
        << description << ": " << ::testing::PrintToString(linuxtest::reasons());
    EXPECT_EQ(0, CLOSECOM());
  }
  termios after{};
  ASSERT_EQ(0, tcgetattr(console.master, &after));
  EXPECT_EQ(before.c_lflag, after.c_lflag) << "its settings are untouched";
  EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));

  // Any other line still opens.
  EXPECT_EQ(1, OPENCOM(other.slave.c_str()));
  EXPECT_EQ(1, CLOSECOM());
}
