// One thread switches the sample width back and forth while others record and play, through
// the natives (a fake JNIEnv per call) into a real port library: the one on the loader's
// path, the virtual one or the Linux one on ALSA's null device (see tests/CMakeLists.txt).
// Every recorded array must come from one width: the virtual library records a 440 Hz
// tone, 128 +- 96 at 8 bits and 0 +- 24576 at 16 bits, that never jumps far between
// samples; on the null device each width records its own silence (128, or 0). Run under
// AddressSanitizer, a transfer past the scratch buffer ends the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Quorlen.h"
#include "tests/native/fakejni.h"

namespace {

enum class Width { eight, sixteen, mixed };

// What a recorded array is made of.
Width judge(const std::vector<jint>& samples, bool silence) {
  auto all = [&](jint low, jint high, jint step) {
    for (size_t k = 0; k < samples.size(); ++k) {
      if (samples[k] < low || samples[k] > high) return false;
      if (k > 0 && std::abs(samples[k] - samples[k - 1]) > step) return false;
    }
    return true;
  };
  if (silence) {
    if (all(128, 128, 0)) return Width::eight;
    if (all(0, 0, 0)) return Width::sixteen;
    return Width::mixed;
  }
  // 440 Hz at 11025 samples/s moves at most 2 pi 440 / 11025 of the amplitude a sample.
  if (all(32, 224, 26)) return Width::eight;
  if (all(-24577, 24577, 6200)) return Width::sixteen;
  return Width::mixed;
}

TEST(SoundWidthRace, EveryArrayIsConvertedAtTheWidthItWasRecordedIn) {
  const bool silence = std::getenv("QUORLEN_SOUND") != nullptr;
  {
    FakeJvm setup;
    ASSERT_EQ(11025, Java_Quorlen_soundsetrate(setup.env(), nullptr, 11025));
    ASSERT_TRUE(setup.thrown.empty()) << setup.thrown.front();
  }
  std::atomic<bool> done{false};
  std::atomic<int> eight{0}, sixteen{0}, mixed{0}, switches{0}, played{0};
  std::string firstmixed;
  std::atomic<bool> noted{false};

  std::thread switcher([&] {
    for (int32_t width = 1; !done; width = 3 - width) {
      FakeJvm fake;
      EXPECT_EQ(width, Java_Quorlen_soundsetbytes(fake.env(), nullptr, width));
      ++switches;
    }
  });
  std::vector<std::thread> recorders;
  for (int k = 0; k < 2; ++k) {
    recorders.emplace_back([&] {
      while (!done) {
        FakeJvm fake;
        jintArray array = Java_Quorlen_soundin(fake.env(), nullptr, 4096);
        ASSERT_NE(nullptr, array);
        const std::vector<jint> samples = fake.values(array);
        switch (judge(samples, silence)) {
          case Width::eight: ++eight; break;
          case Width::sixteen: ++sixteen; break;
          case Width::mixed:
            ++mixed;
            if (!noted.exchange(true)) {
              for (size_t i = 0; i < 8; ++i) firstmixed += std::to_string(samples[i]) + " ";
            }
            break;
        }
      }
    });
  }
  std::thread player([&] {
    std::vector<jint> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<jint>(i * 37);
    while (!done) {
      FakeJvm fake;
      Java_Quorlen_soundout(fake.env(), nullptr, fake.array(samples));
      EXPECT_TRUE(fake.thrown.empty());
      ++played;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  done = true;
  switcher.join();
  for (std::thread& t : recorders) t.join();
  player.join();

  EXPECT_EQ(0, mixed.load()) << "arrays of mixed widths, the first begins " << firstmixed;
  EXPECT_GT(eight.load(), 0);
  EXPECT_GT(sixteen.load(), 0);
  EXPECT_GT(switches.load(), 2);
  EXPECT_GT(played.load(), 0);
}

}  // namespace
