// The front's parts that name no procedure: the description grammar, the reasons reporter,
// the sample queue and the joystick scaling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "portlibs/front/description.h"
#include "portlibs/front/number.h"
#include "portlibs/front/reasons.h"
#include "portlibs/front/samplequeue.h"
#include "portlibs/front/scale.h"
#include "portlibs/front/selector.h"
#include "portlibs/front/settings.h"
#include "portlibs/front/timedlock.h"

using front::Description;
using front::parsedescription;

// --- Description grammar ---

TEST(FrontDescription, ReadsPortAndSettings) {
  // A row's com is 0 when the text names a device path without a COM number from 1 to 255. The
  // Windows form of COM10 yields both the number 10 and the path, while COM999 in the same form
  // passes as a path with com 0.
  struct Case {
    const char* text;
    int com;
    const char* device;
    int32_t baud;
    char parity;
    int data;
    // Stop bits counted in halves so that 1.5 fits an int: "1" gives 2, "1.5" gives 3 and "2"
    // gives 4.
    int stophalves;
  };
  // Text without settings gets 9600,N,8,1. Parity is taken in either case and stored as a capital,
  // so "o" becomes 'O'. The 4000000 row is the highest rate taken; the table of refusals holds
  // 4000001.
  const Case cases[] = {
      {"COM1", 1, "", 9600, 'N', 8, 2},
      {"com255", 255, "", 9600, 'N', 8, 2},
      {"COM2:115200,E,7,2", 2, "", 115200, 'E', 7, 4},
      {"com3:300,o,5,1.5", 3, "", 300, 'O', 5, 3},
      {"COM4:4000000,m,6,1", 4, "", 4000000, 'M', 6, 2},
      {"COM5:1,S,8,2", 5, "", 1, 'S', 8, 4},
      {"/dev/ttyUSB0", 0, "/dev/ttyUSB0", 9600, 'N', 8, 2},
      {"/dev/ttyUSB0:115200,N,8,1", 0, "/dev/ttyUSB0", 115200, 'N', 8, 2},
      // by-path names hold ':'; only a last part that reads as settings is split off.
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 0,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 9600, 'N', 8, 2},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:57600,E,7,1", 0,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 57600, 'E', 7, 2},
      {"/dev/odd:9600,N,8", 0, "/dev/odd:9600,N,8", 9600, 'N', 8, 2},
      {"/dev/x:", 0, "/dev/x:", 9600, 'N', 8, 2},
      {"\\\\.\\COM10", 10, "\\\\.\\COM10", 9600, 'N', 8, 2},
      {"\\\\.\\COM12:19200,O,8,2", 12, "\\\\.\\COM12", 19200, 'O', 8, 4},
      {"\\\\.\\COM999", 0, "\\\\.\\COM999", 9600, 'N', 8, 2},
  };
  for (const Case& c : cases) {
    Description d;
    ASSERT_TRUE(parsedescription(c.text, &d)) << c.text;
    EXPECT_EQ(c.com, d.com) << c.text;
    EXPECT_STREQ(c.device, d.device) << c.text;
    EXPECT_EQ(c.baud, d.baud) << c.text;
    EXPECT_EQ(c.parity, d.parity) << c.text;
    EXPECT_EQ(c.data, d.data) << c.text;
    EXPECT_EQ(c.stophalves, d.stophalves) << c.text;
  }
}

TEST(FrontDescription, RefusesWhatDoesNotParseAndLeavesTheResultAlone) {
  // Several rows sit one step outside an accepted range: COM0 and COM256 around 1 to 255, 4000001
  // above the top rate, 4 and 9 data bits. Nothing is trimmed, so a space at either end refuses
  // the text, and a device path must begin with a slash.
  const char* const refused[] = {
      "", "COM", "COM0", "COM256", "COM1000", "COM0:9600,N,8,1", "LPT1:9600,N,8,1", "COM1:",
      "COM1:0,N,8,1", "COM1:4000001,N,8,1", "COM1:-9600,N,8,1",
      "COM1:99999999999999999999,N,8,1", "COM1:9600,X,8,1", "COM1:9600,N,4,1",
      "COM1:9600,N,9,1", "COM1:9600,N,8,3", "COM1:9600,N,8,2.5", "COM1:9600,N,8,1.",
      "COM1:9600,N,8", "COM1:9600,N,8,1,", "COM1:9600,N,8,1 ", " COM1:9600,N,8,1",
      "COM1:9600;N;8;1", "COM1x", "COM1:9600,N,8,1:9600,N,8,1", "dev/ttyUSB0", "ttyS0",
  };
  for (const char* text : refused) {
    Description d;
    // Marker values that show a partial write. A parser that stored fields as it went would leave
    // com 1 and baud 9600 behind for "COM1:9600,N,8" before it missed the stop bits.
    d.com = 77;
    d.baud = 1234;
    EXPECT_FALSE(parsedescription(text, &d)) << '"' << text << '"';
    EXPECT_EQ(77, d.com) << text;
    EXPECT_EQ(1234, d.baud) << text;
  }
  Description d;
  EXPECT_FALSE(parsedescription(nullptr, &d));
  EXPECT_FALSE(parsedescription("COM1", nullptr));
}

