// The parallel ports LPT1..LPT3 on stand-ins: regular files named parport* and gpiochip*,
// whose ioctls the preloaded fixture (tests/fixtures/lpt) answers; the test reads and
// drives their state through the fixture's lptfake_* functions. Situations:
//   Lpt         LPT1 parport0 (base 0x378), LPT2 parport1@0xD010, LPT3 a missing device;
//               QUORLEN_IOPORTS a port space file for every other address
//   LptTrouble  LPT1 a port another driver has, LPT2 one that vanishes and comes back,
//               LPT3 a setting that does not parse
//   Gpio        LPT1 on lines 0..16 of gpiochip0, LPT2@0x300 on named lines of gpiochip1
//               with short and empty groups, LPT3 on gpiochip2 where another consumer holds
//               a line
//   LptBase     numbers as written: LPT1 parport0@0378 (decimal), LPT2 parport1@0x37g (not a
//               number), LPT3 on line 010 of gpiochip0 (decimal) at @0x3BC
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/linuxport/linuxport.h"

extern char** environ;

namespace {

// The fixture's controls, found in the preloaded library.
template <class F>
F control(const char* name) {
  void* f = dlsym(RTLD_DEFAULT, name);
  if (f == nullptr) {
    ADD_FAILURE() << name << ": the lpt fixture is not preloaded";
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

int data(const std::string& p) { return control<int (*)(const char*)>("lptfake_data")(p.c_str()); }
int controlregister(const std::string& p) {
  return control<int (*)(const char*)>("lptfake_control")(p.c_str());
}
int reverse(const std::string& p) { return control<int (*)(const char*)>("lptfake_reverse")(p.c_str()); }
void setstatus(const std::string& p, int status, int input) {
  control<void (*)(const char*, int, int)>("lptfake_setstatus")(p.c_str(), status, input);
}
void setbusy(const std::string& p, int busy) {
  control<void (*)(const char*, int)>("lptfake_setbusy")(p.c_str(), busy);
}
void setgone(const std::string& p, int gone) {
  control<void (*)(const char*, int)>("lptfake_setgone")(p.c_str(), gone);
}
unsigned long long driven(const std::string& p) {
  return control<unsigned long long (*)(const char*)>("lptfake_driven")(p.c_str());
}
void setinputs(const std::string& p, unsigned long long bits) {
  control<void (*)(const char*, unsigned long long)>("lptfake_setinputs")(p.c_str(), bits);
}
void setused(const std::string& p, unsigned long long bits) {
  control<void (*)(const char*, unsigned long long)>("lptfake_setused")(p.c_str(), bits);
}
int valuecalls(const std::string& p, int set) {
  return control<int (*)(const char*, int)>("lptfake_valuecalls")(p.c_str(), set);
}
std::string log() { return control<const char* (*)()>("lptfake_log")(); }

// Makes the stand-in files before the library's first port call maps the blocks.
void make(std::initializer_list<const char*> names) {
  for (const char* name : names) linuxtest::writefile(linuxtest::path(name), {});
}

// Every situation's other addresses go to a port space file, so that the only reasons are
// the blocks' own.
void space() {
  linuxtest::dir();
  linuxtest::writefile(getenv("QUORLEN_IOPORTS"), std::vector<uint8_t>(65536, 0x11));
}

class Lpt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make({"parport0", "parport1"});
    space();
  }
};

class LptTrouble : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    space();
    make({"parport0", "parport1"});
    setbusy(linuxtest::path("parport0"), 1);
  }
};

class Gpio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    space();
    make({"gpiochip0", "gpiochip1", "gpiochip2"});
    setused(linuxtest::path("gpiochip2"), 1u << 4);
  }
};

class LptBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    space();
    make({"parport0", "parport1", "gpiochip0"});
  }
};

// A gpiochip's lines first..first+count-1 as a number, bit 0 the first.
unsigned lines(unsigned long long bits, int first, int count) {
  return static_cast<unsigned>((bits >> first) & ((1ull << count) - 1));
}

}  // namespace

