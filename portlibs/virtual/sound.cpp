// Sound: a device that records a steady 440 Hz tone and plays into nothing, taking as long
// as real playing would.
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "portlibs/front/front.h"
#include "portlibs/virtual/backend.h"

namespace front {
struct Player {
  Format format;
};
}  // namespace front

namespace virtualbackend {
namespace {

constexpr double kTone = 440.0;           // Hz
constexpr double kAmplitude8 = 96.0;      // 8-bit samples: 128 +- 96, unsigned
constexpr double kAmplitude16 = 24576.0;  // 16-bit samples: 0 +- 24576, signed
constexpr double kTurn = 6.283185307179586;

std::mutex lock;
double phase = 0.0;  // where the tone stands, in turns 0..1, so recordings join up
front::Player player;

// Sleeps until `deadline`, in steps short enough to notice the library going.
void sleepto(Nanoseconds deadline) {
  for (Nanoseconds left = deadline - front::now(); left > 0 && !front::stopping(); left = deadline - front::now()) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(left < 20000000 ? left : 20000000));
  }
}

Outcome probe(front::Format) { return front::succeeded(); }

// The tone at the format's rate and width, packed, 16-bit samples in the platform's byte
// order; the next recording carries on where this one stopped.
Outcome record(front::Format format, void* buffer, size_t count, size_t* got) {
  double start = 0.0;
  const double step = kTone / format.rate;
  {
    std::lock_guard<std::mutex> hold(lock);
    start = phase;
    phase = std::fmod(start + step * static_cast<double>(count), 1.0);
  }
  uint8_t* at = static_cast<uint8_t*>(buffer);
  for (size_t k = 0; k < count; ++k) {
    const double wave = std::sin(kTurn * std::fmod(start + step * static_cast<double>(k), 1.0));
    if (format.width == 1) {
      *at++ = static_cast<uint8_t>(128 + std::lround(kAmplitude8 * wave));
    } else {
      const int16_t sample = static_cast<int16_t>(std::lround(kAmplitude16 * wave));
      std::memcpy(at, &sample, sizeof sample);
      at += sizeof sample;
    }
  }
  *got = count;
  return front::succeeded();
}

Outcome openplayer(front::Format format, front::Player** out) {
  player.format = format;
  *out = &player;
  return front::succeeded();
}

// The samples go nowhere, as long as they would take to play.
Outcome play(front::Player* p, const uint8_t*, size_t frames) {
  sleepto(front::now() + static_cast<Nanoseconds>(frames) * 1000000000 / p->format.rate);
  return front::stopping() ? front::gone() : front::succeeded();
}

bool finish(front::Player*, Nanoseconds end, bool (*)()) {
  sleepto(end);
  return true;
}

void closeplayer(front::Player*, bool) {}

}  // namespace

constexpr front::SoundHooks kSound = front::complete([] {
  front::SoundHooks h{};
  h.probe = probe;
  h.record = record;
  h.open = openplayer;
  h.play = play;
  h.finish = finish;
  h.close = closeplayer;
  return h;
}());

}  // namespace virtualbackend