TEST(FrontDescription, LengthLimitAndUnterminatedText) {
  Description d;
  // The slash makes this a device path, and with kLongestDescription - 1 letters after it the text
  // is exactly at the limit. One letter more must be refused, not cut.
  const std::string longest = "/" + std::string(front::kLongestDescription - 1, 'a');
  ASSERT_TRUE(parsedescription(longest.c_str(), &d));
  EXPECT_EQ(longest, d.device);
  EXPECT_FALSE(parsedescription((longest + "a").c_str(), &d));
  // No NUL within the bytes the parser may read: the NUL sits just beyond them.
  std::vector<char> unterminated(front::kLongestDescription + 1, '/');
  // The slashes fill indexes 0 to kLongestDescription, so even the last place where an accepted
  // text could end holds none; this NUL lands at index kLongestDescription + 1.
  unterminated.push_back('\0');
  EXPECT_FALSE(parsedescription(unterminated.data(), &d));
}

// --- Reasons ---

namespace {

// Shared by the reasons tests, so each clears it before installing the sink and removes the sink
// before reading. It has no lock: the test with eight threads depends on front::tell calling the
// sink one call at a time.
std::vector<std::string> sunk;
void sink(const char* line) { sunk.emplace_back(line); }

// Captures what is written to standard error while alive.
class StandardError {
 public:
  // Redirects descriptor 2 itself, so text written past stdio is caught too. The flush comes first
  // so that earlier buffered output still goes to the old target.
  StandardError() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  // Call it exactly once per object: this is what puts the old descriptor 2 back, and it closes
  // both saved_ and file_. The flush must precede the dup2, or text still buffered would miss the
  // file.
  std::string text() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string out;
    // Descriptor 2 was a duplicate of the file's own and shared its offset, which now stands after
    // the last byte written. Without the rewind the loop would read nothing.
    std::rewind(file_);
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    std::fclose(file_);
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

}  // namespace

// Numbers from the configuration: decimal or 0x, never octal, whole, never past the most.
TEST(FrontNumber, DecimalOrHexadecimalNeverOctal) {
  struct Case {
    const char* text;
    // The greatest value allowed, itself included: with 0xFFFD, "0xFFFD" passes while "0xFFFE" and
    // "65534" are refused.
    unsigned long most;
    bool ok;
    unsigned long value;
  };
  // A leading zero does not change the base: "010" is 10, where strtoul with base 0 would give 8.
  // The long row of nines exceeds 64 bits, so overflow has to be noticed and not allowed to wrap
  // into range.
  const Case cases[] = {
      {"888", 0xFFFD, true, 888},          {"0x378", 0xFFFD, true, 0x378},
      {"0X3bC", 0xFFFD, true, 0x3BC},      {"0378", 0xFFFD, true, 378},
      {"010", 0xFFFD, true, 10},           {"0", 0xFFFD, true, 0},
      {"0xFFFD", 0xFFFD, true, 0xFFFD},    {"0xFFFE", 0xFFFD, false, 0},
      {"65534", 0xFFFD, false, 0},         {"4294967295", 0xFFFFFFFFul, true, 0xFFFFFFFFul},
      {"4294967296", 0xFFFFFFFFul, false, 0},
      {"99999999999999999999999", 0xFFFFFFFFul, false, 0},
      {"7", 5, false, 0},                  {"", 0xFFFD, false, 0},
      {"0x", 0xFFFD, false, 0},            {"0x37g", 0xFFFD, false, 0},
      {"37a", 0xFFFD, false, 0},           {"-1", 0xFFFD, false, 0},
      {"+1", 0xFFFD, false, 0},            {" 1", 0xFFFD, false, 0},
      {"1 ", 0xFFFD, false, 0},            {"0b11", 0xFFFD, false, 0},
  };
  for (const Case& c : cases) {
    // A refusal must leave the result as it was, so the marker 12345 is expected back in every row
    // that is not ok.
    unsigned long value = 12345;
    EXPECT_EQ(c.ok, front::parsenumber(c.text, c.most, &value)) << '"' << c.text << '"';
    EXPECT_EQ(c.ok ? c.value : 12345ul, value) << '"' << c.text << '"';
  }
  unsigned long value = 0;
  const char* line = "0x1f 2";
  // Unlike parsenumber, which refuses "1 ", scannumber stops at the first character that is no
  // digit and returns its place: four characters read, value 31, pointer at the space.
  EXPECT_EQ(line + 4, front::scannumber(line, 0xFFFFFFFFul, &value));
  EXPECT_EQ(0x1Ful, value);
}

TEST(FrontReasons, EachCauseIsSaidOnceOnOneLine) {
  // Forgets the causes told by earlier tests, which reuse the same keys, and sets quiet to the
  // argument. Without it the outcome would depend on which tests ran before.
  front::resetreasons(false);
  sunk.clear();
  front::setreasonsink(sink);
  StandardError captured;
  front::tell({"test", "COM1:13"}, "COM1 (%s): %s: add the user to the group dialout",
                     "/dev/ttyUSB0", "Permission denied");
  // The pair in braces is the cause, not the text: this call repeats the first pair with another
  // format and must stay silent.
  front::tell({"test", "COM1:13"}, "said %s", "again");
  front::tell({"test", "ports"}, "I/O ports: no access (needs root or CAP_SYS_RAWIO)");
  const std::string text = captured.text();
  front::setreasonsink(nullptr);
  EXPECT_EQ("COM1 (/dev/ttyUSB0): Permission denied: add the user to the group dialout\n"
            "I/O ports: no access (needs root or CAP_SYS_RAWIO)\n",
            text);
  ASSERT_EQ(2u, sunk.size());
  // The sink gets the line without the newline that standard error receives.
  EXPECT_EQ("I/O ports: no access (needs root or CAP_SYS_RAWIO)", sunk[1]);
}

TEST(FrontReasons, ControlCharactersInALineAreShownAsQuestionMarks) {
  // A path, a device name or an error text of the system may hold them; the line stays one.
  front::resetreasons(false);
  sunk.clear();
  front::setreasonsink(sink);
  StandardError captured;
  // Newline, return, tab, escape and DEL each become one question mark. The printable "[2J" after
  // the escape stays, harmless once the escape is gone.
  front::tell({"test", "odd"}, "%s: No such file or directory", "/dev/a\nb\rc\td\x1b[2J\x7f");
  const std::string text = captured.text();
  front::setreasonsink(nullptr);
  EXPECT_EQ("/dev/a?b?c?d?[2J?: No such file or directory\n", text);
  ASSERT_EQ(1u, sunk.size());
  EXPECT_EQ("/dev/a?b?c?d?[2J?: No such file or directory", sunk[0]);
}

TEST(FrontReasons, QuietSilencesStandardErrorButNotTheSink) {
  front::resetreasons(true);
  sunk.clear();
  front::setreasonsink(sink);
  StandardError captured;
  front::tell({"test", "sound"}, "sound: ALSA default: no such device");
  const std::string text = captured.text();
  front::setreasonsink(nullptr);
  EXPECT_EQ("", text);
  ASSERT_EQ(1u, sunk.size());
  EXPECT_EQ("sound: ALSA default: no such device", sunk[0]);
  EXPECT_TRUE(front::quiet());
  // Quiet is state of the whole process, so it is switched off again for the tests that read
  // standard error.
  front::resetreasons(false);
}

TEST(FrontReasons, LongLinesAreCutAndCausesBeyondTheTableAreSaidToStaySilent) {
  front::resetreasons(false);
  sunk.clear();
  front::setreasonsink(sink);
  StandardError captured;
  const std::string huge(2000, 'x');
  // The long line takes the first place in the table and causes 1 to kCauses - 1 take the rest.
  // With 256 places, "cause 255" is the last one said; causes 256 to 265 produce one closing line
  // between them, hence 257 lines in the sink.
  front::tell({"test", "long"}, "%s", huge.c_str());
  for (int k = 1; k < front::kCauses + 10; ++k) {
    // The key is a temporary string that dies at the end of this statement, so a remembered cause
    // cannot rest on the pointer passed in.
    front::tell({"test", std::to_string(k).c_str()}, "cause %d", k);
  }
  const std::string text = captured.text();
  front::setreasonsink(nullptr);
  ASSERT_EQ(static_cast<size_t>(front::kCauses) + 1, sunk.size());
  EXPECT_EQ(static_cast<size_t>(front::kLongestReason), sunk[0].size());
  EXPECT_EQ("cause " + std::to_string(front::kCauses - 1), sunk[front::kCauses - 1]);
  EXPECT_EQ("reasons: more than 256 causes; no further ones are said", sunk.back());
  // The first 512 bytes must be the cut line and its newline, which holds only while
  // kLongestReason is 511. The closing line above likewise spells out 256, so a change to either
  // constant means a change here.
  EXPECT_EQ(huge.substr(0, front::kLongestReason) + "\n", text.substr(0, 512));
  front::resetreasons(false);
}

TEST(FrontReasons, ThreadsSayEachCauseOnce) {
  // Quiet keeps the threads off standard error; the sink still counts. Eight threads make 400
  // calls over ten keys, and ten lines must come out.
  front::resetreasons(true);
  sunk.clear();
  front::setreasonsink(sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int k = 0; k < 50; ++k) front::tell({"test", std::to_string(k % 10).c_str()}, "c%d", k % 10);
    });
  }
  for (auto& t : threads) t.join();
  front::setreasonsink(nullptr);
  EXPECT_EQ(10u, sunk.size());
  front::resetreasons(false);
}

