// Sound, the same in every library: mono, width 1 unsigned 8-bit, width 2 signed 16-bit in
// the platform's byte order, at the rate in force (first 11025 samples per second, 1 byte).
// The setters take rates 1..65535 (the most SOUNDGETRATE can report) and widths 1 and 2,
// whatever the device: it is opened only when there is something to play or record, and a
// device that does not take the format then says so.
//
// SOUNDOUT copies its samples and returns at once: they play after whatever still plays,
// through a queue and a player thread of the front (or the backend's own queue, WINMM's),
// and SOUNDBUSY answers 1 until the last has played. SOUNDIN records exactly the count asked
// for; whatever the device does not deliver is silence (128, or 0 for 16-bit). At most
// 64 MiB move in one call, and at most 64 MiB wait to play.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "portlibs/front/front.h"
#include "portlibs/front/samplequeue.h"

namespace front {
namespace {

const SoundHooks& hooks() { return *kBackend.sound; }

constexpr int32_t kLowestRate = 1;
constexpr int32_t kHighestRate = 65535;       // the most SOUNDGETRATE can report
constexpr uint64_t kMostBytes = uint64_t{64} << 20;  // a call, and waiting to play

std::mutex settingslock;
Format settings;  // guarded by settingslock

Format current() {
  std::lock_guard<std::mutex> hold(settingslock);
  return settings;
}

void silence(uint8_t* at, size_t samples, int32_t width) {
  std::memset(at, width == 1 ? 0x80 : 0, samples * static_cast<size_t>(width));
}

bool toolong(uint32_t count, int32_t width, const char* procedure) {
  if (static_cast<uint64_t>(count) * static_cast<uint64_t>(width) <= kMostBytes) return false;
  tell({"sound", procedure, "too long"}, "sound: %s of %lu samples refused: at most %lu bytes a "
       "call", procedure, static_cast<unsigned long>(count), static_cast<unsigned long>(kMostBytes));
  return true;
}

// The device as the reasons name it: "sound: ALSA default", or "sound".
struct Name {
  char text[300] = "sound";
  Name() {
    const char* device = hooks().device();
    if (device != nullptr && device[0] != '\0') std::snprintf(text, sizeof text, "sound: %s", device);
  }
};

// --- The front's queue and its player thread, for a backend that plays what it is given ---

SampleQueue& queue() {
  static SampleQueue q(kMostBytes);
  return q;
}

bool interrupted() { return queue().waiting(); }

void* playqueue(void*) {
  Player* player = nullptr;
  Format format;
  Nanoseconds end = 0;  // the earliest what was given can have played to its end
  for (;;) {
    Batch* batch = nullptr;
    const auto took = queue().take(&batch, std::chrono::milliseconds(1000));
    if (took == SampleQueue::Took::stopped) break;
    if (took == SampleQueue::Took::idle) continue;
    if (player != nullptr && batch->format != format) {
      hooks().finish(player, end, nullptr);
      hooks().close(player, false);
      player = nullptr;
    }
    if (player == nullptr) {
      format = batch->format;
      const Outcome o = hooks().open(format, &player);
      if (!ok(o)) {
        player = nullptr;
        tellfailure(Family::sound, Name().text, o, nullptr, "; the samples are dropped");
      }
    }
    const size_t frames = batch->bytes / static_cast<size_t>(format.width);
    end = std::max(end, now()) + static_cast<Nanoseconds>(frames) * 1000000000 / format.rate;
    Outcome played = player != nullptr ? hooks().play(player, batch->samples(), frames) : succeeded();
    queue().release(batch);
    if (player != nullptr && !ok(played)) {
      if (played.kind == Outcome::Kind::failed) tellfailure(Family::sound, Name().text, played);
      hooks().close(player, true);
      player = nullptr;
    } else if (player != nullptr && !queue().waiting() && hooks().finish(player, end, interrupted) &&
               !queue().waiting()) {
      // Closed once everything has played (a file device has then written all of it).
      hooks().close(player, false);
      player = nullptr;
    }
    if (player == nullptr && !queue().waiting()) queue().drained();
  }
  if (player != nullptr) hooks().close(player, true);
  return nullptr;
}

bool startplayer() {
  static std::mutex lock;
  static bool started = false;
  std::lock_guard<std::mutex> hold(lock);
  if (started) return true;
  started = startthread(playqueue, [] { queue().stop(); });
  if (!started) tell({"sound", "", "thread"}, "sound: no thread to play on; SOUNDOUT plays nothing");
  return started;
}

bool ownqueue() { return hooks().mode == SoundHooks::Mode::ownqueue; }


}  // namespace
}  // namespace front