TEST_F(Lpt, TheThreeRegistersReachTheirIoctlsAfterTheClaim) {
  const std::string port = linuxtest::path("parport0");
  OUTPORT(0x378, 0xA5);
  EXPECT_EQ(0xA5, data(port));
  EXPECT_EQ(0xA5, INPORT(0x378));
  setstatus(port, 0x5F, 0);
  EXPECT_EQ(0x5F, INPORT(0x379));
  OUTPORT(0x379, 0x00);  // the status register takes no write
  EXPECT_EQ(0x5F, INPORT(0x379));
  OUTPORT(0x37A, 0x05);
  EXPECT_EQ(0x05, controlregister(port));
  EXPECT_EQ(0x05, INPORT(0x37A));
  const std::string lines = log();
  const size_t claim = lines.find("PPCLAIM parport0");
  ASSERT_NE(std::string::npos, claim) << lines;
  EXPECT_LT(claim, lines.find("PPWDATA 0xa5 parport0")) << lines;
}

TEST_F(Lpt, ControlBitFiveTurnsTheDataLinesAround) {
  const std::string port = linuxtest::path("parport0");
  OUTPORT(0x37A, 0x24);
  EXPECT_EQ(1, reverse(port));
  setstatus(port, 0x7F, 0x3C);
  EXPECT_EQ(0x3C, INPORT(0x378)) << "reversed, the data register reads the lines";
  EXPECT_EQ(0x24, INPORT(0x37A));
  OUTPORT(0x37A, 0x04);
  EXPECT_EQ(0, reverse(port));
}

TEST_F(Lpt, ABaseOfItsOwnMovesTheBlockAndOtherAddressesKeepTheSpace) {
  OUTPORT(0xD010, 0x11);
  EXPECT_EQ(0x11, data(linuxtest::path("parport1")));
  OUTPORT(0x278, 0x22);  // LPT2's PC base, not its block here
  OUTPORT(0x37B, 0x33);  // past LPT1's three registers
  EXPECT_EQ(0x11, data(linuxtest::path("parport1")));
  const std::vector<uint8_t> space = linuxtest::readfile(getenv("QUORLEN_IOPORTS"));
  ASSERT_EQ(65536u, space.size());
  EXPECT_EQ(0x22, space[0x278]);
  EXPECT_EQ(0x33, space[0x37B]);
}

TEST_F(Lpt, AMissingDeviceIsSaidOnceAndReadsTheEmptyBus) {
  linuxtest::forget();
  EXPECT_EQ(255, INPORT(0x3BC));
  OUTPORT(0x3BC, 0);
  EXPECT_EQ(255, INPORT(0x3BE));
  const std::string expected = "LPT3 (" + linuxtest::path("parport9") + "): opening: No such file "
      "or directory: no such device (QUORLEN_LPT1..3 name the parallel ports' devices); INPORT "
      "reads 255 there, OUTPORT does nothing";
  EXPECT_EQ(std::vector<std::string>{expected}, linuxtest::reasons());
}

TEST_F(Lpt, ThreadsSharingTheBlockEachFindTheirOwnWrites) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < 2000; ++k) {
        OUTPORT(static_cast<uint16_t>(t < 2 ? 0x378 : 0xD010), static_cast<uint8_t>(k));
        const int32_t v = INPORT(0x379);
        if (v < 0 || v > 255) ADD_FAILURE() << v;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1999 & 0xFF, data(linuxtest::path("parport1")));
}

