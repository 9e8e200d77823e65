// Sound: a device that records a steady 440 Hz tone and plays into nothing, taking as long
// as real playing would. Rate and sample width are shared by all calls, under one mutex.
#include <cmath>
#include <cstring>
#include <mutex>

#include "portlibs/virtual/virtual.h"

namespace {

using virtualport::Clock;

constexpr double kTone = 440.0;           // Hz
constexpr double kAmplitude8 = 96.0;      // 8-bit samples: 128 +- 96, unsigned
constexpr double kAmplitude16 = 24576.0;  // 16-bit samples: 0 +- 24576, signed
constexpr double kTurn = 6.283185307179586;
constexpr int32_t kLowestRate = 1;
constexpr int32_t kHighestRate = 65535;  // the most SOUNDGETRATE can report

struct Device {
  std::mutex lock;
  int32_t rate = 11025;  // samples per second
  int32_t width = 1;     // bytes per sample
  double phase = 0.0;    // where the tone stands, in turns 0..1, so recordings join up
  Clock::time_point busy{};  // end of what has been given to play
};

Device device;

}  // namespace

int32_t PORTCALL SOUNDIS(void) { return 1; }

// Playing ends on its own and capture has nothing to control: both change nothing.
int32_t PORTCALL SOUNDCAPIN(void) { return 0; }
int32_t PORTCALL SOUNDCAPOUT(void) { return 0; }

int32_t PORTCALL SOUNDGETRATE(void) {
  std::lock_guard<std::mutex> hold(device.lock);
  return device.rate;
}

// Rates 1..65535 samples per second are taken; any other is refused. Answers the rate in
// force afterwards.
int32_t PORTCALL SOUNDSETRATE(int32_t rate) {
  std::lock_guard<std::mutex> hold(device.lock);
  if (rate >= kLowestRate && rate <= kHighestRate) device.rate = rate;
  return device.rate;
}

int32_t PORTCALL SOUNDGETBYTES(void) {
  std::lock_guard<std::mutex> hold(device.lock);
  return device.width;
}

// Widths 1 and 2 bytes are taken; any other is refused. Answers the width in force
// afterwards.
int32_t PORTCALL SOUNDSETBYTES(int32_t width) {
  std::lock_guard<std::mutex> hold(device.lock);
  if (width == 1 || width == 2) device.width = width;
  return device.width;
}

// Writes `count` samples of the tone at the current rate and width into `buffer`, packed,
// 16-bit ones in the platform's byte order; the next recording carries on where this one
// stopped. Nothing is written into a null buffer. Answers the number of samples written.
int32_t PORTCALL SOUNDIN(void* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  double start = 0.0;
  double step = 0.0;
  int32_t width = 0;
  {
    std::lock_guard<std::mutex> hold(device.lock);
    step = kTone / device.rate;
    width = device.width;
    start = device.phase;
    device.phase = std::fmod(start + step * count, 1.0);
  }
  uint8_t* at = static_cast<uint8_t*>(buffer);
  for (uint32_t k = 0; k < count; ++k) {
    const double wave = std::sin(kTurn * std::fmod(start + step * k, 1.0));
    if (width == 1) {
      *at++ = static_cast<uint8_t>(128 + std::lround(kAmplitude8 * wave));
    } else {
      const int16_t sample = static_cast<int16_t>(std::lround(kAmplitude16 * wave));
      std::memcpy(at, &sample, sizeof sample);
      at += sizeof sample;
    }
  }
  return static_cast<int32_t>(count);
}

// Plays `count` samples at the current rate: SOUNDBUSY stays on for their length, after
// whatever is still playing. The samples themselves go nowhere. A null buffer plays
// nothing. Answers the number of samples played.
int32_t PORTCALL SOUNDOUT(void* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  std::lock_guard<std::mutex> hold(device.lock);
  // At most 2^32 samples x 10^9 ns: fits 63 bits.
  const std::chrono::nanoseconds length(static_cast<int64_t>(count) * 1000000000 / device.rate);
  const Clock::time_point now = Clock::now();
  device.busy = (device.busy > now ? device.busy : now) +
                std::chrono::duration_cast<Clock::duration>(length);
  return static_cast<int32_t>(count);
}

int32_t PORTCALL SOUNDBUSY(void) {
  std::lock_guard<std::mutex> hold(device.lock);
  return Clock::now() < device.busy ? 1 : 0;
}
