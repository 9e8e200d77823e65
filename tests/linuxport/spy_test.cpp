// spy:MAPPING?log=FILE over a real tty (the null-modem cable on ptys): what the log holds,
// its replay giving the program the same answers, and the logs that cannot be written: a
// missing folder, a link planted where the log goes, a FIFO whose reader stops reading.
// Situation: every COMn below names the cable's end A through spy:, each with its own log.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "portlibs/peer/replay.h"
#include "portlibs/peer/script.h"
#include "tests/fixtures/nullmodem/nullmodem.h"
#include "tests/linuxport/linuxport.h"

namespace {

using linuxtest::path;

std::string readall(const std::string& name) {
  const std::vector<uint8_t> bytes = linuxtest::readfile(name);
  return std::string(bytes.begin(), bytes.end());
}

// The cable, end A linked where every COMn's spy: mapping points; the test holds end B for
// the lines and end A's master for the bytes.
class Spy : public ::testing::Test {
 protected:
  void SetUp() override {
    CLOSECOM();
    ASSERT_NO_FATAL_FAILURE(cable.wire());
    fcntl(cable.a.master, F_SETFL, fcntl(cable.a.master, F_GETFL) | O_NONBLOCK);
    linuxtest::forget();
  }
  void TearDown() override { CLOSECOM(); }
  void peerset(int bits, bool on) { cable.peerset(bits, on); }
  // The bytes cross end A's pty (the cable carries lines only).
  void peerwrite(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(cable.a.master, bytes.data(), bytes.size()));
  }
  // What the library sent, `n` bytes within a few seconds.
  std::string peerread(size_t n) {
    std::string got;
    linuxtest::eventually([&] {
      char buffer[512];
      const ssize_t k = read(cable.a.master, buffer, sizeof buffer);
      if (k > 0) got.append(buffer, static_cast<size_t>(k));
      return got.size() >= n;
    });
    return got;
  }

  linuxtest::NullModem cable;
};

// The device's end of a replay, held by the test: what the program sends is given, what the
// device sends and the lines it sets are kept; the program closes once `wanted` bytes came.
class ProgramEnd : public peer::Side {
 public:
  ProgramEnd(std::string sends, size_t wanted) : sends_(std::move(sends)), wanted_(wanted) {}
  peer::Nanoseconds now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  long receive(uint8_t* into, size_t room, peer::Nanoseconds) override {
    if (sends_.empty()) return -1;  // the program has closed
    const size_t n = room < sends_.size() ? room : sends_.size();
    std::memcpy(into, sends_.data(), n);
    sends_.erase(0, n);
    return static_cast<long>(n);
  }
  bool transmit(const uint8_t* from, size_t n) override {
    got.append(reinterpret_cast<const char*>(from), n);
    return true;
  }
  void drive(peer::Signal which, bool on) override {
    events.push_back(std::to_string(static_cast<int>(which)) + (on ? " on" : " off") + " after " +
                     std::to_string(got.size()));
  }
  bool await(peer::Signal, bool, peer::Nanoseconds) override { return false; }
  bool sleep(peer::Nanoseconds) override { return got.size() < wanted_; }
  peer::Settings settings() override { return {}; }
  void say(const char*) override {}
  std::string got;
  std::vector<std::string> events;

 private:
  std::string sends_;
  size_t wanted_;
};

}  // namespace

