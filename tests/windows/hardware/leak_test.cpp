// Nothing a call takes stays behind, across a million calls where Wine lets a million fit
// in a test run: after a warm-up (which makes what is made once: a thread's wait timer,
// the sound device and its wait, the reasons said), the calls leave the process with no
// more handles, threads or heap than before. A leak of one handle or one small block a
// call stands out after a thousand calls. Calls that make a round trip to the wineserver
// run a few ten thousand times, those that wait in real time (a sleep, a read's time-out,
// a recording) a few hundred: a million of them would take minutes to hours.
#include <windows.h>
#include <mmsystem.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/windows/hardware/port.h"

namespace porttest {
namespace {

constexpr int kMillion = 1000000;

struct Footprint {
  int handles;
  int threads;
  size_t heap;  // bytes in use on every heap of the process
};

int threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int n = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    n += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snapshot);
  return n;
}

// Windows hands out the lowest free handle values (multiples of 4): every handle open lies
// below 32768 unless thousands are, and then the count has grown by as many.
int handles() {
  int n = 0;
  for (uintptr_t h = 4; h < 32768; h += 4) {
    DWORD flags = 0;
    n += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) ? 1 : 0;
  }
  return n;
}

size_t heap() {
  HANDLE heaps[64];
  const DWORD count = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
  size_t used = 0;
  for (DWORD k = 0; k < count; ++k) {
    PROCESS_HEAP_ENTRY entry = {};
    HeapLock(heaps[k]);
    while (HeapWalk(heaps[k], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
    }
    HeapUnlock(heaps[k]);
  }
  return used;
}

Footprint footprint() { return {handles(), threads(), heap()}; }

struct Nothing {
  void operator()() const {}
};

// Runs `call(k)` for k = 0..calls-1 after a warm-up, then `settle()` (which waits for
// what the calls left running, such as queued sound); `call` answers whether the call
// answered as it should. Expects every call right and the footprint unchanged, but for
// `kept` bytes a call that the system itself keeps.
template <class Call, class Settle = Nothing>
void nothingstays(const char* name, int calls, Call call, Settle settle = Settle(),
                  size_t kept = 0) {
  SCOPED_TRACE(name);
  const int warm = std::max(1, std::min(calls / 10, 1000));
  int wrong = 0;
  for (int k = 0; k < warm; ++k) wrong += call(k) ? 0 : 1;
  settle();
  const Footprint before = footprint();
  for (int k = 0; k < calls; ++k) wrong += call(k) ? 0 : 1;
  settle();
  const Footprint after = footprint();
  EXPECT_EQ(wrong, 0) << "calls that answered wrong";
  // A little room for Wine's own: its thread pool and caches (5 handles seen once after
  // 20,000 SENDBYTE calls; a handle a call would be thousands).
  EXPECT_LE(after.handles, before.handles + 8) << calls << " calls";
  EXPECT_LE(after.threads, before.threads + 2) << calls << " calls";
  EXPECT_LE(after.heap, before.heap + (64u << 10) + kept * calls) << calls << " calls";
}

// Bytes that Wine's WINMM keeps of every format query (waveOutOpen with WAVE_FORMAT_QUERY),
// on the raw call.
size_t keptbyquery() {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 8000;
  f.wBitsPerSample = 8;
  f.nBlockAlign = 1;
  f.nAvgBytesPerSec = 8000;
  constexpr int kQueries = 1000;
  const size_t before = heap();
  for (int k = 0; k < kQueries; ++k) waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY);
  const size_t after = heap();
  return after > before ? (after - before + kQueries - 1) / kQueries : 0;
}

TEST(Leaks, Timing) {
  nothingstays("TIMEINIT, TIMEREAD, TIMEINITUS, TIMEREADUS", kMillion, [](int) {
    call<port::TIMEINIT>();
    call<port::TIMEINITUS>();
    return call<port::TIMEREAD>() < 1000u && call<port::TIMEREADUS>() < 1000000u;
  });
  nothingstays("DELAYUS(1)", kMillion, [](int) { return call<port::DELAYUS>(1u) == 0; });
  // Each sleeps on the thread's timer.
  nothingstays("DELAY(1), DELAYUS(2500)", 400, [](int) {
    return call<port::DELAY>(1) == 0 && call<port::DELAYUS>(2500u) == 0;
  });
  nothingstays("REALTIME(1), REALTIME(0)", 20000, [](int) {
    return call<port::REALTIME>(uint16_t{1}) == 1 && call<port::REALTIME>(uint16_t{0}) == 1;
  });
}