// --- Sample queue ---

using front::Batch;
using front::SampleQueue;
using front::Format;
using std::chrono::milliseconds;

TEST(FrontSampleQueue, BatchesComeOutInOrderWithTheirFormat) {
  SampleQueue queue(100);
  const uint8_t first[] = {1, 2, 3};
  const int16_t second[] = {-1, 32767};
  EXPECT_FALSE(queue.busy());
  ASSERT_TRUE(queue.push(first, sizeof first, Format{8000, 1}));
  ASSERT_TRUE(queue.push(second, sizeof second, Format{44100, 2}));
  EXPECT_TRUE(queue.busy());
  // Sizes are in bytes, not samples: three 8-bit samples and two 16-bit ones make 3 + 4 = 7.
  EXPECT_EQ(7u, queue.queuedbytes());

  Batch* b = nullptr;
  ASSERT_EQ(SampleQueue::Took::batch, queue.take(&b, milliseconds(0)));
  EXPECT_EQ(Format({8000, 1}), b->format);
  ASSERT_EQ(3u, b->bytes);
  EXPECT_EQ(0, std::memcmp(first, b->samples(), 3));
  queue.release(b);
  ASSERT_EQ(SampleQueue::Took::batch, queue.take(&b, milliseconds(0)));
  EXPECT_EQ(Format({44100, 2}), b->format);
  EXPECT_EQ(0, std::memcmp(second, b->samples(), sizeof second));
  queue.release(b);
  EXPECT_EQ(SampleQueue::Took::idle, queue.take(&b, milliseconds(0)));
  EXPECT_TRUE(queue.busy()) << "busy until the player says it has drained";
  // An empty queue is not yet silence, since the player may still be sounding the last batch it
  // took. Hence busy() waits for this call and not just for take() to answer idle.
  queue.drained();
  EXPECT_FALSE(queue.busy());
  EXPECT_EQ(0u, queue.queuedbytes());
}

