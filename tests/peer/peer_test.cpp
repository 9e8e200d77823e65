// The peer's script language: what the parser refuses (with the line and why), and runs of
// small scripts and of the shipped examples against a program's end held by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portlibs/peer/replay.h"
#include "portlibs/peer/script.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's end of the line: what the test sends, what the script sent, the lines.
class Program : public peer::Side {
 public:
  // Same clock and unit as at() turns back into a time point, so a deadline the script works out
  // from now() can be waited on directly.
  peer::Nanoseconds now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  // Returns -1 once the line is closed, 0 when the deadline passes with nothing to read, and
  // otherwise the number of bytes copied, at most `room`.
  long receive(uint8_t* into, size_t room, peer::Nanoseconds deadline) override {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_until(hold, at(deadline), [&] { return closed_ || !sent_.empty(); });
    // Closing comes before the queue: bytes still waiting when the line closes are not delivered.
    if (closed_) return -1;
    size_t n = 0;
    // What does not fit in `room` stays queued in order, and the next call then returns without
    // waiting.
    while (n < room && !sent_.empty()) {
      into[n++] = sent_.front();
      sent_.pop_front();
    }
    return static_cast<long>(n);
  }
  // The bytes are kept even after close(), so the test can still read them; the false result is
  // what tells the script that the line is gone.
  bool transmit(const uint8_t* from, size_t n) override {
    std::lock_guard<std::mutex> hold(lock_);
    got_.insert(got_.end(), from, from + n);
    changed_.notify_all();
    return !closed_;
  }
  // One array holds the lines of both ends: the script's own lines and, through setprogram(), the
  // program's. The notice wakes await() on the script's thread and line() on the test's.
  void drive(peer::Signal which, bool on) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines_[static_cast<int>(which)] = on;
    changed_.notify_all();
  }
  // False means either that the time ran out or that the line closed. Closing also ends the wait,
  // so it is tested again in the result: a line that stands as asked on a closed port still gives
  // false.
  bool await(peer::Signal which, bool on, peer::Nanoseconds deadline) override {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_until(hold, at(deadline), [&] { return closed_ || lines_[static_cast<int>(which)] == on; });
    return !closed_ && lines_[static_cast<int>(which)] == on;
  }
  // Only closing satisfies the wait. The notices that send(), drive() and the others give on the
  // same condition variable wake it, but it goes back to sleep until the deadline. True means the
  // full time passed with the line open.
  bool sleep(peer::Nanoseconds deadline) override {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_until(hold, at(deadline), [&] { return closed_; });
    return !closed_;
  }
  // A copy is made under the lock, since a test may change the settings while the script runs.
  peer::Settings settings() override {
    std::lock_guard<std::mutex> hold(lock_);
    return settings_;
  }
  void say(const char* line) override {
    std::lock_guard<std::mutex> hold(lock_);
    // The text is copied into a string here, so the caller's buffer need not outlive the call.
    said_.push_back(line);
    changed_.notify_all();
  }

  // The test's side.
  void send(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    sent_.insert(sent_.end(), bytes.begin(), bytes.end());
    // Notify all, not one: the script's thread and the test's wait on the same condition variable
    // for different things, and a single notice could wake the one that has no use for it.
    changed_.notify_all();
  }
  // Waits up to `seconds` for the script to have sent `n` bytes in all, and takes them.
  std::string take(size_t n, double seconds = 5) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return got_.size() >= n; });
    // After a time-out this gives back what did come, perhaps nothing. A test for silence
    // therefore asks for a byte or two with a short time and expects an empty string; a stray byte
    // would show up in it.
    const size_t k = got_.size() < n ? got_.size() : n;
    std::string out(got_.begin(), got_.begin() + static_cast<long>(k));
    // Bytes beyond `n` stay for the next take(), so an answer that is longer than expected spoils
    // the comparison after it.
    got_.erase(got_.begin(), got_.begin() + static_cast<long>(k));
    return out;
  }
  // Does not wait. The result is complete only when the script can send no more, as after
  // Running::join().
  std::string all() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string out(got_.begin(), got_.end());
    got_.clear();
    return out;
  }
  // Waits for a state, not for a change: a line that already stands as asked gives true at once,
  // and a pulse that is over before this thread looks is missed. Lines start off, so waiting for
  // off says something only after the line was seen on.
  bool line(peer::Signal which, bool on, double seconds = 5) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::duration<double>(seconds),
                             [&] { return lines_[static_cast<int>(which)] == on; });
  }
  void setprogram(peer::Signal which, bool on) { drive(which, on); }
  // Gives no notice, because no wait here depends on the settings; the script sees them at its
  // next call of settings().
  void setsettings(const peer::Settings& s) {
    std::lock_guard<std::mutex> hold(lock_);
    settings_ = s;
  }
  // Final: nothing sets closed_ back. It ends a receive(), await() or sleep() in progress and
  // makes later ones return at once.
  void close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  // Waits for a said line containing `text`.
  bool heard(const std::string& text, double seconds = 5) {
    // Said lines are kept, not used up, so this also finds a line said before the call, and finds
    // it again when asked twice.
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::duration<double>(seconds), [&] {
      for (const std::string& s : said_) {
        if (s.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  // Gives a copy, so the caller can go through it while the script still adds lines.
  std::vector<std::string> said() {
    std::lock_guard<std::mutex> hold(lock_);
    return said_;
  }

 private:
  // Turns a deadline in now()'s nanoseconds into a time point, cut to at most one hour from now. A
  // huge value standing for a very long wait thus stays in a range the condition variable can
  // handle; a test has to be over well before that hour.
  static Clock::time_point at(peer::Nanoseconds deadline) {
    const peer::Nanoseconds limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        (Clock::now() + std::chrono::hours(1)).time_since_epoch())
                                        .count();
    return Clock::time_point(std::chrono::nanoseconds(deadline < limit ? deadline : limit));
  }
  // Guards the fields below, which the script's thread and the test's thread both use.
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<uint8_t> sent_;
  std::vector<uint8_t> got_;
  // Indexed by the number of the peer::Signal, with room for six: cts, dsr, dcd, ri, rts and dtr.
  // All start off.
  bool lines_[6] = {};
  bool closed_ = false;
  peer::Settings settings_;
  std::vector<std::string> said_;
};

// Owns the parsed script. When the parser refuses the text, `script` is null, and `line` and `why`
// hold the reason. Do not copy one: both copies would destroy the same script.
struct Parsed {
  peer::Script* script = nullptr;
  int line = 0;
  char why[256] = {};
  explicit Parsed(const std::string& text) { script = peer::parse(text.data(), text.size(), &line, why, sizeof why); }
  ~Parsed() { peer::destroy(script); }
};

// A script running on a thread of its own against a Program, ended by closing the line.
class Running {
 public:
  // The thread starts in the body, when the members it uses have been built. After a refused
  // script there is no thread, which is why stop() and join() ask joinable() first.
  explicit Running(const std::string& text) : parsed_(text) {
    EXPECT_NE(nullptr, parsed_.script) << "line " << parsed_.line << ": " << parsed_.why;
    if (parsed_.script != nullptr) runner_ = std::thread([this] { peer::run(*parsed_.script, &program); });
  }
  // Also runs when an ASSERT leaves the test early. The thread has to be joined before the members
  // go: it uses them, and destroying a joinable std::thread terminates the program.
  ~Running() { stop(); }
  // Closes the line; true when the run ended within `seconds`.
  bool stop(double seconds = 5) {
    // Closing has to come before the join, or a script waiting for bytes would not end. A second
    // call finds no thread to join and returns true.
    program.close();
    if (!runner_.joinable()) return true;
    const auto start = Clock::now();
    // The join has no limit of its own; `seconds` is compared with the time it took only
    // afterwards.
    runner_.join();
    return Clock::now() - start < std::chrono::duration<double>(seconds);
  }
  // For scripts that end by themselves: the line stays open, so one that waits for ever would hold
  // the test here.
  void join() {
    if (runner_.joinable()) runner_.join();
  }
  // Both threads use this object: the runner as the script's Side, the test through its own
  // methods.
  Program program;

 private:
  Parsed parsed_;
  std::thread runner_;
};

// A file that cannot be opened gives an empty text, reported here under its name before the parser
// refuses it as saying nothing.
std::string example(const char* name) {
  std::ifstream in(std::string(QUORLEN_EXAMPLES) + "/peer/" + name);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

}  // namespace

TEST(PeerScript, BadScriptsAreRefusedWithTheLineAndWhy) {
  const struct {
    const char* text;
    int line;
    const char* why;
  } cases[] = {
      {"", 0, "says nothing"},
      {"# only a comment\n", 0, "says nothing"},
      {"send\n", 1, "nothing to send"},
      {"send \"open\n", 1, "not closed"},
      {"send \"a\\q\"\n", 1, "unknown escape \\q"},
      {"send \"\\x4\"\n", 1, "two hexadecimal digits"},
      {"send 4G\n", 1, "neither a text, a hex byte"},
      {"send crc16\n", 1, "no bytes before it"},
      {"wait 5\n", 1, "not a duration"},
      {"wait 2days\n", 1, "not a duration"},
      {"wait 25h\n", 1, "not a duration"},
      {"wait 1500min\n", 1, "longer than a day"},
      {"send \"a\"\nset rts on\n", 2, "device's lines: cts, dsr, dcd or ri"},
      {"await dcd on\n", 1, "program's lines: rts or dtr"},
      {"set dcd maybe\n", 1, "on or off"},
      {"expect *\n", 1, "at least one byte or ??"},
      {"expect\n", 1, "pattern is missing"},
      {"repeat 3\nsend \"x\"\n", 1, "repeat without an end"},
      {"end\n", 1, "without a repeat or a state"},
      {"repeat 0\nend\n", 1, "count of 1 to"},
      {"send \"a\"\nrepeat\nend\n", 3, "a repeat with nothing in it"},
      {"state a\n  on \"x\": send \"y\"\n", 2, "state a has no end"},
      {"state a\nend\n", 2, "no on or every clause"},
      {"state a\n  send \"y\"\nend\n", 2, "only on and every clauses"},
      {"state a\n  on \"x\" send \"y\"\nend\n", 2, "needs a ':'"},
      {"state a\n  on \"x\":\nend\n", 2, "no statement after"},
      {"state a\n  on \"x\": expect \"y\"\nend\n", 2, "cannot stand in an on or every clause"},
      {"state a\n  every 0ms: send \"y\"\nend\n", 2, "at least 1ms"},
      {"state a\n  on \"x\": goto b\nend\n", 2, "goto b: no such state"},
      {"state a\n  on \"x\": stop\nend\nstate a\n  on \"y\": stop\nend\n", 4, "declared twice"},
      {"state a\n  on \"x\": stop\nend\nsend \"z\"\n", 4, "only states may follow"},
      {"on \"x\": send \"y\"\n", 1, "only inside a state"},
      {"echo\n", 1, "only in an on clause"},
      {"speaks 9600,X,8,1\n", 1, "not RATE,PARITY,DATA,STOP"},
      {"dance\n", 1, "is no statement"},
      {"send \"a\"\nsend \"b\" \x01\n", 2, "control character (0x01)"},
      {"wait 1s 2s\n", 1, "more than the statement takes"},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the rest.
  for (const auto& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(nullptr, p.script) << c.text;
    EXPECT_EQ(c.line, p.line) << c.text;
    // Only a telling part of the reason is compared, so the wording around it may change.
    EXPECT_NE(nullptr, std::strstr(p.why, c.why)) << c.text << " -> " << p.why;
  }
  // The line is 5007 characters long: 6 up to the opening quote, 5000 letters and the closing
  // quote.
  Parsed longline("send \"" + std::string(5000, 'a') + "\"\n");
  EXPECT_EQ(nullptr, longline.script);
  EXPECT_NE(nullptr, std::strstr(longline.why, "longer than 4096")) << longline.why;
}

// Texts with their escapes, hex bytes, an NMEA sentence's checksum and Modbus's CRC.
TEST(PeerScript, SendMakesTheBytesItSays) {
  Running r("send \"A\\r\\n\\t\\\\\\\"\\x7f\\0\" 41 0x42 # a comment\n"
            "send nmea \"GPGLL,4916.45,N,12311.12,W,225444,A\"\n"
            "send 01 03 00 00 00 01 crc16\n");
  // The length is given because a zero byte stands in the middle. The ten bytes are the eight of
  // the quoted text, then A and B from the hex bytes 41 and 0x42.
  const std::string first("A\r\n\t\\\"\x7f\0AB", 10);
  EXPECT_EQ(first, r.program.take(first.size()));
  // The script gives only the body; the `$`, the `*` with the checksum in two hex digits, and the
  // CR LF are added by the send.
  const std::string sentence = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";
  EXPECT_EQ(sentence, r.program.take(sentence.size()));
  // The CRC goes out low byte first, as Modbus RTU has it: 0x0A84 becomes 84 0A.
  EXPECT_EQ(std::string("\x01\x03\x00\x00\x00\x01\x84\x0A", 8), r.program.take(8));
  r.join();
  EXPECT_TRUE(r.program.heard("ended at its last line"));
}

// expect waits for its pattern (bytes before it are used up too); ?? is any byte and * any
// bytes; a time-out ends the run and says so.
TEST(PeerScript, ExpectWaitsForItsPatternThenTimesOut) {
  Running r("expect \"AT\" * \"\\r\"\nsend \"OK\"\nexpect 02 ?? 03\nsend \"got\"\nexpect \"never\" within 200ms\nsend \"late\"\n");
  // "noise " comes before the pattern and is skipped, AT matches, and `*` takes in DT5551234. The
  // carriage return is still missing, so nothing may be sent yet.
  r.program.send("noise ATDT5551234");
  EXPECT_EQ("", r.program.take(2, 0.2));
  r.program.send("\r");
  EXPECT_EQ("OK", r.program.take(2));
  r.program.send(std::string("\x02\xFF\x03", 3));
  EXPECT_EQ("got", r.program.take(3));
  r.join();
  EXPECT_TRUE(r.program.heard("line 5: what the expect waits for did not come in time"));
  // The run is over after the join, so this shows that the last send was never reached.
  EXPECT_EQ("", r.program.all());
}

TEST(PeerScript, LinesAreSetAndAwaited) {
  Running r("set dcd on\nawait dtr on within 5s\nset ri on\nawait rts on within 100ms\n");
  EXPECT_TRUE(r.program.line(peer::Signal::dcd, true));
  // While the script waits for DTR on its second line, RI has to stay off; a tenth of a second
  // without it is the evidence.
  EXPECT_FALSE(r.program.line(peer::Signal::ri, true, 0.1)) << "RI before DTR came";
  r.program.setprogram(peer::Signal::dtr, true);
  EXPECT_TRUE(r.program.line(peer::Signal::ri, true));
  // No one turns RTS on, so the last await gives up after 100 ms and ends the run.
  r.join();
  EXPECT_TRUE(r.program.heard("line 4: the program's RTS did not turn on in time"));
}

TEST(PeerScript, RepeatCountsAndWaits) {
  const auto start = Clock::now();
  Running r("repeat 3\n  send \"a\"\n  repeat 2\n    send \"b\"\n  end\n  wait 50ms\nend\nsend \"!\"\n");
  // Each outer round sends a, then b twice; three rounds make nine bytes, and the ! after the loop
  // is the tenth.
  EXPECT_EQ("abbabbabb!", r.program.take(10));
  // Three waits of 50 ms make 150 ms; the limit leaves 10 ms of slack.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
  r.join();
}

TEST(PeerScript, ReportSendsTheProgramsSettings) {
  Running r("expect \"?\"\nreport settings\n");
  // Set before the "?" is sent, since the script reads the settings only after its expect has
  // matched.
  r.program.setsettings({115200, 'E', 7, 4});
  r.program.send("?");
  // Stop bits are held in halves: the 4 set above is reported as 2, and a 2 elsewhere in these
  // tests reads as 1.
  EXPECT_EQ("115200,E,7,2", r.program.take(12));
}

// A device that speaks other settings than the program's line passes no byte either way,
// and says so once.
TEST(PeerScript, MismatchedSettingsPassNothing) {
  Running r("speaks 9600,N,8,1\nstate s\n  on ??: echo\nend\n");
  r.program.setsettings({115200, 'N', 8, 2});
  r.program.send("abc");
  EXPECT_TRUE(r.program.heard("the program's line runs at 115200,N,8,1, the device speaks 9600,N,8,1"));
  EXPECT_EQ("", r.program.take(1, 0.2));
  r.program.setsettings({9600, 'N', 8, 2});
  r.program.send("d");
  // The first byte back is d, not a: what came while the settings differed was dropped, not kept
  // for later.
  EXPECT_EQ("d", r.program.take(1));
  // Three bytes were refused but one line was said, and nothing was said when the settings agreed
  // again.
  EXPECT_EQ(1u, r.program.said().size());
}

// Hostile scripts stay bounded: what no pattern uses is dropped past 64 KiB, a script that
// never waits still ends at once when the line closes.
TEST(PeerScript, HostileScriptsStayBounded) {
  {
    Running r("expect \"never\"\n");
    // About three times the 64 KiB limit, and no byte of it begins the pattern.
    r.program.send(std::string(200000, 'x'));
    EXPECT_TRUE(r.program.heard("64 KiB came that no pattern used"));
    EXPECT_TRUE(r.stop(2));
  }
  {
    Running r("repeat\n  set dcd on\n  set dcd off\nend\n");
    // Gives the script time to be inside its loop before the line closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(r.stop(2)) << "a busy script kept running after the line closed";
  }
  {
    Running r("wait 1min\n");
    EXPECT_TRUE(r.stop(2)) << "a wait outlived the line";
  }
  {
    // Statements that do nothing as it runs, repeated for ever.
    Running r("repeat\n  speaks 9600,N,8,1\nend\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(r.stop(2)) << "a loop of speaks kept running after the line closed";
  }
}

TEST(PeerExamples, EchoSendsEveryByteBack) {
  Running r(example("echo.peer"));
  EXPECT_TRUE(r.program.line(peer::Signal::cts, true));
  std::string all;
  // Covers the zero byte and 0xFF too, which text handling would be likely to lose or change.
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  r.program.send(all);
  EXPECT_EQ(all, r.program.take(256));
}

TEST(PeerExamples, TheModemAnswersDialsConnectsAndHangsUp) {
  Running r(example("modem.peer"));
  r.program.send("AT\r");
  EXPECT_EQ("\r\nOK\r\n", r.program.take(6));
  r.program.send("ATX9\r");
  EXPECT_EQ("\r\nERROR\r\n", r.program.take(9));
  // The carrier must not be on before the call connects; this short wait makes the check after
  // CONNECT mean something.
  EXPECT_FALSE(r.program.line(peer::Signal::dcd, true, 0.05));
  r.program.send("ATDT5551234\r");
  EXPECT_EQ("\r\nCONNECT 9600\r\n", r.program.take(16));
  EXPECT_TRUE(r.program.line(peer::Signal::dcd, true));
  r.program.send("AT\r");  // data while online: no answer
  // A modem that still took commands while online would answer OK here, and the first byte of it
  // would be caught.
  EXPECT_EQ("", r.program.take(1, 0.2));
  r.program.send("+++");
  EXPECT_EQ("\r\nOK\r\n", r.program.take(6));
  r.program.send("ATH0\r");
  EXPECT_EQ("\r\nOK\r\n", r.program.take(6));
  // DCD was seen on after CONNECT, so this is a real fall and not the state it started in.
  EXPECT_TRUE(r.program.line(peer::Signal::dcd, false));
}

TEST(PeerExamples, TheGpsSendsValidSentencesOnceASecondAtItsRate) {
  Running r(example("gps.peer"));
  r.program.setsettings({4800, 'N', 8, 2});
  const auto start = Clock::now();
  // Taken one byte at a time, so that the loop can stop right at the fourth line end and leave no
  // half sentence to be checked.
  std::string text = r.program.take(1, 3);
  while (std::count(text.begin(), text.end(), '\n') < 4 && Clock::now() - start < std::chrono::seconds(5)) {
    text += r.program.take(1, 3);
  }
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500)) << "two fixes in under a second and a half";
  std::istringstream lines(text);
  std::string sentence;
  int checked = 0;
  // getline takes away the line feed only, so each sentence still ends in its carriage return.
  while (std::getline(lines, sentence)) {
    // The shortest sentence that passes is `$`, one character, `*`, two digits and the carriage
    // return; the check also makes the reads of the first and last character valid.
    ASSERT_GE(sentence.size(), 6u);
    ASSERT_EQ('$', sentence[0]);
    ASSERT_EQ('\r', sentence.back());
    const size_t star = sentence.find('*');
    ASSERT_NE(std::string::npos, star);
    // The NMEA checksum: exclusive or of the characters between `$` and `*`, neither of them
    // included.
    uint8_t sum = 0;
    for (size_t k = 1; k < star; ++k) sum ^= static_cast<uint8_t>(sentence[k]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    EXPECT_EQ(std::string(hex), sentence.substr(star + 1, 2)) << sentence;
    ++checked;
  }
  // Without this the test would pass when the device sent nothing, as the loop above would check
  // no sentence.
  EXPECT_GE(checked, 4);
}

TEST(PeerExamples, TheSensorAnswersAGoodRequestAndIgnoresABadCrc) {
  Running r(example("sensor.peer"));
  r.program.send(std::string("\x01\x03\x00\x00\x00\x01\x84\x0B", 8));  // a wrong CRC
  EXPECT_EQ("", r.program.take(1, 0.2));
  // The same request with its right CRC. That it is answered also shows that the bad one before it
  // left nothing behind to upset the matching.
  r.program.send(std::string("\x01\x03\x00\x00\x00\x01\x84\x0A", 8));
  // Seven bytes: address 01, function 03, a count of 2, the register 00 E6 (230) and two bytes of
  // CRC.
  const std::string answer = r.program.take(7);
  ASSERT_EQ(7u, answer.size());
  EXPECT_EQ(std::string("\x01\x03\x02\x00\xE6", 5), answer.substr(0, 5));
  const uint16_t crc = peer::crc16modbus(reinterpret_cast<const uint8_t*>(answer.data()), 5);
  // Low byte first. The cast matters where char is signed: 0x84, say, would otherwise compare as a
  // negative number.
  EXPECT_EQ(crc & 0xFF, static_cast<uint8_t>(answer[5]));
  EXPECT_EQ(crc >> 8, static_cast<uint8_t>(answer[6]));
}

// --- Spy logs replayed ---

namespace {

// A log of two sessions, as the spy writes one.
const char kLog[] =
    "# quorlen spy log: seconds since OPENCOM, then what happened\n"
    "0.000100 open 9600,N,8,1 COM1 (/dev/ttyUSB0) at 2027-01-04T15:00:00Z\n"
    "0.000101 program rts on\n"
    "0.000102 device cts on\n"
    "0.000103 device dcd off\n"
    "0.010000 program \"AT\\r\"\n"
    "0.010100 device \"\\r\\n\"\n"
    "0.310000 device \"OK\\r\\n\"\n"
    "0.400000 # a note\n"
    "0.500000 device dcd on\n"
    "0.600000 program \"\\x00\\xff\\\"\\\\\"\n"
    "0.600500 device \"bye\"\n"
    "0.700000 close\n"
    "0.000100 open 4800,N,8,1 COM1 (/dev/ttyUSB0) at 2027-01-04T15:00:01Z\n"
    "0.200000 device \"$GP\"\n"
    "0.300000 close\n";

// Gives the peer script made from one session of the log, or an empty string when the log is
// refused. Sessions count from 1; `line` and `why` are filled in when the caller passes them.
std::string replayed(const std::string& log, double speed = 1, int session = 1, int* line = nullptr,
                     std::string* why = nullptr) {
  peer::Replay how;
  how.speed = speed;
  how.session = session;
  std::string script;
  int at = 0;
  char reason[256] = "";
  const bool ok = peer::replayscript(log.data(), log.size(), how, &script, &at, reason, sizeof reason);
  if (line != nullptr) *line = at;
  if (why != nullptr) *why = reason;
  return ok ? script : "";
}

}  // namespace

// The device's side of the first session: its lines as they were, each answer after the
// request it followed and after the time it took then; the program's own lines are not
// waited for.
TEST(PeerReplay, TheDeviceAnswersEachRequestAfterItsTime) {
  // The log writes its zero byte as the four characters \x00, so making a string of kLog does not
  // cut it short.
  Running r(replayed(kLog));
  EXPECT_TRUE(r.program.line(peer::Signal::cts, true));
  EXPECT_EQ("", r.program.take(1, 0.2));  // nothing before the request
  const auto asked = Clock::now();
  r.program.send("AT\r");
  EXPECT_EQ("\r\n", r.program.take(2));
  EXPECT_EQ("OK\r\n", r.program.take(4));
  // In the log OK came 0.2999 s after the first answer (0.310000 less 0.010100); 250 ms leaves
  // room for timing.
  EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(250));
  EXPECT_TRUE(r.program.line(peer::Signal::dcd, true));
  // The length is given because the first byte is zero.
  r.program.send(std::string("\x00\xff\"\\", 4));
  EXPECT_EQ("bye", r.program.take(3));
  // Then the device stays until the program closes.
  EXPECT_EQ("", r.program.take(1, 0.2));
  EXPECT_TRUE(r.stop());
}

TEST(PeerReplay, SpeedAndSessionChooseWhatIsReplayed) {
  // Gaps of a call's own (100 us) are not waited; the device's 0.3 s is.
  EXPECT_NE(std::string::npos, replayed(kLog).find("expect \"AT\\r\"\nsend \"\\r\\n\"\nwait 299900us\nsend \"OK\\r\\n\"\n"));
  // The second session's bytes came 0.1999 s after its open (0.200000 less 0.000100); at double
  // speed that is 99950 us.
  const std::string second = replayed(kLog, 2, 2);
  EXPECT_NE(std::string::npos, second.find("wait 99950us\nsend \"$GP\"\n")) << second;
  EXPECT_EQ(std::string::npos, second.find("AT"));
  int line = -1;
  std::string why;
  EXPECT_EQ("", replayed(kLog, 1, 3, &line, &why));
  EXPECT_EQ(0, line);
  EXPECT_EQ("the log holds 2 sessions (OPENCOMs)", why);
}

TEST(PeerReplay, MalformedLogsAreRefusedWithTheLine) {
  const std::string head = "# quorlen spy log\n0.1 open 9600,N,8,1 COM1 at now\n";
  const struct {
    const char* record;
    const char* why;
  } cases[] = {
      {"x device \"a\"", "a record starts with its time in seconds"},
      {"-1 device \"a\"", "a record starts with its time in seconds"},
      {"0.2banana", "a record starts with its time in seconds"},
      {"0.2 banana", "not a record of a spy log (open, close, program, device)"},
      {"0.2 device \"\\q\"", "bytes are a quoted text"},
      {"0.2 device \"\\x4\"", "bytes are a quoted text"},
      {"0.2 device \"abc", "bytes are a quoted text"},
      {"0.2 device \"abc\" more", "bytes are a quoted text"},
      {"0.2 device dtr on", "the device's line is cts, dsr, dcd or ri, then on or off"},
      {"0.2 device cts maybe", "the device's line is cts, dsr, dcd or ri, then on or off"},
      {"0.2 program cts on", "the program's line is rts, dtr or break, then on or off"},
      {"0.2 program rts on now", "the program's line is rts, dtr or break, then on or off"},
  };
  for (const auto& c : cases) {
    int line = 0;
    std::string why;
    EXPECT_EQ("", replayed(head + c.record + "\n", 1, 1, &line, &why)) << c.record;
    EXPECT_EQ(3, line) << c.record;
    // The reason has to begin with the text given; more may follow it.
    EXPECT_EQ(0u, why.find(c.why)) << c.record << ": " << why;
  }
  int line = -1;
  std::string why;
  // A device record with no open before it belongs to no session.
  EXPECT_EQ("", replayed("# quorlen spy log\n0.1 device \"a\"\n", 1, 1, &line, &why));
  EXPECT_EQ("no OPENCOM in the log", why);
}
