// Sound through WINMM on the mapper device (the one the user chose in the sound settings):
// mono, 8-bit unsigned or 16-bit signed little-endian samples at SOUNDSETRATE's rate.
// SOUNDOUT copies its samples into a wave header of its own and queues it; finished headers
// are unprepared and freed as soon as the device signals them done, by a thread of ours.
// A change of rate or width while sound still plays opens a second device for the new
// format, paused until the older ones have played out (then closed), so sounds play one
// after the other. SOUNDIN records into the caller's buffer on a device of its own for the
// call, so a recording holds no lock while it waits.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "portlibs/windows/hardware.h"

namespace {

constexpr int32_t kLowestRate = 1;
constexpr int32_t kHighestRate = 65535;  // the most SOUNDGETRATE can report
// The longest sound one call moves: 64 MiB (over 12 minutes at 44100 Hz, 16 bits).
constexpr uint64_t kMostBytes = uint64_t{64} << 20;
constexpr DWORD kRecordingSlack = 2000;  // ms a device may lag behind the clock

struct Played {
  WAVEHDR header;
  Played* next;
  // the samples follow
};

struct Device {
  HWAVEOUT handle;
  int32_t rate;
  int32_t width;
  bool paused;    // waits for an older device to play out
  Played* queue;  // headers given to the device, oldest first
  Played* last;   // the newest of them
  Device* next;
};

struct Sound {
  SRWLOCK lock = SRWLOCK_INIT;
  int32_t rate = 11025;
  int32_t width = 1;
  Device* devices = nullptr;  // the current format's first, if open
  size_t queued = 0;          // bytes in the headers of every device
  HANDLE played = nullptr;    // signalled by the devices as a header is done
  bool watched = false;       // the reaper thread waits on `played`
};

Sound sound;

WAVEFORMATEX format(int32_t rate, int32_t width) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(width * 8);
  f.nBlockAlign = static_cast<WORD>(width);
  f.nAvgBytesPerSec = static_cast<DWORD>(rate) * static_cast<DWORD>(width);
  return f;
}

// One cause per direction and kind of refusal; a refused format is a cause of its own.
void devicereason(const char* direction, MMRESULT result, int32_t rate, int32_t width) {
  const bool nodevice = result == MMSYSERR_BADDEVICEID || result == MMSYSERR_NODRIVER;
  const bool format = result == WAVERR_BADFORMAT;
  char cause[64];
  std::snprintf(cause, sizeof cause, "sound:%s:%u:%d:%d", direction,
                nodevice ? 0u : static_cast<unsigned>(result), format ? static_cast<int>(rate) : 0,
                format ? static_cast<int>(width) : 0);
  const char* what = nodevice                        ? "no device"
                     : format                        ? "the device refuses the format"
                     : result == MMSYSERR_ALLOCATED ? "the device is in use"
                                                     : "the device does not open";
  portcommon::reason(cause, "sound: %s device: %s (%d Hz, %d bit; WINMM error %u)%s",
                     direction, what, static_cast<int>(rate), static_cast<int>(width * 8),
                     static_cast<unsigned>(result),
                     direction[0] == 'p' ? ": the samples are dropped"
                                         : ": SOUNDIN answers silence");
}

bool toolong(uint32_t count, int32_t width, const char* procedure) {
  if (static_cast<uint64_t>(count) * static_cast<uint64_t>(width) <= kMostBytes) return false;
  char cause[32];
  std::snprintf(cause, sizeof cause, "sound:long:%s", procedure);
  portcommon::reason(cause, "sound: %s of %lu samples refused: at most %lu bytes a call",
                     procedure, static_cast<unsigned long>(count),
                     static_cast<unsigned long>(kMostBytes));
  return true;
}

// Lets the oldest device with sound queued play; newer ones wait paused behind it. The
// caller holds the lock exclusively.
void start() {
  Device* oldest = nullptr;  // the list runs newest first
  for (Device* d = sound.devices; d != nullptr; d = d->next) {
    if (d->queue != nullptr) oldest = d;
  }
  if (oldest != nullptr && oldest->paused) {
    // A device that will not play gives its headers back done, so SOUNDBUSY ends.
    if (waveOutRestart(oldest->handle) != MMSYSERR_NOERROR) waveOutReset(oldest->handle);
    oldest->paused = false;
  }
}