TEST(FrontSampleQueue, RefusesEmptyNullAndWhatOutgrowsTheLimit) {
  SampleQueue queue(10);
  uint8_t samples[11] = {};
  EXPECT_FALSE(queue.push(nullptr, 5, Format{}));
  EXPECT_FALSE(queue.push(samples, 0, Format{}));
  EXPECT_FALSE(queue.push(samples, 11, Format{}));
  // The size alone must refuse this, before any copying: the array behind the pointer has 11
  // bytes.
  EXPECT_FALSE(queue.push(samples, SIZE_MAX, Format{}));
  ASSERT_TRUE(queue.push(samples, 6, Format{}));
  // 6 + 5 would be 11 against a limit of 10. The refused push must leave the count at 6, so that
  // the next 4 bytes fill the queue exactly.
  EXPECT_FALSE(queue.push(samples, 5, Format{}));
  EXPECT_TRUE(queue.push(samples, 4, Format{}));
  EXPECT_EQ(10u, queue.queuedbytes());
}

TEST(FrontSampleQueue, StopEndsTheWaitingPlayerAndDropsTheQueue) {
  SampleQueue queue(100);
  SampleQueue::Took took = SampleQueue::Took::batch;
  std::thread player([&] {
    Batch* b = nullptr;
    // stop() may run before or after this thread begins to wait, and both orders must give
    // stopped. If the stop failed to wake it, the wait would end after a minute with another
    // answer.
    took = queue.take(&b, milliseconds(60000));
  });
  queue.stop();
  player.join();
  EXPECT_EQ(SampleQueue::Took::stopped, took);
  const uint8_t one = 1;
  EXPECT_FALSE(queue.push(&one, 1, Format{}));
  // Stopping ends busy() at once, without a call to drained().
  EXPECT_FALSE(queue.busy());
}

TEST(FrontSampleQueue, APlayerThreadGetsEveryByteOnce) {
  SampleQueue queue(1 << 20);
  // Both totals are plain variables: the player thread alone writes them, and they are read after
  // join(), which gives the needed ordering.
  uint64_t sum = 0;
  size_t bytes = 0;
  std::thread player([&] {
    Batch* b = nullptr;
    // If bytes were lost, the ten-second wait runs out and ends the loop, so the test fails on its
    // totals and does not hang.
    while (queue.take(&b, milliseconds(10000)) == SampleQueue::Took::batch) {
      for (size_t k = 0; k < b->bytes; ++k) sum += b->samples()[k];
      bytes += b->bytes;
      queue.release(b);
      if (bytes == 1000 * 100) break;
    }
  });
  uint64_t expected = 0;
  for (int k = 0; k < 1000; ++k) {
    uint8_t batch[100];
    // The sum takes the value as stored, after the cut to 8 bits: k = 200 and j = 99 give 299,
    // which counts as 43. The array is reused each round, so the queue must have copied the
    // samples by the time push() returns.
    for (int j = 0; j < 100; ++j) expected += batch[j] = static_cast<uint8_t>(k + j);
    while (!queue.push(batch, sizeof batch, Format{})) std::this_thread::yield();
  }
  player.join();
  EXPECT_EQ(expected, sum);
  EXPECT_EQ(100000u, bytes);
}

// --- Scaling ---

