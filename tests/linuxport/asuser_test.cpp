// Run as an ordinary user by asuser.sh, on the devices it made as root.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "tests/linuxport/linuxport.h"

TEST(AsUser, APermissionRefusalNamesTheDevicesOwnGroup) {
  ASSERT_NE(0u, getuid()) << "asuser.sh runs this as an ordinary user";
  linuxtest::forget();
  EXPECT_EQ(0, OPENCOM("COM5"));
  EXPECT_TRUE(linuxtest::said("ttyQ0): Permission denied: add the user to the group uucp (the "
                              "device's group)"))
      << ::testing::PrintToString(linuxtest::reasons());
}

// The parallel ports through ppdev and GPIO stand-ins: the user's own need no root, and one
// of the group lp names that group.
TEST(AsUser, AParallelPortOfTheGroupLpNamesIt) {
  ASSERT_NE(0u, getuid());
  linuxtest::forget();
  EXPECT_EQ(255, INPORT(0x378));
  EXPECT_TRUE(linuxtest::said("parportQ): opening: Permission denied: add the user to the group lp "
                              "(the device's group); INPORT reads 255 there, OUTPORT does nothing"))
      << ::testing::PrintToString(linuxtest::reasons());
}

TEST(AsUser, TheUsersOwnParallelPortAndGpioLinesNeedNoRoot) {
  ASSERT_NE(0u, getuid());
  using Data = int (*)(const char*);
  using Driven = unsigned long long (*)(const char*);
  const Data data = reinterpret_cast<Data>(dlsym(RTLD_DEFAULT, "lptfake_data"));
  const Driven driven = reinterpret_cast<Driven>(dlsym(RTLD_DEFAULT, "lptfake_driven"));
  ASSERT_TRUE(data != nullptr && driven != nullptr) << "the lpt fixture is not preloaded";
  const std::string dir = std::getenv("QUORLEN_LPT2");
  OUTPORT(0x278, 0x3C);
  EXPECT_EQ(0x3C, data(dir.c_str()));
  EXPECT_EQ(0x3C, INPORT(0x278));
  OUTPORT(0x3BC, 0x81);
  const std::string chip = dir.substr(0, dir.rfind('/')) + "/gpiochipU";
  EXPECT_EQ(0x81u, driven(chip.c_str()) & 0xFF);
  EXPECT_EQ(0x81, INPORT(0x3BC));
}
