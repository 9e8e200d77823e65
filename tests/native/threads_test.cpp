// Sixteen threads make their first calls at the same moment while the port library is
// absent; then it becomes loadable while they keep calling. The preloaded load counter
// (tests/loadcount) sees every dlopen of libport.so and every mapping of the stand-in.
// POSIX only: the counter interposes dlopen. The Windows suite has its own late situation.
#if !defined(_WIN32)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Quorlen.h"
#include "tests/native/fakejni.h"
#include "tests/native/fixture.h"
#include "jni/frame/frame.h"
#include "tests/loadcount/loadcount.h"

namespace {

constexpr int kThreads = 16;
constexpr int kFailuresFirst = 20;  // failing calls each thread makes before the library appears
constexpr int kSuccessesAfter = 50;
constexpr int kCallsWhenBound = 200;

// What one call did: failed to load, returned its right value, or anything else.
enum class Outcome { NotLoaded, Right, Wrong };

Outcome judge(const FakeJvm& jvm, bool failureresult, bool right) {
  if (!jvm.violations.empty() || jvm.outstanding() != 0) return Outcome::Wrong;
  if (jvm.thrown.empty()) return right ? Outcome::Right : Outcome::Wrong;
  const bool notloaded = jvm.thrown.size() == 1 && jvm.thrown[0] == "unable to load PORT.DLL";
  return notloaded && failureresult ? Outcome::NotLoaded : Outcome::Wrong;
}

// The results the stand-in is scripted with through STANDIN_SCRIPT (see tests/CMakeLists.txt).
using Caller = std::function<Outcome(FakeJvm&)>;
const std::vector<Caller>& callers() {
  static const std::vector<Caller> all = {
      [](FakeJvm& jvm) {
        const jint r = Java_Quorlen_joyx(jvm.env(), nullptr);
        return judge(jvm, r == 1, r == 0x12345678);
      },
      [](FakeJvm& jvm) {
        const jint r = Java_Quorlen_joybutton(jvm.env(), nullptr);
        return judge(jvm, r == 1, r == -7);
      },
      [](FakeJvm& jvm) {
        jintArray r = Java_Quorlen_joystick(jvm.env(), nullptr);
        return judge(jvm, r == nullptr,
                     r != nullptr && jvm.values(r) == std::vector<jint>(7, 0));
      },
      [](FakeJvm& jvm) {
        const jshort r = Java_Quorlen_inport(jvm.env(), nullptr, 0x378);
        return judge(jvm, r == 1, r == 255);
      },
      [](FakeJvm& jvm) {
        const jboolean r = Java_Quorlen_opencom(jvm.env(), nullptr, jvm.string("COM1"));
        return judge(jvm, r == 1, r == 1);
      },
      [](FakeJvm& jvm) {
        const jshort r = Java_Quorlen_readbyte(jvm.env(), nullptr);
        return judge(jvm, r == 1, r == -1);
      },
      [](FakeJvm& jvm) {
        const jint r = Java_Quorlen_timeout(jvm.env(), nullptr, 100);
        return judge(jvm, r == 1, r == -3);
      },
      [](FakeJvm& jvm) {
        const jlong r = Java_Quorlen_timeread(jvm.env(), nullptr);
        return judge(jvm, r == 1, r == 4294967295LL);
      },
      [](FakeJvm& jvm) {
        const jint r = Java_Quorlen_soundgetrate(jvm.env(), nullptr);
        return judge(jvm, r == 1, r == 44100);
      },
      [](FakeJvm& jvm) {
        // The stand-in records byte k as k & 0xFF; 16-bit samples start at byte 20.
        jintArray r = Java_Quorlen_soundin(jvm.env(), nullptr, 3);
        return judge(jvm, r == nullptr,
                     r != nullptr && jvm.values(r) == std::vector<jint>{0x1514, 0x1716, 0x1918});
      },
  };
  return all;
}

LoadCounts counts() {
  using Read = void (*)(LoadCounts*);
  auto read = reinterpret_cast<Read>(dlsym(RTLD_DEFAULT, "loadcount_read"));
  if (read == nullptr) {
    std::fprintf(stderr, "the load counter is not preloaded\n");
    std::abort();
  }
  LoadCounts c{};
  read(&c);
  return c;
}

struct Tally {
  std::atomic<int> failures{0};
  std::atomic<int> successes{0};
  std::atomic<int> wrong{0};
  std::atomic<int> failedafterbound{0};  // "unable to load" after this thread had a success
};

bool copy(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  bool ok = out != nullptr;
  char buffer[65536];
  for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    ok = std::fwrite(buffer, 1, n, out) == n;
  }
  std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  return ok;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// Its own process: the port library appears while the threads call.
constexpr char kRacing[] = "threads";
NATIVE_SUITE(LateThreads, In<kRacing>);

TEST_F(LateThreads, FirstCallsRaceTheLibraryAppearingAndLoadItOnce) {
  const std::string dir = environment("QUORLEN_LATE_DIR");
  const std::string standin = environment("QUORLEN_STANDIN");
  ASSERT_FALSE(dir.empty());
  ASSERT_FALSE(standin.empty());
  const std::string port = dir + "/libport.so";
  std::remove(port.c_str());
  ASSERT_EQ(nullptr, frame::porthandle.load());
  const LoadCounts before = counts();
  ASSERT_EQ(0, before.mapped);

  std::atomic<bool> go{false};
  std::atomic<bool> bound{false};  // every thread has had a success
  std::atomic<bool> stop{false};   // the library could not be made loadable
  std::vector<Tally> tallies(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Tally& tally = tallies[t];
      const auto& all = callers();
      size_t next = static_cast<size_t>(t);
      auto once = [&] {
        FakeJvm jvm;
        const Outcome o = all[next++ % all.size()](jvm);
        if (o == Outcome::Wrong) ++tally.wrong;
        if (o == Outcome::NotLoaded) {
          if (tally.successes.load() > 0) ++tally.failedafterbound;
          tally.failures.fetch_add(1);
        }
        if (o == Outcome::Right) tally.successes.fetch_add(1);
      };
      while (!go.load()) std::this_thread::yield();
      while (tally.successes.load() < kSuccessesAfter && tally.wrong.load() == 0 && !stop.load()) {
        once();
      }
      while (!bound.load()) std::this_thread::yield();
      if (stop.load()) return;
      for (int i = 0; i < kCallsWhenBound; ++i) once();
    });
  }
  go.store(true);
  auto everyone = [&](auto done) {
    for (;;) {
      bool all = true;
      for (const Tally& tally : tallies) all = all && done(tally);
      if (all) return;
      std::this_thread::yield();
    }
  };
  // Stops early on a success or a wrong result, which the checks below then report.
  everyone([](const Tally& t) {
    return t.failures.load() >= kFailuresFirst || t.successes.load() > 0 || t.wrong.load() > 0;
  });
  for (const Tally& t : tallies) EXPECT_EQ(0, t.successes.load()) << "a call succeeded while absent";

  // Made loadable in one step: a complete file appears under the name the loader looks for.
  const std::string staged = dir + "/.libport.so.staged";
  const bool revealed = copy(standin, staged) && std::rename(staged.c_str(), port.c_str()) == 0;
  EXPECT_TRUE(revealed) << "could not place " << port;
  if (!revealed) stop.store(true);

  everyone([&](const Tally& t) {
    return t.successes.load() >= kSuccessesAfter || t.wrong.load() > 0 || stop.load();
  });
  const LoadCounts atbound = counts();
  bound.store(true);
  for (std::thread& t : threads) t.join();
  const LoadCounts after = counts();

  int failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0, tallies[t].wrong.load()) << "thread " << t;
    EXPECT_EQ(0, tallies[t].failedafterbound.load()) << "thread " << t;
    EXPECT_EQ(kSuccessesAfter + kCallsWhenBound, tallies[t].successes.load()) << "thread " << t;
    failures += tallies[t].failures.load();
  }
  EXPECT_EQ(1, after.mapped) << "the stand-in was mapped more than once";
  EXPECT_GE(after.loaded, 1);
  EXPECT_LE(after.loaded, kThreads) << "a thread loaded again after it had the library";
  EXPECT_EQ(atbound.attempts, after.attempts) << "a call loaded after the handle was bound";
  EXPECT_GE(after.attempts - after.loaded, failures) << "every failing call tried to load";

  // porthandle is bound to the library the counter saw loaded: its procedures are those.
  void* loaded = dlopen(port.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, loaded);
  ASSERT_NE(nullptr, frame::porthandle.load());
  EXPECT_EQ(dlsym(loaded, "JOYX"), platform::find(frame::porthandle.load(), "JOYX"));
  dlclose(loaded);
  std::remove(port.c_str());
  RecordProperty("failing_calls", failures);
  RecordProperty("successful_loads", static_cast<int>(after.loaded));
  std::printf("threads: %d failing calls before the library appeared, %d successful loads, "
              "%d mapping, %d calls after binding without a load\n",
              failures, static_cast<int>(after.loaded), static_cast<int>(after.mapped),
              kThreads * kCallsWhenBound);
}

#endif  // !_WIN32