// Frees the headers a device has finished and closes the devices of an old format that
// have played out, then starts the next. The caller holds the lock exclusively.
void reap() {
  Device** link = &sound.devices;
  while (Device* d = *link) {
    while (d->queue != nullptr && (d->queue->header.dwFlags & WHDR_DONE) != 0) {
      Played* done = d->queue;
      d->queue = done->next;
      if (d->queue == nullptr) d->last = nullptr;
      waveOutUnprepareHeader(d->handle, &done->header, sizeof done->header);
      sound.queued -= done->header.dwBufferLength;
      std::free(done);
    }
    const bool current = d == sound.devices && d->rate == sound.rate && d->width == sound.width;
    if (d->queue == nullptr && !current) {
      *link = d->next;
      waveOutClose(d->handle);
      std::free(d);
    } else {
      link = &d->next;
    }
  }
  start();
}

DWORD WINAPI reaper(void*) {
  for (;;) {
    WaitForSingleObject(sound.played, INFINITE);
    winport::Exclusive hold(&sound.lock);
    reap();
  }
}

// Once: the event every device signals, and one thread that waits on it, frees each header
// once played and starts a paused device, whether or not the program calls again. (A
// thread-pool wait would grow the pool while SOUNDOUT holds the lock.) The library stays
// loaded from then on, since the thread runs in it. False when there is none.
bool watch() {
  if (sound.watched) return true;
  if (sound.played == nullptr) sound.played = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HMODULE self = nullptr;
  if (sound.played == nullptr ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&reaper), &self)) {
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, reaper, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  sound.watched = true;
  return true;
}

// The open device of the current format, opened now if need be; null when none opens.
Device* current() {
  Device* d = sound.devices;
  if (d != nullptr && d->rate == sound.rate && d->width == sound.width) return d;
  d = static_cast<Device*>(std::malloc(sizeof(Device)));
  if (d == nullptr) return nullptr;
  // Behind an older device that still plays, the new one starts paused. Without the reaper
  // thread, which would start it, it plays at once.
  bool behind = watch();
  bool older = false;
  for (const Device* o = sound.devices; o != nullptr; o = o->next) older |= o->queue != nullptr;
  behind &= older;
  const WAVEFORMATEX f = format(sound.rate, sound.width);
  const MMRESULT result =
      waveOutOpen(&d->handle, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(sound.played), 0,
                  sound.played != nullptr ? CALLBACK_EVENT : CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    devicereason("playback", result, sound.rate, sound.width);
    std::free(d);
    return nullptr;
  }
  d->rate = sound.rate;
  d->width = sound.width;
  d->paused = behind && waveOutPause(d->handle) == MMSYSERR_NOERROR;
  d->queue = d->last = nullptr;
  d->next = sound.devices;
  sound.devices = d;
  return d;
}

}  // namespace

// 1 when a playback device takes the current format.
int32_t PORTCALL SOUNDIS(void) {
  int32_t rate = 0;
  int32_t width = 0;
  {
    winport::Shared hold(&sound.lock);
    rate = sound.rate;
    width = sound.width;
  }
  const WAVEFORMATEX f = format(rate, width);
  const MMRESULT result =
      waveOutGetNumDevs() == 0 ? MMSYSERR_BADDEVICEID
                               : waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY);
  if (result == MMSYSERR_NOERROR) return 1;
  devicereason("playback", result, rate, width);
  return 0;
}

// WINMM has neither to switch: both change nothing.
int32_t PORTCALL SOUNDCAPIN(void) { return 0; }
int32_t PORTCALL SOUNDCAPOUT(void) { return 0; }

int32_t PORTCALL SOUNDGETRATE(void) {
  winport::Shared hold(&sound.lock);
  return sound.rate;
}

// Rates 1..65535 samples per second are taken, unless a playback device refuses them.
// Answers the rate in force afterwards.
int32_t PORTCALL SOUNDSETRATE(int32_t rate) {
  winport::Exclusive hold(&sound.lock);
  if (rate < kLowestRate || rate > kHighestRate) return sound.rate;
  const WAVEFORMATEX f = format(rate, sound.width);
  if (waveOutGetNumDevs() > 0 &&
      waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY) == WAVERR_BADFORMAT) {
    devicereason("playback", WAVERR_BADFORMAT, rate, sound.width);
    return sound.rate;
  }
  sound.rate = rate;
  return sound.rate;
}

int32_t PORTCALL SOUNDGETBYTES(void) {
  winport::Shared hold(&sound.lock);
  return sound.width;
}

// Widths 1 and 2 bytes are taken; any other is refused. Answers the width in force.
int32_t PORTCALL SOUNDSETBYTES(int32_t width) {
  winport::Exclusive hold(&sound.lock);
  if (width == 1 || width == 2) sound.width = width;
  return sound.width;
}

