// The Windows hardware port.dll's timing and sound rows, run under Wine (tools/bench-wine):
// DELAYUS and DELAY overshoot beside a plain Sleep, median and 99th percentile, and how
// long SOUNDOUT takes to return with 1 s of samples. port.dll is loaded from the full path
// in QUORLEN_PORT_DLL. Figures from one run, so their ratios compare like with like.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "contract/procedures.h"

namespace {

HMODULE library = nullptr;

template <class P>
typename P::type procedure() {
  return reinterpret_cast<typename P::type>(
      reinterpret_cast<void*>(GetProcAddress(library, P::name)));
}

double microseconds() {
  static const double perSecond = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1e6 / perSecond;
}

struct Row {
  double median;
  double p99;
};

// Overshoot in µs of `wait` beyond `asked` µs, over `reps` runs.
template <class Wait>
Row overshoot(double asked, int reps, Wait wait) {
  std::vector<double> late;
  late.reserve(reps);
  for (int k = 0; k < reps; ++k) {
    const double start = microseconds();
    wait();
    late.push_back(microseconds() - start - asked);
  }
  std::sort(late.begin(), late.end());
  return {late[late.size() / 2], late[static_cast<size_t>(late.size() * 0.99)]};
}

void print(const char* name, const Row& ours, const char* plainname, const Row& plain) {
  std::printf("%-14s median %9.1f us  p99 %9.1f us | %-10s median %9.1f us  p99 %9.1f us"
              " | ratio median %6.3f  p99 %6.3f\n",
              name, ours.median, ours.p99, plainname, plain.median, plain.p99,
              ours.median / plain.median, ours.p99 / plain.p99);
}

}  // namespace

int main() {
  const char* path = std::getenv("QUORLEN_PORT_DLL");
  library = path != nullptr ? LoadLibraryA(path) : nullptr;
  if (library == nullptr) {
    std::fprintf(stderr, "hardware_bench: cannot load QUORLEN_PORT_DLL\n");
    return 2;
  }
  const auto delayus = procedure<port::DELAYUS>();
  const auto delay = procedure<port::DELAY>();
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002, TIMER_ALL_ACCESS);
  std::printf("High-resolution waitable timer: %s\n",
              timer != nullptr ? "yes" : "no (DELAY sleeps with a 1 ms timer period)");
  if (timer != nullptr) CloseHandle(timer);
  std::printf("Overshoot beyond the time asked (lower is better); ratio = ours / plain Sleep\n");
  for (uint32_t us : {10u, 100u, 1000u}) {
    char name[32];
    std::snprintf(name, sizeof name, "DELAYUS(%u)", us);
    const Row ours = overshoot(us, 400, [&] { delayus(us); });
    // The nearest a plain Sleep comes: Sleep(1), for any wait under a millisecond.
    const Row plain = overshoot(us, 400, [] { Sleep(1); });
    print(name, ours, "Sleep(1)", plain);
  }
  for (int32_t ms : {1, 20}) {
    char name[32];
    char plainname[32];
    std::snprintf(name, sizeof name, "DELAY(%d)", static_cast<int>(ms));
    std::snprintf(plainname, sizeof plainname, "Sleep(%d)", static_cast<int>(ms));
    const int reps = ms == 1 ? 400 : 60;
    const Row ours = overshoot(ms * 1000.0, reps, [&] { delay(ms); });
    const Row plain = overshoot(ms * 1000.0, reps, [&] { Sleep(static_cast<DWORD>(ms)); });
    print(name, ours, plainname, plain);
  }

  // SOUNDOUT with 1 s of 16-bit samples at 44100 Hz: it copies and queues, it does not
  // wait for the sound.
  procedure<port::SOUNDSETRATE>()(44100);
  procedure<port::SOUNDSETBYTES>()(2);
  std::vector<int16_t> second(44100, 0);
  const auto soundout = procedure<port::SOUNDOUT>();
  const bool device = procedure<port::SOUNDIS>()() == 1;
  std::vector<double> took;
  for (int k = 0; k < 10; ++k) {
    const double start = microseconds();
    soundout(static_cast<void*>(second.data()), 44100u);
    took.push_back(microseconds() - start);
  }
  std::sort(took.begin(), took.end());
  std::printf("SOUNDOUT(1 s, 44100 Hz, 16 bit)%s: median return %.1f us, max %.1f us;"
              " ratio to the sound's length %.5f\n",
              device ? "" : " [no sound device]", took[took.size() / 2], took.back(),
              took[took.size() / 2] / 1e6);
  return 0;
}