// The claim is made at the first access and given back when the library goes: a process of
// its own (this program again) touches LPT1 once and ends.
TEST_F(Lpt, TheClaimIsGivenBackWhenTheLibraryIsUnloaded) {
  const std::string logfile = linuxtest::path("child.log");
  const std::string port = linuxtest::path("parport5");
  make({"parport5"});
  unlink(logfile.c_str());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("QUORLEN_LPT1=", 0) != 0) env.push_back(*e);
  }
  env.push_back("QUORLEN_LPT1=" + port);
  env.push_back("QUORLEN_LPTFAKE_LOG=" + logfile);
  env.push_back("QUORLEN_LPT_CHILD=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=LptChild.TouchesLpt1Once";
  char* argv[] = {&self[0], &filter[0], nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<uint8_t> bytes = linuxtest::readfile(logfile);
  const std::string lines(bytes.begin(), bytes.end());
  EXPECT_EQ("PPCLAIM parport5\nPPWDATA 0x42 parport5\nPPRELEASE parport5\n", lines);
}

TEST(LptChild, TouchesLpt1Once) {
  if (std::getenv("QUORLEN_LPT_CHILD") == nullptr) GTEST_SKIP() << "run by TheClaimIsGivenBack...";
  OUTPORT(0x378, 0x42);
}

TEST_F(LptTrouble, APortAnotherDriverHasIsRefusedAtOnceAndSaidOnce) {
  linuxtest::forget();
  EXPECT_EQ(255, INPORT(0x378));
  OUTPORT(0x378, 1);
  EXPECT_EQ(255, INPORT(0x37A));
  EXPECT_EQ(std::vector<std::string>{"LPT1 (" + linuxtest::path("parport0") + "): claiming: Device "
                                     "or resource busy: another program or driver has the port (the "
                                     "lp printer driver, a print spooler); INPORT reads 255 there, "
                                     "OUTPORT does nothing"},
            linuxtest::reasons());
}

TEST_F(LptTrouble, AVanishedPortReadsTheEmptyBusUntilItIsBack) {
  const std::string port = linuxtest::path("parport1");
  OUTPORT(0x278, 0x66);
  EXPECT_EQ(0x66, INPORT(0x278));
  linuxtest::forget();
  setgone(port, 1);
  EXPECT_EQ(255, INPORT(0x278));
  EXPECT_TRUE(linuxtest::said("LPT2 (" + port + "): the device is gone (unplugged?)"))
      << ::testing::PrintToString(linuxtest::reasons());
  setgone(port, 0);
  EXPECT_TRUE(linuxtest::eventually([] { return INPORT(0x278) == 0x66; }, 5));
  OUTPORT(0x278, 0x67);
  EXPECT_EQ(0x67, data(port));
}

TEST_F(LptTrouble, ASettingThatDoesNotParseIsSaidAndItsBlockReadsTheEmptyBus) {
  EXPECT_EQ(255, INPORT(0x3BC));
  // Nine data lines; the setting is shown by its first 64 characters.
  const std::string shown = ("QUORLEN_LPT3: \"" + linuxtest::path("gpiochip0") + ":0,1,2,3,4,5,6,7,8")
                                .substr(0, 15 + 64);
  EXPECT_TRUE(linuxtest::said(shown + "\" is not DEVICE[@BASE] or CHIP:D0,...,D7/S3,...,S7/"
                              "C0,...,C3[@BASE] (at most 8, 5 and 4 lines): LPT3 at 0x3BC reads 255"))
      << ::testing::PrintToString(linuxtest::reasons());
}

TEST_F(Gpio, TheDataRegisterDrivesItsEightLinesInOneCall) {
  const std::string chip = linuxtest::path("gpiochip0");
  EXPECT_EQ(0, INPORT(0x378));  // opens the block: the data lines start low
  const int sets = valuecalls(chip, 1);
  OUTPORT(0x378, 0xA5);
  EXPECT_EQ(sets + 1, valuecalls(chip, 1));
  EXPECT_EQ(0xA5u, lines(driven(chip), 0, 8));
  const int gets = valuecalls(chip, 0);
  EXPECT_EQ(0xA5, INPORT(0x378));
  EXPECT_EQ(gets + 1, valuecalls(chip, 0));
}

TEST_F(Gpio, TheStatusRegisterReadsItsFiveLinesWithBusyInverted) {
  const std::string chip = linuxtest::path("gpiochip0");
  struct Case {
    unsigned pins;  // S3..S7 on lines 8..12, S3 the lowest
    int status;
  };
  const Case cases[] = {
      {0x1F, 0x7F},  // all high: what an idle port reads (BUSY's line high reads 0)
      {0x00, 0x87},  // all low: bits 3..6 clear, BUSY set; bits 0..2 always read 1
      {0x05, 0xAF},  // S3 and S5 high
  };
  for (const Case& c : cases) {
    setinputs(chip, static_cast<unsigned long long>(c.pins) << 8);
    EXPECT_EQ(c.status, INPORT(0x379)) << c.pins;
  }
}

TEST_F(Gpio, TheControlRegisterKeepsThePcsInversions) {
  const std::string chip = linuxtest::path("gpiochip0");
  struct Case {
    uint8_t control;
    unsigned pins;  // C0..C3 on lines 13..16
  };
  // STROBE (0), AUTOFEED (1) and SELECT IN (3) are inverted on the connector; INIT (2) is not.
  const Case cases[] = {{0x00, 0xB}, {0x0F, 0x4}, {0x04, 0xF}, {0x01, 0xA}};
  for (const Case& c : cases) {
    OUTPORT(0x37A, c.control);
    EXPECT_EQ(c.pins, lines(driven(chip), 13, 4)) << int{c.control};
    EXPECT_EQ(c.control, INPORT(0x37A)) << int{c.control};
  }
  OUTPORT(0x37A, 0xC5);  // the bits above the lines are the latch's
  EXPECT_EQ(0xC5, INPORT(0x37A));
}

TEST_F(Gpio, NamedLinesAndShortGroupsKeepTheRestOfThePcsRegisters) {
  const std::string chip = linuxtest::path("gpiochip1");
  // LPT2 at 0x300: D0, D1 on GPIO4 and GPIO5, S3 on GPIO6, no control line.
  OUTPORT(0x300, 0xFE);
  EXPECT_EQ(0x2u, lines(driven(chip), 4, 2));
  EXPECT_EQ(0xFE, INPORT(0x300)) << "D2..D7 are the latch's";
  setinputs(chip, 0);
  EXPECT_EQ(0x77, INPORT(0x301)) << "S3 low, S4..S7 as an idle port reads them";
  const int sets = valuecalls(chip, 1);
  OUTPORT(0x302, 0x05);
  EXPECT_EQ(0x05, INPORT(0x302));
  EXPECT_EQ(sets, valuecalls(chip, 1)) << "no control line, no call";
}

TEST_F(Gpio, ALineAnotherConsumerHoldsIsNamed) {
  linuxtest::forget();
  EXPECT_EQ(255, INPORT(0x3BC));
  EXPECT_EQ(std::vector<std::string>{"LPT3 (" + linuxtest::path("gpiochip2") + "): line 4 (GPIO4) "
                                     "is used by another (another program or driver); INPORT "
                                     "reads 255 there, OUTPORT does nothing"},
            linuxtest::reasons());
}

TEST_F(Gpio, AVanishedChipReadsTheEmptyBusUntilItIsBack) {
  const std::string chip = linuxtest::path("gpiochip0");
  OUTPORT(0x378, 0x3C);
  linuxtest::forget();
  setgone(chip, 1);
  EXPECT_EQ(255, INPORT(0x378));
  EXPECT_TRUE(linuxtest::said("LPT1 (" + chip + "): the device is gone (unplugged?)"))
      << ::testing::PrintToString(linuxtest::reasons());
  setgone(chip, 0);
  // Requested anew, the lines start as the latch left them.
  EXPECT_TRUE(linuxtest::eventually([] { return INPORT(0x378) == 0x3C; }, 5));
}

// A leading zero is decimal, never octal, and said; a base that is not a number refuses the
// block, naming the base, and never becomes part of the device's path.
TEST_F(LptBase, NumbersAreDecimalOrHexadecimalAndABadBaseIsRefusedByName) {
  const std::string parport0 = linuxtest::path("parport0");
  OUTPORT(378, 0x5A);  // @0378: decimal 378, 0x17A
  EXPECT_EQ(0x5A, data(parport0));
  EXPECT_TRUE(linuxtest::said("QUORLEN_LPT1: the base @0378 is decimal: LPT1 is at 0x17A (hexadecimal is "
                              "written with 0x)"))
      << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_EQ(255, INPORT(0x278));
  EXPECT_TRUE(linuxtest::said("QUORLEN_LPT2: the base \"0x37g\" after '@' is not a number (decimal, or "
                              "hexadecimal after 0x, at most 0xFFFD): LPT2 at 0x278 reads 255"))
      << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_FALSE(linuxtest::said("opening")) << "no device path was tried";
  const std::string chip = linuxtest::path("gpiochip0");
  OUTPORT(0x3BC, 0x01);  // data bit 0 on line 010: line 10, not 8
  EXPECT_EQ(1ull << 10, driven(chip));
}
