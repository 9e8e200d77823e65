// Run as an ordinary user by asuser.sh, on the devices it made as root.
#include <unistd.h>

#include "tests/linuxport/linuxport.h"

TEST(AsUser, APermissionRefusalNamesTheDevicesOwnGroup) {
  ASSERT_NE(0u, getuid()) << "asuser.sh runs this as an ordinary user";
  linuxtest::forget();
  EXPECT_EQ(0, OPENCOM("COM5"));
  EXPECT_TRUE(linuxtest::said("ttyQ0): Permission denied: add the user to the group uucp (the "
                              "device's group)"))
      << ::testing::PrintToString(linuxtest::reasons());
}
