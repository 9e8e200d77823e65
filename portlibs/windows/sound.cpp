// Sound through WINMM on the mapper device (the one the user chose in the sound settings):
// mono, 8-bit unsigned or 16-bit signed little-endian samples, in the format the front
// gives. WINMM queues what it plays, so this backend keeps its own queue: enqueue copies the
// samples into a wave header of its own and queues it; finished headers are unprepared and
// freed as soon as the device signals them done, by a thread of ours. A new format while
// sound still plays opens a second device for it, paused until the older ones have played
// out (then closed), so sounds play one after the other. record uses a device of its own for
// the call, so a recording holds no lock while it waits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "portlibs/windows/backend.h"

namespace windowsbackend {
namespace {

constexpr DWORD kRecordingSlack = 2000;  // ms a device may lag behind the clock

// A slim reader/writer lock held alone for one scope.
class Exclusive {
 public:
  explicit Exclusive(SRWLOCK* lock) noexcept : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~Exclusive() { ReleaseSRWLockExclusive(lock_); }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  SRWLOCK* lock_;
};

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
  int32_t rate = 11025;  // the format of the newest samples queued
  int32_t width = 1;
  Device* devices = nullptr;  // the current format's first, if open
  size_t queued = 0;          // bytes in the headers of every device
  HANDLE played = nullptr;    // signalled by the devices as a header is done
  bool reaping = false;       // the reaper thread waits on `played`
};

Sound sound;

WAVEFORMATEX windowsformat(int32_t rate, int32_t width) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(width * 8);
  f.nBlockAlign = static_cast<WORD>(width);
  f.nAvgBytesPerSec = static_cast<DWORD>(rate) * static_cast<DWORD>(width);
  return f;
}

// A device's refusal as an outcome: one cause per direction and kind of refusal; a refused
// format is a cause of its own.
Outcome refusal(const char* direction, MMRESULT result, int32_t rate, int32_t width) {
  const bool nodevice = result == MMSYSERR_BADDEVICEID || result == MMSYSERR_NODRIVER;
  const char* what = nodevice                        ? "no device"
                     : result == WAVERR_BADFORMAT    ? "the device refuses the format"
                     : result == MMSYSERR_ALLOCATED ? "the device is in use"
                                                     : "the device does not open";
  if (nodevice) {
    // Whether WINMM counts no device or finds no driver for it, the user's fix is one.
    return front::failed(step("%s device: %s (%d Hz, %d bit)", direction, what,
                              static_cast<int>(rate), static_cast<int>(width * 8)),
                         0);
  }
  return front::failed(step("%s device: %s (%d Hz, %d bit; WINMM error %u)", direction, what,
                            static_cast<int>(rate), static_cast<int>(width * 8),
                            static_cast<unsigned>(result)),
                       0);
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
    Exclusive hold(&sound.lock);
    reap();
  }
}

// Once: the event every device signals, and one thread that waits on it, frees each header
// once played and starts a paused device, whether or not the program calls again. (A
// thread-pool wait would grow the pool while SOUNDOUT holds the lock.) The library stays
// loaded from then on, since the thread runs in it. False when there is none.
bool startreaper() {
  if (sound.reaping) return true;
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
  sound.reaping = true;
  return true;
}

