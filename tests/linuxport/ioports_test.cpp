// I/O ports through a port space file (QUORLEN_IOPORTS). Situations: IoPorts (a 64 KiB file
// the test writes first), IoPortsShort (a file of 1000 bytes), IoPortsNone (a path that does
// not exist), IoPortsUnset and NoPortIo (below). Direct access is never reached: those that
// leave QUORLEN_IOPORTS unset run without port I/O instructions or with them refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/linuxport/linuxport.h"

namespace {

uint8_t initial(unsigned port) { return static_cast<uint8_t>(port * 7 + (port >> 8)); }

std::vector<uint8_t> space(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t k = 0; k < size; ++k) bytes[k] = initial(static_cast<unsigned>(k));
  return bytes;
}

// The file must be there before the library's first port call chooses it.
class IoPorts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    linuxtest::dir();
    linuxtest::writefile(getenv("QUORLEN_IOPORTS"), space(65536));
  }
};

class IoPortsShort : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    linuxtest::forget();
    linuxtest::dir();
    linuxtest::writefile(getenv("QUORLEN_IOPORTS"), space(1000));
  }
};

}  // namespace

TEST_F(IoPorts, EachPortReadsItsByteOfTheFile) {
  for (unsigned port : {0u, 1u, 0x278u, 0x378u, 0x379u, 0x3F8u, 0x8000u, 0xFFFFu}) {
    EXPECT_EQ(initial(port), INPORT(static_cast<uint16_t>(port))) << port;
  }
}

TEST_F(IoPorts, WritesLandInTheFileAndReadBack) {
  struct Write {
    uint16_t port;
    uint8_t value;
  };
  const Write writes[] = {{0x378, 0xA5}, {0, 0xFF}, {0xFFFF, 0x01}, {0x379, 0x00}};
  for (const Write& w : writes) {
    OUTPORT(w.port, w.value);
    EXPECT_EQ(w.value, INPORT(w.port)) << w.port;
  }
  const std::vector<uint8_t> file = linuxtest::readfile(getenv("QUORLEN_IOPORTS"));
  ASSERT_EQ(65536u, file.size());
  for (const Write& w : writes) EXPECT_EQ(w.value, file[w.port]) << w.port;
  EXPECT_EQ(initial(0x37A), file[0x37A]) << "a neighbour is untouched";
}

TEST_F(IoPorts, ThreadsWritingTheirOwnPortsLoseNothing) {
  std::vector<std::thread> threads;
  for (uint16_t t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 200; ++round) {
        for (uint16_t a = 0; a < 16; ++a) {
          const uint16_t port = static_cast<uint16_t>(0x4000 + t * 16 + a);
          OUTPORT(port, static_cast<uint8_t>(round + a));
          EXPECT_EQ(static_cast<uint8_t>(round + a), INPORT(port));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
}

TEST_F(IoPortsShort, PortsBeyondTheFileReadTheEmptyBusAndWritesAreDropped) {
  EXPECT_EQ(initial(999), INPORT(999));
  EXPECT_EQ(255, INPORT(1000));
  EXPECT_EQ(255, INPORT(0xFFFF));
  OUTPORT(5000, 0x12);
  OUTPORT(10, 0x34);
  EXPECT_EQ(255, INPORT(5000));
  EXPECT_EQ(0x34, INPORT(10));
  struct stat st;
  ASSERT_EQ(0, stat(getenv("QUORLEN_IOPORTS"), &st));
  EXPECT_EQ(1000, st.st_size) << "the file does not grow";
  EXPECT_TRUE(linuxtest::said("holds 1000 bytes: ports from 1000 read 255"))
      << ::testing::PrintToString(linuxtest::reasons());
}

TEST(IoPortsNone, InportAnswersTheEmptyBusOutportDoesNothing) {
  linuxtest::forget();
  for (uint16_t port : {0, 0x378, 0xFFFF}) {
    OUTPORT(port, 0x00);
    EXPECT_EQ(255, INPORT(port)) << port;
  }
  EXPECT_TRUE(linuxtest::said("No such file or directory; INPORT reads 255, OUTPORT does nothing"))
      << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_EQ(1u, linuxtest::reasons().size());
}

// Situation IoPortsUnset, on processors without port I/O instructions only: QUORLEN_IOPORTS
// unset, so the library turns to /dev/port. Skipped where /dev/port exists, which this test
// must not read.
TEST(IoPortsUnset, WithoutPortInstructionsTheReasonSaysSo) {
  struct stat st;
  if (stat("/dev/port", &st) == 0) GTEST_SKIP() << "/dev/port exists here";
  linuxtest::forget();
  EXPECT_EQ(255, INPORT(0x300));
  OUTPORT(0x300, 0);
  EXPECT_TRUE(linuxtest::said("I/O ports: no access: this processor has no port I/O instructions; "
                              "/dev/port: No such file or directory: what still works: the parallel "
                              "ports through ppdev or GPIO lines (QUORLEN_LPT1..3), a port space file "
                              "(QUORLEN_IOPORTS)"))
      << ::testing::PrintToString(linuxtest::reasons());
}

// Situations NoPortIo (x86): iopl refused as QUORLEN_NOPORTIO says (the fixture), no port space
// file, the PC's parallel ports unset. Skipped where /dev/port or a parallel port exists, which
// this test must not touch. The reason names the real cause, the file looked for and what still
// works; a parallel port's address names LPTn, its device and QUORLEN_LPTn.
TEST(NoPortIo, TheReasonsNameTheCauseTheFilesAndWhatStillWorks) {
  struct stat st;
  for (const char* device : {"/dev/port", "/dev/parport0"}) {
    if (stat(device, &st) == 0) GTEST_SKIP() << device << " exists here";
  }
  const std::string refusal = std::getenv("QUORLEN_NOPORTIO");
  if (refusal == "EPERM" && geteuid() != 0) GTEST_SKIP() << "the capability's case is root's";
  linuxtest::forget();
  EXPECT_EQ(255, INPORT(0x378));
  EXPECT_EQ(255, INPORT(0x300));
  const std::string cause = refusal == "ENOSYS"
                                ? "this kernel has no port I/O (iopl: not implemented)"
                                : "the kernel refuses port I/O though the process has CAP_SYS_RAWIO "
                                  "(iopl: Operation not permitted; a locked-down kernel?)";
  EXPECT_TRUE(linuxtest::said("I/O ports: no access: " + cause + "; /dev/port: No such file or directory: "
                              "what still works: the parallel ports through ppdev or GPIO lines "
                              "(QUORLEN_LPT1..3), a port space file (QUORLEN_IOPORTS); other addresses "
                              "than the parallel ports' read 255"))
      << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_TRUE(linuxtest::said("LPT1 at 0x378: no parallel port: /dev/parport0 is not there (QUORLEN_LPT1 "
                              "names its device or GPIO lines); INPORT reads 255 there, OUTPORT does "
                              "nothing"))
      << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_FALSE(linuxtest::said("root without CAP_SYS_RAWIO"));
}