// Bytes each way (every byte value among them), the device's lines, the program's lines and
// break, the settings: all in the log, in order; and the log replayed gives what the device
// sent, with its DSR and DCD raised before the answer.
TEST_F(Spy, TheLogHoldsWhatCrossedAndReplaysTheDevice) {
  unlink(path("com2.log").c_str());
  ASSERT_EQ(1, OPENCOM("COM2:19200,E,7,1"));
  TIMEOUT(2000);
  for (const char c : std::string("AT\r")) ASSERT_EQ(1, SENDBYTE(static_cast<uint8_t>(c)));
  EXPECT_EQ("AT\r", peerread(3));
  peerset(TIOCM_DTR, true);  // end A's DSR and DCD
  std::string answer = "\r\nOK\r\n";
  for (int k = 0; k < 256; ++k) answer.push_back(static_cast<char>(k));
  peerwrite(answer);
  std::string got;
  for (size_t k = 0; k < answer.size(); ++k) {
    const int32_t byte = READBYTE();
    ASSERT_GE(byte, 0) << k;
    got.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(answer, got);
  EXPECT_EQ(1, DCD());
  ASSERT_EQ(1, RTS(0));
  ASSERT_EQ(1, TXD(1));
  ASSERT_EQ(1, TXD(0));
  ASSERT_EQ(1, CLOSECOM());

  std::string log;
  ASSERT_TRUE(linuxtest::eventually([&] {
    log = readall(path("com2.log"));
    return log.find(" close\n") != std::string::npos;
  })) << log;
  EXPECT_EQ(0u, log.find(peer::kSpyLogHead));
  for (const char* part : {" open 19200,E,7,1 COM2 (", " program rts on\n", " device dsr off\n",
                           " device dsr on\n", " device dcd on\n", " program rts off\n",
                           " program break on\n", " program break off\n"}) {
    EXPECT_NE(std::string::npos, log.find(part)) << part << " in\n" << log;
  }
  EXPECT_LT(log.find("device dcd on"), log.find("device \"\\r\\nOK"));
  // The times never go back.
  double last = 0;
  for (size_t at = log.find('\n') + 1; at < log.size(); at = log.find('\n', at) + 1) {
    const double t = std::strtod(log.c_str() + at, nullptr);
    EXPECT_GE(t, last) << log.substr(at, 40);
    last = t;
  }
  struct stat s{};
  ASSERT_EQ(0, stat(path("com2.log").c_str(), &s));
  EXPECT_EQ(0600u, s.st_mode & 0777);

  peer::Replay how;
  how.speed = 1000;
  int line = 0;
  char why[256] = "";
  peer::Script* script = peer::parsereplay(log.data(), log.size(), how, &line, why, sizeof why);
  ASSERT_NE(nullptr, script) << line << ": " << why;
  ProgramEnd program("AT\r", answer.size());
  peer::run(*script, &program);
  peer::destroy(script);
  EXPECT_EQ(answer, program.got);
  // DSR (1) and DCD (2) on before the first byte of the answer.
  const std::vector<std::string>& e = program.events;
  EXPECT_NE(e.end(), std::find(e.begin(), e.end(), "1 on after 0"));
  EXPECT_NE(e.end(), std::find(e.begin(), e.end(), "2 on after 0"));
}

// A second OPENCOM appends its session under the same head.
TEST_F(Spy, EachOpeningAppendsASession) {
  unlink(path("com2.log").c_str());
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(1, OPENCOM("COM2"));
    ASSERT_EQ(1, SENDBYTE('a' + k));
    ASSERT_EQ(1, CLOSECOM());
  }
  std::string log;
  ASSERT_TRUE(linuxtest::eventually([&] {
    log = readall(path("com2.log"));
    return log.find("program \"b\"") != std::string::npos && log.rfind(" close\n") > log.find("program \"b\"");
  })) << log;
  EXPECT_EQ(log.find(peer::kSpyLogHead), log.rfind(peer::kSpyLogHead));
  EXPECT_NE(log.find(" open "), log.rfind(" open "));
}

// A log that does not open is said, once, and the line works without it: a missing folder,
// and a link planted where the log goes, which is not followed.
TEST_F(Spy, ALogThatDoesNotOpenIsSaidAndTheLineGoesOn) {
  linuxtest::writefile(path("victim"), {});
  linuxtest::relink(path("planted.log"), path("victim"));
  const struct {
    const char* com;
    const char* why;
  } cases[] = {
      {"COM3", "does not open: No such file or directory: the line goes on without it"},
      {"COM4", "does not open: Too many levels of symbolic links: the line goes on without it"},
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(1, OPENCOM(c.com)) << c.com;
      ASSERT_EQ(1, SENDBYTE('x'));
      EXPECT_EQ("x", peerread(1));
      ASSERT_EQ(1, CLOSECOM());
    }
    int times = 0;
    for (const std::string& r : linuxtest::reasons()) times += r.find(c.why) != std::string::npos;
    EXPECT_EQ(1, times) << c.com << ": " << c.why;
  }
  EXPECT_TRUE(linuxtest::readfile(path("victim")).empty());
}

// A FIFO whose reader stops reading: the calls go on at their pace, what does not fit in
// the buffer is counted, and the count is logged once the reader reads again.
TEST_F(Spy, AStalledLogHoldsUpNoCall) {
  unlink(path("fifo").c_str());
  ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
  const int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(1, OPENCOM("COM5"));
  // Each change a record of some 25 bytes: several times what the pipe and the buffer hold.
  for (int k = 0; k < 40000; ++k) ASSERT_EQ(1, RTS(k % 2));
  ASSERT_EQ(1, CLOSECOM());
  std::string log;
  EXPECT_TRUE(linuxtest::eventually([&] {
    char buffer[65536];
    for (ssize_t k; (k = read(reader, buffer, sizeof buffer)) > 0;) log.append(buffer, static_cast<size_t>(k));
    return log.find(" close\n") != std::string::npos;
  }));
  close(reader);
  EXPECT_NE(std::string::npos, log.find("records not logged: the log fell behind"))
      << log.substr(log.size() > 300 ? log.size() - 300 : 0);
  // Falling behind is the log's own business: nothing to say about the line.
  EXPECT_TRUE(linuxtest::reasons().empty()) << linuxtest::reasons()[0];
}

TEST_F(Spy, AMappingWithoutItsLogIsRefused) {
  EXPECT_EQ(0, OPENCOM("COM6"));
  EXPECT_TRUE(linuxtest::said("spy: names its log as spy:MAPPING?log=FILE"));
}
