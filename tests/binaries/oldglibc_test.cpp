// The shipped binaries' C library compat (compat/glibc), in a program linked the way they
// are: every replaced function still does its job, through the paths the C++ runtime takes.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

// Counts how often the program's initialisers ran: once, whichever start path is taken.
int constructed = 0;
struct Counter {
  Counter() { ++constructed; }
} counter;

[[gnu::noinline]] void thrower(int depth) {
  if (depth == 0) throw std::runtime_error("deep");
  thrower(depth - 1);
}

}  // namespace

int main(int, char** argv) {
  expect(constructed == 1, "the program's initialisers run exactly once");

  // Unwinding finds its frames (the object lookup).
  bool caught = false;
  try {
    thrower(5);
  } catch (const std::runtime_error& e) {
    caught = std::string(e.what()) == "deep";
  }
  expect(caught, "an exception thrown five frames down is caught");

  // Threads, and a wait on the steady clock: it times out after its time, and a notify
  // ends it early.
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  const auto start = std::chrono::steady_clock::now();
  const bool timedout = cv.wait_for(lock, std::chrono::milliseconds(150)) == std::cv_status::timeout;
  const auto waited = std::chrono::steady_clock::now() - start;
  expect(timedout && waited >= std::chrono::milliseconds(150), "a 150 ms wait times out after 150 ms");
  expect(waited < std::chrono::seconds(5), "a 150 ms wait ends within 5 s");
  bool ready = false;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> hold(m);
    ready = true;
    cv.notify_one();
  });
  const auto before = std::chrono::steady_clock::now();
  const bool woken = cv.wait_for(lock, std::chrono::seconds(30), [&] { return ready; });
  expect(woken && std::chrono::steady_clock::now() - before < std::chrono::seconds(10),
         "a notify ends a 30 s wait early");
  lock.unlock();
  waker.join();

  // stat and fstat describe this program's own file alike.
  struct stat byname{}, byfd{};
  const int fd = open(argv[0], O_RDONLY | O_CLOEXEC);
  expect(stat(argv[0], &byname) == 0 && fd >= 0 && fstat(fd, &byfd) == 0, "stat and fstat answer");
  expect(byname.st_size > 1000 && byname.st_size == byfd.st_size && byname.st_ino == byfd.st_ino,
         "stat and fstat agree on size and inode");
  if (fd >= 0) close(fd);
  struct stat none{};
  expect(stat("/nonexistent/quorlen", &none) == -1 && errno == ENOENT, "stat of no file is ENOENT");

  // The random source.
  std::random_device device;
  unsigned seen = 0;
  for (int i = 0; i < 8; ++i) seen |= device();
  expect(seen != 0, "std::random_device gives bits");

  // The loader.
  void* maths = dlopen("libm.so.6", RTLD_NOW);
  using Cosine = double (*)(double);
  Cosine cosine = maths == nullptr ? nullptr : reinterpret_cast<Cosine>(dlsym(maths, "cos"));
  expect(cosine != nullptr && cosine(0.0) == 1.0, "dlopen and dlsym find libm's cos");
  expect(maths != nullptr && dlsym(maths, "quorlen_no_such_symbol") == nullptr &&
             dlerror() != nullptr, "dlsym of no symbol fails with a message");
  if (maths != nullptr) dlclose(maths);

  std::atomic<int> counted{0};
  std::thread a([&] { for (int i = 0; i < 100000; ++i) ++counted; });
  std::thread b([&] { for (int i = 0; i < 100000; ++i) ++counted; });
  a.join();
  b.join();
  expect(counted == 200000, "two threads count to 200000");

  if (failures == 0) std::puts("oldglibc: all checks passed");
  return failures == 0 ? 0 : 1;
}
