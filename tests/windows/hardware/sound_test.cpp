// Sound through WINMM. Sound.*: a private PulseAudio server with a null sink, which plays
// in real time and records from the sink's monitor. NoSound.*: no sound server at all.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/windows/hardware/port.h"
#include <malloc.h>

namespace porttest {
namespace {

class Sound : public testing::Test {
 protected:
  void SetUp() override {
    call<port::SOUNDSETRATE>(8000);
    call<port::SOUNDSETBYTES>(1);
  }
  // Waits up to `ms` for SOUNDBUSY to answer 0; true when it did.
  static bool drained(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (call<port::SOUNDBUSY>() != 0) {
      if (GetTickCount64() > end) return false;
      Sleep(10);
    }
    return true;
  }
  static int32_t out(std::vector<uint8_t>& samples, uint32_t count) {
    return call<port::SOUNDOUT>(static_cast<void*>(samples.data()), count);
  }
};

TEST_F(Sound, ADeviceIsThere) { EXPECT_EQ(call<port::SOUNDIS>(), 1); }

// SOUNDOUT returns while its samples play; SOUNDBUSY is 1 until the last has played.
TEST_F(Sound, PlaysInTheBackground) {
  std::vector<uint8_t> tone(4000);  // half a second at 8000 Hz
  for (size_t k = 0; k < tone.size(); ++k) tone[k] = (k / 8) % 2 ? 0xE0 : 0x20;
  ASSERT_EQ(out(tone, 4000), 4000);
  EXPECT_EQ(call<port::SOUNDBUSY>(), 1);
  // Queued behind it, at another width and rate: played after it.
  EXPECT_EQ(call<port::SOUNDSETBYTES>(2), 2);
  EXPECT_EQ(call<port::SOUNDSETRATE>(22050), 22050);
  EXPECT_EQ(out(tone, 2000), 2000);
  EXPECT_EQ(call<port::SOUNDBUSY>(), 1);
  EXPECT_TRUE(drained(10000));
  EXPECT_EQ(call<port::SOUNDBUSY>(), 0);
}

// A sound at another rate and width waits for the one before it: one second of each, one
// after the other, takes two seconds to play, not one.
TEST_F(Sound, AnotherFormatPlaysAfterTheOneBefore) {
  std::vector<uint8_t> second(16000, 0x80);
  const ULONGLONG start = GetTickCount64();
  ASSERT_EQ(out(second, 8000), 8000);  // 1 s at 8000 Hz, 8 bits
  ASSERT_EQ(call<port::SOUNDSETRATE>(4000), 4000);
  ASSERT_EQ(call<port::SOUNDSETBYTES>(2), 2);
  ASSERT_EQ(out(second, 4000), 4000);  // 1 s at 4000 Hz, 16 bits
  EXPECT_TRUE(drained(10000));
  // GetTickCount64 moves in steps of up to 16 ms.
  EXPECT_GE(GetTickCount64() - start + 16, 2000u);
}

// SOUNDIN records exactly the count asked for, at either width, and writes not one byte
// more; what it records from the sink's monitor is what was played into the sink.
TEST_F(Sound, RecordsExactlyTheCountAskedFor) {
  for (int32_t width : {1, 2}) {
    ASSERT_EQ(call<port::SOUNDSETBYTES>(width), width);
    std::vector<uint8_t> buffer(4000 * width + 64, 0x55);
    EXPECT_EQ(call<port::SOUNDIN>(static_cast<void*>(buffer.data()), 4000u), 4000) << width;
    for (size_t k = 4000 * width; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0x55) << k;
  }
}

TEST_F(Sound, RecordsWhatPlays) {
  std::vector<uint8_t> tone(24000);  // three seconds of a loud square wave
  for (size_t k = 0; k < tone.size(); ++k) tone[k] = (k / 10) % 2 ? 0xF0 : 0x10;
  ASSERT_EQ(out(tone, 24000), 24000);
  Sleep(500);  // the server's start-up latency, generous on a busy machine
  std::vector<uint8_t> heard(4000, 0x55);
  ASSERT_EQ(call<port::SOUNDIN>(static_cast<void*>(heard.data()), 4000u), 4000);
  // The sink's monitor is exactly silent (0x80) unless something plays.
  int loud = 0;
  for (uint8_t s : heard) loud += s > 0xC0 || s < 0x40;
  EXPECT_GT(loud, 200) << "the recording is silent";
  EXPECT_TRUE(drained(10000));
}

// At most 64 MiB wait to play; SOUNDOUT refuses more, with a reason, and takes what fits.
TEST_F(Sound, RefusesMoreThan64MiBWaiting) {
  const Child child = run("queuefull");
  EXPECT_EQ(child.exitcode, 1u);
  EXPECT_EQ(lines(child.errors, "sound: SOUNDOUT refused: more than 67108864 bytes of samples "
                                "would wait to play"), 1) << child.errors;
}

// Bytes in use on the C runtime's heap, which the library's malloc shares.
size_t heapinuse() {
  HANDLE heap = reinterpret_cast<HANDLE>(_get_heap_handle());
  PROCESS_HEAP_ENTRY entry = {};
  size_t used = 0;
  HeapLock(heap);
  while (HeapWalk(heap, &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
  }
  HeapUnlock(heap);
  return used;
}

// Many short sounds: every header is given back once played, so the heap ends where it
// began.
TEST_F(Sound, HeadersAreFreedOncePlayed) {
  call<port::SOUNDSETRATE>(65535);
  call<port::SOUNDSETBYTES>(2);
  std::vector<uint8_t> click(512, 0x10);  // 256 samples, 4 ms
  auto round = [&] {
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(out(click, 256), 256);
    ASSERT_TRUE(drained(60000));
  };
  round();
  const size_t before = heapinuse();
  for (int k = 0; k < 2; ++k) round();
  // 2000 headers kept would hold over 1 MB of samples.
  EXPECT_LT(heapinuse(), before + (64u << 10));
}

TEST(NoSound, NoDevice) {
  EXPECT_EQ(call<port::SOUNDIS>(), 0);
  for (int32_t width : {1, 2}) {
    ASSERT_EQ(call<port::SOUNDSETBYTES>(width), width);
    // SOUNDIN fills the whole buffer with silence, and no byte past it.
    std::vector<uint8_t> buffer(100 * width + 16, 0x55);
    EXPECT_EQ(call<port::SOUNDIN>(static_cast<void*>(buffer.data()), 100u), 100);
    for (int k = 0; k < 100 * width; ++k) ASSERT_EQ(buffer[k], width == 1 ? 0x80 : 0) << k;
    for (size_t k = 100 * width; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0x55) << k;
    // SOUNDOUT returns, having played nothing.
    EXPECT_EQ(call<port::SOUNDOUT>(static_cast<void*>(buffer.data()), 100u), 0);
    EXPECT_EQ(call<port::SOUNDBUSY>(), 0);
  }
  // The rates and widths are still kept and answered.
  EXPECT_EQ(call<port::SOUNDSETRATE>(44100), 44100);
  EXPECT_EQ(call<port::SOUNDGETRATE>(), 44100);
}

TEST(NoSound, Reasons) {
  const Child child = run("sound");
  EXPECT_EQ(child.exitcode, 0u);
  EXPECT_EQ(lines(child.errors, "sound: playback device: no device"), 1) << child.errors;
  EXPECT_EQ(lines(child.errors, "sound: recording device: no device"), 1) << child.errors;
}

}  // namespace
}  // namespace porttest
