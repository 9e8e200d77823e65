// The Linux hardware port library's waits against a plain clock_nanosleep of the same
// length, and SOUNDOUT's return time for one second of samples: median and 99th percentile
// of the overshoot (how much later than asked the wait ended), in microseconds.
// With --joystick, instead: the cost of a joystick reading (JOYX) on whatever
// QUORLEN_JOYSTICK names, in ns a call (median of batches), for comparing the event and js
// interfaces on their stand-ins.
// With --sendbyte, instead: the cost of a SENDBYTE on COM1 (QUORLEN_COM1: a pty whose far end
// drains to nothing), in ns a call (median of batches of 65,536); with --readbyte, of a
// READBYTE on COM1 when it is a pty whose far end never stops sending.
// Usage: bench-hardware-timing [--joystick | --sendbyte | --readbyte] [--smoke]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace {

int64_t now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Figures {
  double median, p99;  // µs
};

Figures figures(std::vector<int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  const auto at = [&](double q) {
    return ns[std::min(ns.size() - 1, static_cast<size_t>(q * static_cast<double>(ns.size())))] / 1000.0;
  };
  return {at(0.5), at(0.99)};
}

// Overshoots of `runs` waits of `us` microseconds made by `wait`.
template <class Wait>
std::vector<int64_t> overshoots(int runs, int64_t us, Wait wait) {
  std::vector<int64_t> out;
  out.reserve(static_cast<size_t>(runs));
  for (int k = 0; k < runs; ++k) {
    const int64_t start = now();
    wait();
    out.push_back(now() - start - us * 1000);
  }
  return out;
}

}  // namespace

// ns a JOYX call: the median of batches of 20,000 calls.
int joystick(bool smoke) {
  int64_t sum = JOYX();  // opens the device
  std::vector<int64_t> batches;
  constexpr int kCalls = 20000;
  for (int b = 0; b < (smoke ? 2 : 31); ++b) {
    const int64_t start = now();
    for (int k = 0; k < kCalls; ++k) sum += JOYX();
    batches.push_back((now() - start) / kCalls);
  }
  std::sort(batches.begin(), batches.end());
  std::printf("joystick %lld ns a reading (checksum %lld)\n", static_cast<long long>(batches[batches.size() / 2]),
              static_cast<long long>(sum));
  return 0;
}

int bytecalls(bool smoke, bool reading) {
  if (OPENCOM("COM1:115200,N,8,1") != 1) {
    std::fprintf(stderr, "bench-hardware-timing: COM1 does not open\n");
    return 1;
  }
  TIMEOUT(2000);
  std::vector<int64_t> batches;
  constexpr int kCalls = 65536;
  int64_t sum = 0;
  for (int b = 0; b < (smoke ? 2 : 41); ++b) {
    const int64_t start = now();
    if (reading) {
      for (int k = 0; k < kCalls; ++k) sum += READBYTE();
    } else {
      for (int k = 0; k < kCalls; ++k) sum += SENDBYTE(static_cast<uint16_t>(k));
    }
    batches.push_back((now() - start) * 10 / kCalls);
  }
  CLOSECOM();
  std::sort(batches.begin(), batches.end());
  std::printf("%s %.1f ns a call (%lld)\n", reading ? "readbyte" : "sendbyte", batches[batches.size() / 2] / 10.0, static_cast<long long>(sum));
  return 0;
}

int main(int argc, char** argv) {
  bool smoke = false;
  for (int k = 1; k < argc; ++k) smoke = smoke || std::strcmp(argv[k], "--smoke") == 0;
  if (argc > 1 && std::strcmp(argv[1], "--joystick") == 0) return joystick(smoke);
  if (argc > 1 && std::strcmp(argv[1], "--sendbyte") == 0) return bytecalls(smoke, false);
  if (argc > 1 && std::strcmp(argv[1], "--readbyte") == 0) return bytecalls(smoke, true);
  struct Row {
    const char* name;
    int64_t us;
    int runs;
  };
  const Row rows[] = {{"DELAYUS(10)", 10, 5000},  {"DELAYUS(100)", 100, 3000},
                      {"DELAYUS(1000)", 1000, 1000}, {"DELAY(1)", 1000, 1000},
                      {"DELAY(20)", 20000, 100}};
  std::printf("%-15s %12s %12s %16s %16s %9s %9s\n", "wait", "median us", "p99 us",
              "nanosleep med", "nanosleep p99", "ratio med", "ratio p99");
  for (const Row& r : rows) {
    const int runs = smoke ? 10 : r.runs;
    const bool ms = r.name[5] == '(';
    const std::vector<int64_t> ours = overshoots(runs, r.us, [&] {
      if (ms) {
        DELAY(static_cast<int32_t>(r.us / 1000));
      } else {
        DELAYUS(static_cast<uint32_t>(r.us));
      }
    });
    const timespec plain = {static_cast<time_t>(r.us / 1000000), static_cast<long>(r.us % 1000000 * 1000)};
    const std::vector<int64_t> theirs =
        overshoots(runs, r.us, [&] { clock_nanosleep(CLOCK_MONOTONIC, 0, &plain, nullptr); });
    const Figures a = figures(ours);
    const Figures b = figures(theirs);
    std::printf("%-15s %12.1f %12.1f %16.1f %16.1f %9.1f %9.1f\n", r.name, a.median, a.p99,
                b.median, b.p99, b.median / std::max(a.median, 0.1), b.p99 / std::max(a.p99, 0.1));
  }

  // SOUNDOUT: one second of 8-bit samples at 11025/s, each call timed to its return.
  SOUNDSETRATE(11025);
  SOUNDSETBYTES(1);
  std::vector<uint8_t> second(11025, 0x80);
  std::vector<int64_t> returns;
  for (int k = 0; k < (smoke ? 2 : 20); ++k) {
    const int64_t start = now();
    SOUNDOUT(second.data(), static_cast<uint32_t>(second.size()));
    returns.push_back(now() - start);
  }
  const Figures s = figures(returns);
  std::printf("%-15s %12.1f %12.1f   (return time for 1 s of samples, us; %.0f times less "
              "than the sound lasts)\n", "SOUNDOUT(1 s)", s.median, s.p99, 1e6 / std::max(s.median, 0.1));
  return 0;
}