TEST(Leaks, JoystickAndIoPorts) {
  nothingstays("JOYX .. JOYV, JOYBUTTON, JOYSTICK", kMillion / 8, [](int) {
    int32_t v[7];
    call<port::JOYSTICK>(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    return call<port::JOYX>() + call<port::JOYY>() + call<port::JOYZ>() + call<port::JOYR>() +
               call<port::JOYU>() + call<port::JOYV>() == 6 * 32767 &&
           call<port::JOYBUTTON>() == 0 && v[0] == 32767 && v[6] == 0;
  });
  nothingstays("INPORT, OUTPORT", kMillion, [](int k) {
    call<port::OUTPORT>(static_cast<uint16_t>(k), static_cast<uint8_t>(k));
    return call<port::INPORT>(static_cast<uint16_t>(k)) == 255;
  });
}

TEST(Leaks, BadInput) {
  nothingstays("OPENCOM refused by the grammar", kMillion, [](int k) {
    return call<port::OPENCOM>(k % 2 ? "COM1:9600,X,8,1" : static_cast<const char*>(nullptr)) == 0;
  });
  // Each asks Windows for the port.
  nothingstays("OPENCOM of a port that does not exist", 10000,
               [](int) { return call<port::OPENCOM>("COM200") == 0; });
  nothingstays("calls with no line open", kMillion, [](int) {
    return call<port::READBYTE>() == -1 && call<port::SENDBYTE>(uint16_t{0x41}) == 0 &&
           call<port::RTS>(1) == 0 && call<port::CTS>() == 0;
  });
  // Each wakes the reads that wait: two round trips to the wineserver.
  nothingstays("CLOSECOM with no line open", 20000,
               [](int) { return call<port::CLOSECOM>() == 0; });
  uint8_t samples[4] = {};
  nothingstays("SOUNDOUT and SOUNDIN of no samples, null or too many", kMillion, [&](int) {
    void* const buffer = samples;
    return call<port::SOUNDOUT>(buffer, 0u) == 0 && call<port::SOUNDIN>(buffer, 0u) == 0 &&
           call<port::SOUNDOUT>(static_cast<void*>(nullptr), 4u) == 0 &&
           call<port::SOUNDOUT>(buffer, 0xFFFFFFFFu) == 0 &&
           call<port::SOUNDIN>(buffer, 0xFFFFFFFFu) == 0;
  });
}

// COM1 with a peer that takes whatever is sent; with the null-modem fixture the modem
// lines answer, without it they are refused (each a path of its own).
TEST(Leaks, SerialLine) {
  ASSERT_EQ(call<port::OPENCOM>("COM1:115200,N,8,1"), 1);
  call<port::TIMEOUT>(0);
  nothingstays("READBYTE with nothing to read", kMillion,
               [](int) { return call<port::READBYTE>() == -1; });
  nothingstays("RTS, DTR, TXD, CTS, DSR, RI, DCD", kMillion / 8, [](int k) {
    const int32_t on = k & 1;
    call<port::RTS>(on);
    call<port::DTR>(on);
    call<port::TXD>(on);
    return call<port::CTS>() <= 1 && call<port::DSR>() <= 1 && call<port::RI>() <= 1 &&
           call<port::DCD>() <= 1;
  });
  call<port::TXD>(0);
  // SetCommTimeouts, a round trip to the wineserver.
  nothingstays("TIMEOUT", 20000, [](int k) { return call<port::TIMEOUT>(k % 2) == k % 2; });
  // An overlapped write each, on an event of its own.
  nothingstays("SENDBYTE", 20000,
               [](int k) { return call<port::SENDBYTE>(static_cast<uint16_t>(k)) == 1; });
  // Each waits out its 1 ms (the peer sent its answer to the first 256 bytes: read first).
  call<port::TIMEOUT>(1);
  nothingstays("READBYTE waiting out TIMEOUT(1)", 1000,
               [](int) { return call<port::READBYTE>() >= -1; });
  call<port::TIMEOUT>(1000);
  EXPECT_EQ(call<port::CLOSECOM>(), 1);
  nothingstays("OPENCOM, CLOSECOM", 5000, [](int) {
    return call<port::OPENCOM>("COM1:9600,N,8,1") == 1 && call<port::CLOSECOM>() == 1;
  });
}

bool drained() {
  const ULONGLONG end = GetTickCount64() + 60000;
  while (call<port::SOUNDBUSY>() != 0) {
    if (GetTickCount64() > end) return false;
    Sleep(10);
  }
  return true;
}

// A million sounds of one sample at the highest rate: fifteen seconds of sound, in rounds
// of 100000 played out in turn. Every header is given back once played.
TEST(Leaks, Sound) {
  ASSERT_EQ(call<port::SOUNDSETRATE>(65535), 65535);
  ASSERT_EQ(call<port::SOUNDSETBYTES>(1), 1);
  uint8_t sample = 0x80;
  void* const one = &sample;
  bool played = true;
  nothingstays(
      "SOUNDOUT of one sample, SOUNDBUSY", kMillion,
      [&](int k) {
        const bool queued = call<port::SOUNDOUT>(one, 1u) == 1;
        if (k % 100000 == 99999) played &= drained();
        return queued;
      },
      [&] { played &= drained(); });
  EXPECT_TRUE(played) << "SOUNDBUSY stayed 1";
  nothingstays("SOUNDGETRATE, SOUNDGETBYTES, SOUNDSETBYTES, SOUNDCAPIN, SOUNDCAPOUT", kMillion,
               [](int) {
                 call<port::SOUNDCAPIN>();
                 call<port::SOUNDCAPOUT>();
                 return call<port::SOUNDGETRATE>() == 65535 &&
                        call<port::SOUNDSETBYTES>(1) == 1 && call<port::SOUNDGETBYTES>() == 1;
               });
  // Each asks the device whether it takes the format, of which Wine keeps a little.
  const size_t kept = keptbyquery();
  nothingstays(
      "SOUNDIS, SOUNDSETRATE", 5000,
      [](int k) {
        return call<port::SOUNDSETRATE>(8000 + k % 2) == 8000 + k % 2 &&
               call<port::SOUNDIS>() == 1;
      },
      Nothing(), 2 * kept);
  // Each opens the recording device and records 64 samples in real time.
  std::vector<uint8_t> buffer(64);
  nothingstays("SOUNDIN", 100, [&](int) {
    return call<port::SOUNDIN>(static_cast<void*>(buffer.data()), 64u) == 64;
  });
}

}  // namespace
}  // namespace porttest