// The open device of the current format, opened now if need be; null when none opens
// (*refused says why).
Device* current(Outcome* refused) {
  Device* d = sound.devices;
  if (d != nullptr && d->rate == sound.rate && d->width == sound.width) return d;
  d = static_cast<Device*>(std::malloc(sizeof(Device)));
  if (d == nullptr) return nullptr;
  // Behind an older device that still plays, the new one starts paused. Without the reaper
  // thread, which would start it, it plays at once.
  bool behind = startreaper();
  bool older = false;
  for (const Device* o = sound.devices; o != nullptr; o = o->next) older |= o->queue != nullptr;
  behind &= older;
  const WAVEFORMATEX f = windowsformat(sound.rate, sound.width);
  const MMRESULT result =
      waveOutOpen(&d->handle, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(sound.played), 0,
                  sound.played != nullptr ? CALLBACK_EVENT : CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    *refused = refusal("playback", result, sound.rate, sound.width);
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

Outcome probe(front::Format format) {
  const WAVEFORMATEX f = windowsformat(format.rate, format.width);
  const MMRESULT result =
      waveOutGetNumDevs() == 0 ? MMSYSERR_BADDEVICEID
                               : waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY);
  if (result == MMSYSERR_NOERROR) return front::succeeded();
  return refusal("playback", result, format.rate, format.width);
}

// Records exactly `count` samples into `buffer`, waiting as long as that takes; a device that
// stalls is given up kRecordingSlack after the recording should have ended.
Outcome record(front::Format format, void* buffer, size_t count, size_t* got) {
  const int32_t rate = format.rate;
  const int32_t width = format.width;
  const DWORD bytes = static_cast<DWORD>(count) * static_cast<DWORD>(width);
  DWORD recorded = 0;
  *got = 0;
  const WAVEFORMATEX f = windowsformat(rate, width);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWAVEIN device = nullptr;
  const MMRESULT result =
      done == nullptr
          ? MMSYSERR_NOMEM
          : waveInOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(done), 0,
                       CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) {
    if (done != nullptr) CloseHandle(done);
    return refusal("recording", result, rate, width);
  }
  WAVEHDR header = {};
  header.lpData = static_cast<LPSTR>(buffer);
  header.dwBufferLength = bytes;
  if (waveInPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR) {
    const bool added = waveInAddBuffer(device, &header, sizeof header) == MMSYSERR_NOERROR;
    if (added && waveInStart(device) == MMSYSERR_NOERROR) {
      // Milliseconds the recording takes, rounded up, and the slack: fits 64 bits.
      const uint64_t length = (static_cast<uint64_t>(count) * 1000 + rate - 1) / rate;
      const ULONGLONG deadline = GetTickCount64() + length + kRecordingSlack;
      while ((header.dwFlags & WHDR_DONE) == 0 && !front::stopping()) {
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
  CloseHandle(done);
  *got = recorded / static_cast<DWORD>(width);
  return front::succeeded();
}

// Queues `bytes` bytes of samples to play after whatever still plays, and returns at once.
Outcome enqueue(front::Format format, const void* samples, size_t bytes) {
  Exclusive hold(&sound.lock);
  reap();
  sound.rate = format.rate;
  sound.width = format.width;
  Outcome refused = front::succeeded();
  Device* device = current(&refused);
  if (device == nullptr) return refused;
  Played* played = static_cast<Played*>(std::malloc(sizeof(Played) + bytes));
  if (played == nullptr) {
    return front::failed(step("no memory for %lu bytes of samples", static_cast<unsigned long>(bytes)), 0);
  }
  std::memset(played, 0, sizeof(Played));
  std::memcpy(played + 1, samples, bytes);
  played->header.lpData = reinterpret_cast<LPSTR>(played + 1);
  played->header.dwBufferLength = static_cast<DWORD>(bytes);
  MMRESULT result = waveOutPrepareHeader(device->handle, &played->header, sizeof played->header);
  if (result == MMSYSERR_NOERROR) {
    result = waveOutWrite(device->handle, &played->header, sizeof played->header);
    if (result != MMSYSERR_NOERROR) {
      waveOutUnprepareHeader(device->handle, &played->header, sizeof played->header);
    }
  }
  if (result != MMSYSERR_NOERROR) {
    std::free(played);
    return refusal("playback", result, format.rate, format.width);
  }
  (device->last != nullptr ? device->last->next : device->queue) = played;
  device->last = played;
  sound.queued += bytes;
  start();
  return front::succeeded();
}

size_t queued() {
  Exclusive hold(&sound.lock);
  reap();
  return sound.queued;
}

// Whether any queued sample has not yet played.
bool busy() {
  Exclusive hold(&sound.lock);
  reap();
  for (const Device* d = sound.devices; d != nullptr; d = d->next) {
    if (d->queue != nullptr) return true;
  }
  return false;
}

}  // namespace

// WINMM queues what it plays itself.
constexpr front::SoundHooks kSound = front::complete([] {
  front::SoundHooks h{};
  h.probe = probe;
  h.record = record;
  h.enqueue = enqueue;
  h.busy = busy;
  h.queued = queued;
  return h;
}());

}  // namespace windowsbackend
