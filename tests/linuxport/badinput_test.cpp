// Input that is wrong in every way a caller can get it wrong: each gets a defined answer,
// nothing crashes or hangs. Runs in the Serial situation (QUORLEN_COM1, the folder).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/linuxport/linuxport.h"

TEST(BadInput, DescriptionsThatDoNotOpenAnswerZeroWithTheReason) {
  const std::string folder = linuxtest::dir();
  const std::string regular = linuxtest::path("regular-file");
  linuxtest::writefile(regular, {1, 2, 3});
  const std::string fifo = linuxtest::path("a-fifo");
  // A FIFO left by an earlier run would make mkfifo fail with EEXIST.
  unlink(fifo.c_str());
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  // Opened for reading and writing, the descriptor is both ends of the FIFO, so another open of it
  // does not wait for a peer. It stays open until the cases are done.
  const int fifoholder = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  linuxtest::Pty held;
  const int holder = open(held.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // A flock belongs to the open file description, not to the process, so it also stands against a
  // second open made by this same program. The last case expects that to be named in the reason.
  ASSERT_EQ(0, flock(holder, LOCK_EX | LOCK_NB));
  const std::string overlong = "/dev/" + std::string(400, 'x');
  struct Case {
    std::string description;
    const char* reason;
  };
  // Each reason is matched as a part of a recorded line. The newline case expects the description
  // echoed with a question mark in its place, so the reason stays on one line.
  const std::vector<Case> cases = {
      {"", "not a line description"},
      {"COM", "not a line description"},
      {"COM1:9600,N,8", "not a line description"},
      {"COM0", "not a line description"},
      {"LPT1", "not a line description"},
      {overlong, "not a line description"},
      {"COM1\n:9600", "OPENCOM \"COM1?:9600\": not a line description"},
      {"/nonexistent/ttyUSB9", "/nonexistent/ttyUSB9: No such file or directory"},
      {folder + ":9600,N,8,1", ": Is a directory"},
      {"/dev/null", "/dev/null: not a serial device"},
      {regular, "not a serial device"},
      {fifo, "not a serial device"},
      {held.slave, "held by this program"},
  };
  for (const Case& c : cases) {
    // Without this, a reason from an earlier case could satisfy the check below.
    linuxtest::forget();
    EXPECT_EQ(0, OPENCOM(c.description.c_str())) << c.description;
    EXPECT_TRUE(linuxtest::said(c.reason))
        << c.description << ": " << ::testing::PrintToString(linuxtest::reasons());
    // Zero shows that the refused open left no line behind.
    EXPECT_EQ(0, CLOSECOM()) << c.description;
  }
  EXPECT_EQ(0, OPENCOM(nullptr));
  close(holder);
  if (fifoholder >= 0) close(fifoholder);
}

TEST(BadInput, ARefusedOpenStillClosesTheLineBefore) {
  linuxtest::Pty pty;
  // The line must really be open first, or the zero from CLOSECOM below would prove nothing.
  ASSERT_EQ(1, OPENCOM(pty.slave.c_str()));
  EXPECT_EQ(0, OPENCOM("/nonexistent/ttyUSB9"));
  EXPECT_EQ(0, CLOSECOM()) << "the first line was closed by the second OPENCOM";
}
