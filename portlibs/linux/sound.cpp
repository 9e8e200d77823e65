// Sound through ALSA (QUORLEN_SOUND, "default" unless set, so PipeWire and PulseAudio work
// through ALSA's default): mono, width 1 unsigned 8-bit, width 2 signed 16-bit in the
// platform's byte order, at SOUNDSETRATE's rate.
//
// SOUNDOUT copies the samples into a queue and returns; a player thread of the library
// plays the queue in order and closes the device once everything has played, which is when
// SOUNDBUSY goes to 0. SOUNDIN opens the capture side for the one call and records exactly
// the count asked for; whatever the device does not deliver is silence.
//
// ALSA's own error messages ("ALSA lib pcm.c:...") never reach standard error: while this
// library calls ALSA, a handler of its thread keeps the first of them as the detail of the
// reason the library then gives, so a device that does not open is one line, once.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "portlibs/common/reasons.h"
#include "portlibs/common/samplequeue.h"
#include "portlibs/linux/linux.h"

namespace {

using portcommon::SoundFormat;
using std::chrono::milliseconds;

constexpr int32_t kLowestRate = 1000;
constexpr int32_t kHighestRate = 65535;       // the most SOUNDGETRATE can report
constexpr size_t kMostQueued = 64u << 20;     // bytes waiting to play
constexpr unsigned kBufferTime = 200000;      // µs of sound in the device's buffer
constexpr unsigned kPeriodTime = 25000;       // µs between the device's wake-ups
constexpr int kPoll = 50;                     // ms: how often a waiting player looks up
constexpr int64_t kStall = 3000000000;        // ns without a frame: the recording ends

std::mutex settingslock;
SoundFormat settings;  // guarded by settingslock

portcommon::SampleQueue queue(kMostQueued);
std::atomic<bool> stopping{false};
std::atomic<bool> deviceopen{false};  // the player holds the playback device
std::mutex playerlock;
bool playerstarted = false;  // guarded by playerlock
pthread_t player;

SoundFormat current() {
  std::lock_guard<std::mutex> hold(settingslock);
  return settings;
}

// The first message ALSA gave on this thread since the last Quiet began.
thread_local char alsasaid[160];

__attribute__((format(printf, 5, 0))) void keep(const char*, int, const char*, int,
                                                const char* format, va_list arguments) {
  if (alsasaid[0] != '\0') return;
  std::vsnprintf(alsasaid, sizeof alsasaid, format, arguments);
}

// snd_lib_error_set_local (ALSA 1.1.6 and later; its header declares it without C
// linkage, so it is looked up), or null.
using SetLocal = snd_local_error_handler_t (*)(snd_local_error_handler_t);
const SetLocal setlocal = reinterpret_cast<SetLocal>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_local"));

// An older ALSA has only the process's handler: it is set once, to a handler that drops the
// messages, rather than have them on standard error.
void drop(const char*, int, const char*, int, const char*, ...) {}

// ALSA's messages on this thread go to keep() for one scope.
class Quiet {
 public:
  Quiet() noexcept {
    alsasaid[0] = '\0';
    if (setlocal != nullptr) {
      previous_ = setlocal(keep);
    } else {
      static const bool dropped = (snd_lib_error_set_handler(drop), true);
      (void)dropped;
    }
  }
  ~Quiet() {
    if (setlocal != nullptr) setlocal(previous_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  snd_local_error_handler_t previous_ = nullptr;
};

void alsafailed(const char* what, int error) {
  char cause[64];
  std::snprintf(cause, sizeof cause, "sound %s %d", what, error);
  const char* device = linuxport::sounddevice();
  portcommon::reason(cause, "sound: ALSA %s: %s%s%s%s%s", device != nullptr ? device : "",
                     snd_strerror(error), alsasaid[0] != '\0' ? " (" : "", alsasaid,
                     alsasaid[0] != '\0' ? ")" : "",
                     error == -ENOENT ? ": no such device; QUORLEN_SOUND names the PCM"
                     : error == -EACCES ? ": add the user to the group audio"
                                        : "");
}

// Opens the device for `stream` in `format`, non-blocking; null when it cannot. *frames
// is the device's buffer, the most one read or write may move.
snd_pcm_t* opendevice(snd_pcm_stream_t stream, SoundFormat format, size_t* frames) {
  const char* device = linuxport::sounddevice();
  if (device == nullptr) return nullptr;  // refused, and said
  snd_pcm_t* pcm = nullptr;
  int error = snd_pcm_open(&pcm, device, stream, SND_PCM_NONBLOCK);
  if (error < 0) {
    alsafailed("open", error);
    return nullptr;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_sw_params_t* sw = nullptr;
  unsigned rate = static_cast<unsigned>(format.rate);
  unsigned buffertime = kBufferTime;
  unsigned periodtime = kPeriodTime;
  snd_pcm_uframes_t period = 0;
  snd_pcm_uframes_t buffer = 0;
  if ((error = snd_pcm_hw_params_malloc(&hw)) < 0 || (error = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (error = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0 ||
      (error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (error = snd_pcm_hw_params_set_format(
           pcm, hw, format.width == 1 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16)) < 0 ||
      (error = snd_pcm_hw_params_set_channels(pcm, hw, 1)) < 0 ||
      (error = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0) {
    // Settings no device can take.
  } else {
    // The sizes are wishes: a device without them keeps its own.
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffertime, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodtime, nullptr);
    if ((error = snd_pcm_hw_params(pcm, hw)) >= 0) {
      snd_pcm_get_params(pcm, &buffer, &period);
      // A sound shorter than the buffer starts once a period is in, or when the player
      // has given it all (finish).
      if ((error = snd_pcm_sw_params_malloc(&sw)) >= 0 &&
          (error = snd_pcm_sw_params_current(pcm, sw)) >= 0) {
        snd_pcm_sw_params_set_start_threshold(pcm, sw, std::max<snd_pcm_uframes_t>(period, 1));
        snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(period, 1));
        error = snd_pcm_sw_params(pcm, sw);
      }
    }
  }
  if (hw != nullptr) snd_pcm_hw_params_free(hw);
  if (sw != nullptr) snd_pcm_sw_params_free(sw);
  if (error < 0) {
    alsafailed("settings", error);
    snd_pcm_close(pcm);
    return nullptr;
  }
  *frames = buffer > 0 ? buffer : 1;
  return pcm;
}

// Writes all of `frames` frames; false when the device fails or the library unloads.
bool writeall(snd_pcm_t* pcm, size_t most, const uint8_t* data, size_t frames, int width) {
  while (frames > 0) {
    if (stopping.load()) return false;
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, std::min(frames, most));
    if (n > 0) {
      data += static_cast<size_t>(n) * static_cast<size_t>(width);
      frames -= static_cast<size_t>(n);
    } else if (n == -EAGAIN || n == 0) {
      snd_pcm_wait(pcm, kPoll);
    } else if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
      alsafailed("playing", static_cast<int>(n));
      return false;
    }
  }
  return true;
}

// Waits until what was written has played: the device's delay has run out, and the time
// the samples last has passed since they began (some devices report their delay short).
// False when a new batch came first (it plays on after this one without a pause).
bool finish(snd_pcm_t* pcm, int32_t rate, int64_t end) {
  if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
  snd_pcm_sframes_t left = 0;
  if (snd_pcm_delay(pcm, &left) < 0) left = 0;
  // A device that stops moving is given up one second after the sound's end.
  const int64_t limit =
      std::max(end, linuxport::now() + int64_t{left} * 1000000000 / rate) + 1000000000;
  while (!stopping.load() && linuxport::now() < limit) {
    if (queue.waiting()) return false;
    const bool played = snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING ||
                        snd_pcm_delay(pcm, &left) < 0 || left <= 0;
    const int64_t now = linuxport::now();
    if (played && now >= end) return true;
    const int64_t wait = played ? end - now : int64_t{left} * 1000000000 / rate;
    const timespec pause = {0, static_cast<long>(std::min<int64_t>(wait, 10000000) + 1000)};
    nanosleep(&pause, nullptr);
  }
  return true;
}

void* play(void*) {
  const Quiet quiet;
  snd_pcm_t* pcm = nullptr;
  SoundFormat format;
  size_t most = 1;
  int64_t end = 0;  // see finish
  for (;;) {
    portcommon::Batch* batch = nullptr;
    const auto took = queue.take(&batch, milliseconds(1000));
    if (took == portcommon::SampleQueue::Took::stopped) break;
    if (took == portcommon::SampleQueue::Took::idle) continue;
    if (pcm != nullptr && batch->format != format) {
      finish(pcm, format.rate, end);
      snd_pcm_drain(pcm);
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
    if (pcm == nullptr) {
      format = batch->format;
      pcm = opendevice(SND_PCM_STREAM_PLAYBACK, format, &most);
      deviceopen.store(pcm != nullptr);
    }
    // The earliest the batch can have played: from when it began, or from the end of what
    // played before it.
    end = std::max(end, linuxport::now()) +
          static_cast<int64_t>(batch->bytes / static_cast<size_t>(format.width)) * 1000000000 /
              format.rate;
    const bool played = pcm != nullptr && writeall(pcm, most, batch->samples(),
                                                   batch->bytes / static_cast<size_t>(format.width),
                                                   format.width);
    queue.release(batch);
    // Closed once everything has played (a file device has then written all of it), or
    // when the device failed; kept open when more is waiting.
    if (pcm != nullptr && (!played || (finish(pcm, format.rate, end) && !queue.waiting()))) {
      if (!played) snd_pcm_drop(pcm);
      snd_pcm_close(pcm);
      pcm = nullptr;
      deviceopen.store(false);
    }
    if (pcm == nullptr && !queue.waiting()) queue.drained();
  }
  if (pcm != nullptr) {
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
  }
  deviceopen.store(false);
  return nullptr;
}

// Stops the player when the library unloads or the process ends.
struct Stopper {
  ~Stopper() {
    stopping.store(true);
    queue.stop();
    std::lock_guard<std::mutex> hold(playerlock);
    if (playerstarted) pthread_join(player, nullptr);
    playerstarted = false;
  }
};
Stopper stopper;

bool startplayer() {
  std::lock_guard<std::mutex> hold(playerlock);
  if (playerstarted) return true;
  if (pthread_create(&player, nullptr, play, nullptr) != 0) {
    portcommon::reason("sound thread", "sound: no thread to play on; SOUNDOUT plays nothing");
    return false;
  }
  playerstarted = true;
  return true;
}

void silence(uint8_t* at, size_t frames, int width) {
  std::memset(at, width == 1 ? 0x80 : 0, frames * static_cast<size_t>(width));
}

}  // namespace

// 1 when the playback device opens (or is playing now), 0 otherwise.
int32_t PORTCALL SOUNDIS(void) {
  if (deviceopen.load()) return 1;
  const char* device = linuxport::sounddevice();
  if (device == nullptr) return 0;
  const Quiet quiet;
  snd_pcm_t* pcm = nullptr;
  const int error = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    // Busy means present: the player or another program has it.
    if (error == -EBUSY) return 1;
    alsafailed("open", error);
    return 0;
  }
  snd_pcm_close(pcm);
  return 1;
}

// 1 from SOUNDOUT until the last sample given has played.
int32_t PORTCALL SOUNDBUSY(void) { return queue.busy() ? 1 : 0; }

// Playing ends on its own and capture runs only within SOUNDIN: both change nothing.
int32_t PORTCALL SOUNDCAPIN(void) { return 0; }
int32_t PORTCALL SOUNDCAPOUT(void) { return 0; }

int32_t PORTCALL SOUNDGETRATE(void) { return current().rate; }

// Rates 1000..65535 samples per second are taken (ALSA converts where the device needs
// it); any other is refused. Answers the rate in force afterwards.
int32_t PORTCALL SOUNDSETRATE(int32_t rate) {
  std::lock_guard<std::mutex> hold(settingslock);
  if (rate >= kLowestRate && rate <= kHighestRate) settings.rate = rate;
  return settings.rate;
}

int32_t PORTCALL SOUNDGETBYTES(void) { return current().width; }

// Widths 1 and 2 are taken; any other is refused. Answers the width in force afterwards.
int32_t PORTCALL SOUNDSETBYTES(int32_t width) {
  std::lock_guard<std::mutex> hold(settingslock);
  if (width == 1 || width == 2) settings.width = width;
  return settings.width;
}

// Records `count` samples into `buffer`, waiting as long as that takes. What the device
// does not deliver (no device, an error, a device that stops) is silence: 128 for 8-bit,
// 0 for 16-bit samples. Answers `count`; 0 for a null buffer, which is left alone, or for a
// count no buffer of this process can hold.
int32_t PORTCALL SOUNDIN(void* buffer, uint32_t count) {
  const SoundFormat format = current();
  if (buffer == nullptr || count == 0 || count > SIZE_MAX / static_cast<size_t>(format.width)) {
    return 0;
  }
  uint8_t* at = static_cast<uint8_t*>(buffer);
  size_t left = count;
  silence(at, left, format.width);
  const Quiet quiet;
  size_t most = 1;
  snd_pcm_t* pcm = opendevice(SND_PCM_STREAM_CAPTURE, format, &most);
  if (pcm == nullptr) return static_cast<int32_t>(count);
  snd_pcm_start(pcm);
  // A device that delivers nothing for kStall is given up (some servers take a second to
  // start a recording).
  int64_t progress = linuxport::now();
  while (left > 0 && linuxport::now() - progress < kStall) {
    const snd_pcm_sframes_t n = snd_pcm_readi(pcm, at, std::min(left, most));
    if (n > 0) {
      at += static_cast<size_t>(n) * static_cast<size_t>(format.width);
      left -= static_cast<size_t>(n);
      progress = linuxport::now();
    } else if (n == -EAGAIN || n == 0) {
      snd_pcm_wait(pcm, kPoll);
    } else if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
      alsafailed("recording", static_cast<int>(n));
      break;
    } else {
      snd_pcm_start(pcm);
    }
  }
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  return static_cast<int32_t>(count);
}

// Queues `count` samples of the current rate and width to play after whatever still
// plays, and returns at once. Answers `count`, or 0 when nothing was queued: a null
// buffer, more than 64 MiB waiting, or no memory for the copy.
int32_t PORTCALL SOUNDOUT(void* buffer, uint32_t count) {
  const SoundFormat format = current();
  if (buffer == nullptr || count == 0 || count > SIZE_MAX / static_cast<size_t>(format.width)) {
    return 0;
  }
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(format.width);
  if (!startplayer()) return 0;
  if (!queue.push(buffer, bytes, format)) {
    portcommon::reason("sound full", "sound: SOUNDOUT refused: more than 64 MiB of samples "
                       "waiting to play");
    return 0;
  }
  return static_cast<int32_t>(count);
}