TEST(FrontScale, AxesAndButtons) {
  EXPECT_EQ(0, front::axisfromsigned(-32767));
  EXPECT_EQ(0, front::axisfromsigned(-32768));
  EXPECT_EQ(32767, front::axisfromsigned(0));
  // Plain v + 32767 would end at 65534; the range is stretched so that full deflection reaches
  // 65535 while the centre stays at 32767. Values outside 16 bits are clamped.
  EXPECT_EQ(65535, front::axisfromsigned(32767));
  EXPECT_EQ(65535, front::axisfromsigned(100000));
  int32_t last = -1;
  for (int32_t v = -32768; v <= 32767; ++v) {
    const int32_t a = front::axisfromsigned(v);
    // Equal neighbours are allowed, as -32768 and -32767 both give 0, but the axis must never step
    // back.
    ASSERT_GE(a, last) << v;
    last = a;
  }
  uint32_t mask = 0;
  mask = front::withbutton(mask, 0, true);
  mask = front::withbutton(mask, 31, true);
  // A 32-bit mask has no bit 32, and shifting by 32 is undefined in C++, so the call must leave
  // the mask unchanged.
  mask = front::withbutton(mask, 32, true);
  EXPECT_EQ(0x80000001u, mask);
  EXPECT_EQ(0x80000000u, front::withbutton(mask, 0, false));
}

// --- Serial devices chosen by identity ---

TEST(FrontSelector, Grammar) {
  struct Case {
    const char* text;
    front::SelectorParse parse;
    front::Selector::Kind kind;
    uint16_t vid, pid;
    const char* serial;
    const char* location;
    const char* match;
  };
  using P = front::SelectorParse;
  using K = front::Selector;
  // Ids are one to four hex digits, so "403" is 0x0403 and "04031" is refused. The serial number
  // is everything after the third colon, further colons included. Text without one of the three
  // prefixes counts as a path, which is why "usbdevice" is not malformed.
  const Case cases[] = {
      {"usb:0403:6001", P::selector, K::usbid, 0x0403, 0x6001, "", "", ""},
      {"usb:403:60aF", P::selector, K::usbid, 0x0403, 0x60af, "", "", ""},
      {"usb:0403:6001:A10K1", P::selector, K::usbid, 0x0403, 0x6001, "A10K1", "", ""},
      {"usb:0403:6001:a:b", P::selector, K::usbid, 0x0403, 0x6001, "a:b", "", ""},
      {"usb@1-1.2", P::selector, K::usblocation, 0, 0, "", "1-1.2", ""},
      {"usb@3-2.4.1:1.0", P::selector, K::usblocation, 0, 0, "", "3-2.4.1:1.0", ""},
      {"match:FT232R", P::selector, K::match, 0, 0, "", "", "FT232R"},
      {"/dev/ttyUSB0", P::path, K::usbid, 0, 0, "", "", ""},
      {"rfc2217://host:2217", P::path, K::usbid, 0, 0, "", "", ""},
      {"usbdevice", P::path, K::usbid, 0, 0, "", "", ""},
      {"usb:0403", P::malformed, K::usbid, 0, 0, "", "", ""},
      {"usb:0403:", P::malformed, K::usbid, 0, 0, "", "", ""},
      {"usb:04031:6001", P::malformed, K::usbid, 0, 0, "", "", ""},
      {"usb:zz:6001", P::malformed, K::usbid, 0, 0, "", "", ""},
      {"usb:0403:6001:", P::malformed, K::usbid, 0, 0, "", "", ""},
      {"usb@", P::malformed, K::usbid, 0, 0, "", "", ""},
      {"usb@1-1/../x", P::malformed, K::usbid, 0, 0, "", "", ""},
      {"match:", P::malformed, K::usbid, 0, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    front::Selector s;
    // The filler has 5 characters, so the check for more than 10 tells a written reason from an
    // untouched buffer.
    char why[256] = "unset";
    EXPECT_EQ(c.parse, front::parseselector(c.text, &s, why, sizeof why)) << c.text;
    if (c.parse == P::malformed) {
      EXPECT_GT(std::strlen(why), 10u) << c.text;
    }
    // For paths and malformed text the remaining columns are placeholders and are not compared.
    if (c.parse != P::selector) continue;
    EXPECT_EQ(c.kind, s.kind) << c.text;
    EXPECT_EQ(c.vid, s.vid) << c.text;
    EXPECT_EQ(c.pid, s.pid) << c.text;
    EXPECT_STREQ(c.serial, s.serial) << c.text;
    EXPECT_STREQ(c.location, s.location) << c.text;
    EXPECT_STREQ(c.match, s.text) << c.text;
  }
  // Too long for the serial field, so refused as a whole; a number cut to fit could match a
  // different device.
  std::string longserial = "usb:0403:6001:" + std::string(200, 'x');
  front::Selector s;
  char why[256];
  EXPECT_EQ(P::malformed, front::parseselector(longserial.c_str(), &s, why, sizeof why));
}

// Two FT232 adapters, an FT2232 with two interfaces and one serial number, an Arduino, a UART.
class FrontSelectorList : public ::testing::Test {
 protected:
  // Devices go in out of order, with ttyUSB10 ahead of ttyUSB2, so that the sort has work to do.
  // Tests that use indexes rely on the sorted order.
  void SetUp() override {
    usb("/dev/ttyUSB1", 0x0403, 0x6001, "B", "FT232R USB UART", "1-1.3:1.0");
    usb("/dev/ttyUSB0", 0x0403, 0x6001, "A", "FT232R USB UART", "1-1.2:1.0");
    usb("/dev/ttyUSB10", 0x0403, 0x6010, "C", "Dual RS232-HS", "1-1.4:1.1");
    usb("/dev/ttyUSB2", 0x0403, 0x6010, "C", "Dual RS232-HS", "1-1.4:1.0");
    usb("/dev/ttyACM0", 0x2341, 0x0043, "", "Arduino Uno", "2-1:1.0");
    front::SerialDevice* u = front::adddevice(&list);
    std::snprintf(u->path, sizeof u->path, "/dev/ttyS1");
    std::snprintf(u->kind, sizeof u->kind, "uart");
    std::snprintf(u->description, sizeof u->description, "16550A UART at 0x2f8");
    front::sortdevices(&list);
  }
  void usb(const char* path, uint16_t vid, uint16_t pid, const char* serial, const char* product, const char* location) {
    front::SerialDevice* d = front::adddevice(&list);
    ASSERT_NE(nullptr, d);
    std::snprintf(d->path, sizeof d->path, "%s", path);
    std::snprintf(d->kind, sizeof d->kind, "usb");
    d->usb = true;
    d->vid = vid;
    d->pid = pid;
    std::snprintf(d->serial, sizeof d->serial, "%s", serial);
    std::snprintf(d->product, sizeof d->product, "%s", product);
    std::snprintf(d->description, sizeof d->description, "%s", product);
    std::snprintf(d->location, sizeof d->location, "%s", location);
  }
  // The path the selector resolves to, or the reason.
  std::string resolved(const char* text) {
    front::Selector s;
    char why[512];
    EXPECT_EQ(front::SelectorParse::selector, front::parseselector(text, &s, why, sizeof why)) << text;
    // A negative index means no single device was settled on and why holds the message, so one
    // returned string lets the tests compare paths and refusals alike.
    const int i = front::resolveselector(s, list, "COM2 (sel)", why, sizeof why);
    return i >= 0 ? list.device[i].path : why;
  }
  std::string identity(int i) {
    char text[300];
    front::identity(list, i, text, sizeof text);
    return text;
  }
  front::SerialDevices list;
};

TEST_F(FrontSelectorList, SortedByPathWithNumbersByValue) {
  std::vector<std::string> paths;
  for (int i = 0; i < list.count; ++i) paths.push_back(list.device[i].path);
  // Compared as plain text, ttyUSB10 would come before ttyUSB2; runs of digits are compared as
  // numbers.
  EXPECT_EQ((std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB1",
                                      "/dev/ttyUSB2", "/dev/ttyUSB10"}),
            paths);
}