// Records exactly `count` samples into `buffer`, waiting as long as that takes; whatever
// the device does not deliver (no device, or one that stalls) is filled with silence.
// Answers the number of samples recorded.
int32_t PORTCALL SOUNDIN(void* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  int32_t rate = 0;
  int32_t width = 0;
  {
    winport::Shared hold(&sound.lock);
    rate = sound.rate;
    width = sound.width;
  }
  if (toolong(count, width, "SOUNDIN")) return 0;
  const DWORD bytes = count * static_cast<DWORD>(width);
  DWORD recorded = 0;

  const WAVEFORMATEX f = format(rate, width);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWAVEIN device = nullptr;
  const MMRESULT result =
      done == nullptr
          ? MMSYSERR_NOMEM
          : waveInOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(done), 0,
                       CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) {
    devicereason("recording", result, rate, width);
  } else {
    WAVEHDR header = {};
    header.lpData = static_cast<LPSTR>(buffer);
    header.dwBufferLength = bytes;
    if (waveInPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR) {
      const bool added = waveInAddBuffer(device, &header, sizeof header) == MMSYSERR_NOERROR;
      if (added && waveInStart(device) == MMSYSERR_NOERROR) {
        // Milliseconds the recording takes, rounded up, and the slack: fits 64 bits.
        const uint64_t length = (static_cast<uint64_t>(count) * 1000 + rate - 1) / rate;
        const ULONGLONG deadline = GetTickCount64() + length + kRecordingSlack;
        while ((header.dwFlags & WHDR_DONE) == 0) {
          const ULONGLONG now = GetTickCount64();
          if (now >= deadline) break;
          WaitForSingleObject(done, static_cast<DWORD>(deadline - now));
        }
        waveInReset(device);  // hands back the header, done, if the deadline passed
        recorded = header.dwBytesRecorded < bytes ? header.dwBytesRecorded : bytes;
      } else if (added) {
        // Not started: the device still holds the header (and the caller's buffer), and
        // would neither unprepare it nor close.
        waveInReset(device);
      }
      waveInUnprepareHeader(device, &header, sizeof header);
    }
    waveInClose(device);
  }
  if (done != nullptr) CloseHandle(done);
  std::memset(static_cast<uint8_t*>(buffer) + recorded, width == 1 ? 0x80 : 0, bytes - recorded);
  return static_cast<int32_t>(count);
}

// Queues `count` samples to play after whatever still plays and returns at once. Answers
// the number of samples queued: 0 when there is no device, no memory for them, or more
// than 64 MiB would wait to play.
int32_t PORTCALL SOUNDOUT(void* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  winport::Exclusive hold(&sound.lock);
  reap();
  if (toolong(count, sound.width, "SOUNDOUT")) return 0;
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(sound.width);
  if (bytes > kMostBytes - sound.queued) {
    portcommon::reason("sound:full", "sound: SOUNDOUT refused: more than %lu bytes of samples "
                       "would wait to play", static_cast<unsigned long>(kMostBytes));
    return 0;
  }
  Device* device = current();
  if (device == nullptr) return 0;
  Played* played = static_cast<Played*>(std::malloc(sizeof(Played) + bytes));
  if (played == nullptr) {
    portcommon::reason("sound:memory", "sound: no memory for %lu bytes of samples: dropped",
                       static_cast<unsigned long>(bytes));
    return 0;
  }
  std::memset(played, 0, sizeof(Played));
  std::memcpy(played + 1, buffer, bytes);
  played->header.lpData = reinterpret_cast<LPSTR>(played + 1);
  played->header.dwBufferLength = static_cast<DWORD>(bytes);
  if (waveOutPrepareHeader(device->handle, &played->header, sizeof played->header) !=
      MMSYSERR_NOERROR) {
    std::free(played);
    return 0;
  }
  if (waveOutWrite(device->handle, &played->header, sizeof played->header) != MMSYSERR_NOERROR) {
    waveOutUnprepareHeader(device->handle, &played->header, sizeof played->header);
    std::free(played);
    return 0;
  }
  (device->last != nullptr ? device->last->next : device->queue) = played;
  device->last = played;
  sound.queued += bytes;
  start();
  return static_cast<int32_t>(count);
}

// 1 while any queued sample has not yet played.
int32_t PORTCALL SOUNDBUSY(void) {
  winport::Exclusive hold(&sound.lock);
  reap();
  for (const Device* d = sound.devices; d != nullptr; d = d->next) {
    if (d->queue != nullptr) return 1;
  }
  return 0;
}