using namespace front;

// 1 when a playback device takes the format in force, 0 otherwise (with the reason).
int32_t PORTCALL SOUNDIS(void) {
  beforecall();
  const Outcome o = hooks().probe(current());
  if (ok(o)) return 1;
  tellfailure(Family::sound, Name().text, o);
  return 0;
}

// 1 from SOUNDOUT until the last sample given has played.
int32_t PORTCALL SOUNDBUSY(void) {
  beforecall();
  if (ownqueue()) return hooks().busy() ? 1 : 0;
  return queue().busy() ? 1 : 0;
}

// Playing ends on its own and capture runs only within SOUNDIN: both change nothing.
int32_t PORTCALL SOUNDCAPIN(void) {
  beforecall();
  return 0;
}
int32_t PORTCALL SOUNDCAPOUT(void) {
  beforecall();
  return 0;
}

int32_t PORTCALL SOUNDGETRATE(void) {
  beforecall();
  return current().rate;
}

// Rates 1..65535 samples per second are taken; any other is refused. Answers the rate in
// force afterwards.
int32_t PORTCALL SOUNDSETRATE(int32_t rate) {
  beforecall();
  std::lock_guard<std::mutex> hold(settingslock);
  if (rate >= kLowestRate && rate <= kHighestRate) settings.rate = rate;
  return settings.rate;
}

int32_t PORTCALL SOUNDGETBYTES(void) {
  beforecall();
  return current().width;
}

// Widths 1 and 2 are taken; any other is refused. Answers the width in force afterwards.
int32_t PORTCALL SOUNDSETBYTES(int32_t width) {
  beforecall();
  std::lock_guard<std::mutex> hold(settingslock);
  if (width == 1 || width == 2) settings.width = width;
  return settings.width;
}

// Records `count` samples into `buffer`, waiting as long as that takes; what the device does
// not deliver is silence. Answers `count`; 0 for a null buffer or a count of 0 (nothing is
// written), or for more than 64 MiB.
int32_t PORTCALL SOUNDIN(void* buffer, uint32_t count) {
  beforecall();
  const Format format = current();
  if (buffer == nullptr || count == 0 || toolong(count, format.width, "SOUNDIN")) return 0;
  // Silence first: a device may count samples it never wrote (ALSA's null device does).
  silence(static_cast<uint8_t*>(buffer), count, format.width);
  size_t got = 0;
  const Outcome o = hooks().record(format, buffer, count, &got);
  if (!ok(o)) tellfailure(Family::sound, Name().text, o, nullptr, "; SOUNDIN records silence");
  QUORLEN_GUARANTEE(got <= count);
  if (ok(o) && got < count) {
    tell({"sound", Name().text, "short"}, "%s: SOUNDIN got %zu of %u samples: the device delivered "
         "nothing more (a capture source switched off or not connected?); the rest is silence",
         Name().text, got, static_cast<unsigned>(count));
  }
  return static_cast<int32_t>(count);
}

// Queues `count` samples of the format in force to play after whatever still plays, and
// returns at once. Answers `count`, or 0 when nothing was queued: a null buffer, a count of
// 0, more than 64 MiB in the call or waiting, no memory for the copy, or no device.
int32_t PORTCALL SOUNDOUT(void* buffer, uint32_t count) {
  beforecall();
  const Format format = current();
  if (buffer == nullptr || count == 0 || toolong(count, format.width, "SOUNDOUT")) return 0;
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(format.width);
  auto full = [] {
    tell({"sound", "", "full"}, "sound: SOUNDOUT refused: more than %lu bytes of samples would "
         "wait to play", static_cast<unsigned long>(kMostBytes));
    return 0;
  };
  if (ownqueue()) {
    if (bytes > kMostBytes - std::min<uint64_t>(hooks().queued(), kMostBytes)) {
      return full();
    }
    const Outcome o = hooks().enqueue(format, buffer, bytes);
    if (ok(o)) return static_cast<int32_t>(count);
    tellfailure(Family::sound, Name().text, o, nullptr, "; the samples are dropped");
    return 0;
  }
  if (hooks().mode == SoundHooks::Mode::none) return 0;
  if (!startplayer()) return 0;
  if (!queue().push(buffer, bytes, format)) return full();
  return static_cast<int32_t>(count);
}