TEST_F(FrontSelectorList, EachSelectorReachesItsDevice) {
  // A location without an interface covers the whole device, so "usb@1-1.3" reaches 1-1.3:1.0. A
  // match ignores case and also looks at the description. "match:ft232r" fits two adapters and
  // yields the first in sorted order, whereas an ambiguous usb selector is refused.
  const char* const cases[][2] = {
      {"usb:0403:6001:A", "/dev/ttyUSB0"}, {"usb:0403:6001:B", "/dev/ttyUSB1"},
      {"usb:2341:0043", "/dev/ttyACM0"},   {"usb@1-1.3", "/dev/ttyUSB1"},
      {"usb@1-1.4:1.1", "/dev/ttyUSB10"},  {"match:arduino", "/dev/ttyACM0"},
      {"match:ft232r", "/dev/ttyUSB0"},    {"match:16550", "/dev/ttyS1"},
      {"usb@1-1.2:1.0", "/dev/ttyUSB0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c[1], resolved(c[0])) << c[0];
  }
}

TEST_F(FrontSelectorList, SeveralMatchesAreRefusedWithTheSelectorThatTellsEachApart) {
  EXPECT_EQ("COM2 (sel): 2 serial devices match; map one of them: usb:0403:6001:A (/dev/ttyUSB0), "
            "usb:0403:6001:B (/dev/ttyUSB1)",
            resolved("usb:0403:6001"));
  // One serial number on both interfaces of one device: only the socket's interface tells them apart.
  EXPECT_EQ("COM2 (sel): 2 serial devices match; map one of them: usb@1-1.4:1.0 (/dev/ttyUSB2), "
            "usb@1-1.4:1.1 (/dev/ttyUSB10)",
            resolved("usb:0403:6010:C"));
  EXPECT_EQ("COM2 (sel): 2 serial devices match; map one of them: usb@1-1.4:1.0 (/dev/ttyUSB2), "
            "usb@1-1.4:1.1 (/dev/ttyUSB10)",
            resolved("usb@1-1.4"));
}

TEST_F(FrontSelectorList, NoMatchListsWhatIsThere) {
  const std::string why = resolved("usb:0403:6015");
  // Position 0 makes this a check of the beginning of the message; the whole text is compared
  // further down.
  EXPECT_EQ(0u, why.find("COM2 (sel): no serial device matches; there are: /dev/ttyACM0 (usb:2341:0043 Arduino Uno), "
                         "/dev/ttyS1 (uart 16550A UART at 0x2f8), /dev/ttyUSB0 (usb:0403:6001:A FT232R USB UART)"))
      << why;
  EXPECT_NE(std::string::npos, why.find("/dev/ttyUSB10 (usb:0403:6010:C Dual RS232-HS)")) << why;
  EXPECT_EQ("COM2 (sel): no serial device matches; there are: /dev/ttyACM0 (usb:2341:0043 Arduino Uno), "
            "/dev/ttyS1 (uart 16550A UART at 0x2f8), /dev/ttyUSB0 (usb:0403:6001:A FT232R USB UART), "
            "/dev/ttyUSB1 (usb:0403:6001:B FT232R USB UART), /dev/ttyUSB2 (usb:0403:6010:C Dual RS232-HS), "
            "/dev/ttyUSB10 (usb:0403:6010:C Dual RS232-HS)",
            resolved("usb@9-9"));
  // Lowering the count is enough to empty the list, as entries beyond it are not looked at.
  list.count = 0;
  EXPECT_EQ("COM2 (sel): no serial device matches; the system lists none", resolved("match:x"));
}

TEST_F(FrontSelectorList, TheIdentityToPasteIsTheShortestThatNamesTheDeviceAlone) {
  // In sorted order. The first device has no serial number and its ids are unique, the UART has no
  // USB identity and falls back to its path, and the last two share serial number C, so their
  // interface has to tell them apart.
  const std::vector<std::string> expected = {"usb:2341:0043",   "/dev/ttyS1",    "usb:0403:6001:A",
                                             "usb:0403:6001:B", "usb@1-1.4:1.0", "usb@1-1.4:1.1"};
  for (int i = 0; i < list.count; ++i) {
    EXPECT_EQ(expected[static_cast<size_t>(i)], identity(i)) << list.device[i].path;
    // An identity must lead back to its own device when pasted. Paths are left out because
    // resolved() insists on text that parses as a selector.
    if (identity(i)[0] != '/') {
      EXPECT_EQ(list.device[i].path, resolved(identity(i).c_str()));
    }
  }
}

TEST(FrontSelectorListFull, AFullListSaysSo) {
  front::SerialDevices list;
  for (int i = 0; i < front::kMostSerialDevices; ++i) ASSERT_NE(nullptr, front::adddevice(&list));
  EXPECT_FALSE(list.truncated);
  EXPECT_EQ(nullptr, front::adddevice(&list));
  EXPECT_TRUE(list.truncated);
}

// The handed-over settings win over the environment's; the first hand-over stands.
TEST(FrontSettings, HandedOverWinsOverTheEnvironmentOnce) {
  // A hand-over lasts for the rest of the process, so what the environment gives by itself has to
  // be checked before it.
  setenv("QUORLEN_TESTSETTING_A", "from the environment", 1);
  setenv("QUORLEN_TESTSETTING_B", "from the environment", 1);
  setenv("QUORLEN_TESTSETTING_C", "", 1);
  EXPECT_STREQ("from the environment", front::setting("QUORLEN_TESTSETTING_A"));
  // Each entry ends in a NUL, and the one the compiler adds to the literal makes the empty entry
  // that closes the block. The name ending in AB checks that names are compared whole, not by
  // prefix.
  static const char block[] = "QUORLEN_TESTSETTING_A=handed\0QUORLEN_TESTSETTING_AB=other\0QUORLEN_TESTSETTING_D=\0";
  EXPECT_TRUE(front::handover(block));
  EXPECT_FALSE(front::handover("QUORLEN_TESTSETTING_B=late\0"));
  EXPECT_STREQ("handed", front::setting("QUORLEN_TESTSETTING_A"));
  EXPECT_STREQ("other", front::setting("QUORLEN_TESTSETTING_AB"));
  EXPECT_STREQ("from the environment", front::setting("QUORLEN_TESTSETTING_B"));
  EXPECT_EQ(nullptr, front::setting("QUORLEN_TESTSETTING_C"));
  EXPECT_EQ(nullptr, front::setting("QUORLEN_TESTSETTING_D"));  // handed over empty: unset
  // handedover() tells a setting handed over empty from one not handed over, a difference that
  // setting() hides by returning null.
  EXPECT_STREQ("", front::handedover("QUORLEN_TESTSETTING_D"));
  EXPECT_EQ(nullptr, front::setting("QUORLEN_TESTSETTING"));
}

// The lock's clock, which the front takes from its backend: the monotonic one here.
front::Nanoseconds front::now() noexcept {
  // Deadlines given to lockuntil() are nanoseconds on this clock, so now() + 1000000 is one
  // millisecond ahead.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// Takes `lock` the usual way `times` times on this thread, as a line's calls do.
void takeusually(front::TimedLock* lock, int times) {
  for (int k = 0; k < times; ++k) {
    ASSERT_TRUE(lock->trylock());
    lock->adopt();
    // False means the lock was not closed while held; a holder that was overtaken by close() gets
    // true.
    EXPECT_FALSE(lock->unlock());
  }
}

// Biases `lock` to the calling thread; false where the system cannot.
bool bias(front::TimedLock* lock) {
  if (!front::registerbiasing()) return false;
  // 200 takes in a row by one thread are enough to earn the bias. The test of turns also makes 200
  // takes, but alternates threads, and earns none.
  takeusually(lock, 200);
  front::BiasSlot* slot = lock->fastenter();
  // Left at once, because another thread's adopt() or close() waits for as long as the slot is
  // occupied.
  if (slot != nullptr) front::TimedLock::fastleave(slot);
  return slot != nullptr;
}

}  // namespace

// A thread that takes the lock again and again earns its bias; another thread that takes it
// then does not go on until the biased thread's brief work has ended, and the bias is gone.
TEST(FrontTimedLock, ABiasIsRevokedOnlyAfterItsBriefWorkEnds) {
  front::TimedLock lock;
  std::atomic<bool> biased{false}, left{false}, proceed{false};
  std::atomic<bool> againfast{true};
  std::thread owner([&] {
    biased = bias(&lock);
    if (!biased) {
      // Set on this path too, or the main thread would spin for ever on a system without biasing.
      proceed = true;
      return;
    }
    front::BiasSlot* slot = lock.fastenter();
    ASSERT_NE(nullptr, slot);
    proceed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Must be set before fastleave(): once the slot is free the other thread may go on, and it
    // checks this flag immediately.
    left = true;
    front::TimedLock::fastleave(slot);
  });
  while (!proceed) std::this_thread::yield();
  if (!biased) {
    // Joined before the skip returns, since destroying a joinable std::thread ends the program.
    owner.join();
    GTEST_SKIP() << "no process-wide fence here: locks are not biased";
  }
  // This succeeds even while the owner is inside, because the fast path does not take the ordinary
  // lock. Exclusion is complete only after adopt(), so the two calls belong together.
  ASSERT_TRUE(lock.trylock());
  lock.adopt();  // waits for the owner to leave
  EXPECT_TRUE(left.load()) << "the lock was taken while the biased thread was inside";
  EXPECT_FALSE(lock.unlock());
  owner.join();
  std::thread former([&] { againfast = lock.fastenter() != nullptr; });
  former.join();
  EXPECT_FALSE(againfast.load()) << "a revoked bias still let its thread in";
}

// Threads that take turns leave the lock unbiased; one that takes it alone long enough
// gets it, and closing waits for its brief work too, after which nobody enters.
TEST(FrontTimedLock, TurnsEarnNoBiasAndClosingEndsOne) {
  if (!front::registerbiasing()) GTEST_SKIP() << "no process-wide fence here: locks are not biased";
  front::TimedLock lock;
  for (int k = 0; k < 100; ++k) {
    std::thread other([&] { takeusually(&lock, 1); });
    // Joining before the main thread's own take makes the turns strict: no thread takes the lock
    // twice running in these 100 rounds.
    other.join();
    takeusually(&lock, 1);
  }
  EXPECT_EQ(nullptr, lock.fastenter()) << "biased though threads took turns";

  std::atomic<bool> left{false};
  std::atomic<bool> inside{false};
  std::thread owner([&] {
    ASSERT_TRUE(bias(&lock));
    front::BiasSlot* slot = lock.fastenter();
    ASSERT_NE(nullptr, slot);
    inside = true;
    // Long enough for the main thread to be inside close() when the slot is left, which the
    // owner's second fastenter() depends on to be turned away.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = true;
    front::TimedLock::fastleave(slot);
    EXPECT_EQ(nullptr, lock.fastenter()) << "entered a closed lock";
  });
  while (!inside) std::this_thread::yield();
  // False because nobody holds the ordinary lock; a biased thread inside is waited for, not
  // reported.
  EXPECT_FALSE(lock.close());
  EXPECT_TRUE(left.load()) << "closed while the biased thread was inside";
  owner.join();
  EXPECT_FALSE(lock.trylock());
  EXPECT_FALSE(lock.lockuntil(front::now() + 1000000));
  lock.reopen();
  EXPECT_TRUE(lock.trylock());
  EXPECT_FALSE(lock.unlock());
}

// Held when closed: the holder's unlock says so, and a waiter gives up at once.
TEST(FrontTimedLock, AHolderLearnsOfTheCloseAndWaitersGiveUp) {
  front::TimedLock lock;
  ASSERT_TRUE(lock.trylock());
  std::atomic<bool> gotit{true};
  // The ten-second deadline lies well beyond the five seconds allowed below, so a waiter that
  // merely timed out could not pass for one that gave up. If this thread starts late, it meets a
  // closed lock and must fail as well.
  std::thread waiter([&] { gotit = lock.lockuntil(front::now() + 10000000000LL); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = std::chrono::steady_clock::now();
  // Called by the holder itself, so it cannot wait for the lock to be released: it returns true at
  // once, and the later unlock() reports the close.
  EXPECT_TRUE(lock.close());
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(gotit.load());
  EXPECT_TRUE(lock.unlock());
}
