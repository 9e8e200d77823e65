// Sound through ALSA configurations of the test's own, in a temporary HOME's .asoundrc:
//   SoundFile   QUORLEN_SOUND=quorlenfile: the file plugin, bit for bit (over the null
//               device, which neither paces nor records)
//   SoundNull   QUORLEN_SOUND=null: a capture that writes nothing into the buffer
//   SoundPulse  QUORLEN_SOUND=quorlenpulse: a private PulseAudio server with a null sink,
//               started and stopped by the test, for playing in real time
//   SoundNone   QUORLEN_SOUND names a PCM that no configuration defines
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "portlibs/front/reasons.h"
#include "tests/linuxport/linuxport.h"

// Passed to posix_spawnp, so the server inherits the HOME and XDG directories that setenv has just
// put in place.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string home() { return linuxtest::path("home"); }

// HOME with an .asoundrc of the given text; ALSA reads it at its first use.
void configure(const std::string& asoundrc) {
  // The mkdir results go unchecked: a directory left by an earlier configure serves as well.
  mkdir(home().c_str(), 0755);
  // The temporary stream closes at the end of the statement, so the text is on file before ALSA
  // can look for it.
  std::ofstream(home() + "/.asoundrc") << asoundrc;
  // No PulseAudio client may start a server of its own.
  mkdir((home() + "/.config").c_str(), 0755);
  mkdir((home() + "/.config/pulse").c_str(), 0755);
  std::ofstream(home() + "/.config/pulse/client.conf") << "autospawn = no\n";
  setenv("HOME", home().c_str(), 1);
  // An XDG_CONFIG_HOME inherited from the user's session would take precedence over HOME/.config
  // and hide the client.conf written above.
  setenv("XDG_CONFIG_HOME", (home() + "/.config").c_str(), 1);
}

// Repeatable bytes: the same seed gives the same sequence, and a shorter pattern is a prefix of a
// longer one. The tests rely on this to rebuild the content of recorded.raw instead of reading it
// back.
std::vector<uint8_t> pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly (bit 0
    // merely alternates), and a shifted or repeated block could then pass for the right one.
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// SOUNDOUT returns while its sound is still to be played, so a test must wait here before it reads
// played.raw; before that the file may be incomplete.
bool quiet() {
  return linuxtest::eventually([] { return SOUNDBUSY() == 0; }, 30);
}

class SoundFile : public ::testing::Test {
 protected:
  // Runs once, ahead of every SOUND call of the suite, because a configuration written after
  // ALSA's first use would not be seen.
  static void SetUpTestSuite() {
    configure("pcm.quorlenfile {\n  type file\n  slave.pcm \"null\"\n  file \"" +
              linuxtest::path("played.raw") + "\"\n  infile \"" + linuxtest::path("recorded.raw") +
              "\"\n  format \"raw\"\n}\n");
    // The longest recording below takes 5000 samples of 2 bytes, 10000 bytes, so 40000 never run
    // out.
    linuxtest::writefile(linuxtest::path("recorded.raw"), pattern(40000, 1));
  }
  // Rate and width stay in force from one call to the next, and so from one test to the next; each
  // test starts again from 11025 and one byte.
  void SetUp() override {
    SOUNDSETRATE(11025);
    SOUNDSETBYTES(1);
  }
};

}  // namespace

// The rows depend on their order, since a refused value must leave what the row before it set:
// after 44100, the values 0, -8000 and 65536 each answer 44100. Rates from 1 to 65535 are taken,
// and widths 1 and 2.
TEST_F(SoundFile, RateAndWidthAnswerWhatIsInForce) {
  struct Step {
    int32_t (*set)(int32_t);
    int32_t (*get)();
    int32_t value;
    // Expected both as the setter's own result and from the getter afterwards.
    int32_t after;
  };
  const Step steps[] = {
      {SOUNDSETRATE, SOUNDGETRATE, 44100, 44100}, {SOUNDSETRATE, SOUNDGETRATE, 0, 44100},
      {SOUNDSETRATE, SOUNDGETRATE, -8000, 44100}, {SOUNDSETRATE, SOUNDGETRATE, 65536, 44100},
      {SOUNDSETRATE, SOUNDGETRATE, 1, 1},         {SOUNDSETRATE, SOUNDGETRATE, 1000, 1000},
      {SOUNDSETRATE, SOUNDGETRATE, 65535, 65535}, {SOUNDSETRATE, SOUNDGETRATE, 8000, 8000},
      {SOUNDSETBYTES, SOUNDGETBYTES, 2, 2},       {SOUNDSETBYTES, SOUNDGETBYTES, 0, 2},
      {SOUNDSETBYTES, SOUNDGETBYTES, 3, 2},       {SOUNDSETBYTES, SOUNDGETBYTES, -1, 2},
      {SOUNDSETBYTES, SOUNDGETBYTES, 1, 1},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.after, s.set(s.value)) << s.value;
    EXPECT_EQ(s.after, s.get()) << s.value;
  }
  EXPECT_EQ(0, SOUNDCAPIN());
  EXPECT_EQ(0, SOUNDCAPOUT());
  EXPECT_EQ(8000, SOUNDGETRATE()) << "the capture procedures change nothing";
}

