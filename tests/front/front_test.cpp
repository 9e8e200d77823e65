// The front's parts that name no procedure: the description grammar, the reasons reporter,
// the sample queue and the joystick scaling.
#include <gtest/gtest.h>
#include <unistd.h>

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

using front::Description;
using front::parsedescription;

// --- Description grammar ---

TEST(FrontDescription, ReadsPortAndSettings) {
  struct Case {
    const char* text;
    int com;
    const char* device;
    int32_t baud;
    char parity;
    int data;
    int stophalves;
  };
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
  const std::string longest = "/" + std::string(front::kLongestDescription - 1, 'a');
  ASSERT_TRUE(parsedescription(longest.c_str(), &d));
  EXPECT_EQ(longest, d.device);
  EXPECT_FALSE(parsedescription((longest + "a").c_str(), &d));
  // No NUL within the bytes the parser may read: the NUL sits just beyond them.
  std::vector<char> unterminated(front::kLongestDescription + 1, '/');
  unterminated.push_back('\0');
  EXPECT_FALSE(parsedescription(unterminated.data(), &d));
}

// --- Reasons ---

namespace {

std::vector<std::string> sunk;
void sink(const char* line) { sunk.emplace_back(line); }

// Captures what is written to standard error while alive.
class StandardError {
 public:
  StandardError() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  std::string text() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string out;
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
    unsigned long most;
    bool ok;
    unsigned long value;
  };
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
    unsigned long value = 12345;
    EXPECT_EQ(c.ok, front::parsenumber(c.text, c.most, &value)) << '"' << c.text << '"';
    EXPECT_EQ(c.ok ? c.value : 12345ul, value) << '"' << c.text << '"';
  }
  unsigned long value = 0;
  const char* line = "0x1f 2";
  EXPECT_EQ(line + 4, front::scannumber(line, 0xFFFFFFFFul, &value));
  EXPECT_EQ(0x1Ful, value);
}

TEST(FrontReasons, EachCauseIsSaidOnceOnOneLine) {
  front::resetreasons(false);
  sunk.clear();
  front::setreasonsink(sink);
  StandardError captured;
  front::tell({"test", "COM1:13"}, "COM1 (%s): %s: add the user to the group dialout",
                     "/dev/ttyUSB0", "Permission denied");
  front::tell({"test", "COM1:13"}, "said %s", "again");
  front::tell({"test", "ports"}, "I/O ports: no access (needs root or CAP_SYS_RAWIO)");
  const std::string text = captured.text();
  front::setreasonsink(nullptr);
  EXPECT_EQ("COM1 (/dev/ttyUSB0): Permission denied: add the user to the group dialout\n"
            "I/O ports: no access (needs root or CAP_SYS_RAWIO)\n",
            text);
  ASSERT_EQ(2u, sunk.size());
  EXPECT_EQ("I/O ports: no access (needs root or CAP_SYS_RAWIO)", sunk[1]);
}

TEST(FrontReasons, ControlCharactersInALineAreShownAsQuestionMarks) {
  // A path, a device name or an error text of the system may hold them; the line stays one.
  front::resetreasons(false);
  sunk.clear();
  front::setreasonsink(sink);
  StandardError captured;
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
  front::resetreasons(false);
}

TEST(FrontReasons, LongLinesAreCutAndCausesBeyondTheTableAreSaidToStaySilent) {
  front::resetreasons(false);
  sunk.clear();
  front::setreasonsink(sink);
  StandardError captured;
  const std::string huge(2000, 'x');
  front::tell({"test", "long"}, "%s", huge.c_str());
  for (int k = 1; k < front::kCauses + 10; ++k) {
    front::tell({"test", std::to_string(k).c_str()}, "cause %d", k);
  }
  const std::string text = captured.text();
  front::setreasonsink(nullptr);
  ASSERT_EQ(static_cast<size_t>(front::kCauses) + 1, sunk.size());
  EXPECT_EQ(static_cast<size_t>(front::kLongestReason), sunk[0].size());
  EXPECT_EQ("cause " + std::to_string(front::kCauses - 1), sunk[front::kCauses - 1]);
  EXPECT_EQ("reasons: more than 256 causes; no further ones are said", sunk.back());
  EXPECT_EQ(huge.substr(0, front::kLongestReason) + "\n", text.substr(0, 512));
  front::resetreasons(false);
}

TEST(FrontReasons, ThreadsSayEachCauseOnce) {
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
  EXPECT_FALSE(queue.push(samples, SIZE_MAX, Format{}));
  ASSERT_TRUE(queue.push(samples, 6, Format{}));
  EXPECT_FALSE(queue.push(samples, 5, Format{}));
  EXPECT_TRUE(queue.push(samples, 4, Format{}));
  EXPECT_EQ(10u, queue.queuedbytes());
}

TEST(FrontSampleQueue, StopEndsTheWaitingPlayerAndDropsTheQueue) {
  SampleQueue queue(100);
  SampleQueue::Took took = SampleQueue::Took::batch;
  std::thread player([&] {
    Batch* b = nullptr;
    took = queue.take(&b, milliseconds(60000));
  });
  queue.stop();
  player.join();
  EXPECT_EQ(SampleQueue::Took::stopped, took);
  const uint8_t one = 1;
  EXPECT_FALSE(queue.push(&one, 1, Format{}));
  EXPECT_FALSE(queue.busy());
}

TEST(FrontSampleQueue, APlayerThreadGetsEveryByteOnce) {
  SampleQueue queue(1 << 20);
  uint64_t sum = 0;
  size_t bytes = 0;
  std::thread player([&] {
    Batch* b = nullptr;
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
  EXPECT_EQ(65535, front::axisfromsigned(32767));
  EXPECT_EQ(65535, front::axisfromsigned(100000));
  int32_t last = -1;
  for (int32_t v = -32768; v <= 32767; ++v) {
    const int32_t a = front::axisfromsigned(v);
    ASSERT_GE(a, last) << v;
    last = a;
  }
  uint32_t mask = 0;
  mask = front::withbutton(mask, 0, true);
  mask = front::withbutton(mask, 31, true);
  mask = front::withbutton(mask, 32, true);
  EXPECT_EQ(0x80000001u, mask);
  EXPECT_EQ(0x80000000u, front::withbutton(mask, 0, false));
}
