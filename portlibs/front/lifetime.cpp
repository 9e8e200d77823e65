// The library's own threads and its end: a flag every wait looks at, and the threads it
// started, woken and waited for when the library goes.
#include <pthread.h>

#include <mutex>

#include "portlibs/front/front.h"

namespace front {
namespace {

std::atomic<bool> going{false};

struct Thread {
  pthread_t id;
  void (*stop)();
};

std::mutex lock;
Thread threads[8];  // guarded by lock
int started = 0;

// At the library's end: every thread is told, then waited for. Made when the first thread
// starts, so it ends before whatever that thread uses, which was there before it.
struct End {
  ~End() {
    going.store(true);
    std::lock_guard<std::mutex> hold(lock);
    for (int k = 0; k < started; ++k) {
      if (threads[k].stop != nullptr) threads[k].stop();
    }
    for (int k = 0; k < started; ++k) pthread_join(threads[k].id, nullptr);
    started = 0;
  }
};
}  // namespace

bool stopping() noexcept { return going.load(std::memory_order_relaxed); }

bool startthread(void* (*run)(void*), void (*stop)()) noexcept {
  static End end;
  std::lock_guard<std::mutex> hold(lock);
  const bool detached = kBackend.system->detached;
  if (!detached && started == static_cast<int>(sizeof threads / sizeof threads[0])) return false;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  const bool ok = pthread_create(&id, &attributes, run, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (!ok) return false;
  if (detached) {
    kBackend.system->pin();
  } else {
    threads[started++] = {id, stop};
  }
  return true;
}

}  // namespace front