// Both widths are compared with the first bytes of recorded.raw, so each SOUNDIN has to begin at
// the start of the file again.
TEST_F(SoundFile, SoundInRecordsExactlyTheInputFile) {
  const std::vector<uint8_t> expected = pattern(40000, 1);
  EXPECT_EQ(1, SOUNDIS());
  for (int32_t width : {1, 2}) {
    ASSERT_EQ(width, SOUNDSETBYTES(width));
    const uint32_t count = 5000;
    // SOUNDIN counts samples, not bytes: at width 2 the 5000 samples fill 10000 bytes, and
    // got[10000] is the first of the 16 guard bytes.
    std::vector<uint8_t> got(count * width + 16, 0xEE);
    ASSERT_EQ(static_cast<int32_t>(count), SOUNDIN(got.data(), count));
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + count * width, got.begin()))
        << "width " << width;
    EXPECT_EQ(0xEE, got[count * width]) << "nothing beyond the count";
  }
}

TEST_F(SoundFile, SoundOutPlaysExactlyTheSamplesInTheBackground) {
  for (int32_t width : {1, 2}) {
    ASSERT_EQ(width, SOUNDSETBYTES(width));
    ASSERT_EQ(22050, SOUNDSETRATE(22050));
    const uint32_t count = 7000;
    // The seed differs by width (3, then 4), so what the first round left in played.raw cannot
    // pass for the second. The comparison takes in the whole file, which must hold this round's
    // sound alone.
    std::vector<uint8_t> samples = pattern(count * width, 2 + width);
    ASSERT_EQ(static_cast<int32_t>(count), SOUNDOUT(samples.data(), count));
    // The copy was taken: changing the caller's buffer changes nothing played.
    const std::vector<uint8_t> expected = samples;
    std::fill(samples.begin(), samples.end(), 0);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(expected, linuxtest::readfile(linuxtest::path("played.raw"))) << "width " << width;
  }
}

// Both calls come before any wait and share one rate and width; played.raw must then hold 7410
// bytes, the first sound whole and the second right behind it.
TEST_F(SoundFile, ASoundPlaysAfterWhatStillPlays) {
  ASSERT_EQ(22050, SOUNDSETRATE(22050));
  const std::vector<uint8_t> first = pattern(4410, 7);  // 0.2 s
  const std::vector<uint8_t> second = pattern(3000, 8);
  ASSERT_EQ(4410, SOUNDOUT(const_cast<uint8_t*>(first.data()), 4410));
  ASSERT_EQ(3000, SOUNDOUT(const_cast<uint8_t*>(second.data()), 3000));
  EXPECT_EQ(1, SOUNDBUSY());
  ASSERT_TRUE(quiet());
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(both, linuxtest::readfile(linuxtest::path("played.raw")));
}

TEST_F(SoundFile, CountsOfZeroNullBuffersAndHugeCountsAreAnswered) {
  uint8_t buffer[16];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(0, SOUNDIN(buffer, 0));
  EXPECT_EQ(0, SOUNDOUT(buffer, 0));
  EXPECT_EQ(0, SOUNDIN(nullptr, 100));
  EXPECT_EQ(0, SOUNDOUT(nullptr, 100));
  EXPECT_EQ(0xEE, buffer[0]);
  linuxtest::forget();
  // More than the queue takes: refused before the buffer is read.
  ASSERT_EQ(2, SOUNDSETBYTES(2));
  EXPECT_EQ(0, SOUNDOUT(buffer, 0xFFFFFFFFu));
  // At two bytes a sample this is 83886080 bytes, over the limit of 67108864; at one byte the same
  // count would fit, which is why the width is set to 2 first.
  EXPECT_EQ(0, SOUNDOUT(buffer, 40u << 20));
  EXPECT_TRUE(linuxtest::said("sound: SOUNDOUT of 4294967295 samples refused: at most 67108864 "
                              "bytes a call"))
      << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_TRUE(quiet());
}

