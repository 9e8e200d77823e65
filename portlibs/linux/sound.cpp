// Sound through ALSA (QUORLEN_SOUND, "default" unless set, so PipeWire and PulseAudio work
// through ALSA's default): mono, width 1 unsigned 8-bit, width 2 signed 16-bit in the
// platform's byte order. The front's player thread plays through openplayer/play/finish,
// and closes the device once everything has played; record opens the capture side for the
// one call.
//
// ALSA's own error messages ("ALSA lib pcm.c:...") never reach standard error: while this
// library calls ALSA, a handler of its thread keeps the first of them, which the reason of
// the failed call then carries (backend.cpp), so a device that does not open is one line,
// once.
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "portlibs/front/reasons.h"
#include "portlibs/linux/backend.h"

namespace front {
struct Player {
  snd_pcm_t* pcm = nullptr;
  Format format;
  size_t most = 1;  // frames one write may move: the device's buffer
};
}  // namespace front

namespace linuxbackend {
namespace {

constexpr unsigned kBufferTime = 200000;  // µs of sound in the device's buffer
constexpr unsigned kPeriodTime = 25000;   // µs between the device's wake-ups
constexpr int kPoll = 50;                 // ms: how often a waiting call looks up
constexpr Nanoseconds kStall = 3000000000;  // without a frame: the recording ends

// The first message ALSA gave on this thread since the last Quiet began.
thread_local char alsamessage[160];

__attribute__((format(printf, 5, 0))) void keepmessage(const char*, int, const char*, int,
                                                const char* format, va_list arguments) {
  if (alsamessage[0] != '\0') return;
  std::vsnprintf(alsamessage, sizeof alsamessage, format, arguments);
}

// snd_lib_error_set_local (ALSA 1.1.6 and later; its header declares it without C
// linkage, so it is looked up), or null.
using SetLocal = snd_local_error_handler_t (*)(snd_local_error_handler_t);
const SetLocal setlocal = reinterpret_cast<SetLocal>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_local"));

// An older ALSA has only the process's handler: it is set once, to a handler that drops the
// messages, rather than have them on standard error.
void drop(const char*, int, const char*, int, const char*, ...) {}

// Sends ALSA's messages on this thread to keepmessage(), and answers the handler it had.
snd_local_error_handler_t quieten() {
  alsamessage[0] = '\0';
  if (setlocal != nullptr) return setlocal(keepmessage);
  static const bool dropped = (snd_lib_error_set_handler(drop), true);
  (void)dropped;
  return nullptr;
}

// ALSA's messages on this thread go to keepmessage() for one scope.
class Quiet {
 public:
  Quiet() noexcept : previous_(quieten()) {}
  ~Quiet() {
    if (setlocal != nullptr) setlocal(previous_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  snd_local_error_handler_t previous_;
};

// Opens the device for `stream` in `format`, non-blocking. *frames is the device's buffer,
// the most one read or write may move.
Outcome opendevice(snd_pcm_stream_t stream, front::Format format, snd_pcm_t** out, size_t* frames) {
  const char* device = sounddevice();
  if (device == nullptr) return front::absent("QUORLEN_SOUND is too long");
  snd_pcm_t* pcm = nullptr;
  int error = snd_pcm_open(&pcm, device, stream, SND_PCM_NONBLOCK);
  if (error < 0) return front::failed("", error);
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_sw_params_t* sw = nullptr;
  unsigned rate = static_cast<unsigned>(format.rate);
  unsigned buffertime = kBufferTime;
  unsigned periodtime = kPeriodTime;
  snd_pcm_uframes_t period = 0;
  snd_pcm_uframes_t buffer = 0;
  // The setting the device refused, named in the reason (a raw hw: device takes only its own
  // formats; plughw: converts).
  static thread_local char refused[64];
  const char* step = nullptr;
  auto setting = [&](int result, const char* what) {
    if (result < 0 && step == nullptr) {
      std::snprintf(refused, sizeof refused, "the device refuses %s", what);
      step = refused;
    }
    return result;
  };
  char ratetext[32];
  std::snprintf(ratetext, sizeof ratetext, "the rate %u Hz", rate);
  if ((error = snd_pcm_hw_params_malloc(&hw)) < 0 || (error = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (error = setting(snd_pcm_hw_params_set_rate_resample(pcm, hw, 1), "resampling")) < 0 ||
      (error = setting(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                       "interleaved access")) < 0 ||
      (error = setting(snd_pcm_hw_params_set_format(
           pcm, hw, format.width == 1 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16),
           format.width == 1 ? "8-bit unsigned samples (U8)" : "16-bit signed samples (S16)")) < 0 ||
      (error = setting(snd_pcm_hw_params_set_channels(pcm, hw, 1), "one channel (mono)")) < 0 ||
      (error = setting(snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr), ratetext)) < 0) {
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
    snd_pcm_close(pcm);
    return front::failed(step != nullptr ? step : "settings", error);
  }
  *frames = buffer > 0 ? buffer : 1;
  *out = pcm;
  return front::succeeded();
}

}  // namespace

const char* alsalastmessage() noexcept { return alsamessage; }

// "ALSA <PCM>", made once: the PCM is the configuration's, read at load.
const char* sounddevicename() {
  struct Name {
    char text[linuxbackend::kLongestPath + 8];
    Name() {
      const char* device = sounddevice();
      std::snprintf(text, sizeof text, "ALSA %s", device != nullptr ? device : "");
    }
  };
  static const Name name;
  return name.text;
}

namespace {

// Present when the playback device opens (busy means present: the player or another
// program has it).
Outcome probe(front::Format) {
  const char* device = sounddevice();
  if (device == nullptr) return front::absent("QUORLEN_SOUND is too long");
  const Quiet quiet;
  snd_pcm_t* pcm = nullptr;
  const int error = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error == -EBUSY) return front::succeeded();
  if (error < 0) return front::failed("", error);
  snd_pcm_close(pcm);
  return front::succeeded();
}

// Records up to `count` samples, waiting as long as that takes; a device that delivers
// nothing for kStall is given up (some servers take a second to start a recording).
Outcome record(front::Format format, void* buffer, size_t count, size_t* got) {
  const Quiet quiet;
  uint8_t* at = static_cast<uint8_t*>(buffer);
  size_t left = count;
  size_t most = 1;
  snd_pcm_t* pcm = nullptr;
  const Outcome opened = opendevice(SND_PCM_STREAM_CAPTURE, format, &pcm, &most);
  if (!front::ok(opened)) return opened;
  Outcome o = front::succeeded();
  snd_pcm_start(pcm);
  Nanoseconds progress = monotonic();
  while (left > 0 && monotonic() - progress < kStall && !front::stopping()) {
    const snd_pcm_sframes_t n = snd_pcm_readi(pcm, at, std::min(left, most));
    if (n > 0) {
      at += static_cast<size_t>(n) * static_cast<size_t>(format.width);
      left -= static_cast<size_t>(n);
      progress = monotonic();
    } else if (n == -EAGAIN || n == 0) {
      snd_pcm_wait(pcm, kPoll);
    } else if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
      o = front::failed("recording", static_cast<long>(n));
      break;
    } else {
      snd_pcm_start(pcm);
    }
  }
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  *got = count - left;
  return o;
}

Outcome openplayer(front::Format format, front::Player** out) {
  // The player thread's ALSA messages are kept for good (nothing to undo at its end).
  static thread_local const bool quiet = (quieten(), true);
  (void)quiet;
  alsamessage[0] = '\0';
  front::Player* player = new (std::nothrow) front::Player;
  if (player == nullptr) return front::failed("no memory", ENOMEM);
  player->format = format;
  const Outcome o = opendevice(SND_PCM_STREAM_PLAYBACK, format, &player->pcm, &player->most);
  if (!front::ok(o)) {
    delete player;
    return o;
  }
  // A muted card plays what it is given as silence: said, with the way out.
  const int card = pcmcard(player->pcm);
  char control[64];
  if (mutedplayback(card, control, sizeof control)) {
    front::tell({"sound", sounddevicename(), "muted", card}, "sound: %s: playback is muted on card %d "
                "(%s): SOUNDOUT plays silence until it is unmuted (amixer -c %d sset %.*s 80%% unmute, "
                "or alsamixer)", sounddevicename(), card, control, card,
                static_cast<int>(std::strcspn(control, " ")), control);
  }
  *out = player;
  return o;
}

// Writes all of `frames` frames.
Outcome play(front::Player* player, const uint8_t* data, size_t frames) {
  while (frames > 0) {
    if (front::stopping()) return front::gone();
    const snd_pcm_sframes_t n = snd_pcm_writei(player->pcm, data, std::min(frames, player->most));
    if (n > 0) {
      data += static_cast<size_t>(n) * static_cast<size_t>(player->format.width);
      frames -= static_cast<size_t>(n);
    } else if (n == -EAGAIN || n == 0) {
      snd_pcm_wait(player->pcm, kPoll);
    } else if (snd_pcm_recover(player->pcm, static_cast<int>(n), 1) < 0) {
      return front::failed("playing", static_cast<long>(n));
    }
  }
  return front::succeeded();
}

// Waits until what was written has played: the device's delay has run out, and the time the
// samples last has passed since they began (some devices report their delay short). False
// when `interrupted` says more came first (it plays on after this without a pause). A device
// that stops moving is given up one second after the sound's end.
bool finish(front::Player* player, Nanoseconds end, bool (*interrupted)()) {
  snd_pcm_t* pcm = player->pcm;
  const int32_t rate = player->format.rate;
  if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
  snd_pcm_sframes_t left = 0;
  if (snd_pcm_delay(pcm, &left) < 0) left = 0;
  const Nanoseconds limit = std::max(end, monotonic() + Nanoseconds{left} * 1000000000 / rate) + 1000000000;
  while (!front::stopping() && monotonic() < limit) {
    if (interrupted != nullptr && interrupted()) return false;
    const bool played = snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING ||
                        snd_pcm_delay(pcm, &left) < 0 || left <= 0;
    const Nanoseconds t = monotonic();
    if (played && t >= end) return true;
    const Nanoseconds wait = played ? end - t : Nanoseconds{left} * 1000000000 / rate;
    const timespec pause = {0, static_cast<long>(std::min<Nanoseconds>(wait, 10000000) + 1000)};
    nanosleep(&pause, nullptr);
  }
  return true;
}

void closeplayer(front::Player* player, bool dropped) {
  if (dropped) {
    snd_pcm_drop(player->pcm);
  } else {
    snd_pcm_drain(player->pcm);
  }
  snd_pcm_close(player->pcm);
  delete player;
}

}  // namespace

constexpr front::SoundHooks kSound = front::complete([] {
  front::SoundHooks h{};
  h.device = sounddevicename;
  h.probe = probe;
  h.record = record;
  h.open = openplayer;
  h.play = play;
  h.finish = finish;
  h.close = closeplayer;
  return h;
}());

}  // namespace linuxbackend