// How the threads interleave decides the rate a sound gets, so only the returned counts and the
// final quiet are checked. The 4 * 20 * 100 = 8000 samples last at most a second, even at the
// lower rate.
TEST_F(SoundFile, ThreadsPlayAndAskAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::vector<uint8_t> samples = pattern(100, 10 + t);
      for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(100, SOUNDOUT(const_cast<uint8_t*>(samples.data()), 100));
        SOUNDBUSY();
        SOUNDGETRATE();
        SOUNDSETRATE(k % 2 == 0 ? 11025 : 8000);
      }
    });
  }
  for (auto& t : threads) t.join();
  SOUNDSETRATE(11025);
  EXPECT_TRUE(quiet());
}

// --- The null device: its capture writes nothing ---

TEST(SoundNull, SoundInFillsTheBufferWithSilence) {
  configure("");
  for (int32_t width : {1, 2}) {
    ASSERT_EQ(width, SOUNDSETBYTES(width));
    const uint32_t count = 3000;
    // 0x55 is silence at neither width, so a byte that SOUNDIN leaves alone shows up in the
    // comparison.
    std::vector<uint8_t> got(count * width, 0x55);
    ASSERT_EQ(static_cast<int32_t>(count), SOUNDIN(got.data(), count));
    // Eight-bit samples are unsigned and rest at their midpoint, 0x80; sixteen-bit ones are signed
    // and rest at 0.
    const uint8_t silence = width == 1 ? 0x80 : 0x00;
    EXPECT_EQ(std::vector<uint8_t>(count * width, silence), got) << "width " << width;
  }
  // A long recording completes too.
  std::vector<uint8_t> big(4u << 20, 0x55);
  // The loop left the width at 2, so these 4 MiB are 2097152 samples.
  ASSERT_EQ(static_cast<int32_t>(big.size() / 2), SOUNDIN(big.data(), big.size() / 2));
  EXPECT_EQ(0, big.back());
  SOUNDSETBYTES(1);
  EXPECT_EQ(1, SOUNDIS());
  std::vector<uint8_t> samples(1000, 0x80);
  EXPECT_EQ(1000, SOUNDOUT(samples.data(), 1000));
  EXPECT_TRUE(quiet());
}

// --- No device ---

TEST(SoundNone, NothingOpensSilenceIsRecordedAndPlayingEnds) {
  configure("");
  linuxtest::forget();
  EXPECT_EQ(0, SOUNDIS());
  EXPECT_TRUE(linuxtest::said("sound: ALSA quorlen_nosuchdevice: No such file or directory"))
      << ::testing::PrintToString(linuxtest::reasons());
  std::vector<uint8_t> got(2000, 0x55);
  EXPECT_EQ(2000, SOUNDIN(got.data(), 2000));
  // No width is set in this test: 2000 samples filling 2000 bytes with 0x80 presume one byte a
  // sample from the start.
  EXPECT_EQ(std::vector<uint8_t>(2000, 0x80), got);
  EXPECT_EQ(2000, SOUNDOUT(got.data(), 2000));
  EXPECT_TRUE(quiet()) << "what cannot be played is dropped";
  // SOUNDIS, SOUNDIN and SOUNDOUT all meet the missing device, yet the reason is kept once.
  EXPECT_EQ(1u, linuxtest::reasons().size()) << ::testing::PrintToString(linuxtest::reasons());
}

// --- A private PulseAudio server with a null sink ---

namespace {

class SoundPulse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string socket = linuxtest::path("pulse.sock");
    // A socket file left by an earlier run would end the wait below before the new server listens.
    unlink(socket.c_str());
    configure("pcm.quorlenpulse {\n  type pulse\n  server \"unix:" + socket + "\"\n}\n");
    const std::string runtime = linuxtest::path("pulse-runtime");
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string protocol = "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    // With -n the server loads no default script, only the two modules named here. Without
    // daemonizing, the spawned pid stays the server's own, which TearDownTestSuite needs, and the
    // idle time of -1 keeps it alive between tests.
    const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                          "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                          "-L", "module-null-sink sink_name=quorlen", "-L", protocol.c_str(),
                          nullptr};
    ASSERT_EQ(0, posix_spawnp(&server, "pulseaudio", nullptr, nullptr,
                              const_cast<char**>(argv), environ));
    ASSERT_TRUE(linuxtest::eventually([&] { return access(socket.c_str(), F_OK) == 0; }, 30))
        << "the server made no socket";
  }
  static void TearDownTestSuite() {
    // At 0 nothing was spawned, and kill(0, ...) would signal the test's whole process group.
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
  void SetUp() override {
    SOUNDSETRATE(11025);
    SOUNDSETBYTES(1);
  }
  static pid_t server;
};

pid_t SoundPulse::server = 0;

}  // namespace

TEST_F(SoundPulse, SoundOutReturnsAndBusyLastsAsLongAsTheSound) {
  ASSERT_EQ(1, SOUNDIS());
  std::vector<uint8_t> samples(11025 * 3 / 10, 0x80);  // 0.3 s
  // Taken before SOUNDOUT, so the time includes the call itself. Only a lower bound is checked, as
  // the server may add latency.
  const auto start = Clock::now();
  ASSERT_EQ(static_cast<int32_t>(samples.size()), SOUNDOUT(samples.data(), samples.size()));
  EXPECT_EQ(1, SOUNDBUSY());
  ASSERT_TRUE(quiet());
  EXPECT_GE(Clock::now() - start, milliseconds(300));
}

TEST_F(SoundPulse, SoundsPlayOneAfterAnotherAtTheirOwnFormat) {
  std::vector<uint8_t> narrow(11025 / 10, 0x80);  // 0.1 s at 11025, 8 bits
  std::vector<uint8_t> wide(2 * 22050 / 5, 0);    // 0.2 s at 22050, 16 bits
  const auto start = Clock::now();
  ASSERT_EQ(static_cast<int32_t>(narrow.size()), SOUNDOUT(narrow.data(), narrow.size()));
  ASSERT_EQ(static_cast<int32_t>(narrow.size()), SOUNDOUT(narrow.data(), narrow.size()));
  // The narrow sounds may still be waiting when the format changes, and must keep the one they
  // were given with. Played at 22050 they would take half their time, and the total would be near
  // 0.3 s.
  ASSERT_EQ(2, SOUNDSETBYTES(2));
  ASSERT_EQ(22050, SOUNDSETRATE(22050));
  ASSERT_EQ(static_cast<int32_t>(wide.size() / 2), SOUNDOUT(wide.data(), wide.size() / 2));
  ASSERT_TRUE(quiet());
  EXPECT_GE(Clock::now() - start, milliseconds(400));
}

TEST_F(SoundPulse, SoundInRecordsTheCountAskedFor) {
  std::vector<uint8_t> got(11025 / 5 + 8, 0x55);
  ASSERT_EQ(11025 / 5, SOUNDIN(got.data(), 11025 / 5));
  EXPECT_EQ(0x55, got.back()) << "nothing beyond the count";
  // The null sink's monitor: silence, or very near it.
  for (size_t k = 0; k < 11025 / 5; ++k) ASSERT_NEAR(0x80, got[k], 2) << k;
}

namespace {

// What the process writes to standard error while `calls` run.
template <class F>
std::string stderrof(F calls) {
  const std::string file = linuxtest::path("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int into = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(into, 2);
  close(into);
  calls();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  const std::vector<uint8_t> bytes = linuxtest::readfile(file);
  return std::string(bytes.begin(), bytes.end());
}

void everysoundcall() {
  std::vector<uint8_t> samples(100, 0x80);
  for (int k = 0; k < 3; ++k) {
    SOUNDIS();
    SOUNDIN(samples.data(), 100);
    SOUNDOUT(samples.data(), 100);
    // Keeps whatever the background playing may print inside stderrof's capture.
    quiet();
  }
}

}  // namespace

// With no device, ALSA's own messages ("ALSA lib pcm.c:...") never reach standard error:
// QUORLEN_QUIET=1 leaves it empty, and without it one reason line stands for them.
TEST(SoundNone, ALSAsOwnMessagesAreQuietOrOneReason) {
  configure("");
  linuxtest::forget();
  EXPECT_EQ("", stderrof(everysoundcall)) << "QUORLEN_QUIET=1";
  // The quiet run has already met the same missing device, so this has to lift the quiet and also
  // let the reason be given anew.
  front::resetreasons(false);
  const std::string said = stderrof(everysoundcall);
  front::resetreasons(true);
  EXPECT_EQ(std::string::npos, said.find("ALSA lib")) << said;
  // One line for three rounds of calls: repeats add nothing.
  EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
  EXPECT_NE(std::string::npos, said.find("sound: ALSA quorlen_nosuchdevice: No such file or "
                                         "directory (Unknown PCM quorlen_nosuchdevice)"))
      << said;
}
